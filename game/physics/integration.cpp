// A body's own motion between world steps: integrating its accelerations into velocity, position
// and orientation, applying the contact solver's corrections, the transform hook, the lookup of
// a descendant, the pushes game code gives a body and the rest tests that keep its resting flag.
// The slots recurse into the body's children.
#include <cmath>

#include "physics/body_private.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;
using namespace body_detail;

void call_hook(uint8_t* rdram, mivora_context* ctx, uint32_t object) {
    if (class_slot(rdram, object, ObjectClass::kPlacementHook) != 0) {
        call_class_slot(rdram, ctx, object, ObjectClass::kPlacementHook);
    }
}

// Both accelerations below a squared-length threshold: the resting bit, set or cleared.
uint32_t retest_rest(uint8_t* rdram, uint32_t body, float threshold) {
    const bool rests = squared_length(load_vec3(rdram, body + B::kLinearAcceleration)) < threshold &&
                       squared_length(load_vec3(rdram, body + B::kAngularAcceleration)) < threshold;
    const uint32_t flags = solver_flags(rdram, body) & ~B::kFlagBodyResting;
    set_solver_flags(rdram, body, flags | (rests ? B::kFlagBodyResting : 0u));
    return rests ? B::kFlagBodyResting : 0u;
}

uint32_t push(uint8_t* rdram, uint32_t body, uint32_t field, uint32_t delta, uint32_t threshold) {
    const Vec3 a = load_vec3(rdram, body + field), d = load_vec3(rdram, delta);
    store_vec3(rdram, body + field, {a[0] + d[0], a[1] + d[1], a[2] + d[2]});
    return retest_rest(rdram, body, read_f32(rdram, threshold));
}

} // namespace

// Update slot: integrates the accelerations over dt unless the body and its object are both at
// rest, then updates the children with the moved flag; a top-level body that moved runs its
// transform hook, which recurses through the children.
GAME_FUNCTION(0x8007F660, func_8007F660) {
    const uint32_t body = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const uint32_t moved_in = a2(ctx);
    uint32_t moved = moved_in;
    const bool at_rest = (read_u32(rdram, body + GameObject::kFlags) & GameObject::kFlagResting) != 0 &&
                         (solver_flags(rdram, body) & B::kFlagBodyResting) != 0;
    if (!at_rest || moved_in != 0) {
        if (!at_rest) {
            const float c2 = read_f32(rdram, body_data::kSecondOrder), c1 = read_f32(rdram, body_data::kMeanRotationFactor);
            StackFrame frame(rdram, ctx, 16 + 4 + 5 * 12 + 36 + 36);
            const uint32_t d = frame.at(20), m = frame.at(32), axis = frame.at(44), rotation = frame.at(80),
                           turned = frame.at(116);
            frame.stack_out(4, d);
            call_f(rdram, ctx, vec3f_scale_add, dt,
                   {body + GameObject::kVelocity, f32_bits(c2 * (dt * dt)), body + B::kLinearAcceleration});
            const Vec3 p = load_vec3(rdram, body + GameObject::kLocalPosition), dp = load_vec3(rdram, d);
            store_vec3(rdram, body + GameObject::kLocalPosition, {p[0] + dp[0], p[1] + dp[1], p[2] + dp[2]});

            frame.stack_out(4, m);
            call_f(rdram, ctx, vec3f_scale_add, c1,
                   {body + GameObject::kAngularVelocity, f32_bits(c2 * dt), body + B::kAngularAcceleration});
            const Vec3 mean = load_vec3(rdram, m);
            const float length = std::sqrt(squared_length(mean));
            if (length > read_f32(rdram, body_data::kMinimumRotation)) {
                const float scale = c1 / length;
                const Vec3 u{mean[0] * scale, mean[1] * scale, mean[2] * scale};
                store_vec3(rdram, axis, u);
                const float angle = dt * dot(u, load_vec3(rdram, body + GameObject::kAngularVelocity)) +
                                    c2 * (dt * dt) * dot(u, load_vec3(rdram, body + B::kAngularAcceleration));
                call_f(rdram, ctx, mtx3f_rotate_axis, angle, {axis, rotation});
                call(rdram, ctx, mtx3f_concat, {rotation, body + GameObject::kLocalRotation, turned});
                call(rdram, ctx, func_800575DC, {turned});
                copy_words(rdram, body + GameObject::kLocalRotation, turned, 9);
            }

            const float k = read_f32(rdram, body_data::kRetention);
            for (const auto [velocity, acceleration] : {std::pair{GameObject::kAngularVelocity, B::kAngularAcceleration},
                                                        std::pair{GameObject::kVelocity, B::kLinearAcceleration}}) {
                const Vec3 v = load_vec3(rdram, body + velocity), a = load_vec3(rdram, body + acceleration);
                store_vec3(rdram, body + velocity, {k * v[0] + dt * a[0], k * v[1] + dt * a[1], k * v[2] + dt * a[2]});
            }
            const bool fixed = read_u32(rdram, body + B::kLinearMode) == B::kModeLocked &&
                               read_u32(rdram, body + B::kAngularMode) == B::kModeLocked;
            call(rdram, ctx, fixed ? obj_update_sleeping : func_8001FC1C, {body});
            moved = 1;
        }
        set_solver_flags(rdram, body, solver_flags(rdram, body) & ~B::kFlagGeometryCurrent);
    }
    for (int32_t i = 0; i < child_count(rdram, body); i++) {
        const uint32_t c = child(rdram, body, i);
        if (class_slot(rdram, c, ObjectClass::kUpdate) != 0) {
            call_class_slot(rdram, ctx, c, ObjectClass::kUpdate, {f32_bits(dt), moved});
        }
    }
    if (moved != 0 && moved_in == 0) {
        call_hook(rdram, ctx, body);
    }
}

