// The target orientation of the player's own body, chosen by the player mode, the action state
// and the carry mode, and the orientation drive toward it; it also tells the physics pass
// whether the steering forces run this frame.
#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace D = player_data::orientation;
namespace S = PlayerState;

// Leaning into the travel: tilted about the horizontal normal of the velocity by the speed and
// the climb or fall, then turned to the target heading.
void travel_tilt(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t target) {
    Locals locals(rdram, ctx, 12 + 2 * 36);
    const uint32_t axis = locals.vec3(), tilt = locals.mtx3(), heading = locals.mtx3();
    const Vec3 v = load_vec3(rdram, player + GameObject::kVelocity);
    store_vec3(rdram, axis, {-v[1], v[0], 0.0f});
    const float horizontal = safe_normalize(rdram, ctx, axis, kUnitAxisX);
    auto s = static_cast<float>(static_cast<double>(horizontal) / read_f64(rdram, D::kTravelDivisor));
    if (s < 0.0f) {
        s = 0.0f;
    } else if (static_cast<double>(s) > read_f64(rdram, D::kTravelBound)) {
        s = read_f32(rdram, D::kTravelAtBound);
    }
    auto t = static_cast<float>(static_cast<double>(std::fabs(v[2])) * read_f64(rdram, D::kClimbScale));
    if (t < 0.0f) {
        t = 0.0f;
    } else if (static_cast<double>(t) > read_f64(rdram, D::kClimbBound)) {
        t = read_f32(rdram, D::kClimbAtBound);
    }
    const double k = read_f64(rdram, v[2] < 0.0f ? D::kFallTilt : D::kRiseTilt);
    rotation_about(rdram, ctx, tilt, axis, static_cast<float>(static_cast<double>(s) * k * static_cast<double>(t)));
    rotation_about(rdram, ctx, heading, kReferenceAxisA, read_f32(rdram, player + P::kTargetHeading));
    concat(rdram, ctx, target, tilt, heading);
}

// Hanging from a pole: turned to the pole's reference heading and spin, tilted toward the pole.
void pole_tilt(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t target) {
    Locals locals(rdram, ctx, 3 * 12 + 4 * 36);
    const uint32_t d = locals.vec3(), h = locals.vec3(), tilt_axis = locals.vec3(), turn = locals.mtx3(), tilt = locals.mtx3(),
                   spin = locals.mtx3(), turned = locals.mtx3();
    rotation_about(rdram, ctx, turn, kReferenceAxisA, read_f32(rdram, player + P::kPoleHeading));
    const uint32_t pole = word_at(rdram, player, P::kCarried);
    store_vec3(rdram, d, sub(load_vec3(rdram, pole + GameObject::kWorldPosition), load_vec3(rdram, player + GameObject::kWorldPosition)));
    safe_normalize(rdram, ctx, d, kReferenceAxisA);
    auto phi = static_cast<float>(static_cast<double>(arc_cosine(rdram, ctx, read_f32(rdram, d + 8))) * read_f64(rdram, D::kPoleTiltScale));
    if (phi < 0.0f) {
        phi = 0.0f;
    } else if (static_cast<double>(phi) > read_f64(rdram, D::kPoleTiltBound)) {
        phi = read_f32(rdram, D::kPoleTiltAtBound);
    }
    store_vec3(rdram, h, {read_f32(rdram, d + 0), read_f32(rdram, d + 4), 0.0f});
    safe_normalize(rdram, ctx, h, kUnitAxisX);
    store_vec3(rdram, tilt_axis, {-read_f32(rdram, h + 4), read_f32(rdram, h + 0), 0.0f});
    rotation_about(rdram, ctx, tilt, tilt_axis, phi);
    rotation_about(rdram, ctx, spin, kReferenceAxisB, read_f32(rdram, player + P::kSpin));
    concat(rdram, ctx, turned, turn, spin);
    concat(rdram, ctx, target, tilt, turned);
}

