// Turns the draw calls of one workload into GPU rasterisation. For every framebuffer pair the
// frame's drawer asks it to build a raster scene (addFramebuffer): raster instructions, each an
// indexed or plain triangle draw, a clear or a vertex depth-test step, with pipeline, screen
// transform and scissor already worked out. It then records the uploads and RSP passes
// (recordSetup), each pair's scene into its device framebuffer (recordFramebuffer), and the
// per-frame descriptor updates (endFramebuffers).
//
// Order within a frame: updateTextureCache, resetFramebuffers, addFramebuffer per pair,
// createGPUTiles, endFramebuffers, recordSetup, recordFramebuffer per pair, execution,
// waitForUploaders, advanceFrame. One thread uses a renderer (the render thread for the queue's,
// the graphics thread for the interpreter state's).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <brevin/brevin.h>

#include "hlslpp/hlslpp.h"
#include "zentro/base/common.h"
#include "zentro/base/render_worker.h"
#include "zentro/framebuffers/framebuffer_manager.h"
#include "zentro/framebuffers/render_target_manager.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/render/rsp_processor.h"
#include "zentro/render/workload.h"
#include "zentro/shaders/framebuffer_renderer_sets.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro {

// One smooth-normal compute request.
struct RSPSmoothNormalCB {
    uint32_t indexStart = 0;
    uint32_t indexCount = 0;
};

// One raster instruction.
struct InstanceDrawCall {
    enum Type : uint32_t { None = 0, IndexedTriangles = 2, Triangles = 3, Rectangles = 4, Clear = 5, VertexTestZ = 6 };

    struct ClearBody {
        brevin::RenderRect rect;
        float depth = 0.0f;
        float color[4]{};
    };
    struct VertexTestZBody {
        float resolutionScale[2]{};
        uint32_t vertexIndex = 0;
        uint32_t srcIndexStart = 0;
        uint32_t dstIndexStart = 0;
        uint32_t indexCount = 0;
    };
    static_assert(sizeof(VertexTestZBody) == 24);

    uint32_t type = None;
    ShaderDescription shaderDesc; // types 2 to 4
    ClearBody clear;              // type 5
    VertexTestZBody testZ;        // type 6
    const brevin::RenderPipeline* pipeline = nullptr;
    hlslpp::float2 screenScale{1.0f, 1.0f};
    hlslpp::float2 screenOffset{0.0f, 0.0f};
    brevin::RenderRect scissor;
    uint32_t start = 0;
    uint32_t triangleCount = 0;
    uint8_t drawFlags = 0;  // bit 0: indices from the depth test's buffer; bit 1: sky rectangle
    float skyRowOffset = 0.0f;
    float prevSkyRowOffset = 0.0f;
    uint8_t blendFlags = 0; // bit 0: post-blend dither noise; bit 1: negative noise
};

// The texture map as the renderer copies it each frame, slot by slot: the slot's usable texture
// (decoded RGBA, or none for raw TMEM), its raw TMEM texture, and its replacement. The texture
// cache fills it under its map mutex.
struct TextureMapView {
    struct Slot {
        brevin::RenderTexture* texture = nullptr;
        brevin::RenderTexture* tmem = nullptr;
        bool exists = false;
    };
    std::vector<uint32_t> versions;
    std::vector<Slot> textures;
    std::vector<brevin::RenderTexture*> replacementTextures;
    std::vector<uint32_t> freeSpaces;
    uint32_t slotCount = 0;
    uint32_t globalVersion = 0;
    bool replacementMapEnabled = true;
};

// What the texture cache answers for one TMEM hash (its useTexture): slot, scale, dimensions
// and flags. False when the hash is not cached; the slot is then 0.
struct TextureUse {
    uint32_t index = 0;
    hlslpp::float2 scale{1.0f, 1.0f};
    hlslpp::float3 dimensions;
    bool replaced = false;
    bool hasMipmaps = false;
    bool shiftedByHalf = false;
};
using TextureLookup = std::function<bool(uint64_t hash, uint64_t frameIndex, TextureUse& use)>;

// Integer pixel rectangles (scissors, clears) and float viewports (draws) from console space
// to target pixels, compressing towards the draw's anchor by `ratio`.
brevin::RenderRect convertFixedRect(FixedRect rect, hlslpp::float2 resolutionScale, int fbWidth, float ratio,
                                    float extAspectPercentage, int misalignment, uint16_t leftOrigin,
                                    uint16_t rightOrigin);
