// The init slots of the ordinary effect kinds (lifetime, model, scale and alpha curves, forces),
// and the slots that vary the shared behaviour: a particle that starts to fall after a while,
// streaks drawn along the motion, and a particle that hands its body to the player.
#include <cmath>
#include <tuple>

#include "effects_private.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

// How an init slot shapes its record after the generic start.
enum class Scale { Constant, Growing, Quadratic, Preset, FixedConstant };
enum class Force { None, Gravity, ScaledGravity, Preset };
struct InitShape {
    uint32_t lifetime;        // f32 address
    int32_t model;            // offset in the world of the model object, -1 none
    Scale scale;
    uint32_t scale_term;      // f32 address (c1 or c2) or Vec3f preset address
    uint32_t alpha;           // three-f32 curve address, 0 = the generic default
    Force force;
    uint32_t force_term;      // f32 factor or Vec3f address
    uint32_t damping;         // f32 address or 0
};

// World model slots of the kinds.
namespace model {
inline constexpr int32_t kNone = -1, kImpact = 0xCC, kDust = 0xD0, kRing = 0xD8, kPuff = 0xDC, kSpark = 0xE0,
                         kBubble = 0xEC, kStreak = 0xF0, kPetal = 0x100, kLeaf = 0x104, kSmoke = 0x108, kGlint = 0x10C,
                         kShard = 0x114, kHalo = 0x118;
}

// The game's data of the kinds.
namespace data {
// The impact: lifetime, the scale fit's quarter and end values, the burst's start range, full
// turn and jitter divisor (f64), particle scale, elevation and speed ranges.
inline constexpr uint32_t kImpactLifetime = 0x8001CBC0, kImpactQuarter = 0x8001CBC4, kImpactEnd = 0x8001CBC8,
                          kImpactStartLow = 0x8001CBCC, kImpactStartHigh = 0x8001CBD0, kImpactFullTurn = 0x8001CBD8,
                          kImpactJitterDivisor = 0x8001CBE0, kImpactParticleScale = 0x8001CBE8,
                          kImpactElevationLow = 0x8001CBEC, kImpactElevationHigh = 0x8001CBF0,
                          kImpactSpeedLow = 0x8001CBF4, kImpactSpeedHigh = 0x8001CBF8;
// The falling particle: the age it starts to fall at, its damping and gravity factor.
inline constexpr uint32_t kFallAge = 0x8001CC48, kFallDamping = 0x8001CC4C, kFallGravity = 0x8001CC50;
// Streaks: the squared length that draws one, its width; the velocity streak's tail factor.
inline constexpr uint32_t kStreakMinimum = 0x8001CC54, kStreakWidth = 0x8001CC58, kTailFactor = 0x8001CC68;
} // namespace data

inline constexpr float kImpactQuarterTime = 0.25f;

// The shapes of the init slots, by slot.
constexpr InitShape kDustShape{0x8001CC00, model::kDust, Scale::Constant, 0, 0, Force::Gravity, 0, 0};
constexpr InitShape kHeavyDustShape{0x8001CC10, model::kDust, Scale::FixedConstant, 0x8001CC18, 0, Force::ScaledGravity,
                                    0x8001CC14, 0x8001CC1C};
constexpr InitShape kRingShape{0x8001CC20, model::kRing, Scale::Growing, 0x8001CC24, 0, Force::None, 0, 0};
constexpr InitShape kPuffShape{0x8001CC2C, model::kPuff, Scale::Growing, 0x8001CC30, 0, Force::None, 0, 0};
constexpr InitShape kDropShape{0x8001CC38, model::kNone, Scale::Quadratic, 0x8001CC3C, 0, Force::Gravity, 0, 0};
constexpr InitShape kBubbleShape{0x8001CC44, model::kBubble, Scale::Constant, 0, 0, Force::None, 0, 0};
constexpr InitShape kSparkShape{0x8001CC60, model::kSpark, Scale::Constant, 0, effect_curves::kHoldAlpha, Force::None, 0, 0};
constexpr InitShape kGlintShape{0x8001CC70, model::kGlint, Scale::Preset, 0x800AB884, 0, Force::None, 0, 0};
constexpr InitShape kStreakShape{0x8001CC74, model::kStreak, Scale::Preset, 0x800AB89C, 0x800AB890, Force::None, 0, 0x8001CC78};
constexpr InitShape kPetalShape{0x8001CD28, model::kPetal, Scale::Preset, 0x800AB8A8, 0x800AB8B4, Force::None, 0, 0};
constexpr InitShape kLeafShape{0x8001CD34, model::kLeaf, Scale::Growing, 0x8001CD38, 0x800AB8C0, Force::Preset, 0x800AB8CC,
                               0x8001CD3C};
