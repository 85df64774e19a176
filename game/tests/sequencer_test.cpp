// The music sequencer on channels, voices, banks and streams planted in console RAM: channel
// choice for songs and effects, song start, the update's timing (tempo steps, endless notes,
// fades), note start (velocity bytes, rests, the fade before a new note), the command FIFO, and
// the stops that replace the game's hangs and its end on a command without a routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mivora/overlays.h"
#include "quorix_game/audio.h"
#include "quorix_game/music.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

DECLARE_GAME_FUNCTION(Fgoto_000059F8);
DECLARE_GAME_FUNCTION(Fvelon_00005950);

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace M = MusicChannel;
namespace L = MusicLibrary;
namespace E = ParamEvent;

constexpr uint32_t kChannels = 0x80340000, kVoices = 0x80360000, kPVoices = 0x80361000, kEvents = 0x80362000;
constexpr uint32_t kDriver = 0x800BECF0;
constexpr uint32_t kPtrBank = 0x80380000, kWaves = 0x80380100, kPitches = 0x80380200;
constexpr uint32_t kFxBank = 0x80381000, kSong = 0x80382000, kStreams = 0x80390000;
constexpr int32_t kCount = 8;
constexpr uint8_t kStop = 0x80, kGoto = 0x81, kVelon = 0x82;

class Sequencer : public ::testing::Test {
protected:
    void SetUp() override {
        ram.set_word(L::kChannels, kChannels);
        ram.set_word(L::kChannelCount, kCount);
        ram.set_word(L::kVoices, kVoices);
        ram.set_word(L::kRefresh, 60);
        ram.set_word(L::kFramePeriod, 16667);
        ram.set_word(L::kNextHandle, 1);
        ram.set_word(L::kCurrentPtrBank, kPtrBank);
        ram.set_half(L::kSongMasterVolume, 0x7FFF);
        ram.set_half(L::kEffectMasterVolume, 0x7FFF);
        // The synthesizer side: each channel voice bound to a physical voice, free events.
        ram.set_word(SynthDriver::kAddressWord, kDriver);
        ram.set_word(kDriver + SynthDriver::kOutputRate, 22500);
        mivora::write_f64(ram, 0x80000B80, 1000000.0);
        uint32_t head = 0;
        for (uint32_t i = 0; i < 200; i++) {
            ram.set_word(kEvents + E::kSize * i, head);
            head = kEvents + E::kSize * i;
        }
        ram.set_word(kDriver + SynthDriver::kFreeEvents, head);
        for (uint32_t v = 0; v < kCount - 4; v++) ram.set_word(kVoices + 28 * v + SynthVoice::kPhysicalVoice, kPVoices + 0x100 * v);
        // A sample bank of two waves.
        ram.set_words(kPtrBank + PtrBank::kPitches, {kPitches, kWaves});
        ram.set_words(kWaves, {0x80383000, 0x80383100});
        ram.set_f32(kPitches, 0.0f);
        ram.set_f32(kPitches + 4, -12.0f);
        // The command table: the routines the streams here use.
        const std::pair<uint8_t, mivora_func_t*> commands[] = {{kStop, Fstop_000052F0}, {kGoto, Fgoto_000059F8},
                                                               {kVelon, Fvelon_00005950}};
        for (auto [byte, routine] : commands) {
            const uint32_t address = 0x80090000 + 0x10 * (byte & 0x7F);
            mivora::overlays::add_loaded_function(static_cast<int32_t>(address), routine);
            ram.set_word(0x800187D0 + 4 * (byte & 0x7F), address);
        }
        // An effect bank with two effects (priorities 5 and 9) whose streams are planted by tests.
        ram.set_words(kFxBank, {2, 2, 2, 1, 0, 0x80381100, kStreams, 5, kStreams + 0x100, 9});
    }
    uint32_t channel(int32_t i) const { return kChannels + M::kSize * static_cast<uint32_t>(i); }
    uint32_t update() { return Call(ram).args({0x800BD2B0}).run(__MusIntMain_00006EC0).v0u(); }
    uint32_t start_effect(uint32_t number, int32_t priority) {
        return Call(ram).args({kFxBank, number, 128, 128, static_cast<uint32_t>(priority)}).run(__MusIntFindChannelAndStart_000085F0).v0u();
    }
    void stream(uint32_t at, std::vector<uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); i++) ram.set_byte(at + static_cast<uint32_t>(i), bytes[i]);
    }
    // Kinds of the events queued on a channel's physical voice since the last call.
    std::vector<int16_t> voice_events(int32_t channel_index) {
        const uint32_t pv = kPVoices + 0x100 * static_cast<uint32_t>(channel_index - 4);
        std::vector<int16_t> kinds;
        for (uint32_t e = ram.word(pv + PhysicalVoice::kFirstEvent); e != 0; e = ram.word(e)) {
            kinds.push_back(static_cast<int16_t>(ram.half(e + E::kKind)));
        }
        ram.set_word(pv + PhysicalVoice::kFirstEvent, 0);
        ram.set_word(pv + PhysicalVoice::kLastEvent, 0);
        return kinds;
    }
    ConsoleRam ram;
};

