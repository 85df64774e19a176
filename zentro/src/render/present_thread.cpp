// The present thread ("Zentro Present"): takes each screen update from the ring, performs the
// framebuffer operations recorded with it, finds the render target that holds what the video
// interface shows (or the RAM bytes when nothing was rendered there), and draws it through the
// video-interface renderer onto the swap chain, followed by the interpolated frames the render
// thread drew for the same game frame, paced to the target rate.
#include <algorithm>

#include "signalstack/signal_stack.h"
#include "zentro/base/render_worker.h"
#include "zentro/base/thread.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/workload_queue.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {

namespace {

// Waits for the GPU work of the worker's queue: nothing submitted before is still running.
void drainWorker(RenderWorker* worker) {
    // An empty list is recorded and executed so that the following wait has a submission of its
    // own, queued behind all earlier work.
    worker->commandList->begin();
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

} // namespace

void PresentQueue::setup(const External& external) {
    ext = external;
    viRenderer = std::make_unique<VIRenderer>();
    // running is set before the thread starts, so its loop cannot see false and exit at once.
    running.store(true, std::memory_order_release);
    presentThread = std::thread(&PresentQueue::threadLoop, this);
}

void PresentQueue::shutdown() {
    // stop wakes the thread out of threadNextPresent so that the join can finish.
    stop();
    if (presentThread.joinable()) {
        presentThread.join();
    }
    // Its device objects go with the thread, so an owner may destroy the device before the queue.
    // The last present may still wait on a release semaphore; no fence follows a present.
    if (ext.presentGraphicsWorker != nullptr && ext.presentGraphicsWorker->commandQueue != nullptr) {
        ext.presentGraphicsWorker->commandQueue->waitForIdle();
    }
    swapChainFramebuffers.clear();
    releaseSemaphores.clear();
    acquireSemaphore.reset();
    viRenderer.reset();
    {
        std::lock_guard lock(presentIdMutex);
    }
    presentIdCondition.notify_all();
}

void PresentQueue::threadLoop() {
    quorix::signal_stack::prepare_this_thread();
    Thread::setCurrentThreadName("Zentro Present");
    SharedQueueResources& shared = *ext.sharedQueueResources;
    brevin::RenderSwapChain* swapChain = ext.swapChain;
    acquireSemaphore = ext.device->createCommandSemaphore();
    // There is one release semaphore per swap-chain image, picked by the acquired image index. The
    // list only ever grows.
    while (releaseSemaphores.size() < swapChain->getTextureCount()) {
        releaseSemaphores.push_back(ext.device->createCommandSemaphore());
    }
    // 0xFFFFFFFF stands for an unknown rate, so std::min with a measured rate keeps the measured
    // one.
    uint32_t lastSwapChainRate = 0xFFFFFFFFu;
    const brevin::RenderDeviceFeatures& features = ext.device->getCapabilities();
    presentWaitSupported = features.presentWait;
    const bool displayTiming = features.displayTiming;
    // Starting as invalid when a resize is pending sends the first present through the resize
    // path.
    bool swapChainValid = !swapChain->needsResize();

    while (isRunning()) {
        uint32_t slot = 0;
        bool skip = false;
        if (!threadNextPresent(slot, skip)) {
            // threadNextPresent fails only once stopped, so continue falls through to the loop
            // test, which then ends the loop.
            continue;
        }
        presentTiming.taken = Timer::current();
        std::lock_guard presentLock(presentMutex);
        Present& present = presents[slot];

        bool detectRate = false;
        if (swapChain->needsResize() || !swapChainValid) {
            // The GPU is drained before resizing, and the swap-chain framebuffers are dropped
            // because they wrap the old images. threadPresent rebuilds them when it finds the list
            // empty.
            drainWorker(ext.presentGraphicsWorker);
            swapChainValid = swapChain->resize();
            swapChainFramebuffers.clear();
            if (swapChainValid) {
                const uint32_t width = swapChain->getWidth();
                const uint32_t height = swapChain->getHeight();
                {
                    std::lock_guard lock(shared.configurationMutex);
                    // The shared size and its changed flag are touched only when the size really
                    // differs.
                    if (width != shared.swapChainWidth || height != shared.swapChainHeight) {
                        shared.swapChainWidth = width;
                        shared.swapChainHeight = height;
                        shared.swapChainSizeChanged = true;
                    }
                }
                while (releaseSemaphores.size() < swapChain->getTextureCount()) {
                    releaseSemaphores.push_back(ext.device->createCommandSemaphore());
                }
            }
            // A resize always re-detects the refresh rate. Otherwise the rate is re-detected only
            // when the window-moved hook reports a move.
            detectRate = true;
        } else {
            detectRate = ext.detectWindowMoved && ext.detectWindowMoved();
        }
        uint32_t windowRate = 0xFFFFFFFFu;
        if (detectRate && ext.detectRefreshRate) {
            windowRate = ext.detectRefreshRate();
            std::lock_guard lock(shared.configurationMutex);
            // Before the display reports a rate, lastSwapChainRate is still 0xFFFFFFFF, so a
            // window rate of 144 is stored as it is.
            shared.swapChainRate = std::min(windowRate, lastSwapChainRate);
        }
        if (displayTiming) {
            uint32_t rate = swapChain->getRefreshRate();
            // A reported 0 counts as unknown. The shared rate is refreshed only when the reported
            // rate changes: a window at 144 on a display at 60 stores 60.
            if (rate == 0) {
                rate = 0xFFFFFFFFu;
            }
            if (rate != lastSwapChainRate) {
                if (windowRate == 0xFFFFFFFFu && ext.detectRefreshRate) {
                    windowRate = ext.detectRefreshRate();
                }
                std::lock_guard lock(shared.configurationMutex);
                shared.swapChainRate = std::min(windowRate, rate);
                lastSwapChainRate = rate;
            }
        }

        if (!skip) {
            // A minimised window has no images to draw into.
            skip = swapChain->isEmpty();
        }
        if (ext.workloadQueue != nullptr) {
            // Blocks on the workload queue for this present's workload id. running is checked
            // again afterwards because stop may arrive during the wait.
            ext.workloadQueue->waitForWorkloadId(present.workloadId);
        }
        presentTiming.workload = Timer::current();
        if (!isRunning()) {
            break;
        }
        if (skip) {
            // A newer present waits: this one is never drawn, and the render thread stops drawing
            // frames for it.
            skipInterpolation(shared);
            // The present id still advances for a skipped present, so callers of waitForPresentId
            // are not held for a frame that never shows.
            notifyPresentId(present);
        } else {
            threadPresent(present, swapChainValid);
        }
        if (!present.paused) {
            // For an unpaused present, the change id of the first operation goes back to
            // changePool when that operation is WriteChanges. The list is then emptied, so showing
            // this slot again through repeatLastPresent does not redo the operations. Advancing
            // the barrier then frees the slot for advanceToNextPresent.
            if (!present.framebufferOperations.empty()) {
                std::lock_guard lock(ramUploadMutex);
                const FramebufferOperation& first = present.framebufferOperations.front();
                if (first.type == FramebufferOperation::Type::WriteChanges) {
                    changePool.release(first.writeChanges.changeId);
                }
                present.framebufferOperations.clear();
            }
            threadAdvanceBarrier();
        }
    }

    // Leave the swap chain's next image acquired and ready for drawing, so destroying the swap
    // chain does not find an image the presentation engine still waits on.
    if (!swapChain->isEmpty()) {
        uint32_t index = 0;
        // A failed acquire skips this block. On success the GPU moves the image to COLOR_WRITE
        // after the acquire semaphore, and the fence wait holds the thread until that is done.
        if (swapChain->acquireTexture(acquireSemaphore.get(), &index)) {
            RenderWorker* worker = ext.presentGraphicsWorker;
            brevin::RenderCommandList* list = worker->commandList.get();
            list->begin();
            const brevin::RenderTextureBarrier barrier{swapChain->getTexture(index),
                                                       brevin::RenderTextureLayout::COLOR_WRITE};
            list->barriers(brevin::RenderBarrierStage::NONE, nullptr, 0, &barrier, 1);
            list->end();
            const brevin::RenderCommandList* lists[] = {list};
            brevin::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
            worker->commandQueue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, worker->commandFence.get());
            worker->wait();
        }
    }
}

