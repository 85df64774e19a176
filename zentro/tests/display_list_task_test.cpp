// A whole synthetic graphics task through the interpreter: a depth clear through a 16-bit colour
// image, a lit F3DEX2 cube with a CI4 texture and its palette, HUD rectangles, then the sprite
// microcode loaded from the list for an unscaled and a scaled background. The workload it records
// is compared with a small golden dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "display_list_task.h"
#include "test_support.h"

namespace {

using namespace Zentro;
using zentro_test::Console;
namespace dl = quorix_test::dl;

using namespace zentro_test::task;

// Renders the workload as text: a header, then each framebuffer pair with its projections and
// their draw calls, then the draw data sizes, one line per call tile and the load counts. Every
// line passes through a 256-byte buffer, so snprintf would cut a longer line short.
std::string dumpWorkload(const Workload& work) {
    std::ostringstream out;
    char line[256];
    const DrawData& d = work.drawData;
    std::snprintf(line, sizeof(line), "pairs %u submitted %u calls %u\n", work.fbPairCount, work.fbPairSubmitted,
                  work.gameCallCount);
    out << line;
    for (uint32_t p = 0; p < work.fbPairCount; ++p) {
        const FramebufferPair& pair = work.fbPairs[p];
        std::snprintf(line, sizeof(line), "pair %u colour 0x%06X siz %u width %u depth 0x%06X reason %u flags %u\n", p,
                      pair.colorAddress, pair.colorSiz, pair.colorWidth, pair.depthAddress,
                      uint32_t(pair.submissionReason), uint32_t(pair.depthClearFlags));
        out << line;
        for (uint32_t j = 0; j < pair.projectionCount; ++j) {
            const Projection& projection = pair.projections[j];
            std::snprintf(line, sizeof(line), " projection %s %u calls %u\n", Projection::typeName(projection.type),
                          projection.transformIndex, projection.gameCallCount);
            out << line;
            for (uint32_t k = 0; k < projection.gameCallCount; ++k) {
                const DrawCall& call = projection.gameCalls[k].callDesc;
                std::snprintf(line, sizeof(line),
                              "  call %u tris %u cc %08X %08X om %08X %08X prim %.3f %.3f %.3f %.3f fill %08X "
                              "tiles %u+%u loads %u+%u tex %u/%u/%u\n",
                              call.uid, call.triangleCount, call.colorCombinerL, call.colorCombinerH, call.otherModeH,
                              call.otherModeL, call.primColor.x, call.primColor.y, call.primColor.z, call.primColor.w,
                              call.fillColor, call.tileIndex, call.tileCount, call.loadIndex, call.loadCount,
                              call.textureOn, call.textureTile, call.textureLevels);
                out << line;
            }
        }
    }
    std::snprintf(line, sizeof(line),
                  "vertices %zu indices %zu worlds %zu views %zu groups %zu lights %zu rect vertices %zu sprites %zu\n",
                  d.worldIndices.size(), d.faceIndices.size(), d.worldTransforms.size(), d.viewTransforms.size(),
                  d.transformGroups.size(), d.rspLights.size(), d.rectPositions.size() / 4, work.spriteCommands.size());
    out << line;
    for (size_t i = 0; i < d.callTiles.size(); ++i) {
        const DrawCallTile& tile = d.callTiles[i];
        std::snprintf(line, sizeof(line), "tile %zu fmt %u siz %u line %u tmem %u size %ux%u valid %u sampler %u\n", i,
                      tile.tile.fmt, tile.tile.siz, tile.tile.line, tile.tile.tmem, tile.sampleWidth,
                      tile.sampleHeight, tile.valid, d.rdpTiles[i].nativeSampler);
        out << line;
    }
    // Load operations are bucketed by their type value modulo 3 and printed in the order tile,
    // block, tlut.
    uint32_t counts[3] = {};
    for (const LoadOperation& op : d.loadOperations) {
        counts[uint32_t(op.type) % 3]++;
    }
    std::snprintf(line, sizeof(line), "loads tile %u block %u tlut %u\n", counts[0], counts[1], counts[2]);
    out << line;
    return out.str();
}

// Each run builds a fresh Console, so two runs share only the per-process segment registrations;
// the state is flushed and the current pair submitted with AllDisplayListsProcessed before the
// write workload is dumped.
std::string runTask(uint32_t hudColour) {
    Console c;
    writeTask(c, hudColour);
    c.run(kList);
    c.state.flush();
    c.state.submitFramebufferPair(FramebufferPair::FlushReason::AllDisplayListsProcessed);
    return dumpWorkload(c.work());
}

// The golden file is read from the ZENTRO_TEST_DATA directory; when it is missing, the failure
// message carries the dump this run produced, and otherwise the whole dump must match exactly.
TEST(DisplayListTask, RecordsTheGoldenWorkload) {
    const std::string dump = runTask(0xFF8040FF);
    std::string path = ZENTRO_TEST_DATA;
    path += "/display_list_task.txt";
    std::ifstream golden(path);
    ASSERT_TRUE(golden.good()) << "missing " << path << "; this run produced:\n" << dump;
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(dump, expected.str());
}

// The runs differ only in the HUD rectangle's primitive colour, so exactly one dump line may
// change; lines are compared in step, the second dump may have neither fewer nor more lines, and
// only its differing line is kept.
TEST(DisplayListTask, OneChangedColourChangesOnlyItsCall) {
    std::istringstream a(runTask(0xFF8040FF)), b(runTask(0x10204080));
    std::string lineA, lineB;
    std::vector<std::string> differences;
    while (std::getline(a, lineA)) {
        ASSERT_TRUE(std::getline(b, lineB));
        if (lineA != lineB) {
            differences.push_back(lineB);
        }
    }
    EXPECT_FALSE(std::getline(b, lineB));
    ASSERT_EQ(differences.size(), 1U);
    // The expected channels are the bytes of 0x10204080 over 255: 0x10 is 16/255 = 0.063, 0x20 is
    // 0.125, 0x40 is 0.251 and 0x80 is 0.502.
    EXPECT_NE(differences[0].find("prim 0.063 0.125 0.251 0.502"), std::string::npos) << differences[0];
}

} // namespace
