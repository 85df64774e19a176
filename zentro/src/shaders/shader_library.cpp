/*
 * Builds the renderer's fixed set of GPU pipelines and samplers from SPIR-V blobs compiled into
 * the binary, plus an optional video-interface pixel shader read from disk. A short-lived Builder
 * carries the device and shader format for each setup call. It turns a blob into a shader,
 * assembles a pipeline layout from descriptor-set builders and a push-constant size, creates a
 * compute or graphics pipeline into a ShaderRecord, and clears its ok flag on the first failure so
 * setup returns false. Samplers are only created in setupCommonShaders, so it has to run before
 * setupMultisamplingShaders and loadCustomShader, which bind those samplers as immutable samplers.
 * Process-wide sampler settings live in atomics written and read through clamping accessors.
 */
#include "zentro/shaders/shader_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include <brevin/builders.h>
#include <spirv-tools/libspirv.hpp>

#include "zentro/config/quorix_graphics_controls.h"

#include "BoxFilterCS.comp.spirv.h"
#include "DebugPS.frag.spirv.h"
#include "TextureDecodeCS.comp.spirv.h"
#include "RSPVertexTestZCSMS.comp.spirv.h"
#include "RSPVertexTestZCS.comp.spirv.h"
#include "RSPSmoothNormalCS.comp.spirv.h"
#include "PostProcessPS.frag.spirv.h"
#include "LuminanceHistogramCS.comp.spirv.h"
#include "HistogramSetCS.comp.spirv.h"
#include "HistogramClearCS.comp.spirv.h"
#include "HistogramAverageCS.comp.spirv.h"
#include "GaussianFilterRGB3x3CS.comp.spirv.h"
#include "ComposePS.frag.spirv.h"
#include "BicubicScalingCS.comp.spirv.h"
#include "FbChangesClearCS.comp.spirv.h"
#include "FbChangesDrawColorPS.frag.spirv.h"
#include "FbChangesDrawDepthPS.frag.spirv.h"
#include "FbReadAnyChangesCS.comp.spirv.h"
#include "FbReinterpretCS.comp.spirv.h"
#include "FbReadAnyFullCS.comp.spirv.h"
#include "FbWriteColorCS.comp.spirv.h"
#include "FbWriteDepthCS.comp.spirv.h"
#include "FbWriteDepthCSMS.comp.spirv.h"
#include "FullScreenVS.vert.spirv.h"
#include "IdleCS.comp.spirv.h"
#include "RSPModifyCS.comp.spirv.h"
#include "RSPProcessCS.comp.spirv.h"
#include "RSPWorldCS.comp.spirv.h"
#include "RtCopyColorToDepth2XPS.frag.spirv.h"
#include "RtCopyColorToDepth4XPS.frag.spirv.h"
#include "RtCopyColorToDepth8XPS.frag.spirv.h"
#include "RtCopyColorToDepthPS.frag.spirv.h"
#include "RtCopyDepthToColor2XPS.frag.spirv.h"
#include "RtCopyDepthToColor4XPS.frag.spirv.h"
#include "RtCopyDepthToColor8XPS.frag.spirv.h"
#include "RtCopyDepthToColorPS.frag.spirv.h"
#include "TextureCopyPS.frag.spirv.h"
#include "TextureResolveSamples2XPS.frag.spirv.h"
#include "TextureResolveSamples4XPS.frag.spirv.h"
#include "TextureResolveSamples8XPS.frag.spirv.h"
#include "VideoInterfacePSPixel.frag.spirv.h"
#include "VideoInterfacePSRegular.frag.spirv.h"

namespace Zentro {

// HDR picks a 16-bit-per-channel target, otherwise 8-bit; textureCopy, the change draws,
// post-process, debug and the render-target copies all take their colour format from here.
brevin::RenderFormat colorTargetFormat(bool usesHDR) {
    return usesHDR ? brevin::RenderFormat::R16G16B16A16_UNORM : brevin::RenderFormat::R8G8B8A8_UNORM;
}

namespace {

using brevin::RenderFormat;
namespace Stage = brevin::RenderShaderStage;

// Starts at 16; buildSamplerSet reads it once per set, so a new value only reaches sampler sets
// built after it is stored. The release stores in the setters pair with the acquire loads.
std::atomic<uint32_t> gDefaultSamplerAnisotropy{16};
// Holds the clamped bias stored by setDefaultSamplerMipLODBias and returned by its getter.
std::atomic<float> gDefaultSamplerMipLODBias{0.0f};
// Holds the value stored by setTextureDetailAtDistance, always within 0 to 1.
std::atomic<float> gTextureDetailAtDistance{0.0f};

// Compared with the first word of a custom module, read in host byte order by memcpy.
constexpr uint32_t kSpirvMagic = 0x07230203u;

// Pointer and byte length of one embedded shader; a value-initialised Blob has null data, which
// setupMultisamplingShaders reads as "no multisampled variant".
struct Blob {
    const unsigned char* data;
    size_t size;
};
// Pastes the name onto the generated symbols, so ZENTRO_BLOB(IdleCS) becomes Blob{IdleCSBlobSPIRV,
// IdleCSBlobSPIRV_size}, both from the included .spirv.h headers.
#define ZENTRO_BLOB(name) Blob{name##BlobSPIRV, name##BlobSPIRV_size}

// What every set-up step shares: the device, the shader format and whether all went well.
struct Builder {
    // Not owned; it has to outlive the Builder.
    brevin::RenderDevice* device;
    brevin::RenderShaderFormat format;
    // Sticky: once any check fails it stays false, so a later success cannot hide an earlier
    // failure.
    bool ok = true;