// Hands target back with targetMutex still held and targetLocked set; the caller unlocks after the
// frame is drawn.
void PresentQueue::presentRAM(const Present& present, RenderTarget*& target, bool& targetLocked) {
    SharedQueueResources& shared = *ext.sharedQueueResources;
    RenderWorker* worker = ext.presentGraphicsWorker;
    const VI& vi = present.vi;
    const hlslpp::uint2 size = vi.fbSize();
    ramFramebufferRecord.addressStart = vi.fbAddress();
    ramFramebufferRecord.width = size.x;
    ramFramebufferRecord.height = size.y;
    ramFramebufferRecord.siz = uint8_t(vi.fbSiz());
    shared.targetMutex.lock();
    targetLocked = true;
    target = shared.renderTargetManager.get(
        RenderTargetKey(ramFramebufferRecord.addressStart, size.x, ramFramebufferRecord.siz, FramebufferType::Color));
    target->resize(worker, size.x, size.y);
    // The target is reset to the VI's size with no downsampling and scale 1, so it matches the RAM
    // image pixel for pixel.
    target->downsampleMultiplier = 1;
    target->resolutionScale = hlslpp::float2(1.0f, 1.0f);
    ramFramebufferRecord.nativeTarget.resetBufferHistory();
    // siz 3 takes 4 bytes per pixel and any other value takes 2. A 320x240 image at siz 2 needs
    // 153,600 bytes; with fewer, the target is only cleared.
    const size_t bytesPerPixel = ramFramebufferRecord.siz == 3 ? 4 : 2;
    const bool enoughBytes = present.ramFramebuffer.size() >= size_t(size.x) * size.y * bytesPerPixel;
    {
        RenderWorkerExecution execution(worker);
        target->clearColorTarget(worker);
        if (enoughBytes && size.x != 0 && size.y != 0) {
            FramebufferChange* change =
                ramFramebufferRecord.readChangeFromBytes(worker, ramChangePool, FramebufferType::Color, 0,
                                                         present.ramFramebuffer.data(), 0, size.y, ext.shaderLibrary);
            if (change != nullptr) {
                target->copyFromChanges(worker, change, size.x, size.y, 0, ext.shaderLibrary);
            }
        }
    }
    // The RAM change pool is emptied after every RAM present; its change is used only inside the
    // execution block above.
    ramChangePool.reset();
    // The VI history gains an entry only for an unpaused present whose VI differs from the newest
    // entry.
    if (!present.paused && viHistory.top().vi != vi) {
        viHistory.pushVI(vi, size.x);
    }
}

