/*
 * Draws the video-interface picture as one three-vertex draw with no vertex buffer. render() picks
 * a shader record and sampler from the filtering parameter and the runtime graphics controls, and
 * rebuilds the one-texture descriptor set whenever the sampler changes. It then fits the picture
 * into the output with getViewportAndScissor and passes sizes, gamma and control values as push
 * constants.
 */
#include "zentro/render/vi_renderer.h"

#include <cmath>
#include <cstdio>

#include <brevin/builders.h>

#include "zentro/config/quorix_graphics_controls.h"

namespace Zentro {

namespace {

// Push-constant block for the video-interface shaders; the assert pins its nine 4-byte fields to
// 36 bytes.
struct VideoInterfaceCB {
    float videoResolution[2];
    float textureResolution[2];
    float gamma;
    uint32_t quorixViFilterMode;
    float quorixDebandStrength;
    uint32_t quorixPostProcessMode;
    float quorixPostProcessStrength;
};
static_assert(sizeof(VideoInterfaceCB) == 36);

int32_t nearest(float v) { return int32_t(std::round(v)); }

} // namespace

VIRenderer::~VIRenderer() { descriptorSet.reset(); }

void VIRenderer::getViewportAndScissor(brevin::RenderSwapChain* swapChain, const VI& vi, hlslpp::float2 scale,
                                       uint32_t m, bool removeBlackBorders, brevin::RenderViewport& viewport,
                                       brevin::RenderRect& scissor) {
    getViewportAndScissor(swapChain->getWidth(), swapChain->getHeight(), vi, scale, m, removeBlackBorders, viewport,
                          scissor);
}

void VIRenderer::getViewportAndScissor(uint32_t outputWidth, uint32_t outputHeight, const VI& vi, hlslpp::float2 scale,
                                       uint32_t m, bool removeBlackBorders, brevin::RenderViewport& viewport,
                                       brevin::RenderRect& scissor) {
    // The content is a fixed 320 × 240 unless black borders are removed, in which case the VI's
    // framebuffer size is used.
    float W = 320.0f, H = 240.0f;
    if (removeBlackBorders) {
        const hlslpp::uint2 size = vi.fbSize();
        W = float(size.x);
        H = float(size.y);
    }
    const float rw = W * scale.x / float(m);
    const float rh = H * scale.y / float(m);
    const float sw = float(outputWidth);
    const float sh = float(outputHeight);
    // Scales by whichever side limits the fit, keeping the aspect ratio. E.g. 320 × 240 into 1920
    // × 1080: 1.78 > 1.33, so fit = 1080 / 240 = 4.5, X(0) = 240 and X(1) = 1680.
    const float fit = (sw / sh > rw / rh) ? sh / rh : sw / rw;
    // X and Y map 0..1 across the content, centred in the output.
    auto X = [&](float x) { return (x * rw - rw / 2.0f) * fit + sw / 2.0f; };
    auto Y = [&](float y) { return (y * rh - rh / 2.0f) * fit + sh / 2.0f; };
    const hlslpp::float4 view = VI::viewRectangle();
    viewport.x = X(view.x);
    viewport.y = Y(view.y);
    viewport.width = X(view.x + view.z) - viewport.x;
    viewport.height = Y(view.y + view.w) - viewport.y;
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    const hlslpp::float4 crop = VI::cropRectangle();
    // The scissor comes from the crop rectangle, rounded to whole pixels; in the example above it
    // spans 240..1680 by 0..1080.
    scissor.left = nearest(X(crop.x));
    scissor.top = nearest(Y(crop.y));
    scissor.right = nearest(X(crop.x + crop.z));
    scissor.bottom = nearest(Y(crop.y + crop.w));
}

void VIRenderer::render(const RenderParams& params) {
    // A picture of no size (a vertical end before its start) draws nothing.
    const hlslpp::uint2 size = params.vi->fbSize();
    if (size.x == 0 || size.y == 0) {
        return;
    }
    QuorixGraphicsControls& controls = quorixGraphicsControls();
    // Each control is read fresh on every call.
    const uint32_t filterMode = uint32_t(controls.viFilterOverride.load());
    const float debandStrength = controls.viParameter.load();
    const uint32_t postProcessMode = uint32_t(controls.postProcessMode.load());
    const float postProcessStrength = controls.postProcessStrength.load();

    uint32_t filtering = params.filtering;
    // Filtering 2 with filter override 1 falls back to the linear record.
    if (filtering == 2 && filterMode == 1) {
        filtering = 1;
    }
    const ShaderLibrary& library = *params.shaderLibrary;
    const ShaderRecord* record;
    const brevin::RenderSampler* sampler;
    // The custom shader wins whenever post-process mode 3 is set and the shader is loaded,
    // whatever the filtering; otherwise 0 selects nearest, 2 selects pixel and anything else
    // selects linear. Only nearest uses the nearest sampler.
    if (postProcessMode == 3 && library.videoInterfaceCustomLoaded) {
        record = &library.videoInterfaceCustom;
        sampler = library.samplerLibrary.linear.borderBorder.get();
    } else if (filtering == 0) {
        record = &library.videoInterfaceNearest;
        sampler = library.samplerLibrary.nearest.borderBorder.get();
    } else if (filtering == 2) {
        record = &library.videoInterfacePixel;
        sampler = library.samplerLibrary.linear.borderBorder.get();
    } else {
        record = &library.videoInterfaceLinear;
        sampler = library.samplerLibrary.linear.borderBorder.get();
    }
    // The sampler is immutable in the set, so the set is built on the first call and rebuilt
    // whenever the chosen sampler changes.
    if (descriptorSet == nullptr || descriptorSampler != sampler) {
        brevin::RenderDescriptorSetBuilder builder;
        builder.begin();
        builder.addTexture(1);
        builder.addImmutableSampler(2, sampler);
        descriptorSet = builder.end(params.device);
        descriptorSampler = sampler;
    }
    // Mended: without its pipeline or set the draw would bind nothing; it is skipped instead.
    if (descriptorSet == nullptr || record->pipeline == nullptr || record->pipelineLayout == nullptr) {
        std::fprintf(stderr, "[zentro] The video-interface picture was not drawn: its pipeline is missing.\n");
        return;
    }
    descriptorSet->setTexture(0, params.texture, brevin::RenderTextureLayout::SHADER_READ);

    brevin::RenderViewport viewport;
    brevin::RenderRect scissor;
    // A swap chain's size takes precedence over the explicit output size.
    const uint32_t outputWidth = params.swapChain != nullptr ? params.swapChain->getWidth() : params.outputWidth;
    const uint32_t outputHeight = params.swapChain != nullptr ? params.swapChain->getHeight() : params.outputHeight;
    getViewportAndScissor(outputWidth, outputHeight, *params.vi, params.resolutionScale, params.downsampleMultiplier,
                          params.removeBlackBorders, viewport, scissor);
    brevin::RenderCommandList* list = params.commandList;
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);

    const float m = float(params.downsampleMultiplier);
    // videoResolution is the framebuffer size, scaled like the viewport's content;
    // textureResolution is the bound texture's size as given.
    const VideoInterfaceCB constants{
        {float(size.x) * params.resolutionScale.x / m, float(size.y) * params.resolutionScale.y / m},
        {float(params.textureWidth), float(params.textureHeight)},
        params.vi->gamma(),
        filterMode,
        debandStrength,
        postProcessMode,
        postProcessStrength};
    list->setPipeline(record->pipeline.get());
    list->setGraphicsPipelineLayout(record->pipelineLayout.get());
    list->setGraphicsDescriptorSet(descriptorSet.get(), 0);
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
}

} // namespace Zentro
