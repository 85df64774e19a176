/*
 * Turns a frame's framebuffer records into GPU commands. A snapshot of the texture map decides
 * descriptor slots; tile copies and render targets take extra slots from its free list or past its
 * end. createGPUTiles fills tile entries, endFramebuffers uploads render indices and frame
 * parameters and binds the descriptor sets, recordSetup records the upload copies, compute passes
 * and barriers, and recordFramebuffer records each framebuffer's clears, draws and vertex test Z
 * dispatches. The calls follow the order updateTextureCache, resetFramebuffers, createGPUTiles,
 * endFramebuffers, recordSetup, recordFramebuffer, waitForUploaders and advanceFrame, and each
 * step uses state the one before it left.
 */
#include "zentro/render/framebuffer_renderer.h"

#include <algorithm>
#include <cmath>

#include "zentro/config/quorix_graphics_controls.h"
#include "zentro/framebuffers/render_target.h"

namespace Zentro {

namespace {

using brevin::RenderTextureLayout;
namespace Stage = brevin::RenderBarrierStage;

brevin::RenderTextureBarrier textureBarrier(brevin::RenderTexture* texture, RenderTextureLayout layout) {
    return brevin::RenderTextureBarrier{texture, layout};
}

std::unique_ptr<brevin::RenderTextureView> view2D(brevin::RenderTexture* texture, brevin::RenderFormat format) {
    brevin::RenderTextureViewDesc desc;
    desc.format = format;
    desc.viewType = brevin::RenderViewType::VIEW_2D;
    return texture->createTextureView(desc);
}

// Rects are compared field by field. Clears use this to tell a whole-target clear from a partial
// one.
bool sameRect(const brevin::RenderRect& a, const brevin::RenderRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// Takes the translation from row 3 of the matrix.
hlslpp::float3 viewPositionFrom(const hlslpp::float4x4& m) { return {m[3][0], m[3][1], m[3][2]}; }

// Normalizes the first three components of row 2. For example, (0, 0, 2) gives (0, 0, 1).
hlslpp::float3 viewDirectionFrom(const hlslpp::float4x4& m) {
    const float length = std::sqrt(m[2][0] * m[2][0] + m[2][1] * m[2][1] + m[2][2] * m[2][2]);
    return {m[2][0] / length, m[2][1] / length, m[2][2] / length};
}

brevin::RenderColor toRenderColor(hlslpp::float4 c) { return {c.x, c.y, c.z, c.w}; }

// The unnamed bool and integer parameters are ignored. The 256-byte empty buffer carries every
// usage so it can stand in for any buffer that is absent.
FramebufferRenderer::FramebufferRenderer(RenderWorker* worker, bool, uint32_t, const ShaderLibrary* shaderLibrary)
    : shaderLibrary(shaderLibrary) {
    brevin::RenderDevice* device = worker->device;
    uploader = std::make_unique<BufferUploader>(device);
    commonSet = std::make_unique<FramebufferRendererDescriptorCommonSet>(shaderLibrary->samplerLibrary,
                                                                         device->getCapabilities().rayTracing, device);
    emptyBuffer = device->createBuffer(brevin::RenderBufferDesc::DefaultBuffer(
        256, brevin::RenderBufferUsage::STORAGE | brevin::RenderBufferUsage::UNIFORM | brevin::RenderBufferUsage::VERTEX |
                 brevin::RenderBufferUsage::INDEX));
}

// Pending uploads are waited for before the sets, textures and uploader are released. Each view is
// reset before its texture.
FramebufferRenderer::~FramebufferRenderer() {
    if (uploader != nullptr) {
        uploader->wait();
    }
    framebuffers.clear();
    vertexTestZSet.reset();
    smoothNormalSet.reset();
    textureSet.reset();
    commonSet.reset();
    colorDummyView.reset();
    colorDummy.reset();
    depthDummyView.reset();
    depthDummy.reset();
    uploader.reset();
}

// The map is copied into a thread_local view while textureMapMutex is held, then applied after the
// lock is released. A slot counts as existing only when its texture record is non-null. Slots past
// the end of the replacement list get no replacement.
void FramebufferRenderer::updateTextureCache(TextureCache* textureCache) {
    thread_local TextureMapView view;
    {
        std::lock_guard lock(textureCache->textureMapMutex);
        const TextureMap& map = textureCache->textureMap;
        const uint32_t slots = map.getMaxIndex();
        view.versions = map.versions;
        view.textures.resize(slots);
        view.replacementTextures.resize(slots);
        for (uint32_t i = 0; i < slots; i++) {
            const Texture* texture = map.textures[i];
            view.textures[i] = {texture != nullptr ? texture->texture.get() : nullptr,
                                texture != nullptr ? texture->tmem.get() : nullptr, texture != nullptr};
            const Texture* replacement = i < map.replacementTextures.size() ? map.replacementTextures[i] : nullptr;
            view.replacementTextures[i] = replacement != nullptr ? replacement->texture.get() : nullptr;
        }
        view.freeSpaces = map.freeSpaces;
        view.slotCount = slots;
        view.globalVersion = map.globalVersion;
        view.replacementMapEnabled = map.replacementsEnabled;
    }
    updateTextureCache(view);
}

// Free slots and the slot count restart from the map, so slots handed to tile copies or render
// targets earlier are handed out again. That is why their views and barriers are dropped here.
void FramebufferRenderer::updateTextureCache(const TextureMapView& view) {
    textureVersions = view.versions;
    textures = view.textures;
    replacementTextures = view.replacementTextures;
    freeSpaces = view.freeSpaces;
    textureCount = view.slotCount;
    globalVersion = view.globalVersion;
    replacementMapEnabled = view.replacementMapEnabled;
    dynamicTextureViews.clear();
    pendingBarriers.clear();
}

// The dummies are created only once and take the multisampling passed at that time. Their ready
// flags are cleared so recordSetup moves them to readable layouts once.
void FramebufferRenderer::resetFramebuffers(RenderWorker* worker, bool viewUbershaders_, float ditherNoiseStrength_,
                                            const brevin::RenderMultisampling& multisampling) {
    instructions.clear();
    renderIndices.clear();
    smoothNormalRanges.clear();
    framebufferCount = 0;
    viewUbershaders = viewUbershaders_ ? 1 : 0;
    ditherNoiseStrength = ditherNoiseStrength_;
    brevin::RenderDevice* device = worker->device;
    if (colorDummy == nullptr) {
        const brevin::RenderFormat format = RenderTarget::colorBufferFormat(shaderLibrary->usesHDR);
        auto desc = brevin::RenderTextureDesc::ColorTarget(4, 4, format);
        desc.multisampling = multisampling;
        colorDummy = device->createTexture(desc);
        if (colorDummy != nullptr) {
            colorDummy->setName("Framebuffer Renderer Color Dummy");
            colorDummyView = view2D(colorDummy.get(), format);
        }
        colorDummyReady = false;
    }
    if (depthDummy == nullptr) {
        auto desc = brevin::RenderTextureDesc::DepthTarget(4, 4, brevin::RenderFormat::D32_SFLOAT);
        desc.multisampling = multisampling;
        depthDummy = device->createTexture(desc);
        if (depthDummy != nullptr) {
            depthDummy->setName("Framebuffer Renderer Depth Dummy");
            depthDummyView = view2D(depthDummy.get(), brevin::RenderFormat::D32_SFLOAT);
        }
        depthDummyReady = false;
    }
}

// The most recently freed slot is reused first; otherwise the count grows. For example, free slots
// {3, 7} give 7, while an empty list with textureCount 12 gives 12 and leaves the count at 13.
uint32_t FramebufferRenderer::getDestinationIndex() {
    if (!freeSpaces.empty()) {
        const uint32_t slot = freeSpaces.back();
        freeSpaces.pop_back();
        return slot;
    }
    return textureCount++;
}

// A tile copy's texture has no view of its own and gets a barrier to the shader-read layout, which
// recordSetup records.
uint32_t FramebufferRenderer::getTextureIndex(const FramebufferManager::TileCopy* tileCopy) {
    const uint32_t slot = getDestinationIndex();
    dynamicTextureViews.push_back({tileCopy->texture.get(), slot, nullptr});
    pendingBarriers.push_back(textureBarrier(tileCopy->texture.get(), RenderTextureLayout::SHADER_READ));
    return slot;
}

// A render target is bound through its resolved texture and view, and no barrier is queued for it.
uint32_t FramebufferRenderer::getTextureIndex(RenderTarget* renderTarget) {
    const uint32_t slot = getDestinationIndex();
    dynamicTextureViews.push_back({renderTarget->getResolvedTexture(), slot, renderTarget->getResolvedTextureView()});
    return slot;
}

// Adapts the texture cache to the lookup form, converting scale and dimensions between the two
// vector types in both directions.
void FramebufferRenderer::createGPUTiles(const DrawCallTile* callTiles, uint32_t count, interop::GPUTile* gpuTiles,
                                         FramebufferManager* framebufferManager, TextureCache* textureCache,
                                         uint64_t frameIndex) {
    const TextureLookup lookup = [textureCache](uint64_t hash, uint64_t frame, TextureUse& use) {
        interop::float2 scale{use.scale.x, use.scale.y};
        interop::float3 dimensions{use.dimensions.x, use.dimensions.y, use.dimensions.z};
        const bool found = textureCache->useTexture(hash, frame, use.index, scale, dimensions, use.replaced,
                                                    use.hasMipmaps, use.shiftedByHalf);
        use.scale = {scale.x, scale.y};
        use.dimensions = {dimensions.x, dimensions.y, dimensions.z};
        return found;
    };
    createGPUTiles(callTiles, count, gpuTiles, framebufferManager, lookup, frameIndex);
}

void FramebufferRenderer::createGPUTiles(const DrawCallTile* callTiles, uint32_t count, interop::GPUTile* gpuTiles,
                                         FramebufferManager* framebufferManager, const TextureLookup& textureLookup,
                                         uint64_t frameIndex) {
    for (uint32_t i = 0; i < count; i++) {
        const DrawCallTile& callTile = callTiles[i];
        // Tiles that were not loaded keep their existing entries.
        if (callTile.loaded == 0) {
            continue;
        }
        interop::GPUTile& gpuTile = gpuTiles[i];
        // Tile copies take the copy's texture. With no manager or no copy under that ID, the entry
        // is left unchanged.
        if (callTile.tileCopyUsed != 0) {
            if (framebufferManager == nullptr) {
                continue;
            }
            auto it = framebufferManager->tileCopies.find(callTile.tmemHashOrID);
            if (it == framebufferManager->tileCopies.end()) {
                continue;
            }
            const FramebufferManager::TileCopy& copy = it->second;
            const float tileWidth = float(std::max<uint16_t>(callTile.tileCopyWidth, 1));
            const float tileHeight = float(std::max<uint16_t>(callTile.tileCopyHeight, 1));
            // The scale is the copy size over the tile size, with the tile size clamped to at
            // least 1. For example, a 640x480 copy of a 320x240 tile gives (2, 2); the ul scale
            // takes the x factor only when the copy asks for it.
            gpuTile.tcScale = {float(copy.width) / tileWidth, float(copy.height) / tileHeight};
            gpuTile.ulScale = {copy.ulScaleX ? gpuTile.tcScale.x : 1.0f, 1.0f};
            gpuTile.texelShift = {copy.texelShift.x, copy.texelShift.y};
            gpuTile.texelMask = {copy.texelMask.x, copy.texelMask.y};
            gpuTile.textureIndex = getTextureIndex(&copy);
            gpuTile.textureDimensions = {float(copy.textureWidth), float(copy.textureHeight), 1.0f};
            const uint32_t conversion = callTile.reinterpretTile & 31u;
            // Bits 5 to 7 of the old flags are kept, and the low bits come from the low five
            // reinterpret bits ORed with 6 and with bit 0 flipped. For example, conversion 0 gives
            // 7 and conversion 1 gives 6.
            gpuTile.flags = (gpuTile.flags & 0xE0u) | ((conversion | 6u) ^ 1u);
            continue;
        }
        TextureUse use;
        // The lookup starts from the tile's current dimensions, so a lookup that changes nothing
        // leaves them as they were.
        use.dimensions = {gpuTile.textureDimensions.x, gpuTile.textureDimensions.y, gpuTile.textureDimensions.z};
        if (textureLookup) {
            textureLookup(callTile.tmemHashOrID, frameIndex, use);
        }
        gpuTile.textureIndex = use.index;
        gpuTile.tcScale = {use.scale.x, use.scale.y};
        gpuTile.ulScale = gpuTile.tcScale;
        gpuTile.texelShift = {0, 0};
        gpuTile.texelMask = {0xFFFFFFFFu, 0xFFFFFFFFu};
        gpuTile.textureDimensions = {use.dimensions.x, use.dimensions.y, use.dimensions.z};
        // Bits 6 and 7 are kept. Bit 1 marks a replacement, bit 3 raw TMEM only without a
        // replacement, bit 4 mipmaps, and bit 5 a half shift.
        uint32_t flags = gpuTile.flags & 0xC0u;
        flags |= use.replaced ? 2u : 0u;
        flags |= (!use.replaced && callTile.rawTMEM != 0) ? 8u : 0u;
        flags |= use.hasMipmaps ? 16u : 0u;
        flags |= use.shiftedByHalf ? 32u : 0u;
        gpuTile.flags = flags;
    }
}

void FramebufferRenderer::endFramebuffers(RenderWorker* worker, const DrawBuffers* drawBuffers,
                                          const OutputBuffers* outputBuffers, bool flag) {
    if (renderIndices.empty()) {
        // The render-index buffer must exist for the set even in a frame without draws.
        renderIndices.emplace_back();
    }
    // The frame count is copied here, so the uploaded parameters reflect frames advanced before
    // this call.
    frameParams = {frameCount, viewUbershaders, ditherNoiseStrength};
    namespace Usage = brevin::RenderBufferUsage;
    std::vector<BufferUploader::Upload> uploads;
    uploads.push_back({renderIndices.data(), 0, renderIndices.size(), sizeof(RenderIndices), Usage::STORAGE, {},
                       &renderIndicesBuffer});
    uploads.push_back({&frameParams, 0, 1, sizeof(FrameParams), Usage::UNIFORM, {}, &frameParamsBuffer});
    // Submitting only stages the data; the copies into the buffers are recorded later by
    // recordSetup.
    uploader->submit(worker, uploads);
    updateShaderDescriptorSet(worker, drawBuffers, outputBuffers, flag);
    updateRSPVertexTestZSet(worker, drawBuffers, outputBuffers);
}

// Rebinds the same sets as endFramebuffers without uploading anything.
void FramebufferRenderer::updateShaderViews(RenderWorker* worker, const DrawBuffers* drawBuffers,
                                            const OutputBuffers* outputBuffers, bool flag) {
    updateShaderDescriptorSet(worker, drawBuffers, outputBuffers, flag);
    updateRSPVertexTestZSet(worker, drawBuffers, outputBuffers);
}

void FramebufferRenderer::updateShaderDescriptorSet(RenderWorker* worker, const DrawBuffers* drawBuffers,
                                                    const OutputBuffers*, bool) {
    // The set is rebuilt when its capacity is below the smaller of textureCount + 1 and
    // kUpperBound. A rebuild clears the slot versions and the last global version, so every slot
    // is bound again.
    const uint32_t needed = textureCount + 1;
    if (textureSet == nullptr || textureSet->capacity < std::min(needed, FramebufferRendererDescriptorTextureSet::kUpperBound)) {
        textureSet = std::make_unique<FramebufferRendererDescriptorTextureSet>(worker->device, textureSetCapacity(needed));
        textureSetRebuilds++;
        slotVersions.clear();
        lastGlobalVersion = 0;
        lastReplacementMapEnabled = replacementMapEnabled;
    } else if (replacementMapEnabled != lastReplacementMapEnabled) {
        slotVersions.clear();
        lastGlobalVersion = 0;
        lastReplacementMapEnabled = replacementMapEnabled;
    }

    brevin::RenderDescriptorSet* common = commonSet->get();
    // A missing pair or buffer binds the empty buffer, so every binding stays valid.
    auto bind = [&](uint32_t index, const BufferPair* pair, uint32_t stride) {
        const brevin::RenderBuffer* buffer = pair != nullptr ? pair->defaultBuffer.get() : nullptr;
        const brevin::RenderBufferStructuredView view{stride, 0};
        if (buffer == nullptr) {
            common->setBuffer(index, emptyBuffer.get(), 0, &view);
        } else {
            common->setBuffer(index, buffer, 0, &view);
        }
    };
    // The common buffers are rebound on every call, while texture slots below are only rebound
    // when their versions changed.
    if (common != nullptr) {
        const brevin::RenderBuffer* frame = frameParamsBuffer.defaultBuffer.get();
        common->setBuffer(commonSet->frParams, frame != nullptr ? frame : emptyBuffer.get(), sizeof(FrameParams));
        bind(commonSet->instanceRenderIndices, &renderIndicesBuffer, sizeof(RenderIndices));
        const BufferPair* pairs = drawBuffers != nullptr ? drawBuffers->pairs.data() : nullptr;
        auto pair = [&](uint32_t i) { return pairs != nullptr ? &pairs[i] : nullptr; };
        bind(commonSet->instanceRDPParams, pair(DrawBuffers::RDPParams), 128);
        bind(commonSet->rdpTiles, pair(DrawBuffers::RDPTiles), 64);
        bind(commonSet->gpuTiles, pair(DrawBuffers::GPUTiles), 52);
        bind(commonSet->dynamicRenderParams, pair(DrawBuffers::RenderParams), 20);
    }

    // When the texture set could not be made, nothing is bound, including the dynamic views.
    brevin::RenderDescriptorSet* set = textureSet->get();
    if (set == nullptr) {
        return;
    }
    // Slots past the set's bound cannot be bound; the texture map evicts before it needs them.
    const uint32_t boundSlots = std::min(textureCount, textureSet->capacity);
    // New slots start at version 0.
    slotVersions.resize(textureCount, 0);
    // Slots are only visited when the global version moved, and within that only slots whose
    // version differs. Each takes the replacement when enabled and present, else its texture, else
    // its TMEM texture.
    if (globalVersion != lastGlobalVersion) {
        const uint32_t slots = std::min<uint32_t>(boundSlots, uint32_t(textureVersions.size()));
        for (uint32_t i = 0; i < slots; i++) {
            if (textureVersions[i] == slotVersions[i]) {
                continue;
            }
            // The version is recorded even when nothing gets bound, so an empty slot is not
            // revisited until its version changes.
            slotVersions[i] = textureVersions[i];
            if (i >= textures.size() || !textures[i].exists) {
                continue;
            }
            brevin::RenderTexture* texture = nullptr;
            if (replacementMapEnabled && i < replacementTextures.size() && replacementTextures[i] != nullptr) {
                texture = replacementTextures[i];
            } else if (textures[i].texture != nullptr) {
                texture = textures[i].texture;
            } else {
                texture = textures[i].tmem;
            }
            if (texture != nullptr) {
                set->setTexture(i, texture, RenderTextureLayout::SHADER_READ);
            }
        }
        lastGlobalVersion = globalVersion;
    }
    // Dynamic views are bound on every call. Their recorded version is reset to 0, so the next
    // global change rebinds the slot unless the map's version for it is 0.
    for (const DynamicTextureView& dynamic : dynamicTextureViews) {
        if (dynamic.slot >= textureSet->capacity || dynamic.texture == nullptr) {
            continue;
        }
        set->setTexture(dynamic.slot, dynamic.texture, RenderTextureLayout::SHADER_READ, dynamic.view);
        if (dynamic.slot < slotVersions.size()) {
            slotVersions[dynamic.slot] = 0;
        }
    }
}

// The set is created on first use. A binding with a null buffer or size 0 gets the empty buffer
// instead.
void FramebufferRenderer::updateRSPVertexTestZSet(RenderWorker* worker, const DrawBuffers* drawBuffers,
                                                  const OutputBuffers* outputBuffers) {
    if (vertexTestZSet == nullptr) {
        vertexTestZSet = std::make_unique<RSPVertexTestZDescriptorSet>(worker->device);
    }
    brevin::RenderDescriptorSet* set = vertexTestZSet->get();
    if (set == nullptr) {
        return;
    }
    auto bind = [&](uint32_t index, const brevin::RenderBuffer* buffer, uint64_t size, uint32_t stride) {
        const brevin::RenderBufferStructuredView view{stride, 0};
        if (buffer == nullptr || size == 0) {
            set->setBuffer(index, emptyBuffer.get(), 0, &view);
        } else {
            set->setBuffer(index, buffer, size, &view);
        }
    };
    const ComputedBuffer* screen = outputBuffers != nullptr ? &outputBuffers->buffers[OutputBuffers::ScreenPositions] : nullptr;
    const ComputedBuffer* tested = outputBuffers != nullptr ? &outputBuffers->buffers[OutputBuffers::TestZIndices] : nullptr;
    const BufferPair* faces = drawBuffers != nullptr ? &drawBuffers->pairs[DrawBuffers::FaceIndices] : nullptr;
    bind(vertexTestZSet->screenPos, screen != nullptr ? screen->buffer.get() : nullptr, 0, 16);
    bind(vertexTestZSet->srcFaceIndices, faces != nullptr ? faces->defaultBuffer.get() : nullptr,
         faces != nullptr ? faces->allocatedSize : 0, 4);
    bind(vertexTestZSet->dstFaceIndices, tested != nullptr ? tested->buffer.get() : nullptr,
         tested != nullptr ? tested->capacity : 0, 4);
}

// Returns without binding when either buffer group is missing. A null buffer binds the empty
// buffer with size 0.
void FramebufferRenderer::updateRSPSmoothNormalSet(RenderWorker* worker, const DrawBuffers* drawBuffers,
                                                   const OutputBuffers* outputBuffers) {
    if (smoothNormalSet == nullptr) {
        smoothNormalSet = std::make_unique<RSPSmoothNormalDescriptorSet>(worker->device);
    }
    brevin::RenderDescriptorSet* set = smoothNormalSet->get();
    if (set == nullptr || drawBuffers == nullptr || outputBuffers == nullptr) {
        return;
    }
    auto bind = [&](uint32_t index, const brevin::RenderBuffer* buffer, uint64_t size, uint32_t stride) {
        const brevin::RenderBufferStructuredView view{stride, 0};
        set->setBuffer(index, buffer != nullptr ? buffer : emptyBuffer.get(), buffer != nullptr ? size : 0, &view);
    };
    const auto& out = outputBuffers->buffers;
    const auto& pairs = drawBuffers->pairs;
    bind(smoothNormalSet->srcWorldPos, out[OutputBuffers::WorldPositions].buffer.get(),
         out[OutputBuffers::WorldPositions].capacity, 16);
    bind(smoothNormalSet->srcCol, pairs[DrawBuffers::VertexColors].defaultBuffer.get(),
         pairs[DrawBuffers::VertexColors].allocatedSize, 4);
    bind(smoothNormalSet->srcFaceIndices, pairs[DrawBuffers::FaceIndices].defaultBuffer.get(),
         pairs[DrawBuffers::FaceIndices].allocatedSize, 4);
    bind(smoothNormalSet->dstWorldNorm, out[OutputBuffers::WorldNormals].buffer.get(),
         out[OutputBuffers::WorldNormals].capacity, 16);
}

// Commands are recorded in a fixed order: the dummy transitions once, every uploader's
// before-barriers and copies, then the workload uploaders' after-barriers. The RSP and vertex
// compute passes follow, so they read uploaded data. The renderer's own after-barriers and the
// tile copy barriers come last.
void FramebufferRenderer::recordSetup(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders,
                                      RSPProcessor* rspProcessor, VertexProcessor* vertexProcessor,
                                      const OutputBuffers* outputBuffers, bool) {
    brevin::RenderCommandList* list = worker->commandList.get();
    if (!colorDummyReady && colorDummy != nullptr) {
        const auto barrier = textureBarrier(colorDummy.get(), RenderTextureLayout::SHADER_READ);
        list->barriers(Stage::GRAPHICS | Stage::COMPUTE, nullptr, 0, &barrier, 1);
        colorDummyReady = true;
    }
    if (!depthDummyReady && depthDummy != nullptr) {
        const auto barrier = textureBarrier(depthDummy.get(), RenderTextureLayout::DEPTH_READ);
        list->barriers(Stage::GRAPHICS | Stage::COMPUTE, nullptr, 0, &barrier, 1);
        depthDummyReady = true;
    }
    for (BufferUploader* u : uploaders) u->commandListBeforeBarriers(worker);
    uploader->commandListBeforeBarriers(worker);
    for (BufferUploader* u : uploaders) u->commandListCopyResources(worker);
    uploader->commandListCopyResources(worker);
    for (BufferUploader* u : uploaders) u->commandListAfterBarriers(worker);
    if (rspProcessor != nullptr) {
        rspProcessor->recordCommandList(worker, shaderLibrary, outputBuffers);
    }
    if (vertexProcessor != nullptr) {
        vertexProcessor->recordCommandList(worker, shaderLibrary, outputBuffers);
    }
    uploader->commandListAfterBarriers(worker);
    // These uploaders are kept so waitForUploaders can wait on the same ones.
    lastUploaders = uploaders;
    if (!pendingBarriers.empty()) {
        list->barriers(Stage::GRAPHICS | Stage::COMPUTE, nullptr, 0, pendingBarriers.data(),
                       uint32_t(pendingBarriers.size()));
    }
}

// Indexes past framebufferCount and records without a GPU framebuffer are ignored. The targets are
// moved to write layouts before the scenes run in sceneList order.
void FramebufferRenderer::recordFramebuffer(RenderWorker* worker, uint32_t index) {
    if (index >= framebufferCount) {
        return;
    }
    Framebuffer& record = framebuffers[index];
    RenderFramebufferStorage* storage = record.storage;
    if (storage == nullptr || storage->framebuffer == nullptr) {
        return;
    }
    brevin::RenderCommandList* list = worker->commandList.get();
    thread_local std::vector<brevin::RenderTextureBarrier> barriers;
    barriers.clear();
    if (storage->colorTarget != nullptr && storage->colorTarget->texture != nullptr) {
        barriers.push_back(textureBarrier(storage->colorTarget->texture.get(), RenderTextureLayout::COLOR_WRITE));
    }
    if (storage->depthTarget != nullptr && storage->depthTarget->texture != nullptr) {
        barriers.push_back(textureBarrier(storage->depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE));
    }
    if (!barriers.empty()) {
        list->barriers(Stage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
    list->setFramebuffer(storage->framebuffer.get());
    bool depthReadOnly = false;
    for (size_t i = 0; i < record.sceneList.size(); i++) {
        // A scene that left depth read-only is returned to writable before the next scene starts.
        if (i > 0 && depthReadOnly && storage->depthTarget != nullptr) {
            const auto barrier = textureBarrier(storage->depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE);
            list->barriers(Stage::GRAPHICS, nullptr, 0, &barrier, 1);
            list->setFramebuffer(storage->framebuffer.get());
            depthReadOnly = false;
        }
        submitRasterScene(worker, record, storage, record.scenes[record.sceneList[i].first], depthReadOnly);
    }
}

void FramebufferRenderer::submitRasterScene(RenderWorker* worker, Framebuffer& record, RenderFramebufferStorage* storage,
                                            const std::vector<uint32_t>& scene, bool& depthReadOnly) {
    brevin::RenderCommandList* list = worker->commandList.get();
    const bool hasColor = storage->colorTarget != nullptr;
    RenderTarget* depthTarget = storage->depthTarget;
    // Depth-only framebuffers bind no graphics sets, because their draws are skipped below.
    auto bindGraphicsSets = [&] {
        if (!hasColor) {
            return;
        }
        list->setGraphicsPipelineLayout(rasterLayout);
        list->setGraphicsDescriptorSet(commonSet->get(), 0);
        list->setGraphicsDescriptorSet(textureSet->get(), 1);
        list->setGraphicsDescriptorSet(textureSet->get(), 2);
        list->setGraphicsDescriptorSet(depthReadOnly ? record.depthReadSet->get() : record.depthWriteSet->get(), 3);
        list->setViewports(&record.viewport, 1);
    };
    bindGraphicsSets();

    // Cached state lets repeated draws skip rebinding vertex buffers, pipeline and scissor. The
    // compute path and the dither passes invalidate it.
    uint32_t lastType = InstanceDrawCall::None;
    int32_t lastIndexSource = -1;
    const brevin::RenderPipeline* lastPipeline = nullptr;
    brevin::RenderRect lastScissor{-1, -1, -1, -1};
    bool scissorSet = false;
    const float zFightTolerance = quorixGraphicsControls().rasterDetailScale.load(std::memory_order_relaxed);
    const float skyDither = quorixGraphicsControls().skyDitherReduction.load(std::memory_order_relaxed);

    // Moves depth to the read layout and switches to the framebuffer that leaves depth readable by
    // shaders.
    auto makeDepthReadOnly = [&] {
        const auto barrier = textureBarrier(depthTarget->texture.get(), RenderTextureLayout::DEPTH_READ);
        list->barriers(Stage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(storage->depthReadFramebuffer.get());
        if (hasColor) {
            list->setGraphicsDescriptorSet(record.depthReadSet->get(), 3);
        }
        depthReadOnly = true;
    };
    auto makeDepthWritable = [&] {
        const auto barrier = textureBarrier(depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE);
        list->barriers(Stage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(storage->framebuffer.get());
        if (hasColor) {
            list->setGraphicsDescriptorSet(record.depthWriteSet->get(), 3);
        }
        depthReadOnly = false;
    };

    for (uint32_t instructionIndex : scene) {
        const InstanceDrawCall& x = instructions[instructionIndex];
        switch (x.type) {
        // A rect covering the whole target clears everything, a smaller rect with positive area
        // clears that rect, and an empty or inverted rect clears nothing. For example, on 320x240,
        // {0, 0, 320, 240} is whole and {0, 0, 0, 240} is skipped.
        case InstanceDrawCall::Clear: {
            const brevin::RenderRect& c = x.clear.rect;
            if (!hasColor) {
                if (depthTarget == nullptr) {
                    break;
                }
                const brevin::RenderRect whole{0, 0, int32_t(depthTarget->width), int32_t(depthTarget->height)};
                if (sameRect(c, whole)) {
                    list->clearDepthStencil(true, false, x.clear.depth, 0);
                } else if (c.left < c.right && c.top < c.bottom) {
                    list->clearDepthStencil(true, false, x.clear.depth, 0, &c, 1);
                }
            } else {
                const RenderTarget* color = storage->colorTarget;
                const brevin::RenderRect whole{0, 0, int32_t(color->width), int32_t(color->height)};
                const brevin::RenderColor value{x.clear.color[0], x.clear.color[1], x.clear.color[2], x.clear.color[3]};
                if (sameRect(c, whole)) {
                    list->clearColor(0, value);
                } else if (c.left < c.right && c.top < c.bottom) {
                    list->clearColor(0, value, &c, 1);
                }
            }
            break;
        }
        case InstanceDrawCall::IndexedTriangles:
        case InstanceDrawCall::Triangles:
        case InstanceDrawCall::Rectangles: {
            if (!hasColor) {
                break;
            }
            if (x.type == InstanceDrawCall::IndexedTriangles) {
                // Bit 0 of drawFlags picks the test Z index view over the face index view. Buffers
                // are only rebound when the type or the index source changes.
                const int32_t indexSource = x.drawFlags & 1;
                if (lastType != x.type || lastIndexSource != indexSource) {
                    list->setVertexBuffers(0, triangleVertexViews, 3, inputSlots);
                    list->setIndexBuffer(indexSource != 0 ? &testZIndexView : &faceIndexView);
                    lastIndexSource = indexSource;
                }
            } else if (lastType != x.type) {
                list->setVertexBuffers(0, rectVertexViews, 3, inputSlots);
                lastIndexSource = -1;
            }
            lastType = x.type;
            const brevin::RenderRect& s = x.scissor;
            // An empty scissor skips the draw, though the vertex buffer state above is already
            // updated.
            if (s.left >= s.right || s.top >= s.bottom) {
                break;
            }
            const uint32_t omL = x.shaderDesc.omL;
            // When both bits of 0xC00 are set in omL, depth becomes read-only if it is writable
            // and a read framebuffer exists. When kDepthUpdate is set, a read-only depth returns
            // to writable.
            if ((omL & 0xC00u) == 0xC00u && !depthReadOnly && depthTarget != nullptr &&
                storage->depthReadFramebuffer != nullptr) {
                makeDepthReadOnly();
            } else if ((omL & RasterBits::kDepthUpdate) != 0 && depthReadOnly && depthTarget != nullptr) {
                makeDepthWritable();
            }
            if (!scissorSet || !sameRect(s, lastScissor)) {
                list->setScissors(&s, 1);
                lastScissor = s;
                scissorSet = true;
            }
            if (x.pipeline != lastPipeline) {
                list->setPipeline(x.pipeline);
                lastPipeline = x.pipeline;
            }
            RasterParams params;
            // The instruction index doubles as the render index shaders use to find the draw's
            // parameters.
            params.renderIndex = instructionIndex;
            params.mipLODBias = getDefaultSamplerMipLODBias();
            params.zFightToleranceScale = zFightTolerance;
            params.textureDetailAtDistance = getTextureDetailAtDistance();
            params.screenScale[0] = x.screenScale.x;
            params.screenScale[1] = x.screenScale.y;
            params.screenOffset[0] = x.screenOffset.x;
            params.screenOffset[1] = x.screenOffset.y;
            if ((x.drawFlags & 2u) != 0) {
                params.skyDitherReduction = skyDither;
                // The sky row offset is interpolated linearly. For example, prev 10, current 20
                // and weight 0.25 give 12.5.
                params.skyRowOffset = x.prevSkyRowOffset + interpolationWeight * (x.skyRowOffset - x.prevSkyRowOffset);
                params.skyRectangle = 1;
            }
            list->setGraphicsPushConstants(0, &params, 0, sizeof(params));
            auto draw = [&] {
                if (x.type == InstanceDrawCall::IndexedTriangles) {
                    list->drawIndexedInstanced(x.triangleCount * 3, 1, x.start, 0, 0);
                } else {
                    list->drawInstanced(x.triangleCount * 3, 1, x.start, 0);
                }
            };
            draw();
            // With bit 0 of blendFlags and the dither pipelines present, bit 1 clear adds an add
            // pass and a sub pass. Bit 1 set adds one negative sub pass. The cached pipeline is
            // cleared so the next draw rebinds its own.
            if ((x.blendFlags & 1u) != 0 && ditherAddPipeline != nullptr) {
                if ((x.blendFlags & 2u) == 0) {
                    list->setPipeline(ditherAddPipeline);
                    draw();
                    list->setPipeline(ditherSubPipeline);
                } else {
                    list->setPipeline(ditherSubNegativePipeline);
                }
                draw();
                lastPipeline = nullptr;
            }
            break;
        }
        // The dispatch needs depth to be read-only, so depth is switched first. Barriers on the
        // test Z index buffer surround it.
        case InstanceDrawCall::VertexTestZ: {
            if (depthTarget == nullptr || storage->depthReadFramebuffer == nullptr || vertexTestZSet == nullptr) {
                break;
            }
            if (!depthReadOnly) {
                makeDepthReadOnly();
            }
            const brevin::RenderBufferBarrier toWrite{testZIndexBuffer, 2};
            list->barriers(Stage::COMPUTE, &toWrite, testZIndexBuffer != nullptr ? 1 : 0, nullptr, 0);
            const bool multisampled = hasColor && storage->colorTarget->multisampling.sampleCount > 1;
            const ShaderRecord& record_ = multisampled ? shaderLibrary->rspVertexTestZMS : shaderLibrary->rspVertexTestZ;
            list->setPipeline(record_.pipeline.get());
            list->setComputePipelineLayout(record_.pipelineLayout.get());
            list->setComputePushConstants(0, &x.testZ, 0, sizeof(x.testZ));
            list->setComputeDescriptorSet(vertexTestZSet->get(), 0);
            list->setComputeDescriptorSet(record.depthReadSet->get(), 1);
            list->dispatch(1, 1, 1);
            const brevin::RenderBufferBarrier toRead{testZIndexBuffer, 1};
            list->barriers(Stage::GRAPHICS, &toRead, testZIndexBuffer != nullptr ? 1 : 0, nullptr, 0);
            // The compute dispatch replaced the bound pipeline and layout, so the graphics sets
            // are rebound and every cached draw state is forgotten.
            bindGraphicsSets();
            lastType = InstanceDrawCall::None;
            lastIndexSource = -1;
            lastPipeline = nullptr;
            scissorSet = false;
            break;
        }
        default:
            break;
        }
    }
    // Targets are marked for resolve after each scene, so they are resolved before being read as
    // textures.
    if (storage->colorTarget != nullptr) {
        storage->colorTarget->markForResolve();
    }
    if (depthTarget != nullptr) {
        depthTarget->markForResolve();
    }
}

// Each range gets one dispatch of 64-wide groups over its triangles. For example, 300 indices make
// 100 triangles, which take 2 groups.
void FramebufferRenderer::submitRSPSmoothNormalCompute(RenderWorker* worker, const OutputBuffers* outputBuffers) {
    if (smoothNormalRanges.empty() || smoothNormalSet == nullptr || outputBuffers == nullptr) {
        return;
    }
    brevin::RenderCommandList* list = worker->commandList.get();
    const brevin::RenderBufferBarrier barrier{outputBuffers->buffers[OutputBuffers::WorldNormals].buffer.get(), 2};
    list->barriers(Stage::COMPUTE, &barrier, barrier.buffer != nullptr ? 1 : 0, nullptr, 0);
    for (const RSPSmoothNormalCB& range : smoothNormalRanges) {
        list->setPipeline(shaderLibrary->rspSmoothNormal.pipeline.get());
        list->setComputePipelineLayout(shaderLibrary->rspSmoothNormal.pipelineLayout.get());
        list->setComputePushConstants(0, &range, 0, sizeof(range));
        list->setComputeDescriptorSet(smoothNormalSet->get(), 0);
        list->dispatch((range.indexCount / 3 + 63) / 64, 1, 1);
    }
}

void FramebufferRenderer::waitForUploaders() {
    uploader->wait();
    // The workload uploaders waited on are the ones recordSetup last copied from.
    for (BufferUploader* u : lastUploaders) {
        u->wait();
    }
}

// The counter is read into frame parameters by the next endFramebuffers.
void FramebufferRenderer::advanceFrame(bool) { frameCount++; }

// Dropping the dummies makes the next resetFramebuffers create them with the new multisampling.
void FramebufferRenderer::updateMultisampling() {
    colorDummyView.reset();
    colorDummy.reset();
    depthDummyView.reset();
    depthDummy.reset();
}

} // namespace Zentro