void PresentQueue::threadPresent(const Present& present, bool& swapChainValid) {
    SharedQueueResources& shared = *ext.sharedQueueResources;
    RenderWorker* worker = ext.presentGraphicsWorker;
    brevin::RenderSwapChain* swapChain = ext.swapChain;
    const bool msaa = shared.renderTargetManager.multisampling.sampleCount > 1;
    bool removeBlackBorders = false;
    uint32_t targetRate = 0;
    EnhancementConfiguration::PresentationMode presentationMode{};
    uint32_t filtering = 0;
    hlslpp::float2 resolutionScale{1.0f, 1.0f};
    uint32_t gameFrameRate = 0;
    {
        std::lock_guard lock(shared.configurationMutex);
        removeBlackBorders = shared.enhancementConfig.presentationRemoveBlackBorders;
        targetRate = shared.targetRate;
        presentationMode = shared.enhancementConfig.presentationMode;
        filtering = uint32_t(shared.userConfig.filtering);
        resolutionScale = shared.resolutionScale;
        gameFrameRate = shared.gameFrameRate;
    }
    // This is the frame record at frameRecordIndex. Its rendered, presented and finished fields
    // are waited on and set under frameMutex in the loop below.
    FrameRecord& record = shared.frameRecords[shared.frameRecordIndex];

    // The render thread's frames discard framebuffer records, add records and render targets, and
    // fill the manager's copy-region lists, all under the target lock: the operations and the
    // lookup below take it too (before the change pools' lock; see SharedQueueResources).
    // Mended: the operations ran under the change pools' lock alone, so a frame's discards could
    // erase a record they had found, and the two recordings shared the copy-region lists.
    std::unique_lock lookupLock(shared.targetMutex);
    if (!present.framebufferOperations.empty()) {
        std::lock_guard lock(ramUploadMutex);
        RenderWorkerExecution execution(worker);
        shared.framebufferManager.performOperations(worker, changePool, nullptr, ext.shaderLibrary, nullptr,
                                                    present.framebufferOperations, shared.renderTargetManager,
                                                    resolutionScale, 0, 0, nullptr);
    }

    uint32_t frames = 1;
    RenderTarget* target = nullptr;
    bool targetLocked = false;
    const VI& vi = present.vi;
    // An invisible VI leaves target null and frames at 1, so a single black frame is drawn.
    if (vi.visible()) {
        // showRAM forces the RAM path even when a framebuffer exists at the VI address.
        Framebuffer* fb = showRAM.load() ? nullptr : shared.framebufferManager.find(vi.fbAddress());
        if (fb == nullptr) {
            // The lock is dropped before presentRAM, which takes targetMutex again itself.
            lookupLock.unlock();
            // Nothing rendered lives where the video interface points: show RAM as it is, once.
            presentRAM(present, target, targetLocked);
            frames = 1;
        } else {
            Framebuffer* chosen = fb;
            if (present.showDebuggerFramebuffer) {
                Framebuffer* debugged = shared.framebufferManager.find(present.debuggerFramebufferAddress);
                if (debugged != nullptr) {
                    chosen = debugged;
                }
            }
            // Candidates come from this present or, when it lists none, from the shared fallback
            // list.
            const std::vector<uint32_t>& candidates =
                present.presentCandidates.empty() ? shared.fallbackPresentCandidates : present.presentCandidates;
            bool matched = false;
            for (uint32_t address : candidates) {
                Framebuffer* candidate = shared.framebufferManager.find(address);
                if (candidate == nullptr) {
                    continue;
                }
                // Each candidate found has its displayed flag cleared, and the flag is set again
                // only on the one that matches, so displayed marks the buffer the latest match
                // chose.
                candidate->displayed = false;
                bool matches = candidate == chosen;
                if (!matches && presentationMode == EnhancementConfiguration::PresentationMode::SkipBuffering &&
                    !present.showDebuggerFramebuffer) {
                    // A buffer the console showed recently in the same mode counts as this one.
                    for (const VIHistory::Entry& entry : viHistory.entries) {
                        if (entry.vi.fbAddress() == candidate->addressStart &&
                            entry.framebufferWidth == candidate->width && entry.vi.fbSiz() == candidate->siz &&
                            entry.vi.compatibleWith(vi)) {
                            matches = true;
                            break;
                        }
                    }
                }
                if (matches) {
                    chosen = candidate;
                    chosen->displayed = true;
                    // A match shows the whole sequence for this game frame: record.total frames.
                    frames = record.total;
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                // chosen cannot be among the candidates found above, because it would have
                // matched. Its displayed flag therefore comes from an earlier present.
                if (chosen->displayed) {
                    frames = record.total;
                } else {
                    // Kept until this frame is shown.
                    lookupLock.release();
                    targetLocked = true;
                    frames = 1;
                }
            }
            const RenderTargetKey key(chosen->addressStart, chosen->width, chosen->siz, FramebufferType::Color);
            target = shared.renderTargetManager.get(key);
            // An empty target is dropped, which leaves a black frame.
            if (target->isEmpty()) {
                target = nullptr;
            } else if (chosen->isLastWriteDifferent(FramebufferType::Color)) {
                // The last GPU write there was a depth write: show it as colour.
                RenderTarget* source = shared.renderTargetManager.get(
                    RenderTargetKey(chosen->addressStart, chosen->width, chosen->siz, chosen->lastWriteType));
                if (!source->isEmpty()) {
                    const FixedRect& rect = chosen->lastWriteRect;
                    RenderWorkerExecution execution(worker);
                    // Only lastWriteRect is copied, taken from the target keyed by the last write
                    // type.
                    target->copyFromTarget(worker, source, rect.left(false), rect.top(false), rect.width(false, true),
                                           rect.height(false, true), ext.shaderLibrary);
                }
            }
            if (!present.paused && viHistory.top().vi != vi) {
                // The history records the width of fb, the framebuffer at the VI address, even
                // when a different buffer was chosen.
                viHistory.pushVI(vi, fb->width);
            }
        }
    }
    // owns_lock is false once the lock was unlocked for the RAM path or released above.
    if (lookupLock.owns_lock()) {
        lookupLock.unlock();
    }

    if (swapChainFramebuffers.empty()) {
        // Built lazily, one framebuffer per swap-chain image, whenever a resize has cleared the
        // list.
        swapChainFramebuffers.resize(swapChain->getTextureCount());
        for (uint32_t i = 0; i < swapChainFramebuffers.size(); i++) {
            const brevin::RenderTexture* attachments[] = {swapChain->getTexture(i)};
            brevin::RenderFramebufferDesc desc;
            desc.colorAttachments = attachments;
            desc.colorAttachmentsCount = 1;
            swapChainFramebuffers[i] = ext.device->createFramebuffer(desc);
        }
    }

    // frames is 0 when record.total is 0. Nothing is drawn, but the lock is returned and the
    // present id still advances.
    if (frames < 1) {
        if (targetLocked) {
            shared.targetMutex.unlock();
        }
        notifyPresentId(present);
        return;
    }
    for (uint32_t i = 0; i < frames;) {
        RenderTarget* shown = nullptr;
        uint32_t presentedValue = 0;
        bool show = true;
        // A single frame shows target and marks the whole record presented. Without MSAA, a
        // sequence starts with target itself, with presentedValue 0, and goes on with
        // frameTargets[i - 1]. With MSAA, every frame comes from frameTargets[i]. For total 3
        // without MSAA: target, then frameTargets[0], then frameTargets[1].
        if (frames == 1) {
            shown = target;
            presentedValue = record.total;
        } else if (i == 0 && !msaa) {
            shown = target;
            presentedValue = 0;
        } else {
            const uint32_t k = msaa ? i : i - 1;
            std::unique_lock lock(shared.frameMutex);
            // Waits until the render thread has rendered frame k, finished the sequence, or
            // stopped.
            shared.frameCondition.wait(lock, [&] { return record.rendered > k || record.finished || !isRunning(); });
            if (record.rendered > k) {
                shown = shared.frameTargets[k];
                // Each frame shown here moves presented one past its previous value.
                presentedValue = record.presented + 1;
            } else {
                // The render thread ended the sequence early: nothing more to show for it.
                frames = std::min(i + 1, k);
                presentedValue = record.total;
                show = false;
            }
        }

        bool drawn = false;
        uint32_t imageIndex = 0;
        presentTiming.ready = Timer::current();
        if (show && swapChainValid) {
            // A failed acquire leaves swapChainValid false, so nothing is drawn and the next
            // present goes through a resize.
            swapChainValid = swapChain->acquireTexture(acquireSemaphore.get(), &imageIndex);
            presentTiming.acquired = Timer::current();
            // The render thread records barriers on the same targets: a target's layout must not
            // change between the recording of its list and its submission.
            std::unique_lock<std::mutex> drawLock(shared.targetMutex, std::defer_lock);
            // When this thread already holds targetMutex (RAM path or an unshown buffer), locking
            // it again would deadlock a std::mutex, so it is taken only when not held.
            if (!targetLocked) {
                drawLock.lock();
            }
            if (swapChainValid) {
                brevin::RenderTexture* image = swapChain->getTexture(imageIndex);
                brevin::RenderCommandList* list = worker->commandList.get();
                list->begin();
                const brevin::RenderTextureBarrier toWrite{image, brevin::RenderTextureLayout::COLOR_WRITE};
                list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
                VIRenderer::RenderParams params;
                brevin::RenderTexture* texture = nullptr;
                if (shown != nullptr) {
                    params.device = ext.device;
                    params.commandList = list;
                    params.swapChain = swapChain;
                    params.shaderLibrary = ext.shaderLibrary;
                    params.resolutionScale = shown->resolutionScale;
                    params.filtering = filtering;
                    params.vi = &vi;
                    params.removeBlackBorders = removeBlackBorders;
                    // A downsampled target is drawn from its reduced texture: width 1280 with
                    // multiplier 2 gives textureWidth 640.
                    if (shown->downsampleMultiplier <= 1) {
                        shown->resolveTarget(worker, ext.shaderLibrary);
                        texture = shown->getResolvedTexture();
                        params.downsampleMultiplier = 1;
                        params.textureWidth = shown->width;
                        params.textureHeight = shown->height;
                    } else {
                        const uint32_t m = shown->downsampleMultiplier;
                        shown->downsampleTarget(worker, ext.shaderLibrary);
                        texture = shown->downsampledTexture.get();
                        params.downsampleMultiplier = m;
                        params.textureWidth = shown->width / m;
                        params.textureHeight = shown->height / m;
                    }
                    params.texture = texture;
                }
                brevin::RenderFramebuffer* framebuffer = swapChainFramebuffers[imageIndex].get();
                list->setFramebuffer(framebuffer);
                // The image is cleared to opaque black first, so a frame with no texture still
                // shows black.
                list->clearColor(0, brevin::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
                if (texture != nullptr) {
                    const brevin::RenderTextureBarrier toRead{texture, brevin::RenderTextureLayout::SHADER_READ};
                    list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
                    viRenderer->render(params);
                }
                if (ext.drawHook) {
                    ext.drawHook(list, framebuffer);
                }
                // The overlay stays attached until the frame that draws it is submitted: a
                // detached inspector waits for its queue before it frees what the frame uses,
                // which covers submitted work only.
                std::unique_lock overlayLock(inspectorMutex);
                if (inspector != nullptr) {
                    inspector->draw(list);
                }
                if (ext.shownHook) {
                    ext.shownHook(list, framebuffer);
                }
                const brevin::RenderTextureBarrier toPresent{image, brevin::RenderTextureLayout::PRESENT};
                list->barriers(brevin::RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
                list->end();
                const brevin::RenderCommandList* lists[] = {list};
                brevin::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
                // The submission waits on the acquire semaphore and signals this image's release
                // semaphore, which present() waits on below.
                brevin::RenderCommandSemaphore* signals[] = {releaseSemaphores[imageIndex].get()};
                worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get());
                overlayLock.unlock();
                presentTiming.submitted = Timer::current();
                // The thread blocks on the fence until the GPU has finished, before the same
                // command list is recorded again.
                worker->wait();
                drawn = true;
                presentTiming.drawn = Timer::current();
            }
        }
        // The lock held since the lookup is let go after the first pass, so later frames of the
        // sequence draw under drawLock alone.
        if (targetLocked) {
            shared.targetMutex.unlock();
            targetLocked = false;
        }
        // presentedValue 0, the game's own target at the start of a non-MSAA sequence, leaves the
        // record as it is.
        if (presentedValue != 0) {
            {
                std::lock_guard lock(shared.frameMutex);
                record.presented = presentedValue;
            }
            shared.frameCondition.notify_all();
        }
        if (i == 0) {
            // Waiters go on as soon as the first frame of a present is on its way.
            notifyPresentId(present);
        }
        i++;
        if (drawn && swapChainValid) {
            presentTiming.deadline = Timer::TimePoint{};
            // Pacing applies only after an earlier present and when the game rate is below
            // targetRate, which also keeps targetRate above 0 for the division. A targetRate of 60
            // gives 16,666,666 ns after the previous present.
            if (lastPresentTime != Timer::TimePoint{} && gameFrameRate < targetRate) {
                const uint32_t interval = 1000000000u / targetRate;
                presentTiming.deadline = lastPresentTime + std::chrono::nanoseconds(interval);
                Timer::preciseSleepUntil(presentTiming.deadline);
            }
            if (presentWaitSupported) {
                // Where present wait is supported, the swap chain's wait runs before each present.
                swapChain->wait();
            }
            lastPresentTime = Timer::current();
            brevin::RenderCommandSemaphore* waits[] = {releaseSemaphores[imageIndex].get()};
            swapChainValid = swapChain->present(imageIndex, waits, 1);
            presentProfiler.logAndRestart();
            if (swapChainValid) {
                shared.presentedFrameCount.fetch_add(1);
                // i has already been incremented, so for frames 3 the passes report interpolated
                // as true, true, then false. A single frame is never interpolated.
                const bool interpolatedFrame = frames > 1 && i < frames;
                if (interpolatedFrame) {
                    shared.interpolatedFrameCount.fetch_add(1);
                }
                if (ext.presentedHook) {
                    ext.presentedHook(interpolatedFrame);
                }
                if (ext.presentTimingHook) {
                    // Subtracting one undoes the increment, giving this frame's 0-based place in
                    // the sequence.
                    presentTiming.sequenceIndex = i - 1;
                    presentTiming.sequenceLength = frames;
                    presentTiming.interpolated = interpolatedFrame;
                    presentTiming.issued = lastPresentTime;
                    ext.presentTimingHook(presentTiming);
                }
            }
        }
    }
    if (targetLocked) {
        shared.targetMutex.unlock();
    }
}

} // namespace Zentro
