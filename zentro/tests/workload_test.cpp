/*
 * Checks Workload's per-frame bookkeeping: the seed entries that reset puts at index 0 of the draw
 * tables, keeping capacity across a reset, reuse of an empty framebuffer pair, and the draw ranges
 * that track what was appended between uploads. It also pins the byte sizes and offsets of the
 * records laid out for shader blocks.
 */
#include <gtest/gtest.h>

#include "zentro/render/workload.h"

namespace Zentro {
namespace {

TEST(Workload, ResetSeedsIndexZeroOfEveryTable) {
    Workload workload;
    // Every value set here before reset is checked afterwards, so each assertion shows reset
    // clearing or reseeding it.
    workload.drawData.worldIndices.assign(10, 3);
    workload.drawData.rspViewports.resize(5);
    workload.drawData.transformGroups.resize(7);
    workload.drawRanges[WorldIndicesSlot] = {2, 9};
    workload.ditherNoiseStrength = 0.25f;
    workload.workloadId = 44;
    workload.reset();

    const DrawData& d = workload.drawData;
    ASSERT_EQ(d.rspViewports.size(), 1u);
    EXPECT_EQ(d.rspViewports[0].scale.x, 1.0f);
    EXPECT_EQ(d.rspViewports[0].scale.y, 1.0f);
    EXPECT_EQ(d.rspViewports[0].scale.z, 1.0f);
    EXPECT_EQ(d.rspViewports[0].translate.x, 0.0f);
    const hlslpp::float4x4 identity = hlslpp::float4x4::identity();
    for (const auto* matrices : {&d.viewTransforms, &d.projTransforms, &d.viewProjTransforms, &d.worldTransforms}) {
        ASSERT_EQ(matrices->size(), 1u);
        EXPECT_TRUE((*matrices)[0] == identity);
    }
    ASSERT_EQ(d.transformGroups.size(), 1u);
    // The seed group is compared as a whole against these exact values, so any change to the seed
    // needs this list changed too.
    const TransformGroup expectedGroup{0xFFFFFFFFu, 1, 0, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0, 0};
    EXPECT_EQ(d.transformGroups[0], expectedGroup);
    EXPECT_EQ(d.rspClipRatios, (std::vector<int16_t>{1, 1, -1, -1}));
    EXPECT_EQ(d.rspViewportOrigins, (std::vector<uint16_t>{0}));
    for (const auto* table : {&d.worldTransformGroups, &d.viewProjTransformGroups, &d.worldSegmentedAddresses,
                              &d.worldPhysicalAddresses, &d.worldVertexStarts}) {
        EXPECT_EQ(*table, (std::vector<uint32_t>{0}));
    }
    // Every ranged array without a seed is empty, and every range is {0, 0}.
    for (uint32_t slot = 0; slot < DrawDataSlotCount; slot++) {
        // slotElementCount reports 1 only for these three slots.
        const bool seeded = slot == ViewProjTransformsSlot || slot == WorldTransformsSlot || slot == RSPViewportsSlot;
        EXPECT_EQ(workload.slotElementCount(slot), seeded ? 1u : 0u) << "slot " << slot;
        EXPECT_EQ(workload.drawRanges[slot].begin, 0u);
        EXPECT_EQ(workload.drawRanges[slot].end, 0u);
    }
    EXPECT_EQ(workload.ditherNoiseStrength, 1.0f);
    EXPECT_EQ(workload.workloadId, 0u);
    EXPECT_EQ(workload.fbPairCount, 0u);
    // fbPairCount drops to 0, but at least one pair object remains, so index 0 is usable right
    // after reset.
    EXPECT_GE(workload.fbPairs.size(), 1u);
}

TEST(Workload, ResetKeepsArrayCapacity) {
    Workload workload;
    workload.drawData.vertexPositions.resize(3000);
    const size_t capacity = workload.drawData.vertexPositions.capacity();
    workload.reset();
    EXPECT_TRUE(workload.drawData.vertexPositions.empty());
    // Reset empties the table but leaves its storage allocated, so refilling up to the same size
    // needs no new allocation.
    EXPECT_EQ(workload.drawData.vertexPositions.capacity(), capacity);
}

TEST(Workload, AddingAPairTwiceWithoutADrawReusesIt) {
    Workload workload;
    workload.reset();
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0u);
    // The first call returns true. The second call finds the current pair with no draws, returns
    // false and overwrites it in place. Index and count stay at 0 and 1, and the pair holds the
    // second call's addresses, size and width.
    EXPECT_TRUE(workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0u);
    EXPECT_FALSE(workload.addFramebufferPair(0x300000, 0, 3, 640, 0x400000));
    EXPECT_EQ(workload.fbPairCount, 1u);
    const FramebufferPair& pair = workload.fbPairs[0];
    EXPECT_EQ(pair.colorAddress, 0x300000u);
    EXPECT_EQ(pair.colorSiz, 3);
    EXPECT_EQ(pair.colorWidth, 640);
    EXPECT_EQ(pair.depthAddress, 0x400000u);

