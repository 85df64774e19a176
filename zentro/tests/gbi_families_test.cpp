// The microcode families' command tables, the raster commands and the extended set, driven
// through the interpreter with lists from the display-list writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "test_support.h"
#include "zentro/interpreter/gbi_families.h"

namespace {

using namespace Zentro;
using zentro_test::Console;
namespace dl = quorix_test::dl;

// Drives the interpreter's per-family command tables end to end: each test builds a Family console
// identified as one microcode build, writes display-list commands into its RAM through the writer,
// runs them, and checks the RSP, RDP and draw-data state they leave. Family's constructor places a
// fixed-point identity matrix at 0x1000, eight vertices at 0x2000 and viewport halves at 0x1100,
// so the matrix, vertex and viewport commands in the lists have data to read. The extended set is
// reached only after a 0xE0 control command enables it on an opcode, here always 0x64. The tables
// near the end spell out every family's expected opcode-to-handler map and reset hooks, and
// compare them entry by entry with what the manager builds. Background and sky lookups go through
// zentro_test::presentation(), keyed by command addresses in RAM.
constexpr float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
// Address each runList writes its list to; presentation lookups are keyed by command addresses
// derived from it, such as kList itself or kList + 8 * 2 for the third command.
constexpr uint32_t kList = 0x10000;

// A Console with a microcode identified and the shared fixtures placed; tests build a fresh one
// per case or table row, so RSP and RDP state does not carry over between cases.
struct Family : Console {
    explicit Family(const char* record) {
        // Selects the family's command table from the record name; tests assert interpreter.hleGBI
        // is non-null afterwards before relying on it.
        identify(record);
        // Matrix commands in the tests (0xDA, f3d::mtx, f3dex2::mtx, the load hook test) all point
        // at 0x1000 and load this identity.
        dl::placeFixedMatrix(ram.data(), 0x1000, kIdentity);
        for (int i = 0; i < 8; ++i) {
            // Vertex i sits 16 bytes after vertex i - 1 with x = y = i and z = 0, so a read of the
            // fourth vertex's x yields 3.0.
            placeVertex(0x2000 + 16 * i, int16_t(i), int16_t(i), 0);
        }
        // Viewport commands read these halves; the extended viewport row gets a scale x of 160.0
        // from the first half 640, a factor of 4.
        placeHalves(0x1100, {640, 480, 511, 0, 640, 480, 511, 0});
    }
    // Runs the commands followed by the family's end of list.
    void runList(const std::vector<dl::Command>& commands, dl::Command end = dl::f3dex2::endDl()) {
        // Every runList writes from kList again, replacing the previous list, so tests that call
        // it twice run only the second list the second time.
        dl::Writer w = writer(kList);
        w.put(commands);
        w.put(end);
        // Interpretation starts at kList and stops at the end command appended above; a list
        // without one would run past the written commands.
        run(kList);
    }
};

TEST(F3DEX2Commands, VertexMatrixAndMoveMemory) {
    Family f("F3DEX2_FIFO_2_08");
    ASSERT_NE(f.interpreter.hleGBI, nullptr);
    // The F3DEX2 matrix handler turns the parameter's push bit over with this mask, so a clear bit
    // arrives as a push and a set bit as no push, as the list below shows.
    EXPECT_EQ(f.state.rsp->pushMask, 1U);
    // Three matrix loads follow: one push of the modelview, one load without push, one projection
    // load; the vertex command then places four vertices ending at slot 8.
    f.runList({dl::op(0xDA, 0x380000 | 0x02, 0x1000), // load, push bit clear: arrives as a push
               dl::op(0xDA, 0x380000 | 0x03, 0x1000), // push bit set: arrives clear
               dl::op(0xDA, 0x380000 | 0x06, 0x1000), // projection load (0x04)
               dl::f3dex2::viewport(0x1100),
               dl::op(0x01, dl::bits(4, 12, 8) | dl::bits(8, 1, 7), 0x2000)});
    // Only the first matrix pushed, taking the stack from 1 to 2; the second load replaced the top
    // without pushing.
    EXPECT_EQ(f.state.rsp->modelViewStackSize, 2);
    // The four vertices fill slots 4 to 7; each slot keeps the draw-data index its vertex
    // received, 0 for slot 4 and 3 for slot 7.
    EXPECT_EQ(f.state.rsp->vertexIndices[4], 0U);
    EXPECT_EQ(f.state.rsp->vertexIndices[7], 3U);
    // One world index per loaded vertex, so four entries after a four-vertex command.
    EXPECT_EQ(f.data().worldIndices.size(), 4U);
    // Positions are stored three floats per vertex, so index 9 is the x of the fourth vertex,
    // which the fixture placed as 3.
    EXPECT_FLOAT_EQ(f.data().vertexPositions[3 * 3], 3.0f);

    f.placeBytes(0x3000, {10, 20, 30, 0, 10, 20, 30, 0, 0, 127, 0, 0});
    // The same twelve bytes are moved twice with two different moveMem indices, one reaching the
    // look-at vectors and one the light table.
    f.runList({dl::f3dex2::moveMem(10, 3, 0x3000), dl::f3dex2::moveMem(10, 6, 0x3000)});
    EXPECT_FLOAT_EQ(f.state.rsp->lookAtY[1], 1.0f);
    // Light bytes are read with the index turned over by 3, so the first byte placed, 10, is found
    // at position 3 of light 0.
    EXPECT_EQ(f.state.rsp->lights[0][0 ^ 3], 10);
}

TEST(F3DEX2Commands, WordsModesAndSpecialCommand) {
    Family f("F3DEX2_FIFO_2_08");
    // Six word and mode commands in one list; each expectation below reads back the field a single
    // one of them changes.
    f.runList({dl::f3dex2::numLights(2), dl::f3dex2::segment(3, 0x4000), dl::f3dex2::geometryMode(0, 0x00020000),
               dl::f3dex2::setOtherModeH(20, 2, 0x00200000), dl::f3dex2::texture(0x8000, 0x4000, 1, 2, true),
               dl::f3dex2::moveWord(0, 0x10, 0x00030004)});
    EXPECT_EQ(f.state.rsp->lightCount, 2);
    EXPECT_EQ(f.state.rsp->segments[3], 0x4000U);
    // The 0x00020000 set here joins a bit already present, 0x00800000, so the mode reads
    // 0x00820000.
    EXPECT_EQ(f.state.rsp->geometryMode(), 0x00820000U);
    // Bits 20 and 21 take 0x00200000 from the command; the remaining bits, 0x00080CFF, are what
    // the other mode held before the list.
    EXPECT_EQ(f.state.rdp->otherModeH, 0x00280CFFU);
    EXPECT_EQ(f.state.rsp->textureTile, 2);
    EXPECT_EQ(f.state.rsp->textureLevels, 2);
    EXPECT_EQ(f.state.rsp->textureOn, 1);
    // The moveWord at offset 0x10 writes the word 0x00030004 into the combined matrix; the entry
    // checked here reads 3.0 from its high half.
    EXPECT_FLOAT_EQ(f.state.rsp->modelViewProj[2][0], 3.0f);
    EXPECT_EQ(f.state.rsp->clipRatios[0], 2); // the family's reset

    // G_SPECIAL_1 recomputes the combined matrix only for the H builds.
    const struct {
        const char* record;
        bool recomputed;
    } cases[] = {{"F3DEX2_FIFO_2_08", false}, {"F3DEX2_FIFO_2_04H", true}};
    for (const auto& c : cases) {
        Family g(c.record);
        // The flag is set by hand first, so a build that recomputes shows it by clearing the flag
        // and one that does not leaves it set.
        g.state.rsp->modelViewProjInserted = true;
        g.runList({dl::f3dex2::special1(1)});
        // For the 2_08 build the flag stays true; for the 2_04H build the recompute clears it.
        EXPECT_EQ(g.state.rsp->modelViewProjInserted, !c.recomputed) << c.record;
    }
}

TEST(F3DCommands, MoveMemoryMatrixConsumesThreeCommandsAndWordsDecode) {
    Family f("F3D_SDK_E");
    ASSERT_NE(f.interpreter.hleGBI, nullptr);
    // A moveMem with index 0x9E is followed by four segment writes, each moveWord at index 6 with
    // offset n << 2 addressing segment n, then a light-count word.
    f.runList({dl::f3d::moveMem(0x9E, 0x1000), dl::f3d::moveWord(6, 1 << 2, 0x111), dl::f3d::moveWord(6, 2 << 2, 0x222),
               dl::f3d::moveWord(6, 3 << 2, 0x333), dl::f3d::moveWord(6, 4 << 2, 0x444),
               dl::f3d::moveWord(2, 0, 0x80000040)},
              dl::f3d::endDl());
    // The matrix moveMem takes the next three commands as its own, so the writes to segments 1, 2
    // and 3 do not run and only the fourth, segment 4, is set.
    EXPECT_EQ(f.state.rsp->segments[1], 0U);
    EXPECT_EQ(f.state.rsp->segments[3], 0U);
    EXPECT_EQ(f.state.rsp->segments[4], 0x444U);
    // Loading the combined matrix directly marks it as inserted.
    EXPECT_TRUE(f.state.rsp->modelViewProjInserted);
    // The light word 0x80000040 decodes to one light.
    EXPECT_EQ(f.state.rsp->lightCount, 1);
    // A small light word gives 255, which the light count clamps to 7.
    f.runList({dl::f3d::moveWord(2, 0, 0)}, dl::f3d::endDl());
    EXPECT_EQ(f.state.rsp->lightCount, 7);
    // F3D-style bits: projection 1, load 2, push 4. A projection never pushes, and G_POPMTX of
    // the projection stack does nothing.
    f.runList({dl::f3d::mtx(0x1000, 0x1 | 0x2 | 0x4), dl::f3d::mtx(0x1000, 0x4 | 0x2), dl::f3d::popMatrix(1)},
              dl::f3d::endDl());
    // The first matrix is a projection load with the push bit set and still leaves the projection
    // stack at 1; the pop of the projection stack leaves it there too.
    EXPECT_EQ(f.state.rsp->projectionStackSize, 1);
    // The second matrix is a modelview load with push, taking that stack from 1 to 2.
    EXPECT_EQ(f.state.rsp->modelViewStackSize, 2);
    // Popping the modelview stack takes it back from 2 to 1.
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
    // Each family packs slot indices its own way: the F3DEX row doubles each index and the wave
    // row multiplies it by 5, as the expressions show; the golden row with a zero second word
    // draws nothing.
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
    // Each row runs on a fresh console for its record, and SCOPED_TRACE names the record in any
    // failure.
    for (const Case& c : table) {
        SCOPED_TRACE(c.record);
        Family f(c.record);
        ASSERT_NE(f.interpreter.hleGBI, nullptr);
        // The colour image is set ahead of the vertices and triangles, as in every drawing test
        // here.
        f.runList({dl::rdpcmd::setColorImage(0, 2, 320, 0x100000), c.vertices, c.triangles}, c.end);
        std::vector<uint32_t> expected;
        // Slots are mapped through vertexIndices, so the expected face list follows whatever draw
        // indices the vertex command assigned rather than fixed numbers.
        for (uint32_t slot : c.slots) {
            expected.push_back(f.state.rsp->vertexIndices[slot]);
        }
        // faceIndices holds three entries per triangle in draw order, so {1, 2, 3, 5, 6, 4} also
        // checks the order within each triangle.
        EXPECT_EQ(f.data().faceIndices, expected);
    }
}

TEST(DisplayListCalls, BackgroundCallsPushAndPopTheirFlags) {
    Family f("F3DEX2_FIFO_2_08");
    // Outer list calls 0x11000 (claimed as background), which calls 0x12000 (not asked again).
    zentro_test::presentation().backgroundCalls[kList] = 0x1234;
    // Lists are written innermost first, so each call target exists before the list that calls it
    // is run.
    f.writer(0x12000).put({dl::f3dex2::endDl()});
    f.writer(0x11000).put({dl::f3dex2::dl(0x12000), dl::f3dex2::endDl()});
    f.writer(kList).put({dl::f3dex2::dl(0x11000), dl::f3dex2::endDl()});
    f.run(kList);
    // Only the outer call was looked up; the call at 0x11000 ran while a background was active and
    // was not asked about.
    EXPECT_EQ(zentro_test::presentation().askedBackground, (std::vector<uint32_t>{kList}));
    EXPECT_FALSE(f.state.backgroundActive);
    // Each call pushes a flag and each end pops one, so after the outer end the flag stack and the
    // return addresses are both empty.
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
    // The handlers are fetched from the built table for opcodes 0xDE and 0xDF, runDl and endDl in
    // the F3DEX2 table.
    GBIFunction call = f.interpreter.hleGBI->map[0xDE];
    GBIFunction end = f.interpreter.hleGBI->map[0xDF];
    // The call leaves the cursor one command before its target, so the ++ after it stands in for
    // the interpreter's step and lands on the first command of 0x11000.
    call(&f.state, &cursor);
    // The outer call at kList is registered as a background, so the flag turns on at once.
    EXPECT_TRUE(f.state.backgroundActive);
    ++cursor;
    call(&f.state, &cursor); // inner call: flag 0
    // The outer call pushed 1 because it claimed the background; the inner call pushed 0.
    EXPECT_EQ(f.state.callBackgroundFlags, (std::vector<uint8_t>{1, 0}));
    ++cursor;
    // The end at 0x12000 returns the cursor to the inner call in 0x11000; the first ++ below then
    // reaches the segment write.
    end(&f.state, &cursor); // inner end pops flag 0
    EXPECT_TRUE(f.state.backgroundActive);
    ++cursor;
    ++cursor; // the segment write
    end(&f.state, &cursor); // outer end pops flag 1
    // Only popping the outer flag, the 1, turns the background off.
    EXPECT_FALSE(f.state.backgroundActive);
    EXPECT_TRUE(f.state.callBackgroundFlags.empty());
}

TEST(ExtendedCommands, ControlEnablesCallsAndWritesWords) {
    Family f("F3DEX2_FIFO_2_08");
    f.writer(0x13000).put({dl::f3dex2::segment(6, 0x66), dl::f3dex2::endDl()});
    // Opcode 0x64 is enabled first; the commands after it use that opcode, and the scissor
    // alignment command (index 8) carries two more word pairs.
    f.runList({dl::extended::control(0xE0, 1, 0x64),           // enable opcode 0x64
               dl::extended::command(0x64, 9, 30),              // refresh rate 30
               dl::extended::command(0x64, 8), dl::op(0, 0x0004, 0x0010), dl::op(0, 0xFFFF, 0xFFFF0020),
               dl::extended::control(0xE0, 3, 0x13000),         // call
               dl::f3dex2::segment(7, 0x77),                    // runs after the call returns
               dl::extended::control(0xE0, 0, 0x14000),         // write 1 to 0x14000
               dl::extended::command(0x64, 60),                 // above 51: ignored
               dl::extended::control(0xE0, 2, 0)});
    // The refresh rate stays 30: the later command with index 60 lies past the last index, 51, and
    // is ignored.
    EXPECT_EQ(f.state.extended.refreshRate, 30);
    // The alignment words split into halves in the order left, top, right, bottom: the offsets
    // pair 0x0004 and 0x0010 gives top offset 4, and the bounds pair 0xFFFF and 0xFFFF0020 gives
    // left 0, top and right 65535 and bottom 0x20.
    EXPECT_EQ(f.state.rdp->scissorAlignment.leftBound, 0);
    EXPECT_EQ(f.state.rdp->scissorAlignment.topBound, 65535);
    EXPECT_EQ(f.state.rdp->scissorAlignment.rightBound, 65535);
    EXPECT_EQ(f.state.rdp->scissorAlignment.bottomBound, 0x20);
    EXPECT_EQ(f.state.rdp->scissorAlignment.topOffset, 4);
    EXPECT_EQ(f.state.rsp->segments[6], 0x66U);
    // Segment 7 is written by the command after the call, so the list resumed once 0x13000 ended.
    EXPECT_EQ(f.state.rsp->segments[7], 0x77U);
    uint32_t written;
    // The control write put the 32-bit value 1 at 0x14000; memcpy reads it in host order.
    std::memcpy(&written, f.ram.data() + 0x14000, 4);
    EXPECT_EQ(written, 1U);
    // The final control command with parameter 2 switched the set off again.
    EXPECT_EQ(f.interpreter.extendedOpcode, 0);
    // Enabling with 0 leaves the set off.
    f.runList({dl::extended::control(0xE0, 1, 0)});
    EXPECT_EQ(f.interpreter.extendedOpcode, 0);
}

TEST(ExtendedCommands, MatrixGroupsAndFloatMatrices) {
    Family f("F3DEX2_FIFO_2_08");
    // Push at bit 0, position interpolation 1 at bit 3, rotation 2 at bit 5, editable at bit 19
    // and texcoord interpolation 2 at bit 22; the expectations below read each field back.
    const uint32_t fields = 1U | (1U << 3) | (2U << 5) | (1U << 19) | (2U << 22);
    // Command 48 reads its float matrix from 0x5000, the address in its second word.
    dl::placeFloatMatrix(f.ram.data(), 0x5000, kIdentity);
    f.runList({dl::extended::control(0xE0, 1, 0x64), dl::extended::command(0x64, 12, 0xABCD), dl::op(0, fields, 0),
               dl::extended::command(0x64, 48, 0x2), dl::op(0, 0, 0x5000)});
    // The push bit in the fields put a second group on the stack.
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
    // The raster state is set on the RDP directly, since this test feeds raw commands and no
    // display list.
    f.state.rdp->setColorImage(0, 2, 320, 0x100000);
    f.state.rdp->setScissor(0, 0, 0, 1280, 960);
    // A 0x0F triangle with its full word count, 22 words, as the second stream's end address
    // shows; the edits below set only the words the checks need.
    std::vector<uint64_t> triangle = dl::rdp::triangle(0x0F);
    // Edges: yl 40, yh 0, ym 20 (quarter pixels); XL 30, XH 10 with no slope.
    triangle[0] = (uint64_t(0x0F) << 56) | (uint64_t(40) << 32) | uint64_t((20U << 16) | 0U);
    triangle[1] = uint64_t(uint32_t(30 << 16)) << 32;
    triangle[2] = uint64_t(uint32_t(10 << 16)) << 32;
    // Texture block: s integer 16 -> coordinate 1 without perspective.
    triangle[4 + 8] = uint64_t(16U << 16) << 32;
    dl::Writer w = f.writer(0x20000);
    // Raw words are written one by one without any display-list framing.
    for (uint64_t word : triangle) {
        w.raw({word});
    }
    // The first stream stops after 7 of the triangle's words; the partial command is held and
    // nothing is drawn yet.
    f.runRaw(0x20000, 0x20000 + 8 * 7);
    EXPECT_TRUE(f.data().rectPositions.empty());
    // The second stream starts at word 7 and ends at word 22, completing the triangle, which is
    // drawn exactly once.
    f.runRaw(0x20000 + 8 * 7, 0x20000 + 8 * 22);
    // Twelve floats for one triangle, four per vertex, as the 24 of the two-triangle rectangle row
    // below also shows.
    ASSERT_EQ(f.data().rectPositions.size(), 12U);
    // Vertex 0 lies at (10, 0) from XH 10 and yh 0; index 5 is vertex 1's y and index 8 is vertex
    // 2's x, 30 from XL.
    EXPECT_FLOAT_EQ(f.data().rectPositions[0], 10.0f);
    EXPECT_FLOAT_EQ(f.data().rectPositions[1], 0.0f);
    EXPECT_FLOAT_EQ(f.data().rectPositions[5], 10.0f); // yl = 10 pixels
    EXPECT_FLOAT_EQ(f.data().rectPositions[8], 30.0f);
    EXPECT_FLOAT_EQ(f.data().rectTexcoords[0], 1.0f);
    EXPECT_EQ(f.state.drawCall.triangleCount, 1U);
    // A flat triangle: colour 0, texture coordinates 0, q 1 and z 0.
    Family g("F3DEX2_FIFO_2_08");
    g.state.rdp->setColorImage(0, 2, 320, 0x100000);
    // The 0x08 triangle is four words, all edges zero, so its vertex values come only from the
    // defaults the comment above names.
    g.writer(0x20000).raw({uint64_t(0x08) << 56, 0, 0, 0});
    g.runRaw(0x20000, 0x20000 + 32);
    ASSERT_EQ(g.data().rectPositions.size(), 12U);
    // The fourth float of a vertex is 1.0 and the third is 0.0, matching the q 1 and z 0 named
    // above.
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
    // The per-frame reset of the extended settings; the opcode is checked to survive it.
    f.state.clearExtended();
    // Identifying again models the next task; the opcode still holds 0x64 afterwards.
    f.identify("F3DEX2_FIFO_2_08"); // the next task
    // The command is accepted without a new control command, and the refresh rate it sets proves
    // it ran.
    f.runList({dl::extended::command(0x64, 9, 25)});
    EXPECT_EQ(f.interpreter.extendedOpcode, 0x64);
    EXPECT_EQ(f.state.extended.refreshRate, 25);
}

} // namespace