    // The embedded bytes go to the device only when its format is SPIR-V; for any other format no
    // bytes and a zero size are passed, only the entry name and format.
    std::unique_ptr<brevin::RenderShader> shader(Blob blob, const char* entry) {
        const bool spirv = format == brevin::RenderShaderFormat::SPIRV;
        return device->createShader(spirv ? blob.data : nullptr, spirv ? blob.size : 0, entry, format);
    }

    // Reports the first record the device could not build, by name.
    bool check(const ShaderRecord& record, const char* name) {
        // A record counts as built only when both layout and pipeline exist, so a layout without a
        // pipeline is still reported.
        if (record.pipelineLayout == nullptr || record.pipeline == nullptr) {
            std::fprintf(stderr, "[zentro] The shader library could not create the pipeline \"%s\".\n", name);
            ok = false;
            return false;
        }
        return true;
    }

    // Adds one push-constant range of pushBytes for the given stage only when pushBytes is
    // nonzero, then adds the descriptor sets in the order given; the debug layout relies on that
    // order.
    std::unique_ptr<brevin::RenderPipelineLayout> layout(const std::vector<brevin::RenderDescriptorSetBuilder*>& sets,
                                                         uint32_t pushBytes, uint32_t stage) {
        brevin::RenderPipelineLayoutBuilder builder;
        builder.begin(false, false);
        if (pushBytes > 0) {
            builder.addPushConstant(0, 0, pushBytes, stage);
        }
        for (brevin::RenderDescriptorSetBuilder* set : sets) {
            builder.addDescriptorSet(*set);
        }
        builder.end();
        return builder.create(device);
    }

