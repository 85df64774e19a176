// The catchable hopper: a rebound body living around a home point. Alone it hops in place and
// now and then runs a series of jumps inside its home circle; it hops towards a player who comes
// near, then rolls away; touched while rolling it lands in the player's hands, follows his
// orientation while carried, and is dropped when carried too far from home.
#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/creatures.h"
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/player.h"
#include "quorix_game/sound.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

using namespace quorix::game;
namespace H = CatchableHopper;
namespace D = hopper_data;

namespace {

// Reads both bounds as floats from the given data addresses and returns func_80098ED4's float
// result for that pair.
float random_between(uint8_t* rdram, mivora_context* ctx, uint32_t low, uint32_t high) {
    return kit::call_ff(rdram, ctx, func_80098ED4, read_f32(rdram, low), read_f32(rdram, high));
}
float wrap_angle(uint8_t* rdram, mivora_context* ctx, float a) { return kit::call_f(rdram, ctx, func_80098900, a); }


// Both helpers measure the difference b to a: this one through kit::horizontal_length, the next
// through kit::length.
float horizontal_distance(const kit::Vec3& a, const kit::Vec3& b) { return kit::horizontal_length(kit::sub(a, b)); }
float distance(const kit::Vec3& a, const kit::Vec3& b) { return kit::length(kit::sub(a, b)); }

// Whether the running timeline of the current definition has ended. A hopper without a current
// definition counts its timeline as ended (mended: the game read the list of address 0).
bool timeline_ended(const uint8_t* rdram, uint32_t hopper) {
    const uint32_t definition = read_u32(rdram, hopper + H::kCurrent);
    // With no definition there is nothing playing, so callers such as the picked-up state move on
    // at once.
    if (definition == 0) return true;
    const uint32_t record = read_u32(rdram, definition + TimelineDefinition::kRecords);
    // Only the definition's first record is checked: the timeline counts as ended when that record
    // is absent or its rate is exactly 0.
    return record == 0 || read_f32(rdram, record + TimelineRecord::kRate) == 0.0f;
}

// The notice test: the player near the hopper and inside its home circle.
bool notices(const uint8_t* rdram, uint32_t hopper, float d) {
    const uint32_t hero = player_object(rdram);
    // The negated compare means a NaN distance never notices; update passes a far-away constant
    // when there is no free player.
    if (hero == 0 || !(d < read_f32(rdram, hopper + H::kNoticeDistance))) return false;
    // The circle test uses the player's position against home, not the hopper's, so a player
    // standing outside the home circle is ignored however close.
    return horizontal_distance(kit::load_vec3(rdram, hero + GameObject::kWorldPosition), kit::load_vec3(rdram, hopper + H::kHome)) <
           read_f32(rdram, hopper + H::kHomeRadius);
}

// A jump of the run: a random heading near the current one, landing kept inside the home circle.
void jump(uint8_t* rdram, mivora_context* ctx, uint32_t hopper) {
    // The new angle is the current heading plus a random turn, wrapped by func_80098900.
    const float a = wrap_angle(rdram, ctx, read_f32(rdram, hopper + H::kHeading) + random_between(rdram, ctx, D::kJumpTurnLow, D::kJumpTurnHigh));
    const float h = random_between(rdram, ctx, D::kJumpSpeedLow, D::kJumpTurnHigh);
    const float z = random_between(rdram, ctx, D::kJumpLiftLow, D::kJumpLiftHigh);
    // v is scratch space at offset 16 of a 32-byte stack frame; func_8009A85C fills it from the
    // angle, speed and lift.
    StackFrame frame(rdram, ctx, 32);
    const uint32_t v = frame.at(16);
    call(rdram, ctx, func_8009A85C, {v, f32_bits(a), f32_bits(h), f32_bits(z)});
    // Only the third word of the world's gravity (offset +8) is used, the same component the lift
    // is set on.
    const float gravity = read_f32(rdram, kit::world_of(rdram, hopper) + GameWorld::kGravity + 8);
    // Worked case: lift 5, factor 2, gravity 10 gives a flight time of 1.0, handed on with the
    // home circle.
    const float flight = z * read_f32(rdram, D::kFlightFactor) / gravity;
    // v is passed last and read again afterwards, so whatever this call leaves in v is what the
    // heading and the velocity use.
    call_with_stack(rdram, ctx, func_80038468,
                    {hopper + H::kHome, read_u32(rdram, hopper + H::kHomeRadius), hopper + GameObject::kWorldPosition, f32_bits(flight), v});
    // The heading is rederived from v's second and first words, so it follows the velocity
    // actually applied rather than the angle a.
    write_f32(rdram, hopper + H::kHeading, kit::call_ff(rdram, ctx, func_8009990C, read_f32(rdram, v + 4), read_f32(rdram, v)));
    call_class_slot(rdram, ctx, hopper, ObjectClass::kSetVelocity, {v});
    // Zeroing the strength clears the pending rebound, so the next update runs the support test.
    write_f32(rdram, hopper + ReboundBody::kStrength, 0.0f);
}

} // namespace

