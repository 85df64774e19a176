// Three-float vectors: setters, lengths, distances, scaling, interpolation, cross products,
// projection and rejection. Formulas keep the game's operation order (x, then y, then z).
#include <cmath>

#include "matrix_private.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

struct V3 {
    float x, y, z;
};
V3 load(const uint8_t* rdram, uint32_t v) { return {read_f32(rdram, v), read_f32(rdram, v + 4), read_f32(rdram, v + 8)}; }
void store(uint8_t* rdram, uint32_t v, V3 value) {
    write_f32(rdram, v, value.x);
    write_f32(rdram, v + 4, value.y);
    write_f32(rdram, v + 8, value.z);
}
float squared(V3 v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 minus(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
void copy_words(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t i = 0; i < 12; i += 4) {
        write_u32(rdram, to + i, read_u32(rdram, from + i));
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using quorix::game::matrix::call_f;

// Sets a vector to the game's zero vector.
GAME_FUNCTION_UNPLACED(set_vec3f_zero) {
    const uint32_t out = a0(ctx);
    copy_words(rdram, out, math_data::kZeroVector);
}

// Sets all three components to one value.
GAME_FUNCTION_UNPLACED(set_vec3f_scalar) {
    const uint32_t out = a0(ctx);
    const float v = bits_f32(a1(ctx));
    store(rdram, out, {v, v, v});
}

// Sets the three components (passed as float bits in a1-a3).
GAME_FUNCTION_UNPLACED(set_vec3f_components) {
    const uint32_t out = a0(ctx);
    const float x = bits_f32(a1(ctx)), y = bits_f32(a2(ctx)), z = bits_f32(a3(ctx));
    store(rdram, out, {x, y, z});
}

// Length of a vector.
GAME_FUNCTION_UNPLACED(vec3f_magnitude) {
    const V3 v = load(rdram, a0(ctx));
    set_f0(ctx, std::sqrt(squared(v)));
}

// Divides a vector by its length in place and returns the length; a zero vector becomes
// non-finite, as in the game.
GAME_FUNCTION_UNPLACED(vec3f_normalize) {
    const uint32_t at = a0(ctx);
    const V3 v = load(rdram, at);
    const float length = std::sqrt(squared(v));
    store(rdram, at, {v.x / length, v.y / length, v.z / length});
    set_f0(ctx, length);
}

// Scales a vector to the target length, or replaces it by the fallback when it is too short to
// have a direction; returns the length it had.
GAME_FUNCTION_UNPLACED(vec3f_safe_normalize) {
    const uint32_t at = a0(ctx);
    const uint32_t fallback = a1(ctx);
    const float length = std::sqrt(squared(load(rdram, at)));
    if (length > read_f32(rdram, math_data::kSafeMinLength)) {
        call_f(rdram, ctx, vec3f_scale, read_f32(rdram, math_data::kSafeTargetLength) / length, {at, at});
    } else {
        copy_words(rdram, at, fallback);
    }
    set_f0(ctx, length);
}

// 1 when the vector's squared length is within the game's tolerance of the expected value.
GAME_FUNCTION(0x8009AA68, func_8009AA68) {
    const V3 v = load(rdram, a0(ctx));
    const float off = std::fabs(squared(v) - read_f32(rdram, math_data::kUnitSquaredLength));
    set_v0(ctx, off < read_f32(rdram, math_data::kUnitTolerance) ? 1 : 0);
}

// Distance between two points.
GAME_FUNCTION_UNPLACED(vec3f_dist) {
    const V3 d = minus(load(rdram, a0(ctx)), load(rdram, a1(ctx)));
    set_f0(ctx, std::sqrt(squared(d)));
}

// Squared distance between two points.
GAME_FUNCTION_UNPLACED(vec3f_dist_sq) {
    const V3 d = minus(load(rdram, a0(ctx)), load(rdram, a1(ctx)));
    set_f0(ctx, squared(d));
}

// Distance in the ground plane (z ignored): the difference goes through a local vector into
// vec2f_magnitude.
GAME_FUNCTION_UNPLACED(vec3f_xy_dist) {
    const V3 d = minus(load(rdram, a0(ctx)), load(rdram, a1(ctx)));
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t local = frame.at(0x10);
    store(rdram, local, d);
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
    const V3 in = load(rdram, a1(ctx));
    const uint32_t out = a2(ctx);
    store(rdram, out, {in.x * s, in.y * s, in.z * s});
}

// out = a * s1 + b * s2.
GAME_FUNCTION_UNPLACED(vec3f_scale_add) {
    const float s1 = f12(ctx);
    const V3 a = load(rdram, a1(ctx));
    const float s2 = bits_f32(a2(ctx));
    const V3 b = load(rdram, a3(ctx));
    const uint32_t out = stack_arg(rdram, ctx, 16);
    store(rdram, out, {a.x * s1 + b.x * s2, a.y * s1 + b.y * s2, a.z * s1 + b.z * s2});
}

// out = a * t + b * (K - t): t weights the first vector.
GAME_FUNCTION_UNPLACED(vec3f_lerp) {
    const float t = f12(ctx);
    const V3 a = load(rdram, a1(ctx));
    const V3 b = load(rdram, a2(ctx));
    const uint32_t out = a3(ctx);
    const float u = read_f32(rdram, math_data::kLerpBase) - t;
    store(rdram, out, {a.x * t + b.x * u, a.y * t + b.y * u, a.z * t + b.z * u});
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
    const V3 v = load(rdram, a0(ctx));
    const V3 d = load(rdram, a1(ctx));
    const uint32_t out = a2(ctx);
    const float k = dot(v, d);
    store(rdram, out, {d.x * k, d.y * k, d.z * k});
}

// Rejection: v minus its projection on d; out may be v. The projection goes through scratch
// below the stack pointer, as in the game.
GAME_FUNCTION(0x8009AF20, func_8009AF20) {
    const uint32_t v_at = a0(ctx);
    const V3 v = load(rdram, v_at);
    const V3 d = load(rdram, a1(ctx));
    const uint32_t out = a2(ctx);
    const float k = dot(v, d);
    const V3 p{d.x * k, d.y * k, d.z * k};
    store(rdram, static_cast<uint32_t>(ctx->r29) - 0x10, p);
    store(rdram, out, minus(v, p));
}
