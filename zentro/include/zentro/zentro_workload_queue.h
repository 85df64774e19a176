// The four-slot workload ring between the graphics thread, which records game frames, and the
// render thread, which draws them. Write, read and barrier cursors live under one mutex; the
// producer spins while its next slot is the barrier slot, so at most two published workloads
// wait behind the last released one while a third is filled.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "zentro/zentro_workload.h"

namespace Zentro {

class WorkloadQueue {
public:
    static constexpr uint32_t kSlotCount = 4;

    // Each workload reset; cursors 0, 0 and barrier 3; not running.
    WorkloadQueue();
    ~WorkloadQueue();

    // Producer (graphics thread).
    void advanceToNextWorkload();
    // Rewinds the read cursor so the last written workload is processed once more (debugger
    // pause); such a workload does not advance the barrier.
    void repeatLastWorkload();
    uint32_t previousWriteCursor() const;
    Workload& writeWorkload() { return workloads[writeCursor]; }
    uint32_t getWriteCursor() const { return writeCursor; }
    // Blocks until `lastFinishedWorkloadId` reaches id; returns early once the queue stops.
    void waitForWorkloadId(uint64_t id);
    // Returns once the consumer is between workloads.
    void waitForIdle();
    // Only while no workload is in flight.
    void reset();

    // Consumer side. `threadNextWorkload` blocks until a slot is published and returns false
    // once the queue stops; the consumer holds `renderMutex` while it processes the slot.
    void start();
    void stop();
    bool threadNextWorkload(uint32_t& index);
    void threadAdvanceWorkloadId(uint64_t id);
    void threadAdvanceBarrier();
    bool isRunning() const { return running.load(std::memory_order_acquire); }

    std::array<Workload, kSlotCount> workloads;
    std::mutex renderMutex;

private:
    uint32_t readCursor = 0;
    uint32_t writeCursor = 0; // written only by the producer
    uint32_t barrierCursor = 3;
    mutable std::mutex ringMutex;
    std::condition_variable ringCondition;
    uint64_t lastFinishedWorkloadId = 0;
    std::mutex idMutex;
    std::condition_variable idCondition;
    std::atomic<bool> running{false};
};

} // namespace Zentro
