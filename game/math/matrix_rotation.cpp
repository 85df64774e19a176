// Rotation matrices from an angle and axis or a rotation vector, and back: the angle and axis
// of a rotation, its rotation vector, and re-orthonormalisation against drift.
#include <cmath>

#include "matrix_private.h"

namespace quorix::game {
namespace {

float rotate_axis_unit(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA0C); }
float axis_angle_threshold(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA10); }
float axis_angle_unit(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA14); }
float axis_angle_identity(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA18); }
double cosine_offset(const uint8_t* rdram) { return mivora::read_f64(rdram, 0x8001BA20); }
double cosine_factor(const uint8_t* rdram) { return mivora::read_f64(rdram, 0x8001BA28); }
float cosine_limit(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA30); }
double axis_unit(const uint8_t* rdram) { return mivora::read_f64(rdram, 0x8001BA38); }
double axis_cosine_factor(const uint8_t* rdram) { return mivora::read_f64(rdram, 0x8001BA40); }
double near_zero_cosine(const uint8_t* rdram) { return mivora::read_f64(rdram, 0x8001BA48); }
double near_half_turn_cosine(const uint8_t* rdram) { return mivora::read_f64(rdram, 0x8001BA50); }
float half_turn_angle(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA58); }

float trace(const uint8_t* rdram, uint32_t m) {
    return (matrix::m3(rdram, m, 0, 0) + matrix::m3(rdram, m, 1, 1)) + matrix::m3(rdram, m, 2, 2);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::matrix;

// Rotation by an angle about a unit axis; a row vector turns in the right-handed sense.
GAME_FUNCTION_UNPLACED(mtx3f_rotate_axis) {
    const float angle = f12(ctx);
    const uint32_t axis = a1(ctx);
    const uint32_t out = a2(ctx);
    StackFrame frame(rdram, ctx, 0x18);
    const uint32_t sine_at = frame.at(0x10), cosine_at = frame.at(0x14);
    call_f(rdram, ctx, sincosf_mivora, angle, {sine_at, cosine_at});
    const float s = read_f32(rdram, sine_at);
    const float c = read_f32(rdram, cosine_at);
    const float t = rotate_axis_unit(rdram) - c;
    const float a[3] = {vec(rdram, axis, 0), vec(rdram, axis, 1), vec(rdram, axis, 2)};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            set_m3(rdram, out, i, j, (t * a[i]) * a[j]);
        }
    }
    for (int i = 0; i < 3; i++) {
        set_m3(rdram, out, i, i, m3(rdram, out, i, i) + c);
    }
    const float x = a[0], y = a[1], z = a[2];
    set_m3(rdram, out, 0, 1, m3(rdram, out, 0, 1) + s * z);
    set_m3(rdram, out, 1, 0, m3(rdram, out, 1, 0) - s * z);
    set_m3(rdram, out, 0, 2, m3(rdram, out, 0, 2) - s * y);
    set_m3(rdram, out, 2, 0, m3(rdram, out, 2, 0) + s * y);
    set_m3(rdram, out, 1, 2, m3(rdram, out, 1, 2) + s * x);
    set_m3(rdram, out, 2, 1, m3(rdram, out, 2, 1) - s * x);
}

// Rotation from a rotation vector (axis times angle); a vector too short to have a direction
// gives the identity.
GAME_FUNCTION_UNPLACED(mtx3f_axis_angle) {
    const uint32_t r = a0(ctx);
    const uint32_t out = a1(ctx);
    const float m = call_for_f0(rdram, ctx, vec3f_magnitude, {r});
    if (m > axis_angle_threshold(rdram)) {
        StackFrame frame(rdram, ctx, 0x10 + Vec3f::kSize + 4);
        const uint32_t n = frame.at(0x10);
        call_f(rdram, ctx, vec3f_scale, axis_angle_unit(rdram) / m, {r, n});
        call_f(rdram, ctx, mtx3f_rotate_axis, m, {n, out});
    } else {
        diagonal3(rdram, out, axis_angle_identity(rdram));
    }
}

// Cosine of a rotation's angle from its trace, kept within the cosine's range.
GAME_FUNCTION(0x80057280, func_80057280) {
    const uint32_t m = a0(ctx);
    const float value = static_cast<float>((static_cast<double>(trace(rdram, m)) - cosine_offset(rdram)) * cosine_factor(rdram));
    const float result = call_ff(rdram, ctx, clampf_abs, value, cosine_limit(rdram));
    set_f0(ctx, result);
}