// Correction slot: applies the position and rotation corrections the contact solver gathered,
// each only when a component reaches its threshold, then the children's.
GAME_FUNCTION(0x8007F96C, func_8007F96C) {
    const uint32_t body = a0(ctx), moved_in = a1(ctx);
    uint32_t moved = moved_in;
    const Vec3 dp = load_vec3(rdram, body + B::kPositionCorrection);
    const float position_minimum = read_f32(rdram, body_data::kPositionCorrectionMinimum);
    if (std::fabs(dp[0]) >= position_minimum || std::fabs(dp[1]) >= position_minimum ||
        std::fabs(dp[2]) >= position_minimum) {
        const Vec3 p = load_vec3(rdram, body + GameObject::kLocalPosition);
        store_vec3(rdram, body + GameObject::kLocalPosition, {p[0] + dp[0], p[1] + dp[1], p[2] + dp[2]});
        moved = 1;
    }
    const Vec3 dr = load_vec3(rdram, body + B::kRotationCorrection);
    const float rotation_minimum = read_f32(rdram, body_data::kRotationCorrectionMinimum);
    if (std::fabs(dr[0]) < rotation_minimum && std::fabs(dr[1]) < rotation_minimum && std::fabs(dr[2]) < rotation_minimum) {
        if (moved != 0) {
            set_solver_flags(rdram, body, solver_flags(rdram, body) & ~B::kFlagGeometryCurrent);
        }
    } else {
        StackFrame frame(rdram, ctx, 16 + 36 + 36);
        const uint32_t rotation = frame.at(16), turned = frame.at(52);
        call(rdram, ctx, mtx3f_axis_angle, {body + B::kRotationCorrection, rotation});
        call(rdram, ctx, mtx3f_concat, {rotation, body + GameObject::kLocalRotation, turned});
        copy_words(rdram, body + GameObject::kLocalRotation, turned, 9);
        moved = 1;
        set_solver_flags(rdram, body, solver_flags(rdram, body) & ~B::kFlagGeometryCurrent);
    }
    for (int32_t i = 0; i < child_count(rdram, body); i++) {
        const uint32_t c = child(rdram, body, i);
        if (class_slot(rdram, c, ObjectClass::kApplyCorrections) != 0) {
            call_class_slot(rdram, ctx, c, ObjectClass::kApplyCorrections, {moved});
        }
    }
    if (moved != 0 && moved_in == 0) {
        call_hook(rdram, ctx, body);
    }
}

