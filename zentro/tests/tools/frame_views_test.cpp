/*
 * Checks the pure text and number helpers behind the frame inspector's views by comparing their
 * exact output with hand-computed strings and values. The cases cover name lookups for image and
 * render-mode fields, decoding of blender bit fields, viewport rectangles and per-vertex lines
 * read from DrawData arrays. One test draws the blender analysis through a live ImGui frame and
 * reads its text back from the log. The tests share no state, apart from the small blender
 * bit-packing helpers.
 */
#include "zentro/tools/frame_views.h"

#include <gtest/gtest.h>

#include "imgui_frame.h"
#include "zentro/base/draw_call.h"
#include "zentro/base/draw_data.h"

namespace {

namespace FV = Zentro::FrameViews;
namespace interop = ::interop;

// Format names exist only for 0, 2, 3 and 4, so 1 and 5 fall back to "Unknown (n)". Size names
// stop after 3, so 4 and 5 are unknown.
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
    // Value 3 sets both addressing bits and prints both flags joined by " | ".
    EXPECT_EQ(FV::tileAddressingName(0), "G_TX_WRAP");
    EXPECT_EQ(FV::tileAddressingName(1), "G_TX_MIRROR");
    EXPECT_EQ(FV::tileAddressingName(2), "G_TX_CLAMP");
    EXPECT_EQ(FV::tileAddressingName(3), "G_TX_MIRROR | G_TX_CLAMP");
}

// A count of zero gives an empty label. Any other count gives the label, with the start or end
// flag in parentheses and no space before them.
TEST(FrameViews, FramebufferOperationsLabelHasNoSpaceAndNoNodeWhenEmpty) {
    EXPECT_EQ(FV::framebufferOperationsLabel(2, true), "Framebuffer Operations(Start)");
    EXPECT_EQ(FV::framebufferOperationsLabel(1, false), "Framebuffer Operations(End)");
    EXPECT_EQ(FV::framebufferOperationsLabel(0, true), "");
}

// Steps are read as signed 10.10 fixed point. The raw field prints as unsigned 32-bit, and the
// fraction is the value divided by 1024.
TEST(FrameViews, TextureStepsPrintSignExtendedAndDivided) {
    // Worked example: -1024 is 2^32 - 1024 = 4294966272 when unsigned, and -1024 / 1024 = -1.0.
    EXPECT_EQ(FV::textureStepLine("Dsdx", -1024), "Dsdx: 4294966272 (-1.000000)");
    EXPECT_EQ(FV::textureStepLine("Dtdy", 512), "Dtdy: 512 (0.500000)");
    EXPECT_EQ(FV::textureStepLine("Dsdx", -32768), "Dsdx: 4294934528 (-32.000000)");
}

TEST(FrameViews, FillColorFromThirtyTwoAndSixteenBitImages) {
    // In a 32-bit image the four bytes are red, green, blue and alpha from the top down, so
    // 0xFF0000FF is opaque red.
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

// The labels are printf formats, so the two address labels keep their %08X for the caller to fill
// in.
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
    // Filter field 1 has no name and prints "Unknown". A LUT field of 0 prints G_TT_NONE.
    const auto zero = FV::otherModeHighLines(1u << 12);
    EXPECT_EQ(zero[1], "Texture filtering: Unknown");
    EXPECT_EQ(zero[3], "Texture LUT: G_TT_NONE");
}

// Low-word blender fields of one cycle.
uint32_t blend0(uint32_t p, uint32_t a, uint32_t m, uint32_t b) { return (p << 30) | (a << 26) | (m << 22) | (b << 18); }
// The second cycle's P, A, M and B selectors sit two bits below the first cycle's.
uint32_t blend1(uint32_t p, uint32_t a, uint32_t m, uint32_t b) { return (p << 28) | (a << 24) | (m << 20) | (b << 16); }
// Force blend is bit 14 of the low word. Cycle type is bits 20-21 of the high word: 0 is one
// cycle, 1 is two cycles, 2 is copy.
constexpr uint32_t kForceBlend = 1u << 14;
constexpr uint32_t kOneCycle = 0u << 20, kTwoCycle = 1u << 20, kCopy = 2u << 20;