brevin::RenderViewport convertViewportRect(FixedRect rect, hlslpp::float2 resolutionScale, int fbWidth, float ratio,
                                           float extAspectPercentage, float misalignment, uint16_t leftOrigin,
                                           uint16_t rightOrigin);

hlslpp::float3 viewPositionFrom(const hlslpp::float4x4& m);
hlslpp::float3 viewDirectionFrom(const hlslpp::float4x4& m);
brevin::RenderColor toRenderColor(hlslpp::float4 c);

class FramebufferRenderer {
public:
    struct DrawParams {
        RenderWorker* worker = nullptr;
        RenderFramebufferStorage* framebufferStorage = nullptr;
        const Workload* workload = nullptr;
        uint32_t fbPairIndex = 0;
        uint32_t fbWidth = 0;
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        RasterShaderCache* rasterShaderCache = nullptr;
        hlslpp::float2 resolutionScale{1.0f, 1.0f};
        float aspectRatioSource = 4.0f / 3.0f;
        float aspectRatioTarget = 4.0f / 3.0f;
        float extAspectPercentage = 0.0f;
        float horizontalMisalignment = 0.0f;
        const void* presetScene = nullptr; // not read by scene building
        bool presetFlag = false;
        uint64_t frameIndex = 0;
        float deltaTimeMs = 0.0f;
        bool ubershadersOnly = false;
        bool postBlendNoise = false;
        bool postBlendNoiseNegative = false;
        uint32_t maxGameCallCount = UINT32_MAX;
        // Render to RAM of a 16-bit RGBA image: every draw adds its RGB dither where the blender
        // writes, so that the write-back only cuts the colour to 5 bits.
        bool ditherIntoColor = false;
    };

    struct Framebuffer {
        std::unique_ptr<brevin::RenderBuffer> paramsBuffer;
        std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> depthReadSet;
        std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> depthWriteSet;
        RenderFramebufferStorage* storage = nullptr;
        std::vector<std::vector<uint32_t>> scenes;
        std::vector<std::pair<uint32_t, bool>> sceneList;
        brevin::RenderViewport viewport;
    };

    struct DynamicTextureView {
        brevin::RenderTexture* texture = nullptr;
        uint32_t slot = 0;
        brevin::RenderTextureView* view = nullptr;
    };

    // The flag and API have no effect.
    FramebufferRenderer(RenderWorker* worker, bool flag, uint32_t graphicsAPI, const ShaderLibrary* shaderLibrary);
    ~FramebufferRenderer();
    FramebufferRenderer(const FramebufferRenderer&) = delete;
    FramebufferRenderer& operator=(const FramebufferRenderer&) = delete;

    // Copies the cache's texture map under its map mutex, and clears the frame's dynamic views
    // and pending barriers.
    void updateTextureCache(TextureCache* textureCache);
    // The same from a map already copied.
    void updateTextureCache(const TextureMapView& view);
    void resetFramebuffers(RenderWorker* worker, bool viewUbershaders, float ditherNoiseStrength,
                           const brevin::RenderMultisampling& multisampling);
    void addFramebuffer(const DrawParams& drawParams);
    uint32_t getTextureIndex(const FramebufferManager::TileCopy* tileCopy);
    uint32_t getTextureIndex(RenderTarget* renderTarget);
    void createGPUTiles(const DrawCallTile* callTiles, uint32_t count, interop::GPUTile* gpuTiles,
                        FramebufferManager* framebufferManager, TextureCache* textureCache, uint64_t frameIndex);
    void createGPUTiles(const DrawCallTile* callTiles, uint32_t count, interop::GPUTile* gpuTiles,
                        FramebufferManager* framebufferManager, const TextureLookup& textureLookup,
                        uint64_t frameIndex);
    void endFramebuffers(RenderWorker* worker, const DrawBuffers* drawBuffers, const OutputBuffers* outputBuffers,
                         bool flag = false);
    void recordSetup(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders, RSPProcessor* rspProcessor,
                     VertexProcessor* vertexProcessor, const OutputBuffers* outputBuffers, bool flag = false);
    void recordFramebuffer(RenderWorker* worker, uint32_t index);
    void submitRSPSmoothNormalCompute(RenderWorker* worker, const OutputBuffers* outputBuffers);
    void waitForUploaders();
    void advanceFrame(bool flag = false);
    void updateMultisampling();

