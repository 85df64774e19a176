// The twin-roller vehicle: a mountable actor rolling on a steered front roller and a driven back
// roller. The controller (or, in follow mode, the follow steering) chooses a drive state: drive,
// brake, coast, reverse, or the alternative state in which the body flies by roll, yaw and pitch.
// Two looping engine sounds follow an engine speed; a volume object can hurt the player while
// the vehicle stays in it.
#include "quorix_game/animation.h"
#include "quorix_game/graphics.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/vehicles.h"
#include "riding/riding_private.h"

namespace quorix::game {
namespace {

using namespace riding_detail;
namespace V = TwinRollerVehicle;

int32_t state_of(const uint8_t* rdram, uint32_t vehicle) { return read_s32(rdram, vehicle + V::kState); }

// A drive constant over the driven roller's radius; without a driven roller, no spin.
float spin_for(const uint8_t* rdram, uint32_t vehicle, uint32_t constant_at) {
    const uint32_t driven = read_u32(rdram, vehicle + V::kDrivenRoller);
    return driven == 0 ? 0.0f : read_f32(rdram, constant_at) / read_f32(rdram, driven + TwinRoller::kRadius);
}

void timeline_rate(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, uint32_t rate_at) {
    call_with_stack(rdram, ctx, func_80024938,
                    {read_u32(rdram, vehicle + V::kTimeline), read_u32(rdram, vehicle + V::kTimelineScope), 1u,
                     f32_bits(0.0f), read_u32(rdram, rate_at)});
}

// The state change, with the constants of its caller: leaving the alternative state restores
// the body timeline's rate, entering a state sets the drive spin, entering the alternative state
// straightens the steering, speeds the timeline and moves the contact time forward.
void change_state(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, int32_t next, const TwinRollerStateConstants& c) {
    const int32_t old = state_of(rdram, vehicle);
    if (old == next) {
        return;
    }
    if (old == V::kAlternative) {
        timeline_rate(rdram, ctx, vehicle, c.leave_alternative_rate);
    }
    write_s32(rdram, vehicle + V::kState, next);
    write_f32(rdram, vehicle + V::kStateTime, game_time(rdram));
    float spin = 0.0f;
    switch (static_cast<uint32_t>(next)) {
    case V::kDrive:
        spin = spin_for(rdram, vehicle, c.drive_spin);
        break;
    case V::kReverse:
        spin = spin_for(rdram, vehicle, c.reverse_spin);
        break;
    case V::kAlternative:
        write_f32(rdram, vehicle + V::kSteering, 0.0f);
        timeline_rate(rdram, ctx, vehicle, c.enter_alternative_rate);
        if (read_s32(rdram, vehicle + V::kTouching) != 0) {
            write_f32(rdram, vehicle + V::kTouchTime, game_time(rdram) + read_f32(rdram, c.contact_delay));
        }
        break;
    default:
        break;
    }
    write_f32(rdram, vehicle + V::kDriveSpin, spin);
    clear_body_flags(rdram, vehicle, PhysicsBody::kFlagSettled);
}

// The vehicle's forward speed: its velocity along the first row of its rotation.
float forward_speed(const uint8_t* rdram, uint32_t vehicle) {
    return dot(load_vec3(rdram, vehicle + GameObject::kVelocity), load_vec3(rdram, vehicle + body_rows::kForward));
}

// Steering and the alternative state's flight values from the stick; returns the stick value
// the mount's seat offset follows.
float steer(uint8_t* rdram, uint32_t vehicle, uint32_t controller, float fwd) {
    namespace D = twin_roller_data;
    const float x = read_f32(rdram, controller + ControllerState::kStickX);
    const float y = read_f32(rdram, controller + ControllerState::kStickY);
    const bool blocked = look_blocks(rdram);
    float g = 0.0f;
    if (state_of(rdram, vehicle) == V::kAlternative) {
        if (!blocked) {
            const bool touching = read_s32(rdram, vehicle + V::kTouching) != 0;
            write_f32(rdram, vehicle + V::kRollRate, touching ? 0.0f : (-2.0f * x) * kit::clamped_quadratic_at(rdram, D::kRollCurve, fwd));
            write_f32(rdram, vehicle + V::kYaw, x * kit::clamped_quadratic_at(rdram, D::kYawCurve, fwd));
            const uint32_t k = y < 0.0f || touching ? D::kPitchDown : D::kPitchUp;
            const float c = kit::clamp_at(rdram, kit::quadratic_at(rdram, k, fwd), D::kPitchLow, D::kPitchHigh);
            write_f32(rdram, vehicle + V::kPitch, -y * read_f32(rdram, D::kPitchFactor) * c);
            g = x;
        } else {
            write_f32(rdram, vehicle + V::kRollRate, 0.0f);
            write_f32(rdram, vehicle + V::kYaw, 0.0f);
            write_f32(rdram, vehicle + V::kPitch, 0.0f);
        }
        clear_body_flags(rdram, vehicle, PhysicsBody::kFlagSettled);
    } else if (!blocked) {
        write_f32(rdram, vehicle + V::kSteering, -x * kit::clamped_quadratic_at(rdram, D::kSteerCurve, fwd));
        write_f32(rdram, vehicle + V::kLean, x * kit::clamped_quadratic_at(rdram, D::kLeanCurve, fwd));
        g = x;
    } else {
        write_f32(rdram, vehicle + V::kSteering, 0.0f);
        write_f32(rdram, vehicle + V::kLean, 0.0f);
    }
    return g;
}

// The next drive state from the buttons: Z toggles the alternative state (its release ends it
// after the least time), A drives, B brakes at speed and reverses when slow.
int32_t next_state(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, uint32_t controller, float fwd) {
    namespace D = twin_roller_data;
    const int32_t state = state_of(rdram, vehicle);
    const uint16_t down = held(rdram, controller), now = pressed(rdram, controller);
    if (state == V::kAlternative) {
        if ((now & buttons::kZ) != 0) {
            clear_pressed(rdram, ctx, controller, buttons::kZ);
            return V::kCoast;
        }
        if ((released(rdram, controller) & buttons::kZ) != 0 &&
            game_time(rdram) - read_f32(rdram, vehicle + V::kStateTime) > read_f32(rdram, D::kZRelease)) {
            clear_pressed(rdram, ctx, controller, buttons::kZ);
            return V::kCoast;
        }
        return V::kAlternative;
    }
    if ((now & buttons::kZ) != 0) {
        clear_pressed(rdram, ctx, controller, buttons::kZ);
        return V::kAlternative;
    }
    if ((down & buttons::kA) != 0) {
        return V::kDrive;
    }
    if ((down & buttons::kB) == 0) {
        return V::kCoast;
    }
    if (fwd >= read_f32(rdram, D::kBrakeSpeed)) {
        return V::kBrake;
    }
    const float y = read_f32(rdram, controller + ControllerState::kStickY);
    if (y < read_f32(rdram, D::kPullBack) || (now & buttons::kB) != 0 || state == V::kReverse) {
        clear_pressed(rdram, ctx, controller, buttons::kB);
        return V::kReverse;
    }
    return V::kBrake;
}

// The engine speed and the two engine sounds.
void engine(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, float dt) {
    namespace D = twin_roller_data;
    float r = magnitude(rdram, ctx, vehicle + GameObject::kVelocity) / read_f32(rdram, D::kEngineDivisor);
    if (static_cast<double>(r) < 0.0) {
        r = 0.0f;
    } else if (static_cast<double>(r) > read_f64(rdram, D::kEngineBound)) {
        r = read_f32(rdram, D::kEngineBoundValue);
    }
    int32_t speed = read_s32(rdram, vehicle + V::kEngineSpeed);
    const int32_t state = state_of(rdram, vehicle);
    if (read_s32(rdram, vehicle + V::kTouching) == 0) {
        if (state == V::kDrive) {
            speed += trunc_w(dt * read_f32(rdram, D::kDriveRate));
        } else if (state == V::kBrake) {
            speed -= trunc_w(dt * read_f32(rdram, D::kBrakeRate));
        } else if (state >= V::kCoast && state <= V::kAlternative) {
            speed -= trunc_w(dt * read_f32(rdram, D::kCoastRate));
        }
        speed = speed > V::kTopEngine ? V::kTopEngine : speed;
        speed = speed < V::kIdleEngine ? V::kIdleEngine : speed;
        const uint32_t first = read_u32(rdram, vehicle + V::kFirstEngine);
        if (first == 0) {
            write_u32(rdram, vehicle + V::kFirstEngine,
                      positional_sound(rdram, ctx, read_u32(rdram, vehicle + GameObject::kWorld), V::kFirstEngineSound, 1,
                                       vehicle, read_u32(rdram, D::kFirstFar), read_u32(rdram, D::kFirstNear), f32_bits(0.0f)));
        } else {
            call(rdram, ctx, func_80091068, {first, f32_bits(r)});
            const double pitch = static_cast<double>(r) * static_cast<double>(read_f32(rdram, D::kFirstPitchFactor)) -
                                 read_f64(rdram, D::kFirstPitchBias);
            call(rdram, ctx, func_80091060, {first, f32_bits(static_cast<float>(pitch))});
        }
    } else {
        int32_t target = trunc_w(r * read_f32(rdram, D::kTargetFactor));
        target = target < V::kIdleEngine ? V::kIdleEngine : target;
        if (state == V::kCoast && target > V::kCoastEngine) {
            target = V::kCoastEngine;
        }
        speed = engine_count_toward(speed, target, dt, read_f32(rdram, D::kRiseRate), read_f32(rdram, D::kFallRate));
    }
    write_s32(rdram, vehicle + V::kEngineSpeed, speed);
    if (speed == 0) {
        return;
    }
    const uint32_t second = read_u32(rdram, vehicle + V::kSecondEngine);
    if (second == 0) {
        write_u32(rdram, vehicle + V::kSecondEngine,
                  positional_sound(rdram, ctx, read_u32(rdram, vehicle + GameObject::kWorld), V::kSecondEngineSound, 1, vehicle,
                                   read_u32(rdram, D::kSecondFar), read_u32(rdram, D::kSecondNear), f32_bits(0.0f)));
        return;
    }
    const float q = static_cast<float>(speed < 0 ? -speed : speed) / read_f32(rdram, D::kSecondDivisor);
    const double level = static_cast<double>(q) * read_f64(rdram, D::kSecondLevelScale) + read_f64(rdram, D::kSecondLevelBias);
    const double pitch = static_cast<double>(q) * static_cast<double>(read_f32(rdram, D::kSecondPitchFactor)) -
                         read_f64(rdram, D::kSecondPitchBias);
    call(rdram, ctx, func_80091068, {second, f32_bits(static_cast<float>(level))});
    call(rdram, ctx, func_80091060, {second, f32_bits(static_cast<float>(pitch))});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::riding_detail;
namespace V = quorix::game::TwinRollerVehicle;
namespace D = quorix::game::twin_roller_data;

// Set-up: the body's own, the bound markers and timeline, the mount record, the body timeline
// started paused, and state 1 through the state setter.
GAME_FUNCTION(0x8003D770, func_8003D770) {
    const uint32_t vehicle = a0(ctx);
    call(rdram, ctx, func_80083734, {vehicle});
    write_s32(rdram, vehicle + ControllableActor::kSeenMask, V::kSeenMask);
    write_s32(rdram, vehicle + ControllableActor::kWord24C, 1);
    set_body_flags(rdram, vehicle, PhysicsBody::kFlagSelfActive);
    call(rdram, ctx, func_80050E24, {vehicle, static_cast<uint32_t>(D::kBindingCount), D::kBindings});
    call_with_stack(rdram, ctx, func_80084A00,
                    {vehicle + V::kMount, vehicle, read_u32(rdram, vehicle + V::kApproachMarker),
                     read_u32(rdram, vehicle + V::kSeatMarker), math_data::kZeroVector});
    call_with_stack(rdram, ctx, func_80024508,
                    {read_u32(rdram, vehicle + V::kTimeline), read_u32(rdram, vehicle + V::kTimelineScope),
                     static_cast<uint32_t>(-1), f32_bits(0.0f), f32_bits(0.0f)});
    write_s32(rdram, vehicle + V::kState, V::kUnset);
    write_s32(rdram, vehicle + V::kEngineSpeed, 0);
    call(rdram, ctx, func_8003D87C, {vehicle, static_cast<uint32_t>(V::kBrake)});
}

// Draw: the standard draw, and when the vehicle was drawn its extra model, faded with distance.
GAME_FUNCTION(0x8003D810, func_8003D810) {
    const uint32_t vehicle = a0(ctx), camera = a1(ctx);
    call(rdram, ctx, func_800261D0, {vehicle, camera});
    if ((read_u32(rdram, vehicle + GameObject::kFlags) & GameObject::kFlagDrawn) != 0) {
        call_with_stack(rdram, ctx, func_8007C3F4,
                        {camera, read_u32(rdram, vehicle + GameObject::kWorld), vehicle, f32_bits(1.0f),
                         read_u32(rdram, D::kExtraDrawFactor), read_u32(rdram, vehicle + V::kExtraModel)});
    }
}

// State setter (a1): what entering the drive state means. The same state changes nothing.
GAME_FUNCTION(0x8003D87C, func_8003D87C) {
    change_state(rdram, ctx, a0(ctx), static_cast<int32_t>(a1(ctx)), D::kSetter);
}

// Steering setter (a1, f32 bits): the front roller's angle and the seat offset that follows it.
GAME_FUNCTION(0x8003D9AC, func_8003D9AC) {
    const uint32_t vehicle = a0(ctx);
    const float angle = bits_f32(a1(ctx));
    write_f32(rdram, vehicle + V::kSteering, angle);
    write_f32(rdram, vehicle + V::kSeatOffset, angle * read_f32(rdram, D::kSteeringOffset));
}

// Control notice: the actor base; losing control silences the engine, brakes and straightens.
GAME_FUNCTION(0x8003D9C8, func_8003D9C8) {
    const uint32_t vehicle = a0(ctx), gained = a1(ctx), other = a2(ctx);
    call(rdram, ctx, func_8006C1E4, {vehicle, gained, other});
    write_s32(rdram, vehicle + V::kEngineSpeed, 0);
    if (gained != 0) {
        return;
    }
    const TwinRollerStateConstants lost{D::kLostRate, D::kSetter.drive_spin, D::kSetter.reverse_spin,
                                        D::kSetter.enter_alternative_rate, D::kSetter.contact_delay};
    change_state(rdram, ctx, vehicle, V::kBrake, lost);
    write_f32(rdram, vehicle + V::kSteering, 0.0f);
    write_f32(rdram, vehicle + V::kSeatOffset, 0.0f);
    call(rdram, ctx, func_800904E4, {vehicle + V::kSecondEngine});
    call(rdram, ctx, func_800904E4, {vehicle + V::kFirstEngine});
}

// Messages: 20 and 21 {volume, target} set and clear the hurting volume when they name this
// vehicle; every message then goes to the actor base.
GAME_FUNCTION(0x8003E404, func_8003E404) {
    const uint32_t vehicle = a0(ctx), message = a1(ctx), argument = a2(ctx);
    if ((message == actor_messages::kEnteredVolume || message == actor_messages::kLeftVolume) &&
        read_u32(rdram, argument + VolumeMessage::kTarget) == vehicle) {
        write_u32(rdram, vehicle + V::kVolume, message == actor_messages::kEnteredVolume ? read_u32(rdram, argument + VolumeMessage::kVolume) : 0u);
    }
    call(rdram, ctx, func_8006C0E4, {vehicle, message, argument});
}

// Attachment force: the mount record's.
GAME_FUNCTION(0x8003F1D4, func_8003F1D4) {
    call(rdram, ctx, func_80085094, {a0(ctx) + V::kMount, a1(ctx), a2(ctx)});
}

// 1 while the mount pulls or pushes the body.
GAME_FUNCTION(0x8003F1F4, func_8003F1F4) {
    set_v0(ctx, call(rdram, ctx, func_80084A88, {a0(ctx) + V::kMount, a1(ctx)}));
}

// Camera target: the actor's placement, then the vehicle's camera template.
GAME_FUNCTION(0x8003F350, func_8003F350) {
    const uint32_t vehicle = a0(ctx), dt_bits = a1(ctx), record = a2(ctx);
    call(rdram, ctx, func_8006C518, {vehicle, dt_bits, record});
    const uint32_t first = 0x28, bytes = 32;
    camera_template(rdram, record, first, D::kCameraTemplate, bytes, CameraPlacement::kKindTemplate);
}

// Control input: the actor base, then (unless the follow steering drives) steering, the drive
// state, the volume's hurt ticks and the engine.
GAME_FUNCTION(0x8003DA7C, func_8003DA7C) {
    const uint32_t vehicle = a0(ctx), controller = a1(ctx), dt_bits = a2(ctx);
    const float dt = bits_f32(dt_bits);

    call(rdram, ctx, func_8006C39C, {vehicle, controller, dt_bits});
    if (follows_driver(rdram, vehicle)) {
        return;
    }
    const float fwd = forward_speed(rdram, vehicle);
    const float g = steer(rdram, vehicle, controller, fwd);
    write_f32(rdram, vehicle + V::kSeatOffset, -g * read_f32(rdram, D::kOffsetFactor));
    change_state(rdram, ctx, vehicle, next_state(rdram, ctx, vehicle, controller, fwd), D::kInput);

    const uint32_t volume = read_u32(rdram, vehicle + V::kVolume);
    if (volume != 0) {
        const float h = read_f32(rdram, volume + LinkedVolume::kHurtValue);
        if (h < read_f32(rdram, D::kHurtBelow) && h + read_f32(rdram, vehicle + V::kHurtTime) < game_time(rdram)) {
            write_f32(rdram, vehicle + V::kHurtTime, game_time(rdram));
            call(rdram, ctx, func_8002A86C, {static_cast<uint32_t>(-1), static_cast<uint32_t>(LinkedVolume::kHurtReaction)});
        }
    }
    engine(rdram, ctx, vehicle, dt);
}

// Update: in follow mode the follow steering sets steering, lean, state and drive spin; then
// both rollers spin, the front roller turns toward the steering angle, the back one is driven,
// and the mount decision runs.
GAME_FUNCTION(0x8003E750, func_8003E750) {
    const uint32_t vehicle = a0(ctx), dt_bits = a1(ctx);
    const float dt = bits_f32(dt_bits);

    StackFrame frame(rdram, ctx, 32 + 8 + 2 * Mtx3f::kSize + 3 * Vec3f::kSize);
    const uint32_t heading_out = frame.at(32), speed_out = frame.at(36), r = frame.at(40), m = frame.at(76),
                   axis = frame.at(112), omega = frame.at(124), angle_out = frame.at(136);
    if (follows_driver(rdram, vehicle)) {
        const uint32_t row = vehicle + GameObject::kLocalRotation;
        const float h = heading_of(rdram, ctx, row);
        const float f = dot(load_vec3(rdram, vehicle + GameObject::kVelocity), load_vec3(rdram, row));
        call_with_stack(rdram, ctx, func_8006C5A0, {vehicle, 0u, 0u, 0u, f32_bits(h), heading_out, speed_out});
        const float th = read_f32(rdram, heading_out), ts = read_f32(rdram, speed_out);
        const float wrapped = wrap(rdram, ctx, th - h);
        const float steering = call_for_f0(rdram, ctx, func_80099C00, {D::kFollowRange, f32_bits(wrapped)});
        write_f32(rdram, vehicle + V::kSteering, steering);
        write_f32(rdram, vehicle + V::kLean, -steering * kit::clamped_quadratic_at(rdram, D::kFollowLeanCurve, f));
        change_state(rdram, ctx, vehicle, f < ts ? V::kDrive : V::kCoast, D::kFollow);
        const uint32_t driven = read_u32(rdram, vehicle + V::kDrivenRoller);
        write_f32(rdram, vehicle + V::kDriveSpin, driven == 0 ? 0.0f : ts / read_f32(rdram, driven + TwinRoller::kRadius));
    }
    rotation(rdram, ctx, kReferenceAxisA, read_f32(rdram, vehicle + V::kSteering), r);
    for (uint32_t i = 0; i < static_cast<uint32_t>(TwinRoller::kRollers); i++) {
        const uint32_t roller = read_u32(rdram, vehicle + V::kSteeredRoller + 4 * i);
        if (roller == 0) {
            continue;   // a level without this roller: nothing to spin
        }
        write_f32(rdram, roller + TwinRoller::kSpinAngle,
                  read_f32(rdram, roller + TwinRoller::kSpinAngle) + dt * read_f32(rdram, roller + TwinRoller::kSpinRate));
        if (i == 0) {
            call(rdram, ctx, func_800576E0, {roller + GameObject::kLocalRotation, r, m});
            call(rdram, ctx, func_800572D8, {m, angle_out, axis});
            float a = read_f32(rdram, angle_out);
            const float limit = dt * read_f32(rdram, D::kRollerTurnLimit);
            a = a > limit ? limit : a;
            store_vec3(rdram, omega, scale(load_vec3(rdram, axis), a / dt));
        } else {
            store_vec3(rdram, omega, scale(load_vec3(rdram, kReferenceAxisB), read_f32(rdram, vehicle + V::kDriveSpin)));
        }
        call_class_slot(rdram, ctx, roller, ObjectClass::kSetAngularVelocity, {omega});
    }
    call(rdram, ctx, func_80084E14, {vehicle + V::kMount, dt_bits});
}