namespace {

TEST(MicrocodeLoads, ALoadFromTheListFlushesAndRunsTheLoadHook) {
    Family f("F3DEX2_FIFO_2_08");
    // The addresses of the loaded microcode are reused in the load command below, so the load
    // names the same microcode again.
    const uint32_t text = f.interpreter.loadedTextAddress, data = f.interpreter.loadedDataAddress;
    // The identification count is compared afterwards to show the load did not identify again.
    const uint64_t identifications = f.interpreter.gbiManager.identificationCount();
    GBI* table = f.interpreter.hleGBI;
    dl::placeFixedMatrix(f.ram.data(), 0x1000, kIdentity);
    // A triangle is left pending and clip ratio 0 is set to 7 before the load; half 1 carries the
    // data address and the load's second word the text address.
    f.runList({dl::rdpcmd::setColorImage(0, 2, 320, 0x100000), dl::f3dex2::vtx(0x2000, 3, 0),
               dl::f3dex2::tri1(0, 1, 2), dl::f3dex2::moveWord(4, 4, 7), // clip ratio 0 = 7
               dl::f3dex2::rdpHalf1(data), dl::op(0xDD, 0, text)});
    // The same microcode: the table stays, the triangle was flushed, the load hook reset the ratios.
    EXPECT_EQ(f.interpreter.hleGBI, table);
    EXPECT_EQ(f.interpreter.gbiManager.identificationCount(), identifications);
    // The pending triangle was flushed into a game call before the load: no triangles remain and
    // one game call exists.
    EXPECT_EQ(f.state.drawCall.triangleCount, 0U);
    EXPECT_EQ(f.work().gameCallCount, 1U);
    // The load hook ran the family's reset, bringing clip ratio 0 back from 7 to 2.
    EXPECT_EQ(f.state.rsp->clipRatios[0], 2);
}

} // namespace

