// The twin-roller vehicle's physics: the contact pass reads the rollers' contacts, spins them
// and gathers a sideways grip correction; the world-step pass applies it, keeps the body upright
// (or rights it after a while off the ground), flies it in the alternative state and hands each
// roller's suspension reaction to the body.
#include "quorix_game/physics.h"
#include "riding/riding_private.h"

namespace quorix::game {
namespace {

using namespace riding_detail;
namespace V = TwinRollerVehicle;
namespace D = twin_roller_data;

uint32_t roller(const uint8_t* rdram, uint32_t vehicle, uint32_t i) {
    return read_u32(rdram, vehicle + V::kSteeredRoller + 4 * i);
}
void set_spin(uint8_t* rdram, uint32_t w, float spin) {
    if (w != 0) {
        write_f32(rdram, w + TwinRoller::kSpinRate, spin);
    }
}

void orientation_servo(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t target, uint32_t spring,
                       uint32_t velocity, uint32_t damper, uint32_t dt_bits) {
    call_with_stack(rdram, ctx, func_80080684, {body, target, spring, velocity, damper, dt_bits});
}

// Keeps the body upright along its heading and leaning by the lean angle; after the rollers
// have been off the ground long enough, rights it with a gain that grows with the time.
void upright(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, uint32_t dt_bits) {
    StackFrame frame(rdram, ctx, 24 + 5 * Mtx3f::kSize + 5 * Vec3f::kSize);
    const uint32_t lean = frame.at(24), m = frame.at(60), t1 = frame.at(96), target = frame.at(132), r2 = frame.at(168),
                   ga = frame.at(204), gb = frame.at(216), w = frame.at(228), y = frame.at(240);
    rotation(rdram, ctx, kAxisX, read_f32(rdram, vehicle + V::kLean), lean);
    const float t = game_time(rdram) - read_f32(rdram, vehicle + V::kTouchTime);
    if (read_s32(rdram, vehicle + V::kTouching) == 0 && t >= read_f32(rdram, D::kUprightDelay)) {
        call(rdram, ctx, func_80057D28, {vehicle + GameObject::kWorldRotation, 0u, m});
        rotation(rdram, ctx, kReferenceAxisB, read_f32(rdram, D::kUprightPitch), r2);
        call(rdram, ctx, mtx3f_concat, {r2, m, t1});
        call(rdram, ctx, mtx3f_concat, {lean, t1, target});
        const float k = kit::shared_clamped_quadratic_at(rdram, D::kUprightGain, t);
        store_vec3(rdram, ga, scale(load_vec3(rdram, D::kUprightSpring), k));
        store_vec3(rdram, gb, scale(load_vec3(rdram, D::kUprightDamper), k));
        orientation_servo(rdram, ctx, vehicle, target, ga, math_data::kZeroVector, gb, dt_bits);
        return;
    }
    const uint32_t x = vehicle + body_rows::kForward;
    call(rdram, ctx, vec3f_cross_product, {kReferenceAxisA, x, y});
    call(rdram, ctx, vec3f_safe_normalize, {y, kReferenceAxisB});
    copy_words(rdram, m, x, 3);
    copy_words(rdram, m + 12, y, 3);
    call(rdram, ctx, vec3f_cross_product, {x, y, m + 24});
    call(rdram, ctx, mtx3f_concat, {lean, m, target});
    const uint32_t omega = vehicle + GameObject::kAngularVelocity;
    call(rdram, ctx, func_8009AF20, {omega, body_rows::kForward + vehicle, w});
    orientation_servo(rdram, ctx, vehicle, target, D::kLevelSpring, w, D::kLevelDamper, dt_bits);
    call(rdram, ctx, func_8009AF20, {omega, vehicle + body_rows::kAxle, w});
    orientation_servo(rdram, ctx, vehicle, 0u, 0u, w, D::kAxleDamper, dt_bits);
    call(rdram, ctx, func_8009AF20, {omega, vehicle + body_rows::kUp, w});
    orientation_servo(rdram, ctx, vehicle, 0u, 0u, w, D::kUpDamper, dt_bits);
}

// Each roller's suspension: its spring toward its anchor, and the reaction of that spring
// handed to the body as a push and a turn.
void roller_reactions(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, uint32_t dt_bits) {
    StackFrame frame(rdram, ctx, 24 + 5 * Vec3f::kSize);
    const uint32_t reaction = frame.at(24), push = frame.at(36), arm = frame.at(48), torque = frame.at(60),
                   turned = frame.at(72);
    for (uint32_t i = 0; i < static_cast<uint32_t>(TwinRoller::kRollers); i++) {
        const uint32_t w = roller(rdram, vehicle, i);
        if (w == 0) {
            continue;
        }
        call_with_stack(rdram, ctx, func_80080500,
                        {w, w + TwinRoller::kAnchor, read_u32(rdram, w + TwinRoller::kSuspension), math_data::kZeroVector,
                         read_u32(rdram, w + TwinRoller::kSuspensionDamper), dt_bits});
        store_vec3(rdram, turned, scale(load_vec3(rdram, w + PhysicsBody::kLinearAcceleration),
                                        -read_f32(rdram, w + PhysicsBody::kMass)));
        call(rdram, ctx, vec3f_rotate, {vehicle + GameObject::kLocalRotation, turned, reaction});
        const Vec3 r = load_vec3(rdram, reaction);
        store_vec3(rdram, push, scale(r, read_f32(rdram, D::kRollerReaction) / read_f32(rdram, vehicle + PhysicsBody::kMass)));
        call(rdram, ctx, func_80081E54, {vehicle, push});
        call(rdram, ctx, vec3f_rotate, {vehicle + GameObject::kLocalRotation, w + TwinRoller::kAnchor, arm});
        store_vec3(rdram, torque, cross(load_vec3(rdram, arm), r));
        call(rdram, ctx, func_80080144, {vehicle, torque, turned});
        call(rdram, ctx, func_80081F04, {vehicle, turned});
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::riding_detail;
namespace V = quorix::game::TwinRollerVehicle;
namespace D = quorix::game::twin_roller_data;

// Contact pass: damps the rollers' spin, sets it from the ground each roller touches (by drive
// state), gathers the driven roller's sideways grip into a capped velocity change and keeps the
// roller-contact flag with the time it changed.
GAME_FUNCTION(0x8003E464, func_8003E464) {
    const uint32_t vehicle = a0(ctx);
    const float dt = bits_f32(a1(ctx));

    for (uint32_t i = 0; i < static_cast<uint32_t>(TwinRoller::kRollers); i++) {
        const uint32_t w = read_u32(rdram, vehicle + V::kSteeredRoller + 4 * i);
        if (w != 0) {
            write_f32(rdram, w + TwinRoller::kSpinRate,
                      read_f32(rdram, w + TwinRoller::kSpinRate) * (read_f32(rdram, D::kSpinDamping) - dt));
        }
    }
    StackFrame frame(rdram, ctx, 24 + 2 * Vec3f::kSize);
    const uint32_t acc = frame.at(24), v = frame.at(36);
    call(rdram, ctx, set_vec3f_zero, {acc});
    int32_t touching = 0;
    const int32_t state = read_s32(rdram, vehicle + V::kState);
    for_each_contact(rdram, vehicle, [&](uint32_t contact) {
        uint32_t side = ContactRecord::kSideA;
        if (class_id_of(rdram, read_u32(rdram, contact + ContactRecord::kSideA + ContactRecord::kBody)) != TwinRoller::kClassId) {
            side = ContactRecord::kSideB;
            if (class_id_of(rdram, read_u32(rdram, contact + side + ContactRecord::kBody)) != TwinRoller::kClassId) {
                return;
            }
        }
        const float sign = side == ContactRecord::kSideA ? 1.0f : -1.0f;
        const uint32_t b = read_u32(rdram, contact + side + ContactRecord::kBody);
        touching = 1;
        const Vec3 relative = load_vec3(rdram, contact + riding_contact::kRelativeVelocity);
        const Vec3 tangent = cross(load_vec3(rdram, b + body_rows::kAxle), load_vec3(rdram, contact + ContactRecord::kNormal));
        float w = dot(relative, tangent) / read_f32(rdram, b + TwinRoller::kRadius);
        w = side == ContactRecord::kSideA ? w : -w;
        if (state == V::kCoast || state == V::kAlternative) {
            write_f32(rdram, b + TwinRoller::kSpinRate, w);
        } else if (state == V::kDrive || state == V::kReverse) {
            if (read_s32(rdram, b + TwinRoller::kIndex) < 1) {
                write_f32(rdram, b + TwinRoller::kSpinRate, w);
                return;
            }
            call(rdram, ctx, func_8009AF20, {contact + riding_contact::kRelativeVelocity, b + body_rows::kAxle, v});
            store_vec3(rdram, v, scale(load_vec3(rdram, v), sign));
            const float length = magnitude(rdram, ctx, v);
            if (length > read_f32(rdram, D::kGripMinimum)) {
                const float factor = -2.0f * read_f32(rdram, contact + riding_contact::kNormalValue) / length;
                StackFrame out(rdram, ctx, 24);
                out.stack_out(4, acc);
                call_f(rdram, ctx, vec3f_scale_add, read_f32(rdram, D::kGripDecay), {acc, f32_bits(factor), v});
            }
        }
    });
    const float mass = read_f32(rdram, vehicle + PhysicsBody::kMass);
    const uint32_t world = read_u32(rdram, vehicle + GameObject::kWorld);
    const float limit = -2.0f * mass * read_f32(rdram, world + GameWorld::kGravity + Vec3f::kZ);
    const float length = magnitude(rdram, ctx, acc);
    if (length > limit) {
        store_vec3(rdram, acc, scale(load_vec3(rdram, acc), limit / length));
    }
    store_vec3(rdram, vehicle + V::kGrip, scale(load_vec3(rdram, acc), read_f32(rdram, D::kGripScale) / mass));
    if (state == V::kDrive) {
        set_spin(rdram, read_u32(rdram, vehicle + V::kDrivenRoller), 0.0f);
    } else if (state == V::kBrake) {
        set_spin(rdram, read_u32(rdram, vehicle + V::kSteeredRoller), 0.0f);
        set_spin(rdram, read_u32(rdram, vehicle + V::kDrivenRoller), 0.0f);
    }
    if (touching != read_s32(rdram, vehicle + V::kTouching)) {
        write_s32(rdram, vehicle + V::kTouching, touching);
        write_f32(rdram, vehicle + V::kTouchTime, game_time(rdram));
    }
}

// World-step pass: the body's own, the gathered grip, the coasting damper or the alternative
// state's flight, the upright control and the rollers' reactions.
GAME_FUNCTION(0x8003ED98, func_8003ED98) {
    const uint32_t vehicle = a0(ctx), dt_bits = a1(ctx);

    call(rdram, ctx, func_8008080C, {vehicle, dt_bits});
    call(rdram, ctx, func_80081E54, {vehicle, vehicle + V::kGrip});
    call(rdram, ctx, set_vec3f_zero, {vehicle + V::kGrip});
    const int32_t state = read_s32(rdram, vehicle + V::kState);
    if (state == V::kAlternative) {
        call(rdram, ctx, func_8003EAE0, {vehicle, dt_bits});
    } else {
        if (state == V::kCoast) {
            call_with_stack(rdram, ctx, func_80080500, {vehicle, 0u, 0u, math_data::kZeroVector, D::kCoastDamper, dt_bits});
        }
        upright(rdram, ctx, vehicle, dt_bits);
    }
    roller_reactions(rdram, ctx, vehicle, dt_bits);
}

// The alternative state's flight: turns toward the heading with the pitch and yaw the stick
// asks and rolls at the roll rate; the velocity in the body frame loses drag per axis, gains
// lift with forward speed (and ground drag after a while in contact), and the body's velocity is
// pulled toward it, the change capped.
GAME_FUNCTION(0x8003EAE0, func_8003EAE0) {
    const uint32_t vehicle = a0(ctx), dt_bits = a1(ctx);
    const float dt = bits_f32(dt_bits);

    StackFrame frame(rdram, ctx, 24 + 4 * Mtx3f::kSize + 4 * Vec3f::kSize);
    const uint32_t a = frame.at(24), yaw = frame.at(60), m = frame.at(96), p = frame.at(132), roll = frame.at(168),
                   l = frame.at(180), turned = frame.at(192), dv = frame.at(204);
    const float h = heading_of(rdram, ctx, vehicle + body_rows::kForward);
    ctx->f14.fl = read_f32(rdram, vehicle + V::kPitch);
    call_f(rdram, ctx, func_80057BAC, h, {0u, a});
    rotation(rdram, ctx, kAxisX, read_f32(rdram, vehicle + V::kYaw), yaw);
    call(rdram, ctx, mtx3f_concat, {yaw, a, m});
    store_vec3(rdram, roll, scale(load_vec3(rdram, kReferenceAxisA), read_f32(rdram, vehicle + V::kRollRate)));
    call_with_stack(rdram, ctx, func_80080684, {vehicle, m, D::kFlySpring, roll, D::kFlyDamper, dt_bits});
    call(rdram, ctx, func_8001E69C, {vehicle, dt_bits, p});

    call(rdram, ctx, vec3f_transpose_rotate, {vehicle + GameObject::kWorldRotation, vehicle + GameObject::kVelocity, l});
    Vec3 local = load_vec3(rdram, l);
    for (uint32_t k = 0; k < 3; k++) {
        local[k] -= kit::quadratic_at(rdram, D::kDrag + 12 * k, local[k]) * dt;
    }
    local[2] += kit::clamped_quadratic_at(rdram, D::kLift, local[0]) * dt;
    if (read_s32(rdram, vehicle + V::kTouching) != 0 &&
        game_time(rdram) - read_f32(rdram, vehicle + V::kTouchTime) > read_f32(rdram, D::kGroundDragDelay)) {
        local[0] -= kit::quadratic_at(rdram, D::kGroundDrag, local[0]) * dt;
    }
    store_vec3(rdram, l, local);
    call(rdram, ctx, vec3f_rotate, {p, l, turned});
    Vec3 change = scale(sub(load_vec3(rdram, turned), load_vec3(rdram, vehicle + GameObject::kVelocity)),
                        read_f32(rdram, D::kFlyGain) / dt);
    store_vec3(rdram, dv, change);
    const float length = magnitude(rdram, ctx, dv);
    const float cap = read_f32(rdram, D::kFlyLimit);
    if (length > cap) {
        change = scale(change, cap / length);
        store_vec3(rdram, dv, change);
    }
    call(rdram, ctx, func_80081E54, {vehicle, dv});
}
