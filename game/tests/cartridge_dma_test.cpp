// Cartridge reads on console-RAM fixtures with a ROM image loaded into the runtime: the read
// cache of dma_read and the asynchronous request queue. A transfer is told apart from a cache
// hit by changing the ROM image between reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "mivora/rom.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/engine.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "tessaline/ultra.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// 128 KiB image; every cartridge offset the tests read, up to 0x8000 + 5001, lies inside it.
constexpr uint32_t kRomSize = 0x20000;

// Each seed adds a fixed amount to every byte, so images of seeds 1, 2 and 3 differ at every
// offset. A read that returns the older image's bytes therefore came from the cache, not from a
// new transfer.
std::vector<uint8_t> rom_image(uint8_t seed) {
    std::vector<uint8_t> rom(kRomSize);
    for (size_t i = 0; i < rom.size(); i++) {
        rom[i] = static_cast<uint8_t>(i * 13 + (i >> 8) + seed);
    }
    return rom;
}

class CartridgeReads : public ::testing::Test {
protected:
    // The DMA message queue holds one message. The cache buffer word points at kBuffer, and the
    // level-request word is all ones, unlike the 2 set in the level-change test.
    void SetUp() override {
        load_rom(1);
        osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        ram.set_word(ReadCache::kBufferWord, ReadCache::kBuffer);
        ram.set_word(kLevelRequestWord, 0xFFFFFFFF);
    }
    void load_rom(uint8_t seed) {
        rom = rom_image(seed);
        // The runtime gets its own copy, so `rom` keeps the bytes the tests compare against.
        mivora::set_rom_contents(std::vector<uint8_t>(rom));
    }
    void read(uint32_t cart, uint32_t dest, uint32_t size) { Call(ram).args({cart, dest, size}).run(dma_read); }
    std::vector<uint8_t> rom_bytes(uint32_t cart, uint32_t size) const {
        return std::vector<uint8_t>(rom.begin() + cart, rom.begin() + cart + size);
    }
    uint32_t cached_start() const { return ram.word(ReadCache::kCachedStart); }
    uint32_t cached_end() const { return ram.word(ReadCache::kCachedEnd); }

    ConsoleRam ram;
    std::vector<uint8_t> rom;
};

// The fill starts at the read address rounded down to even and covers 0x400 bytes: 0x1001 gives
// 0x1000 to 0x1400.
TEST_F(CartridgeReads, SmallReadsFillTheCacheAndNeighboursComeFromIt) {
    read(0x1001, 0x80200000, 10);
    EXPECT_EQ(cached_start(), 0x1000u);
    EXPECT_EQ(cached_end(), 0x1400u);
    EXPECT_EQ(ram.bytes(0x80200000, 10), rom_bytes(0x1001, 10));
    const auto first_rom = rom_bytes(0x1100, 16);
    // After the switch to seed 2, seed-1 bytes can only come from the cache.
    load_rom(2);
    read(0x1100, 0x80200100, 16);
    EXPECT_EQ(ram.bytes(0x80200100, 16), first_rom) << "a cached range makes no transfer";
}

// The sentinel shows that nothing reaches the destination, even though the fill still happens.
TEST_F(CartridgeReads, AnEmptyReadOutsideTheCacheStillRefillsIt) {
    ram.set_word(0x80200000, 0xA5A5A5A5);
    read(0x3000, 0x80200000, 0);
    EXPECT_EQ(cached_start(), 0x3000u);
    EXPECT_EQ(ram.bytes(ReadCache::kBuffer, 16), rom_bytes(0x3000, 16));
    EXPECT_EQ(ram.word(0x80200000), 0xA5A5A5A5u);
}

TEST_F(CartridgeReads, LongReadsToAlignedDestinationsGoStraightThere) {
    // The destination is 16-byte aligned and the length is even, so the whole read bypasses the
    // cache.
    read(0x5000, 0x80200000, 5000);
    EXPECT_EQ(ram.bytes(0x80200000, 5000), rom_bytes(0x5000, 5000));
    EXPECT_EQ(cached_end(), 0u) << "a direct transfer leaves the cache alone";

    // 5001 bytes: the first 5000 go directly, and the last byte at 0x8000 + 5000 = 0x9388 starts a
    // fill.
    read(0x8000, 0x80210000, 5001);
    EXPECT_EQ(ram.bytes(0x80210000, 5001), rom_bytes(0x8000, 5001));
    EXPECT_EQ(cached_start(), 0x8000u + 5000) << "the odd last byte comes through the cache";
}

TEST_F(CartridgeReads, UnalignedLongReadsTakeTheHeadThroughTheCache) {
    struct Case { uint32_t cart, through_cache; };
    for (const Case c : {Case{0x4000, 1024}, Case{0x6001, 1023}}) {
        const uint32_t dest = 0x80220004;
        // The destination 0x80220004 is not 16-byte aligned, so the head of the read comes through
        // a cache fill.
        read(c.cart, dest, 5000);
        EXPECT_EQ(ram.bytes(dest, 5000), rom_bytes(c.cart, 5000)) << std::hex << c.cart;
        EXPECT_EQ(cached_start(), c.cart & ~1u) << "the cache holds the head of the read";
        // The rest went directly to the 16-byte boundary below dest + through_cache, leaving the
        // cache with the head.
        EXPECT_EQ(cached_end(), (c.cart & ~1u) + 1024);
        // For 0x6001 the fill starts at 0x6000, so 0x6400 - 0x6001 = 1023 of the read's bytes come
        // from it.
        EXPECT_EQ(c.through_cache, cached_end() - c.cart);
    }
}