// Load: state 0 and the tuning fields, the rebound curves, the model, and the four timelines.
GAME_FUNCTION(0x80055D14, func_80055D14) {
    const uint32_t hopper = a0(ctx), record = a1(ctx);
    // State is written directly, not through the state setter, so no entry action or timeline runs
    // at load; kCurrent 0 tells the setter nothing is playing.
    write_s32(rdram, hopper + H::kState, H::kIdle);
    write_u32(rdram, hopper + H::kCurrent, 0);
    const std::pair<uint32_t, uint32_t> tuning[] = {
        {H::kHomeRadius, D::kHomeRadius}, {H::kIdleTime, D::kIdleTime},       {H::kRecoverTime, D::kHomeRadius},
        {H::kHopSpeed, D::kHopSpeed},     {H::kNoticeDistance, D::kNoticeDistance}, {H::kRollTime, D::kRollTime},
        {H::kRollSpeed, D::kRollSpeed},   {H::kCarryAngle, D::kCarryAngle}};
    // Each pair copies a raw 32-bit word from a data address into the field, so float constants
    // keep their bits.
    for (const auto& [field, constant] : tuning) write_u32(rdram, hopper + field, read_u32(rdram, constant));
    // Both chances are compared in update against func_80098E68(0, 100).
    write_s32(rdram, hopper + H::kRunChance, H::kInitialRunChance);
    write_s32(rdram, hopper + H::kGoOnChance, H::kInitialGoOnChance);
    creatures::load_curves(rdram, hopper);
    call(rdram, ctx, func_800875E8, {hopper, record});
    call(rdram, ctx, func_80050E24, {hopper, static_cast<uint32_t>(H::kBindingCount), D::kBindings});
}

// Set-up: the body's set-up; home is where it stands.
GAME_FUNCTION(0x80055ED4, func_80055ED4) {
    const uint32_t hopper = a0(ctx);
    call(rdram, ctx, func_80083734, {hopper});
    // Home is copied after the body's set-up so it takes the position as that call leaves it;
    // three words make the x, y, z point.
    kit::copy_words(rdram, hopper + H::kHome, hopper + GameObject::kWorldPosition, 3);
}

