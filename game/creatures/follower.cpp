// The roaming follower's load, its per-frame behaviour (the state machine and the steering
// targets with the animation that goes with them) and its motion pass inside the fluid volume it
// lives in (lift by depth, the volume's flow, turning and per-axis drag towards the wanted speed).
#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/creatures.h"
#include "quorix_game/effects.h"
#include "quorix_game/fluids.h"
#include "quorix_game/follower.h"
#include "quorix_game/functions.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/player.h"
#include "quorix_game/props.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

using namespace quorix::game;
namespace F = RoamingFollower;
namespace D = follower_data;

namespace {

float random_between(uint8_t* rdram, mivora_context* ctx, float low, float high) {
    return kit::call_ff(rdram, ctx, func_80098ED4, low, high);
}

kit::Vec3 position_of(const uint8_t* rdram, uint32_t object) { return kit::load_vec3(rdram, object + GameObject::kWorldPosition); }

void enter(uint8_t* rdram, mivora_context* ctx, uint32_t follower, int32_t state) {
    call(rdram, ctx, func_800451D0, {follower, static_cast<uint32_t>(state)});
}
float time_in_state(const uint8_t* rdram, uint32_t follower) {
    return game_time(rdram) - read_f32(rdram, follower + F::kStateTime);
}

// The basis whose first row points along `direction` (a vector in console RAM) into the target.
void face_along(uint8_t* rdram, mivora_context* ctx, uint32_t follower, uint32_t direction) {
    call(rdram, ctx, func_80057C6C, {direction, follower + F::kTarget});
}

// The state the player's distance, the flags and the time in state lead to from `s`; the
// parent's routine runs when a facing state times out.
int32_t next_state(uint8_t* rdram, mivora_context* ctx, uint32_t follower, uint32_t dt_bits, int32_t s, float d,
                   bool actor_in_volume) {
    const float t = time_in_state(rdram, follower);
    const uint32_t flags = read_u32(rdram, follower + GameObject::kFlags);
    const bool in_volume = (flags & F::kFlagInVolume) != 0, held = (flags & F::kFlagHeld) != 0;
    auto field = [&](uint32_t offset) { return read_f32(rdram, follower + offset); };
    auto timed_out = [&]() {
        if (!(t > field(F::kFaceTime))) return s;
        call(rdram, ctx, func_800273EC, {follower, dt_bits});
        return F::kRoam;
    };
    switch (s) {
    case F::kRoam:
        return d < field(F::kNoticeDistance) && t > read_f32(rdram, D::kNoticeTime) ? F::kFollow : s;
    case F::kFollow:
        if (d > field(F::kGiveUpDistance)) return F::kRoam;
        if (d < field(F::kCloseDistance)) return F::kClose;
        if (d >= field(F::kApproachDistance) || actor_in_volume) return t > read_f32(rdram, D::kFollowGiveUpTime) ? F::kRoam : s;
        return F::kApproach;
    case F::kApproach:
        if (d < field(F::kCloseDistance)) return F::kClose;
        return d > field(F::kReleaseDistance) || actor_in_volume ? F::kFollow : s;
    case F::kIdle:
        if (in_volume) return F::kRoam;
        if (t > field(F::kIdleTime)) return F::kTooLong;
        return d < field(F::kCloseDistance) ? F::kClose : s;
    case F::kHeld:
        if (!held) return in_volume ? F::kRoam : F::kIdle;
        return timed_out();
    case F::kClose:
        if (d > field(F::kCloseRelease)) return in_volume ? F::kRoam : F::kIdle;
        return timed_out();
    case F::kTooLong:
        return timed_out();
    default:
        return s;
    }
}

// A roaming decision: a heading towards home widened by a random turn that grows with the
// distance from home, a pitch between two curves of the height over home, a speed, and the time
// of the next decision. The four draws are taken in this order.
void decide(uint8_t* rdram, mivora_context* ctx, uint32_t follower) {
    const uint32_t home = follower + GameObject::kHomePosition, position = follower + GameObject::kWorldPosition;
    const kit::Vec3 towards = kit::sub(kit::load_vec3(rdram, home), kit::load_vec3(rdram, position));
    float heading = kit::call_ff(rdram, ctx, func_8009990C, towards[1], towards[0]);
    const float distance = kit::call_for_f0(rdram, ctx, vec3f_xy_dist, {home, position});
    const float wander = kit::clamped_quadratic_at(rdram, D::kWanderCurve, distance);
    heading += random_between(rdram, ctx, -wander, wander);
    const float dz = read_f32(rdram, position + 8) - read_f32(rdram, home + 8);
    const float pitch = random_between(rdram, ctx, kit::clamped_quadratic_at(rdram, D::kPitchLowCurve, dz), kit::clamped_quadratic_at(rdram, D::kPitchHighCurve, dz));
    kit::call_ff(rdram, ctx, func_80057BAC, heading, pitch, {follower + F::kTarget});
    write_f32(rdram, follower + F::kSpeed,
              kit::clamped_quadratic_at(rdram, D::kSpeedCurve, random_between(rdram, ctx, 0.0f, read_f32(rdram, D::kSpeedDrawHigh))));
    const float wait = kit::quadratic_at(rdram, D::kDecisionCoefficients, random_between(rdram, ctx, 0.0f, read_f32(rdram, D::kDecisionDrawHigh)));
    write_f32(rdram, follower + F::kNextDecision, game_time(rdram) + wait);
}

} // namespace

