// Steering bodies with springs and dampers: towards a given pose, and the per-step controller
// that adds gravity, pulls a body towards its home pose and towards its motion target. Each
// spring's strength is a quadratic in the error: for an error of length x the acceleration has
// length c0 + c1 x + c2 x^2. Beside them, the aim at a point and the smooth turn towards an
// orientation.
#include <algorithm>
#include <cmath>

#include "physics/body_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/rate_ramps.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;
namespace M = MotionTarget;
using namespace body_detail;

// {spring threshold, damper threshold, damper limit} at consecutive addresses.
struct Limits {
    float spring, damper, limit;
};
Limits limits(const uint8_t* rdram, uint32_t at) { return {read_f32(rdram, at), read_f32(rdram, at + 4), read_f32(rdram, at + 8)}; }

float strength(const uint8_t* rdram, uint32_t triple, float x) {
    return read_f32(rdram, triple) / x + read_f32(rdram, triple + 4) + read_f32(rdram, triple + 8) * x;
}

// Adds v x k through a push routine, from a scratch vector in this frame.
void add(uint8_t* rdram, mivora_context* ctx, mivora_func_t* push, uint32_t body, const Vec3& v, float k) {
    StackFrame frame(rdram, ctx, 16 + 12);
    const uint32_t at = frame.at(16);
    store_vec3(rdram, at, {v[0] * k, v[1] * k, v[2] * k});
    call(rdram, ctx, push, {body, at});
}

// Damper towards a target (angular or linear) velocity: its factor never more than cancels the
// error within one step.
void damp(uint8_t* rdram, mivora_context* ctx, mivora_func_t* push, uint32_t body, uint32_t field, uint32_t target,
          uint32_t damper, float dt, const Limits& l) {
    const Vec3 t = load_vec3(rdram, target), v = load_vec3(rdram, body + field);
    const Vec3 e{t[0] - v[0], t[1] - v[1], t[2] - v[2]};
    const float x = std::sqrt(squared_length(e));
    if (x > l.damper) {
        add(rdram, ctx, push, body, e, std::min(strength(rdram, damper, x), l.limit / dt));
    }
}

void linear(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t position, uint32_t spring, uint32_t velocity,
            uint32_t damper, float dt, const Limits& l) {
    if (spring != 0) {
        const Vec3 t = load_vec3(rdram, position), p = load_vec3(rdram, body + GameObject::kLocalPosition);
        const Vec3 e{t[0] - p[0], t[1] - p[1], t[2] - p[2]};
        const float x = std::sqrt(squared_length(e));
        if (x > l.spring) {
            add(rdram, ctx, func_80081E54, body, e, strength(rdram, spring, x));
        }
    }
    if (damper != 0) {
        damp(rdram, ctx, func_80081E54, body, GameObject::kVelocity, velocity, damper, dt, l);
    }
}

void angular(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t rotation, uint32_t spring, uint32_t velocity,
             uint32_t damper, float dt, const Limits& l) {
    if (spring != 0) {
        StackFrame frame(rdram, ctx, 16 + 36 + 12);
        const uint32_t relative = frame.at(16), r = frame.at(52);
        call(rdram, ctx, func_800576E0, {body + GameObject::kLocalRotation, rotation, relative});
        call(rdram, ctx, func_8005759C, {relative, r});
        call(rdram, ctx, vec3f_safe_normalize, {r, camera_data::kBillboardFallback});
        const float theta = f0(ctx);
        if (theta > l.spring) {
            const float k = read_f32(rdram, spring) + read_f32(rdram, spring + 4) * theta +
                            read_f32(rdram, spring + 8) * (theta * theta);
            add(rdram, ctx, func_80081F04, body, load_vec3(rdram, r), k);
        }
    }
    if (damper != 0) {
        damp(rdram, ctx, func_80081F04, body, GameObject::kAngularVelocity, velocity, damper, dt, l);
    }
}