// State setter: entry actions, the state's timeline (only a new rate when it already plays),
// then the state and its time.
GAME_FUNCTION(0x80055F14, func_80055F14) {
    const uint32_t hopper = a0(ctx);
    const int32_t next = static_cast<int32_t>(a1(ctx));
    const int32_t current = read_s32(rdram, hopper + H::kState);
    // Requesting the current state does nothing, so entry actions, the timeline and the state time
    // change only on a real transition.
    if (next == current) return;
    const uint32_t world = kit::world_of(rdram, hopper);
    // Leaving stop and entering flee both make the same func_80026FB4 call with the world and the
    // hopper.
    if (current == H::kStop) call(rdram, ctx, func_80026FB4, {world, hopper});
    // States without a case (idle, roam) keep definition 0, so the playing timeline is stopped
    // below and none is started.
    uint32_t definition = 0;
    float rate = 0.0f;
    switch (next) {
    case H::kNotice: {
        object_sound(rdram, ctx, hopper, H::kNoticeSound, 0, D::kNoticeFar, D::kNoticeNear, D::kNoticeNear);
        write_f32(rdram, hopper + H::kNextAmbient,
                  static_cast<float>(static_cast<double>(read_f32(rdram, hopper + H::kNextAmbient)) + read_f64(rdram, D::kNoticeAmbientDelay)));
        definition = read_u32(rdram, hopper + H::kNoticeTimeline);
        rate = read_f32(rdram, D::kNoticeRate);
        StackFrame frame(rdram, ctx, 32);
        const uint32_t towards = frame.at(16);
        // player_object is read without a check; update only requests notice when the player is
        // non-null.
        const kit::Vec3 d = kit::sub(kit::load_vec3(rdram, player_object(rdram) + GameObject::kWorldPosition),
                                     kit::load_vec3(rdram, hopper + GameObject::kWorldPosition));
        kit::store_vec3(rdram, towards, {d[0], d[1], 0.0f});
        call(rdram, ctx, vec3f_safe_normalize, {towards, kit::kUnitX});
        call(rdram, ctx, obj_set_velocity_xyz,
             {hopper, read_u32(rdram, towards), read_u32(rdram, towards + 4), read_u32(rdram, hopper + H::kHopSpeed)});
        break;
    }
    case H::kFlee:
        // Flee keeps the notice timeline with rate 0; coming from notice it is already playing, so
        // the branch below only sets its rate.
        definition = read_u32(rdram, hopper + H::kNoticeTimeline);
        break;
    case H::kStop:
        definition = read_u32(rdram, hopper + H::kNoticeTimeline);
        rate = read_f32(rdram, D::kStopRate);
        write_f32(rdram, hopper + H::kHeading,
                  kit::call_ff(rdram, ctx, func_8009990C, read_f32(rdram, hopper + H::kRoll), read_f32(rdram, hopper + H::kRoll + 4)));
        break;
    case H::kRecover:
        // Recovering from any other state, stop included, leaves definition 0 and so stops the
        // notice timeline.
        if (current == H::kFlee) {
            definition = read_u32(rdram, hopper + H::kNoticeTimeline);
            rate = read_f32(rdram, D::kFleeRecoverRate);
        } else if (current == H::kCarried) {
            definition = read_u32(rdram, hopper + H::kDropTimeline);
            rate = read_f32(rdram, D::kHandRate);
        }
        break;
    case H::kPickedUp:
        definition = read_u32(rdram, hopper + H::kPickUpTimeline);
        rate = read_f32(rdram, D::kHandRate);
        break;
    case H::kCarried:
        definition = read_u32(rdram, hopper + H::kCarryTimeline);
        rate = read_f32(rdram, D::kCarryRate);
        // The first-carry message is shown once: the progress bit is set with a read-modify-write
        // that keeps the other bits.
        if ((read_u32(rdram, menu_words::kPackedProgress) & H::kFirstCarryShown) == 0) {
            call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, H::kFirstCarryMessage, 0, 0, 0});
            write_u32(rdram, menu_words::kPackedProgress, read_u32(rdram, menu_words::kPackedProgress) | H::kFirstCarryShown);
        }
        break;
    default:
        break;
    }
    const uint32_t playing = read_u32(rdram, hopper + H::kCurrent);
    // The same definition is only re-rated through func_80024938; a different one stops the
    // playing timeline, then kCurrent is overwritten before starting the new one, so kCurrent is
    // cleared even when nothing starts.
    if (definition != 0 && definition == playing) {
        call_with_stack(rdram, ctx, func_80024938, {definition, hopper, 1, 0, f32_bits(rate)});
    } else {
        if (playing != 0) call(rdram, ctx, func_80024BF8, {playing, hopper});
        write_u32(rdram, hopper + H::kCurrent, definition);
        if (definition != 0) {
            call_with_stack(rdram, ctx, func_80024508, {definition, hopper, static_cast<uint32_t>(-1), f32_bits(0.0f), f32_bits(rate)});
        }
    }
    write_s32(rdram, hopper + H::kState, next);
    // The time is stamped after the entry actions; update measures time in state from it.
    write_f32(rdram, hopper + H::kStateTime, game_time(rdram));
    if (next == H::kFlee) call(rdram, ctx, func_80026FB4, {world, hopper});
}

