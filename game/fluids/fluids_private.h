// Helpers the sensors and volumes share: the behaviour kit's vectors, the touch lists (marking,
// new links, removal of one body's link, the group join) and the contact walk.
#pragma once

#include <cstdint>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/engine.h"
#include "quorix_game/fluids.h"
#include "quorix_game/input.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"

namespace quorix::game::fluids_detail {

// The behaviour kit's helpers these files call.
using kit::cross, kit::load_vec3, kit::store_vec3, kit::Vec3, kit::world_of;

inline uint32_t body_flags(const uint8_t* rdram, uint32_t body) { return read_u32(rdram, body + PhysicsBody::kSolverFlags); }
inline void set_body_flags(uint8_t* rdram, uint32_t body, uint32_t flags) {
    write_u32(rdram, body + PhysicsBody::kSolverFlags, flags);
}
// Bit 8 (listed at the start of the update) differs from bit 7 (touching now).
inline bool touch_changed(uint32_t flags) { return ((flags >> 8) & 1) != ((flags >> 7) & 1); }

// The first pair record of the body's group (PairRecord: contact, next, twin, other body).
inline uint32_t first_pair(const uint8_t* rdram, uint32_t body) {
    return read_u32(rdram, read_u32(rdram, body + PhysicsBody::kGroupSlot) + BodyGroupSlot::kPairs);
}

// Every body of the touch list gets the listed bit.
void mark_listed(uint8_t* rdram, uint32_t head_at);
// A new TouchLink {owner, body} from the world's 16-byte pool at the head of the list.
void link_new(uint8_t* rdram, mivora_context* ctx, uint32_t owner, uint32_t head_at, uint32_t body);
// Sends message id to the body with the argument {sender, body} on the stack.
void tell(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t message, uint32_t sender);
// Takes the body's node out of the list (its link off the body, the node back to the pool);
// false when the body is not listed.
bool unlink_body(uint8_t* rdram, mivora_context* ctx, uint32_t owner, uint32_t head_at, uint32_t body);
// Takes every node's link off its body and gives the whole list back to the pool.
void release_all(uint8_t* rdram, mivora_context* ctx, uint32_t owner, uint32_t head_at);
// Joins the owner and (at most 31 of) its touching bodies into one simulation group.
void join_group(uint8_t* rdram, mivora_context* ctx, uint32_t owner, uint32_t head_at);

} // namespace quorix::game::fluids_detail
