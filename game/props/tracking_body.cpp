// The tracking body: a container body that floats at a home pose, follows a keyed motion track,
// notices the controlled actor close in front of it, turns and drives itself towards it under
// physics forces, and reacts to messages that stun it, release it or count hits.
#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/data.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/physics.h"
#include "quorix_game/props.h"
#include "quorix_game/rate_ramps.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace TB = quorix::game::TrackingBody;
namespace Anchor = quorix::game::neighbour::AnchorPoint;

namespace {

// Top bit of the solver-flags word. clear_bit31 masks it off after every state change and after
// every steering pass.
constexpr uint32_t kBit31 = 0x80000000u;

float wrap(uint8_t* rdram, mivora_context* ctx, float angle) { return call_f(rdram, ctx, func_80098900, angle); }
float atan2_game(uint8_t* rdram, mivora_context* ctx, float y, float x) { return call_ff(rdram, ctx, func_8009990C, y, x); }

// This is a read-modify-write, so every other solver flag keeps its value.
void clear_bit31(uint8_t* rdram, uint32_t object) {
    write_u32(rdram, object + PhysicsBody::kSolverFlags, read_u32(rdram, object + PhysicsBody::kSolverFlags) & ~kBit31);
}

// One approach step of an angle: the step of the ramp routine for the error over dt.
float approach(uint8_t* rdram, mivora_context* ctx, float error, float dt, uint32_t parameters) {
    // parameters points to a three-word block. Words 0 and 1 are sign-extended into r6 and r7, and
    // word 2 goes into the stack slot at 0x10. The error and dt go in as the float arguments.
    StackFrame frame(rdram, ctx, 0x18);
    write_u32(rdram, frame.at(0x10), read_u32(rdram, parameters + 8));
    ctx->r6 = sign_extend(read_u32(rdram, parameters));
    ctx->r7 = sign_extend(read_u32(rdram, parameters + 4));
    return call_ff(rdram, ctx, func_800989C0, error, dt);
}

// A factor table {t0, t1, t2} at |error|, held within the game's distance-value bounds.
float factor(const uint8_t* rdram, uint32_t table, float error) {
    // The absolute value makes a positive and a negative error of the same size give the same
    // factor. For example, -0.3 and 0.3 both evaluate the table at 0.3, and the result is then
    // clamped to the two bounds in math data.
    const float e = std::fabs(error);
    return clamp(quadratic_at(rdram, table, e), read_f32(rdram, math_data::kDistanceValueLow),
                 read_f32(rdram, math_data::kDistanceValueHigh));
}

} // namespace

// Load slot (a0 object, a1, a2 for the model loader): the approach, speed and detection values of
// the game's data, one hit to end a chase, no motion-track id; then the model and the bindings.
GAME_FUNCTION(0x80029A9C, func_80029A9C) {
    const uint32_t object = a0(ctx), cursor = a1(ctx), record = a2(ctx);
    write_u32(rdram, object + TB::kDrift, read_u32(rdram, tracking_data::kDrift));
    write_u32(rdram, object + TB::kHomeMove, read_u32(rdram, tracking_data::kHomeMove));
    // Nine words from kApproach. approach() reads three-word groups from kHeadingApproach and
    // kElevationApproach.
    copy_words(rdram, object + TB::kHeadingApproach, tracking_data::kApproach, 9);
    copy_words(rdram, object + TB::kChaseLimits, tracking_data::kChaseLimits, 2);
    copy_words(rdram, object + TB::kFollowSpeed, tracking_data::kFollowSpeed, 3);
    copy_words(rdram, object + TB::kFollowLimits, tracking_data::kFollowLimits, 2);
    // Both factor tables are filled from the same data table, so heading and elevation start with
    // identical factors but are stored separately per object.
    copy_words(rdram, object + TB::kChaseHeadingFactors, tracking_data::kChaseFactors, 3);
    copy_words(rdram, object + TB::kChaseElevationFactors, tracking_data::kChaseFactors, 3);
    write_u32(rdram, object + TB::kRestTime, read_u32(rdram, tracking_data::kRestTime));
    write_u32(rdram, object + TB::kDetection, read_u32(rdram, tracking_data::kDetection));
    write_u32(rdram, object + TB::kHeadingLimit, read_u32(rdram, tracking_data::kHeadingLimit));
    write_u32(rdram, object + TB::kElevationLimit, read_u32(rdram, tracking_data::kElevationLimit));
    write_u32(rdram, object + TB::kChaseTime, read_u32(rdram, tracking_data::kChaseTime));
    // With 1 here, the first matching kLaunched message ends a chase.
    write_s32(rdram, object + TB::kHitsToEnd, 1);
    // With -1, set-up skips the motion-track lookup unless the id is changed before set-up runs.
    write_s32(rdram, object + TB::kTrackId, -1);
    call(rdram, ctx, func_800875E8, {object, cursor, record});
    call(rdram, ctx, func_80050E24, {object, 4, tracking_data::kLoadBinding});
}