TEST_F(Sequencer, InitialisationKeepsOnlyTheVoiceActiveByte) {
    for (uint32_t b = 0; b < M::kSize; b += 4) ram.set_word(channel(4) + b, 0xA5A5A5A5);
    Call(ram).args({channel(4)}).run(__MusIntInitialiseChannel_00008218);
    EXPECT_EQ(ram.byte(channel(4) + M::kVoiceActive), 0xA5);
    EXPECT_EQ(ram.word(channel(4) + M::kStream), 0u);
    EXPECT_EQ(ram.half(channel(4) + M::kTempoStep), 409) << "0x6000 / 60";
    EXPECT_EQ(ram.word(channel(4) + M::kFadeCountdown), 0xFFFFFFFFu);
    EXPECT_EQ(ram.word(channel(4) + M::kPtrBank), kPtrBank);
    EXPECT_EQ(ram.byte(channel(4) + M::kVolume), 127);
    EXPECT_EQ(ram.byte(channel(4) + M::kPan), 64);
    EXPECT_EQ(ram.byte(channel(4) + M::kDecaySteps), 255);
    EXPECT_EQ(ram.word(channel(4) + 0x12C), 0u) << "the spare bytes are cleared too";
}

// Decision: an effect's handle is the counter's value, like a song's (the counter is the next
// handle), so the first handle after start-up is 1.
TEST_F(Sequencer, EffectsTakeFreeChannelsThenLowerPrioritiesButNeverSongs) {
    stream(kStreams, {60, 0x7F});
    EXPECT_EQ(start_effect(0, -1), 1u) << "the first handle after start-up";
    EXPECT_EQ(ram.word(channel(4) + M::kPriority), 5u) << "-1 takes the bank's default";
    EXPECT_EQ(ram.word(channel(4) + M::kStream), kStreams);
    EXPECT_EQ(ram.word(L::kNextHandle), 2u);
    EXPECT_EQ(start_effect(0, 3), 2u);
    // Channels 6 and 7 play a song.
    for (int32_t i : {6, 7}) {
        ram.set_word(channel(i) + M::kStream, kStreams + 0x200);
        ram.set_word(channel(i) + M::kSong, kSong);
    }
    EXPECT_EQ(start_effect(0, 3), 0u) << "equal priority is not taken; songs never are";
    EXPECT_EQ(start_effect(0, 4), 3u) << "a refused start takes no handle";
    EXPECT_EQ(ram.word(channel(5) + M::kHandle), 3u) << "the priority-3 effect gave way";
    EXPECT_EQ(ram.word(channel(6) + M::kSong), kSong);
}

TEST_F(Sequencer, SongsStartPausedOnMasterAndTrackChannels) {
    // A song (not yet relocated) with two tracks, the second empty.
    ram.set_words(kSong, {0, 2, 1, 0x100, 0x110, 0x120, 0, 0, 0x130, 0x140, 0});
    ram.set_words(kSong + 0x100, {0x200, 0});
    ram.set_words(kSong + 0x110, {0x210, 0});
    ram.set_words(kSong + 0x120, {0x220, 0});
    const uint32_t handle = Call(ram).args({kSong}).run(__MusIntStartSong_000086C4).v0u();
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(ram.word(kSong + SongHeader::kRelocated), 1u);
    EXPECT_EQ(ram.word(kSong + 0x100), kSong + 0x200) << "the track list is relocated";
    // Master track on channel 0; track 0 on channel 4.
    EXPECT_EQ(ram.word(channel(0) + M::kFlags), 3u);
    EXPECT_EQ(ram.word(channel(0) + M::kStream), kSong + 0x140);
    EXPECT_EQ(ram.word(channel(4) + M::kFlags), 1u);
    EXPECT_EQ(ram.word(channel(4) + M::kStream), kSong + 0x200);
    EXPECT_EQ(ram.word(channel(4) + M::kVolumeStream), kSong + 0x210);
    EXPECT_EQ(ram.word(channel(4) + M::kBendStream), kSong + 0x220);
    EXPECT_EQ(ram.word(channel(4) + M::kHandle), handle);
    EXPECT_EQ(ram.byte(channel(4) + M::kVelocityBytes), 1);
    EXPECT_TRUE(ram.word(channel(5) + M::kStream) == 0) << "the empty track takes no channel";
    // A song finding every channel from 4 busy takes the lowest-priority effect channel.
    for (int32_t i = 4; i < kCount; i++) {
        ram.set_word(channel(i) + M::kStream, kStreams);
        ram.set_word(channel(i) + M::kFxBank, kFxBank);
        ram.set_word(channel(i) + M::kPriority, static_cast<uint32_t>(10 - i));
    }
    EXPECT_EQ(Call(ram).args({kSong, 0}).run(__MusIntFindChannel_00008344).v0u(), 7u);
}

