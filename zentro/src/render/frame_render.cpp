// One output frame on the render thread: the interpolation processors at the frame's weights,
// the RSP and world vertex passes, the render targets of every framebuffer pair sized to the
// output scale and brought up to date, and the pairs drawn by the framebuffer renderer in one
// command list. Interpolated frames go into an extra target in place of the presented one.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zentro/base/profiling_timer.h"
#include "zentro/base/render_worker.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/render/framebuffer_renderer.h"
#include "zentro/render/game_frame.h"
#include "zentro/render/interpolation_processors.h"
#include "zentro/render/rsp_processor.h"
#include "zentro/render/workload_queue.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro {

namespace {

// What the three passes over the pairs need of one pair.
struct PairSetup {
    // Only pairs with a non-empty color draw rect are drawable. Other pairs still have their
    // operations recorded and their game calls counted toward the call limit.
    bool drawable = false;
    Framebuffer* color = nullptr;
    Framebuffer* depth = nullptr;
    RenderTarget* colorTarget = nullptr;
    RenderTarget* depthTarget = nullptr;
    // For a pair without a depth framebuffer, depthKey names address 0, the pair's width and siz
    // 2, matching the shared dummy depth target.
    RenderTargetKey colorKey;
    RenderTargetKey depthKey;
    // Starts as the configured resolution scale. It is halved for tall pairs, then replaced by
    // computeFixedResolutionScale before the sizes are derived.
    hlslpp::float2 scale{1.0f, 1.0f};
    uint32_t downsample = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    // Scaled size from computeScaledSize. Targets grow to at least this, and it is passed to the
    // renderer as the target size.
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
    // Horizontal misalignment from computeScaledSize. It is stored on the drawing target and sent
    // as horizontalMisalignment.
    uint32_t misalignX = 0;
};

} // namespace

