// The game's LZ block decompression: flag bytes announce eight items each (bit 7 first), a clear
// bit a literal byte, a set bit a two-byte reference whose split into distance and length comes
// from a parameter record. References copy byte by byte, so an overlapping copy repeats what it
// has just written.
#include "quorix_game/data.h"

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
    // Console bytes through host offsets (the XOR 3 rule of byte addressing).
    const size_t in_base = mivora::ram_offset(source), out_base = mivora::ram_offset(output);
    auto in_byte = [&](uint32_t i) { return rdram[(in_base + i) ^ 3]; };
    // A reference may reach before the output (bad data reads the console bytes there).
    auto out_at = [&](int64_t i) -> uint8_t& { return rdram[static_cast<size_t>(static_cast<int64_t>(out_base) + i) ^ 3]; };
    uint32_t in = 0, out = 0;
    for (;;) {
        const uint8_t flags = in_byte(in++);
        if (in >= source_length) {
            return;
        }
        for (int bit = 7; bit >= 0; bit--) {
            if (out >= output_length) {
                break;  // output full: the rest of the input is consumed as flag bytes
            }
            if ((flags & (1u << bit)) == 0) {
                out_at(out++) = in_byte(in++);
            } else {
                const uint32_t word = static_cast<uint32_t>(in_byte(in)) << 8 | in_byte(in + 1);
                in += 2;
                int64_t from = static_cast<int64_t>(out) - static_cast<int64_t>(word >> shift);
                uint32_t count = (bias_less_one + (word & mask)) & 0xFFFFu;
                if (count > output_length - out) {
                    count = output_length - out;
                }
                for (; count != 0; count--) {
                    out_at(out++) = out_at(from++);
                }
            }
            if (bit != 0 && in >= source_length) {
                return;
            }
        }
        if (in >= source_length) {
            return;
        }
    }
}