// Angle (0 to pi) and unit axis of a rotation matrix.
GAME_FUNCTION(0x800572D8, func_800572D8) {
    const uint32_t m = a0(ctx);
    const uint32_t angle_out = a1(ctx);
    const uint32_t axis_out = a2(ctx);
    const double one = axis_unit(rdram);
    const double c = (static_cast<double>(trace(rdram, m)) - one) * axis_cosine_factor(rdram);
    if (c > near_zero_cosine(rdram)) {
        write_f32(rdram, angle_out, 0.0f);
        set_vec(rdram, axis_out, 0, 1.0f);
        set_vec(rdram, axis_out, 1, 0.0f);
        set_vec(rdram, axis_out, 2, 0.0f);
        return;
    }
    // Magnitudes of the axis components from the diagonal.
    float axis[3];
    double remaining = one;
    for (int i = 0; i < 2; i++) {
        double q = std::fabs((static_cast<double>(m3(rdram, m, i, i)) - c) / (one - c));
        if (q > remaining) {
            q = remaining;
        }
        if (q < 0.0) {
            q = 0.0;
        }
        axis[i] = static_cast<float>(std::sqrt(q));
        remaining -= q;
    }
    axis[2] = static_cast<float>(std::sqrt(remaining));
    float angle;
    if (c < near_half_turn_cosine(rdram)) {
        // Near a half turn the antisymmetric part vanishes: the largest component stays
        // positive and the others take the signs of its row.
        angle = half_turn_angle(rdram);
        const float x = axis[0], y = axis[1], z = axis[2];
        int largest;
        if (y < x) {
            largest = x > z ? 0 : 2;
        } else {
            largest = y > z ? 1 : 2;
        }
        if (largest == 0) {
            if (m3(rdram, m, 0, 1) < 0.0f) axis[1] = -axis[1];
            if (m3(rdram, m, 0, 2) < 0.0f) axis[2] = -axis[2];
        } else if (largest == 1) {
            if (m3(rdram, m, 1, 0) < 0.0f) axis[0] = -axis[0];
            if (m3(rdram, m, 1, 2) < 0.0f) axis[2] = -axis[2];
        } else {
            if (m3(rdram, m, 2, 0) < 0.0f) axis[0] = -axis[0];
            if (m3(rdram, m, 2, 1) < 0.0f) axis[1] = -axis[1];
        }
    } else {
        angle = call_f(rdram, ctx, func_800995F8, static_cast<float>(c));
        if (m3(rdram, m, 0, 1) < m3(rdram, m, 1, 0)) axis[2] = -axis[2];
        if (m3(rdram, m, 2, 0) < m3(rdram, m, 0, 2)) axis[1] = -axis[1];
        if (m3(rdram, m, 1, 2) < m3(rdram, m, 2, 1)) axis[0] = -axis[0];
    }
    write_f32(rdram, angle_out, angle);
    for (int i = 0; i < 3; i++) {
        set_vec(rdram, axis_out, i, axis[i]);
    }
}

// Rotation vector (axis x angle) of a rotation matrix.
GAME_FUNCTION(0x8005759C, func_8005759C) {
    const uint32_t m = a0(ctx);
    const uint32_t out = a1(ctx);
    StackFrame frame(rdram, ctx, 0x10 + 4 + Vec3f::kSize);
    const uint32_t angle = frame.at(0x10), axis = frame.at(0x14);
    call(rdram, ctx, func_800572D8, {m, angle, axis});
    call_f(rdram, ctx, vec3f_scale, read_f32(rdram, angle), {axis, out});
}

// Orthonormalises a rotation in place, keeping the direction of row 0.
GAME_FUNCTION(0x800575DC, func_800575DC) {
    const uint32_t m = a0(ctx);
    const uint32_t row0 = m + Mtx3f::at(0, 0), row1 = m + Mtx3f::at(1, 0), row2 = m + Mtx3f::at(2, 0);
    call(rdram, ctx, vec3f_normalize, {row0});
    call(rdram, ctx, vec3f_cross_product, {row0, row1, row2});
    call(rdram, ctx, vec3f_normalize, {row2});
    call(rdram, ctx, vec3f_cross_product, {row2, row0, row1});
    call(rdram, ctx, vec3f_normalize, {row1});
}
