// The synthesizer's voice control: binding the music library's voices to physical voices
// (taking one over from a voice of lower or equal priority when all are busy), the timed
// parameter events through which every change reaches a physical voice, the event and voice
// free lists, the player list and the conversion of times to samples.
#include "quorix_game/audio.h"
#include "quorix_game/console_float.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

namespace D = SynthDriver;
namespace E = ParamEvent;
namespace P = PhysicalVoice;
namespace V = SynthVoice;

using namespace time_conversion;

// A voice taken over fades out over this many samples before its stop.
constexpr int32_t kTakeOverFade = P::kTakeOverOffset - 64;

uint32_t driver(const uint8_t* rdram) { return read_u32(rdram, D::kAddressWord); }
int64_t read_s64(const uint8_t* rdram, uint32_t addr) { return static_cast<int64_t>(mivora::read_u64(rdram, addr)); }
void write_s64(uint8_t* rdram, uint32_t addr, int64_t v) { mivora::write_u64(rdram, addr, static_cast<uint64_t>(v)); }

// Takes a free event and fills what every event carries: no next, its kind and its due time
// (the parameter time plus `delay`). 0 when no event is free.
uint32_t new_event(uint8_t* rdram, mivora_context* ctx, int16_t kind, int64_t delay) {
    const uint32_t event = call(rdram, ctx, __n_allocParam);
    if (event == 0) {
        return 0;
    }
    write_u32(rdram, event + E::kNext, 0);
    write_u16(rdram, event + E::kKind, static_cast<uint16_t>(kind));
    write_s64(rdram, event + E::kDueTime, read_s64(rdram, driver(rdram) + D::kParamTime) + delay);
    return event;
}

void queue_on(uint8_t* rdram, mivora_context* ctx, uint32_t pvoice, uint32_t event) {
    call(rdram, ctx, n_alEnvmixerParam, {pvoice, VoiceParam::kQueueEvent, event});
}

// The common path of the voice operations: nothing without a physical voice or a free event;
// `fill` writes the kind's data into the event before it is queued.
template <typename Fill>
void queue_voice_event(uint8_t* rdram, mivora_context* ctx, uint32_t voice, int16_t kind, Fill fill) {
    const uint32_t pvoice = read_u32(rdram, voice + V::kPhysicalVoice);
    if (pvoice == 0) {
        return;
    }
    const uint32_t event = new_event(rdram, ctx, kind, read_s32(rdram, pvoice + P::kReleaseOffset));
    if (event == 0) {
        return;
    }
    fill(event);
    queue_on(rdram, ctx, pvoice, event);
}

void bind(uint8_t* rdram, uint32_t voice, uint32_t pvoice, int32_t release_offset) {
    write_s32(rdram, pvoice + P::kReleaseOffset, release_offset);
    write_u32(rdram, pvoice + P::kOwner, voice);
    write_u32(rdram, voice + V::kPhysicalVoice, pvoice);
}

// f32(time) x f32(rate) / divisor + addend, the last two steps in double precision, then
// rounded to single precision and truncated.
int32_t time_to_samples(const uint8_t* rdram, int32_t time, uint32_t divisor, uint32_t addend) {
    const float product = static_cast<float>(time) * static_cast<float>(read_s32(rdram, driver(rdram) + D::kOutputRate));
    const double value = static_cast<double>(product) / mivora::read_f64(rdram, divisor) + mivora::read_f64(rdram, addend);
    return trunc_w(static_cast<float>(value));
}

