// Angles and trigonometry on the SDK sine: cosine as the root of (D1 - sin^2) with a sign from
// the half-turn count, tangent, arc sine and arc cosine (closed forms near the ends of their
// range, Newton in the middle), arc tangent by series, the two-argument arc tangent, angle
// wrapping, polar and spherical vectors, and the general Newton root finder.
#include <cmath>

#include "matrix_private.h"
#include "quorix_game/console_float.h"
#include "quorix_game/support.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

using matrix::call_f;
using matrix::call_ff;
using mivora::read_f64;

float sine(uint8_t* rdram, mivora_context* ctx, float x) { return call_f(rdram, ctx, __sinf_mivora, x); }

// The cosine of x given its sine s, with the routine's own constants.
float cosine_from_sine(const uint8_t* rdram, math_data::CosineConstants k, float x, float s) {
    const float square = s * s;
    const float c = std::sqrt(static_cast<float>(read_f64(rdram, k.d1) - static_cast<double>(square)));
    const float turns = std::fabs(x) / read_f32(rdram, k.l);
    const int32_t half_turns = trunc_w(static_cast<double>(turns) + read_f64(rdram, k.d2));
    return (half_turns & 1) != 0 ? -c : c;
}

// The Newton loop shared by the root finder and the inverse sine and cosine.
float newton(uint8_t* rdram, mivora_context* ctx, float x0, float target, mivora_func_t* f, mivora_func_t* df,
             int32_t max_steps, float tolerance, double flat_derivative) {
    float x = x0;
    for (int32_t steps = 0; steps < max_steps;) {
        const float e = call_f(rdram, ctx, f, x) - target;
        const float d = call_f(rdram, ctx, df, x);
        if (static_cast<double>(std::fabs(d)) < flat_derivative) {
            break;
        }
        const float step = e / d;
        x = x - step;
        steps++;
        if (std::fabs(step) < tolerance) {
            break;
        }
    }
    return x;
}

constexpr int32_t kInverseSteps = 18;

mivora_func_t* function_at(uint32_t address) { return mivora_lookup_function(static_cast<int32_t>(address)); }

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::math_data;
using quorix::game::matrix::call_f;
using quorix::game::matrix::call_ff;
using mivora::read_f64;

// Sine.
GAME_FUNCTION(0x8009911C, func_8009911C) {
    const float x = f12(ctx);
    set_f0(ctx, sine(rdram, ctx, x));
}

// The negated sine (the derivative of the cosine for the arc cosine's Newton loop).
GAME_FUNCTION(0x800995D8, func_800995D8) {
    const float x = f12(ctx);
    set_f0(ctx, bits_f32(f32_bits(sine(rdram, ctx, x)) ^ 0x80000000u));
}

// Cosine, derived from the sine.
GAME_FUNCTION(0x8009913C, func_8009913C) {
    const float x = f12(ctx);
    const float s = sine(rdram, ctx, x);
    set_f0(ctx, cosine_from_sine(rdram, kCosine, x, s));
}

// Sine and cosine of one angle, the cosine derived from the sine.
GAME_FUNCTION_UNPLACED(sincosf_mivora) {
    const float angle = f12(ctx);
    const uint32_t sine_out = a1(ctx);
    const uint32_t cosine_out = a2(ctx);
    const float s = sine(rdram, ctx, angle);
    write_f32(rdram, sine_out, s);
    write_f32(rdram, cosine_out, cosine_from_sine(rdram, kSinCos, angle, s));
}

// Tangent: the sine over the cosine, the sine taken twice.
GAME_FUNCTION(0x80099264, func_80099264) {
    const float x = f12(ctx);
    const float numerator = sine(rdram, ctx, x);
    const float denominator = cosine_from_sine(rdram, kTangent, x, sine(rdram, ctx, x));
    set_f0(ctx, numerator / denominator);
}