namespace {

TEST(TextureRectangles, ASkyRectangleIsItsOwnCallWithItsIdentity) {
    Family f("F3DEX2_FIFO_2_08");
    // The third command of the list, after the colour image and the scissor, is the first of the
    // first texture rectangle's commands.
    const uint32_t skyCommand = kList + 8 * 2;
    // Registering a sky identity for that command address marks the first rectangle as a sky.
    zentro_test::presentation().skyRectangles[skyCommand] = {0x11, 0x22};
    f.state.backgroundActive = true; // left over from a background call: the sky clears it
    std::vector<dl::Command> list = {dl::rdpcmd::setColorImage(0, 2, 320, 0x100000),
                                     dl::rdpcmd::setScissor(0, 0, 0, 1280, 960)};
    // Each texRect expands to several display-list commands, all appended in order.
    for (const auto& command : dl::rdpcmd::texRect(0, 0, 64, 64, 0, 0, 0, 1024, 1024)) {
        list.push_back(command);
    }
    for (const auto& command : dl::rdpcmd::texRect(0, 64, 64, 128, 0, 0, 0, 1024, 1024)) {
        list.push_back(command);
    }
    f.runList(list);
    // Pending draws are flushed so the rectangles land in the pair's projections.
    f.state.flush();
    // The last projection holds the game calls of the two rectangles.
    const Projection& rectangles = f.pair().projections[f.pair().projectionCount - 1];
    // The sky rectangle is its own call, so the second rectangle starts another: two calls in all.
    ASSERT_EQ(rectangles.gameCallCount, 2U);
    EXPECT_EQ(rectangles.gameCalls[0].callDesc.skyIdentity[0], 0x11U);
    EXPECT_EQ(rectangles.gameCalls[0].callDesc.skyIdentity[1], 0x22U);
    EXPECT_EQ(rectangles.gameCalls[0].callDesc.background, 1);
    // The second rectangle has no sky identity registered and carries 0.
    EXPECT_EQ(rectangles.gameCalls[1].callDesc.skyIdentity[0], 0U);
    EXPECT_FALSE(f.state.backgroundActive);
}

TEST(ConsoleMemorySnapshot, DumpsOneByteLessThanEightMebibytes) {
    Console c;
    // This byte sits at the last offset inside the dump.
    c.ram[0x7FFFFE] = 0x42;
    zentro_test::TempDir dir;
    const std::string path = (dir / "ram.bin").string();
    ASSERT_TRUE(c.state.dumpRDRAM(path));
    // The file holds 0x7FFFFF bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 0x7FFFFFU);
    // Writing into a directory that does not exist makes the dump return false.
    EXPECT_FALSE(c.state.dumpRDRAM((dir / "missing" / "ram.bin").string()));
}

} // namespace

