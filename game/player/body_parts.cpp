// Secondary motion of the player's parts: a lean that answers acceleration and speed, a tail
// that swings back, a lagged part that trails its rest point on a spring, the spin part turned
// about its pivot, and the two sub-bodies locked to or freed from the body by how far they have
// drifted, with the body extent that covers them.
#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/transform.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {
namespace P = Player;
namespace D = player_data::parts;
namespace S = PlayerState;

// An inclusive range of state numbers.
bool hurt_or_dying(int32_t state) { return state >= S::kHurt && state <= S::kDyingOther; }

// The tail follows its animation (its rotation driven) or swings on its own spring.
void tail(uint8_t* rdram, mivora_context* ctx, uint32_t player, const Vec3& acceleration, float dt) {
    const uint32_t part = word_at(rdram, player, P::kTailPart);
    // While the animation drives rotation, the tail angle is read back from the local rotation
    // matrix and the rate becomes the change per dt, so the spring resumes smoothly when the drive
    // stops.
    if ((context_flags(rdram, part) & TrackInstance::kDriveRotation) != 0) {
        const float t = wrap(rdram, ctx, atan2_of(rdram, ctx, -read_f32(rdram, part + GameObject::kLocalRotation + 8),
                                                  read_f32(rdram, part + GameObject::kLocalRotation)));
        write_f32(rdram, player + P::kTailRate, (t - read_f32(rdram, player + P::kTail)) / dt);
        write_f32(rdram, player + P::kTail, t);
        return;
    }
    // The rest angle is raised while the tongue is held and 0 otherwise.
    const float target = s32_at(rdram, player, P::kTongueHeld) != 0 ? read_f32(rdram, D::kTailRaised) : 0.0f;
    const float angle = read_f32(rdram, player + P::kTail), rate = read_f32(rdram, player + P::kTailRate);
    // A spring-damper step plus a push taken from the acceleration that is not scaled by dt. With
    // angle 0, target 0.5, rate 0, stiffness 10, dt 0.1 and no push: r = 0.1 * 5 = 0.5 and the new
    // angle is 0.05.
    const float r = rate + dt * ((target - angle) * read_f32(rdram, D::kTailStiffness) + rate * read_f32(rdram, D::kTailDamping)) +
                    dot(acceleration, load_vec3(rdram, D::kTailPush));
    write_f32(rdram, player + P::kTailRate, r);
    write_f32(rdram, player + P::kTail, angle + dt * r);
    // It stops dead at either limit: the rate is zeroed only while it points further out.
    if (read_f32(rdram, player + P::kTail) < read_f32(rdram, D::kTailLow)) {
        write_f32(rdram, player + P::kTail, read_f32(rdram, D::kTailLow));
        if (read_f32(rdram, player + P::kTailRate) < 0.0f) {
            write_f32(rdram, player + P::kTailRate, 0.0f);
        }
    }
    if (read_f32(rdram, player + P::kTail) > read_f32(rdram, D::kTailHigh)) {
        write_f32(rdram, player + P::kTail, read_f32(rdram, D::kTailHigh));
        if (read_f32(rdram, player + P::kTailRate) > 0.0f) {
            write_f32(rdram, player + P::kTailRate, 0.0f);
        }
    }
    Locals locals(rdram, ctx, 40);
    const uint32_t rotation = locals.mtx3(), weight = locals.word();
    // The tail is posed as a rotation about reference axis B by its angle, set through the part's
    // class slot.
    rotation_about(rdram, ctx, rotation, kReferenceAxisB, read_f32(rdram, player + P::kTail));
    call_class_slot(rdram, ctx, part, ObjectClass::kSetRotation, {rotation});
    // The pose weight is the tail angle's size, capped at kTailWeightCap.
    float w = std::fabs(read_f32(rdram, player + P::kTail));
    if (w > read_f32(rdram, D::kTailWeightCap)) {
        w = read_f32(rdram, D::kTailWeightCap);
    }
    write_f32(rdram, weight, w);
    call(rdram, ctx, func_8001F518, {part, 1, player + P::kTailPose, weight});
}

} // namespace

