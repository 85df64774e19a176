// The music library's operations on channels, banks and streams planted in console RAM:
// per-handle settings and their clamps, stops and fades, asking, the effect bank choice and
// restart, bank initialisation, the FIFO-queued operations and the start from a marker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mivora/overlays.h"
#include "quorix_game/audio.h"
#include "quorix_game/music.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

// Declared here so SetUp can register them as the stream commands for volume and goto.
DECLARE_GAME_FUNCTION(Fvolume_00005B74);
DECLARE_GAME_FUNCTION(Fgoto_000059F8);

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace M = MusicChannel;
namespace L = MusicLibrary;

// Fixed RAM places for the library's channel and voice arrays, two banks, a song and a stream
// address; 8 channels in all.
constexpr uint32_t kChannels = 0x80340000, kVoices = 0x80360000;
constexpr uint32_t kFxBank = 0x80381000, kPtrBank = 0x80382000, kSong = 0x80384000, kStreams = 0x80390000;
constexpr int32_t kCount = 8;
// Stream command bytes; SetUp indexes the command table by their low seven bits.
constexpr uint8_t kStop = 0x80, kVolume = 0x81, kGoto = 0x82;

class MusicApi : public ::testing::Test {
protected:
    // Points the library's globals at the planted arrays before any call; the next handle starts
    // at 1, so the first start returns handle 1.
    void SetUp() override {
        ram.set_word(L::kChannels, kChannels);
        ram.set_word(L::kChannelCount, kCount);
        ram.set_word(L::kVoices, kVoices);
        ram.set_word(L::kRefresh, 60);
        ram.set_word(L::kFramePeriod, 16667);
        ram.set_word(L::kNextHandle, 1);
        Call(ram).args({AudioHeap::kMusicHeap, 0x80200000, 0x10000}).run(alHeapInit);
        // Opens a 64-entry FIFO; the queue test shows only 63 commands fit.
        Call(ram).args({64}).run(__MusIntFifoOpen_00006C90);
        const std::pair<uint8_t, mivora_func_t*> commands[] = {
            {kStop, Fstop_000052F0}, {kVolume, Fvolume_00005B74}, {kGoto, Fgoto_000059F8}};
        for (auto [byte, routine] : commands) {
            // Each command gets its own address 0x10 apart, e.g. kVolume 0x81 has index 1 and
            // address 0x80090010, registered as a loaded function and written to the table so the
            // stream interpreter reaches the routine.
            const uint32_t address = 0x80090000 + 0x10 * (byte & 0x7F);
            mivora::overlays::add_loaded_function(static_cast<int32_t>(address), routine);
            ram.set_word(L::kCommandTable + 4 * (byte & 0x7F), address);
        }
    }
    // Channels lie M::kSize bytes apart from kChannels.
    uint32_t channel(int32_t i) const { return kChannels + M::kSize * static_cast<uint32_t>(i); }
    // Marks channels as playing under a handle.
    void playing(std::vector<int32_t> indices, uint32_t handle, bool effect) {
        for (int32_t i : indices) {
            ram.set_word(channel(i) + M::kStream, kStreams);
            ram.set_word(channel(i) + M::kHandle, handle);
            // The stop test relies on this value: once MusHandleStop has written a countdown, a
            // second stop counts no channels.
            ram.set_word(channel(i) + M::kFadeCountdown, 0xFFFFFFFF);
            ram.set_word(channel(i) + M::kFxBank, effect ? kFxBank : 0);
        }
    }
    // Returns v0, the routine's result.
    uint32_t run(mivora_func_t* f, std::initializer_list<uint32_t> args) { return Call(ram).args(args).run(f).v0u(); }
    ConsoleRam ram;
};

