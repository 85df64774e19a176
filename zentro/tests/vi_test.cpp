/*
 * Checks decoding of VI register values: pixel size, framebuffer address, visibility, picture size
 * from spans and scales, gamma, scale and offset floats, and compatibility. It also checks
 * VIHistory's logical rate and its three-entry ring. standardVI builds one base register set, and
 * each case changes a few fields on top of it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "zentro/render/vi.h"

namespace Zentro {
namespace {

// A 320 x 240 picture as the console's standard modes program it.
VI standardVI(uint32_t type, uint32_t width) {
    VI vi;
    vi.status = type;
    vi.origin = 0x100000;
    vi.width = width;
    // Each start register holds the start in the upper 16 bits and the end in the lower 16, as the
    // swapped vStart below shows by giving a zero size.
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

TEST(VI, DecodesAddressAndPixelSize) {
    struct Case {
        const char* name;
        uint32_t status;
        uint32_t current;
        uint32_t width;
        uint32_t origin;
        uint32_t fbSiz;
        uint32_t fbAddress;
    };
    // The address is origin minus one line in bytes: 320 × 2 = 640 at 16-bit, 320 × 4 = 1280 at
    // 32-bit. An interlaced odd field at width 640 backs off two lines (2560), and the even field
    // one (1280). The reserved type reports size 0 and keeps the origin. An origin of 100, below
    // one 640-byte line, stays 100.
    const Case cases[] = {
        {"16-bit progressive", 2, 1, 320, 0x100000, 2, 0x100000 - 640},
        {"32-bit progressive", 3, 0, 320, 0x100000, 3, 0x100000 - 1280},
        {"interlaced odd field, 16-bit, width 640", 2 | 0x40, 1, 640, 0x100000, 2, 0x100000 - 2560},
        {"interlaced even field", 2 | 0x40, 0, 640, 0x100000, 2, 0x100000 - 1280},
        {"reserved type keeps the origin", 1, 0, 320, 0x100000, 0, 0x100000},
        {"origin smaller than a line", 2, 0, 320, 100, 2, 100},
    };
    for (const Case& c : cases) {
        VI vi = standardVI(c.status, c.width);
        vi.current = c.current;
        vi.origin = c.origin;
        EXPECT_EQ(vi.fbSiz(), c.fbSiz) << c.name;
        EXPECT_EQ(vi.fbAddress(), c.fbAddress) << c.name;
    }
    // The reserved type still counts as visible. Clearing the start half of hStart (start 0, end
    // 748), or using type 0, makes it invisible.
    VI reserved = standardVI(1, 320);
    EXPECT_TRUE(reserved.visible());
    reserved.hStart = 748;
    EXPECT_FALSE(reserved.visible());
    EXPECT_FALSE(standardVI(0, 320).visible());
}

TEST(VI, SizeFollowsTheVerticalSpanAndScale) {
    EXPECT_EQ(standardVI(2, 320).fbSize(), hlslpp::uint2(320, 240));
    // Interlaced 640 over a 640-wide span at x scale 0.5 halves the width and doubles the height.
    VI interlaced = standardVI(2 | 0x40, 640);
    interlaced.hStart = (108u << 16) | (108u + 640u);
    EXPECT_EQ(interlaced.fbSize(), hlslpp::uint2(320, 476));
    // A start above the end, or a width of 0, gives 0 × 0 instead of a wrapped size.
    VI inverted = standardVI(2, 320);
    inverted.vStart = (511u << 16) | 37u;
    EXPECT_EQ(inverted.fbSize(), hlslpp::uint2(0, 0));
    VI empty = standardVI(2, 0);
    EXPECT_EQ(empty.fbSize(), hlslpp::uint2(0, 0));
}

TEST(VI, GammaScalesAndCompatibility) {
    VI vi = standardVI(2, 320);
    EXPECT_EQ(vi.gamma(), 1.0f);
    vi.status |= 8;
    // The gamma with status bit 8 set is compared bit for bit through memcpy, so any rounding
    // change fails.
    const float gamma = vi.gamma();
    uint32_t bits;
    std::memcpy(&bits, &gamma, 4);
    EXPECT_EQ(bits, 0x3EE8BA2Eu);
    // xScale 0x200 reads as 2.0 and yScale 0x400 as 1.0. Setting 0x200 in yScale's upper half
    // gives an offset of 0.5.
    EXPECT_FLOAT_EQ(vi.xScaleFloat(), 2.0f);
    EXPECT_FLOAT_EQ(vi.yScaleFloat(), 1.0f);
    vi.yScale |= 0x200u << 16;
    EXPECT_FLOAT_EQ(vi.yOffsetFloat(), 0.5f);

    VI other = standardVI(2, 320);
    other.origin = 0x200000;
    other.hStart |= 0xFC00FC00u; // bits outside the compared fields
    // compatibleWith ignores the origin and the marked hStart bits, while != still treats the two
    // as different. A width change breaks compatibility.
    EXPECT_TRUE(standardVI(2, 320).compatibleWith(other));
    EXPECT_TRUE(standardVI(2, 320) != other);
    other.width = 640;
    EXPECT_FALSE(standardVI(2, 320).compatibleWith(other));
    EXPECT_FLOAT_EQ(VI::viewRectangle().x, -0.06338028f);
    EXPECT_FLOAT_EQ(VI::viewRectangle().w, 1.1320754f);
}

TEST(VIHistory, LogicalRateNeedsThreeEqualFactors) {
    struct Case {
        uint32_t factors[3];
        uint32_t rate;
    };
    // Three equal factors give 60 divided by the factor (1→60, 2→30, 3→20). Unequal factors or
    // zeros give 0.
    const Case cases[] = {{{2, 2, 2}, 30}, {{2, 2, 3}, 0}, {{0, 0, 0}, 0}, {{1, 1, 1}, 60}, {{3, 3, 3}, 20}};
    for (const Case& c : cases) {
        VIHistory history;
        for (uint32_t factor : c.factors) {
            history.pushFactor(factor);
        }
        EXPECT_EQ(history.logicalRateFromFactors(), c.rate) << c.factors[0] << c.factors[1] << c.factors[2];
    }
}

TEST(VIHistory, TopIsTheNewestOfThree) {
    VIHistory history;
    // A fresh history's top differs from the standard registers.
    EXPECT_TRUE(history.top().vi != standardVI(2, 320));
    // Four pushes with widths 320–1280 overrun the three slots. The top holds the fourth push
    // (framebufferWidth 400), and the slot after viIndex holds the oldest survivor, the second
    // push (200).
    for (uint32_t i = 1; i <= 4; i++) {
        history.pushVI(standardVI(2, 320 * i), 100 * i);
    }
    EXPECT_EQ(history.top().framebufferWidth, 400u);
    EXPECT_EQ(history.top().vi.width, 1280u);
    EXPECT_EQ(history.entries[(history.viIndex + 1) % 3].framebufferWidth, 200u);
}

} // namespace
} // namespace Zentro
