#include "zentro/tools/frame_views.h"

#include <gtest/gtest.h>

#include "imgui_frame.h"

namespace {

namespace FV = Zentro::FrameViews;

TEST(FrameViews, NameTables) {
    struct Case {
        uint32_t value;
        const char* format;
        const char* size;
    };
    const Case cases[] = {
        {0, "G_IM_FMT_RGBA", "G_IM_SIZ_4b"}, {1, "Unknown (1)", "G_IM_SIZ_8b"}, {2, "G_IM_FMT_CI", "G_IM_SIZ_16b"},
        {3, "G_IM_FMT_IA", "G_IM_SIZ_32b"}, {4, "G_IM_FMT_I", "Unknown (4)"},  {5, "Unknown (5)", "Unknown (5)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FV::imageFormatName(c.value), c.format);
        EXPECT_EQ(FV::pixelSizeName(c.value), c.size);
    }
    EXPECT_EQ(FV::tileAddressingName(0), "G_TX_WRAP");
    EXPECT_EQ(FV::tileAddressingName(1), "G_TX_MIRROR");
    EXPECT_EQ(FV::tileAddressingName(2), "G_TX_CLAMP");
    EXPECT_EQ(FV::tileAddressingName(3), "G_TX_MIRROR | G_TX_CLAMP");
}

TEST(FrameViews, FramebufferOperationsLabelHasNoSpaceAndNoNodeWhenEmpty) {
    EXPECT_EQ(FV::framebufferOperationsLabel(2, true), "Framebuffer Operations(Start)");
    EXPECT_EQ(FV::framebufferOperationsLabel(1, false), "Framebuffer Operations(End)");
    EXPECT_EQ(FV::framebufferOperationsLabel(0, true), "");
}

TEST(FrameViews, TextureStepsPrintSignExtendedAndDivided) {
    EXPECT_EQ(FV::textureStepLine("Dsdx", -1024), "Dsdx: 4294966272 (-1.000000)");
    EXPECT_EQ(FV::textureStepLine("Dtdy", 512), "Dtdy: 512 (0.500000)");
    EXPECT_EQ(FV::textureStepLine("Dsdx", -32768), "Dsdx: 4294934528 (-32.000000)");
}

TEST(FrameViews, FillColorFromThirtyTwoAndSixteenBitImages) {
    const hlslpp::float4 c32 = FV::fillColor(0xFF0000FF, true);
    EXPECT_EQ(c32.x, 1.0f);
    EXPECT_EQ(c32.y, 0.0f);
    EXPECT_EQ(c32.z, 0.0f);
    EXPECT_EQ(c32.w, 1.0f);
    // 16-bit image: the low half, red 31, green 0, blue 0, coverage 1.
    const hlslpp::float4 c16 = FV::fillColor(0x1234F801, false);
    EXPECT_FLOAT_EQ(c16.x, 1.0f);
    EXPECT_FLOAT_EQ(c16.y, 0.0f);
    EXPECT_FLOAT_EQ(c16.z, 0.0f);
    EXPECT_FLOAT_EQ(c16.w, 1.0f);
}

TEST(FrameViews, ModelMatrixLabelsCarryMaxEverywhere) {
    const auto max = FV::modelMatrixLabels(true);
    EXPECT_EQ(max[0], "Max matrix segmented address: 0x%08X");
    EXPECT_EQ(max[1], "Max matrix physical address: 0x%08X");
    EXPECT_EQ(max[2], "Max matrix group:");
    EXPECT_EQ(max[3], "Max matrix:");
    EXPECT_EQ(FV::modelMatrixLabels(false)[2], "Min matrix group:");
}

TEST(FrameViews, OtherModeHighNames) {
    // Two-cycle, bilerp, detail, IA16 LUT, noise alpha dither, Bayer RGB dither, key, LOD, perspective.
    const uint32_t h = (1u << 20) | (2u << 12) | (2u << 17) | (3u << 14) | (2u << 4) | (1u << 6) | (1u << 8) |
                       (1u << 16) | (1u << 19);
    const std::vector<std::string> expected = {
        "Cycle type: G_CYC_2CYCLE", "Texture filtering: G_TF_BILERP", "Texture detail: G_TD_DETAIL",
        "Texture LUT: G_TT_IA16", "Alpha Dither: G_AD_NOISE", "RGB Dither: G_CD_BAYER", "Combiner key: G_CK_KEY",
        "Texture LOD: G_TL_LOD", "Texture perspective: G_TP_PERSP",
    };
    EXPECT_EQ(FV::otherModeHighLines(h), expected);
    const auto zero = FV::otherModeHighLines(1u << 12);
    EXPECT_EQ(zero[1], "Texture filtering: Unknown");
    EXPECT_EQ(zero[3], "Texture LUT: G_TT_NONE");
}

// Low-word blender fields of one cycle.
uint32_t blend0(uint32_t p, uint32_t a, uint32_t m, uint32_t b) { return (p << 30) | (a << 26) | (m << 22) | (b << 18); }
uint32_t blend1(uint32_t p, uint32_t a, uint32_t m, uint32_t b) { return (p << 28) | (a << 24) | (m << 20) | (b << 16); }
constexpr uint32_t kForceBlend = 1u << 14;
constexpr uint32_t kOneCycle = 0u << 20, kTwoCycle = 1u << 20, kCopy = 2u << 20;

TEST(FrameViews, BlenderAnalysisOutcomes) {
    struct Case {
        const char* name;
        uint32_t l, h;
        int used, computed;
        bool simple, details;
        int approximation;
    };
    const uint32_t average0 = blend0(0, 0, 1, 0), average1 = blend1(0, 0, 1, 0);
    const Case cases[] = {
        {"one cycle without force blend", average0, kOneCycle, 1, 0, true, false, 0},
        {"one cycle, passthrough", kForceBlend | average0, kOneCycle, 1, 1, true, false, 0},
        {"one cycle, overflowing framebuffer blend", kForceBlend | blend0(0, 0, 1, 2), kOneCycle, 1, 1, false, true, 0},
        {"two cycles without force blend", average0 | average1, kTwoCycle, 2, 1, true, false, 0},
        {"two cycles, both average", kForceBlend | average0 | average1, kTwoCycle, 2, 2, false, true, 1},
        {"two cycles, shade alpha first", kForceBlend | blend0(0, 2, 1, 0) | average1, kTwoCycle, 2, 2, false, true, 2},
        {"two cycles, fog colour over framebuffer", kForceBlend | blend0(3, 0, 1, 0) | average1, kTwoCycle, 2, 2, false, true, 2},
        {"two cycles, fog colour, second not framebuffer", kForceBlend | blend0(3, 0, 1, 0) | blend1(0, 0, 2, 0), kTwoCycle, 2, 2, false, true, 0},
        {"copy mode", kForceBlend | average0, kCopy, 0, 0, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FV::BlenderAnalysis r = FV::analyzeBlender(c.l, c.h);
        EXPECT_EQ(r.cyclesUsed, c.used);
        EXPECT_EQ(r.cyclesComputed, c.computed);
        EXPECT_EQ(r.simpleEmulation, c.simple);
        EXPECT_EQ(r.detailsShown, c.details);
        EXPECT_EQ(r.approximation, c.approximation);
    }
}

TEST(FrameViews, BlenderLinesDrawnThroughImGui) {
    zentro_test::ImGuiFrames frames;
    // One cycle without force blend: no approximation line, no " / (...)" on either cycle.
    const auto oneCycle = frames.loggedLines([] { FV::drawBlenderAnalysis(blend0(0, 0, 1, 0), kOneCycle); });
    const std::vector<std::string> expected = {
        "Blender cycles used: 1", "Blender cycles computed: 0", "Blender simple emulation: 1",
        "Cycle #0:", "P: CC_OR_BLENDER", "M: FRAMEBUFFER_COLOR", "A: CC_ALPHA", "B: ONE_MINUS_A",
        "Color = (CC_OR_BLENDER * CC_ALPHA + FRAMEBUFFER_COLOR * ONE_MINUS_A)",
        "Cycle #1:", "P: CC_OR_BLENDER", "M: CC_OR_BLENDER", "A: CC_ALPHA", "B: ONE_MINUS_A",
        "Color = (CC_OR_BLENDER * CC_ALPHA + CC_OR_BLENDER * ONE_MINUS_A)",
    };
    EXPECT_EQ(oneCycle, expected);

    const auto twoCycles = frames.loggedLines(
        [] { FV::drawBlenderAnalysis(kForceBlend | blend0(0, 0, 1, 0) | blend1(0, 0, 1, 0), kTwoCycle); });
    ASSERT_GE(twoCycles.size(), 4u);
    EXPECT_EQ(twoCycles[3], "Blender approximation: 1");
    const std::vector<std::string> cycle1(twoCycles.end() - 9, twoCycles.end());
    EXPECT_EQ(cycle1[0], "Cycle #1:");
    EXPECT_EQ(cycle1[5], "Color = (CC_OR_BLENDER * CC_ALPHA + FRAMEBUFFER_COLOR * ONE_MINUS_A) / (CC_ALPHA + ONE_MINUS_A)");
    EXPECT_EQ(cycle1[6], "Passthrough: 0");
    EXPECT_EQ(cycle1[7], "Numerator can overflow: 0");
    EXPECT_EQ(cycle1[8], "Uses framebuffer color: 1");
    // Cycle 0 is not the last computed cycle: no divisor.
    EXPECT_EQ(twoCycles[9], "Color = (CC_OR_BLENDER * CC_ALPHA + FRAMEBUFFER_COLOR * ONE_MINUS_A)");
}

} // namespace