// The lean and the tail (a1 dt bits).
GAME_FUNCTION(0x8005C868, func_8005C868) {
    const uint32_t player = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    Locals locals(rdram, ctx, 48);
    const uint32_t velocity = locals.vec3(), change = locals.vec3(), local_change = locals.vec3(), local_velocity = locals.vec3();
    // Fills velocity with the player's velocity at its own world position.
    call(rdram, ctx, func_8008208C, {player, player + GameObject::kWorldPosition, velocity, 0});

    float stiffness, damping, target = 0.0f;
    Vec3 acceleration{0.0f, 0.0f, 0.0f};
    // Hurt and dying states keep the lean target at 0 with no acceleration push, using their own
    // stiffness and damping.
    if (hurt_or_dying(state_of(rdram, player))) {
        stiffness = read_f32(rdram, D::kHurtStiffness);
        damping = read_f32(rdram, D::kHurtDamping);
    } else {
        // The change in velocity since the last call and the current velocity are both turned into
        // the player's local frame.
        store_vec3(rdram, change, sub(load_vec3(rdram, velocity), load_vec3(rdram, player + P::kPreviousVelocity)));
        call(rdram, ctx, func_8001FEA0, {0, player, change, local_change});
        call(rdram, ctx, func_8001FEA0, {0, player, velocity, local_velocity});
        acceleration = load_vec3(rdram, local_change);
        const float l = dot(load_vec3(rdram, local_velocity), load_vec3(rdram, D::kLeanAxis));
        // The target is a quadratic in the local speed along the lean axis. Outside the low and
        // high bounds it becomes a fixed value, not the bound itself.
        target = kit::quadratic_at(rdram, D::kLeanCurve, l);
        if (static_cast<double>(target) < read_f64(rdram, D::kLeanLow)) {
            target = read_f32(rdram, D::kLeanAtLow);
        } else if (static_cast<double>(target) > read_f64(rdram, D::kLeanHigh)) {
            target = read_f32(rdram, D::kLeanAtHigh);
        }
        // The lean uses one stiffness while it is below its target and another while it is at or
        // above it.
        stiffness = read_f32(rdram, read_f32(rdram, player + P::kLean) < target ? D::kLeanForward : D::kLeanBack);
        damping = read_f32(rdram, D::kLeanDamping);
    }
    const float lean = read_f32(rdram, player + P::kLean), rate = read_f32(rdram, player + P::kLeanRate);
    const float r = rate + dt * (rate * damping + (target - lean) * stiffness) + dot(acceleration, load_vec3(rdram, D::kLeanPush));
    write_f32(rdram, player + P::kLeanRate, r);
    write_f32(rdram, player + P::kLean, lean + dt * r);
    // The previous velocity is saved in every state, hurt included, so the first call after
    // leaving a hurt state sees only one step's change.
    copy_vec3(rdram, player + P::kPreviousVelocity, velocity);
    // The tail receives the same local acceleration, which is zero in hurt states.
    tail(rdram, ctx, player, acceleration, dt);
}