constexpr InitShape kSmokeShape{0x8001CD40, model::kSmoke, Scale::Preset, 0x800AB8E4, 0x800AB8D8, Force::None, 0, 0x8001CD44};
constexpr InitShape kFallingShape{0x8001CD4C, model::kDust, Scale::Constant, 0, 0, Force::Gravity, 0, 0};
constexpr InitShape kFlashShape{0x8001CD64, model::kNone, Scale::Constant, 0, effect_curves::kHoldAlpha, Force::None, 0, 0};
constexpr InitShape kShardShape{0x8001CDA8, model::kShard, Scale::Constant, 0, effect_curves::kHoldAlpha, Force::None, 0, 0};
constexpr InitShape kHaloShape{0x8001CDB4, model::kHalo, Scale::Constant, 0, 0, Force::None, 0, 0};
// The streak-length words the spark and shard kinds start with.
inline constexpr uint32_t kSparkStreakLength = 0x8001CC64, kShardStreakLength = 0x8001CDB0;

using namespace effects_detail;

uint32_t gravity_of(const uint8_t* rdram) { return current_world(rdram) + GameWorld::kGravity; }

// The generic start with the kind's lifetime, then its model, curves and forces.
void shaped_init(uint8_t* rdram, mivora_context* ctx, const InitShape& shape) {
    const uint32_t record = a0(ctx);
    const float s = bits_f32(a2(ctx));
    call(rdram, ctx, func_80070B34, {record, a1(ctx), a2(ctx), a3(ctx)});
    write_f32(rdram, record + EffectRecord::kLifetime, read_f32(rdram, shape.lifetime));
    if (shape.model != model::kNone) {
        write_u32(rdram, record + EffectRecord::kModel,
                  read_u32(rdram, current_world(rdram) + static_cast<uint32_t>(shape.model)));
    }
    const uint32_t scale = record + EffectRecord::kScale;
    switch (shape.scale) {
    case Scale::Constant: break;
    case Scale::FixedConstant: write_f32(rdram, scale + EffectRecord::kCurveC0, read_f32(rdram, shape.scale_term)); break;
    case Scale::Growing: write_f32(rdram, scale + EffectRecord::kCurveC1, read_f32(rdram, shape.scale_term)); break;
    case Scale::Quadratic: write_f32(rdram, scale + EffectRecord::kCurveC2, read_f32(rdram, shape.scale_term)); break;
    case Scale::Preset: {
        const Vec3 preset = load_vec3(rdram, shape.scale_term);
        store_vec3(rdram, scale, {s * preset[0], s * preset[1], s * preset[2]});
        break;
    }
    }
    if (shape.alpha != 0) {
        copy_words(rdram, record + EffectRecord::kAlpha, shape.alpha, 3);
    }
    switch (shape.force) {
    case Force::None: break;
    case Force::Gravity: copy_words(rdram, record + EffectRecord::kAcceleration, gravity_of(rdram), 3); break;
    case Force::ScaledGravity: {
        const Vec3 g = load_vec3(rdram, gravity_of(rdram));
        const float k = read_f32(rdram, shape.force_term);
        store_vec3(rdram, record + EffectRecord::kAcceleration, {g[0] * k, g[1] * k, g[2] * k});
        break;
    }
    case Force::Preset: copy_words(rdram, record + EffectRecord::kAcceleration, shape.force_term, 3); break;
    }
    if (shape.damping != 0) {
        write_f32(rdram, record + EffectRecord::kDamping, read_f32(rdram, shape.damping));
    }
}