TEST_F(Sequencer, NotesOfOneTickCanStartSeveralPerUpdate) {
    // Notes of one tick each (two stream bytes, velocity bytes off): with a step of 409/256
    // ticks per update, notes due at 0 and 256 are read in the first update, 512 and 768 in
    // the second, 1024 in the third, 1280 and 1536 in the fourth.
    stream(kStreams, {60, 1, 61, 1, 62, 1, 63, 1, 64, 1, 65, 1, 66, 1, kStop});
    start_effect(0, 5);
    std::vector<uint32_t> read;
    uint32_t before = kStreams;
    for (int u = 0; u < 4; u++) {
        update();
        const uint32_t now = ram.word(channel(4) + M::kStream);
        read.push_back((now - before) / 2);
        before = now;
    }
    EXPECT_EQ(read, (std::vector<uint32_t>{2, 2, 1, 2}));
}

TEST_F(Sequencer, AnEndlessNoteHoldsWithoutReadingTheStream) {
    stream(kStreams, {60, 0xFF, 0xFF});
    start_effect(0, 5);
    update();
    EXPECT_EQ(ram.half(channel(4) + M::kNoteLength), 0x7FFF);
    const uint32_t after = ram.word(channel(4) + M::kStream);
    stream(after, {kStop});
    for (int u = 0; u < 50; u++) update();
    EXPECT_EQ(ram.word(channel(4) + M::kStream), after);
}

TEST_F(Sequencer, AVelocityByteWithBit7FixesTheVelocity) {
    stream(kStreams, {kVelon, 60, 0x90, 1, 61, 1, kStop});
    start_effect(0, 5);
    update();
    EXPECT_EQ(ram.byte(channel(4) + M::kVelocity), 0x10);
    EXPECT_EQ(ram.byte(channel(4) + M::kVelocityBytes), 0);
    update();
    EXPECT_EQ(ram.byte(channel(4) + M::kVelocity), 0x10) << "the next note reads no velocity byte";
}

TEST_F(Sequencer, ANewNoteOnASoundingVoiceStartsAfterAFadeOfOneUpdate) {
    stream(kStreams, {60, 2, 62, 10, kStop});
    start_effect(0, 5);
    ram.set_word(channel(4) + M::kEnvelopeRate, 1024); // the attack reaches the peak in a tick
    update();
    auto kinds = voice_events(4);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), E::kStart), 1);
    ASSERT_NE(ram.half(channel(4) + M::kLastVolume), 0) << "the first note sounds";
    update(); // the second note (due at tick 2) fades the voice to 0 and waits
    kinds = voice_events(4);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), E::kStart), 0);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), E::kSetVolume), 1);
    EXPECT_EQ(ram.half(channel(4) + M::kLastVolume), 0);
    EXPECT_NE(ram.word(channel(4) + M::kPendingWave), 0u);
    update(); // and starts one update later
    kinds = voice_events(4);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), E::kStart), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), E::kStop), 1) << "the old voice stops first";
    EXPECT_EQ(ram.word(channel(4) + M::kPendingWave), 0u);
}

TEST_F(Sequencer, AFadeOfSpeedNEndsTheChannelAtTheNPlusFirstUpdate) {
    stream(kStreams, {60, 0xFF, 0xFF});
    start_effect(0, 5);
    update();
    ram.set_word(channel(4) + M::kFadeCountdown, 3);
    ram.set_word(channel(4) + M::kFadeLength, 3);
    int updates = 0;
    while (ram.word(channel(4) + M::kStream) != 0 && updates < 10) {
        update();
        updates++;
    }
    EXPECT_EQ(updates, 4);
    EXPECT_EQ(ram.byte(channel(4) + M::kVoiceActive), 0);
    EXPECT_EQ(ram.word(channel(4) + M::kHandle), 0u);
}

TEST_F(Sequencer, RestsMoveTheEnvelopeToItsRelease) {
    stream(kStreams, {60, 2, 96, 2, kStop});
    start_effect(0, 5);
    update();
    ram.set_byte(channel(4) + M::kEnvelopeLevel, 77);
    update();
    EXPECT_EQ(ram.byte(channel(4) + M::kEnvelopePhase), 4);
    EXPECT_EQ(ram.byte(channel(4) + M::kReleaseLevel), 77);
}

