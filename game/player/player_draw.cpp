// Drawing the player: its model, then in a fixed order the line between two anchors, the tongue
// (straight or as a chain), the carrying body, the lagged part stretched along its lag, the lower
// body scaled by the stretch of its linkage and rolled, the lean part's blended poses, the hurt
// effect, the animation pose and the camera-facing shadow. Two partial routines draw the anchor
// line or the tongue alone.
#include "player/player_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace D = player_data::draw;
namespace S = PlayerState;

void line(uint8_t* rdram, mivora_context* ctx, uint32_t model, uint32_t player, uint32_t camera, uint32_t from, uint32_t to,
          float width) {
    call_with_stack(rdram, ctx, func_8001F128, {model, player, camera, from, to, f32_bits(width), f32_bits(width)});
}

void anchor_line(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t camera, float width) {
    Locals locals(rdram, ctx, 24);
    const uint32_t a = locals.vec3(), b = locals.vec3();
    anchor_point(rdram, ctx, word_at(rdram, player, P::kLineStart), a);
    anchor_point(rdram, ctx, word_at(rdram, player, P::kLineEnd), b);
    line(rdram, ctx, word_at(rdram, player, P::kLineModel), player, camera, a, b, width);
}

// The straight tongue in state 8; the chain of links through the recorded points in state 9.
void tongue(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t camera, float width_out, float width_fired) {
    const int32_t state = state_of(rdram, player);
    if (state != S::kTongue && state != S::kTongueFired) {
        return;
    }
    Locals locals(rdram, ctx, 12);
    const uint32_t mouth = locals.vec3();
    anchor_point(rdram, ctx, word_at(rdram, player, P::kMouthAnchor), mouth);
    if (state == S::kTongue) {
        line(rdram, ctx, word_at(rdram, player, P::kTongueLine), player, camera, mouth, player + P::kTonguePoint, width_out);
        return;
    }
    const int32_t n = s32_at(rdram, player, P::kChainCount);
    const auto point = [&](int32_t k) {
        if (k == 0) return mouth;
        if (k == n + 1) return word_at(rdram, player, P::kTongueTip) + GameObject::kWorldPosition;
        return player + P::kChainPoints + Vec3f::kSize * static_cast<uint32_t>(k - 1);
    };
    for (int32_t i = 0; i <= n; i++) {
        line(rdram, ctx, word_at(rdram, player, P::kChainLink), player, camera, point(i), point(i + 1), width_fired);
    }
}

void model_draw(uint8_t* rdram, mivora_context* ctx, uint32_t site, uint32_t object, uint32_t camera, uint32_t position,
                uint32_t rotation, uint32_t extra, float scale, float visibility) {
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, site);
    call_with_stack(rdram, ctx, func_8001ECEC,
                    {object, object, camera, position, rotation, extra, f32_bits(scale), f32_bits(visibility)});
}

// The lagged part, stretched along its lag: S scales the first axis of a basis that follows
// the stretch vector.
void lagged_part(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t camera) {
    const uint32_t part = word_at(rdram, player, P::kLaggedPart);
    Locals locals(rdram, ctx, 5 * 36);
    const uint32_t basis = locals.mtx3(), stretch = locals.mtx3(), t = locals.mtx3(), r = locals.mtx3(), m = locals.mtx3();
    call(rdram, ctx, func_80057C6C, {player + P::kStretch, basis});
    identity(rdram, ctx, stretch);
    const float size = length(load_vec3(rdram, player + P::kStretch));
    write_f32(rdram, stretch + Mtx3f::at(0, 0), static_cast<float>(1.0 + static_cast<double>(size) / read_f64(rdram, D::kStretchDivisor)));
    call(rdram, ctx, func_80057708, {stretch, basis, t});
    concat(rdram, ctx, r, basis, t);
    concat(rdram, ctx, m, r, part + GameObject::kWorldRotation);
    model_draw(rdram, ctx, D::kSiteLagged, part, camera, player + P::kLagPosition, m, 0, read_f32(rdram, D::kLagScale),
               read_f32(rdram, player + GameObject::kDrawFactor));
}

float clamp_scale(const uint8_t* rdram, float q, uint32_t low, uint32_t at_low, uint32_t high, uint32_t at_high) {
    if (static_cast<double>(q) < read_f64(rdram, low)) return read_f32(rdram, at_low);
    if (static_cast<double>(q) > read_f64(rdram, high)) return read_f32(rdram, at_high);
    return q;
}

