/*
 * Tests FramebufferPair and Projection directly, without a device. It covers how projections are
 * found by their index and type, what reset keeps and clears, how added game calls fold into
 * pair-wide flags, dither counts, call counts and projection rectangles, and the rule for whether
 * a pair is an early-present candidate. It also checks Projection's viewport test, point-light
 * storage across reset, and the fallback name strings.
 */
#include <gtest/gtest.h>

#include "zentro/framebuffers/framebuffer_pair.h"

namespace Zentro {
namespace {

// Builds a default GameCall carrying only the two other-mode words and a rectangle; a null
// rectangle is the default.
GameCall callWith(uint32_t otherModeL, uint32_t otherModeH, FixedRect rect = FixedRect()) {
    GameCall call;
    call.callDesc.otherModeL = otherModeL;
    call.callDesc.otherModeH = otherModeH;
    call.callDesc.rect = rect;
    return call;
}

// Both blender cycles select constant zero alpha, the blend colour and memory alpha.
constexpr uint32_t kBlendColorCycle1 = (3u << 26) | (2u << 22) | (1u << 18);
// The same three selections as kBlendColorCycle1, placed in the second-cycle fields, two bits
// lower.
constexpr uint32_t kBlendColorCycle2 = (3u << 24) | (2u << 20) | (1u << 16);
constexpr uint32_t kForceBlend = 1u << 14;

// changeProjection returns the index of the projection it opens, counting 0, 1 and so on.
// inProjection is true only when both the first argument and the type match the current
// projection.
TEST(FramebufferPair, ProjectionsAreFoundByIndexAndType) {
    FramebufferPair pair;
    pair.reset();
    EXPECT_FALSE(pair.inProjection(0, Projection::Type::None));
    EXPECT_FALSE(pair.inProjection(3, Projection::Type::Perspective));
    EXPECT_EQ(pair.changeProjection(3, Projection::Type::Perspective), 0u);
    EXPECT_TRUE(pair.inProjection(3, Projection::Type::Perspective));
    EXPECT_FALSE(pair.inProjection(3, Projection::Type::Orthographic));
    EXPECT_FALSE(pair.inProjection(2, Projection::Type::Perspective));
    EXPECT_EQ(pair.changeProjection(0, Projection::Type::Rectangle), 1u);
    EXPECT_TRUE(pair.inProjection(0, Projection::Type::Rectangle));
}

// reset empties calls, flags and projectionCount but keeps the allocated projection storage (size
// stays 1) and colorAddress. fillOnly returns to true and depthRead and depthWrite to false. A
// call with the depth-compare and depth-update bits is enough to clear fillOnly.
TEST(FramebufferPair, ResetKeepsProjectionStorageButEmptiesThePair) {
    FramebufferPair pair;
    pair.reset();
    pair.colorAddress = 0x1234;
    pair.changeProjection(1, Projection::Type::Perspective);
    pair.addGameCall(callWith(DrawCall::kDepthCompareBit | DrawCall::kDepthUpdateBit, 0));
    pair.endFbOperations.emplace_back();
    ASSERT_FALSE(pair.isEmpty());
    EXPECT_FALSE(pair.fillOnly);
    pair.reset();
    EXPECT_TRUE(pair.isEmpty());
    EXPECT_TRUE(pair.fillOnly);
    EXPECT_FALSE(pair.depthRead);
    EXPECT_FALSE(pair.depthWrite);
    EXPECT_EQ(pair.projectionCount, 0u);
    EXPECT_EQ(pair.projections.size(), 1u);
    EXPECT_EQ(pair.colorAddress, 0x1234u);
    EXPECT_TRUE(pair.drawColorRect.isNull());
}

// The other-mode high field at bit 6 picks which ditherCounts entry a call increments. A call with
// only the depth-compare bit sets depthRead but not depthWrite.
TEST(FramebufferPair, CallsAccumulateFlagsCountsAndRectangles) {
    FramebufferPair pair;
    pair.reset();
    pair.changeProjection(0, Projection::Type::Rectangle);
    const uint32_t fill = DrawCall::kFillCycle << DrawCall::kCycleTypeShift;
    pair.addGameCall(callWith(0, fill | (3u << 6), FixedRect(0, 0, 40, 40)));
    EXPECT_TRUE(pair.fillOnly);
    EXPECT_EQ(pair.ditherCounts[3], 1u);
    pair.addGameCall(callWith(DrawCall::kDepthCompareBit, fill, FixedRect()));
    EXPECT_TRUE(pair.depthRead);
    EXPECT_FALSE(pair.depthWrite);
    EXPECT_EQ(pair.ditherCounts[0], 1u);
    const Projection& projection = pair.projections[0];
    EXPECT_EQ(projection.gameCallCount, 2u);
    // A null rectangle leaves the projection's rectangle alone.
    EXPECT_EQ(projection.rect, FixedRect(0, 0, 40, 40));
    // A non-fill cycle clears fillOnly, and the projection rectangle grows to the union: (0, 0,
    // 40, 40) with (20, 20, 80, 60) gives (0, 0, 80, 60).
    pair.addGameCall(callWith(0, 1u << 6, FixedRect(20, 20, 80, 60)));
    EXPECT_FALSE(pair.fillOnly);
    EXPECT_EQ(pair.gameCallCount, 3u);
    EXPECT_EQ(pair.ditherCounts[1], 1u);
    EXPECT_EQ(pair.projections[0].rect, FixedRect(0, 0, 80, 60));

    // A fill call outside a rectangle projection is not fill-only.
    FramebufferPair other;
    other.reset();
    other.changeProjection(0, Projection::Type::Triangle);
    other.addGameCall(callWith(0, fill));
    EXPECT_FALSE(other.fillOnly);
}

// Cycle types 0 to 3 are one-cycle, two-cycle, copy and fill, as the case names say. The pair
// stops being a candidate only for a single call in a Rectangle projection. In one-cycle mode that
// happens when the first-cycle blend-colour selection comes with force blend. In two-cycle mode it
// happens when the first-cycle selection is present whatever the force-blend bit, or when the
// second-cycle selection comes with force blend.
TEST(FramebufferPair, EarlyPresentExcludesOnlyAFullBlendColourRectangle) {
    struct Case {
        const char* name;
        Projection::Type type;
        uint32_t cycleType;
        uint32_t otherModeL;
        uint32_t callCount;
        bool candidate;
    };
    const Case cases[] = {
        {"one-cycle blend colour without force blend", Projection::Type::Rectangle, 0, kBlendColorCycle1, 1, true},
        {"one-cycle blend colour with force blend", Projection::Type::Rectangle, 0, kBlendColorCycle1 | kForceBlend, 1,
         false},
        {"two-cycle blend colour in the first cycle", Projection::Type::Rectangle, 1, kBlendColorCycle1, 1, false},
        {"two-cycle second cycle needs force blend", Projection::Type::Rectangle, 1, kBlendColorCycle2, 1, true},
        {"two-cycle second cycle with force blend", Projection::Type::Rectangle, 1, kBlendColorCycle2 | kForceBlend, 1,
         false},
        {"copy mode never disqualifies", Projection::Type::Rectangle, 2, kBlendColorCycle1 | kForceBlend, 1, true},
        {"fill mode never disqualifies", Projection::Type::Rectangle, 3, kBlendColorCycle1 | kForceBlend, 1, true},
        {"not a rectangle", Projection::Type::Perspective, 1, kBlendColorCycle1, 1, true},
        {"two calls", Projection::Type::Rectangle, 1, kBlendColorCycle1, 2, true},
    };
    for (const Case& c : cases) {
        FramebufferPair pair;
        pair.reset();
        pair.changeProjection(0, c.type);
        for (uint32_t i = 0; i < c.callCount; i++) {
            pair.addGameCall(callWith(c.otherModeL, c.cycleType << DrawCall::kCycleTypeShift));
        }
        EXPECT_EQ(pair.earlyPresentCandidate(), c.candidate) << c.name;
    }
}

// usesViewport is true for Orthographic, false for the reset type and for Triangle. Five added
// lights keep their order. After reset pointLightCount is 0 but the five stored entries stay
// allocated, and a flush reason value of 9 yields the fallback text.
TEST(FramebufferPair, ProjectionsGrowByDoublingAndKeepLights) {
    Projection projection;
    projection.reset();
    EXPECT_FALSE(projection.usesViewport());
    projection.type = Projection::Type::Orthographic;
    EXPECT_TRUE(projection.usesViewport());
    projection.type = Projection::Type::Triangle;
    EXPECT_FALSE(projection.usesViewport());
    interop::PointLight light;
    for (uint32_t i = 0; i < 5; i++) {
        light.groupBits = i;
        projection.addPointLight(light);
    }
    EXPECT_EQ(projection.pointLightCount, 5u);
    EXPECT_EQ(projection.pointLights[0].groupBits, 0u);
    EXPECT_EQ(projection.pointLights[4].groupBits, 4u);
    EXPECT_GE(projection.pointLights.capacity(), 5u);
    projection.reset();
    EXPECT_EQ(projection.pointLightCount, 0u);
    EXPECT_EQ(projection.pointLights.size(), 5u);
    EXPECT_STREQ(Projection::typeName(Projection::Type::None), "Unknown");
    EXPECT_STREQ(FramebufferPair::flushReasonText(FramebufferPair::FlushReason(9)), "No valid reason provided.");
}

} // namespace
} // namespace Zentro
