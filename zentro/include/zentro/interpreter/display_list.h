// One display-list command as it lies in console RAM, and the handler types of the command
// tables. Handlers receive the address of the walker's cursor: they may move it (to consume
// extra words or to jump) or set it to null (to end the list).
#pragma once

#include <cstdint>

namespace Zentro {

struct State;

// Two 32-bit words in host order (console RAM keeps words in host order), so the opcode, bits
// 24-31 of w0, is byte 3 of the record on a little-endian host.
struct DisplayList {
    uint32_t w0 = 0;
    uint32_t w1 = 0;

    // The `bits`-wide field of w0 (w1) starting at `bit`; shift and width are taken modulo 32.
    uint32_t p0(uint32_t bit, uint32_t bits) const { return field(w0, bit, bits); }
    uint32_t p1(uint32_t bit, uint32_t bits) const { return field(w1, bit, bits); }

private:
    static uint32_t field(uint32_t word, uint32_t bit, uint32_t bits) {
        const uint32_t width = bits & 31U;
        const uint32_t mask = width == 0 ? 0U : ((1U << width) - 1U);
        return (word >> (bit & 31U)) & mask;
    }
};
static_assert(sizeof(DisplayList) == 8);

using GBIFunction = void (*)(State* state, DisplayList** dl);
using GBIResetFunction = void (*)(State* state);

} // namespace Zentro
