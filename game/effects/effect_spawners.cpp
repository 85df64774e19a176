// Spawners of groups of effects: ring bursts thrown out around a direction, the particles, burst
// and scrape sound of a body in contact with a surface, the hit effect of a particle that crosses
// into its body, and a particle that spawns one follower after a delay.
#include <cmath>
#include <tuple>

#include "effects_private.h"
#include "quorix_game/console_float.h"
#include "quorix_game/fluids.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/sound.h"

namespace quorix::game {
namespace {

namespace data {
// Ring burst: start-angle range, full turn and jitter divisor (f64).
inline constexpr uint32_t kRingStartLow = 0x8001CB4C, kRingStartHigh = 0x8001CB50, kRingFullTurn = 0x8001CB58,
                          kRingJitterDivisor = 0x8001CB60;
// Contact effect: chance range, speed threshold, volume divisor (f64), sound parameters, the
// rate factor's speed offset and span, its limit (f64) and maximum, the base interval.
inline constexpr uint32_t kChanceRange = 0x8001CB68, kSpeedThreshold = 0x8001CB6C, kVolumeDivisor = 0x8001CB70,
                          kSoundRange = 0x8001CB78, kSoundParameter = 0x8001CB7C, kSpeedOffset = 0x8001CB80,
                          kSpeedSpan = 0x8001CB84, kFactorLimit = 0x8001CB88, kFactorMaximum = 0x8001CB90,
                          kBaseInterval = 0x8001CB94;
// The impact burst: speed threshold, start-angle range, full turn and jitter divisor (f64),
// particle scale; its elevation range (effect data).
inline constexpr uint32_t kBurstSpeed = 0x8001CB98, kBurstStartLow = 0x8001CB9C, kBurstStartHigh = 0x8001CBA0,
                          kBurstFullTurn = 0x8001CBA8, kBurstJitterDivisor = 0x8001CBB0, kBurstScale = 0x8001CBB8;
inline constexpr uint32_t kBurstElevationLow = 0x800AB87C, kBurstElevationHigh = 0x800AB880;
// The hit effect's lifetime and scale growth; the delayed follower's delay.
inline constexpr uint32_t kHitLifetime = 0x8001CC04, kHitGrowth = 0x8001CC08, kFollowerDelay = 0x8001CD2C;
} // namespace data

inline constexpr float kHitScale = 0.2f;
inline constexpr uint32_t kScrapeSound = 61;
inline constexpr uint32_t kLastContactTime = 0x250;   // f32 of a body with contact sounds
inline constexpr uint32_t kHitRecords = 16;

} // namespace

namespace effects_detail {

uint32_t spawn(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t type_id, uint32_t position, float scale,
               uint32_t body) {
    const uint32_t record = call(rdram, ctx, func_80070A64, {world, type_id});
    call_type_slot(rdram, ctx, record, EffectType::kInit, {position, f32_bits(scale), body});
    return record;
}

void rotation_onto(uint8_t* rdram, mivora_context* ctx, uint32_t direction, uint32_t frame) {
    StackFrame local(rdram, ctx, 0x20);
    const uint32_t axis = local.at(0x10);
    store_vec3(rdram, axis, {0.0f, 0.0f, 0.0f});
    const float angle = [&] {
        call(rdram, ctx, func_8009B138, {axis, kReferenceAxisA, direction});
        return ctx->f0.fl;
    }();
    call_f(rdram, ctx, mtx3f_rotate_axis, angle, {axis, frame});
}

BurstAngles burst_angles(const uint8_t* rdram, float start, int32_t count, uint32_t full_turn, uint32_t divisor) {
    const auto step = static_cast<float>(read_f64(rdram, full_turn) / static_cast<double>(count));
    const auto jitter = static_cast<float>(static_cast<double>(step) / read_f64(rdram, divisor));
    return {start, step, jitter};
}

} // namespace effects_detail
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::effects_detail;

// Ring burst: twice a random count in [low, high] records of the type, each initialised at the
// position with a random scale and thrown with a random elevation and speed, at angles stepping
// around the given direction with a little jitter.
GAME_FUNCTION(0x800712B0, func_800712B0) {
    const uint32_t type_id = a0(ctx), position = a1(ctx), direction = a2(ctx), model = a3(ctx);
    const uint32_t body = stack_arg(rdram, ctx, 16);
    const uint32_t count_low = stack_arg(rdram, ctx, 20), count_high = stack_arg(rdram, ctx, 24);
    const float elevation_low = bits_f32(stack_arg(rdram, ctx, 28)), elevation_high = bits_f32(stack_arg(rdram, ctx, 32));
    const float speed_low = bits_f32(stack_arg(rdram, ctx, 36)), speed_high = bits_f32(stack_arg(rdram, ctx, 40));
    const float scale_low = bits_f32(stack_arg(rdram, ctx, 44)), scale_high = bits_f32(stack_arg(rdram, ctx, 48));
    StackFrame frame(rdram, ctx, 0x40);
    const uint32_t rotation = frame.at(0x10);
    rotation_onto(rdram, ctx, direction, rotation);
    const auto count = static_cast<int32_t>(2 * call(rdram, ctx, func_80098E68, {count_low, count_high}));
    const float start = random_between(rdram, ctx, read_f32(rdram, data::kRingStartLow), read_f32(rdram, data::kRingStartHigh));
    const uint32_t world = current_world(rdram);
    burst(rdram, ctx, rotation, count, burst_angles(rdram, start, count, data::kRingFullTurn, data::kRingJitterDivisor), [&] {
        const uint32_t record = spawn(rdram, ctx, world, type_id, position, random_between(rdram, ctx, scale_low, scale_high), body);
        if (model != 0) {
            write_u32(rdram, record + EffectRecord::kModel, model);
        }
        const float elevation = random_between(rdram, ctx, elevation_low, elevation_high);
        const float speed = random_between(rdram, ctx, speed_low, speed_high);
        return std::tuple{record, elevation, speed};
    });
}

// The effects of a body in contact with another object (a fluid or surface): contact particles
// at a rate that grows with the relative speed, the looping scrape sound of classes that have one
// with its volume following the speed, and a burst of particles on a hard impact. Nothing against
// an object that asks for no splashes.
GAME_FUNCTION(0x80071518, func_80071518) {
    const uint32_t body = a0(ctx), other = a1(ctx);
    const float dt = bits_f32(a2(ctx));
    const uint32_t other_velocity = a3(ctx);
    const uint32_t point = stack_arg(rdram, ctx, 16);
    const float bias = bits_f32(stack_arg(rdram, ctx, 20));
    const float particle_scale = bits_f32(stack_arg(rdram, ctx, 24));
    if (read_u8(rdram, other + FluidVolume::kNoSplash) != 0) {
        return;
    }
    const float speed = [&] {
        call(rdram, ctx, vec3f_dist, {other_velocity, body + GameObject::kVelocity});
        return ctx->f0.fl;
    }();
    const bool chance = random_between(rdram, ctx, 0.0f, read_f32(rdram, data::kChanceRange)) < dt;
    const float now = game_time(rdram);
    const bool sounding = (read_u32(rdram, read_u32(rdram, body + GameObject::kClass) + ObjectClass::kFlags) &
                           ObjectClass::kFlagFluidSounds) != 0;
    const auto periodic = [&] {
        float factor = (speed - read_f32(rdram, data::kSpeedOffset)) / read_f32(rdram, data::kSpeedSpan);
        if (factor < 0.0f) {
            factor = 0.0f;
        } else if (static_cast<double>(factor) > read_f64(rdram, data::kFactorLimit)) {
            factor = read_f32(rdram, data::kFactorMaximum);
        }
        const float base = read_f32(rdram, data::kBaseInterval);
        const float interval = base - (base - bias) * factor;
        if (sounding) {
            return now - read_f32(rdram, body + kLastContactTime) > interval;
        }
        return trunc_w(now / interval) != trunc_w((now + dt) / interval);
    };
    const bool slow = speed <= read_f32(rdram, data::kSpeedThreshold);
    bool spawn_now = false;
    if (!sounding) {
        spawn_now = slow ? chance : (chance || periodic());
    } else {
        if (slow && !chance) {
            call(rdram, ctx, func_800904E4, {body + PhysicsBody::kFluidSounds});
            return;
        }
        const auto volume = static_cast<float>(static_cast<double>(speed) / read_f64(rdram, data::kVolumeDivisor));
        const uint32_t emitter = read_u32(rdram, body + PhysicsBody::kFluidSounds);
        if (emitter != 0) {
            write_f32(rdram, emitter + SoundEmitter::kBaseVolume, volume);
        } else {
            write_u32(rdram, body + PhysicsBody::kFluidSounds,
                      call_with_stack(rdram, ctx, func_8009067C,
                                      {read_u32(rdram, body + GameObject::kWorld), kScrapeSound, 1, body,
                                       read_u32(rdram, data::kSoundRange), read_u32(rdram, data::kSoundParameter),
                                       f32_bits(volume)}));
        }
        spawn_now = chance || periodic();
    }
    if (!spawn_now) {
        return;
    }
    spawn(rdram, ctx, read_u32(rdram, body + GameObject::kWorld), effect_types::kContactParticle, point, particle_scale, 0);
    if (sounding) {
        write_f32(rdram, body + kLastContactTime, now);
    }
    if (!(speed > read_f32(rdram, data::kBurstSpeed))) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x40);
    const uint32_t rotation = frame.at(0x10);
    rotation_onto(rdram, ctx, kReferenceAxisA, rotation);
    const auto count = static_cast<int32_t>(2 * call(rdram, ctx, func_80098E68, {2, 3}));
    const float start = random_between(rdram, ctx, read_f32(rdram, data::kBurstStartLow), read_f32(rdram, data::kBurstStartHigh));
    const uint32_t world = current_world(rdram);
    burst(rdram, ctx, rotation, count, burst_angles(rdram, start, count, data::kBurstFullTurn, data::kBurstJitterDivisor), [&] {
        const uint32_t record =
            spawn(rdram, ctx, world, effect_types::kBurstParticle, point, read_f32(rdram, data::kBurstScale), other);
        const float elevation = random_between(rdram, ctx, read_f32(rdram, data::kBurstElevationLow),
                                               read_f32(rdram, data::kBurstElevationHigh));
        return std::tuple{record, elevation, speed};
    });
}

