// Framebuffer operations on the GPU: tile copies, reinterpretations and write-changes draws.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <unordered_set>

#include "zentro/framebuffers/framebuffer_manager.h"

namespace Zentro {

namespace {

using brevin::RenderTextureLayout;
namespace Stage = brevin::RenderBarrierStage;

// Caps the width and height of every tile texture; for example, a 1000-pixel tile at scale 20 is
// clamped to 16384.
constexpr uint32_t kMaxDimension = 16384;

// Pins the byte layout of the push-constant block, which recordOperations uploads whole with
// setComputePushConstants; inserting a field before ditherOffset makes this check fail.
static_assert(offsetof(FbReinterpretCB, ditherOffset) == 40);

// Adds 31 and then clears the low five bits, so 100 becomes 128, 32 stays 32 and 0 stays 0.
uint32_t roundUp32(uint32_t v) { return (v + 31) & ~31u; }

// Tile textures are colour targets so the copy draws can render into them, and storage images so
// the reinterpret dispatch can write into them; the colour format follows the HDR setting.
std::unique_ptr<brevin::RenderTexture> tileTexture(RenderWorker* worker, uint32_t width, uint32_t height, bool usesHDR) {
    return worker->device->createTexture(brevin::RenderTextureDesc::Texture2D(
        width, height, 1, RenderTarget::colorBufferFormat(usesHDR),
        brevin::RenderTextureUsage::COLOR_TARGET | brevin::RenderTextureUsage::STORAGE));
}

} // namespace

// Bindings are registered in the order 1, 2, 3 before create(); reinterpretTileRecord binds the
// source, palette and output through the indices saved here.
ReinterpretDescriptorSet::ReinterpretDescriptorSet(brevin::RenderDevice* device) {
    builder.begin();
    gInputColor = builder.addTexture(1);
    gInputTLUT = builder.addTexture(2);
    gOutput = builder.addReadWriteTexture(3);
    create(device);
}

// This setup pass runs before any recording so that textures, framebuffers and read flags exist
// when recordOperations needs them. Only copy and reinterpret operations need setup. List order
// matters, because a reinterpret reads the TileCopy of an earlier copy by its id.
void FramebufferManager::setupOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                                         hlslpp::float2 scale, RenderTargetManager& rtManager,
                                         std::vector<RenderTarget*>* resizedTargets) {
    const Turn turn(*this);
    for (const FramebufferOperation& operation : operations) {
        if (operation.type == FramebufferOperation::Type::CopyTile) {
            createTileCopySetup(worker, operation, scale, rtManager, resizedTargets);
        } else if (operation.type == FramebufferOperation::Type::ReinterpretTile) {
            reinterpretTileSetup(worker, operation, rtManager.usesHDR);
        }
    }
}