// The lower body, scaled by the linkage's stretch (not while hanging from a pole) and rolled.
void lower_body(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t camera) {
    Locals locals(rdram, ctx, 3 * 36);
    const uint32_t scaled = locals.mtx3(), roll = locals.mtx3(), l = locals.mtx3();
    identity(rdram, ctx, scaled);
    if (state_of(rdram, player) != S::kPole) {
        const float s = read_f32(rdram, player + P::kStretchParameter);
        const float q1 = kit::quadratic_at(rdram, player + P::kXScaleCurve, s), q2 = kit::quadratic_at(rdram, player + P::kZScaleCurve, s);
        write_f32(rdram, scaled + Mtx3f::at(0, 0), clamp_scale(rdram, q1, D::kXScaleLow, D::kXScaleAtLow, D::kXScaleHigh, D::kXScaleAtHigh));
        write_f32(rdram, scaled + Mtx3f::at(2, 2), clamp_scale(rdram, q2, D::kZScaleLow, D::kZScaleAtLow, D::kZScaleHigh, D::kZScaleAtHigh));
    }
    rotation_about(rdram, ctx, roll, kReferenceAxisB, read_f32(rdram, player + P::kRoll));
    concat(rdram, ctx, l, scaled, roll);
    const uint32_t lower = word_at(rdram, player, P::kLowerBody);
    model_draw(rdram, ctx, D::kSiteLower, lower, camera, word_at(rdram, player, P::kSpinPart) + GameObject::kWorldPosition, 0, l,
               read_f32(rdram, D::kLowerScale), read_f32(rdram, player + GameObject::kDrawFactor));
}

// The lean part: two poses blended by the lean, turned back for a backward lean.
void lean_part(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t camera) {
    const uint32_t part = word_at(rdram, player, P::kLeanPart);
    Locals locals(rdram, ctx, 2 * 36 + 8);
    const uint32_t turn = locals.mtx3(), m = locals.mtx3(), weights = locals.take(8);
    float a = read_f32(rdram, player + P::kLean);
    if (a < 0.0f && s32_at(rdram, player, P::kFirstPerson) != 0) {
        a = 0.0f;
    }
    uint32_t rotation = 0;
    if (a < 0.0f) {
        rotation_about(rdram, ctx, turn, kReferenceAxisA, read_f32(rdram, D::kLeanTurn));
        concat(rdram, ctx, m, turn, part + GameObject::kWorldRotation);
        rotation = m;
    }
    float v = std::fabs(a);
    if (static_cast<double>(v) > read_f64(rdram, D::kLeanLimit)) {
        v = read_f32(rdram, D::kLeanAtLimit);
    }
    const double split = read_f64(rdram, D::kLeanSplit);
    if (static_cast<double>(v) < split) {
        write_f32(rdram, weights, v);
        write_f32(rdram, weights + 4, 0.0f);
    } else {
        write_f32(rdram, weights, static_cast<float>(read_f64(rdram, D::kLeanBase) - static_cast<double>(v)));
        write_f32(rdram, weights + 4, static_cast<float>(static_cast<double>(v) - split));
    }
    call(rdram, ctx, func_8001F518, {part, 2, player + P::kLeanPose, weights});
    model_draw(rdram, ctx, D::kSiteLean, part, camera, 0, rotation, 0, read_f32(rdram, D::kLeanScale),
               read_f32(rdram, player + GameObject::kDrawFactor));
}

