// What the State (graphics thread), the render thread and the present thread share. Each group
// of fields names the mutex that guards it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "hlslpp/hlslpp.h"
#include "zentro/config/emulator_configuration.h"
#include "zentro/config/enhancement_configuration.h"
#include "zentro/config/user_configuration.h"
#include "zentro/framebuffers/framebuffer_manager.h"
#include "zentro/framebuffers/render_target_manager.h"

namespace Zentro {

// Progress of one game frame between the render thread and the present thread.
struct FrameRecord {
    uint32_t presented = 0; // frames shown so far
    uint32_t rendered = 0;  // frames the render thread has finished
    uint32_t total = 0;     // frames this game frame is shown as
    bool finished = false;  // the render thread is done with it
};

struct SharedQueueResources {
    // Guarded by configurationMutex.
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    uint32_t swapChainRate = 0;
    hlslpp::float2 resolutionScale{1.0f, 1.0f};
    uint8_t resolutionScalePadding[8]{};
    uint32_t targetRate = 0; // 0: the console's rate stays
    UserConfiguration userConfig;
    EnhancementConfiguration enhancementConfig;
    EmulatorConfiguration emulatorConfig;
    bool swapChainSizeChanged = false;
    bool newUserConfig = true;
    bool discardFramebuffersOnUserConfig = true;
    bool userConfigValidated = false;
    std::mutex configurationMutex;

    // The render side's framebuffers and render targets: guarded by targetMutex (below).
    FramebufferManager framebufferManager;
    RenderTargetManager renderTargetManager;

    // Written by the render thread while it holds renderTargetMutex.
    std::mutex renderTargetMutex;
    uint32_t gameFrameRate = 0;
    std::vector<uint32_t> fallbackPresentCandidates;
    std::unordered_set<uint32_t> fallbackPresentCandidateSet;
    std::vector<RenderTarget*> frameTargets;

    // Guarded by frameMutex; frameCondition is signalled on every change of a record.
    FrameRecord frameRecords[2];
    uint32_t frameRecordIndex = 0;
    std::mutex frameMutex;
    std::condition_variable frameCondition;

    std::atomic<uint64_t> presentedFrameCount{0};
    std::atomic<uint64_t> interpolatedFrameCount{0};

    // Guards framebufferManager (its records, tile copies and copy-region lists) and the targets
    // of renderTargetManager, with the layouts their barriers are recorded from. Owners: the
    // render thread holds it for each output frame it draws, from the frame's discards to its
    // submission; the present thread for a present's framebuffer operations and its lookup of the
    // shown framebuffer, for the RAM picture's target, for the drawing of each frame, and
    // throughout a present whose target lies outside the current rendered sequence.
    //
    // Lock order, outer first (a thread that holds one may take only those after it):
    //   PresentQueue::presentMutex (present thread) or WorkloadQueue::renderMutex (render thread)
    //   > targetMutex > PresentQueue::ramUploadMutex
    //   targetMutex > PresentQueue::inspectorMutex, WorkloadQueue::workerMutex, the texture
    //   cache's and the uploaders' own locks
    // configurationMutex, renderTargetMutex and frameMutex are taken with neither targetMutex nor
    // ramUploadMutex held (presentMutex or renderMutex may be). The graphics thread takes
    // ramUploadMutex alone, for its uploads into the change pools, and never targetMutex, so a
    // present that waits for it under targetMutex waits for GPU work only. targetMutex is never
    // held while waiting for a workload, a present id or a frame record.
    std::mutex targetMutex;
};

} // namespace Zentro