namespace {

// Every command of the extended set, each driven through a display list after the set is
// enabled on opcode 0x64: its words, what the row needs first, and the field it changes. A
// segment write after the command's words shows that the command consumed exactly its words.
TEST(ExtendedCommands, EachCommandChangesItsField) {
    constexpr uint8_t kOpcode = 0x64;
    // E builds an extended command on opcode 0x64 with its index and second word; W builds a
    // follow-on word pair as it lies in the list.
    auto E = [](uint32_t index, uint32_t w1 = 0) { return dl::extended::command(kOpcode, index, w1); };
    auto W = [](uint32_t w0, uint32_t w1) { return dl::Command{w0, w1}; };
    // Packs two signed halves into a word, high first, so halves(-4, 8) is 0xFFFC0008.
    auto halves = [](int16_t high, int16_t low) { return (uint32_t(uint16_t(high)) << 16) | uint16_t(low); };
    using namespace dl::rdpcmd;
    // Rows that draw or touch the scissor start with this colour image and scissor.
    const std::vector<dl::Command> image = {setColorImage(0, 2, 320, 0x100000), setScissor(0, 0, 0, 1280, 960)};
    // Appends b to a copy of a, leaving both arguments unchanged.
    auto with = [&](std::vector<dl::Command> a, const std::vector<dl::Command>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Each row's check lambda captures these pointers by reference; the loop rebinds them to the
    // current row's console before the check runs.
    RDP* rdp = nullptr;
    RSP* rsp = nullptr;
    State* state = nullptr;
    Family* family = nullptr;
    // Diagonal 2, 3, 4 and a last row 5, 6, 7, so each float matrix check reads a distinct value:
    // [3][1] is 6 and [2][2] is 4.
    const float floats[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}};
    // Matrix group fields: push (bit 0), position mode 2 (bits 3-4), editable (bit 19).
    const uint32_t groupFields = 1U | (2U << 3) | (1U << 19);

    const struct Row {
        uint32_t index;
        const char* name;
        std::vector<dl::Command> before;
        std::vector<dl::Command> words;
        std::function<void()> check;
    } rows[] = {
        {0, "no-op", {}, {E(0, 0x1234)}, [&] { EXPECT_EQ(family->data().rectPositions.size(), 0U); }},
        {1, "print", {}, {E(1, 0x1234)}, [&] { EXPECT_EQ(family->data().rectPositions.size(), 0U); }},
        {2, "texture rectangle with origins", image,
         {E(2, 1024U << 15), W(halves(40, 40), halves(168, 168)), W(0, halves(1024, 1024))},
         [&] {
             // The second word 1024 << 15 gives left origin 0 and right origin 1024.
             EXPECT_EQ(state->drawCall.rectLeftOrigin, 0);
             EXPECT_EQ(state->drawCall.rectRightOrigin, 1024);
             // The rectangle was drawn as two triangles of twelve floats each.
             EXPECT_EQ(family->data().rectPositions.size(), 24U); // two triangles
         }},
        {3, "fill rectangle with origins", with(image, {setOtherMode(0x300000, 0)}),
         {E(3, 2048U | (100U << 12)), W(halves(0, 0), halves(40, 40))},
         [&] {
             // The low 12 bits give the left origin 2048 and the bits from 12 up give the right
             // origin 100.
             EXPECT_EQ(state->drawCall.rectLeftOrigin, 2048);
             EXPECT_EQ(state->drawCall.rectRightOrigin, 100);
         }},
        {4, "viewport with origin", {}, {E(4, 0x300), W(0, 0x1100)},
         [&] {
             // The origin comes from the command's second word and the viewport from 0x1100, read
             // through the following pair.
             EXPECT_EQ(rsp->viewportOrigins[0], 0x300);
             // The fixture's first viewport half, 640, gives a scale x of 160.
             EXPECT_FLOAT_EQ(rsp->viewportStack[0].scale.x, 160.0f);
         }},
        {5, "scissor with origins", image, {E(5, 1U | (512U << 2) | (700U << 14)), W(halves(8, 12), halves(400, 300))},
         [&] {
             // The word 1 | 512 << 2 | 700 << 14 holds the mode in the low two bits, the left
             // origin from bit 2 and the right origin from bit 14.
             EXPECT_EQ(rdp->scissorMode(), 1);
             EXPECT_EQ(rdp->scissorLeftOrigin(), 512);
             EXPECT_EQ(rdp->scissorRightOrigin(), 700);
             EXPECT_EQ(rdp->scissor().uly, 12);
         }},
        {6, "rectangle alignment", {}, {E(6, 5U | (6U << 12)), W(halves(-4, 8), halves(12, -16))},
         [&] {
             // The origins come from 5 | 6 << 12; the offsets are signed halves in the order left,
             // top, right, bottom.
             EXPECT_EQ(rdp->rectAlignment.leftOrigin, 5);
             EXPECT_EQ(rdp->rectAlignment.rightOrigin, 6);
             EXPECT_EQ(rdp->rectAlignment.leftOffset, -4);
             EXPECT_EQ(rdp->rectAlignment.topOffset, 8);
             EXPECT_EQ(rdp->rectAlignment.rightOffset, 12);
             EXPECT_EQ(rdp->rectAlignment.bottomOffset, -16);
         }},
        {7, "viewport alignment", {}, {E(7, 0x123), W(halves(-8, 4), 0)},
         [&] {
             // The origin 0x123 comes from the command's word; the high half of the next word
             // gives x offset -8 and the low half y offset 4.
             EXPECT_EQ(rsp->viewportOrigin, 0x123);
             EXPECT_EQ(rsp->viewportOffsetX, -8);
             EXPECT_EQ(rsp->viewportOffsetY, 4);
         }},
        {8, "scissor alignment", {}, {E(8, 7U | (9U << 12)), W(halves(1, 2), halves(3, 4)), W(0xFFFF0010, 0x0020FFFF)},
         [&] {
             // Three words: origins, then offsets left 1 to bottom 4, then bounds whose halves
             // give left 65535, top 0x10, right 0x20 and bottom 65535.
             const ExtendedAlignment& a = rdp->scissorAlignment;
             EXPECT_EQ(a.leftOrigin, 7);
             EXPECT_EQ(a.rightOrigin, 9);
             EXPECT_EQ(a.leftOffset, 1);
             EXPECT_EQ(a.bottomOffset, 4);
             EXPECT_EQ(a.leftBound, 65535);
             EXPECT_EQ(a.topBound, 0x10);
             EXPECT_EQ(a.rightBound, 0x20);
             EXPECT_EQ(a.bottomBound, 65535);
         }},
        {9, "refresh rate", {}, {E(9, 50)}, [&] { EXPECT_EQ(state->extended.refreshRate, 50); }},
        {10, "vertex depth test", {dl::f3dex2::vtx(0x2000, 8, 0)}, {E(10, 3)},
         [&] {
             // Command 10 on slot 3 starts the test in state 1 and keeps slot 3's draw index; row
             // 11 shows command 11 moves the state to 2.
             EXPECT_EQ(state->drawCall.vertexTestZ, 1);
             EXPECT_EQ(state->drawCall.vertexTestZIndex, rsp->vertexIndices[3]);
         }},
        {11, "end of the vertex depth test", {dl::f3dex2::vtx(0x2000, 8, 0), E(10, 3)}, {E(11)},
         [&] { EXPECT_EQ(state->drawCall.vertexTestZ, 2); }},
        {12, "matrix group", {}, {E(12, 0xABCD), W(groupFields, 0)},
         [&] {
             // groupFields pushes, so the stack grows to 2, and its position mode 2 sits at bits 3
             // and 4.
             EXPECT_EQ(rsp->worldGroupStackSize, 2);
             EXPECT_EQ(rsp->worldGroupStack[1].matrixId, 0xABCDU);
             EXPECT_EQ(rsp->worldGroupStack[1].positionInterpolation, 2);
         }},
        {13, "pop of matrix groups", {E(12, 0xABCD), W(groupFields, 0)}, {E(13, 1)},
         [&] { EXPECT_EQ(rsp->worldGroupStackSize, 1); }},
        {14, "forced 2D upscaling", {}, {E(14, 1)}, [&] { EXPECT_EQ(rdp->extendedFlags & 1U, 1U); }},
        {15, "forced true bilinear filter", {}, {E(15, 2)}, [&] { EXPECT_EQ((rdp->extendedFlags >> 1) & 3U, 2U); }},
        {16, "forced LOD scaling", {}, {E(16, 1)}, [&] { EXPECT_EQ(rdp->extendedFlags & 8U, 8U); }},
        {17, "forced branches", {}, {E(17, 1)}, [&] { EXPECT_TRUE(rsp->forceBranch); }},
        {18, "render to RAM", {}, {E(18, 1)}, [&] { EXPECT_EQ(state->extended.renderToRAM, 1); }},
        {19, "group edit by address",
         {E(12, 0x77), W(groupFields, 0), dl::f3dex2::mtx(0x1000, 0x2), dl::f3dex2::vtx(0x2000, 3, 0)},
         {E(19, 0x1000), W((3U << 3) | (1U << 19), 0)},
         [&] {
             // The group is pushed, the matrix at 0x1000 loaded and three vertices placed before
             // command 19 edits the group found by that matrix address.
             const DrawData& data = family->data();
             ASSERT_FALSE(data.worldTransformGroups.empty());
             const uint32_t group = data.worldTransformGroups.back();
             ASSERT_LT(group, data.transformGroups.size());
             // The edit word sets position mode 3 at bits 3 and 4, seen in the group the last
             // world vertex refers to.
             EXPECT_EQ(data.transformGroups[group].positionInterpolation, 3);
         }},
        {20, "extended vertices", {}, {E(20, (2U << 8) | 0U), W(0, 0x4000)},
         [&] { EXPECT_EQ(family->data().worldIndices.size(), 2U); }},
        {21, "viewport push", {}, {E(21)}, [&] { EXPECT_EQ(rsp->viewportStackSize, 2); }},
        {22, "viewport pop", {E(21)}, {E(22)}, [&] { EXPECT_EQ(rsp->viewportStackSize, 1); }},
        {23, "scissor push", {}, {E(23)}, [&] { EXPECT_EQ(rdp->depths[RDP::Scissor], 2); }},
        {24, "scissor pop", {setScissor(0, 0, 0, 400, 400), E(23), setScissor(0, 0, 0, 40, 40)}, {E(24)},
         [&] {
             // The pop restores the 400 scissor pushed before the 40 one.
             EXPECT_EQ(rdp->depths[RDP::Scissor], 1);
             EXPECT_EQ(rdp->scissor().lrx, 400);
         }},
        {25, "other mode push", {}, {E(25)}, [&] { EXPECT_EQ(rsp->otherModeStackSize, 2); }},
        {26, "other mode pop", {setOtherMode(0x100000, 0), E(25), setOtherMode(0x300000, 0)}, {E(26)},
         [&] {
             EXPECT_EQ(rsp->otherModeStackSize, 1);
             // The pop restores 0x100000 in bits 20 and 21, the value before the push.
             EXPECT_EQ(rdp->otherModeH & 0x300000U, 0x100000U);
         }},
        {27, "combiner push", {}, {E(27)}, [&] { EXPECT_EQ(rdp->depths[RDP::Combine], 2); }},
        {28, "combiner pop", {setCombine(0x111111, 0x22222222), E(27), setCombine(0x333333, 0x44444444)}, {E(28)},
         [&] { EXPECT_EQ(rdp->combine(), 0x22222222FC111111ULL); }}, // the command words as they lie in RAM
        {29, "projection push", {}, {E(29)}, [&] { EXPECT_EQ(rsp->projectionStackSize, 2); }},
        {30, "projection pop", {E(29)}, {E(30)}, [&] { EXPECT_EQ(rsp->projectionStackSize, 1); }},
        {31, "environment colour push", {}, {E(31)}, [&] { EXPECT_EQ(rdp->depths[RDP::EnvColor], 2); }},
        {32, "environment colour pop", {setEnvColor(0xFF000000), E(31), setEnvColor(0x00FF0000)}, {E(32)},
         [&] { EXPECT_FLOAT_EQ(rdp->envColor().x, 1.0f); }},
        {33, "blend colour push", {}, {E(33)}, [&] { EXPECT_EQ(rdp->depths[RDP::BlendColor], 2); }},
        {34, "blend colour pop", {setBlendColor(0x00FF0000), E(33), setBlendColor(0)}, {E(34)},
         [&] { EXPECT_FLOAT_EQ(rdp->blendColor().y, 1.0f); }},
        {35, "fog colour push", {}, {E(35)}, [&] { EXPECT_EQ(rdp->depths[RDP::FogColor], 2); }},
        {36, "fog colour pop", {setFogColor(0x0000FF00), E(35), setFogColor(0)}, {E(36)},
         [&] { EXPECT_FLOAT_EQ(rdp->fogColor().z, 1.0f); }},
        {37, "fill colour push", {}, {E(37)}, [&] { EXPECT_EQ(rdp->depths[RDP::FillColor], 2); }},
        {38, "fill colour pop", {setFillColor(0x12345678), E(37), setFillColor(0)}, {E(38)},
         [&] { EXPECT_EQ(rdp->fillColor(), 0x12345678U); }},
        {39, "primitive colour push", {}, {E(39)}, [&] { EXPECT_EQ(rdp->depths[RDP::PrimColor], 2); }},
        {40, "primitive colour pop", {setPrimColor(0, 0, 0x000000FF), E(39), setPrimColor(0, 0, 0)}, {E(40)},
         [&] { EXPECT_FLOAT_EQ(rdp->primColor().w, 1.0f); }},
        {41, "geometry mode push", {}, {E(41)}, [&] { EXPECT_EQ(rsp->geometryModeStackSize, 2); }},
        {42, "geometry mode pop",
         {dl::f3dex2::geometryMode(0xFFFFFF, 0x00020000), E(41), dl::f3dex2::geometryMode(0xFFFFFF, 0)}, {E(42)},
         [&] {
             // The pop restores the mode with 0x00020000 set, from before the clearing command.
             EXPECT_EQ(rsp->geometryModeStackSize, 1);
             EXPECT_EQ(rsp->geometryMode() & 0x00020000U, 0x00020000U);
         }},
        {43, "dither noise strength", {}, {E(43, 512)}, [&] { EXPECT_FLOAT_EQ(state->extended.ditherNoiseStrength, 0.5f); }},
        {44, "extended RAM", {}, {E(44, 1)}, [&] { EXPECT_TRUE(state->extended.extendedRDRAM); }},
        {45, "float projection matrix", {}, {E(45, 0x5000)}, [&] { EXPECT_FLOAT_EQ(rsp->projMatrixFloat[3][1], 6.0f); }},
        {46, "float view matrix", {}, {E(46, 0x5000)}, [&] { EXPECT_FLOAT_EQ(rsp->viewMatrixFloat[2][2], 4.0f); }},
        {47, "near clipping off", {}, {E(47, 0)}, [&] { EXPECT_TRUE(rsp->noN); }},
        {48, "float matrix", {}, {E(48, 0x2), W(0, 0x5000)}, [&] { EXPECT_EQ(rsp->modelViewStackSize, 2); }},
        {49, "vertex segment", {}, {E(49, 1U | (1U << 1)), W(0x6000, 0x7000)},
         [&] {
             // The second word's bits select segment 1, enable it, and the next pair gives its
             // address 0x6000 and reference address 0x7000.
             EXPECT_TRUE(rsp->vertexSegmentEnabled[1]);
             EXPECT_EQ(rsp->vertexSegmentAddresses[1], 0x6000U);
             EXPECT_EQ(rsp->vertexSegmentReferenceAddresses[1], 0x7000U);
         }},
        {50, "texture coordinate wrap point (10.2)", {}, {E(50, halves(300, -2))},
         [&] {
             // The halves are 10.2 fixed point: 300 / 4 is 75 and -2 / 4 is -0.5.
             EXPECT_FLOAT_EQ(state->extended.texcoordWrapPoint[0], 75.0f);
             EXPECT_FLOAT_EQ(state->extended.texcoordWrapPoint[1], -0.5f);
         }},
        {51, "rectangle aspect", {}, {E(51, 2)}, [&] { EXPECT_EQ(rdp->rectAspect, 2); }},
    };
    // One row per command index, so the set's command count must match the rows.
    ASSERT_EQ(std::size(rows), size_t(GBI_EXTENDED::kCommandCount));
    uint32_t expected = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.index) + " " + row.name);
        // Rows run in index order from 0 with no gap or repeat.
        ASSERT_EQ(row.index, expected++);
        Family f("F3DEX2_FIFO_2_08");
        // Float matrix rows read from 0x5000 and the extended-vertex row from 0x4000.
        dl::placeFloatMatrix(f.ram.data(), 0x5000, floats);
        // 24 halves at 0x4000 for the extended-vertex row, which loads two vertices from that
        // address.
        f.placeHalves(0x4000, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        family = &f;
        state = &f.state;
        rdp = f.state.rdp.get();
        rsp = f.state.rsp.get();
        // The set is enabled before the row's setup, so setup commands may themselves be extended
        // commands.
        std::vector<dl::Command> list = {dl::extended::control(0xE0, 1, kOpcode)};
        list.insert(list.end(), row.before.begin(), row.before.end());
        list.insert(list.end(), row.words.begin(), row.words.end());
        // Segment 15 is written after the command's words: a command taking too few words runs a
        // leftover word as a command, and one taking too many swallows this write, which the check
        // below catches.
        list.push_back(dl::f3dex2::segment(15, 0x1230));
        f.runList(list);
        EXPECT_EQ(rsp->segments[15], 0x1230U) << "the list went on after the command's words";
        // The row's own check runs after the list has finished.
        row.check();
    }
}

