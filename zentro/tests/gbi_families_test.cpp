// The microcode families' command tables, the raster commands and the extended set, driven
// through the interpreter with lists from the display-list writer.
#include <gtest/gtest.h>

#include <filesystem>

#include "display_list_fixture.h"
#include "test_support.h"
#include "zentro/interpreter/gbi_families.h"

namespace {

using namespace Zentro;
using zentro_test::Console;
namespace dl = quorix_test::dl;

constexpr float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
constexpr uint32_t kList = 0x10000;

struct Family : Console {
    explicit Family(const char* record) {
        identify(record);
        dl::placeFixedMatrix(ram.data(), 0x1000, kIdentity);
        for (int i = 0; i < 8; ++i) {
            placeVertex(0x2000 + 16 * i, int16_t(i), int16_t(i), 0);
        }
        placeHalves(0x1100, {640, 480, 511, 0, 640, 480, 511, 0});
    }
    // Runs the commands followed by the family's end of list.
    void runList(const std::vector<dl::Command>& commands, dl::Command end = dl::f3dex2::endDl()) {
        dl::Writer w = writer(kList);
        w.put(commands);
        w.put(end);
        run(kList);
    }
};

TEST(F3DEX2Commands, VertexMatrixAndMoveMemory) {
    Family f("F3DEX2_FIFO_2_08");
    ASSERT_NE(f.interpreter.hleGBI, nullptr);
    EXPECT_EQ(f.state.rsp->pushMask, 1U);
    f.runList({dl::op(0xDA, 0x380000 | 0x02, 0x1000), // load, push bit clear: arrives as a push
               dl::op(0xDA, 0x380000 | 0x03, 0x1000), // push bit set: arrives clear
               dl::op(0xDA, 0x380000 | 0x06, 0x1000), // projection load (0x04)
               dl::f3dex2::viewport(0x1100),
               dl::op(0x01, dl::bits(4, 12, 8) | dl::bits(8, 1, 7), 0x2000)});
    EXPECT_EQ(f.state.rsp->modelViewStackSize, 2);
    EXPECT_EQ(f.state.rsp->vertexIndices[4], 0U);
    EXPECT_EQ(f.state.rsp->vertexIndices[7], 3U);
    EXPECT_EQ(f.data().worldIndices.size(), 4U);
    EXPECT_FLOAT_EQ(f.data().vertexPositions[3 * 3], 3.0f);

    f.placeBytes(0x3000, {10, 20, 30, 0, 10, 20, 30, 0, 0, 127, 0, 0});
    f.runList({dl::f3dex2::moveMem(10, 3, 0x3000), dl::f3dex2::moveMem(10, 6, 0x3000)});
    EXPECT_FLOAT_EQ(f.state.rsp->lookAtY[1], 1.0f);
    EXPECT_EQ(f.state.rsp->lights[0][0 ^ 3], 10);
}

TEST(F3DEX2Commands, WordsModesAndSpecialCommand) {
    Family f("F3DEX2_FIFO_2_08");
    f.runList({dl::f3dex2::numLights(2), dl::f3dex2::segment(3, 0x4000), dl::f3dex2::geometryMode(0, 0x00020000),
               dl::f3dex2::setOtherModeH(20, 2, 0x00200000), dl::f3dex2::texture(0x8000, 0x4000, 1, 2, true),
               dl::f3dex2::moveWord(0, 0x10, 0x00030004)});
    EXPECT_EQ(f.state.rsp->lightCount, 2);
    EXPECT_EQ(f.state.rsp->segments[3], 0x4000U);
    EXPECT_EQ(f.state.rsp->geometryMode(), 0x00820000U);
    EXPECT_EQ(f.state.rdp->otherModeH, 0x00280CFFU);
    EXPECT_EQ(f.state.rsp->textureTile, 2);
    EXPECT_EQ(f.state.rsp->textureLevels, 2);
    EXPECT_EQ(f.state.rsp->textureOn, 1);
    EXPECT_FLOAT_EQ(f.state.rsp->modelViewProj[2][0], 3.0f);
    EXPECT_EQ(f.state.rsp->clipRatios[0], 2); // the family's reset

    // G_SPECIAL_1 recomputes the combined matrix only for the H builds.
    const struct {
        const char* record;
        bool recomputed;
    } cases[] = {{"F3DEX2_FIFO_2_08", false}, {"F3DEX2_FIFO_2_04H", true}};
    for (const auto& c : cases) {
        Family g(c.record);
        g.state.rsp->modelViewProjInserted = true;
        g.runList({dl::f3dex2::special1(1)});
        EXPECT_EQ(g.state.rsp->modelViewProjInserted, !c.recomputed) << c.record;
    }
}

TEST(F3DCommands, MoveMemoryMatrixConsumesThreeCommandsAndWordsDecode) {
    Family f("F3D_SDK_E");
    ASSERT_NE(f.interpreter.hleGBI, nullptr);
    f.runList({dl::f3d::moveMem(0x9E, 0x1000), dl::f3d::moveWord(6, 1 << 2, 0x111), dl::f3d::moveWord(6, 2 << 2, 0x222),
               dl::f3d::moveWord(6, 3 << 2, 0x333), dl::f3d::moveWord(6, 4 << 2, 0x444),
               dl::f3d::moveWord(2, 0, 0x80000040)},
              dl::f3d::endDl());
    EXPECT_EQ(f.state.rsp->segments[1], 0U);
    EXPECT_EQ(f.state.rsp->segments[3], 0U);
    EXPECT_EQ(f.state.rsp->segments[4], 0x444U);
    EXPECT_TRUE(f.state.rsp->modelViewProjInserted);
    EXPECT_EQ(f.state.rsp->lightCount, 1);
    // A small light word gives 255, which the light count clamps to 7.
    f.runList({dl::f3d::moveWord(2, 0, 0)}, dl::f3d::endDl());
    EXPECT_EQ(f.state.rsp->lightCount, 7);
    // F3D-style bits: projection 1, load 2, push 4. A projection never pushes, and G_POPMTX of
    // the projection stack does nothing.
    f.runList({dl::f3d::mtx(0x1000, 0x1 | 0x2 | 0x4), dl::f3d::mtx(0x1000, 0x4 | 0x2), dl::f3d::popMatrix(1)},
              dl::f3d::endDl());
    EXPECT_EQ(f.state.rsp->projectionStackSize, 1);
    EXPECT_EQ(f.state.rsp->modelViewStackSize, 2);
    f.runList({dl::f3d::popMatrix(0)}, dl::f3d::endDl());
    EXPECT_EQ(f.state.rsp->modelViewStackSize, 1);
}

TEST(FamilyTriangles, EachFamilyDecodesItsTriangleCommands) {
    struct Case {
        const char* record;
        dl::Command vertices;
        dl::Command triangles;
        dl::Command end;
        std::vector<uint32_t> slots; // buffer slots drawn, in order
    };
    const Case table[] = {
        {"F3D_GOLDEN", dl::f3d::vtx(0x2000, 8, 0), dl::op(0xB1, 0x00000003, 0x00000021), dl::f3d::endDl(), {1, 2, 3}},
        {"F3D_GOLDEN", dl::f3d::vtx(0x2000, 8, 0), dl::op(0xB1, 0x00000043, 0x00006521), dl::f3d::endDl(),
         {1, 2, 3, 5, 6, 4}},
        {"F3D_GOLDEN", dl::f3d::vtx(0x2000, 8, 0), dl::op(0xB1, 0x00000003, 0), dl::f3d::endDl(), {}},
        {"F3D_SDK_E", dl::f3d::vtx(0x2000, 8, 0), dl::f3d::tri1(2, 1, 0), dl::f3d::endDl(), {2, 1, 0}},
        {"F3DEX_1_23", dl::op(0x04, dl::bits(8 * 16 - 1, 10, 6) | 0, 0x2000),
         dl::op(0xB1, (1 * 2) << 16 | (2 * 2) << 8 | 3 * 2, (4 * 2) << 16 | (5 * 2) << 8 | 6 * 2), dl::f3d::endDl(),
         {1, 2, 3, 4, 5, 6}},
        {"F3DEX2_FIFO_2_08", dl::f3dex2::vtx(0x2000, 8, 0), dl::f3dex2::tri2(0, 1, 2, 5, 6, 7), dl::f3dex2::endDl(),
         {0, 1, 2, 5, 6, 7}},
        {"F3D_WAVE", dl::op(0x04, (0 * 5) << 16 | dl::bits(8, 9, 7), 0x2000),
         dl::op(0xB1, (1 * 5) << 16 | (2 * 5) << 8 | 3 * 5, (4 * 5) << 16 | (5 * 5) << 8 | 6 * 5), dl::f3d::endDl(),
         {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.record);
        Family f(c.record);
        ASSERT_NE(f.interpreter.hleGBI, nullptr);
        f.runList({dl::rdpcmd::setColorImage(0, 2, 320, 0x100000), c.vertices, c.triangles}, c.end);
        std::vector<uint32_t> expected;
        for (uint32_t slot : c.slots) {
            expected.push_back(f.state.rsp->vertexIndices[slot]);
        }
        EXPECT_EQ(f.data().faceIndices, expected);
    }
}

TEST(DisplayListCalls, BackgroundCallsPushAndPopTheirFlags) {
    Family f("F3DEX2_FIFO_2_08");
    // Outer list calls 0x11000 (claimed as background), which calls 0x12000 (not asked again).
    zentro_test::presentation().backgroundCalls[kList] = 0x1234;
    f.writer(0x12000).put({dl::f3dex2::endDl()});
    f.writer(0x11000).put({dl::f3dex2::dl(0x12000), dl::f3dex2::endDl()});
    f.writer(kList).put({dl::f3dex2::dl(0x11000), dl::f3dex2::endDl()});
    f.run(kList);
    EXPECT_EQ(zentro_test::presentation().askedBackground, (std::vector<uint32_t>{kList}));
    EXPECT_FALSE(f.state.backgroundActive);
    EXPECT_TRUE(f.state.callBackgroundFlags.empty());
    EXPECT_TRUE(f.state.returnAddresses.empty());
    // The background's group was pushed and popped again.
    EXPECT_EQ(f.state.rsp->worldGroupStackSize, 1);
    EXPECT_EQ(f.state.rsp->worldGroupStack[1].matrixId, 0x1234U);
}

TEST(DisplayListCalls, InnerEndKeepsTheBackgroundUntilTheOuterEnd) {
    Family f("F3DEX2_FIFO_2_08");
    zentro_test::presentation().backgroundCalls[kList] = 0x99;
    // Check the state from inside the inner list with a segment write that records nothing else.
    f.writer(0x12000).put({dl::f3dex2::endDl()});
    f.writer(0x11000).put({dl::f3dex2::dl(0x12000), dl::f3dex2::segment(5, 0x55), dl::f3dex2::endDl()});
    f.writer(kList).put({dl::f3dex2::dl(0x11000), dl::f3dex2::endDl()});
    // Step by hand: run the outer call only (branch target list ends after the inner call).
    DisplayList* cursor = reinterpret_cast<DisplayList*>(f.ram.data() + kList);
    GBIFunction call = f.interpreter.hleGBI->map[0xDE];
    GBIFunction end = f.interpreter.hleGBI->map[0xDF];
    call(&f.state, &cursor);
    EXPECT_TRUE(f.state.backgroundActive);
    ++cursor;
    call(&f.state, &cursor); // inner call: flag 0
    EXPECT_EQ(f.state.callBackgroundFlags, (std::vector<uint8_t>{1, 0}));
    ++cursor;
    end(&f.state, &cursor); // inner end pops flag 0
    EXPECT_TRUE(f.state.backgroundActive);
    ++cursor;
    ++cursor; // the segment write
    end(&f.state, &cursor); // outer end pops flag 1
    EXPECT_FALSE(f.state.backgroundActive);
    EXPECT_TRUE(f.state.callBackgroundFlags.empty());
}

TEST(ExtendedCommands, ControlEnablesCallsAndWritesWords) {
    Family f("F3DEX2_FIFO_2_08");
    f.writer(0x13000).put({dl::f3dex2::segment(6, 0x66), dl::f3dex2::endDl()});
    f.runList({dl::extended::control(0xE0, 1, 0x64),           // enable opcode 0x64
               dl::extended::command(0x64, 9, 30),              // refresh rate 30
               dl::extended::command(0x64, 8), dl::op(0, 0x0004, 0x0010), dl::op(0, 0xFFFF, 0xFFFF0020),
               dl::extended::control(0xE0, 3, 0x13000),         // call
               dl::f3dex2::segment(7, 0x77),                    // runs after the call returns
               dl::extended::control(0xE0, 0, 0x14000),         // write 1 to 0x14000
               dl::extended::command(0x64, 60),                 // above 51: ignored
               dl::extended::control(0xE0, 2, 0)});
    EXPECT_EQ(f.state.extended.refreshRate, 30);
    EXPECT_EQ(f.state.rdp->scissorAlignment.leftBound, 0);
    EXPECT_EQ(f.state.rdp->scissorAlignment.topBound, 65535);
    EXPECT_EQ(f.state.rdp->scissorAlignment.rightBound, 65535);
    EXPECT_EQ(f.state.rdp->scissorAlignment.bottomBound, 0x20);
    EXPECT_EQ(f.state.rdp->scissorAlignment.topOffset, 4);
    EXPECT_EQ(f.state.rsp->segments[6], 0x66U);
    EXPECT_EQ(f.state.rsp->segments[7], 0x77U);
    uint32_t written;
    std::memcpy(&written, f.ram.data() + 0x14000, 4);
    EXPECT_EQ(written, 1U);
    EXPECT_EQ(f.interpreter.extendedOpcode, 0);
    // Enabling with 0 leaves the set off.
    f.runList({dl::extended::control(0xE0, 1, 0)});
    EXPECT_EQ(f.interpreter.extendedOpcode, 0);
}

TEST(ExtendedCommands, MatrixGroupsAndFloatMatrices) {
    Family f("F3DEX2_FIFO_2_08");
    const uint32_t fields = 1U | (1U << 3) | (2U << 5) | (1U << 19) | (2U << 22);
    dl::placeFloatMatrix(f.ram.data(), 0x5000, kIdentity);
    f.runList({dl::extended::control(0xE0, 1, 0x64), dl::extended::command(0x64, 12, 0xABCD), dl::op(0, fields, 0),
               dl::extended::command(0x64, 48, 0x2), dl::op(0, 0, 0x5000)});
    EXPECT_EQ(f.state.rsp->worldGroupStackSize, 2);
    const TransformGroup& group = f.state.rsp->worldGroupStack[1];
    EXPECT_EQ(group.matrixId, 0xABCDU);
    EXPECT_EQ(group.positionInterpolation, 1);
    EXPECT_EQ(group.rotationInterpolation, 2);
    EXPECT_EQ(group.editable, 1);
    EXPECT_EQ(group.texcoordInterpolation, 2);
    // Parameter 2 (load) with the push bit turned over: a push on the modelview stack.
    EXPECT_EQ(f.state.rsp->modelViewStackSize, 2);
}

TEST(RawStreams, ACutTriangleIsDrawnOnceByTheNextStream) {
    Family f("F3DEX2_FIFO_2_08");
    f.state.rdp->setColorImage(0, 2, 320, 0x100000);
    f.state.rdp->setScissor(0, 0, 0, 1280, 960);
    std::vector<uint64_t> triangle = dl::rdp::triangle(0x0F);
    // Edges: yl 40, yh 0, ym 20 (quarter pixels); XL 30, XH 10 with no slope.
    triangle[0] = (uint64_t(0x0F) << 56) | (uint64_t(40) << 32) | uint64_t((20U << 16) | 0U);
    triangle[1] = uint64_t(uint32_t(30 << 16)) << 32;
    triangle[2] = uint64_t(uint32_t(10 << 16)) << 32;
    // Texture block: s integer 16 -> coordinate 1 without perspective.
    triangle[4 + 8] = uint64_t(16U << 16) << 32;
    dl::Writer w = f.writer(0x20000);
    for (uint64_t word : triangle) {
        w.raw({word});
    }
    f.runRaw(0x20000, 0x20000 + 8 * 7);
    EXPECT_TRUE(f.data().rectPositions.empty());
    f.runRaw(0x20000 + 8 * 7, 0x20000 + 8 * 22);
    ASSERT_EQ(f.data().rectPositions.size(), 12U);
    EXPECT_FLOAT_EQ(f.data().rectPositions[0], 10.0f);
    EXPECT_FLOAT_EQ(f.data().rectPositions[1], 0.0f);
    EXPECT_FLOAT_EQ(f.data().rectPositions[5], 10.0f); // yl = 10 pixels
    EXPECT_FLOAT_EQ(f.data().rectPositions[8], 30.0f);
    EXPECT_FLOAT_EQ(f.data().rectTexcoords[0], 1.0f);
    EXPECT_EQ(f.state.drawCall.triangleCount, 1U);
    // A flat triangle: colour 0, texture coordinates 0, q 1 and z 0.
    Family g("F3DEX2_FIFO_2_08");
    g.state.rdp->setColorImage(0, 2, 320, 0x100000);
    g.writer(0x20000).raw({uint64_t(0x08) << 56, 0, 0, 0});
    g.runRaw(0x20000, 0x20000 + 32);
    ASSERT_EQ(g.data().rectPositions.size(), 12U);
    EXPECT_FLOAT_EQ(g.data().rectPositions[3], 1.0f);
    EXPECT_FLOAT_EQ(g.data().rectPositions[2], 0.0f);
    EXPECT_FLOAT_EQ(g.data().rectColors[0], 0.0f);
}

} // namespace

namespace {

// The extended opcode lives in the interpreter and survives list ends, tasks and the per-frame
// reset of the extended settings; only a control command changes it.
TEST(ExtendedCommands, TheOpcodeOutlivesListsTasksAndFrameResets) {
    Family f("F3DEX2_FIFO_2_08");
    f.runList({dl::extended::control(0xE0, 1, 0x64)});
    EXPECT_EQ(f.interpreter.extendedOpcode, 0x64);
    f.state.clearExtended();
    f.identify("F3DEX2_FIFO_2_08"); // the next task
    f.runList({dl::extended::command(0x64, 9, 25)});
    EXPECT_EQ(f.interpreter.extendedOpcode, 0x64);
    EXPECT_EQ(f.state.extended.refreshRate, 25);
}

} // namespace

namespace {

TEST(MicrocodeLoads, ALoadFromTheListFlushesAndRunsTheLoadHook) {
    Family f("F3DEX2_FIFO_2_08");
    const uint32_t text = f.interpreter.loadedTextAddress, data = f.interpreter.loadedDataAddress;
    const uint64_t identifications = f.interpreter.gbiManager.identificationCount();
    GBI* table = f.interpreter.hleGBI;
    dl::placeFixedMatrix(f.ram.data(), 0x1000, kIdentity);
    f.runList({dl::rdpcmd::setColorImage(0, 2, 320, 0x100000), dl::f3dex2::vtx(0x2000, 3, 0),
               dl::f3dex2::tri1(0, 1, 2), dl::f3dex2::moveWord(4, 4, 7), // clip ratio 0 = 7
               dl::f3dex2::rdpHalf1(data), dl::op(0xDD, 0, text)});
    // The same microcode: the table stays, the triangle was flushed, the load hook reset the ratios.
    EXPECT_EQ(f.interpreter.hleGBI, table);
    EXPECT_EQ(f.interpreter.gbiManager.identificationCount(), identifications);
    EXPECT_EQ(f.state.drawCall.triangleCount, 0U);
    EXPECT_EQ(f.work().gameCallCount, 1U);
    EXPECT_EQ(f.state.rsp->clipRatios[0], 2);
}

} // namespace

namespace {

TEST(TextureRectangles, ASkyRectangleIsItsOwnCallWithItsIdentity) {
    Family f("F3DEX2_FIFO_2_08");
    const uint32_t skyCommand = kList + 8 * 2;
    zentro_test::presentation().skyRectangles[skyCommand] = {0x11, 0x22};
    f.state.backgroundActive = true; // left over from a background call: the sky clears it
    std::vector<dl::Command> list = {dl::rdpcmd::setColorImage(0, 2, 320, 0x100000),
                                     dl::rdpcmd::setScissor(0, 0, 0, 1280, 960)};
    for (const auto& command : dl::rdpcmd::texRect(0, 0, 64, 64, 0, 0, 0, 1024, 1024)) {
        list.push_back(command);
    }
    for (const auto& command : dl::rdpcmd::texRect(0, 64, 64, 128, 0, 0, 0, 1024, 1024)) {
        list.push_back(command);
    }
    f.runList(list);
    f.state.flush();
    const Projection& rectangles = f.pair().projections[f.pair().projectionCount - 1];
    ASSERT_EQ(rectangles.gameCallCount, 2U);
    EXPECT_EQ(rectangles.gameCalls[0].callDesc.skyIdentity[0], 0x11U);
    EXPECT_EQ(rectangles.gameCalls[0].callDesc.skyIdentity[1], 0x22U);
    EXPECT_EQ(rectangles.gameCalls[0].callDesc.background, 1);
    EXPECT_EQ(rectangles.gameCalls[1].callDesc.skyIdentity[0], 0U);
    EXPECT_FALSE(f.state.backgroundActive);
}

TEST(ConsoleMemorySnapshot, DumpsOneByteLessThanEightMebibytes) {
    Console c;
    c.ram[0x7FFFFE] = 0x42;
    zentro_test::TempDir dir;
    const std::string path = (dir / "ram.bin").string();
    ASSERT_TRUE(c.state.dumpRDRAM(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0x7FFFFFU);
    EXPECT_FALSE(c.state.dumpRDRAM((dir / "missing" / "ram.bin").string()));
}

} // namespace
