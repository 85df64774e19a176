// The audio group's arithmetic: the signed 64-bit division the synthesizer uses to snap event
// times to sub-frame boundaries, and two float routines that the game carries but never calls.
#include "quorix_game/audio.h"
#include "quorix_game/support.h"

namespace quorix::game {
namespace {

// The constants of _frexpf in the game's data.
constexpr uint32_t kFrexpUpperBound = 0x80000CD8; // scale down while at least this
constexpr uint32_t kFrexpScaleDown = 0x80000CE0;
constexpr uint32_t kFrexpLowerBound = 0x80000CE8; // scale up while below this

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Signed 64-bit quotient truncated toward zero: both operands made non-negative, divided by
// __udivmoddi4 without a remainder, negated when exactly one was negative. A divisor of 0
// stops the program in __udivmoddi4.
GAME_FUNCTION_UNPLACED(__divdi3_mivora) {
    const uint64_t a = mivora::arg_u64(ctx->r4, ctx->r5);
    const uint64_t b = mivora::arg_u64(ctx->r6, ctx->r7);

    const bool a_negative = static_cast<int64_t>(a) < 0;
    const bool b_negative = static_cast<int64_t>(b) < 0;
    const uint64_t n = a_negative ? 0 - a : a;
    const uint64_t d = b_negative ? 0 - b : b;
    uint64_t quotient;
    {
        StackFrame frame(rdram, ctx, 0x18);
        frame.stack_out(4, 0);
        load_word_args(ctx, {static_cast<uint32_t>(n >> 32), static_cast<uint32_t>(n), static_cast<uint32_t>(d >> 32),
                             static_cast<uint32_t>(d)});
        __udivmoddi4(rdram, ctx);
        quotient = mivora::arg_u64(ctx->r2, ctx->r3);
    }
    if (a_negative != b_negative) {
        quotient = 0 - quotient;
    }
    mivora::set_return_u64(ctx, quotient);
}

// Splits x into a mantissa and a power-of-two exponent with the game's bounds (the SDK's
// frexp: a magnitude in [0.5, 1) for the usual constants).
GAME_FUNCTION_UNPLACED(_frexpf) {
    const double x = ctx->f12.d;
    const uint32_t exponent_address = a2(ctx);

    int32_t exponent = 0;
    double magnitude = x < 0.0 ? -x : x;
    if (x != 0.0) {
        const double upper = mivora::read_f64(rdram, kFrexpUpperBound);
        const double scale_down = mivora::read_f64(rdram, kFrexpScaleDown);
        const double lower = mivora::read_f64(rdram, kFrexpLowerBound);
        while (magnitude >= upper) {
            magnitude *= scale_down;
            exponent++;
        }
        while (magnitude < lower) {
            magnitude *= 2.0;
            exponent--;
        }
    }
    write_s32(rdram, exponent_address, exponent);
    ctx->f0.d = x < 0.0 ? -magnitude : magnitude;
}

// x times 2^n, for n in 0..30. The factor is the 32-bit integer 1 << (n & 31) converted as a
// signed value, so n & 31 = 31 multiplies by -2^31 and negative n wrap: kept as the game has it.
GAME_FUNCTION_UNPLACED(_ldexpf) {
    const double x = ctx->f12.d;
    const int32_t n = static_cast<int32_t>(a2(ctx));

    double result = x;
    if (n != 0) {
        result = x * static_cast<double>(static_cast<int32_t>(1u << (n & 31)));
    }
    ctx->f0.d = result;
}