// The depth branch (0x04 in F3DEX2, half 1 carrying the target): taken when the slot's vertex
// lies nearer than the depth or when branches are forced; slots past the 256 of the vertex
// buffer are refused, even forced.
TEST(F3DEX2Commands, DepthBranchFollowsTheSlotsDepthAndRefusesSlotsPast255) {
    const struct {
        const char* name;
        uint32_t slot;
        uint32_t depth;
        bool forced;
        bool taken;
    } cases[] = {
        {"vertex in front of the depth", 0, 0xFFFFFFFFU, false, true},
        {"vertex behind the depth", 0, 0, false, false},
        {"forced", 0, 0, true, true},
        {"last slot, forced", 255, 0, true, true},
        {"slot 256, forced", 256, 0xFFFFFFFFU, true, false},
        {"slot 2047, forced", 2047, 0xFFFFFFFFU, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Family f("F3DEX2_FIFO_2_08");
        // The branch target writes segment 9 and ends.
        f.writer(0x13000).put({dl::f3dex2::segment(9, 0x99), dl::f3dex2::endDl()});
        // Matrices, viewport and eight vertices give the slots a depth to compare; command 17 sets
        // or clears forced branches; half 1 carries the target 0x13000.
        f.runList({dl::f3dex2::mtx(0x1000, 0x4 | 0x2), dl::f3dex2::mtx(0x1000, 0x2), dl::f3dex2::viewport(0x1100),
                   dl::f3dex2::vtx(0x2000, 8, 0), dl::extended::control(0xE0, 1, 0x64),
                   dl::extended::command(0x64, 17, c.forced ? 1 : 0), dl::f3dex2::rdpHalf1(0x13000),
                   dl::op(0x04, dl::bits(c.slot, 1, 11), c.depth), dl::f3dex2::segment(10, 0xAA)});
        // A taken branch does not return: 0x13000's end finishes the run, so segment 9 is set and
        // segment 10 is not.
        EXPECT_EQ(f.state.rsp->segments[9], c.taken ? 0x99U : 0U);
        // The slot field is 11 bits wide, so 256 and 2047 can be encoded but are refused even when
        // forced.
        EXPECT_EQ(f.state.rsp->segments[10], c.taken ? 0U : 0xAAU);
    }
}

} // namespace

