// The rideable vehicle: a controllable actor the player mounts through the mount record it
// embeds, with a looping engine sound whose pitch and volume follow its speed. While the player
// sits in it the vehicle has control; the A button or turning it over makes him get off.
#include "riding/riding_private.h"

using namespace quorix::game;
using namespace quorix::game::riding_detail;
namespace V = quorix::game::RideableVehicle;

// Set-up: the body's own, the mount record over markers 263 and 264, and the engine sound.
GAME_FUNCTION(0x80085220, func_80085220) {
    const uint32_t vehicle = a0(ctx);
    call(rdram, ctx, func_80083734, {vehicle});
    const uint32_t approach = part(rdram, ctx, vehicle, V::kApproachMarkerId);
    const uint32_t seat = part(rdram, ctx, vehicle, V::kSeatMarkerId);
    call_with_stack(rdram, ctx, func_80084A00, {vehicle + V::kMount, vehicle, approach, seat, math_data::kZeroVector});
    write_s32(rdram, vehicle + ControllableActor::kWord24C, 1);
    set_body_flags(rdram, vehicle, PhysicsBody::kFlagSelfActive);
    write_u32(rdram, vehicle + V::kEngine,
              positional_sound(rdram, ctx, read_u32(rdram, vehicle + GameObject::kWorld), V::kEngineSound, 1, vehicle,
                               read_u32(rdram, rideable_data::kEmitterFar), read_u32(rdram, rideable_data::kEmitterNear),
                               read_u32(rdram, rideable_data::kEmitterBase)));
}

// Update: the mount decision, the engine's pitch and volume from the speed, then the body's own
// update.
GAME_FUNCTION(0x8008532C, func_8008532C) {
    const uint32_t vehicle = a0(ctx), dt_bits = a1(ctx);

    call(rdram, ctx, func_80084E14, {vehicle + V::kMount, dt_bits});
    const uint32_t engine = read_u32(rdram, vehicle + V::kEngine);
    if (engine != 0 && (read_u32(rdram, engine + SoundEmitter::kFlags) & SoundEmitter::kRestart) == 0) {
        const float s = magnitude(rdram, ctx, vehicle + GameObject::kVelocity);
        const float p = (s - read_f32(rdram, rideable_data::kPitchOffset)) / read_f32(rdram, rideable_data::kPitchDivisor);
        const float pitch = static_cast<float>(static_cast<double>(p) * read_f64(rdram, rideable_data::kPitchScale) -
                                               read_f64(rdram, rideable_data::kPitchBias));
        call(rdram, ctx, func_80091060, {engine, f32_bits(pitch)});
        const float b = s / read_f32(rdram, rideable_data::kSpeedDivisor);
        const uint32_t k = rideable_data::kVolumeCurve;
        const float v = b * (b * read_f32(rdram, k + TuningCurve::kC2) + read_f32(rdram, k + TuningCurve::kC1)) +
                        read_f32(rdram, k + TuningCurve::kC0);
        call(rdram, ctx, func_80091068, {engine, f32_bits(kit::clamp_at(rdram, v, k + TuningCurve::kLow, k + TuningCurve::kHigh))});
    }
    call(rdram, ctx, func_80080E80, {vehicle, dt_bits});
}

// Control input: the actor base, then A gets the seated player off; a vehicle turned over asks
// for the same every frame it has control.
GAME_FUNCTION(0x8008546C, func_8008546C) {
    const uint32_t vehicle = a0(ctx), controller = a1(ctx), dt_bits = a2(ctx);

    call(rdram, ctx, func_8006C39C, {vehicle, controller, dt_bits});
    const uint32_t record = vehicle + V::kMount;
    if ((pressed(rdram, controller) & buttons::kA) != 0) {
        clear_pressed(rdram, ctx, controller, buttons::kA);
        if (read_s32(rdram, record + MountRecord::kMode) == MountRecord::kSeated) {
            call(rdram, ctx, func_80084AC4, {record, static_cast<uint32_t>(MountRecord::kGettingOff)});
            return;
        }
    }
    if (read_f32(rdram, vehicle + body_rows::kUpZ) < 0.0f) {
        call(rdram, ctx, func_80084AC4, {record, static_cast<uint32_t>(MountRecord::kGettingOff)});
    }
}

// Control notice: the actor base; losing control clears the seat rotation's third word.
GAME_FUNCTION(0x800854F0, func_800854F0) {
    const uint32_t vehicle = a0(ctx), gained = a1(ctx), other = a2(ctx);
    call(rdram, ctx, func_8006C1E4, {vehicle, gained, other});
    if (gained == 0) {
        write_f32(rdram, vehicle + V::kSeatRotationZ, 0.0f);
    }
}

// Attachment force: the mount record's.
GAME_FUNCTION(0x800852EC, func_800852EC) {
    call(rdram, ctx, func_80085094, {a0(ctx) + V::kMount, a1(ctx), a2(ctx)});
}

// 1 while the mount pulls or pushes the body (modes 1, 2 and 4).
GAME_FUNCTION(0x8008530C, func_8008530C) {
    set_v0(ctx, call(rdram, ctx, func_80084A88, {a0(ctx) + V::kMount, a1(ctx)}));
}
