// The player's contact callbacks, reached through its class descriptor: the drive model that
// turns the lower body's ground contact into a wheel-like drive (friction coefficient and skid
// direction from the requested speed and heading), the impact reaction, the pair filter and an
// impulse routine that pushes a body through its class setters.
#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace D = player_data::contact;
namespace S = PlayerState;

// Contacts the drive model takes for the wheel: the player's states in which it drives.
bool driving_state(int32_t state) {
    return (state >= S::kGround && state <= S::kPole) || state == S::kHover || state == S::kThrow || state == S::kSeek ||
           state == S::kHurt || state == S::kHurtOther || state > S::kLast;
}

Vec3 scaled_to(const Vec3& v, float size) { return scale(v, size / length(v)); }

} // namespace

// The drive model (a0 player, a1 contact, a2 the player's side, a3 flags; stack +0x14 f32
// friction limit, +0x18 Vec3f skid direction (in/out), +0x1C f32 skid magnitude (in/out), +0x20
// f32 friction coefficient (out)).
GAME_FUNCTION(0x8005F3CC, func_8005F3CC) {
    const uint32_t player = a0(ctx), contact = a1(ctx), side = a2(ctx), flags = a3(ctx);
    const float friction_limit = bits_f32(stack_arg(rdram, ctx, 0x14));
    const uint32_t skid_at = stack_arg(rdram, ctx, 0x18), magnitude_at = stack_arg(rdram, ctx, 0x1C),
                   coefficient_at = stack_arg(rdram, ctx, 0x20);
    const uint32_t record = side_record(contact, side);
    const uint32_t body = word_at(rdram, record, ContactRecord::kBody);
    const uint32_t lower = word_at(rdram, player, P::kLowerBody);
    const int32_t state = state_of(rdram, player);

    // The player's own body and upper body slide freely except while recovering or dying.
    if (body == word_at(rdram, player, P::kUpperBody) || body == player) {
        if (state == S::kHurtOther || state > S::kLast || (state <= S::kHurt && state != S::kRecovery)) {
            write_f32(rdram, coefficient_at, 0.0f);
            return;
        }
    }
    if (has_mode_record(rdram, player) && player_mode(rdram, player) == 3) {
        write_f32(rdram, coefficient_at, 0.0f);
    }
    if (body != lower || word_at(rdram, player, P::kRidden) != 0 || !driving_state(state)) {
        return;
    }
    const double nz = read_f32(rdram, contact + ContactRecord::kNormal + 8);
    if (side == 0 ? !(nz >= read_f64(rdram, D::kSideANormal)) : !(nz <= read_f64(rdram, D::kSideBNormal))) {
        write_f32(rdram, coefficient_at, 0.0f);
        write_f32(rdram, magnitude_at, 0.0f);
        return;
    }

    Locals locals(rdram, ctx, 12);
    const uint32_t axle = locals.vec3();
    turn_about(rdram, ctx, axle, kReferenceAxisB, kReferenceAxisA, read_f32(rdram, player + P::kTargetHeading));
    const float speed = read_f32(rdram, player + P::kRequestedSpeed);
    const float grip = read_f32(rdram, option(rdram, player_bits::kOptionSurface) ? D::kSpinGripAlternative : D::kSpinGrip);
    const float s = speed * speed * grip / read_f32(rdram, lower + PhysicsBody::kSphereRadius);
    const Vec3 r = sub(load_vec3(rdram, record + ContactRecord::kPoint), load_vec3(rdram, lower + GameObject::kWorldPosition));
    const Vec3 wanted = neg(cross(scale(load_vec3(rdram, axle), s), r));
    const float d = length(wanted);
    const Vec3 skid = scale(load_vec3(rdram, skid_at), read_f32(rdram, magnitude_at));
    const float m = length(skid);
    write_f32(rdram, player + P::kSkidSpeed, m);
    write_f32(rdram, player + P::kSkidHeading, atan2_of(rdram, ctx, skid[1], skid[0]));
    const Vec3 e = sub(wanted, skid);

    const float still = read_f32(rdram, D::kStill);
    int32_t mode;
    if (m < still) {
        mode = d < still ? P::kAtRest : P::kStarting;
    } else if (d < still ||
               std::fabs(wrap(rdram, ctx, read_f32(rdram, player + P::kTargetHeading) - read_f32(rdram, player + P::kSkidHeading))) >=
                   read_f32(rdram, D::kSkidAngle)) {
        mode = P::kCoasting;
    } else {
        mode = P::kDriving;
    }

    Vec3 direction = load_vec3(rdram, skid_at);
    float k = read_f32(rdram, D::kLooseGrip);
    if (mode == P::kStarting || mode == P::kAtRest) {
        const float turn = wrap(rdram, ctx, read_f32(rdram, player + P::kTargetHeading) - read_f32(rdram, player + P::kHeading));
        const bool starting = mode == P::kStarting;
        if (std::fabs(turn) < read_f32(rdram, starting ? D::kStartAngle : D::kRestAngle)) {
            k = read_f32(rdram, D::kGrip);
            const float size = length(e);
            direction = size > read_f32(rdram, starting ? D::kStartSkid : D::kRestSkid) ? scale(e, read_f32(rdram, D::kSkidLength) / size)
                                                                                       : Vec3{0.0f, 0.0f, 0.0f};
        }
    } else if (mode == P::kDriving) {
        const float theta = arc_cosine(rdram, ctx, dot(wanted, skid) / (d * m));
        const float q = std::fabs(theta) * m;
        float t;
        if (q > 0.0f) {
            const float ratio = std::fabs(d - m) / q;
            t = ratio / (ratio + read_f32(rdram, D::kBlendOffset));
        } else {
            t = read_f32(rdram, D::kBlendStill);
        }
        const float unit = read_f32(rdram, D::kDirectionLength);
        Vec3 along = scale(skid, unit / m);
        if (d < m) {
            along = neg(along);
        }
        Vec3 normal = cross(cross(skid, wanted), skid);
        normal = length(normal) > read_f32(rdram, D::kNormalMinimum) ? scaled_to(normal, unit) : Vec3{0.0f, 0.0f, 0.0f};
        const Vec3 blend = add(scale(along, t), scale(normal, read_f32(rdram, D::kBlendOne) - t));
        direction = length(blend) > read_f32(rdram, D::kDirectionMinimum) ? scaled_to(blend, unit) : Vec3{0.0f, 0.0f, 0.0f};
        k = 2.0f * (read_f32(rdram, D::kCoefficientOne) - t) + t * read_f32(rdram, m < d ? D::kSlowerFactor : D::kFasterFactor);
    }

    float limit;
    const bool alternative = option(rdram, player_bits::kOptionHeavy);
    if ((flags & D::kWheelFlag) != 0) {
        limit = read_f32(rdram, alternative ? D::kWheelLimitAlternative : D::kWheelLimit);
        k = k * read_f32(rdram, D::kWheelFactor);
    } else {
        limit = read_f32(rdram, alternative ? D::kLimitAlternative : D::kLimit);
    }
    if (friction_limit < limit) {
        limit = friction_limit;
    }
    store_vec3(rdram, skid_at, direction);
    write_f32(rdram, coefficient_at, limit * k);
    write_s32(rdram, player + P::kDriveMode, mode);
    write_f32(rdram, magnitude_at, -dot(direction, e));
}

