// The geometry processor's segments, matrix stacks, word writes into its matrices and transform
// groups, driven directly with synthetic matrices in a synthetic RAM image.
#include <gtest/gtest.h>

#include <vector>

#include "quorix_test/display_list_writer.h"
#include "zentro/rsp/rsp.h"
#include "zentro/state/state.h"

namespace {

using namespace Zentro;
namespace dl = quorix_test::dl;

// Row-major 4x4 identity, written into RAM as a fixed-point matrix.
constexpr float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// Members initialize in declaration order, so the RAM and the interrupt word exist before State is
// built over them, and rsp binds only after state.rsp exists.
struct Rsp {
    std::vector<uint8_t> ram = std::vector<uint8_t>(State::kRDRAMSize, 0);
    uint32_t miIntr = 0;
    State state{ram.data(), &miIntr, nullptr};
    RSP& rsp = *state.rsp;

    // F3DEX2-style masks: projection 4, load 2, push 1.
    Rsp() {
        // The tests spell their flags as these same bits, for example 0x2 | 0x1 for load plus
        // push.
        rsp.projectionMask = 0x4;
        rsp.loadMask = 0x2;
        rsp.pushMask = 0x1;
    }
    // Writes a fixed-point translation by x, held in row 3, at the given RAM address.
    void placeTranslation(uint32_t address, float x) {
        const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, 0, 0, 1}};
        dl::placeFixedMatrix(ram.data(), address, m);
    }
};

// Forty loads with push start from a stack of one. Push i = 30 fills slot 31, and pushes 31 to 39
// overwrite that top, leaving [31] = 39 and [30] = 29.
TEST(RSPMatrices, ModelViewPushOnAFullStackOverwritesTheTop) {
    Rsp t;
    for (int i = 0; i < 40; ++i) {
        t.placeTranslation(0x1000 + 64 * i, float(i));
        t.rsp.matrix(0x1000 + 64 * i, 0x2 | 0x1);
    }
    EXPECT_EQ(t.rsp.modelViewStackSize, 32);
    EXPECT_FLOAT_EQ(t.rsp.modelViewStack[31][3][0], 39.0f);
    EXPECT_FLOAT_EQ(t.rsp.modelViewStack[30][3][0], 29.0f);
    EXPECT_EQ(t.rsp.modelViewPhysicalAddresses[31], 0x1000U + 64 * 39);
    EXPECT_TRUE(t.rsp.modelViewProjChanged);

    // A projection load with the push bit does not push anything.
    t.rsp.matrix(0x1000, 0x4 | 0x2 | 0x1);
    // The projection stack keeps its single entry even with the push bit set.
    EXPECT_EQ(t.rsp.projectionStackSize, 1);
    EXPECT_TRUE(t.rsp.projectionChanged);
}

TEST(RSPMatrices, PopsNeverRemoveTheLastEntry) {
    const struct {
        int pushes;
        uint32_t pops;
        int32_t left;
    } cases[] = {{2, 5, 1}, {2, 0, 3}, {2, 1, 2}, {0, 3, 1}};
    // Cases are pushes, pops and the size left. Two pushes give 3, so popping 5 stops at 1 and
    // popping 0 leaves 3, while with no pushes any pop leaves 1.
    for (const auto& c : cases) {
        Rsp t;
        t.placeTranslation(0x1000, 1.0f);
        for (int i = 0; i < c.pushes; ++i) {
            t.rsp.matrix(0x1000, 0x2 | 0x1);
        }
        // Cleared so the check below sees only what popMatrix set. The flag is expected to be set
        // exactly when the size changed.
        t.rsp.modelViewProjChanged = false;
        t.rsp.popMatrix(c.pops);
        EXPECT_EQ(t.rsp.modelViewStackSize, c.left) << c.pushes << " " << c.pops;
        EXPECT_EQ(t.rsp.modelViewProjChanged, c.left != c.pushes + 1);
    }
}

