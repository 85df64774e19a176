// The sample DMA cache on the runtime's cartridge reads with a synthetic cartridge: misses fill
// whole buffers from an even device address, hits keep their buffer, buffers are free two frames
// after their fill, the uncached mode, the second PI handle, and a full cache refilling the
// buffer closest to expiry.
#include <gtest/gtest.h>

#include <vector>

#include "mivora/rom.h"
#include "quorix_game/audio.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::CartridgeImage;
using quorix_test::ConsoleRam;

namespace B = SampleDmaBuffer;

constexpr uint32_t kHeapBase = 0x80200000;
constexpr uint32_t kSampleData = 0xB0040000; // device address of the test's sample bytes
constexpr uint32_t kSampleRomOffset = 0x40000;
constexpr uint32_t kBufferBytes = 2048;

class SampleDma : public ::testing::Test {
protected:
    void SetUp() override {
        image = CartridgeImage("QUORIXVANTAGEONHULL", 0x200000);
        image.fill_pattern(kSampleRomOffset, 0x10000, 27);
        std::vector<uint8_t> bytes = image.bytes();
        mivora::set_rom_contents(std::move(bytes));
        Call(ram).args({AudioHeap::kMusicHeap, kHeapBase, 0x20000}).run(alHeapInit);
        init = Call(ram).args({4, kBufferBytes}).run(__MusIntDmaInit).v0u();
    }
    // The DMA routine as a voice calls it: physical address of the bytes.
    uint32_t fetch(uint32_t address, uint32_t length) {
        return Call(ram).args({address, length, 0}).run(__CallBackDmaProcess_00014F6C).v0u();
    }
    uint32_t lookup(uint32_t address, uint32_t length) {
        return Call(ram).args({address, length}).run(__MusIntDmaSample_00014FDC).v0u();
    }
    void next_frame() { Call(ram).run(__MusIntDmaProcess); }
    std::vector<uint32_t> in_use() const {
        std::vector<uint32_t> out;
        for (uint32_t r = ram.word(0x800BFFD0); r != 0; r = ram.word(r + B::kNext)) out.push_back(ram.word(r + B::kStart));
        return out;
    }
    uint32_t free_count() const {
        uint32_t n = 0;
        for (uint32_t r = ram.word(0x800BFFD4); r != 0; r = ram.word(r + B::kNext)) n++;
        return n;
    }
    uint8_t rom_byte(uint32_t device) const { return image.bytes()[device - 0xB0000000]; }

    ConsoleRam ram;
    CartridgeImage image;
    uint32_t init = 0;
};

TEST_F(SampleDma, SetUpLinksEmptyBuffersAndReturnsTheSetUpRoutine) {
    EXPECT_EQ(init, 0x80014360u);
    EXPECT_EQ(Call(ram).run(__CallBackDmaNew_00014F60).v0u(), 0x8001436Cu);
    EXPECT_EQ(free_count(), 4u);
    EXPECT_TRUE(in_use().empty());
    const uint32_t records = ram.word(0x800BFFD8);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(ram.word(records + B::kSize * i + B::kStart), 0xFFFFFFFFu);
        EXPECT_EQ(ram.word(records + B::kSize * i + B::kBuffer), records + 80 + kBufferBytes * i);
    }
    EXPECT_EQ(ram.word(0x800BFFE4), kBufferBytes);
    // The second PI handle, linked at the head of the console's handle list.
    EXPECT_EQ(ram.word(0x800C000C), 0x800C0020u);
    EXPECT_EQ(ram.word(0x800C002C), 0xA6000000u);
    EXPECT_EQ(ram.byte(0x800C0024), 1);
    EXPECT_EQ(ram.word(0x800187BC), 0x800C0020u);
    EXPECT_EQ(Call(ram).run(osDriveRomInit).v0u(), 0x800C0020u);
    EXPECT_EQ(ram.word(0x800C0020), 0u) << "a second init links nothing again";
}