// On the ground and in the hurt states: the heading of the drive mode, leaning by the speed or
// by the throw power.
void upright(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t target) {
    namespace C = player_data::orientation;
    const float p = read_f32(rdram, player + P::kThrowPower);
    float lean;
    switch (carry_mode(rdram, player)) {
    case CarryMode::kAiming:
        lean = -(p * p) * read_f32(rdram, C::kAimLean);
        break;
    case CarryMode::kThrown:
        lean = p * p * read_f32(rdram, C::kThrowLean);
        break;
    default:
        lean = read_f32(rdram, player + P::kRequestedSpeed) * read_f32(rdram, C::kSpeedLean);
        break;
    }
    // Drive modes outside 0 to 4 do not occur; they take the current heading as mode 0 does.
    float heading;
    switch (s32_at(rdram, player, P::kDriveMode)) {
    case P::kDriving: {
        const float skid = read_f32(rdram, player + P::kSkidHeading);
        heading = wrap(rdram, ctx, read_f32(rdram, player + P::kTargetHeading) - skid) * read_f32(rdram, C::kSkidShare) + skid;
        break;
    }
    case P::kCoasting:
    case P::kStarting:
    case P::kAtRest:
        heading = read_f32(rdram, player + P::kTargetHeading);
        break;
    default:
        heading = read_f32(rdram, player + P::kHeading);
        break;
    }
    yaw_pitch(rdram, ctx, target, heading, -lean);
    write_f32(rdram, player + P::kDriveHeading, heading);
    write_f32(rdram, player + P::kDrivePitch, lean);
}

} // namespace

// The orientation target and drive (a1 player mode, a2 flag word the caller set to 1, a3 dt bits).
GAME_FUNCTION(0x8005E2A4, func_8005E2A4) {
    const uint32_t player = a0(ctx), flag = a2(ctx), dt_bits = a3(ctx);
    const auto mode = static_cast<int32_t>(a1(ctx));
    const uint32_t driven_bits = 0xD0000000;
    if (word_at(rdram, player, GameObject::kTrackInstance) != 0 &&
        (context_flags(rdram, player) & driven_bits) == TrackInstance::kDriveRotation) {
        return;
    }
    // Player modes outside 0 to 4 set no target: the drive does not run.
    if (mode < 0 || mode > 4) {
        return;
    }
    Locals locals(rdram, ctx, 2 * 36);
    const uint32_t target = locals.mtx3(), scratch = locals.mtx3();
    uint32_t g1 = D::kGain1, g2 = D::kGain2;
    const uint32_t record = word_at(rdram, player, P::kModeRecord);
    if (mode == 2) {
        call(rdram, ctx, mtx3f_axis_angle, {record + PlayerModeRecord::kAxisAngle, scratch});
        concat(rdram, ctx, target, word_at(rdram, record, PlayerModeRecord::kObject) + GameObject::kWorldRotation, scratch);
        write_s32(rdram, flag, 0);
    } else if (mode == 3) {
        call(rdram, ctx, mtx3f_axis_angle, {record + PlayerModeRecord::kAxisAngle, target});
        write_s32(rdram, flag, 0);
    } else {
        const int32_t state = state_of(rdram, player);
        const bool still = static_cast<double>(read_f32(rdram, player + P::kRequestedSpeed)) < read_f64(rdram, D::kTravelStillSpeed);
        switch (state) {
        case S::kPole:
            pole_tilt(rdram, ctx, player, target);
            g1 = D::kPoleGain1;
            g2 = D::kPoleGain2;
            break;
        case S::kRecovery:
            call_with_stack(rdram, ctx, func_80080684,
                            {player, 0, 0, math_data::kZeroVector, D::kRecoveryCommand, dt_bits});
            write_s32(rdram, flag, 0);
            return;
        case S::kTongue: {
            const uint32_t turn = scratch;
            rotation_about(rdram, ctx, turn, kReferenceAxisA, read_f32(rdram, player + P::kTargetHeading));
            Locals pitch_locals(rdram, ctx, 36);
            const uint32_t pitch = pitch_locals.mtx3();
            rotation_about(rdram, ctx, pitch, kReferenceAxisB, read_f32(rdram, player + P::kDrivePitch));
            concat(rdram, ctx, target, turn, pitch);
            break;
        }
        case S::kDying:
        case S::kDyingOther:
        case S::kSpecial:
            return;
        case S::kGround:
        case S::kHurt:
        case S::kHurtOther:
            upright(rdram, ctx, player, target);
            if (mode != 0 && static_cast<double>(read_f32(rdram, player + P::kRequestedSpeed)) < read_f64(rdram, D::kStillSpeed)) {
                write_s32(rdram, flag, 0);
            }
            if (state != S::kGround) {
                g1 = D::kHurtGain1;
                g2 = D::kHurtGain2;
            }
            break;
        default:
            travel_tilt(rdram, ctx, player, target);
            if (mode != 0 && still) {
                write_s32(rdram, flag, 0);
            }
            break;
        }
    }
    call_with_stack(rdram, ctx, func_80082A78,
                    {player, dt_bits, target, 0, read_u32(rdram, g1), read_u32(rdram, g2)});
}
