// Render to RAM: the frame is drawn on the game side as well, pair by pair into render targets
// at native size, and the rendered rows are written back into console RAM before the game hears
// that the frame is done, so that what it reads back (screenshots, effects that sample the last
// frame, a depth check) is the picture. Graphics thread only.
#include <algorithm>
#include <vector>

#include "zentro/framebuffers/render_target.h"
#include "zentro/framebuffers/render_target_manager.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/render/framebuffer_renderer.h"
#include "zentro/render/rsp_processor.h"
#include "zentro/shaders/raster_shader.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/state/state.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro {

namespace {

// Sets up the state's RSP processor, framebuffer renderer and render-target managers, rebuilds
// render targets when the multisampling count changes, and renders a workload's framebuffer pairs
// on the GPU. renderFramebufferPairs processes the frame's vertices once. It sizes framebuffers
// and render targets for every pair with a non-empty colour draw rect, then draws the pairs in
// batches, starting a new batch at each pair marked framebufferChanged. Each batch loads target
// contents from RAM, records the draws, executes and waits on the GPU, then writes the rendered
// rows into RDRAM. The objects setup creates must exist before renderFramebufferPairs runs, since
// it dereferences them without checks.
uint32_t roundedUp(int32_t edge) { return edge <= 0 ? 0U : uint32_t((edge + 3) >> 2); }

// Maps a sample count to a flag: 2 gives 1, 4 gives 2, 8 gives 3, and 1 or any other count gives
// 0.
uint32_t sampleCountFlagOf(uint32_t samples) {
    switch (samples) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
    }
}

// The targets one pair draws into this frame.
struct PairTargets {
    // Framebuffers from framebufferManager; depth stays null when the pair neither reads nor
    // writes depth.
    Framebuffer* color = nullptr;
    Framebuffer* depth = nullptr;
    RenderTarget* colorTarget = nullptr;
    RenderTarget* depthTarget = nullptr; // the pair's own, or the shared depth-only target
    RenderTargetKey colorKey;
    RenderTargetKey depthKey;
    // Size in pixels taken from the draw rect and colour width in prepareTargets.
    uint32_t width = 0;
    uint32_t height = 0;
    // False when the pair's colour draw rect is empty; inactive pairs get no targets, no draw and
    // no write-back to RAM.
    bool active = false;
};

} // namespace

State::~State() = default;

// Stores the external objects and returns before creating anything when the device or worker is
// missing.
void State::setup(const External& external) {
    ext = external;
    if (ext.device == nullptr || ext.framebufferWorker == nullptr) {
        return;
    }
    rspProcessor = std::make_unique<RSPProcessor>(ext.device);
    framebufferRenderer = std::make_unique<FramebufferRenderer>(ext.framebufferWorker, false, ext.graphicsAPI,
                                                                ext.shaderLibrary);
    renderFramebuffers = std::make_unique<RenderFramebufferManager>(ext.device);
    // Without a user config the request is one sample.
    const uint32_t samples = ext.userConfig != nullptr ? uint32_t(ext.userConfig->msaaSampleCount()) : 1U;
    const brevin::RenderMultisampling multisampling =
        RasterShader::generateMultisamplingPattern(samples, ext.device->getCapabilities().sampleLocations);
    renderTargets.setMultisampling(multisampling);
    renderTargets.setUsesHDR(ext.shaderLibrary != nullptr && ext.shaderLibrary->usesHDR);
    // The flag follows the generated pattern's count rather than the requested one.
    sampleCountFlag = sampleCountFlagOf(multisampling.sampleCount);
}