TEST_F(SampleDma, AMissFillsAWholeBufferFromTheEvenAddressBelow) {
    const uint32_t odd = kSampleData + 0x101;
    const uint32_t physical = fetch(odd, 9);
    EXPECT_EQ(in_use(), (std::vector<uint32_t>{odd - 1}));
    const uint32_t record = ram.word(0x800BFFD0);
    EXPECT_EQ(ram.word(record + B::kLifetime), 2u);
    EXPECT_EQ(physical, (ram.word(record + B::kBuffer) + 1) & 0x1FFFFFFF);
    for (uint32_t k : {0u, 1u, 100u, kBufferBytes - 1}) {
        EXPECT_EQ(ram.byte(ram.word(record + B::kBuffer) + k), rom_byte(odd - 1 + k)) << k;
    }
    EXPECT_EQ(ram.word(0x800BFFE8), 1u);
    const uint32_t request = ram.word(0x800BFFDC);
    EXPECT_EQ(ram.word(request + 0x04), 0x800BFFF0u);
    EXPECT_EQ(ram.word(request + 0x0C), odd - 1);
    EXPECT_EQ(ram.word(request + 0x10), kBufferBytes);
}

TEST_F(SampleDma, NineBytesAt2039AreAHitAndAt2040AMiss) {
    const uint32_t record = lookup(kSampleData, 16);
    ram.set_word(record + B::kLifetime, 1);
    EXPECT_EQ(lookup(kSampleData + 2039, 9), record);
    EXPECT_EQ(ram.word(record + B::kLifetime), 1u) << "a hit keeps its frames to live";
    const uint32_t other = lookup(kSampleData + 2040, 9);
    EXPECT_NE(other, record);
    EXPECT_EQ(in_use(), (std::vector<uint32_t>{kSampleData, kSampleData + 2040}));
    // Sorted by start: a buffer below both goes to the head.
    lookup(kSampleData - 0x1000, 4);
    EXPECT_EQ(in_use(), (std::vector<uint32_t>{kSampleData - 0x1000, kSampleData, kSampleData + 2040}));
}

TEST_F(SampleDma, ABufferIsFreeAtTheStartOfTheSecondFrameAfterItsFill) {
    lookup(kSampleData, 16); // frame f
    next_frame();            // start of f + 1
    EXPECT_EQ(ram.word(0x800BFFE8), 0u) << "completions collected";
    EXPECT_EQ(lookup(kSampleData + 8, 16), ram.word(0x800BFFD0)) << "still cached in f + 1";
    next_frame();            // start of f + 2
    EXPECT_TRUE(in_use().empty());
    EXPECT_EQ(free_count(), 4u);
}

TEST_F(SampleDma, TheUncachedModeReturnsAddressesAsTheyAre) {
    ram.set_word(kMusicConfigFlagsWord, 1);
    EXPECT_EQ(lookup(kSampleData, 16), 0u);
    EXPECT_EQ(fetch(0x80312345, 16), 0x00312345u);
    EXPECT_TRUE(in_use().empty());
}

TEST_F(SampleDma, SecondHandleAddressesAreOffsetAndReadThroughIt) {
    ram.set_word(kMusicConfigFlagsWord, 1); // does not apply to them
    const uint32_t record = lookup(0xFF000321, 16);
    ASSERT_NE(record, 0u);
    EXPECT_EQ(ram.word(record + B::kStart), 0x140320u);
    EXPECT_EQ(fetch(0xFF000321, 16), (ram.word(record + B::kBuffer) + 1) & 0x1FFFFFFF);
}

// The game returned the first in-use buffer, which did not hold the bytes.
TEST_F(SampleDma, AFullCacheRefillsTheBufferWithTheFewestFramesToLive) {
    for (uint32_t i = 0; i < 4; i++) lookup(kSampleData + 0x1000 * i, 16);
    const uint32_t records = ram.word(0x800BFFD8);
    const int32_t lifetimes[4] = {2, 1, 1, 2};
    for (uint32_t i = 0; i < 4; i++) ram.set_word(records + B::kSize * i + B::kLifetime, static_cast<uint32_t>(lifetimes[i]));
    const uint32_t wanted = kSampleData + 0x8000;
    const uint32_t physical = fetch(wanted, 9);
    const uint32_t refilled = records + B::kSize * 1; // the first of the two with 1 frame left
    EXPECT_EQ(ram.word(refilled + B::kStart), wanted);
    EXPECT_EQ(ram.word(refilled + B::kLifetime), 2u);
    EXPECT_EQ(physical, ram.word(refilled + B::kBuffer) & 0x1FFFFFFF);
    EXPECT_EQ(ram.byte(ram.word(refilled + B::kBuffer) + 5), rom_byte(wanted + 5));
    EXPECT_EQ(in_use(), (std::vector<uint32_t>{kSampleData, kSampleData + 0x2000, kSampleData + 0x3000, wanted}));
}

} // namespace
