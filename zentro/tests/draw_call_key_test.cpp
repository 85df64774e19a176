// A draw call's preset key: its combiner and mode words and, slot for slot, its tiles' TMEM hashes.
#include <gtest/gtest.h>

#include "zentro/config/preset_draw_call.h"
#include "zentro/render/workload.h"

namespace {

using namespace Zentro;

TEST(DrawCallKey, FromDrawCallKeepsTilePositionsAndSkipsTileCopies) {
    DrawData data;
    data.callTiles.resize(12);
    for (uint32_t i = 0; i < 12; i++) data.callTiles[i].tmemHashOrID = 0x1000 + i;
    DrawCall call;
    call.colorCombinerL = 0x11;
    call.colorCombinerH = 0x22;
    call.otherModeL = 0x33;
    call.otherModeH = 0x44;
    call.geometryMode = 0x55;
    call.fillColor = 0x66;
    call.tileIndex = 2;
    call.tileCount = 10; // only eight slots
    data.callTiles[3].tileCopyUsed = 1; // carries a copy id, not a hash
    data.callTiles[5].tmemHashOrID = 0;
    const DrawCallKey key = DrawCallKey::fromDrawCall(call, data, nullptr);
    const uint64_t expected[8] = {0x1002, 0, 0x1004, 0, 0x1006, 0x1007, 0x1008, 0x1009};
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(key.tmemHashes[i], expected[i]) << "slot " << i;
    EXPECT_EQ(key.combineL, 0x11u);
    EXPECT_EQ(key.combineH, 0x22u);
    EXPECT_EQ(key.otherModeL, 0x33u);
    EXPECT_EQ(key.otherModeH, 0x44u);
    EXPECT_EQ(key.geometryMode, 0x55u);
    EXPECT_EQ(key.fill, 0u);

    // Two calls that differ only in something outside the key give equal keys and hashes.
    DrawCall other = call;
    other.primColor = {1, 0, 0, 1};
    const DrawCallKey same = DrawCallKey::fromDrawCall(other, data, nullptr);
    EXPECT_TRUE(same == key);
    EXPECT_EQ(same.hash(), key.hash());
}

// Slot for slot, a tile that reads a framebuffer tile copy holds 0 in the frame end's matching
// key and the copy's id in the key "Create draw call mod" makes.
TEST(DrawCallKey, TileCopiesAreLeftOutOrIncludedAsAsked) {
    DrawData data;
    data.callTiles.resize(3);
    data.callTiles[0].tmemHashOrID = 7;
    data.callTiles[0].tileCopyUsed = 1;
    data.callTiles[1].tmemHashOrID = 0xABCDull;
    DrawCall call;
    call.tileIndex = 0;
    call.tileCount = 3;
    const struct {
        DrawCallKey::TileCopies tileCopies;
        uint64_t expected[3];
    } cases[] = {
        {DrawCallKey::TileCopies::Skipped, {0, 0xABCD, 0}},
        {DrawCallKey::TileCopies::Included, {7, 0xABCD, 0}},
    };
    for (const auto& c : cases) {
        const DrawCallKey key = DrawCallKey::fromDrawCall(call, data, nullptr, c.tileCopies);
        for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(key.tmemHashes[i], i < 3 ? c.expected[i] : 0u) << "slot " << i;
    }
}

TEST(DrawCallKey, FromDrawCallStopsAtTheEndOfTheTileArray) {
    DrawData data;
    data.callTiles.resize(2);
    data.callTiles[1].tmemHashOrID = 7;
    DrawCall call;
    call.tileIndex = 1;
    call.tileCount = 3;
    const DrawCallKey key = DrawCallKey::fromDrawCall(call, data, nullptr);
    EXPECT_EQ(key.tmemHashes[0], 7u);
    EXPECT_EQ(key.tmemHashes[1], 0u);
}

} // namespace
