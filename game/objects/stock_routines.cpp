// Routines many class descriptors share as slot entries: the empty and zero routines, the
// children draw, a model load that binds an animated child to the object's track link, group
// objects that refer to others by id, static-body constructors, a pair filter naming one object or
// class, and the holder body that catches a touching body and keeps it at its hold point.
#include <cstdio>

#include "objects_private.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

using namespace objects_detail;

uint32_t child(const uint8_t* rdram, uint32_t object, int32_t i) {
    return read_u32(rdram, read_u32(rdram, object + GameObject::kChildren) + 4 * static_cast<uint32_t>(i));
}

bool of_class(uint8_t* rdram, mivora_context* ctx, uint32_t object, int32_t class_id) {
    return call(rdram, ctx, func_80050840, {object, static_cast<uint32_t>(class_id)}) != 0;
}

void make_static(uint8_t* rdram, uint32_t body) {
    write_u32(rdram, body + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
    write_u32(rdram, body + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
    write_u32(rdram, body + PhysicsBody::kSolverFlags, read_u32(rdram, body + PhysicsBody::kSolverFlags) | stock_data::kStaticBody);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::objects_detail;

GAME_FUNCTION(0x8002603C, func_8002603C) { (void)rdram; (void)ctx; }

GAME_FUNCTION(0x8002643C, func_8002643C) {
    (void)rdram;
    set_v0(ctx, 0);
}

// Draws every child through its class's draw slot; the count is read again after each child, so
// a child added while drawing is drawn in the same pass.
GAME_FUNCTION(0x80026334, func_80026334) {
    const uint32_t object = a0(ctx);
    const uint32_t camera = a1(ctx);
    for (int32_t i = 0; i < read_s32(rdram, object + GameObject::kChildCount); i++) {
        const uint32_t c = child(rdram, object, i);
        if (class_slot(rdram, c, ObjectClass::kDraw) != 0) {
            call_class_slot(rdram, ctx, c, ObjectClass::kDraw, {camera});
        }
    }
}

// Model load, then the flagged children become the track link's target (the lowest index last);
// that final target leaves the world, and children of class 83 are removed.
GAME_FUNCTION(0x80026050, func_80026050) {
    const Received args(ctx);
    const uint32_t object = a0(ctx);
    args.pass(rdram, ctx, func_800875E8);
    uint32_t target = 0;
    for (int32_t i = read_s32(rdram, object + GameObject::kChildCount) - 1; i >= 0; i--) {
        const uint32_t c = child(rdram, object, i);
        const uint32_t flags = read_u32(rdram, read_u32(rdram, c + GameObject::kClass) + ObjectClass::kFlags);
        if ((flags & stock_data::kAnimatedChildClassFlag) != 0) {
            const uint32_t link = call(rdram, ctx, func_8002090C, {object});
            write_u32(rdram, link + TrackLink::kTarget, c);
            target = c;
        }
    }
    if (target != 0) {
        call(rdram, ctx, func_80050D5C, {target});
    }
    for (int32_t i = 0; i < read_s32(rdram, object + GameObject::kChildCount); i++) {
        const uint32_t c = child(rdram, object, i);
        if (read_s32(rdram, read_u32(rdram, c + GameObject::kClass) + ObjectClass::kClassId) == stock_data::kRemovedChildClass) {
            call(rdram, ctx, func_80084820, {c});
        }
    }
}

// Appends an id to the group's list. The list holds eight; a ninth would land on the found
// count, so it is left out and logged.
GAME_FUNCTION(0x800261B0, func_800261B0) {
    const uint32_t group = a0(ctx);
    const uint32_t id = a1(ctx);
    const int32_t count = read_s32(rdram, group + GroupObject::kIdCount);
    if (count >= GroupObject::kIdCapacity) {
        std::fprintf(stderr, "A group object lists at most %d ids; id %d is left out\n", GroupObject::kIdCapacity,
                     static_cast<int32_t>(id));
        return;
    }
    write_u32(rdram, group + GroupObject::kIds + 4 * static_cast<uint32_t>(count), id);
    write_s32(rdram, group + GroupObject::kIdCount, count + 1);
}

// Looks the listed ids up in the group's world and appends what it finds (the found count is not
// reset: a second call appends again).
GAME_FUNCTION(0x8002611C, func_8002611C) {
    const uint32_t group = a0(ctx);
    const uint32_t world = read_u32(rdram, group + GameObject::kWorld);
    for (int32_t i = 0; i < read_s32(rdram, group + GroupObject::kIdCount); i++) {
        const uint32_t found =
            call(rdram, ctx, func_8008BE8C, {world, read_u32(rdram, group + GroupObject::kIds + 4 * static_cast<uint32_t>(i))});
        if (found != 0) {
            const int32_t n = read_s32(rdram, group + GroupObject::kFoundCount);
            write_u32(rdram, group + GroupObject::kFound + 4 * static_cast<uint32_t>(n), found);
            write_s32(rdram, group + GroupObject::kFoundCount, n + 1);
        }
    }
}

GAME_FUNCTION(0x800260F4, func_800260F4) {
    const uint32_t group = a0(ctx);
    call(rdram, ctx, func_8009A464, {read_u32(rdram, group + GroupObject::kFoundCount), group + GroupObject::kFound});
}

GAME_FUNCTION(0x800263B4, func_800263B4) {
    const Received args(ctx);
    const uint32_t body = a0(ctx);
    args.pass(rdram, ctx, func_8007F580);
    make_static(rdram, body);
}

GAME_FUNCTION(0x800263F8, func_800263F8) {
    const Received args(ctx);
    const uint32_t body = a0(ctx);
    args.pass(rdram, ctx, func_8007F580);
    make_static(rdram, body);
}

GAME_FUNCTION(0x80026450, func_80026450) {
    const Received args(ctx);
    const uint32_t body = a0(ctx);
    args.pass(rdram, ctx, func_800263B4);
    write_s32(rdram, body + FilteredBody::kObjectId, -1);
    write_s32(rdram, body + FilteredBody::kClassId, -1);
}

// 1 when the two never interact: the base test, then the named object or class by the mode.
GAME_FUNCTION(0x80026588, func_80026588) {
    const uint32_t body = a0(ctx);
    const uint32_t other = a1(ctx);
    uint32_t result;
    if (call(rdram, ctx, func_800800F0, {body, other}) != 0) {
        result = 1;
    } else {
        const bool exclude = read_s32(rdram, body + FilteredBody::kMode) != 0;
        const int32_t object_id = read_s32(rdram, body + FilteredBody::kObjectId);
        const int32_t class_id = read_s32(rdram, body + FilteredBody::kClassId);
        if (object_id == -1 && class_id == -1) {
            result = 0;
        } else {
            const bool named = object_id == -1 ? of_class(rdram, ctx, other, class_id)
                                               : read_s32(rdram, other + GameObject::kId) == object_id;
            result = (named == exclude) ? 1 : 0;
        }
    }
    set_v0(ctx, result);
}

// Holder set-up: a hold-marker first child gives the hold point and leaves the world.
GAME_FUNCTION(0x80026484, func_80026484) {
    const Received args(ctx);
    const uint32_t holder = a0(ctx);
    args.pass(rdram, ctx, func_80083734);
    if (read_s32(rdram, holder + GameObject::kChildCount) <= 0) {
        return;
    }
    const uint32_t marker = child(rdram, holder, 0);
    if (!of_class(rdram, ctx, marker, HolderBody::kHoldMarkerClass)) {
        return;
    }
    call(rdram, ctx, func_8001FDB4, {holder, 0, marker + GameObject::kLocalRotation, holder + HolderBody::kHoldPoint});
    call(rdram, ctx, func_8008C590, {read_u32(rdram, holder + GameObject::kWorld), marker});
    write_s32(rdram, holder + HolderBody::kArmed, 1);
}

// Holder step: the body caught this frame is placed at the hold point at rest and let go.
GAME_FUNCTION(0x80026504, func_80026504) {
    const Received args(ctx);
    const uint32_t holder = a0(ctx);
    args.pass(rdram, ctx, func_80080E80);
    const uint32_t caught = read_u32(rdram, holder + HolderBody::kCaught);
    if (caught == 0) {
        return;
    }
    call_class_slot(rdram, ctx, caught, ObjectClass::kSetVelocity, {math_data::kZeroVector});
    call_class_slot(rdram, ctx, caught, ObjectClass::kSetAngularVelocity, {math_data::kZeroVector});
    call_class_slot(rdram, ctx, caught, ObjectClass::kSetPosition, {holder + HolderBody::kHoldPoint});
    write_u32(rdram, holder + HolderBody::kReleased, caught);
    write_u32(rdram, holder + HolderBody::kCaught, 0);
}

// Holder contact: an armed, empty holder catches the other body unless it is marked, or the body
// let go last is still within twice its extent of the hold point.
GAME_FUNCTION(0x80026644, func_80026644) {
    const uint32_t holder = a0(ctx);
    const uint32_t contact = a1(ctx);
    const uint32_t side = a2(ctx);
    if (read_s32(rdram, holder + HolderBody::kArmed) == 0 || read_u32(rdram, holder + HolderBody::kCaught) != 0) {
        return;
    }
    const uint32_t other = read_u32(rdram, contact + (1 - side) * ContactRecord::kSideB + ContactRecord::kRoot);
    if ((flags_of(rdram, other) & HolderBody::kNeverCaught) != 0) {
        return;
    }
    const uint32_t released = read_u32(rdram, holder + HolderBody::kReleased);
    if (released != 0) {
        call(rdram, ctx, vec3f_dist, {released + GameObject::kWorldPosition, holder + HolderBody::kHoldPoint});
        const float extent = read_f32(rdram, released + HolderBody::kCatchExtent);
        if (!(f0(ctx) > extent + extent)) {
            return;
        }
    }
    write_u32(rdram, holder + HolderBody::kCaught, other);
}
