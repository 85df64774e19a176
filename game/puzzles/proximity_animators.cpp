// Proximity animators. The cycler loops one of two tracks by how near the controlled actor is,
// switching only when the running track ends a cycle (message 10) and with different distances
// for the two directions. The paced animator plays its tracks at a rate from the actor's distance
// (or a steady rate while level flag 6 is set) and plays a sound at random intervals.
#include "puzzles/puzzles_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace C = ProximityCycler;
namespace A = DistancePacedAnimator;
namespace D = animator_data;

namespace {
float distance(uint8_t* rdram, mivora_context* ctx, uint32_t a, uint32_t b) {
    call(rdram, ctx, vec3f_dist, {a + GameObject::kWorldPosition, b + GameObject::kWorldPosition});
    return f0(ctx);
}
} // namespace

// Cycler model load: no state yet, then the model loader with the same arguments.
GAME_FUNCTION(0x80045D78, func_80045D78) {
    write_s32(rdram, a0(ctx) + C::kState, C::kUnset);
    func_800875E8(rdram, ctx);
}

// Cycler set-up: binds its tracks, starts its start-up timeline and plays the away track.
GAME_FUNCTION(0x80045D9C, func_80045D9C) {
    const uint32_t cycler = a0(ctx);
    call(rdram, ctx, func_80083734, {cycler});
    bind(rdram, ctx, cycler, C::kBindingCount, D::kBindings);
    if (const uint32_t t = read_u32(rdram, cycler + C::kStartTimeline); t != 0) {
        start_timeline(rdram, ctx, t, read_u32(rdram, cycler + C::kStartScope), -1, 0.0f, read_f32(rdram, D::kStartRate));
    }
    write_s32(rdram, cycler + C::kState, C::kUnset);
    call(rdram, ctx, func_80045ED8, {cycler, C::kAway});
}

// Cycler state setter: switches the cycler to the track of the state (none for other states).
GAME_FUNCTION(0x80045ED8, func_80045ED8) {
    const uint32_t cycler = a0(ctx);
    const auto s = static_cast<int32_t>(a1(ctx));
    if (s == read_s32(rdram, cycler + C::kState)) return;
    write_s32(rdram, cycler + C::kState, s);
    write_f32(rdram, cycler + C::kStateTime, game_time(rdram));
    const uint32_t track = s == C::kAway ? read_u32(rdram, cycler + C::kAwayTrack)
                           : s == C::kNear ? read_u32(rdram, cycler + C::kNearTrack) : 0u;
    call_with_stack(rdram, ctx, func_80024C80,
                    {track, cycler, 0xFFFFFFFF, f32_bits(0.0f), read_u32(rdram, D::kTrackRate), cycler + C::kCurrent});
}

// Cycler message handler: at the end of a cycle of the away track a near actor makes it near;
// at the end of a cycle of the near track a far actor makes it away; then the body's handler.
GAME_FUNCTION(0x80045E14, func_80045E14) {
    const uint32_t cycler = a0(ctx);
    const uint32_t message = a1(ctx), argument = a2(ctx);
    if (message == TimelineMessage::kWrapped) {
        if (const uint32_t actor = call(rdram, ctx, func_8006C7F4); actor != 0) {
            const float d = distance(rdram, ctx, cycler, actor);
            if (argument == read_u32(rdram, cycler + C::kAwayTrack) && d < read_f32(rdram, D::kNearDistance)) {
                call(rdram, ctx, func_80045ED8, {cycler, C::kNear});
            } else if (argument == read_u32(rdram, cycler + C::kNearTrack) && d > read_f32(rdram, D::kAwayDistance)) {
                call(rdram, ctx, func_80045ED8, {cycler, C::kAway});
            }
        }
    }
    call(rdram, ctx, func_80084704, {cycler, message, argument});
}

// Paced animator update: the body's update; with an actor under control, both tracks take the
// rate of its distance (the clamped quadratic, or the least rate while level flag 6 is set), and
// sound 90 plays whenever its random time has come.
GAME_FUNCTION(0x80045F54, func_80045F54) {
    const uint32_t animator = a0(ctx);
    call(rdram, ctx, func_80080E80, {animator, a1(ctx)});
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    if (actor == 0) return;
    const float d = distance(rdram, ctx, animator, actor);
    float rate = read_f32(rdram, animator + A::kLeast);
    if (call(rdram, ctx, func_80042A28, {A::kSteadyFlag}) == 0) {
        rate = read_f32(rdram, animator + A::kRateC0) +
               d * (read_f32(rdram, animator + A::kRateC1) + d * read_f32(rdram, animator + A::kRateC2));
        if (rate < read_f32(rdram, animator + A::kLeast)) {
            rate = read_f32(rdram, animator + A::kLeast);
        } else if (rate > read_f32(rdram, animator + A::kGreatest)) {
            rate = read_f32(rdram, animator + A::kGreatest);
        }
    }
    call_with_stack(rdram, ctx, func_80024938, {read_u32(rdram, animator + A::kOwnTimeline), animator, 1, f32_bits(0.0f), f32_bits(rate)});
    const float second = (rate + read_f32(rdram, D::kSecondOffset)) * read_f32(rdram, D::kSecondScale);
    call_with_stack(rdram, ctx, func_80024938,
                    {read_u32(rdram, animator + A::kSecondTimeline), read_u32(rdram, animator + A::kSecondScope), 1,
                     f32_bits(0.0f), f32_bits(second)});
    if (read_f32(rdram, animator + A::kNextSound) < game_time(rdram)) {
        call_with_stack(rdram, ctx, func_8009067C,
                        {world_of(rdram, animator), A::kSound, 0, animator, read_u32(rdram, D::kSoundFar),
                         read_u32(rdram, D::kSoundNear), read_u32(rdram, D::kSecondOffset)});
        const uint32_t n = random(rdram, ctx);
        const double next = static_cast<double>(game_time(rdram)) + read_f64(rdram, D::kIntervalBase) +
                            static_cast<double>(n % 256) * read_f64(rdram, D::kIntervalStep) / read_f64(rdram, D::kIntervalDivisor);
        write_f32(rdram, animator + A::kNextSound, static_cast<float>(next));
    }
}
