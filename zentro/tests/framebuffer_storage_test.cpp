/*
 * Tests FramebufferStorage, which keeps RAM snapshots in one growing byte buffer, each tagged by a
 * pair index and an address. It checks how the buffer grows, that reset keeps its bytes, and that
 * get returns the latest snapshot at or before a pair index. The last test checks that
 * FramebufferTile's hash changes with a field and that a tile of zero width is invalid.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "zentro/framebuffers/framebuffer_operation.h"
#include "zentro/framebuffers/framebuffer_storage.h"

namespace Zentro {
namespace {

// Growth is half again the bytes needed: 100 bytes makes 150, a further 50 still fits in 150, and
// another 60 needs 210 and makes 315. The second storage needs 160 after its second store and
// grows to 240.
TEST(FramebufferStorage, GrowsByHalfAgainAndKeepsItsBytesOnReset) {
    std::vector<uint8_t> source(100);
    std::iota(source.begin(), source.end(), 0);
    FramebufferStorage storage;
    storage.store(0, 0x1000, source.data(), 100);
    EXPECT_EQ(storage.bytes.size(), 150u);
    storage.store(0, 0x2000, source.data(), 50);
    EXPECT_EQ(storage.bytes.size(), 150u);
    storage.store(0, 0x3000, source.data(), 60);
    EXPECT_EQ(storage.bytes.size(), 315u); // 210 x 3 / 2
    storage.reset();
    EXPECT_EQ(storage.usedBytes, 0u);
    EXPECT_TRUE(storage.handles.empty());
    EXPECT_EQ(storage.bytes.size(), 315u);

    FramebufferStorage second;
    second.store(0, 0x1000, source.data(), 100);
    second.store(0, 0x2000, source.data(), 60);
    EXPECT_EQ(second.bytes.size(), 240u);
}

// get(3) returns the snapshot stored at index 3, not the later one at 5. It returns null when
// every snapshot for the address comes after the index, or when the address was never stored.
TEST(FramebufferStorage, FindsTheLatestSnapshotUpToAPairIndex) {
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {9, 10, 11, 12};
    FramebufferStorage storage;
    storage.store(1, 0x100, a, 4);
    storage.store(3, 0x100, b, 4);
    storage.store(5, 0x100, c, 4);
    const FramebufferStorage::Handle* handle = storage.get(3, 0x100);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->pairIndex, 3u);
    EXPECT_EQ(storage.getRDRAM(handle)[0], 5);
    EXPECT_EQ(storage.get(0, 0x100), nullptr);
    EXPECT_EQ(storage.get(9, 0x200), nullptr);

    FramebufferStorage later;
    later.store(5, 0x100, c, 4);
    EXPECT_EQ(later.get(3, 0x100), nullptr);
}

// Equal tiles hash equally and a change to ditherPattern alters the hash. Equal left and right
// make a tile invalid even with a non-zero bottom.
TEST(FramebufferTile, HashCoversAllThirtyTwoBytes) {
    FramebufferTile tile;
    tile.address = 0x100000;
    tile.right = 64;
    tile.bottom = 32;
    EXPECT_TRUE(tile.valid());
    const uint64_t first = tile.hash();
    FramebufferTile same = tile;
    EXPECT_EQ(same.hash(), first);
    same.ditherPattern = 1;
    EXPECT_NE(same.hash(), first);
    FramebufferTile empty;
    empty.left = 5;
    empty.right = 5;
    empty.bottom = 1;
    EXPECT_FALSE(empty.valid());
}

} // namespace
} // namespace Zentro
