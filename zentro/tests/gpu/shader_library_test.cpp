/*
 * Checks the shader library against a live GPU device. It checks that setupCommonShaders gives
 * every listed record a pipeline and layout and creates the samplers. It checks that
 * setupMultisamplingShaders fills the multisampled records only for counts above one and keeps
 * them after a return to one sample. A refused graphics pipeline must fail setup, with its name on
 * standard error. The sampler defaults must clamp their inputs, and a custom video-interface
 * shader file is checked for size, magic number and validity before it is built. Each test builds
 * its own ShaderLibrary, and the fixture clears the custom shader setting and deletes its
 * temporary folder after every test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "gpu_test_support.h"
#include "zentro/config/quorix_graphics_controls.h"
#include "zentro/shaders/shader_library.h"

#include "VideoInterfacePSRegular.frag.spirv.h"

namespace Zentro {
namespace {

using testing::GpuTest;
using brevin::testing::captureStderr;

class ShaderLibraryTest : public GpuTest {
protected:
    // Clears the custom shader setting, which outlives the test, so later libraries build without
    // it; the error_code overload keeps a missing folder from throwing.
    void TearDown() override {
        quorixGraphicsControls().setCustomShader("");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        GpuTest::TearDown();
    }

    // Writes the bytes to custom.spv in the fixture's folder and returns the path without the
    // ".spv" extension; that bare path is what the test hands to setCustomShader.
    std::string customShaderFile(const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(folder);
        const std::string path = (folder / "custom").string();
        std::ofstream(path + ".spv", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    // Named by process id so that concurrent runs of the test binary use separate folders.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("zentro_shader_library_" + std::to_string(::getpid()));
};

TEST_F(ShaderLibraryTest, BuildsEveryRecordForEachSampleCount) {
    ShaderLibrary library(false, false);
    // Wrapped in captureStderr so the next check can demand silence: a build with no custom shader
    // prints nothing.
    std::string output = captureStderr([&] { EXPECT_TRUE(library.setupCommonShaders(renderInterface.get(), device.get())); });
    EXPECT_EQ(output, "");
    for (const ShaderRecord* record :
         {&library.bicubicScaling, &library.boxFilter, &library.compose, &library.fbChangesClear,
          &library.fbReadAnyChanges, &library.fbReadAnyFull, &library.fbReinterpret, &library.fbWriteColor,
          &library.fbWriteDepth, &library.fbWriteDepthMS, &library.gaussianFilterRGB3x3, &library.histogramAverage,
          &library.histogramClear, &library.histogramSet, &library.idle, &library.luminanceHistogram,
          &library.rspModify, &library.rspProcess, &library.rspSmoothNormal, &library.rspWorld,
          &library.textureDecode, &library.textureCopy, &library.videoInterfaceNearest,
          &library.videoInterfaceLinear, &library.videoInterfacePixel}) {
        EXPECT_NE(record->pipeline, nullptr);
        EXPECT_NE(record->pipelineLayout, nullptr);
    }
    EXPECT_NE(library.samplerLibrary.nearest.wrapMirror, nullptr);
    EXPECT_NE(library.samplerLibrary.linear.borderBorder, nullptr);
    // No custom shader path is set, so the custom record stays unloaded.
    EXPECT_FALSE(library.videoInterfaceCustomLoaded);

    // A default RenderMultisampling is the single-sample case: the one-sample records are built
    // and the three multisampled ones stay null.
    brevin::RenderMultisampling single;
    EXPECT_TRUE(library.setupMultisamplingShaders(renderInterface.get(), device.get(), single));
    EXPECT_NE(library.fbChangesDrawColor.pipeline, nullptr);
    EXPECT_NE(library.fbChangesDrawDepth.pipeline, nullptr);
    EXPECT_NE(library.rtCopyColorToDepth.pipeline, nullptr);
    EXPECT_NE(library.rtCopyDepthToColor.pipeline, nullptr);
    EXPECT_NE(library.postProcess.pipeline, nullptr);
    EXPECT_NE(library.debug.pipeline, nullptr);
    EXPECT_NE(library.rspVertexTestZ.pipeline, nullptr);
    EXPECT_NE(library.rspVertexTestZMS.pipeline, nullptr);
    EXPECT_EQ(library.textureResolve.pipeline, nullptr);
    EXPECT_EQ(library.rtCopyColorToDepthMS.pipeline, nullptr);
    EXPECT_EQ(library.rtCopyDepthToColorMS.pipeline, nullptr);

    // A count is tried only if both the colour and the depth format support it; the count itself
    // is used as the mask bit, so count 4 tests the bit of value 4.
    const uint32_t supported = device->getSampleCountsSupported(brevin::RenderFormat::R8G8B8A8_UNORM) &
                               device->getSampleCountsSupported(brevin::RenderFormat::D32_SFLOAT);
    for (uint32_t count : {2u, 4u, 8u}) {
        if ((supported & count) == 0) {
            continue;
        }
        brevin::RenderMultisampling multisampling;
        multisampling.sampleCount = count;
        EXPECT_TRUE(library.setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling)) << count;
        EXPECT_NE(library.textureResolve.pipeline, nullptr) << count;
        EXPECT_NE(library.rtCopyColorToDepthMS.pipeline, nullptr) << count;
        EXPECT_NE(library.rtCopyDepthToColorMS.pipeline, nullptr) << count;
    }
    // Back to one sample: the multisampled records keep what the last count built.
    EXPECT_TRUE(library.setupMultisamplingShaders(renderInterface.get(), device.get(), single));
    // With 2 supported, the loop built textureResolve at least once, so it must still be set after
    // the single-sample call.
    if ((supported & 2) != 0) {
        EXPECT_NE(library.textureResolve.pipeline, nullptr);
    }
}

TEST_F(ShaderLibraryTest, APipelineTheDeviceRefusesIsReportedByName) {
    // The wrapper passes calls to the real device but refuses graphics pipelines, while compute
    // records such as fbWriteColor are still built.
    testing::RefusingDevice refusing(device.get());
    refusing.refuseGraphicsPipelines = true;
    ShaderLibrary library(false, false);
    bool ok = true;
    const std::string output = captureStderr([&] { ok = library.setupCommonShaders(renderInterface.get(), &refusing); });
    EXPECT_FALSE(ok);
    // The refusal must be reported on standard error with the record's name in quotes.
    EXPECT_NE(output.find("[zentro] The shader library could not create the pipeline \"videoInterfaceNearest\"."),
              std::string::npos)
        << output;
    EXPECT_NE(library.fbWriteColor.pipeline, nullptr); // compute records were still built
}

TEST_F(ShaderLibraryTest, SamplerDefaultsAreClamped) {
    // Anisotropy clamps into 1..16, so 0 becomes 1 and 100 becomes 16; the mip LOD bias has a
    // floor of -2, while 0.5 is kept as given.
    setDefaultSamplerAnisotropy(0);
    EXPECT_EQ(getDefaultSamplerAnisotropy(), 1u);
    setDefaultSamplerAnisotropy(100);
    EXPECT_EQ(getDefaultSamplerAnisotropy(), 16u);
    setDefaultSamplerMipLODBias(-5.0f);
    EXPECT_EQ(getDefaultSamplerMipLODBias(), -2.0f);
    setDefaultSamplerMipLODBias(0.5f);
    EXPECT_EQ(getDefaultSamplerMipLODBias(), 0.5f);
    // Each bad value follows a valid 0.7, so the expected 0 shows that NaN, infinity and negatives
    // reset the setting to 0 rather than being ignored.
    for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity(), -0.5f}) {
        setTextureDetailAtDistance(0.7f);
        setTextureDetailAtDistance(bad);
        EXPECT_EQ(getTextureDetailAtDistance(), 0.0f) << bad;
    }
    // Values above 1 clamp to 1.
    setTextureDetailAtDistance(3.0f);
    EXPECT_EQ(getTextureDetailAtDistance(), 1.0f);
    // These settings outlive the test, so it puts them back to 0 here and anisotropy to 16 at the
    // end.
    setDefaultSamplerMipLODBias(0.0f);
    setTextureDetailAtDistance(0.0f);

    // A default of 1 builds the linear samplers without anisotropy: with validation on, building
    // them must not complain either way.
    setDefaultSamplerAnisotropy(1);
    ShaderLibrary library(false, false);
    EXPECT_TRUE(library.setupCommonShaders(renderInterface.get(), device.get()));
    setDefaultSamplerAnisotropy(16);
}

TEST_F(ShaderLibraryTest, CustomShaderIsCheckedBeforeTheDriverSeesIt) {
    // The valid case is the built-in regular video-interface pixel shader, so each other case
    // differs from a module known to compile in one respect only.
    const std::vector<uint8_t> valid(VideoInterfacePSRegularBlobSPIRV,
                                     VideoInterfacePSRegularBlobSPIRV + VideoInterfacePSRegularBlobSPIRV_size);
    std::vector<uint8_t> noMagic = valid;
    // XOR with 0xFF flips every bit of the first byte, so the header no longer starts with the
    // SPIR-V magic number.
    noMagic[0] ^= 0xFF;
    std::vector<uint8_t> rejected = valid;
    rejected.resize(rejected.size() - 8); // cut in the middle of the last instruction
    // Zeros one word past the limit, with the valid magic number copied in, so size is the only
    // reason left to refuse it.
    std::vector<uint8_t> tooLarge(ShaderLibrary::kCustomShaderMaxBytes + 4, 0);
    std::memcpy(tooLarge.data(), valid.data(), 4);

    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes; // null: no file
        bool loaded;
        const char* message;               // empty: no output at all
    };
    const Case cases[] = {
        {"no path", nullptr, false, ""},
        {"valid pixel shader", &valid, true, ""},
        {"larger than 4 MiB", &tooLarge, false, "is refused: it is larger than 4 MiB."},
        {"without the magic number", &noMagic, false, "is refused: it is not a SPIR-V module."},
        {"rejected by the validator", &rejected, false, "is refused: the SPIR-V validator rejects it"},
    };
    for (const Case& c : cases) {
        // An empty path stands for no custom shader; otherwise each case rewrites the file at the
        // same path.
        quorixGraphicsControls().setCustomShader(c.bytes != nullptr ? customShaderFile(*c.bytes) : "");
        ShaderLibrary library(false, false);
        // setupCommonShaders must succeed in every case: a refused custom shader only leaves the
        // custom record empty.
        const std::string output =
            captureStderr([&] { EXPECT_TRUE(library.setupCommonShaders(renderInterface.get(), device.get())); });
        EXPECT_EQ(library.videoInterfaceCustomLoaded, c.loaded) << c.name;
        EXPECT_EQ(library.videoInterfaceCustom.pipeline != nullptr, c.loaded) << c.name;
        if (std::string(c.message).empty()) {
            EXPECT_EQ(output, "") << c.name;
        } else {
            // Each refusal is exactly one line, starting with the "[zentro] " prefix and holding
            // the case's reason.
            EXPECT_EQ(output.rfind("[zentro] ", 0), 0u) << c.name << ": " << output;
            EXPECT_NE(output.find(c.message), std::string::npos) << c.name << ": " << output;
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << c.name << ": " << output;
        }
    }
    // A path whose file does not exist fails quietly.
    quorixGraphicsControls().setCustomShader((folder / "missing").string());
    ShaderLibrary library(false, false);
    // Unlike the refused files, a missing one prints nothing at all and still leaves the shader
    // unloaded.
    EXPECT_EQ(captureStderr([&] { library.setupCommonShaders(renderInterface.get(), device.get()); }), "");
    EXPECT_FALSE(library.videoInterfaceCustomLoaded);
}

} // namespace
} // namespace Zentro
