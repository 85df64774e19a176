// The rebound body: collects the strongest impact along one direction and, after a delay that
// grows with its strength, kicks itself back along it; drawn squashed while the rebound is
// pending and stretched along its velocity while it flies, with a shadow-like second model.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/creatures.h"
#include "quorix_game/functions.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
namespace R = ReboundBody;
namespace D = rebound_data;
namespace Q = ClampedQuadratic;

namespace {

// A curve of the record from three coefficients and the shared pair of limits.
void copy_with_shared_limits(uint8_t* rdram, uint32_t to, uint32_t coefficients) {
    kit::copy_words(rdram, to, coefficients, 3);
    write_u32(rdram, to + Q::kLow, read_u32(rdram, math_data::kDistanceValueLow));
    write_u32(rdram, to + Q::kHigh, read_u32(rdram, math_data::kDistanceValueHigh));
}

} // namespace

namespace quorix::game::creatures {

// The delayed rebound: when its time has come, a positive delay kicks the body back along the
// pending direction (what the linear constraint allows); a pending rebound is dropped either way.
void rebound_step(uint8_t* rdram, mivora_context* ctx, uint32_t body, float dt) {
    const float strength = read_f32(rdram, body + R::kStrength);
    if (strength == 0.0f) return;
    const float delay = read_f32(rdram, body + R::kDelay);
    if (!(read_f32(rdram, body + R::kImpactTime) + delay < game_time(rdram) + dt)) return;
    if (delay > 0.0f) {
        StackFrame frame(rdram, ctx, 48);
        const uint32_t kick = frame.at(24);
        kit::store_vec3(rdram, kick, kit::scale(kit::load_vec3(rdram, body + R::kDirection), strength * read_f32(rdram, body + R::kFactor)));
        call_with_stack(rdram, ctx, func_800834F4, {body, body + PhysicsBody::kLinearAxis, kick, kick, 0});
        const kit::Vec3 v = kit::add(kit::load_vec3(rdram, kick), kit::load_vec3(rdram, body + GameObject::kVelocity));
        kit::store_vec3(rdram, kick, v);
        call_class_slot(rdram, ctx, body, ObjectClass::kSetVelocity, {kick});
    }
    write_f32(rdram, body + R::kStrength, 0.0f);
}

// The five rebound curves copied from the game's data.
void load_curves(uint8_t* rdram, uint32_t body) {
    kit::copy_words(rdram, body + R::kDelayCurve, D::kDelayCurve, 5);
    kit::copy_words(rdram, body + R::kSquashAlongCurve, D::kSquashAlongCurve, 5);
    copy_with_shared_limits(rdram, body + R::kSquashAcrossCurve, D::kSquashAcrossCoefficients);
    kit::copy_words(rdram, body + R::kStretchAcrossCurve, D::kStretchAcrossCurve, 5);
    copy_with_shared_limits(rdram, body + R::kStretchAlongCurve, D::kStretchAlongCoefficients);
}

} // namespace quorix::game::creatures

// Load: the curves, then the model.
GAME_FUNCTION(0x80055460, func_80055460) {
    const uint32_t body = a0(ctx), record = a1(ctx);
    creatures::load_curves(rdram, body);
    call(rdram, ctx, func_800875E8, {body, record});
}

// Takes the rebound factor from the load record, leaving 0 there.
GAME_FUNCTION(0x80055B2C, func_80055B2C) {
    const uint32_t body = a0(ctx), record = a1(ctx);
    write_u32(rdram, body + R::kFactor, read_u32(rdram, record + R::kRecordFactor));
    write_u32(rdram, record + R::kRecordFactor, 0);
}

// Contact: an impact along the pending direction adds to it (delay re-evaluated, time and
// direction kept); otherwise a stronger impact replaces it and a weaker one is ignored.
GAME_FUNCTION(0x80055B3C, func_80055B3C) {
    const uint32_t body = a0(ctx), contact = a1(ctx), side = a2(ctx);
    const float m = read_f32(rdram, contact + ContactRecord::kNormalImpulse) / read_f32(rdram, body + PhysicsBody::kMass);
    const kit::Vec3 n = kit::load_vec3(rdram, contact + ContactRecord::kNormal);
    const float pending = read_f32(rdram, body + R::kStrength);
    if (pending != 0.0f) {
        const float p = kit::dot(kit::load_vec3(rdram, body + R::kDirection), n);
        if ((side == 0 && p > read_f32(rdram, D::kSameSideA)) || (side == 1 && p < read_f32(rdram, D::kSameSideB))) {
            const float strength = pending + m;
            write_f32(rdram, body + R::kStrength, strength);
            write_f32(rdram, body + R::kDelay, kit::clamped_quadratic_at(rdram, body + R::kDelayCurve, strength));
            return;
        }
    }
    if (m > pending) {
        write_f32(rdram, body + R::kStrength, m);
        kit::store_vec3(rdram, body + R::kDirection, side == 1 ? kit::scale(n, -1.0f) : n);
        write_f32(rdram, body + R::kImpactTime, game_time(rdram));
        write_f32(rdram, body + R::kDelay, kit::clamped_quadratic_at(rdram, body + R::kDelayCurve, m));
    }
}

