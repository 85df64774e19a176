/*
 * Exercises FramebufferManager on fresh instances per test. It covers the record of framebuffers
 * kept by RAM address, including how heights and change flags behave within and across tracking
 * periods, and write timestamps with overlap lookups and discards. It also covers the TMEM region
 * list (insertion, cutting on discard, sync flags) and the checkRegionsTMEM choice of whether a
 * draw samples a tile copy. The remaining tests check cutting framebuffer rows into tiles, reuse
 * of tile copy ids between periods, and how Turn guards count overlapping use from several
 * threads.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "zentro/framebuffers/framebuffer_manager.h"

namespace Zentro {
namespace {

using Region = FramebufferManager::RegionTMEM;

// Flattens regionsTMEM into (start, end) pairs in list order, so a test can compare the whole
// region list, order included, in one EXPECT_EQ.
std::vector<std::pair<uint32_t, uint32_t>> ranges(const FramebufferManager& manager) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Region& region : manager.regionsTMEM) {
        out.emplace_back(region.start, region.end);
    }
    return out;
}

// With siz 2 and width 320 a row is 640 bytes. Within one tracking period a later, shorter request
// keeps the larger height, so addressEnd stays at 0x100000 + 640 * 100 = 0x10FA00 and loadedHeight
// survives. Only after resetTracking can the height shrink to 80.
TEST(FramebufferManager, HeightsGrowWithinATrackingPeriod) {
    FramebufferManager manager;
    Framebuffer* fb = manager.get(0x100000, 2, 320, 100);
    EXPECT_TRUE(fb->widthChanged);
    EXPECT_EQ(fb->height, 100u);
    fb->loadedHeight = 100;
    // A narrower height at the same address and width leaves widthChanged clear, because the first
    // get already consumed the change.
    fb = manager.get(0x100000, 2, 320, 80);
    EXPECT_FALSE(fb->widthChanged);
    EXPECT_EQ(fb->height, 100u);
    EXPECT_EQ(fb->addressEnd, 0x100000u + 640 * 100);
    EXPECT_EQ(fb->loadedHeight, 100u);
    // Ends the tracking period; the next get at the same address may now take the smaller height.
    manager.resetTracking();
    fb = manager.get(0x100000, 2, 320, 80);
    EXPECT_EQ(fb->height, 80u);
    // Changing the width at the same address resets loadedHeight to 0 and sets widthChanged. The
    // following siz change sets sizChanged, and find still returns this same record.
    fb = manager.get(0x100000, 2, 640, 80);
    EXPECT_TRUE(fb->widthChanged);
    EXPECT_EQ(fb->loadedHeight, 0u);
    fb = manager.get(0x100000, 3, 640, 80);
    EXPECT_TRUE(fb->sizChanged);
    EXPECT_EQ(manager.find(0x100000), fb);
    EXPECT_EQ(manager.find(0x200000), nullptr);
}

// nextWriteTimestamp counts 1, 2, 3 on a fresh manager. The two records overlap: a covers 320 *
// 240 * 2 = 153600 bytes from 0x100000 (to 0x125800), and b starts at 0x110000 inside it.
TEST(FramebufferManager, TimestampsAndOverlaps) {
    FramebufferManager manager;
    EXPECT_EQ(manager.nextWriteTimestamp(), 1u);
    EXPECT_EQ(manager.nextWriteTimestamp(), 2u);
    EXPECT_EQ(manager.nextWriteTimestamp(), 3u);
    Framebuffer* a = manager.get(0x100000, 2, 320, 240);
    Framebuffer* b = manager.get(0x110000, 2, 320, 240);
    a->lastWriteTimestamp = 5;
    b->lastWriteTimestamp = 7;
    // Both a and b contain this range, and b wins with timestamp 7 over 5. The next lookup at
    // 0x100000 lies only in a.
    EXPECT_EQ(manager.findMostRecentContaining(0x110000, 0x110010), b);
    EXPECT_EQ(manager.findMostRecentContaining(0x100000, 0x100010), a);
    EXPECT_EQ(manager.findMostRecentContaining(0x300000, 0x300010), nullptr);
    // A write by a across its own range flags the other record it overlaps (b) as overwritten, but
    // not a itself.
    manager.changeRAM(a, 0x100000, 0x100000 + 153600);
    EXPECT_TRUE(b->overwritten);
    EXPECT_FALSE(a->overwritten);
    // Discarding by address erases a. The address 0x999999 has no record and is passed over
    // without effect.
    manager.performDiscards({0x100000, 0x999999});
    EXPECT_EQ(manager.find(0x100000), nullptr);
    EXPECT_NE(manager.find(0x110000), nullptr);
}

// Arguments are address, start word, word count, mask 511, a high-half flag, a sync-required flag
// and an optional output list of the regions created.
TEST(FramebufferManager, RegionsAreInsertedAndCut) {
    FramebufferManager manager;
    std::vector<Region*> inserted;
    manager.insertRegionsTMEM(0xA0000, 500, 20, 511, false, false, &inserted);
    EXPECT_EQ(ranges(manager), (std::vector<std::pair<uint32_t, uint32_t>>{{500, 520}}));
    EXPECT_EQ(inserted.size(), 1u);
    EXPECT_EQ(manager.regionsTMEM.front().tile.address, 0xA0000u);

    FramebufferManager high;
    // With the high-half flag a second region 256 words on (500 + 256 = 756) is added. It comes
    // first in the list, while inserted[0] is the low one at 500.
    high.insertRegionsTMEM(0xA0000, 500, 20, 511, true, false, &inserted);
    EXPECT_EQ(ranges(high), (std::vector<std::pair<uint32_t, uint32_t>>{{756, 776}, {500, 520}}));
    ASSERT_EQ(inserted.size(), 2u);
    EXPECT_EQ(inserted[0]->start, 500u);

    // The discard wraps at the end of TMEM: [500, 512) and [0, 8).
    FramebufferManager wrapping;
    // The discard below covers words [500, 512) and, wrapping by the mask, [0, 8).
    wrapping.insertRegionsTMEM(1, 498, 16, 511, false, false, nullptr); // [498, 514): middle is cut
    wrapping.insertRegionsTMEM(1, 0, 4, 511, false, false, nullptr);    // inside [0, 8): removed
    wrapping.insertRegionsTMEM(1, 6, 10, 511, false, false, nullptr);   // [6, 16): head is cut
    wrapping.discardRegionsTMEM(500, 20, 511);
    // Inserted ranges do not wrap, so the words past 512 of the first region stay.
    EXPECT_EQ(ranges(wrapping), (std::vector<std::pair<uint32_t, uint32_t>>{{8, 16}, {498, 500}, {512, 514}}));

    // The tile gets a copy id and a non-empty extent so the test can see the discard invalidate it
    // while the id and sync flag carry into both pieces.
    FramebufferManager middle;
    middle.insertRegionsTMEM(0xA0000, 0, 40, 511, false, true, nullptr);
    middle.regionsTMEM.front().tileCopyId = 9;
    middle.regionsTMEM.front().tile.right = 10;
    middle.regionsTMEM.front().tile.bottom = 10;
    // Discarding [10, 20) from the middle of [0, 40) splits it into two regions rather than
    // trimming one end.
    middle.discardRegionsTMEM(10, 10, 511);
    ASSERT_EQ(ranges(middle), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 10}, {20, 40}}));
    for (const Region& region : middle.regionsTMEM) {
        EXPECT_FALSE(region.tile.valid());
        EXPECT_EQ(region.tileCopyId, 9u);
        EXPECT_TRUE(region.syncRequired);
    }
    // synchronizeRegionsTMEM clears the syncRequired flag set at insertion.
    middle.synchronizeRegionsTMEM();
    EXPECT_FALSE(middle.regionsTMEM.back().syncRequired);
}

// A region holding a tile copy of a 16-bit RGBA framebuffer, 64 texels per row.
void addTile(FramebufferManager& manager, uint8_t siz, uint8_t fmt, uint32_t lineWidth, bool highHalf) {
    std::vector<Region*> inserted;
    // Inserts words [0, 256) at 0x100000 (plus its high-half twin when asked) and gives every
    // created region tile copy 4 with a 64 x 32 tile of the given siz, fmt and line width.
    manager.insertRegionsTMEM(0x100000, 0, 256, 511, highHalf, false, &inserted);
    for (Region* region : inserted) {
        region->tileCopyId = 4;
        region->tile.siz = siz;
        region->tile.fmt = fmt;
        region->tile.left = 0;
        region->tile.right = 64;
        region->tile.top = 0;
        region->tile.bottom = 32;
        region->tile.lineWidth = lineWidth;
    }
}

// Each case draws over words [0, 128) with the given line width, siz and fmt. An expected id of 4
// means the draw samples the tile copy, and 0 means it does not. For the CI8 case, 64 16-bit
// texels and 128 8-bit texels both fill 128 bytes per row, so the copy is used at width 128 and
// reinterpreted.
TEST(FramebufferManager, DrawsOverFramebufferRegionsSampleTheirTileCopy) {
    struct Case {
        const char* name;
        uint8_t tileSiz, tileFmt;
        uint32_t tileLine;
        uint8_t drawSiz, drawFmt;
        uint32_t drawLine;
        bool highHalf;
        uint64_t id;
        uint32_t width;
        bool reinterpret;
    };
    const Case cases[] = {
        {"same format", 2, 0, 64, 2, 0, 64, false, 4, 64, false},
        {"CI8 over RGBA16 at twice the width", 2, 0, 64, 1, 2, 128, false, 4, 128, true},
        {"RGBA32 over RGBA16 at half the width", 2, 0, 64, 3, 0, 32, false, 0, 0, false},
        {"depth read as RGBA16", 2, 5, 64, 2, 0, 64, false, 4, 64, false},
        {"depth read as RGBA16 at another width", 2, 5, 64, 2, 0, 32, false, 0, 0, false},
        {"8-bit tile always reinterprets", 1, 2, 64, 1, 2, 64, false, 4, 64, true},
        {"IA16 over RGBA16", 2, 0, 64, 2, 3, 64, false, 4, 64, true},
        {"mismatched sizes at one line width", 2, 0, 64, 1, 2, 64, false, 0, 0, false},
        {"RGBA32 without its high half", 3, 0, 64, 3, 0, 64, false, 0, 0, false},
        {"RGBA32 with its high half", 3, 0, 64, 3, 0, 64, true, 4, 64, false},
    };
    for (const Case& c : cases) {
        FramebufferManager manager;
        addTile(manager, c.tileSiz, c.tileFmt, c.tileLine, c.highHalf);
        // The three trailing arguments are held at 0, false and 0, so no palette read is involved
        // here.
        const auto result = manager.checkRegionsTMEM(0, 128, c.drawLine, c.drawSiz, c.drawFmt, 0, false, 0);
        EXPECT_EQ(result.tileCopyId, c.id) << c.name;
        EXPECT_EQ(result.width, c.width) << c.name;
        EXPECT_EQ(result.reinterpret, c.reinterpret) << c.name;
        // When a copy is chosen, the height comes from the tile's bottom (32) and siz stays the
        // tile's own, not the draw's.
        if (c.id != 0) {
            EXPECT_EQ(result.height, 32u) << c.name;
            EXPECT_EQ(result.siz, c.tileSiz) << c.name;
        }
    }
}

// The region [300, 316) is marked sync-required, and each check reports syncRequired only when the
// words read touch it.
TEST(FramebufferManager, SyncIsRequiredForDrawnRowsAndPalettes) {
    FramebufferManager manager;
    manager.insertRegionsTMEM(0x100000, 300, 16, 511, false, true, nullptr);
    auto result = manager.checkRegionsTMEM(0, 64, 64, 2, 0, 0, false, 0);
    EXPECT_FALSE(result.syncRequired);
    // An 8-bit CI draw reads its palette from words 256 to 511.
    result = manager.checkRegionsTMEM(0, 64, 64, 1, 2, 0, true, 0);
    EXPECT_TRUE(result.syncRequired);
    // A 4-bit draw reads palette 2: words [288, 304).
    EXPECT_TRUE(manager.checkRegionsTMEM(0, 64, 64, 0, 2, 0, true, 2).syncRequired);
    // Palette n is read from words 256 + 16n onward. Palette 5 is [336, 352), which misses [300,
    // 316), while palette 2 at [288, 304) hits it.
    EXPECT_FALSE(manager.checkRegionsTMEM(0, 64, 64, 0, 2, 0, true, 5).syncRequired);
    // A plain 16-bit draw over words [290, 310) overlaps the region directly.
    EXPECT_TRUE(manager.checkRegionsTMEM(290, 310, 64, 2, 0, 0, false, 0).syncRequired);
}

// The framebuffer is 320 x 240 at 640 bytes per row.
TEST(FramebufferManager, TilesAreCutFromFramebufferRows) {
    FramebufferManager manager;
    Framebuffer* fb = manager.get(0x100000, 2, 320, 240);
    fb->lastWriteFmt = 0;
    FramebufferTile tile;
    // A range one row before the framebuffer steps forward one row.
    ASSERT_TRUE(manager.makeFramebufferTile(fb, 0x100000 - 640 + 64, 0x100000 + 640 * 4, 32, 4, tile));
    EXPECT_EQ(tile.left, 32u);
    EXPECT_EQ(tile.top, 0u);
    EXPECT_EQ(tile.right, 64u);
    EXPECT_EQ(tile.bottom, 4u);
    EXPECT_FALSE(manager.makeFramebufferTile(fb, 0x100001, 0x100100, 0, 0, tile)); // odd byte of 16-bit pixels
    // Rows 10 to 12 with zero for the last two arguments yield a tile spanning the full 320-pixel
    // width, with lineWidth equal to the framebuffer width.
    ASSERT_TRUE(manager.makeFramebufferTile(fb, 0x100000 + 640 * 10, 0x100000 + 640 * 12, 0, 0, tile));
    EXPECT_EQ(tile.top, 10u);
    EXPECT_EQ(tile.bottom, 12u);
    EXPECT_EQ(tile.right, 320u);
    EXPECT_EQ(tile.lineWidth, 320u);
}

// A request made in the same period gets a new id even though it would fit the first copy. After
// clearUsedTileCopies (expected to report 1), a smaller 100 x 50 request reuses the 128 x 64 copy
// and takes the new width and height.
TEST(FramebufferManager, TileCopyIdsAreReusedAcrossPeriods) {
    FramebufferManager manager;
    const uint64_t first = manager.findTileCopyId(128, 64);
    manager.tileCopies[first].textureWidth = 128;
    manager.tileCopies[first].textureHeight = 64;
    EXPECT_EQ(manager.findTileCopyId(100, 50), first + 1); // same period: a new id
    EXPECT_EQ(manager.clearUsedTileCopies(), 1u);
    EXPECT_EQ(manager.findTileCopyId(100, 50), first);     // reuses the 128 x 64 copy
    EXPECT_EQ(manager.tileCopies[first].width, 100u);
    EXPECT_EQ(manager.tileCopies[first].height, 50u);
    // makeTileCopyTMEM is static; it wraps the tile in a CopyTile operation that carries the
    // tile's address.
    const FramebufferOperation copy = FramebufferManager::makeTileCopyTMEM(first, FramebufferTile{0x1234});
    EXPECT_EQ(copy.type, FramebufferOperation::Type::CopyTile);
    EXPECT_EQ(copy.copyTile.address, 0x1234u);
    manager.destroyAllTileCopies();
    EXPECT_TRUE(manager.tileCopies.empty());
}

// Turns that follow each other, on one thread or on two, and turns nested on one thread are no
// overlapping use; nor is a discard of nothing.
TEST(FramebufferManager, TurnsInSequenceOrNestedDoNotOverlap) {
    // Nested Turns on one thread, and a Turn on another thread after the first has ended, add
    // nothing to overlappingUses. Discards made inside a turn also add nothing, including an empty
    // discard.
    FramebufferManager manager;
    manager.get(0x100000, 2, 320, 240);
    {
        const FramebufferManager::Turn frame(manager);
        const FramebufferManager::Turn nested(manager);
        manager.performDiscards({0x100000});
        manager.get(0x100000, 2, 320, 240);
    }
    std::thread([&] {
        const FramebufferManager::Turn other(manager);
        manager.performDiscards({});
    }).join();
    manager.performDiscards({0x100000});
    EXPECT_EQ(manager.find(0x100000), nullptr);
    EXPECT_EQ(manager.overlappingUses(), 0u);
}

// A discard, or a turn, begun on one manager while another thread's turn on it is under way is
// counted once each; a turn on another manager is not. The discard still erases its record.
TEST(FramebufferManager, ATurnBegunDuringAnotherThreadsTurnIsAnOverlappingUse) {
    // The reader thread takes its Turn before signalling holding and keeps it until done is set.
    // This ordering guarantees that the discard and the Turn on the main thread start while the
    // reader's turn is live.
    FramebufferManager manager, other;
    manager.get(0x100000, 2, 320, 240);
    std::promise<void> holding, done;
    std::shared_future<void> finished = done.get_future().share();
    std::thread reader([&] {
        const FramebufferManager::Turn turn(manager);
        holding.set_value();
        finished.wait();
    });
    holding.get_future().wait();
    // Counted as one overlapping use, yet the record at 0x100000 is still erased.
    manager.performDiscards({0x100000});
    EXPECT_EQ(manager.overlappingUses(), 1u);
    EXPECT_EQ(manager.find(0x100000), nullptr);
    {
        const FramebufferManager::Turn turn(manager);
        // A Turn on a different manager adds to neither count, even while this thread holds a turn
        // on manager.
        const FramebufferManager::Turn unrelated(other);
    }
    EXPECT_EQ(manager.overlappingUses(), 2u);
    EXPECT_EQ(other.overlappingUses(), 0u);
    done.set_value();
    reader.join();
    {
        // Once the reader has joined, a new turn overlaps nothing and the count stays at 2.
        const FramebufferManager::Turn afterwards(manager);
    }
    EXPECT_EQ(manager.overlappingUses(), 2u);
}

} // namespace
} // namespace Zentro