// Newton's method on f(x) = target from x0, at most max_steps steps; f and df are console
// function addresses.
GAME_FUNCTION(0x800992F4, func_800992F4) {
    const float x0 = f12(ctx);
    const float target = f14(ctx);
    const uint32_t f = a2(ctx);
    const uint32_t df = a3(ctx);
    const auto max_steps = static_cast<int32_t>(stack_arg(rdram, ctx, 16));
    const float tolerance = x0 < read_f32(rdram, kNewtonSmallStart)
                                ? read_f32(rdram, kNewtonSmallTolerance)
                                : static_cast<float>(static_cast<double>(x0) * read_f64(rdram, kNewtonRelativeTolerance));
    float root = x0;
    if (max_steps > 0) {
        root = newton(rdram, ctx, x0, target, function_at(f), function_at(df), max_steps, tolerance,
                      read_f64(rdram, kNewtonFlatDerivative));
    }
    set_f0(ctx, root);
}

// Arc sine: a closed form near +-1 and near 0, Newton on sin g = x between.
GAME_FUNCTION(0x80099408, func_80099408) {
    const float x = f12(ctx);
    const float magnitude = std::fabs(x);
    float result;
    if (static_cast<double>(magnitude) > read_f64(rdram, kAsinEndThreshold)) {
        const float h = std::fmin(magnitude, read_f32(rdram, kAsinEndClamp));
        const float r = std::sqrt(static_cast<float>(read_f64(rdram, kAsinEndBase) - 2.0 * static_cast<double>(h)));
        result = read_f32(rdram, kAsinQuarterTurn) - r;
        if (x < 0.0f) {
            result = -result;
        }
    } else if (static_cast<double>(magnitude) < read_f64(rdram, kAsinZeroThreshold)) {
        result = x < 0.0f ? x + read_f32(rdram, kAsinNegativeOffset) : x;
    } else {
        const float guess = (x * read_f32(rdram, kAsinGuessScale1)) * read_f32(rdram, kAsinGuessScale2);
        const float tolerance = guess < read_f32(rdram, kAsinSmallGuess)
                                    ? read_f32(rdram, kAsinSmallTolerance)
                                    : static_cast<float>(static_cast<double>(guess) * read_f64(rdram, kAsinRelativeTolerance));
        result = newton(rdram, ctx, guess, x, func_8009911C, func_8009913C, kInverseSteps, tolerance,
                        read_f64(rdram, kAsinFlatDerivative));
    }
    set_f0(ctx, result);
}

// Arc cosine: a closed form near +-1 and near 0, Newton on cos g = x between.
GAME_FUNCTION(0x800995F8, func_800995F8) {
    const float x = f12(ctx);
    const float magnitude = std::fabs(x);
    float result;
    if (static_cast<double>(magnitude) > read_f64(rdram, kAcosEndThreshold)) {
        const float h = std::fmin(magnitude, read_f32(rdram, kAcosEndClamp));
        result = std::sqrt(static_cast<float>(read_f64(rdram, kAcosEndBase) - 2.0 * static_cast<double>(h)));
        if (x < 0.0f) {
            result = read_f32(rdram, kAcosHalfTurn) - result;
        }
    } else if (static_cast<double>(magnitude) < read_f64(rdram, kAcosZeroThreshold)) {
        result = read_f32(rdram, kAcosQuarterTurn) - x;
    } else {
        const float base = read_f32(rdram, kAcosGuessBase);
        const float guess = ((base - x) * read_f32(rdram, kAcosGuessScale1)) * read_f32(rdram, kAcosGuessScale2);
        const float tolerance = guess < base
                                    ? read_f32(rdram, kAcosSmallTolerance)
                                    : static_cast<float>(static_cast<double>(guess) * read_f64(rdram, kAcosRelativeTolerance));
        result = newton(rdram, ctx, guess, x, func_8009913C, func_800995D8, kInverseSteps, tolerance,
                        read_f64(rdram, kAcosFlatDerivative));
    }
    set_f0(ctx, result);
}

