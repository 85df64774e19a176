/*
 * Tests the fixed-point helpers: FixedRect's null and empty states, merge, intersection,
 * containment, edge rounding and scaling, and FixedMatrix's split integer and fraction storage,
 * read and patched one half at a time.
 */
#include "zentro/base/common.h"

#include <gtest/gtest.h>

namespace {

using Zentro::FixedMatrix;
using Zentro::FixedRect;

TEST(FixedRect, NullAndEmptyDiffer) {
    const FixedRect reset;
    // A default rectangle is both null and empty.
    EXPECT_TRUE(reset.isNull());
    EXPECT_TRUE(reset.isEmpty());
    struct Case {
        FixedRect rect;
        bool empty;
        bool null;
    };
    // In these cases zero width is only empty, while ulx 9 past lrx 8 is both empty and null.
    const Case cases[] = {
        {{8, 8, 8, 16}, true, false}, // zero width: empty, not null
        {{9, 8, 8, 16}, true, true},
        {{0, 0, 40, 20}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rect.isEmpty(), c.empty) << c.rect.ulx;
        EXPECT_EQ(c.rect.isNull(), c.null) << c.rect.ulx;
    }
}

TEST(FixedRect, MergeIntersectAndContain) {
    FixedRect merged;
    merged.merge({0, 0, 40, 20});
    EXPECT_EQ(merged, FixedRect(0, 0, 40, 20));
    // Merging a default rectangle leaves the target unchanged.
    merged.merge(FixedRect());
    EXPECT_EQ(merged, FixedRect(0, 0, 40, 20));

    EXPECT_EQ(FixedRect(0, 0, 40, 40).intersection({20, 20, 80, 80}), FixedRect(20, 20, 40, 40));
    // Disjoint rectangles intersect to the inverted rectangle (8, 8, 4, 4), which counts as null.
    const FixedRect disjoint = FixedRect(0, 0, 4, 4).intersection({8, 8, 12, 12});
    EXPECT_EQ(disjoint, FixedRect(8, 8, 4, 4));
    EXPECT_TRUE(disjoint.isNull());
    EXPECT_EQ(FixedRect(0, 0, 40, 40).intersection(FixedRect()), FixedRect());

    const FixedRect box(0, 0, 40, 40);
    // The lower-right edge is included: (40, 40) lies inside a 0 to 40 box, (41, 0) does not.
    EXPECT_TRUE(box.contains(40, 40));
    EXPECT_FALSE(box.contains(41, 0));
    EXPECT_FALSE(FixedRect().contains(0, 0));
    EXPECT_TRUE(box.fullyInside({0, 0, 40, 40}));
    EXPECT_FALSE(box.fullyInside({0, 0, 41, 40}));
}

TEST(FixedRect, EdgesRoundTowardTheirSide) {
    // The values match edges in quarter units rounded down or, with true, up: 5 is 1.25, giving 1
    // or 2, and -1 is -0.25, rounding down to -1. Width(false, true) of 5..9 takes 1 and 3, giving
    // 2; height(true, true) takes 2 and 3, giving 1.
    EXPECT_EQ(FixedRect(5, 0, 0, 0).left(false), 1);
    EXPECT_EQ(FixedRect(5, 0, 0, 0).left(true), 2);
    EXPECT_EQ(FixedRect(-1, 0, 0, 0).left(false), -1);
    EXPECT_EQ(FixedRect(5, 0, 9, 4).width(false, true), 2);
    EXPECT_EQ(FixedRect(0, 5, 0, 9).height(true, true), 1);
    // The reset rectangle's extremes do not overflow when rounded up.
    EXPECT_EQ(FixedRect().left(true), 536870912);
}

TEST(FixedRect, ScaledCoversTheScaledPixels) {
    // The values match edges rounded outward to pixels, scaled, rounded outward again and returned
    // in quarter units: 5..9 covers pixels 1..3, doubled to 2..6, which is 8..24; 12 is 3 pixels,
    // times 1.5 is 4.5, rounded up to 5, which is 20.
    EXPECT_EQ(FixedRect(5, 5, 9, 9).scaled(2.0f, 2.0f), FixedRect(8, 8, 24, 24));
    EXPECT_EQ(FixedRect(0, 0, 12, 8).scaled(1.5f, 0.5f), FixedRect(0, 0, 20, 4));
}

TEST(FixedMatrix, ElementsReadWithSwappedHalvesOfEachWord) {
    FixedMatrix m{};
    // Element (0, 0) lives in entry 1 of each half, element (0, 1) in entry 0.
    m.integer[0][1] = -1;
    // A value is integer + frac / 65536: -1 with 32768 gives -0.5, and 3 with 0x4000 gives 3.25;
    // element (3, 3) at entry 2 shows the same column swap in the second pair.
    m.frac[0][1] = 32768;
    m.integer[0][0] = 1;
    m.frac[0][0] = 0;
    m.integer[3][2] = 3; // element (3, 3)
    m.frac[3][2] = 0x4000;
    EXPECT_EQ(m.toFloat(0, 0), -0.5f);
    EXPECT_EQ(m.toFloat(0, 1), 1.0f);
    const hlslpp::float4x4 f = m.toMatrix4x4();
    EXPECT_EQ(f[0][0], -0.5f);
    EXPECT_EQ(f[0][1], 1.0f);
    EXPECT_EQ(f[3][3], 3.25f);
    EXPECT_EQ(FixedMatrix::fixedToFloat(-1, 32768), -0.5f);
    EXPECT_EQ(FixedMatrix::fixedToFloat(1, 0), 1.0f);
}

TEST(FixedMatrix, ModifyingOneHalfKeepsTheOther) {
    struct Case {
        bool integerHalf;
        uint16_t value;
        float expected;
    };
    const Case cases[] = {
        {false, 0x4000, 2.25f},
        {true, uint16_t(int16_t(-3)), -2.25f},
        {true, 7, 7.75f},
    };
    for (const Case& c : cases) {
        hlslpp::float4x4 m = hlslpp::float4x4::identity();
        // 2.75 is integer 2 with fraction 0xC000; a new fraction 0x4000 gives 2.25, a new integer
        // -3 gives -3 + 0.75 = -2.25, and 7 gives 7.75.
        m[1][2] = 2.75f;
        if (c.integerHalf) {
            FixedMatrix::modifyMatrix4x4Integer(m, 1, 2, int16_t(c.value));
        } else {
            FixedMatrix::modifyMatrix4x4Fraction(m, 1, 2, c.value);
        }
        EXPECT_EQ(m[1][2], c.expected);
        // The untouched element confirms that only the chosen element was written.
        EXPECT_EQ(m[0][0], 1.0f);
    }
}

} // namespace
