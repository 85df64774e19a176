// The render thread ("Zentro Workload"): per workload it refreshes the frame configuration,
// decides how many output frames the game frame is shown as and at which weights, has each
// drawn, and hands progress to the present thread through the shared frame records. The idle
// thread ("Zentro Idle") keeps the GPU awake with an empty dispatch when the user asks for it.
#include <algorithm>
#include <cstring>

#include "signalstack/signal_stack.h"
#include "zentro/base/elapsed_timer.h"
#include "zentro/base/render_worker.h"
#include "zentro/base/thread.h"
#include "zentro/render/framebuffer_renderer.h"
#include "zentro/render/game_frame.h"
#include "zentro/render/interpolation_processors.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/rsp_processor.h"
#include "zentro/render/workload_queue.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {

// Builds the RSP, vertex and framebuffer machinery on the workload graphics worker and sets up the
// four per-queue processors on it. It then calls the two-argument setup with a drawer that
// forwards each FrameDraw to threadRenderFrame. The threads start only in that last call, so every
// member built here exists before the render loop can draw.
void WorkloadQueue::setup(const External& external) {
    ext = external;
    RenderWorker* worker = ext.workloadGraphicsWorker;
    rspProcessor = std::make_unique<RSPProcessor>(ext.device);
    vertexProcessor = std::make_unique<VertexProcessor>(ext.device);
    framebufferRenderer = std::make_unique<FramebufferRenderer>(worker, true, ext.graphicsAPI, ext.shaderLibrary);
    renderFramebufferManager = std::make_unique<RenderFramebufferManager>(ext.device);
    timestampPool = ext.device->createQueryPool(2);
    projectionProcessor->setup(worker);
    transformProcessor->setup(worker);
    tileProcessor->setup(worker);
    lookAtProcessor->setup(worker);
    setup(external, [this](const FrameDraw& draw) { threadRenderFrame(draw); });
}

// Drops the framebuffers owned by the manager and the dummy depth target, then lets the
// framebuffer renderer react to the new multisampling. Each pointer is checked for null, so this
// is harmless before the one-argument setup has built them.
void WorkloadQueue::updateMultisampling() {
    if (renderFramebufferManager != nullptr) {
        renderFramebufferManager->destroyAll();
    }
    dummyDepthTarget.reset();
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->updateMultisampling();
    }
}

// Sets running before either thread is created, so neither loop sees isRunning() false and exits
// at once.
void WorkloadQueue::setup(const External& external, FrameDrawer drawer) {
    ext = external;
    frameDrawer = std::move(drawer);
    running.store(true, std::memory_order_release);
    renderThread = std::thread(&WorkloadQueue::renderThreadLoop, this);
    idleThread = std::thread(&WorkloadQueue::idleThreadLoop, this);
}

// Locking and releasing idleMutex between stop() and notify_all means the idle thread is either
// before its predicate check or already waiting, so the wake-up is not lost.
void WorkloadQueue::shutdown() {
    stop();
    {
        std::lock_guard lock(idleMutex);
    }
    idleCondition.notify_all();
    if (renderThread.joinable()) {
        renderThread.join();
    }
    if (idleThread.joinable()) {
        idleThread.join();
    }
    // Once both threads are joined, waiters on idCondition and frameCondition are woken. The frame
    // targets are then cleared, with the shared raw-pointer list emptied before the owned targets
    // it points into are freed.
    idCondition.notify_all();
    if (ext.sharedQueueResources != nullptr) {
        ext.sharedQueueResources->frameCondition.notify_all();
        ext.sharedQueueResources->frameTargets.clear();
    }
    ownedFrameTargets.clear();
}

// Runs after a workload is drawn. A pending new user config stays flagged through
// threadConfigurationUpdate, which uses that flag to push idleWorkActive, and is marked validated
// only here.
void WorkloadQueue::threadConfigurationValidate() {
    SharedQueueResources& shared = *ext.sharedQueueResources;
    std::lock_guard lock(shared.configurationMutex);
    if (shared.newUserConfig) {
        shared.newUserConfig = false;
        shared.userConfigValidated = true;
    }
}

