// The sound layer's effects on the music library with an effect bank and channels planted in
// console RAM: the ids play_sound accepts, held effects and the full table, the release and the
// service's fourth pass, muting, and the cartridge range copies.
#include <gtest/gtest.h>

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

namespace H = SoundHandle;
namespace S = SoundLayer;
namespace M = MusicChannel;
namespace L = MusicLibrary;

constexpr uint32_t kChannels = 0x80400000, kFxBank = 0x80380000;
constexpr int32_t kChannelCount = 200; // room for every held effect at once

class SoundEffects : public ::testing::Test {
protected:
    void SetUp() override {
        ram.set_word(L::kChannels, kChannels);
        ram.set_word(L::kChannelCount, kChannelCount);
        ram.set_word(L::kRefresh, 60);
        ram.set_word(L::kNextHandle, 1);
        // An effect bank of 162 effects at priority 5.
        ram.set_words(kFxBank, {162, 162, 1, 1, 0, 0x80381000});
        // Each of the 162 entries is eight bytes from offset 0x18: a per-effect address and a
        // priority of 5.
        for (uint32_t n = 0; n < 162; n++) ram.set_words(kFxBank + 0x18 + 8 * n, {0x80382000 + n, 5});
        ram.set_word(L::kCurrentFxBank, kFxBank);
        // The table as start-up chains it.
        for (uint32_t i = 0; i < H::kCount; i++) {
            ram.set_word(H::kTable + H::kSize * i + H::kNextFree, i + 1 < H::kCount ? i + 1 : 0xFFFFFFFF);
        }
        ram.set_word(S::kFreeHead, 0);
    }
    uint32_t play(uint32_t id, uint32_t hold, uint32_t volume = 128) {
        // The arguments are the id, a hold flag, the volume and 128. The result is the new handle,
        // or 0 when nothing starts.
        return Call(ram).args({id, hold, volume, 128}).run(play_sound).v0u();
    }
    uint32_t channel_of(uint32_t handle) const {
        // A linear search of every channel for the one carrying the handle. It gives 0 if none
        // does.
        for (int32_t i = 0; i < kChannelCount; i++) {
            const uint32_t c = kChannels + M::kSize * static_cast<uint32_t>(i);
            if (ram.word(c + M::kHandle) == handle) return c;
        }
        return 0;
    }
    ConsoleRam ram;
};

TEST_F(SoundEffects, Ids0To161PlayAndOthersGive0) {
    EXPECT_NE(play(161, 0), 0u);
    EXPECT_NE(play(0, 0), 0u);
    EXPECT_EQ(play(162, 0), 0u);
    EXPECT_EQ(play(static_cast<uint32_t>(-1), 0), 0u);
    EXPECT_EQ(play(5, 0, 0), 0u) << "volume 0 starts nothing";
    // func_8008FD0C with 1 mutes new effects and with 0 lifts the mute.
    Call(ram).args({1}).run(func_8008FD0C);
    EXPECT_EQ(play(5, 0), 0u) << "muted";
    Call(ram).args({0}).run(func_8008FD0C);
    EXPECT_NE(play(5, 1), 0u);
}

TEST_F(SoundEffects, AFullTableRefusesHeldEffectsButNotFireAndForget) {
    std::vector<uint32_t> handles;
    for (uint32_t i = 0; i < H::kCount; i++) {
        // Ids cycle through 0..161, so every entry of the table gets a held effect.
        const uint32_t handle = play(i % 162, 1);
        ASSERT_NE(handle, 0u) << i;
        handles.push_back(handle);
    }
    EXPECT_EQ(ram.word(S::kFreeHead), 0xFFFFFFFFu);
    EXPECT_EQ(ram.word(S::kStartingCount), H::kCount);
    EXPECT_EQ(play(3, 1), 0u) << "the 145th held effect";
    EXPECT_NE(play(3, 0), 0u) << "a fire-and-forget one still plays";
    // Entry 0, the first one taken, keeps the first handle with a countdown of 3 and no release
    // set.
    EXPECT_EQ(ram.word(H::kTable + H::kHandle), handles[0]);
    EXPECT_EQ(ram.word(H::kTable + H::kCountdown), 3u);
    EXPECT_EQ(ram.word(H::kTable + H::kRelease), 0xFFFFFFFFu);
}