// Works out the scaled tile size and origin, then reuses or grows the tile texture. It also
// resizes the framebuffer's render targets to the scaled framebuffer size and flags them for
// reloading when they changed.
void FramebufferManager::createTileCopySetup(RenderWorker* worker, const FramebufferOperation& operation,
                                             hlslpp::float2 scale, RenderTargetManager& rtManager,
                                             std::vector<RenderTarget*>* resizedTargets) {
    const FramebufferOperation::CopyTile& op = operation.copyTile;
    const FramebufferTile& t = op.tile;
    TileCopy& c = tileCopies[op.id];
    Framebuffer* fb = find(op.address);
    // With no framebuffer at this address, the ignore flag makes createTileCopyRecord skip this
    // copy.
    if (fb == nullptr) {
        c.ignore = true;
        return;
    }
    // A tile 64 wide at scale 2.0 gives 128; a zero or negative extent falls back to 1 below, so a
    // texture is never zero-sized.
    const long w = std::lround(float(t.right - t.left) * scale.x);
    const long h = std::lround(float(t.bottom - t.top) * scale.y);
    const uint32_t width = w > 0 ? uint32_t(std::min<long>(w, kMaxDimension)) : 1;
    const uint32_t height = h >= 1 ? uint32_t(std::min<long>(h, kMaxDimension)) : 1;
    c.id = op.id;
    c.address = op.address;
    c.width = width;
    c.height = height;
    // Origins are clamped to [0, 16384], so a negative scaled left edge becomes 0.
    c.left = uint32_t(std::clamp<long>(std::lround(float(t.left) * scale.x), 0, kMaxDimension));
    c.top = uint32_t(std::clamp<long>(std::lround(float(t.top) * scale.y), 0, kMaxDimension));
    // Plain copies use an identity shift and an all-ones mask; only reinterpret destinations take
    // these values from the operation.
    c.texelShift = {0, 0};
    c.texelMask = {0xFFFFFFFFu, 0xFFFFFFFFu};
    c.ulScaleX = true;
    // The dither offset is the scaled tile origin, and reinterpretTileSetup copies it into the
    // destinations that read this tile.
    c.ditherOffset = {c.left, c.top};
    c.ditherPattern = t.ditherPattern;
    c.readColor = false;
    c.readDepth = false;
    c.ignore = false;
    // The texture is replaced only when it is too small, so textureWidth may exceed width. The
    // framebuffer is dropped too, because it wraps the old texture.
    if (c.textureWidth < width || c.textureHeight < height) {
        c.framebuffer.reset();
        c.texture.reset();
    }
    if (c.texture == nullptr) {
        // Rounding up means small growths still fit: a 100x40 tile gets a 128x64 texture.
        c.textureWidth = roundUp32(width);
        c.textureHeight = roundUp32(height);
        c.texture = tileTexture(worker, c.textureWidth, c.textureHeight, rtManager.usesHDR);
        if (c.texture == nullptr) {
            std::fprintf(stderr, "[zentro] A %ux%u tile copy could not be created; the copy is skipped.\n",
                         c.textureWidth, c.textureHeight);
            // Zeroing the recorded size makes the next setup try to create the texture again.
            c.textureWidth = c.textureHeight = 0;
            c.ignore = true;
            return;
        }
        // A new texture's contents are undefined; recordOperations issues a discard before its
        // first use.
        c.discardPending = true;
    }
    // This runs after a texture change as well as on first use, so the framebuffer always wraps
    // the current texture as its only colour attachment.
    if (c.framebuffer == nullptr) {
        const brevin::RenderTexture* attachments[] = {c.texture.get()};
        brevin::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        c.framebuffer = worker->device->createFramebuffer(desc);
    }
    uint32_t scaledWidth, scaledHeight, misalign;
    // Targets are sized from the whole framebuffer at this scale, not from the tile.
    RenderTarget::computeScaledSize(fb->width, fb->height, scale, scaledWidth, scaledHeight, misalign);
    // When resize reports a change, the target's contents are stale. The read flag then tells
    // createTileCopyRecord to clear the target and reload it from storage, and the target is
    // reported to the caller through resizedTargets.
    auto prepare = [&](FramebufferType type, bool& read) {
        RenderTarget* target = rtManager.get(RenderTargetKey(fb->addressStart, fb->width, fb->siz, type));
        if (target->resize(worker, scaledWidth, scaledHeight)) {
            target->resolutionScale = scale;
            if (resizedTargets != nullptr) {
                resizedTargets->push_back(target);
            }
            read = true;
        }
    };
    prepare(FramebufferType::Color, c.readColor);
    // A depth target is prepared only for framebuffers that have been used as depth.
    if (fb->usedAsDepth) {
        prepare(FramebufferType::Depth, c.readDepth);
    }
}

