// Screen updates: the VI history the game's frame rate is read from, screens the CPU drew into
// RAM, and whether the present thread gets a new present.
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "zentro/state/state.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro {

namespace {

void queuePresent(State& state, Present& present, const VI& vi) {
    present.vi = vi;
    state.advancePresent(present, false);
    state.ext.presentQueue->advanceToNextPresent();
}

} // namespace

void State::updateScreen(const VI& vi, bool fromFullSync) {
    PresentQueue* presents = ext.presentQueue;
    if (presents == nullptr) {
        return;
    }
    if (!fromFullSync && debugger.paused) {
        // The debugger stays usable while paused; then the render and present threads repeat
        // their last frame with new ids and the debugger's current settings. The window is drawn
        // only once both threads are idle: it writes the highlight words of the calls in the
        // workload the render thread repeats, which that thread reads while it draws the repeat
        // before (drawn before the waits, the two raced).
        ext.workloadQueue->waitForWorkloadId(workloadId);
        presents->waitForPresentId(presentId);
        ext.workloadQueue->waitForIdle();
        presents->waitForIdle();
        if (developerMode()) {
            inspect();
        }
        advanceWorkload(ext.workloadQueue->workloads[ext.workloadQueue->previousWriteCursor()], true);
        advancePresent(presents->presents[presents->previousWriteCursor()], true);
        ext.workloadQueue->repeatLastWorkload();
        presents->repeatLastPresent();
        if (debugger.paused) {
            return;
        }
    }

    Present& present = presents->writePresent();
    present.framebufferOperations.clear();
    present.ramFramebuffer.clear();
    present.presentCandidates.clear();
    const bool presentEarly = !presents->showRAM.load() &&
                              enhancementConfig().presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly;
    const uint32_t address = vi.fbAddress();
    const hlslpp::uint2 size = vi.fbSize();
    const uint32_t siz = vi.fbSiz();
    const bool visible = vi.visible();
    bool changed = false;

    if (fromFullSync) {
        const Workload& last = ext.workloadQueue->workloads[lastFullSyncWorkload];
        for (uint32_t p = last.fbPairCount; p-- > 0;) {
            const FramebufferPair& pair = last.fbPairs[p];
            if (pair.earlyPresentCandidate() && pair.colorAddress == address && pair.colorWidth == size.x &&
                pair.colorSiz == siz) {
                present.presentCandidates.push_back(pair.colorAddress);
                break;
            }
        }
        updateScreenTimer.start();
        if (!visible) {
            queuePresent(*this, present, vi);
            updateScreenTimer.end();
            return;
        }
    } else {
        changed = vi != lastVI;
        lastVI = vi;
        if (visible && changed) {
            viChangedTimer.logAndRestart();
            viHistory.pushVI(vi, size.x);
            viHistory.pushFactor(viUpdatesSinceChange + 1);
            viUpdatesSinceChange = 0;
        } else if (visible) {
            ++viUpdatesSinceChange;
        }
        if (presentEarly) {
            return;
        }
        updateScreenTimer.start();
        if (!visible) {
            if (changed) {
                queuePresent(*this, present, vi);
            }
            updateScreenTimer.end();
            return;
        }
    }

    // A screen the CPU drew into a framebuffer the renderer tracks.
    bool uploaded = false;
    Framebuffer* framebuffer = framebufferManager.find(address);
    if (framebuffer != nullptr && framebuffer->width == size.x && framebuffer->siz == siz &&
        ext.framebufferWorker != nullptr) {
        const uint32_t end = std::min<uint32_t>(framebuffer->addressEnd, rdramSize);
        const uint32_t start = std::min(framebuffer->addressStart, end);
        const uint64_t hash = XXH3_64bits(RDRAM + start, end - start);
        if (hash != framebuffer->ramHash) {
            thread_local std::vector<uint32_t> fbDiscards;
            std::lock_guard lock(presents->ramUploadMutex);
            {
                RenderWorkerExecution execution(ext.framebufferWorker);
                framebufferManager.uploadRAM(ext.framebufferWorker, &framebuffer, 1, presents->changePool, RDRAM, false,
                                             present.framebufferOperations, fbDiscards, ext.shaderLibrary);
                framebufferManager.performOperations(ext.framebufferWorker, presents->secondChangePool, nullptr,
                                                     ext.shaderLibrary, ext.textureCache, present.framebufferOperations,
                                                     renderTargets, hlslpp::float2(1.0f, 1.0f), 0, workloadCounter,
                                                     nullptr);
            }
            fbDiscards.clear();
            framebuffer->ramHash = hash;
            uploaded = true;
        }
    }

    // The displayed image as RAM holds it. The copy stays inside the RAM image: a VI origin near
    // its end copies only the bytes that exist.
    bool screenChanged = false;
    if (siz == 2 || siz == 3) {
        const uint64_t bytes = uint64_t(size.x) * size.y * (siz == 2 ? 2 : 4);
        const uint64_t available = address < rdramSize ? std::min<uint64_t>(bytes, rdramSize - address) : 0;
        present.ramFramebuffer.assign(bytes, 0);
        if (available > 0) {
            std::memcpy(present.ramFramebuffer.data(), RDRAM + address, available);
        }
        const uint64_t hash = XXH3_64bits(present.ramFramebuffer.data(), present.ramFramebuffer.size());
        screenChanged = hash != lastScreenHash;
        lastScreenHash = hash;
    }

    if (fromFullSync || changed) {
        queuePresent(*this, present, vi);
    } else if (uploaded || screenChanged) {
        if (screenChanged && !uploaded) {
            viHistory.pushFactor(viUpdatesSinceChange);
            viUpdatesSinceChange = 0;
        }
        queuePresent(*this, present, vi);
    }
    updateScreenTimer.end();
}

} // namespace Zentro