// Under configurationMutex, turns the user configuration and swap-chain state into the workload's
// aspect, resolution and rate settings. It writes them into c and publishes resolutionScale and
// targetRate back to the shared resources. It also consumes the swap-chain-size-changed flag, so
// only one workload reacts to each change.
void WorkloadQueue::threadConfigurationUpdate(hlslpp::uint2 viSize, WorkloadConfiguration& c) {
    SharedQueueResources& shared = *ext.sharedQueueResources;
    std::unique_lock configurationLock(shared.configurationMutex);
    const UserConfiguration& user = shared.userConfig;
    const bool sizeChanged = shared.swapChainSizeChanged;
    shared.swapChainSizeChanged = false;

    const uint32_t viWidth = viSize.x;
    const uint32_t viHeight = viSize.y;
    // Used when the VI height is 0: a 4:3 source and a 240-line base.
    float source = 4.0f / 3.0f;
    uint32_t integerBase = 240;
    if (viHeight != 0) {
        source = float(viWidth) / float(viHeight);
        // Very short pictures would otherwise ask for absurd multipliers.
        integerBase = std::max(viHeight, 60u);
    }
    const uint32_t width = shared.swapChainWidth;
    const uint32_t height = shared.swapChainHeight;
    // Zero swap-chain sizes mean the window is not known yet; modes that depend on it fall back.
    const bool windowKnown = width != 0 && height != 0;

    float target = source;
    switch (user.aspectRatio) {
    case UserConfiguration::AspectRatio::Expand:
        // Never narrower than the source. A 1920x1080 window with a 320x240 picture gives
        // max(1.778, 1.333) = 1.778.
        target = windowKnown ? std::max(float(width) / float(height), source) : source;
        break;
    case UserConfiguration::AspectRatio::Manual:
        target = float(user.aspectTarget);
        break;
    case UserConfiguration::AspectRatio::Original:
        break;
    }

    // The fraction of the widening from source to target that goes to the extended area. Manual
    // example: source 4/3, target 7/3, extAspectTarget 1.778 gives e = 0.444, d = 1.0 and 0.444.
    // It stays 0 unless both the extended target and the target are wider than the source.
    float extPercentage = 0.0f;
    if (user.extAspectRatio == UserConfiguration::AspectRatio::Expand) {
        extPercentage = 1.0f;
    } else if (user.extAspectRatio == UserConfiguration::AspectRatio::Manual && windowKnown) {
        const float e = float(user.extAspectTarget) - source;
        const float d = target - source;
        if (e > 0.0f && d > 0.0f) {
            extPercentage = std::clamp(e / d, 0.0f, 1.0f);
        }
    }

    float multiplier = 1.0f;
    switch (user.resolution) {
    case UserConfiguration::Resolution::WindowIntegerScale:
        // The smallest whole number of picture heights that covers the window.
        multiplier = height != 0 ? float(std::max((height + integerBase - 1) / integerBase, 1u)) : 1.0f;
        break;
    case UserConfiguration::Resolution::Manual:
        multiplier = float(user.resolutionMultiplier);
        break;
    case UserConfiguration::Resolution::Original:
        break;
    }

    c.aspectRatioSource = source;
    c.aspectRatioTarget = target;
    c.extAspectPercentage = extPercentage;
    c.aspectRatioScale = target / source;
    // The width is scaled by the aspect widening as well. A target of 1.778 over 1.333 gives
    // 1.333, so a multiplier of 5 yields (6.667, 5).
    c.resolutionScale = hlslpp::float2(c.aspectRatioScale * multiplier, multiplier);
    c.downsampleMultiplier = uint32_t(user.downsampleMultiplier);
    shared.resolutionScale = c.resolutionScale;

    // A target rate of 0 (Original mode, or Display mode before the swap-chain rate is known)
    // disables interpolation in the render loop.
    uint32_t targetRate = 0;
    switch (user.refreshRate) {
    case UserConfiguration::RefreshRate::Display:
        targetRate = shared.swapChainRate;
        break;
    case UserConfiguration::RefreshRate::Manual:
        targetRate = uint32_t(user.refreshRateTarget);
        // A display slower than the asked rate could never show the extra frames.
        if (shared.swapChainRate != 0 && shared.swapChainRate < targetRate) {
            targetRate = shared.swapChainRate;
        }
        break;
    case UserConfiguration::RefreshRate::Original:
        break;
    }
    c.targetRate = targetRate;
    shared.targetRate = targetRate;

    static_assert(sizeof(shared.emulatorConfig) >= 2);
    // A raw byte copy of the first sizeof(emulatorSwitches) bytes of the shared emulator
    // configuration.
    std::memcpy(c.emulatorSwitches, &shared.emulatorConfig, sizeof(c.emulatorSwitches));

    // idleWorkActive changes only with a new user config. It is written under idleMutex and then
    // notified, so the idle thread's wait predicate sees it.
    if (shared.newUserConfig) {
        {
            std::lock_guard idleLock(idleMutex);
            idleWorkActive = user.idleWorkActive;
        }
        idleCondition.notify_all();
    }

    if (sizeChanged || shared.discardFramebuffersOnUserConfig) {
        // The present thread takes the configuration lock before it shows a present, so waiting
        // for it with the lock held would wait forever.
        configurationLock.unlock();
        {
            // The present thread may still show interpolated frames drawn into these targets.
            std::unique_lock frameLock(shared.frameMutex);
            // Waits until every frame rendered into the current record has been presented, or
            // until shutdown.
            const FrameRecord& record = shared.frameRecords[shared.frameRecordIndex];
            shared.frameCondition.wait(frameLock, [&] { return record.rendered <= record.presented || !isRunning(); });
        }
        {
            // Holding renderTargetMutex keeps findPresentTarget and the extra-target allocation in
            // the render loop from seeing half-cleared lists. The shared frameTargets list is
            // cleared together with the owned targets its pointers refer to.
            std::lock_guard targetLock(shared.renderTargetMutex);
            if (renderFramebufferManager != nullptr) {
                renderFramebufferManager->destroyAll();
            }
            shared.renderTargetManager.destroyAll();
            shared.framebufferManager.destroyAllTileCopies();
            shared.frameTargets.clear();
            ownedFrameTargets.clear();
        }
        // The configuration lock is taken again because the flag below is guarded by it and the
        // unique_lock releases it on return.
        configurationLock.lock();
        shared.discardFramebuffersOnUserConfig = false;
    }
}