// Derives the destination tile's size from the source tile and the difference in pixel size, then
// makes sure the destination texture is big enough.
void FramebufferManager::reinterpretTileSetup(RenderWorker* worker, const FramebufferOperation& operation, bool usesHDR) {
    const FramebufferOperation::ReinterpretTile& op = operation.reinterpretTile;
    TileCopy& s = tileCopies[op.srcId];
    // A source with no texture, for example because its creation failed, cannot be reinterpreted.
    if (s.texture == nullptr) {
        s.ignore = true;
        return;
    }
    uint32_t w = s.width, h = s.height;
    float sampleScale = 1.0f;
    // Only the width changes. With srcSiz 2, dstSiz 3 and a width of 64, w becomes 32 and
    // sampleScale 2; with the sizes swapped, w becomes 128 and sampleScale 0.5.
    if (op.dstSiz > op.srcSiz) {
        w >>= (op.dstSiz - op.srcSiz);
        sampleScale = float(1u << (op.dstSiz - op.srcSiz));
    } else if (op.dstSiz < op.srcSiz) {
        w <<= (op.srcSiz - op.dstSiz);
        sampleScale = 1.0f / float(1u << (op.srcSiz - op.dstSiz));
    }
    // Clamping keeps a 1-wide source shifted right from reaching 0, and stops a left shift from
    // going past the texture limit.
    w = std::min(std::max(w, 1u), kMaxDimension);
    h = std::min(std::max(h, 1u), kMaxDimension);
    TileCopy& d = tileCopies[op.dstId];
    d.id = op.dstId;
    d.width = w;
    d.height = h;
    d.ulScaleX = op.ulScaleX;
    d.texelShift = op.texelShift;
    d.texelMask = op.texelMask;
    d.ditherOffset = s.ditherOffset;
    d.ditherPattern = s.ditherPattern;
    d.sampleScale = sampleScale;
    s.ignore = false;
    // Same growth rule as tile copies: the texture is kept unless it is smaller than the new size.
    if (d.textureWidth < w || d.textureHeight < h) {
        d.framebuffer.reset();
        d.texture.reset();
    }
    if (d.texture != nullptr) {
        return;
    }
    d.textureWidth = roundUp32(w);
    d.textureHeight = roundUp32(h);
    d.texture = tileTexture(worker, d.textureWidth, d.textureHeight, usesHDR);
    if (d.texture == nullptr) {
        std::fprintf(stderr, "[zentro] A %ux%u reinterpreted tile could not be created; it is skipped.\n",
                     d.textureWidth, d.textureHeight);
        d.textureWidth = d.textureHeight = 0;
        // When the destination texture cannot be created, marking the source ignored makes
        // reinterpretTileRecord skip the pair.
        s.ignore = true;
        return;
    }
    d.discardPending = true;
}

// Created once and then reused. The 4096-byte R8_UINT 1D texture is filled from a zeroed upload
// buffer, and the copy is recorded on the worker's current command list.
bool FramebufferManager::createDummyTLUT(RenderWorker* worker) {
    if (dummyTLUTTexture != nullptr) {
        return true;
    }
    // Mended: the placeholder covers all 4096 TMEM bytes with zeros, so a palette the texture
    // cache does not have reads as black rather than from outside the texture.
    brevin::RenderTextureDesc desc;
    desc.imageType = brevin::RenderImageType::IMAGE_1D;
    desc.width = 4096;
    desc.height = 1;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arrayLayers = 1;
    desc.format = brevin::RenderFormat::R8_UINT;
    dummyTLUTTexture = worker->device->createTexture(desc);
    auto zeros = worker->device->createBuffer(brevin::RenderBufferDesc::UploadBuffer(4096));
    // On any failure nothing is kept, and false is returned, so a later call tries again.
    if (dummyTLUTTexture == nullptr || zeros == nullptr) {
        dummyTLUTTexture.reset();
        return false;
    }
    std::memset(zeros->map(), 0, 4096);
    zeros->unmap();
    brevin::RenderCommandList* list = worker->commandList.get();
    // The texture moves to COPY_DEST for the upload, then to SHADER_READ at the compute stage,
    // where the reinterpret dispatch samples it.
    const brevin::RenderTextureBarrier toCopy{dummyTLUTTexture.get(), RenderTextureLayout::COPY_DEST};
    list->barriers(Stage::COPY, nullptr, 0, &toCopy, 1);
    // A single row of 4096 one-byte texels, with a row pitch of 4096.
    auto source = brevin::RenderTextureCopyLocation::PlacedFootprint(zeros.get(), 4096, 1, 1, 4096);
    source.placedFootprint.format = uint32_t(brevin::RenderFormat::R8_UINT);
    list->copyTextureRegion(brevin::RenderTextureCopyLocation::Subresource(dummyTLUTTexture.get()), source, 0, 0, 0);
    const brevin::RenderTextureBarrier toRead{dummyTLUTTexture.get(), RenderTextureLayout::SHADER_READ};
    list->barriers(Stage::COMPUTE, nullptr, 0, &toRead, 1);
    // The staging buffer must outlive the recorded copy: it is kept until the manager goes.
    dummyTLUTStaging = std::move(zeros);
    return true;
}

