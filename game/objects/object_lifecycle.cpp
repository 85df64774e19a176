// The life of a game object around its class: the game's start-up list, the initialiser every
// placed object goes through, the home transform and the timeline its level data links to it,
// and the initialiser and release of the track instances that drive an object's pose.
#include "objects_private.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

using namespace quorix::game;
using namespace quorix::game::objects_detail;

// The first call of the game thread: the nine functions of the game's start-up table, in order.
GAME_FUNCTION(0x8001DE00, func_8001DE00) {
    for (uint32_t i = 0; i < startup::kFunctionCount; i++) {
        call_address(rdram, ctx, read_u32(rdram, startup::kFunctionList + 4 * i));
    }
}

// Initialises a freshly allocated (zeroed) object and attaches it: all cells, both modes 3, the
// draw layer 0xFF, the default render distance, scale divisor 16, resting.
GAME_FUNCTION(0x8001DFD0, func_8001DFD0) {
    const uint32_t object = a0(ctx);
    const uint32_t world = a1(ctx);
    const uint32_t parent = a2(ctx);
    call(rdram, ctx, func_80050868, {object, world, parent});
    write_u32(rdram, object + GameObject::kCellMask, GameObject::kAllCells);
    set_flags(rdram, object, flags_of(rdram, object) | GameObject::kFlagVisibilityAndCellModes | GameObject::kFlagLayerByte);
    write_f32(rdram, object + GameObject::kRenderDistance, read_f32(rdram, object_data::kInitialRenderDistance));
    write_u16(rdram, object + GameObject::kScaleDivisor, GameObject::kInitialScaleDivisor);
    set_flags(rdram, object, flags_of(rdram, object) | GameObject::kFlagResting);
}

// Keeps the local transform as the home transform and, when the level data links the object to
// a timeline, queues its start on the world (it runs from the deferred-call queue).
GAME_FUNCTION(0x8001E198, func_8001E198) {
    const uint32_t object = a0(ctx);
    copy_mtx3(rdram, object + GameObject::kHomeRotation, object + GameObject::kLocalRotation);
    copy_vec3(rdram, object + GameObject::kHomePosition, object + GameObject::kLocalPosition);
    const uint32_t link = read_u32(rdram, object + GameObject::kTrackLink);
    if (link == 0) {
        return;
    }
    if (read_u32(rdram, link + TrackLink::kTarget) == 0 && read_s32(rdram, link + TrackLink::kTargetId) == TrackLink::kNoId) {
        return;
    }
    call_with_stack(rdram, ctx, func_8008CCE8,
                    {read_u32(rdram, object + GameObject::kWorld), function_address::func_8001E248, object, 0, 0});
}

// Starts the timeline the object's track link names, at the link's time (or the time of the
// object's place along the target's path) and rate (or the default, stored back).
GAME_FUNCTION(0x8001E248, func_8001E248) {
    const uint32_t object = a0(ctx);
    const uint32_t link = read_u32(rdram, object + GameObject::kTrackLink);
    uint32_t target = read_u32(rdram, link + TrackLink::kTarget);
    if (target == 0) {
        target = call(rdram, ctx, func_8008BE8C,
                      {read_u32(rdram, object + GameObject::kWorld), read_u32(rdram, link + TrackLink::kTargetId)});
        if (target == 0) {
            return;
        }
    }
    StackFrame frame(rdram, ctx, 24);
    const uint32_t time_word = frame.at(20);
    if (read_u32(rdram, link + TrackLink::kFindStart) != 0) {
        call_with_stack(rdram, ctx, func_80024DB8, {target, object, object + GameObject::kLocalPosition, time_word, 0});
    } else {
        write_u32(rdram, time_word, read_u32(rdram, link + TrackLink::kStartTime));
    }
    float rate = read_f32(rdram, link + TrackLink::kRate);
    if (rate == read_f32(rdram, object_data::kRateMarker)) {
        rate = read_u32(rdram, target + LinkedDefinition::kMode) == LinkedDefinition::kModeStill
                   ? 0.0f
                   : read_f32(rdram, object_data::kDefaultRate);
        write_f32(rdram, link + TrackLink::kRate, rate);
    }
    call_with_stack(rdram, ctx, func_80024508,
                    {target, object, read_u32(rdram, target + LinkedDefinition::kAliasId), read_u32(rdram, time_word),
                     f32_bits(rate)});
}

// The track-instance initialiser: the instance takes the object's local pose and an identity
// shape matrix.
GAME_FUNCTION(0x8001DE50, func_8001DE50) {
    const uint32_t instance = a0(ctx);
    const uint32_t object = a1(ctx);
    write_u32(rdram, instance + TrackInstance::kObject, object);
    copy_vec3(rdram, instance + TrackInstance::kPosition, object + GameObject::kLocalPosition);
    copy_mtx3(rdram, instance + TrackInstance::kRotation, object + GameObject::kLocalRotation);
    call(rdram, ctx, func_80056BD0, {instance + TrackInstance::kShape});
}

// Releases a track instance: stops the velocities it drove (mode bits 0 and 1), lets a body's
// solver take the position back, tells the object and returns the node to the world's pool.
GAME_FUNCTION(0x8001DED0, func_8001DED0) {
    const uint32_t instance = a0(ctx);
    const uint32_t mode = a1(ctx);
    const uint32_t object = read_u32(rdram, instance + TrackInstance::kObject);
    const uint32_t flags = read_u32(rdram, instance + TrackInstance::kFlags);
    if ((mode & 1) != 0 && (flags & TrackInstance::kDrivePosition) != 0) {
        call(rdram, ctx, obj_setter_velocity, {object, math_data::kZeroVector});
    }
    if ((mode & 2) != 0 && (flags & TrackInstance::kDriveRotation) != 0) {
        call(rdram, ctx, obj_setter_angular_velocity, {object, math_data::kZeroVector});
    }
    const uint32_t object_class = read_u32(rdram, object + GameObject::kClass);
    if ((read_u32(rdram, object_class + ObjectClass::kFlags) & ObjectClass::kFlagBody) != 0 &&
        (flags & TrackInstance::kDrivePosition) != 0) {
        const bool both_locked = read_u32(rdram, object + PhysicsBody::kLinearMode) == PhysicsBody::kModeLocked &&
                                 read_u32(rdram, object + PhysicsBody::kAngularMode) == PhysicsBody::kModeLocked;
        if (!both_locked) {
            write_u32(rdram, object + PhysicsBody::kSolverFlags,
                      read_u32(rdram, object + PhysicsBody::kSolverFlags) & ~PhysicsBody::kFlagContactsCurrent);
        }
    }
    call_class_slot(rdram, ctx, object, ObjectClass::kAnimationNotice, {0});
    call(rdram, ctx, func_8007F55C, {read_u32(rdram, object + GameObject::kWorld) + GameWorld::kAnimationPool, instance});
}