// Walks the framebuffer pairs from last to first and rebuilds the shared fallback candidate lists,
// so they are ordered newest first. The key goes to the newest early-present candidate that is
// either the workload's found present address or a framebuffer marked displayed. Returns that
// pair's index, or -1 with an empty key.
int WorkloadQueue::findPresentTarget(const Workload& workload, RenderTargetKey& key) {
    SharedQueueResources& shared = *ext.sharedQueueResources;
    int presentPairIndex = -1;
    key = RenderTargetKey();
    std::lock_guard lock(shared.renderTargetMutex);
    shared.fallbackPresentCandidates.clear();
    shared.fallbackPresentCandidateSet.clear();
    for (int i = int(workload.fbPairCount) - 1; i >= 0; i--) {
        const FramebufferPair& pair = workload.fbPairs[size_t(i)];
        // Pairs that drew nothing are ignored entirely, so their addresses stay open for earlier
        // pairs.
        if (pair.drawColorRect.isEmpty()) {
            continue;
        }
        const uint32_t address = pair.colorAddress;
        // The set records every address seen, candidate or not. An address is judged only by its
        // newest drawing pair; an earlier pair with the same address never adds it.
        if (shared.fallbackPresentCandidateSet.count(address) != 0) {
            continue;
        }
        const bool candidate = pair.earlyPresentCandidate();
        if (candidate) {
            shared.fallbackPresentCandidates.push_back(address);
        }
        shared.fallbackPresentCandidateSet.insert(address);
        if (candidate && key.isEmpty()) {
            const Framebuffer* framebuffer = shared.framebufferManager.find(address);
            const bool shown = workload.presentAddressFound && workload.presentAddress == address;
            if (shown || (framebuffer != nullptr && framebuffer->displayed)) {
                key = RenderTargetKey(address, pair.colorWidth, pair.colorSiz, FramebufferType::Color);
                presentPairIndex = i;
            }
        }
    }
    return presentPairIndex;
}

