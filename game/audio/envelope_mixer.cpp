// The envelope mixer of a physical voice: its queue of timed parameter events and the
// parameters that pass through it to the sample stages.
#include "quorix_game/audio.h"

namespace quorix::game {
namespace {

namespace P = PhysicalVoice;

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Takes a parameter for a physical voice: id 3 appends an event to its queue, 4 resets the
// voice (silent, volume 1, fresh ramp and resampler, decoder back to the first frame), 9 sets
// it playing; any other id goes to the sample stages.
GAME_FUNCTION_UNPLACED(n_alEnvmixerParam) {
    const uint32_t pvoice = a0(ctx);
    const uint32_t id = a1(ctx);
    const uint32_t value = a2(ctx);

    switch (id) {
    case VoiceParam::kQueueEvent:
        if (const uint32_t last = read_u32(rdram, pvoice + P::kLastEvent); last != 0) {
            write_u32(rdram, last + ParamEvent::kNext, value);
        } else {
            write_u32(rdram, pvoice + P::kFirstEvent, value);
        }
        write_u32(rdram, pvoice + P::kLastEvent, value);
        break;
    case VoiceParam::kReset:
        write_s32(rdram, pvoice + P::kRecalculate, 1);
        write_s32(rdram, pvoice + P::kPlaying, 0);
        write_u16(rdram, pvoice + P::kVolume, 1);
        write_s32(rdram, pvoice + P::kUnityPitch, 0);
        write_f32(rdram, pvoice + P::kResamplePosition, 0.0f);
        write_s32(rdram, pvoice + P::kResampleFirst, 1);
        call(rdram, ctx, n_alLoadParam, {pvoice, id, value});
        break;
    case VoiceParam::kStartPlaying:
        write_s32(rdram, pvoice + P::kPlaying, 1);
        break;
    default:
        call(rdram, ctx, n_alLoadParam, {pvoice, id, value});
        break;
    }
    set_v0(ctx, 0);
}
