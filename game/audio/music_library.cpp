// The music library's start-up and its audio thread. MusInitialize lays out the library's memory
// (voices, channels, volume scales, command FIFO, synthesizer, command list, three output
// buffers, the thread's stack) from one block of the game's, and starts the audio thread, which
// for every retrace hands the audio interface the buffer synthesised in the frame before, builds
// the next frame's command list and runs it as an audio task to its end.
#include "quorix_game/audio.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/music.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

namespace C = MusicConfig;
namespace L = MusicLibrary;
namespace B = AudioBufferEntry;
namespace T = AudioTaskDesc;

constexpr int32_t kNtscRefresh = 60, kPalRefresh = 50;
constexpr int32_t kMicrosecondsPerSecond = 1000000;
constexpr int32_t kConfiguredEffectType = 2;
constexpr uint32_t kAllKinds = 3, kFullVolume = 0x7FFF;
constexpr uint32_t kRandomSeed = 0x12345678;
// The frame-length computation keeps at least this many samples of slack.
constexpr uint32_t kFrameSlack = 120;
// Bit 31 of the audio interface status: it cannot take another buffer.
constexpr uint32_t kAiFull = 0x80000000;
constexpr uint32_t kSynthConfigSize = 0x24;
constexpr uint32_t kVoiceConfigSize = 8;

uint32_t heap_block(uint8_t* rdram, mivora_context* ctx, uint32_t size) {
    return call(rdram, ctx, __MusIntMemMalloc, {size});
}

uint32_t hook(const uint8_t* rdram, uint32_t slot) { return read_u32(rdram, read_u32(rdram, L::kSchedulerHooks) + slot); }

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Starts the music library once with the caller's configuration; v0 = the heap bytes it used.
// The audio thread (higher priority than the caller) starts inside and first blocks waiting for
// a retrace, by which time the rest of the set-up here has run.
GAME_FUNCTION_UNPLACED(MusInitialize) {
    const uint32_t config = a0(ctx);

    write_u32(rdram, kMusicConfigFlagsWord, read_u32(rdram, config + C::kFlags));
    const int32_t refresh = read_u32(rdram, boot::kTvType) != 0 ? kNtscRefresh : kPalRefresh;
    write_s32(rdram, L::kRefresh, refresh);
    const int32_t channels = read_s32(rdram, config + C::kVoices) + static_cast<int32_t>(L::kFirstVoiceChannel);
    write_s32(rdram, L::kChannelCount, channels);
    write_s32(rdram, L::kFramePeriod, kMicrosecondsPerSecond / refresh);

    call(rdram, ctx, __MusIntMemInit, {read_u32(rdram, config + C::kHeapBase), read_u32(rdram, config + C::kHeapLength)});
    call(rdram, ctx, __MusIntSchedInit, {read_u32(rdram, config + C::kScheduler)});

    const auto voices = static_cast<uint32_t>(channels) - L::kFirstVoiceChannel;
    write_u32(rdram, L::kVoices, heap_block(rdram, ctx, voices * L::kSynthVoiceSize));
    const uint32_t channel_array = heap_block(rdram, ctx, static_cast<uint32_t>(channels) * MusicChannel::kSize);
    write_u32(rdram, L::kChannels, channel_array);
    const uint32_t table_length = read_u32(rdram, config + C::kVolumeTableLength);
    write_u32(rdram, L::kSampleVolumeTable, heap_block(rdram, ctx, table_length));
    write_u32(rdram, L::kVolumeTableLength, table_length);
    call(rdram, ctx, func_80005180);
    write_u32(rdram, L::kFirstVoicedChannel, channel_array + L::kFirstVoiceChannel * MusicChannel::kSize);

    call(rdram, ctx, __MusIntFifoOpen_00006C90, {read_u32(rdram, config + C::kFifoEntries)});

    write_u32(rdram, L::kCurrentPtrBank, 0);
    write_u32(rdram, L::kOneShotPtrBank, 0);
    const uint32_t ptr_bank = read_u32(rdram, config + C::kPtrBank);
    const uint32_t wave_data = read_u32(rdram, config + C::kWaveData);
    if (ptr_bank != 0 && wave_data != 0) {
        call(rdram, ctx, MusPtrBankInitialize, {ptr_bank, wave_data});
    }
    write_u32(rdram, L::kOneShotFxBank, 0);
    write_u32(rdram, L::kCurrentFxBank, 0);
    if (const uint32_t fx_bank = read_u32(rdram, config + C::kFxBank); fx_bank != 0) {
        call(rdram, ctx, MusFxBankInitialize, {fx_bank});
    }

    write_u32(rdram, L::kMarkerCallback, 0);
    write_s32(rdram, L::kConfiguredEffectType, kConfiguredEffectType);
    call(rdram, ctx, __MusIntAudManInit, {config, static_cast<uint32_t>(refresh), kConfiguredEffectType});

    call(rdram, ctx, MusSetMasterVolume, {kAllKinds, kFullVolume});

    write_u32(rdram, L::kPlayer + SynthPlayer::kNext, 0);
    write_u32(rdram, L::kPlayer + SynthPlayer::kSelf, L::kPlayer);
    write_u32(rdram, L::kPlayer + SynthPlayer::kHandler, function_address::__MusIntMain_00006EC0);
    write_u32(rdram, L::kNextHandle, 1);
    write_u32(rdram, L::kRandomState, kRandomSeed);
    call(rdram, ctx, n_alSynAddPlayer, {L::kPlayer});

    StackFrame frame(rdram, ctx, 16 + kVoiceConfigSize);
    const uint32_t voice_config = frame.at(16);
    write_u16(rdram, voice_config + VoiceConfig::kPriority, read_u16(rdram, config + C::kVoicePriority));
    write_u16(rdram, voice_config + VoiceConfig::kEffectBus, 0);
    write_u8(rdram, voice_config + VoiceConfig::kUnityPitch, 0);
    for (int32_t i = 0; i < channels; i++) {
        const uint32_t channel = channel_array + static_cast<uint32_t>(i) * MusicChannel::kSize;
        write_u8(rdram, channel + MusicChannel::kVoiceActive, 0);
        call(rdram, ctx, __MusIntInitialiseChannel_00008218, {channel});
        if (i >= static_cast<int32_t>(L::kFirstVoiceChannel)) {
            const uint32_t voice = read_u32(rdram, L::kVoices) +
                                   (static_cast<uint32_t>(i) - L::kFirstVoiceChannel) * L::kSynthVoiceSize;
            call(rdram, ctx, n_alSynAllocVoice, {voice, voice_config});
        }
    }

    set_v0(ctx, call(rdram, ctx, __MusIntMemRemaining));
}