// For each workload it waits for the workload's present id, refreshes the configuration and
// rotates the two game-frame slots. It then picks the present target, chooses the frame count and
// weights, and resets the shared frame record. Next it grows the extra frame targets and draws the
// frames within the game frame's time budget, publishing each to the present thread. Finally it
// validates the configuration and, unless paused, advances the barrier.
void WorkloadQueue::renderThreadLoop() {
    quorix::signal_stack::prepare_this_thread();
    Thread::setCurrentThreadName("Zentro Workload");
    SharedQueueResources& shared = *ext.sharedQueueResources;
    WorkloadConfiguration configuration;
    // Displayed and consumed ticks of the interpolation: each game frame adds the target rate to
    // the first, each drawn frame the game rate to the second.
    int64_t displayedTicks = 0;
    int64_t consumedTicks = 0;
    uint32_t lastGameRate = 0;
    uint32_t lastTargetRate = 0;
    bool waitedForPresenter = false;

    while (isRunning()) {
        uint32_t idx = 0;
        if (!threadNextWorkload(idx)) {
            continue;
        }
        Workload& workload = workloads[idx];
        // renderMutex is held for the whole workload, including every draw.
        std::lock_guard renderLock(renderMutex);
        ext.presentQueue->waitForPresentId(workload.presentId);
        if (!isRunning()) {
            break;
        }

        // The budget counts from the moment the workload is taken.
        const ElapsedTimer clock;
        // The budget below is 1000000 per second of game rate, so an external frameBudgetClock
        // must count in the same microseconds as the fallback timer.
        const int64_t takenAt = ext.frameBudgetClock ? ext.frameBudgetClock() : 0;
        const auto elapsedSinceTaken = [&] {
            return ext.frameBudgetClock ? ext.frameBudgetClock() - takenAt : clock.elapsedMicroseconds();
        };
        workloadTimer.start();
        threadConfigurationUpdate(workload.viSize, configuration);

        // A repeated (paused) workload keeps the game frames where they are when the current
        // one already holds it.
        {
            const GameFrame& held = *gameFrames[curGameFrameIndex];
            const bool holdsSlot = held.workloads.empty() || held.workloads.front() == idx;
            if (!(workload.paused && holdsSlot)) {
                prevGameFrameIndex = curGameFrameIndex;
                // The two slots alternate through & 1, and the old current slot becomes the
                // previous one that matching compares against.
                curGameFrameIndex = (curGameFrameIndex + 1) & 1;
            }
        }
        GameFrame& current = *gameFrames[curGameFrameIndex];
        const GameFrame& previous = *gameFrames[prevGameFrameIndex];
        current.set(*this, &idx, 1);

        RenderTargetKey presentKey;
        const int presentPairIndex = findPresentTarget(workload, presentKey);

        const uint32_t gameRate = workload.gameRate;
        const uint32_t targetRate = configuration.targetRate;
        bool interpolating = false;
        int64_t frameCount = 1;
        float deltaTime = 0.0f;
        bool velocitiesUploaded = false;
        bool tilesMoved = false;
        bool lookAtsMatched = false;
        // Matching against the previous game frame happens only when a target rate exists. Its
        // three flags are copied into every FrameDraw of this workload.
        if (targetRate != 0) {
            matchTimer.reset();
            matchTimer.start();
            current.match(ext.workloadGraphicsWorker, *this, previous, ext.workloadUploaders[1], velocitiesUploaded,
                          tilesMoved, lookAtsMatched);
            matchTimer.end();
            matchTimer.log();
        }
        // There is one frame when there is no target rate, when the game rate is unknown, or when
        // the game is at or above the target, paused or has no present target. All but the first
        // case reset the tick balance.
        if (targetRate == 0) {
            deltaTime = 1.0f / float(gameRate != 0 ? gameRate : 30);
        } else if (gameRate == 0) {
            deltaTime = 1.0f / 30.0f;
            displayedTicks = consumedTicks = 0;
            lastGameRate = 0;
        } else if (gameRate >= targetRate || workload.paused || presentKey.isEmpty()) {
            displayedTicks = consumedTicks = 0;
            lastGameRate = gameRate;
            lastTargetRate = targetRate;
            deltaTime = 1.0f / float(gameRate);
        } else {
            interpolating = true;
            if (gameRate != lastGameRate || targetRate != lastTargetRate) {
                displayedTicks = consumedTicks = 0;
            }
            // Example at 24 game and 60 target: the first workload gives 60 / 24 = 2 frames,
            // consuming 48. The next gives (120 − 48) / 24 = 3, consuming 120. The counts
            // alternate 2 and 3. A change of either rate restarts the balance.
            displayedTicks += targetRate;
            deltaTime = 1.0f / float(targetRate);
            frameCount = (displayedTicks - consumedTicks) / int64_t(gameRate);
            if (frameCount > 1 && waitedForPresenter) {
                // The presenter fell behind last time: draw one frame fewer to catch up.
                frameCount -= 1;
                // The skipped frame's ticks are consumed too, so the next workload's count is not
                // inflated by it.
                consumedTicks += gameRate;
                waitedForPresenter = false;
            }
            lastGameRate = gameRate;
            lastTargetRate = targetRate;
        }
        // The record's total is never negative.
        const uint32_t total = uint32_t(std::max<int64_t>(frameCount, 0));

        uint32_t oldRecordIndex = 0;
        // A new present id flips the double-buffered record, so the present thread can finish the
        // old one while the new one fills. The old index is kept for the per-target waits below.
        // Reusing the current record while interpolating first waits until presentation has caught
        // up, or until its presented count has been reset to 0.
        const bool newPresent = lastPresentId != workload.presentId;
        bool multisampled = false;
        {
            std::unique_lock frameLock(shared.frameMutex);
            shared.gameFrameRate = gameRate;
            const uint32_t r = shared.frameRecordIndex;
            oldRecordIndex = r;
            if (newPresent) {
                shared.frameRecordIndex = r ^ 1;
                lastPresentId = workload.presentId;
                shared.frameRecords[r ^ 1] = FrameRecord{0, 0, total, false};
            } else if (!interpolating) {
                shared.frameRecords[r] = FrameRecord{0, 0, 1, false};
            } else {
                FrameRecord& record = shared.frameRecords[r];
                if (record.presented != 0) {
                    shared.frameCondition.wait(frameLock, [&] {
                        return record.rendered <= record.presented || record.presented == 0;
                    });
                }
                record = FrameRecord{0, 0, total, false};
            }
        }
        shared.frameCondition.notify_all();

        multisampled = shared.renderTargetManager.multisampling.sampleCount > 1;
        // With interpolation and multisampling, every frame, the first included, goes to a frame
        // target; otherwise only frames after the first do. For 3 frames that is 3 targets or 2.
        // Targets only grow and are single-sampled; the shared list mirrors the owned one.
        const size_t extraTargets = (!interpolating || !multisampled) ? size_t(std::max<int64_t>(frameCount - 1, 0))
                                                                      : size_t(frameCount);
        {
            std::lock_guard targetLock(shared.renderTargetMutex);
            while (ownedFrameTargets.size() < extraTargets) {
                brevin::RenderMultisampling single;
                ownedFrameTargets.push_back(std::make_unique<RenderTarget>(presentKey.address, FramebufferType::Color,
                                                                           single, shared.renderTargetManager.usesHDR));
                shared.frameTargets.push_back(ownedFrameTargets.back().get());
            }
        }

        // Frames that would end after their share of the game frame's period are dropped.
        const int64_t budget = gameRate != 0 ? 1000000 / int64_t(gameRate) : 0;
        const int64_t start = elapsedSinceTaken();
        const int64_t remaining = budget - start;
        // Example at 20 Hz: the budget is 50000. If 5000 has already passed, remaining is 45000,
        // and with 3 frames perFrame is 15000.
        const int64_t perFrame = frameCount != 0 ? remaining / frameCount : 0;
        bool dropped = false;
        bool stoppedEarly = false;
        if (frameCount > 0) {
            int64_t framesRendered = 0;
            int64_t renderTime = 0;
            size_t extraTarget = 0;
            for (int64_t i = 1; i <= frameCount; i++) {
                const int64_t k = i - 1;
                // The first frame is never dropped, and a budget of 0 (unknown game rate) disables
                // dropping. A dropped frame still consumes its ticks, so the balance stays
                // correct.
                if (k > 0 && budget > 0) {
                    const int64_t elapsed = elapsedSinceTaken() - start;
                    const int64_t average = framesRendered != 0 ? renderTime / framesRendered : 0;
                    if (elapsed > k * perFrame || average + elapsed > remaining) {
                        dropped = true;
                        consumedTicks += gameRate;
                        continue;
                    }
                }

                FrameDraw draw;
                draw.slot = idx;
                draw.configuration = &configuration;
                draw.deltaTime = deltaTime;
                draw.presentKey = presentKey;
                draw.presentPairIndex = presentPairIndex;
                draw.velocitiesUploaded = velocitiesUploaded;
                draw.tilesMoved = tilesMoved;
                draw.lookAtsMatched = lookAtsMatched;
                if (interpolating) {
                    const float t = float(targetRate);
                    // Each draw carries the weight before and after its step. At 20 into 60 the
                    // three frames get (0, 0.333), (0.333, 0.667) and (0.667, 1.0).
                    draw.prevWeight = std::clamp(float(int64_t(targetRate) + consumedTicks - displayedTicks) / t, 0.0f, 1.0f);
                    consumedTicks += gameRate;
                    draw.curWeight = std::clamp(float(int64_t(targetRate) + consumedTicks - displayedTicks) / t, 0.0f, 1.0f);
                } else if (workload.paused) {
                    draw.curWeight = workload.debuggerRenderer.interpolationWeight;
                    draw.prevWeight = 1.0f - draw.curWeight;
                }

                if (interpolating && (k > 0 || multisampled)) {
                    // The target index counts drawn extra frames, not k, so dropped frames leave
                    // no gap. The number is 1-based.
                    const size_t j = extraTarget;
                    draw.frameTarget = shared.frameTargets[j];
                    draw.frameTargetNumber = uint32_t(j + 1);
                    if (newPresent) {
                        // The present thread may still show the previous game frame's frame j.
                        std::unique_lock frameLock(shared.frameMutex);
                        const FrameRecord& old = shared.frameRecords[oldRecordIndex];
                        // Waits only if the old record rendered frame j and the presenter has not
                        // passed it. The flag it sets trims one frame from the next interpolated
                        // workload.
                        if (old.rendered > j && old.presented <= j) {
                            waitedForPresenter = true;
                            shared.frameCondition.wait(frameLock, [&] { return old.presented > j || !isRunning(); });
                        }
                    }
                    extraTarget++;
                }

                const int64_t drawStart = elapsedSinceTaken();
                if (frameDrawer) {
                    frameDrawer(draw);
                }
                renderTime += elapsedSinceTaken() - drawStart;
                framesRendered++;

                if (k == 0) {
                    // Producers waiting for this workload go on once one frame of it exists.
                    threadAdvanceWorkloadId(workload.workloadId);
                }
                // Only frames drawn into frame targets count as rendered in the record.
                // Non-interpolated workloads keep rendered at 0 against a total of 1.
                if (!interpolating || (k == 0 && !multisampled)) {
                    continue;
                }

                bool newerWaiting = false;
                {
                    std::lock_guard ringLock(ringMutex);
                    // A newer workload only cuts the sequence short when frames are still left to
                    // draw. Its remaining ticks are then consumed as if those frames were drawn.
                    newerWaiting = i < frameCount && readCursor != writeCursor;
                }
                {
                    std::lock_guard frameLock(shared.frameMutex);
                    FrameRecord& record = shared.frameRecords[shared.frameRecordIndex];
                    record.rendered++;
                    record.finished = newerWaiting;
                }
                shared.frameCondition.notify_all();
                if (newerWaiting) {
                    // A newer game frame waits: the rest of this sequence is never shown.
                    stoppedEarly = true;
                    consumedTicks += (frameCount - i) * int64_t(gameRate);
                    break;
                }
            }
            // When frames were dropped and the loop ran to its end, the record is marked finished
            // even though rendered stays below its total.
            if (dropped && !stoppedEarly) {
                {
                    std::lock_guard frameLock(shared.frameMutex);
                    shared.frameRecords[shared.frameRecordIndex].finished = true;
                }
                shared.frameCondition.notify_all();
            }
        }

        threadConfigurationValidate();
        // Paused workloads leave the barrier where it is.
        if (!workload.paused) {
            threadAdvanceBarrier();
        }
        workloadTimer.end();
        workloadTimer.log();
        workloadTimer.reset();
    }
}

