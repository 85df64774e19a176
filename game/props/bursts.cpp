// Particle bursts: rings of effects thrown out of a point, and the impact burst object types make
// when something breaks or lands, sized by the impact's strength.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/console_float.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/matrix.h"
#include "quorix_game/props.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace Effect = quorix::game::neighbour::EffectRecord;

namespace {

// An effect of the type from the world, initialised through its class's first slot.
uint32_t new_effect(uint8_t* rdram, mivora_context* ctx, uint32_t world, int32_t type, uint32_t position, uint32_t a2,
                    uint32_t a3) {
    const uint32_t effect = call(rdram, ctx, func_80070A64, {world, static_cast<uint32_t>(type)});
    call_class_slot(rdram, ctx, effect, Effect::kInitialise, {position, a2, a3});
    return effect;
}

} // namespace

// The general burst (a0 world, a1 centre, a2 axis, a3 count, sp+16 burst record): count particles
// on n - 1 rings around the axis, each with its speed, acceleration and lifetime from the record.
GAME_FUNCTION(0x8002B7D4, func_8002B7D4) {
    const uint32_t world = a0(ctx), centre = a1(ctx), axis = a2(ctx);
    const auto count = static_cast<int32_t>(a3(ctx));
    const uint32_t record = stack_arg(rdram, ctx, 0x10);

    StackFrame frame(rdram, ctx, 0x60);
    const uint32_t basis = frame.at(0x18), local = frame.at(0x40);
    copy_words(rdram, basis + 2 * Vec3f::kSize, axis, 3);
    call(rdram, ctx, func_8009AC68, {basis + 2 * Vec3f::kSize, basis});
    const int32_t rings = read_s32(rdram, record + BurstRecord::kElevationCount) - 1;

    int32_t accumulated = 0;   // i x rings, grown by rings per particle
    for (int32_t i = 0; i < count; i++, accumulated += rings) {
        const uint32_t particle = new_effect(rdram, ctx, world, read_s32(rdram, record + BurstRecord::kEffectType),
                                             centre, read_u32(rdram, record + BurstRecord::kInitArgument), 0);
        const float r1 = call_ff(rdram, ctx, func_80098ED4, read_f32(rdram, burst_data::kJitterLow),
                                 read_f32(rdram, burst_data::kJitterHigh));
        const int32_t ring = accumulated / count;
        float heading = (static_cast<float>(i) + r1 * read_f32(rdram, record + BurstRecord::kJitter)) *
                        read_f32(rdram, burst_data::kHalfTurn);
        heading = heading + heading;
        heading = heading * static_cast<float>(rings);
        heading = heading / static_cast<float>(count);
        const uint32_t elevations = record + BurstRecord::kElevations + 4u * static_cast<uint32_t>(ring);
        const float elevation = call_ff(rdram, ctx, func_80098ED4, read_f32(rdram, elevations), read_f32(rdram, elevations + 4));
        const float speed = call_ff(rdram, ctx, func_80098ED4, read_f32(rdram, record + BurstRecord::kSpeedRange),
                                    read_f32(rdram, record + BurstRecord::kSpeedRange + 4));
        call(rdram, ctx, func_8009A8C4, {local, f32_bits(heading), f32_bits(elevation), f32_bits(speed)});
        write_f32(rdram, local + Vec3f::kZ,
                  read_f32(rdram, local + Vec3f::kZ) * read_f32(rdram, record + BurstRecord::kVerticalFactor));
        call(rdram, ctx, vec3f_rotate, {basis, local, particle + Effect::kVelocity});
        ctx->f12.fl = read_f32(rdram, burst_data::kPositionScale);
        call_with_stack(rdram, ctx, vec3f_scale_add,
                        {0, particle + Effect::kPosition, read_u32(rdram, record + BurstRecord::kLead),
                         particle + Effect::kVelocity, particle + Effect::kPosition});
        write_u32(rdram, particle + Effect::kWord80, read_u32(rdram, record + BurstRecord::kWord80));
        copy_words(rdram, particle + Effect::kAcceleration, record + BurstRecord::kAcceleration, 3);
        write_u32(rdram, particle + Effect::kWord08, read_u32(rdram, record + BurstRecord::kWord08));
        const auto trail_type = read_s32(rdram, record + BurstRecord::kTrailType);
        if (trail_type != BurstRecord::kNoTrail) {
            const uint32_t trail = new_effect(rdram, ctx, world, trail_type, particle + Effect::kPosition,
                                              read_u32(rdram, particle + Effect::kWord14), 0);
            call(rdram, ctx, func_80072AD8, {trail, 1, particle});
        }
    }
}

// The impact burst (a0 world, a1 point, a2 f32 strength, a3 count or a negative value to derive it
// from the strength): one impact effect, then a burst when the count comes to more than nothing.
GAME_FUNCTION(0x8002BA34, func_8002BA34) {
    const uint32_t world = a0(ctx), point = a1(ctx);
    const float strength = bits_f32(a2(ctx));
    auto count = static_cast<int32_t>(a3(ctx));

    const uint32_t effect = new_effect(rdram, ctx, world, burst_data::kImpactEffect, point,
                                       f32_bits(strength * read_f32(rdram, burst_data::kImpactScale)), 0);
    copy_words(rdram, effect + Effect::kAcceleration, burst_data::kImpactAcceleration, 3);
    if (count < 0) {
        const float c = std::sqrt(strength);
        const float n = clamp(quadratic_at(rdram, burst_data::kCountPolynomial, c), read_f32(rdram, burst_data::kCountLow),
                              read_f32(rdram, burst_data::kCountHigh));
        count = trunc_w(n);
        if (count <= 2) {
            return;
        }
    }
    if (count == 0) {
        return;
    }
    call_with_stack(rdram, ctx, func_8002B7D4,
                    {world, point, kUnitZ, static_cast<uint32_t>(count), burst_data::kImpactRecord});
}