    // Shared path for every compute record: it rebuilds the layout, loads the blob under entry
    // CSMain and creates the pipeline with a Z group size of 1.
    void compute(ShaderRecord& record, const char* name, Blob blob, const std::vector<brevin::RenderDescriptorSetBuilder*>& sets,
                 uint32_t pushBytes, uint32_t groupX, uint32_t groupY) {
        // Dropping the old pipeline before its layout is replaced means the record never holds a
        // pipeline whose layout has already been destroyed.
        record.pipeline.reset();
        record.pipelineLayout = layout(sets, pushBytes, Stage::COMPUTE);
        auto computeShader = shader(blob, "CSMain");
        // If the layout or shader could not be made, the pipeline stays null and check below logs
        // the record's name.
        if (record.pipelineLayout != nullptr && computeShader != nullptr) {
            brevin::RenderComputePipelineDesc desc;
            desc.pipelineLayout = record.pipelineLayout.get();
            desc.computeShader = computeShader.get();
            desc.threadGroupSizeX = groupX;
            desc.threadGroupSizeY = groupY;
            desc.threadGroupSizeZ = 1;
            record.pipeline = device->createComputePipeline(desc);
        }
        check(record, name);
    }
};

// The state every full-screen graphics record starts from.
brevin::RenderGraphicsPipelineDesc fullScreenDesc(const brevin::RenderShader* vertexShader, RenderFormat target) {
    brevin::RenderGraphicsPipelineDesc desc;
    desc.vertexShader = vertexShader;
    desc.primitiveTopology = brevin::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = brevin::RenderCullMode::NONE;
    desc.depthClipEnabled = false;
    // Depth is off by default; the depth-writing records switch it back on and add a D32 depth
    // format themselves.
    desc.depthEnabled = false;
    desc.depthWriteEnabled = false;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = target;
    return desc;
}

// Graphics counterpart of Builder::compute; the caller builds the layout so each record can choose
// its own sets and push size, and the record takes ownership of it.
void buildGraphics(Builder& builder, ShaderRecord& record, const char* name,
                   std::unique_ptr<brevin::RenderPipelineLayout> layout, brevin::RenderGraphicsPipelineDesc desc,
                   const brevin::RenderShader* pixelShader) {
    record.pipeline.reset();
    record.pipelineLayout = std::move(layout);
    // The shared full-screen vertex shader is checked too, since its creation can fail like any
    // other shader.
    if (record.pipelineLayout != nullptr && pixelShader != nullptr && desc.vertexShader != nullptr) {
        // desc is taken by value, so filling in layout and pixel shader never changes a
        // description the caller reuses, such as viDesc.
        desc.pipelineLayout = record.pipelineLayout.get();
        desc.pixelShader = pixelShader;
        record.pipeline = builder.device->createGraphicsPipeline(desc);
    }
    builder.check(record, name);
}

// Builds ten samplers: the nine U/V pairings of repeat, mirrored repeat and clamp, plus
// clamp-to-border on both axes. The filter applies to both min and mag, mips are always linear,
// and W is always clamped.
void buildSamplerSet(brevin::RenderDevice* device, SamplerSet& set, brevin::RenderFilter filter, bool allowAnisotropy) {
    using Mode = brevin::RenderAddressMode;
    // Read once, so all ten samplers in a set share one anisotropy value even if it changes
    // meanwhile.
    const uint32_t anisotropy = gDefaultSamplerAnisotropy.load(std::memory_order_acquire);
    auto make = [&](Mode u, Mode v) {
        brevin::RenderSamplerDesc desc;
        desc.minFilter = filter;
        desc.magFilter = filter;
        desc.mipFilter = brevin::RenderMipFilter::LINEAR;
        desc.addressModeU = u;
        desc.addressModeV = v;
        desc.addressModeW = Mode::CLAMP_TO_EDGE;
        desc.mipLodBias = 0.0f;
        desc.maxAnisotropy = anisotropy;
        // Only the linear set asks for anisotropy, and a stored value of 1 switches it off: for
        // example setDefaultSamplerAnisotropy(0) stores 1, giving anisotropyEnable false.
        desc.anisotropyEnable = allowAnisotropy && anisotropy > 1;
        desc.compareEnable = false;
        desc.borderColor = brevin::RenderSamplerBorder::OPAQUE_BLACK;
        desc.minLod = 0.0f;
        // No upper mip limit, so every level of a texture's chain stays reachable.
        desc.maxLod = std::numeric_limits<float>::max();
        return device->createSampler(desc);
    };
    set.wrapWrap = make(Mode::REPEAT, Mode::REPEAT);
    set.wrapMirror = make(Mode::REPEAT, Mode::MIRRORED_REPEAT);
    set.wrapClamp = make(Mode::REPEAT, Mode::CLAMP_TO_EDGE);
    set.mirrorWrap = make(Mode::MIRRORED_REPEAT, Mode::REPEAT);
    set.mirrorMirror = make(Mode::MIRRORED_REPEAT, Mode::MIRRORED_REPEAT);
    set.mirrorClamp = make(Mode::MIRRORED_REPEAT, Mode::CLAMP_TO_EDGE);
    set.clampWrap = make(Mode::CLAMP_TO_EDGE, Mode::REPEAT);
    set.clampMirror = make(Mode::CLAMP_TO_EDGE, Mode::MIRRORED_REPEAT);
    set.clampClamp = make(Mode::CLAMP_TO_EDGE, Mode::CLAMP_TO_EDGE);
    set.borderBorder = make(Mode::CLAMP_TO_BORDER, Mode::CLAMP_TO_BORDER);
}

// colour = source x source alpha + destination x (1 - source alpha); alpha = source + destination
// x (1 - source alpha).
brevin::RenderTargetBlend alphaBlend() {
    brevin::RenderTargetBlend blend;
    blend.blendEnabled = true;
    blend.srcBlend = brevin::RenderBlend::SRC_ALPHA;
    blend.dstBlend = brevin::RenderBlend::INV_SRC_ALPHA;
    blend.blendOp = brevin::RenderBlendOp::ADD;
    blend.srcBlendAlpha = brevin::RenderBlend::ONE;
    blend.dstBlendAlpha = brevin::RenderBlend::INV_SRC_ALPHA;
    blend.blendOpAlpha = brevin::RenderBlendOp::ADD;
    return blend;
}

// Set 0 of the video-interface records: the picture and one immutable sampler.
void videoInterfaceSet(brevin::RenderDescriptorSetBuilder& set, const brevin::RenderSampler* sampler) {
    set.begin();
    set.addTexture(1);
    set.addImmutableSampler(2, sampler);
    set.end();
}

// Push-constant size shared by the nearest, linear, pixel and custom video-interface records, so
// all four take the same constants.
constexpr uint32_t kVideoInterfaceCBBytes = 36;

} // namespace

// Clamps into 1 to 16: 32 becomes 16 and 0 becomes 1, because zero is not a usable anisotropy.
void setDefaultSamplerAnisotropy(uint32_t anisotropy) {
    anisotropy = std::min(anisotropy, 16u);
    gDefaultSamplerAnisotropy.store(anisotropy == 0 ? 1 : anisotropy, std::memory_order_release);
}

uint32_t getDefaultSamplerAnisotropy() { return gDefaultSamplerAnisotropy.load(std::memory_order_acquire); }

void setDefaultSamplerMipLODBias(float bias) {
    // Clamps into -2 to 2; for example 3.5 is stored as 2.
    gDefaultSamplerMipLODBias.store(std::clamp(bias, -2.0f, 2.0f), std::memory_order_release);
}

float getDefaultSamplerMipLODBias() { return gDefaultSamplerMipLODBias.load(std::memory_order_acquire); }

void setTextureDetailAtDistance(float detail) {
    // Non-finite and negative values fall to 0 before the cap of 1, so +infinity ends as 0, not 1;
    // 2.5 ends as 1 and -0.3 as 0.
    if (!std::isfinite(detail) || detail < 0.0f) {
        detail = 0.0f;
    }
    gTextureDetailAtDistance.store(std::min(detail, 1.0f), std::memory_order_release);
}

float getTextureDetailAtDistance() { return gTextureDetailAtDistance.load(std::memory_order_acquire); }

// Returns an empty string when the module is accepted, otherwise a reason that loadCustomShader
// prints after "is refused: ". It runs the cheap checks first: size cap, then word shape and
// magic, then the full validator.
std::string checkCustomShaderCode(const uint8_t* bytes, uint64_t size) {
    if (size > ShaderLibrary::kCustomShaderMaxBytes) {
        return "it is larger than 4 MiB";
    }
    uint32_t magic = 0;
    // The five-word SPIR-V header needs at least 20 bytes, and the short-circuiting || means the
    // comma expression only copies the first word once size is known to be large enough.
    if (size < 20 || size % 4 != 0 || (std::memcpy(&magic, bytes, 4), magic != kSpirvMagic)) {
        return "it is not a SPIR-V module";
    }
    // Copying into uint32_t words gives the validator aligned data, since the byte buffer has no
    // 4-byte alignment guarantee.
    std::vector<uint32_t> words(size / 4);
    std::memcpy(words.data(), bytes, size);
    // Validates against Vulkan 1.2 environment rules.
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_2);
    std::string firstMessage;
    // Keeps only the first diagnostic so the refusal stays one line.
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
        if (firstMessage.empty()) {
            firstMessage = message;
        }
    });
    if (!tools.Validate(words)) {
        // For example: "the SPIR-V validator rejects it: " followed by the first validator
        // message; with no message the colon is left off.
        return "the SPIR-V validator rejects it" + (firstMessage.empty() ? std::string() : ": " + firstMessage);
    }
    return {};
}

