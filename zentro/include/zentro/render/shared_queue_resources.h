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

    // The render side's framebuffers and render targets, used by the render and present threads
    // in the turns the two queues give them.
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

    // Held by the present thread while it shows a target outside the current rendered sequence.
    std::mutex targetMutex;
};

} // namespace Zentro