// Applies a pooled change to the render target that the framebuffer was last written as.
void FramebufferManager::writeChanges(RenderWorker* worker, FramebufferChangePool& pool,
                                      const FramebufferOperation& operation, RenderTargetManager& rtManager,
                                      const ShaderLibrary* library) {
    Framebuffer* fb = find(operation.writeChanges.address);
    // FramebufferType::None means nothing has been written, so there is no target to update.
    if (fb == nullptr || fb->lastWriteType == FramebufferType::None) {
        return;
    }
    FramebufferChange* change = pool.get(operation.writeChanges.changeId);
    if (change == nullptr) {
        return;
    }
    RenderTarget* target = rtManager.get(RenderTargetKey(fb->addressStart, fb->width, fb->siz, fb->lastWriteType));
    // Empty targets are skipped, so nothing is copied into them.
    if (target->isEmpty()) {
        return;
    }
    target->copyFromChanges(worker, change, fb->width, fb->height, 0, library);
}

namespace {
// The sources of one recording's copies; per thread, so recordings on several threads do not
// share it.
thread_local std::vector<RenderTarget*> tSources;
} // namespace

// Reloads the colour target, and the depth target, when setup resized them. It folds the depth
// contents into the colour target when depth was written last, then resolves the target and queues
// a CopyRegion for the batched draw.
void FramebufferManager::createTileCopyRecord(RenderWorker* worker, const FramebufferOperation& operation,
                                              const FramebufferStorage* storage, const ShaderLibrary* library,
                                              RenderTargetManager& rtManager, uint32_t pairIndex) {
    const FramebufferOperation::CopyTile& op = operation.copyTile;
    TileCopy& c = tileCopies[op.id];
    if (c.ignore) {
        return;
    }
    Framebuffer* fb = find(op.address);
    if (fb == nullptr) {
        return;
    }
    RenderTarget* t = rtManager.get(RenderTargetKey(fb->addressStart, fb->width, fb->siz, FramebufferType::Color));
    // readColor is set only when setup resized the target; the target is then cleared and refilled
    // from this pair's stored bytes.
    if (c.readColor) {
        t->clearColorTarget(worker);
        if (storage != nullptr) {
            FramebufferChange* change = fb->readChangeFromStorage(worker, *storage, changePool, FramebufferType::Color,
                                                                  fb->lastWriteFmt, pairIndex, 0, fb->height, library);
            if (change != nullptr) {
                t->copyFromChanges(worker, change, fb->width, fb->height, 0, library);
            }
        }
    }
    // When depth was written last, its contents over lastWriteRect are copied into the colour
    // target so the tile sees them, and the pending write is discarded.
    if (fb->lastWriteType == FramebufferType::Depth) {
        RenderTarget* dt = rtManager.get(RenderTargetKey(fb->addressStart, fb->width, fb->siz, FramebufferType::Depth));
        if (c.readDepth) {
            dt->clearDepthTarget(worker);
            if (storage != nullptr) {
                FramebufferChange* change = fb->readChangeFromStorage(worker, *storage, changePool,
                                                                      FramebufferType::Depth, fb->lastWriteFmt,
                                                                      pairIndex, 0, fb->height, library);
                if (change != nullptr) {
                    dt->copyFromChanges(worker, change, fb->width, fb->height, 0, library);
                }
            }
        }
        const FixedRect& r = fb->lastWriteRect;
        // A negative rectangle extent becomes a copy size of 0.
        t->copyFromTarget(worker, dt, r.left(false), r.top(false), uint32_t(std::max(0, r.width(false, true))),
                          uint32_t(std::max(0, r.height(false, true))), library);
        fb->discardLastWrite();
    }
    t->resolveTarget(worker, library);
    // Each source is listed once, so it gets a single SHADER_READ barrier.
    if (std::find(tSources.begin(), tSources.end(), t) == tSources.end()) {
        tSources.push_back(t);
    }
    // The rectangle is the tile's origin and size, clipped to the target: with a target 320 wide,
    // left 300 and width 64, the drawn width is 20.
    CopyRegion region{c.texture.get(), c.framebuffer.get(), nullptr,
                      {float(c.left), float(c.top), float(std::min(t->width, c.left + c.width) - c.left),
                       float(std::min(t->height, c.top + c.height) - c.top)}};
    // The discard is queued only once after each texture creation.
    if (c.discardPending) {
        copyDiscards.push_back(c.texture.get());
        c.discardPending = false;
    }
    // Each target builds its descriptor set once, bound to its resolved texture; when creation
    // fails, no region is queued.
    if (t->tileCopyDescSet == nullptr) {
        static const brevin::RenderDescriptorRange range{brevin::RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr};
        brevin::RenderDescriptorSetDesc desc;
        desc.ranges = &range;
        desc.rangeCount = 1;
        t->tileCopyDescSet = worker->device->createDescriptorSet(desc);
        if (t->tileCopyDescSet == nullptr) {
            return;
        }
        t->tileCopyDescSet->setTexture(0, t->getResolvedTexture(), RenderTextureLayout::SHADER_READ,
                                       t->getResolvedTextureView());
    }
    region.descriptorSet = t->tileCopyDescSet.get();
    copyRegions.push_back(region);
}

