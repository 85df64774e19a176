// The hover vehicle's physics: its update ramps the power, spins the spinning parts and turns the
// arm; its world-step pass casts a spring probe down from each probe point against the objects
// nearby, banks and turns the body toward the wanted heading and drives its velocity.
#include "quorix_game/graphics.h"
#include "quorix_game/physics.h"
#include "riding/riding_private.h"

using namespace quorix::game;
using namespace quorix::game::riding_detail;
namespace H = quorix::game::HoverVehicle;
namespace D = quorix::game::hover_data;

// Update: the body's update, the follow steering when a driver steers, the mount decision, the
// power (rising while active, falling at rest or powering down), the spin and the arm's turn
// toward its pitch.
GAME_FUNCTION(0x8004D720, func_8004D720) {
    const uint32_t vehicle = a0(ctx), dt_bits = a1(ctx);
    const float dt = bits_f32(dt_bits);

    call(rdram, ctx, func_80080E80, {vehicle, dt_bits});
    if (follows_driver(rdram, vehicle)) {
        call_with_stack(rdram, ctx, func_8006C5A0,
                        {vehicle, 0u, 0u, dt_bits, read_u32(rdram, vehicle + H::kWantedHeading), vehicle + H::kWantedHeading,
                         vehicle + H::kDrive});
        clear_body_flags(rdram, vehicle, PhysicsBody::kFlagSettled);
    }
    call(rdram, ctx, func_80084E14, {vehicle + H::kMount, dt_bits});
    const int32_t state = read_s32(rdram, vehicle + H::kState);
    float power = read_f32(rdram, vehicle + H::kPower);
    if (state == H::kRest || state == H::kPowerDown) {
        power -= dt * read_f32(rdram, D::kPowerDecay);
        power = power < 0.0f ? 0.0f : power;
    } else if (state == H::kPowerUp || state == H::kDriving || state == H::kHovering || state == H::kAiming) {
        const float cap = read_f32(rdram, D::kPowerRise);
        power += cap * dt;
        power = power > cap ? cap : power;
    }
    write_f32(rdram, vehicle + H::kPower, power);
    write_f32(rdram, vehicle + H::kSpin, read_f32(rdram, vehicle + H::kSpin) + dt * power);
    const uint32_t arm = read_u32(rdram, vehicle + H::kArm);
    if (arm != 0) {
        StackFrame frame(rdram, ctx, 24 + Mtx3f::kSize);
        const uint32_t pitch = frame.at(24);
        rotation(rdram, ctx, kReferenceAxisB, read_f32(rdram, vehicle + H::kArmPitch), pitch);
        call_with_stack(rdram, ctx, func_800829B0,
                        {arm, dt_bits, pitch, f32_bits(D::kArmTurn), read_u32(rdram, D::kArmRate), read_u32(rdram, D::kArmEase)});
    }
}