namespace {

// Each family's command table written out here, every opcode with its handler, compared with
// the table the manager builds: a missing entry, an extra one or another handler at an opcode
// fails, and so does a reset hook other than the family's.
struct Entry {
    uint32_t opcode;
    GBIFunction handler;
    const char* name;
};
// Expands to two initialisers, the handler pointer and its stringified name, so each Entry's
// handler and name stay in step.
#define HANDLER(space, function) &space::function, #space "::" #function

using Table = std::vector<Entry>;

// Later entries of an opcode replace earlier ones; a null handler empties the opcode.
Table with(Table base, const Table& changes) {
    for (const Entry& change : changes) {
        // Removing earlier entries first keeps each opcode once, which the duplicate check in the
        // table test depends on.
        std::erase_if(base, [&](const Entry& e) { return e.opcode == change.opcode; });
        base.push_back(change);
    }
    // Null entries are dropped only after all changes, so a null change empties the opcode even
    // when the base had a handler there.
    std::erase_if(base, [](const Entry& e) { return e.handler == nullptr; });
    return base;
}

// The raster-processor commands: high-level opcode, raw id, and the handler of each numbering.
struct RasterRow {
    uint32_t opcode;
    uint32_t raw;
    GBIFunction highLevel;
    const char* highLevelName;
    GBIFunction rawHandler;
    const char* rawName;
};
// Each high-level opcode is its raw id plus 0xC0; only the two texture rectangles have a different
// handler in raw numbering, and 0xF1 and 0x31 have no row.
const RasterRow kRasterRows[] = {
    {0xE4, 0x24, HANDLER(GBI_RDP, texrect), HANDLER(GBI_RDP, texrectLLE)},
    {0xE5, 0x25, HANDLER(GBI_RDP, texrectFlip), HANDLER(GBI_RDP, texrectFlipLLE)},
    {0xE6, 0x26, HANDLER(GBI_RDP, loadSync), HANDLER(GBI_RDP, loadSync)},
    {0xE7, 0x27, HANDLER(GBI_RDP, pipeSync), HANDLER(GBI_RDP, pipeSync)},
    {0xE8, 0x28, HANDLER(GBI_RDP, tileSync), HANDLER(GBI_RDP, tileSync)},
    {0xE9, 0x29, HANDLER(GBI_RDP, fullSync), HANDLER(GBI_RDP, fullSync)},
    {0xEA, 0x2A, HANDLER(GBI_RDP, setKeyGB), HANDLER(GBI_RDP, setKeyGB)},
    {0xEB, 0x2B, HANDLER(GBI_RDP, setKeyR), HANDLER(GBI_RDP, setKeyR)},
    {0xEC, 0x2C, HANDLER(GBI_RDP, setConvert), HANDLER(GBI_RDP, setConvert)},
    {0xED, 0x2D, HANDLER(GBI_RDP, setScissor), HANDLER(GBI_RDP, setScissor)},
    {0xEE, 0x2E, HANDLER(GBI_RDP, setPrimDepth), HANDLER(GBI_RDP, setPrimDepth)},
    {0xEF, 0x2F, HANDLER(GBI_RDP, setOtherMode), HANDLER(GBI_RDP, setOtherMode)},
    {0xF0, 0x30, HANDLER(GBI_RDP, loadTLUT), HANDLER(GBI_RDP, loadTLUT)},
    {0xF2, 0x32, HANDLER(GBI_RDP, setTileSize), HANDLER(GBI_RDP, setTileSize)},
    {0xF3, 0x33, HANDLER(GBI_RDP, loadBlock), HANDLER(GBI_RDP, loadBlock)},
    {0xF4, 0x34, HANDLER(GBI_RDP, loadTile), HANDLER(GBI_RDP, loadTile)},
    {0xF5, 0x35, HANDLER(GBI_RDP, setTile), HANDLER(GBI_RDP, setTile)},
    {0xF6, 0x36, HANDLER(GBI_RDP, fillRect), HANDLER(GBI_RDP, fillRect)},
    {0xF7, 0x37, HANDLER(GBI_RDP, setFillColor), HANDLER(GBI_RDP, setFillColor)},
    {0xF8, 0x38, HANDLER(GBI_RDP, setFogColor), HANDLER(GBI_RDP, setFogColor)},
    {0xF9, 0x39, HANDLER(GBI_RDP, setBlendColor), HANDLER(GBI_RDP, setBlendColor)},
    {0xFA, 0x3A, HANDLER(GBI_RDP, setPrimColor), HANDLER(GBI_RDP, setPrimColor)},
    {0xFB, 0x3B, HANDLER(GBI_RDP, setEnvColor), HANDLER(GBI_RDP, setEnvColor)},
    {0xFC, 0x3C, HANDLER(GBI_RDP, setCombine), HANDLER(GBI_RDP, setCombine)},
    {0xFD, 0x3D, HANDLER(GBI_RDP, setTextureImage), HANDLER(GBI_RDP, setTextureImage)},
    {0xFE, 0x3E, HANDLER(GBI_RDP, setDepthImage), HANDLER(GBI_RDP, setDepthImage)},
    {0xFF, 0x3F, HANDLER(GBI_RDP, setColorImage), HANDLER(GBI_RDP, setColorImage)},
};

Table rasterHighLevel() {
    // Opcode 0 is a no-op in the high-level numbering; each raster row then adds its high-level
    // opcode.
    Table table = {{0x00, HANDLER(GBI_RDP, noOp)}};
    for (const RasterRow& row : kRasterRows) {
        table.push_back({row.opcode, row.highLevel, row.highLevelName});
    }
    return table;
}

Table rasterRaw() {
    Table table = {{0x00, HANDLER(GBI_RDP, noOp)}};
    // Raw ids 0x08 to 0x0F, eight of them, all go to the triangle handler.
    for (uint32_t id = 0x08; id <= 0x0F; ++id) {
        table.push_back({id, HANDLER(GBI_RDP, tri)});
    }
    for (const RasterRow& row : kRasterRows) {
        // Raw rows use the raw id and, for the texture rectangles, the raw handlers.
        table.push_back({row.raw, row.rawHandler, row.rawName});
    }
    return table;
}

Table f3d() {
    // F3D starts from the raster table and replaces the image setters at 0xFD to 0xFF with its own
    // versions.
    return with(rasterHighLevel(), {
                                       {0x00, HANDLER(GBI_EXTENDED, noOpHook)},
                                       {0x01, HANDLER(GBI_F3D, matrix)},
                                       {0x03, HANDLER(GBI_F3D, moveMem)},
                                       {0x04, HANDLER(GBI_F3D, vertex)},
                                       {0x06, HANDLER(GBI_F3D, runDl)},
                                       {0x09, HANDLER(GBI_F3D, sprite2DBase)},
                                       {0xB3, HANDLER(GBI_F3D, rdpHalf2)},
                                       {0xB4, HANDLER(GBI_F3D, rdpHalf1)},
                                       {0xB5, HANDLER(GBI_F3D, quad)},
                                       {0xB6, HANDLER(GBI_F3D, clearGeometryMode)},
                                       {0xB7, HANDLER(GBI_F3D, setGeometryMode)},
                                       {0xB8, HANDLER(GBI_F3D, endDl)},
                                       {0xB9, HANDLER(GBI_F3D, setOtherModeL)},
                                       {0xBA, HANDLER(GBI_F3D, setOtherModeH)},
                                       {0xBB, HANDLER(GBI_F3D, texture)},
                                       {0xBC, HANDLER(GBI_F3D, moveWord)},
                                       {0xBD, HANDLER(GBI_F3D, popMatrix)},
                                       {0xBE, HANDLER(GBI_F3D, cullDl)},
                                       {0xBF, HANDLER(GBI_F3D, tri1)},
                                       {0xC0, HANDLER(GBI_RDP, noOp)},
                                       {0xFD, HANDLER(GBI_F3D, setTextureImage)},
                                       {0xFE, HANDLER(GBI_F3D, setDepthImage)},
                                       {0xFF, HANDLER(GBI_F3D, setColorImage)},
                                   });
}

Table f3dex2() {
    // F3DEX2 also starts from the raster table; its 0xEF entry replaces the raster setOtherMode
    // with the family's own.
    return with(rasterHighLevel(), {
                                       {0x00, HANDLER(GBI_RDP, noOp)},
                                       {0x01, HANDLER(GBI_F3DEX2, vertex)},
                                       {0x02, HANDLER(GBI_F3DEX, modifyVertex)},
                                       {0x03, HANDLER(GBI_F3DEX, cullDl)},
                                       {0x04, HANDLER(GBI_F3DEX, branchZ)},
                                       {0x05, HANDLER(GBI_F3DEX2, tri1)},
                                       {0x06, HANDLER(GBI_F3DEX2, tri2)},
                                       {0x07, HANDLER(GBI_F3DEX2, quad)},
                                       {0x08, HANDLER(GBI_F3DEX2, line3D)},
                                       {0xD5, HANDLER(GBI_F3DEX2, special1)},
                                       {0xD6, HANDLER(GBI_F3DEX2, dmaIO)},
                                       {0xD7, HANDLER(GBI_F3DEX2, texture)},
                                       {0xD8, HANDLER(GBI_F3DEX2, popMatrix)},
                                       {0xD9, HANDLER(GBI_F3DEX2, geometryMode)},
                                       {0xDA, HANDLER(GBI_F3DEX2, matrix)},
                                       {0xDB, HANDLER(GBI_F3DEX2, moveWord)},
                                       {0xDC, HANDLER(GBI_F3DEX2, moveMem)},
                                       {0xDD, HANDLER(GBI_F3DEX, loadUCode)},
                                       {0xDE, HANDLER(GBI_F3D, runDl)},
                                       {0xDF, HANDLER(GBI_F3D, endDl)},
                                       {0xE0, HANDLER(GBI_EXTENDED, noOpHook)},
                                       {0xE1, HANDLER(GBI_F3D, rdpHalf1)},
                                       {0xE2, HANDLER(GBI_F3DEX2, setOtherModeL)},
                                       {0xE3, HANDLER(GBI_F3DEX2, setOtherModeH)},
                                       {0xEF, HANDLER(GBI_F3DEX2, setOtherMode)},
                                       {0xF1, HANDLER(GBI_F3D, rdpHalf2)},
                                       {0xFD, HANDLER(GBI_F3D, setTextureImage)},
                                       {0xFE, HANDLER(GBI_F3D, setDepthImage)},
                                       {0xFF, HANDLER(GBI_F3D, setColorImage)},
                                   });
}

// reset and resetFromLoad are the hooks the built table must hold; null means the built table must
// hold none.
struct FamilyTable {
    const char* family;
    const char* record; // a build of the family, or null for the raw table
    Table table;
    GBIResetFunction reset;
    GBIResetFunction resetFromLoad;
};

std::vector<FamilyTable> expectedTables() {
    // Each family builds on the F3D, F3DEX2 or raster table through with(); the raw RDP row has no
    // record and is checked against the manager's raster table.
    return {
        {"F3D", "F3D_SDK_E", f3d(), GBI_F3D::reset, nullptr},
        {"F3DGOLDEN", "F3D_GOLDEN",
         with(f3d(), {{0xB1, HANDLER(GBI_F3DGOLDEN, triX)}, {0xBD, HANDLER(GBI_F3D, moveWord)}}), GBI_F3D::reset,
         nullptr},
        {"F3DPD", "F3D_PD",
         with(f3d(), {{0x04, HANDLER(GBI_F3DPD, vertex)},
                      {0x07, HANDLER(GBI_F3DPD, vertexColor)},
                      {0xB1, HANDLER(GBI_F3DGOLDEN, triX)}}),
         GBI_F3D::reset, nullptr},
        {"F3DWAVE", "F3D_WAVE",
         with(f3d(), {{0x04, HANDLER(GBI_F3DWAVE, vertex)},
                      {0xB1, HANDLER(GBI_F3DWAVE, tri2)},
                      {0xB2, HANDLER(GBI_F3D, rdpHalf2)},
                      {0xB3, HANDLER(GBI_F3D, rdpHalf1)},
                      {0xB4, nullptr, "none"},
                      {0xB5, HANDLER(GBI_F3DWAVE, quad)},
                      {0xBF, HANDLER(GBI_F3DWAVE, tri1)}}),
         GBI_F3D::reset, nullptr},
        {"F3DEX", "F3DEX_1_23",
         with(f3d(), {{0x04, HANDLER(GBI_F3DEX, vertex)},
                      {0xAF, HANDLER(GBI_F3DEX, loadUCode)},
                      {0xB0, HANDLER(GBI_F3DEX, branchZ)},
                      {0xB1, HANDLER(GBI_F3DEX, tri2)},
                      {0xB2, HANDLER(GBI_F3DEX, modifyVertex)},
                      {0xB5, HANDLER(GBI_F3DEX, quad)},
                      {0xBE, HANDLER(GBI_F3DEX, cullDl)},
                      {0xBF, HANDLER(GBI_F3DEX, tri1)}}),
         GBI_F3D::reset, GBI_F3D::reset},
        {"F3DEX2", "F3DEX2_FIFO_2_08", f3dex2(), GBI_F3DEX2::reset, GBI_F3DEX2::reset},
        {"F3DZEX2", "F3DZEX2_NON_FIFO_2_08J", with(f3dex2(), {{0x04, HANDLER(GBI_F3DZEX2, branchW)}}),
         GBI_F3DEX2::reset, GBI_F3DEX2::reset},
        {"L3DEX2", "L3DEX2_FIFO_2_08", with(f3dex2(), {{0x08, HANDLER(GBI_L3DEX2, line3D)}}), GBI_F3DEX2::reset,
         GBI_F3DEX2::reset},
        {"S2DEX", "S2DEX_1_07",
         with(rasterHighLevel(), {{0x00, HANDLER(GBI_EXTENDED, noOpHook)},
                                  {0x01, HANDLER(GBI_S2DEX, bg1Cyc)},
                                  {0x02, HANDLER(GBI_S2DEX, bgCopy)},
                                  {0x06, HANDLER(GBI_F3D, runDl)},
                                  {0xAF, HANDLER(GBI_F3DEX, loadUCode)},
                                  {0xB1, HANDLER(GBI_S2DEX, objRenderMode)},
                                  {0xB3, HANDLER(GBI_F3D, rdpHalf2)},
                                  {0xB4, HANDLER(GBI_F3D, rdpHalf1)},
                                  {0xB8, HANDLER(GBI_F3D, endDl)},
                                  {0xB9, HANDLER(GBI_F3D, setOtherModeL)},
                                  {0xBA, HANDLER(GBI_F3D, setOtherModeH)},
                                  {0xBC, HANDLER(GBI_S2DEX, moveWord)},
                                  {0xC1, HANDLER(GBI_S2DEX, objLoadTxtr)},
                                  {0xC2, HANDLER(GBI_S2DEX, objLoadTxSprite)},
                                  {0xC3, HANDLER(GBI_S2DEX, objLoadTxRect)},
                                  {0xC4, HANDLER(GBI_S2DEX, objLoadTxRectR)},
                                  {0xE4, HANDLER(GBI_S2DEX, rdpHalf0)},
                                  {0xFD, HANDLER(GBI_F3D, setTextureImage)},
                                  {0xFE, HANDLER(GBI_F3D, setDepthImage)},
                                  {0xFF, HANDLER(GBI_F3D, setColorImage)}}),
         GBI_S2DEX::reset, nullptr},
        {"S2DEX2", "S2DEX2_FIFO_2_08",
         with(rasterHighLevel(), {{0x05, HANDLER(GBI_S2DEX, objLoadTxtr)},
                                  {0x06, HANDLER(GBI_S2DEX, objLoadTxSprite)},
                                  {0x07, HANDLER(GBI_S2DEX, objLoadTxRect)},
                                  {0x08, HANDLER(GBI_S2DEX, objLoadTxRectR)},
                                  {0x09, HANDLER(GBI_S2DEX, bg1Cyc)},
                                  {0x0A, HANDLER(GBI_S2DEX, bgCopy)},
                                  {0x0B, HANDLER(GBI_S2DEX, objRenderMode)},
                                  {0xDB, HANDLER(GBI_S2DEX2, moveWord)},
                                  {0xDD, HANDLER(GBI_F3DEX, loadUCode)},
                                  {0xDE, HANDLER(GBI_F3D, runDl)},
                                  {0xDF, HANDLER(GBI_F3D, endDl)},
                                  {0xE0, HANDLER(GBI_EXTENDED, noOpHook)},
                                  {0xE1, HANDLER(GBI_F3D, rdpHalf1)},
                                  {0xF1, HANDLER(GBI_F3D, rdpHalf2)},
                                  {0xE2, HANDLER(GBI_F3DEX2, setOtherModeL)},
                                  {0xE3, HANDLER(GBI_F3DEX2, setOtherModeH)},
                                  {0xEF, HANDLER(GBI_F3DEX2, setOtherMode)},
                                  {0xE4, HANDLER(GBI_S2DEX2, rdpHalf0)},
                                  {0xFD, HANDLER(GBI_F3D, setTextureImage)},
                                  {0xFE, HANDLER(GBI_F3D, setDepthImage)},
                                  {0xFF, HANDLER(GBI_F3D, setColorImage)}}),
         GBI_S2DEX2::reset, GBI_S2DEX2::resetFromLoad},
        {"raw RDP", nullptr, rasterRaw(), nullptr, nullptr},
    };
}
#undef HANDLER

// Formats an opcode as 0x followed by two hex digits; eight bytes leave room for values up to 0xFF
// and the terminator.
std::string hex(uint32_t opcode) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02X", opcode);
    return text;
}

