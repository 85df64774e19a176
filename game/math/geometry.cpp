// Vector geometry on the math library: a perpendicular basis, rotation about an axis, the
// signed angle between two vectors about an axis, and the closest approach of two lines.
#include <cmath>

#include "matrix_private.h"
#include "quorix_game/matrix.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

using kit::cross, kit::dot, kit::length, kit::load_vec3, kit::store_vec3, kit::sub, kit::Vec3;

Vec3 divided(const Vec3& a, float d) { return {a[0] / d, a[1] / d, a[2] / d}; }

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::math_data;
using quorix::game::matrix::call_f;

// Two unit vectors perpendicular to n (and to each other): n x the reference axis, or another
// axis when n lies nearly along it, then n x that.
GAME_FUNCTION(0x8009AC68, func_8009AC68) {
    const Vec3 n = load_vec3(rdram, a0(ctx));
    const uint32_t out = a1(ctx);
    const float k = read_f32(rdram, kBasisAxisComponent);
    Vec3 u{0.0f, k * n[2], -(k * n[1])};
    if ((u[0] * u[0] + u[1] * u[1]) + u[2] * u[2] < read_f32(rdram, kBasisParallelLimit)) {
        u = {n[1], -(k * n[0]), 0.0f};
    }
    const Vec3 w = cross(n, u);
    store_vec3(rdram, out, divided(u, length(u)));
    store_vec3(rdram, out + 12, divided(w, length(w)));
}

// out = in rotated by angle about axis: a plane rotation for a principal axis (its sign turning
// the angle), a rotation matrix otherwise; a zero axis copies in.
GAME_FUNCTION(0x8009AFB4, func_8009AFB4) {
    float angle = f12(ctx);
    const uint32_t axis_at = a1(ctx);
    const Vec3 v = load_vec3(rdram, a2(ctx));
    const uint32_t out = a3(ctx);
    const Vec3 axis = load_vec3(rdram, axis_at);
    int nonzero = 0;
    int k = 0;
    for (int i = 0; i < 3; i++) {
        if (axis[i] != 0.0f) {
            nonzero++;
            k = i;
        }
    }
    if (nonzero == 0) {
        store_vec3(rdram, out, v);
    } else if (nonzero == 1) {
        const auto i = read_s32(rdram, kAxisSuccessor + 4 * static_cast<uint32_t>(k));
        const auto j = read_s32(rdram, kAxisSuccessor + 4 * static_cast<uint32_t>(i));
        if (axis[k] < 0.0f) {
            angle = -angle;
        }
        StackFrame frame(rdram, ctx, 0x18);
        call_f(rdram, ctx, sincosf_mivora, angle, {frame.at(0x10), frame.at(0x14)});
        const float s = read_f32(rdram, frame.at(0x10));
        const float c = read_f32(rdram, frame.at(0x14));
        Vec3 r = v;
        r[i] = v[i] * c - v[j] * s;
        r[j] = v[i] * s + v[j] * c;
        r[k] = v[k];
        store_vec3(rdram, out, r);
    } else {
        StackFrame frame(rdram, ctx, 0x48);
        const uint32_t matrix = frame.at(0x10);
        const uint32_t copy = frame.at(0x38);
        store_vec3(rdram, copy, v);
        call_f(rdram, ctx, mtx3f_rotate_axis, angle, {axis_at, matrix});
        call(rdram, ctx, vec3f_rotate, {matrix, copy, out});
    }
}

// The signed angle from a to b about axis; a zero axis receives the axis found (0 returned when
// a and b are parallel or opposite).
GAME_FUNCTION(0x8009B138, func_8009B138) {
    const uint32_t axis_at = a0(ctx);
    const Vec3 a = load_vec3(rdram, a1(ctx));
    const Vec3 b = load_vec3(rdram, a2(ctx));
    Vec3 c = cross(a, b);
    const float d = (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
    Vec3 axis = load_vec3(rdram, axis_at);
    if (axis[0] == 0.0f && axis[1] == 0.0f && axis[2] == 0.0f) {
        const float limit = read_f32(rdram, kAngleParallelLimit);
        bool parallel = false;
        if (std::fabs(c[0]) < limit && std::fabs(c[1]) < limit && std::fabs(c[2]) < limit) {
            const float x = std::fabs(a[0]), y = std::fabs(a[1]), z = std::fabs(a[2]);
            if (!(x > y) && !(x > z)) {
                c = {0.0f, a[2], -a[1]};
            } else if (!(y > x) && !(y > z)) {
                c = {a[2], 0.0f, -a[0]};
            } else {
                c = {a[1], -a[0], 0.0f};
            }
            parallel = true;
        }
        axis = divided(c, length(c));
        store_vec3(rdram, axis_at, axis);
        if (parallel) {
            set_f0(ctx, 0.0f);
            return;
        }
    }
    matrix::call_ff(rdram, ctx, func_8009990C, dot(c, axis), d);
}

// Closest approach of the line p0-p1 and the line q0-q1: the two line parameters and the unit
// direction from the first line to the second.
GAME_FUNCTION(0x8009B3B4, func_8009B3B4) {
    const Vec3 p0 = load_vec3(rdram, a0(ctx));
    const Vec3 p1 = load_vec3(rdram, a1(ctx));
    const Vec3 q0 = load_vec3(rdram, a2(ctx));
    const Vec3 q1 = load_vec3(rdram, a3(ctx));
    const uint32_t st = stack_arg(rdram, ctx, 16);
    const uint32_t dir_at = stack_arg(rdram, ctx, 20);
    const Vec3 d1 = sub(p1, p0);
    const Vec3 d2 = sub(q1, q0);
    const Vec3 d3 = sub(q0, p0);
    const Vec3 n = cross(d1, d2);
    store_vec3(rdram, dir_at, n);
    const Vec3 big_a = cross(d3, d2);
    const Vec3 big_b = cross(d3, d1);
    const float nn = dot(n, n);
    if (nn < read_f32(rdram, kLinesParallelLimit)) {
        const float half_p = read_f32(rdram, kLinesParallelParameter);
        const float half_q = read_f32(rdram, kLinesParallelWeightQ);
        write_f32(rdram, st, half_p);
        write_f32(rdram, st + 4, half_p);
        Vec3 m1, m2;
        for (int i = 0; i < 3; i++) {
            m1[i] = half_p * p0[i] + half_p * p1[i];
            m2[i] = half_q * q0[i] + half_q * q1[i];
        }
        Vec3 dir = sub(m2, m1);
        if (dot(dir, dir) < read_f32(rdram, kLinesShortDirection)) {
            dir = load_vec3(rdram, kReferenceAxisA);
        }
        store_vec3(rdram, dir_at, divided(dir, length(dir)));
    } else {
        write_f32(rdram, st, dot(n, big_a) / nn);
        write_f32(rdram, st + 4, dot(n, big_b) / nn);
        const float g = dot(d3, n) < 0.0f ? read_f32(rdram, kLinesSignNegative) : read_f32(rdram, kLinesSignPositive);
        const float scale = g / std::sqrt(nn);
        store_vec3(rdram, dir_at, {n[0] * scale, n[1] * scale, n[2] * scale});
    }
}
