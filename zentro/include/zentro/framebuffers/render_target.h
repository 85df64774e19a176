// The GPU counterpart of one emulated framebuffer (its colour image or its depth buffer), drawn
// at a higher resolution than the console's. Used by one thread at a time (the render thread
// while it records a workload, the present thread while it draws the video interface); all
// recording goes to the worker's command list.
#pragma once

#include <cstdint>
#include <memory>

#include <brevin/brevin.h>

#include "hlslpp/hlslpp.h"
#include "zentro/base/render_worker.h"
#include "zentro/framebuffers/framebuffer_changes.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {

enum class FramebufferType : uint32_t { None = 0, Color = 1, Depth = 2 };

struct RenderTarget {
    std::unique_ptr<brevin::RenderTexture> texture;
    std::unique_ptr<brevin::RenderTexture> resolvedTexture;
    std::unique_ptr<brevin::RenderTextureView> textureView;
    std::unique_ptr<brevin::RenderTextureView> resolvedTextureView;
    std::unique_ptr<brevin::RenderTexture> downsampledTexture;
    uint32_t downsampledTextureMultiplier = 0;
    std::unique_ptr<brevin::RenderTexture> dummyTexture;
    std::unique_ptr<brevin::RenderFramebuffer> textureFramebuffer;
    std::unique_ptr<brevin::RenderFramebuffer> resolveFramebuffer;
    brevin::RenderMultisampling multisampling;
    brevin::RenderFormat format = brevin::RenderFormat::UNKNOWN;
    std::unique_ptr<brevin::RenderDescriptorSet> targetCopyDescSet; // texture at binding 1
    std::unique_ptr<brevin::RenderDescriptorSet> tileCopyDescSet;   // the framebuffer manager's
    std::unique_ptr<brevin::RenderDescriptorSet> resolveDescSet;    // texture at binding 1
    std::unique_ptr<brevin::RenderDescriptorSet> filterDescSet;
    std::unique_ptr<brevin::RenderDescriptorSet> nativeCopyDescSet; // the native target's
    uint32_t addressForName = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    FramebufferType type = FramebufferType::None;
    hlslpp::float2 resolutionScale{1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
    uint32_t misalignX = 0;
    uint32_t invMisalignX = 0;
    bool needsResolve = false;
    bool usesHDR = false;

    RenderTarget(uint32_t addressForName, FramebufferType type, const brevin::RenderMultisampling& multisampling,
                 bool usesHDR);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    static brevin::RenderFormat colorBufferFormat(bool usesHDR);
    static brevin::RenderFormat depthBufferFormat();

    void releaseTextures();
    void setupColor(RenderWorker* worker, uint32_t width, uint32_t height);
    void setupDepth(RenderWorker* worker, uint32_t width, uint32_t height);
    // Grows to at least the size; never shrinks. True when the textures were rebuilt.
    bool resize(RenderWorker* worker, uint32_t width, uint32_t height);
    void setupDummy(RenderWorker* worker);
    void setupColorFramebuffer(RenderWorker* worker);
    void setupResolveFramebuffer(RenderWorker* worker);
    void setupDepthFramebuffer(RenderWorker* worker);
    void clearColorTarget(RenderWorker* worker);
    void clearDepthTarget(RenderWorker* worker);
    void markForResolve() { needsResolve = true; }
    bool usesResolve() const { return resolvedTexture != nullptr; }
    brevin::RenderTexture* getResolvedTexture() const;
    brevin::RenderTextureView* getResolvedTextureView() const;
    bool isEmpty() const { return texture == nullptr; }
    void resolveTarget(RenderWorker* worker, const ShaderLibrary* library);
    void downsampleTarget(RenderWorker* worker, const ShaderLibrary* library);
    void resolveFromTarget(RenderWorker* worker, RenderTarget* src, const ShaderLibrary* library);
    // Only colour from depth and depth from colour; other pairings record nothing.
    void copyFromTarget(RenderWorker* worker, RenderTarget* src, int32_t x, int32_t y, uint32_t width,
                        uint32_t height, const ShaderLibrary* library);
    // Draws a change of width x height console pixels whose first row is rowStart; nothing on an
    // empty target.
    void copyFromChanges(RenderWorker* worker, const FramebufferChange* change, uint32_t width, uint32_t height,
                         uint32_t rowStart, const ShaderLibrary* library);
    void recordRasterResolve(RenderWorker* worker, brevin::RenderDescriptorSet* set, int32_t x, int32_t y,
                             uint32_t width, uint32_t height, const ShaderLibrary* library);

    static void computeScaledSize(uint32_t width, uint32_t height, hlslpp::float2 scale, uint32_t& scaledWidth,
                                  uint32_t& scaledHeight, uint32_t& misalignX);
    static hlslpp::float2 computeFixedResolutionScale(uint32_t width, hlslpp::float2 scale);
};

} // namespace Zentro