uint32_t heap_block(uint8_t* rdram, mivora_context* ctx, uint32_t heap, uint32_t size) {
    return call_with_stack(rdram, ctx, alHeapDBAlloc, {0, 0, heap, 1, size});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Starts the voice's wave table at the parameter time.
GAME_FUNCTION_UNPLACED(n_alSynStartVoice) {
    const uint32_t voice = a0(ctx);
    const uint32_t wave_table = a1(ctx);
    queue_voice_event(rdram, ctx, voice, E::kStart, [&](uint32_t event) {
        write_u32(rdram, event + E::kData, wave_table);
        write_u16(rdram, event + E::kUnityPitch, read_u16(rdram, voice + V::kUnityPitch));
    });
}

// Silences the voice at the parameter time (its physical voice stays bound).
GAME_FUNCTION_UNPLACED(n_alSynStopVoice) {
    const uint32_t voice = a0(ctx);
    queue_voice_event(rdram, ctx, voice, E::kStop, [](uint32_t) {});
}

// Ramps the voice's volume to `volume` over `time` (converted to samples, a multiple of 16).
GAME_FUNCTION_UNPLACED(n_alSynSetVol) {
    const uint32_t voice = a0(ctx);
    const auto volume = static_cast<int16_t>(a1(ctx));
    const auto time = static_cast<int32_t>(a2(ctx));
    queue_voice_event(rdram, ctx, voice, E::kSetVolume, [&](uint32_t event) {
        write_s32(rdram, event + E::kData, volume);
        write_s32(rdram, event + E::kSecondData, static_cast<int32_t>(call(rdram, ctx, _n_timeToSamples, {static_cast<uint32_t>(time)})));
    });
}

// Sets the voice's pan (0 left .. 127 right).
GAME_FUNCTION_UNPLACED(n_alSynSetPan) {
    const uint32_t voice = a0(ctx);
    const uint32_t pan = a1(ctx) & 0xFF;
    queue_voice_event(rdram, ctx, voice, E::kSetPan, [&](uint32_t event) { write_u32(rdram, event + E::kData, pan); });
}

// Sets the voice's dry/wet effect mix (0..127).
GAME_FUNCTION_UNPLACED(n_alSynSetFXMix) {
    const uint32_t voice = a0(ctx);
    const uint32_t mix = a1(ctx) & 0xFF;
    queue_voice_event(rdram, ctx, voice, E::kSetEffectMix, [&](uint32_t event) { write_u32(rdram, event + E::kData, mix); });
}

// Sets the voice's pitch ratio (an f32 passed as its bits in a1).
GAME_FUNCTION_UNPLACED(n_alSynSetPitch) {
    const uint32_t voice = a0(ctx);
    const uint32_t ratio_bits = a1(ctx);
    queue_voice_event(rdram, ctx, voice, E::kSetPitch, [&](uint32_t event) { write_u32(rdram, event + E::kData, ratio_bits); });
}

// Binds a physical voice to `voice` with the configuration's priority, effect bus and unity
// flag. A voice taken over from another owner fades out over 448 samples and stops at +512;
// its release offset of 512 delays everything the new owner queues until after that.
GAME_FUNCTION_UNPLACED(n_alSynAllocVoice) {
    const uint32_t voice = a0(ctx);
    const uint32_t config = a1(ctx);

    const int16_t priority = read_s16(rdram, config + VoiceConfig::kPriority);
    write_u16(rdram, voice + V::kPriority, static_cast<uint16_t>(priority));
    write_u16(rdram, voice + V::kEffectBus, read_u16(rdram, config + VoiceConfig::kEffectBus));
    write_u16(rdram, voice + V::kUnityPitch, read_u8(rdram, config + VoiceConfig::kUnityPitch));
    write_u32(rdram, voice + V::kWaveTable, 0);
    write_u16(rdram, voice + V::kState, 0);
    write_u32(rdram, voice + V::kPhysicalVoice, 0);

    uint32_t pvoice = 0;
    uint32_t stolen = 0;
    {
        StackFrame frame(rdram, ctx, 0x20);
        const uint32_t out = frame.at(0x18);
        write_u32(rdram, out, 0);
        stolen = call(rdram, ctx, _allocatePVoice_0000DF48, {out, static_cast<uint32_t>(static_cast<int32_t>(priority))});
        pvoice = read_u32(rdram, out);
    }
    if (pvoice == 0) {
        set_v0(ctx, 0);
        return;
    }
    if (stolen == 0) {
        bind(rdram, voice, pvoice, 0);
    } else {
        const uint32_t former = read_u32(rdram, pvoice + P::kOwner);
        write_s32(rdram, pvoice + P::kReleaseOffset, P::kTakeOverOffset);
        write_u32(rdram, former + V::kPhysicalVoice, 0);
        bind(rdram, voice, pvoice, P::kTakeOverOffset);
        if (const uint32_t fade = new_event(rdram, ctx, E::kSetVolume, 0); fade != 0) {
            write_s32(rdram, fade + E::kData, 0);
            write_s32(rdram, fade + E::kSecondData, kTakeOverFade);
            queue_on(rdram, ctx, pvoice, fade);
            if (const uint32_t stop = new_event(rdram, ctx, E::kStop, P::kTakeOverOffset); stop != 0) {
                queue_on(rdram, ctx, pvoice, stop);
            }
        }
    }
    set_v0(ctx, 1);
}

// Picks a physical voice for a request of `priority`: a released one, else a free one (moved
// to the allocated list, result 0), else the allocated voice whose owner has the lowest priority
// not above the request and no release pending; of equal ones the last in list order (result 1,
// it stays in the allocated list). *out is left alone when there is none.
GAME_FUNCTION(0x8000D348, _allocatePVoice_0000DF48) {
    const uint32_t out = a0(ctx);
    const auto priority = static_cast<int16_t>(a1(ctx));

    const uint32_t d = driver(rdram);
    uint32_t pick = read_u32(rdram, d + D::kReleasedVoices + ListLink::kNext);
    if (pick == 0) {
        pick = read_u32(rdram, d + D::kFreeVoices + ListLink::kNext);
    }
    if (pick != 0) {
        call(rdram, ctx, alUnlink, {pick});
        call(rdram, ctx, alLink, {pick, d + D::kAllocatedVoices});
        write_u32(rdram, out, pick);
        set_v0(ctx, 0);
        return;
    }
    uint32_t stolen = 0;
    int16_t bound = priority;
    for (uint32_t v = read_u32(rdram, d + D::kAllocatedVoices + ListLink::kNext); v != 0;
         v = read_u32(rdram, v + ListLink::kNext)) {
        // Every allocated voice has an owner; one without could not be asked for its priority.
        const uint32_t owner = read_u32(rdram, v + P::kOwner);
        if (owner == 0) {
            continue;
        }
        const int16_t owner_priority = read_s16(rdram, owner + V::kPriority);
        if (owner_priority <= bound && read_s32(rdram, v + P::kReleaseOffset) == 0) {
            write_u32(rdram, out, v);
            bound = owner_priority;
            stolen = 1;
        }
    }
    set_v0(ctx, stolen);
}

// Puts a player at the head of the list, due at once.
GAME_FUNCTION_UNPLACED(n_alSynAddPlayer) {
    const uint32_t player = a0(ctx);

    const uint32_t mask = call(rdram, ctx, osSetIntMask_mivora, {1});
    const uint32_t d = driver(rdram);
    write_s64(rdram, player + SynthPlayer::kDueTime, read_s64(rdram, d + D::kCurrentTime));
    write_u32(rdram, player + SynthPlayer::kNext, read_u32(rdram, d + D::kPlayers));
    write_u32(rdram, d + D::kPlayers, player);
    call(rdram, ctx, osSetIntMask_mivora, {mask});
}

// Takes the head of the free event list, or 0.
GAME_FUNCTION_UNPLACED(__n_allocParam) {
    const uint32_t d = driver(rdram);
    const uint32_t event = read_u32(rdram, d + D::kFreeEvents);
    if (event != 0) {
        write_u32(rdram, d + D::kFreeEvents, read_u32(rdram, event + E::kNext));
        write_u32(rdram, event + E::kNext, 0);
    }
    set_v0(ctx, event);
}

// Returns an event to the head of the free list.
GAME_FUNCTION_UNPLACED(_n_freeParam) {
    const uint32_t event = a0(ctx);
    const uint32_t d = driver(rdram);
    write_u32(rdram, event + E::kNext, read_u32(rdram, d + D::kFreeEvents));
    write_u32(rdram, d + D::kFreeEvents, event);
}

// Moves a physical voice to the head of the released list.
GAME_FUNCTION_UNPLACED(_n_freePVoice) {
    const uint32_t pvoice = a0(ctx);
    call(rdram, ctx, alUnlink, {pvoice});
    call(rdram, ctx, alLink, {pvoice, driver(rdram) + D::kReleasedVoices});
}

// Empties the released list into the head of the free list, one voice at a time.
GAME_FUNCTION_UNPLACED(_n_collectPVoices) {
    const uint32_t d = driver(rdram);
    for (uint32_t v = read_u32(rdram, d + D::kReleasedVoices + ListLink::kNext); v != 0;
         v = read_u32(rdram, d + D::kReleasedVoices + ListLink::kNext)) {
        call(rdram, ctx, alUnlink, {v});
        call(rdram, ctx, alLink, {v, d + D::kFreeVoices});
    }
}

// Samples in `time` at the output rate (the player's call-again time).
GAME_FUNCTION(0x800135BC, _n_timeToSamplesNoRound_000141BC) {
    const auto time = static_cast<int32_t>(a0(ctx));
    set_v0(ctx, static_cast<uint32_t>(time_to_samples(rdram, time, kNoRoundDivisor, kNoRoundAddend)));
}

// Samples in `time` at the output rate, rounded down to a multiple of 16 (ramp lengths).
GAME_FUNCTION_UNPLACED(_n_timeToSamples) {
    const auto time = static_cast<int32_t>(a0(ctx));
    set_v0(ctx, static_cast<uint32_t>(time_to_samples(rdram, time, kRoundedDivisor, kRoundedAddend)) & ~15u);
}

// Sets a physical voice up with its state buffers from the heap and its DMA routine from the
// music library's set-up routine. Only the left step is given initial values; the right step
// is left as the memory holds it, as the game does.
GAME_FUNCTION_UNPLACED(alN_PVoiceNew) {
    const uint32_t pvoice = a0(ctx);
    const uint32_t dma_setup = a1(ctx);
    const uint32_t heap = a2(ctx);

    write_u32(rdram, pvoice + P::kDecoderState, heap_block(rdram, ctx, heap, 32));
    write_u32(rdram, pvoice + P::kLoopState, heap_block(rdram, ctx, heap, 32));
    write_u32(rdram, pvoice + P::kDmaRoutine, call_address(rdram, ctx, dma_setup, {pvoice + P::kDmaState}));
    write_s32(rdram, pvoice + P::kConsumed, 0);
    write_s32(rdram, pvoice + P::kFirstBlock, 1);
    write_u32(rdram, pvoice + P::kNextByte, 0);
    write_u32(rdram, pvoice + P::kResamplerState, heap_block(rdram, ctx, heap, 32));
    write_f32(rdram, pvoice + P::kPitchRatio, 1.0f);
    write_s32(rdram, pvoice + P::kUnityPitch, 0);
    write_f32(rdram, pvoice + P::kResamplePosition, 0.0f);
    write_s32(rdram, pvoice + P::kResampleFirst, 1);
    write_u32(rdram, pvoice + P::kEnvelopeState, heap_block(rdram, ctx, heap, 80));
    write_s32(rdram, pvoice + P::kRecalculate, 1);
    write_s32(rdram, pvoice + P::kPlaying, 0);
    for (uint32_t field : {P::kVolume, P::kCurrentLeft, P::kCurrentRight, P::kLeftTarget, P::kRightTarget, P::kLeftStep}) {
        write_u16(rdram, pvoice + field, 1);
    }
    for (uint32_t field : {P::kDryGain, P::kWetGain, P::kPan, P::kLeftStepFraction}) {
        write_u16(rdram, pvoice + field, 0);
    }
    write_s32(rdram, pvoice + P::kElapsed, 0);
    write_s32(rdram, pvoice + P::kRampLength, 0);
    write_u32(rdram, pvoice + P::kFirstEvent, 0);
    write_u32(rdram, pvoice + P::kLastEvent, 0);
}