    // A pair with a draw is kept; the next call starts a new one.
    workload.fbPairs[0].changeProjection(0, Projection::Type::Rectangle);
    workload.fbPairs[0].addGameCall(GameCall{});
    EXPECT_TRUE(workload.addFramebufferPair(0x500000, 0, 2, 320, 0));
    EXPECT_EQ(workload.fbPairCount, 2u);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 1u);

    // A pair holding only framebuffer operations is not empty either.
    workload.fbPairs[1].startFbOperations.emplace_back();
    EXPECT_TRUE(workload.addFramebufferPair(0x600000, 0, 2, 320, 0));
    EXPECT_EQ(workload.fbPairCount, 3u);
}

TEST(Workload, RangesCoverWhatWasAppendedSinceTheLastUpload) {
    Workload workload;
    workload.reset();
    workload.drawData.worldIndices.assign(100, 0);
    workload.drawData.faceIndices.assign(30, 0);
    // Each range ends at its table's current size: worldIndices gives {0, 100}, and the seeded
    // world transforms give an end of 1.
    workload.updateDrawDataRanges();
    EXPECT_EQ(workload.drawRanges[WorldIndicesSlot].begin, 0u);
    EXPECT_EQ(workload.drawRanges[WorldIndicesSlot].end, 100u);
    EXPECT_EQ(workload.drawRanges[WorldTransformsSlot].end, 1u);
    // Moves each begin up to its end. After growing worldIndices to 140, its range is {100, 140},
    // while the unchanged faceIndices gives the empty {30, 30}.
    workload.nextDrawDataRanges();
    workload.drawData.worldIndices.resize(140);
    workload.updateDrawDataRanges();
    EXPECT_EQ(workload.drawRanges[WorldIndicesSlot].begin, 100u);
    EXPECT_EQ(workload.drawRanges[WorldIndicesSlot].end, 140u);
    EXPECT_EQ(workload.drawRanges[FaceIndicesSlot].begin, 30u);
    EXPECT_EQ(workload.drawRanges[FaceIndicesSlot].end, 30u);
    workload.nextDrawDataRanges();
    for (const DrawRange& range : workload.drawRanges) {
        EXPECT_EQ(range.begin, range.end);
    }
}

TEST(Workload, RecordsHaveTheShaderBlockLayouts) {
    // These sizes and offsets must stay equal to the layouts the shader blocks use, so a field
    // change here needs the matching shader change.
    EXPECT_EQ(sizeof(interop::RDPParams), 128u);
    EXPECT_EQ(sizeof(interop::ExtraParams), 108u);
    EXPECT_EQ(sizeof(interop::RenderParams), 20u);
    EXPECT_EQ(sizeof(interop::RDPTile), 64u);
    EXPECT_EQ(sizeof(interop::GPUTile), 52u);
    EXPECT_EQ(sizeof(interop::RSPViewport), 24u);
    EXPECT_EQ(sizeof(interop::RSPFog), 8u);
    EXPECT_EQ(sizeof(interop::RSPLight), 48u);
    EXPECT_EQ(sizeof(interop::RSPLookAt), 24u);
    EXPECT_EQ(sizeof(interop::PointLight), 80u);
    EXPECT_EQ(sizeof(ShaderDescription), 20u);
    EXPECT_EQ(sizeof(LoadOperation), 48u);
    EXPECT_EQ(offsetof(interop::RSPLight, kc), 36u);
    EXPECT_EQ(offsetof(interop::GPUTile, textureIndex), 32u);
    EXPECT_EQ(offsetof(interop::GPUTile, flags), 48u);
    EXPECT_EQ(offsetof(interop::RDPTile, nativeSampler), 60u);
}

} // namespace
} // namespace Zentro