// The follower's drive of one motion (linear or angular) by the body's mode: constrained modes
// keep the allowed part of the velocity and close the constrained part of the error in one step,
// a fixed body closes the whole error, a free body only loses its settled bit when the target
// moves noticeably.
void follow(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t mode_field, uint32_t constraint, uint32_t velocity,
            uint32_t error, uint32_t target_velocity, uint32_t constants, uint32_t setter, float dt) {
    const float constrained = read_f32(rdram, constants), significant = read_f32(rdram, constants + 4),
                fixed = read_f32(rdram, constants + 8);
    StackFrame frame(rdram, ctx, 16 + 8 + 4 * 12);
    const uint32_t kept = frame.at(24), closed = frame.at(36), removed = frame.at(48), v = frame.at(60);
    switch (read_u32(rdram, body + mode_field)) {
    case B::kModeAlong:
    case B::kModeNormal: {
        call_with_stack(rdram, ctx, func_800834F4, {0, constraint, body + velocity, kept, 0});
        call_with_stack(rdram, ctx, func_800834F4, {0, constraint, error, closed, removed});
        const Vec3 a = load_vec3(rdram, kept), r = load_vec3(rdram, removed);
        const float rate = constrained / dt;
        store_vec3(rdram, v, {constrained * a[0] + rate * r[0], constrained * a[1] + rate * r[1], constrained * a[2] + rate * r[2]});
        call_class_slot(rdram, ctx, body, setter, {v});
        break;
    }
    case B::kModeLocked: {
        const Vec3 e = load_vec3(rdram, error);
        const float rate = fixed / dt;
        store_vec3(rdram, v, {e[0] * rate, e[1] * rate, e[2] * rate});
        call_class_slot(rdram, ctx, body, setter, {v});
        break;
    }
    case B::kModeFree: {
        const Vec3 t = load_vec3(rdram, target_velocity);
        if (std::fabs(t[0]) >= significant || std::fabs(t[1]) >= significant || std::fabs(t[2]) >= significant) {
            set_solver_flags(rdram, body, solver_flags(rdram, body) & ~B::kFlagSettled);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

// Linear spring towards a position and damper towards a velocity, each when given.
GAME_FUNCTION(0x80080500, func_80080500) {
    const uint32_t body = a0(ctx), position = a1(ctx), spring = a2(ctx), velocity = a3(ctx);
    const uint32_t damper = stack_arg(rdram, ctx, 16);
    const float dt = bits_f32(stack_arg(rdram, ctx, 20));
    linear(rdram, ctx, body, position, spring, velocity, damper, dt, limits(rdram, body_data::kLinearSpringDamper));
}

// Rotation spring towards an orientation and damper towards an angular velocity.
GAME_FUNCTION(0x80080684, func_80080684) {
    const uint32_t body = a0(ctx), rotation = a1(ctx), spring = a2(ctx), velocity = a3(ctx);
    const uint32_t damper = stack_arg(rdram, ctx, 16);
    const float dt = bits_f32(stack_arg(rdram, ctx, 20));
    angular(rdram, ctx, body, rotation, spring, velocity, damper, dt, limits(rdram, body_data::kAngularSpringDamper));
}

// The per-step body controller: gravity for a free top-level body (unless its target drives its
// position), springs towards its home pose where switched on and not overridden by the target,
// and springs towards its motion target.
GAME_FUNCTION(0x8008080C, func_8008080C) {
    const uint32_t body = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const uint32_t target = read_u32(rdram, body + B::kMotionTarget);
    const uint32_t flags = target != 0 ? read_u32(rdram, target + M::kFlags) : 0u;
    const bool drives_position = target != 0 && (flags & M::kFlagPosition) != 0;
    const bool drives_rotation = target != 0 && (flags & M::kFlagRotation) != 0;
    const uint32_t state = flags >> M::kStateShift;

    if (read_u32(rdram, body + GameObject::kParent) == 0 && read_u32(rdram, body + B::kLinearMode) == B::kModeFree &&
        !(drives_position && state != 1)) {
        call(rdram, ctx, func_80081E54, {body, read_u32(rdram, body + GameObject::kWorld) + GameWorld::kGravity});
        // Falling bodies never rest, even under zero gravity.
        set_solver_flags(rdram, body, solver_flags(rdram, body) & ~B::kFlagBodyResting);
    }
    if ((solver_flags(rdram, body) & B::kFlagLinearHome) != 0 && !drives_position) {
        linear(rdram, ctx, body, body + GameObject::kHomePosition, read_u32(rdram, body + B::kPositionSpring),
               math_data::kZeroVector, read_u32(rdram, body + B::kVelocityDamper), dt, limits(rdram, body_data::kHomeLinear));
    }
    if ((solver_flags(rdram, body) & B::kFlagAngularHome) != 0 && !drives_rotation) {
        angular(rdram, ctx, body, body + GameObject::kHomeRotation, read_u32(rdram, body + B::kRotationSpring),
                math_data::kZeroVector, read_u32(rdram, body + B::kAngularDamper), dt, limits(rdram, body_data::kHomeAngular));
    }
    if (target != 0 && state == 0) {
        if (drives_position && read_u32(rdram, body + B::kLinearMode) != B::kModeLocked) {
            linear(rdram, ctx, body, target + M::kPosition, read_u32(rdram, body + B::kPositionSpring), target + M::kVelocity,
                   read_u32(rdram, body + B::kVelocityDamper), dt, limits(rdram, body_data::kTargetLinear));
        }
        if (drives_rotation && read_u32(rdram, body + B::kAngularMode) != B::kModeLocked) {
            angular(rdram, ctx, body, target + M::kRotation, read_u32(rdram, body + B::kRotationSpring),
                    target + M::kAngularVelocity, read_u32(rdram, body + B::kAngularDamper), dt,
                    limits(rdram, body_data::kTargetAngular));
        }
    }
}

// Follows the motion target by setting velocities: bodies with a shape or children through
// their constraint modes, plain objects by being put on the target pose directly.
GAME_FUNCTION(0x80080E80, func_80080E80) {
    const uint32_t body = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const uint32_t target = read_u32(rdram, body + B::kMotionTarget);
    const uint32_t flags = target != 0 ? read_u32(rdram, target + M::kFlags) : 0u;
    if (target != 0 && (flags >> M::kStateShift) == 0) {
        const bool driven_body = call(rdram, ctx, func_800846D8, {body}) != 0 || child_count(rdram, body) != 0;
        const bool resting = (read_u32(rdram, body + GameObject::kFlags) & GameObject::kFlagResting) != 0;
        StackFrame frame(rdram, ctx, 16 + 12 + 36);
        const uint32_t error = frame.at(16), relative = frame.at(28);
        if ((flags & M::kFlagPosition) != 0) {
            if (driven_body) {
                const Vec3 t = load_vec3(rdram, target + M::kPosition), p = load_vec3(rdram, body + GameObject::kLocalPosition);
                store_vec3(rdram, error, {t[0] - p[0], t[1] - p[1], t[2] - p[2]});
                follow(rdram, ctx, body, B::kLinearMode, body + B::kLinearAxis, GameObject::kVelocity, error,
                       target + M::kVelocity, body_data::kFollowLinear, ObjectClass::kSetVelocity, dt);
            } else {
                call_class_slot(rdram, ctx, body, ObjectClass::kSetPosition, {target + M::kPosition});
                if (!resting) {
                    call_class_slot(rdram, ctx, body, ObjectClass::kSetVelocity, {math_data::kZeroVector});
                }
            }
        }
        if ((flags & M::kFlagRotation) != 0) {
            if (driven_body) {
                call(rdram, ctx, func_800576E0, {body + GameObject::kLocalRotation, target + M::kRotation, relative});
                call(rdram, ctx, func_8005759C, {relative, error});
                follow(rdram, ctx, body, B::kAngularMode, body + B::kAngularAxis, GameObject::kAngularVelocity, error,
                       target + M::kAngularVelocity, body_data::kFollowAngular, ObjectClass::kSetAngularVelocity, dt);
            } else {
                call_class_slot(rdram, ctx, body, ObjectClass::kSetRotation, {target + M::kRotation});
                if (!resting) {
                    call_class_slot(rdram, ctx, body, ObjectClass::kSetAngularVelocity, {math_data::kZeroVector});
                }
            }
        }
    }
    const uint32_t object_flags = read_u32(rdram, body + GameObject::kFlags);
    if ((object_flags & B::kFlagTargetVelocity) != 0 &&
        squared_length(load_vec3(rdram, body + GameObject::kVelocity)) < read_f32(rdram, body_data::kFollowSpeedBelow)) {
        write_u32(rdram, body + GameObject::kFlags, object_flags & ~B::kFlagTargetVelocity);
    }
}

// Turns a body smoothly towards a target orientation: the rotation left to make is shortened by
// one step of a rate ramp (rate p, easing towards rate q over the time r near the end), and
// the body gets the angular velocity that covers the difference in this step.
GAME_FUNCTION(0x800829B0, func_800829B0) {
    const uint32_t body = a0(ctx), target = a2(ctx), p = a3(ctx);
    const float dt = bits_f32(a1(ctx));
    const uint32_t q = stack_arg(rdram, ctx, 16), r = stack_arg(rdram, ctx, 20);
    StackFrame frame(rdram, ctx, 24 + 36 + 4 + 12 + 12);
    const uint32_t relative = frame.at(24), angle_at = frame.at(60), axis = frame.at(64), w = frame.at(76);
    call(rdram, ctx, func_800576E0, {body + GameObject::kLocalRotation, target, relative});
    call(rdram, ctx, func_800572D8, {relative, angle_at, axis});
    const float angle = read_f32(rdram, angle_at);
    // The turn's three ramp values go on to the ramp in order: its two rates, then its time.
    frame.stack_out(4, r);
    ctx->f12.fl = angle;
    ctx->f14.fl = dt;
    load_word_args<6>(ctx, {p, q});
    func_800989C0(rdram, ctx);
    const float rate = (angle - f0(ctx)) / dt;
    const Vec3 u = load_vec3(rdram, axis);
    store_vec3(rdram, w, {u[0] * rate, u[1] * rate, u[2] * rate});
    call_class_slot(rdram, ctx, body, ObjectClass::kSetAngularVelocity, {w});
}

// The orientation that aims a body at a point (pitch, then yaw; relative to its parent's world
// rotation for a child), only part of the way for a blend below the game's full-aim bound.
// Without a point the aim is the identity.
GAME_FUNCTION(0x80082838, func_80082838) {
    const uint32_t body = a0(ctx), point = a1(ctx), out = a3(ctx);
    const float blend = bits_f32(a2(ctx));
    StackFrame frame(rdram, ctx, 16 + 3 * 36 + 4 + 12);
    const uint32_t pitch_m = frame.at(16), yaw_m = frame.at(52), aim = frame.at(88), angle_at = frame.at(124),
                   axis = frame.at(128);
    if (point == 0) {
        call(rdram, ctx, func_80056BD0, {out});
    } else {
        const Vec3 p = load_vec3(rdram, point), o = load_vec3(rdram, body + GameObject::kWorldPosition);
        const Vec3 d{p[0] - o[0], p[1] - o[1], p[2] - o[2]};
        ctx->f12.fl = d[2];
        ctx->f14.fl = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        call(rdram, ctx, func_8009990C);
        const float pitch = f0(ctx);
        ctx->f12.fl = d[1];
        ctx->f14.fl = d[0];
        call(rdram, ctx, func_8009990C);
        const float yaw = f0(ctx);
        call_f(rdram, ctx, mtx3f_rotate_axis, -pitch, {kReferenceAxisB, pitch_m});
        call_f(rdram, ctx, mtx3f_rotate_axis, yaw, {kReferenceAxisA, yaw_m});
        const uint32_t parent = read_u32(rdram, body + GameObject::kParent);
        call(rdram, ctx, mtx3f_concat, {yaw_m, pitch_m, parent != 0 ? aim : out});
        if (parent != 0) {
            call(rdram, ctx, func_80057778, {parent + GameObject::kWorldRotation, aim, out});
        }
    }
    if (blend < read_f32(rdram, body_data::kFullAimBlend)) {
        call(rdram, ctx, func_800572D8, {out, angle_at, axis});
        call_f(rdram, ctx, mtx3f_rotate_axis, blend * read_f32(rdram, angle_at), {axis, out});
    }
}

} // namespace quorix::game
