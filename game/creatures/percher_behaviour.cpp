// The perching creature's behaviour: it roams its home circle, runs from the player and from
// moving objects, walks to objects lying still, jumps onto the nearest free perch and sinks onto
// it, and waits while other code holds it. Fixed states (8 to 10) move the body by set velocities.
#include "percher_private.h"

#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/transform.h"
#include "quorix_game/vehicles.h"
#include "quorix_game/world.h"

using namespace quorix::game;
using namespace quorix::game::percher;
namespace D = percher_data;

namespace {

kit::Vec3 position_of(const uint8_t* rdram, uint32_t object) { return kit::load_vec3(rdram, object + GameObject::kWorldPosition); }
void set_velocity(uint8_t* rdram, mivora_context* ctx, uint32_t creature, float x, float y, float z) {
    call(rdram, ctx, obj_set_velocity_xyz, {creature, f32_bits(x), f32_bits(y), f32_bits(z)});
}
void clear_body_flag(uint8_t* rdram, uint32_t creature, uint32_t bit) {
    write_u32(rdram, creature + PhysicsBody::kSolverFlags, read_u32(rdram, creature + PhysicsBody::kSolverFlags) & ~bit);
}
float angle_of(uint8_t* rdram, mivora_context* ctx, float y, float x) { return kit::call_ff(rdram, ctx, func_8009990C, y, x); }

// After claiming a perch: sound 18 while another perch is still free, 21 for the last one.
void perching_sound(uint8_t* rdram, mivora_context* ctx) {
    bool free_left = false;
    for (uint32_t p = read_u32(rdram, D::kPerchList); p != 0; p = read_u32(rdram, p + CreaturePerch::kNext)) {
        if (read_u32(rdram, p + CreaturePerch::kOccupant) == 0) free_left = true;
    }
    plain_sound(rdram, ctx, free_left ? C::kPerchSound : C::kLastPerchSound);
}

// The jump from the foot to the perch: a horizontal speed that grows with the distance up to a
// reach, the vertical speed that lands on the perch's height under the world's gravity.
void jump(uint8_t* rdram, mivora_context* ctx, uint32_t creature, uint32_t perch) {
    // The foot is one of the creature's local points, each 12 bytes (three floats) from the start
    // of the table, picked by the foot index and added to the world position.
    const uint32_t local = read_u32(rdram, creature + C::kLocalPoints) + 12u * static_cast<uint32_t>(read_s32(rdram, creature + C::kFoot));
    const kit::Vec3 f = kit::add(position_of(rdram, creature), kit::load_vec3(rdram, local));
    const kit::Vec3 p = perch_position(rdram, perch);
    const float dx = p[0] - f[0], dy = p[1] - f[1];
    const float l = std::sqrt(dx * dx + dy * dy);
    const float h = p[2] - f[2];
    const float reach = read_f32(rdram, D::kJumpReach), far_speed = read_f32(rdram, D::kJumpFarSpeed);
    // The horizontal speed blends two rates by distance: with c = min(l, reach), speed = c * near
    // + (reach - c) * far, so at l = 0 it is reach * far and from l = reach on it stays reach *
    // near. For reach 10 and l 4 it is 4 * near + 6 * far.
    const float c = l < reach ? l : reach;
    const float speed = c * read_f32(rdram, D::kJumpNearSpeed) + (reach - c) * far_speed;
    // The flight time is the horizontal distance over that speed.
    const float t = l / speed;
    // A time at or below the minimum, or a NaN from 0 / 0, launches nothing and leaves the
    // velocity as it was.
    if (!(t > read_f32(rdram, D::kJumpMinimumTime))) return;
    // The gravity term uses only the world gravity's third component, scaled by two data factors
    // and by the far speed.
    const float g = read_f32(rdram, kit::world_of(rdram, creature) + GameWorld::kGravity + 8) * read_f32(rdram, D::kJumpGravity) * far_speed;
    // The vertical speed solves vz * t + g * t * t = h, so the body reaches the perch height after
    // time t: with h = 1, t = 0.5 and g = -4, vz = (1 + 1) / 0.5 = 4, and 4 * 0.5 - 4 * 0.25 = 1.
    set_velocity(rdram, ctx, creature, speed * dx / l, speed * dy / l, (h - t * t * g) / t);
}

// The nearest free perch strictly within the search distance, or 0.
uint32_t nearest_free_perch(const uint8_t* rdram, uint32_t creature) {
    const kit::Vec3 here = position_of(rdram, creature);
    // The search distance is the starting best, so a perch exactly at that distance, or farther,
    // is never returned.
    float best = read_f32(rdram, D::kPerchSearch);
    uint32_t found = 0;
    for (uint32_t p = read_u32(rdram, D::kPerchList); p != 0; p = read_u32(rdram, p + CreaturePerch::kNext)) {
        if (read_u32(rdram, p + CreaturePerch::kOccupant) != 0) continue;
        const float d = kit::length(kit::sub(perch_position(rdram, p), here));
        // The strict comparison keeps the earlier perch in the list when two lie at the same
        // distance.
        if (d < best) {
            best = d;
            found = p;
        }
    }
    return found;
}

// The first decision, from the state the creature is in. `chosen`/`moving` are set when it picks
// the player to run from.
int32_t first_decision(uint8_t* rdram, mivora_context* ctx, uint32_t creature, float dt, float d, bool alert, bool held,
                       uint32_t& chosen, bool& moving) {
    const int32_t s = state_of(rdram, creature);
    const uint32_t perch = read_u32(rdram, creature + C::kPerch);
    switch (s) {
    case C::kIdle:
    case C::kWander:
    case C::kApproach:
    case C::kFlee:
    case C::kInspect:
        // Being held wins over the alert, and the alert wins over fleeing from the player.
        if (held) return C::kHeld;
        if (alert) return C::kAlert;
        if (d < read_f32(rdram, D::kFleeDistance)) {
            chosen = player_object(rdram);
            moving = true;
            return C::kFlee;
        }
        return s;
    case C::kToPerch:
        if (held) {
            // A held creature gives up the perch it was aiming at.
            write_u32(rdram, creature + C::kPerch, 0);
            return C::kHeld;
        }
        // A creature aiming at no perch has nothing to sit on: it roams again.
        if (perch == 0) return C::kWander;
        // The perch counts as taken only by another creature: one already holding this creature
        // still lets it go on.
        if (const uint32_t occupant = read_u32(rdram, perch + CreaturePerch::kOccupant); occupant != 0 && occupant != creature) {
            return C::kWander;
        }
        // A pending jump request launches the creature once and is cleared, so the next step does
        // not jump again.
        if (read_s32(rdram, creature + C::kJumpRequest) != 0) {
            jump(rdram, ctx, creature, perch);
            write_s32(rdram, creature + C::kJumpRequest, 0);
            return s;
        }
        // The perch is claimed only when the creature stands upright enough and its foot is within
        // reach of the perch. The occupant is written here, before the sound, so the free-perch
        // count in perching_sound already leaves this perch out.
        if (read_f32(rdram, creature + C::kUpright) > read_f32(rdram, D::kPerchUpright) &&
            kit::length(kit::sub(foot_in_world(rdram, creature), perch_position(rdram, perch))) < read_f32(rdram, D::kPerchReach)) {
            write_u32(rdram, perch + CreaturePerch::kOccupant, creature);
            perching_sound(rdram, ctx);
            return C::kSink;
        }
        return s;
    case C::kAlert:
        if (held) return C::kHeld;
        if (!alert) return C::kWander;
        if (read_f32(rdram, creature + C::kUpright) > read_f32(rdram, D::kHomeUpright) &&
            kit::length(kit::sub(foot_in_world(rdram, creature), kit::load_vec3(rdram, creature + C::kHomePoint))) <
                read_f32(rdram, D::kHomeReach)) {
            return C::kSink;
        }
        return s;
    case C::kSink: {
        if (!alert && !held) return C::kRise;
        // The floor is the perch's height when a perch is set, otherwise the home point's height.
        const float floor_z = perch != 0 ? read_f32(rdram, perch + CreaturePerch::kPosition + 8) : read_f32(rdram, creature + C::kHomePoint + 8);
        // r is the vertical speed that would reach the floor within this one step. With the floor
        // at 0, the body at 0.5 and dt = 0.05, r = -10.
        const float r = (floor_z - read_f32(rdram, creature + GameObject::kWorldPosition + 8)) / dt;
        // Once the floor is close enough that r rises above the settle rate, the creature counts
        // as perched.
        if (r > read_f32(rdram, D::kSettleRate)) return C::kPerched;
        const float sink_floor = read_f32(rdram, D::kSinkFloor);
        // The sinking speed is r, but never below the sink floor: with r = -10 and a floor of -5,
        // the body sinks at -5.
        set_velocity(rdram, ctx, creature, 0.0f, 0.0f, r > sink_floor ? r : sink_floor);
        return s;
    }
    case C::kRise:
        if (alert || held) return C::kSink;
        // The rise ends once the foot is above the home point's height.
        if (foot_in_world(rdram, creature)[2] > read_f32(rdram, creature + C::kHomePoint + 8)) return C::kWander;
        return s;
    case C::kPerched:
        if (!alert && !held) return C::kRise;
        return s;
    default:
        return s;
    }
}

// One round of the second decision from state s: the state it names (s to stop), or -1 when it
// entered a state itself and the decisions end.
int32_t second_decision(uint8_t* rdram, mivora_context* ctx, uint32_t creature, int32_t s, uint32_t& chosen, bool moving) {
    switch (s) {
    case C::kIdle:
    case C::kWander:
        // A moving object seen by the target picker always turns these states into fleeing.
        if (moving) return C::kFlee;
        if (chosen == 0) {
            // With no target, one roll out of the percentage range picks wandering or idling. The
            // state is entered here directly, and -1 tells the caller's loop to stop.
            const int32_t next = static_cast<int32_t>(random_below(rdram, ctx, C::kPercent)) < C::kWanderChance ? C::kWander : C::kIdle;
            call(rdram, ctx, func_80078790, {creature, static_cast<uint32_t>(next), 0});
            return -1;
        }
        return C::kApproach;
    case C::kApproach: {
        if (moving) return C::kFlee;
        if (chosen == 0) return C::kWander;
        // Mostly the creature keeps walking to the object it was after.
        if (static_cast<int32_t>(random_below(rdram, ctx, C::kPercent)) >= C::kKeepTargetFrom) chosen = read_u32(rdram, creature + C::kTarget);
        const float d = kit::length(kit::sub(position_of(rdram, chosen), position_of(rdram, creature)));
        // The creature inspects once its distance to the object is under that object's bounding
        // radius plus a margin.
        if (d < read_f32(rdram, chosen + PhysicsBody::kBoundingRadius) + read_f32(rdram, D::kInspectMargin)) return C::kInspect;
        return C::kApproach;
    }
    case C::kFlee:
        return moving ? C::kFlee : C::kWander;
    case C::kInspect:
        if (moving) return C::kFlee;
        // A roll below the threshold ends the inspection; otherwise it goes on with the stored
        // target.
        if (static_cast<int32_t>(random_below(rdram, ctx, C::kPercent)) < C::kLeaveInspectBelow) return C::kWander;
        chosen = read_u32(rdram, creature + C::kTarget);
        return C::kInspect;
    case C::kHeld:
        // The hold ends only when the flags under the rest mask equal the resting flag exactly.
        if ((read_u32(rdram, creature + GameObject::kFlags) & C::kRestMask) == C::kFlagResting) return C::kWander;
        return C::kHeld;
    default:
        return s;
    }
}

// Keeps the steering inside the home circle over the interval.
void keep_home(uint8_t* rdram, mivora_context* ctx, uint32_t creature, float interval, uint32_t steering) {
    call_with_stack(rdram, ctx, func_80038468,
                    {creature + GameObject::kHomePosition, read_u32(rdram, creature + C::kHomeRadius),
                     creature + GameObject::kWorldPosition, f32_bits(interval), steering});
}

} // namespace