TEST(CommandTables, EachFamilyHoldsExactlyTheHandlersItsTableLists) {
    const std::vector<FamilyTable> tables = expectedTables();
    // Names for the messages: every handler some table lists.
    std::map<GBIFunction, std::string> names;
    for (const FamilyTable& family : tables) {
        for (const Entry& e : family.table) {
            names.emplace(e.handler, e.name);
        }
    }
    auto nameOf = [&](GBIFunction f) -> std::string {
        if (f == nullptr) return "no handler";
        const auto found = names.find(f);
        return found != names.end() ? found->second : "a handler no table lists";
    };
    for (const FamilyTable& family : tables) {
        SCOPED_TRACE(family.family);
        Console console;
        const GBI* built = nullptr;
        // Families with a record are identified on a fresh console; the raw table comes from the
        // manager directly.
        if (family.record != nullptr) {
            console.identify(family.record);
            built = console.interpreter.hleGBI;
        } else {
            built = console.interpreter.gbiManager.getGBIForRDP();
        }
        ASSERT_NE(built, nullptr);
        // Opcodes a table does not list stay null, so the built table must leave them empty too.
        GBIFunction expected[256] = {};
        for (const Entry& e : family.table) {
            // Reports an opcode listed twice, which with() would otherwise have merged.
            ASSERT_EQ(expected[e.opcode], nullptr) << "the expected table lists " << hex(e.opcode) << " twice";
            expected[e.opcode] = e.handler;
        }
        // All 256 opcodes are compared, catching extra built entries as well as absent ones.
        for (uint32_t opcode = 0; opcode < 256; ++opcode) {
            EXPECT_EQ(built->map[opcode], expected[opcode])
                << hex(opcode) << ": built " << nameOf(built->map[opcode]) << ", listed " << nameOf(expected[opcode]);
        }
        // The reset hooks are compared as function pointers with the family's expected ones.
        EXPECT_EQ(built->resetFunction, family.reset);
        EXPECT_EQ(built->resetFromLoadFunction, family.resetFromLoad);
    }
}

