// Draws the picture the video interface shows into the current output framebuffer: fitted to the
// output with its aspect kept, enlarged so the console's black borders fall outside, clipped to
// the visible area. Called only on the present thread.
#pragma once

#include <cstdint>
#include <memory>

#include <brevin/brevin.h>

#include "hlslpp/hlslpp.h"
#include "zentro/render/vi.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {

class VIRenderer {
public:
    struct RenderParams {
        brevin::RenderDevice* device = nullptr;
        brevin::RenderCommandList* commandList = nullptr; // the output framebuffer already set
        brevin::RenderTexture* texture = nullptr;         // in the shader-read layout
        brevin::RenderSwapChain* swapChain = nullptr;     // gives the output size
        const ShaderLibrary* shaderLibrary = nullptr;
        hlslpp::float2 resolutionScale{1.0f, 1.0f};
        uint32_t downsampleMultiplier = 1;
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        uint32_t filtering = 0; // 0 nearest, 1 linear, 2 pixel scaling
        const VI* vi = nullptr;
        bool removeBlackBorders = false;
        // The output size when drawing into a framebuffer that is not a swap chain's.
        uint32_t outputWidth = 0;
        uint32_t outputHeight = 0;
    };

    VIRenderer() = default;
    ~VIRenderer();

    // Records nothing (with one line) when the chosen pipeline or the descriptor set is missing.
    void render(const RenderParams& params);
    static void getViewportAndScissor(brevin::RenderSwapChain* swapChain, const VI& vi, hlslpp::float2 scale,
                                      uint32_t downsampleMultiplier, bool removeBlackBorders,
                                      brevin::RenderViewport& viewport, brevin::RenderRect& scissor);
    static void getViewportAndScissor(uint32_t outputWidth, uint32_t outputHeight, const VI& vi, hlslpp::float2 scale,
                                      uint32_t downsampleMultiplier, bool removeBlackBorders,
                                      brevin::RenderViewport& viewport, brevin::RenderRect& scissor);

private:
    std::unique_ptr<brevin::RenderDescriptorSet> descriptorSet;
    const brevin::RenderSampler* descriptorSampler = nullptr;
};

} // namespace Zentro