// Set-up (a0 object): the container set-up, the motion track by id, the home pose, the set-up
// timeline, then state 1.
GAME_FUNCTION(0x80029C28, func_80029C28) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_8002B604, {object});
    call(rdram, ctx, func_80050E24, {object, 2, tracking_data::kSetUpBinding});
    // When the id is -1, kTrack keeps whatever it already holds.
    const auto id = read_s32(rdram, object + TB::kTrackId);
    if (id != -1) {
        write_u32(rdram, object + TB::kTrack, call(rdram, ctx, func_8008BE8C, {world_of(rdram, object), static_cast<uint32_t>(id)}));
    }
    // With an anchor record, the anchor point is transformed through its parent into kHome.
    // Without one, the home is simply the current world position.
    const uint32_t local = read_u32(rdram, object + TB::kLocalPointRecord);
    if (local != 0) {
        call(rdram, ctx, func_8001FDB4, {read_u32(rdram, local + Anchor::kParent), 0, local + Anchor::kPoint, object + TB::kHome});
    } else {
        copy_words(rdram, object + TB::kHome, object + GameObject::kWorldPosition, 3);
    }
    // Home and target rotation both start from the current world rotation, so the first steering
    // and force steps begin from the pose the body already has.
    copy_words(rdram, object + TB::kHomeRotation, object + GameObject::kWorldRotation, 9);
    copy_words(rdram, object + TB::kTargetRotation, object + GameObject::kWorldRotation, 9);
    const uint32_t start = read_u32(rdram, object + TB::kStartTimeline);
    if (start != 0) {
        call_with_stack(rdram, ctx, func_80024508,
                        {start, object, static_cast<uint32_t>(-1), f32_bits(0.0f), read_u32(rdram, tracking_data::kStartRate)});
    }
    // The state is forced to -1 so the setter's same-state early return cannot skip entering
    // following. -1 is neither chasing nor released, so no exit work runs.
    write_s32(rdram, object + TB::kState, -1);
    call(rdram, ctx, func_80029D94, {object, static_cast<uint32_t>(TB::kFollowing)});
}

// The state setter (a0 object, a1 state).
GAME_FUNCTION(0x80029D94, func_80029D94) {
    const uint32_t object = a0(ctx);
    const auto state = static_cast<int32_t>(a1(ctx));
    const auto old = read_s32(rdram, object + TB::kState);
    // Setting the same state again returns at once, without restamping kStateTime or restarting a
    // timeline.
    if (state == old) {
        return;
    }
    // Leaving the chase hands the tracked actor and the object to func_80050BD8, the counterpart
    // of the func_80050B78 call made on entering it, and then forgets the actor.
    if (old == TB::kChasing) {
        call(rdram, ctx, func_80050BD8, {read_u32(rdram, object + TB::kTracked), object});
        write_u32(rdram, object + TB::kTracked, 0);
    }
    // Leaving the released state re-seats the home only if the body ended farther from it than
    // kHomeMove. For example, with kHomeMove 2 and an offset of length 3, the home becomes the
    // world position raised by kHomeRaise on the third axis, with the current rotation. Either
    // way, the object's home fields take the result.
    if (old == TB::kReleased) {
        const Vec3 home = load_vec3(rdram, object + TB::kHome);
        if (length(sub(home, load_vec3(rdram, object + GameObject::kLocalPosition))) > read_f32(rdram, object + TB::kHomeMove)) {
            Vec3 p = load_vec3(rdram, object + GameObject::kWorldPosition);
            p[2] = p[2] + read_f32(rdram, tracking_data::kHomeRaise);
            store_vec3(rdram, object + TB::kHome, p);
            call(rdram, ctx, func_80057D28, {object + GameObject::kWorldRotation, 0, object + TB::kHomeRotation});
        }
        copy_words(rdram, object + GameObject::kHomePosition, object + TB::kHome, 3);
        copy_words(rdram, object + GameObject::kHomeRotation, object + TB::kHomeRotation, 9);
    }
    write_s32(rdram, object + TB::kState, state);
    // The update measures time in a state from this stamp.
    write_f32(rdram, object + TB::kStateTime, game_time(rdram));
    clear_bit31(rdram, object);
    const uint32_t track = read_u32(rdram, object + TB::kTrack);
    // Entering following with a track fills kTrackStart and kTrackPoint from the world position.
    // kTrackPoint is what steering follows and what the update tests to start resting.
    if (state == TB::kFollowing && track != 0) {
        call_with_stack(rdram, ctx, func_80024DB8,
                        {track, object, object + GameObject::kWorldPosition, object + TB::kTrackStart, object + TB::kTrackPoint});
    }
    if (state == TB::kChasing) {
        call(rdram, ctx, func_80050B78, {read_u32(rdram, object + TB::kTracked), object});
        // Hits restart at zero for each chase.
        write_s32(rdram, object + TB::kHits, 0);
    }
    // Resting plays the motion track from kTrackStart. Following and chasing play one entry of the
    // kTimelines array, four bytes apart and indexed by state minus kFollowing. Every other state
    // passes timeline 0. The running handle goes to kRunning.
    uint32_t timeline = 0, start = static_cast<uint32_t>(-1);
    if (state == TB::kResting) {
        timeline = track;
        start = read_u32(rdram, object + TB::kTrackStart);
    } else if (state == TB::kFollowing || state == TB::kChasing) {
        timeline = read_u32(rdram, object + TB::kTimelines + 4u * static_cast<uint32_t>(state - TB::kFollowing));
    }
    call_with_stack(rdram, ctx, func_80024C80,
                    {timeline, object, static_cast<uint32_t>(-1), start, read_u32(rdram, tracking_data::kTimelineRate),
                     object + TB::kRunning});
    // Heading and elevation are re-read from the actual local rotation, so steering approaches
    // from the real orientation, not from stale values.
    call(rdram, ctx, func_80057B38, {object + GameObject::kLocalRotation, object + TB::kHeading, object + TB::kElevation});
    // This clears the previous state's velocity.
    zero_words(rdram, object + TB::kTargetVelocity, 3);
}

