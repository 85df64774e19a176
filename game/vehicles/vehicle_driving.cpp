// The drivable vehicle's driving: a controllable actor with four wheels, driven by the controller
// while the player controls it or along a path the actor code hands it. Driving comes down to a
// drive mode, a thrust, a steering angle and a jump flag (the physics turns them into motion), plus
// an engine sound that follows an engine speed counter.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/console_float.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/menu.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/vehicles.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace V = quorix::game::DrivableVehicle;
namespace Player = quorix::game::neighbour::PlayerFields;

namespace {

uint32_t wheel(const uint8_t* rdram, uint32_t vehicle, int32_t w) {
    return read_u32(rdram, vehicle + V::kWheels + 4u * static_cast<uint32_t>(w));
}

// The drive-mode change of the three routines (each with its own thrust constants): a real change
// is stamped; the thrust follows the mode every call (modes 0 and 3 push, the others do not).
void drive_mode(uint8_t* rdram, uint32_t vehicle, int32_t mode, const DriveModeConstants& k) {
    if (mode != read_s32(rdram, vehicle + V::kDriveMode)) {
        write_s32(rdram, vehicle + V::kDriveMode, mode);
        write_f32(rdram, vehicle + V::kModeTime, game_time(rdram));
    }
    float thrust = 0.0f;
    auto m_w = [&] { return read_f32(rdram, wheel(rdram, vehicle, 2) + PhysicsBody::kSphereRadius); };
    if (mode == V::kThrusting) {
        thrust = read_f32(rdram, k.thrust) / m_w();
    } else if (mode == V::kReversing) {
        const float a = std::fabs(read_f32(rdram, vehicle + V::kSteering));
        const float curve = clamp(quadratic_at(rdram, vehicle_data::kReverseCurve, a), read_f32(rdram, vehicle_data::kReverseLimits),
                                  read_f32(rdram, vehicle_data::kReverseLimits + 4));
        thrust = curve * read_f32(rdram, k.reverse_thrust) / m_w();
    }
    write_f32(rdram, vehicle + V::kThrust, thrust);
}

void set_velocity_z(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, float z) {
    call(rdram, ctx, obj_set_velocity_xyz, {vehicle, read_u32(rdram, vehicle + GameObject::kVelocity),
                                            read_u32(rdram, vehicle + GameObject::kVelocity + 4), f32_bits(z)});
}

float forward_speed(const uint8_t* rdram, uint32_t vehicle) {
    return dot(load_vec3(rdram, vehicle + GameObject::kVelocity), load_vec3(rdram, vehicle + GameObject::kWorldRotation));
}

} // namespace

// Set-up (a0 vehicle): the body set-up, the mount record with children 63 and 64, child 66 kept
// out of the world to draw with the vehicle, braking.
GAME_FUNCTION(0x800305C0, func_800305C0) {
    const uint32_t vehicle = a0(ctx);
    call(rdram, ctx, func_80083734, {vehicle});
    write_s32(rdram, vehicle + V::kSetUp, 1);
    const uint32_t a = call_class_slot(rdram, ctx, vehicle, ObjectClass::kLookup, {static_cast<uint32_t>(V::kMountPartA)});
    const uint32_t b = call_class_slot(rdram, ctx, vehicle, ObjectClass::kLookup, {static_cast<uint32_t>(V::kMountPartB)});
    if (a != 0) {
        call_with_stack(rdram, ctx, func_80084A00, {vehicle + V::kMount, vehicle, a, b, math_data::kZeroVector});
        write_s32(rdram, vehicle + V::kMountSet, 1);
    }
    const uint32_t carried = call_class_slot(rdram, ctx, vehicle, ObjectClass::kLookup, {static_cast<uint32_t>(V::kCarriedId)});
    write_u32(rdram, vehicle + V::kCarried, carried);
    if (carried != 0) {
        call(rdram, ctx, func_8008C590, {world_of(rdram, vehicle), carried});
    }
    write_s32(rdram, vehicle + V::kDriveMode, -1);
    call(rdram, ctx, func_800306F8, {vehicle, static_cast<uint32_t>(V::kBraking)});
}