// Alpha of the record's curve, clamped.
float clamped_alpha(const uint8_t* rdram, uint32_t record) {
    return clamp_to_bounds(rdram, curve_at(rdram, record + EffectRecord::kAlpha, curve_time(rdram, record)));
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::effects_detail;

// Impact: its own body is never kept; a scale rising to a quarter-time value and ending at the
// end value (a fitted quadratic), one contact particle and a burst of 6, 8 or 10 particles that
// get the body.
GAME_FUNCTION(0x80071A04, func_80071A04) {
    const uint32_t record = a0(ctx), position = a1(ctx), body = a3(ctx);
    const float s = bits_f32(a2(ctx));
    call(rdram, ctx, func_80070B34, {record, position, a2(ctx), body});
    write_f32(rdram, record + EffectRecord::kLifetime, read_f32(rdram, data::kImpactLifetime));
    write_u32(rdram, record + EffectRecord::kModel, read_u32(rdram, current_world(rdram) + model::kImpact));
    write_u32(rdram, record + EffectRecord::kBody, 0);
    {
        StackFrame frame(rdram, ctx, 0x18);
        frame.stack_out(4, record + EffectRecord::kScale);
        ctx->f12.fl = s;
        ctx->f14.fl = s * read_f32(rdram, data::kImpactEnd);
        load_word_args<6>(ctx, {f32_bits(kImpactQuarterTime), f32_bits(s * read_f32(rdram, data::kImpactQuarter))});
        func_80099B8C(rdram, ctx);
    }
    const uint32_t world = current_world(rdram);
    spawn(rdram, ctx, world, effect_types::kContactParticle, position, s, 0);
    StackFrame frame(rdram, ctx, 0x40);
    const uint32_t rotation = frame.at(0x10);
    rotation_onto(rdram, ctx, kReferenceAxisA, rotation);
    const auto count = static_cast<int32_t>(2 * call(rdram, ctx, func_80098E68, {3, 5}));
    const float start = random_between(rdram, ctx, read_f32(rdram, data::kImpactStartLow), read_f32(rdram, data::kImpactStartHigh));
    burst(rdram, ctx, rotation, count, burst_angles(rdram, start, count, data::kImpactFullTurn, data::kImpactJitterDivisor), [&] {
        const uint32_t particle =
            spawn(rdram, ctx, world, effect_types::kBurstParticle, position, read_f32(rdram, data::kImpactParticleScale), body);
        const float elevation = random_between(rdram, ctx, read_f32(rdram, data::kImpactElevationLow),
                                               read_f32(rdram, data::kImpactElevationHigh));
        const float speed = random_between(rdram, ctx, read_f32(rdram, data::kImpactSpeedLow), read_f32(rdram, data::kImpactSpeedHigh));
        return std::tuple{particle, elevation, speed};
    });
}

// Init slots of the ordinary kinds (record, position, scale, body).
GAME_FUNCTION(0x80071DC0, func_80071DC0) { shaped_init(rdram, ctx, kDustShape); }
GAME_FUNCTION(0x80071FF4, func_80071FF4) { shaped_init(rdram, ctx, kHeavyDustShape); }
GAME_FUNCTION(0x80072118, func_80072118) { shaped_init(rdram, ctx, kRingShape); }
GAME_FUNCTION(0x800721DC, func_800721DC) { shaped_init(rdram, ctx, kPuffShape); }
GAME_FUNCTION(0x800722A0, func_800722A0) { shaped_init(rdram, ctx, kDropShape); }
GAME_FUNCTION(0x80072374, func_80072374) { shaped_init(rdram, ctx, kBubbleShape); }
GAME_FUNCTION(0x80072648, func_80072648) {
    const uint32_t record = a0(ctx);
    shaped_init(rdram, ctx, kSparkShape);
    write_f32(rdram, record + EffectRecord::kStreakLength, read_f32(rdram, kSparkStreakLength));
}
GAME_FUNCTION(0x80072884, func_80072884) { shaped_init(rdram, ctx, kGlintShape); }
GAME_FUNCTION(0x8007295C, func_8007295C) { shaped_init(rdram, ctx, kStreakShape); }
GAME_FUNCTION(0x80073228, func_80073228) { shaped_init(rdram, ctx, kPetalShape); }
GAME_FUNCTION(0x80073460, func_80073460) {
    // Its growth is the scale times the constant (c1 = s x k).
    const uint32_t record = a0(ctx);
    const float s = bits_f32(a2(ctx));
    shaped_init(rdram, ctx, kLeafShape);
    write_f32(rdram, record + EffectRecord::kScale + EffectRecord::kCurveC1, s * read_f32(rdram, kLeafShape.scale_term));
}
GAME_FUNCTION(0x80073578, func_80073578) { shaped_init(rdram, ctx, kSmokeShape); }
GAME_FUNCTION(0x800736D0, func_800736D0) { shaped_init(rdram, ctx, kFallingShape); }
GAME_FUNCTION(0x80073CE0, func_80073CE0) { shaped_init(rdram, ctx, kFlashShape); }
GAME_FUNCTION(0x800743EC, func_800743EC) {
    const uint32_t record = a0(ctx);
    shaped_init(rdram, ctx, kShardShape);
    write_f32(rdram, record + EffectRecord::kStreakLength, read_f32(rdram, kShardStreakLength));
}
// The ring's init: phase -1 and turn angle 0, from which the first phase starts.
GAME_FUNCTION(0x800744E8, func_800744E8) {
    const uint32_t record = a0(ctx);
    shaped_init(rdram, ctx, kHaloShape);
    write_s32(rdram, record + EffectRecord::kPhase, RingPhase::kNone);
    write_f32(rdram, record + EffectRecord::kTurn, 0.0f);
}

// Update slot of the falling particle: a body that is no longer a valid physics body is replaced
// by its parent (none ends the climb and clears it); from the fall age on the particle takes
// damping and scaled gravity; then the generic motion.
GAME_FUNCTION(0x8007242C, func_8007242C) {
    const uint32_t record = a0(ctx);
    const uint32_t dt_bits = a1(ctx);
    uint32_t body = read_u32(rdram, record + EffectRecord::kBody);
    while (body != 0 && call(rdram, ctx, func_800830C0, {body}) == 0) {
        body = read_u32(rdram, body + GameObject::kParent);
        write_u32(rdram, record + EffectRecord::kBody, body);
    }
    if (game_time(rdram) - read_f32(rdram, record + EffectRecord::kStart) >= read_f32(rdram, data::kFallAge)) {
        write_f32(rdram, record + EffectRecord::kDamping, read_f32(rdram, data::kFallDamping));
        const Vec3 g = load_vec3(rdram, gravity_of(rdram));
        const float k = read_f32(rdram, data::kFallGravity);
        store_vec3(rdram, record + EffectRecord::kAcceleration, {g[0] * k, g[1] * k, g[2] * k});
    }
    call(rdram, ctx, func_80070C44, {record, dt_bits});
}

// Draw slot: the model (draw-or-die), then a streak from the previous position to the position
// when the record moved far enough this frame.
GAME_FUNCTION(0x800724E4, func_800724E4) {
    const uint32_t record = a0(ctx);
    const uint32_t view = a1(ctx);
    call(rdram, ctx, func_80071080, {record, view});
    const Vec3 p = load_vec3(rdram, record + EffectRecord::kPosition), q = load_vec3(rdram, record + EffectRecord::kPrevious);
    const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    if (dx * dx + dy * dy + dz * dz > read_f32(rdram, data::kStreakMinimum)) {
        call_with_stack(rdram, ctx, func_8001F128,
                        {read_u32(rdram, current_world(rdram) + model::kStreak), 0, view, record + EffectRecord::kPrevious,
                         record + EffectRecord::kPosition, read_u32(rdram, data::kStreakWidth),
                         f32_bits(clamped_alpha(rdram, record))});
    }
}

// Draw slot of the velocity streak: from a tail behind the position (as long as the record's age,
// at most its length word) to the position, by its curves; it ends when alpha or scale reaches 0.
GAME_FUNCTION(0x8007272C, func_8007272C) {
    const uint32_t record = a0(ctx);
    const uint32_t view = a1(ctx);
    const float age = game_time(rdram) - read_f32(rdram, record + EffectRecord::kStart);
    const float limit = read_f32(rdram, record + EffectRecord::kStreakLength);
    const float length = age < limit ? age : limit;
    const Vec3 p = load_vec3(rdram, record + EffectRecord::kPosition), v = load_vec3(rdram, record + EffectRecord::kVelocity);
    const float k = read_f32(rdram, data::kTailFactor);
    const float t = curve_time(rdram, record);
    const float alpha = clamp_to_bounds(rdram, curve_at(rdram, record + EffectRecord::kAlpha, t));
    const float scale = curve_at(rdram, record + EffectRecord::kScale, t);
    if (alpha <= 0.0f || scale <= 0.0f) {
        write_s32(rdram, record + EffectRecord::kKill, 1);
        return;
    }
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t tail = frame.at(0x20);
    store_vec3(rdram, tail, {p[0] * k - length * v[0], p[1] * k - length * v[1], p[2] * k - length * v[2]});
    call_with_stack(rdram, ctx, func_8001F128,
                    {read_u32(rdram, record + EffectRecord::kModel), 0, view, tail, record + EffectRecord::kPosition,
                     f32_bits(scale), f32_bits(alpha)});
}

// Contact slot: when the particle enters its body's volume the player takes or throws the body,
// and the particle ends. Without a player there is no one to hand it to (the game went through
// address 0): the step is skipped.
GAME_FUNCTION(0x80072604, func_80072604) {
    const uint32_t record = a0(ctx);
    const uint32_t flag = a1(ctx);
    if (flag == 0) {
        return;
    }
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    if (player != 0) {
        call(rdram, ctx, func_8006096C, {player, read_u32(rdram, record + EffectRecord::kBody)});
    }
    write_s32(rdram, record + EffectRecord::kKill, 1);
}
