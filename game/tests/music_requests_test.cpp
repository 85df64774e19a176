// The game's song requests on the music library and the cartridge reads, with songs on a
// synthetic cartridge: the request stack and the state machine through stop, load and start
// (the world-step tick is driven by the test as the Part describes it), the sixth request,
// volumes and the per-wave fades.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mivora/rom.h"
#include "quorix_game/audio.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/engine.h"
#include "quorix_game/music.h"
#include "quorix_game/sound.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"
#include "tessaline/ultra.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace M = MusicChannel;
namespace L = MusicLibrary;
namespace R = MusicRequest;
namespace S = SongState;
namespace W = WaveMixRecord;

constexpr uint32_t kChannels = 0x80400000;

class MusicRequests : public ::testing::Test {
protected:
    void SetUp() override {
        // Two songs on the cartridge: no tracks, a master track that stops at once.
        quorix_test::CartridgeImage image("QUORIXVANTAGEONHULL", 0x200000);
        for (uint32_t rom : {0x50000u, 0x60000u}) {
            const uint32_t words[11] = {0, 0, 1, 0x30, 0x30, 0x30, 0, 0, 0, 0x38, 0};
            for (uint32_t i = 0; i < 11; i++) image.put_u32(rom + 4 * i, words[i]);
            image.put_u8(rom + 0x38, 0x80);
        }
        std::vector<uint8_t> bytes = image.bytes();
        mivora::set_rom_contents(std::move(bytes));
        osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        ram.set_word(ReadCache::kBufferWord, ReadCache::kBuffer);
        ram.set_words(SoundLayer::kRomRanges + 16, {0x50000, 0x50040, 0x60000, 0x60040});
        // The library: 8 channels, a FIFO for the unpause of a start.
        ram.set_word(L::kChannels, kChannels);
        ram.set_word(L::kChannelCount, 8);
        ram.set_word(L::kRefresh, 60);
        ram.set_word(L::kNextHandle, 1);
        Call(ram).args({AudioHeap::kMusicHeap, 0x80200000, 0x10000}).run(alHeapInit);
        Call(ram).args({64}).run(__MusIntFifoOpen_00006C90);
        ram.set_word(L::kSampleVolumeTable, 0x80300000);
    }
    uint32_t state() const { return ram.word(S::kState); }
    uint32_t current() const { return ram.word(S::kHandle); }
    uint32_t push(int32_t song, int32_t marker = -1) {
        return Call(ram).args({static_cast<uint32_t>(song), static_cast<uint32_t>(marker)}).run(func_80091220).v0u();
    }
    void remove(uint32_t id) { Call(ram).args({id}).run(func_80091304); }
    // The song's channels end (what the sequencer does when their fade runs out).
    void song_ends(uint32_t handle) {
        for (uint32_t i = 0; i < 8; i++) {
            const uint32_t c = kChannels + M::kSize * i;
            if (ram.word(c + M::kHandle) == handle) {
                ram.set_word(c + M::kHandle, 0);
                ram.set_word(c + M::kStream, 0);
            }
        }
    }
    // The world step's tick of the song state, driving the cartridge read service as the frame does.
    void tick() {
        Call(ram).run(func_80061C18);
        switch (state()) {
        case S::kLoading:
            if (ram.word(S::kCopyDone) != 0) Call(ram).args({0}).run(func_800907B0);
            break;
        case S::kReload:
            Call(ram).args({2}).run(func_800907B0);
            break;
        case S::kStopping:
            if (current() == 0 || Call(ram).args({current()}).run(MusHandleAsk).v0u() == 0) {
                ram.set_word(S::kHandle, 0);
                Call(ram).args({2}).run(func_800907B0);
            }
            break;
        default:
            break;
        }
    }
    ConsoleRam ram;
};

TEST_F(MusicRequests, RemovingABuriedRequestKeepsTheTopSongAndRemovingTheTopStopsIt) {
    const uint32_t a = push(0);
    EXPECT_EQ(state(), static_cast<uint32_t>(S::kLoading)) << "nothing to stop: straight to loading";
    tick();
    tick();
    ASSERT_EQ(state(), static_cast<uint32_t>(S::kStarted));
    const uint32_t song_a = current();
    ASSERT_NE(song_a, 0u);
    EXPECT_EQ(ram.word(S::kSongBuffer + 0x24), S::kSongBuffer + 0x38) << "the song was copied and relocated";

    const uint32_t b = push(1);
    EXPECT_EQ(state(), static_cast<uint32_t>(S::kStopping));
    song_ends(song_a);
    tick(); // ended: load B
    tick();
    tick();
    ASSERT_EQ(state(), static_cast<uint32_t>(S::kStarted));
    const uint32_t song_b = current();
    EXPECT_NE(song_b, song_a);
    EXPECT_EQ(ram.word(R::kStack + R::kSize + R::kHandle), song_b);

    remove(a);
    EXPECT_EQ(ram.word(S::kCount), 1u);
    EXPECT_EQ(state(), static_cast<uint32_t>(S::kStarted));
    EXPECT_EQ(current(), song_b) << "B keeps playing";
    EXPECT_EQ(ram.word(R::kStack + R::kId), b);

    remove(b);
    EXPECT_EQ(state(), static_cast<uint32_t>(S::kStopping));
    song_ends(song_b);
    tick();
    EXPECT_EQ(state(), static_cast<uint32_t>(S::kStarted));
    EXPECT_EQ(current(), 0u) << "an empty stack settles with no song";
    EXPECT_EQ(ram.word(S::kCount), 0u);
}