// Draw (a0 vehicle, a1 camera): the standard draw, then the carried child when drawn this frame.
GAME_FUNCTION(0x8003068C, func_8003068C) {
    const uint32_t vehicle = a0(ctx), camera = a1(ctx);
    call(rdram, ctx, func_800261D0, {vehicle, camera});
    if ((read_u32(rdram, vehicle + GameObject::kFlags) & GameObject::kFlagDrawn) != 0) {
        call_with_stack(rdram, ctx, func_8007C3F4,
                        {camera, world_of(rdram, vehicle), vehicle, f32_bits(1.0f), read_u32(rdram, vehicle_data::kCarriedSize),
                         read_u32(rdram, vehicle + V::kCarried)});
    }
}

// Control change (a0 vehicle, a1 gained, a2 other): losing control brakes, stops the jump and the
// engine; either way the engine counter starts from 0.
GAME_FUNCTION(0x80030804, func_80030804) {
    const uint32_t vehicle = a0(ctx), gained = a1(ctx);
    call(rdram, ctx, func_8006C1E4, {vehicle, gained, a2(ctx)});
    if (gained == 0) {
        drive_mode(rdram, vehicle, V::kBraking, vehicle_data::kSetMode);
        write_s32(rdram, vehicle + V::kJump, 0);
        write_f32(rdram, vehicle + V::kMountOffsetZ, 0.0f);
        call(rdram, ctx, func_800904E4, {vehicle + V::kEngineSound});
    }
    write_s32(rdram, vehicle + V::kEngine, 0);
}

// Sets the drive mode (a0 vehicle, a1 mode).
GAME_FUNCTION(0x800306F8, func_800306F8) {
    drive_mode(rdram, a0(ctx), static_cast<int32_t>(a1(ctx)), vehicle_data::kSetMode);
}

// Sets the steering (a0 vehicle, a1 f32 angle) and the rider's lean with it.
GAME_FUNCTION(0x800307E8, func_800307E8) {
    const uint32_t vehicle = a0(ctx);
    const float steering = bits_f32(a1(ctx));
    write_f32(rdram, vehicle + V::kSteering, steering);
    write_f32(rdram, vehicle + V::kMountOffsetZ, steering * read_f32(rdram, vehicle_data::kOffsetFactor));
}

// Control input (a0 vehicle, a1 ControllerState, a2 f32 dt): unless a path drives it, steering by
// the stick (not while the player looks around), the drive mode by the buttons, the engine and
// the jump.
GAME_FUNCTION(0x80030C0C, func_80030C0C) {
    const uint32_t vehicle = a0(ctx), controller = a1(ctx), dt = a2(ctx);
    call(rdram, ctx, func_8006C39C, {vehicle, controller, dt});
    if (read_u32(rdram, vehicle + V::kPath) != 0) {
        return;
    }
    const float k = forward_speed(rdram, vehicle);
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    if (player != 0 && read_s32(rdram, player + Player::kFirstPerson) != 0) {
        write_f32(rdram, vehicle + V::kSteering, 0.0f);
        write_f32(rdram, vehicle + V::kMountOffsetZ, 0.0f);
    } else {
        const float g = clamp(quadratic_at(rdram, vehicle_data::kSteeringCurve, std::fabs(k)),
                              read_f32(rdram, vehicle_data::kSteeringLimits), read_f32(rdram, vehicle_data::kSteeringLimits + 4));
        const float steering = -read_f32(rdram, controller + ControllerState::kStickX) * g;
        write_f32(rdram, vehicle + V::kSteering, steering);
        write_f32(rdram, vehicle + V::kMountOffsetZ, steering * read_f32(rdram, vehicle_data::kInputOffsetFactor));
    }
    const uint16_t held = read_u16(rdram, controller + ControllerState::kHeld);
    int32_t mode = V::kCoasting;
    if ((held & V::kButtonThrust) != 0) {
        mode = V::kThrusting;
    } else if ((held & V::kButtonBrake) != 0) {
        const uint16_t pressed = read_u16(rdram, controller + ControllerState::kPressed);
        if (k < read_f32(rdram, vehicle_data::kReverseBelow) &&
            (read_f32(rdram, controller + ControllerState::kStickY) < read_f32(rdram, vehicle_data::kPullBack) ||
             (pressed & V::kButtonBrake) != 0 || read_s32(rdram, vehicle + V::kDriveMode) == V::kReversing)) {
            call(rdram, ctx, clear_buttons_pressed, {controller, V::kButtonBrake});
            mode = V::kReversing;
        } else {
            mode = V::kBraking;
        }
    }
    drive_mode(rdram, vehicle, mode, vehicle_data::kInputMode);
    call(rdram, ctx, func_80030944, {vehicle, dt});
    if ((held & V::kButtonJump) != 0) {
        write_s32(rdram, vehicle + V::kJump, 1);
        if ((read_u16(rdram, controller + ControllerState::kPressed) & V::kButtonJump) != 0) {
            call(rdram, ctx, clear_buttons_pressed, {controller, V::kButtonJump});
            StackFrame frame(rdram, ctx, 0x20);
            if (call(rdram, ctx, func_800848A4, {vehicle, 0, frame.at(0x18)}) != 0) {
                set_velocity_z(rdram, ctx, vehicle, V::kJumpSpeed);
                for (int32_t w = 0; w < V::kWheelCount; w++) {
                    if (wheel(rdram, vehicle, w) != 0) {
                        call_class_slot(rdram, ctx, wheel(rdram, vehicle, w), ObjectClass::kSetVelocity, {math_data::kZeroVector});
                    }
                }
            }
        }
    } else {
        write_s32(rdram, vehicle + V::kJump, 0);
    }
}