TEST_F(MusicApi, PerHandleSettingsClampAndCountTheirChannels) {
    // Handle 7 plays on channels 4 and 6, so each per-handle setter returns 2.
    playing({4, 6}, 7, true);
    ram.set_half(channel(4) + M::kBaseTempoStep, 409);
    struct Case {
        uint32_t argument;
        uint16_t scale;
    };
    // Tempo scale is clamped to 1..256, with -8 taken as signed; the step is scale times the base
    // 409 shifted right by 7, e.g. 64 gives 26176 >> 7 = 204 and 256 gives 818.
    for (const Case c : {Case{0, 1}, Case{static_cast<uint32_t>(-8), 1}, Case{300, 256}, Case{128, 128}, Case{64, 64}}) {
        EXPECT_EQ(run(MusHandleSetTempo, {7, c.argument}), 2u);
        EXPECT_EQ(ram.half(channel(4) + M::kTempoScale), c.scale);
        EXPECT_EQ(ram.half(channel(4) + M::kTempoStep), (c.scale * 409) >> 7);
    }
    // Reverb is clamped to 0..127: -5 gives 0 and 200 gives 127.
    for (const std::pair<int32_t, uint8_t> c : {std::pair{-5, 0}, std::pair{200, 127}, std::pair{60, 60}}) {
        // 3 is planted first on each pass so the reset to 255 is seen every time.
        ram.set_byte(channel(6) + M::kLastEffectMix, 3);
        run(MusHandleSetReverb, {7, static_cast<uint32_t>(c.first)});
        EXPECT_EQ(ram.byte(channel(6) + M::kBaseEffectLevel), c.second);
        EXPECT_EQ(ram.byte(channel(6) + M::kLastEffectMix), 255);
    }
    ram.set_f32(channel(4) + M::kDistortion, 0.5f);
    // The frequency offset adds the channel's distortion: 2.0 + 0.5 = 2.5.
    run(MusHandleSetFreqOffset, {7, f32_bits(2.0f)});
    EXPECT_EQ(ram.f32(channel(4) + M::kFrequencyOffset), 2.5f);
    run(MusHandleSetPan, {7, 64});
    EXPECT_EQ(ram.half(channel(6) + M::kPanScale), 64);
    EXPECT_EQ(ram.byte(channel(6) + M::kLastPan), 255);
    EXPECT_EQ(run(MusHandleSetVolume, {0, 10}), 0u) << "handle 0 is refused";
    // Handle 9 has no channels, so the count is 0.
    EXPECT_EQ(run(MusHandleSetVolume, {9, 10}), 0u);
}

TEST_F(MusicApi, StopsFadeOnceAndAPausedChannelEndsAtTheNextUpdate) {
    playing({4, 5}, 3, true);
    playing({6}, 4, false);
    ram.set_word(channel(5) + M::kFlags, 1); // paused
    // Channel 4 fades over 10 updates; paused channel 5 is given countdown 0, length 1 and its
    // pause cleared, so it ends at the next update.
    EXPECT_EQ(run(MusHandleStop, {3, 10}), 2u);
    EXPECT_EQ(ram.word(channel(4) + M::kFadeCountdown), 10u);
    EXPECT_EQ(ram.word(channel(4) + M::kFadeLength), 10u);
    EXPECT_EQ(ram.word(channel(5) + M::kFadeCountdown), 0u);
    EXPECT_EQ(ram.word(channel(5) + M::kFadeLength), 1u);
    EXPECT_EQ(ram.word(channel(5) + M::kFlags), 0u);
    EXPECT_EQ(run(MusHandleStop, {3, 2}), 0u) << "a second stop changes nothing";
    EXPECT_EQ(ram.word(channel(4) + M::kFadeCountdown), 10u);

    // Speed 0: at once (length 1, countdown 0). Kinds pick songs or effects.
    Call(ram).args({2, 0}).run(MusStop);
    // MusStop with kind 2 and speed 0 stops the song channel 6 at once: length 1, countdown 0.
    EXPECT_EQ(ram.word(channel(6) + M::kFadeCountdown), 0u);
    EXPECT_EQ(ram.word(channel(6) + M::kFadeLength), 1u);
    // Kind bits: 1 counts effect channels 4 and 5, 2 the song channel 6, 3 both; channel 6 still
    // counts since only its fade was set.
    EXPECT_EQ(run(MusAsk, {1}), 2u);
    EXPECT_EQ(run(MusAsk, {2}), 1u);
    EXPECT_EQ(run(MusAsk, {3}), 3u);
    EXPECT_EQ(run(MusAsk, {0}), 0u);
    EXPECT_EQ(run(MusHandleAsk, {3}), 2u);
    ram.set_word(channel(4) + M::kHandle, 0);
    // With the handle words cleared, nothing answers to handle 3.
    ram.set_word(channel(5) + M::kHandle, 0);
    EXPECT_EQ(run(MusHandleAsk, {3}), 0u) << "a handle whose channels ended";
}

