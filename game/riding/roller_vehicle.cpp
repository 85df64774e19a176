// The roller vehicle: a mountable actor carried by separate roller bodies that register with
// it, owning a segmented deformable body that searches for a small free object to seize while B
// is held and holds it until let go. The stick gives a thrust toward where it points relative
// to the camera, or with Z held a turning rate; A jumps when a roller touches an upward surface;
// an engine level follows thrust and speed and drives a looping sound.
#include <cmath>
#include <cstdio>

#include "quorix_game/object_draw.h"
#include "riding/riding_private.h"

namespace quorix::game {
namespace {

using namespace riding_detail;
namespace R = RollerVehicle;
namespace D = roller_data;

int32_t segmented_mode(const uint8_t* rdram, uint32_t vehicle) { return read_s32(rdram, vehicle + R::kSegmentedMode); }

void set_segmented(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, int32_t mode, uint32_t object) {
    call(rdram, ctx, func_80048DA4, {vehicle + R::kSegmented, static_cast<uint32_t>(mode), object});
}

// The segmented body's wanted mode from B (hold to search, press again or the trigger without Z
// to let go of what it holds).
void grip_input(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, uint32_t controller) {
    const int32_t mode = segmented_mode(rdram, vehicle);
    int32_t wanted = mode;
    uint32_t object = read_u32(rdram, vehicle + R::kSeized);
    const uint16_t down = held(rdram, controller);
    if (mode == R::kGripSearch) {
        if ((down & buttons::kB) == 0) {
            wanted = R::kGripRest;
            object = 0;
        }
    } else if (mode == R::kGripRest) {
        if ((pressed(rdram, controller) & buttons::kB) != 0) {
            clear_pressed(rdram, ctx, controller, buttons::kB);
            wanted = R::kGripSearch;
        }
    } else if (mode == R::kGripHold) {
        if ((pressed(rdram, controller) & buttons::kB) != 0) {
            clear_pressed(rdram, ctx, controller, buttons::kB);
            wanted = R::kGripRest;
            object = 0;
        } else if ((pressed(rdram, controller) & buttons::kR) != 0 && (down & buttons::kZ) == 0) {
            clear_pressed(rdram, ctx, controller, buttons::kR);
            wanted = R::kGripRest;
            object = 0;
        }
    }
    set_segmented(rdram, ctx, vehicle, wanted, object);
}

void jump(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t speed_at) {
    StackFrame frame(rdram, ctx, 16 + Vec3f::kSize);
    const uint32_t v = frame.at(16);
    Vec3 velocity = load_vec3(rdram, body + GameObject::kVelocity);
    velocity[2] = read_f32(rdram, speed_at);
    store_vec3(rdram, v, velocity);
    call_class_slot(rdram, ctx, body, ObjectClass::kSetVelocity, {v});
}

void release_grip_sound(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle) {
    call(rdram, ctx, func_800904E4, {vehicle + R::kGripSound});
}
// A looping sound of the segmented body, its pitch at rest (none when the pool had no emitter).
void loop_grip_sound(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, uint32_t id, uint32_t parameters) {
    release_grip_sound(rdram, ctx, vehicle);
    const uint32_t emitter = positional_sound(rdram, ctx, read_u32(rdram, vehicle + GameObject::kWorld), id, 1, vehicle,
                                              read_u32(rdram, parameters), read_u32(rdram, parameters + 4),
                                              read_u32(rdram, parameters + 8));
    write_u32(rdram, vehicle + R::kGripSound, emitter);
    if (emitter != 0) {
        call(rdram, ctx, func_80091060, {emitter, f32_bits(0.0f)});
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::riding_detail;
namespace R = quorix::game::RollerVehicle;
namespace D = quorix::game::roller_data;

// Set-up: the body's own, the bound objects, the mount record over parts 275 and 276, the
// segmented body with its colours and parameters, and the reach point in the vehicle's frame.
GAME_FUNCTION(0x8004F540, func_8004F540) {
    const uint32_t vehicle = a0(ctx);
    call(rdram, ctx, func_80083734, {vehicle});
    call(rdram, ctx, func_80050E24, {vehicle, static_cast<uint32_t>(D::kBindingCount), D::kBindings});
    write_s32(rdram, vehicle + ControllableActor::kSeenMask, R::kSeenMask);
    write_s32(rdram, vehicle + ControllableActor::kWord24C, 1);
    const uint32_t approach = part(rdram, ctx, vehicle, R::kApproachMarkerId);
    const uint32_t seat = part(rdram, ctx, vehicle, R::kSeatMarkerId);
    call_with_stack(rdram, ctx, func_80084A00, {vehicle + R::kMount, vehicle, approach, seat, math_data::kZeroVector});
    call_with_stack(rdram, ctx, func_80047C30,
                    {vehicle + R::kSegmented, vehicle, 0u, f32_bits(D::kSegmentWidth), read_u32(rdram, D::kCreationParameter),
                     vehicle + R::kCreationWord, static_cast<uint32_t>(D::kSegmentKind)});
    for (uint32_t k = 0; k < 4; k++) {
        write_u32(rdram, vehicle + R::kColours + 4 * k, R::kColourWords[k]);
    }
    write_u32(rdram, vehicle + R::kSegmentParameters, read_u32(rdram, D::kSegmentParameterA));
    write_u32(rdram, vehicle + R::kSegmentParameters + 4, read_u32(rdram, D::kSegmentParameterB));
    write_u32(rdram, vehicle + R::kSegmentParameters + 8, read_u32(rdram, D::kSegmentParameterC));
    const uint32_t reach = read_u32(rdram, vehicle + R::kReachObject);
    if (reach != 0) {
        call(rdram, ctx, func_8001FDB4,
             {read_u32(rdram, reach + GameObject::kParent), vehicle, reach + PointObject::kPoint, vehicle + R::kReach});
    }
}

// Control input: the segmented body's mode from B, the actor base, thrust or turning from the
// stick, the jump, the engine level and its sound, and the linked object's hurt ticks.
GAME_FUNCTION(0x8004F930, func_8004F930) {
    const uint32_t vehicle = a0(ctx), controller = a1(ctx), dt_bits = a2(ctx);
    const float dt = bits_f32(dt_bits);

    grip_input(rdram, ctx, vehicle, controller);
    call(rdram, ctx, func_8006C39C, {vehicle, controller, dt_bits});
    StackFrame frame(rdram, ctx, 16 + 8);
    const uint32_t heading = frame.at(16);
    call(rdram, ctx, func_8003C364, {CameraRecord::kAddress, controller, heading});
    const float a = read_f32(rdram, heading);
    const float x = read_f32(rdram, controller + ControllerState::kStickX);
    const float y = read_f32(rdram, controller + ControllerState::kStickY);
    const float length = std::sqrt(x * x + y * y);
    float turning = 0.0f;
    if (look_blocks(rdram)) {
        call(rdram, ctx, set_vec3f_zero, {vehicle + R::kThrust});
    } else if (length > 0.0f) {
        if ((held(rdram, controller) & buttons::kZ) == 0) {
            write_f32(rdram, vehicle + R::kThrustHeading, a);
            call(rdram, ctx, func_8009A85C,
                 {vehicle + R::kThrust, f32_bits(a), f32_bits(length * read_f32(rdram, D::kThrustGain)), f32_bits(0.0f)});
        } else {
            turning = -x * read_f32(rdram, D::kTurnGain);
            call(rdram, ctx, set_vec3f_zero, {vehicle + R::kThrust});
        }
        clear_body_flags(rdram, vehicle, PhysicsBody::kFlagSettled);
    } else {
        call(rdram, ctx, set_vec3f_zero, {vehicle + R::kThrust});
    }
    if (segmented_mode(rdram, vehicle) >= 2) {
        turning *= read_f32(rdram, D::kHoldingTurn);
    }
    write_f32(rdram, vehicle + R::kTurning, turning);

    if ((pressed(rdram, controller) & buttons::kA) != 0 && read_s32(rdram, vehicle + R::kUpContact) != 0) {
        jump(rdram, ctx, vehicle, D::kJumpSpeed);
        for (int32_t i = 0; i < read_s32(rdram, vehicle + R::kRollerCount); i++) {
            jump(rdram, ctx, read_u32(rdram, vehicle + R::kRollers + 4 * static_cast<uint32_t>(i)), D::kRollerJumpSpeed);
        }
    }

    const float old = read_f32(rdram, vehicle + R::kEngineLevel);
    const double turn_term = static_cast<double>(turning) * read_f64(rdram, D::kTurnEngine);
    const double rate = magnitude(rdram, ctx, vehicle + GameObject::kVelocity) > old ? read_f64(rdram, D::kEngineRateAbove)
                                                                                     : read_f64(rdram, D::kEngineRateBelow);
    const double n = static_cast<double>(old) + std::fabs(turn_term) + static_cast<double>(dt) * rate;
    float level = static_cast<float>(n);
    if (n < read_f64(rdram, D::kEngineLow)) {
        level = read_f32(rdram, D::kEngineLowValue);
    } else if (n > read_f64(rdram, D::kEngineHigh)) {
        level = read_f32(rdram, D::kEngineHighValue);
    }
    write_f32(rdram, vehicle + R::kEngineLevel, level);
    // Without an engine emitter (the pool was empty) there is nothing to tune: the game wrote
    // through the null emitter.
    const uint32_t engine = read_u32(rdram, vehicle + R::kEngine);
    if (engine != 0) {
        call(rdram, ctx, func_80091060, {engine, f32_bits(kit::quadratic_at(rdram, D::kPitchPoly, level))});
        call(rdram, ctx, func_80091068, {engine, f32_bits(kit::quadratic_at(rdram, D::kVolumePoly, level))});
    }

    const uint32_t linked = read_u32(rdram, vehicle + R::kLinked);
    if (linked != 0) {
        const float h = read_f32(rdram, linked + LinkedVolume::kHurtValue);
        if (h < read_f32(rdram, D::kHurtBelow) && read_f32(rdram, vehicle + R::kHurtTime) + h < game_time(rdram)) {
            write_f32(rdram, vehicle + R::kHurtTime, game_time(rdram));
            call(rdram, ctx, func_8002A86C, {static_cast<uint32_t>(-1), static_cast<uint32_t>(LinkedVolume::kHurtReaction)});
        }
    }
}

// Control notice: the actor base; gaining starts the engine sound; losing lets go of what the
// segmented body holds, stops the vehicle's drive and lets the engine fade.
GAME_FUNCTION(0x80050318, func_80050318) {
    const uint32_t vehicle = a0(ctx), gained = a1(ctx), other = a2(ctx);
    call(rdram, ctx, func_8006C1E4, {vehicle, gained, other});
    if (gained != 0) {
        write_u32(rdram, vehicle + R::kEngine,
                  positional_sound(rdram, ctx, read_u32(rdram, vehicle + GameObject::kWorld), R::kEngineSound, 1, vehicle,
                                   read_u32(rdram, D::kEngineFar), read_u32(rdram, D::kEngineNear), f32_bits(0.0f)));
        return;
    }
    set_segmented(rdram, ctx, vehicle, R::kGripRest, 0);
    call(rdram, ctx, set_vec3f_zero, {vehicle + R::kThrust});
    write_f32(rdram, vehicle + R::kTurning, 0.0f);
    const uint32_t engine = read_u32(rdram, vehicle + R::kEngine);
    if (engine != 0) {   // no emitter: nothing to stop (the game read its handle through 0)
        call(rdram, ctx, func_80091AA8, {read_u32(rdram, engine + SoundEmitter::kHandle), R::kEngineStopFade});
    }
    write_u32(rdram, vehicle + R::kEngine, 0);
}

// Messages: the segmented body's handler first; 20 and 21 {object, target} link and unlink an
// object; 14 about the segmented body changes its sounds by the mode it leaves and enters; the
// actor base last.
GAME_FUNCTION(0x800503B8, func_800503B8) {
    const uint32_t vehicle = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_8004C2A8, {vehicle + R::kSegmented, message, argument});
    if ((message == actor_messages::kEnteredVolume || message == actor_messages::kLeftVolume) &&
        read_u32(rdram, argument + VolumeMessage::kTarget) == vehicle) {
        write_u32(rdram, vehicle + R::kLinked, message == actor_messages::kEnteredVolume ? read_u32(rdram, argument + VolumeMessage::kVolume) : 0u);
    }
    if (message == R::kSegmentedModeChanged && read_u32(rdram, argument + SegmentedNotice::kRecord) == vehicle + R::kSegmented) {
        const int32_t now = segmented_mode(rdram, vehicle), before = read_s32(rdram, argument + SegmentedNotice::kPreviousMode);
        if (now < 2 && before >= 2) {
            release_grip_sound(rdram, ctx, vehicle);
            positional_sound(rdram, ctx, read_u32(rdram, vehicle + GameObject::kWorld), R::kLetGoSound, 0, vehicle,
                             read_u32(rdram, D::kLetGoSound), read_u32(rdram, D::kLetGoSound + 4),
                             read_u32(rdram, D::kLetGoSound + 8));
        } else if (now >= 2 && before < 2) {
            loop_grip_sound(rdram, ctx, vehicle, R::kHoldSound, D::kHoldSound);
        }
        if (now == R::kGripSearch) {
            loop_grip_sound(rdram, ctx, vehicle, R::kSearchSound, D::kSearchSound);
        } else if (now == R::kGripRest) {
            release_grip_sound(rdram, ctx, vehicle);
        }
    }
    call(rdram, ctx, func_8006C0E4, {vehicle, message, argument});
}

// Draw: the standard draw and the segmented body's.
GAME_FUNCTION(0x8004F6F0, func_8004F6F0) {
    const uint32_t vehicle = a0(ctx), camera = a1(ctx);
    call(rdram, ctx, func_800261D0, {vehicle, camera});
    call(rdram, ctx, func_8004B420, {vehicle + R::kSegmented, camera});
}

// Camera target: the actor's placement and the vehicle's camera block.
GAME_FUNCTION(0x8004F8D4, func_8004F8D4) {
    const uint32_t vehicle = a0(ctx), dt_bits = a1(ctx), record = a2(ctx);
    call(rdram, ctx, func_8006C518, {vehicle, dt_bits, record});
    const uint32_t first = 132, bytes = 48;
    camera_template(rdram, record, first, D::kCameraBlock, bytes, PlacementRecord::kKindBody);
    write_u32(rdram, record + CameraPlacement::kWord14, 0);
    write_u32(rdram, record + CameraPlacement::kWord18, read_u32(rdram, D::kCameraFactor));
}

// Attachment forces: the mount record's, then the segmented body's.
GAME_FUNCTION(0x8004F67C, func_8004F67C) {
    const uint32_t vehicle = a0(ctx), link = a1(ctx), dt_bits = a2(ctx);
    call(rdram, ctx, func_80085094, {vehicle + R::kMount, link, dt_bits});
    call(rdram, ctx, func_8004BB64, {vehicle + R::kSegmented, link, dt_bits});
}

// 1 while the mount pulls or pushes the body.
GAME_FUNCTION(0x8004F6D0, func_8004F6D0) {
    set_v0(ctx, call(rdram, ctx, func_80084A88, {a0(ctx) + R::kMount, a1(ctx)}));
}