// The hurt effect: a camera-facing card at the player that swells, wobbles and fades over its
// time (held at its start while a health change is pending).
void hurt_effect(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t camera) {
    const uint32_t model = word_at(rdram, player, P::kHurtModel);
    const float t = word_at(rdram, player, P::kPendingHealth) != 0
                        ? 0.0f
                        : (game_time(rdram) - read_f32(rdram, player + P::kHurtTime)) / read_f32(rdram, D::kHurtDuration);
    const float shown = read_f32(rdram, D::kHurtShown);
    if (!(t < shown)) {
        return;
    }
    const uint32_t upper = word_at(rdram, player, P::kUpperBody);
    const Vec3 view = load_vec3(rdram, camera + CameraRecord::kForward);
    const Vec3 up = load_vec3(rdram, player + GameObject::kWorldRotation + 24);
    const float d = dot(up, view);
    const float radius = read_f32(rdram, upper + PhysicsBody::kSphereRadius);
    const float g = (shown - d * d) * read_f32(rdram, upper + GameObject::kHomePosition + 8) + radius;
    const float a = kit::clamp_at(rdram, kit::quadratic_at(rdram, D::kHurtSizeCurve, t), D::kHurtSizeLow, D::kHurtSizeHigh);
    const float b = kit::clamp_at(rdram, kit::quadratic_at(rdram, D::kHurtWobbleCurve, t), D::kHurtWobbleLow, D::kHurtWobbleHigh);
    const float size = a + sine(rdram, ctx, read_f32(rdram, D::kHurtWobble) * game_time(rdram)) * b;

    Locals locals(rdram, ctx, 36);
    const uint32_t e = locals.mtx3();
    const Vec3 r0 = neg(view);
    store_vec3(rdram, e, r0);
    store_vec3(rdram, e + 12, cross(up, r0));
    safe_normalize(rdram, ctx, e + 12, camera + CameraRecord::kLeft);
    const Vec3 r1 = load_vec3(rdram, e + 12);
    store_vec3(rdram, e + 24, scale(cross(r0, r1), size * g * read_f32(rdram, D::kHurtHeight)));
    store_vec3(rdram, e + 12, scale(r1, size * radius * read_f32(rdram, D::kHurtWidth)));
    const float fade = kit::clamp_at(rdram, kit::quadratic_at(rdram, D::kHurtFadeCurve, t), math_data::kDistanceValueLow, math_data::kDistanceValueHigh);
    model_draw(rdram, ctx, D::kSiteHurt, model, camera, player + GameObject::kWorldPosition, e, 0, read_f32(rdram, D::kHurtScale),
               fade * read_f32(rdram, player + GameObject::kDrawFactor));
}

bool mode_hides(const uint8_t* rdram, uint32_t player, bool including_two_and_four) {
    if (!has_mode_record(rdram, player)) {
        return false;
    }
    const int32_t mode = player_mode(rdram, player);
    return mode == 3 || (including_two_and_four && (mode == 2 || mode == 4));
}

} // namespace

// The draw slot (a1 camera). The player stays in s3 for the whole draw, as the interpolation's
// matching reads it at the lower body's call site; s3 is given back on return.
GAME_FUNCTION(0x8005863C, func_8005863C) {
    const uint32_t player = a0(ctx), camera = a1(ctx);
    const uint64_t saved_s3 = ctx->r19;
    ctx->r19 = sign_extend(player);
    const uint32_t cursor = read_u32(rdram, render_list::kCursorWord);
    const float width = read_f32(rdram, D::kLineWidth);

    call(rdram, ctx, func_800261D0, {player, camera});
    anchor_line(rdram, ctx, player, camera, width);
    tongue(rdram, ctx, player, camera, width, width);
    call(rdram, ctx, func_8004B420, {player + P::kBeam, camera});
    if (!mode_hides(rdram, player, true)) {
        lagged_part(rdram, ctx, player, camera);
    }
    if (!mode_hides(rdram, player, false)) {
        lower_body(rdram, ctx, player, camera);
    }
    if ((context_flags(rdram, word_at(rdram, player, P::kLeanPart)) & TrackInstance::kBlendVertices) == 0) {
        lean_part(rdram, ctx, player, camera);
    }
    if (word_at(rdram, player, P::kHurtModel) != 0) {
        hurt_effect(rdram, ctx, player, camera);
    }
    // The pose routine takes the animation state itself, as its own routine defines it.
    const uint32_t animation = word_at(rdram, player, GameObject::kAnimationState);
    if (animation != 0) {
        call(rdram, ctx, func_80020134, {animation, cursor});
    }
    if (!mode_hides(rdram, player, true)) {
        call_with_stack(rdram, ctx, func_8007C67C,
                        {camera, world_of(rdram, player), word_at(rdram, player, P::kLowerBody), word_at(rdram, player, P::kUpperBody),
                         read_u32(rdram, D::kShadowDepth)});
    }
    ctx->r19 = saved_s3;
}

// Draws only the line between the two anchors.
GAME_FUNCTION(0x80058488, func_80058488) {
    anchor_line(rdram, ctx, a0(ctx), a1(ctx), read_f32(rdram, D::kAnchorLineWidth));
}

// Draws only the tongue.
GAME_FUNCTION(0x80058504, func_80058504) {
    tongue(rdram, ctx, a0(ctx), a1(ctx), read_f32(rdram, D::kTongueWidth), read_f32(rdram, D::kChainWidth));
}