// World-step pass: the body's own; at rest nothing more. Otherwise the probes against the
// objects within reach (collected once, at most 128), the turn toward the wanted heading leaning
// with the drive and banking with the heading error while upright, and the drive.
GAME_FUNCTION(0x8004CC38, func_8004CC38) {
    const uint32_t vehicle = a0(ctx), dt_bits = a1(ctx);

    call(rdram, ctx, func_8008080C, {vehicle, dt_bits});
    const int32_t state = read_s32(rdram, vehicle + H::kState);
    if (state == H::kRest) {
        return;
    }
    StackFrame frame(rdram, ctx, 24 + 4 * D::kNearby + 3 * Mtx3f::kSize + Vec3f::kSize);
    const uint32_t list = frame.at(24), m = list + 4 * D::kNearby, bank = m + Mtx3f::kSize, banked = bank + Mtx3f::kSize,
                   drive = banked + Mtx3f::kSize;
    const float floor = read_f32(rdram, vehicle + H::kReachFloor) - read_f32(rdram, D::kReachReduction);
    const uint32_t n = call(rdram, ctx, func_8007BA10, {vehicle, f32_bits(floor), static_cast<uint32_t>(D::kNearby), list});
    for (int32_t i = 0; i < read_s32(rdram, vehicle + H::kProbeCount); i++) {
        call(rdram, ctx, func_8004C800, {vehicle, n, list, static_cast<uint32_t>(i)});
    }
    const float wanted = read_f32(rdram, vehicle + H::kWantedHeading), drive_magnitude = read_f32(rdram, vehicle + H::kDrive);
    ctx->f14.fl = drive_magnitude / read_f32(rdram, D::kTiltDivisor) * read_f32(rdram, D::kTiltScale);
    call_f(rdram, ctx, func_80057BAC, wanted, {0u, m});
    const float k = magnitude(rdram, ctx, vehicle + GameObject::kVelocity) / read_f32(rdram, D::kTiltDivisor);
    const float e = wrap(rdram, ctx, read_f32(rdram, vehicle + H::kHeading) - wanted);
    const float u = read_f32(rdram, vehicle + body_rows::kUpZ);
    uint32_t target = m;
    if (static_cast<double>(u) > read_f64(rdram, D::kUprightBound)) {
        const float ek = e * k;
        const float b = kit::clamp_at(rdram, (ek < 0.0f ? -ek : ek) * ek * read_f32(rdram, D::kBankGain), D::kBankLow, D::kBankHigh);
        rotation(rdram, ctx, kAxisX, b, bank);
        call(rdram, ctx, mtx3f_concat, {m, bank, banked});
        target = banked;
    }
    const float g = (u * read_f32(rdram, D::kTurnGainCurve + TuningCurve::kC2) + read_f32(rdram, D::kTurnGainCurve + TuningCurve::kC1)) * u +
                    read_f32(rdram, D::kTurnGainCurve + TuningCurve::kC0);
    call_with_stack(rdram, ctx, func_80082A78, {vehicle, dt_bits, target, 0u, read_u32(rdram, D::kTurnRate), f32_bits(g)});
    const float climb = read_f32(rdram, vehicle + GameObject::kVelocity + Vec3f::kZ) * read_f32(rdram, D::kClimbFactor);
    call(rdram, ctx, func_8009A85C, {drive, f32_bits(wanted), f32_bits(drive_magnitude), f32_bits(climb)});
    call_with_stack(rdram, ctx, func_80080500,
                    {vehicle, 0u, 0u, drive, state == H::kDriving ? D::kDriveGains : D::kHoverGains, dt_bits});
}