// Arc tangent in double precision: the arc sine form for large arguments, a power series for
// small ones, with the reciprocal taken above one.
GAME_FUNCTION(0x800997BC, func_800997BC) {
    const float x = f12(ctx);
    const bool negative = x < 0.0f;
    const double one = read_f64(rdram, kAtanOne);
    double a = std::fabs(static_cast<double>(x));
    const bool inverted = a > one;
    if (inverted) {
        a = one / a;
    }
    double f;
    if (a >= read_f64(rdram, kAtanAsinThreshold)) {
        const float root = std::sqrt(static_cast<float>(a * a + one));
        f = call_f(rdram, ctx, func_80099408, static_cast<float>(a / static_cast<double>(root)));
    } else {
        const double tolerance = a < one ? read_f64(rdram, kAtanTolerance) : a * read_f64(rdram, kAtanRelativeTolerance);
        double h = a;
        double u = read_f64(rdram, kAtanFirstDenominator);
        double term = h / u;
        f = term;
        const double step = read_f64(rdram, kAtanDenominatorStep);
        while (!(std::fabs(static_cast<float>(term)) < tolerance)) {
            h = h * -(a * a);
            u = u + step;
            term = h / u;
            f = f + term;
        }
    }
    if (inverted) {
        f = read_f64(rdram, kAtanQuarterTurn) - f;
    }
    if (negative) {
        f = -f;
    }
    set_f0(ctx, static_cast<float>(f));
}

// Arc tangent of a over b in the quadrant of (b, a).
GAME_FUNCTION(0x8009990C, func_8009990C) {
    const float a = f12(ctx);
    const float b = f14(ctx);
    float r;
    if (b != 0.0f) {
        r = call_f(rdram, ctx, func_800997BC, a / b);
        if (b < 0.0f) {
            r = a < 0.0f ? r + read_f32(rdram, kAtan2HalfTurnUp) : r - read_f32(rdram, kAtan2HalfTurnDown);
        }
    } else if (a == 0.0f) {
        r = 0.0f;
    } else {
        r = a < 0.0f ? read_f32(rdram, kAtan2NegativeQuarter) : read_f32(rdram, kAtan2PositiveQuarter);
    }
    set_f0(ctx, r);
}

// An angle brought into the game's period; in-range angles come back unchanged, bit for bit.
GAME_FUNCTION(0x80098900, func_80098900) {
    const float a = f12(ctx);
    float result = a;
    if (!(read_f32(rdram, kWrapLow) <= a && a <= read_f32(rdram, kWrapHigh))) {
        const float offset = read_f32(rdram, kWrapOffset);
        const float period = read_f32(rdram, kWrapPeriod);
        float r = call_ff(rdram, ctx, func_80099A9C, a + offset, period);
        if (r < 0.0f) {
            r = r + period;
        }
        result = r - offset;
    }
    set_f0(ctx, result);
}

// out = (r cos angle, r sin angle, z).
GAME_FUNCTION(0x8009A85C, func_8009A85C) {
    const uint32_t out = a0(ctx);
    const float angle = bits_f32(a1(ctx));
    const float r = bits_f32(a2(ctx));
    const float z = bits_f32(a3(ctx));
    const float c = call_f(rdram, ctx, func_8009913C, angle);
    const float s = call_f(rdram, ctx, func_8009911C, angle);
    write_f32(rdram, out, r * c);
    write_f32(rdram, out + 4, r * s);
    write_f32(rdram, out + 8, z);
}

// out = (r cos elev cos azim, r cos elev sin azim, r sin elev).
GAME_FUNCTION(0x8009A8C4, func_8009A8C4) {
    const uint32_t out = a0(ctx);
    const float azimuth = bits_f32(a1(ctx));
    const float elevation = bits_f32(a2(ctx));
    const float r = bits_f32(a3(ctx));
    const float ce = call_f(rdram, ctx, func_8009913C, elevation);
    const float se = call_f(rdram, ctx, func_8009911C, elevation);
    const float ca = call_f(rdram, ctx, func_8009913C, azimuth);
    const float sa = call_f(rdram, ctx, func_8009911C, azimuth);
    const float horizontal = r * ce;
    write_f32(rdram, out, horizontal * ca);
    write_f32(rdram, out + 4, horizontal * sa);
    write_f32(rdram, out + 8, r * se);
}