TEST(RSPMatrices, ProjectionMultiplySplitsViewFromProjection) {
    Rsp t;
    dl::placeFixedMatrix(t.ram.data(), 0x1000, kIdentity);
    // Load the identity into both view and projection before multiplying into them.
    t.rsp.matrix(0x1000, 0x4 | 0x2); // load identity
    t.placeTranslation(0x1040, 5.0f);
    // A projection multiply without the load bit sends an affine matrix into the view, leaving the
    // projection unchanged.
    t.rsp.matrix(0x1040, 0x4); // affine camera move: view
    EXPECT_FLOAT_EQ(t.rsp.viewStack[0][3][0], 5.0f);
    EXPECT_FLOAT_EQ(t.rsp.projectionStack[0][3][0], 0.0f);
    const float perspective[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    dl::placeFixedMatrix(t.ram.data(), 0x1080, perspective);
    t.rsp.matrix(0x1080, 0x4);
    EXPECT_FLOAT_EQ(t.rsp.projectionStack[0][2][3], -1.0f);
    EXPECT_FLOAT_EQ(t.rsp.viewStack[0][2][3], 0.0f);
    EXPECT_FLOAT_EQ(t.rsp.viewProjStack[0][2][3], -1.0f);
    // With row vectors the product is P times V: P's row 2 (0, 0, -1, -1) combined with V's row 3
    // (5, 0, 0, 1) gives (-5, 0, -1, -1).
    EXPECT_FLOAT_EQ(t.rsp.viewProjStack[0][2][0], -5.0f); // the perspective applies first
}

TEST(RSPMatrices, InsertMatrixWritesHalvesOfTheAddressedMatrix) {
    Rsp t;
    // With a projection stack of one, the view-projection top addressed below is slot 0.
    t.rsp.projectionStackSize = 1;
    // Integer halves of row 2 (0x10), of the view-projection row 0 (0xFFC0), fraction halves of
    // row 2 (0x30).
    t.rsp.insertMatrix(0x10, 0x00030004);
    // Offset 0x10 writes the integer halves of row 2: 0x00030004 gives 3 and 4.
    EXPECT_FLOAT_EQ(t.rsp.modelViewProj[2][0], 3.0f);
    EXPECT_FLOAT_EQ(t.rsp.modelViewProj[2][1], 4.0f);
    EXPECT_TRUE(t.rsp.modelViewProjInserted);

    t.rsp.insertMatrix(0xFFC0, 0xFFFF0002);
    // The halves are signed, so 0xFFFF reads as -1.
    EXPECT_FLOAT_EQ(t.rsp.viewProjStack[0][0][0], -1.0f);
    EXPECT_FLOAT_EQ(t.rsp.viewProjStack[0][0][1], 2.0f);
    EXPECT_TRUE(t.rsp.projectionChanged);
    EXPECT_FALSE(t.rsp.invViewProjValid);

    t.rsp.insertMatrix(0x30, 0x80004000);
    // Offset 0x30 adds fractions over 65536 to the same row: 0x8000 is 0.5 and 0x4000 is 0.25, so
    // 3 becomes 3.5 and 4 becomes 4.25.
    EXPECT_FLOAT_EQ(t.rsp.modelViewProj[2][0], 3.5f);
    EXPECT_FLOAT_EQ(t.rsp.modelViewProj[2][1], 4.25f);

    // Offset -0x80 reaches the modelview top; 0x40 and beyond do nothing.
    t.rsp.insertMatrix(0xFF80, 0x00070000);
    // Offset 0xFF80 is -0x80 as a signed 16-bit value.
    EXPECT_FLOAT_EQ(t.rsp.modelViewStack[0][0][0], 7.0f);
    const auto before = t.rsp.modelViewProj;
    t.rsp.insertMatrix(0x40, 0x00090009);
    EXPECT_EQ(t.rsp.modelViewProj, before);
}

TEST(RSPSegments, ResolveWithAndWithoutExtendedRAM) {
    Rsp t;
    // Segment 7's base is near the top so that adding an offset carries into bit 31.
    t.rsp.setSegment(6, 0x00200000);
    t.rsp.setSegment(7, 0x7FFFFFF0);
    const struct {
        bool extended;
        uint32_t address, segmented, masked, maskedPD;
    } cases[] = {
        {false, 0x06000104, 0x00200104, 0x00200100, 0x00200104},
        {false, 0x86000104, 0x00200104, 0x00200100, 0x00200104}, // bit 31 is part of the segment byte
        {true, 0x06000104, 0x00200104, 0x00200100, 0x00200104},
        {true, 0x80900004, 0x80900004, 0x00900004, 0x00900004},   // extended address, unmasked
        {true, 0x07000024, 0x80000014, 0x00000014, 0x00000014},   // the sum sets bit 31
        {false, 0x07000024, 0x80000014, 0x00000010, 0x00000014},
    };
    // 0x7FFFFFF0 + 0x24 = 0x80000014. Without extended RAM the masked form drops bit 31 and the
    // low bits to give 0x10, while the PD form keeps 0x14.
    for (const auto& c : cases) {
        t.state.setExtendedRDRAM(c.extended);
        EXPECT_EQ(t.rsp.fromSegmented(c.address), c.segmented) << std::hex << c.address;
        EXPECT_EQ(t.rsp.fromSegmentedMasked(c.address), c.masked) << std::hex << c.address;
        EXPECT_EQ(t.rsp.fromSegmentedMaskedPD(c.address), c.maskedPD) << std::hex << c.address;
    }
}

// An extended address beyond the RAM image logs to stderr, loads zeros and counts one out-of-image
// access.
TEST(RSPMatrices, ExtendedRAMMatrixPastTheImageReadsZeros) {
    Rsp t;
    t.state.setExtendedRDRAM(true);
    testing::internal::CaptureStderr();
    t.rsp.matrix(0x80900000, 0x2);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(t.rsp.modelViewStack[0], hlslpp::float4x4{});
    EXPECT_EQ(t.state.outOfImageAccesses(), 1U);
}

TEST(RSPMatrices, ForceAndComputeModelViewProj) {
    Rsp t;
    t.placeTranslation(0x1000, 2.0f);
    // forceMatrix writes modelViewProj directly and marks it inserted, without flagging a change.
    t.rsp.forceMatrix(0x1000);
    EXPECT_FLOAT_EQ(t.rsp.modelViewProj[3][0], 2.0f);
    EXPECT_TRUE(t.rsp.modelViewProjInserted);
    EXPECT_FALSE(t.rsp.modelViewProjChanged);

    t.rsp.matrix(0x1000, 0x2);              // modelview: translate 2
    t.placeTranslation(0x1040, 3.0f);
    t.rsp.matrix(0x1040, 0x4 | 0x2);        // view-projection: translate 3
    // Recomputing combines the modelview translation 2 with the view-projection translation 3 into
    // 5, and drops the inserted mark.
    t.rsp.computeModelViewProj();
    EXPECT_FLOAT_EQ(t.rsp.modelViewProj[3][0], 5.0f);
    EXPECT_FALSE(t.rsp.modelViewProjInserted);
}

// The world group stack starts with one seed group, so the first push makes two.
TEST(RSPGroups, MatrixIdPushesSetsAndPopsGroups) {
    Rsp t;
    t.rsp.matrixId(0x1234, true, false, false, 1, 1, 0, 0, 1, 1, 1, 2, 0, 0, 0, 1, false, false);
    EXPECT_EQ(t.rsp.worldGroupStackSize, 2);
    EXPECT_TRUE(t.rsp.worldGroupChanged);
    const TransformGroup& top = t.rsp.worldGroupStack[1];
    EXPECT_EQ(top.matrixId, 0x1234U);
    EXPECT_EQ(top.decompose, 0);
    EXPECT_EQ(top.scaleInterpolation, 0);
    EXPECT_EQ(top.tileInterpolation, 2);
    EXPECT_EQ(top.editable, 1);
    // This call leaves the projection group stack at one entry, replacing its group.
    t.rsp.matrixId(0x99, false, true, true, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0, 0, false, false);
    EXPECT_EQ(t.rsp.projectionGroupStackSize, 1);
    EXPECT_EQ(t.rsp.projectionGroupStack[0].matrixId, 0x99U);

    // Three hundred pushes stop at 256 entries, and the top holds the last id, 299.
    for (int i = 0; i < 300; ++i) {
        t.rsp.matrixId(i, true, false, true, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0, 0, false, false);
    }
    EXPECT_EQ(t.rsp.worldGroupStackSize, 256);
    EXPECT_EQ(t.rsp.worldGroupStack[255].matrixId, 299U);
    // Popping never removes the base group, however large the count.
    t.rsp.popMatrixId(255, false);
    EXPECT_EQ(t.rsp.worldGroupStackSize, 1);
    t.rsp.popMatrixId(3, false);
    EXPECT_EQ(t.rsp.worldGroupStackSize, 1);

    // clearExtended puts the seed back in the base slot and clears the change flag.
    t.rsp.clearExtended();
    EXPECT_EQ(t.rsp.worldGroupStack[0], TransformGroup::seed());
    EXPECT_EQ(t.rsp.projectionGroupStackSize, 1);
    EXPECT_FALSE(t.rsp.worldGroupChanged);
}

TEST(RSPGroups, EditByAddressRewritesOnlyEditableRecordedGroups) {
    Rsp t;
    WorkloadQueue queue;
    State::External external;
    external.workloadQueue = &queue;
    // The external workload queue is what gives matrixId access to the recorded groups of the
    // workload being written.
    t.state.setup(external);
    DrawData& data = queue.writeWorkload().drawData;
    TransformGroup editable = TransformGroup::seed();
    editable.editable = 1;
    data.transformGroups = {TransformGroup::seed(), editable, TransformGroup::seed()};
    data.worldTransformGroups = {0, 1, 2};
    // Both indices are recorded under address 0x2000, so one edit reaches groups 1 and 2.
    queue.writeWorkload().transformIndicesByAddress.insert({0x2000, 1});
    queue.writeWorkload().transformIndicesByAddress.insert({0x2000, 2});
    t.rsp.setSegment(3, 0x1000);
    // Segment 3 plus offset 0x1000 gives physical 0x2000, and the final flags request an edit by
    // address rather than a push.
    t.rsp.matrixId(0x03001000, false, false, false, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, true, true);
    EXPECT_EQ(data.transformGroups[1].decompose, 0);
    EXPECT_EQ(data.transformGroups[1].positionInterpolation, 0);
    EXPECT_EQ(data.transformGroups[1].vertexInterpolation, 1);
    // The edited group's id becomes 0xFFFFFFFF.
    EXPECT_EQ(data.transformGroups[1].matrixId, 0xFFFFFFFFU);
    EXPECT_EQ(data.transformGroups[2], TransformGroup::seed()); // not editable
    EXPECT_EQ(data.transformGroups[0], TransformGroup::seed()); // not at that address
    EXPECT_EQ(t.rsp.worldGroupStackSize, 1);                    // stacks untouched
}

TEST(RSPState, ResetRestoresTheTaskDefaults) {
    Rsp t;
    t.placeTranslation(0x1000, 1.0f);
    t.rsp.matrix(0x1000, 0x3);
    t.rsp.setSegment(2, 0x100);
    // reset empties the matrices and segments and restores the mode stacks and viewport defaults,
    // but the masks set by the fixture remain.
    t.rsp.reset();
    EXPECT_EQ(t.rsp.modelViewStackSize, 1);
    EXPECT_EQ(t.rsp.modelViewStack[0], hlslpp::float4x4{});
    EXPECT_EQ(t.rsp.segments[2], 0U);
    EXPECT_EQ(t.rsp.otherModeStack[0].H, 0x00080CFFU);
    EXPECT_EQ(t.rsp.geometryModeStack[0], 0x00800000U);
    EXPECT_EQ(t.rsp.pairProjectionIndex, -1);
    EXPECT_EQ(t.rsp.clipRatios[2], -1);
    EXPECT_TRUE(t.rsp.fogChanged);
    EXPECT_EQ(t.rsp.viewportOrigins[0], 0x0800);
    // The family masks survive a reset.
    EXPECT_EQ(t.rsp.projectionMask, 0x4U);
}

} // namespace
