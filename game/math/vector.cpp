// Three-float vectors: setters, lengths, distances, scaling, interpolation, cross products,
// projection and rejection. Formulas keep the game's operation order (x, then y, then z).
#include <cmath>

#include "matrix_private.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

using kit::copy_words, kit::dot, kit::length, kit::load_vec3, kit::scale, kit::scale_add, kit::store_vec3, kit::sub,
    kit::Vec3;

// x, y, z squared and summed in order, as the game does.
float squared(const Vec3& v) { return dot(v, v); }

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using quorix::game::matrix::call_f;

// Sets a vector to the game's zero vector.
GAME_FUNCTION_UNPLACED(set_vec3f_zero) {
    const uint32_t out = a0(ctx);
    copy_words(rdram, out, math_data::kZeroVector, 3);
}

// Sets all three components to one value.
GAME_FUNCTION_UNPLACED(set_vec3f_scalar) {
    const uint32_t out = a0(ctx);
    const float v = bits_f32(a1(ctx));
    store_vec3(rdram, out, {v, v, v});
}

// Sets the three components (passed as float bits in a1-a3).
GAME_FUNCTION_UNPLACED(set_vec3f_components) {
    const uint32_t out = a0(ctx);
    const float x = bits_f32(a1(ctx)), y = bits_f32(a2(ctx)), z = bits_f32(a3(ctx));
    store_vec3(rdram, out, {x, y, z});
}

// Length of a vector.
GAME_FUNCTION_UNPLACED(vec3f_magnitude) {
    const Vec3 v = load_vec3(rdram, a0(ctx));
    set_f0(ctx, length(v));
}

// Divides a vector by its length in place and returns the length; a zero vector becomes
// non-finite, as in the game.
GAME_FUNCTION_UNPLACED(vec3f_normalize) {
    const uint32_t at = a0(ctx);
    const Vec3 v = load_vec3(rdram, at);
    const float length = std::sqrt(squared(v));
    store_vec3(rdram, at, {v[0] / length, v[1] / length, v[2] / length});
    set_f0(ctx, length);
}

// Scales a vector to the target length, or replaces it by the fallback when it is too short to
// have a direction; returns the length it had.
GAME_FUNCTION_UNPLACED(vec3f_safe_normalize) {
    const uint32_t at = a0(ctx);
    const uint32_t fallback = a1(ctx);
    const float length = std::sqrt(squared(load_vec3(rdram, at)));
    if (length > read_f32(rdram, math_data::kSafeMinLength)) {
        call_f(rdram, ctx, vec3f_scale, read_f32(rdram, math_data::kSafeTargetLength) / length, {at, at});
    } else {
        copy_words(rdram, at, fallback, 3);
    }
    set_f0(ctx, length);
}

// 1 when the vector's squared length is within the game's tolerance of the expected value.
GAME_FUNCTION(0x8009AA68, func_8009AA68) {
    const Vec3 v = load_vec3(rdram, a0(ctx));
    const float off = std::fabs(squared(v) - read_f32(rdram, math_data::kUnitSquaredLength));
    set_v0(ctx, off < read_f32(rdram, math_data::kUnitTolerance) ? 1 : 0);
}

// Distance between two points.
GAME_FUNCTION_UNPLACED(vec3f_dist) {
    const Vec3 d = sub(load_vec3(rdram, a0(ctx)), load_vec3(rdram, a1(ctx)));
    set_f0(ctx, length(d));
}

// Squared distance between two points.
GAME_FUNCTION_UNPLACED(vec3f_dist_sq) {
    const Vec3 d = sub(load_vec3(rdram, a0(ctx)), load_vec3(rdram, a1(ctx)));
    set_f0(ctx, squared(d));
}

// Distance in the ground plane (z ignored): the difference goes through a local vector into
// vec2f_magnitude.
GAME_FUNCTION_UNPLACED(vec3f_xy_dist) {
    const Vec3 d = sub(load_vec3(rdram, a0(ctx)), load_vec3(rdram, a1(ctx)));
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t local = frame.at(0x10);
    store_vec3(rdram, local, d);
    call(rdram, ctx, vec2f_magnitude, {local});
}

// Length of a two-float vector.
GAME_FUNCTION_UNPLACED(vec2f_magnitude) {
    const uint32_t v = a0(ctx);
    const float x = read_f32(rdram, v), y = read_f32(rdram, v + 4);
    set_f0(ctx, std::sqrt(x * x + y * y));
}

// out = in * s; in and out may be the same vector.
GAME_FUNCTION_UNPLACED(vec3f_scale) {
    const float s = f12(ctx);
    const Vec3 in = load_vec3(rdram, a1(ctx));
    const uint32_t out = a2(ctx);
    store_vec3(rdram, out, scale(in, s));
}

// out = a * s1 + b * s2.
GAME_FUNCTION_UNPLACED(vec3f_scale_add) {
    const float s1 = f12(ctx);
    const Vec3 a = load_vec3(rdram, a1(ctx));
    const float s2 = bits_f32(a2(ctx));
    const Vec3 b = load_vec3(rdram, a3(ctx));
    const uint32_t out = stack_arg(rdram, ctx, 16);
    store_vec3(rdram, out, scale_add(a, s1, b, s2));
}

// out = a * t + b * (K - t): t weights the first vector.
GAME_FUNCTION_UNPLACED(vec3f_lerp) {
    const float t = f12(ctx);
    const Vec3 a = load_vec3(rdram, a1(ctx));
    const Vec3 b = load_vec3(rdram, a2(ctx));
    const uint32_t out = a3(ctx);
    const float u = read_f32(rdram, math_data::kLerpBase) - t;
    store_vec3(rdram, out, scale_add(a, t, b, u));
}

// out = a x b; out must differ from both inputs (it is written component by component).
GAME_FUNCTION_UNPLACED(vec3f_cross_product) {
    const uint32_t a = a0(ctx), b = a1(ctx), out = a2(ctx);
    auto c = [&](uint32_t v, int i) { return read_f32(rdram, v + 4 * static_cast<uint32_t>(i)); };
    write_f32(rdram, out, c(a, 1) * c(b, 2) - c(a, 2) * c(b, 1));
    write_f32(rdram, out + 4, c(a, 2) * c(b, 0) - c(a, 0) * c(b, 2));
    write_f32(rdram, out + 8, c(a, 0) * c(b, 1) - c(a, 1) * c(b, 0));
}

// Projection of v on the unit direction d.
GAME_FUNCTION(0x8009AEC8, func_8009AEC8) {
    const Vec3 v = load_vec3(rdram, a0(ctx));
    const Vec3 d = load_vec3(rdram, a1(ctx));
    const uint32_t out = a2(ctx);
    const float k = dot(v, d);
    store_vec3(rdram, out, scale(d, k));
}

// Rejection: v minus its projection on d; out may be v. The projection goes through scratch
// below the stack pointer, as in the game.
GAME_FUNCTION(0x8009AF20, func_8009AF20) {
    const uint32_t v_at = a0(ctx);
    const Vec3 v = load_vec3(rdram, v_at);
    const Vec3 d = load_vec3(rdram, a1(ctx));
    const uint32_t out = a2(ctx);
    const float k = dot(v, d);
    const Vec3 p = scale(d, k);
    store_vec3(rdram, static_cast<uint32_t>(ctx->r29) - 0x10, p);
    store_vec3(rdram, out, sub(v, p));
}
