// The throttle craft: a mountable actor driven inside a volume object. The controller chooses
// idle, forward (A) or reverse (B); a signed throttle follows the state and the stick turns the
// heading, faster with more throttle. An engine speed with its looping sound follows the throttle
// out of the volume and the speed in it; each state has its animation. The world-step pass lifts
// the craft by its depth, pushes it along its heading and turns it toward heading, pitch and roll.
#include "quorix_game/animation.h"
#include "quorix_game/vehicles.h"
#include "riding/riding_private.h"

namespace quorix::game {
namespace {

using namespace riding_detail;
namespace C = ThrottleCraft;
namespace D = throttle_data;

int32_t state_of(const uint8_t* rdram, uint32_t craft) { return read_s32(rdram, craft + C::kState); }

// The state change: while no state animation runs, the craft's listener slot hears of it (the
// animation starts when it reports back).
void change_state(uint8_t* rdram, mivora_context* ctx, uint32_t craft, int32_t next) {
    if (state_of(rdram, craft) == next) {
        return;
    }
    write_s32(rdram, craft + C::kState, next);
    clear_body_flags(rdram, craft, PhysicsBody::kFlagSettled);
    if (read_u32(rdram, craft + C::kRunningAnimation) == 0 && class_slot(rdram, craft, actor_slots::kNotify) != 0) {
        call_class_slot(rdram, ctx, craft, actor_slots::kNotify, {C::kAnimationNotice, 0u});
    }
}

// The engine speed and its sound, while the craft is the controlled actor.
void engine(uint8_t* rdram, mivora_context* ctx, uint32_t craft, float dt) {
    int32_t speed = read_s32(rdram, craft + C::kEngineSpeed);
    const int32_t state = state_of(rdram, craft);
    if (read_f32(rdram, craft + C::kDepth) == 0.0f) {
        if (state == C::kForward) {
            speed += trunc_w(dt * read_f32(rdram, D::kForwardEngine));
        } else if (state == C::kIdle) {
            speed -= trunc_w(dt * read_f32(rdram, D::kIdleEngine));
        } else if (state == C::kReverse) {
            speed -= trunc_w(dt * read_f32(rdram, D::kReverseEngine));
        }
        speed = speed > C::kTopEngine ? C::kTopEngine : speed;
        speed = speed < 0 ? 0 : speed;
    } else {
        float r = magnitude(rdram, ctx, craft + GameObject::kVelocity) / read_f32(rdram, D::kSpeedDivisor);
        if (static_cast<double>(r) < 0.0) {
            r = 0.0f;
        } else if (static_cast<double>(r) > read_f64(rdram, D::kSpeedBound)) {
            r = read_f32(rdram, D::kSpeedBoundValue);
        }
        int32_t target = trunc_w(r * read_f32(rdram, D::kTargetFactor));
        if (state == C::kIdle && target > C::kIdleCap) {
            target = C::kIdleCap;
        } else if (state == C::kForward && target < C::kForwardFloor) {
            target = C::kForwardFloor;
        }
        speed = engine_count_toward(speed, target, dt, read_f32(rdram, D::kRiseRate), read_f32(rdram, D::kFallRate));
    }
    write_s32(rdram, craft + C::kEngineSpeed, speed);
    if (speed == 0) {
        return;
    }
    const uint32_t sound = read_u32(rdram, craft + C::kEngine);
    if (sound == 0) {
        write_u32(rdram, craft + C::kEngine,
                  positional_sound(rdram, ctx, read_u32(rdram, craft + GameObject::kWorld), C::kEngineSound, 1, craft,
                                   read_u32(rdram, D::kSoundFar), read_u32(rdram, D::kSoundNear), f32_bits(0.0f)));
        return;
    }
    const float q = static_cast<float>(speed < 0 ? -speed : speed) / read_f32(rdram, D::kSoundDivisor);
    const double level = static_cast<double>(q) * read_f64(rdram, D::kLevelScale) + read_f64(rdram, D::kLevelBias);
    const double pitch = static_cast<double>(q) * static_cast<double>(read_f32(rdram, D::kPitchFactor)) -
                         read_f64(rdram, D::kPitchBias);
    call(rdram, ctx, func_80091068, {sound, f32_bits(static_cast<float>(level))});
    call(rdram, ctx, func_80091060, {sound, f32_bits(static_cast<float>(pitch))});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::riding_detail;
namespace C = quorix::game::ThrottleCraft;
namespace D = quorix::game::throttle_data;

// Set-up: the body's own, the mount record over markers 211 and 212, the bound animations, and
// the idle state.
GAME_FUNCTION(0x80040220, func_80040220) {
    const uint32_t craft = a0(ctx);
    write_s32(rdram, craft + ControllableActor::kSeenMask, C::kSeenMask);
    call(rdram, ctx, func_80083734, {craft});
    const uint32_t approach = part(rdram, ctx, craft, C::kApproachMarkerId);
    const uint32_t seat = part(rdram, ctx, craft, C::kSeatMarkerId);
    call_with_stack(rdram, ctx, func_80084A00, {craft + C::kMount, craft, approach, seat, math_data::kZeroVector});
    call(rdram, ctx, func_80050E24, {craft, static_cast<uint32_t>(D::kBindingCount), D::kBindings});
    write_s32(rdram, craft + C::kState, C::kUnset);
    call(rdram, ctx, func_80040744, {craft, static_cast<uint32_t>(C::kIdle)});
}

// Update: the body's update and the mount decision, the throttle by state, the depth in the
// volume, and the engine while the craft is controlled.
GAME_FUNCTION(0x800402CC, func_800402CC) {
    const uint32_t craft = a0(ctx), dt_bits = a1(ctx);
    const float dt = bits_f32(dt_bits);

    call(rdram, ctx, func_80080E80, {craft, dt_bits});
    call(rdram, ctx, func_80084E14, {craft + C::kMount, dt_bits});
    float throttle = read_f32(rdram, craft + C::kThrottle);
    switch (state_of(rdram, craft)) {
    case C::kForward: {
        const float limit = read_f32(rdram, D::kForwardRate);
        const float raised = throttle + limit * dt;
        throttle = raised < limit ? raised : limit;
        throttle = throttle < 0.0f ? 0.0f : throttle;
        break;
    }
    case C::kIdle:
        if (throttle > 0.0f) {
            throttle -= dt * read_f32(rdram, D::kDecayDown);
            throttle = throttle < 0.0f ? 0.0f : throttle;
        } else if (throttle < 0.0f) {
            throttle += read_f32(rdram, D::kDecayUp) * dt;
            throttle = throttle > 0.0f ? 0.0f : throttle;
        }
        break;
    case C::kReverse: {
        const float lowered = throttle + dt * read_f32(rdram, D::kReverseRate), limit = read_f32(rdram, D::kReverseLimit);
        throttle = lowered > limit ? lowered : limit;
        throttle = throttle > 0.0f ? 0.0f : throttle;
        break;
    }
    default:
        break;
    }
    write_f32(rdram, craft + C::kThrottle, throttle);
    const uint32_t volume = read_u32(rdram, craft + C::kVolume);
    float depth = 0.0f;
    if (volume != 0) {
        depth = call_for_f0(rdram, ctx, func_8009D764, {volume, craft, craft + C::kVolumePoint, 0u});
    }
    write_f32(rdram, craft + C::kDepth, depth);
    if (call(rdram, ctx, func_8006C7F4) == craft) {
        engine(rdram, ctx, craft, dt);
    }
}

// Control notice: the actor base; losing control idles the craft and silences the engine.
GAME_FUNCTION(0x800406E8, func_800406E8) {
    const uint32_t craft = a0(ctx), gained = a1(ctx), other = a2(ctx);
    call(rdram, ctx, func_8006C1E4, {craft, gained, other});
    if (gained != 0) {
        return;
    }
    write_f32(rdram, craft + C::kSeatOffset, 0.0f);
    write_f32(rdram, craft + C::kThrottle, 0.0f);
    write_f32(rdram, craft + C::kStickX, 0.0f);
    change_state(rdram, ctx, craft, C::kIdle);
    call(rdram, ctx, func_800904E4, {craft + C::kEngine});
    write_s32(rdram, craft + C::kEngineSpeed, 0);
}

// State setter (a1).
GAME_FUNCTION(0x80040744, func_80040744) { change_state(rdram, ctx, a0(ctx), static_cast<int32_t>(a1(ctx))); }

// Control input: the actor base; the stick turns the heading (the player's look sets it while
// he looks around), the seat offset follows the stick, A and B choose the state.
GAME_FUNCTION(0x800407A4, func_800407A4) {
    const uint32_t craft = a0(ctx), controller = a1(ctx), dt_bits = a2(ctx);
    const float dt = bits_f32(dt_bits);

    call(rdram, ctx, func_8006C39C, {craft, controller, dt_bits});
    const float x = read_f32(rdram, controller + ControllerState::kStickX);
    if (look_blocks(rdram)) {
        write_f32(rdram, craft + C::kStickX, 0.0f);
        write_u32(rdram, craft + C::kHeading, read_u32(rdram, player_object(rdram) + MountedPlayer::kLookYaw));
    } else {
        write_f32(rdram, craft + C::kStickX, x);
        const float throttle = read_f32(rdram, craft + C::kThrottle);
        float s = kit::quadratic_at(rdram, D::kSteering, throttle);
        if (read_u32(rdram, craft + C::kVolume) == 0) {
            s *= kit::shared_clamped_quadratic_at(rdram, D::kSteeringOutside, game_time(rdram) - read_f32(rdram, craft + C::kLeftTime));
        }
        float step = -x * (x < 0.0f ? -x : x) * s * dt;
        if ((step < 0.0f ? -step : step) > read_f32(rdram, D::kWake)) {
            clear_body_flags(rdram, craft, PhysicsBody::kFlagSettled);
        }
        if (throttle < 0.0f) {
            step = -step;
        }
        write_f32(rdram, craft + C::kHeading, wrap(rdram, ctx, read_f32(rdram, craft + C::kHeading) + step));
    }
    write_f32(rdram, craft + C::kSeatOffset, -x * read_f32(rdram, D::kOffsetFactor));
    const uint16_t down = held(rdram, controller);
    change_state(rdram, ctx, craft, (down & buttons::kA) != 0 ? C::kForward : ((down & buttons::kB) != 0 ? C::kReverse : C::kIdle));
}

// Attachment force: the mount record's.
GAME_FUNCTION(0x800409CC, func_800409CC) {
    call(rdram, ctx, func_80085094, {a0(ctx) + C::kMount, a1(ctx), a2(ctx)});
}

// 1 while the mount pulls or pushes the body.
GAME_FUNCTION(0x800409EC, func_800409EC) {
    set_v0(ctx, call(rdram, ctx, func_80084A88, {a0(ctx) + C::kMount, a1(ctx)}));
}

// An empty class slot.
GAME_FUNCTION(0x80040FDC, func_80040FDC) {}

// Camera target: the actor's placement and the craft's template; in or just out of the volume
// the camera also steers with the stick and the throttle.
GAME_FUNCTION(0x80040FE4, func_80040FE4) {
    const uint32_t craft = a0(ctx), dt_bits = a1(ctx), record = a2(ctx);
    call(rdram, ctx, func_8006C518, {craft, dt_bits, record});
    const uint32_t first = 0xA8, bytes = 32;
    camera_template(rdram, record, first, D::kCameraTemplate, bytes, CameraPlacement::kKindTemplate);
    const bool recent = game_time(rdram) - read_f32(rdram, craft + C::kLeftTime) < read_f32(rdram, D::kCameraWindow);
    if (read_u32(rdram, craft + C::kVolume) != 0 || recent) {
        const float k = kit::shared_clamped_quadratic_at(rdram, D::kCameraCurve, read_f32(rdram, craft + C::kThrottle));
        write_f32(rdram, record + CameraPlacement::kWord14,
                  -read_f32(rdram, craft + C::kStickX) * k * read_f32(rdram, D::kCameraSteer));
    }
}

// Messages: the actor base first; the running animation's end (8, or the notice 10) switches to
// the state's animation; 20 and 21 {volume, target} enter and leave the volume.
GAME_FUNCTION(0x800410F4, func_800410F4) {
    const uint32_t craft = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_8006C0E4, {craft, message, argument});
    const uint32_t running = read_u32(rdram, craft + C::kRunningAnimation);
    if ((message == actor_messages::kTimelineEnded || message == C::kAnimationNotice) && argument == running) {
        const int32_t state = state_of(rdram, craft);
        const uint32_t wanted =
            state >= C::kIdle && state <= C::kReverse ? read_u32(rdram, craft + C::kAnimations + 4 * static_cast<uint32_t>(state)) : 0u;
        if (wanted != running) {
            if (running != 0) {
                call(rdram, ctx, func_80024BF8, {running, craft});
            }
            write_u32(rdram, craft + C::kRunningAnimation, wanted);
            if (wanted != 0) {
                call_with_stack(rdram, ctx, func_80024508,
                                {wanted, craft, 0u, f32_bits(0.0f), read_u32(rdram, D::kAnimationRate)});
            }
        }
    } else if (message == actor_messages::kEnteredVolume && read_u32(rdram, argument + VolumeMessage::kTarget) == craft) {
        write_u32(rdram, craft + C::kVolume, read_u32(rdram, argument + VolumeMessage::kVolume));
    } else if (message == actor_messages::kLeftVolume && read_u32(rdram, argument + VolumeMessage::kTarget) == craft &&
               read_u32(rdram, craft + C::kVolume) == read_u32(rdram, argument + VolumeMessage::kVolume)) {
        write_u32(rdram, craft + C::kVolume, 0);
        write_f32(rdram, craft + C::kLeftTime, game_time(rdram));
    }
}

// World-step pass: lift by the depth, the volume's flow, thrust along the heading with the
// drift damped across and along it, and the turn toward heading, throttle pitch and stick roll.
GAME_FUNCTION(0x80040A0C, func_80040A0C) {
    const uint32_t craft = a0(ctx), dt_bits = a1(ctx);

    call(rdram, ctx, func_8008080C, {craft, dt_bits});
    const uint32_t volume = read_u32(rdram, craft + C::kVolume);
    const int32_t state = state_of(rdram, craft);
    const float throttle = read_f32(rdram, craft + C::kThrottle);
    float f = read_f32(rdram, craft + C::kDepth);
    if (state == C::kForward && volume != 0) {
        f = kit::quadratic_at(rdram, D::kLift, f);
    }
    StackFrame frame(rdram, ctx, 32 + 8 * Vec3f::kSize + 5 * Mtx3f::kSize + 8);
    const uint32_t lift = frame.at(32), u = frame.at(44), q = frame.at(56), dir = frame.at(68), target = frame.at(80),
                   gains = frame.at(92), spring = frame.at(104), damper = frame.at(116), r1 = frame.at(128),
                   r2 = frame.at(164), r3 = frame.at(200), r23 = frame.at(236), t = frame.at(272),
                   inside = frame.at(308), word = frame.at(312);
    const uint32_t world = read_u32(rdram, craft + GameObject::kWorld);
    store_vec3(rdram, lift, scale(load_vec3(rdram, world + GameWorld::kGravity), -(read_f32(rdram, craft + PhysicsBody::kFluidFactor) * f)));
    call(rdram, ctx, func_80081E54, {craft, lift});
    write_u32(rdram, inside, 0);
    if (volume != 0) {
        call_slot_with_stack(rdram, ctx, volume, ObjectClass::kFluidFlow,
                             {volume, craft + GameObject::kWorldPosition, dt_bits, u, q, inside, word});
        Vec3 heading = load_vec3(rdram, craft + body_rows::kForward);
        heading[2] = kit::clamp_at(rdram, kit::quadratic_at(rdram, D::kNose, throttle), D::kNoseLow, D::kNoseHigh);
        store_vec3(rdram, dir, heading);
        call(rdram, ctx, vec3f_safe_normalize, {dir, kAxisX});
        const Vec3 velocity = load_vec3(rdram, craft + GameObject::kVelocity);
        const Vec3 wanted = add(scale(load_vec3(rdram, dir), throttle), load_vec3(rdram, u));
        store_vec3(rdram, target, sub(wanted, velocity));
        call(rdram, ctx, func_8009AEC8, {target, dir, spring});
        const Vec3 along = load_vec3(rdram, spring), across = sub(load_vec3(rdram, target), along);
        const float k = kit::shared_clamped_quadratic_at(rdram, D::kDampingGain, f);
        const bool in_flow = read_u32(rdram, inside) != 0;
        store_vec3(rdram, target, add(velocity, across));
        store_vec3(rdram, gains, scale(load_vec3(rdram, in_flow ? D::kInsideGains : D::kSideGains), k));
        call_with_stack(rdram, ctx, func_80080500, {craft, 0u, 0u, target, gains, dt_bits});
        store_vec3(rdram, target, add(velocity, along));
        const uint32_t lengthwise =
            in_flow ? D::kInsideGains : (state == C::kForward || state == C::kReverse ? D::kMovingGains : D::kIdleGains);
        store_vec3(rdram, gains, scale(load_vec3(rdram, lengthwise), k));
        call_with_stack(rdram, ctx, func_80080500, {craft, 0u, 0u, target, gains, dt_bits});
    } else {
        call(rdram, ctx, set_vec3f_zero, {u});
        call(rdram, ctx, set_vec3f_zero, {q});
    }
    rotation(rdram, ctx, kReferenceAxisA, read_f32(rdram, craft + C::kHeading), r1);
    rotation(rdram, ctx, kReferenceAxisB, kit::clamp_at(rdram, kit::quadratic_at(rdram, D::kPitch, throttle), D::kPitchLow, D::kPitchHigh), r2);
    rotation(rdram, ctx, kAxisX,
             kit::clamp_at(rdram, kit::quadratic_at(rdram, D::kRoll, throttle), D::kRollLow, D::kRollHigh) * read_f32(rdram, craft + C::kStickX), r3);
    call(rdram, ctx, mtx3f_concat, {r3, r2, r23});
    call(rdram, ctx, mtx3f_concat, {r23, r1, t});
    const float g = volume != 0 ? read_f32(rdram, D::kVolumeGain)
                                : kit::shared_clamped_quadratic_at(rdram, D::kOutsideGain, game_time(rdram) - read_f32(rdram, craft + C::kLeftTime));
    store_vec3(rdram, spring, scale(load_vec3(rdram, D::kTurnSpring), g));
    store_vec3(rdram, damper, scale(load_vec3(rdram, D::kTurnDamper), g));
    call_with_stack(rdram, ctx, func_80080684, {craft, t, spring, q, damper, dt_bits});
}
