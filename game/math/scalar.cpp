// Float helpers: clamps, tolerance tests, rounding, range tests and the two remainders.
#include <cmath>

#include "quorix_game/console_float.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;

// x kept within [-limit, limit]; a NaN comes back unchanged.
GAME_FUNCTION_UNPLACED(clampf_abs) {
    const float x = f12(ctx);
    const float limit = f14(ctx);
    float result = x;
    if (x > limit) {
        result = limit;
    } else if (x < -limit) {
        result = -limit;
    }
    set_f0(ctx, result);
}

// 1 when a and b differ by less than the game's tolerance.
GAME_FUNCTION(0x80098F28, func_80098F28) {
    const float a = f12(ctx);
    const float b = f14(ctx);
    set_v0(ctx, std::fabs(a - b) < read_f32(rdram, math_data::kNearlyEqualTolerance) ? 1 : 0);
}

// Rounds by the game's offsets, then truncates toward zero.
GAME_FUNCTION(0x80098F54, func_80098F54) {
    const float x = f12(ctx);
    const float shifted = x < 0.0f ? x - read_f32(rdram, math_data::kRoundNegative) : x + read_f32(rdram, math_data::kRoundPositive);
    set_v0(ctx, static_cast<uint32_t>(trunc_w(shifted)));
}

// 1 when x lies strictly inside the range (both ends excluded).
GAME_FUNCTION(0x80099BCC, func_80099BCC) {
    const uint32_t range = a0(ctx);
    const float x = bits_f32(a1(ctx));
    set_v0(ctx, read_f32(rdram, range) < x && x < read_f32(rdram, range + 4) ? 1 : 0);
}

// x clamped into the range, lower end first.
GAME_FUNCTION(0x80099C00, func_80099C00) {
    const uint32_t range = a0(ctx);
    const float x = bits_f32(a1(ctx));
    const float low = read_f32(rdram, range);
    const float high = read_f32(rdram, range + 4);
    set_f0(ctx, x < low ? low : (x < high ? x : high));
}

// The remainder of a / b with the sign of a (quotient truncated toward zero).
GAME_FUNCTION(0x80099A9C, func_80099A9C) {
    const float a = f12(ctx);
    const float b = f14(ctx);
    const float q = static_cast<float>(trunc_w(a / b));
    float c = a - b * q;
    if (a < 0.0f && c > 0.0f) {
        c = c - b;
    } else if (a > 0.0f && c < 0.0f) {
        c = c + b;
    }
    set_f0(ctx, c);
}

// The remainder of a / b brought into [0, b) for positive b.
GAME_FUNCTION_UNPLACED(positive_fmodf) {
    const float a = f12(ctx);
    const float b = f14(ctx);
    const float q = static_cast<float>(trunc_w(a / b));
    float d = a - q * b;
    if (a < 0.0f && d > 0.0f) {
        d -= b;
    } else if (a > 0.0f && d < 0.0f) {
        d += b;
    }
    if (d < 0.0f) {
        d += b;
    }
    set_f0(ctx, d);
}

// 0 when x's bits, as the high word of a double whose low word is the next word of the
// argument area (the second argument's home slot), form an infinity; 1 otherwise, NaN included.
GAME_FUNCTION(0x800999D4, func_800999D4) {
    const uint32_t high = f32_bits(f12(ctx));
    write_u32(rdram, static_cast<uint32_t>(ctx->r29), high);  // x goes to its home slot first
    const uint32_t low = read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 4);
    const bool infinity = (high & 0x7FF00000u) == 0x7FF00000u && (high & 0x000FFFFFu) == 0 && low == 0;
    set_v0(ctx, infinity ? 0 : 1);
}
