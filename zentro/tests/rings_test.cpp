/*
 * Checks the blocking rules of the workload and present rings shared by a producer and a consumer
 * thread. After start(), a producer can advance a limited number of slots ahead (two workloads,
 * three presents). The next advance waits until the consumer takes a slot with threadNext* and
 * releases it with threadAdvanceBarrier. stop() ends every wait, whether the waiter is a producer,
 * a consumer or an id waiter. finishesWithin runs a possibly blocking call on its own thread, so a
 * timeout shows the call is blocked and the returned future later shows when it was let go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "zentro/render/present_queue.h"
#include "zentro/render/workload_queue.h"

namespace Zentro {
namespace {

using namespace std::chrono_literals;

// Runs `step` on a thread of its own; true when it finished within the time-out.
template <typename Step>
bool finishesWithin(std::future<void>& done, Step step, std::chrono::milliseconds timeout) {
    // The future is kept in the caller's variable, because a discarded std::async future would
    // block in its destructor until the call ended.
    done = std::async(std::launch::async, step);
    return done.wait_for(timeout) == std::future_status::ready;
}

TEST(WorkloadRing, TheThirdAdvanceWaitsForARelease) {
    WorkloadQueue queue;
    queue.start();
    queue.advanceToNextWorkload();
    queue.advanceToNextWorkload();
    EXPECT_EQ(queue.getWriteCursor(), 2u);
    std::future<void> third;
    // Two workloads are already written ahead, so a third advance has no free slot yet.
    EXPECT_FALSE(finishesWithin(third, [&] { queue.advanceToNextWorkload(); }, 200ms));
    // The consumer takes slot 0 and releases it: the producer moves on.
    uint32_t index = 99;
    ASSERT_TRUE(queue.threadNextWorkload(index));
    EXPECT_EQ(index, 0u);
    // Releasing slot 0 is what lets the blocked advance complete and move the cursor to 3.
    queue.threadAdvanceBarrier();
    ASSERT_EQ(third.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(queue.getWriteCursor(), 3u);
    ASSERT_TRUE(queue.threadNextWorkload(index));
    EXPECT_EQ(index, 1u);
}

// A producer waiting for a slot that a stopped consumer will never release returns instead of
// hanging shutdown, and leaves the write cursor where it was.
TEST(ProducerSpins, EndOnceTheConsumerStopped) {
    WorkloadQueue workloads;
    workloads.start();
    workloads.advanceToNextWorkload();
    workloads.advanceToNextWorkload();
    std::future<void> third;
    EXPECT_FALSE(finishesWithin(third, [&] { workloads.advanceToNextWorkload(); }, 100ms));
    // With the consumer stopped, the waiting advance returns without taking a slot, so the cursor
    // stays at 2.
    workloads.stop();
    ASSERT_EQ(third.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(workloads.getWriteCursor(), 2u);

    PresentQueue presents;
    presents.start();
    for (int i = 0; i < 3; i++) {
        presents.advanceToNextPresent();
    }
    std::future<void> fourth;
    EXPECT_FALSE(finishesWithin(fourth, [&] { presents.advanceToNextPresent(); }, 100ms));
    presents.stop();
    ASSERT_EQ(fourth.wait_for(5s), std::future_status::ready);
    // After three present advances, the last slot written is 2.
    EXPECT_EQ(presents.previousWriteCursor(), 2u);
}

TEST(WorkloadRing, RepeatRewindsToTheLastWrittenWorkload) {
    WorkloadQueue queue;
    queue.start();
    queue.advanceToNextWorkload();
    uint32_t index = 99;
    ASSERT_TRUE(queue.threadNextWorkload(index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(queue.previousWriteCursor(), 0u);
    // Rewinding makes the consumer receive slot 0 again instead of waiting for a new write.
    queue.repeatLastWorkload();
    ASSERT_TRUE(queue.threadNextWorkload(index));
    EXPECT_EQ(index, 0u);

    WorkloadQueue fresh;
    // Before any write, the previous cursor reads 3 rather than a value below 0.
    EXPECT_EQ(fresh.previousWriteCursor(), 3u);
}

TEST(WorkloadRing, IdWaitsEndWhenReachedOrStopped) {
    WorkloadQueue queue;
    queue.start();
    std::future<void> waiter;
    EXPECT_FALSE(finishesWithin(waiter, [&] { queue.waitForWorkloadId(2); }, 100ms));
    queue.threadAdvanceWorkloadId(1);
    // Reaching id 1 does not release a wait for id 2.
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    queue.threadAdvanceWorkloadId(2);
    EXPECT_EQ(waiter.wait_for(5s), std::future_status::ready);
    queue.waitForWorkloadId(2); // already reached: returns at once

    std::future<void> blocked;
    EXPECT_FALSE(finishesWithin(blocked, [&] { queue.waitForWorkloadId(10); }, 100ms));
    std::future<void> taker;
    // With nothing written, the consumer blocks in threadNextWorkload, and after stop it returns
    // false.
    EXPECT_FALSE(finishesWithin(taker, [&] {
        uint32_t index;
        EXPECT_FALSE(queue.threadNextWorkload(index));
    }, 100ms));
    queue.stop();
    EXPECT_EQ(blocked.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(taker.wait_for(5s), std::future_status::ready);
}

TEST(PresentRing, FourthAdvanceWaitsAndQueuedSlotsAreSkipped) {
    PresentQueue queue;
    queue.start();
    for (uint64_t id = 1; id <= 3; id++) {
        // The present id is written into the slot that the next advance publishes.
        queue.writePresent().presentId = id;
        queue.advanceToNextPresent();
    }
    std::future<void> fourth;
    EXPECT_FALSE(finishesWithin(fourth, [&] { queue.advanceToNextPresent(); }, 200ms));
    uint32_t index = 99;
    bool skip = false;
    // Slot 0 is handed out with skip set because newer presents are already queued behind it.
    ASSERT_TRUE(queue.threadNextPresent(index, skip));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(skip); // newer presents wait behind it
    queue.threadAdvanceBarrier();
    ASSERT_EQ(fourth.wait_for(5s), std::future_status::ready);
    ASSERT_TRUE(queue.threadNextPresent(index, skip));
    // Slots 1 and 2 come out skipped, and slot 3, written by the released fourth advance, is the
    // one drawn.
    ASSERT_TRUE(queue.threadNextPresent(index, skip));
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(skip);
    ASSERT_TRUE(queue.threadNextPresent(index, skip));
    EXPECT_EQ(index, 3u);
    EXPECT_FALSE(skip); // the newest present is drawn
}

TEST(PresentRing, PresentIdsReleaseWaitersAndStopEndsThem) {
    PresentQueue queue;
    queue.start();
    std::future<void> waiter;
    EXPECT_FALSE(finishesWithin(waiter, [&] { queue.waitForPresentId(5); }, 100ms));
    Present present;
    present.presentId = 5;
    // Notifying id 5 releases the waiter for 5. A later wait for any id up to 5, such as 3,
    // returns at once.
    queue.notifyPresentId(present);
    EXPECT_EQ(waiter.wait_for(5s), std::future_status::ready);
    queue.waitForPresentId(3);
    std::future<void> blocked;
    EXPECT_FALSE(finishesWithin(blocked, [&] { queue.waitForPresentId(6); }, 100ms));
    queue.stop();
    EXPECT_EQ(blocked.wait_for(5s), std::future_status::ready);
}

TEST(PresentRing, SkippingInterpolationMarksTheFramePresented) {
    // Runs without start(). The current record (index 1) goes from 1 of 4 presented to 4 of 4, and
    // record 0 is left alone.
    SharedQueueResources shared;
    shared.frameRecordIndex = 1;
    shared.frameRecords[1].total = 4;
    shared.frameRecords[1].presented = 1;
    PresentQueue queue;
    queue.skipInterpolation(shared);
    EXPECT_EQ(shared.frameRecords[1].presented, 4u);
    EXPECT_EQ(shared.frameRecords[0].presented, 0u);
    EXPECT_EQ(shared.resolutionScale.x, 1.0f);
    EXPECT_TRUE(shared.newUserConfig);
}

} // namespace
} // namespace Zentro