TEST_F(SoundEffects, AReleaseInTheStartingFrameStopsOnTheFourthServicePass) {
    const uint32_t handle = play(7, 1);
    // func_80091AA8 takes a handle and a release speed, and each release it accepts adds one to
    // kReleasedCount.
    Call(ram).args({handle, 6}).run(func_80091AA8);
    EXPECT_EQ(ram.word(S::kReleasedCount), 1u);
    Call(ram).args({handle, 9}).run(func_80091AA8);
    EXPECT_EQ(ram.word(S::kReleasedCount), 1u) << "a released entry keeps its speed";
    const uint32_t channel = channel_of(handle);
    ASSERT_NE(channel, 0u);
    for (int pass = 1; pass <= 3; pass++) {
        // During passes 1 to 3 the channel has no fade yet and the entry keeps its handle.
        Call(ram).run(func_8008FC1C);
        EXPECT_EQ(ram.word(channel + M::kFadeCountdown), 0xFFFFFFFFu) << pass;
        EXPECT_EQ(ram.word(H::kTable + H::kHandle), handle) << pass;
    }
    Call(ram).run(func_8008FC1C);
    // The fade is 6, the speed of the first release; the later 9 was ignored.
    EXPECT_EQ(ram.word(channel + M::kFadeCountdown), 6u) << "stopped with its fade";
    EXPECT_EQ(ram.word(H::kTable + H::kHandle), 0u);
    EXPECT_EQ(ram.word(S::kFreeHead), 0u) << "the freed entry is reused first";
    // The freed entry goes back to the head of the free list and points on to entry 1.
    EXPECT_EQ(ram.word(H::kTable + H::kNextFree), 1u);
    EXPECT_EQ(ram.word(S::kReleasedCount), 0u);
    EXPECT_EQ(ram.word(S::kStartingCount), 0u);
}

TEST_F(SoundEffects, HeldEffectsThatAreNotReleasedKeepTheirEntries) {
    const uint32_t handle = play(7, 1);
    for (int pass = 0; pass < 10; pass++) Call(ram).run(func_8008FC1C);
    EXPECT_EQ(ram.word(H::kTable + H::kHandle), handle);
    // The countdown reaches 0 without a release, and the entry stays taken.
    EXPECT_EQ(ram.word(H::kTable + H::kCountdown), 0u);
    Call(ram).args({0, 0}).run(func_80091AA8);
    EXPECT_EQ(ram.word(S::kReleasedCount), 0u) << "handle 0 releases nothing";
}

TEST_F(SoundEffects, RomRangesAreCopiedToTheirBuffers) {
    quorix_test::CartridgeImage image("QUORIXVANTAGEONHULL", 0x200000);
    image.fill_pattern(0x40000, 0x100, 11);
    std::vector<uint8_t> bytes = image.bytes();
    mivora::set_rom_contents(std::move(bytes));
    // The game's synchronous cartridge read, set up as boot leaves it.
    osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
    ram.set_word(ReadCache::kBufferWord, ReadCache::kBuffer);
    // The ranges are start/end pairs. Range 1 runs from 0x40040 to 0x40100, which is 0xC0 bytes.
    ram.set_words(S::kRomRanges, {0x40000, 0x40040, 0x40040, 0x40100});
    ram.set_word(0x80350000, 0x80360000);
    // The first argument picks range 1, and the word at 0x80350000 names the destination buffer.
    // The copy returns the byte count.
    EXPECT_EQ(Call(ram).args({1, 0x80350000, 0, 0}).run(func_8008FA24).v0u(), 0xC0u);
    for (uint32_t k : {0u, 5u, 0xBFu}) EXPECT_EQ(ram.byte(0x80360000 + k), image.bytes()[0x40040 + k]) << k;
}

} // namespace
