/*
 * Owns the GPU textures of one render target and records the passes that clear, resolve, scale and
 * convert them. Textures, framebuffers and descriptor sets are made lazily, and releaseTextures
 * drops them together on every rebuild, so cached sets never name freed textures. Drawing sets
 * needsResolve. resolveTarget then averages a multisampled texture into its single-sample copy,
 * and downsampleTarget box-filters that copy by an integer factor. Depth and colour targets can be
 * converted into each other, and decoded framebuffer changes are drawn in at the target's scale.
 */
#include "zentro/framebuffers/render_target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace Zentro {

namespace {

using brevin::RenderTextureLayout;
namespace Stage = brevin::RenderBarrierStage;

// The range is static because desc keeps only a pointer to it; a local range would dangle once the
// function returns.
brevin::RenderDescriptorSetDesc oneTextureSetDesc() {
    static const brevin::RenderDescriptorRange range{brevin::RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr};
    brevin::RenderDescriptorSetDesc desc;
    desc.ranges = &range;
    desc.rangeCount = 1;
    return desc;
}

// Sampled source and writable output for the box filter, static for the same pointer-lifetime
// reason.
brevin::RenderDescriptorSetDesc filterSetDesc() {
    static const brevin::RenderDescriptorRange ranges[] = {
        {brevin::RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr},
        {brevin::RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 2, nullptr},
    };
    brevin::RenderDescriptorSetDesc desc;
    desc.ranges = ranges;
    desc.rangeCount = 2;
    return desc;
}

std::unique_ptr<brevin::RenderTextureView> view2D(brevin::RenderTexture* texture, brevin::RenderFormat format) {
    brevin::RenderTextureViewDesc desc;
    desc.format = format;
    desc.viewType = brevin::RenderViewType::VIEW_2D;
    return texture->createTextureView(desc);
}

// Rounds half away from zero and keeps the size a texture can have.
uint32_t clampedRound(double value) { return uint32_t(std::clamp(std::round(value), 1.0, 16384.0)); }

// Three vertices and one instance. Where they land is up to the bound pipeline's vertex shader,
// and viewport and scissor limit the pixels written.
void fullScreenDraw(brevin::RenderCommandList* list) { list->drawInstanced(3, 1, 0, 0); }

} // namespace

RenderTarget::RenderTarget(uint32_t addressForName_, FramebufferType type_,
                           const brevin::RenderMultisampling& multisampling_, bool usesHDR_)
    : multisampling(multisampling_), addressForName(addressForName_), type(type_), usesHDR(usesHDR_) {}

RenderTarget::~RenderTarget() { releaseTextures(); }

brevin::RenderFormat RenderTarget::colorBufferFormat(bool usesHDR) { return colorTargetFormat(usesHDR); }

brevin::RenderFormat RenderTarget::depthBufferFormat() { return brevin::RenderFormat::D32_SFLOAT; }

// Views are reset before the textures they were made from. Framebuffers and descriptor sets go
// too, since they name these textures.
void RenderTarget::releaseTextures() {
    textureView.reset();
    resolvedTextureView.reset();
    texture.reset();
    resolvedTexture.reset();
    downsampledTexture.reset();
    dummyTexture.reset();
    textureFramebuffer.reset();
    resolveFramebuffer.reset();
    targetCopyDescSet.reset();
    tileCopyDescSet.reset();
    resolveDescSet.reset();
    filterDescSet.reset();
    nativeCopyDescSet.reset();
}