// Transform hook of the body classes: the world pose from the local pose, then the children's.
// A moved body no longer keeps its previous position.
GAME_FUNCTION(0x8007FFB0, func_8007FFB0) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_8001E504, {object});
    set_solver_flags(rdram, object, solver_flags(rdram, object) & ~B::kFlagKeepPreviousPosition);
    for (int32_t i = 0; i < child_count(rdram, object); i++) {
        call_hook(rdram, ctx, child(rdram, object, i));
    }
}

// Lookup slot: a direct child with the id first, then each child's own lookup in turn (every
// body child's class provides the slot, so it is called without a test).
GAME_FUNCTION(0x80080038, func_80080038) {
    const uint32_t object = a0(ctx);
    const auto id = static_cast<int32_t>(a1(ctx));
    for (int32_t i = 0; i < child_count(rdram, object); i++) {
        const uint32_t c = child(rdram, object, i);
        if (read_s32(rdram, c + GameObject::kId) == id) {
            set_v0(ctx, c);
            return;
        }
    }
    for (int32_t i = 0; i < child_count(rdram, object); i++) {
        const uint32_t found = call_class_slot(rdram, ctx, child(rdram, object, i), ObjectClass::kLookup, {static_cast<uint32_t>(id)});
        if (found != 0) {
            set_v0(ctx, found);
            return;
        }
    }
    set_v0(ctx, 0);
}

// Pushes a body: adds to its linear acceleration for this step and re-tests rest.
GAME_FUNCTION(0x80081E54, func_80081E54) {
    set_v0(ctx, push(rdram, a0(ctx), B::kLinearAcceleration, a1(ctx), body_data::kLinearPushRest));
}

// Turns a body: adds to its angular acceleration for this step and re-tests rest.
GAME_FUNCTION(0x80081F04, func_80081F04) {
    set_v0(ctx, push(rdram, a0(ctx), B::kAngularAcceleration, a1(ctx), body_data::kAngularPushRest));
}

GAME_FUNCTION(0x80081494, func_80081494) {
    retest_rest(rdram, a0(ctx), read_f32(rdram, body_data::kRestRetest));
}

// Bounds both accelerations for the contact solver. Rest is decided on the lengths before the
// clamp.
GAME_FUNCTION(0x8008151C, func_8008151C) {
    const uint32_t body = a0(ctx);
    const Vec3 a = load_vec3(rdram, body + B::kLinearAcceleration), w = load_vec3(rdram, body + B::kAngularAcceleration);
    const float la = squared_length(a), lw = squared_length(w);
    const float above = read_f32(rdram, body_data::kClampAbove);
    if (la > above) {
        const float s = read_f32(rdram, body_data::kClampLinearLength) / std::sqrt(la);
        store_vec3(rdram, body + B::kLinearAcceleration, {a[0] * s, a[1] * s, a[2] * s});
    }
    if (lw > above) {
        const float s = read_f32(rdram, body_data::kClampAngularLength) / std::sqrt(lw);
        store_vec3(rdram, body + B::kAngularAcceleration, {w[0] * s, w[1] * s, w[2] * s});
    }
    const float rest = read_f32(rdram, body_data::kClampRest);
    const uint32_t flags = solver_flags(rdram, body) & ~B::kFlagBodyResting;
    set_solver_flags(rdram, body, flags | (la < rest && lw < rest ? B::kFlagBodyResting : 0u));
}

} // namespace quorix::game
