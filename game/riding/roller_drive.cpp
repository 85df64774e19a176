// The roller vehicle's drive: each roller hangs on a spring toward its home point on the vehicle
// and hands the spring's impulse back to it; in the update the rollers roll with the ground,
// steer toward the direction thrust and turning ask of them (reversing rather than turning more
// than the limit) and spin at the demanded speed, reduced while they steer hard; the seizing
// search runs while the segmented body searches. A contact callback lets the ground see the
// roller's rim move.
#include <cstdio>

#include "quorix/presentation.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/rate_ramps.h"
#include "quorix_game/world.h"
#include "riding/riding_private.h"

namespace quorix::game {
namespace {

using namespace riding_detail;
namespace R = RollerVehicle;
namespace W = VehicleRoller;
namespace D = roller_data;

uint32_t roller_at(const uint8_t* rdram, uint32_t vehicle, int32_t i) {
    return read_u32(rdram, vehicle + R::kRollers + 4 * static_cast<uint32_t>(i));
}
int32_t roller_count(const uint8_t* rdram, uint32_t vehicle) { return read_s32(rdram, vehicle + R::kRollerCount); }
float abs_of(float v) { return v < 0.0f ? -v : v; }

// Steers one roller toward the direction asked of it; returns the size of the step it turns.
float steer(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, uint32_t w, float dt) {
    StackFrame frame(rdram, ctx, 24 + Vec3f::kSize + Mtx3f::kSize);
    const uint32_t u = frame.at(24), turn = frame.at(36);
    call(rdram, ctx, func_8001FEA0,
         {read_u32(rdram, vehicle + GameObject::kParent), read_u32(rdram, w + GameObject::kParent), vehicle + R::kThrust, u});
    const float turning = read_f32(rdram, vehicle + R::kTurning);
    Vec3 asked = load_vec3(rdram, u);
    asked[0] -= read_f32(rdram, w + W::kHome + 4) * turning;
    asked[1] += read_f32(rdram, w + W::kHome) * turning;
    asked[2] = 0.0f;
    store_vec3(rdram, u, asked);
    const float speed = magnitude(rdram, ctx, u);
    write_u32(rdram, w + W::kLastDriveSpin, read_u32(rdram, w + W::kDriveSpin));
    write_f32(rdram, w + W::kDriveSpin, speed / read_f32(rdram, w + W::kRadius));
    const float c = heading_of(rdram, ctx, w + GameObject::kLocalRotation);
    float g = speed >= read_f32(rdram, D::kSteerSpeed) ? call_ff(rdram, ctx, func_8009990C, asked[1], asked[0]) : c;
    float d = wrap(rdram, ctx, g - c);
    if (abs_of(d) > read_f32(rdram, D::kReverseAngle)) {
        // Steer toward the opposite direction by the shorter turn and spin backward.
        d = wrap(rdram, ctx, d + read_f32(rdram, D::kHalfTurn));
        g = wrap(rdram, ctx, g + read_f32(rdram, D::kHalfTurn));
        write_f32(rdram, w + W::kDriveSpin, -read_f32(rdram, w + W::kDriveSpin));
    }
    if (abs_of(d) < read_f32(rdram, D::kLeastSteer)) {
        return 0.0f;
    }
    ctx->f12.fl = d;
    ctx->f14.fl = dt;
    call_with_stack(rdram, ctx, func_800989C0,
                    {0u, 0u, f32_bits(D::kSteerRate), f32_bits(D::kSteerEndRate), read_u32(rdram, D::kSteerEase)});
    const float s = f0(ctx);
    rotation(rdram, ctx, kReferenceAxisA, g - s, turn);
    call_class_slot(rdram, ctx, w, ObjectClass::kSetRotation, {turn});
    return abs_of(s);
}

// The seizing search: the nearest free small body in front of the reach point, in the
// horizontal plane (the later of two at one distance).
void seize(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle) {
    StackFrame frame(rdram, ctx, 24 + 3 * Vec3f::kSize);
    const uint32_t t = frame.at(24), d = frame.at(36), p = frame.at(48);
    call(rdram, ctx, func_8001FDB4, {vehicle, 0u, vehicle + R::kReach, t});
    store_vec3(rdram, d, sub(load_vec3(rdram, t), load_vec3(rdram, vehicle + GameObject::kWorldPosition)));
    const float l = call_for_f0(rdram, ctx, vec3f_safe_normalize, {d, kAxisX});
    float best = read_f32(rdram, D::kSeizeBest);
    uint32_t candidate = 0;
    const uint32_t world = read_u32(rdram, vehicle + GameObject::kWorld);
    const uint32_t objects = read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray);
    for (int32_t i = 0; i < read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount); i++) {
        const uint32_t x = read_u32(rdram, objects + 4 * static_cast<uint32_t>(i));
        if (read_u32(rdram, x + PhysicsBody::kLinearMode) != 0 || read_u32(rdram, x + PhysicsBody::kAngularMode) != 0 ||
            read_f32(rdram, x + W::kSize) > read_f32(rdram, D::kSeizeSize)) {
            continue;
        }
        frame.stack_out(4, p);
        call_f(rdram, ctx, vec3f_scale_add, read_f32(rdram, D::kSeizeOrigin),
               {vehicle + GameObject::kWorldPosition, f32_bits(read_f32(rdram, x + W::kSize) + l), d});
        if (call_for_f0(rdram, ctx, vec3f_dist, {p, x + GameObject::kWorldPosition}) > read_f32(rdram, D::kSeizeReach)) {
            continue;
        }
        const float flat = call_for_f0(rdram, ctx, vec3f_xy_dist, {p, x + GameObject::kWorldPosition});
        if (flat <= best) {
            best = flat;
            candidate = x;
        }
    }
    if (candidate != 0) {
        call(rdram, ctx, func_80048DA4, {vehicle + R::kSegmented, static_cast<uint32_t>(R::kGripHold), candidate});
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::riding_detail;
namespace R = quorix::game::RollerVehicle;
namespace W = quorix::game::VehicleRoller;
namespace D = quorix::game::roller_data;

// Roller set-up: the body's own, then registration with the root vehicle at the next index.
// The table has room for six; a seventh roller is not registered (the game wrote past it).
GAME_FUNCTION(0x800506D4, func_800506D4) {
    const uint32_t w = a0(ctx);
    call(rdram, ctx, func_80083734, {w});
    const uint32_t vehicle = call(rdram, ctx, func_800508B4, {w});
    write_u32(rdram, w + W::kVehicle, vehicle);
    const int32_t count = roller_count(rdram, vehicle);
    if (count >= R::kMaxRollers) {
        std::fprintf(stderr, "[riding] Roller vehicle 0x%08X has %d rollers: roller 0x%08X not registered\n", vehicle, count, w);
        return;
    }
    write_s32(rdram, w + W::kIndex, count);
    write_u32(rdram, vehicle + R::kRollers + 4 * static_cast<uint32_t>(count), w);
    write_s32(rdram, vehicle + R::kRollerCount, count + 1);
}

// World-step pass: the body's own; each roller's home spring with its impulse handed to the
// vehicle as a push and a turn; the vehicle's heading spring with its tilt taken out.
GAME_FUNCTION(0x8004F730, func_8004F730) {
    const uint32_t vehicle = a0(ctx), dt_bits = a1(ctx);

    call(rdram, ctx, func_8008080C, {vehicle, dt_bits});
    StackFrame frame(rdram, ctx, 24 + 6 * Vec3f::kSize + Mtx3f::kSize);
    const uint32_t impulse = frame.at(24), carried = frame.at(36), push = frame.at(48), arm = frame.at(60),
                   torque = frame.at(72), turned = frame.at(84), upright = frame.at(96);
    const uint32_t vehicle_parent = read_u32(rdram, vehicle + GameObject::kParent);
    for (int32_t i = 0; i < roller_count(rdram, vehicle); i++) {
        const uint32_t w = roller_at(rdram, vehicle, i);
        call_with_stack(rdram, ctx, func_80080500,
                        {w, w + W::kHome, read_u32(rdram, w + PhysicsBody::kPositionSpring), math_data::kZeroVector,
                         read_u32(rdram, w + PhysicsBody::kVelocityDamper), dt_bits});
        store_vec3(rdram, impulse, scale(load_vec3(rdram, w + PhysicsBody::kLinearAcceleration), read_f32(rdram, w + W::kFactor)));
        const uint32_t roller_parent = read_u32(rdram, w + GameObject::kParent);
        call(rdram, ctx, func_8001FEA0, {roller_parent, vehicle_parent, impulse, carried});
        store_vec3(rdram, push,
                   scale(load_vec3(rdram, carried), read_f32(rdram, D::kHomeImpulse) / read_f32(rdram, vehicle + PhysicsBody::kMass)));
        call(rdram, ctx, func_80081E54, {vehicle, push});
        call(rdram, ctx, func_8001FEA0, {roller_parent, vehicle_parent, w + W::kHome, arm});
        call(rdram, ctx, vec3f_cross_product, {carried, arm, torque});
        call(rdram, ctx, func_80080144, {vehicle, torque, turned});
        call(rdram, ctx, func_80081F04, {vehicle, turned});
    }
    call(rdram, ctx, func_80057D28, {vehicle + GameObject::kLocalRotation, 0u, upright});
    call_with_stack(rdram, ctx, func_80080684,
                    {vehicle, upright, read_u32(rdram, vehicle + PhysicsBody::kRotationSpring), math_data::kZeroVector,
                     read_u32(rdram, vehicle + PhysicsBody::kAngularDamper), dt_bits});
}

// Vehicle update: the body's update; the rollers' rolling from their ground contacts (and the
// up-contact flag for jumps), their spin, steering and drive; the seizing search; the mount
// decision and the segmented body's attachments.
GAME_FUNCTION(0x8004FD78, func_8004FD78) {
    const uint32_t vehicle = a0(ctx), dt_bits = a1(ctx);
    const float dt = bits_f32(dt_bits);

    call(rdram, ctx, func_80080E80, {vehicle, dt_bits});
    write_s32(rdram, vehicle + R::kUpContact, 0);
    for_each_contact(rdram, vehicle, [&](uint32_t contact) {
        const bool first = read_u32(rdram, contact + ContactRecord::kSideA + ContactRecord::kRoot) == vehicle;
        const uint32_t half = first ? ContactRecord::kSideA : ContactRecord::kSideB;
        const uint32_t w = read_u32(rdram, contact + half + ContactRecord::kBody);
        if (read_s32(rdram, w + GameObject::kId) != R::kRollerId) {
            return;
        }
        const Vec3 normal = load_vec3(rdram, contact + ContactRecord::kNormal);
        if (read_s32(rdram, vehicle + R::kUpContact) == 0 && abs_of(normal[2]) > read_f32(rdram, D::kUpNormal)) {
            write_s32(rdram, vehicle + R::kUpContact, 1);
        }
        const Vec3 a = cross(load_vec3(rdram, w + body_rows::kAxle), normal);
        const float roll = dot(load_vec3(rdram, contact + riding_contact::kRelativeVelocity), a) / read_f32(rdram, w + W::kRadius);
        write_f32(rdram, w + W::kRollSpin, first ? roll : -roll);
    });
    for (int32_t i = 0; i < roller_count(rdram, vehicle); i++) {
        const uint32_t w = roller_at(rdram, vehicle, i);
        const float spin = read_f32(rdram, w + W::kSpinAngle) + (read_f32(rdram, w + W::kRollSpin) + read_f32(rdram, w + W::kLastDriveSpin)) * dt;
        write_f32(rdram, w + W::kSpinAngle, wrap(rdram, ctx, spin));
        write_f32(rdram, w + W::kRollSpin,
                  read_f32(rdram, w + W::kRollSpin) * (read_f32(rdram, D::kRollKeep) - dt * read_f32(rdram, D::kRollDecay)));
    }
    float largest = 0.0f;
    for (int32_t i = 0; i < roller_count(rdram, vehicle); i++) {
        const float step = steer(rdram, ctx, vehicle, roller_at(rdram, vehicle, i), dt);
        largest = step > largest ? step : largest;
    }
    const float reduction = kit::shared_clamped_quadratic_at(rdram, D::kReduction, largest);
    for (int32_t i = 0; i < roller_count(rdram, vehicle); i++) {
        const uint32_t w = roller_at(rdram, vehicle, i);
        write_f32(rdram, w + W::kDriveSpin, read_f32(rdram, w + W::kDriveSpin) * reduction);
    }
    if (read_s32(rdram, vehicle + R::kSegmentedMode) == R::kGripSearch) {
        seize(rdram, ctx, vehicle);
    }
    call(rdram, ctx, func_80084E14, {vehicle + R::kMount, dt_bits});
    call(rdram, ctx, func_8004C268, {vehicle + R::kSegmented, dt_bits});
}

// Contact callback (a1 contact, a2 half): a roller's rim moving at its drive spin adds its motion
// at the contact point to the half's two accumulators; other bodies are left alone.
GAME_FUNCTION(0x800505C8, func_800505C8) {
    const uint32_t contact = a1(ctx), half_index = a2(ctx);
    const uint32_t half = contact + ContactRecord::kSideB * half_index;
    const uint32_t w = read_u32(rdram, half + ContactRecord::kBody);
    if (read_s32(rdram, w + GameObject::kId) != R::kRollerId) {
        return;
    }
    const Vec3 omega = scale(load_vec3(rdram, w + body_rows::kAxle), read_f32(rdram, w + W::kDriveSpin));
    const Vec3 r = sub(load_vec3(rdram, half + ContactRecord::kPoint), load_vec3(rdram, w + GameObject::kWorldPosition));
    const Vec3 u = cross(omega, r), second = cross(omega, u);
    store_vec3(rdram, half + ContactRecord::kPointVelocity, add(load_vec3(rdram, half + ContactRecord::kPointVelocity), u));
    store_vec3(rdram, half + ContactRecord::kSecondTerm, add(load_vec3(rdram, half + ContactRecord::kSecondTerm), second));
}

// Roller set-up is above; the roller's draw: turned by its spin angle when visible, with its
// shadow-like distance draw scaled by its size.
MOD_PROTECTED(func_80050728);
GAME_FUNCTION(0x80050728, func_80050728) {
    const uint32_t w = a0(ctx), camera = a1(ctx);
    if (call(rdram, ctx, func_8001E824, {w, camera}) == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 32 + Mtx3f::kSize);
    const uint32_t spin = frame.at(32);
    rotation(rdram, ctx, kReferenceAxisB, read_f32(rdram, w + W::kSpinAngle), spin);
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, D::kRollerDrawSite);
    call_with_stack(rdram, ctx, func_8001ECEC,
                    {w, w, camera, 0u, 0u, spin, read_u32(rdram, D::kRollerDrawScale), read_u32(rdram, w + GameObject::kDrawFactor)});
    const float h = read_f32(rdram, w + W::kSize);
    const float q = kit::clamped_quadratic_at(rdram, D::kShadowCurve, h);
    call_with_stack(rdram, ctx, func_8007C2BC,
                    {camera, read_u32(rdram, w + GameObject::kWorld), w, f32_bits(h * read_f32(rdram, D::kShadowScale)), f32_bits(q)});
}
