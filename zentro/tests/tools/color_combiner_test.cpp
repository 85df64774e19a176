/*
 * Tests ColorCombiner's decoding of two 32-bit words into "(A - B) * C + D" text, for the colour
 * and alpha equations of both cycles. The helper functions place raw field codes at fixed bit
 * positions in the two words. The tests then sweep every code of each field while the other three
 * fields are held at 1, and compare against a name table per field. A few direct calls cover named
 * and unnamed enum values.
 */
#include "zentro/tools/color_combiner.h"

#include <gtest/gtest.h>

namespace {

using interop::ColorCombiner;

// Places one colour field of cycle 0 (A, B, C or D) into the two words.
ColorCombiner cycle0Color(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // In cycle 0 colour, A (4 bits, shift 20) and C (5 bits, shift 15) go in the first word, and B
    // (4 bits, shift 28) and D (3 bits, shift 15) go in the second. Codes are not masked, so
    // callers must keep each within its width.
    return {(a << 20) | (c << 15), (b << 28) | (d << 15)};
}
ColorCombiner cycle1Color(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // In cycle 1 colour, the first word holds A at shift 5 and C at shift 0, and the second holds
    // B at shift 24 and D at shift 6.
    return {(a << 5) | c, (b << 24) | (d << 6)};
}
ColorCombiner cycle0Alpha(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Cycle 0 alpha fields are 3 bits each: A at shift 12 and C at shift 9 in the first word, and
    // B at shift 12 and D at shift 9 in the second.
    return {(a << 12) | (c << 9), (b << 12) | (d << 9)};
}
ColorCombiner cycle1Alpha(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Cycle 1 alpha lives entirely in the second word (A at 21, C at 18, B at 3, D at 0), so the
    // first word is zero.
    return {0, (a << 21) | (c << 18) | (b << 3) | d};
}

TEST(ColorCombinerText, EveryFieldAtItsMaximumIsZero) {
    // The first word's top byte is clear, but cycle 0 fields reach only bit 23, so every field
    // still reads its maximum. That is 15, 15, 31 and 7 for colour and 7 for each alpha field, and
    // all of them decode to ZERO.
    const ColorCombiner cc{0x00FFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(cc.cycleColorText(0), "(C_ZERO(15) - C_ZERO(15)) * C_ZERO(31) + C_ZERO(7)");
    EXPECT_EQ(cc.cycleAlphaText(0), "(A_ZERO(7) - A_ZERO(7)) * A_ZERO(7) + A_ZERO(7)");
}

TEST(ColorCombinerText, BothWordsZeroGiveCombinedAndLodFraction) {
    const ColorCombiner cc{0, 0};
    EXPECT_EQ(cc.cycleColorText(1), "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)");
    // Alpha C is the one input where code 0 means LOD fraction rather than COMBINED.
    EXPECT_EQ(cc.cycleAlphaText(1), "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)");
    // Any non-zero cycle is cycle 1.
    EXPECT_EQ(cc.cycleAlphaText(7), cc.cycleAlphaText(1));
}

// Every raw code of every colour field, in both cycles: the name the field maps it to.
TEST(ColorCombinerText, EveryColorInputCodeInBothCycles) {
    const char* const base[] = {"C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT"};
    // A: codes 0-5 use the shared names, 6 is ONE, 7 is NOISE and 8-15 are ZERO.
    const auto expectedA = [&](uint32_t r) -> std::string { return r <= 5 ? base[r] : r == 6 ? "C_ONE" : r == 7 ? "C_NOISE" : "C_ZERO"; };
    // B differs from A only at 6 (KEY_CENTER) and 7 (K4).
    const auto expectedB = [&](uint32_t r) -> std::string { return r <= 5 ? base[r] : r == 6 ? "C_KEY_CENTER" : r == 7 ? "C_K4" : "C_ZERO"; };
    const char* const cHigh[] = {"C_KEY_SCALE", "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA", "C_TEXEL1_ALPHA",
                                 "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA", "C_ENV_ALPHA", "C_LOD_FRACTION",
                                 "C_PRIM_LOD_FRAC", "C_K5"};
    // C is 5 bits wide: codes 6-15 come from cHigh and 16-31 are ZERO.
    const auto expectedC = [&](uint32_t r) -> std::string { return r <= 5 ? base[r] : r <= 15 ? cHigh[r - 6] : "C_ZERO"; };
    // D is 3 bits wide, so only code 7 falls through to ZERO.
    const auto expectedD = [&](uint32_t r) -> std::string { return r <= 5 ? base[r] : r == 6 ? "C_ONE" : "C_ZERO"; };
    const auto text = [](const std::string& a, uint32_t ra, const std::string& b, uint32_t rb, const std::string& c,
                         uint32_t rc, const std::string& d, uint32_t rd) {
        return "(" + a + "(" + std::to_string(ra) + ") - " + b + "(" + std::to_string(rb) + ")) * " + c + "(" +
               std::to_string(rc) + ") + " + d + "(" + std::to_string(rd) + ")";
    };
    for (int cycle = 0; cycle < 2; ++cycle) {
        const auto make = cycle == 0 ? cycle0Color : cycle1Color;
        for (uint32_t r = 0; r < 32; ++r) {
            SCOPED_TRACE(testing::Message() << "cycle " << cycle << " raw " << r);
            // r spans all 5-bit codes, but A and B get r & 15 and D gets r & 7, so the narrower
            // fields see each of their codes more than once.
            const uint32_t r4 = r & 15, r3 = r & 7;
            // Vary one field at a time, the others held at 1 (texel 0).
            EXPECT_EQ(make(r4, 1, 1, 1).cycleColorText(cycle), text(expectedA(r4), r4, "C_TEXEL0", 1, "C_TEXEL0", 1, "C_TEXEL0", 1));
            EXPECT_EQ(make(1, r4, 1, 1).cycleColorText(cycle), text("C_TEXEL0", 1, expectedB(r4), r4, "C_TEXEL0", 1, "C_TEXEL0", 1));
            EXPECT_EQ(make(1, 1, r, 1).cycleColorText(cycle), text("C_TEXEL0", 1, "C_TEXEL0", 1, expectedC(r), r, "C_TEXEL0", 1));
            EXPECT_EQ(make(1, 1, 1, r3).cycleColorText(cycle), text("C_TEXEL0", 1, "C_TEXEL0", 1, "C_TEXEL0", 1, expectedD(r3), r3));
        }
    }
}

TEST(ColorCombinerText, EveryAlphaInputCodeInBothCycles) {
    const char* const base[] = {"A_COMBINED", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE", "A_SHADE", "A_ENVIRONMENT"};
    const auto abd = [&](uint32_t r) -> std::string { return r <= 5 ? base[r] : r == 6 ? "A_ONE" : "A_ZERO"; };
    // Alpha C replaces COMBINED at code 0 and adds PRIM_LOD_FRAC at code 6.
    const auto c = [&](uint32_t r) -> std::string {
        return r == 0 ? "A_LOD_FRACTION" : r <= 5 ? base[r] : r == 6 ? "A_PRIM_LOD_FRAC" : "A_ZERO";
    };
    for (int cycle = 0; cycle < 2; ++cycle) {
        const auto make = cycle == 0 ? cycle0Alpha : cycle1Alpha;
        for (uint32_t r = 0; r < 8; ++r) {
            SCOPED_TRACE(testing::Message() << "cycle " << cycle << " raw " << r);
            const std::string one = "A_TEXEL0(1)";
            const std::string n = std::to_string(r);
            EXPECT_EQ(make(r, 1, 1, 1).cycleAlphaText(cycle), "(" + abd(r) + "(" + n + ") - " + one + ") * " + one + " + " + one);
            EXPECT_EQ(make(1, r, 1, 1).cycleAlphaText(cycle), "(" + one + " - " + abd(r) + "(" + n + ")) * " + one + " + " + one);
            EXPECT_EQ(make(1, 1, r, 1).cycleAlphaText(cycle), "(" + one + " - " + one + ") * " + c(r) + "(" + n + ") + " + one);
            EXPECT_EQ(make(1, 1, 1, r).cycleAlphaText(cycle), "(" + one + " - " + one + ") * " + one + " + " + abd(r) + "(" + n + ")");
        }
    }
}

TEST(ColorCombinerText, NamedSpecialInputsAndUnknownValues) {
    EXPECT_EQ(cycle0Color(7, 6, 15, 0).cycleColorText(0),
              "(C_NOISE(7) - C_KEY_CENTER(6)) * C_K5(15) + C_COMBINED(0)");
    const ColorCombiner cc;
    // An enum value with no named input prints UNKNOWN, which is separate from the ZERO that
    // unused field codes decode to in the cycle text.
    EXPECT_EQ(cc.colorInputText(ColorCombiner::ColorInput(21)), "C_UNKNOWN");
    EXPECT_EQ(cc.alphaInputText(ColorCombiner::AlphaInput(10)), "A_UNKNOWN");
    EXPECT_EQ(cc.colorInputText(ColorCombiner::ColorInput::ZERO), "C_ZERO");
    EXPECT_EQ(cc.alphaInputText(ColorCombiner::AlphaInput::ONE), "A_ONE");
}

} // namespace