// Starts (a1 path) or stops (a1 0) path driving (a0 vehicle): the cursor placed at the vehicle
// and the first progress sample, or braking with steering and thrust at 0.
GAME_FUNCTION(0x80030874, func_80030874) {
    const uint32_t vehicle = a0(ctx), path = a1(ctx);
    const uint32_t flags = read_u32(rdram, vehicle + PhysicsBody::kSolverFlags);
    if (path != 0) {
        write_u32(rdram, vehicle + V::kPath, path);
        call_with_stack(rdram, ctx, func_8007D69C,
                        {path, vehicle + GameObject::kWorldPosition, 0, vehicle + V::kSegment, vehicle + V::kSegmentPosition, 0});
        write_f32(rdram, vehicle + V::kSampleTime, game_time(rdram));
        write_f32(rdram, vehicle + V::kSampleDistance,
                  call_for_f0(rdram, ctx, func_8007CDE0,
                              {path, read_u32(rdram, vehicle + V::kSegment), read_u32(rdram, vehicle + V::kSegmentPosition)}));
        call(rdram, ctx, func_80031F28, {path, read_u32(rdram, vehicle + V::kSegment), read_u32(rdram, vehicle + V::kSegmentPosition),
                                         vehicle + V::kProgressSpeed});
        write_u32(rdram, vehicle + PhysicsBody::kSolverFlags, flags | V::kFlagPathDriving);
    } else {
        write_u32(rdram, vehicle + V::kPath, 0);
        if (read_s32(rdram, vehicle + V::kDriveMode) != V::kBraking) {
            write_s32(rdram, vehicle + V::kDriveMode, V::kBraking);
            write_f32(rdram, vehicle + V::kModeTime, game_time(rdram));
        }
        write_f32(rdram, vehicle + V::kMountOffsetZ, 0.0f);
        write_f32(rdram, vehicle + V::kSteering, 0.0f);
        write_f32(rdram, vehicle + V::kThrust, 0.0f);
        write_u32(rdram, vehicle + PhysicsBody::kSolverFlags, flags & ~V::kFlagPathDriving);
    }
}

