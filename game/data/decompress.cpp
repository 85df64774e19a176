// The game's LZ block decompression: flag bytes announce eight items each (bit 7 first), a clear
// bit a literal byte, a set bit a two-byte reference whose split into distance and length comes
// from a parameter record. References copy byte by byte, so an overlapping copy repeats what it
// has just written.
//
// The block is expanded into a host buffer in byte order and written to console memory once at
// the end (console bytes are stored per word in host order); a reference that cannot overlap
// what it writes is copied in one piece, an overlapping one byte by byte. Bytes the game would
// read from console memory that the block has not written (a reference reaching before the
// output, or one of distance 0) are read from console memory here too, so the result is the same.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "quorix_game/data.h"

namespace quorix::game {
namespace {

// Room after the output for short copies of a fixed 16 bytes (what lies past the write position
// is never read back).
constexpr uint32_t kSlack = 16;  // and twice that for two blocks

// The expansion buffer, kept per thread between calls.
uint8_t* scratch(uint32_t size) {
    thread_local std::unique_ptr<uint8_t[]> buffer;
    thread_local uint64_t capacity = 0;
    if (static_cast<uint64_t>(size) + 2 * kSlack > capacity) {
        capacity = std::max<uint64_t>(static_cast<uint64_t>(size) + 2 * kSlack, 64 * 1024 + 2 * kSlack);
        buffer = std::make_unique<uint8_t[]>(capacity);
    }
    return buffer.get();
}

// Writes host bytes to console memory at addr (whole words at once where the address allows).
void store_console(uint8_t* rdram, uint32_t addr, const uint8_t* bytes, uint32_t count) {
    uint32_t i = 0;
    for (; i < count && ((addr + i) & 3u) != 0; i++) {
        mivora::write_u8(rdram, addr + i, bytes[i]);
    }
    const uint32_t whole = (count - i) / 4;
    uint32_t* __restrict words = reinterpret_cast<uint32_t*>(rdram + mivora::ram_offset(addr + i));
    const uint8_t* __restrict from = bytes + i;
    // Four words at a time: swap the halves of each word, then the bytes of each half (a scalar
    // byte swap per word took a third of a block's time).
    uint32_t w = 0;
    for (; w + 4 <= whole; w += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * w));
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + w), v);
    }
    for (; w < whole; w++) {
        uint32_t v;
        std::memcpy(&v, from + 4 * w, 4);
        words[w] = __builtin_bswap32(v);
    }
    i += 4 * whole;
    for (; i < count; i++) {
        mivora::write_u8(rdram, addr + i, bytes[i]);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Expands a block from source into output. The game compared the write position with the end
// of output only before each item, so a reference running past the end wrote beyond it; this
// build stops that copy at the end of output (well-formed data never gets there).
GAME_FUNCTION_UNPLACED(decompress) {
    const uint32_t params = a0(ctx);
    const uint32_t source_length = a1(ctx);
    const uint32_t source = a2(ctx);
    const uint32_t output_length = a3(ctx);
    const uint32_t output = stack_arg(rdram, ctx, 16);
    if (source_length == 0) {
        return;
    }
    const uint32_t bias_less_one = static_cast<uint32_t>(read_u16(rdram, params + LzParams::kBias)) - 1u;
    const auto shift = static_cast<uint32_t>(read_s32(rdram, params + LzParams::kShift)) & 31u;
    const uint32_t mask = read_u16(rdram, params + LzParams::kMask);
    const size_t in_base = mivora::ram_offset(source);
    auto in_byte = [&](uint32_t i) { return rdram[(in_base + i) ^ 3]; };
    uint8_t* out_bytes = scratch(output_length);
    uint32_t in = 0, out = 0;
    for (;;) {
        const uint8_t flags = in_byte(in++);
        if (in >= source_length) {
            break;
        }
        for (int bit = 7; bit >= 0; bit--) {
            if (out >= output_length) {
                break;  // output full: the rest of the input is consumed as flag bytes
            }
            if ((flags & (1u << bit)) == 0) {
                out_bytes[out++] = in_byte(in++);
            } else {
                const uint32_t word = static_cast<uint32_t>(in_byte(in)) << 8 | in_byte(in + 1);
                in += 2;
                const uint32_t distance = word >> shift;
                uint32_t count = (bias_less_one + (word & mask)) & 0xFFFFu;
                if (count > output_length - out) {
                    count = output_length - out;
                }
                if (distance >= 2 * kSlack && count <= 2 * kSlack && distance <= out) {
                    // Up to two fixed 16-byte blocks whose sources lie wholly before the output.
                    std::memcpy(out_bytes + out, out_bytes + out - distance, kSlack);
                    std::memcpy(out_bytes + out + kSlack, out_bytes + out + kSlack - distance, kSlack);
                    out += count;
                } else if (distance >= kSlack && count <= kSlack && distance <= out) {
                    std::memcpy(out_bytes + out, out_bytes + out - distance, kSlack);
                    out += count;
                } else if (distance >= count && distance <= out) {
                    std::memcpy(out_bytes + out, out_bytes + out - distance, count);
                    out += count;
                } else if (distance == 0 || distance > out) {
                    // Reads console bytes the block has not written.
                    for (int64_t from = static_cast<int64_t>(out) - distance; count != 0; count--, from++) {
                        const uint8_t value = from >= 0 && from < out
                                                  ? out_bytes[from]
                                                  : mivora::read_u8(rdram, static_cast<uint32_t>(output + from));
                        out_bytes[out++] = value;
                    }
                } else {
                    for (uint32_t from = out - distance; count != 0; count--) {
                        out_bytes[out++] = out_bytes[from++];
                    }
                }
            }
            if (bit != 0 && in >= source_length) {
                break;
            }
        }
        if (in >= source_length) {
            break;
        }
    }
    store_console(rdram, output, out_bytes, out);
}