// The lagged part's spring toward its rest point (a1 dt bits); a class slot.
GAME_FUNCTION(0x8005C0F0, func_8005C0F0) {
    const uint32_t player = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const uint32_t part = word_at(rdram, player, P::kLaggedPart);
    Locals locals(rdram, ctx, 12);
    const uint32_t rest = locals.vec3();
    // The rest point comes from the part's home position and its parent.
    call(rdram, ctx, func_8001FDB4, {word_at(rdram, part, GameObject::kParent), 0, part + GameObject::kHomePosition, rest});
    const Vec3 stretch = sub(load_vec3(rdram, rest), load_vec3(rdram, player + P::kLagPosition));
    store_vec3(rdram, player + P::kStretch, stretch);
    const Vec3 lag_velocity = load_vec3(rdram, player + P::kLagVelocity);
    // The acceleration is the spring times the stretch plus 5 times the gap between a share of the
    // player's velocity and the lag velocity; the z component is then doubled.
    Vec3 acceleration = add(scale(stretch, read_f32(rdram, D::kLagSpring)),
                            scale(sub(scale(load_vec3(rdram, player + GameObject::kVelocity), read_f32(rdram, D::kLagVelocityShare)), lag_velocity),
                                  5.0f));
    acceleration[2] *= 2.0f;
    const float keep = read_f32(rdram, D::kLagKeep);
    // keep scales both the velocity and the position on every step, so with no acceleration both
    // decay toward zero.
    const Vec3 v = add(scale(lag_velocity, keep), scale(acceleration, dt));
    store_vec3(rdram, player + P::kLagVelocity, v);
    store_vec3(rdram, player + P::kLagPosition, add(scale(load_vec3(rdram, player + P::kLagPosition), keep), scale(v, dt)));
}

// Poses the spin part on the lower body and the second part at the pivot from the linkage
// angles, then turns the spin part by the spin value about the pivot.
GAME_FUNCTION(0x8005C210, func_8005C210) {
    const uint32_t player = a0(ctx);
    Locals locals(rdram, ctx, 44);
    const uint32_t first = locals.word(), second = locals.word(), p1 = locals.vec3(), p2 = locals.vec3(), d = locals.vec3();
    // func_800605A4 writes the two linkage angles into first and second.
    call(rdram, ctx, func_800605A4, {player, first, second});
    const uint32_t spin = word_at(rdram, player, P::kSpinPart), other = word_at(rdram, player, P::kSecondPart);
    const uint32_t pivot = word_at(rdram, player, P::kPivotAnchor);
    call_class_slot(rdram, ctx, spin, ObjectClass::kSetPosition, {word_at(rdram, player, P::kLowerBody) + GameObject::kLocalPosition});
    // Only the middle angle argument is nonzero, and it is the negated first angle.
    call(rdram, ctx, obj_set_rotation_axis_angle_xyz, {spin, 0, f32_bits(-read_f32(rdram, first)), 0});
    const uint32_t anchor_point_field = 0x18;
    // p1 is the pivot's point before the spin is applied.
    call(rdram, ctx, func_8001FDB4, {word_at(rdram, pivot, GameObject::kParent), player, pivot + anchor_point_field, p1});
    call_class_slot(rdram, ctx, other, ObjectClass::kSetPosition, {p1});
    call(rdram, ctx, obj_set_rotation_axis_angle_xyz, {other, 0, f32_bits(-read_f32(rdram, second)), 0});
    // After the spin, the pivot point is found again as p2, and the part is moved by p1 - p2 so
    // the pivot returns to its place: the net effect is a turn about the pivot.
    call(rdram, ctx, obj_rotate_axis_angle_xyz, {spin, 0, word_at(rdram, player, P::kSpin), 0});
    call(rdram, ctx, func_8001FDB4, {word_at(rdram, pivot, GameObject::kParent), player, pivot + anchor_point_field, p2});
    store_vec3(rdram, d, sub(load_vec3(rdram, p1), load_vec3(rdram, p2)));
    call(rdram, ctx, obj_translate, {spin, d});
}