// The impact reaction (a1 contact, a2 the player's side): a hard hit on its part with id 7 plays
// a sound, not again before the countdown runs out, and a short sequence when none runs.
GAME_FUNCTION(0x8005F28C, func_8005F28C) {
    const uint32_t player = a0(ctx), contact = a1(ctx), side = a2(ctx);
    if (!play_input_live(rdram)) {
        return;
    }
    const uint32_t body = word_at(rdram, side_record(contact, side), ContactRecord::kBody);
    const uint32_t countdown = static_cast<uint32_t>(s32_at(rdram, player, P::kImpactCountdown) - 1);
    if (!(read_f32(rdram, contact + ContactRecord::kSolverWords) > read_f32(rdram, D::kImpactStrength)) ||
        s32_at(rdram, body, GameObject::kId) != player_ids::kImpactPartnerId || countdown < D::kImpactSoundBusy) {
        return;
    }
    const auto r = static_cast<int32_t>(call(rdram, ctx, guRandom));
    write_s32(rdram, player + P::kImpactCountdown,
              static_cast<int32_t>(D::kImpactSoundFrames) + r % static_cast<int32_t>(D::kImpactSoundSpread));
    play(rdram, ctx, 6);
    if (word_at(rdram, player, P::kSequence) == 0) {
        const uint32_t host = word_at(rdram, player, P::kImpactSequence);
        write_s32(rdram, player + P::kSequenceKind, P::kImpact);
        write_u32(rdram, player + P::kSequence, host);
        copy_vec3(rdram, player + GameObject::kHomePosition, player + GameObject::kLocalPosition);
        call(rdram, ctx, func_80057D28, {player + GameObject::kLocalRotation, 0, player + GameObject::kHomeRotation});
        call_with_stack(rdram, ctx, func_80024508,
                        {host, player, 0xFFFFFFFF, 0xFFFFFFFF, read_u32(rdram, D::kImpactRate)});
    }
}

// The pair exclusion: an object with id 2 never pairs with the player; others as the base test
// decides (1: no pair).
GAME_FUNCTION(0x800611A4, func_800611A4) {
    const uint32_t self = a0(ctx), other = a1(ctx);
    if (s32_at(rdram, other, GameObject::kId) == player_ids::kNeverPairsId) {
        set_v0(ctx, 1);
        return;
    }
    set_v0(ctx, call(rdram, ctx, func_800800F0, {self, other}));
}

// Pushes a body (a0) by an impulse (a1 Vec3f), at a world point (a2) when given.
GAME_FUNCTION(0x8005FAD0, func_8005FAD0) {
    const uint32_t body = a0(ctx), impulse = a1(ctx), point = a2(ctx);
    Locals locals(rdram, ctx, 36);
    const uint32_t v = locals.vec3(), torque = locals.vec3(), w = locals.vec3();
    const Vec3 j = load_vec3(rdram, impulse);
    store_vec3(rdram, v, add(load_vec3(rdram, body + GameObject::kVelocity),
                             scale(j, read_f32(rdram, D::kImpulseScale) / read_f32(rdram, body + PhysicsBody::kMass))));
    set_velocity(rdram, ctx, body, v);
    if (point == 0) {
        return;
    }
    store_vec3(rdram, torque, cross(sub(load_vec3(rdram, point), load_vec3(rdram, body + GameObject::kWorldPosition)), j));
    call(rdram, ctx, func_80080144, {body, torque, w});
    store_vec3(rdram, w, add(load_vec3(rdram, body + GameObject::kAngularVelocity), load_vec3(rdram, w)));
    call_class_slot(rdram, ctx, body, ObjectClass::kSetAngularVelocity, {w});
}
