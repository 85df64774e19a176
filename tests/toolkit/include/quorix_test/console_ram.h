// Console RAM for tests, mapped exactly as the runtime maps it (4 GiB reservation, the first
// 512 MiB read-write), plus the writers and record builders tests use to plant game data.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "mivora/rdram.h"

namespace quorix_test {

// Owns one console RAM mapping for the life of a test.
class ConsoleRam {
public:
    ConsoleRam();
    ~ConsoleRam();
    ConsoleRam(const ConsoleRam&) = delete;
    ConsoleRam& operator=(const ConsoleRam&) = delete;

    uint8_t* rdram() const { return rdram_; }
    operator uint8_t*() const { return rdram_; }

    uint32_t word(uint32_t addr) const { return mivora::read_u32(rdram_, addr); }
    uint16_t half(uint32_t addr) const { return mivora::read_u16(rdram_, addr); }
    uint8_t byte(uint32_t addr) const { return mivora::read_u8(rdram_, addr); }
    float f32(uint32_t addr) const { return mivora::read_f32(rdram_, addr); }

    void set_word(uint32_t addr, uint32_t v) { mivora::write_u32(rdram_, addr, v); }
    void set_half(uint32_t addr, uint16_t v) { mivora::write_u16(rdram_, addr, v); }
    void set_byte(uint32_t addr, uint8_t v) { mivora::write_u8(rdram_, addr, v); }
    void set_f32(uint32_t addr, float v) { mivora::write_f32(rdram_, addr, v); }
    void set_words(uint32_t addr, std::initializer_list<uint32_t> words);
    // Writes a console byte stream (XOR 3 rule): byte i lands at addr + i.
    void set_bytes(uint32_t addr, std::span<const uint8_t> bytes) { mivora::copy_to_console(rdram_, addr, bytes); }
    std::vector<uint8_t> bytes(uint32_t addr, size_t count) const;
    // A NUL-terminated string at addr, read as console bytes.
    void set_string(uint32_t addr, std::string_view text);
    std::string string(uint32_t addr, size_t max_len = 4096) const;

private:
    uint8_t* rdram_;
};

// Builds a big-endian record (the layout the game's data has in ROM and the console sees as a
// byte stream), field by field or at named offsets, then places it in console RAM.
class BigEndianRecord {
public:
    explicit BigEndianRecord(size_t size = 0) : bytes_(size, 0) {}

    BigEndianRecord& u8(uint8_t v);
    BigEndianRecord& u16(uint16_t v);
    BigEndianRecord& u32(uint32_t v);
    BigEndianRecord& s32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    BigEndianRecord& f32(float v);
    BigEndianRecord& u64(uint64_t v);
    BigEndianRecord& pad_to(size_t size);

    BigEndianRecord& put_u8(size_t offset, uint8_t v);
    BigEndianRecord& put_u16(size_t offset, uint16_t v);
    BigEndianRecord& put_u32(size_t offset, uint32_t v);
    BigEndianRecord& put_f32(size_t offset, float v);
    BigEndianRecord& put_bytes(size_t offset, std::span<const uint8_t> v);

    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Copies the record into console RAM as a byte stream starting at addr.
    void place(uint8_t* rdram, uint32_t addr) const { mivora::copy_to_console(rdram, addr, bytes_); }

private:
    void grow(size_t end);
    std::vector<uint8_t> bytes_;
};

} // namespace quorix_test
