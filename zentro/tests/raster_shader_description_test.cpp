/*
 * Covers the helpers behind raster shader creation. A ShaderDescription prints itself as shader
 * source and hashes all of its words. setPipelineFlags and uberPipelineFlags derive pipeline flags
 * from its other-mode and flag words. Further tests cover the multisample pattern, the generated
 * shader texts, SPIR-V respecialisation through the optimizer cache, texture set capacity growth,
 * and the mapping of fixed-point rectangles to scaled render rectangles and viewports. The
 * constants at the top build other-mode words by hand, so each case names the bits it depends on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zentro/render/framebuffer_renderer.h"
#include "zentro/shaders/framebuffer_renderer_sets.h"
#include "zentro/shaders/raster_shader.h"
#include "zentro/shaders/raster_shader_cache.h"

namespace Zentro {
namespace {

// Cycle type values at bit 20 of omH, the fourth initialiser of a description: copy 2, two-cycle
// 1, fill 3. The next constants are omL bits.
constexpr uint32_t kCopy = 2u << 20, kTwoCycle = 1u << 20, kFill = 3u << 20;
constexpr uint32_t kZCmp = 1u << 4, kZUpd = 1u << 5, kCvgWrap = 1u << 8, kDecal = 3u << 10, kForceBlend = 1u << 14;
// Packs the four blender selectors of one cycle into omL, at bits 30, 26, 22 and 18 for cycle 0
// and at bits 28, 24, 20 and 16 for cycle 1. For example, blender(0, 1, 3, 0, 0) is (1 << 30) | (3
// << 26).
constexpr uint32_t blender(uint32_t cycle, uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return cycle == 0 ? (p << 30) | (a << 26) | (m << 22) | (b << 18) : (p << 28) | (a << 24) | (m << 20) | (b << 16);
}

TEST(ShaderDescriptionTest, AllZeroDescriptionWritesEachWordAsZero) {
    EXPECT_EQ(ShaderDescription{}.toShader(),
              "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;");
    // Initialisers go in the order ccL, ccH, omL, omH, flags, while toShader prints omL, omH, ccL,
    // ccH, and prints flags without the U suffix.
    const ShaderDescription d{1, 2, 3, 4, 4294967295u};
    EXPECT_EQ(d.toShader(), "RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = 4294967295;");
}

TEST(ShaderDescriptionTest, EveryBitOfEveryWordTakesPartInTheHash) {
    const ShaderDescription base{0xFC121824u, 0xFF5FFEF8u, 0x0C192078u, 0x00002CF0u, 0x0002000Au};
    const uint64_t h = base.hash();
    EXPECT_EQ(h, ShaderDescription(base).hash());
    for (uint32_t word = 0; word < 5; word++) {
        for (uint32_t bit : {0u, 13u, 31u}) {
            ShaderDescription d = base;
            // The pointer table follows member order, so word 0 is ccL and word 4 is flags.
            uint32_t* words[5] = {&d.ccL, &d.ccH, &d.omL, &d.omH, &d.flags};
            *words[word] ^= 1u << bit;
            // Flipping bit 0, 13 or 31 of any word must change the hash. A collision among these
            // fifteen single-bit changes fails with the word and bit printed.
            EXPECT_NE(d.hash(), h) << word << " " << bit;
        }
    }
}

struct FlagCase {
    const char* name;
    ShaderDescription d;
    bool alphaBlend, culling, NoN, zCmp, zUpd, cvgAdd;
};

TEST(PipelineFlagsTest, DescriptionsGiveTheirPipelineState) {
    // Bits 1 and 2 of flags. With both set, the copy case expects culling off and NoN on; the
    // decal case sets bit 2 alone and expects culling on.
    const uint32_t cullNoClip = (1u << 2) | (1u << 1);
    const FlagCase cases[] = {
        {"CopyClearsBlendCullAndDepthButKeepsCoverageAndClip",
         {0, 0, kZCmp | kZUpd | kCvgWrap | kForceBlend | blender(0, 0, 0, 1, 0), kCopy, cullNoClip},
         false, false, true, false, false, true},
        {"OneCycleWithoutForceBlendBlendsWhenPIsMemory", {0, 0, blender(0, 1, 3, 0, 0), 0, 0},
         true, false, false, false, false, false},
        {"OneCycleWithForceBlendNeedsANonZeroFactor", {0, 0, kForceBlend | blender(0, 1, 3, 0, 3), 0, 0},
         false, false, false, false, false, false},
        {"OneCycleStandardBlend", {0, 0, kForceBlend | blender(0, 0, 0, 1, 0), 0, 0},
         true, false, false, false, false, false},
        {"DecalDepthDoesNotCompare", {0, 0, kZCmp | kZUpd | kDecal, 0, 1u << 2}, false, true, false, false, true, false},
        {"TwoCycleFirstCycleMemory", {0, 0, blender(0, 0, 0, 1, 0), kTwoCycle, 0}, true, false, false, false, false, false},
        {"TwoCycleSecondPWithoutForceBlend", {0, 0, blender(1, 1, 3, 0, 3), kTwoCycle, 0},
         true, false, false, false, false, false},
        {"TwoCycleFogOnlyDoesNotBlend", {0, 0, kForceBlend | blender(0, 3, 2, 0, 0) | blender(1, 0, 0, 0, 0), kTwoCycle, 0},
         false, false, false, false, false, false},
        {"FillNeverBlends", {0, 0, kForceBlend | blender(0, 1, 0, 1, 0), kFill, 0}, false, false, false, false, false, false},
    };
    for (const FlagCase& c : cases) {
        PipelineCreation p;
        // Presetting these to true means each expected false must be written by setPipelineFlags.
        p.alphaBlend = p.culling = p.zCmp = p.zUpd = true;
        setPipelineFlags(c.d, p);
        EXPECT_EQ(p.alphaBlend, c.alphaBlend) << c.name;
        EXPECT_EQ(p.culling, c.culling) << c.name;
        EXPECT_EQ(p.NoN, c.NoN) << c.name;
        EXPECT_EQ(p.zCmp, c.zCmp) << c.name;
        EXPECT_EQ(p.zUpd, c.zUpd) << c.name;
        EXPECT_EQ(p.cvgAdd, c.cvgAdd) << c.name;
        bool zCmp, zUpd, cvgAdd;
        // The uber path must give the same depth and coverage flags as the specialised path for
        // every case.
        uberPipelineFlags(c.d, zCmp, zUpd, cvgAdd);
        EXPECT_EQ(zCmp, c.zCmp) << c.name;
        EXPECT_EQ(zUpd, c.zUpd) << c.name;
        EXPECT_EQ(cvgAdd, c.cvgAdd) << c.name;
    }
    PipelineCreation hdr;
    // Bit 29 of flags alone turns on usesHDR.
    setPipelineFlags({0, 0, 0, 0, 1u << 29}, hdr);
    EXPECT_TRUE(hdr.usesHDR);
}

TEST(PipelineFlagsTest, UberPipelineIndexIsDepthCompareUpdateAndCoverageBits) {
    EXPECT_EQ(RasterShaderUber::pipelineStateIndex(false, false, false), 0u);
    EXPECT_EQ(RasterShaderUber::pipelineStateIndex(true, true, true), 7u);
    // The middle argument alone gives 2, so it is bit 1, and all three set give 7.
    EXPECT_EQ(RasterShaderUber::pipelineStateIndex(false, true, false), 2u);
}

TEST(MultisamplingPatternTest, SampleCountsAndPositions) {
    // Multisampling off, or a count of 1, gives one sample with no custom locations, whatever the
    // other argument is.
    brevin::RenderMultisampling m = RasterShader::generateMultisamplingPattern(4, false);
    EXPECT_EQ(m.sampleCount, 1u);
    EXPECT_FALSE(m.sampleLocationsEnabled);
    m = RasterShader::generateMultisamplingPattern(1, true);
    EXPECT_EQ(m.sampleCount, 1u);
    EXPECT_FALSE(m.sampleLocationsEnabled);
    m = RasterShader::generateMultisamplingPattern(3, true);
    EXPECT_EQ(m.sampleCount, 3u);
    EXPECT_TRUE(m.sampleLocationsEnabled);
    // A count of 3 has custom locations enabled, but every position is left at zero.
    for (const auto& p : m.sampleLocations) EXPECT_TRUE(p.x == 0 && p.y == 0);
    m = RasterShader::generateMultisamplingPattern(4, true);
    // Sample 1 of four sits at (7, 3), and sample 7 of eight at (7, 0).
    EXPECT_EQ(m.sampleLocations[1].x, 7);
    EXPECT_EQ(m.sampleLocations[1].y, 3);
    m = RasterShader::generateMultisamplingPattern(8, true);
    EXPECT_EQ(m.sampleLocations[7].x, 7);
    EXPECT_EQ(m.sampleLocations[7].y, 0);
}

TEST(ShaderTextTest, TextsCarryTheDescriptionAndTheShadingInputs) {
    const ShaderDescription smooth{1, 2, 3, 4, 8};
    const auto [vertex, pixel] = RasterShader::generateShaderText(smooth, false);
    ASSERT_GT(vertex.size(), 356u);
    // The vertex text opens with whitespace, and getRenderParams starts at offset 356, which pins
    // the layout of the generated preamble.
    EXPECT_EQ(vertex.substr(0, 14), "       \n      ");
    EXPECT_EQ(vertex.substr(356, 32), "RenderParams getRenderParams() {");
    // The description's toShader text is spliced into getRenderParams, followed by the return.
    EXPECT_NE(vertex.find(smooth.toShader() + "; return rp; }"), std::string::npos);
    EXPECT_NE(vertex.find(") { float4 oFlatColor;"), std::string::npos);
    // With flags 8 and false, the pixel shader copies the smooth colour into the flat one. With
    // flags 0 and true, both texts carry a nointerpolation COLOR1 flat colour.
    EXPECT_NE(pixel.find("float4 vertexFlatColor = vertexSmoothColor;"), std::string::npos);
    EXPECT_EQ(pixel.find("nointerpolation"), std::string::npos);
    const ShaderDescription flat{1, 2, 3, 4, 0};
    const auto [flatVertex, flatPixel] = RasterShader::generateShaderText(flat, true);
    EXPECT_NE(flatVertex.find(", out float4 oFlatColor : COLOR1) {"), std::string::npos);
    EXPECT_NE(flatPixel.find(", nointerpolation in float4 vertexFlatColor : COLOR1"), std::string::npos);
}

// The six specialisable modules parse, and a description respecialises each of them into a
// smaller module with no specialisation constant left.
TEST(OptimizerCacheTest, EveryModuleParsesAndRespecialises) {
    OptimizerCacheSPIRV cache;
    // initialize fills the six modules listed below, and each must be non-empty before it is
    // respecialised.
    cache.initialize();
    const vorsk::Shader* modules[] = {&cache.vertex, &cache.vertexFlat, &cache.pixel,
                                      &cache.pixelMS, &cache.pixelFlat, &cache.pixelFlatMS};
    std::vector<vorsk::SpecConstant> constants(5);
    // One single-word value for each specialisation id from 0 to 4.
    const uint32_t values[5] = {0x00000F00u, 0x00100CF0u, 0xFC121824u, 0xFF5FFEF8u, 0x0002000Au};
    for (uint32_t id = 0; id < 5; id++) {
        constants[id].specId = id;
        constants[id].values = {values[id]};
    }
    for (const vorsk::Shader* module : modules) {
        ASSERT_FALSE(module->empty());
        std::vector<uint8_t> out;
        ASSERT_TRUE(vorsk::Optimizer::run(*module, constants.data(), 5, out));
        // wordCount counts 32-bit words, hence the factor of 4 when comparing with the byte size
        // of out.
        EXPECT_LT(out.size(), module->wordCount * 4);
        const auto* words = reinterpret_cast<const uint32_t*>(out.data());
        // SPIR-V's header is five words, and each instruction's first word holds its word count in
        // the upper 16 bits and its opcode in the lower 16. The walk therefore steps from one
        // instruction to the next, and the max with 1 keeps a zero count from stalling it.
        for (size_t i = 5; i < out.size() / 4;) {
            const uint32_t opcode = words[i] & 0xFFFFu;
            EXPECT_NE(opcode, 50u); // OpSpecConstant
            i += std::max<uint32_t>(words[i] >> 16, 1u);
        }
    }
}

TEST(TextureSetCapacityTest, GrowsByHalfAgainAndStopsAtTheBound) {
    EXPECT_EQ(textureSetCapacity(1), 1u);    // empty cache: one needed slot
    EXPECT_EQ(textureSetCapacity(101), 151u); // 100 textures
    EXPECT_EQ(textureSetCapacity(152), 228u); // 151 textures
    // Each result is the argument times 3/2, rounded down (101 gives 151, 152 gives 228, 1 gives
    // 1), capped at 8192; 6000 would otherwise give 9000.
    EXPECT_EQ(textureSetCapacity(6000), 8192u);
    EXPECT_EQ(textureSetCapacity(20000), 8192u);
}

// The worked example of the coordinate conversion: a 320-pixel framebuffer at scale (4, 3),
// compressed by 0.75, rectangle (40, 20) to (80, 60).
TEST(ConvertRectTest, CompressesTowardsTheAnchor) {
    // FixedRect takes quarter-pixel coordinates, hence the factor of 4.
    const FixedRect rect(40 * 4, 20 * 4, 80 * 4, 60 * 4);
    const hlslpp::float2 scale{4.0f, 3.0f};
    auto same = [](brevin::RenderRect r, int32_t l, int32_t t, int32_t rr, int32_t b) {
        return r.left == l && r.top == t && r.right == rr && r.bottom == b;
    };
    // Vertically, the scale of 3 alone applies, so 20 and 60 become 60 and 180. Horizontally, 4 ×
    // 0.75 = 3 maps 40 and 80 to 120 and 240 in the next case. Here, the 0.0 argument with 0x800
    // origins moves both edges 160 to the right.
    EXPECT_TRUE(same(convertFixedRect(rect, scale, 320, 0.75f, 0.0f, 0, 0x800, 0x800), 280, 60, 400, 180));
    EXPECT_TRUE(same(convertFixedRect(rect, scale, 320, 0.75f, 1.0f, 0, 0, 0), 120, 60, 240, 180));
    // The sixth argument of 1 moves both x edges one pixel left.
    EXPECT_TRUE(same(convertFixedRect(rect, scale, 320, 0.75f, 1.0f, 1, 0, 0), 119, 60, 239, 180));
    EXPECT_TRUE(same(convertFixedRect(rect, scale, 320, 0.75f, 1.0f, 0, 1024, 1024), 438, 60, 558, 180));
    // An empty rectangle maps to all zeros.
    EXPECT_TRUE(same(convertFixedRect(FixedRect(), scale, 320, 0.75f, 1.0f, 0, 0, 0), 0, 0, 0, 0));
    // The viewport gets the same mapping as the first rectangle, given as position and size: 280,
    // 60, and 120 by 120.
    const brevin::RenderViewport v = convertViewportRect(rect, scale, 320, 0.75f, 0.0f, 0.0f, 0x800, 0x800);
    EXPECT_FLOAT_EQ(v.x, 280.0f);
    EXPECT_FLOAT_EQ(v.y, 60.0f);
    EXPECT_FLOAT_EQ(v.width, 120.0f);
    EXPECT_FLOAT_EQ(v.height, 120.0f);
}

} // namespace
} // namespace Zentro
