// Helpers the body routines share: the behaviour kit's vectors, children and float calls, a
// vector's squared length and a body's solver flags.
#pragma once

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/object.h"

namespace quorix::game::body_detail {

// The behaviour kit's helpers these files call.
using kit::add, kit::call_f, kit::child, kit::child_count, kit::copy_words, kit::cross, kit::dot, kit::length,
    kit::load_vec3, kit::scale, kit::store_vec3, kit::sub, kit::Vec3;

// x, y, z summed in order, as the game does.
inline float squared_length(const Vec3& v) { return dot(v, v); }

inline uint32_t solver_flags(const uint8_t* rdram, uint32_t body) { return read_u32(rdram, body + PhysicsBody::kSolverFlags); }
inline void set_solver_flags(uint8_t* rdram, uint32_t body, uint32_t flags) {
    write_u32(rdram, body + PhysicsBody::kSolverFlags, flags);
}

} // namespace quorix::game::body_detail
