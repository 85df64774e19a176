// Helpers the actor services share: vectors read and written in console RAM, the game time, the
// player, and calls whose first arguments are floats.
#pragma once

#include <array>

#include "quorix_game/actors.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/input.h"
#include "quorix_game/player.h"

namespace quorix::game::actor_detail {

using Vec3 = std::array<float, 3>;

inline Vec3 load_vec3(const uint8_t* rdram, uint32_t address) {
    return {read_f32(rdram, address), read_f32(rdram, address + 4), read_f32(rdram, address + 8)};
}
inline void store_vec3(uint8_t* rdram, uint32_t address, const Vec3& v) {
    for (uint32_t k = 0; k < 3; k++) {
        write_f32(rdram, address + 4 * k, v[k]);
    }
}
inline void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        write_u32(rdram, to + 4 * i, read_u32(rdram, from + 4 * i));
    }
}
// x, y, z summed in order, as the game does.
inline float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 plus(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 scaled(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }

inline uint32_t body_flags(const uint8_t* rdram, uint32_t body) { return read_u32(rdram, body + PhysicsBody::kSolverFlags); }
inline void clear_body_flags(uint8_t* rdram, uint32_t body, uint32_t bits) {
    write_u32(rdram, body + PhysicsBody::kSolverFlags, body_flags(rdram, body) & ~bits);
}
inline void set_body_flags(uint8_t* rdram, uint32_t body, uint32_t bits) {
    write_u32(rdram, body + PhysicsBody::kSolverFlags, body_flags(rdram, body) | bits);
}
inline uint16_t held(const uint8_t* rdram, uint32_t controller) { return read_u16(rdram, controller + ControllerState::kHeld); }
inline uint16_t pressed(const uint8_t* rdram, uint32_t controller) {
    return read_u16(rdram, controller + ControllerState::kPressed);
}
inline uint16_t released(const uint8_t* rdram, uint32_t controller) {
    return read_u16(rdram, controller + ControllerState::kReleased);
}

// Calls whose first argument is a float in f12 (and a second in f14); words follow from a1 (or
// from a2 after two floats); the result comes back in f0.
inline float call_f(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float f12v) {
    ctx->f12.fl = f12v;
    func(rdram, ctx);
    return f0(ctx);
}
template <size_t N>
float call_f(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float f12v, const uint32_t (&words_from_a1)[N]) {
    static_assert(N <= 3, "after a float in f12 at most three word arguments travel in registers (a1-a3)");
    load_word_args<5>(ctx, words_from_a1);
    return call_f(rdram, ctx, func, f12v);
}
inline float call_ff(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float f12v, float f14v) {
    ctx->f12.fl = f12v;
    ctx->f14.fl = f14v;
    func(rdram, ctx);
    return f0(ctx);
}
template <size_t N>
float call_ff(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float f12v, float f14v,
              const uint32_t (&words_from_a2)[N]) {
    static_assert(N <= 2, "after two floats in f12 and f14 at most two word arguments travel in registers (a2-a3)");
    load_word_args<6>(ctx, words_from_a2);
    return call_ff(rdram, ctx, func, f12v, f14v);
}
// A call with word arguments from a0 that returns f0.
template <size_t N>
float call_returning_f(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, const uint32_t (&args)[N]) {
    call(rdram, ctx, func, args);
    return f0(ctx);
}

} // namespace quorix::game::actor_detail
