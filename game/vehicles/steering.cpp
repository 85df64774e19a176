// Horizontal steering routines (x and y; z is up): where two circles meet, a leash that keeps an
// object's look-ahead point inside a circle by rewriting its velocity, and a bounded step towards
// a target around a centre in cylindrical coordinates. They keep no state.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/vehicles.h"

using namespace quorix::game;
using namespace quorix::game::kit;

// Two circles (a0 centre d of the second, the first at the origin; a1 f32 r1, a2 f32 r2; a3 two
// Vec3f results) -> v0 1 apart (the nearest points), 0 one inside the other, 2 crossing (the two
// crossings). Only x and y count. A centre on the origin divides by zero: the results are the
// IEEE infinities or NaNs the console gives, and v0 follows the tests as written.
GAME_FUNCTION(0x800382B0, func_800382B0) {
    const Vec3 given = load_vec3(rdram, a0(ctx));
    const float r1 = bits_f32(a1(ctx)), r2 = bits_f32(a2(ctx));
    const uint32_t results = a3(ctx);
    const Vec3 d{given[0], given[1], 0.0f};
    float u = length(d);
    uint32_t crossings;
    if (r1 + r2 < u) {
        store_vec3(rdram, results, scale(d, r1 / u));
        store_vec3(rdram, results + 12, scale(d, (u - r2) / u));
        crossings = 1;
    } else if (u < std::fabs(r1 - r2)) {
        if (r1 < r2) u = -u;
        store_vec3(rdram, results, scale(d, r1 / u));
        store_vec3(rdram, results + 12, scale(d, (u + r2) / u));
        crossings = 0;
    } else {
        const float a = (r1 * r1 - r2 * r2 + u * u) / (2.0f * u);
        const float h = std::sqrt(r1 * r1 - a * a);
        const Vec3 q{-d[1], d[0], 0.0f};
        const Vec3 along = scale(d, a / u), across = scale(q, h / u);
        store_vec3(rdram, results, add(along, across));
        store_vec3(rdram, results + 12, sub(along, across));
        crossings = 2;
    }
    set_v0(ctx, crossings);
}

// The leash (a0 centre A, a1 f32 radius R, a2 position B, a3 f32 look-ahead k, sp+16 velocity V,
// rewritten): while the point k ahead stays within R of A, V is left; otherwise V turns (at its
// speed) towards where the circle of reach meets the leash's. V.z is never changed. An object on
// the centre itself leaves V too: the circle routine's results are infinities or NaNs there.
GAME_FUNCTION(0x80038468, func_80038468) {
    const uint32_t centre = a0(ctx), position = a2(ctx);
    const float radius = bits_f32(a1(ctx)), k = bits_f32(a3(ctx));
    const uint32_t velocity = stack_arg(rdram, ctx, 16);
    const float c = read_f32(rdram, steering_data::kLeashScale);
    Vec3 v = load_vec3(rdram, velocity);
    const float vz = v[2];
    v[2] = 0.0f;
    const float m = length(v);
    const Vec3 a = load_vec3(rdram, centre), b = load_vec3(rdram, position);
    const Vec3 q = add(scale(b, c), scale(v, k));
    if (horizontal_length(sub(q, a)) <= radius) {
        return;
    }
    const Vec3 e{a[0] - b[0], a[1] - b[1], 0.0f};
    if (horizontal_length(e) == 0.0f) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x48);
    const uint32_t e_at = frame.at(0x18), results = frame.at(0x24);
    store_vec3(rdram, e_at, e);
    const uint32_t n = call(rdram, ctx, func_800382B0, {e_at, f32_bits(m * k), f32_bits(radius), results});
    if (n == 1) {
        v = scale(load_vec3(rdram, results), c / k);
    } else if (n == 2) {
        const Vec3 r0 = load_vec3(rdram, results), r1 = load_vec3(rdram, results + 12);
        v = scale(dot(v, r0) > dot(v, r1) ? r0 : r1, c / k);
    }
    v[2] = vz;
    store_vec3(rdram, velocity, v);
}

// The orbit step (a0 P, a1 target T, a2 centre C, a3 f32 greatest step s, sp+16 result): from P
// towards T around C in angle, radius and height together, the short way round, at most s long
// (the angle weighed by the two radii).
GAME_FUNCTION(0x80038630, func_80038630) {
    const uint32_t centre = a2(ctx), out = stack_arg(rdram, ctx, 16);
    const float s = bits_f32(a3(ctx));
    const Vec3 c = load_vec3(rdram, centre);
    const Vec3 p = sub(load_vec3(rdram, a0(ctx)), c), t = sub(load_vec3(rdram, a1(ctx)), c);
    const float a_p = call_ff(rdram, ctx, func_8009990C, p[1], p[0]);
    const float a_t = call_ff(rdram, ctx, func_8009990C, t[1], t[0]);
    const float r_p = horizontal_length(p), r_t = horizontal_length(t);
    float d_a = call_f(rdram, ctx, func_80098900, a_t - a_p);
    float d_r = r_t - r_p, d_z = t[2] - p[2];
    const float l = std::sqrt(d_z * d_z + d_a * d_a * r_p * r_t + d_r * d_r);
    if (s < l) {
        const float f = s / l;
        d_a = d_a * f;
        d_r = d_r * f;
        d_z = d_z * f;
    }
    call(rdram, ctx, func_8009A85C, {out, f32_bits(a_p + d_a), f32_bits(r_p + d_r), f32_bits(p[2] + d_z)});
    store_vec3(rdram, out, add(load_vec3(rdram, out), c));
}