// Update: the player's distance, support, the state's decision, the jumps and the roll, the
// ambient sound, then the body update and the delayed rebound.
GAME_FUNCTION(0x800561D4, func_800561D4) {
    const uint32_t hopper = a0(ctx), step = a1(ctx);
    // The step arrives as float bits in a1 and is also passed on unchanged to the body update.
    const float dt = bits_f32(step), now = game_time(rdram);
    const uint32_t hero = player_object(rdram);
    const kit::Vec3 position = kit::load_vec3(rdram, hopper + GameObject::kWorldPosition);
    const kit::Vec3 home = kit::load_vec3(rdram, hopper + H::kHome);
    kit::Vec3 v{0.0f, 0.0f, 0.0f};
    // Without a free player, d keeps the far-away constant and v stays zero.
    float d = read_f32(rdram, D::kFarAway);
    // A player with a parent is treated as absent.
    if (hero != 0 && read_u32(rdram, hero + GameObject::kParent) == 0) {
        const kit::Vec3 p = kit::load_vec3(rdram, hero + GameObject::kWorldPosition);
        v = {p[0] - position[0], p[1] - position[1], 0.0f};
        d = kit::length(v);
    }
    bool supported = false;
    const float strength = read_f32(rdram, hopper + ReboundBody::kStrength);
    // Support is skipped while a rebound is pending: with impact 10.0, delay 0.5, now 10.2 and dt
    // 0.033, 10.5 > 10.233 so supported stays false.
    if (!(strength != 0.0f && read_f32(rdram, hopper + ReboundBody::kImpactTime) + read_f32(rdram, hopper + ReboundBody::kDelay) > now + dt)) {
        StackFrame frame(rdram, ctx, 24);
        supported = call(rdram, ctx, func_800848A4, {call(rdram, ctx, func_800508B4, {hopper}), hopper, frame.at(16)}) != 0;
    }
    const float radius = read_f32(rdram, hopper + H::kHomeRadius);
    const float in_state = now - read_f32(rdram, hopper + H::kStateTime);
    // s is the requested state, applied once through the setter after the switch.
    int32_t s = read_s32(rdram, hopper + H::kState);
    switch (s) {
    case H::kIdle:
        if (!supported) break;
        // Straying past twice the home radius (3D distance; radius 3, 6.5 away) sends the hopper
        // home through func_80081B10 and it stays idle.
        if (distance(position, home) > 2.0f * radius) {
            call(rdram, ctx, func_80081B10, {hopper, hopper + H::kHome});
        } else if (hero != 0 && notices(rdram, hopper, d)) {
            s = H::kNotice;
        } else if (in_state > read_f32(rdram, hopper + H::kIdleTime)) {
            if (static_cast<int32_t>(call(rdram, ctx, func_80098E68, {0, 100})) < read_s32(rdram, hopper + H::kRunChance)) {
                s = H::kRoam;
            } else {
                object_sound(rdram, ctx, hopper, H::kHopSound, 0, D::kHopFar, D::kHopNear, D::kHopNear);
                write_f32(rdram, hopper + H::kNextAmbient,
                          static_cast<float>(static_cast<double>(read_f32(rdram, hopper + H::kNextAmbient)) + read_f64(rdram, D::kHopAmbientDelay)));
                const float turn = random_between(rdram, ctx, D::kTurnLow, D::kTurnHigh);
                write_f32(rdram, hopper + H::kHeading, wrap_angle(rdram, ctx, read_f32(rdram, hopper + H::kHeading) + turn));
                call(rdram, ctx, obj_set_velocity_xyz, {hopper, f32_bits(0.0f), f32_bits(0.0f), f32_bits(H::kHopLift)});
                // Resetting the state time restarts the idle wait; the setter would not stamp it,
                // since the state is unchanged.
                write_f32(rdram, hopper + H::kStateTime, now);
            }
        }
        break;
    case H::kRoam:
        if (!supported) break;
        if (hero != 0 && notices(rdram, hopper, d)) {
            s = H::kNotice;
        } else {
            // Each supported roaming frame decides again: keep roaming when the roll is under the
            // go-on chance, else go idle.
            s = static_cast<int32_t>(call(rdram, ctx, func_80098E68, {0, 100})) < read_s32(rdram, hopper + H::kGoOnChance) ? H::kRoam : H::kIdle;
        }
        break;
    case H::kFlee: {
        const kit::Vec3 requested = kit::load_vec3(rdram, hopper + GameObject::kLocalPosition);
        const float out = horizontal_distance(position, home);
        if ((hero != 0 && read_u32(rdram, hero + Player::kRidden) != 0) || in_state > read_f32(rdram, hopper + H::kRollTime) ||
            (out < horizontal_distance(requested, home) && out > radius)) {
            s = H::kStop;
        } else if (hero != 0) {
            const uint32_t holder = read_u32(rdram, hero + Player::kLowerBody);
            // The touch reach is the sum of the hopper's and the lower body's sphere radii.
            const float reach = read_f32(rdram, hopper + PhysicsBody::kSphereRadius) + read_f32(rdram, holder + PhysicsBody::kSphereRadius);
            if (distance(position, kit::load_vec3(rdram, holder + GameObject::kWorldPosition)) < reach) {
                call(rdram, ctx, func_80059204, {hero, hopper});
                // The state is reloaded after func_80059204 so the setter below keeps whatever
                // that call set instead of overwriting it.
                s = read_s32(rdram, hopper + H::kState);
            }
        }
        break;
    }
    case H::kRecover:
        if (in_state > read_f32(rdram, hopper + H::kRecoverTime)) s = H::kIdle;
        break;
    case H::kPickedUp:
        if (timeline_ended(rdram, hopper)) s = H::kCarried;
        break;
    case H::kCarried:
        // Only while the player rides this hopper does straying past twice the home radius call
        // func_80059204 with a null object.
        if (hero != 0 && read_u32(rdram, hero + Player::kRidden) == hopper && distance(position, home) > 2.0f * radius) {
            call(rdram, ctx, func_80059204, {hero, 0});
            s = read_s32(rdram, hopper + H::kState);
        }
        break;
    default:
        break;
    }
    call(rdram, ctx, func_80055F14, {hopper, static_cast<uint32_t>(s)});
    const int32_t state = read_s32(rdram, hopper + H::kState);
    // The jump uses the state after the setter, so the first roaming frame already jumps when
    // supported.
    if (state == H::kRoam && supported) jump(rdram, ctx, hopper);
    if (state == H::kFlee) {
        // The minimum keeps d away from zero in the division; below it the previous roll is kept.
        if (d > read_f32(rdram, D::kRollMinimum)) {
            const float k = read_f32(rdram, hopper + H::kRollSpeed) / (d * read_f32(rdram, hopper + PhysicsBody::kSphereRadius));
            // The roll is v turned a quarter in the horizontal plane; its size is roll speed over
            // sphere radius, e.g. 6 / 0.5 = 12.
            kit::store_vec3(rdram, hopper + H::kRoll, {-v[1] * k, v[0] * k, 0.0f * k});
        }
        write_f32(rdram, hopper + ReboundBody::kStrength, 0.0f);
    }
    if (read_f32(rdram, hopper + H::kNextAmbient) < now) {
        object_sound(rdram, ctx, hopper, H::kAmbientSound, 0, D::kAmbientFar, D::kAmbientNear, D::kAmbientNear);
        // The next ambient sound is rescheduled at now plus a random delay between the two
        // constants.
        write_f32(rdram, hopper + H::kNextAmbient, now + random_between(rdram, ctx, D::kAmbientLow, D::kAmbientHigh));
    }
    call(rdram, ctx, func_80080E80, {hopper, step});
    // The body update gets the raw step bits, the rebound step the float dt.
    creatures::rebound_step(rdram, ctx, hopper, dt);
}

