// Mount modes: the player's relation to a mountable object, from far away (0) through
// approaching, drawn in, seated, getting off to cooling down (5). The mode setter is the only
// place a mode changes; it moves the player's body, hands control between player and host and
// tells both. The per-frame decision measures the player in the host's frame; the attachment
// force pulls him toward a marker or pushes him off while the mount's link hangs on him.
#include <cstdio>

#include "actors/actors_private.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

using namespace actor_detail;
namespace M = MountRecord;

uint32_t interaction(uint8_t* rdram, mivora_context* ctx, uint32_t host, uint32_t rider) {
    return call_class_slot(rdram, ctx, host, actor_slots::kInteraction, {rider});
}

void sound(uint8_t* rdram, mivora_context* ctx, int32_t id) {
    call(rdram, ctx, play_sound, {static_cast<uint32_t>(id), 0u, 128u, 128u});
}

// The body modes of func_80081FB8: linear mode and axis, angular mode (its axis is none).
void set_modes(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t linear, uint32_t axis, uint32_t angular) {
    call_with_stack(rdram, ctx, func_80081FB8, {body, linear, axis, angular, 0u});
}

// The mode the decision asks for from modes 0 and 1 (besides mode 1's time-out).
int32_t by_approach(const uint8_t* rdram, uint32_t record, float approach_distance) {
    if (read_s32(rdram, record + M::kEnabled) == 0) {
        return M::kFree;
    }
    if (approach_distance < read_f32(rdram, mount_data::kDrawInRadius)) {
        return M::kDrawnIn;
    }
    return approach_distance < read_f32(rdram, mount_data::kApproachRadius) ? M::kApproaching : M::kFree;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::actor_detail;
namespace M = quorix::game::MountRecord;

// Mode setter (a0 record, a1 mode): does what entering the mode means for the player and the
// host, moves the attachment link, stamps the time, takes or frees the player's owner word and
// sends message 13 {record, previous mode} to the host and then the player. Asking for the
// current mode does nothing.
GAME_FUNCTION(0x80084AC4, func_80084AC4) {
    const uint32_t record = a0(ctx);
    const int32_t mode = static_cast<int32_t>(a1(ctx));

    const uint32_t rider = player_object(rdram);
    if (rider == 0) {
        return;   // every mode step moves the player's body: without him there is nothing to do
    }
    const uint32_t owner = read_u32(rdram, rider + MountedPlayer::kOwner);
    const bool may_take = owner == 0 || owner == record;
    if (mode == read_s32(rdram, record + M::kMode)) {
        return;
    }
    const uint32_t host = read_u32(rdram, record + M::kHost);
    const bool free_before = read_u32(rdram, rider + GameObject::kParent) == 0;
    const uint32_t before = free_before ? interaction(rdram, ctx, host, rider) : 1u;

    uint32_t wanted = 0;
    switch (mode) {
    case M::kApproaching:
        wanted = rider;
        break;
    case M::kDrawnIn:
        if (!may_take) {
            return;
        }
        call(rdram, ctx, func_80048DA4, {rider + MountedPlayer::kSegmentedBody, 0u, 0u});
        wanted = rider;
        break;
    case M::kSeated: {
        sound(rdram, ctx, mount_data::kSeatSound);
        if ((body_flags(rdram, rider) & ControllableActor::kFlagControlled) != 0) {
            call(rdram, ctx, func_8006CAF8, {host});
        }
        const uint32_t seat = read_u32(rdram, record + M::kSeatMarker);
        call_class_slot(rdram, ctx, rider, actor_slots::kReparent, {read_u32(rdram, seat + GameObject::kParent)});
        call_class_slot(rdram, ctx, rider, ObjectClass::kSetPosition, {seat + PointObject::kPoint});
        set_modes(rdram, ctx, rider, PhysicsBody::kModeLocked, 0u, PhysicsBody::kModeLocked);
        call_class_slot(rdram, ctx, rider, ObjectClass::kSetVelocity, {math_data::kZeroVector});
        break;
    }
    case M::kGettingOff:
        set_modes(rdram, ctx, rider, PhysicsBody::kModeAlong, kReferenceAxisA, PhysicsBody::kModeLocked);
        write_u32(rdram, rider + PhysicsBody::kMass, read_u32(rdram, host + PhysicsBody::kMass));
        call_class_slot(rdram, ctx, rider, ObjectClass::kSetVelocity, {host + ControllableActor::kDismountVelocity});
        sound(rdram, ctx, mount_data::kGetOffSound);
        wanted = rider;
        break;
    case M::kCoolingDown:
        call_class_slot(rdram, ctx, rider, actor_slots::kReparent, {0u});
        set_modes(rdram, ctx, rider, PhysicsBody::kModeFree, 0u, PhysicsBody::kModeFree);
        write_u32(rdram, rider + PhysicsBody::kMass, read_u32(rdram, rider + MountedPlayer::kOwnMass));
        if ((body_flags(rdram, host) & ControllableActor::kFlagControlled) != 0) {
            call(rdram, ctx, func_8006CAF8, {rider});
        }
        break;
    default:   // mode 0 (and any other value): the link hangs on nothing
        break;
    }

    const uint32_t link = record + M::kLink;
    const uint32_t hung_on = read_u32(rdram, record + M::kLinkBody);
    if (hung_on != wanted) {
        if (hung_on != 0) {
            call(rdram, ctx, func_80083A34, {hung_on, link});
        }
        if (wanted != 0) {
            call(rdram, ctx, func_80083A10, {wanted, link});
        }
        write_u32(rdram, record + M::kLinkBody, wanted);
    }

    const int32_t previous = read_s32(rdram, record + M::kMode);
    write_s32(rdram, record + M::kMode, mode);
    write_f32(rdram, record + M::kChangeTime, game_time(rdram));
    if (may_take) {
        const bool releases = mode == M::kFree || mode == M::kCoolingDown;
        write_u32(rdram, rider + MountedPlayer::kOwner, releases ? 0u : record);
    }
    if (read_u32(rdram, rider + GameObject::kParent) == 0 && interaction(rdram, ctx, host, rider) != before) {
        call(rdram, ctx, func_80026FB4, {read_u32(rdram, host + GameObject::kWorld), host});
    }

    StackFrame frame(rdram, ctx, 16 + MountNotice::kSize);
    const uint32_t notice = frame.at(16);
    write_u32(rdram, notice + MountNotice::kRecord, record);
    write_s32(rdram, notice + MountNotice::kPreviousMode, previous);
    call_class_slot(rdram, ctx, host, ObjectClass::kMessage, {actor_messages::kMountChanged, notice});
    call_class_slot(rdram, ctx, rider, ObjectClass::kMessage, {actor_messages::kMountChanged, notice});
}

// The per-frame decision (a0 record): the player's place relative to the two markers, in the
// host's frame, chooses the next mode. Skipped without a host or player, or while another record
// owns the player.
GAME_FUNCTION(0x80084E14, func_80084E14) {
    const uint32_t record = a0(ctx);

    const uint32_t host = read_u32(rdram, record + M::kHost);
    const uint32_t rider = player_object(rdram);
    if (host == 0 || rider == 0) {
        return;
    }
    const uint32_t owner = read_u32(rdram, rider + MountedPlayer::kOwner);
    if (owner != 0 && owner != record) {
        return;
    }
    StackFrame frame(rdram, ctx, 16 + 5 * Vec3f::kSize);
    const uint32_t p = frame.at(16), a = frame.at(28), b = frame.at(40), da = frame.at(52), db = frame.at(64);
    const uint32_t approach = read_u32(rdram, record + M::kApproachMarker), seat = read_u32(rdram, record + M::kSeatMarker);
    call(rdram, ctx, func_8001FDB4, {0u, host, rider + GameObject::kWorldPosition, p});
    call(rdram, ctx, func_8001FDB4, {read_u32(rdram, approach + GameObject::kParent), host, approach + PointObject::kPoint, a});
    call(rdram, ctx, func_8001FDB4, {read_u32(rdram, seat + GameObject::kParent), host, seat + PointObject::kPoint, b});
    store_vec3(rdram, da, sub(load_vec3(rdram, a), load_vec3(rdram, p)));
    store_vec3(rdram, db, sub(load_vec3(rdram, b), load_vec3(rdram, p)));

    const int32_t mode = read_s32(rdram, record + M::kMode);
    const float since = game_time(rdram) - read_f32(rdram, record + M::kChangeTime);
    int32_t next = mode;
    switch (mode) {
    case M::kFree:
        next = by_approach(rdram, record, call_for_f0(rdram, ctx, vec3f_magnitude, {da}));
        break;
    case M::kApproaching:
        next = since > read_f32(rdram, mount_data::kApproachTimeout)
                   ? M::kCoolingDown
                   : by_approach(rdram, record, call_for_f0(rdram, ctx, vec3f_magnitude, {da}));
        break;
    case M::kDrawnIn:
        next = call_for_f0(rdram, ctx, vec3f_magnitude, {db}) < read_f32(rdram, mount_data::kSeatRadius)
                   ? M::kSeated
                   : M::kDrawnIn;
        break;
    case M::kGettingOff:
        next = read_f32(rdram, da + Vec3f::kZ) < 0.0f ? M::kCoolingDown : M::kGettingOff;
        break;
    case M::kCoolingDown:
        next = since > read_f32(rdram, mount_data::kCoolDown) ? M::kFree : M::kCoolingDown;
        break;
    default:   // seated: left only on request
        break;
    }
    call(rdram, ctx, func_80084AC4, {record, static_cast<uint32_t>(next)});
}

// Attachment force (a0 record, a1 link, a2 dt bits), run by the world step for the link on the
// player's body: modes 1 and 2 pull him toward the approach or seat marker and the host's motion
// there, against gravity; mode 4 pulls his velocity toward the host's dismount velocity.
GAME_FUNCTION(0x80085094, func_80085094) {
    const uint32_t record = a0(ctx), link = a1(ctx), dt_bits = a2(ctx);

    if (link != record + M::kLink) {
        return;
    }
    const uint32_t rider = player_object(rdram);
    if (rider == 0) {
        return;
    }
    const uint32_t host = read_u32(rdram, record + M::kHost);
    const int32_t mode = read_s32(rdram, record + M::kMode);
    if (mode == M::kApproaching || mode == M::kDrawnIn) {
        const bool approaching = mode == M::kApproaching;
        const uint32_t marker = read_u32(rdram, record + (approaching ? M::kApproachMarker : M::kSeatMarker));
        const uint32_t gains = approaching ? mount_data::kApproachGains : mount_data::kDrawInGains;
        const uint32_t damping = approaching ? mount_data::kApproachDamping : mount_data::kDrawInDamping;
        StackFrame frame(rdram, ctx, 24 + 5 * Vec3f::kSize);
        const uint32_t w = frame.at(24), lift = frame.at(36), v1 = frame.at(48), v2 = frame.at(60), target = frame.at(72);
        call(rdram, ctx, func_8006B430, {marker, w});
        const uint32_t world = read_u32(rdram, rider + GameObject::kWorld);
        store_vec3(rdram, lift, scale(load_vec3(rdram, world + GameWorld::kGravity), -1.0f));
        call(rdram, ctx, func_80081E54, {rider, lift});
        call(rdram, ctx, func_8008208C, {host, w, v1, v2});
        frame.stack_out(4, target);
        call_f(rdram, ctx, vec3f_scale_add, read_f32(rdram, mount_data::kPointVelocityFactor), {v1, dt_bits, v2});
        call_with_stack(rdram, ctx, func_80080500, {rider, w, gains, target, damping, dt_bits});
    } else if (mode == M::kGettingOff) {
        call_with_stack(rdram, ctx, func_80080500,
                        {rider, 0u, 0u, host + ControllableActor::kDismountVelocity, mount_data::kGetOffDamping, dt_bits});
    }
}

// Trigger dismount (a0 record, a1 ControllerState): a new press of the trigger without Z held
// is taken (1) and, when seated, asks for mode 4; otherwise 0 with the press left alone.
GAME_FUNCTION(0x80085028, func_80085028) {
    const uint32_t record = a0(ctx), controller = a1(ctx);

    if ((pressed(rdram, controller) & mount_data::kTrigger) == 0 || (held(rdram, controller) & mount_data::kZ) != 0) {
        set_v0(ctx, 0);
        return;
    }
    call(rdram, ctx, clear_buttons_pressed, {controller, mount_data::kTrigger});
    if (read_s32(rdram, record + M::kMode) == M::kSeated) {
        call(rdram, ctx, func_80084AC4, {record, static_cast<uint32_t>(M::kGettingOff)});
    }
    set_v0(ctx, 1);
}