// Update: the random call while the call flag is up (once per raising), the behaviour, then the
// hold record's word: 1 while the creature is held and button 0x2000 is not.
GAME_FUNCTION(0x80079D6C, func_80079D6C) {
    const uint32_t creature = a0(ctx), step = a1(ctx);
    const uint32_t flags = read_u32(rdram, creature + GameObject::kFlags);
    // The latch lets one call sound play per raising of the call flag. Clearing it while the flag
    // is down arms it for the next raising.
    if ((flags & C::kFlagCall) != 0) {
        if (read_s32(rdram, creature + C::kSoundLatch) == 0) {
            const uint32_t i = random_below(rdram, ctx, C::kCallSounds);
            // The sound table holds 4-byte entries; the index is drawn below the table's count.
            plain_sound(rdram, ctx, read_u32(rdram, D::kCallSounds + 4 * i));
            write_s32(rdram, creature + C::kSoundLatch, 1);
        }
    } else {
        write_s32(rdram, creature + C::kSoundLatch, 0);
    }
    // The behaviour step runs before the hold word is written, so that word reflects the flags as
    // they stand after this step's decisions.
    call(rdram, ctx, func_800789A8, {creature, step});
    if (const uint32_t record = read_u32(rdram, creature + C::kHoldRecord); record != 0) {
        const bool held = (read_u32(rdram, creature + GameObject::kFlags) & C::kFlagHold) != 0;
        const bool button = (read_u16(rdram, input::kLiveController + ControllerState::kHeld) & C::kReleaseButton) != 0;
        write_u32(rdram, record + C::kHoldRecordWord, held && !button ? 1 : 0);
    }
}

