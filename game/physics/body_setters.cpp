// The body classes' transform setters and the placement routines. A pose change on a body in
// the world drops its contacts and makes its geometry stale so that the next step rebuilds them,
// tells the object, and for the player's body asks the camera for a cut.
#include <cmath>

#include "physics/body_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;
using namespace body_detail;

void call_hook(uint8_t* rdram, mivora_context* ctx, uint32_t body) {
    if (class_slot(rdram, body, ObjectClass::kPlacementHook) != 0) {
        call_class_slot(rdram, ctx, body, ObjectClass::kPlacementHook);
    }
}

bool in_world(uint8_t* rdram, mivora_context* ctx, uint32_t body) { return call(rdram, ctx, func_800830C0, {body}) != 0; }

// A body with a shape or children loses its contacts and its geometry goes stale.
bool release_contacts(uint8_t* rdram, mivora_context* ctx, uint32_t body) {
    if (call(rdram, ctx, func_800846D8, {body}) == 0 && child_count(rdram, body) == 0) {
        return false;
    }
    call(rdram, ctx, func_80081634, {body});
    call(rdram, ctx, func_80082414, {body});
    return true;
}

// The velocity setters' change test. The new vector is compared with the value before the store
// (comparing the stored vector with itself never saw a change); a change beyond the tolerance
// has the root's pair bookkeeping refreshed.
void set_velocity(uint8_t* rdram, mivora_context* ctx, mivora_func_t* setter, uint32_t field, uint32_t tolerance) {
    const uint32_t body = a0(ctx), v = a1(ctx);
    const Vec3 before = load_vec3(rdram, body + field), given = load_vec3(rdram, v);
    call(rdram, ctx, setter, {body, v});
    const float limit = read_f32(rdram, tolerance);
    bool changed = false;
    for (int k = 0; k < 3; k++) {
        changed = changed || !(std::fabs(given[k] - before[k]) < limit);
    }
    if (changed) {
        call(rdram, ctx, func_80026D78, {read_u32(rdram, body + GameObject::kWorld), body, B::kRefreshPairs});
    }
}

bool overlaps(const uint8_t* rdram, uint32_t body, float threshold) {
    const uint32_t slot = read_u32(rdram, body + B::kGroupSlot);
    for (uint32_t pair = read_u32(rdram, slot + BodyGroupSlot::kPairs); pair != 0;
         pair = read_u32(rdram, pair + PairRecord::kNext)) {
        for (uint32_t contact = read_u32(rdram, pair + PairRecord::kContact); contact != 0;
             contact = read_u32(rdram, contact + ContactRecord::kNext)) {
            if (read_f32(rdram, contact + ContactRecord::kSeparation) < threshold) {
                return true;
            }
        }
    }
    return false;
}

// Sets the position at p (a scratch Vec3f), rebuilds the pairs, and steps on while the body
// overlaps, at most the placement's number of tries.
void place(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t p, uint32_t step, float threshold) {
    const uint32_t world = read_u32(rdram, body + GameObject::kWorld);
    for (int32_t tries = body_data::kPlacementTries;;) {
        call_class_slot(rdram, ctx, body, ObjectClass::kSetPosition, {p});
        call(rdram, ctx, func_80026B58, {world});
        call(rdram, ctx, func_80026DD0, {world});
        if (!overlaps(rdram, body, threshold)) {
            return;
        }
        const Vec3 at = load_vec3(rdram, p), d = load_vec3(rdram, step);
        store_vec3(rdram, p, {at[0] + d[0], at[1] + d[1], at[2] + d[2]});
        if (--tries == 0) {
            return;
        }
    }
}

} // namespace