// Without force blend, one fewer cycle is computed than is used. Copy mode uses and computes none.
TEST(FrameViews, BlenderAnalysisOutcomes) {
    struct Case {
        const char* name;
        uint32_t l, h;
        int used, computed;
        bool simple, details;
        int approximation;
    };
    // Selectors (0, 0, 1, 0) give P = CC_OR_BLENDER, A = CC_ALPHA, M = FRAMEBUFFER_COLOR, B =
    // ONE_MINUS_A, so the cycle averages the incoming colour with the framebuffer.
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
    // The guard keeps the index below and the nine-line tail slice within the logged text.
    ASSERT_GE(twoCycles.size(), 4u);
    EXPECT_EQ(twoCycles[3], "Blender approximation: 1");
    // A cycle block is nine lines: the header, four selectors, the formula, and the passthrough,
    // overflow and framebuffer flags.
    const std::vector<std::string> cycle1(twoCycles.end() - 9, twoCycles.end());
    EXPECT_EQ(cycle1[0], "Cycle #1:");
    EXPECT_EQ(cycle1[5], "Color = (CC_OR_BLENDER * CC_ALPHA + FRAMEBUFFER_COLOR * ONE_MINUS_A) / (CC_ALPHA + ONE_MINUS_A)");
    EXPECT_EQ(cycle1[6], "Passthrough: 0");
    EXPECT_EQ(cycle1[7], "Numerator can overflow: 0");
    EXPECT_EQ(cycle1[8], "Uses framebuffer color: 1");
    // Cycle 0 is not the last computed cycle: no divisor.
    EXPECT_EQ(twoCycles[9], "Color = (CC_OR_BLENDER * CC_ALPHA + FRAMEBUFFER_COLOR * ONE_MINUS_A)");
}

// The rectangle is in quarter pixels. Each side is translate minus ratio times scale, multiplied
// by 4.
TEST(FrameViews, ViewportRectangles) {
    struct Case {
        const char* name;
        interop::RSPViewport viewport;
        int16_t ratios[4];
        std::array<int32_t, 4> expected;
    };
    const Case cases[] = {
        // The full screen: sides at translate -+ scale.
        {"full screen", {{160.0f, 120.0f, 0.5f}, {160.0f, 120.0f, 0.5f}}, {1, 1, -1, -1}, {0, 0, 1280, 960}},
        // A negative vertical scale (the console's usual one) still orders top before bottom.
        {"flipped", {{160.0f, -120.0f, 0.5f}, {160.0f, 120.0f, 0.5f}}, {1, 1, -1, -1}, {0, 0, 1280, 960}},
        // Guard-band ratios of 2 and a tenth of a pixel that rounds to the nearest 10.2 value.
        {"guard band", {{80.0f, 60.0f, 0.5f}, {100.1f, 70.0f, 0.5f}}, {2, 2, -2, -2}, {-240, -200, 1040, 760}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FV::viewportRect(c.viewport, c.ratios), c.expected) << c.name;
    }
}

