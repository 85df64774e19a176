// Small helpers the object behaviours share: vectors and matrices read and written field by field
// in console RAM, calls that pass floats in f12 and f14 or on the stack, the game clock, the
// game's clamped quadratics and the console's rule for a bit number. Nothing here keeps state.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "quorix_game/camera.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/functions.h"
#include "quorix_game/game_function.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/vector_math.h"

namespace quorix::game::kit {

using Vec3 = std::array<float, 3>;

// The game's three unit direction vectors (x, y and the vertical z).
inline constexpr uint32_t kUnitX = camera_data::kBillboardFallback, kUnitY = kReferenceAxisB, kUnitZ = kReferenceAxisA;

inline Vec3 load_vec3(const uint8_t* rdram, uint32_t address) {
    return {read_f32(rdram, address), read_f32(rdram, address + 4), read_f32(rdram, address + 8)};
}
inline void store_vec3(uint8_t* rdram, uint32_t address, const Vec3& v) {
    for (uint32_t k = 0; k < 3; k++) write_f32(rdram, address + 4 * k, v[k]);
}
inline void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) write_u32(rdram, to + 4 * i, read_u32(rdram, from + 4 * i));
}
inline void zero_words(uint8_t* rdram, uint32_t at, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) write_u32(rdram, at + 4 * i, 0);
}

// Single-precision vector arithmetic, one rounding per operation, components in x, y, z order.
inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// a x s1 + b x s2, each product rounded before the sum.
inline Vec3 scale_add(const Vec3& a, float s1, const Vec3& b, float s2) {
    return {a[0] * s1 + b[0] * s2, a[1] * s1 + b[1] * s2, a[2] * s1 + b[2] * s2};
}
inline float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline float horizontal_length(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1]); }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The game's quadratic c0 + (c1 + c2 x) x, formed as (x c2 + c1) x + c0.
inline float quadratic(float c0, float c1, float c2, float x) { return (x * c2 + c1) * x + c0; }
// Below the low bound gives the low bound, else above the high bound gives the high bound.
inline float clamp(float x, float low, float high) { return x < low ? low : (x > high ? high : x); }
// A quadratic whose three f32 coefficients lie at `coefficients` (c0 first).
inline float quadratic_at(const uint8_t* rdram, uint32_t coefficients, float x) {
    return quadratic(read_f32(rdram, coefficients), read_f32(rdram, coefficients + 4), read_f32(rdram, coefficients + 8), x);
}
// x kept within the two f32 bounds of the game's data at `low` and `high`.
inline float clamp_at(const uint8_t* rdram, float x, uint32_t low, uint32_t high) {
    return clamp(x, read_f32(rdram, low), read_f32(rdram, high));
}
// A clamped quadratic of the game's data: five f32 {c0, c1, c2, low, high} at `curve`.
inline float clamped_quadratic_at(const uint8_t* rdram, uint32_t curve, float x) {
    return clamp_at(rdram, quadratic_at(rdram, curve, x), curve + 12, curve + 16);
}
// A quadratic of three coefficients kept within the game's shared pair of bounds.
inline float shared_clamped_quadratic_at(const uint8_t* rdram, uint32_t coefficients, float x) {
    return clamp_at(rdram, quadratic_at(rdram, coefficients, x), math_data::kDistanceValueLow, math_data::kDistanceValueHigh);
}

// The console shifts by the low five bits of a register: bit n of a word is 1 << (n & 31).
inline uint32_t console_bit(int32_t n) { return 1u << (static_cast<uint32_t>(n) & 31u); }

inline uint32_t world_of(const uint8_t* rdram, uint32_t object) { return read_u32(rdram, object + GameObject::kWorld); }
inline uint32_t class_of(const uint8_t* rdram, uint32_t object) { return read_u32(rdram, object + GameObject::kClass); }
inline uint32_t class_flags(const uint8_t* rdram, uint32_t object) {
    return read_u32(rdram, class_of(rdram, object) + ObjectClass::kFlags);
}
inline int32_t child_count(const uint8_t* rdram, uint32_t object) { return read_s32(rdram, object + GameObject::kChildCount); }
inline uint32_t child(const uint8_t* rdram, uint32_t object, int32_t i) {
    return read_u32(rdram, read_u32(rdram, object + GameObject::kChildren) + 4u * static_cast<uint32_t>(i));
}

// Calls with float arguments in f12 (and f14); word arguments after them from a1 (or a2).
inline float call_f(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float first) {
    ctx->f12.fl = first;
    func(rdram, ctx);
    return ctx->f0.fl;
}
template <size_t N>
float call_f(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float first, const uint32_t (&words_from_a1)[N]) {
    static_assert(N <= 3, "after a float in f12 at most three word arguments travel in registers (a1-a3)");
    load_word_args<5>(ctx, words_from_a1);
    return call_f(rdram, ctx, func, first);
}
inline float call_ff(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float first, float second) {
    ctx->f12.fl = first;
    ctx->f14.fl = second;
    func(rdram, ctx);
    return ctx->f0.fl;
}
template <size_t N>
float call_ff(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float first, float second,
              const uint32_t (&words_from_a2)[N]) {
    static_assert(N <= 2, "after floats in f12 and f14 at most two word arguments travel in registers (a2-a3)");
    load_word_args<6>(ctx, words_from_a2);
    return call_ff(rdram, ctx, func, first, second);
}
// A call whose float result comes back in f0.
template <size_t N>
float call_for_f0(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, const uint32_t (&args)[N]) {
    if constexpr (N > 4) {
        call_with_stack(rdram, ctx, func, args);
    } else {
        call(rdram, ctx, func, args);
    }
    return ctx->f0.fl;
}

// Sends a message through the object's class slot +0x54.
inline void send_message(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t message, uint32_t argument) {
    call_class_slot(rdram, ctx, object, ObjectClass::kMessage, {message, argument});
}

} // namespace quorix::game::kit