ShaderLibrary::ShaderLibrary(bool usesHDR_, bool usesHardwareResolve_)
    : usesHDR(usesHDR_), usesHardwareResolve(usesHardwareResolve_) {}

ShaderLibrary::~ShaderLibrary() = default;

// Fills both sampler sets first, then builds each common record, reusing set0 and set1 between
// records. A failed record does not stop the rest; the result is false if any record failed. It
// ends by reloading the custom shader.
bool ShaderLibrary::setupCommonShaders(brevin::RenderInterface* renderInterface, brevin::RenderDevice* device) {
    Builder builder{device, renderInterface->getCapabilities().shaderFormat};
    // The one full-screen vertex shader shared by every graphics record built here.
    auto fullScreenVS = builder.shader(ZENTRO_BLOB(FullScreenVS), "VSMain");

    // Nearest samplers never use anisotropy; linear ones may.
    buildSamplerSet(device, samplerLibrary.nearest, brevin::RenderFilter::NEAREST, false);
    buildSamplerSet(device, samplerLibrary.linear, brevin::RenderFilter::LINEAR, true);

    brevin::RenderDescriptorSetBuilder set0, set1;

    set0.begin();
    set0.addTexture(1);
    set0.addReadWriteTexture(2);
    set0.addImmutableSampler(3, samplerLibrary.nearest.clampClamp.get());
    set0.end();
    // 16 push-constant bytes, 8x8 thread groups.
    builder.compute(bicubicScaling, "bicubicScaling", ZENTRO_BLOB(BicubicScalingCS), {&set0}, 16, 8, 8);

    set0.begin();
    set0.addTexture(1);
    set0.addReadWriteTexture(2);
    set0.end();
    builder.compute(boxFilter, "boxFilter", ZENTRO_BLOB(BoxFilterCS), {&set0}, 24, 8, 8);

    set0.begin();
    set0.addImmutableSampler(0, samplerLibrary.linear.clampClamp.get());
    // One linear clamp sampler at binding 0 and seven textures at bindings 1 to 7.
    for (uint32_t binding = 1; binding <= 7; binding++) set0.addTexture(binding);
    set0.end();
    auto composePS = builder.shader(ZENTRO_BLOB(ComposePS), "PSMain");
    // Compose always writes a 32-bit float target with alpha blending, whatever usesHDR says.
    auto composeDesc = fullScreenDesc(fullScreenVS.get(), RenderFormat::R32G32B32A32_SFLOAT);
    composeDesc.renderTargetBlend[0] = alphaBlend();
    buildGraphics(builder, compose, "compose", builder.layout({&set0}, 0, Stage::PIXEL), composeDesc, composePS.get());

    // No descriptor sets and no push constants, one thread per group.
    builder.compute(idle, "idle", ZENTRO_BLOB(IdleCS), {}, 0, 1, 1);

    set0.begin();
    set0.addReadWriteStructuredBuffer(0);
    set0.end();
    builder.compute(fbChangesClear, "fbChangesClear", ZENTRO_BLOB(FbChangesClearCS), {&set0}, 0, 1, 1);

    set0.begin();
    set0.addFormattedBuffer(1);
    set0.addFormattedBuffer(2);
    set0.addReadWriteStructuredBuffer(3);
    set0.end();
    set1.begin();
    set1.addReadWriteTexture(0);
    set1.addReadWriteTexture(1);
    set1.addReadWriteTexture(2);
    set1.end();
    // Two sets become set indices 0 and 1; both framebuffer read records share the same layout
    // shape and 36 push bytes.
    builder.compute(fbReadAnyChanges, "fbReadAnyChanges", ZENTRO_BLOB(FbReadAnyChangesCS), {&set0, &set1}, 36, 8, 8);
    builder.compute(fbReadAnyFull, "fbReadAnyFull", ZENTRO_BLOB(FbReadAnyFullCS), {&set0, &set1}, 36, 8, 8);

    set0.begin();
    set0.addTexture(1);
    set0.addTexture(2);
    set0.addReadWriteTexture(3);
    set0.end();
    builder.compute(fbReinterpret, "fbReinterpret", ZENTRO_BLOB(FbReinterpretCS), {&set0}, 52, 8, 8);

    set0.begin();
    set0.addReadWriteFormattedBuffer(1);
    set0.end();
    set1.begin();
    set1.addTexture(0);
    set1.end();
    // The three write records share these two sets and the 36-byte push size; only the blob
    // differs.
    builder.compute(fbWriteColor, "fbWriteColor", ZENTRO_BLOB(FbWriteColorCS), {&set0, &set1}, 36, 8, 8);
    builder.compute(fbWriteDepth, "fbWriteDepth", ZENTRO_BLOB(FbWriteDepthCS), {&set0, &set1}, 36, 8, 8);
    builder.compute(fbWriteDepthMS, "fbWriteDepthMS", ZENTRO_BLOB(FbWriteDepthCSMS), {&set0, &set1}, 36, 8, 8);

    set0.begin();
    set0.addTexture(1);
    set0.addReadWriteTexture(2);
    set0.addImmutableSampler(3, samplerLibrary.nearest.clampClamp.get());
    set0.end();
    builder.compute(gaussianFilterRGB3x3, "gaussianFilterRGB3x3", ZENTRO_BLOB(GaussianFilterRGB3x3CS), {&set0}, 16, 8, 8);

    set0.begin();
    set0.addByteAddressBuffer(1);
    set0.addReadWriteTexture(2);
    set0.end();
    // One-dimensional groups of 64 threads.
    builder.compute(histogramAverage, "histogramAverage", ZENTRO_BLOB(HistogramAverageCS), {&set0}, 20, 64, 1);

    set0.begin();
    set0.addReadWriteByteAddressBuffer(0);
    set0.end();
    builder.compute(histogramClear, "histogramClear", ZENTRO_BLOB(HistogramClearCS), {&set0}, 0, 8, 8);

    set0.begin();
    set0.addReadWriteTexture(1);
    set0.end();
    builder.compute(histogramSet, "histogramSet", ZENTRO_BLOB(HistogramSetCS), {&set0}, 4, 1, 1);

    set0.begin();
    set0.addTexture(1);
    set0.addReadWriteByteAddressBuffer(2);
    set0.end();
    builder.compute(luminanceHistogram, "luminanceHistogram", ZENTRO_BLOB(LuminanceHistogramCS), {&set0}, 16, 8, 8);

    set0.begin();
    set0.addFormattedBuffer(1);
    set0.addReadWriteStructuredBuffer(2);
    set0.end();
    builder.compute(rspModify, "rspModify", ZENTRO_BLOB(RSPModifyCS), {&set0}, 4, 64, 1);

    set0.begin();
    // 21 bindings: 1 to 12 formatted buffers, 13 to 18 read-only structured buffers, 19 to 21
    // read-write structured buffers.
    for (uint32_t binding = 1; binding <= 12; binding++) set0.addFormattedBuffer(binding);
    for (uint32_t binding = 13; binding <= 18; binding++) set0.addStructuredBuffer(binding);
    for (uint32_t binding = 19; binding <= 21; binding++) set0.addReadWriteStructuredBuffer(binding);
    set0.end();
    builder.compute(rspProcess, "rspProcess", ZENTRO_BLOB(RSPProcessCS), {&set0}, 16, 64, 1);

    set0.begin();
    for (uint32_t binding = 1; binding <= 3; binding++) set0.addStructuredBuffer(binding);
    set0.addReadWriteStructuredBuffer(4);
    set0.end();
    builder.compute(rspSmoothNormal, "rspSmoothNormal", ZENTRO_BLOB(RSPSmoothNormalCS), {&set0}, 8, 64, 1);

    set0.begin();
    for (uint32_t binding = 1; binding <= 4; binding++) set0.addFormattedBuffer(binding);
    for (uint32_t binding = 5; binding <= 7; binding++) set0.addStructuredBuffer(binding);
    for (uint32_t binding = 8; binding <= 10; binding++) set0.addReadWriteStructuredBuffer(binding);
    set0.end();
    builder.compute(rspWorld, "rspWorld", ZENTRO_BLOB(RSPWorldCS), {&set0}, 16, 64, 1);

    set0.begin();
    set0.addTexture(1);
    set0.end();
    set0.begin();
    set0.addTexture(1);
    set0.addReadWriteTexture(2);
    set0.end();
    builder.compute(textureDecode, "textureDecode", ZENTRO_BLOB(TextureDecodeCS), {&set0}, 32, 8, 8);

    set0.begin();
    set0.addTexture(1);
    set0.end();
    auto textureCopyPS = builder.shader(ZENTRO_BLOB(TextureCopyPS), "PSMain");
    // textureCopy writes whichever colour format usesHDR selects.
    buildGraphics(builder, textureCopy, "textureCopy", builder.layout({&set0}, 16, Stage::PIXEL),
                  fullScreenDesc(fullScreenVS.get(), colorTargetFormat(usesHDR)), textureCopyPS.get());

    auto regularPS = builder.shader(ZENTRO_BLOB(VideoInterfacePSRegular), "PSMain");
    auto pixelPS = builder.shader(ZENTRO_BLOB(VideoInterfacePSPixel), "PSMain");
    // Every video-interface record writes 8-bit BGRA, whatever usesHDR says.
    const auto viDesc = fullScreenDesc(fullScreenVS.get(), RenderFormat::B8G8R8A8_UNORM);
    videoInterfaceSet(set0, samplerLibrary.nearest.borderBorder.get());
    buildGraphics(builder, videoInterfaceNearest, "videoInterfaceNearest",
                  builder.layout({&set0}, kVideoInterfaceCBBytes, Stage::PIXEL), viDesc, regularPS.get());
    videoInterfaceSet(set0, samplerLibrary.linear.borderBorder.get());
    buildGraphics(builder, videoInterfaceLinear, "videoInterfaceLinear",
                  builder.layout({&set0}, kVideoInterfaceCBBytes, Stage::PIXEL), viDesc, regularPS.get());
    // Reuses the set built just above with the linear border sampler, paired with the pixel
    // variant shader.
    buildGraphics(builder, videoInterfacePixel, "videoInterfacePixel",
                  builder.layout({&set0}, kVideoInterfaceCBBytes, Stage::PIXEL), viDesc, pixelPS.get());

    // Cleared before the reload so that an absent or refused custom shader leaves it false;
    // loadCustomShader only sets it when a pipeline exists.
    videoInterfaceCustomLoaded = false;
    loadCustomShader(device, builder.format);
    return builder.ok;
}