// The engine (a0 vehicle, a1 f32 dt): the counter rises and falls by drive mode while no wheel
// touches anything, else it approaches a goal by speed; the engine sound follows a non-zero count.
GAME_FUNCTION(0x80030944, func_80030944) {
    const uint32_t vehicle = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    int32_t r = read_s32(rdram, vehicle + V::kEngine);
    const auto mode = read_s32(rdram, vehicle + V::kDriveMode);
    if (read_s32(rdram, vehicle + V::kFreeRunning) != 0) {
        if (mode == V::kThrusting) r += trunc_w(dt * read_f32(rdram, vehicle_data::kFreeRise));
        if (mode == V::kBraking) r -= trunc_w(dt * read_f32(rdram, vehicle_data::kFreeBrakeFall));
        if (mode == V::kCoasting) r -= trunc_w(dt * read_f32(rdram, vehicle_data::kFreeCoastFall));
        r = r < 0 ? 0 : (r > V::kEngineMaximum ? V::kEngineMaximum : r);
    } else {
        float x = length(load_vec3(rdram, vehicle + GameObject::kVelocity)) / read_f32(rdram, vehicle_data::kSpeedScale);
        if (static_cast<double>(x) > read_f64(rdram, vehicle_data::kSpeedCap)) x = read_f32(rdram, vehicle_data::kSpeedCapped);
        int32_t goal = trunc_w(x * read_f32(rdram, vehicle_data::kGoalScale));
        if (mode == V::kCoasting && goal > V::kCoastGoalCap) goal = V::kCoastGoalCap;
        if (mode == V::kThrusting && goal < V::kThrustGoalFloor) goal = V::kThrustGoalFloor;
        r = engine_count_toward(r, goal, dt, read_f32(rdram, vehicle_data::kRiseRate), read_f32(rdram, vehicle_data::kFallRate));
    }
    write_s32(rdram, vehicle + V::kEngine, r);
    if (r == 0) {
        return;
    }
    const uint32_t emitter = read_u32(rdram, vehicle + V::kEngineSound);
    if (emitter == 0) {
        write_u32(rdram, vehicle + V::kEngineSound,
                  call_with_stack(rdram, ctx, func_8009067C,
                                  {world_of(rdram, vehicle), static_cast<uint32_t>(vehicle_data::kEngineEffect), 1, vehicle,
                                   read_u32(rdram, vehicle_data::kSoundFar), read_u32(rdram, vehicle_data::kSoundNear),
                                   f32_bits(0.0f)}));
        return;
    }
    const float n = static_cast<float>(r < 0 ? -r : r) / read_f32(rdram, vehicle_data::kVolumeDivisor);
    const auto volume = static_cast<float>((static_cast<double>(n) * read_f64(rdram, vehicle_data::kVolumeA) +
                                            read_f64(rdram, vehicle_data::kVolumeB)) *
                                           read_f64(rdram, vehicle_data::kVolumeC));
    call(rdram, ctx, func_80091068, {emitter, f32_bits(volume)});
    const auto pitch = static_cast<float>(static_cast<double>(n * read_f32(rdram, vehicle_data::kPitchScale)) -
                                          read_f64(rdram, vehicle_data::kPitchOffset));
    call(rdram, ctx, func_80091060, {emitter, f32_bits(pitch)});
}

