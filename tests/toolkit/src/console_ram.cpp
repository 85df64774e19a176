/*
 * Holds mapped console RAM for a test and adds multi-word, byte-range and C-string helpers on top
 * of its word and byte accessors. The mapping is taken in the constructor and released in the
 * destructor. BigEndianRecord is a separate byte buffer: its appending methods write at the
 * current end, and its put_ methods write at any offset, zero-filling any gap first.
 */
#include "quorix_test/console_ram.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace quorix_test {

ConsoleRam::ConsoleRam() : rdram_(mivora::reserve_console_ram()) {
    // A failed mapping throws here, so no ConsoleRam exists without RDRAM behind it.
    if (rdram_ == nullptr) {
        throw std::runtime_error("could not map console RAM for the test");
    }
}

ConsoleRam::~ConsoleRam() { mivora::release_console_ram(rdram_); }

// The words are written 4 bytes apart from addr, in the order given.
void ConsoleRam::set_words(uint32_t addr, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        set_word(addr, w);
        addr += 4;
    }
}

std::vector<uint8_t> ConsoleRam::bytes(uint32_t addr, size_t count) const {
    std::vector<uint8_t> out(count);
    mivora::copy_from_console(rdram_, addr, out);
    return out;
}

// text.size() + 1 bytes are written, the last being the terminating 0.
void ConsoleRam::set_string(uint32_t addr, std::string_view text) {
    for (size_t i = 0; i < text.size(); i++) {
        set_byte(addr + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]));
    }
    set_byte(addr + static_cast<uint32_t>(text.size()), 0);
}

// Reading stops at the first 0 byte or after max_len bytes, so an unterminated string is cut to
// max_len.
std::string ConsoleRam::string(uint32_t addr, size_t max_len) const {
    std::string out;
    for (size_t i = 0; i < max_len; i++) {
        const uint8_t c = byte(addr + static_cast<uint32_t>(i));
        if (c == 0) {
            break;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// The buffer only grows, filling with zeros; writing inside the current size overwrites bytes
// without changing the length.
void BigEndianRecord::grow(size_t end) {
    if (bytes_.size() < end) {
        bytes_.resize(end, 0);
    }
}

BigEndianRecord& BigEndianRecord::u8(uint8_t v) { return put_u8(bytes_.size(), v); }
BigEndianRecord& BigEndianRecord::u16(uint16_t v) { return put_u16(bytes_.size(), v); }
BigEndianRecord& BigEndianRecord::u32(uint32_t v) { return put_u32(bytes_.size(), v); }
BigEndianRecord& BigEndianRecord::f32(float v) { return put_f32(bytes_.size(), v); }
// The high word goes first, keeping the whole 64-bit value big-endian.
BigEndianRecord& BigEndianRecord::u64(uint64_t v) {
    u32(static_cast<uint32_t>(v >> 32));
    return u32(static_cast<uint32_t>(v));
}
// pad_to never shrinks; padding a 10-byte record to 8 leaves it at 10 bytes.
BigEndianRecord& BigEndianRecord::pad_to(size_t size) {
    grow(size);
    return *this;
}

BigEndianRecord& BigEndianRecord::put_u8(size_t offset, uint8_t v) {
    grow(offset + 1);
    bytes_[offset] = v;
    return *this;
}
BigEndianRecord& BigEndianRecord::put_u16(size_t offset, uint16_t v) {
    grow(offset + 2);
    bytes_[offset] = static_cast<uint8_t>(v >> 8);
    bytes_[offset + 1] = static_cast<uint8_t>(v);
    return *this;
}
BigEndianRecord& BigEndianRecord::put_u32(size_t offset, uint32_t v) {
    grow(offset + 4);
    for (int i = 0; i < 4; i++) {
        bytes_[offset + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    return *this;
}
BigEndianRecord& BigEndianRecord::put_f32(size_t offset, float v) { return put_u32(offset, std::bit_cast<uint32_t>(v)); }
BigEndianRecord& BigEndianRecord::put_bytes(size_t offset, std::span<const uint8_t> v) {
    grow(offset + v.size());
    std::copy(v.begin(), v.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return *this;
}

} // namespace quorix_test