// The audio manager: creates the synthesizer, sizes the frames, allocates the command list and
// the three output buffers, and starts the audio thread.
GAME_FUNCTION_UNPLACED(__MusIntAudManInit) {
    const uint32_t config = a0(ctx);
    const uint32_t refresh = a1(ctx);
    const auto effect_type = static_cast<uint8_t>(a2(ctx));

    StackFrame frame(rdram, ctx, 24 + kSynthConfigSize);
    const uint32_t synth = frame.at(24);
    for (uint32_t b = 0; b < kSynthConfigSize; b += 4) {
        write_u32(rdram, synth + b, 0);
    }
    const uint32_t voices = read_u32(rdram, config + C::kVoices);
    write_u32(rdram, synth + SynthConfig::kVoices, voices);
    write_u32(rdram, synth + SynthConfig::kPhysicalVoices, voices);
    write_u32(rdram, synth + SynthConfig::kEvents, read_u32(rdram, config + C::kEvents));
    write_u32(rdram, synth + SynthConfig::kDmaSetup,
              call(rdram, ctx, __MusIntDmaInit,
                   {read_u32(rdram, config + C::kDmaBuffers), read_u32(rdram, config + C::kDmaBufferBytes)}));
    write_u8(rdram, synth + SynthConfig::kEffectType, effect_type);
    const uint32_t rate = call(rdram, ctx, osAiSetFrequency_mivora, {read_u32(rdram, config + C::kOutputRate)});
    write_u32(rdram, synth + SynthConfig::kOutputRate, rate);
    write_u32(rdram, synth + SynthConfig::kHeap, call(rdram, ctx, __MusIntMemGetHeapAddr));
    call(rdram, ctx, CustomInit, {L::kSynthGlobals, synth});

    ctx->f12.fl = static_cast<float>(read_s32(rdram, config + C::kRateMultiplier));
    ctx->f14.fl = static_cast<float>(static_cast<int32_t>(rate));
    load_word_args<6>(ctx, {f32_bits(static_cast<float>(static_cast<int32_t>(refresh))), kFrameSlack});
    const uint32_t longest = call(rdram, ctx, __MusIntSamplesInit);

    write_u32(rdram, L::kCommandList, heap_block(rdram, ctx, read_u32(rdram, config + C::kCommandCapacity) * 8));
    const uint32_t buffers = heap_block(rdram, ctx, L::kOutputBufferCount * B::kSize);
    write_u32(rdram, L::kOutputBuffers, buffers);
    for (uint32_t i = 0; i < L::kOutputBufferCount; i++) {
        write_u32(rdram, buffers + i * B::kSize + B::kBuffer, heap_block(rdram, ctx, longest * 4));
    }

    const uint32_t stack = heap_block(rdram, ctx, L::kAudioThreadStackBytes);
    write_u32(rdram, L::kAudioThreadStack, stack);
    call_with_stack(rdram, ctx, osCreateThread_mivora,
                    {L::kAudioThread, static_cast<uint32_t>(L::kAudioThreadId),
                     function_address::__MusIntThreadProcess_0000E2B4, 0, stack + L::kAudioThreadStackBytes,
                     read_u32(rdram, config + C::kThreadPriority)});
    call(rdram, ctx, osStartThread_mivora, {L::kAudioThread});
}