// Steering (a0 object, a1 f32 dt), in states 1 and 2: heading and elevation approach the target's,
// the target rotation follows them and the target velocity runs along it at a speed shaped by the
// distance and the angle errors.
GAME_FUNCTION(0x80029F9C, func_80029F9C) {
    const uint32_t object = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const auto state = read_s32(rdram, object + TB::kState);
    // Only following and chasing steer. The force step likewise uses the target fields only in
    // these two states.
    if (state != TB::kFollowing && state != TB::kChasing) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t point = frame.at(0x18);
    uint32_t target, speed, limits, heading_factors, elevation_factors;
    // Following aims at the track point with the object's own follow speed and the data's factor
    // tables. Chasing aims at the target record's point, or at the player object when there is no
    // record, and uses the copied chase tables.
    if (state == TB::kFollowing) {
        target = object + TB::kTrackPoint;
        speed = object + TB::kFollowSpeed;
        limits = object + TB::kFollowLimits;
        heading_factors = tracking_data::kFollowHeadingFactors;
        elevation_factors = tracking_data::kFollowElevationFactors;
    } else {
        const uint32_t record = read_u32(rdram, object + TB::kTargetRecord);
        if (record != 0) {
            call(rdram, ctx, func_8006B430, {record, point});
            target = point;
        } else {
            target = read_u32(rdram, menu_words::kPlayerObject) + GameObject::kWorldPosition;
        }
        speed = object + TB::kChaseSpeed;
        limits = object + TB::kChaseLimits;
        heading_factors = object + TB::kChaseHeadingFactors;
        elevation_factors = object + TB::kChaseElevationFactors;
    }
    const Vec3 d = sub(load_vec3(rdram, target), load_vec3(rdram, object + GameObject::kWorldPosition));
    const float r = length(d);
    // Heading comes from the x and y of the offset, and elevation from z over the horizontal
    // length.
    const float psi = atan2_game(rdram, ctx, d[1], d[0]);
    const float eps = atan2_game(rdram, ctx, d[2], horizontal_length(d));
    const float e_psi = wrap(rdram, ctx, psi - read_f32(rdram, object + TB::kHeading));
    const float e_eps = wrap(rdram, ctx, eps - read_f32(rdram, object + TB::kElevation));
    // The new heading is psi minus the ramp output. An output of 0 snaps straight to psi, while an
    // output equal to e_psi leaves the old heading (wrapped). Elevation works the same way.
    write_f32(rdram, object + TB::kHeading, wrap(rdram, ctx, psi - approach(rdram, ctx, e_psi, dt, object + TB::kHeadingApproach)));
    write_f32(rdram, object + TB::kElevation,
              wrap(rdram, ctx, eps - approach(rdram, ctx, e_eps, dt, object + TB::kElevationApproach)));
    // The target rotation is rebuilt from the updated heading and elevation.
    call_ff(rdram, ctx, func_80057BAC, read_f32(rdram, object + TB::kHeading), read_f32(rdram, object + TB::kElevation),
            {object + TB::kTargetRotation});
    // The distance curve gives the base speed, clamped to the two limit words, and both angle
    // factors shrink it. For example, a curve value of 5 with limits [1, 4] gives 4, and factors
    // 0.5 and 1 then give 2.
    const float v = clamp(quadratic_at(rdram, speed, r), read_f32(rdram, limits), read_f32(rdram, limits + 4)) *
                    factor(rdram, heading_factors, e_psi) * factor(rdram, elevation_factors, e_eps);
    // vec3f_scale reads the first three words of kTargetRotation, so the velocity points along
    // that axis of the target rotation.
    call_f(rdram, ctx, vec3f_scale, v, {object + TB::kTargetRotation, object + TB::kTargetVelocity});
    clear_bit31(rdram, object);
}