TEST(FrameViews, TransformGroupLine) {
    Zentro::TransformGroup g = Zentro::TransformGroup::seed();
    EXPECT_EQ(FV::transformGroupLine(g),
              "0xFFFFFFFF (POS 2 ROT 2 SCA 2 SKEW 2 PERSP 2 VERT 0 TC 0 TILE 2 LOOKAT 2 ORDER 1 ASPECT 0 EDIT 0)");
    // The first field prints as eight hex digits. The next two are not printed, and the twelve
    // after them print in order, POS through EDIT.
    g = {0x1234, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(FV::transformGroupLine(g),
              "0x00001234 (POS 1 ROT 2 SCA 3 SKEW 4 PERSP 5 VERT 6 TC 7 TILE 8 LOOKAT 9 ORDER 10 ASPECT 11 EDIT 12)");
}

TEST(FrameViews, OtherModeLowNames) {
    struct Case {
        uint32_t l;
        std::vector<std::string> expected;
    };
    // Fields: alpha compare at 0-1, Z source at 2, anti-aliasing at 3, Z compare at 4, Z update at
    // 5, colour on coverage at 7, coverage destination at 8-9, Z mode at 10-11, coverage times
    // alpha at 12, alpha coverage select at 13, force blend at 14.
    const Case cases[] = {
        {0,
         {"Alpha compare: G_AC_NONE", "Coverage destination: CVG_DST_CLAMP", "Coverage multiply alpha: 0",
          "Alpha coverage select: 0", "Color on coverage: 0", "Anti-aliasing enabled: 0", "Z source: G_ZS_PIXEL",
          "Z compare: 0", "Z update: 0", "Z mode: ZMODE_OPA", "Force blender: 0"}},
        {1u | (1u << 8) | (1u << 10) | (1u << 12) | (1u << 3) | (1u << 4),
         {"Alpha compare: G_AC_THRESHOLD", "Coverage destination: CVG_DST_WRAP", "Coverage multiply alpha: 1",
          "Alpha coverage select: 0", "Color on coverage: 0", "Anti-aliasing enabled: 1", "Z source: G_ZS_PIXEL",
          "Z compare: 1", "Z update: 0", "Z mode: ZMODE_INTER", "Force blender: 0"}},
        {2u | (2u << 8) | (2u << 10) | (1u << 13) | (1u << 2) | (1u << 5),
         {"Alpha compare: UNKNOWN", "Coverage destination: CVG_DST_FULL", "Coverage multiply alpha: 0",
          "Alpha coverage select: 1", "Color on coverage: 0", "Anti-aliasing enabled: 0", "Z source: G_ZS_PRIM",
          "Z compare: 0", "Z update: 1", "Z mode: ZMODE_XLU", "Force blender: 0"}},
        {3u | (3u << 8) | (3u << 10) | (1u << 7) | (1u << 14),
         {"Alpha compare: G_AC_DITHER", "Coverage destination: CVG_DST_SAVE", "Coverage multiply alpha: 0",
          "Alpha coverage select: 0", "Color on coverage: 1", "Anti-aliasing enabled: 0", "Z source: G_ZS_PIXEL",
          "Z compare: 0", "Z update: 0", "Z mode: ZMODE_DEC", "Force blender: 1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(FV::otherModeLowLines(c.l), c.expected) << c.l;
}

// The geometry-mode node's flags; cull and smooth-shading bits come from the call's masks,
// which differ between microcode families.
TEST(FrameViews, GeometryModeFlags) {
    struct Case {
        const char* name;
        uint32_t mode, cullMask, smoothMask;
        std::vector<std::string> expected;
    };
    // Cull flags print as the mode masked by cullMask, in decimal: 0x600 is 1536 and 0x3000 is
    // 12288. Bit 2 sets Shading.
    const Case cases[] = {
        {"nothing", 0, 0x600, 0x200000,
         {"Lighting: 0", "Point lighting: 0", "Texture gen: 0", "Texture gen linear: 0", "Fog: 0", "Cull flags: 0",
          "Shading: 0", "Shading smooth: 0"}},
        {"lit, point lights, culled both ways, smooth", (1u << 17) | (1u << 22) | 0x600 | 0x200000 | 4u, 0x600,
         0x200000,
         {"Lighting: 1", "Point lighting: 1", "Texture gen: 0", "Texture gen linear: 0", "Fog: 0", "Cull flags: 1536",
          "Shading: 1", "Shading smooth: 1"}},
        {"texture generation and fog, another family's masks", (1u << 18) | (1u << 19) | (1u << 16) | 0x3000 | 0x200,
         0x3000, 0x200,
         {"Lighting: 0", "Point lighting: 0", "Texture gen: 1", "Texture gen linear: 1", "Fog: 1", "Cull flags: 12288",
          "Shading: 0", "Shading smooth: 1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(FV::geometryModeLines(c.mode, c.cullMask, c.smoothMask), c.expected) << c.name;
}

// A vertex line reads the arrays of the vertex a face index names; missing entries print 0.
TEST(FrameViews, VertexAndTriangleLines) {
    Zentro::DrawData d;
    // Face 0 names vertex 1. That reads positions 3-5, texcoords 2-3, colours 4-7, clip positions
    // 4-7, screen positions 3-5 and entry 1 of each index array.
    d.faceIndices = {1, 0};
    d.vertexPositions = {0, 0, 0, 1.5f, -2.25f, 3.0f};
    d.vertexTexcoords = {0, 0, 16.0f, 8.5f};
    d.vertexColors = {0, 0, 0, 0, 255, 128, 1, 7};
    d.viewProjIndices = {0, 2};
    d.worldIndices = {0, 3};
    d.fogIndices = {0, 1};
    d.lightIndices = {0, 4};
    d.lightCounts = {0, 5};
    d.lookAtIndices = {0, 6};
    d.clipPositions = {0, 0, 0, 0, 1.0f, 2.0f, 3.0f, 4.0f};
    d.screenPositions = {0, 0, 0, 160.0f, 120.0f, 0.12345f};
    EXPECT_EQ(FV::vertexLine(d, 0), "#0: INDEX 1 POS 1.50 -2.25 3.00 TC 16.00 8.50 NORM/COL 255 128 1 7 VIEWPROJ 2 "
                                    "WORLD 3 FOG 1 LIGHT 4/5 LOOKAT 6 POS_TF 1.00 2.00 3.00 4.00 POS_SCR 160.00 "
                                    "120.00 0.1235");
    // Vertex 7 is past the end of every array, so each field prints zero.
    d.faceIndices = {7};
    EXPECT_EQ(FV::vertexLine(d, 0), "#0: INDEX 7 POS 0.00 0.00 0.00 TC 0.00 0.00 NORM/COL 0 0 0 0 VIEWPROJ 0 WORLD 0 "
                                    "FOG 0 LIGHT 0/0 LOOKAT 0 POS_TF 0.00 0.00 0.00 0.00 POS_SCR 0.00 0.00 0.0000");
    d.rectPositions = {0, 0, 0, 0, -1.0f, 0.5f, 0.25f, 1.0f};
    d.rectTexcoords = {0, 0, 31.5f, 2.0f};
    d.rectColors = {0, 0, 0, 0, 1.0f, 0.5f, 0.0f, 0.125f};
    // Triangle lines index the rect arrays directly by their argument: four position floats, two
    // texcoords and four colour floats, each with three decimals.
    EXPECT_EQ(FV::triangleLine(d, 1),
              "#1: POS -1.000 0.500 0.250 1.000 TC 31.500 2.000 COL 1.000 0.500 0.000 0.125");
}

} // namespace