// Most failures return silently: no path, a non-SPIR-V device, a file that will not open, an empty
// file, a short read or a shader the device will not create. Only oversize and validation refusals
// are logged. videoInterfaceCustom itself is untouched until its layout is rebuilt.
void ShaderLibrary::loadCustomShader(brevin::RenderDevice* device, brevin::RenderShaderFormat format) {
    const std::string path = quorixGraphicsControls().customShader();
    if (path.empty() || format != brevin::RenderShaderFormat::SPIRV) {
        return;
    }
    // The configured path gets ".spv" appended, so "crt" loads "crt.spv".
    const std::string fileName = path + ".spv";
    // Opened at the end so tellg reports the file size.
    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    if (!file) {
        return;
    }
    const std::streamoff size = file.tellg();
    // Also catches the -1 tellg returns on failure.
    if (size <= 0) {
        return;
    }
    // Mended: the file is checked before the driver sees it, and a refusal says why.
    if (uint64_t(size) > kCustomShaderMaxBytes) {
        std::fprintf(stderr, "[zentro] The custom video-interface shader %s is refused: it is larger than 4 MiB.\n",
                     fileName.c_str());
        return;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Back to the start, since the stream was opened positioned at the end.
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        return;
    }
    const std::string problem = checkCustomShaderCode(bytes.data(), bytes.size());
    if (!problem.empty()) {
        std::fprintf(stderr, "[zentro] The custom video-interface shader %s is refused: %s.\n", fileName.c_str(),
                     problem.c_str());
        return;
    }
    // The custom module has to export PSMain, like the built-in pixel shaders.
    auto pixelShader = device->createShader(bytes.data(), bytes.size(), "PSMain", format);
    if (pixelShader == nullptr) {
        return;
    }
    // A local Builder only for its helpers; the outcome is reported through
    // videoInterfaceCustomLoaded, not builder.ok.
    Builder builder{device, format};
    auto fullScreenVS = builder.shader(ZENTRO_BLOB(FullScreenVS), "VSMain");
    brevin::RenderDescriptorSetBuilder set0;
    // Same set shape, linear border sampler and 36-byte push size as videoInterfaceLinear, so the
    // custom shader is bound just like the built-in one.
    videoInterfaceSet(set0, samplerLibrary.linear.borderBorder.get());
    videoInterfaceCustom.pipeline.reset();
    videoInterfaceCustom.pipelineLayout = builder.layout({&set0}, kVideoInterfaceCBBytes, Stage::PIXEL);
    if (videoInterfaceCustom.pipelineLayout != nullptr) {
        auto desc = fullScreenDesc(fullScreenVS.get(), RenderFormat::B8G8R8A8_UNORM);
        desc.pipelineLayout = videoInterfaceCustom.pipelineLayout.get();
        desc.pixelShader = pixelShader.get();
        videoInterfaceCustom.pipeline = device->createGraphicsPipeline(desc);
    }
    videoInterfaceCustomLoaded = videoInterfaceCustom.pipeline != nullptr;
}

