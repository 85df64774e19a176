// The shared behaviour of ordinary effects: the generic init, the damped spin and flight with a
// contact test against the effect's body, the curve-driven model draw, and the draw slot that
// removes an effect once nothing of it is drawn.
#include <cmath>

#include "effects_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace data {
inline constexpr uint32_t kDefaultLifetime = 0x8001CB30, kSpinThreshold = 0x8001CB34, kAngularBase = 0x8001CB38,
                          kMinimumSpin = 0x8001CB3C, kMotionThreshold = 0x8001CB40, kLinearBase = 0x8001CB44,
                          kVisibility = 0x8001CB48;
// Call-site tag of the model draw, for the presentation layer's matrix identities.
inline constexpr uint32_t kModelDrawSite = 0x80071034;
} // namespace data

bool any_at_least(const effects_detail::Vec3& v, float threshold) {
    return std::fabs(v[0]) >= threshold || std::fabs(v[1]) >= threshold || std::fabs(v[2]) >= threshold;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::effects_detail;

// Generic init slot: start now with the default lifetime, the body, a constant scale, the default
// alpha curve, at the position (the previous position too) with an identity orientation.
GAME_FUNCTION(0x80070B34, func_80070B34) {
    const uint32_t record = a0(ctx);
    const uint32_t position = a1(ctx);
    const uint32_t scale_bits = a2(ctx);
    const uint32_t body = a3(ctx);
    write_f32(rdram, record + EffectRecord::kStart, game_time(rdram));
    write_f32(rdram, record + EffectRecord::kLifetime, read_f32(rdram, data::kDefaultLifetime));
    write_u32(rdram, record + EffectRecord::kBody, body);
    write_u32(rdram, record + EffectRecord::kScale, scale_bits);
    copy_words(rdram, record + EffectRecord::kAlpha, effect_curves::kDefaultAlpha, 3);
    copy_words(rdram, record + EffectRecord::kPosition, position, 3);
    copy_words(rdram, record + EffectRecord::kPrevious, position, 3);
    call(rdram, ctx, func_80056BD0, {record + EffectRecord::kOrientation});
}

// Generic motion (the update slots build on it): damped spin, the previous position, damped and
// accelerated flight, the contact slot while a body is set, and the end of the lifetime.
GAME_FUNCTION(0x80070C44, func_80070C44) {
    const uint32_t record = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    StackFrame frame(rdram, ctx, 0x70);
    const uint32_t axis = frame.at(0x10), turn = frame.at(0x20), product = frame.at(0x44);

    Vec3 w = load_vec3(rdram, record + EffectRecord::kAngularVelocity);
    if (any_at_least(w, read_f32(rdram, data::kSpinThreshold))) {
        const float keep = read_f32(rdram, record + EffectRecord::kAngularDamping) * dt + read_f32(rdram, data::kAngularBase);
        w = {w[0] * keep, w[1] * keep, w[2] * keep};
        store_vec3(rdram, record + EffectRecord::kAngularVelocity, w);
        const float length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        if (length > read_f32(rdram, data::kMinimumSpin)) {
            const float k = read_f32(rdram, data::kAngularBase) / length;
            store_vec3(rdram, axis, {w[0] * k, w[1] * k, w[2] * k});
            call_f(rdram, ctx, mtx3f_rotate_axis, length * dt, {axis, turn});
            call(rdram, ctx, mtx3f_concat, {turn, record + EffectRecord::kOrientation, product});
            copy_words(rdram, record + EffectRecord::kOrientation, product, 9);
        }
    }

    copy_words(rdram, record + EffectRecord::kPrevious, record + EffectRecord::kPosition, 3);

    Vec3 v = load_vec3(rdram, record + EffectRecord::kVelocity);
    const Vec3 a = load_vec3(rdram, record + EffectRecord::kAcceleration);
    const float threshold = read_f32(rdram, data::kMotionThreshold);
    if (any_at_least(v, threshold) || any_at_least(a, threshold)) {
        const float base = read_f32(rdram, data::kLinearBase);
        const float keep = read_f32(rdram, record + EffectRecord::kDamping) * dt + base;
        Vec3 p = load_vec3(rdram, record + EffectRecord::kPosition);
        for (int k = 0; k < 3; k++) {
            v[k] = v[k] * keep + a[k] * dt;
            p[k] = p[k] * base + v[k] * dt;
        }
        store_vec3(rdram, record + EffectRecord::kVelocity, v);
        store_vec3(rdram, record + EffectRecord::kPosition, p);
    }

    const uint32_t body = read_u32(rdram, record + EffectRecord::kBody);
    if (body != 0) {
        uint32_t flag = 0;
        if (call(rdram, ctx, func_800830C0, {body}) != 0) {
            flag = call(rdram, ctx, func_8002D6AC,
                        {record + EffectRecord::kPosition, read_u32(rdram, body + PhysicsBody::kGeometryNodes)}) != 0;
        }
        // A kind with a body and no contact slot would have called address 0 and ended the game.
        const uint32_t type = read_u32(rdram, record + EffectRecord::kType);
        if (read_u32(rdram, type + EffectType::kContact) != 0) {
            call_type_slot(rdram, ctx, record, EffectType::kContact, {flag});
        }
    }

    if (game_time(rdram) - read_f32(rdram, record + EffectRecord::kStart) > read_f32(rdram, record + EffectRecord::kLifetime)) {
        write_s32(rdram, record + EffectRecord::kKill, 1);
    }
}

// Draws the record's model at a position and orientation by its curves: nothing without a model,
// outside the view, or when both alpha (clamped first) and scale are below the visibility
// threshold. v0 = 1 when drawn. It carries the presentation call-site hook, so mods may neither
// replace nor hook it.
MOD_PROTECTED(func_80070F0C);
GAME_FUNCTION(0x80070F0C, func_80070F0C) {
    const uint32_t record = a0(ctx);
    const uint32_t view = a1(ctx);
    const uint32_t position = a2(ctx);
    const uint32_t orientation = a3(ctx);
    const uint32_t model = read_u32(rdram, record + EffectRecord::kModel);
    if (model == 0) {
        set_v0(ctx, 0);
        return;
    }
    StackFrame frame(rdram, ctx, 0x38);
    const uint32_t depth = frame.at(0x28), fade = frame.at(0x2C);
    const uint32_t seen = call_with_stack(rdram, ctx, frustum_test,
                                          {view, position, read_u32(rdram, model + GameObject::kRadius),
                                           read_u32(rdram, model + GameObject::kRenderDistance), depth, fade});
    if (seen != frustum::kVisible) {
        set_v0(ctx, 0);
        return;
    }
    const float t = curve_time(rdram, record);
    const float alpha = clamp_to_bounds(rdram, curve_at(rdram, record + EffectRecord::kAlpha, t));
    const float scale = curve_at(rdram, record + EffectRecord::kScale, t);
    const float visible = read_f32(rdram, data::kVisibility);
    if (alpha < visible && scale < visible) {
        set_v0(ctx, 0);
        return;
    }
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, data::kModelDrawSite);
    call_with_stack(rdram, ctx, func_8001ECEC,
                    {model, 0, view, position, orientation, 0, f32_bits(scale), f32_bits(alpha * read_f32(rdram, fade))});
    set_v0(ctx, 1);
}

// Draw slot: draws the model at the record's own position and orientation; an effect that is
// culled, faded out or has no model is removed at the next update pass.
GAME_FUNCTION(0x80071080, func_80071080) {
    const uint32_t record = a0(ctx);
    const uint32_t view = a1(ctx);
    const uint32_t drawn =
        call(rdram, ctx, func_80070F0C, {record, view, record + EffectRecord::kPosition, record + EffectRecord::kOrientation});
    if (drawn == 0) {
        write_s32(rdram, record + EffectRecord::kKill, 1);
    }
}
