// Helpers the vehicles share: the game's tuning curves, rotations about the game's axes,
// positional sounds, the mount slots every vehicle forwards, and the actor helpers.
#pragma once

#include "actors/actors_private.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/console_float.h"
#include "quorix_game/matrix.h"
#include "quorix_game/transform.h"
#include "quorix_game/riding.h"
#include "quorix_game/sound.h"
#include "quorix_game/vector_math.h"

namespace quorix::game::riding_detail {

using namespace actor_detail;
using kit::cross;

// The rotation by `angle` about the unit axis vector at `axis`, written to `out`.
inline void rotation(uint8_t* rdram, mivora_context* ctx, uint32_t axis, float angle, uint32_t out) {
    call_f(rdram, ctx, mtx3f_rotate_axis, angle, {axis, out});
}
// The heading of a matrix's first row: atan2(row y, row x) by the game's routine.
inline float heading_of(uint8_t* rdram, mivora_context* ctx, uint32_t matrix) {
    return call_ff(rdram, ctx, func_8009990C, read_f32(rdram, matrix + 4), read_f32(rdram, matrix));
}
inline float wrap(uint8_t* rdram, mivora_context* ctx, float angle) { return call_f(rdram, ctx, func_80098900, angle); }
inline float magnitude(uint8_t* rdram, mivora_context* ctx, uint32_t v) {
    return call_for_f0(rdram, ctx, vec3f_magnitude, {v});
}

inline void plain_sound(uint8_t* rdram, mivora_context* ctx, uint32_t id) {
    call(rdram, ctx, play_sound, {id, 0u, 128u, 128u});
}

// A state's pressed buttons, cleared bit by bit for later readers of the same frame.
inline void clear_pressed(uint8_t* rdram, mivora_context* ctx, uint32_t controller, uint16_t bits) {
    call(rdram, ctx, clear_buttons_pressed, {controller, bits});
}

// Follow mode: an animation driver whose top two flag bits are 01 steers the vehicle.
inline bool follows_driver(const uint8_t* rdram, uint32_t vehicle) {
    const uint32_t driver = read_u32(rdram, vehicle + GameObject::kTrackInstance);
    return driver != 0 && (read_u32(rdram, driver + MotionTarget::kFlags) & 0xC0000000u) == 0x40000000u;
}
// The player's first-person look blocks the stick's steering.
inline bool look_blocks(const uint8_t* rdram) {
    const uint32_t rider = player_object(rdram);
    return rider != 0 && read_u32(rdram, rider + MountedPlayer::kLookActive) != 0;
}

// Every contact of the body's contact list (pairs, each a chain of contact records), in order.
// A body outside the world has none.
template <typename Visit>
void for_each_contact(const uint8_t* rdram, uint32_t body, Visit visit) {
    const uint32_t slot = read_u32(rdram, body + PhysicsBody::kGroupSlot);
    if (slot == 0) {
        return;
    }
    for (uint32_t pair = read_u32(rdram, slot + BodyGroupSlot::kPairs); pair != 0;
         pair = read_u32(rdram, pair + PairRecord::kNext)) {
        for (uint32_t contact = read_u32(rdram, pair + PairRecord::kContact); contact != 0;
             contact = read_u32(rdram, contact + ContactRecord::kNext)) {
            visit(contact);
        }
    }
}
inline int32_t class_id_of(const uint8_t* rdram, uint32_t object) {
    return read_s32(rdram, read_u32(rdram, object + GameObject::kClass) + ObjectClass::kClassId);
}

// A class slot called with the object in a0 and more arguments than the registers hold.
template <size_t N>
uint32_t call_slot_with_stack(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t slot, const uint32_t (&args)[N]) {
    return call_with_stack(rdram, ctx, mivora_lookup_function(static_cast<int32_t>(class_slot(rdram, object, slot))), args);
}

// A vehicle's class lookup by id (slot +0x30).
inline uint32_t part(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, int32_t id) {
    return call_class_slot(rdram, ctx, vehicle, ObjectClass::kLookup, {static_cast<uint32_t>(id)});
}

// The camera-target callbacks' common ending: the first word, the template words and the kind.
inline void camera_template(uint8_t* rdram, uint32_t record, uint32_t first, uint32_t from, uint32_t bytes, int32_t kind) {
    write_u32(rdram, record + CameraPlacement::kWord00, first);
    copy_words(rdram, record + CameraPlacement::kTemplate, from, bytes / 4);
    write_s32(rdram, record + CameraPlacement::kKind, kind);
}

} // namespace quorix::game::riding_detail