TEST_F(MusicRequests, APushWhileLoadingReloadsTheNewestTop) {
    push(0);
    EXPECT_EQ(state(), static_cast<uint32_t>(S::kLoading));
    push(1);
    EXPECT_EQ(state(), static_cast<uint32_t>(S::kReload));
    tick(); // reload: queue the copy of song 1
    EXPECT_EQ(state(), static_cast<uint32_t>(S::kLoading));
    tick();
    tick();
    EXPECT_EQ(state(), static_cast<uint32_t>(S::kStarted));
    EXPECT_EQ(ram.word(R::kStack + R::kSize + R::kHandle), current());
    EXPECT_EQ(ram.word(R::kStack + R::kHandle), 0u) << "only the newest song started";
}

// The stack has five places and the effect bank follows it; a sixth push overwrote the bank.
TEST_F(MusicRequests, ASixthRequestIsRefusedWithALogLine) {
    for (int i = 0; i < 5; i++) push(i % 2);
    const auto effect_bank = ram.bytes(R::kStack + R::kSize * R::kPlaces, 16);
    testing::internal::CaptureStderr();
    const uint32_t id = push(0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("A sixth music request"), std::string::npos);
    EXPECT_EQ(ram.word(S::kCount), 5u);
    EXPECT_EQ(ram.bytes(R::kStack + R::kSize * R::kPlaces, 16), effect_bank);
    EXPECT_EQ(static_cast<int32_t>(Call(ram).args({id}).run(func_800911CC).v0()), -1) << "its id names no request";
    EXPECT_EQ(Call(ram).args({0xFFFFFFFF}).run(func_800911CC).v0(), 4);
}

TEST_F(MusicRequests, WaveFadesStepOneLevelPerFrame) {
    ram.set_word(S::kCount, 1); // a single request: fades run step by step
    constexpr uint32_t kRecord = 0x80330000;
    Call(ram).args({kRecord, 5}).run(func_80091BD4);
    Call(ram).args({kRecord}).run(func_80091BFC);
    EXPECT_EQ(ram.word(S::kWaveLevel + 4 * 5), 4u);
    int frames = 0;
    while (ram.word(S::kWaveLevel + 4 * 5) != 128 && frames < 500) {
        Call(ram).args({kRecord}).run(func_80091CD8);
        frames++;
    }
    EXPECT_EQ(frames, 124);
    EXPECT_EQ(ram.byte(0x80300000 + 5), 128);

    Call(ram).args({kRecord, 5}).run(func_80091BE8);
    ram.set_word(kRecord + W::kEnable + 4 * 5, 0);
    Call(ram).args({kRecord}).run(func_80091BFC);
    EXPECT_EQ(static_cast<int32_t>(ram.word(S::kWaveLevel + 4 * 5)), -124);
    frames = 0;
    while (ram.word(S::kWaveLevel + 4 * 5) != 0 && frames < 500) {
        Call(ram).args({kRecord}).run(func_80091CD8);
        frames++;
    }
    EXPECT_EQ(frames, 124);
    EXPECT_EQ(ram.byte(0x80300000 + 5), 0);
}

TEST_F(MusicRequests, MasterVolumesScaleTheGamesFactors) {
    ram.set_f32(0x8001D810, 32767.0f);
    ram.set_f32(0x8001D814, 20000.0f);
    Call fx(ram);
    fx.ctx.f12.fl = 0.5f;
    fx.run(func_80091474);
    EXPECT_EQ(ram.half(L::kEffectMasterVolume), 16383);
    Call both(ram);
    both.ctx.f12.fl = 0.25f;
    both.run(func_800914A8);
    EXPECT_EQ(ram.half(L::kEffectMasterVolume), 5000);
    EXPECT_EQ(ram.half(L::kSongMasterVolume), 5000);
}

} // namespace