// Update: the body update, then the delayed rebound.
GAME_FUNCTION(0x80055594, func_80055594) {
    const uint32_t body = a0(ctx), step = a1(ctx);
    call(rdram, ctx, func_80080E80, {body, step});
    creatures::rebound_step(rdram, ctx, body, bits_f32(step));
}

// Draw: squashed along the impact while a rebound is pending, stretched along a fast velocity,
// else plain; then the shadow-like second model by the shadow mode, and the parts' visibility.
MOD_PROTECTED(func_80055690);
GAME_FUNCTION(0x80055690, func_80055690) {
    const uint32_t body = a0(ctx), camera = a1(ctx);
    if (call(rdram, ctx, func_8001E824, {body, camera}) != 0) {
        StackFrame frame(rdram, ctx, 0x90);
        const uint32_t deform = frame.at(0x20), matrix = frame.at(0x48), position = frame.at(0x70), direction = frame.at(0x80);
        uint32_t draw_position = 0, draw_matrix = 0;
        const float strength = read_f32(rdram, body + R::kStrength), delay = read_f32(rdram, body + R::kDelay);
        const float minimum = read_f32(rdram, D::kSquashMinimum), base = read_f32(rdram, D::kSquashBase);
        if (strength >= minimum && delay >= minimum) {
            float t = (game_time(rdram) - read_f32(rdram, body + R::kImpactTime)) / delay;
            if (t < 0.0f) {
                t = 0.0f;
            } else if (static_cast<double>(t) > read_f64(rdram, D::kEnvelopeLimit)) {
                t = read_f32(rdram, D::kEnvelopeAbove);
            }
            const float e = kit::quadratic_at(rdram, D::kSquashEnvelope, t);
            const float sa = e * kit::clamped_quadratic_at(rdram, body + R::kSquashAlongCurve, strength);
            const float sb = e * kit::clamped_quadratic_at(rdram, body + R::kSquashAcrossCurve, strength);
            call(rdram, ctx, func_80057EA4, {body + R::kDirection, f32_bits(sa + base), f32_bits(sb + base), deform});
            call(rdram, ctx, mtx3f_concat, {deform, body + GameObject::kWorldRotation, matrix});
            const float radius = read_f32(rdram, body + PhysicsBody::kSphereRadius);
            ctx->f12.fl = base;   // s1 x position + s2 x direction
            call_with_stack(rdram, ctx, vec3f_scale_add,
                            {0, body + GameObject::kWorldPosition, f32_bits(-(sa * radius)), body + R::kDirection, position});
            draw_position = position;
            draw_matrix = matrix;
        } else {
            call(rdram, ctx, vec3f_magnitude, {body + GameObject::kVelocity});
            const float speed = f0(ctx);
            if (speed > read_f32(rdram, D::kStretchSpeed)) {
                kit::store_vec3(rdram, direction, kit::scale(kit::load_vec3(rdram, body + GameObject::kVelocity), read_f32(rdram, D::kStretchScale) / speed));
                call(rdram, ctx, func_80057EA4,
                     {direction, f32_bits(kit::clamped_quadratic_at(rdram, body + R::kStretchAlongCurve, speed) + read_f32(rdram, D::kStretchAlongBase)),
                      f32_bits(kit::clamped_quadratic_at(rdram, body + R::kStretchAcrossCurve, speed) + read_f32(rdram, D::kStretchAcrossBase)), deform});
                call(rdram, ctx, mtx3f_concat, {deform, body + GameObject::kWorldRotation, matrix});
                draw_matrix = matrix;
            }
        }
        quorix_presentation_callsite(ctx, function_address::func_8001ECEC, D::kDrawSite);
        call_with_stack(rdram, ctx, func_8001ECEC,
                        {body, body, camera, draw_position, draw_matrix, 0, read_u32(rdram, D::kDrawScale),
                         read_u32(rdram, body + GameObject::kDrawFactor)});
        const uint32_t mode = read_u32(rdram, body + PhysicsBody::kSolverFlags) & R::kShadowModeMask;
        const bool resting = (read_u32(rdram, body + GameObject::kFlags) & R::kRestMask) == R::kResting;
        if (mode == R::kShadowAlways || (mode == R::kShadowUnlessResting && !resting)) {
            const float extent = read_f32(rdram, body + PhysicsBody::kBoundingRadius);
            call_with_stack(rdram, ctx, func_8007C2BC,
                            {camera, kit::world_of(rdram, body), body, f32_bits(extent * read_f32(rdram, D::kShadowScale)),
                             f32_bits(kit::clamped_quadratic_at(rdram, D::kShadowCurve, extent))});
        }
    }
    call(rdram, ctx, func_80026334, {body, camera});
}
