/*
 * Runs a ring of four workloads between a producer and a render thread. writeCursor is the slot
 * being filled, readCursor the next slot handed out, barrierCursor the last slot released after
 * drawing; all wrap with & 3 under ringMutex. idMutex and idCondition let callers wait for a
 * finished workload id, and stop ends every wait.
 */
#include "zentro/render/workload_queue.h"

#include <thread>

#include "zentro/render/framebuffer_renderer.h"
#include "zentro/render/game_frame.h"
#include "zentro/render/interpolation_processors.h"
#include "zentro/render/rsp_processor.h"

namespace Zentro {

WorkloadQueue::WorkloadQueue() {
    gameFrames[0] = std::make_unique<GameFrame>();
    gameFrames[1] = std::make_unique<GameFrame>();
    tileProcessor = std::make_unique<TileProcessor>();
    lookAtProcessor = std::make_unique<LookAtProcessor>();
    transformProcessor = std::make_unique<TransformProcessor>();
    projectionProcessor = std::make_unique<ProjectionProcessor>();
    for (Workload& workload : workloads) {
        workload.reset();
    }
}

WorkloadQueue::~WorkloadQueue() { shutdown(); }

void WorkloadQueue::advanceToNextWorkload() {
    // Example: writeCursor 2 and barrierCursor 3 give next 3, so the producer spins until the
    // barrier reaches 0.
    const uint32_t next = (writeCursor + 1) & 3;
    // The slot is still being drawn: spin until the consumer releases it. A consumer that
    // stopped never will, so shutdown would hang here: give up and leave the cursor where it is.
    for (;;) {
        {
            std::lock_guard lock(ringMutex);
            if (barrierCursor != next) {
                break;
            }
        }
        if (!isRunning()) {
            return;
        }
        std::this_thread::yield();
    }
    {
        std::lock_guard lock(ringMutex);
        writeCursor = next;
    }
    ringCondition.notify_all();
}

void WorkloadQueue::repeatLastWorkload() {
    {
        std::lock_guard lock(ringMutex);
        // readCursor now differs from writeCursor, so threadNextWorkload hands that slot out
        // again.
        readCursor = previousWriteCursor();
    }
    ringCondition.notify_all();
}

uint32_t WorkloadQueue::previousWriteCursor() const { return writeCursor == 0 ? 3 : writeCursor - 1; }

void WorkloadQueue::waitForWorkloadId(uint64_t id) {
    std::unique_lock lock(idMutex);
    idCondition.wait(lock, [&] { return lastFinishedWorkloadId >= id || !isRunning(); });
}

void WorkloadQueue::waitForIdle() {
    // Blocks until whoever holds renderMutex releases it.
    std::lock_guard lock(renderMutex);
}

void WorkloadQueue::reset() {
    for (Workload& workload : workloads) {
        workload.reset();
    }
    {
        std::lock_guard lock(idMutex);
        lastFinishedWorkloadId = 0;
    }
    lastPresentId = 0;
    std::lock_guard lock(ringMutex);
    readCursor = 0;
    writeCursor = 0;
    // With the barrier just behind slot 0, the first two advances proceed without waiting.
    barrierCursor = 3;
}

void WorkloadQueue::start() { running.store(true, std::memory_order_release); }

void WorkloadQueue::stop() {
    {
        // Clearing running under the waiters' locks keeps a waiter from testing its predicate,
        // missing the change and sleeping through the notify; the empty idMutex scope below does
        // the same for idCondition.
        std::lock_guard lock(ringMutex);
        running.store(false, std::memory_order_release);
    }
    ringCondition.notify_all();
    {
        std::lock_guard lock(idMutex);
    }
    idCondition.notify_all();
}

bool WorkloadQueue::threadNextWorkload(uint32_t& index) {
    std::unique_lock lock(ringMutex);
    ringCondition.wait(lock, [&] { return readCursor != writeCursor || !isRunning(); });
    if (!isRunning()) {
        return false;
    }
    index = readCursor;
    readCursor = (readCursor + 1) & 3;
    return true;
}

void WorkloadQueue::threadAdvanceWorkloadId(uint64_t id) {
    {
        std::lock_guard lock(idMutex);
        lastFinishedWorkloadId = id;
    }
    idCondition.notify_all();
}

void WorkloadQueue::threadAdvanceBarrier() {
    std::lock_guard lock(ringMutex);
    barrierCursor = (barrierCursor + 1) & 3;
}

} // namespace Zentro
