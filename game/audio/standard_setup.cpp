// The standard synthesizer's set-up and frame (nothing in the game starts it; alInit has no
// caller): the driver with its output stage, main and aux buses and effect, voices made of
// three chained filters, events, the filters' constructors, the frame that serves every player
// in the order they are due and then pulls the chain sub-frame by sub-frame, and the time
// conversions of its driver.
#include "standard_chain_private.h"
#include "quorix_game/console_float.h"
#include "quorix_game/functions.h"

namespace quorix::game {
namespace standard_chain {

uint32_t heap_alloc(uint8_t* rdram, mivora_context* ctx, uint32_t heap, uint32_t count, uint32_t size) {
    return call_with_stack(rdram, ctx, alHeapDBAlloc, {0, 0, heap, count, size});
}

} // namespace standard_chain

namespace {

namespace SD = StandardDriver;
namespace F = AudioFilter;
using standard_chain::driver;
using standard_chain::heap_alloc;

constexpr uint32_t kStateBytes = 32, kEnvelopeStateBytes = 80;
// The time conversions' constants: the standard chain's own copies hold the same values as the
// live driver's, whose places are known, so it reads those.
using namespace time_conversion;

// Fills a filter's header; the routines are those of its type (see standard_chain_private.h).
void header(uint8_t* rdram, mivora_context* ctx, uint32_t filter, int32_t type) {
    call(rdram, ctx, alFilterNew, {filter, 0, 0, static_cast<uint32_t>(type)});
}

void new_bus(uint8_t* rdram, mivora_context* ctx, int32_t type) {
    const uint32_t bus = a0(ctx), sources = a1(ctx);
    const auto capacity = static_cast<int32_t>(a2(ctx));
    header(rdram, ctx, bus, type);
    write_s32(rdram, bus + FilterBus::kSourceCount, 0);
    write_s32(rdram, bus + FilterBus::kCapacity, capacity);
    write_u32(rdram, bus + FilterBus::kSources, sources);
    write_u32(rdram, bus + FilterBus::kEffect, 0);
}

int32_t time_to_samples(const uint8_t* rdram, int32_t time, uint32_t divisor, uint32_t addend) {
    const float rate = static_cast<float>(read_s32(rdram, driver(rdram) + SD::kOutputRate));
    const float product = static_cast<float>(time) * rate;
    const auto value = static_cast<float>(static_cast<double>(product) / read_f64(rdram, divisor) + read_f64(rdram, addend));
    return trunc_w(value);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
namespace SD = quorix::game::StandardDriver;
namespace F = quorix::game::AudioFilter;
using quorix::game::standard_chain::driver;
using quorix::game::standard_chain::heap_alloc;

// Sets the standard synthesizer up once (the driver word is set only by the first call).
GAME_FUNCTION_UNPLACED(alInit) {
    const uint32_t globals = a0(ctx);
    const uint32_t config = a1(ctx);
    if (read_u32(rdram, SD::kAddressWord) != 0) {
        return;
    }
    write_u32(rdram, SD::kAddressWord, globals);
    call(rdram, ctx, alSynNew, {globals, config});
}

// Builds the standard driver: 160-sample sub-frames; the output stage pulling the main bus;
// one aux bus whose sources are the voices' envelope mixers; the effect between the aux bus and
// the main bus when the configuration asks for one, else the aux bus as the main bus's source;
// the physical voices, each a load filter, a resampler and an envelope mixer chained, free; and
// the events, chained so the last one made heads the free list.
GAME_FUNCTION_UNPLACED(alSynNew) {
    const uint32_t d = a0(ctx);
    const uint32_t config = a1(ctx);
    const uint32_t heap = read_u32(rdram, config + SynthConfig::kHeap);
    const auto voices = read_s32(rdram, config + SynthConfig::kPhysicalVoices);
    const uint32_t dma = read_u32(rdram, config + SynthConfig::kDmaSetup);

    write_u32(rdram, d + SD::kPlayers, 0);
    for (uint32_t offset = SD::kFreeVoices; offset < SD::kParamTime; offset += 4) {
        write_u32(rdram, d + offset, 0);
    }
    write_s32(rdram, d + SD::kParamTime, 0);
    write_s32(rdram, d + SD::kCurrentTime, 0);
    write_u32(rdram, d + SD::kDmaSetup, dma);
    write_u32(rdram, d + SD::kHeap, heap);
    write_s32(rdram, d + SD::kVoiceCount, voices);
    write_s32(rdram, d + SD::kAuxBusCount, 1);
    write_s32(rdram, d + SD::kOutputRate, read_s32(rdram, config + SynthConfig::kOutputRate));
    write_s32(rdram, d + SD::kSubFrameLength, SD::kSubFrameSamples);

    const uint32_t save = heap_alloc(rdram, ctx, heap, 1, SaveFilter::kSize);
    call(rdram, ctx, alSaveNew, {save});
    write_u32(rdram, d + SD::kSave, save);
    const uint32_t main = heap_alloc(rdram, ctx, heap, 1, FilterBus::kSize);
    call(rdram, ctx, alMainBusNew, {main, heap_alloc(rdram, ctx, heap, 1, 4), 1});
    write_u32(rdram, d + SD::kMainBus, main);
    const uint32_t aux = heap_alloc(rdram, ctx, heap, 1, FilterBus::kSize);
    call(rdram, ctx, alAuxBusNew, {aux, heap_alloc(rdram, ctx, heap, static_cast<uint32_t>(voices), 4), static_cast<uint32_t>(voices)});
    write_u32(rdram, d + SD::kAuxBus, aux);
    if (read_u8(rdram, config + SynthConfig::kEffectType) != 0) {
        write_u32(rdram, aux + FilterBus::kEffect, call(rdram, ctx, alSynAllocFX, {0, config, heap}));
    } else {
        call(rdram, ctx, alMainBusParam, {main, F::kAddSource, aux});
    }
    call(rdram, ctx, alSaveParam, {save, F::kSetSource, main});

    const uint32_t block = heap_alloc(rdram, ctx, heap, static_cast<uint32_t>(voices), StandardVoice::kSize);
    for (int32_t i = 0; i < voices; i++) {
        const uint32_t voice = block + StandardVoice::kSize * static_cast<uint32_t>(i);
        call(rdram, ctx, alLink, {voice, d + SD::kFreeVoices});
        write_u32(rdram, voice + StandardVoice::kOwner, 0);
        const uint32_t load = voice + StandardVoice::kLoad, resampler = voice + StandardVoice::kResampler,
                       envmixer = voice + StandardVoice::kEnvmixer;
        call(rdram, ctx, alLoadNew, {load, dma, heap});
        call(rdram, ctx, alResampleNew, {resampler, heap});
        call(rdram, ctx, alEnvmixerNew, {envmixer, heap});
        call(rdram, ctx, alResampleParam, {resampler, F::kSetSource, load});
        call(rdram, ctx, alEnvmixerParam, {envmixer, F::kSetSource, resampler});
        call(rdram, ctx, alAuxBusParam, {aux, F::kAddSource, envmixer});
    }

    const auto events = read_s32(rdram, config + SynthConfig::kEvents);
    const uint32_t event_block = heap_alloc(rdram, ctx, heap, static_cast<uint32_t>(events), StandardEvent::kSize);
    uint32_t previous = 0;
    for (int32_t i = 0; i < events; i++) {
        const uint32_t event = event_block + StandardEvent::kSize * static_cast<uint32_t>(i);
        write_u32(rdram, event + StandardEvent::kNext, previous);
        previous = event;
    }
    write_u32(rdram, d + SD::kFreeEvents, previous);
}

// Makes the effect of aux bus `index`: the effect filter from the heap, built by alFxNew, its
// source the aux bus, and entered as the main bus's source. Returns it.
GAME_FUNCTION_UNPLACED(alSynAllocFX) {
    const uint32_t config = a1(ctx);
    const uint32_t heap = a2(ctx);
    const uint32_t d = driver(rdram);
    const uint32_t fx = heap_alloc(rdram, ctx, heap, 1, ReverbEffect::kSize);
    call(rdram, ctx, alFxNew, {fx, config, heap});
    call(rdram, ctx, alFxParam, {fx, F::kSetSource, read_u32(rdram, d + SD::kAuxBus)});
    call(rdram, ctx, alMainBusParam, {read_u32(rdram, d + SD::kMainBus), F::kAddSource, fx});
    set_v0(ctx, fx);
}

// The output stage: no output address yet.
GAME_FUNCTION_UNPLACED(alSaveNew) {
    const uint32_t save = a0(ctx);
    header(rdram, ctx, save, F::kTypeSave);
    write_u32(rdram, save + SaveFilter::kOutput, 0);
}

// The buses: a source array of the given capacity, empty.
GAME_FUNCTION_UNPLACED(alMainBusNew) { new_bus(rdram, ctx, F::kTypeMainBus); }
GAME_FUNCTION_UNPLACED(alAuxBusNew) { new_bus(rdram, ctx, F::kTypeAuxBus); }

// The load filter: decoder and loop state buffers, the DMA routine the set-up routine makes for
// its state, decoding from the first frame of no wave yet.
GAME_FUNCTION_UNPLACED(alLoadNew) {
    namespace L = LoadFilter;
    const uint32_t load = a0(ctx), dma_setup = a1(ctx), heap = a2(ctx);
    header(rdram, ctx, load, F::kTypeLoad);
    write_u32(rdram, load + L::kDecoderState, heap_alloc(rdram, ctx, heap, 1, kStateBytes));
    write_u32(rdram, load + L::kLoopState, heap_alloc(rdram, ctx, heap, 1, kStateBytes));
    write_u32(rdram, load + L::kDmaRoutine, call_address(rdram, ctx, dma_setup, {load + L::kDmaState}));
    write_u32(rdram, load + L::kWaveTable, 0);
    write_s32(rdram, load + L::kBookSize, 0);
    write_u32(rdram, load + L::kSample, 0);
    write_s32(rdram, load + L::kConsumed, 0);
    write_s32(rdram, load + L::kFirstBlock, 1);
    write_u32(rdram, load + L::kNextByte, 0);
    write_u32(rdram, load + L::kLoopStart, 0);
    write_u32(rdram, load + L::kLoopEnd, 0);
    write_s32(rdram, load + L::kLoopCount, 0);
}

// The resampler: its state buffer, ratio 1.0, resampling (no unity flag), from a fresh start.
GAME_FUNCTION_UNPLACED(alResampleNew) {
    namespace R = ResampleFilter;
    const uint32_t resampler = a0(ctx), heap = a1(ctx);
    header(rdram, ctx, resampler, F::kTypeResample);
    write_u32(rdram, resampler + R::kState, heap_alloc(rdram, ctx, heap, 1, kStateBytes));
    write_f32(rdram, resampler + R::kRatio, 1.0f);
    write_s32(rdram, resampler + R::kUnityPitch, 0);
    write_f32(rdram, resampler + R::kPosition, 0.0f);
    write_s32(rdram, resampler + R::kFirst, 1);
}

// The envelope mixer: its state buffer, volumes 1, centre pan 0, no gains, no ramp, silent,
// recalculating at its first sub-frame, no events.
GAME_FUNCTION_UNPLACED(alEnvmixerNew) {
    namespace E = EnvmixerFilter;
    const uint32_t envmixer = a0(ctx), heap = a1(ctx);
    header(rdram, ctx, envmixer, F::kTypeEnvmixer);
    write_u32(rdram, envmixer + E::kState, heap_alloc(rdram, ctx, heap, 1, kEnvelopeStateBytes));
    for (uint32_t field = E::kPan; field < E::kElapsed; field += 2) {
        write_u16(rdram, envmixer + field, 0);
    }
    for (uint32_t field : {E::kVolume, E::kCurrentLeft, E::kCurrentRight, E::kLeftTarget, E::kRightTarget, E::kLeftStep}) {
        write_u16(rdram, envmixer + field, 1);
    }
    write_s32(rdram, envmixer + E::kElapsed, 0);
    write_s32(rdram, envmixer + E::kRampLength, 0);
    write_s32(rdram, envmixer + E::kRecalculate, 1);
    write_u32(rdram, envmixer + E::kFirstEvent, 0);
    write_u32(rdram, envmixer + E::kLastEvent, 0);
    write_s32(rdram, envmixer + E::kPlaying, 0);
}

// The effect filter: its header, the parameter routine, and the delay line, sections and their
// parts built from the definition its type selects (types 1 to 6 built in, others the
// configuration's own).
GAME_FUNCTION_UNPLACED(alFxNew) {
    const uint32_t fx = a0(ctx), config = a1(ctx), heap = a2(ctx);
    header(rdram, ctx, fx, F::kTypeEffect);
    write_u32(rdram, fx + ReverbEffect::kParamHandler, function_address::alFxParamHdl);
    const double rate = static_cast<double>(read_s32(rdram, config + SynthConfig::kOutputRate));
    standard_chain::build_effect(rdram, ctx, fx, standard_chain::effect_definition(rdram, config), heap, rate);
}

// Builds one frame of outLen samples into the command list (a1 receives the command count):
// every player is served in the order of its due time until none is due within the frame, then
// sub-frames of at most 160 samples are pulled from the output stage, each written to the next
// part of outBuf. With no player the list stays empty.
GAME_FUNCTION_UNPLACED(alAudioFrame) {
    const uint32_t list = a0(ctx);
    const uint32_t count_address = a1(ctx);
    const uint32_t out_buffer = a2(ctx);
    const auto out_length = static_cast<int32_t>(a3(ctx));

    const uint32_t d = driver(rdram);
    if (read_u32(rdram, d + SD::kPlayers) == 0) {
        write_s32(rdram, count_address, 0);
        set_v0(ctx, list);
        return;
    }
    {
        StackFrame frame(rdram, ctx, 0x20);
        const uint32_t player_out = frame.at(0x18);
        for (;;) {
            const auto due = static_cast<int32_t>(call(rdram, ctx, __nextSampleTime_00015D38, {d, player_out}));
            const uint32_t player = read_u32(rdram, player_out);
            if (player == 0 || due - read_s32(rdram, d + SD::kCurrentTime) >= out_length) {
                break;
            }
            write_s32(rdram, d + SD::kParamTime, due);
            const uint32_t wait = call_address(rdram, ctx, read_u32(rdram, player + SynthPlayer::kHandler), {player});
            const auto samples = static_cast<int32_t>(call(rdram, ctx, _timeToSamplesNoRound_00015CA4, {wait}));
            write_s32(rdram, player + StandardPlayer::kDueTime, read_s32(rdram, player + StandardPlayer::kDueTime) + samples);
        }
    }

    uint32_t ptr = list;
    uint32_t out = out_buffer;
    const uint32_t save = read_u32(rdram, d + SD::kSave);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t offset = frame.at(0x18);
    for (int32_t left = out_length; left > 0;) {
        const int32_t sub_frame = read_s32(rdram, d + SD::kSubFrameLength);
        const int32_t n = left < sub_frame ? left : sub_frame;
        call(rdram, ctx, alSaveParam, {save, F::kSetOutput, out});
        write_u16(rdram, offset, 0);
        ptr = standard_chain::pull(rdram, ctx, save, offset, n, read_s32(rdram, d + SD::kCurrentTime), ptr);
        write_s32(rdram, d + SD::kCurrentTime, read_s32(rdram, d + SD::kCurrentTime) + n);
        out += 4 * static_cast<uint32_t>(n);
        left -= n;
    }
    write_s32(rdram, count_address, static_cast<int32_t>(ptr - list) / 8);
    call(rdram, ctx, _collectPVoices);
    set_v0(ctx, ptr);
}

// A time (microseconds) as samples at the driver's output rate, rounded to nearest.
GAME_FUNCTION(0x800150A4, _timeToSamplesNoRound_00015CA4) {
    set_v0(ctx, static_cast<uint32_t>(time_to_samples(rdram, static_cast<int32_t>(a0(ctx)), kNoRoundDivisor, kNoRoundAddend)));
}

// The same, rounded down to a multiple of 16 samples.
GAME_FUNCTION_UNPLACED(_timeToSamples) {
    const int32_t samples = time_to_samples(rdram, static_cast<int32_t>(a0(ctx)), kRoundedDivisor, kRoundedAddend);
    set_v0(ctx, static_cast<uint32_t>(samples & ~15));
}