    // Descriptor updates of the raster pass, once per frame (endFramebuffers runs the first two).
    void updateShaderDescriptorSet(RenderWorker* worker, const DrawBuffers* drawBuffers,
                                   const OutputBuffers* outputBuffers, bool flag = false);
    void updateRSPVertexTestZSet(RenderWorker* worker, const DrawBuffers* drawBuffers,
                                 const OutputBuffers* outputBuffers);
    void updateShaderViews(RenderWorker* worker, const DrawBuffers* drawBuffers, const OutputBuffers* outputBuffers,
                           bool flag = false);
    void updateRSPSmoothNormalSet(RenderWorker* worker, const DrawBuffers* drawBuffers,
                                  const OutputBuffers* outputBuffers);

    std::vector<uint32_t> textureVersions;
    std::vector<TextureMapView::Slot> textures;
    std::vector<brevin::RenderTexture*> replacementTextures;
    std::vector<uint32_t> freeSpaces;
    uint32_t textureCount = 0;
    uint32_t globalVersion = 0;
    bool replacementMapEnabled = true;
    std::vector<InstanceDrawCall> instructions;
    std::vector<RenderIndices> renderIndices;
    std::vector<DynamicTextureView> dynamicTextureViews;
    std::vector<brevin::RenderTextureBarrier> pendingBarriers;
    std::unique_ptr<BufferUploader> uploader;
    std::vector<RSPSmoothNormalCB> smoothNormalRanges;
    brevin::RenderInputSlot inputSlots[3] = {{0, 16, 1}, {1, 8, 1}, {2, 16, 1}};
    brevin::RenderVertexBufferView triangleVertexViews[3];
    brevin::RenderVertexBufferView rectVertexViews[3];
    brevin::RenderIndexBufferView faceIndexView;
    brevin::RenderBuffer* testZIndexBuffer = nullptr;
    brevin::RenderIndexBufferView testZIndexView;
    BufferPair renderIndicesBuffer;
    BufferPair frameParamsBuffer;
    const brevin::RenderPipelineLayout* rasterLayout = nullptr;
    const brevin::RenderPipeline* ditherAddPipeline = nullptr;
    const brevin::RenderPipeline* ditherSubPipeline = nullptr;
    const brevin::RenderPipeline* ditherSubNegativePipeline = nullptr;
    std::unique_ptr<FramebufferRendererDescriptorCommonSet> commonSet;
    std::unique_ptr<FramebufferRendererDescriptorTextureSet> textureSet;
    std::unique_ptr<brevin::RenderTexture> colorDummy;
    std::unique_ptr<brevin::RenderTextureView> colorDummyView;
    std::unique_ptr<brevin::RenderTexture> depthDummy;
    std::unique_ptr<brevin::RenderTextureView> depthDummyView;
    bool colorDummyReady = false;
    bool depthDummyReady = false;
    std::vector<uint32_t> slotVersions;
    uint32_t lastGlobalVersion = 0;
    bool lastReplacementMapEnabled = true;
    std::unique_ptr<RSPSmoothNormalDescriptorSet> smoothNormalSet;
    std::unique_ptr<RSPVertexTestZDescriptorSet> vertexTestZSet;
    uint32_t frameCount = 0;
    uint32_t viewUbershaders = 0;
    float ditherNoiseStrength = 1.0f;
    float interpolationWeight = 1.0f;
    const ShaderLibrary* shaderLibrary = nullptr;
    std::vector<Framebuffer> framebuffers;
    std::vector<BufferUploader*> lastUploaders;
    uint32_t framebufferCount = 0;
    uint32_t textureSetRebuilds = 0; // how often the texture set was rebuilt (inspector and tests)
    FrameParams frameParams;         // the upload's copy of frameCount, viewUbershaders, ditherNoiseStrength
    // Bound where the frame has no draw-data buffer yet, so every descriptor the shaders read exists.
    std::unique_ptr<brevin::RenderBuffer> emptyBuffer;

private:
    uint32_t getDestinationIndex();
    void submitRasterScene(RenderWorker* worker, Framebuffer& framebuffer, RenderFramebufferStorage* storage,
                           const std::vector<uint32_t>& scene, bool& depthReadOnly);
};

} // namespace Zentro