// World-step pass: the body's pass, then the orientation: spun by the roll while fleeing, held
// at the player's hands while picked up or carried, else the heading tilted by the vertical speed.
GAME_FUNCTION(0x800568DC, func_800568DC) {
    const uint32_t hopper = a0(ctx), step = a1(ctx);
    call(rdram, ctx, func_8008080C, {hopper, step});
    const int32_t state = read_s32(rdram, hopper + H::kState);
    StackFrame frame(rdram, ctx, 0x70);
    // Both 3x3 float matrices (36 bytes each) fit the 0x70 frame: target at 0x20, turn at 0x48.
    const uint32_t target = frame.at(0x20), turn = frame.at(0x48);
    // The body's gain records (+0x1F0 to +0x1FC hold their addresses). Mended: the pass handed
    // the fields' own addresses on, so the steering read a pointer as its gains.
    const uint32_t position_gains = read_u32(rdram, hopper + PhysicsBody::kPositionSpring),
                   velocity_gains = read_u32(rdram, hopper + PhysicsBody::kVelocityDamper),
                   rotation_gains = read_u32(rdram, hopper + PhysicsBody::kRotationSpring),
                   angular_gains = read_u32(rdram, hopper + PhysicsBody::kAngularDamper);
    if (state == H::kFlee) {
        // Fleeing steers only the angular motion towards the roll, with no target matrix, and
        // skips the orientation below.
        call_with_stack(rdram, ctx, func_80080684, {hopper, 0, 0, hopper + H::kRoll, angular_gains, step});
        return;
    }
    if (state == H::kPickedUp || state == H::kCarried) {
        // Both modes are set free for the two steering calls and written as 3 once they are done.
        write_u32(rdram, hopper + PhysicsBody::kLinearMode, PhysicsBody::kModeFree);
        write_u32(rdram, hopper + PhysicsBody::kAngularMode, PhysicsBody::kModeFree);
        // Position and velocity are driven towards the zero vector with the body's gains.
        call_with_stack(rdram, ctx, func_80080500,
                        {hopper, math_data::kZeroVector, position_gains, math_data::kZeroVector, velocity_gains, step});
        if (const uint32_t hero = player_object(rdram); hero != 0) {
            kit::call_f(rdram, ctx, mtx3f_rotate_axis, read_f32(rdram, hopper + H::kCarryAngle), {kReferenceAxisB, turn});
            // turn x player: the player's rotation goes first (a0), so the carried hopper keeps its
            // turn about its own axis whichever way the player faces.
            call(rdram, ctx, mtx3f_concat, {hero + GameObject::kWorldRotation, turn, target});
        } else {
            // Without a player, the target is the identity matrix, stored as rows of 12 bytes.
            for (uint32_t r = 0; r < 3; r++)
                for (uint32_t c = 0; c < 3; c++) write_f32(rdram, target + 12 * r + 4 * c, r == c ? 1.0f : 0.0f);
        }
        call_with_stack(rdram, ctx, func_80080684,
                        {hopper, target, rotation_gains, math_data::kZeroVector, angular_gains, step});
        write_u32(rdram, hopper + PhysicsBody::kLinearMode, 3);
        write_u32(rdram, hopper + PhysicsBody::kAngularMode, 3);
        return;
    }
    const float vz = read_f32(rdram, hopper + GameObject::kVelocity + 8);
    // The tilt comes from the vertical speed through the clamped quadratic curve, and
    // func_80057BAC builds the target from the heading and that tilt.
    const float tilt = kit::clamped_quadratic_at(rdram, D::kTiltCurve, vz);
    kit::call_ff(rdram, ctx, func_80057BAC, read_f32(rdram, hopper + H::kHeading), tilt, {target});
    call_with_stack(rdram, ctx, func_80080684,
                    {hopper, target, rotation_gains, math_data::kZeroVector, angular_gains, step});
}

