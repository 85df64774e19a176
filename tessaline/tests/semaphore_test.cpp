// The runtime's semaphore and blocking queue: counting, hand-over and monotonic time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tessaline/blocking_queue.h"
#include "tessaline/semaphore.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(Semaphore, CountsSignalsAndTakesThemOneByOne) {
    // Two starting units: two try_waits succeed and the third fails without blocking.
    tessaline::Semaphore s(2);
    EXPECT_TRUE(s.try_wait());
    EXPECT_TRUE(s.try_wait());
    EXPECT_FALSE(s.try_wait());
    // One call adds three units at once.
    s.signal(3);
    EXPECT_EQ(s.available(), 3);
    // The three units go one per call: wait, a zero-time wait_for_us and wait_for, after which the
    // next zero-time wait fails.
    s.wait();
    EXPECT_TRUE(s.wait_for_us(0));
    EXPECT_TRUE(s.wait_for(milliseconds(1)));
    EXPECT_FALSE(s.wait_for_us(0));
}

TEST(Semaphore, TimedWaitGivesUpAfterItsTimeOut) {
    tessaline::Semaphore s(0, std::chrono::nanoseconds{0});
    const auto start = steady_clock::now();
    EXPECT_FALSE(s.wait_for(milliseconds(40)));
    const auto waited = steady_clock::now() - start;
    // The lower bound is the time-out itself; the 2-second upper bound allows for slow machines.
    EXPECT_GE(waited, milliseconds(40));
    EXPECT_LT(waited, milliseconds(2000));
    // A deadline already in the past fails at once when no unit is available.
    EXPECT_FALSE(s.wait_until(steady_clock::now() - milliseconds(1)));
}

TEST(Semaphore, ASleepingWaiterWakesOnSignal) {
    // No spinning: the waiter must block in the kernel and be woken.
    tessaline::Semaphore s(0, std::chrono::nanoseconds{0});
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        s.wait();
        woke = true;
    });
    // After 30 ms the waiter must still be blocked, since nothing has been signalled.
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_FALSE(woke);
    s.signal();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(Semaphore, NoUnitIsLostOrDuplicatedUnderContention) {
    // Four waiters and four signallers each move 20000 units, 80000 in all; an exact total and 0
    // left over show no unit was lost or duplicated.
    tessaline::Semaphore s(0, std::chrono::microseconds{1});
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++) {
        threads.emplace_back([&] {
            for (int j = 0; j < kPerThread; j++) {
                s.wait();
                taken++;
            }
        });
        threads.emplace_back([&] {
            for (int j = 0; j < kPerThread; j++) {
                s.signal();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(taken.load(), kThreads * kPerThread);
    EXPECT_EQ(s.available(), 0);
}

TEST(BlockingQueue, DeliversInOrderAndTimesOutWhenEmpty) {
    tessaline::BlockingQueue<int> q;
    int out = 0;
    EXPECT_FALSE(q.try_dequeue(out));
    const auto start = steady_clock::now();
    // The time-out here is a plain integer; the check only requires the call to last at least 20
    // ms.
    EXPECT_FALSE(q.wait_dequeue_timed(out, 20000));
    EXPECT_GE(steady_clock::now() - start, milliseconds(20));
    // The 300 values must come out in the order they went in.
    for (int i = 0; i < 300; i++) {
        q.enqueue(i);
    }
    for (int i = 0; i < 300; i++) {
        ASSERT_TRUE(q.wait_dequeue_timed(out, milliseconds(100)));
        EXPECT_EQ(out, i);
    }
    // The producer enqueues only after 20 ms, so wait_dequeue must block until the value arrives.
    std::thread producer([&] {
        std::this_thread::sleep_for(milliseconds(20));
        q.enqueue(77);
    });
    q.wait_dequeue(out);
    EXPECT_EQ(out, 77);
    producer.join();
}

} // namespace
