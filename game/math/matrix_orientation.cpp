// Orientations built from directions and angles: the two angles of a direction and back, a
// basis around a direction, the split of an orientation into a tilt and a turn about the
// vertical, and a matrix with one value along a direction and another across it.
#include <cmath>

#include "matrix_private.h"

namespace quorix::game {
namespace {

float basis_min_length(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA78); }
float basis_identity(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA7C); }
float basis_unit(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA80); }
float upright_threshold(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA84); }
float upright_identity(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA88); }
float along_min_length(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA8C); }
float along_identity(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA90); }
float along_unit(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA94); }

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::matrix;

// Heading (angle of (x, y)) and elevation of a direction.
GAME_FUNCTION(0x80057B38, func_80057B38) {
    const uint32_t v = a0(ctx);
    const uint32_t heading_out = a1(ctx);
    const uint32_t elevation_out = a2(ctx);
    const float x = vec(rdram, v, 0), y = vec(rdram, v, 1), z = vec(rdram, v, 2);
    write_f32(rdram, heading_out, call_ff(rdram, ctx, func_8009990C, y, x));
    write_f32(rdram, elevation_out, call_ff(rdram, ctx, func_8009990C, z, std::sqrt(x * x + y * y)));
}

// Orientation from two angles: a row vector is turned by -b about the second reference axis,
// then by a about the first (used with the angles of func_80057B38).
GAME_FUNCTION(0x80057BAC, func_80057BAC) {
    const float a = f12(ctx);
    const float b = f14(ctx);
    const uint32_t out = a2(ctx);
    StackFrame frame(rdram, ctx, 0x10 + 2 * Mtx3f::kSize);
    const uint32_t r1 = frame.at(0x10), r2 = frame.at(0x10 + Mtx3f::kSize);
    call_f(rdram, ctx, mtx3f_rotate_axis, a, {kReferenceAxisA, r1});
    call_f(rdram, ctx, mtx3f_rotate_axis, -b, {kReferenceAxisB, r2});
    call(rdram, ctx, mtx3f_concat, {r1, r2, out});
}

// Basis whose row 0 is the direction of v; a too-short v gives the constant diagonal matrix.
GAME_FUNCTION(0x80057C6C, func_80057C6C) {
    const uint32_t v = a0(ctx);
    const uint32_t out = a1(ctx);
    const float m = call_for_f0(rdram, ctx, vec3f_magnitude, {v});
    if (m < basis_min_length(rdram)) {
        diagonal3(rdram, out, basis_identity(rdram));
        return;
    }
    const uint32_t row0 = out + Mtx3f::at(0, 0), row1 = out + Mtx3f::at(1, 0), row2 = out + Mtx3f::at(2, 0);
    call_f(rdram, ctx, vec3f_scale, basis_unit(rdram) / m, {v, row0});
    call(rdram, ctx, vec3f_cross_product, {kReferenceAxisA, row0, row1});
    call(rdram, ctx, vec3f_safe_normalize, {row1, kReferenceAxisB});
    call(rdram, ctx, vec3f_cross_product, {row0, row1, row2});
}

// Splits an orientation M into a tilt R (bringing row 2 to the vertical) and the rest, a turn
// about the vertical: rest = M x R, so M = rest x transpose(R).
GAME_FUNCTION(0x80057D28, func_80057D28) {
    const uint32_t m = a0(ctx);
    const uint32_t tilt = a1(ctx);
    const uint32_t rest = a2(ctx);
    if (m3(rdram, m, 2, 2) > upright_threshold(rdram)) {
        if (tilt != 0) {
            diagonal3(rdram, tilt, upright_identity(rdram));
        }
        if (rest != 0) {
            for (uint32_t i = 0; i < 9; i++) {
                write_u32(rdram, rest + 4 * i, read_u32(rdram, m + 4 * i));
            }
        }
        return;
    }
    StackFrame frame(rdram, ctx, 0x10 + Vec3f::kSize + 4 + Mtx3f::kSize);
    const uint32_t axis = frame.at(0x10), scratch = frame.at(0x20);
    const float angle = call_f(rdram, ctx, func_800995F8, m3(rdram, m, 2, 2));
    call(rdram, ctx, set_vec3f_components,
         {axis, f32_bits(m3(rdram, m, 2, 1)), f32_bits(-m3(rdram, m, 2, 0)), f32_bits(0.0f)});
    call(rdram, ctx, vec3f_normalize, {axis});
    const uint32_t r = tilt != 0 ? tilt : scratch;
    call_f(rdram, ctx, mtx3f_rotate_axis, angle, {axis, r});
    if (rest != 0) {
        call(rdram, ctx, mtx3f_concat, {r, m, rest});
    }
}

// Symmetric matrix with the value x along the direction of v and y across it:
// transpose(B) x diag(x, y, y) x B for the basis B around v.
GAME_FUNCTION(0x80057EA4, func_80057EA4) {
    const uint32_t v = a0(ctx);
    const float x = bits_f32(a1(ctx));
    const float y = bits_f32(a2(ctx));
    const uint32_t out = a3(ctx);
    const float m = call_for_f0(rdram, ctx, vec3f_magnitude, {v});
    if (m < along_min_length(rdram)) {
        diagonal3(rdram, out, along_identity(rdram));
        return;
    }
    StackFrame frame(rdram, ctx, 0x10 + 3 * Mtx3f::kSize + 4);
    const uint32_t basis = frame.at(0x10), diagonal = frame.at(0x10 + Mtx3f::kSize),
                   product = frame.at(0x10 + 2 * Mtx3f::kSize);
    call_f(rdram, ctx, vec3f_scale, along_unit(rdram) / m, {v, basis});
    call(rdram, ctx, func_8009AC68, {basis, basis + Mtx3f::at(1, 0)});
    diagonal3(rdram, diagonal, 0.0f);
    set_m3(rdram, diagonal, 0, 0, x);
    set_m3(rdram, diagonal, 1, 1, y);
    set_m3(rdram, diagonal, 2, 2, y);
    call(rdram, ctx, func_80057708, {diagonal, basis, product});
    call(rdram, ctx, mtx3f_concat, {basis, product, out});
}