// The audio thread: per retrace, the previous frame's buffer goes to the audio interface and the
// next frame is synthesised into the following buffer of three and run as an audio task. A frame
// without commands submits nothing, so its predecessor's buffer is queued once more.
GAME_FUNCTION(0x8000D6B4, __MusIntThreadProcess_0000E2B4) {
    StackFrame frame(rdram, ctx, 24 + T::kSize + 8);
    const uint32_t desc = frame.at(24);
    const uint32_t count = frame.at(24 + T::kSize);
    const uint32_t list = read_u32(rdram, L::kCommandList);
    write_u32(rdram, desc + T::kCommandList, list);
    write_u32(rdram, desc + T::kCommandBytes, 0);
    write_u32(rdram, desc + T::kMicrocode, L::kAudioMicrocode);
    write_u32(rdram, desc + T::kMicrocodeData, L::kAudioMicrocodeData);
    uint32_t n = 0;

    call_address(rdram, ctx, hook(rdram, SchedulerHooks::kInstall));
    for (;;) {
        call_address(rdram, ctx, hook(rdram, SchedulerHooks::kWaitFrame));
        call(rdram, ctx, __MusIntDmaProcess);
        if ((call(rdram, ctx, osAiGetStatus_mivora) & kAiFull) != 0) {
            continue;
        }
        if (const uint32_t previous = read_u32(rdram, L::kPreviousBuffer); previous != 0) {
            call(rdram, ctx, osAiSetNextBuffer_mivora,
                 {read_u32(rdram, previous + B::kBuffer), read_u32(rdram, previous + B::kSamples) * 4});
        }
        const uint32_t entry = read_u32(rdram, L::kOutputBuffers) + (n % L::kOutputBufferCount) * B::kSize;
        write_u32(rdram, entry + B::kSamples, call(rdram, ctx, __MusIntSamplesCurrent));
        const uint32_t output = call(rdram, ctx, osVirtualToPhysical_mivora, {read_u32(rdram, entry + B::kBuffer)});
        const uint32_t end = call(rdram, ctx, n_alAudioFrame, {list, count, output, read_u32(rdram, entry + B::kSamples)});
        if (read_s32(rdram, count) != 0) {
            write_u32(rdram, desc + T::kCommandBytes, (end - list) & ~7u);
            call_address(rdram, ctx, hook(rdram, SchedulerHooks::kDoTask), {desc});
            write_u32(rdram, L::kPreviousBuffer, entry);
        }
        n++;
    }
}
