// A small synthetic cartridge image: the console header, an internal name, chosen contents.
// Tests register its digest as the game's, so the real ROM checks accept it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace quorix_test {

inline constexpr uint32_t kCartridgeMagic = 0x80371240u;
inline constexpr size_t kMinimumCartridgeSize = 0x101000;

enum class ByteOrder { BigEndian /* .z64 */, ByteSwapped /* .v64 */, LittleEndian /* .n64 */ };

class CartridgeImage {
public:
    // A big-endian image of at least `size` bytes, the magic word first and the internal name
    // (space padded to 20 bytes) at 0x20.
    explicit CartridgeImage(std::string_view internal_name = "QUORIXVANTAGEONHULL", size_t size = kMinimumCartridgeSize);

    CartridgeImage& put_u32(size_t rom_offset, uint32_t v);
    CartridgeImage& put_u16(size_t rom_offset, uint16_t v);
    CartridgeImage& put_u8(size_t rom_offset, uint8_t v);
    CartridgeImage& put_f32(size_t rom_offset, float v);
    CartridgeImage& put_bytes(size_t rom_offset, std::span<const uint8_t> bytes);
    // A value of the game's data that boot copies to console address `addr` (the first MiB of
    // code and data: ROM offset = addr - 0x7FFFF400).
    CartridgeImage& put_game_u32(uint32_t addr, uint32_t v) { return put_u32(addr - 0x7FFFF400u, v); }
    CartridgeImage& put_game_f32(uint32_t addr, float v) { return put_f32(addr - 0x7FFFF400u, v); }
    // Fills [rom_offset, rom_offset + count) with a deterministic pattern.
    CartridgeImage& fill_pattern(size_t rom_offset, size_t count, uint32_t seed);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }
    // XXH3-64 with seed 0 over the big-endian image: the digest the game registry expects.
    uint64_t digest() const;
    // The image in the given byte order, as a user's file would hold it.
    std::vector<uint8_t> in_order(ByteOrder order) const;
    void write(const std::filesystem::path& path, ByteOrder order = ByteOrder::BigEndian) const;

private:
    std::vector<uint8_t> bytes_;
};

} // namespace quorix_test
