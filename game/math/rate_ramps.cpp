// Quadratic roots and rate-ramp profiles. A ramp runs from rate K to rate J over a duration L;
// the profile step H answers how much of a distance M remains after an elapsed time e.
#include <cmath>
#include <cstdio>

#include "quorix_game/rate_ramps.h"

namespace quorix::game {
namespace {

// The real roots of a x^2 + b x + c into roots; the count written (0, 1 or 2).
int32_t quadratic_roots(uint8_t* rdram, float a, float b, float c, uint32_t roots, uint32_t scale_at,
                        uint32_t factor_at) {
    const float scale = (std::fabs(a) + std::fabs(b) + std::fabs(c)) * read_f32(rdram, scale_at);
    if (std::fabs(a) < scale) {
        if (std::fabs(b) < scale) {
            return 0;
        }
        write_f32(rdram, roots, -c / b);
        return 1;
    }
    const float disc = b * b - c * (a * read_f32(rdram, factor_at));
    if (disc < 0.0f) {
        return 0;
    }
    const float r = std::sqrt(disc);
    const float h = b / (a + a);
    const float q = r / (a + a);
    write_f32(rdram, roots, q - h);
    write_f32(rdram, roots + 4, -h - q);
    return 2;
}

// The profile step H(M, e, J, K, L; F, G).
float profile_step(uint8_t* rdram, mivora_context* ctx, float m, float e, float j, float k, float l, float f, float g) {
    if ((k + j) * l * f - g < m) {
        const float h = m - e * j;
        return h < 0.0f ? 0.0f : h;
    }
    StackFrame frame(rdram, ctx, 24);
    const uint32_t roots = frame.at(16);
    ctx->f12.fl = (j - k) / (l + l);
    ctx->f14.fl = k;
    load_word_args<6>(ctx, {f32_bits(-m), roots});
    // The game read the first root whatever the count; with no real root that slot was never
    // set. X is 0 then.
    const auto count = static_cast<int32_t>(call(rdram, ctx, func_80098F94));
    float x = count > 0 ? read_f32(rdram, roots) - e : 0.0f;
    if (x < 0.0f) {
        x = 0.0f;
    }
    return ((x * (j - k)) * x) / (l + l) + x * k;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The real roots of a x^2 + b x + c; a negligible a leaves the linear root, a negligible a and
// b none. Nothing is written for a root that does not exist.
GAME_FUNCTION(0x80098F94, func_80098F94) {
    const float a = f12(ctx);
    const float b = f14(ctx);
    const float c = bits_f32(a2(ctx));
    const uint32_t roots = a3(ctx);
    set_v0(ctx, static_cast<uint32_t>(quadratic_roots(rdram, a, b, c, roots, ramp_data::kRootsScale,
                                                      ramp_data::kRootsDiscriminantFactor)));
}

// The times t at which c0 + c1 t + c2 t^2 reaches the value.
GAME_FUNCTION(0x8009904C, func_8009904C) {
    const uint32_t coefficients = a0(ctx);
    const float value = bits_f32(a1(ctx));
    const uint32_t roots = a2(ctx);
    const float c0 = read_f32(rdram, coefficients), c1 = read_f32(rdram, coefficients + 4),
                c2 = read_f32(rdram, coefficients + 8);
    set_v0(ctx, static_cast<uint32_t>(quadratic_roots(rdram, c2, c1, c0 - value, roots, ramp_data::kPolynomialRootsScale,
                                                      ramp_data::kPolynomialRootsDiscriminantFactor)));
}

// The quadratic through (0, x0), (1, x1) and (t, xt), written as (c0, c1, c2); returns c2.
GAME_FUNCTION(0x80099B8C, func_80099B8C) {
    const float x0 = f12(ctx);
    const float x1 = f14(ctx);
    const float t = bits_f32(a2(ctx));
    const float xt = bits_f32(a3(ctx));
    const uint32_t out = stack_arg(rdram, ctx, 16);
    const float d = x1 - x0;
    const float c2 = ((xt - x0) / t - d) / (t - read_f32(rdram, ramp_data::kFitSampleOffset));
    const float c1 = d - c2;
    write_f32(rdram, out, x0);
    write_f32(rdram, out + 4, c1);
    write_f32(rdram, out + 8, c2);
    set_f0(ctx, c2);
}

// The signed distance a ramp still has to cover of x after the elapsed time.
GAME_FUNCTION(0x800989C0, func_800989C0) {
    const float x = f12(ctx);
    const float elapsed = f14(ctx);
    const float j = bits_f32(a2(ctx));
    const float k = bits_f32(a3(ctx));
    const float l = bits_f32(stack_arg(rdram, ctx, 16));
    const float h = profile_step(rdram, ctx, std::fabs(x), elapsed, j, k, l, read_f32(rdram, ramp_data::kDistanceFactor),
                                 read_f32(rdram, ramp_data::kDistanceMargin));
    set_f0(ctx, x < 0.0f ? -h : h);
}

// The position on the way from a to b after the elapsed time, approaching b.
GAME_FUNCTION(0x80098AE0, func_80098AE0) {
    const float a = f12(ctx);
    const float b = f14(ctx);
    const float elapsed = bits_f32(a2(ctx));
    const float j = bits_f32(a3(ctx));
    const float k = bits_f32(stack_arg(rdram, ctx, 16));
    const float l = bits_f32(stack_arg(rdram, ctx, 20));
    const float span = b - a;
    const float h = profile_step(rdram, ctx, std::fabs(span), elapsed, j, k, l, read_f32(rdram, ramp_data::kPositionFactor),
                                 read_f32(rdram, ramp_data::kPositionMargin));
    set_f0(ctx, span >= 0.0f ? b - h : b + h);
}

// Completion fractions of several ramps run together: each group (an f64 value, its rates
// {J, K, L} and its output) gets its own fraction, then every output below least x p2 is
// raised to the least fraction, so the slowest ramp paces the others.
GAME_FUNCTION(0x80098C10, func_80098C10) {
    const auto count = static_cast<int32_t>(a0(ctx));
    const float p1 = bits_f32(a1(ctx));
    const float p2 = bits_f32(a2(ctx));
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    int32_t groups = count;
    if (groups > ramp_data::kFractionGroupLimit) {
        // The outputs sit in an 8-entry table among the routine's locals; more groups wrote over
        // the locals after it. The groups past it are left alone.
        std::fprintf(stderr, "[math] %d ramp groups given, only the first %d are paced\n", count,
                     ramp_data::kFractionGroupLimit);
        groups = ramp_data::kFractionGroupLimit;
    }
    uint32_t outputs[ramp_data::kFractionGroupLimit] = {};
    float least = read_f32(rdram, ramp_data::kFractionStart);
    uint32_t at = 0x10;
    for (int32_t i = 0; i < groups; i++) {
        at = (at + 7) & ~7u;
        const auto v = static_cast<float>(mivora::read_f64(rdram, sp + at));
        const uint32_t rates = read_u32(rdram, sp + at + 8);
        outputs[i] = read_u32(rdram, sp + at + 12);
        at += 16;
        const float threshold = read_f32(rdram, ramp_data::kFractionThreshold);
        if (std::fabs(v) < threshold) {
            write_f32(rdram, outputs[i], read_f32(rdram, ramp_data::kFractionNegligible));
            continue;
        }
        float h = profile_step(rdram, ctx, std::fabs(v), p1, read_f32(rdram, rates), read_f32(rdram, rates + 4),
                               read_f32(rdram, rates + 8), read_f32(rdram, ramp_data::kFractionFactor), threshold);
        if (v < 0.0f) {
            h = -h;
        }
        const float s = read_f32(rdram, ramp_data::kFractionFull) - h / v;
        if (s < least) {
            least = s;
        }
        write_f32(rdram, outputs[i], s);
    }
    for (int32_t i = 0; i < groups; i++) {
        if (least * p2 > read_f32(rdram, outputs[i])) {
            write_f32(rdram, outputs[i], least);
        }
    }
}