// Fills the push constants and descriptor set for one compute dispatch that reinterprets a source
// tile into its destination tile.
void FramebufferManager::reinterpretTileRecord(RenderWorker* worker, const FramebufferOperation& operation,
                                               const ShaderLibrary* library, PaletteTextureSource* palettes,
                                               uint64_t submissionFrame) {
    const FramebufferOperation::ReinterpretTile& op = operation.reinterpretTile;
    TileCopy& s = tileCopies[op.srcId];
    if (s.ignore || s.texture == nullptr) {
        return;
    }
    TileCopy& d = tileCopies[op.dstId];
    if (d.texture == nullptr) {
        return;
    }
    ReinterpretDispatch dispatch{s.texture.get(), d.texture.get(), {}, nullptr};
    FbReinterpretCB& k = dispatch.constants;
    k.resolution[0] = d.width;
    k.resolution[1] = d.height;
    k.sampleScale = d.sampleScale;
    k.srcSiz = op.srcSiz;
    k.srcFmt = op.srcFmt;
    k.dstSiz = op.dstSiz;
    k.dstFmt = op.dstFmt;
    // 0 means no palette; otherwise the palette type is stored plus one, so that type 0 stays
    // distinct from "none".
    k.tlutFormat = op.tlutHash != 0 ? op.tlutType + 1 : 0;
    k.ditherPattern = d.ditherPattern;
    // The dither seed varies with the write timestamp and the destination id.
    k.ditherRandomSeed = uint32_t(writeTimestamp + op.dstId);
    k.ditherOffset[0] = d.ditherOffset.x;
    k.ditherOffset[1] = d.ditherOffset.y;
    k.usesHDR = library->usesHDR ? 1 : 0;
    if (d.discardPending) {
        copyDiscards.push_back(d.texture.get());
        d.discardPending = false;
    }
    // Descriptor sets live in slots indexed by reinterpretDescSetIndex; the vector grows to hold
    // the next slot, and a set already made in a slot is reused.
    if (reinterpretDescSets.size() <= reinterpretDescSetIndex) {
        reinterpretDescSets.resize(reinterpretDescSetIndex + 1);
    }
    std::unique_ptr<ReinterpretDescriptorSet>& set = reinterpretDescSets[reinterpretDescSetIndex++];
    if (set == nullptr) {
        set = std::make_unique<ReinterpretDescriptorSet>(worker->device);
    }
    // When the set could not be created, the dispatch is not queued.
    if (set->get() == nullptr) {
        return;
    }
    set->get()->setTexture(set->gInputColor, s.texture.get(), RenderTextureLayout::SHADER_READ);
    set->get()->setTexture(set->gOutput, d.texture.get(), RenderTextureLayout::GENERAL);
    brevin::RenderTexture* palette = nullptr;
    if (op.tlutHash != 0 && palettes != nullptr) {
        palette = palettes->getPaletteTexture(op.tlutHash, submissionFrame);
    }
    if (palette == nullptr) {
        // No palette, or one the texture cache does not have: the black placeholder.
        if (!createDummyTLUT(worker)) {
            return;
        }
        palette = dummyTLUTTexture.get();
    }
    set->get()->setTexture(set->gInputTLUT, palette, RenderTextureLayout::SHADER_READ);
    dispatch.descriptorSet = set->get();
    reinterpretDispatches.push_back(dispatch);
}

