/*
 * Tests the Framebuffer record's own helpers: dither-pattern tallies and the pick of the most-used
 * one, last-write type tracking and its discard, clearing of the change flags, and address-range
 * and row-size arithmetic driven by siz.
 */
#include <gtest/gtest.h>

#include "zentro/framebuffers/framebuffer.h"

namespace Zentro {
namespace {

// With counts {3, 5, 5, 1}, entries 1 and 2 tie and the lower index wins. Tallies accumulate, so
// adding the same counts twice gives entry 2 the value 10. An unset lastWriteType is never
// reported as different.
TEST(Framebuffer, DitherPatternsAndWriteHistory) {
    Framebuffer fb;
    EXPECT_EQ(fb.bestDitherPattern(), 0u); // all zero
    const uint32_t counts[4] = {3, 5, 5, 1};
    fb.addDitherPatterns(counts);
    EXPECT_EQ(fb.bestDitherPattern(), 1u); // a tie goes to the lower index
    fb.addDitherPatterns(counts);
    EXPECT_EQ(fb.ditherPatterns[2], 10u);

    EXPECT_FALSE(fb.isLastWriteDifferent(FramebufferType::Color));
    fb.lastWriteType = FramebufferType::Color;
    EXPECT_FALSE(fb.isLastWriteDifferent(FramebufferType::Color));
    fb.lastWriteType = FramebufferType::Depth;
    EXPECT_TRUE(fb.isLastWriteDifferent(FramebufferType::Color));
    fb.lastWriteRect = FixedRect(0, 0, 40, 40);
    fb.discardLastWrite();
    EXPECT_EQ(fb.lastWriteType, FramebufferType::None);
    EXPECT_TRUE(fb.lastWriteRect.isNull());

    fb.widthChanged = fb.sizChanged = fb.overwritten = true;
    fb.clearChanged();
    EXPECT_FALSE(fb.widthChanged || fb.sizChanged || fb.overwritten);
}

// imageRowBytes scales the width by siz: 320 pixels gives 160 bytes at siz 0, 640 at siz 2 and
// 1280 at siz 3. The record spans [0x1000, 0x2900). A range crossing its start overlaps but is not
// contained, and a range starting exactly at addressEnd does not overlap, so the end is exclusive.
TEST(Framebuffer, RangesAndRowBytes) {
    Framebuffer fb;
    fb.addressStart = 0x1000;
    fb.siz = 2;
    fb.addressEnd = 0x1000 + fb.imageRowBytes(320) * 10;
    EXPECT_EQ(fb.imageRowBytes(320), 640u);
    EXPECT_TRUE(fb.contains(0x1000, 0x1000 + 6400));
    EXPECT_FALSE(fb.contains(0x0FFF, 0x1100));
    EXPECT_TRUE(fb.overlaps(0x0FFF, 0x1001));
    EXPECT_FALSE(fb.overlaps(0x1000 + 6400, 0x4000));
    fb.siz = 0;
    EXPECT_EQ(fb.imageRowBytes(320), 160u);
    fb.siz = 3;
    EXPECT_EQ(fb.imageRowBytes(320), 1280u);
}

} // namespace
} // namespace Zentro