// Rebuilds the colour texture at the given size, and clears the downsample multiplier so
// downsampleTarget makes a new texture. If creation fails texture stays null, which
// setupColorFramebuffer, copyFromChanges and resize check. The single-sample resolved copy exists
// only with 2 or more samples; if it cannot be made, getResolvedTexture falls back to the
// multisampled texture.
void RenderTarget::setupColor(RenderWorker* worker, uint32_t width_, uint32_t height_) {
    releaseTextures();
    downsampledTextureMultiplier = 0;
    format = colorBufferFormat(usesHDR);
    width = width_;
    height = height_;
    auto desc = brevin::RenderTextureDesc::ColorTarget(width, height, format);
    desc.multisampling = multisampling;
    desc.dedicated = true;
    texture = worker->device->createTexture(desc);
    if (texture == nullptr) {
        // Mended: the target stays empty, and drawing into it is skipped, instead of later
        // recording through a missing texture.
        std::fprintf(stderr, "[zentro] The %ux%u colour render target #%u could not be created.\n", width, height,
                     addressForName);
        return;
    }
    textureView = view2D(texture.get(), format);
    texture->setName("Render Target Color #" + std::to_string(addressForName));
    if (multisampling.sampleCount > 1) {
        desc.multisampling = brevin::RenderMultisampling();
        resolvedTexture = worker->device->createTexture(desc);
        if (resolvedTexture != nullptr) {
            resolvedTextureView = view2D(resolvedTexture.get(), format);
            resolvedTexture->setName("Render Target Color Resolved #" + std::to_string(addressForName));
        }
    }
}

// Depth counterpart of setupColor: always 32-bit float depth and never a resolved copy.
void RenderTarget::setupDepth(RenderWorker* worker, uint32_t width_, uint32_t height_) {
    releaseTextures();
    downsampledTextureMultiplier = 0;
    format = depthBufferFormat();
    width = width_;
    height = height_;
    auto desc = brevin::RenderTextureDesc::DepthTarget(width, height, format);
    desc.multisampling = multisampling;
    desc.dedicated = true;
    texture = worker->device->createTexture(desc);
    if (texture == nullptr) {
        std::fprintf(stderr, "[zentro] The %ux%u depth render target #%u could not be created.\n", width, height,
                     addressForName);
        return;
    }
    textureView = view2D(texture.get(), format);
    texture->setName("Render Target Depth #" + std::to_string(addressForName));
}

// Sizes only grow, per axis: 320 x 240 asked for 640 x 200 becomes 640 x 240. A missing texture
// forces a rebuild even when the size fits, which retries a failed creation. Returns whether the
// textures were rebuilt, which discards their contents.
bool RenderTarget::resize(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    if (width >= newWidth && height >= newHeight && texture != nullptr) {
        return false;
    }
    newWidth = std::max(width, newWidth);
    newHeight = std::max(height, newHeight);
    if (type == FramebufferType::Depth) {
        setupDepth(worker, newWidth, newHeight);
    } else {
        setupColor(worker, newWidth, newHeight);
    }
    return true;
}

// Colour attachment paired with the depth texture in the depth framebuffer, at the target's size
// and sample count. It is made once until releaseTextures clears it.
void RenderTarget::setupDummy(RenderWorker* worker) {
    if (dummyTexture != nullptr) {
        return;
    }
    auto desc = brevin::RenderTextureDesc::ColorTarget(width, height, colorBufferFormat(usesHDR));
    desc.multisampling = multisampling;
    desc.dedicated = true;
    dummyTexture = worker->device->createTexture(desc);
    if (dummyTexture != nullptr) {
        dummyTexture->setName("Render Target Dummy");
    }
}

void RenderTarget::setupColorFramebuffer(RenderWorker* worker) {
    if (textureFramebuffer != nullptr || texture == nullptr) {
        return;
    }
    const brevin::RenderTexture* attachments[] = {texture.get()};
    brevin::RenderFramebufferDesc desc;
    desc.colorAttachments = attachments;
    desc.colorAttachmentsCount = 1;
    textureFramebuffer = worker->device->createFramebuffer(desc);
}

void RenderTarget::setupResolveFramebuffer(RenderWorker* worker) {
    if (resolveFramebuffer != nullptr || resolvedTexture == nullptr) {
        return;
    }
    const brevin::RenderTexture* attachments[] = {resolvedTexture.get()};
    brevin::RenderFramebufferDesc desc;
    desc.colorAttachments = attachments;
    desc.colorAttachmentsCount = 1;
    resolveFramebuffer = worker->device->createFramebuffer(desc);
}

// The dummy is made first because the framebuffer needs it as its colour attachment.
void RenderTarget::setupDepthFramebuffer(RenderWorker* worker) {
    setupDummy(worker);
    if (textureFramebuffer != nullptr || texture == nullptr || dummyTexture == nullptr) {
        return;
    }
    const brevin::RenderTexture* attachments[] = {dummyTexture.get()};
    brevin::RenderFramebufferDesc desc;
    desc.colorAttachments = attachments;
    desc.colorAttachmentsCount = 1;
    desc.depthAttachment = texture.get();
    textureFramebuffer = worker->device->createFramebuffer(desc);
}

