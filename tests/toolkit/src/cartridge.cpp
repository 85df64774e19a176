/*
 * Builds a test cartridge image in memory. The constructor zero-fills the requested size, writes
 * kCartridgeMagic big-endian at offset 0 and a space-padded 20-byte name at 0x20. The put_ methods
 * write big-endian values at chosen offsets, and fill_pattern writes pseudo-random bytes. digest
 * hashes the bytes with XXH3, and write saves them to a file in one of three byte orders produced
 * by in_order.
 */
#include "quorix_test/cartridge.h"

#include <bit>
#include <fstream>
#include <stdexcept>
#include <string>

#include <xxhash.h>

namespace quorix_test {

CartridgeImage::CartridgeImage(std::string_view internal_name, size_t size) : bytes_(size, 0) {
    // Anything under 0x40 bytes is refused, because the magic at 0 and the name at 0x20 to 0x33
    // are written right after.
    if (size < 0x40) {
        throw std::invalid_argument("a cartridge image needs at least its 0x40-byte header");
    }
    put_u32(0, kCartridgeMagic);
    // Names longer than 20 characters are cut off; shorter ones are padded with spaces.
    for (size_t i = 0; i < 20; i++) {
        bytes_[0x20 + i] = i < internal_name.size() ? static_cast<uint8_t>(internal_name[i]) : ' ';
    }
}

CartridgeImage& CartridgeImage::put_u32(size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        // The most significant byte goes first, and at() throws std::out_of_range if any byte
        // falls past the image.
        bytes_.at(off + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    return *this;
}
CartridgeImage& CartridgeImage::put_u16(size_t off, uint16_t v) {
    bytes_.at(off) = static_cast<uint8_t>(v >> 8);
    bytes_.at(off + 1) = static_cast<uint8_t>(v);
    return *this;
}
CartridgeImage& CartridgeImage::put_u8(size_t off, uint8_t v) {
    bytes_.at(off) = v;
    return *this;
}
CartridgeImage& CartridgeImage::put_f32(size_t off, float v) { return put_u32(off, std::bit_cast<uint32_t>(v)); }
CartridgeImage& CartridgeImage::put_bytes(size_t off, std::span<const uint8_t> b) {
    if (off + b.size() > bytes_.size()) {
        throw std::out_of_range("cartridge write past the image");
    }
    std::copy(b.begin(), b.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(off));
    return *this;
}

CartridgeImage& CartridgeImage::fill_pattern(size_t off, size_t count, uint32_t seed) {
    // An xorshift32 generator with shifts 13, 17 and 5 supplies the bytes; its state starts at
    // seed * 2654435761 + 1, so seed 0 starts from 1.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low byte of each new state is stored, one state step per byte.
        bytes_.at(off + i) = static_cast<uint8_t>(x);
    }
    return *this;
}

uint64_t CartridgeImage::digest() const { return XXH3_64bits(bytes_.data(), bytes_.size()); }

// ByteSwapped swaps each 16-bit pair and LittleEndian reverses each 4-byte group, so 0A 0B 0C 0D
// becomes 0B 0A 0D 0C or 0D 0C 0B 0A. Trailing bytes that do not fill a group stay as they are.
std::vector<uint8_t> CartridgeImage::in_order(ByteOrder order) const {
    std::vector<uint8_t> out = bytes_;
    switch (order) {
    case ByteOrder::BigEndian:
        break;
    case ByteOrder::ByteSwapped:
        for (size_t i = 0; i + 1 < out.size(); i += 2) {
            std::swap(out[i], out[i + 1]);
        }
        break;
    case ByteOrder::LittleEndian:
        for (size_t i = 0; i + 3 < out.size(); i += 4) {
            std::swap(out[i], out[i + 3]);
            std::swap(out[i + 1], out[i + 2]);
        }
        break;
    }
    return out;
}

void CartridgeImage::write(const std::filesystem::path& path, ByteOrder order) const {
    const std::vector<uint8_t> data = in_order(order);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The stream state is checked after the write, so it catches a file that failed to open as
    // well as a failed write.
    if (!out) {
        throw std::runtime_error("could not write cartridge image " + path.string());
    }
}

} // namespace quorix_test