TEST_F(MusicApi, TheQueuedOperationsGoThroughTheFifo) {
    int queued = 0;
    // Pauses are queued, so each call returns at once; 63 are accepted and the 64th refused.
    for (int i = 0; i < 64; i++) queued += static_cast<int>(run(MusHandlePause, {5}));
    EXPECT_EQ(queued, 63) << "the 64th command is refused";
    // Channel 4 gets handle 5 only after queuing, yet processing pauses it: the handle is looked
    // up when the FIFO runs.
    playing({4}, 5, true);
    Call(ram).run(__MusIntFifoProcess_00006D00);
    EXPECT_EQ(ram.word(channel(4) + M::kFlags), 1u);
    EXPECT_EQ(run(MusHandleUnPause, {5}), 1u);
    Call(ram).run(__MusIntFifoProcess_00006D00);
    EXPECT_EQ(ram.word(channel(4) + M::kFlags), 0u);
    EXPECT_EQ(run(MusSetSongFxChange, {1}), 1u);
    EXPECT_EQ(ram.word(L::kSongEffectChange), 1u);
    ram.set_word(L::kConfiguredEffectType, 3);
    EXPECT_EQ(run(MusSetSongFxChange, {0}), 1u);
    EXPECT_EQ(ram.word(L::kSongEffectChange), 0u);
}

class EffectStarts : public MusicApi {
protected:
    void SetUp() override {
        MusicApi::SetUp();
        // An effect bank (not yet initialised): 2 effects with streams at offsets, a wave map.
        ram.set_words(kFxBank, {2, 2, 3, 0, 0x12345678, 0x100, 0x200, 5, 0x300, 9});
        ram.set_bytes(kFxBank + 0x200, std::vector<uint8_t>{60, 0xFF, 0xFF});
        ram.set_bytes(kFxBank + 0x300, std::vector<uint8_t>{62, 0xFF, 0xFF});
    }
};

TEST_F(EffectStarts, InitialisingABankRelocatesItOnceAndMakesItCurrent) {
    // Initialising turns the wave map offset 0x100 and the stream offsets at +0x18 and +0x20 into
    // addresses by adding the bank base, marks the bank initialised and current, and leaves no
    // pointer bank.
    run(MusFxBankInitialize, {kFxBank});
    EXPECT_EQ(ram.word(L::kCurrentFxBank), kFxBank);
    EXPECT_EQ(ram.word(kFxBank + FxBank::kInitialised), 1u);
    EXPECT_EQ(ram.word(kFxBank + FxBank::kPtrBank), 0u);
    EXPECT_EQ(ram.word(kFxBank + FxBank::kWaveMap), kFxBank + 0x100);
    EXPECT_EQ(ram.word(kFxBank + 0x18), kFxBank + 0x200);
    EXPECT_EQ(ram.word(kFxBank + 0x20), kFxBank + 0x300);
    // The initialised word makes this call leave the bank alone, so the offsets are not moved a
    // second time.
    run(MusFxBankInitialize, {kFxBank});
    EXPECT_EQ(ram.word(kFxBank + 0x18), kFxBank + 0x200) << "once";
    EXPECT_EQ(run(MusFxBankNumberOfEffects, {kFxBank}), 2u);
}

TEST_F(EffectStarts, WithoutABankNothingStarts) {
    // With no bank ever made current, the start is refused and the one-shot pointer bank word is
    // cleared.
    ram.set_word(L::kOneShotPtrBank, 0x80399999);
    EXPECT_EQ(run(MusStartEffect, {0}), 0u);
    EXPECT_EQ(ram.word(L::kOneShotPtrBank), 0u);
}

TEST_F(EffectStarts, AOneShotBankServesOneStartWithItsSampleBank) {
    run(MusFxBankInitialize, {kFxBank});
    constexpr uint32_t kOther = 0x80383000;
    // kOther is planted already initialised, with absolute addresses and its own pointer bank.
    ram.set_words(kOther, {2, 2, 3, 1, kPtrBank, kOther + 0x100, kFxBank + 0x300, 1, kFxBank + 0x200, 1});
    run(MusFxBankSetSingle, {kOther});
    // The start uses the one-shot bank and its pointer bank, plays on channel 4 at volume 0x40 and
    // pan 0x60, and clears both one-shot words.
    const uint32_t handle = Call(ram).args({1, 0x40, 0x60, 0, 0xFFFFFFFF}).run(MusStartEffect2).v0u();
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(ram.word(channel(4) + M::kFxBank), kOther);
    EXPECT_EQ(ram.word(channel(4) + M::kPtrBank), kPtrBank);
    EXPECT_EQ(ram.half(channel(4) + M::kVolumeScale), 0x40);
    EXPECT_EQ(ram.half(channel(4) + M::kPanScale), 0x60);
    EXPECT_EQ(ram.word(L::kOneShotFxBank), 0u);
    EXPECT_EQ(ram.word(L::kOneShotPtrBank), 0u);
    // The next start falls back to the current bank and gets handle 2 on channel 5.
    EXPECT_EQ(run(MusStartEffect, {0}), 2u);
    EXPECT_EQ(ram.word(channel(5) + M::kFxBank), kFxBank) << "the current bank again";
}

