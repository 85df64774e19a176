// The four-slot present ring between the graphics thread, which fills one present per screen
// update, and the present thread, which shows them. The barrier starts at slot 0, so the State
// can be at most three slots ahead of the one being shown; ids let other threads wait until a
// present's first frame is on its way.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "zentro/zentro_framebuffer_changes.h"
#include "zentro/zentro_framebuffer_operation.h"
#include "zentro/zentro_shared_queue_resources.h"
#include "zentro/zentro_vi.h"

namespace Zentro {

struct Present {
    VI vi;
    std::vector<uint8_t> ramFramebuffer;
    std::vector<FramebufferOperation> framebufferOperations;
    std::vector<uint32_t> presentCandidates;
    uint32_t debuggerFramebufferAddress = 0;
    bool showDebuggerFramebuffer = false;
    bool paused = false;
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
};

class PresentQueue {
public:
    static constexpr uint32_t kSlotCount = 4;

    PresentQueue() = default;
    ~PresentQueue();

    // Producer (graphics thread): fill `writePresent()`, then advance; spins while the next
    // slot is still being shown.
    void advanceToNextPresent();
    void repeatLastPresent();
    uint32_t previousWriteCursor() const;
    Present& writePresent() { return presents[writeCursor]; }
    void waitForIdle();
    // Blocks until the present with this id reached the screen; returns early once stopped.
    void waitForPresentId(uint64_t id);
    // Marks the current game frame fully presented, so the render thread stops drawing for it.
    void skipInterpolation(SharedQueueResources& shared);
    void reset();

    // Consumer side. `threadNextPresent` blocks until a slot is published; `skip` tells whether
    // newer slots already wait behind it. Returns false once stopped.
    void start();
    void stop();
    bool threadNextPresent(uint32_t& index, bool& skip);
    void notifyPresentId(const Present& present);
    void threadAdvanceBarrier();
    bool isRunning() const { return running.load(std::memory_order_acquire); }

    std::array<Present, kSlotCount> presents;
    std::mutex presentMutex; // held by the consumer while it handles one slot
    // The developer's "show RAM" view: presents show RAM as it is, so nothing presents early.
    std::atomic<bool> showRAM{false};
    // Uploads of screens the CPU drew, made by the graphics thread under ramUploadMutex.
    std::mutex ramUploadMutex;
    FramebufferChangePool changePool;
    FramebufferChangePool secondChangePool;

private:
    uint32_t readCursor = 0;
    uint32_t writeCursor = 0; // written only by the producer
    uint32_t barrierCursor = 0;
    std::mutex cursorMutex;
    std::condition_variable cursorCondition;
    uint64_t presentId = 0;
    std::mutex presentIdMutex;
    std::condition_variable presentIdCondition;
    std::atomic<bool> running{false};
};

} // namespace Zentro
