/*
 * Coordinates a four-slot ring of presents between its callers and the present thread through
 * three cursors under cursorMutex. writeCursor is the newest written slot, readCursor the next one
 * the thread takes, and barrierCursor advances as the thread releases each shown slot.
 * advanceToNextPresent spins while the slot after writeCursor equals barrierCursor.
 * threadNextPresent sleeps until readCursor differs from writeCursor. presentId, under its own
 * mutex, holds the last present sent out, for waitForPresentId. stop changes running while holding
 * cursorMutex and then briefly holds presentIdMutex before each notify, so a waiter cannot test
 * the flag and then sleep through the change.
 */
#include "zentro/render/present_queue.h"

#include <thread>

namespace Zentro {

PresentQueue::~PresentQueue() { shutdown(); }

void PresentQueue::advanceToNextPresent() {
    // The ring has four slots, so & 3 wraps the cursor: writeCursor 3 gives next 0.
    const uint32_t next = (writeCursor + 1) & 3;
    // The slot is still on screen: spin until the present thread releases it, and give up once
    // it stopped, since it never will then.
    for (;;) {
        {
            std::lock_guard lock(cursorMutex);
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
        std::lock_guard lock(cursorMutex);
        writeCursor = next;
    }
    cursorCondition.notify_all();
}

void PresentQueue::repeatLastPresent() {
    {
        std::lock_guard lock(cursorMutex);
        // Putting readCursor one behind writeCursor makes the wait in threadNextPresent true
        // again, so the newest slot is taken a second time.
        readCursor = previousWriteCursor();
    }
    cursorCondition.notify_all();
}

// Wraps 0 to 3. The only caller here already holds cursorMutex.
uint32_t PresentQueue::previousWriteCursor() const { return writeCursor == 0 ? 3 : writeCursor - 1; }

void PresentQueue::waitForIdle() {
    // The present thread holds presentMutex through each whole present, so this returns only
    // between presents.
    std::lock_guard lock(presentMutex);
}

void PresentQueue::waitForPresentId(uint64_t id) {
    std::unique_lock lock(presentIdMutex);
    presentIdCondition.wait(lock, [&] { return presentId >= id || !isRunning(); });
}

void PresentQueue::skipInterpolation(SharedQueueResources& shared) {
    {
        std::lock_guard lock(shared.frameMutex);
        FrameRecord& record = shared.frameRecords[shared.frameRecordIndex];
        record.presented = record.total;
    }
    shared.frameCondition.notify_all();
}

void PresentQueue::reset() {
    std::lock_guard lock(cursorMutex);
    readCursor = 0;
    writeCursor = 0;
    barrierCursor = 0;
    std::lock_guard idLock(presentIdMutex);
    presentId = 0;
}

void PresentQueue::start() { running.store(true, std::memory_order_release); }

void PresentQueue::stop() {
    {
        std::lock_guard lock(cursorMutex);
        running.store(false, std::memory_order_release);
    }
    cursorCondition.notify_all();
    {
        std::lock_guard lock(presentIdMutex);
    }
    presentIdCondition.notify_all();
}

bool PresentQueue::threadNextPresent(uint32_t& index, bool& skip) {
    std::unique_lock lock(cursorMutex);
    cursorCondition.wait(lock, [&] { return readCursor != writeCursor || !isRunning(); });
    if (!isRunning()) {
        return false;
    }
    index = readCursor;
    readCursor = (readCursor + 1) & 3;
    // skip reports that another present is already queued: with readCursor 1 and writeCursor 3,
    // slot 1 is taken, readCursor becomes 2 and skip is true.
    skip = writeCursor != readCursor;
    return true;
}

void PresentQueue::notifyPresentId(const Present& present) {
    {
        std::lock_guard lock(presentIdMutex);
        presentId = present.presentId;
    }
    presentIdCondition.notify_all();
}

void PresentQueue::threadAdvanceBarrier() {
    std::lock_guard lock(cursorMutex);
    barrierCursor = (barrierCursor + 1) & 3;
}

} // namespace Zentro