// Locks or frees the sub-bodies by how far they drifted, and the body extent that covers them.
GAME_FUNCTION(0x8005CC70, func_8005CC70) {
    const uint32_t player = a0(ctx);
    const int32_t state = state_of(rdram, player);
    const uint32_t upper = word_at(rdram, player, P::kUpperBody), lower = word_at(rdram, player, P::kLowerBody);
    // Drift is the z offset of the local position from the home position.
    const auto drift = [&](uint32_t body) {
        return read_f32(rdram, body + GameObject::kLocalPosition + 8) - read_f32(rdram, body + GameObject::kHomePosition + 8);
    };
    const bool mode_four = has_mode_record(rdram, player) && player_mode(rdram, player) == 4;
    // Locking and freeing happen only in states kGround through kHeld, or in states numbered past
    // kLast.
    if ((state >= S::kGround && state <= S::kHeld) || state > S::kLast) {
        const float du = drift(upper), dl = drift(lower);
        // The switch has hysteresis. Locked sub-bodies are freed only when both drifts lie inside
        // their free windows and mode 4 is not active; free sub-bodies are locked when either
        // drift leaves its lock window or mode 4 is active.
        if (s32_at(rdram, upper, PhysicsBody::kLinearMode) == static_cast<int32_t>(PhysicsBody::kModeLocked)) {
            if (!mode_four && read_f32(rdram, D::kUpperFreeLow) < du && du < read_f32(rdram, D::kUpperFreeHigh) &&
                read_f32(rdram, D::kLowerFreeLow) < dl && dl < read_f32(rdram, D::kLowerFreeHigh)) {
                set_modes(rdram, ctx, upper, PhysicsBody::kModeAlong, PhysicsBody::kModeLocked);
                set_modes(rdram, ctx, lower, PhysicsBody::kModeAlong, PhysicsBody::kModeLocked);
            }
        } else if (mode_four || du > read_f32(rdram, D::kUpperLockHigh) || du < read_f32(rdram, D::kUpperLockLow) ||
                   dl > read_f32(rdram, D::kLowerLockHigh) || dl < read_f32(rdram, D::kLowerLockLow)) {
            set_modes(rdram, ctx, upper, PhysicsBody::kModeLocked, PhysicsBody::kModeLocked);
            set_modes(rdram, ctx, lower, PhysicsBody::kModeLocked, PhysicsBody::kModeLocked);
        }
    }
    const uint32_t instance = word_at(rdram, player, GameObject::kTrackInstance);
    const uint32_t instance_value = 0x40;
    // The player counts as still when its track drives rotation and the track value at +0x40 is
    // below kStillDrive.
    const bool still = instance != 0 && (word_at(rdram, instance, TrackInstance::kFlags) & TrackInstance::kDriveRotation) != 0 &&
                       std::fabs(read_f32(rdram, instance + instance_value)) < read_f32(rdram, D::kStillDrive);
    if (still || state == S::kDying || state == S::kDyingOther || state == S::kSpecial) {
        // While still, or in a dying or special state, the player has no sphere: its radius is 0
        // and its sphere flag is cleared.
        write_f32(rdram, player + PhysicsBody::kSphereRadius, 0.0f);
        clear_flags(rdram, player, PhysicsBody::kSolverFlags, PhysicsBody::kFlagSphere);
        return;
    }
    or_flags(rdram, player, PhysicsBody::kSolverFlags, PhysicsBody::kFlagSphere);
    const float margin = read_f32(rdram, D::kExtentMargin);
    // Each sub-body's reach is its distance from the body origin minus its own sphere radius plus
    // a margin, and the larger reach wins. An upper body at length 1.0 with radius 0.3 and margin
    // 0.1 reaches 0.8.
    const float eu = length(load_vec3(rdram, upper + GameObject::kLocalPosition)) - read_f32(rdram, upper + PhysicsBody::kSphereRadius) + margin;
    const float el = length(load_vec3(rdram, lower + GameObject::kLocalPosition)) - read_f32(rdram, lower + PhysicsBody::kSphereRadius) + margin;
    float e = eu > el ? eu : el;
    // Below the low bound the extent becomes the margin itself; above the high bound it becomes
    // kExtentAtHigh.
    if (static_cast<double>(e) < read_f64(rdram, D::kExtentLow)) {
        e = read_f32(rdram, D::kExtentMargin);
    } else if (static_cast<double>(e) > read_f64(rdram, D::kExtentHigh)) {
        e = read_f32(rdram, D::kExtentAtHigh);
    }
    write_f32(rdram, player + PhysicsBody::kSphereRadius, e);
}