// Update (a0 object, a1 f32 dt): the container step, then the state's rule, the state setter and
// the steering.
GAME_FUNCTION(0x8002A2E0, func_8002A2E0) {
    const uint32_t object = a0(ctx), dt = a1(ctx);
    // The container step runs before any state rule.
    call(rdram, ctx, func_8002B78C, {object, dt});
    const float now = game_time(rdram);
    const float since = now - read_f32(rdram, object + TB::kStateTime);
    auto state = read_s32(rdram, object + TB::kState);
    switch (state) {
    case TB::kResting: {
        // Resting ends only when the input mode has its player bit set and the rest time has
        // passed. The negated comparisons also break when a value is NaN.
        if ((read_u32(rdram, input::kInputModeWord) & input::kModePlayer) == 0 || !(since > read_f32(rdram, object + TB::kRestTime))) {
            break;
        }
        const uint32_t actor = call(rdram, ctx, func_8006C7F4);
        if (actor == 0) break;
        const Vec3 own = load_vec3(rdram, object + GameObject::kWorldPosition);
        // The distance test is made in world space against kDetection.
        if (!(length(sub(load_vec3(rdram, actor + GameObject::kWorldPosition), own)) <= read_f32(rdram, object + TB::kDetection))) {
            break;
        }
        StackFrame frame(rdram, ctx, 0x28);
        const uint32_t seen = frame.at(0x18);
        // The actor's position is transformed into the object's own frame. Its heading and
        // elevation there must lie strictly inside both limits, which is a cone in front of the
        // body.
        call(rdram, ctx, func_8001FDB4, {0, object, actor + GameObject::kWorldPosition, seen});
        const Vec3 l = load_vec3(rdram, seen);
        const float h = atan2_game(rdram, ctx, l[1], l[0]);
        const float e = atan2_game(rdram, ctx, l[2], horizontal_length(l));
        if (std::fabs(h) < read_f32(rdram, object + TB::kHeadingLimit) && std::fabs(e) < read_f32(rdram, object + TB::kElevationLimit)) {
            write_u32(rdram, object + TB::kTracked, actor);
            state = TB::kChasing;
        }
        break;
    }
    case TB::kFollowing:
        // Coming within kHomeReached of the track point switches to resting. Otherwise, every
        // kLiftInterval the state time is restamped and func_80081B10 is called with 0.
        if (length(sub(load_vec3(rdram, object + GameObject::kLocalPosition), load_vec3(rdram, object + TB::kTrackPoint))) <
            read_f32(rdram, tracking_data::kHomeReached)) {
            state = TB::kResting;
        } else if (since > read_f32(rdram, tracking_data::kLiftInterval)) {
            write_f32(rdram, object + TB::kStateTime, now);
            call(rdram, ctx, func_80081B10, {object, 0});
        }
        break;
    case TB::kChasing: {
        const Vec3 off = sub(load_vec3(rdram, object + GameObject::kLocalPosition), load_vec3(rdram, object + TB::kHome));
        // The chase ends when the chase time runs out or the horizontal drift from home exceeds
        // kDrift. Height is ignored.
        if (since > read_f32(rdram, object + TB::kChaseTime) || horizontal_length(off) > read_f32(rdram, object + TB::kDrift)) {
            state = TB::kFollowing;
        }
        break;
    }
    // Only the brief stun times out. kStunned falls to the default case and stays until a message
    // changes it.
    case TB::kStunnedBriefly:
        if (since > read_f32(rdram, tracking_data::kBriefStun)) state = TB::kFollowing;
        break;
    case TB::kReleased:
        // Released lasts one update. Going back to following runs the setter's release exit, which
        // may re-seat the home.
        state = TB::kFollowing;
        break;
    default:
        break;
    }
    // The setter always runs, and an unchanged state returns there at once. Steering follows so
    // that it sees the fields the new state set.
    call(rdram, ctx, func_80029D94, {object, static_cast<uint32_t>(state)});
    call(rdram, ctx, func_80029F9C, {object, dt});
}

