// The renderer's namespace-level constants: vertex input matching the draw data, and debugger
// colours packed through the RGBA32 conversion's rounding.
#include <gtest/gtest.h>

#include <cstring>

#include "zentro/config/renderer_constants.h"
#include "zentro/textures/replacement_database.h"

namespace {

using namespace Zentro;

// Each of the three vertex streams has its own slot with a matching index. The strides are 16, 8
// and 16 bytes, and each element reads its slot from offset 0, so the streams are separate buffers
// rather than one interleaved vertex.
TEST(RendererConstants, RasterInputSlotsMatchTheDrawDataStreams) {
    // One position (four floats), one texture coordinate (two) and one colour (four) per vertex.
    const uint32_t strides[3] = {4 * sizeof(float), 2 * sizeof(float), 4 * sizeof(float)};
    const brevin::RenderFormat formats[3] = {brevin::RenderFormat::R32G32B32A32_SFLOAT,
                                             brevin::RenderFormat::R32G32_SFLOAT,
                                             brevin::RenderFormat::R32G32B32A32_SFLOAT};
    const char* names[3] = {"POSITION", "TEXCOORD", "COLOR"};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(RasterInputSlots[i].index, i);
        EXPECT_EQ(RasterInputSlots[i].stride, strides[i]);
        EXPECT_EQ(RasterInputSlots[i].classification, 1u);
        EXPECT_STREQ(RasterInputElements[i].semanticName, names[i]);
        EXPECT_EQ(RasterInputElements[i].semanticIndex, 0u);
        EXPECT_EQ(RasterInputElements[i].location, i);
        EXPECT_EQ(RasterInputElements[i].format, formats[i]);
        EXPECT_EQ(RasterInputElements[i].slotIndex, i);
        EXPECT_EQ(RasterInputElements[i].alignedByteOffset, 0u);
    }
}

TEST(RendererConstants, DebuggerColoursFollowFromTheirFloatColours) {
    // 0.5 x 255 rounds to 127, 0.25 x 255 to 64, 0.75 x 255 to 191.
    EXPECT_EQ(MatrixGroupIgnoredColor, 0x4040407Fu);
    EXPECT_EQ(NativeSamplerNoneColor, 0xBF40407Fu);
    EXPECT_EQ(NativeSamplerAnyColor, 0x4040BF7Fu);
    EXPECT_EQ(NativeSamplerAllColor, 0x40BF407Fu);
    EXPECT_EQ(NativeSamplerIgnoredColor, 0x4040407Fu);
    EXPECT_EQ(HoverHighlightColor, 0xFF00FF7Fu);
    // The two colour bases are kept as unpacked float4 values rather than RGBA32, so they are
    // compared component by component.
    EXPECT_EQ(MatrixGroupAutoColorBase, (interop::float4{0.0f, 0.0f, 0.25f, 0.5f}));
    EXPECT_EQ(MatrixGroupAssignedColorBase, (interop::float4{0.25f, 0.0f, 0.0f, 0.5f}));
}

TEST(RendererConstants, FileNames) {
    EXPECT_EQ(GamesDirectory, "games");
    EXPECT_EQ(ConfigurationFile, "zentro.json");
    EXPECT_EQ(ImGuiFile, "zentro-imgui.ini");
    EXPECT_EQ(LogFile, "zentro.log");
    // The replacement names use EXPECT_STREQ so that characters are compared, not pointers. The
    // database file name is the same as the configuration file's.
    EXPECT_STREQ(ReplacementDatabaseFilename, "zentro.json");
    EXPECT_STREQ(ReplacementLowMipCacheFilename, "zentro-low-mip-cache.bin");
    EXPECT_STREQ(ReplacementPackExtension, ".ztx");
    EXPECT_STREQ(ReplacementKnownExtensions[0], ".dds");
    EXPECT_STREQ(ReplacementKnownExtensions[1], ".png");
}

} // namespace
