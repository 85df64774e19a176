// The phased ring: five copies of a model around a body, facing the camera and turning, through
// a growing, a holding and a fading phase. A switch between growing and fading continues from the
// matching point of the curves, so the ring does not jump.
#include "effects_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"

namespace quorix::game {
namespace {

namespace data {
// Per phase: lifetime and alpha curve set on entry.
inline constexpr uint32_t kGrowLifetime = 0x8001CDE4, kHoldLifetime = 0x8001CDD4, kFadeLifetime = 0x8001CDE8;
inline constexpr uint32_t kGrowAlpha = 0x800AB97C, kFadeAlpha = 0x800AB988;
// Turn speed: the growing curve, the holding constant (also the fading curve's c0), the fading
// curve; the radius offset the same way.
inline constexpr uint32_t kGrowTurn = 0x800AB94C, kHoldTurn = 0x800AB958, kFadeTurn = kHoldTurn;
inline constexpr uint32_t kGrowRadius = 0x800AB964, kHoldRadius = 0x800AB970, kFadeRadius = kHoldRadius;
// The clamp of curve time (f64 limit, f32 value) of the phase switch and of the draw; the end of
// a phase; the base of the continuation; the copies' angle step numerator and divisor.
inline constexpr uint32_t kSwitchLimit = 0x8001CDD8, kSwitchAbove = 0x8001CDE0, kDrawLimit = 0x8001CDC0,
                          kDrawAbove = 0x8001CDC8, kPhaseEnd = 0x8001CDB8, kContinuationBase = 0x8001CDEC,
                          kAngleNumerator = 0x8001CDCC, kAngleDivisor = 0x8001CDD0;
} // namespace data

inline constexpr int kCopies = 5;

using namespace effects_detail;

float clamped_time(const uint8_t* rdram, uint32_t record, uint32_t limit, uint32_t above) {
    const float t = curve_time(rdram, record);
    if (t < 0.0f) {
        return 0.0f;
    }
    return static_cast<double>(t) > read_f64(rdram, limit) ? read_f32(rdram, above) : t;
}

// A value by phase: the growing curve, the holding constant or the fading curve at t.
float by_phase(const uint8_t* rdram, int32_t phase, float t, uint32_t grow, uint32_t hold, uint32_t fade) {
    switch (phase) {
    case RingPhase::kGrow: return curve_at(rdram, grow, t);
    case RingPhase::kHold: return read_f32(rdram, hold);
    case RingPhase::kFade: return curve_at(rdram, fade, t);
    default: return 0.0f;
    }
}

bool grows_or_fades(int32_t phase) { return phase == RingPhase::kGrow || phase == RingPhase::kFade; }

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::effects_detail;

// Sets the ring's phase: the phase's lifetime and alpha curve, the curves restarted, and between
// growing and fading continued from the matching point. The current phase again changes nothing.
GAME_FUNCTION(0x800748F8, func_800748F8) {
    const uint32_t record = a0(ctx);
    const auto phase = static_cast<int32_t>(a1(ctx));
    const int32_t old = read_s32(rdram, record + EffectRecord::kPhase);
    if (phase == old) {
        return;
    }
    const float t = clamped_time(rdram, record, data::kSwitchLimit, data::kSwitchAbove);
    const auto enter = [&](uint32_t lifetime, uint32_t alpha) {
        write_f32(rdram, record + EffectRecord::kLifetime, read_f32(rdram, lifetime));
        copy_words(rdram, record + EffectRecord::kAlpha, alpha, 3);
    };
    switch (phase) {
    case RingPhase::kHold: enter(data::kHoldLifetime, effect_curves::kHoldAlpha); break;
    case RingPhase::kGrow: enter(data::kGrowLifetime, data::kGrowAlpha); break;
    case RingPhase::kFade: enter(data::kFadeLifetime, data::kFadeAlpha); break;
    default: break;
    }
    const float e = grows_or_fades(phase) && grows_or_fades(old) ? read_f32(rdram, data::kContinuationBase) - t : 0.0f;
    write_f32(rdram, record + EffectRecord::kStart, game_time(rdram) - e * read_f32(rdram, record + EffectRecord::kLifetime));
    write_s32(rdram, record + EffectRecord::kPhase, phase);
}

// Update slot: the turn angle advances at the phase's speed; each phase moves on when its curve
// time is up, and the fading phase ends the ring.
GAME_FUNCTION(0x800745A0, func_800745A0) {
    const uint32_t record = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const float t = curve_time(rdram, record);
    const int32_t phase = read_s32(rdram, record + EffectRecord::kPhase);
    const float speed = by_phase(rdram, phase, t, data::kGrowTurn, data::kHoldTurn, data::kFadeTurn);
    write_f32(rdram, record + EffectRecord::kTurn, read_f32(rdram, record + EffectRecord::kTurn) + speed * dt);
    if (t > read_f32(rdram, data::kPhaseEnd)) {
        if (phase == RingPhase::kGrow || phase == RingPhase::kHold) {
            call(rdram, ctx, func_800748F8, {record, static_cast<uint32_t>(phase + 1)});
        } else if (phase == RingPhase::kFade) {
            write_s32(rdram, record + EffectRecord::kKill, 1);
        }
    }
}

// Draw slot: five copies around the body at the phase's radius offset, each turned about the
// ring axis by its share of the turn and facing the camera. Without a body there is nothing to
// surround (the game read through address 0): nothing is drawn.
GAME_FUNCTION(0x800746D4, func_800746D4) {
    const uint32_t record = a0(ctx);
    const uint32_t view = a1(ctx);
    const uint32_t body = read_u32(rdram, record + EffectRecord::kBody);
    if (body == 0) {
        return;
    }
    const float t = clamped_time(rdram, record, data::kDrawLimit, data::kDrawAbove);
    const float offset = by_phase(rdram, read_s32(rdram, record + EffectRecord::kPhase), t, data::kGrowRadius,
                                  data::kHoldRadius, data::kFadeRadius);
    const uint32_t facing = read_u32(rdram, graphics::kCurrentContext) + draw_data::kBillboardBasis;
    StackFrame frame(rdram, ctx, 0x70);
    const uint32_t turn = frame.at(0x10), m = frame.at(0x34), point = frame.at(0x58);
    for (int i = 0; i < kCopies; i++) {
        const float angle = static_cast<float>(2 * i) * read_f32(rdram, data::kAngleNumerator) / read_f32(rdram, data::kAngleDivisor) +
                            read_f32(rdram, record + EffectRecord::kTurn);
        call_f(rdram, ctx, mtx3f_rotate_axis, angle, {camera_data::kBillboardFallback, turn});
        call(rdram, ctx, mtx3f_concat, {facing, turn, m});
        const float reach = offset + read_f32(rdram, body + PhysicsBody::kBoundingRadius);
        const Vec3 row = load_vec3(rdram, m + Mtx3f::at(2, 0)), p = load_vec3(rdram, body + GameObject::kWorldPosition);
        store_vec3(rdram, point, {row[0] * reach + p[0], row[1] * reach + p[1], row[2] * reach + p[2]});
        call(rdram, ctx, func_80070F0C, {record, view, point, m});
    }
}