// The game ended the program through the function lookup for a command byte whose table entry
// names no routine, and hung the audio thread on a stream that loops through commands.
TEST_F(Sequencer, ACommandWithoutARoutineOrAnEndlessCommandLoopStopsTheChannel) {
    ram.set_word(0x800187D0 + 4 * 0x33, 0x80099990);
    stream(kStreams, {0xB3, 60, 1});
    start_effect(0, 5);
    testing::internal::CaptureStderr();
    update();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Song command 0xB3 names no routine (0x80099990)"), std::string::npos);
    EXPECT_EQ(ram.word(channel(4) + M::kStream), 0u);

    // A jump back to itself: goto offset 0.
    ram.set_word(channel(4) + M::kStreamStart, 0);
    stream(kStreams + 0x100, {kGoto, 0, 0, 0, 0, 0, 0});
    start_effect(1, 9);
    ram.set_word(channel(4) + M::kStreamStart, kStreams + 0x100);
    testing::internal::CaptureStderr();
    update();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("read 4096 song commands without a note"), std::string::npos);
    EXPECT_EQ(ram.word(channel(4) + M::kStream), 0u);
}

TEST_F(Sequencer, AnEffectStartInASongStreamStartsNothing) {
    ram.set_word(channel(4) + M::kStream, kStreams);
    ram.set_word(channel(4) + M::kSong, kSong);
    stream(kStreams + 0x300, {0x81, 0x00});
    EXPECT_EQ(Call(ram).args({channel(4), kStreams + 0x300}).run(Fstartfx_00005B84).v0u(), kStreams + 0x302);
    EXPECT_EQ(ram.word(L::kNextHandle), 1u);
    for (int32_t i = 5; i < kCount; i++) EXPECT_EQ(ram.word(channel(i) + M::kStream), 0u);
}

TEST_F(Sequencer, AnEffectStartedFromAnEffectStreamJoinsItsHandle) {
    stream(kStreams, {60, 0xFF, 0xFF});
    stream(kStreams + 0x100, {62, 0xFF, 0xFF});
    const uint32_t handle = start_effect(0, 5);
    stream(kStreams + 0x300, {1});
    EXPECT_EQ(Call(ram).args({channel(4), kStreams + 0x300}).run(Fstartfx_00005B84).v0u(), kStreams + 0x301);
    EXPECT_EQ(ram.word(channel(5) + M::kHandle), handle);
    EXPECT_EQ(ram.word(channel(5) + M::kPriority), 6u) << "one above the spawning effect";
    EXPECT_EQ(ram.word(channel(4) + M::kPriority), 5u);
}

TEST_F(Sequencer, TheFifoRefusesThe64thCommandAndPausesByHandle) {
    Call(ram).args({0x800BEB20, 0x80200000, 0x10000}).run(alHeapInit);
    Call(ram).args({10}).run(__MusIntFifoOpen_00006C90);
    EXPECT_EQ(ram.word(L::kFifoCapacity), 64u) << "below 64 is raised to 64";
    stream(kStreams, {60, 0xFF, 0xFF});
    const uint32_t handle = start_effect(0, 5);
    ram.set_words(0x80200F00, {0x00000000, handle}); // pause
    int queued = 0;
    for (int i = 0; i < 64; i++) queued += static_cast<int>(Call(ram).args({0x80200F00}).run(__MusIntFifoAddCommand_00006E20).v0u());
    EXPECT_EQ(queued, 63);
    update();
    EXPECT_EQ(ram.word(channel(4) + M::kFlags) & 1, 1u);
    ram.set_words(0x80200F00, {0x01000000, handle}); // unpause
    Call(ram).args({0x80200F00}).run(__MusIntFifoAddCommand_00006E20);
    update();
    EXPECT_EQ(ram.word(channel(4) + M::kFlags) & 1, 0u);
    EXPECT_EQ(ram.word(L::kFifoRead), ram.word(L::kFifoWrite));
}

TEST_F(Sequencer, MemoryHelpersFillAndMoveOverlappingBytes) {
    for (uint32_t i = 0; i < 16; i++) ram.set_byte(0x80300000 + i, static_cast<uint8_t>(i));
    Call(ram).args({0x80300004, 0x80300000, 8}).run(__MusIntMemMove);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(ram.byte(0x80300004 + i), i);
    Call(ram).args({0x80300000, 0x80300002, 8}).run(__MusIntMemMove);
    EXPECT_EQ(ram.byte(0x80300000), 2);
    EXPECT_EQ(Call(ram).args({0x80300000, 0xEE, 0}).run(__MusIntMemSet).v0(), -1);
    EXPECT_EQ(ram.byte(0x80300000), 2);
    Call(ram).args({0x80300000, 0xEE, 3}).run(__MusIntMemSet);
    EXPECT_EQ(ram.byte(0x80300002), 0xEE);
    EXPECT_EQ(ram.byte(0x80300003), 1);
}

} // namespace
