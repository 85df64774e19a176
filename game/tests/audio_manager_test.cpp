// The audio manager's frame lengths with the game's rates and the audio interface's queued
// audio from a test clock, and the per-wave volume scales.
#include <gtest/gtest.h>

#include <vector>

#include "quorix_game/audio.h"
#include "quorix_game/music.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "tessaline/audio.h"
#include "tessaline/callbacks.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace L = MusicLibrary;

uint32_t g_frames_queued = 0;
uint32_t frames_remaining() { return g_frames_queued; }

int32_t longest(ConsoleRam& ram, float rate, float refresh) {
    Call call(ram);
    call.ctx.f12.fl = 1.0f;
    call.ctx.f14.fl = rate;
    call.args({0, 0, f32_bits(refresh), 120}).run(__MusIntSamplesInit);
    return call.v0();
}

TEST(AudioManager, FramesAre552And368SamplesAt22500HzAnd60Hz) {
    ConsoleRam ram;
    for (double rounding : {0.0, 30.0, 60.0}) {
        mivora::write_f64(ram, 0x80000790, rounding);
        EXPECT_EQ(longest(ram, 22500.0f, 60.0f), 552) << rounding;
        EXPECT_EQ(ram.word(L::kLongestFrame), 552u);
        EXPECT_EQ(ram.word(L::kShorterFrame), 368u);
    }
    // Less than 120 samples over the video frame adds a sub-frame: 50 Hz gives 451 samples, 552
    // leaves 101, so 736; 32,000 Hz at 50 Hz gives 641, 736 leaves 95, so 920.
    mivora::write_f64(ram, 0x80000790, 0.0);
    EXPECT_EQ(longest(ram, 22500.0f, 50.0f), 736);
    EXPECT_EQ(longest(ram, 32000.0f, 50.0f), 920);
}

TEST(AudioManager, FramesAlternateWhileTheInterfaceHoldsMoreThanASubFrame) {
    ConsoleRam ram;
    mivora::write_f64(ram, 0x80000790, 0.0);
    longest(ram, 22500.0f, 60.0f);
    tessaline::audio_callbacks_t callbacks{};
    callbacks.get_frames_remaining = frames_remaining;
    tessaline::set_audio_callbacks(callbacks);
    tessaline::set_audio_frequency(22500);

    std::vector<int32_t> lengths;
    g_frames_queued = 0; // nothing queued: always the longest
    for (int i = 0; i < 3; i++) lengths.push_back(Call(ram).run(__MusIntSamplesCurrent).v0());
    g_frames_queued = 4000; // plenty queued: longest and shorter in turn
    for (int i = 0; i < 4; i++) lengths.push_back(Call(ram).run(__MusIntSamplesCurrent).v0());
    EXPECT_EQ(lengths, (std::vector<int32_t>{552, 552, 552, 368, 552, 368, 552}));
    tessaline::set_audio_callbacks({});
}

TEST(AudioManager, VolumeScalesStartAtUnityAndChangePerWave) {
    ConsoleRam ram;
    ram.set_word(L::kSampleVolumeTable, 0x80300000);
    ram.set_word(L::kVolumeTableLength, 192);
    Call(ram).run(func_80005180);
    for (uint32_t i : {0u, 100u, 191u}) EXPECT_EQ(ram.byte(0x80300000 + i), 0x80) << i;
    EXPECT_EQ(ram.byte(0x80300000 + 192), 0) << "only the table's length";
    Call(ram).args({7, 0x40}).run(func_8000516C);
    EXPECT_EQ(ram.byte(0x80300007), 0x40);
    EXPECT_EQ(Call(ram).run(__MusIntMemGetHeapAddr).v0u(), AudioHeap::kMusicHeap);
}

} // namespace