// Every render framebuffer and render target is destroyed so each is rebuilt with the new pattern
// on next use.
void State::updateMultisampling() {
    if (ext.device == nullptr) {
        return;
    }
    const uint32_t samples = ext.userConfig != nullptr ? uint32_t(ext.userConfig->msaaSampleCount()) : 1U;
    const brevin::RenderMultisampling multisampling =
        RasterShader::generateMultisamplingPattern(samples, ext.device->getCapabilities().sampleLocations);
    if (renderFramebuffers != nullptr) {
        // Render framebuffers are destroyed before the targets they were built from.
        renderFramebuffers->destroyAll();
    }
    renderTargets.destroyAll();
    renderTargets.setMultisampling(multisampling);
    // Dropped so prepareTargets recreates the shared depth target with the new multisampling.
    depthOnlyTarget.reset();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->updateMultisampling();
    }
    sampleCountFlag = sampleCountFlagOf(multisampling.sampleCount);
}

// Recomputes the flag from the pattern the render targets currently hold.
void State::updateRenderFlagSampleCount() { sampleCountFlag = sampleCountFlagOf(renderTargets.multisampling.sampleCount); }

void State::advanceFramebufferRenderer() {
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->advanceFrame(false);
    }
}

// Vectors are thread_local so their capacity is reused from frame to frame without reallocating.
void State::renderFramebufferPairs(Workload& work) {
    RenderWorker* worker = ext.framebufferWorker;
    TextureCache* cache = ext.textureCache;
    DrawData& data = work.drawData;
    const ShaderLibrary* library = ext.shaderLibrary;
    thread_local std::vector<RenderTarget*> resizedTargets;
    thread_local std::vector<std::pair<RenderTarget*, RenderTarget*>> colorDepthPairs;
    thread_local std::vector<BufferUploader*> bufferUploaders;
    thread_local std::vector<PairTargets> targets;
    resizedTargets.clear();
    colorDepthPairs.clear();
    // Every pair starts inactive with null targets.
    targets.assign(work.fbPairCount, PairTargets{});

    // 1-2: the frame's own vertices, the cursors, the uber pipelines.
    rspProcessor->process({worker, &data, &work.drawBuffers, &work.outputBuffers, 0.0f, 1.0f});
    // Cursors start at the beginning of the load-operation and tile ranges;
    // fullSyncFramebufferPairTiles advances them pair by pair.
    uint32_t loadCursor = uint32_t(work.drawRanges[LoadOperationsSlot].begin);
    uint32_t tileCursor = uint32_t(work.drawRanges[CallTilesSlot].begin);
    // Tiles before this index are never uploaded by this frame's batches.
    const uint32_t firstTile = tileCursor;
    work.nextDrawDataRanges();
    // A frame of fills only (a start-up or title screen) is shown without waiting for the uber
    // pipelines, whose building takes seconds on a software driver; the first frame that draws
    // waits for them.
    if (ext.rasterShaderCache != nullptr && ext.rasterShaderCache->getGPUShaderUber() != nullptr && !work.drawsOnlyFills()) {
        ext.rasterShaderCache->getGPUShaderUber()->waitForPipelineCreation();
    }

    // Targets only grow: each side becomes the larger of the current and requested size, e.g.
    // 320x240 asked for 320x480 becomes 320x480. A resized target is recorded so its render
    // framebuffers are destroyed, and the framebuffer's loadedHeight is cleared so all its rows
    // are reloaded from RAM.
    auto noteResize = [&](RenderTarget* target, Framebuffer* framebuffer, uint32_t width, uint32_t height) {
        if (target->resize(worker, std::max(target->width, width), std::max(target->height, height))) {
            resizedTargets.push_back(target);
            if (framebuffer != nullptr) {
                framebuffer->loadedHeight = 0;
            }
        }
    };
    // 3: framebuffers and render targets of every pair that draws.
    auto prepareTargets = [&](uint32_t index) {
        const FramebufferPair& pair = work.fbPairs[index];
        PairTargets& t = targets[index];
        if (pair.drawColorRect.isEmpty()) {
            t.active = false;
            return;
        }
        t.active = true;
        // Rounds up after dividing by four: lry 961 gives (961+3)>>2 = 241 rows; a zero or
        // negative edge gives 0.
        t.height = roundedUp(pair.drawColorRect.lry);
        // A one-row draw only needs width up to its right edge: lrx 100 gives 25, capped at
        // colorWidth.
        t.width = t.height <= 1 ? std::min<uint32_t>(roundedUp(pair.drawColorRect.lrx), pair.colorWidth)
                                : pair.colorWidth;
        t.color = framebufferManager.get(pair.colorAddress, pair.colorSiz, t.width, t.height);
        t.depth = nullptr;
        if (pair.depthRead || pair.depthWrite) {
            // Depth is always a 2-byte-per-pixel framebuffer at the colour width.
            t.depth = framebufferManager.get(pair.depthAddress, 2, pair.colorWidth, t.height);
            t.depth->usedAsDepth = true;
        }
        t.colorKey = RenderTargetKey(pair.colorAddress, t.color->width, pair.colorSiz, FramebufferType::Color);
        t.colorTarget = renderTargets.get(t.colorKey);
        t.color->nativeTarget.resetBufferHistory();
        noteResize(t.colorTarget, t.color, t.color->width, t.color->height);
        if (t.depth != nullptr) {
            t.depthKey = RenderTargetKey(pair.depthAddress, t.depth->width, 2, FramebufferType::Depth);
            t.depthTarget = renderTargets.get(t.depthKey);
            t.depth->nativeTarget.resetBufferHistory();
            colorDepthPairs.emplace_back(t.colorTarget, t.depthTarget);
            noteResize(t.depthTarget, t.depth, t.depth->width, t.depth->height);
        } else {
            // A pair without depth draws with one shared depth-only target, created at the first
            // such colour target's size and grown afterwards by noteResize.
            if (depthOnlyTarget == nullptr) {
                depthOnlyTarget = std::make_unique<RenderTarget>(0, FramebufferType::Depth, renderTargets.multisampling,
                                                                 renderTargets.usesHDR);
                depthOnlyTarget->setupDepth(worker, t.colorTarget->width, t.colorTarget->height);
            }
            // Address 0 keys the shared target's render framebuffers apart from any real depth
            // buffer.
            t.depthKey = RenderTargetKey(0, t.color->width, 2, FramebufferType::Depth);
            t.depthTarget = depthOnlyTarget.get();
            colorDepthPairs.emplace_back(t.colorTarget, t.depthTarget);
            noteResize(t.depthTarget, nullptr, t.colorTarget->width, t.colorTarget->height);
        }
    };
    // 4: depth follows its colour target; framebuffers of rebuilt targets go.
    auto matchDepthToColor = [&]() {
        // A colour target may have grown after its depth was sized, for example when a later pair
        // shares it, so each depth target is grown to at least its colour target's size.
        for (const auto& [colorTarget, depthTarget] : colorDepthPairs) {
            noteResize(depthTarget, nullptr, colorTarget->width, colorTarget->height);
        }
        // Render framebuffers built on a resized target are destroyed so renderFramebuffers->get
        // rebuilds them.
        for (RenderTarget* target : resizedTargets) {
            renderFramebuffers->destroyAllWithRenderTarget(target);
        }
        resizedTargets.clear();
    };
    for (uint32_t p = 0; p < work.fbPairCount; ++p) {
        prepareTargets(p);
    }
    matchDepthToColor();

    // 5: the first batch begins.
    cache->incrementLock();
    // Must run before each drawBatch: it resets the change pool and operations and opens the
    // command list that drawBatch ends and executes.
    auto beginBatch = [&]() {
        work.fbChangePool.reset();
        worker->commandList->begin();
        framebufferManager.resetOperations();
        framebufferRenderer->resetFramebuffers(worker, false, work.ditherNoiseStrength, renderTargets.multisampling);
    };
    beginBatch();

    // batchFirst is the first pair of the pending batch; tilesUploaded marks the end of the tiles
    // already sent to the GPU.
    uint32_t batchFirst = 0;
    uint32_t tilesUploaded = firstTile;
    bool firstBatch = true;
    lastFrameBatches = 0;
    // Draws pairs from batchFirst up to end, waits for the GPU, writes the results to RAM, then
    // moves batchFirst to end.
    auto drawBatch = [&](uint32_t end) {
        ++lastFrameBatches;
        // Setting up operations may resize targets and adds them to resizedTargets, so depth is
        // matched again afterwards.
        for (uint32_t p = batchFirst; p < end; ++p) {
            FramebufferPair& pair = work.fbPairs[p];
            framebufferManager.setupOperations(worker, pair.startFbOperations, hlslpp::float2(1.0f, 1.0f), renderTargets,
                                               &resizedTargets);
            framebufferManager.setupOperations(worker, pair.endFbOperations, hlslpp::float2(1.0f, 1.0f), renderTargets,
                                               &resizedTargets);
        }
        matchDepthToColor();
        for (uint32_t p = batchFirst; p < end; ++p) {
            PairTargets& t = targets[p];
            if (!t.active) {
                continue;
            }
            FramebufferRenderer::DrawParams params;
            params.worker = worker;
            params.framebufferStorage =
                renderFramebuffers->get(RenderFramebufferKey{t.colorKey, t.depthKey, 0}, t.colorTarget, t.depthTarget);
            params.workload = &work;
            params.fbPairIndex = p;
            params.fbWidth = work.fbPairs[p].colorWidth;
            params.targetWidth = t.colorTarget->width;
            params.targetHeight = t.colorTarget->height;
            params.rasterShaderCache = ext.rasterShaderCache;
            params.resolutionScale = {1.0f, 1.0f};
            params.frameIndex = workloadId;
            params.postBlendNoise = emulatorConfig().ditherPostBlendNoise;
            params.postBlendNoiseNegative = emulatorConfig().ditherPostBlendNoiseNegative;
            // Only 2-byte framebuffers of format 0 get dithering into colour.
            params.ditherIntoColor = work.fbPairs[p].colorSiz == 2 && work.fbPairs[p].colorFmt == 0;
            framebufferRenderer->addFramebuffer(params);
        }
        // Uploads are finished before the renderer reads the texture cache.
        cache->waitForGPUUploads();
        framebufferRenderer->updateTextureCache(cache);

        bufferUploaders.clear();
        const auto tileCount = uint32_t(data.callTiles.size());
        // Builds and uploads only tiles added since the last batch: tilesUploaded 10 and
        // tileCursor 25 send tiles 10 to 24, fifteen in all. Nothing is sent when the cursor has
        // not moved or lies past the tile count.
        if (tileCursor > tilesUploaded && tileCursor <= tileCount) {
            const uint32_t tileEnd = tileCursor;
            framebufferRenderer->createGPUTiles(data.callTiles.data() + tilesUploaded, tileEnd - tilesUploaded,
                                                data.gpuTiles.data() + tilesUploaded, &framebufferManager, cache,
                                                workloadId);
            ext.tileUploader->submit(worker, {BufferUploader::Upload{data.gpuTiles.data(), tilesUploaded, tileEnd,
                                                                     sizeof(interop::GPUTile),
                                                                     brevin::RenderBufferUsage::STORAGE, {},
                                                                     &work.drawBuffers.pairs[DrawBuffers::GPUTiles]}});
            tilesUploaded = tileEnd;
            bufferUploaders.push_back(ext.tileUploader);
        }
        // The frame's draw data, transforms and RSP output are set up once, with the first batch.
        if (firstBatch) {
            bufferUploaders.push_back(ext.drawDataUploader);
            bufferUploaders.push_back(ext.transformUploader);
        }
        framebufferRenderer->endFramebuffers(worker, &work.drawBuffers, &work.outputBuffers, false);
        framebufferRenderer->recordSetup(worker, bufferUploaders, firstBatch ? rspProcessor.get() : nullptr, nullptr,
                                         &work.outputBuffers, false);
        firstBatch = false;

        // Counts only active pairs, matching the order they were added with addFramebuffer above.
        uint32_t framebufferIndex = 0;
        for (uint32_t p = batchFirst; p < end; ++p) {
            FramebufferPair& pair = work.fbPairs[p];
            PairTargets& t = targets[p];
            framebufferManager.recordOperations(worker, work.fbChangePool, &work.fbStorage, library, cache,
                                                pair.startFbOperations, renderTargets, p, workloadId);
            if (t.active) {
                // Colour as RAM holds it, unless the pair replaces it whole.
                auto loadContents = [&](Framebuffer* framebuffer, RenderTarget* target, bool changed,
                                        FramebufferType type, uint8_t fmt) {
                    // A replaced buffer drops its last-write record. Otherwise, if it was last
                    // written as the other type, that rect is copied from the other-type target at
                    // the same address before the record is dropped.
                    if (changed) {
                        framebuffer->discardLastWrite();
                    } else if (framebuffer->isLastWriteDifferent(type)) {
                        const FramebufferType other =
                            type == FramebufferType::Color ? FramebufferType::Depth : FramebufferType::Color;
                        RenderTarget* source = renderTargets.get(
                            RenderTargetKey(framebuffer->addressStart, framebuffer->width, framebuffer->siz, other));
                        if (source != nullptr && !source->isEmpty() && !framebuffer->lastWriteRect.isNull()) {
                            const FixedRect& r = framebuffer->lastWriteRect;
                            target->copyFromTarget(worker, source, r.left(false), r.top(false),
                                                   uint32_t(std::max(0, r.width(false, true))),
                                                   uint32_t(std::max(0, r.height(false, true))), library);
                        }
                        framebuffer->discardLastWrite();
                    }
                    // A replaced buffer, or one with no rows loaded, is cleared and reloaded from
                    // its first row.
                    if (changed || framebuffer->loadedHeight == 0) {
                        if (type == FramebufferType::Color) {
                            target->clearColorTarget(worker);
                        } else {
                            target->clearDepthTarget(worker);
                        }
                        framebuffer->loadedHeight = 0;
                    }
                    // Reads only rows not yet loaded: height 240 with loadedHeight 100 reads 140
                    // rows starting rowBytes*100 past the framebuffer's address.
                    if (framebuffer->loadedHeight < framebuffer->height) {
                        const uint32_t rowBytes = framebuffer->imageRowBytes(framebuffer->width);
                        const uint32_t first = framebuffer->loadedHeight;
                        const uint32_t rows = framebuffer->height - first;
                        thread_local std::vector<uint8_t> bytes;
                        bytes.resize(size_t(rowBytes) * rows);
                        readRDRAM(framebuffer->addressStart + rowBytes * first, bytes.data(), uint32_t(bytes.size()));
                        // The bytes read are kept in fbStorage under this pair's index.
                        work.fbStorage.store(p, framebuffer->addressStart + rowBytes * first, bytes.data(),
                                             uint32_t(bytes.size()));
                        const FramebufferChange* change = framebuffer->readChangeFromBytes(
                            worker, work.fbChangePool, type, fmt, bytes.data(), first, rows, library);
                        target->copyFromChanges(worker, change, framebuffer->width, rows, first, library);
                        framebuffer->loadedHeight = framebuffer->height;
                    }
                };
                loadContents(t.color, t.colorTarget, pair.colorChanged != 0, FramebufferType::Color, pair.colorFmt);
                if (t.depth != nullptr) {
                    // Depth always loads as format 5.
                    loadContents(t.depth, t.depthTarget, pair.depthChanged != 0, FramebufferType::Depth, 5);
                }
                // Recorded after the loads so the pair draws over the contents brought in from
                // RAM.
                framebufferRenderer->recordFramebuffer(worker, framebufferIndex++);
                const uint64_t timestamp = framebufferManager.nextWriteTimestamp();
                t.color->lastWriteRect.merge(pair.drawColorRect);
                t.color->lastWriteType = FramebufferType::Color;
                t.color->lastWriteTimestamp = timestamp;
                // Depth write tracking is updated when the pair writes depth, or when depth was
                // already last written as depth.
                if (t.depth != nullptr && (pair.depthWrite || t.depth->lastWriteType == FramebufferType::Depth)) {
                    t.depth->lastWriteRect.merge(pair.drawDepthRect);
                    t.depth->lastWriteType = FramebufferType::Depth;
                    t.depth->lastWriteTimestamp = timestamp;
                }
                // Copies the target's first t.height rows into the framebuffer's native image,
                // which the write-back to RAM reads after the GPU wait.
                t.color->copyRenderTargetToNative(worker, t.colorTarget, t.color->width, 0, t.height, pair.colorFmt,
                                                  library);
                if (t.depth != nullptr) {
                    t.depth->copyRenderTargetToNative(worker, t.depthTarget, t.depth->width, 0, t.height, 5, library);
                }
            }
            framebufferManager.recordOperations(worker, work.fbChangePool, &work.fbStorage, library, cache,
                                                pair.endFbOperations, renderTargets, p, workloadId);
        }
        // The CPU blocks until the batch's GPU work is done, so the native images are complete
        // before they are copied to RAM.
        worker->commandList->end();
        framebufferRenderer->waitForUploaders();
        worker->execute();
        worker->wait();

        // The rendered rows into console RAM, the task's copy and live RAM alike.
        for (uint32_t p = batchFirst; p < end; ++p) {
            PairTargets& t = targets[p];
            if (!t.active) {
                continue;
            }
            for (Framebuffer* framebuffer : {t.color, t.depth}) {
                if (framebuffer == nullptr) {
                    continue;
                }
                // Writes no more rows than the framebuffer has or the pair drew.
                const uint32_t rows = std::min(framebuffer->height, t.height);
                // Framebuffers starting beyond rdramSize are not written back.
                if (framebuffer->addressStart < rdramSize) {
                    framebuffer->copyNativeToRAM(RDRAM + framebuffer->addressStart, framebuffer->width, 0, rows);
                    // Live RAM gets the same rows when it is a separate buffer from RDRAM.
                    if (liveRDRAM != nullptr && liveRDRAM != RDRAM) {
                        framebuffer->copyNativeToRAM(liveRDRAM + framebuffer->addressStart, framebuffer->width, 0, rows);
                    }
                }
            }
        }
        batchFirst = end;
    };

    // 6-7: pairs that need what an earlier pair drew start a new batch.
    const bool copyWithGPU = emulatorConfig().framebufferCopyWithGPU;
    // With GPU copies off, every pair after the first is marked changed, so each pair draws in its
    // own batch.
    for (uint32_t p = 0; p < work.fbPairCount; ++p) {
        FramebufferPair& pair = work.fbPairs[p];
        if (!copyWithGPU) {
            pair.framebufferChanged = p != 0;
        }
        // A pair that needs an earlier pair's result closes the batch before it; the check on
        // batchFirst keeps a batch from being empty.
        if (pair.framebufferChanged && p > batchFirst) {
            drawBatch(p);
            beginBatch();
        }
        // Runs after any split, so this pair's tiles advance the cursor for the batch that draws
        // it.
        fullSyncFramebufferPairTiles(work, pair, loadCursor, tileCursor);
    }
    // The last batch always runs, so a frame with no pairs still executes its first-batch setup.
    drawBatch(work.fbPairCount);

    // 8: the eviction runs in the frame end after this; the RAM check looks for CPU changes next.
    cache->decrementLock();
    // Hashes are taken after every batch has written to RDRAM, and ramCheckPending asks for the
    // check that looks for CPU changes next.
    framebufferManager.hashTracking(RDRAM);
    framebufferRenderer->advanceFrame(false);
    ramCheckPending = true;
}

} // namespace Zentro
