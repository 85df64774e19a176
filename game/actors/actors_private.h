// Helpers the actor services share: the behaviour kit's vectors and float calls, a body's solver
// flags and a controller's buttons.
#pragma once

#include "quorix_game/actors.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/input.h"
#include "quorix_game/player.h"

namespace quorix::game::actor_detail {

// The behaviour kit's helpers these files call.
using kit::add, kit::call_f, kit::call_ff, kit::call_for_f0, kit::copy_words, kit::dot, kit::load_vec3,
    kit::scale, kit::store_vec3, kit::sub, kit::Vec3;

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

} // namespace quorix::game::actor_detail