// Load: the tuning fields from the game's data, the model, the three animations bound from the
// level, the removable children gone, then state 0.
GAME_FUNCTION(0x80044190, func_80044190) {
    const uint32_t follower = a0(ctx), record = a1(ctx), cursor = a2(ctx);
    write_s32(rdram, follower + F::kWord230, F::kWord230Value);
    const std::pair<uint32_t, uint32_t> tuning[] = {
        {F::kFollowScale, D::kFollowScale},       {F::kApproachLimit, D::kApproachLimit},
        {F::kNoticeDistance, D::kNoticeDistance}, {F::kGiveUpDistance, D::kGiveUpDistance},
        {F::kApproachDistance, D::kFollowScale},  {F::kReleaseDistance, D::kReleaseDistance},
        {F::kHeightOffset, D::kHeightOffset},     {F::kFaceTime, D::kFaceTime},
        {F::kCloseDistance, D::kCloseDistance},   {F::kCloseRelease, D::kCloseRelease},
        {F::kIdleTime, D::kReleaseDistance}};
    for (const auto& [field, constant] : tuning) write_u32(rdram, follower + field, read_u32(rdram, constant));
    const std::pair<uint32_t, uint32_t> vectors[] = {{F::kHeadingCoefficients, D::kHeadingCoefficients},
                                                     {F::kDistanceCoefficients, D::kDistanceCoefficients},
                                                     {F::kForwardDrag, D::kForwardDrag},
                                                     {F::kOuterDrag, D::kOuterDrag},
                                                     {F::kVerticalDrag, D::kVerticalDrag}};
    for (const auto& [field, table] : vectors) kit::copy_words(rdram, follower + field, table, 3);
    call(rdram, ctx, func_800875E8, {follower, record, cursor});
    call(rdram, ctx, func_80050E24, {follower, static_cast<uint32_t>(F::kBindingCount), D::kBindings});
    call(rdram, ctx, func_80084820, {follower});
    write_s32(rdram, follower + F::kState, F::kNoState);
    enter(rdram, ctx, follower, F::kRoam);
}