// Contact slot: when the flag is set, a small growing hit effect where the particle crossed into
// its body's collision volume (its position when the body has none), and the particle ends.
GAME_FUNCTION(0x80071E94, func_80071E94) {
    const uint32_t record = a0(ctx);
    const uint32_t flag = a1(ctx);
    if (flag == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x20 + kHitRecords * SegmentHit::kSize);
    const uint32_t hit = frame.at(0x10), cursor = frame.at(0x1C), hits = frame.at(0x20);
    copy_words(rdram, hit, record + EffectRecord::kPosition, 3);
    const uint32_t body = read_u32(rdram, record + EffectRecord::kBody);
    const uint32_t geometry = read_u32(rdram, body + PhysicsBody::kGeometryNodes);
    if (geometry != 0) {
        write_u32(rdram, cursor, hits);
        call_with_stack(rdram, ctx, segment_query_bounded,
                        {geometry, record + EffectRecord::kPrevious, record + EffectRecord::kPosition, 0, cursor,
                         hits + kHitRecords * SegmentHit::kSize});
        if (read_u32(rdram, cursor) != hits) {
            copy_words(rdram, hit, hits + SegmentHit::kEntryPoint, 3);
        }
    }
    const uint32_t effect =
        spawn(rdram, ctx, current_world(rdram), effect_types::kContactParticle, hit, kHitScale, 0);
    write_f32(rdram, effect + EffectRecord::kLifetime, read_f32(rdram, data::kHitLifetime));
    write_f32(rdram, effect + EffectRecord::kScale + EffectRecord::kCurveC1, read_f32(rdram, data::kHitGrowth));
    write_s32(rdram, record + EffectRecord::kKill, 1);
}

// Contact slot: the hit effect when the flag is clear (a particle that leaves its body's volume).
GAME_FUNCTION(0x800720F8, func_800720F8) {
    const uint32_t record = a0(ctx);
    const uint32_t flag = a1(ctx);
    call(rdram, ctx, func_80071E94, {record, flag == 0 ? 1u : 0u});
}

// Update slot: generic motion, then one type-13 follower in the frame whose step crosses the
// delay, at this record's position with the negated third scale coefficient as its scale.
GAME_FUNCTION(0x80073320, func_80073320) {
    const uint32_t record = a0(ctx);
    const uint32_t dt_bits = a1(ctx);
    call(rdram, ctx, func_80070C44, {record, dt_bits});
    const float past = (game_time(rdram) - read_f32(rdram, record + EffectRecord::kStart)) - read_f32(rdram, data::kFollowerDelay);
    if (past >= 0.0f && past < bits_f32(dt_bits)) {
        spawn(rdram, ctx, current_world(rdram), effect_types::kFollower, record + EffectRecord::kPosition,
              -read_f32(rdram, record + EffectRecord::kScale + EffectRecord::kCurveC2), 0);
    }
}
