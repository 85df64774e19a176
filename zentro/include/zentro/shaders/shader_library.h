// The renderer's fixed (non-raster) pipelines with their layouts, and the samplers every
// descriptor-set layout of the renderer embeds. Built on the application's thread while nothing
// records work with it; read-only and shared by the render, present and upload threads after.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <brevin/brevin.h>

namespace Zentro {

// The format of every colour target the renderer draws into (render targets and the pipelines
// that draw into them): 16 bits a channel with high dynamic range, else 8.
brevin::RenderFormat colorTargetFormat(bool usesHDR);

struct ShaderRecord {
    std::unique_ptr<brevin::RenderPipeline> pipeline;
    std::unique_ptr<brevin::RenderPipelineLayout> pipelineLayout;
};

// One sampler per pair of U and V address modes; the order is part of the interface (the
// renderer's common descriptor set walks them in it).
struct SamplerSet {
    std::unique_ptr<brevin::RenderSampler> wrapWrap;
    std::unique_ptr<brevin::RenderSampler> wrapMirror;
    std::unique_ptr<brevin::RenderSampler> wrapClamp;
    std::unique_ptr<brevin::RenderSampler> mirrorWrap;
    std::unique_ptr<brevin::RenderSampler> mirrorMirror;
    std::unique_ptr<brevin::RenderSampler> mirrorClamp;
    std::unique_ptr<brevin::RenderSampler> clampWrap;
    std::unique_ptr<brevin::RenderSampler> clampMirror;
    std::unique_ptr<brevin::RenderSampler> clampClamp;
    std::unique_ptr<brevin::RenderSampler> borderBorder;
};

struct SamplerLibrary {
    SamplerSet linear;
    SamplerSet nearest;
};

class ShaderLibrary {
public:
    ShaderLibrary(bool usesHDR, bool usesHardwareResolve);
    ~ShaderLibrary();

    // Builds the samplers and every record that does not depend on the sample count, then tries
    // the custom video-interface shader. False, with one line naming the record, when the
    // device cannot create one of the built-in pipelines.
    bool setupCommonShaders(brevin::RenderInterface* renderInterface, brevin::RenderDevice* device);
    // Builds or rebuilds the records that depend on the multisampling record. With one sample
    // the multisampled copy and resolve records are not rebuilt and keep what an earlier call
    // built.
    bool setupMultisamplingShaders(brevin::RenderInterface* renderInterface, brevin::RenderDevice* device,
                                   const brevin::RenderMultisampling& multisampling);

    SamplerLibrary samplerLibrary;
    bool usesHDR;
    bool usesHardwareResolve;
    ShaderRecord bicubicScaling;
    ShaderRecord boxFilter;
    ShaderRecord compose;
    ShaderRecord debug;
    ShaderRecord fbChangesClear;
    ShaderRecord fbChangesDrawColor;
    ShaderRecord fbChangesDrawDepth;
    ShaderRecord fbReinterpret;
    ShaderRecord fbReadAnyChanges;
    ShaderRecord fbReadAnyFull;
    ShaderRecord fbWriteColor;
    ShaderRecord fbWriteDepth;
    ShaderRecord fbWriteDepthMS;
    ShaderRecord gaussianFilterRGB3x3;
    ShaderRecord histogramAverage;
    ShaderRecord histogramClear;
    ShaderRecord histogramSet;
    ShaderRecord idle;
    ShaderRecord luminanceHistogram;
    ShaderRecord postProcess;
    ShaderRecord rspModify;
    ShaderRecord rspProcess;
    ShaderRecord rspSmoothNormal;
    ShaderRecord rspVertexTestZ;
    ShaderRecord rspVertexTestZMS;
    ShaderRecord rspWorld;
    ShaderRecord rtCopyColorToDepth;
    ShaderRecord rtCopyDepthToColor;
    ShaderRecord rtCopyColorToDepthMS;
    ShaderRecord rtCopyDepthToColorMS;
    ShaderRecord textureDecode;
    ShaderRecord textureCopy;
    ShaderRecord textureResolve;
    ShaderRecord videoInterfaceLinear;
    ShaderRecord videoInterfaceNearest;
    ShaderRecord videoInterfacePixel;
    ShaderRecord videoInterfaceCustom;
    bool videoInterfaceCustomLoaded = false;

    // The custom video-interface shader file is refused above this size.
    static constexpr uint64_t kCustomShaderMaxBytes = 4u * 1024 * 1024;

private:
    void loadCustomShader(brevin::RenderDevice* device, brevin::RenderShaderFormat format);
};

// Process-wide sampler defaults, set by the graphics glue before the application's set-up.
void setDefaultSamplerAnisotropy(uint32_t anisotropy);  // at most 16; 0 becomes 1
uint32_t getDefaultSamplerAnisotropy();
void setDefaultSamplerMipLODBias(float bias);           // -2 to 2
float getDefaultSamplerMipLODBias();
void setTextureDetailAtDistance(float detail);          // 0 to 1; NaN, infinite or negative give 0
float getTextureDetailAtDistance();

// Checks a custom shader's bytes before the driver sees them: at most 4 MiB, the SPIR-V magic
// number, and the SPIR-V validator's approval. Empty when acceptable, else why not.
std::string checkCustomShaderCode(const uint8_t* bytes, uint64_t size);

} // namespace Zentro
