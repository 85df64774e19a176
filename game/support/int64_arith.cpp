// The compiler's 64-bit integer routines: the console's general registers are 32 bits wide in
// the game's ABI, so 64-bit comparisons, divisions and conversions are library calls on pairs.
#include <cmath>

#include "quorix_game/console_float.h"
#include "quorix_game/support.h"

namespace quorix::game {
namespace {

uint64_t pair(uint64_t high_reg, uint64_t low_reg) { return mivora::arg_u64(high_reg, low_reg); }

// The compiler's double-to-unsigned sequence (values from 2^31 up are converted after
// subtracting 2^31 and get bit 31 back).
uint32_t double_to_u32(double value) {
    if (value >= 2147483648.0) {
        return static_cast<uint32_t>(trunc_w(value - 2147483648.0)) | 0x80000000u;
    }
    return static_cast<uint32_t>(trunc_w(value));
}

// The library's signed 64-bit to double conversion (the body of __floatdidf).
double signed_to_double(int64_t value);

// Magnitude of a 64-bit value formed as the library forms it: high word x 2^32 + low word,
// both unsigned, in double precision.
double magnitude_as_double(uint64_t magnitude) {
    const double high = static_cast<double>(static_cast<uint32_t>(magnitude >> 32));
    const double low = static_cast<double>(static_cast<uint32_t>(magnitude));
    return high * 4294967296.0 + low;
}

double signed_to_double(int64_t value) {
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const double result = magnitude_as_double(magnitude);
    return value < 0 ? -result : result;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Signed 64-bit three-way comparison: 0 below, 1 equal, 2 above (the high words compared
// signed, then the low words unsigned).
GAME_FUNCTION_UNPLACED(__cmpdi2) {
    const int32_t a_high = static_cast<int32_t>(a0(ctx)), b_high = static_cast<int32_t>(a2(ctx));
    const uint32_t a_low = a1(ctx), b_low = a3(ctx);
    uint32_t result = 1;
    if (a_high < b_high) {
        result = 0;
    } else if (a_high > b_high) {
        result = 2;
    } else if (a_low < b_low) {
        result = 0;
    } else if (a_low > b_low) {
        result = 2;
    }
    set_v0(ctx, result);
}

// Unsigned 64-bit division with an optional remainder (stored high word first). A zero divisor
// stops the program through the break trap, as the compiler's zero-divisor test does on the
// console; the game never divides by zero here.
GAME_FUNCTION_UNPLACED(__udivmoddi4) {
    const uint64_t n = pair(ctx->r4, ctx->r5);
    const uint64_t d = pair(ctx->r6, ctx->r7);
    const uint32_t remainder_address = stack_arg(rdram, ctx, 0x10);
    if (d == 0) {
        // The division-by-zero break has no console address of its own in this build.
        do_break(0);
    }
    const uint64_t quotient = n / d;
    if (remainder_address != 0) {
        mivora::write_u64(rdram, remainder_address, n % d);
    }
    mivora::set_return_u64(ctx, quotient);
}

// Unsigned 64-bit quotient, through __udivmoddi4 without a remainder.
GAME_FUNCTION_UNPLACED(__udivdi3_mivora) {
    StackFrame frame(rdram, ctx, 0x18);
    frame.stack_out(4, 0);
    __udivmoddi4(rdram, ctx);
}

// Signed 64-bit value to f32. Above 2^53 a sticky bit 11 keeps the double step from creating a
// false tie for the final rounding to f32.
GAME_FUNCTION_UNPLACED(__floatdisf) {
    const int64_t value = static_cast<int64_t>(pair(ctx->r4, ctx->r5));
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (magnitude >= (uint64_t{1} << 53) && (magnitude & 0x7FF) != 0) {
        magnitude |= 0x800;
    }
    double result = magnitude_as_double(magnitude);
    if (value < 0) {
        result = -result;
    }
    set_f0(ctx, static_cast<float>(result));
}

// Signed 64-bit value to f64 (f0 holds the low word, f1 the high word, as the console pairs them).
GAME_FUNCTION_UNPLACED(__floatdidf) {
    ctx->f0.d = signed_to_double(static_cast<int64_t>(pair(ctx->r4, ctx->r5)));
}

// f32 to unsigned 64-bit, truncating toward zero; negative values give 0. The high word comes
// from value / 2^32, the low word from what remains after taking it away.
GAME_FUNCTION_UNPLACED(__fixunssfdi) {
    double a = static_cast<double>(f12(ctx));
    uint64_t result = 0;
    if (!(a < 0.0)) {
        const double high = a / 4294967296.0;
        result = static_cast<uint64_t>(double_to_u32(high)) << 32;
        // The compiler converts the unsigned high part through __floatdidf and adds 2^64 back
        // when __cmpdi2 finds it negative: an exact unsigned conversion.
        a -= magnitude_as_double(result);
        if (a < 0.0) {
            result -= double_to_u32(-a);
        } else {
            result += double_to_u32(a);
        }
    }
    mivora::set_return_u64(ctx, result);
}