// Target picker: the nearest moving object in reach (it wins over still ones), else one still
// object inside the home circle chosen uniformly (each later one replaces the choice with
// chance 1/n). The creature itself, the player and bodies not free to move are skipped.
GAME_FUNCTION(0x8007855C, func_8007855C) {
    const uint32_t creature = a0(ctx), object_out = a1(ctx), moving_out = a2(ctx);
    const uint32_t world = kit::world_of(rdram, creature), hero = player_object(rdram);
    const int32_t count = read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount);
    const uint32_t array = read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray);
    const kit::Vec3 here = position_of(rdram, creature), centre = kit::load_vec3(rdram, creature + GameObject::kHomePosition);
    const float radius = read_f32(rdram, creature + C::kHomeRadius);
    const float still = read_f32(rdram, D::kStillSpeed), reach = read_f32(rdram, D::kMovingReach);
    float best = read_f32(rdram, D::kNearestStart);
    uint32_t chosen = 0, candidates = 0;
    bool moving = false;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t o = read_u32(rdram, array + 4u * static_cast<uint32_t>(i));
        if (o == creature || o == hero || read_u32(rdram, o + PhysicsBody::kLinearMode) != PhysicsBody::kModeFree) continue;
        const kit::Vec3 v = kit::load_vec3(rdram, o + GameObject::kVelocity);
        const kit::Vec3 p = position_of(rdram, o);
        // Speed is compared squared: the dot of the velocity with itself against the still
        // threshold.
        if (kit::dot(v, v) < still) {
            // Once a moving object has been found, still ones are no longer counted. A still
            // choice made earlier is overwritten by the moving one.
            if (moving) continue;
            const kit::Vec3 off = kit::sub(p, centre);
            if (kit::dot(off, off) <= radius * radius) {
                candidates++;
                // Candidate n replaces the choice when a draw below n is 0, that is with chance 1
                // / n. This leaves each of the still candidates chosen with equal chance.
                if (random_below(rdram, ctx, candidates) == 0) chosen = o;
            }
        } else {
            const kit::Vec3 off = kit::sub(p, here);
            const float d2 = kit::dot(off, off);
            // The squared distance is tested against the reach value as stored, and against the
            // best squared distance so far.
            if (d2 <= reach && d2 < best) {
                chosen = o;
                moving = true;
                best = d2;
            }
        }
    }
    write_u32(rdram, object_out, chosen);
    write_u32(rdram, moving_out, moving ? 1 : 0);
}

