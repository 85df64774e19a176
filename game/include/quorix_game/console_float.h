// Float-to-integer conversions as the console CPU performs them. Every conversion of game code
// goes through these, never through a plain cast (which is undefined for out-of-range values
// and gives 0x80000000 on the host).
//
// The console's conversion of a NaN or of a value outside the 32-bit range is an invalid
// operation; with that exception masked, as the game runs, the result is 0x7FFFFFFF whatever
// the sign.
#pragma once

#include <cmath>
#include <cstdint>

namespace quorix::game {

inline constexpr int32_t kInvalidConversion = 0x7FFFFFFF;

// trunc.w.s / trunc.w.d: toward zero.
inline int32_t trunc_w(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return kInvalidConversion;
    }
    return static_cast<int32_t>(value);
}
inline int32_t trunc_w(float value) { return trunc_w(static_cast<double>(value)); }

// cvt.w.s / cvt.w.d in the default rounding mode: to nearest, ties to even.
inline int32_t cvt_w(double value) {
    const double rounded = std::nearbyint(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
        return kInvalidConversion;
    }
    return static_cast<int32_t>(rounded);
}
inline int32_t cvt_w(float value) { return cvt_w(static_cast<double>(value)); }

// The compiler's float-to-unsigned sequence: values from 2^31 up are converted after
// subtracting 2^31 and get bit 31 back; below that, a plain truncation (negative values
// therefore wrap as their 32-bit two's complement).
inline uint32_t trunc_to_u32(float value) {
    if (value >= 2147483648.0f) {
        return static_cast<uint32_t>(trunc_w(value - 2147483648.0f)) | 0x80000000u;
    }
    return static_cast<uint32_t>(trunc_w(value));
}

// The same sequence with the bias read from the game's own constant (the routines that carry
// 2^31 in their constant data).
inline uint32_t trunc_to_u32(float value, float bias) {
    if (value >= bias) {
        return static_cast<uint32_t>(trunc_w(value - bias)) | 0x80000000u;
    }
    return static_cast<uint32_t>(trunc_w(value));
}

} // namespace quorix::game
