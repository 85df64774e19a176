// The watercraft's world-step pass in a liquid: buoyancy from its depth, the liquid's flow, a
// push along the hull in the burst and driving states, the drift along and across the hull
// damped with their own coefficients (backing off and flow regions have theirs), the turn toward
// the wanted turning rate, and an attitude spin that pitches with thrust and banks in turns, or
// in the nose-down state turns the nose straight down.
#include "quorix_game/physics.h"
#include "riding/riding_private.h"

namespace quorix::game {
namespace {

using namespace riding_detail;
namespace C = Watercraft;
namespace D = watercraft_data;

// The damping scale of a drift of length x with coefficients k at `coefficients`, capped.
float damping(const uint8_t* rdram, uint32_t coefficients, float x, float g, float fluid, float cap) {
    const float s = (x * read_f32(rdram, coefficients + TuningCurve::kC2) + read_f32(rdram, coefficients + TuningCurve::kC1) +
                     read_f32(rdram, coefficients + TuningCurve::kC0) / x) *
                    g * fluid;
    return s > cap ? cap : s;
}

// Adds the part of `drift` x `factor` that the constraint allows to the craft's velocity.
void damp(uint8_t* rdram, mivora_context* ctx, uint32_t craft, uint32_t constraint, const Vec3& drift, float factor) {
    StackFrame frame(rdram, ctx, 24 + 2 * Vec3f::kSize);
    const uint32_t in = frame.at(24), allowed = frame.at(36);
    store_vec3(rdram, in, scale(drift, factor));
    call_with_stack(rdram, ctx, func_800834F4, {craft, craft + constraint, in, allowed, 0u});
    call(rdram, ctx, func_80081E54, {craft, allowed});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::riding_detail;
namespace C = quorix::game::Watercraft;
namespace D = quorix::game::watercraft_data;

// World-step pass (a0 craft, a1 liquid, a2 dt bits).
GAME_FUNCTION(0x8006D478, func_8006D478) {
    const uint32_t craft = a0(ctx), liquid = a1(ctx), dt_bits = a2(ctx);
    const float dt = bits_f32(dt_bits);

    StackFrame frame(rdram, ctx, 32 + 6 * Vec3f::kSize + 5 * Mtx3f::kSize + 8);
    const uint32_t point = frame.at(32), lift = point + Vec3f::kSize, u = lift + Vec3f::kSize, q = u + Vec3f::kSize,
                   along = q + Vec3f::kSize, axis = along + Vec3f::kSize, h = axis + Vec3f::kSize, p = h + Mtx3f::kSize,
                   b = p + Mtx3f::kSize, t = b + Mtx3f::kSize, w = t + Mtx3f::kSize, region_word = w + Mtx3f::kSize,
                   ratio_word = region_word + 4;
    const float f = call_for_f0(rdram, ctx, func_8009D764, {liquid, craft, point, 0u});
    const float fluid = read_f32(rdram, craft + PhysicsBody::kFluidFactor);
    const uint32_t world = read_u32(rdram, craft + GameObject::kWorld);
    store_vec3(rdram, lift, scale(load_vec3(rdram, world + GameWorld::kGravity), -(fluid * f)));
    call(rdram, ctx, func_80081E54, {craft, lift});
    write_u32(rdram, region_word, 0);
    call_slot_with_stack(rdram, ctx, liquid, ObjectClass::kFluidFlow,
                         {liquid, craft + GameObject::kWorldPosition, dt_bits, u, q, region_word, ratio_word});
    const uint32_t region = read_u32(rdram, region_word);
    if (region != 0 && read_f32(rdram, ratio_word) < read_f32(rdram, region + D::kRegionNumerator) /
                                                        read_f32(rdram, region + D::kRegionDivisor)) {
        call(rdram, ctx, func_8006CF0C, {craft, static_cast<uint32_t>(C::kNoseDown)});
    }

    const int32_t state = read_s32(rdram, craft + C::kState);
    const Vec3 forward = load_vec3(rdram, craft + body_rows::kForward);
    const float push = state == C::kBurst ? read_f32(rdram, D::kBurstPush) : (state == C::kDriving ? read_f32(rdram, D::kDrivePush) : 0.0f);
    const Vec3 velocity = load_vec3(rdram, craft + GameObject::kVelocity), flow = load_vec3(rdram, u);
    const Vec3 drift = sub(add(scale(forward, push), flow), velocity);
    store_vec3(rdram, axis, drift);
    call(rdram, ctx, func_8009AEC8, {axis, craft + body_rows::kForward, along});
    const Vec3 a = load_vec3(rdram, along), l = sub(drift, a);
    float g = f;
    const float a_length = magnitude(rdram, ctx, along);
    if (a_length > read_f32(rdram, D::kLeastDrift)) {
        uint32_t coefficients = D::kDrag;
        if (region != 0) {
            coefficients = D::kFlowDrag;
            g = read_f32(rdram, D::kFlowDamping) / fluid;
        } else if (state == C::kIdle && dot(a, velocity) < read_f32(rdram, D::kBackingTest) &&
                   flow[2] < read_f32(rdram, D::kFlowHeight)) {
            coefficients = D::kBackingDrag;
        }
        damp(rdram, ctx, craft, C::kForwardConstraint, a,
             damping(rdram, coefficients, a_length, g, fluid, read_f32(rdram, D::kForwardCap) / dt));
    }
    store_vec3(rdram, axis, l);
    const float l_length = magnitude(rdram, ctx, axis);
    if (l_length > read_f32(rdram, D::kLeastSideDrift)) {
        damp(rdram, ctx, craft, C::kSideConstraint, l,
             damping(rdram, region != 0 ? D::kFlowDrag : D::kDrag, l_length, g, fluid, read_f32(rdram, D::kSideCap) / dt));
    }

    store_vec3(rdram, axis, add({0.0f, 0.0f, read_f32(rdram, craft + C::kTurn)}, load_vec3(rdram, q)));
    call_with_stack(rdram, ctx, func_80080684,
                    {craft, 0u, 0u, axis, region != 0 ? D::kFlowTurnGains : D::kTurnGains, dt_bits});

    float angle = 0.0f;
    if (read_s32(rdram, craft + C::kState) == C::kNoseDown) {
        angle = call_f(rdram, ctx, func_800995F8, -read_f32(rdram, craft + body_rows::kForward + Vec3f::kZ));
        store_vec3(rdram, axis, {-forward[1], forward[0], 0.0f});
        call(rdram, ctx, vec3f_safe_normalize, {axis, kReferenceAxisB});
    } else {
        rotation(rdram, ctx, kReferenceAxisA, heading_of(rdram, ctx, craft + body_rows::kForward), h);
        rotation(rdram, ctx, kReferenceAxisB, read_f32(rdram, craft + C::kThrust), p);
        const float bank = read_f32(rdram, look_blocks(rdram) ? D::kFirstPersonBank : D::kBank);
        rotation(rdram, ctx, kAxisX, read_f32(rdram, craft + C::kTurn) * bank, b);
        call(rdram, ctx, mtx3f_concat, {p, b, t});
        call(rdram, ctx, mtx3f_concat, {h, t, w});
        call(rdram, ctx, func_800576E0, {craft + GameObject::kWorldRotation, w, p});
        call(rdram, ctx, func_800572D8, {p, lift, axis});
        angle = read_f32(rdram, lift);
    }
    store_vec3(rdram, axis, scale(load_vec3(rdram, axis), read_f32(rdram, D::kAttitudeGain) * angle));
    call(rdram, ctx, func_80081F04, {craft, axis});
}