// Clears the per-pass lists, then walks the operations in order. It emits three batched phases:
// discards of new textures, copy draws, then reinterpret dispatches. The copies come before the
// dispatches because the dispatches read the copied tile textures.
void FramebufferManager::recordOperations(RenderWorker* worker, FramebufferChangePool& pool,
                                          const FramebufferStorage* storage, const ShaderLibrary* library,
                                          PaletteTextureSource* palettes,
                                          const std::vector<FramebufferOperation>& operations,
                                          RenderTargetManager& rtManager, uint32_t pairIndex,
                                          uint64_t submissionFrame) {
    const Turn turn(*this);
    tSources.clear();
    copyRegions.clear();
    reinterpretDispatches.clear();
    copyDiscards.clear();
    for (const FramebufferOperation& operation : operations) {
        switch (operation.type) {
        case FramebufferOperation::Type::CopyTile:
            createTileCopyRecord(worker, operation, storage, library, rtManager, pairIndex);
            break;
        case FramebufferOperation::Type::ReinterpretTile:
            reinterpretTileRecord(worker, operation, library, palettes, submissionFrame);
            break;
        case FramebufferOperation::Type::WriteChanges:
            writeChanges(worker, pool, operation, rtManager, library);
            break;
        default:
            break;
        }
    }
    brevin::RenderCommandList* list = worker->commandList.get();
    // Per-thread scratch storage for barriers, reused by every phase below.
    thread_local std::vector<brevin::RenderTextureBarrier> barriers;
    if (!copyDiscards.empty()) {
        barriers.clear();
        for (brevin::RenderTexture* texture : copyDiscards) {
            // Textures move to COLOR_WRITE before they are discarded.
            barriers.push_back({texture, RenderTextureLayout::COLOR_WRITE});
        }
        list->barriers(Stage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        for (brevin::RenderTexture* texture : copyDiscards) {
            list->discardTexture(texture);
        }
    }
    if (!copyRegions.empty()) {
        barriers.clear();
        for (const CopyRegion& region : copyRegions) {
            // One barrier call moves the destinations to COLOR_WRITE and the resolved sources to
            // SHADER_READ.
            barriers.push_back({region.dstTexture, RenderTextureLayout::COLOR_WRITE});
        }
        for (RenderTarget* source : tSources) {
            barriers.push_back({source->getResolvedTexture(), RenderTextureLayout::SHADER_READ});
        }
        list->barriers(Stage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(library->textureCopy.pipeline.get());
        list->setGraphicsPipelineLayout(library->textureCopy.pipelineLayout.get());
        // Each draw uses three vertices and no vertex buffer.
        list->setVertexBuffers(0, nullptr, 0, nullptr);
        const brevin::RenderDescriptorSet* previous = nullptr;
        for (const CopyRegion& region : copyRegions) {
            list->setFramebuffer(region.framebuffer);
            // The viewport and scissor cover only the clipped size, so a 20x64 region fills the
            // top-left 20x64 of its tile texture.
            const float w = region.rect[2], h = region.rect[3];
            const brevin::RenderViewport viewport{0.0f, 0.0f, w, h, 0.0f, 1.0f};
            list->setViewports(&viewport, 1);
            const brevin::RenderRect scissor{0, 0, int32_t(std::lround(w)), int32_t(std::lround(h))};
            list->setScissors(&scissor, 1);
            // The descriptor set is not rebound when consecutive regions share a source.
            if (region.descriptorSet != previous) {
                list->setGraphicsDescriptorSet(region.descriptorSet, 0);
                previous = region.descriptorSet;
            }
            // The rectangle, as left, top, width and height, is pushed as the draw's constants.
            list->setGraphicsPushConstants(0, region.rect, 0, sizeof(region.rect));
            list->drawInstanced(3, 1, 0, 0);
        }
        barriers.clear();
        // After the draws, the tiles become readable by the graphics and compute stages; the
        // reinterpret phase relies on this.
        for (const CopyRegion& region : copyRegions) {
            barriers.push_back({region.dstTexture, RenderTextureLayout::SHADER_READ});
        }
        list->barriers(Stage::GRAPHICS | Stage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
    if (!reinterpretDispatches.empty()) {
        barriers.clear();
        for (const ReinterpretDispatch& dispatch : reinterpretDispatches) {
            // Destinations need GENERAL for storage writes; sources are sampled.
            barriers.push_back({dispatch.dstTexture, RenderTextureLayout::GENERAL});
            barriers.push_back({dispatch.srcTexture, RenderTextureLayout::SHADER_READ});
        }
        list->barriers(Stage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(library->fbReinterpret.pipeline.get());
        list->setComputePipelineLayout(library->fbReinterpret.pipelineLayout.get());
        for (const ReinterpretDispatch& dispatch : reinterpretDispatches) {
            list->setComputeDescriptorSet(dispatch.descriptorSet, 0);
            list->setComputePushConstants(0, &dispatch.constants, 0, sizeof(dispatch.constants));
            // Dispatches use 8x8 groups, rounded up: a 100x40 tile needs 13x5 groups.
            list->dispatch((dispatch.constants.resolution[0] + 7) / 8, (dispatch.constants.resolution[1] + 7) / 8, 1);
        }
        barriers.clear();
        for (const ReinterpretDispatch& dispatch : reinterpretDispatches) {
            barriers.push_back({dispatch.dstTexture, RenderTextureLayout::SHADER_READ});
        }
        list->barriers(Stage::GRAPHICS | Stage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
}

// Setup must come before recording: recording relies on the textures, framebuffers and read or
// ignore flags that setup leaves behind.
void FramebufferManager::performOperations(RenderWorker* worker, FramebufferChangePool& pool,
                                           const FramebufferStorage* storage, const ShaderLibrary* library,
                                           PaletteTextureSource* palettes,
                                           const std::vector<FramebufferOperation>& operations,
                                           RenderTargetManager& rtManager, hlslpp::float2 scale, uint32_t pairIndex,
                                           uint64_t submissionFrame, std::vector<RenderTarget*>* resizedTargets) {
    const Turn turn(*this);
    resetOperations();
    setupOperations(worker, operations, scale, rtManager, resizedTargets);
    recordOperations(worker, pool, storage, library, palettes, operations, rtManager, pairIndex, submissionFrame);
}

} // namespace Zentro