TEST_F(CartridgeReads, AReadRunningPastTheCacheContinuesAtItsEnd) {
    // This fills 0x1000 to 0x1400 from the seed-1 image.
    read(0x1000, 0x80200000, 4);
    load_rom(3);
    // 0x13F0 + 0x40 runs 0x30 bytes past the cached end; those bytes come from a fill at 0x1400
    // out of the seed-3 image.
    read(0x13F0, 0x80200100, 0x40);
    const auto now = rom_image(3);
    std::vector<uint8_t> expected = rom_image(1);
    expected = std::vector<uint8_t>(expected.begin() + 0x13F0, expected.begin() + 0x1400);
    expected.insert(expected.end(), now.begin() + 0x1400, now.begin() + 0x1430);
    EXPECT_EQ(ram.bytes(0x80200100, 0x40), expected) << "cached part first, the rest from a new fill";
    EXPECT_EQ(cached_start(), 0x1400u);
}

TEST_F(CartridgeReads, QueuedRequestCompletesAtTheNextService) {
    ram.set_word(DmaRequest::kHead, 0);
    ram.set_word(DmaRequest::kTail, 0);
    constexpr uint32_t kDone = 0x80230000;
    ram.set_word(kDone, 0xFFFFFFFF);
    // The arguments are cartridge offset, destination, size and a completion word.
    Call(ram).args({0x2000, 0x80240000, 64, kDone}).run(func_80061B90);
    EXPECT_EQ(ram.bytes(0x80240000, 64), rom_bytes(0x2000, 64)) << "the transfer starts at once";
    // The request clears the completion word to 0 while pending. The service later writes the
    // destination into it and advances the head by one slot.
    EXPECT_EQ(ram.word(kDone), 0u) << "pending until the service sees the completion";
    Call(ram).run(func_80061C18);
    EXPECT_EQ(ram.word(kDone), 0x80240000u);
    EXPECT_EQ(ram.word(DmaRequest::kHead), 1u);
    EXPECT_EQ(ram.word(DmaRequest::kSlots + DmaRequest::kDone), 0u);
}

TEST_F(CartridgeReads, WhileALevelChangeIsPendingARequestCompletesAtOnce) {
    // A level change is pending here, so the request completes inside the call and the ring
    // indices advance from 4 to 0.
    ram.set_word(kLevelRequestWord, 2);
    ram.set_word(DmaRequest::kHead, 4);
    ram.set_word(DmaRequest::kTail, 4);
    constexpr uint32_t kDone = 0x80230000;
    Call(ram).args({0x2000, 0x80240000, 16, kDone}).run(func_80061B90);
    EXPECT_EQ(ram.word(kDone), 0x80240000u);
    EXPECT_EQ(ram.word(DmaRequest::kHead), 0u) << "the indices wrap after five slots";
    EXPECT_EQ(ram.word(DmaRequest::kTail), 0u);
}

// Four requests fill the ring; a fifth is refused with one log line, and the four are still
// there and complete one per service, in order.
TEST_F(CartridgeReads, AFifthPendingRequestIsRefusedAndTheFourAreKept) {
    // The tail moves 3, 4, 0, 1, 2 over the four requests. One of the five slots stays empty, so
    // four is the limit.
    ram.set_word(DmaRequest::kHead, 3);
    ram.set_word(DmaRequest::kTail, 3);
    constexpr uint32_t kDone = 0x80230000, kDest = 0x80240000;
    for (uint32_t i = 0; i < 5; i++) {
        // All-ones completion words make an untouched word visible.
        ram.set_word(kDone + 4 * i, 0xFFFFFFFF);
    }
    for (uint32_t i = 0; i < 4; i++) {
        Call(ram).args({0x2000 + 0x100 * i, kDest + 0x100 * i, 16, kDone + 4 * i}).run(func_80061B90);
    }
    ::testing::internal::CaptureStderr();
    Call(ram).args({0x2400, kDest + 0x400, 16, kDone + 16}).run(func_80061B90);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("Cartridge read queue full"), std::string::npos) << log;
    EXPECT_NE(log.find("0x00002400"), std::string::npos) << log;
    EXPECT_EQ(ram.word(DmaRequest::kTail), 2u) << "the refused request is not queued";
    EXPECT_EQ(ram.word(kDone + 16), 0xFFFFFFFFu) << "the refused request's word is left alone";

    for (uint32_t i = 0; i < 4; i++) {
        Call(ram).run(func_80061C18);
        EXPECT_EQ(ram.word(kDone + 4 * i), kDest + 0x100 * i) << "request " << i;
        EXPECT_EQ(ram.bytes(kDest + 0x100 * i, 16), rom_bytes(0x2000 + 0x100 * i, 16)) << "request " << i;
    }
    // The four services move the head from 3 to 2, the same path the tail took.
    EXPECT_EQ(ram.word(DmaRequest::kHead), 2u);
}

} // namespace