// Picks per-sample-count blobs; counts other than 2, 4 and 8 leave them empty, so the multisampled
// copy and resolve records are skipped, while every other record is built for any count.
bool ShaderLibrary::setupMultisamplingShaders(brevin::RenderInterface* renderInterface, brevin::RenderDevice* device,
                                              const brevin::RenderMultisampling& multisampling) {
    Builder builder{device, renderInterface->getCapabilities().shaderFormat};
    auto fullScreenVS = builder.shader(ZENTRO_BLOB(FullScreenVS), "VSMain");
    const RenderFormat colorFormat = colorTargetFormat(usesHDR);
    Blob depthToColorMS{}, colorToDepthMS{}, resolveMS{};
    switch (multisampling.sampleCount) {
    case 2:
        depthToColorMS = ZENTRO_BLOB(RtCopyDepthToColor2XPS);
        colorToDepthMS = ZENTRO_BLOB(RtCopyColorToDepth2XPS);
        resolveMS = ZENTRO_BLOB(TextureResolveSamples2XPS);
        break;
    case 4:
        depthToColorMS = ZENTRO_BLOB(RtCopyDepthToColor4XPS);
        colorToDepthMS = ZENTRO_BLOB(RtCopyColorToDepth4XPS);
        resolveMS = ZENTRO_BLOB(TextureResolveSamples4XPS);
        break;
    case 8:
        depthToColorMS = ZENTRO_BLOB(RtCopyDepthToColor8XPS);
        colorToDepthMS = ZENTRO_BLOB(RtCopyColorToDepth8XPS);
        resolveMS = ZENTRO_BLOB(TextureResolveSamples8XPS);
        break;
    default:
        break;
    }
    // One blob is enough to test, as all three are assigned together in each case.
    const bool multisampled = depthToColorMS.data != nullptr;

    brevin::RenderDescriptorSetBuilder set0;
    set0.begin();
    set0.addTexture(1);
    set0.addTexture(2);
    set0.addTexture(3);
    set0.end();
    auto changesDesc = fullScreenDesc(fullScreenVS.get(), colorFormat);
    changesDesc.multisampling = multisampling;
    auto drawColorPS = builder.shader(ZENTRO_BLOB(FbChangesDrawColorPS), "PSMain");
    buildGraphics(builder, fbChangesDrawColor, "fbChangesDrawColor", builder.layout({&set0}, 8, Stage::PIXEL),
                  changesDesc, drawColorPS.get());
    // The depth variant copies the colour description and adds a D32 target whose test always
    // passes, so every drawn pixel overwrites depth.
    auto depthDesc = changesDesc;
    depthDesc.depthTargetFormat = RenderFormat::D32_SFLOAT;
    depthDesc.depthEnabled = true;
    depthDesc.depthWriteEnabled = true;
    depthDesc.depthFunction = brevin::RenderCompareOp::ALWAYS;
    auto drawDepthPS = builder.shader(ZENTRO_BLOB(FbChangesDrawDepthPS), "PSMain");
    buildGraphics(builder, fbChangesDrawDepth, "fbChangesDrawDepth", builder.layout({&set0}, 8, Stage::PIXEL),
                  depthDesc, drawDepthPS.get());

    set0.begin();
    // Constant buffer at binding 0, three textures at 1 to 3, linear clamp sampler at 4.
    set0.addConstantBuffer(0);
    for (uint32_t binding = 1; binding <= 3; binding++) set0.addTexture(binding);
    set0.addImmutableSampler(4, samplerLibrary.linear.clampClamp.get());
    set0.end();
    auto postDesc = fullScreenDesc(fullScreenVS.get(), colorFormat);
    postDesc.renderTargetBlend[0] = alphaBlend();
    postDesc.multisampling = multisampling;
    auto postPS = builder.shader(ZENTRO_BLOB(PostProcessPS), "PSMain");
    buildGraphics(builder, postProcess, "postProcess", builder.layout({&set0}, 0, Stage::PIXEL), postDesc, postPS.get());

    // The debug view binds the raster pass's four sets: the framebuffer renderer's common set,
    // its texture set at indices 1 and 2 and its framebuffer set.
    {
        brevin::RenderDescriptorSetBuilder common, textures, framebuffer;
        common.begin();
        common.addConstantBuffer(1);
        for (uint32_t binding = 2; binding <= 6; binding++) common.addStructuredBuffer(binding);
        const SamplerSet* groups[] = {&samplerLibrary.linear, &samplerLibrary.nearest};
        // Two groups of nine samplers fill bindings 7 to 24, which is why the next constant buffer
        // sits at 25; the border samplers are not included.
        uint32_t binding = 7;
        for (const SamplerSet* group : groups) {
            for (const brevin::RenderSampler* sampler :
                 {group->wrapWrap.get(), group->wrapMirror.get(), group->wrapClamp.get(), group->mirrorWrap.get(),
                  group->mirrorMirror.get(), group->mirrorClamp.get(), group->clampWrap.get(), group->clampMirror.get(),
                  group->clampClamp.get()}) {
                common.addImmutableSampler(binding++, sampler);
            }
        }
        common.addConstantBuffer(25);
        // Binding 26 exists only on ray-tracing devices; otherwise it is left as a gap and the
        // later bindings keep their numbers.
        if (device->getCapabilities().rayTracing) {
            common.addAccelerationStructure(26);
        }
        for (uint32_t b = 27; b <= 35; b++) common.addByteAddressBuffer(b);
        for (uint32_t b = 36; b <= 40; b++) common.addStructuredBuffer(b);
        for (uint32_t b = 41; b <= 44; b++) common.addReadWriteFormattedBuffer(b);
        // Bindings 45 to 66 give 22 read-write textures.
        for (uint32_t b = 45; b <= 66; b++) common.addReadWriteTexture(b);
        common.addTexture(67);
        common.end();
        textures.begin();
        textures.addTexture(0, 8192);
        textures.end(true, 8192);
        framebuffer.begin();
        framebuffer.addConstantBuffer(0);
        framebuffer.addTexture(1);
        framebuffer.addTexture(2);
        framebuffer.end();
        auto debugDesc = fullScreenDesc(fullScreenVS.get(), colorFormat);
        debugDesc.renderTargetBlend[0] = alphaBlend();
        debugDesc.multisampling = multisampling;
        auto debugPS = builder.shader(ZENTRO_BLOB(DebugPS), "PSMain");
        buildGraphics(builder, debug, "debug",
                      builder.layout({&common, &textures, &textures, &framebuffer}, 0, Stage::PIXEL), debugDesc,
                      debugPS.get());
    }

    brevin::RenderDescriptorSetBuilder set1;
    set0.begin();
    set0.addStructuredBuffer(1);
    set0.addStructuredBuffer(2);
    set0.addReadWriteStructuredBuffer(3);
    set0.end();
    set1.begin();
    set1.addConstantBuffer(0);
    set1.addTexture(1);
    set1.addTexture(2);
    set1.end();
    // Both vertex test records share these two sets, 24 push bytes and single-thread groups.
    builder.compute(rspVertexTestZ, "rspVertexTestZ", ZENTRO_BLOB(RSPVertexTestZCS), {&set0, &set1}, 24, 1, 1);
    builder.compute(rspVertexTestZMS, "rspVertexTestZMS", ZENTRO_BLOB(RSPVertexTestZCSMS), {&set0, &set1}, 24, 1, 1);

    set0.begin();
    set0.addTexture(1);
    set0.end();
    // A fresh layout per call, because each record owns its layout and one cannot be shared
    // between records.
    auto copyLayout = [&] { return builder.layout({&set0}, 4, Stage::PIXEL); };
    auto toColorDesc = fullScreenDesc(fullScreenVS.get(), colorFormat);
    auto toColorPS = builder.shader(ZENTRO_BLOB(RtCopyDepthToColorPS), "PSMain");
    // The single-sample copy is always built; the multisampled one only when a blob was chosen
    // above.
    buildGraphics(builder, rtCopyDepthToColor, "rtCopyDepthToColor", copyLayout(), toColorDesc, toColorPS.get());
    if (multisampled) {
        auto desc = toColorDesc;
        desc.multisampling = multisampling;
        auto ps = builder.shader(depthToColorMS, "PSMain");
        buildGraphics(builder, rtCopyDepthToColorMS, "rtCopyDepthToColorMS", copyLayout(), desc, ps.get());
    }
    // Colour-to-depth still declares one colour target of colorFormat alongside the D32 depth
    // target it writes.
    auto toDepthDesc = fullScreenDesc(fullScreenVS.get(), colorFormat);
    toDepthDesc.depthTargetFormat = RenderFormat::D32_SFLOAT;
    toDepthDesc.depthEnabled = true;
    toDepthDesc.depthWriteEnabled = true;
    toDepthDesc.depthFunction = brevin::RenderCompareOp::ALWAYS;
    auto toDepthPS = builder.shader(ZENTRO_BLOB(RtCopyColorToDepthPS), "PSMain");
    buildGraphics(builder, rtCopyColorToDepth, "rtCopyColorToDepth", copyLayout(), toDepthDesc, toDepthPS.get());
    if (multisampled) {
        auto desc = toDepthDesc;
        desc.multisampling = multisampling;
        auto ps = builder.shader(colorToDepthMS, "PSMain");
        buildGraphics(builder, rtCopyColorToDepthMS, "rtCopyColorToDepthMS", copyLayout(), desc, ps.get());

        set0.begin();
        set0.addTexture(1);
        set0.end();
        // The resolve record exists only for 2, 4 or 8 samples and has its own layout with 16 push
        // bytes.
        auto resolvePS = builder.shader(resolveMS, "PSMain");
        buildGraphics(builder, textureResolve, "textureResolve", builder.layout({&set0}, 16, Stage::PIXEL),
                      fullScreenDesc(fullScreenVS.get(), colorFormat), resolvePS.get());
    }
    return builder.ok;
}

} // namespace Zentro