// Per frame: the parent's contact work, the flag override, the state's transition, then the
// steering targets and the animation of the state it is in.
GAME_FUNCTION(0x800442F4, func_800442F4) {
    const uint32_t follower = a0(ctx), dt_bits = a1(ctx);
    call(rdram, ctx, func_800271DC, {follower, dt_bits});
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    // With no controlled actor its flag counts as clear.
    const bool actor_in_volume = actor != 0 && (read_u32(rdram, actor + GameObject::kFlags) & F::kFlagInVolume) != 0;
    const uint32_t hero = player_object(rdram);
    const kit::Vec3 here = position_of(rdram, follower);
    const float d = hero != 0 ? kit::length(kit::sub(position_of(rdram, hero), here)) : read_f32(rdram, D::kNoPlayerDistance);

    int32_t s = read_s32(rdram, follower + F::kState);
    if (s != F::kClose && s != F::kTooLong) {
        const uint32_t flags = read_u32(rdram, follower + GameObject::kFlags);
        if ((flags & F::kFlagHeld) != 0) {
            s = F::kHeld;
        } else if ((flags & F::kFlagInVolume) == 0) {
            s = F::kIdle;
        }
        enter(rdram, ctx, follower, s);
    }
    enter(rdram, ctx, follower, next_state(rdram, ctx, follower, dt_bits, s, d, actor_in_volume));

    StackFrame frame(rdram, ctx, 0x40);
    const uint32_t direction = frame.at(0x20);
    float rate = read_f32(rdram, D::kFirstRate);
    uint32_t chosen = 0;
    switch (read_s32(rdram, follower + F::kState)) {
    case F::kRoam:
        if (game_time(rdram) >= read_f32(rdram, follower + F::kNextDecision)) decide(rdram, ctx, follower);
        chosen = read_u32(rdram, follower + F::kMoveAnimation);
        break;
    case F::kFollow: {
        // A follower knows no player to follow without one; its targets stay.
        if (hero != 0) {
            kit::Vec3 target = position_of(rdram, hero);
            // Never above the volume's level plus the height offset (no cap before a volume is known).
            if (const uint32_t volume = read_u32(rdram, follower + F::kVolume); volume != 0) {
                const float level = read_f32(rdram, volume + F::kVolumeLevel) + read_f32(rdram, follower + F::kHeightOffset);
                if (target[2] > level) target[2] = level;
            }
            kit::store_vec3(rdram, direction, kit::sub(target, here));
            face_along(rdram, ctx, follower, direction);
            const float length = kit::call_for_f0(rdram, ctx, vec3f_safe_normalize, {direction, kit::kUnitX});
            const float c = kit::dot(kit::load_vec3(rdram, direction), kit::load_vec3(rdram, follower + GameObject::kWorldRotation));
            const float by_heading = kit::shared_clamped_quadratic_at(rdram, follower + F::kHeadingCoefficients, c);
            const float by_distance =
                kit::shared_clamped_quadratic_at(rdram, follower + F::kDistanceCoefficients, length / read_f32(rdram, follower + F::kGiveUpDistance));
            write_f32(rdram, follower + F::kSpeed, by_heading * read_f32(rdram, follower + F::kFollowScale) * by_distance);
        }
        chosen = read_u32(rdram, follower + F::kMoveAnimation);
        break;
    }
    case F::kApproach: {
        const uint32_t followed = hero != 0 ? read_u32(rdram, hero + neighbour::PlayerFields::kFollowedObject) : 0;
        if (followed != 0 &&
            call(rdram, ctx, func_8007B884,
                 {follower + GameObject::kWorldPosition, followed + GameObject::kWorldPosition, f32_bits(0.5f), direction}) != 0) {
            face_along(rdram, ctx, follower, direction);
            const float c = kit::dot(kit::load_vec3(rdram, follower + F::kTarget), kit::load_vec3(rdram, follower + GameObject::kLocalRotation));
            const float speed = kit::length(kit::load_vec3(rdram, direction)) * kit::shared_clamped_quadratic_at(rdram, D::kApproachCoefficients, c);
            const float limit = read_f32(rdram, follower + F::kApproachLimit);
            write_f32(rdram, follower + F::kSpeed, speed < limit ? speed : limit);
        }
        chosen = read_u32(rdram, follower + F::kMoveAnimation);
        break;
    }
    case F::kIdle:
        rate = kit::clamped_quadratic_at(rdram, D::kIdleRateCurve, time_in_state(rdram, follower));
        chosen = read_u32(rdram, follower + F::kIdleAnimation);
        break;
    case F::kHeld:
    case F::kClose:
    case F::kTooLong:
        if (hero != 0) {
            kit::store_vec3(rdram, direction, kit::sub(position_of(rdram, hero), here));
            face_along(rdram, ctx, follower, direction);
        }
        write_f32(rdram, follower + F::kSpeed, 0.0f);
        rate = kit::clamped_quadratic_at(rdram, D::kFaceRateCurve, time_in_state(rdram, follower) / read_f32(rdram, follower + F::kFaceTime));
        chosen = read_u32(rdram, follower + F::kFaceAnimation);
        break;
    default:
        break;
    }

    const uint32_t running = read_u32(rdram, follower + F::kRunning);
    if (chosen == read_u32(rdram, follower + F::kMoveAnimation)) {
        rate = kit::clamped_quadratic_at(rdram, D::kMoveRateCurve, read_f32(rdram, follower + F::kSpeed) / read_f32(rdram, follower + F::kFollowScale));
    }
    if (chosen == running) {
        if (chosen != 0) call_with_stack(rdram, ctx, func_80024938, {running, follower, 1, f32_bits(0.0f), f32_bits(rate)});
    } else {
        call_with_stack(rdram, ctx, func_80024C80,
                        {chosen, follower, static_cast<uint32_t>(-1), f32_bits(0.0f), f32_bits(rate), follower + F::kRunning});
    }
    write_u32(rdram, follower + PhysicsBody::kSolverFlags,
              read_u32(rdram, follower + PhysicsBody::kSolverFlags) & ~PhysicsBody::kFlagContactsCurrent);
}

