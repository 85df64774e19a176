// Vertices, triangles, rectangles and raw triangles recorded into a workload: draw-call splits,
// tiles, projections, framebuffer pairs and their flush reasons, on a State over synthetic RAM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "presentation_standin.h"
#include "quorix_test/display_list_writer.h"
#include "zentro/state/state.h"

namespace {

using namespace Zentro;
namespace dl = quorix_test::dl;
using Reason = FramebufferPair::FlushReason;

// Placed at 0x1000 by the Frame constructor and loaded there as both projection and modelview.
constexpr float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

struct Frame {
    std::vector<uint8_t> ram = std::vector<uint8_t>(State::kRDRAMSize, 0);
    uint32_t miIntr = 0;
    // Members are initialized in declaration order, so ram and miIntr must stay above state, whose
    // initializer takes their addresses; rsp and rdp below bind only after state exists.
    State state{ram.data(), &miIntr, nullptr};
    WorkloadQueue queue;
    EmulatorConfiguration emulator;
    EnhancementConfiguration enhancement;
    RSP& rsp = *state.rsp;
    RDP& rdp = *state.rdp;

    Frame() {
        zentro_test::presentation().clear();
        State::External external;
        external.workloadQueue = &queue;
        external.emulatorConfig = &emulator;
        external.enhancementConfig = &enhancement;
        // Hands the state this fixture's queue and configs; work() reads the queue back, and the
        // rectangle tests change enhancement after construction.
        state.setup(external);
        // F3DEX2 constants.
        rsp.cullBothMask = 0x600;
        rsp.cullFrontMask = 0x200;
        rsp.projectionMask = 0x4;
        rsp.loadMask = 0x2;
        rsp.pushMask = 0x1;
        // The FramebufferPairs tests look for this 0x100000 colour image later or switch away from
        // it. The 2 is the size the depth-clear test also uses, where it is called 16-bit.
        rdp.setColorImage(0, 2, 320, 0x100000);
        // The depth-clear test later points the colour image at this same 0x200000.
        rdp.setDepthImage(0x200000);
        // Coordinates here are in quarter pixels: the fill tests expect width(true, true) of 320
        // from 1280.
        rdp.setScissor(0, 0, 0, 1280, 960);
        // The matrix must be in RAM before either load reads it from 0x1000.
        dl::placeFixedMatrix(ram.data(), 0x1000, kIdentity);
        rsp.matrix(0x1000, 0x4 | 0x2); // identity projection (orthographic)
        rsp.matrix(0x1000, 0x2);       // identity modelview
        dl::Writer(ram.data(), 0).put(dl::op(0)); // keep address 0 a zero record
        // The viewport record goes in after the matrix, at 0x1100.
        placeViewport(0x1100);
        rsp.setViewport(0x1100);
    }
    Workload& work() { return queue.writeWorkload(); }
    DrawData& data() { return work().drawData; }
    FramebufferPair& pair() { return work().fbPairs[work().currentFramebufferPairIndex()]; }
    // Each 16-bit half is written at its address XOR 2, the same halfword swap placeVertex uses,
    // so the state reads it back in console order. For example, half 0 of 0x1100 lands at 0x1102
    // and half 1 lands at 0x1100.
    void placeViewport(uint32_t address) {
        const int16_t halves[8] = {640, 480, 511, 0, 640, 480, 511, 0};
        for (int i = 0; i < 8; ++i) {
            std::memcpy(ram.data() + ((address + 2 * i) ^ 2U), &halves[i], 2);
        }
    }
    // A standard 16-byte vertex in console order.
    void placeVertex(uint32_t address, int16_t x, int16_t y, int16_t z, int16_t s = 0, int16_t t = 0,
                     uint32_t rgba = 0xFFFFFFFF) {
        // The fourth half is left 0. s and t follow at byte offsets 8 and 10.
        const int16_t halves[6] = {x, y, z, 0, s, t};
        for (int i = 0; i < 6; ++i) {
            std::memcpy(ram.data() + ((address + 2 * i) ^ 2U), &halves[i], 2);
        }
        // The colour fills a whole aligned 32-bit word at offset 12, so it is copied without the
        // halfword swap.
        std::memcpy(ram.data() + address + 12, &rgba, 4);
    }
    void placeTriangleVertices(uint32_t address) {
        placeVertex(address, 0, 0, 0);
        placeVertex(address + 16, 0, 1, 0);
        placeVertex(address + 32, 1, 0, 0);
    }
    // Sums over every framebuffer pair of the write workload, because a colour image change opens
    // a new pair and calls can sit in earlier ones.
    uint32_t gameCalls() {
        uint32_t count = 0;
        for (uint32_t p = 0; p < work().fbPairCount; ++p) {
            count += work().fbPairs[p].gameCallCount;
        }
        return count;
    }
};

TEST(VertexLoads, LoadsThatDoNotFitTheBufferAreIgnored) {
    Frame f;
    for (int i = 0; i < 7; ++i) {
        f.placeVertex(0x2000 + 16 * i, int16_t(i), 0, 0);
    }
    // 250 + 7 needs index 256, past the last slot (255), so the whole load is refused and nothing
    // is recorded.
    f.rsp.setVertex(0x2000, 7, 250);
    EXPECT_TRUE(f.data().worldIndices.empty());
    f.rsp.setVertex(0x2000, 6, 250);
    ASSERT_EQ(f.data().worldIndices.size(), 6U);
    // 250 + 6 ends exactly at 255, and vertex 5 goes there.
    EXPECT_EQ(f.rsp.vertexIndices[255], 5U);
    EXPECT_FLOAT_EQ(f.data().vertexPositions[5 * 3], 5.0f);
    // Six vertices give 24 clip values, four each, and 18 velocity values, three each.
    EXPECT_EQ(f.data().clipPositions.size(), 24U);
    EXPECT_EQ(f.data().vertexVelocities.size(), 18U);
}

TEST(VertexLoads, WorldTransformsAreSharedUntilTheMatrixChanges) {
    Frame f;
    f.placeTriangleVertices(0x2000);
    f.rsp.setVertex(0x2000, 3, 0);
    f.rsp.setVertex(0x2000, 3, 3);
    // Index 0 of each list is the workload's default record.
    EXPECT_EQ(f.data().worldTransforms.size(), 2U);
    // Both records start at vertex 0: the default record and the world the first two loads share,
    // since the matrix did not change between them.
    EXPECT_EQ(f.data().worldVertexStarts, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(f.data().viewTransforms.size(), 2U); // the first load records the projection
    EXPECT_EQ(f.data().viewProjIndices.back(), 1);
    // Reloading the same matrix still counts as a change and starts a new world.
    f.rsp.matrix(0x1000, 0x2);
    f.rsp.setVertex(0x2000, 3, 0);
    EXPECT_EQ(f.data().worldTransforms.size(), 3U);
    EXPECT_EQ(f.data().worldIndices.back(), 2);
    // The new world starts at 6, after the 3 + 3 vertices the first two loads recorded.
    EXPECT_EQ(f.data().worldVertexStarts, (std::vector<uint32_t>{0, 0, 6}));
    EXPECT_EQ(f.data().worldPhysicalAddresses, (std::vector<uint32_t>{0, 0x1000, 0x1000}));
    EXPECT_EQ(f.work().transformIndicesByAddress.count(0x1000), 3U); // two worlds and the projection

    // A load of no vertices still records a pending world.
    f.rsp.matrix(0x1000, 0x2);
    f.rsp.setVertex(0x2000, 0, 0);
    EXPECT_EQ(f.data().worldTransforms.size(), 4U);
}

TEST(VertexLoads, TextureCoordinatesAreScaledOrGenerated) {
    Frame f;
    f.placeVertex(0x2000, 0, 0, 0, 32, -64);
    f.rsp.setTexture(0, 0, 1, 0xFFFF, 0x8000);
    f.rsp.setVertex(0x2000, 1, 0);
    // The scale 0xFFFF over 65536, times s = 32 over 32, gives 65535 * 32 / 2^21, or about
    // 0.99998.
    EXPECT_NEAR(f.data().vertexTexcoords[0], 65535.0 * 32.0 / 2097152.0, 1e-7);
    EXPECT_NEAR(f.data().vertexTexcoords[0], 0.99998, 1e-5);
    // 0x8000 / 65536 = 0.5, times -64 / 32 = -2, gives -1.
    EXPECT_FLOAT_EQ(f.data().vertexTexcoords[1], -1.0f);

    // With generation on, the expected coordinates equal the two texture scales, 65535 and 32768,
    // rather than the vertex's s and t.
    f.rsp.setGeometryMode(RSP::kGeometryLighting | RSP::kGeometryTextureGen | RSP::kGeometryTextureGenLinear);
    f.rsp.setVertex(0x2000, 1, 0);
    EXPECT_FLOAT_EQ(f.data().vertexTexcoords[2], 65535.0f);
    EXPECT_FLOAT_EQ(f.data().vertexTexcoords[3], 32768.0f);
    EXPECT_EQ(f.data().lookAtIndices[1], 1 | 2 | (0 << 2));
    EXPECT_EQ(f.data().rspLookAt.size(), 1U);
    // Lighting with no directional light records the ambient one.
    EXPECT_EQ(f.data().rspLights.size(), 1U);
    EXPECT_EQ(f.data().lightCounts[1], 1);
}

TEST(VertexLoads, MatrixBindingsSetTheGroupFields) {
    const struct {
        const char* name;
        QuorixMatrixBinding binding;
        TransformGroup expected;
    } cases[] = {
        {"bound, rigid, vertex and tile", {0x77, {1, 0, 3, 3}},
         {0x77, 1, 0, 1, 1, 1, 1, 1, 1, 0, 2, 0, 0, 0, 0}},
        {"bound, not rigid, texcoords", {0x78, {0, 5, 0, 0}},
         {0x78, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0}},
        {"snap", {0, {1, 1, 1, 3}}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f;
        // Keyed by 0x1000, the modelview the fixture loaded. The binding is set after the Frame is
        // built, because its constructor clears the bindings.
        zentro_test::presentation().bindings[0x1000] = c.binding;
        f.placeTriangleVertices(0x2000);
        f.rsp.setVertex(0x2000, 3, 0);
        // The default record plus the one world this load made.
        ASSERT_EQ(f.data().worldTransformGroups.size(), 2U);
        EXPECT_EQ(f.data().transformGroups[f.data().worldTransformGroups[1]], c.expected);
    }

    // Not bound: the world keeps the stack's group. In a background list: a copy marked as such.
    Frame unbound;
    unbound.placeTriangleVertices(0x2000);
    unbound.rsp.setVertex(0x2000, 3, 0);
    EXPECT_EQ(unbound.data().worldTransformGroups[1], 0U);
    Frame background;
    // Set only after background is built, for the same reason.
    zentro_test::presentation().bindings[0x1000] = {0x77, {1, 1, 1, 3}};
    background.state.backgroundActive = true;
    background.placeTriangleVertices(0x2000);
    background.rsp.setVertex(0x2000, 3, 0);
    const TransformGroup& group = background.data().transformGroups[background.data().worldTransformGroups[1]];
    EXPECT_EQ(group.background, 1);
    // The copy drops the bound id 0x77 for 0xFFFFFFFF.
    EXPECT_EQ(group.matrixId, 0xFFFFFFFFU);
}

TEST(Triangles, CullingDropsOrReordersFaces) {
    const struct {
        uint32_t cull;
        std::vector<uint32_t> faces;
    } cases[] = {{0x000, {0, 1, 2}}, {0x200, {2, 1, 0}}, {0x600, {}}};
    for (const auto& c : cases) {
        Frame f;
        f.placeTriangleVertices(0x2000);
        f.rsp.setGeometryMode(c.cull);
        f.rsp.setVertex(0x2000, 3, 0);
        f.rsp.drawIndexedTri(0, 1, 2);
        EXPECT_EQ(f.data().faceIndices, c.faces) << c.cull;
        EXPECT_EQ(f.state.drawCall.triangleCount, c.faces.empty() ? 0U : 1U);
    }
}

TEST(Triangles, ModifyVertexCopiesAVertexATriangleUses) {
    Frame f;
    f.placeTriangleVertices(0x2000);
    f.rsp.setVertex(0x2000, 3, 0);
    f.rsp.modifyVertex(1, 0x10, 0x11223344); // unused: edited in place
    EXPECT_EQ(f.data().worldIndices.size(), 3U);
    EXPECT_EQ(f.data().vertexColors[4], 0x11);
    f.rsp.drawIndexedTri(0, 1, 2);
    f.rsp.modifyVertex(1, 0x14, 0x00400020); // used: copied first
    ASSERT_EQ(f.data().worldIndices.size(), 4U);
    // Slot 1 now points at the copy, which took world index 3.
    EXPECT_EQ(f.rsp.vertexIndices[1], 3U);
    // The expected 2.0 and 1.0 are the two halves 0x0040 = 64 and 0x0020 = 32, each over 32.
    EXPECT_FLOAT_EQ(f.data().vertexTexcoords[3 * 2], 2.0f);
    EXPECT_FLOAT_EQ(f.data().vertexTexcoords[3 * 2 + 1], 1.0f);
    EXPECT_FLOAT_EQ(f.data().vertexTexcoords[1 * 2], 0.0f); // the drawn triangle keeps the old one
    // The copy is not yet used by any triangle, so this edit changes it in place; the size check
    // below still finds four vertices.
    f.rsp.modifyVertex(1, 0x18, 0x00080004);
    EXPECT_EQ(f.data().modifyPositions, (std::vector<uint32_t>{6, 0x00080004}));
    // 256 is one past the last slot, 255.
    f.rsp.modifyVertex(256, 0x10, 0); // refused
    EXPECT_EQ(f.data().worldIndices.size(), 4U);
}

TEST(DrawCalls, AColourChangeBetweenTrianglesSplitsTheCall) {
    Frame f;
    f.placeTriangleVertices(0x2000);
    f.rsp.setVertex(0x2000, 3, 0);
    f.rdp.setPrimColor(0, 0, 0xFF0000FF); // before any triangle: one call
    f.rsp.drawIndexedTri(0, 1, 2);
    f.rsp.drawIndexedTri(0, 1, 2);
    // The flush closes the open call so it shows in the pair's projections.
    f.state.flush();
    EXPECT_EQ(f.gameCalls(), 1U);
    EXPECT_EQ(f.pair().projections[0].gameCalls[0].callDesc.triangleCount, 2U);

    f.rsp.drawIndexedTri(0, 1, 2);
    f.rdp.setPrimColor(0, 0, 0x00FF00FF);
    f.rsp.drawIndexedTri(0, 1, 2);
    f.state.flush();
    // One call from the first flush, plus the two this colour change split the next pair of
    // triangles into.
    EXPECT_EQ(f.gameCalls(), 3U);
    const Projection& projection = f.pair().projections[f.pair().projectionCount - 1];
    EXPECT_FLOAT_EQ(projection.gameCalls[projection.gameCallCount - 1].callDesc.primColor.y, 1.0f);
    // uids count calls from 0, so the third call has 2.
    EXPECT_EQ(projection.gameCalls[projection.gameCallCount - 1].callDesc.uid, 2U);
    // The call the colour change ended records that change.
    EXPECT_TRUE(projection.gameCalls[projection.gameCallCount - 2].callDesc.changedAttributes &
                DrawStatus::bit(DrawAttribute::PrimColor));
}

// Sets up one textured draw and returns its tiles.
struct TexturedDraw : Frame {
    void draw() {
        placeTriangleVertices(0x2000);
        rsp.setVertex(0x2000, 3, 0);
        rsp.drawIndexedTri(0, 1, 2);
    }
    // A call's tiles sit consecutively in callTiles from its tileIndex.
    const DrawCallTile& tile(uint32_t i) { return data().callTiles[state.drawCall.tileIndex + i]; }
};

TEST(DrawCalls, TexturedLODReadsConsecutiveDescriptors) {
    TexturedDraw f;
    for (uint8_t t = 0; t < 8; ++t) {
        // Line t + 1 marks each descriptor, so a tile's line tells which descriptor it came from.
        f.rdp.setTile(t, 0, 2, uint16_t(t + 1), 0, 0, 0, 0, 0, 0, 0, 0);
    }
    f.rsp.setTexture(6, 2, 1, 0x8000, 0x8000); // tile 6, 3 levels
    f.rsp.setOtherMode(0x00010000, 0);          // texture LOD
    f.draw();
    ASSERT_EQ(f.state.drawCall.tileCount, 3U);
    EXPECT_EQ(f.tile(0).tile.line, 7);
    EXPECT_EQ(f.tile(1).tile.line, 8);
    EXPECT_EQ(f.tile(2).tile.line, 1);
}

TEST(DrawCalls, CombinerDecidesTheTileCount) {
    // One cycle: the second cycle's inputs count. (shade, prim only) -> 0; TEXEL1 in a -> 1.
    const struct {
        uint32_t otherModeH;
        uint64_t combine;
        uint32_t tiles;
    } cases[] = {
        // The value is the command's w0 in the low half and w1 in the high half.
        {0x00000000, uint64_t(0x3 << 5 | 0x4) | (uint64_t(0x4U << 6) << 32), 0},
        {0x00000000, uint64_t(0x2 << 5), 1},
        {0x00300000, 0, 0},                        // fill
        {0x00200000, 0, 1},                        // copy
        {0x00100000, uint64_t(0x2 << 20), 2},      // two cycles, TEXEL1 in the first
        {0x00100000, uint64_t(0x1 << 20), 1},      // two cycles, TEXEL0 in the first
    };
    for (const auto& c : cases) {
        TexturedDraw f;
        // Tiles 0 and 1 are both valid, so only the combiner and cycle mode decide the count.
        f.rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        f.rdp.setTile(1, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        f.rsp.setTexture(0, 0, 1, 0x8000, 0x8000);
        f.rsp.setOtherMode(c.otherModeH, 0);
        f.rdp.setCombine(c.combine ^ 1); // make sure the combine marks
        f.rdp.setCombine(c.combine);
        f.draw();
        EXPECT_EQ(f.state.drawCall.tileCount, c.tiles) << std::hex << c.combine << " " << c.otherModeH;
    }
}

TEST(DrawCalls, SampledSizeSamplerCodeAndRawTMEM) {
    const struct {
        uint16_t lrs, line, lrt;
        uint8_t maskt;
        uint16_t width, height;
        uint32_t sampler;
        uint8_t raw;
    } cases[] = {
        {124, 8, 124, 5, 32, 32, 9, 0},  // 32 x 32 16-bit texels, clamped exactly at the masks
        {160, 8, 124, 5, 32, 32, 0, 0},  // clamp range wider than the mask
        {124, 8, 128, 0, 32, 33, 9, 0},  // t unmasked counts as clamped: 33 rows
    };
    for (const auto& c : cases) {
        TexturedDraw f;
        f.rdp.setTile(0, 0, 2, c.line, 0, 0, /*cmt*/ 2, /*cms*/ 2, c.maskt, 5, 0, 0);
        f.rdp.setTileSize(0, 0, 0, c.lrs, c.lrt);
        f.rsp.setTexture(0, 0, 1, 0x8000, 0x8000);
        f.rsp.setOtherMode(0x00200000, 0); // copy: one tile
        f.draw();
        ASSERT_EQ(f.state.drawCall.tileCount, 1U);
        EXPECT_EQ(f.tile(0).sampleWidth, c.width) << c.lrs;
        EXPECT_EQ(f.tile(0).sampleHeight, c.height) << c.lrs;
        EXPECT_EQ(f.data().rdpTiles[f.state.drawCall.tileIndex].nativeSampler, c.sampler) << c.lrs;
        EXPECT_EQ(f.tile(0).rawTMEM, c.raw) << c.lrs;
        EXPECT_EQ(f.tile(0).valid, 1);
    }
    // A descriptor with line 0 is an invalid tile.
    TexturedDraw f;
    // Tile 3 was never set, so its line is still 0.
    f.rsp.setTexture(3, 0, 1, 0x8000, 0x8000);
    f.rsp.setOtherMode(0x00200000, 0);
    f.draw();
    EXPECT_EQ(f.tile(0).valid, 0);
    EXPECT_EQ(f.data().rdpTiles[f.state.drawCall.tileIndex].stride, 0U);
}

TEST(DrawCalls, RawTMEMLimitIsInclusive) {
    // 16-bit rows of 64 texels (line 16): 4096 bytes at 32 rows, 4097 needs an 8-bit tile.
    const struct {
        uint8_t siz;
        uint16_t line, lrs, lrt;
        uint8_t raw;
    } cases[] = {{2, 16, 252, 124, 0}, {1, 512, 4, 4, 1}};
    for (const auto& c : cases) {
        TexturedDraw f;
        f.rdp.setTile(0, 0, c.siz, c.line, 0, 0, 0, 0, 0, 0, 0, 0);
        f.rdp.setTileSize(0, 0, 0, c.lrs, c.lrt);
        f.rsp.setTexture(0, 0, 1, 0x8000, 0x8000);
        f.rsp.setOtherMode(0x00200000, 0);
        f.draw();
        EXPECT_EQ(f.tile(0).rawTMEM, c.raw) << int(c.siz);
    }
}

TEST(Rectangles, FillRectanglesCoverWholePixels) {
    const struct {
        uint32_t otherModeH;
        bool fixWithScissor;
        int32_t lrx, lry;
        FixedRect rect;
    } cases[] = {
        {0x00000000, true, 1280, 960, FixedRect(0, 0, 1280, 960)},
        {0x00300000, false, 1276, 956, FixedRect(0, 0, 1279, 959)},
        // Within a pixel of the scissor's lower right (1280, 960): widened to it.
        {0x00300000, true, 1276, 956, FixedRect(0, 0, 1280, 960)},
    };
    for (const auto& c : cases) {
        Frame f;
        f.enhancement.rectFixLRWithScissor = c.fixWithScissor;
        f.rdp.setOtherMode(c.otherModeH, 0);
        f.rdp.fillRect(0, 0, c.lrx, c.lry);
        EXPECT_EQ(f.state.drawCall.rect, c.rect);
        EXPECT_EQ(f.state.drawCall.rect.width(true, true), 320);
        EXPECT_EQ(f.state.drawCall.rect.height(true, true), 240);
        // Every rectangle becomes two triangles.
        EXPECT_EQ(f.state.drawCall.triangleCount, 2U);
    }
}

TEST(Rectangles, CopyModeStepsFourTexelsPerPixel) {
    Frame f;
    f.rdp.setOtherMode(0x00200000, 0);
    f.rdp.drawTexRect(0, 0, 64, 64, 0, 0, 0, 4096, 1024, false);
    EXPECT_EQ(f.state.drawCall.rectDsdx, 1024);
    const auto& tc = f.data().rectTexcoords;
    // In copy mode the s range across the rectangle equals its width in pixels.
    EXPECT_FLOAT_EQ(tc[2] - tc[0], float(f.state.drawCall.rect.width(true, true)));
    EXPECT_EQ(f.state.drawCall.textureOn, 1);
}

TEST(Rectangles, EachRectangleIsACallAndRawTrianglesShareOne) {
    Frame f;
    f.rdp.fillRect(0, 0, 40, 40);
    f.rdp.fillRect(0, 0, 80, 80);
    f.state.flush();
    EXPECT_EQ(f.gameCalls(), 2U);
    // Four floats per vertex, so one triangle takes 12 floats and the second call starts at
    // positions + 12.
    const float positions[24] = {0, 0, 0, 1, 10, 0, 0, 1, 0, 10, 0, 1, 0, 0, 0, 1, 10, 0, 0, 1, 0, 10, 0, 1};
    const float texcoords[12] = {};
    const float colours[24] = {};
    f.rdp.drawTris(1, positions, texcoords, colours, 0, 0);
    f.rdp.drawTris(1, positions + 12, texcoords, colours, 0, 0);
    f.state.flush();
    // The two rectangles make two calls, and the two raw-triangle calls share a third.
    EXPECT_EQ(f.gameCalls(), 3U);
    const Projection& last = f.pair().projections[f.pair().projectionCount - 1];
    EXPECT_EQ(last.type, Projection::Type::Triangle);
    EXPECT_EQ(last.gameCalls[0].callDesc.triangleCount, 2U);
}

TEST(FramebufferPairs, ANewColourImageSubmitsThePairWithReasonThree) {
    Frame f;
    f.rdp.fillRect(0, 0, 1280, 960);
    // The first draw opens the first pair.
    ASSERT_EQ(f.work().fbPairCount, 1U);
    f.rdp.setColorImage(0, 2, 320, 0x180000);
    f.rdp.fillRect(0, 0, 1280, 960);
    // The draw after the colour image change opens a second pair at the new address, and the
    // change submits the first.
    ASSERT_EQ(f.work().fbPairCount, 2U);
    EXPECT_EQ(f.work().fbPairs[0].submissionReason, Reason::ColorImageChanged);
    EXPECT_EQ(f.work().fbPairs[0].gameCallCount, 1U);
    EXPECT_EQ(f.work().fbPairs[1].colorAddress, 0x180000U);
    EXPECT_EQ(f.work().fbPairSubmitted, 1U);
    // A second submission returns the same count and keeps the first reason.
    f.state.submitFramebufferPair(Reason::AllDisplayListsProcessed);
    EXPECT_EQ(f.state.submitFramebufferPair(Reason::SamplingFromDepthImage), 2U);
    EXPECT_EQ(f.work().fbPairs[1].submissionReason, Reason::AllDisplayListsProcessed);
}

TEST(FramebufferPairs, ADepthClearThroughAColourImageMarksThePair) {
    Frame f;
    f.rdp.setColorImage(0, 2, 320, 0x200000); // the depth image, as a 16-bit colour image
    // Fill mode, as the combiner test labels 0x00300000.
    f.rdp.setOtherMode(0x00300000, 0);
    f.rdp.fillRect(0, 0, 1276, 956);
    f.rdp.setColorImage(0, 2, 320, 0x100000);
    f.rdp.setOtherMode(0, 0x30); // depth compare and update
    f.placeTriangleVertices(0x2000);
    f.rsp.setVertex(0x2000, 3, 0);
    f.rsp.drawIndexedTri(0, 1, 2);
    f.state.flush();
    f.state.submitFramebufferPair(Reason::AllDisplayListsProcessed);
    ASSERT_EQ(f.work().fbPairCount, 2U);
    // Bit 0 of the first pair's flags records the fill through the depth image.
    EXPECT_EQ(f.work().fbPairs[0].depthClearFlags & 1U, 1U);
    EXPECT_TRUE(f.work().fbPairs[1].depthWrite);
}

} // namespace

namespace {

TEST(FramebufferPairs, RAMChecksFindChangedFramebuffersOnceAfterAReset) {
    Frame f;
    f.state.checkRDRAM(); // the check after construction: nothing tracked yet
    EXPECT_FALSE(f.state.ramCheckPending);
    f.rdp.fillRect(0, 0, 1280, 960);
    f.state.flush();
    // The submission registers the framebuffer at 0x100000 with the manager.
    f.state.submitFramebufferPair(Reason::ColorImageChanged);
    ASSERT_NE(f.state.framebufferManager.find(0x100000), nullptr);
    f.state.checkRDRAM(); // not pending: nothing happens
    EXPECT_TRUE(f.state.ramCheckList.empty());

    f.ram[0x100000 + 100] = 0x5A; // the CPU writes into the framebuffer
    // A reset is what marks the RAM check as pending.
    f.state.reset();
    f.state.checkRDRAM();
    ASSERT_EQ(f.state.ramCheckList.size(), 1U);
    // The CPU write at 0x100000 + 100 falls inside the framebuffer registered at 0x100000, so that
    // framebuffer is the one listed.
    EXPECT_EQ(f.state.ramCheckList[0]->addressStart, 0x100000U);
    EXPECT_FALSE(f.state.ramCheckPending);

    // Pending discards are performed by the check.
    f.state.pendingFramebufferDiscards.push_back(0x100000);
    f.state.ramCheckPending = true;
    f.state.checkRDRAM();
    EXPECT_EQ(f.state.framebufferManager.find(0x100000), nullptr);
}

} // namespace
