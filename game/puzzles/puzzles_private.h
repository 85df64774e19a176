// Helpers the level's puzzle and mini-game types share (game/puzzles and game/minigames): the
// game time, sounds and texts as these types start them, timeline calls with their stack
// arguments, the class tests and slot calls on other objects, and the walk over a body's
// contacts. Everything runs on the game thread.
#pragma once

#include <cstdio>

#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/player.h"
#include "quorix_game/puzzles.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game::level_games {

// The behaviour kit's helpers these files call.
using kit::call_f, kit::copy_words, kit::dot, kit::load_vec3, kit::send_message, kit::store_vec3, kit::Vec3,
    kit::world_of;

// A sound not placed in the world: keep flag 0, volume 128, pan 128.
inline void sound(uint8_t* rdram, mivora_context* ctx, uint32_t id) { call(rdram, ctx, play_sound, {id, 0, 128, 128}); }

// A text in the message box with the given speaker (-1 closes the box).
inline void text(uint8_t* rdram, mivora_context* ctx, int32_t id, uint32_t speaker = 0, uint32_t argument = 0) {
    call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, static_cast<uint32_t>(id), speaker, argument, 0});
}

// Timelines: start at a time and rate; start or give the running one a rate; stop; change the
// running one's rate keeping its time.
inline void start_timeline(uint8_t* rdram, mivora_context* ctx, uint32_t definition, uint32_t scope, int32_t self_id,
                           float start, float rate) {
    call_with_stack(rdram, ctx, func_80024508,
                    {definition, scope, static_cast<uint32_t>(self_id), f32_bits(start), f32_bits(rate)});
}
inline void play_timeline(uint8_t* rdram, mivora_context* ctx, uint32_t definition, uint32_t scope, int32_t self_id,
                          float rate) {
    call(rdram, ctx, func_800249EC, {definition, scope, static_cast<uint32_t>(self_id), f32_bits(rate)});
}
inline void stop_timeline(uint8_t* rdram, mivora_context* ctx, uint32_t definition, uint32_t scope) {
    call(rdram, ctx, func_80024BF8, {definition, scope});
}
inline void set_timeline_rate(uint8_t* rdram, mivora_context* ctx, uint32_t definition, uint32_t scope, float rate) {
    call_with_stack(rdram, ctx, func_80024938, {definition, scope, 1, f32_bits(0.0f), f32_bits(rate)});
}
inline float duration(const uint8_t* rdram, uint32_t definition) {
    return read_f32(rdram, definition + TimelineDefinition::kDuration);
}

inline bool is_class(uint8_t* rdram, mivora_context* ctx, uint32_t object, int32_t class_id) {
    return call(rdram, ctx, func_80050840, {object, static_cast<uint32_t>(class_id)}) != 0;
}
inline bool touching(uint8_t* rdram, mivora_context* ctx, uint32_t a, uint32_t b) {
    return call(rdram, ctx, func_800830D0, {a, b}) != 0;
}
inline void bind(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t count, uint32_t table) {
    call(rdram, ctx, func_80050E24, {object, count, table});
}
inline uint32_t find_object(uint8_t* rdram, mivora_context* ctx, uint32_t world, int32_t id) {
    return call(rdram, ctx, func_8008BE8C, {world, static_cast<uint32_t>(id)});
}
inline void leave_world(uint8_t* rdram, mivora_context* ctx, uint32_t object) {
    call(rdram, ctx, func_8008C590, {world_of(rdram, object), object});
}
inline void enter_world(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t object) {
    call(rdram, ctx, func_8008C148, {world, object});
}
inline bool in_world(uint8_t* rdram, mivora_context* ctx, uint32_t body) { return call(rdram, ctx, func_800830C0, {body}) != 0; }
inline void clear_settled(uint8_t* rdram, uint32_t body) {
    write_u32(rdram, body + PhysicsBody::kSolverFlags,
              read_u32(rdram, body + PhysicsBody::kSolverFlags) & ~PhysicsBody::kFlagContactsCurrent);
}
// Velocity and angular velocity through the object's setters, both the game's zero vector.
inline void stop_motion(uint8_t* rdram, mivora_context* ctx, uint32_t object) {
    call_class_slot(rdram, ctx, object, ObjectClass::kSetVelocity, {math_data::kZeroVector});
    call_class_slot(rdram, ctx, object, ObjectClass::kSetAngularVelocity, {math_data::kZeroVector});
}
// Back to the initial placement: position +0xA8, rotation +0xB4, no motion.
inline void reset_placement(uint8_t* rdram, mivora_context* ctx, uint32_t object) {
    call_class_slot(rdram, ctx, object, ObjectClass::kSetPosition, {object + GameObject::kHomePosition});
    call_class_slot(rdram, ctx, object, ObjectClass::kSetRotation, {object + GameObject::kHomeRotation});
    stop_motion(rdram, ctx, object);
}

// A random number 0..0x7FFF from the game's generator.
inline uint32_t random(uint8_t* rdram, mivora_context* ctx) { return call(rdram, ctx, func_80099A34); }

// The other side of a contact record: body B for side 0, body A for side 1.
inline uint32_t other_body(const uint8_t* rdram, uint32_t contact, uint32_t side) {
    return read_u32(rdram, contact + (side == 0 ? ContactRecord::kSideB : ContactRecord::kSideA) + ContactRecord::kBody);
}
// The root object of the other half.
inline uint32_t other_root(const uint8_t* rdram, uint32_t contact, uint32_t side) {
    return read_u32(rdram, contact + (side == 0 ? ContactRecord::kSideB : ContactRecord::kSideA) + ContactRecord::kRoot);
}

// Calls visit(pair, contact) for every contact record of the body's contact list (the pair
// nodes of its group, each with its chain of contacts) until visit returns false. A body outside
// the world has no group and no contacts.
template <typename Visit>
void for_each_contact(const uint8_t* rdram, uint32_t body, Visit visit) {
    const uint32_t slot = read_u32(rdram, body + PhysicsBody::kGroupSlot);
    if (slot == 0) {
        return;
    }
    for (uint32_t pair = read_u32(rdram, slot + BodyGroupSlot::kPairs); pair != 0; pair = read_u32(rdram, pair + PairRecord::kNext)) {
        for (uint32_t c = read_u32(rdram, pair + PairRecord::kContact); c != 0; c = read_u32(rdram, c + ContactRecord::kNext)) {
            if (!visit(pair, c)) {
                return;
            }
        }
    }
}

// out = a x fa + b x fb through the game's vec3f_scale_add (its first factor travels in f12).
inline void scale_add(uint8_t* rdram, mivora_context* ctx, float fa, uint32_t a, float fb, uint32_t b, uint32_t out) {
    ctx->f12.fl = fa;
    call_with_stack(rdram, ctx, vec3f_scale_add, {0, a, f32_bits(fb), b, out});
}

// The rotation by an angle about a unit axis, into `out`.
inline void rotate_axis(uint8_t* rdram, mivora_context* ctx, float angle, uint32_t axis, uint32_t out) {
    call_f(rdram, ctx, mtx3f_rotate_axis, angle, {axis, out});
}

// One log line per kind of refused data, so a level with many bad records does not flood the log.
inline void log_once(bool& logged, const char* line) {
    if (!logged) {
        logged = true;
        std::fprintf(stderr, "%s\n", line);
    }
}

} // namespace quorix::game::level_games