// Enters a state: crossing between the free states and the fixed ones (8 and up) fixes or frees
// the body, then the state's own entry action; the state and its target are stored.
GAME_FUNCTION(0x80078790, func_80078790) {
    const uint32_t creature = a0(ctx), target = a2(ctx);
    const int32_t s = static_cast<int32_t>(a1(ctx));
    const int32_t current = state_of(rdram, creature);
    const bool fixed = s >= C::kFirstFixedState;
    // Only a crossing between the roaming and fixed ranges changes the body's free flag, its
    // linear and angular modes and its rest state. Moves inside one range leave them alone.
    if (fixed != (current >= C::kFirstFixedState)) {
        uint32_t flags = read_u32(rdram, creature + PhysicsBody::kSolverFlags);
        const uint32_t mode = fixed ? PhysicsBody::kModeLocked : PhysicsBody::kModeFree;
        write_u32(rdram, creature + PhysicsBody::kSolverFlags, fixed ? flags & ~C::kBodyFree : flags | C::kBodyFree);
        call_with_stack(rdram, ctx, func_80081FB8, {creature, mode, 0, mode, 0});
        call(rdram, ctx, func_800836F0,
             {creature, static_cast<uint32_t>(fixed ? PhysicsBody::kStateOther : PhysicsBody::kStateFreeResting)});
    }
    // Re-entering the current state skips the entry action, so its sound and velocity are not
    // restarted, but the state, target and roaming flags below are still written.
    if (s != current) {
        // Each real change of state clears the planned flag.
        clear_body_flag(rdram, creature, C::kBodyPlanned);
        switch (s) {
        case C::kWander:
        case C::kHeld:
            write_u32(rdram, creature + C::kPerch, 0);
            break;
        case C::kFlee:
            object_sound(rdram, ctx, creature, C::kFleeSound, 0, D::kSoundFar, D::kSoundNear, D::kSoundNear);
            break;
        case C::kSink:
            set_velocity(rdram, ctx, creature, 0.0f, 0.0f, C::kSinkSpeed);
            call(rdram, ctx, obj_set_angular_velocity_xyz, {creature, f32_bits(0.0f), f32_bits(0.0f), f32_bits(C::kSinkSpin)});
            object_sound(rdram, ctx, creature, C::kSinkSound, 0, D::kSoundFar, D::kSoundNear, D::kSoundNear);
            break;
        case C::kRise:
            set_velocity(rdram, ctx, creature, 0.0f, 0.0f, read_f32(rdram, D::kRiseSpeed));
            call(rdram, ctx, obj_set_angular_velocity_xyz, {creature, f32_bits(0.0f), f32_bits(0.0f), f32_bits(C::kRiseSpin)});
            object_sound(rdram, ctx, creature, C::kRiseSound, 0, D::kRiseSoundFar, D::kRiseSpeed, D::kRiseSpeed);
            break;
        case C::kPerched:
            call_class_slot(rdram, ctx, creature, ObjectClass::kSetVelocity, {math_data::kZeroVector});
            break;
        default:
            break;
        }
    }
    write_s32(rdram, creature + C::kState, s);
    write_u32(rdram, creature + C::kTarget, target);
    // The other roaming bit is always cleared. The roaming bit is set only for states below the
    // fixed ones.
    uint32_t flags = read_u32(rdram, creature + PhysicsBody::kSolverFlags) & ~C::kBodyRoamingOther;
    write_u32(rdram, creature + PhysicsBody::kSolverFlags, fixed ? flags & ~C::kBodyRoaming : flags | C::kBodyRoaming);
}