// Clears to opaque black and sets needsResolve, so the resolved copy is refreshed before it is
// read.
void RenderTarget::clearColorTarget(RenderWorker* worker) {
    setupColorFramebuffer(worker);
    if (textureFramebuffer == nullptr) {
        return;
    }
    brevin::RenderCommandList* list = worker->commandList.get();
    const brevin::RenderTextureBarrier barrier{texture.get(), RenderTextureLayout::COLOR_WRITE};
    list->barriers(Stage::GRAPHICS, nullptr, 0, &barrier, 1);
    list->setFramebuffer(textureFramebuffer.get());
    list->clearColor(0, brevin::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
    needsResolve = true;
}

// Clears depth to 1.0 and leaves stencil alone. The dummy goes to COLOR_WRITE because it is bound
// alongside the depth texture.
void RenderTarget::clearDepthTarget(RenderWorker* worker) {
    setupDepthFramebuffer(worker);
    if (textureFramebuffer == nullptr) {
        return;
    }
    brevin::RenderCommandList* list = worker->commandList.get();
    const brevin::RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::DEPTH_WRITE},
                                                     {dummyTexture.get(), RenderTextureLayout::COLOR_WRITE}};
    list->barriers(Stage::GRAPHICS, nullptr, 0, barriers, 2);
    list->setFramebuffer(textureFramebuffer.get());
    list->clearDepthStencil(true, false, 1.0f, 0, nullptr, 0);
    needsResolve = true;
}

// Single-sample image of the target: the resolved copy when one exists, otherwise the texture
// itself.
brevin::RenderTexture* RenderTarget::getResolvedTexture() const {
    return resolvedTexture != nullptr ? resolvedTexture.get() : texture.get();
}

brevin::RenderTextureView* RenderTarget::getResolvedTextureView() const {
    return resolvedTexture != nullptr ? resolvedTextureView.get() : textureView.get();
}

// Shader resolve of the box x, y, w, h. It draws into the resolved copy, or into the texture when
// there is none, with viewport and scissor set to the box and the box passed as four float push
// constants.
void RenderTarget::recordRasterResolve(RenderWorker* worker, brevin::RenderDescriptorSet* set, int32_t x, int32_t y,
                                       uint32_t w, uint32_t h, const ShaderLibrary* library) {
    brevin::RenderCommandList* list = worker->commandList.get();
    if (resolvedTexture != nullptr) {
        setupResolveFramebuffer(worker);
        list->setFramebuffer(resolveFramebuffer.get());
    } else {
        setupColorFramebuffer(worker);
        list->setFramebuffer(textureFramebuffer.get());
    }
    list->setPipeline(library->textureResolve.pipeline.get());
    list->setGraphicsPipelineLayout(library->textureResolve.pipelineLayout.get());
    const brevin::RenderViewport viewport{float(x), float(y), float(w), float(h), 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    const brevin::RenderRect scissor{x, y, x + int32_t(w), y + int32_t(h)};
    list->setScissors(&scissor, 1);
    list->setGraphicsDescriptorSet(set, 0);
    const float constants[4] = {float(x), float(y), float(w), float(h)};
    list->setGraphicsPushConstants(0, constants, 0, sizeof(constants));
    fullScreenDraw(list);
}

// Does nothing unless drawing has happened since the last resolve and a resolved copy exists. It
// uses the hardware resolve when the library asks for it, otherwise a draw that reads the
// multisampled texture. The draw's descriptor set is made once per texture set.
void RenderTarget::resolveTarget(RenderWorker* worker, const ShaderLibrary* library) {
    if (!needsResolve || resolvedTexture == nullptr) {
        return;
    }
    brevin::RenderCommandList* list = worker->commandList.get();
    if (library->usesHardwareResolve) {
        const brevin::RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                         {resolvedTexture.get(), RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(Stage::COPY, nullptr, 0, barriers, 2);
        list->resolveTexture(resolvedTexture.get(), texture.get());
    } else {
        const brevin::RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::SHADER_READ},
                                                         {resolvedTexture.get(), RenderTextureLayout::COLOR_WRITE}};
        list->barriers(Stage::GRAPHICS, nullptr, 0, barriers, 2);
        if (resolveDescSet == nullptr) {
            resolveDescSet = worker->device->createDescriptorSet(oneTextureSetDesc());
            resolveDescSet->setTexture(0, texture.get(), RenderTextureLayout::SHADER_READ, textureView.get());
        }
        recordRasterResolve(worker, resolveDescSet.get(), 0, 0, width, height, library);
    }
    needsResolve = false;
}