// One step of path driving (a0 vehicle, a1 f32 dt): the progress sample, righting jumps when
// overturned, then steering towards the path ahead (at most the steering limit) and the drive
// mode by the path's target speed.
GAME_FUNCTION(0x80030F48, func_80030F48) {
    const uint32_t vehicle = a0(ctx), dt = a1(ctx);
    const uint32_t path = read_u32(rdram, vehicle + V::kPath);
    const float t = game_time(rdram);
    const float period = read_f32(rdram, vehicle_data::kSamplePeriod);
    auto cursor_distance = [&] {
        return call_for_f0(rdram, ctx, func_8007CDE0,
                           {path, read_u32(rdram, vehicle + V::kSegment), read_u32(rdram, vehicle + V::kSegmentPosition)});
    };
    if (t - read_f32(rdram, vehicle + V::kSampleTime) > period) {
        const float d = cursor_distance();
        write_f32(rdram, vehicle + V::kProgressSpeed,
                  (d - read_f32(rdram, vehicle + V::kSampleDistance)) / (t - read_f32(rdram, vehicle + V::kSampleTime)));
        write_f32(rdram, vehicle + V::kSampleDistance, d);
        write_f32(rdram, vehicle + V::kSampleTime, t);
    }
    write_s32(rdram, vehicle + V::kJump, 0);
    const float upright = read_f32(rdram, vehicle + GameObject::kWorldRotation + Mtx3f::at(2, 2));
    auto stand_still = [&] {
        drive_mode(rdram, vehicle, V::kCoasting, vehicle_data::kPathMode);
        write_f32(rdram, vehicle + V::kSteering, 0.0f);
        write_f32(rdram, vehicle + V::kThrust, 0.0f);
    };
    if (upright < read_f32(rdram, vehicle_data::kOverturned)) {
        stand_still();
        if (t - read_f32(rdram, vehicle + V::kUprightTime) > read_f32(rdram, vehicle_data::kJumpInterval)) {
            set_velocity_z(rdram, ctx, vehicle, V::kJumpSpeed);
            write_s32(rdram, vehicle + V::kJump, 1);
            write_f32(rdram, vehicle + V::kUprightTime, t);
        }
        return;
    }
    write_f32(rdram, vehicle + V::kUprightTime, t);
    if (upright < read_f32(rdram, vehicle_data::kTilted)) {
        stand_still();
        write_s32(rdram, vehicle + V::kJump, 1);
        return;
    }
    StackFrame frame(rdram, ctx, 0x50);
    const uint32_t point = frame.at(0x20), tangent = frame.at(0x2C), dir = frame.at(0x38), target = frame.at(0x44);
    call_with_stack(rdram, ctx, func_8007D984,
                    {path, vehicle + GameObject::kWorldPosition, read_u32(rdram, vehicle + V::kSegment), point,
                     vehicle + V::kSegment, vehicle + V::kSegmentPosition, tangent});
    Vec3 d = sub(load_vec3(rdram, point), load_vec3(rdram, vehicle + GameObject::kWorldPosition));
    d[2] = 0.0f;
    const float q = length(d);
    if (q > read_f32(rdram, vehicle_data::kFar)) {
        const float s = read_f32(rdram, vehicle_data::kAhead);
        const float u = s < q / period ? s : q / period;
        store_vec3(rdram, dir, add(scale(d, u / q), scale(load_vec3(rdram, tangent), s - u)));
        call(rdram, ctx, vec3f_normalize, {dir});
    } else {
        copy_words(rdram, dir, tangent, 3);
    }
    const Vec3 direction = load_vec3(rdram, dir);
    const float wanted = call_ff(rdram, ctx, func_8009990C, direction[1], direction[0]);
    const float heading = call_ff(rdram, ctx, func_8009990C, read_f32(rdram, vehicle + GameObject::kWorldRotation + 4),
                                  read_f32(rdram, vehicle + GameObject::kWorldRotation));
    const float steering = call_ff(rdram, ctx, clampf_abs, call_f(rdram, ctx, func_80098900, wanted - heading),
                                   read_f32(rdram, vehicle_data::kSteerLimit));
    write_f32(rdram, vehicle + V::kSteering, steering);
    write_f32(rdram, vehicle + V::kMountOffsetZ, steering * read_f32(rdram, vehicle_data::kPathOffsetFactor));
    call(rdram, ctx, func_80031F28, {path, read_u32(rdram, vehicle + V::kSegment), read_u32(rdram, vehicle + V::kSegmentPosition),
                                     target});
    const float wanted_speed = read_f32(rdram, target);
    const float v = length(load_vec3(rdram, vehicle + GameObject::kVelocity));
    const float band = read_f32(rdram, vehicle_data::kSpeedBand);
    int32_t mode = V::kCoasting;
    if (v > wanted_speed + band) mode = V::kBraking;
    else if (v < wanted_speed - band) mode = V::kThrusting;
    drive_mode(rdram, vehicle, mode, vehicle_data::kPathMode);
    call(rdram, ctx, func_80030944, {vehicle, dt});
}
