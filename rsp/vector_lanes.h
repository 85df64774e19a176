// The vector unit's lane arithmetic as the audio routines use it: a signed 48-bit accumulator
// per lane and the two ways a 16-bit result is taken from it.
#pragma once

#include <cstdint>

namespace quorix::rsp {

// Clamps to the signed 16-bit range.
inline int32_t sat16(int64_t x) {
    return x > 32767 ? 32767 : (x < -32768 ? -32768 : static_cast<int32_t>(x));
}

// A lane accumulator keeps 48 bits: bits above 47 are lost, bit 47 is the sign.
inline int64_t wrap48(int64_t x) {
    return static_cast<int64_t>(static_cast<uint64_t>(x) << 16) >> 16;
}

// The accumulator's middle part (bits 16-31) clamped to 16 bits: the signed result.
inline int32_t acc_high(int64_t acc) { return sat16(wrap48(acc) >> 16); }

// The accumulator's low part (bits 0-15) as the vector unit returns it: unchanged while the
// middle part fits 16 bits, 0xFFFF above that range and 0 below it.
inline uint16_t acc_low(int64_t acc) {
    const int64_t a = wrap48(acc);
    const int64_t high = a >> 16;
    if (high > 32767) return 0xFFFF;
    if (high < -32768) return 0;
    return static_cast<uint16_t>(a);
}

// Multiply-fraction of two 16-bit values: (2ab + 0x8000) >> 16, clamped; only a = b = -32768
// clamps (to 32767). The product never reaches the accumulator's 48-bit limit.
inline int32_t vmulf(int32_t a, int32_t b) { return sat16((2 * static_cast<int64_t>(a) * b + 0x8000) >> 16); }

// The bus rule shared by CMD_MIX and the envelope mixer: the bus keeps K of itself and gains
// the source scaled by the gain; the rounding constant goes in once, before the source term,
// and only the end result is clamped.
inline int16_t mix_sample(int32_t bus, int32_t bus_factor, int32_t source, int32_t gain) {
    const int64_t acc = 2 * static_cast<int64_t>(bus) * bus_factor + 0x8000 + 2 * static_cast<int64_t>(source) * gain;
    return static_cast<int16_t>(acc_high(acc));
}

} // namespace quorix::rsp