// Sleeps on idleCondition until idle work is switched on or the queue stops. Each pass then
// records a 1x1x1 dispatch of the idle pipeline on the workload worker, runs it, waits for it and
// counts it. try_to_lock skips the dispatch rather than block while workerMutex is held. The 1 ms
// sleep bounds the loop to at most about a thousand passes per second.
void WorkloadQueue::idleThreadLoop() {
    quorix::signal_stack::prepare_this_thread();
    Thread::setCurrentThreadName("Zentro Idle");
    while (isRunning()) {
        {
            std::unique_lock lock(idleMutex);
            idleCondition.wait(lock, [&] { return idleWorkActive || !isRunning(); });
        }
        if (!isRunning()) {
            break;
        }
        RenderWorker* worker = ext.workloadGraphicsWorker;
        if (worker != nullptr && ext.shaderLibrary != nullptr) {
            std::unique_lock workerLock(workerMutex, std::try_to_lock);
            if (workerLock.owns_lock()) {
                brevin::RenderCommandList* list = worker->commandList.get();
                list->begin();
                list->setPipeline(ext.shaderLibrary->idle.pipeline.get());
                list->setComputePipelineLayout(ext.shaderLibrary->idle.pipelineLayout.get());
                list->dispatch(1, 1, 1);
                list->end();
                worker->execute();
                worker->wait();
                idleDispatches.fetch_add(1, std::memory_order_relaxed);
            }
        }
        Thread::sleepMilliseconds(1);
    }
}

} // namespace Zentro
