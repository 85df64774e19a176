// Helpers the effect kinds share: the behaviour kit's vectors and float calls, curves, type-slot
// calls and the particle burst the spawners repeat.
#pragma once

#include <cstdint>
#include <tuple>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/effects.h"
#include "quorix_game/engine.h"
#include "quorix_game/input.h"
#include "quorix_game/vector_math.h"

namespace quorix::game::effects_detail {

// The behaviour kit's helpers these files call.
using kit::call_f, kit::call_ff, kit::copy_words, kit::load_vec3, kit::store_vec3, kit::Vec3;

inline uint32_t current_world(const uint8_t* rdram) { return read_u32(rdram, world::kCurrentWorldWord); }

// c0 + t (c1 + t c2) of the three f32 at `curve`.
inline float curve_at(const uint8_t* rdram, uint32_t curve, float t) {
    return read_f32(rdram, curve + EffectRecord::kCurveC0) +
           t * (read_f32(rdram, curve + EffectRecord::kCurveC1) + t * read_f32(rdram, curve + EffectRecord::kCurveC2));
}
// The record's curve time: its age over its lifetime.
inline float curve_time(const uint8_t* rdram, uint32_t record) {
    return (game_time(rdram) - read_f32(rdram, record + EffectRecord::kStart)) / read_f32(rdram, record + EffectRecord::kLifetime);
}
// Alpha limited to the game's pair of bounds: raised to the low one, else lowered to the high one.
inline float clamp_to_bounds(const uint8_t* rdram, float value) {
    const float low = read_f32(rdram, math_data::kDistanceValueLow), high = read_f32(rdram, math_data::kDistanceValueHigh);
    if (value < low) {
        return low;
    }
    return value > high ? high : value;
}

inline float random_between(uint8_t* rdram, mivora_context* ctx, float low, float high) {
    return call_ff(rdram, ctx, func_80098ED4, low, high);
}

// A slot of the record's EffectType with the record in a0.
template <size_t N>
uint32_t call_type_slot(uint8_t* rdram, mivora_context* ctx, uint32_t record, uint32_t slot, const uint32_t (&rest)[N]) {
    const uint32_t type = read_u32(rdram, record + EffectRecord::kType);
    load_word_args<5>(ctx, rest);
    ctx->r4 = sign_extend(record);
    return call_address(rdram, ctx, read_u32(rdram, type + slot));
}
inline uint32_t call_type_slot(uint8_t* rdram, mivora_context* ctx, uint32_t record, uint32_t slot) {
    const uint32_t type = read_u32(rdram, record + EffectRecord::kType);
    ctx->r4 = sign_extend(record);
    return call_address(rdram, ctx, read_u32(rdram, type + slot));
}
// A new record of the type in the world, its init slot run with (position, scale, body).
uint32_t spawn(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t type_id, uint32_t position, float scale,
               uint32_t body);

// A burst about a frame: count records thrown out around the rotation at `frame` (an Mtx3f in
// console RAM), starting at `angle` and stepping by `step` plus a random jitter in
// [-jitter, jitter]. For each record `particle` spawns it and answers its elevation and speed
// (drawing its random values in the game's order); the velocity is then set from them.
struct BurstAngles {
    float start, step, jitter;
};
template <typename Particle>
void burst(uint8_t* rdram, mivora_context* ctx, uint32_t frame, int32_t count, BurstAngles a, Particle&& particle) {
    float angle = a.start;
    for (int32_t i = 0; i < count; i++) {
        const auto [record, elevation, speed] = particle();
        StackFrame local(rdram, ctx, 0x20);
        const uint32_t v = local.at(0x10);
        call(rdram, ctx, func_8009A8C4, {v, f32_bits(angle), f32_bits(elevation), f32_bits(speed)});
        call(rdram, ctx, vec3f_rotate, {frame, v, record + EffectRecord::kVelocity});
        angle += a.step + random_between(rdram, ctx, -a.jitter, a.jitter);
    }
}
// The rotation that turns the reference direction onto `direction`, into `frame`.
void rotation_onto(uint8_t* rdram, mivora_context* ctx, uint32_t direction, uint32_t frame);
// The step and jitter of a burst of `count`: the full turn over the count, the step over the
// divisor (both f64 game data), each rounded to f32 as the game stores them.
BurstAngles burst_angles(const uint8_t* rdram, float start, int32_t count, uint32_t full_turn, uint32_t divisor);

} // namespace quorix::game::effects_detail