// Under the sprite microcode the two other-mode commands reach the RDP: a texture-filter and a
// render-mode change take effect instead of being skipped.
TEST(CommandTables, SpriteMicrocodeOtherModeCommandsChangeTheRasterModes) {
    Family f("S2DEX_1_07");
    // The RSP keeps the other mode the commands edit and hands the whole words to the RDP.
    const RSP::OtherMode before = f.state.rsp->otherModeStack[f.state.rsp->otherModeStackSize - 1];
    const uint32_t highBefore = before.H, lowBefore = before.L;
    constexpr uint32_t kBilinear = 2U << 12;        // texture filter, bits 12-13
    constexpr uint32_t kRenderMode = 0x00552048U;   // render mode, bits 3-31
    // 0xBA writes 2 bits at shift 12 and 0xB9 writes 29 bits at shift 3; the shift is in bits 8
    // and up, the length in the low byte.
    f.runList({dl::op(0xBA, (12U << 8) | 2U, kBilinear), dl::op(0xB9, (3U << 8) | 29U, kRenderMode)}, dl::f3d::endDl());
    // Bits 12 and 13 are cleared and take the bilinear value; the rest of the high word is as
    // before.
    EXPECT_EQ(f.state.rdp->otherModeH, (highBefore & ~0x3000U) | kBilinear);
    // The low 3 bits are kept and bits 3 to 31 take the render mode.
    EXPECT_EQ(f.state.rdp->otherModeL, (lowBefore & 7U) | kRenderMode);
}

} // namespace