// Messages (a0 object, a1 message, a2 argument): the container pre-handler first; 2 stuns, 3
// stuns briefly, 28 counts a hit on the tracked actor, 31 and 32 slow or speed the running
// timeline, 37 (released) lets it go.
GAME_FUNCTION(0x8002A564, func_8002A564) {
    const uint32_t object = a0(ctx), message = a1(ctx), argument = a2(ctx);
    // The container pre-handler sees every message before this switch.
    call(rdram, ctx, func_8002BFE4, {object, message, argument});
    auto set = [&](int32_t s) { call(rdram, ctx, func_80029D94, {object, static_cast<uint32_t>(s)}); };
    switch (message) {
    case PropMessage::kPressed:
        set(TB::kStunned);
        break;
    case PropMessage::kStun:
        set(TB::kStunnedBriefly);
        break;
    case PropMessage::kLaunched:
        // The argument record must carry the tracked actor at 0x18 and this object at 4. Once the
        // count reaches kHitsToEnd, the body goes back to following.
        if (read_u32(rdram, argument + 0x18) == read_u32(rdram, object + TB::kTracked) && read_u32(rdram, argument + 4) == object) {
            const int32_t hits = read_s32(rdram, object + TB::kHits) + 1;
            write_s32(rdram, object + TB::kHits, hits);
            if (hits >= read_s32(rdram, object + TB::kHitsToEnd)) set(TB::kFollowing);
        }
        break;
    case PropMessage::kSlowTimeline:
    case PropMessage::kSpeedTimeline: {
        const uint32_t running = read_u32(rdram, object + TB::kRunning);
        // Timeline messages count only when addressed to this object and a timeline is running.
        // Slow sets rate 0, and speed sets the data's kSpeedRate.
        if (read_u32(rdram, argument + 4) == object && running != 0) {
            const float rate = message == PropMessage::kSlowTimeline ? 0.0f : read_f32(rdram, tracking_data::kSpeedRate);
            call_with_stack(rdram, ctx, func_80024938, {running, object, 1, f32_bits(0.0f), f32_bits(rate)});
        }
        break;
    }
    case PropMessage::kReleased:
        if (read_u32(rdram, argument + 4) == object) set(TB::kReleased);
        break;
    default:
        break;
    }
}

// World-step force (a0 object, a1 f32 dt): in states 1 and 2 pushed towards the target velocity
// and turned towards the target rotation; otherwise the default force.
GAME_FUNCTION(0x8002A690, func_8002A690) {
    const uint32_t object = a0(ctx), dt = a1(ctx);
    const auto state = read_s32(rdram, object + TB::kState);
    if (state != TB::kFollowing && state != TB::kChasing) {
        // All other states use the default force.
        call(rdram, ctx, func_8008080C, {object, dt});
        return;
    }
    // The body is pushed towards the target velocity through its velocity damper.
    call_with_stack(rdram, ctx, func_80080500,
                    {object, 0, 0, object + TB::kTargetVelocity, read_u32(rdram, object + PhysicsBody::kVelocityDamper), dt});
    // A rotation spring turns the body towards the target rotation, with the zero vector and the
    // angular damper as the remaining arguments.
    call_with_stack(rdram, ctx, func_80080684,
                    {object, object + TB::kTargetRotation, read_u32(rdram, object + PhysicsBody::kRotationSpring),
                     math_data::kZeroVector, read_u32(rdram, object + PhysicsBody::kAngularDamper), dt});
}

// Setter hook (a0 object, a1 flag): the park pass; 1 for a non-zero flag; a restore while
// following stamps the state time afresh.
GAME_FUNCTION(0x8002A728, func_8002A728) {
    const uint32_t object = a0(ctx), flag = a1(ctx);
    // The park pass always runs first.
    call(rdram, ctx, func_8009A674, {object, flag});
    // A restore with flag 0 while following restarts the state time, so the lift interval counts
    // from the restore.
    if (flag == 0 && read_s32(rdram, object + TB::kState) == TB::kFollowing) {
        write_f32(rdram, object + TB::kStateTime, game_time(rdram));
    }
    // The result is 1 for any non-zero flag and 0 otherwise.
    set_v0(ctx, flag != 0 ? 1 : 0);
}