// Motion pass: lift by depth in the volume, the volume's flow, turning towards the target
// orientation, and drag of each axis of the motion relative to the flow towards the wanted
// forward speed; a splash effect while it breaks the surface.
GAME_FUNCTION(0x80044D78, func_80044D78) {
    const uint32_t body = a0(ctx), volume = a1(ctx), dt_bits = a2(ctx);
    const float dt = bits_f32(dt_bits);
    StackFrame frame(rdram, ctx, 0x100);
    const uint32_t point = frame.at(0x20), hit_at = frame.at(0x2C), lift = frame.at(0x30), flow = frame.at(0x3C),
                   spin = frame.at(0x48), inside_at = frame.at(0x54), word_at = frame.at(0x58), turn_gains = frame.at(0x5C),
                   spin_gains = frame.at(0x68), next = frame.at(0x74), relative = frame.at(0x98), local = frame.at(0xA4),
                   velocity_at = frame.at(0xB0), change = frame.at(0xBC);
    write_u32(rdram, hit_at, 0);
    write_u32(rdram, inside_at, 0);
    const float mass = read_f32(rdram, body + PhysicsBody::kFluidFactor);

    float f = kit::call_for_f0(rdram, ctx, func_8009D764, {volume, body, point, hit_at});

    // Lift against gravity, as far as the constraint allows.
    const uint32_t world = kit::world_of(rdram, body);
    kit::store_vec3(rdram, lift, kit::scale(kit::load_vec3(rdram, world + GameWorld::kGravity), -(mass * f)));
    call_with_stack(rdram, ctx, func_800834F4, {body, body + F::kConstraint, lift, lift, 0});
    call(rdram, ctx, func_80081E54, {body, lift});

    // The volume's flow at the body.
    {
        StackFrame out(rdram, ctx, 32);
        out.stack_out(4, spin);
        out.stack_out(5, inside_at);
        out.stack_out(6, word_at);
        call_address(rdram, ctx, class_slot(rdram, volume, ObjectClass::kFluidFlow),
                     {volume, body + GameObject::kWorldPosition, dt_bits, flow});
    }

    // Turning: the flow's own gains inside it, the body's outside.
    uint32_t spin_table = 0, turn_table = 0;
    if (read_u32(rdram, inside_at) != 0) {
        spin_table = D::kFlowSpinGains;
        turn_table = D::kFlowTurnGains;
        f = read_f32(rdram, D::kInsideFlowGain) / mass;
    } else {
        spin_table = read_u32(rdram, body + F::kSpinGains);
        turn_table = read_u32(rdram, body + F::kTurnGains);
    }
    if (f < read_f32(rdram, D::kLeastDepth)) f = read_f32(rdram, D::kLeastDepth);
    const float gain = f * mass;
    // A body without gain records turns without that term rather than reading address 0.
    if (turn_table != 0) kit::store_vec3(rdram, turn_gains, kit::scale(kit::load_vec3(rdram, turn_table), gain));
    if (spin_table != 0) kit::store_vec3(rdram, spin_gains, kit::scale(kit::load_vec3(rdram, spin_table), gain));
    call_with_stack(rdram, ctx, func_80080684,
                    {body, body + F::kTarget, turn_table != 0 ? turn_gains : 0, spin, spin_table != 0 ? spin_gains : 0, dt_bits});

    call(rdram, ctx, func_8001E69C, {body, dt_bits, next});

    // Drag of the motion relative to the flow, in the body's frame, towards the wanted speed.
    const kit::Vec3 velocity = kit::load_vec3(rdram, body + GameObject::kVelocity), u = kit::load_vec3(rdram, flow);
    kit::store_vec3(rdram, relative, kit::sub(velocity, u));
    call(rdram, ctx, vec3f_transpose_rotate, {body + GameObject::kWorldRotation, relative, local});
    kit::Vec3 l = kit::load_vec3(rdram, local);
    const float speed = read_f32(rdram, body + F::kSpeed);
    l[0] -= speed;
    for (uint32_t k = 0; k < 3; k++) {
        uint32_t coefficients = body + F::kForwardDrag + 12 * k;
        if (k == 0 && (l[0] < -speed || l[0] > read_f32(rdram, D::kForwardBand))) coefficients = body + F::kOuterDrag;
        // Drag never turns a component over: it stops at zero.
        if (l[k] > 0.0f) {
            l[k] -= dt * kit::quadratic_at(rdram, coefficients, l[k]) * f * mass;
            if (l[k] < 0.0f) l[k] = 0.0f;
        } else {
            l[k] += dt * kit::quadratic_at(rdram, coefficients, -l[k]) * f * mass;
            if (l[k] > 0.0f) l[k] = 0.0f;
        }
    }
    l[0] += speed;
    kit::store_vec3(rdram, local, l);
    call(rdram, ctx, vec3f_rotate, {next, local, velocity_at});
    const kit::Vec3 wanted = kit::add(kit::load_vec3(rdram, velocity_at), u);
    kit::store_vec3(rdram, velocity_at, wanted);
    kit::store_vec3(rdram, change, kit::scale(kit::sub(wanted, velocity), read_f32(rdram, D::kVelocityBlend)));
    call(rdram, ctx, func_80081E54, {body, change});

    // Breaking the surface fast enough throws up an effect sized by the body's box.
    const uint32_t hit = read_u32(rdram, hit_at);
    if (f > 0.0f && static_cast<double>(f) < read_f64(rdram, D::kEffectDepth) && hit != 0 &&
        static_cast<double>(read_f32(rdram, hit + FluidSurfaceHit::kSplashValue)) > read_f64(rdram, D::kEffectSplash)) {
        const kit::Vec3 low = kit::load_vec3(rdram, body + PhysicsBody::kBoundsLow),
                        high = kit::load_vec3(rdram, body + PhysicsBody::kBoundsHigh);
        const auto size = static_cast<float>(static_cast<double>((high[0] - low[0]) + (high[1] - low[1])) * read_f64(rdram, D::kEffectSize));
        call_with_stack(rdram, ctx, func_80071518,
                        {body, volume, f32_bits(f), velocity_at, point, read_u32(rdram, D::kEffectBias), f32_bits(size)});
    }
}