// Renders every workload of the current game frame. It interpolates against the previous game
// frame, then runs three passes over each workload's framebuffer pairs. The first sizes the
// targets, the second registers GPU framebuffers, and the third loads contents and records draws.
// It then executes the command list and waits for the GPU before the next workload.
void WorkloadQueue::threadRenderFrame(const FrameDraw& draw) {
    SharedQueueResources& shared = *ext.sharedQueueResources;
    RenderWorker* worker = ext.workloadGraphicsWorker;
    const ShaderLibrary* library = ext.shaderLibrary;
    const WorkloadConfiguration& c = *draw.configuration;
    GameFrame& current = *gameFrames[curGameFrameIndex];
    const GameFrame& previous = *gameFrames[prevGameFrameIndex];
    RenderTargetManager& targets = shared.renderTargetManager;
    FramebufferManager& framebuffers = shared.framebufferManager;

    // Held for the whole frame, including the GPU wait, so targets and the present override cannot
    // change while commands that use them are recorded or run.
    std::lock_guard targetLock(shared.targetMutex);
    // The frame's records stay put from its discards to its last recording.
    const FramebufferManager::Turn tableTurn(framebuffers);
    renderTimer.start();
    // Decides how an interpolated frame reaches the extra target. Without multisampling it is
    // drawn there through an override; with multisampling it is resolved there after the presented
    // pair is drawn.
    const bool multisampled = targets.multisampling.sampleCount > 1;

    InterpolationParams params;
    params.worker = worker;
    params.queue = this;
    params.curFrame = &current;
    params.prevFrame = &previous;
    params.curWeight = draw.curWeight;
    params.prevWeight = draw.prevWeight;
    params.aspectRatioScale = c.aspectRatioScale;
    // Projections are processed when the aspect scale differs from 1 by more than 1e-6, when the
    // previous frame matched, or when the debugger camera is on. For example, a scale of 1.333
    // runs them, while 1.0 with an unmatched previous frame and no debugger camera skips them.
    const bool projections = std::fabs(c.aspectRatioScale - 1.0f) > 0.000001f || previous.matched ||
                             current.isDebuggerCameraEnabled(*this);
    const bool transforms = previous.matched;
    // Each condition here is tested again when the uploaders list is built, so recordSetup copies
    // exactly the uploads submitted here.
    if (projections) {
        projectionProcessor->process(params);
        projectionProcessor->upload(params);
    }
    if (transforms) {
        transformProcessor->process(params);
        transformProcessor->upload(params);
    }
    if (draw.tilesMoved) {
        tileProcessor->process(params);
        tileProcessor->upload(params);
    }
    if (draw.lookAtsMatched) {
        lookAtProcessor->process(params);
        lookAtProcessor->upload(params);
    }

    framebuffers.resetTracking();
    // The override is only installed when the extra target is drawn into directly; the
    // multisampled path leaves the presented target alone and resolves afterwards.
    const bool overridden = !multisampled && draw.frameTarget != nullptr;
    if (overridden) {
        // Every draw into the presented framebuffer goes to the extra target for this frame.
        targets.setOverride(draw.presentKey, draw.frameTarget);
    }

    // These vectors are thread_local so their capacity survives across frames. Each one is cleared
    // or reassigned per workload before use.
    thread_local std::vector<RenderTarget*> resizedTargets;
    thread_local std::vector<std::pair<RenderTarget*, RenderTarget*>> colorDepthPairs;
    thread_local std::vector<PairSetup> pairs;
    thread_local std::vector<BufferUploader*> uploaders;
    for (uint32_t workloadIndex : current.workloads) {
        Workload& work = workloads[workloadIndex];
        work.resetRSPOutputBuffers();
        rspProcessor->process({worker, &work.drawData, &work.drawBuffers, &work.outputBuffers, draw.prevWeight,
                               draw.curWeight});
        // The world vertex pass runs under the same condition that passes vertexProcessor to
        // recordSetup below, so its compute work is only recorded when it was processed.
        if (previous.matched) {
            work.resetWorldOutputBuffers();
            vertexProcessor->process({worker, &work.drawData, &work.drawBuffers, &work.outputBuffers, draw.curWeight,
                                      draw.prevWeight});
        }
        resizedTargets.clear();
        colorDepthPairs.clear();

        const DebuggerRenderer& dr = work.debuggerRenderer;
        // A non-negative debugger framebuffer index k limits the passes to pairs 0..k. For
        // example, index 2 with 5 pairs gives 3; a negative index yields UINT32_MAX, so
        // fbPairCount stands.
        const uint32_t pairCount =
            std::min(work.fbPairCount, dr.framebufferIndex >= 0 ? uint32_t(dr.framebufferIndex) + 1 : UINT32_MAX);
        // The framebuffers the interpreter's RAM check discarded go before any pair takes its
        // framebuffers, so every framebuffer a pair holds lives to the end of the frame (a pair
        // that draws into a discarded one gets a fresh record that loads the RAM snapshot).
        // Mended: the discards used to follow the first pass, which left a pair drawing into a
        // framebuffer discarded in the same frame holding a destroyed record and its native
        // target, read and written as the frame was recorded.
        for (uint32_t p = 0; p < pairCount; p++) {
            framebuffers.performDiscards(work.fbPairs[p].framebufferDiscards);
        }
        // Resets every setup to defaults, so stale pointers from an earlier workload never reach
        // the later passes.
        pairs.assign(pairCount, PairSetup{});
        // Only enlarges a target, since each dimension is the maximum of the current and requested
        // size. For example, 640x480 asked for 320x720 becomes 640x720. Targets whose resize
        // reports a change are collected so their GPU framebuffers are rebuilt.
        auto growTo = [&](RenderTarget* target, uint32_t width, uint32_t height) {
            if (target->resize(worker, std::max(target->width, width), std::max(target->height, height))) {
                resizedTargets.push_back(target);
                return true;
            }
            return false;
        };

        // First pass: framebuffers, targets and sizes of every pair that draws.
        for (uint32_t p = 0; p < pairCount; p++) {
            const FramebufferPair& pair = work.fbPairs[p];
            PairSetup& s = pairs[p];
            // Scale and downsample are filled even for pairs that are then skipped as not
            // drawable.
            s.scale = c.resolutionScale;
            s.downsample = c.downsampleMultiplier;
            if (pair.drawColorRect.isEmpty()) {
                continue;
            }
            s.drawable = true;
            s.width = pair.colorWidth;
            s.height = uint32_t(std::max(0, pair.drawColorRect.bottom(true)));
            // Tall framebuffers (an interlaced or high-resolution picture) need less scale.
            const uint32_t threshold = work.viSize.y != 0 ? work.viSize.y * 3 / 2 : 360;
            if (s.height >= threshold && s.scale.y >= 2.0f) {
                s.scale = hlslpp::float2(std::max(float(s.scale.x) * 0.5f, 1.0f), std::max(float(s.scale.y) * 0.5f, 1.0f));
                s.downsample = std::max(s.downsample / 2, 1u);
            }
            // With bit 0 of depthClearFlags set, the color address is fetched as a depth
            // framebuffer and no color framebuffer is taken, so s.color stays null.
            const bool colorIsDepth = (pair.depthClearFlags & 1) != 0;
            if (pair.depthRead || pair.depthWrite || colorIsDepth) {
                const uint32_t depthAddress = colorIsDepth ? pair.colorAddress : pair.depthAddress;
                s.depth = framebuffers.get(depthAddress, 2, s.width, s.height);
                s.depth->usedAsDepth = true;
            }
            if (!colorIsDepth) {
                s.color = framebuffers.get(pair.colorAddress, pair.colorSiz, s.width, s.height);
            }
            if (s.color != nullptr) {
                s.colorKey = RenderTargetKey(s.color->addressStart, s.color->width, s.color->siz, FramebufferType::Color);
                s.colorTarget = targets.get(s.colorKey);
            }
            if (s.depth != nullptr) {
                s.depthKey = RenderTargetKey(s.depth->addressStart, s.depth->width, s.depth->siz, FramebufferType::Depth);
                s.depthTarget = targets.get(s.depthKey);
            }
            // The fixed scale replaces the adjusted one before the scaled size and misalignment
            // are computed from it.
            s.scale = RenderTarget::computeFixedResolutionScale(s.width, s.scale);
            RenderTarget::computeScaledSize(s.width, s.height, s.scale, s.targetWidth, s.targetHeight, s.misalignX);
            // At least one target exists here: the color target when bit 0 is clear, otherwise the
            // depth target.
            RenderTarget* drawing = s.colorTarget != nullptr ? s.colorTarget : s.depthTarget;
            drawing->resolutionScale = s.scale;
            drawing->downsampleMultiplier = s.downsample;
            drawing->misalignX = s.misalignX;
            // The inverse misalignment is the rounded vertical scale minus misalignX. For example,
            // scale.y 3.0 with misalignX 1 gives 2; it is 0 when there is no misalignment.
            drawing->invMisalignX = s.misalignX != 0 ? uint32_t(std::lround(s.scale.y)) - s.misalignX : 0;

            if (s.color != nullptr) {
                s.color->nativeTarget.resetBufferHistory();
                // A grown target has lost its contents, so loadedHeight 0 makes the third pass
                // reload every row from RAM.
                if (growTo(s.colorTarget, s.targetWidth, s.targetHeight)) {
                    s.color->loadedHeight = 0;
                }
            }
            if (s.depth != nullptr) {
                s.depth->nativeTarget.resetBufferHistory();
                if (growTo(s.depthTarget, s.targetWidth, s.targetHeight)) {
                    s.depth->loadedHeight = 0;
                }
                // Color and depth targets are remembered as a couple so the depth target can later
                // grow to the color target's full size.
                if (s.colorTarget != nullptr) {
                    colorDepthPairs.emplace_back(s.colorTarget, s.depthTarget);
                }
            } else {
                // One dummy depth target is created on first need and shared by every pair without
                // a depth framebuffer. Afterwards it only ever grows.
                if (dummyDepthTarget == nullptr) {
                    dummyDepthTarget = std::make_unique<RenderTarget>(0, FramebufferType::Depth, targets.multisampling,
                                                                      targets.usesHDR);
                    dummyDepthTarget->setupDepth(worker, s.targetWidth, s.targetHeight);
                } else {
                    growTo(dummyDepthTarget.get(), s.targetWidth, s.targetHeight);
                }
                s.depthTarget = dummyDepthTarget.get();
                s.depthKey = RenderTargetKey(0, s.width, 2, FramebufferType::Depth);
                if (s.colorTarget != nullptr) {
                    colorDepthPairs.emplace_back(s.colorTarget, dummyDepthTarget.get());
                }
            }
            // Both operation lists get the resized-targets list, so targets they resize also lose
            // their GPU framebuffers below.
            framebuffers.setupOperations(worker, pair.startFbOperations, s.scale, targets, &resizedTargets);
            framebuffers.setupOperations(worker, pair.endFbOperations, s.scale, targets, &resizedTargets);
        }
        // A color target may already be larger than this pair needs. For example, a color target
        // of 1280x960 grows its 640x480 depth partner to 1280x960, keeping the two attachable
        // together.
        for (const auto& [colorTarget, depthTarget] : colorDepthPairs) {
            growTo(depthTarget, colorTarget->width, colorTarget->height);
        }
        // GPU framebuffers built over resized targets are destroyed here, so
        // renderFramebufferManager->get in the second pass creates new ones at the new size.
        for (RenderTarget* target : resizedTargets) {
            renderFramebufferManager->destroyAllWithRenderTarget(target);
        }

        // The debugger's global draw call index k limits drawing to the first k+1 game calls;
        // otherwise every call of the workload is drawn.
        const uint32_t callLimit = dr.globalDrawCallIndex >= 0 ? uint32_t(dr.globalDrawCallIndex) + 1 : work.gameCallCount;
        // The cache stays locked until after the GPU wait below, so textures it hands to tiles and
        // descriptor sets outlive the GPU work.
        ext.textureCache->incrementLock();
        // The renderer snapshots the texture map before createGPUTiles takes extra slots for tile
        // copies.
        framebufferRenderer->updateTextureCache(ext.textureCache);
        fbChangePool.reset();
        framebuffers.resetOperations();
        framebufferRenderer->interpolationWeight = draw.curWeight;
        framebufferRenderer->resetFramebuffers(worker, ubershadersVisible.load(), work.ditherNoiseStrength,
                                               targets.multisampling);

        // Second pass: each drawable pair's GPU framebuffer and its share of the call limit.
        uint32_t callsBefore = 0;
        // callsBefore also counts non-drawable pairs, so the limit applies to the workload's calls
        // in order. For example, a limit of 10 with pairs of 6 and 8 calls draws 6, then min(4, 8)
        // = 4, then 0 for any later pair.
        for (uint32_t p = 0; p < pairCount; p++) {
            const FramebufferPair& pair = work.fbPairs[p];
            PairSetup& s = pairs[p];
            if (s.drawable) {
                RenderTarget* colorTarget = s.colorTarget;
                RenderFramebufferKey key{s.colorKey, s.depthKey,
                                         colorTarget != nullptr && colorTarget == draw.frameTarget ? draw.frameTargetNumber : 0};
                FramebufferRenderer::DrawParams drawParams;
                drawParams.worker = worker;
                drawParams.framebufferStorage = renderFramebufferManager->get(key, colorTarget, s.depthTarget);
                drawParams.workload = &work;
                drawParams.fbPairIndex = p;
                drawParams.fbWidth = s.width;
                drawParams.targetWidth = s.targetWidth;
                drawParams.targetHeight = s.targetHeight;
                drawParams.rasterShaderCache = ext.rasterShaderCache;
                drawParams.resolutionScale = s.scale;
                drawParams.aspectRatioSource = c.aspectRatioSource;
                drawParams.aspectRatioTarget = c.aspectRatioTarget;
                drawParams.extAspectPercentage = c.extAspectPercentage;
                drawParams.horizontalMisalignment = float(s.misalignX);
                drawParams.presetScene = &current.presetScene;
                drawParams.frameIndex = work.frameIndex;
                drawParams.deltaTimeMs = draw.deltaTime * 1000.0f;
                drawParams.ubershadersOnly = ubershadersOnly.load();
                drawParams.postBlendNoise = c.emulatorSwitches[0] != 0;
                drawParams.postBlendNoiseNegative = c.emulatorSwitches[1] != 0;
                const uint32_t left = callLimit > callsBefore ? callLimit - callsBefore : 0;
                drawParams.maxGameCallCount = std::min(left, pair.gameCallCount);
                framebufferRenderer->addFramebuffer(drawParams);
            }
            callsBefore += pair.gameCallCount;
        }

        uploaders.clear();
        const auto tileCount = uint32_t(work.drawData.gpuTiles.size());
        if (tileCount != 0) {
            framebufferRenderer->createGPUTiles(work.drawData.callTiles.data(), tileCount, work.drawData.gpuTiles.data(),
                                                &framebuffers, ext.textureCache, work.frameIndex);
            // The tiles filled by createGPUTiles are uploaded through the third workload uploader,
            // which is then added to the list recordSetup copies from.
            ext.workloadUploaders[2]->submit(
                worker, {BufferUploader::Upload{work.drawData.gpuTiles.data(), 0, tileCount, sizeof(interop::GPUTile),
                                                brevin::RenderBufferUsage::STORAGE, {},
                                                &work.drawBuffers.pairs[DrawBuffers::GPUTiles]}});
            uploaders.push_back(ext.workloadUploaders[2]);
        }
        if (draw.velocitiesUploaded) uploaders.push_back(ext.workloadUploaders[1]);
        if (projections) uploaders.push_back(projectionProcessor->getUploader());
        if (transforms) uploaders.push_back(transformProcessor->getUploader());
        if (draw.tilesMoved) uploaders.push_back(tileProcessor->getUploader());
        if (draw.lookAtsMatched) uploaders.push_back(lookAtProcessor->getUploader());

        // Held through recording, execution and the wait, because the worker's single command list
        // is reused.
        std::lock_guard workerLock(workerMutex);
        brevin::RenderCommandList* list = worker->commandList.get();
        list->begin();
        // Timestamps 0 and 1 bracket all recorded work; their difference divided by 1,000,000 is
        // logged to gpuTimer.
        list->resetQueryPool(timestampPool.get(), 0, 2);
        list->writeTimestamp(timestampPool.get(), 0);
        // Uploads render indices and frame parameters and binds the descriptor sets before
        // recordSetup records the copies.
        framebufferRenderer->endFramebuffers(worker, &work.drawBuffers, &work.outputBuffers, false);
        framebufferRenderer->recordSetup(worker, uploaders, rspProcessor.get(),
                                         previous.matched ? vertexProcessor.get() : nullptr, &work.outputBuffers, false);

        // Third pass: operations, contents and drawing, pair by pair.
        uint32_t drawnPairs = 0;
        for (uint32_t p = 0; p < pairCount; p++) {
            const FramebufferPair& pair = work.fbPairs[p];
            PairSetup& s = pairs[p];
            // Start operations are recorded for every pair, drawable or not, in pair order.
            framebuffers.recordOperations(worker, work.fbChangePool, &work.fbStorage, library, ext.textureCache,
                                          pair.startFbOperations, targets, p, work.frameIndex);
            if (s.drawable) {
                auto bringUpToDate = [&](Framebuffer* framebuffer, RenderTarget* target, FramebufferType type,
                                         bool changed, uint8_t fmt) {
                    // When the last write was of the other type, its written rect is copied from
                    // the target of the other type before loading, and that write is then dropped.
                    if (framebuffer->isLastWriteDifferent(type)) {
                        const FramebufferType other =
                            type == FramebufferType::Color ? FramebufferType::Depth : FramebufferType::Color;
                        RenderTarget* source = targets.get(
                            RenderTargetKey(framebuffer->addressStart, framebuffer->width, framebuffer->siz, other));
                        if (!source->isEmpty()) {
                            const FixedRect& r = framebuffer->lastWriteRect;
                            target->copyFromTarget(worker, source, r.left(false), r.top(false),
                                                   uint32_t(std::max(0, r.width(false, true))),
                                                   uint32_t(std::max(0, r.height(false, true))), library);
                        }
                        framebuffer->discardLastWrite();
                    }
                    // A change means the target's contents are stale, so the target is cleared and
                    // loadedHeight set to 0 to force a full reload below.
                    if (changed) {
                        // The CPU wrote the RAM since the GPU did.
                        framebuffer->discardLastWrite();
                        if (type == FramebufferType::Color) {
                            target->clearColorTarget(worker);
                        } else {
                            target->clearDepthTarget(worker);
                        }
                        framebuffer->loadedHeight = 0;
                    }
                    // Only rows not yet loaded are read. For example, loadedHeight 120 with height
                    // 240 reads rows 120..239, which is 120 rows, and then sets loadedHeight to
                    // 240.
                    if (framebuffer->loadedHeight < s.height) {
                        const uint32_t first = framebuffer->loadedHeight;
                        const uint32_t rows = s.height - first;
                        FramebufferChange* change = framebuffer->readChangeFromStorage(
                            worker, work.fbStorage, fbChangePool, type, fmt, p, first, rows, library);
                        if (change != nullptr) {
                            target->copyFromChanges(worker, change, framebuffer->width, rows, first, library);
                        }
                        framebuffer->loadedHeight = s.height;
                    }
                };
                if (s.color != nullptr) {
                    bringUpToDate(s.color, s.colorTarget, FramebufferType::Color, pair.colorChanged != 0, pair.colorFmt);
                }
                if (s.depth != nullptr) {
                    bringUpToDate(s.depth, s.depthTarget, FramebufferType::Depth, pair.depthChanged != 0, 5);
                }
                // drawnPairs counts only drawable pairs, in the same order as addFramebuffer was
                // called in the second pass, so index k picks the k-th registered framebuffer.
                framebufferRenderer->recordFramebuffer(worker, drawnPairs++);
                // The resolve follows the presented pair's draws, so the extra target holds that
                // pair's finished picture.
                if (multisampled && draw.frameTarget != nullptr && int(p) == draw.presentPairIndex &&
                    s.colorTarget != nullptr) {
                    // With multisampling, interpolated frames are resolved into the extra target.
                    draw.frameTarget->resize(worker, s.colorTarget->width, s.colorTarget->height);
                    draw.frameTarget->resolveFromTarget(worker, s.colorTarget, library);
                }
                // One timestamp is shared by the pair's color and depth writes.
                const uint64_t timestamp = framebuffers.nextWriteTimestamp();
                if (s.color != nullptr) {
                    // Scaled draw rects accumulate in lastWriteRect. A later pair reading this
                    // framebuffer as the other type copies that region.
                    s.color->lastWriteRect.merge(pair.drawColorRect.scaled(s.scale.x, s.scale.y));
                    s.color->lastWriteType = FramebufferType::Color;
                    s.color->lastWriteFmt = pair.colorFmt;
                    s.color->lastWriteTimestamp = timestamp;
                }
                // A depth framebuffer only records a write when the pair writes depth; reading it
                // alone leaves its last-write state as it was.
                if (s.depth != nullptr && pair.depthWrite) {
                    s.depth->lastWriteRect.merge(pair.drawDepthRect.scaled(s.scale.x, s.scale.y));
                    s.depth->lastWriteType = FramebufferType::Depth;
                    s.depth->lastWriteFmt = 5;
                    s.depth->lastWriteTimestamp = timestamp;
                }
            }
            framebuffers.recordOperations(worker, work.fbChangePool, &work.fbStorage, library, ext.textureCache,
                                          pair.endFbOperations, targets, p, work.frameIndex);
        }
        list->writeTimestamp(timestampPool.get(), 1);
        list->end();
        // The uploads are waited for before the command list that copies from them is executed.
        framebufferRenderer->waitForUploaders();
        worker->execute();
        // Waiting for the GPU keeps the texture cache locked and the timestamps readable until the
        // work has finished.
        worker->wait();
        timestampPool->queryResults();
        const uint64_t* stamps = timestampPool->getResults();
        gpuTimer.log(double(stamps[1] - stamps[0]) / 1000000.0);
        ext.textureCache->decrementLock();
    }

    // The override is removed only after every workload, since each one may draw into the
    // presented framebuffer.
    if (overridden) {
        targets.removeOverride(draw.presentKey);
    }
    // The frame count this advances is sent with the next frame's parameters.
    framebufferRenderer->advanceFrame(false);
    renderTimer.end();
    renderTimer.log();
    renderTimer.reset();
}

} // namespace Zentro
