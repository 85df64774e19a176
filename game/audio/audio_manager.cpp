// The music library's audio manager: how many samples each audio frame synthesises (a fixed
// longest frame, and a frame one sub-frame shorter in turn while the audio interface still
// holds more than a sub-frame), the scheduler the audio thread works with, and the library's
// per-wave volume scales.
#include "quorix_game/audio.h"
#include "quorix_game/console_float.h"
#include "quorix_game/music.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

namespace L = MusicLibrary;

// The rounding constant of the frame-length computation in the game's data (f64).
constexpr uint32_t kFrameRounding = 0x80000790;
constexpr uint8_t kUnityScale = 0x80;
constexpr int32_t kBytesPerSampleFrame = 4;

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The longest frame in samples: the samples of one video frame (with the game's rounding), to
// the next multiple of 184 above, one sub-frame more when that leaves less than `slack` over.
GAME_FUNCTION_UNPLACED(__MusIntSamplesInit) {
    const float multiplier = ctx->f12.fl;
    const float rate = ctx->f14.fl;
    const float refresh = bits_f32(a2(ctx));
    const auto slack = static_cast<int32_t>(a3(ctx));

    const float per_frame = multiplier * rate + refresh;
    const auto q = static_cast<float>((static_cast<double>(per_frame) - mivora::read_f64(rdram, kFrameRounding)) /
                                      static_cast<double>(refresh));
    const int32_t s = trunc_w(q);
    int32_t longest = (s / kSubFrameSamples + 1) * kSubFrameSamples;
    if (static_cast<float>(slack) > static_cast<float>(longest) - q) {
        longest += kSubFrameSamples;
    }
    write_s32(rdram, L::kLongestFrame, longest);
    write_s32(rdram, L::kShorterFrame, longest - kSubFrameSamples);
    set_v0(ctx, static_cast<uint32_t>(longest));
}

// The samples of this frame: the longest while the audio interface holds at most a sub-frame;
// otherwise longest and shorter frames in turn.
GAME_FUNCTION_UNPLACED(__MusIntSamplesCurrent) {
    const int32_t queued = static_cast<int32_t>(call(rdram, ctx, osAiGetLength_mivora) / kBytesPerSampleFrame);
    const int32_t longest = read_s32(rdram, L::kLongestFrame);
    if (queued <= kSubFrameSamples || read_s32(rdram, L::kFrameToggle) == 0) {
        write_s32(rdram, L::kFrameToggle, 1);
        set_v0(ctx, static_cast<uint32_t>(longest));
        return;
    }
    write_s32(rdram, L::kFrameToggle, 0);
    set_v0(ctx, static_cast<uint32_t>(longest - kSubFrameSamples));
}

GAME_FUNCTION_UNPLACED(__MusIntSchedInit) { write_u32(rdram, L::kScheduler, a0(ctx)); }

// The scheduler hooks the audio thread calls (install, wait frame, do task).
GAME_FUNCTION_UNPLACED(MusSetScheduler) { write_u32(rdram, L::kSchedulerHooks, a0(ctx)); }

GAME_FUNCTION_UNPLACED(__MusIntMemGetHeapAddr) { set_v0(ctx, AudioHeap::kMusicHeap); }

// Sets every song wave's volume scale to unity.
GAME_FUNCTION(0x80005180, func_80005180) {
    const uint32_t table = read_u32(rdram, L::kSampleVolumeTable);
    const int32_t length = read_s32(rdram, L::kVolumeTableLength);
    for (int32_t i = 0; i < length; i++) {
        write_u8(rdram, table + static_cast<uint32_t>(i), kUnityScale);
    }
}

// Sets one song wave's volume scale (0x80 = unity).
GAME_FUNCTION(0x8000516C, func_8000516C) {
    const uint32_t index = a0(ctx);
    const auto value = static_cast<uint8_t>(a1(ctx));
    write_u8(rdram, read_u32(rdram, L::kSampleVolumeTable) + index, value);
}