// Set-position slot.
GAME_FUNCTION(0x80081728, func_80081728) {
    const uint32_t body = a0(ctx), position = a1(ctx);
    StackFrame frame(rdram, ctx, 16 + 16);
    const uint32_t record = frame.at(16);   // {the body, its world position before}
    write_u32(rdram, record, body);
    copy_words(rdram, record + 4, body + GameObject::kWorldPosition, 3);
    copy_words(rdram, body + GameObject::kLocalPosition, position, 3);
    call_hook(rdram, ctx, body);
    if (!in_world(rdram, ctx, body)) {
        return;
    }
    if (release_contacts(rdram, ctx, body)) {
        call(rdram, ctx, func_800816A4, {body});
    }
    if ((solver_flags(rdram, body) & B::kFlagPlayer) != 0) {
        write_u32(rdram, CameraRecord::kAddress + CameraMotion::kLastTargetObject, 0);
        call(rdram, ctx, func_8003CA8C, {CameraRecord::kAddress, 0});
    }
    call_class_slot(rdram, ctx, body, ObjectClass::kMessage, {ObjectMessage::kPositionSet, record});
}

// Set-rotation slot.
GAME_FUNCTION(0x800818D0, func_800818D0) {
    const uint32_t body = a0(ctx), rotation = a1(ctx);
    copy_words(rdram, body + GameObject::kLocalRotation, rotation, 9);
    call_hook(rdram, ctx, body);
    if (!in_world(rdram, ctx, body)) {
        return;
    }
    release_contacts(rdram, ctx, body);
    call_class_slot(rdram, ctx, body, ObjectClass::kMessage, {ObjectMessage::kRotationSet, body});
}

// Set-velocity slot.
GAME_FUNCTION(0x80081CA0, func_80081CA0) {
    set_velocity(rdram, ctx, obj_setter_velocity, GameObject::kVelocity, body_data::kVelocityChange);
}

// Set-angular-velocity slot.
GAME_FUNCTION(0x80081D60, func_80081D60) {
    set_velocity(rdram, ctx, obj_setter_angular_velocity, GameObject::kAngularVelocity, body_data::kAngularVelocityChange);
}

// Sets the angular velocity from three floats through the body's slot.
GAME_FUNCTION(0x80081E20, func_80081E20) {
    const uint32_t body = a0(ctx);
    StackFrame frame(rdram, ctx, 16 + 12);
    const uint32_t v = frame.at(16);
    write_u32(rdram, v, a1(ctx));
    write_u32(rdram, v + 4, a2(ctx));
    write_u32(rdram, v + 8, a3(ctx));
    call_class_slot(rdram, ctx, body, ObjectClass::kSetAngularVelocity, {v});
}

// Places a body at a position, stepping on while it overlaps (ten positions at most; it stays at
// the last one tried).
GAME_FUNCTION(0x800819FC, func_800819FC) {
    const uint32_t body = a0(ctx), position = a1(ctx), step = a2(ctx);
    StackFrame frame(rdram, ctx, 16 + 12);
    const uint32_t p = frame.at(16);
    copy_words(rdram, p, position, 3);
    place(rdram, ctx, body, p, step, read_f32(rdram, body_data::kPlacementOverlap));
}

// Lifts a body out of overlaps from a target (its home position when none), with the placement
// effect where it was and, after a long enough move, where it ends.
GAME_FUNCTION(0x80081B10, func_80081B10) {
    const uint32_t body = a0(ctx);
    const uint32_t target = a1(ctx) != 0 ? a1(ctx) : body + GameObject::kHomePosition;
    const uint32_t world = read_u32(rdram, body + GameObject::kWorld);
    StackFrame frame(rdram, ctx, 16 + 24);
    const uint32_t old = frame.at(16), p = frame.at(28);
    copy_words(rdram, old, body + GameObject::kWorldPosition, 3);
    const uint32_t radius = read_u32(rdram, body + GameObject::kRadius);
    call(rdram, ctx, func_8002BA34, {world, old, radius, static_cast<uint32_t>(-1)});
    copy_words(rdram, p, target, 3);
    place(rdram, ctx, body, p, kReferenceAxisA, read_f32(rdram, body_data::kLiftOutOverlap));
    const Vec3 a = load_vec3(rdram, old), b = load_vec3(rdram, body + GameObject::kWorldPosition);
    const Vec3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    if (std::sqrt(squared_length(d)) > read_f32(rdram, body_data::kLiftOutEffectDistance)) {
        call(rdram, ctx, func_8002BA34, {world, body + GameObject::kWorldPosition, radius, static_cast<uint32_t>(-1)});
    }
}

} // namespace quorix::game