// One spring probe (a0 vehicle, a1 count, a2 nearby objects, a3 probe index): a segment cast
// down from the probe point against each nearby object's collision geometry (not the vehicle's
// own parts); the nearest hit within reach pushes the vehicle along the surface's normal by a
// spring-damper scaled by the power, at the probe point so that it also turns the body.
GAME_FUNCTION(0x8004C800, func_8004C800) {
    const uint32_t vehicle = a0(ctx), count = a1(ctx), list = a2(ctx), index = a3(ctx);

    const uint32_t hits_bytes = SegmentHit::kSize * static_cast<uint32_t>(D::kProbeHits);
    StackFrame frame(rdram, ctx, 32 + 4 + hits_bytes + 10 * Vec3f::kSize + 8);
    const uint32_t cursor = frame.at(32), hits = cursor + 4, p = hits + hits_bytes, q = p + Vec3f::kSize,
                   vp = q + Vec3f::kSize, vw = vp + Vec3f::kSize, w = vw + Vec3f::kSize, e = w + Vec3f::kSize,
                   f = e + Vec3f::kSize, r = f + Vec3f::kSize, t = r + Vec3f::kSize, turned = t + Vec3f::kSize,
                   spin = turned + Vec3f::kSize, words = spin + Vec3f::kSize;
    const uint32_t probe = vehicle + H::kProbes + Vec3f::kSize * index;
    call(rdram, ctx, func_8001FDB4, {vehicle, 0u, probe, p});
    frame.stack_out(4, q);
    call_f(rdram, ctx, vec3f_scale_add, read_f32(rdram, D::kProbeScale), {p, f32_bits(-D::kProbeDrop), kReferenceAxisA});

    float best = read_f32(rdram, D::kProbeScale);
    uint32_t hit_object = 0, surface = 0;
    Vec3 hit_point{};
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t object = read_u32(rdram, list + 4 * i);
        const uint32_t geometry = read_u32(rdram, object + PhysicsBody::kGeometryNodes);
        if (call(rdram, ctx, func_800508B4, {object}) == vehicle || geometry == 0) {
            continue;
        }
        write_u32(rdram, cursor, hits);
        call_with_stack(rdram, ctx, segment_query_bounded, {geometry, p, q, 0u, cursor, hits + hits_bytes});
        const uint32_t end = read_u32(rdram, cursor);
        const bool any_hit = (read_u32(rdram, object + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagUnfiltered) != 0;
        uint32_t chosen = 0;
        for (uint32_t hit = hits; hit < end; hit += SegmentHit::kSize) {
            if (any_hit || read_u32(rdram, hit + SegmentHit::kEntryPlane) != 0) {
                chosen = hit;
                break;
            }
        }
        if (chosen == 0) {
            continue;
        }
        const float parameter = read_f32(rdram, chosen + SegmentHit::kEntryParameter);
        if (parameter < best) {
            best = parameter;
            hit_object = object;
            hit_point = load_vec3(rdram, chosen + SegmentHit::kEntryPoint);
            surface = read_u32(rdram, chosen + SegmentHit::kEntryPlane);
        }
    }
    // No contact beyond the reach. Nothing hit at all leaves the starting best, which game data
    // keeping the reach at or above the segment's scale would let through with no object: none.
    if (best > read_f32(rdram, D::kProbeReach) || hit_object == 0) {
        return;
    }
    store_vec3(rdram, w, hit_point);
    call(rdram, ctx, func_8008208C, {vehicle, p, vp, 0u});
    call(rdram, ctx, func_8008208C, {hit_object, w, vw, 0u});
    const uint32_t hit_class = read_u32(rdram, hit_object + GameObject::kClass);
    if ((read_u32(rdram, hit_class + ObjectClass::kFlags) & kFlowSurfaceClass) != 0) {
        // The surface's own motion (a flow); the slot's other outputs are not used here.
        call_slot_with_stack(rdram, ctx, hit_object, ObjectClass::kFluidFlow,
                             {hit_object, w, f32_bits(D::kSurfaceStep), e, spin, words, words + 4});
        store_vec3(rdram, vw, add(load_vec3(rdram, vw), load_vec3(rdram, e)));
    }
    const Vec3 normal = load_vec3(rdram, surface != 0 ? surface + CollisionPlane::kNormal : kReferenceAxisA);
    const float c = read_f32(rdram, D::kRestParameter) - best;
    const float v = dot(sub(load_vec3(rdram, vw), load_vec3(rdram, vp)), normal);
    const float force = 2.0f * c + read_f32(rdram, D::kSpringSquare) * c * c + read_f32(rdram, D::kDamping) * v +
                        read_f32(rdram, D::kDampingSquare) * v * (v < 0.0f ? -v : v);
    if (force < 0.0f) {
        return;
    }
    store_vec3(rdram, t, normal);
    call_f(rdram, ctx, vec3f_scale,
           read_f32(rdram, vehicle + H::kPower) / read_f32(rdram, D::kPowerDivisor) * force, {t, f});
    call(rdram, ctx, func_80081E54, {vehicle, f});
    store_vec3(rdram, f, scale(load_vec3(rdram, f), read_f32(rdram, vehicle + PhysicsBody::kMass)));
    call(rdram, ctx, vec3f_rotate, {vehicle + GameObject::kLocalRotation, probe, r});
    call(rdram, ctx, vec3f_cross_product, {r, f, t});
    call(rdram, ctx, func_80080144, {vehicle, t, turned});
    call(rdram, ctx, func_80081F04, {vehicle, turned});
}