TEST_F(EffectStarts, RestartPlaysTheSameEffectAgainOnItsChannel) {
    run(MusFxBankInitialize, {kFxBank});
    // Both starts pass 1 as fourth argument; the second one restarts on channel 4 instead of
    // taking channel 5.
    EXPECT_EQ(Call(ram).args({1, 0x80, 0x80, 1, 0xFFFFFFFF}).run(MusStartEffect2).v0u(), 1u);
    // The stream is moved elsewhere so the checks below show it was reset.
    ram.set_word(channel(4) + M::kStream, 0x80399000);
    EXPECT_EQ(Call(ram).args({1, 0x70, 0x80, 1, 0xFFFFFFFF}).run(MusStartEffect2).v0u(), 2u);
    EXPECT_EQ(ram.word(channel(4) + M::kHandle), 2u);
    // The restart takes the new handle 2, resets the stream to effect 1's at +0x300 and takes its
    // priority 9 from the bank.
    EXPECT_EQ(ram.word(channel(4) + M::kStream), kFxBank + 0x300);
    EXPECT_EQ(ram.word(channel(4) + M::kPriority), 9u);
    EXPECT_EQ(ram.word(channel(5) + M::kStream), 0u);
}

class MarkerStarts : public MusicApi {
protected:
    void SetUp() override {
        MusicApi::SetUp();
        // A relocated song with one track: notes, a volume command, marker 3, then more notes.
        ram.set_words(kSong, {0, 1, 0, kSong + 0x100, kSong + 0x110, kSong + 0x120, 0, 0, 0, kSong + 0x140, 1});
        ram.set_words(kSong + 0x100, {kSong + 0x200});
        ram.set_words(kSong + 0x110, {0});
        ram.set_words(kSong + 0x120, {0});
        ram.set_bytes(kSong + 0x140, std::vector<uint8_t>{0xAB, 3, 0, kStop});
    }
};

TEST_F(MarkerStarts, TracksAreReadSilentlyUpToTheMarker) {
    // Velocity bytes are on for songs: note, velocity, length.
    ram.set_bytes(kSong + 0x200, std::vector<uint8_t>{60, 100, 4, kVolume, 50, 62, 0x90, 0x81, 0x00, 0xAB, 3, 6, 64, 100, 4, kStop});
    const uint32_t handle = run(MusStartSongFromMarker, {kSong, 3});
    EXPECT_EQ(handle, 1u);
    const uint32_t track = channel(4);
    EXPECT_EQ(ram.word(track + M::kStream), kSong + 0x200 + 12) << "just after the marker and its length";
    EXPECT_EQ(ram.byte(track + M::kVolume), 50) << "commands run during the scan";
    EXPECT_EQ(ram.byte(track + M::kDefaultVelocity), 0x10);
    EXPECT_EQ(ram.half(track + M::kNoteLength), 6);
    // 4 + 256 ticks of notes, then the marker's 6 ticks back.
    EXPECT_EQ(static_cast<int32_t>(ram.word(track + M::kTime)), (4 + 256 - 6) * 256);
    EXPECT_EQ(static_cast<int32_t>(ram.word(track + M::kNextEventTime)), (4 + 256) * 256);
    EXPECT_EQ(ram.word(track + M::kNoteStart), ram.word(track + M::kTime));
    // Unpausing is queued for the next update.
    Call(ram).run(__MusIntFifoProcess_00006D00);
    EXPECT_EQ(ram.word(track + M::kFlags) & 1, 0u);
}

TEST_F(MarkerStarts, AChannelWithoutTheMarkerRunsToItsEndAndALoopingOneIsStopped) {
    ram.set_bytes(kSong + 0x200, std::vector<uint8_t>{60, 100, 4, kStop});
    // The only track ends at its stop without meeting marker 3, so its stream is cleared.
    run(MusStartSongFromMarker, {kSong, 3});
    EXPECT_EQ(ram.word(channel(4) + M::kStream), 0u);

    // A jump back to the start without notes: the scan gives up with a log line.
    ram.set_word(kSong + SongHeader::kRelocated, 1);
    ram.set_bytes(kSong + 0x200, std::vector<uint8_t>{kGoto, 0, 0, 0, 0, 0, 0});
    // Every channel's stream is cleared so the first start's channels do not carry into the
    // second.
    for (int32_t i = 0; i < kCount; i++) ram.set_word(channel(i) + M::kStream, 0);
    testing::internal::CaptureStderr();
    run(MusStartSongFromMarker, {kSong, 3});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("marker search stopped a channel"), std::string::npos);
    EXPECT_EQ(ram.word(channel(4) + M::kStream), 0u);
}

} // namespace