// Box-filters the resolved image by downsampleMultiplier into downsampledTexture, which is rebuilt
// when the multiplier changes. Example: 1280 x 960 with m 4 gives 320 x 240, dispatched as 40 x 30
// groups of 8 x 8. If creation fails it returns with downsampledTexture null, which callers check.
void RenderTarget::downsampleTarget(RenderWorker* worker, const ShaderLibrary* library) {
    resolveTarget(worker, library);
    const uint32_t m = downsampleMultiplier;
    if (downsampledTextureMultiplier != m) {
        downsampledTexture.reset();
        downsampledTextureMultiplier = 0;
    }
    // A multiplier above the size gives 1, and 0 gives 0 without dividing.
    const uint32_t dw = m > width ? 1 : (m == 0 ? 0 : width / m);
    const uint32_t dh = m > height ? 1 : (m == 0 ? 0 : height / m);
    if (downsampledTexture == nullptr) {
        downsampledTexture = worker->device->createTexture(brevin::RenderTextureDesc::Texture2D(
            dw, dh, 1, colorBufferFormat(usesHDR), brevin::RenderTextureUsage::STORAGE));
        if (downsampledTexture == nullptr) {
            return;
        }
        downsampledTexture->setName("Render Target Downsampled");
        downsampledTextureMultiplier = m;
    }
    if (filterDescSet == nullptr) {
        filterDescSet = worker->device->createDescriptorSet(filterSetDesc());
    }
    brevin::RenderTexture* source = getResolvedTexture();
    filterDescSet->setTexture(0, source, RenderTextureLayout::SHADER_READ);
    filterDescSet->setTexture(1, downsampledTexture.get(), RenderTextureLayout::GENERAL);
    brevin::RenderCommandList* list = worker->commandList.get();
    const brevin::RenderTextureBarrier barriers[] = {{source, RenderTextureLayout::SHADER_READ},
                                                     {downsampledTexture.get(), RenderTextureLayout::GENERAL}};
    list->barriers(Stage::COMPUTE, nullptr, 0, barriers, 2);
    list->setPipeline(library->boxFilter.pipeline.get());
    list->setComputePipelineLayout(library->boxFilter.pipelineLayout.get());
    const int32_t constants[6] = {int32_t(width), int32_t(height), int32_t(m), int32_t(m), int32_t(invMisalignX), 0};
    list->setComputePushConstants(0, constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(filterDescSet.get(), 0);
    list->dispatch((dw + 7) / 8, (dh + 7) / 8, 1);
}

// Resolves src's multisampled texture into this target over the area both cover. It then copies
// src's scale and alignment fields, so this target describes its pixels the same way.
void RenderTarget::resolveFromTarget(RenderWorker* worker, RenderTarget* src, const ShaderLibrary* library) {
    brevin::RenderCommandList* list = worker->commandList.get();
    const uint32_t rw = std::min(src->width, width);
    const uint32_t rh = std::min(src->height, height);
    if (library->usesHardwareResolve) {
        const brevin::RenderTextureBarrier barriers[] = {{src->texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                         {texture.get(), RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(Stage::COPY, nullptr, 0, barriers, 2);
        const brevin::RenderRect rect{0, 0, int32_t(rw), int32_t(rh)};
        list->resolveTextureRegion(texture.get(), 0, 0, src->texture.get(), &rect, brevin::RenderResolveMode::AVERAGE);
    } else {
        const brevin::RenderTextureBarrier barriers[] = {{src->texture.get(), RenderTextureLayout::SHADER_READ},
                                                         {texture.get(), RenderTextureLayout::COLOR_WRITE}};
        list->barriers(Stage::GRAPHICS, nullptr, 0, barriers, 2);
        if (src->resolveDescSet == nullptr) {
            src->resolveDescSet = worker->device->createDescriptorSet(oneTextureSetDesc());
            src->resolveDescSet->setTexture(0, src->texture.get(), RenderTextureLayout::SHADER_READ,
                                            src->textureView.get());
        }
        recordRasterResolve(worker, src->resolveDescSet.get(), 0, 0, rw, rh, library);
    }
    resolutionScale = src->resolutionScale;
    downsampleMultiplier = src->downsampleMultiplier;
    misalignX = src->misalignX;
    invMisalignX = src->invMisalignX;
}

// Converts between depth and colour: a colour target copies from a depth source, a depth target
// from a colour source. Each direction has a multisample variant chosen by src's sample count, and
// any other format pair returns without recording. The source's sampling set is made once per
// source texture set.
void RenderTarget::copyFromTarget(RenderWorker* worker, RenderTarget* src, int32_t x, int32_t y, uint32_t w,
                                  uint32_t h, const ShaderLibrary* library) {
    const brevin::RenderFormat colorFormat = colorBufferFormat(usesHDR);
    const ShaderRecord* record = nullptr;
    RenderTextureLayout destinationLayout;
    const bool toColor = format == colorFormat && src->format == depthBufferFormat();
    const bool toDepth = format == depthBufferFormat() && src->format == colorFormat;
    if (toColor) {
        record = src->multisampling.sampleCount < 2 ? &library->rtCopyDepthToColor : &library->rtCopyDepthToColorMS;
        destinationLayout = RenderTextureLayout::COLOR_WRITE;
        setupColorFramebuffer(worker);
    } else if (toDepth) {
        record = src->multisampling.sampleCount < 2 ? &library->rtCopyColorToDepth : &library->rtCopyColorToDepthMS;
        destinationLayout = RenderTextureLayout::DEPTH_WRITE;
        setupDepthFramebuffer(worker);
    } else {
        return;
    }
    if (src->targetCopyDescSet == nullptr) {
        src->targetCopyDescSet = worker->device->createDescriptorSet(oneTextureSetDesc());
        src->targetCopyDescSet->setTexture(0, src->texture.get(), RenderTextureLayout::SHADER_READ,
                                           src->textureView.get());
    }
    // thread_local keeps the vector's storage between calls on one thread, and clear empties it
    // before reuse. A depth destination also needs its dummy colour attachment writable.
    thread_local std::vector<brevin::RenderTextureBarrier> barriers;
    barriers.clear();
    barriers.push_back({texture.get(), destinationLayout});
    barriers.push_back({src->texture.get(), RenderTextureLayout::SHADER_READ});
    if (toDepth) {
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    brevin::RenderCommandList* list = worker->commandList.get();
    list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    list->setFramebuffer(textureFramebuffer.get());
    const brevin::RenderViewport viewport{float(x), float(y), float(w), float(h), 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    const brevin::RenderRect scissor{x, y, x + int32_t(w), y + int32_t(h)};
    list->setScissors(&scissor, 1);
    list->setPipeline(record->pipeline.get());
    list->setGraphicsPipelineLayout(record->pipelineLayout.get());
    list->setGraphicsDescriptorSet(src->targetCopyDescSet.get(), 0);
    // Single push constant: 1 for HDR targets, else 0.
    const uint32_t constants = usesHDR ? 1 : 0;
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    fullScreenDraw(list);
    needsResolve = true;
}

// Draws the decoded pixels of change into this target: w x h console pixels starting at rowStart,
// at the target's scale. Returns early without a texture or change, and transitions only the
// change textures that exist.
void RenderTarget::copyFromChanges(RenderWorker* worker, const FramebufferChange* change, uint32_t w, uint32_t h,
                                   uint32_t rowStart, const ShaderLibrary* library) {
    if (texture == nullptr || change == nullptr) {
        return;
    }
    const bool depth = format == depthBufferFormat();
    const ShaderRecord& record = depth ? library->fbChangesDrawDepth : library->fbChangesDrawColor;
    if (depth) {
        setupDepthFramebuffer(worker);
    } else {
        setupColorFramebuffer(worker);
    }
    thread_local std::vector<brevin::RenderTextureBarrier> barriers;
    barriers.clear();
    barriers.push_back({texture.get(), depth ? RenderTextureLayout::DEPTH_WRITE : RenderTextureLayout::COLOR_WRITE});
    if (change->pixelTexture != nullptr) {
        barriers.push_back({change->pixelTexture.get(), RenderTextureLayout::SHADER_READ});
    }
    if (change->booleanTexture != nullptr) {
        barriers.push_back({change->booleanTexture.get(), RenderTextureLayout::SHADER_READ});
    }
    if (depth) {
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    brevin::RenderCommandList* list = worker->commandList.get();
    list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));

    // The console image keeps square pixels at the vertical scale and is centred horizontally
    // in a wider target.
    const float sx = resolutionScale.x;
    const float sy = resolutionScale.y;
    float vx, vy, vw, vh;
    // Wider branch example: sx 4, sy 2, w 320, h 240, rowStart 0 give vw 640, vh 480, vy 0 and vx
    // 640 - 320 = 320, centring 640 pixels in 1280. Otherwise sx scales both axes and the image is
    // centred vertically: sx 2, sy 3, h 240 give vh 480 and vy 360 - 240 = 120.
    if (sy < sx) {
        vw = sy * float(w);
        vh = sy * float(h);
        vy = sy * float(rowStart);
        vx = (sx * float(w) * 0.5f) - (vw * 0.5f);
    } else {
        vx = 0.0f;
        vw = sx * float(w);
        vh = sx * float(h);
        vy = (sy * float(h) * 0.5f + sy * float(rowStart)) - vh * 0.5f;
    }
    const brevin::RenderViewport viewport{vx, vy, vw, vh, 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    // The scissor truncates the float viewport edges toward zero.
    const brevin::RenderRect scissor{int32_t(vx), int32_t(vy), int32_t(vx + vw), int32_t(vy + vh)};
    list->setScissors(&scissor, 1);
    list->setFramebuffer(textureFramebuffer.get());
    list->setPipeline(record.pipeline.get());
    list->setGraphicsPipelineLayout(record.pipelineLayout.get());
    const uint32_t constants[2] = {w, h};
    list->setGraphicsPushConstants(0, constants, 0, sizeof(constants));
    list->setGraphicsDescriptorSet(change->readSet.get(), 0);
    fullScreenDraw(list);
    needsResolve = true;
}

// Rounds width and height by their scales, each clamped to 1..16384. misalignX is how many pixels
// would bring half the gap between the scaled width and the square-pixel width to a multiple of
// the rounded vertical scale. Example: width 322, scale (3, 2) gives 966 and 644, half gap 161, s
// 2, so misalignX is (2 - 1) % 2 = 1. At width 320 the half gap is 160 and misalignX is 0.
void RenderTarget::computeScaledSize(uint32_t width, uint32_t height, hlslpp::float2 scale, uint32_t& scaledWidth,
                                     uint32_t& scaledHeight, uint32_t& misalignX) {
    scaledWidth = clampedRound(double(width) * double(scale.x));
    scaledHeight = clampedRound(double(height) * double(scale.y));
    const uint32_t squareWidth = clampedRound(double(width) * double(scale.y));
    const uint32_t d = uint32_t(std::abs(int64_t(scaledWidth) - int64_t(squareWidth))) / 2;
    const uint32_t s = std::max(1u, uint32_t(std::round(double(scale.y))));
    misalignX = (s - (d % s)) % s;
}

// Rounds the scaled width up to an even number, capped at 16384, and returns the horizontal scale
// that gives exactly that width, leaving the vertical scale unchanged. Example: width 320 with
// scale.x 2.41 gives 771, then 772, so 2.4125.
hlslpp::float2 RenderTarget::computeFixedResolutionScale(uint32_t width, hlslpp::float2 scale) {
    uint32_t w = clampedRound(double(width) * double(scale.x));
    w = std::min((w + 1) & ~1u, 16384u);
    return {float(w) / float(width), scale.y};
}

} // namespace Zentro
