// Raster pipelines: the rule that turns a draw's shader description into fixed-function state,
// the routine that creates every raster pipeline, the multisampling pattern, one specialised
// raster shader (its description folded into the shaders as constants) and the uber set: eight
// generic pipelines whose shaders read the description per draw, plus the three post-blend
// dither pipelines. The uber set is built once per device and multisampling setting, in
// parallel on short-lived threads; draws fall back on it until their specialised shader exists.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <brevin/brevin.h>

#include "zentro/base/draw_call.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {

class OptimizerCacheSPIRV;

// One raster graphics pipeline to create. The layout and shaders are borrowed.
struct PipelineCreation {
    brevin::RenderDevice* device = nullptr;
    const brevin::RenderPipelineLayout* pipelineLayout = nullptr;
    const brevin::RenderShader* vertexShader = nullptr;
    const brevin::RenderShader* pixelShader = nullptr;
    bool alphaBlend = false;
    bool culling = false;
    bool NoN = false;
    bool zCmp = false;
    bool zUpd = false;
    bool cvgAdd = false;
    bool usesHDR = false;
    std::vector<std::pair<uint32_t, uint32_t>> specConstants; // (id, value); empty for uber pipelines
    brevin::RenderMultisampling multisampling;
};

// Bits of the description words the host code reads.
namespace RasterBits {
constexpr uint32_t kCycleTypeShift = 20;          // omH, two bits: 0 one, 1 two, 2 copy, 3 fill
constexpr uint32_t kDepthCompare = 1u << 4;       // omL
constexpr uint32_t kDepthUpdate = 1u << 5;        // omL
constexpr uint32_t kCoverageAdd = 1u << 8;        // omL, low bit of the coverage destination
constexpr uint32_t kDepthModeMask = 0xC00;        // omL, 0xC00 = decal
constexpr uint32_t kForceBlend = 1u << 14;        // omL
constexpr uint32_t kFlagNoNearClip = 1u << 1;     // flags
constexpr uint32_t kFlagCulling = 1u << 2;        // flags
constexpr uint32_t kFlagSmoothShading = 1u << 3;  // flags
constexpr uint32_t kFlagHDR = 1u << 29;           // flags
} // namespace RasterBits

// The pipeline flags of a description: alphaBlend, culling, NoN, zCmp, zUpd, cvgAdd and usesHDR.
void setPipelineFlags(const ShaderDescription& description, PipelineCreation& creation);
// The uber pipeline index a description draws with: zCmp + 2 zUpd + 4 cvgAdd (copy mode turns
// off both depth flags).
void uberPipelineFlags(const ShaderDescription& description, bool& zCmp, bool& zUpd, bool& cvgAdd);

class RasterShader {
public:
    // Compiles the description's specialised shaders with the optimiser cache and creates the
    // pipeline on the calling thread. Only the SPIR-V format compiles; other formats leave the
    // shader without a pipeline.
    RasterShader(brevin::RenderDevice* device, const ShaderDescription& description,
                 const brevin::RenderPipelineLayout* pipelineLayout, brevin::RenderShaderFormat shaderFormat,
                 const brevin::RenderMultisampling& multisampling, const OptimizerCacheSPIRV* optimizerCache);
    ~RasterShader();
    RasterShader(const RasterShader&) = delete;
    RasterShader& operator=(const RasterShader&) = delete;

    static std::unique_ptr<brevin::RenderPipeline> createPipeline(const PipelineCreation& creation);
    // Without sample locations every request gets one sample; otherwise the count asked with the
    // console-friendly positions for 2, 4 and 8 samples.
    static brevin::RenderMultisampling generateMultisamplingPattern(uint32_t sampleCount, bool sampleLocationsSupported);
    // The vertex and pixel shader texts that reproduce the specialised shaders.
    static std::pair<std::string, std::string> generateShaderText(const ShaderDescription& description, bool unused);

    ShaderDescription description;
    brevin::RenderDevice* device = nullptr;
    std::unique_ptr<brevin::RenderPipeline> pipeline; // null when creation failed
};

class RasterShaderUber {
public:
    // `threadCount` (at least 1) creation threads, at most eight. Only the SPIR-V format builds
    // anything. `onPipelinesMade` (optional) runs once on the creation thread that finishes last,
    // after every pipeline was attempted: it must be short, as readers may be joining that thread.
    RasterShaderUber(brevin::RenderDevice* device, brevin::RenderShaderFormat shaderFormat,
                     const brevin::RenderMultisampling& multisampling, const ShaderLibrary* shaderLibrary,
                     uint32_t threadCount, std::function<void()> onPipelinesMade = {});
    ~RasterShaderUber();
    RasterShaderUber(const RasterShaderUber&) = delete;
    RasterShaderUber& operator=(const RasterShaderUber&) = delete;

    static uint32_t pipelineStateIndex(bool zCmp, bool zUpd, bool cvgAdd) {
        return uint32_t(zCmp) + 2 * uint32_t(zUpd) + 4 * uint32_t(cvgAdd);
    }
    brevin::RenderPipeline* getPipeline(bool zCmp, bool zUpd, bool cvgAdd) const {
        return pipelines[pipelineStateIndex(zCmp, zUpd, cvgAdd)].get();
    }
    // Joins the creation threads once; readers call it before they use the pipelines.
    void waitForPipelineCreation();
    // Blocks until pipeline 0 exists.
    void waitForFirstPipeline();

    std::unique_ptr<brevin::RenderPipeline> pipelines[8];
    std::unique_ptr<brevin::RenderPipeline> postBlendDitherNoiseAddPipeline;
    std::unique_ptr<brevin::RenderPipeline> postBlendDitherNoiseSubPipeline;
    std::unique_ptr<brevin::RenderPipeline> postBlendDitherNoiseSubNegativePipeline;
    std::mutex firstPipelineMutex;
    std::condition_variable firstPipelineCondition;
    bool firstPipelineCreated = false; // guarded by firstPipelineMutex
    uint32_t listsInCreation = 0;      // guarded by firstPipelineMutex
    std::function<void()> onPipelinesMade;
    bool pipelinesCreated = false;
    std::unique_ptr<brevin::RenderPipelineLayout> pipelineLayout;
    std::vector<std::vector<PipelineCreation>> pipelineCreationLists;
    std::vector<std::thread> pipelineThreads;
    std::unique_ptr<brevin::RenderShader> vertexShader;
    std::unique_ptr<brevin::RenderShader> pixelShader;

private:
    void threadCreatePipelines(uint32_t listIndex);
};

// The raster pipeline layout: 44 bytes of `RasterParams` for the vertex and pixel stages, then
// the common set, the texture set twice and the framebuffer set.
std::unique_ptr<brevin::RenderPipelineLayout> createRasterPipelineLayout(brevin::RenderDevice* device,
                                                                         const ShaderLibrary* shaderLibrary);

} // namespace Zentro