// Behaviour step: the body's update, the player's distance and the alert, the first decision
// from the state; then, once the decision time has come or the state changed, a target and a
// perch, the home drift, the second decision, and a new plan: steering, heading, tilt and the
// time of the next decision.
GAME_FUNCTION(0x800789A8, func_800789A8) {
    const uint32_t creature = a0(ctx), step = a1(ctx);
    const float dt = bits_f32(step);
    call(rdram, ctx, func_80080E80, {creature, step});

    const uint32_t hero = player_object(rdram);
    const kit::Vec3 here = position_of(rdram, creature);
    kit::Vec3 p;
    float d;
    // With no player, the player is taken to lie along +X at a fixed distance.
    if (hero == 0) {
        d = read_f32(rdram, D::kNoPlayerDistance);
        p = kit::scale(kit::load_vec3(rdram, kit::kUnitX), d);
    } else {
        p = kit::sub(position_of(rdram, hero), here);
        d = kit::length(p);
        // A player too far above or below replaces the distance with a set value, whatever the
        // horizontal distance.
        if (std::fabs(p[2]) > read_f32(rdram, D::kHeightLimit)) d = read_f32(rdram, D::kAboveDistance);
    }
    const int32_t s = state_of(rdram, creature);
    // The alert is raised both when the player is very near and when it is beyond the far
    // distance.
    bool alert = d < read_f32(rdram, D::kAlertNear) || d > read_f32(rdram, D::kAlertFar);
    if (s >= C::kFirstFixedState) {
        const uint32_t perch = read_u32(rdram, creature + C::kPerch);
        // In the fixed states the creature also stays alert while it has a perch, or while the
        // player is within a further distance.
        alert = alert || perch != 0 || d < read_f32(rdram, D::kAlertNoPerch);
    }
    const bool held = (read_u32(rdram, creature + GameObject::kFlags) & C::kFlagHold) != 0;

    uint32_t chosen = 0;
    bool moving = false;
    int32_t next = first_decision(rdram, ctx, creature, dt, d, alert, held, chosen, moving);
    const float now = game_time(rdram);
    // Without a change of state, nothing is replanned until the stored decision time is reached.
    if (next == s && now < read_f32(rdram, creature + C::kNextDecision)) return;

    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t picked = frame.at(0x10), picked_moving = frame.at(0x14), steering = frame.at(0x18);
    // When the first decision has already chosen to flee from the player, the picker is skipped,
    // so the player stays the target.
    if (!(next == C::kFlee && moving)) {
        call(rdram, ctx, func_8007855C, {creature, picked, picked_moving});
        chosen = read_u32(rdram, picked);
        moving = read_u32(rdram, picked_moving) != 0;
    }
    // Any roaming state except heading to a perch is replaced by heading to the nearest free perch
    // when one is in range.
    if (next < C::kFirstFixedState && next != C::kToPerch) {
        if (const uint32_t perch = nearest_free_perch(rdram, creature); perch != 0) {
            write_u32(rdram, creature + C::kPerch, perch);
            next = C::kToPerch;
        }
    }

    const kit::Vec3 home_point = kit::load_vec3(rdram, creature + C::kHomePoint);
    // When the home point lies horizontally farther from the home position than the home radius
    // plus a drift margin, the home position is reset to the home point.
    if (kit::horizontal_length(kit::sub(home_point, kit::load_vec3(rdram, creature + GameObject::kHomePosition))) >
        read_f32(rdram, creature + C::kHomeRadius) + read_f32(rdram, D::kHomeDrift)) {
        kit::copy_words(rdram, creature + GameObject::kHomePosition, creature + C::kHomePoint, 3);
    }

    // The second decision runs from the first decision's state until it names the state it is in.
    call(rdram, ctx, func_80078790, {creature, static_cast<uint32_t>(next), chosen});
    for (int32_t at = next;;) {
        // The loop stops when a round names its own state or enters one itself (-1); each other
        // named state is entered and fed to the next round.
        const int32_t then = second_decision(rdram, ctx, creature, at, chosen, moving);
        if (then < 0 || then == at) break;
        call(rdram, ctx, func_80078790, {creature, static_cast<uint32_t>(then), chosen});
        at = then;
    }

    // The final choice overwrites the target that the state entries stored.
    write_u32(rdram, creature + C::kTarget, chosen);
    const float interval = random_between(rdram, ctx, D::kIntervalLow, D::kIntervalHigh);
    // The steering starts at zero, so states with no plan below leave the creature still.
    kit::store_vec3(rdram, steering, {0.0f, 0.0f, 0.0f});
    const int32_t state = state_of(rdram, creature);
    const uint32_t target = read_u32(rdram, creature + C::kTarget);
    auto head_along_steering = [&] {
        write_f32(rdram, creature + C::kHeading, angle_of(rdram, ctx, read_f32(rdram, steering + 4), read_f32(rdram, steering)));
    };
    switch (state) {
    case C::kIdle:
        write_f32(rdram, creature + C::kHeading, random_between(rdram, ctx, D::kIdleHeadingLow, D::kIdleHeadingHigh));
        write_f32(rdram, creature + C::kTilt, random_between(rdram, ctx, D::kTiltLow, D::kTiltHigh));
        clear_body_flag(rdram, creature, C::kBodyPlanned);
        break;
    case C::kWander: {
        // Wandering turns by a random amount from the previous step's steering direction, at a
        // random speed.
        const float a = angle_of(rdram, ctx, read_f32(rdram, creature + C::kSteering + 4), read_f32(rdram, creature + C::kSteering)) +
                        random_between(rdram, ctx, D::kWanderTurnLow, D::kWanderTurnHigh);
        const float speed = random_between(rdram, ctx, D::kWanderSpeedLow, D::kWanderSpeedHigh);
        call(rdram, ctx, func_8009A85C, {steering, f32_bits(a), f32_bits(speed), f32_bits(0.0f)});
        keep_home(rdram, ctx, creature, interval, steering);
        head_along_steering();
        break;
    }
    case C::kApproach: {
        const kit::Vec3 v = kit::sub(position_of(rdram, target), here);
        const float l = kit::horizontal_length(v);
        if (l > read_f32(rdram, D::kApproachMinimum)) {
            const float r = random_between(rdram, ctx, D::kApproachSpeedLow, D::kApproachSpeedHigh);
            kit::store_vec3(rdram, steering, {v[0] * r / l, v[1] * r / l, 0.0f * r / l});
            head_along_steering();
        }
        break;
    }
    case C::kFlee: {
        const kit::Vec3 v = kit::sub(here, position_of(rdram, target));
        kit::store_vec3(rdram, steering, {v[0], v[1], 0.0f});
        // When the flee direction has no length, the safe normalize falls back to the unit X
        // vector passed to it.
        call(rdram, ctx, vec3f_safe_normalize, {steering, kit::kUnitX});
        kit::store_vec3(rdram, steering, kit::scale(kit::load_vec3(rdram, steering), read_f32(rdram, D::kFleeSpeed)));
        keep_home(rdram, ctx, creature, interval, steering);
        head_along_steering();
        break;
    }
    case C::kToPerch: {
        const kit::Vec3 v = kit::sub(perch_position(rdram, read_u32(rdram, creature + C::kPerch)), here);
        kit::store_vec3(rdram, steering, {v[0], v[1], 0.0f});
        const float l = kit::call_for_f0(rdram, ctx, vec3f_safe_normalize, {steering, kit::kUnitX});
        // The wanted speed covers the remaining horizontal distance in one step, capped: with 0.3
        // left and dt = 0.05 it is 6, and a cap of 4 gives 4.
        const float cap = read_f32(rdram, D::kPerchSpeed), wanted = l / dt;
        kit::store_vec3(rdram, steering, kit::scale(kit::load_vec3(rdram, steering), wanted < cap ? wanted : cap));
        head_along_steering();
        break;
    }
    case C::kInspect: {
        const kit::Vec3 v = kit::sub(position_of(rdram, target), here);
        write_f32(rdram, creature + C::kHeading, angle_of(rdram, ctx, v[1], v[0]));
        write_f32(rdram, creature + C::kTilt, random_between(rdram, ctx, D::kTiltLow, D::kTiltHigh));
        clear_body_flag(rdram, creature, C::kBodyPlanned);
        break;
    }
    case C::kPerched:
        // A perched creature faces the player, using the offset worked out above, which is +X when
        // there is no player.
        write_f32(rdram, creature + C::kHeading, angle_of(rdram, ctx, p[1], p[0]));
        break;
    default:
        break;
    }
    // The next decision waits the random interval that keep_home also used.
    write_f32(rdram, creature + C::kNextDecision, now + interval);
    kit::copy_words(rdram, creature + C::kSteering, steering, 3);

    if (state == C::kWander || state == C::kApproach || state == C::kFlee) {
        // In the moving states the tilt grows with the steering speed.
        float x = kit::length(kit::load_vec3(rdram, steering)) * read_f32(rdram, D::kTiltPerSpeed);
        if (x > read_f32(rdram, D::kTiltSpeedLimit)) x = 0.0f;   // the game drops to 0, not to the limit
        write_f32(rdram, creature + C::kTilt, read_f32(rdram, D::kTiltScale) * x);
    } else if (state != C::kIdle && state != C::kInspect) {
        write_f32(rdram, creature + C::kTilt, 0.0f);
    }
}
