// TMEM hashing: the texture's rows (with the console's wrap and odd-row layout), then the
// lookup-table entries it uses, then a trailer of the load's shape, all into one XXH3-64 stream.
#include "zentro/textures/tmem_hasher.h"

#include <algorithm>
#include <cstring>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace Zentro {

namespace {

constexpr uint32_t kUpperHalf = 2048;

class TMEMHashStream {
public:
    TMEMHashStream(const uint8_t* tmem, uint32_t size, bool collectIndices, bool fourBit)
        : tmem(tmem), size(size), collecting(collectIndices), fourBit(fourBit) {
        XXH3_64bits_reset(&state);
    }

    // Hashes texture bytes [address, address + count) of the half `half`, noting the palette
    // indices they hold when collection is on.
    void texture(uint32_t address, uint32_t count, uint32_t half) {
        if (count == 0) {
            return;
        }
        const uint8_t* bytes = tmem + (address | half);
        XXH3_64bits_update(&state, bytes, count);
        if (collecting) {
            collect(bytes, count);
        }
    }

    // Lookup-table and trailer bytes take no part in the index set.
    void raw(const void* bytes, uint32_t count) { XXH3_64bits_update(&state, bytes, count); }

    // A range that runs past the end of the TMEM size continues at address 0, for at most as
    // many bytes as its start address (the console's wrap), so no read leaves the size.
    void range(uint32_t address, uint64_t count, uint32_t half, bool oddRowRule) {
        if (address + count > size) {
            const uint32_t tail = size - address;
            texture(address, tail, half);
            count = std::min<uint64_t>(count - tail, address);
            address = 0;
        }
        uint32_t n = uint32_t(count);
        if (!oddRowRule) {
            texture(address, n, half);
            return;
        }
        // Odd rows keep their 32-bit words swapped within each 64-bit word, so a partial last
        // word is read from the halves that hold the row's texels. Row addresses are multiples
        // of 8, so the word read stays inside the size.
        if (n > 7) {
            const uint32_t whole = n & ~7u;
            texture(address, whole, half);
            address += whole;
            n &= 7;
        }
        if (n > 4) {
            texture(address, n - 4, half);
            texture(address + 4, 4, half);
        } else if (n != 0) {
            texture(address + 4, n, half);
        }
    }

    bool used(uint32_t index) const { return usedIndices[index] != 0; }
    uint64_t digest() const { return XXH3_64bits_digest(&state); }

private:
    void collect(const uint8_t* bytes, uint32_t count) {
        if (full) {
            return;
        }
        if (fourBit) {
            for (uint32_t i = 0; i < count; i++) {
                usedIndices[bytes[i] & 15] = 1;
                usedIndices[bytes[i] >> 4] = 1;
            }
            full = std::find(usedIndices, usedIndices + 16, 0) == usedIndices + 16;
        } else {
            for (uint32_t i = 0; i < count; i++) {
                usedIndices[bytes[i]] = 1;
            }
            full = std::find(usedIndices, usedIndices + 256, 0) == usedIndices + 256;
        }
    }

    XXH3_state_t state;
    const uint8_t* tmem;
    uint32_t size;
    bool collecting;
    bool fourBit;
    bool full = false;
    uint8_t usedIndices[256]{};
};

template <typename T>
void hashLittleEndian(TMEMHashStream& stream, T value) {
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); i++) {
        bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
    }
    stream.raw(bytes, sizeof(T));
}

} // namespace

uint64_t TMEMHasher::hash(const uint8_t* tmem, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut,
                          uint32_t version) {
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    const uint32_t size = (rgba32 || (tlut != 0 && version >= 3)) ? 2048 : 4096;
    const uint32_t mask = size - 1;
    uint32_t rowBytes;
    if (rgba32) {
        rowBytes = width == 0 ? 1 : uint32_t(width) * 2;
    } else {
        rowBytes = (uint32_t(width) << tile.siz) >> 1;
        rowBytes = rowBytes == 0 ? 1 : rowBytes;
    }
    const uint32_t stride = uint32_t(tile.line) * 8;
    const uint32_t start = (uint32_t(tile.tmem) * 8) & mask;
    const bool collectIndices = tlut != 0 && version >= 5;
    TMEMHashStream stream(tmem, size, collectIndices, tile.siz == 0);

    const uint32_t halves = rgba32 ? 2 : 1;
    if (version <= 1 || stride <= rowBytes) {
        // One contiguous range. A height of 0 has no rows to hash; the byte count formula would
        // otherwise reach far past TMEM.
        if (height > 0) {
            const uint32_t count = rowBytes + (uint32_t(height) - 1) * stride;
            for (uint32_t h = 0; h < halves; h++) {
                stream.range(start, count, h * kUpperHalf, false);
            }
        }
    } else {
        for (uint32_t h = 0; h < halves; h++) {
            for (uint32_t row = 0; row < height; row++) {
                const uint32_t address = (start + row * stride) & mask;
                stream.range(address, rowBytes, h * kUpperHalf, (row & 1) != 0 && version >= 4);
            }
        }
    }

    if (tlut != 0) {
        if (tile.siz == 0) {
            // The descriptor's palette field is 4 bits on the console; a larger value would place
            // the table past the end of TMEM.
            const uint32_t base = kUpperHalf + (tile.palette & 15u) * 128;
            bool all = version < 5;
            if (!all) {
                all = true;
                for (uint32_t i = 0; i < 16; i++) {
                    all = all && stream.used(i);
                }
            }
            if (all) {
                stream.raw(tmem + base, 128);
            } else {
                for (uint32_t i = 0; i < 16; i++) {
                    if (stream.used(i)) {
                        stream.raw(tmem + base + i * 8, 8);
                    }
                }
            }
        } else if (version < 5) {
            stream.raw(tmem + kUpperHalf, 2048);
        } else {
            for (uint32_t group = 0; group < 4; group++) {
                bool all = true;
                for (uint32_t i = 0; i < 64; i++) {
                    all = all && stream.used(group * 64 + i);
                }
                if (all) {
                    stream.raw(tmem + kUpperHalf + group * 512, 512);
                    continue;
                }
                for (uint32_t i = 0; i < 64; i++) {
                    if (stream.used(group * 64 + i)) {
                        stream.raw(tmem + kUpperHalf + (group * 64 + i) * 8, 8);
                    }
                }
            }
        }
    }

    hashLittleEndian(stream, width);
    hashLittleEndian(stream, height);
    hashLittleEndian(stream, tlut);
    hashLittleEndian(stream, tile.line);
    hashLittleEndian(stream, tile.siz);
    hashLittleEndian(stream, tile.fmt);
    return stream.digest();
}

} // namespace Zentro