// Messages: the body's handler, then an ended timeline moves notice to flee, stop to recover and
// picked up to carried; recovering or carried it stops the timeline.
GAME_FUNCTION(0x80056AE8, func_80056AE8) {
    const uint32_t hopper = a0(ctx), message = a1(ctx), argument = a2(ctx);
    // The body's handler always runs first; only the timeline-stopped message is handled further.
    call(rdram, ctx, func_80084704, {hopper, message, argument});
    if (message != TimelineMessage::kStopped) return;
    switch (read_s32(rdram, hopper + H::kState)) {
    case H::kNotice:
        call(rdram, ctx, func_80055F14, {hopper, static_cast<uint32_t>(H::kFlee)});
        break;
    case H::kStop:
        call(rdram, ctx, func_80055F14, {hopper, static_cast<uint32_t>(H::kRecover)});
        break;
    case H::kPickedUp:
        call(rdram, ctx, func_80055F14, {hopper, static_cast<uint32_t>(H::kCarried)});
        break;
    case H::kRecover:
    case H::kCarried:
        // Clearing kCurrent makes timeline_ended report true and lets the setter start its next
        // timeline fresh.
        call(rdram, ctx, func_80024BF8, {read_u32(rdram, hopper + H::kCurrent), hopper});
        write_u32(rdram, hopper + H::kCurrent, 0);
        break;
    default:
        break;
    }
}

// Pair filter: fleeing, the object with id 2 is ignored; else the body filter.
GAME_FUNCTION(0x80056B88, func_80056B88) {
    const uint32_t hopper = a0(ctx), other = a1(ctx);
    // Fleeing, a pair with the ignored id returns 1 without calling the body filter; every other
    // pair takes the body filter's result.
    if (read_s32(rdram, hopper + H::kState) == H::kFlee && read_s32(rdram, other + GameObject::kId) == H::kIgnoredId) {
        set_v0(ctx, 1);
        return;
    }
    set_v0(ctx, call(rdram, ctx, func_800800F0, {hopper, other}));
}
