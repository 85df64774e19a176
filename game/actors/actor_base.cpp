// The controllable-actor base: what every body the player can steer does in common. Concrete
// actor types call these from their own slots: the constructor first, the shared message
// handler for what they do not treat, the control-change base from their control notice, the
// input base first in their input handler, and the camera-target and follow-steering helpers.
#include "actors/actors_private.h"
#include "quorix_game/messages.h"
#include "quorix_game/rate_ramps.h"
#include "quorix_game/sound.h"

namespace quorix::game {
namespace {

using namespace actor_detail;
namespace A = ControllableActor;

// The largest contact impulse of the body's contacts, starting from the game's start value.
float hardest_contact(const uint8_t* rdram, uint32_t body) {
    float hardest = read_f32(rdram, actor_data::kImpulseStart);
    const uint32_t slot = read_u32(rdram, body + PhysicsBody::kGroupSlot);
    if (slot == 0) {
        return hardest;   // a body outside the world has no contacts
    }
    for (uint32_t pair = read_u32(rdram, slot + BodyGroupSlot::kPairs); pair != 0;
         pair = read_u32(rdram, pair + PairRecord::kNext)) {
        for (uint32_t contact = read_u32(rdram, pair + PairRecord::kContact); contact != 0;
             contact = read_u32(rdram, contact + ContactRecord::kNext)) {
            const float impulse = read_f32(rdram, contact + ContactRecord::kApproachSpeed);
            if (impulse > hardest) {
                hardest = impulse;
            }
        }
    }
    return hardest;
}

// The rumble pattern of a contact that hard, 0 for none. All comparisons are strict.
int32_t contact_pattern(const uint8_t* rdram, float impulse) {
    if (!(impulse > read_f32(rdram, actor_data::kRumbleThreshold))) {
        return 0;
    }
    if (impulse > read_f32(rdram, actor_data::kPattern4Above)) {
        return 4;
    }
    if (impulse > read_f32(rdram, actor_data::kPattern3Above)) {
        return 3;
    }
    return impulse > read_f32(rdram, actor_data::kPattern2Above) ? 2 : 1;
}

void show_text(uint8_t* rdram, mivora_context* ctx, int32_t text) {
    call_with_stack(rdram, ctx, func_8007A2BC,
                    {hud::kMessageBox, static_cast<uint32_t>(text), 0u, actor_data::kRequirementBlock, 0u});
}

// Control gained: the requirement texts, the seen bits, the camera height and the camera
// request. The requirement only chooses the texts: control is not refused here.
void gain_control(uint8_t* rdram, mivora_context* ctx, uint32_t actor) {
    const int32_t required = read_s32(rdram, actor + A::kRequirement);
    const int32_t collected = read_s32(rdram, progress::kTotalValue);
    write_s32(rdram, actor_data::kRequirementBlock, required);
    write_s32(rdram, actor_data::kRequirementMissing, required - collected);
    const bool waived = (read_u32(rdram, input::kEffectWord) & actor_data::kWaiveRequirement) != 0;
    if (collected >= required || waived) {
        const uint32_t mine = read_u32(rdram, actor + A::kSeenMask) & actor_data::kSeenBits;
        const uint32_t word = read_u32(rdram, actor_data::kSeenWord);
        const uint32_t seen = (word >> actor_data::kSeenShift) & actor_data::kSeenBits;
        const int32_t repeat = read_s32(rdram, actor + A::kRepeatText), first = read_s32(rdram, actor + A::kFirstText);
        const int32_t text = (seen & mine) != 0 && repeat != A::kNoText ? repeat : first;
        if (text != A::kNoText) {
            show_text(rdram, ctx, text);
        }
        const uint32_t field = actor_data::kSeenBits << actor_data::kSeenShift;
        write_u32(rdram, actor_data::kSeenWord, (word & ~field) | ((seen | mine) << actor_data::kSeenShift));
    } else {
        call_class_slot(rdram, ctx, hud::kProgressD00, HudElement::kSlotShowFor, {f32_bits(actor_data::kCounterSeconds)});
        show_text(rdram, ctx, read_s32(rdram, actor + A::kRequirementText));
    }
    write_f32(rdram, actor + A::kCameraHeight, read_f32(rdram, actor + GameObject::kWorldPosition + Vec3f::kZ));
    call_with_stack(rdram, ctx, func_8003C434,
                    {CameraRecord::kAddress, static_cast<uint32_t>(actor_data::kCameraPriority),
                     actor_data::kCameraHandlers, actor, 0u});
}

// Control lost: every camera request of priorities 1 to 6 the actor owns comes off.
void lose_control(uint8_t* rdram, mivora_context* ctx, uint32_t actor) {
    const uint32_t priority_and_owner = 1u | 4u;
    for (int32_t k = actor_data::kCameraPriority; k <= actor_data::kLastOwnedPriority; k++) {
        call_with_stack(rdram, ctx, func_8003C584,
                        {CameraRecord::kAddress, priority_and_owner, static_cast<uint32_t>(k), 0u, actor, 0u});
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::actor_detail;
namespace A = quorix::game::ControllableActor;

// Range test of game data: 1 for 166..177.
GAME_FUNCTION(0x8006C074, func_8006C074) {
    const int32_t value = static_cast<int32_t>(a0(ctx));
    set_v0(ctx, value >= actor_data::kRangeLow && value <= actor_data::kRangeHigh ? 1u : 0u);
}

// Two-word store of game data: the world and parent words of an object record.
GAME_FUNCTION(0x8006C080, func_8006C080) {
    write_u32(rdram, a0(ctx) + GameObject::kWorld, a1(ctx));
    write_u32(rdram, a0(ctx) + GameObject::kParent, a2(ctx));
}

// Constructor of a controllable actor: a body with no texts yet and the default dismount
// velocity.
GAME_FUNCTION(0x8006C090, func_8006C090) {
    const uint32_t actor = a0(ctx), world = a1(ctx), parent = a2(ctx);
    call(rdram, ctx, func_8007F580, {actor, world, parent});
    write_s32(rdram, actor + A::kFirstText, A::kNoText);
    write_s32(rdram, actor + A::kRepeatText, A::kNoText);
    copy_words(rdram, actor + A::kDismountVelocity, actor_data::kDefaultDismountVelocity, 3);
}

// Shared message handler: the body's own handling, the rider hears every message of a seated
// mount, and the actor enters and leaves the roster, lets go of its sound or raises the pending
// dismount.
GAME_FUNCTION(0x8006C0E4, func_8006C0E4) {
    const uint32_t actor = a0(ctx), message = a1(ctx), argument = a2(ctx);

    call(rdram, ctx, func_80084704, {actor, message, argument});
    const uint32_t mount = read_u32(rdram, actor + A::kMount);
    const uint32_t rider = player_object(rdram);
    if (mount != 0 && read_s32(rdram, mount + MountRecord::kMode) == MountRecord::kSeated && rider != 0 &&
        class_slot(rdram, rider, actor_slots::kNotify) != 0) {
        call_class_slot(rdram, ctx, rider, actor_slots::kNotify, {message, argument});
    }
    switch (message) {
    case actor_messages::kEnterRoster:
        if (argument == actor) {
            call(rdram, ctx, func_8006C968, {actor});
        }
        break;
    case actor_messages::kLeaveRoster:
        if (argument == actor) {
            call(rdram, ctx, func_8006C990, {actor});
        }
        break;
    case actor_messages::kLeftVolume:
        call(rdram, ctx, func_800904E4, {actor + A::kSoundEmitter});
        break;
    case actor_messages::kPendingDismount:
        write_s32(rdram, actor_data::kPendingDismount, 1);
        break;
    default:
        break;
    }
}

// Control-change base (a1: 1 gained, 0 lost): texts and camera request on gaining, the actor's
// camera requests off on losing.
GAME_FUNCTION(0x8006C1E4, func_8006C1E4) {
    const uint32_t actor = a0(ctx), gained = a1(ctx);
    if (gained == 0) {
        lose_control(rdram, ctx, actor);
    } else {
        gain_control(rdram, ctx, actor);
    }
}

// Input base, each frame for the controlled actor: dismount requests of a mountable actor,
// rumble on hard contacts while the input is live, and the player's first-person look.
GAME_FUNCTION(0x8006C39C, func_8006C39C) {
    const uint32_t actor = a0(ctx), controller = a1(ctx), dt_bits = a2(ctx);

    const uint32_t mount = read_u32(rdram, actor + A::kMount);
    if (mount != 0) {
        if (read_s32(rdram, actor_data::kPendingDismount) != 0) {
            call(rdram, ctx, func_80084AC4, {mount, static_cast<uint32_t>(MountRecord::kGettingOff)});
            write_s32(rdram, actor_data::kPendingDismount, 0);
        }
        call(rdram, ctx, func_80085028, {mount, controller, dt_bits});
    }
    if ((read_u32(rdram, input::kInputModeWord) & actor_data::kLiveInput) != 0) {
        const int32_t pattern = contact_pattern(rdram, hardest_contact(rdram, actor));
        if (pattern != 0) {
            call(rdram, ctx, func_80074C30,
                 {RumbleState::kAddress, static_cast<uint32_t>(pattern), f32_bits(actor_data::kContactRumbleSeconds)});
        }
    }
    const uint32_t rider = player_object(rdram);
    if (rider != 0 && read_u32(rdram, rider + MountedPlayer::kLookActive) != 0) {
        call(rdram, ctx, func_8005A9F8, {rider, controller, dt_bits});
    }
}

// Camera target: the placement record from the actor, with the camera height smoothed toward
// the actor's height unless the game turns the smoothing off.
GAME_FUNCTION(0x8006C518, func_8006C518) {
    const uint32_t actor = a0(ctx), dt_bits = a1(ctx), record = a2(ctx);

    call(rdram, ctx, func_8008302C, {actor, dt_bits, record});
    const uint32_t height = record + PlacementRecord::kPosition + Vec3f::kZ;
    if (read_u32(rdram, actor_data::kNoHeightSmoothing) == 0) {
        ctx->f12.fl = read_f32(rdram, actor + A::kCameraHeight);
        ctx->f14.fl = read_f32(rdram, actor + GameObject::kWorldPosition + Vec3f::kZ);
        call_with_stack(rdram, ctx, func_80098AE0,
                        {0u, 0u, dt_bits, read_u32(rdram, actor_data::kHeightSpeed),
                         read_u32(rdram, actor_data::kHeightEndSpeed), read_u32(rdram, actor_data::kHeightTime)});
        write_f32(rdram, height, f0(ctx));
    }
    write_u32(rdram, actor + A::kCameraHeight, read_u32(rdram, height));
}

// Follow steering: a heading and a speed that take the actor along its animation driver's pose,
// with a hysteresis between following and arrived. Any other state leaves the outputs alone.
GAME_FUNCTION(0x8006C5A0, func_8006C5A0) {
    const uint32_t actor = a0(ctx);
    const float default_heading = bits_f32(stack_arg(rdram, ctx, 0x10));
    const uint32_t heading_out = stack_arg(rdram, ctx, 0x14), speed_out = stack_arg(rdram, ctx, 0x18);

    const uint32_t driver = read_u32(rdram, actor + GameObject::kTrackInstance);
    StackFrame frame(rdram, ctx, 16 + 12 + 12);
    const uint32_t d = frame.at(16), v = frame.at(28);
    store_vec3(rdram, d,
               {read_f32(rdram, driver + MotionTarget::kPosition) - read_f32(rdram, actor + GameObject::kWorldPosition),
                read_f32(rdram, driver + MotionTarget::kPosition + 4) -
                    read_f32(rdram, actor + GameObject::kWorldPosition + 4),
                0.0f});
    const float distance = call_for_f0(rdram, ctx, vec3f_magnitude, {d});
    const float speed = call_for_f0(rdram, ctx, vec3f_magnitude, {driver + MotionTarget::kVelocity});

    int32_t state = read_s32(rdram, actor + A::kFollowState);
    if (state == A::kFollowing) {
        if (distance < read_f32(rdram, actor_data::kArriveDistance) && speed < read_f32(rdram, actor_data::kArriveSpeed)) {
            state = A::kArrived;
        }
    } else if (state == A::kArrived) {
        if (distance > read_f32(rdram, actor_data::kLeaveDistance) || speed > read_f32(rdram, actor_data::kLeaveSpeed)) {
            state = A::kFollowing;
        }
    } else {
        return;
    }
    write_s32(rdram, actor + A::kFollowState, state);

    if (state == A::kArrived) {
        float heading = default_heading;
        if ((read_u32(rdram, driver + MotionTarget::kFlags) & MotionTarget::kFlagRotation) != 0) {
            heading = call_ff(rdram, ctx, func_8009990C, read_f32(rdram, driver + MotionTarget::kRotation + 4),
                              read_f32(rdram, driver + MotionTarget::kRotation));
        }
        write_f32(rdram, heading_out, heading);
        write_f32(rdram, speed_out, 0.0f);
        return;
    }
    if (distance > read_f32(rdram, actor_data::kFollowMinimum)) {
        const float c0 = read_f32(rdram, actor_data::kFollowCurve), c1 = read_f32(rdram, actor_data::kFollowCurve + 4),
                    c2 = read_f32(rdram, actor_data::kFollowCurve + 8);
        float q = (c2 * distance + c1) * distance + c0;
        const float low = read_f32(rdram, actor_data::kFollowLow), high = read_f32(rdram, actor_data::kFollowHigh);
        q = q < low ? low : (q < high ? q : high);
        call_f(rdram, ctx, vec3f_scale, q / distance, {d, v});
    } else {
        call(rdram, ctx, set_vec3f_zero, {v});
    }
    store_vec3(rdram, v, add(load_vec3(rdram, v), load_vec3(rdram, driver + MotionTarget::kVelocity)));
    write_f32(rdram, heading_out, call_ff(rdram, ctx, func_8009990C, read_f32(rdram, v + 4), read_f32(rdram, v)));
    write_f32(rdram, speed_out, call_for_f0(rdram, ctx, vec3f_magnitude, {v}));
}
