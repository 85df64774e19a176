/*
 * Exercises the timing helpers: Timer's truncated microsecond deltas and precise sleep, the sleep
 * statistics that learn a slice cost, ProfilingTimer's fixed ring of logged durations, and thread
 * naming and sleeping. The statistics start from one sample with a 0.1 ms estimate, fold each
 * later observation into a running mean and variance, and ignore a sample far beyond the rest.
 * ProfilingTimer writes logs at a cursor that wraps at the ring size and averages over every slot.
 * Checks on real time only bound it loosely.
 */
#include "zentro/base/elapsed_timer.h"
#include "zentro/base/profiling_timer.h"
#include "zentro/base/thread.h"
#include "zentro/base/timer.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Zentro::ProfilingTimer;
using Zentro::Timer;

TEST(Timer, MeasuresTheMonotonicClockInTruncatedMicroseconds) {
    static_assert(Timer::Clock::is_steady);
    const Timer::TimePoint start{};
    // 1999 ns truncates toward zero both ways: 1 µs forward and −1 µs backward, not −2.
    EXPECT_EQ(Timer::deltaMicroseconds(start, start + 1999ns), 1);
    EXPECT_EQ(Timer::deltaMicroseconds(start + 1999ns, start), -1);
    const Zentro::ElapsedTimer elapsed;
    EXPECT_LT(elapsed.elapsedMilliseconds(), 1000.0);
    EXPECT_GE(elapsed.elapsedMicroseconds(), 0);
}

TEST(Timer, SleepStatisticsLearnTheSliceCost) {
    Timer::SleepStatistics same;
    same.observe(0.0001);
    // A fresh object already counts one sample of 0.1 ms, so one observation makes 2, and the same
    // value leaves the estimate unchanged.
    EXPECT_EQ(same.count, 2u);
    EXPECT_DOUBLE_EQ(same.estimate, 0.0001);

    Timer::SleepStatistics slow;
    slow.observe(0.0003);
    EXPECT_EQ(slow.count, 2u);
    // The mean moves from 0.0001 to 0.0002 and m2 grows by 0.0002 × 0.0001 = 2e-8; the expected
    // estimate is the mean plus twice the sample deviation, 0.0002 + 2 × √2e-8 ≈ 0.000483.
    EXPECT_DOUBLE_EQ(slow.mean, 0.0002);
    EXPECT_NEAR(slow.m2, 2e-8, 1e-20);
    EXPECT_NEAR(slow.estimate, 0.000483, 0.0000005);

    // A slice stretched by a stopped process teaches nothing.
    Timer::SleepStatistics stopped;
    // Fifty times the estimate: count and estimate stay as they were.
    stopped.observe(0.005);
    EXPECT_EQ(stopped.count, 1u);
    EXPECT_EQ(stopped.estimate, 0.0001);
}

TEST(Timer, PreciseSleepReturnsAtOrAfterItsTarget) {
    // A target already passed must return without waiting.
    const Timer::TimePoint passed = Timer::current() - 1ms;
    Timer::preciseSleepUntil(passed);

    // Below the starting estimate of 0.1 ms the wait only spins: no slice is observed.
    std::thread([] {
        // On a new thread the statistics hold only the starting sample, so a count of 1 afterwards
        // shows no slice was observed.
        const Timer::TimePoint target = Timer::current() + 50us;
        Timer::preciseSleepUntil(target);
        EXPECT_GE(Timer::current(), target);
        EXPECT_EQ(Timer::sleepStatistics().count, 1u);
    }).join();

    const Timer::TimePoint target = Timer::current() + 3ms;
    Timer::preciseSleepUntil(target);
    EXPECT_GE(Timer::current(), target);
}

TEST(ProfilingTimer, RingWrapsAndAverages) {
    ProfilingTimer timer(120);
    for (int i = 0; i < 121; ++i) timer.log(1.0);
    // The 121st log overwrites slot 0 and leaves the cursor at 1; the size stays 120.
    EXPECT_EQ(timer.index(), 1u);
    EXPECT_EQ(timer.size(), 120u);
    EXPECT_DOUBLE_EQ(timer.average(), 1.0);
    timer.clear();
    EXPECT_EQ(timer.index(), 0u);
    EXPECT_EQ(timer.average(), 0.0);

    ProfilingTimer half(4);
    half.log(2.0);
    half.log(6.0);
    EXPECT_DOUBLE_EQ(half.average(), 2.0); // unfilled slots count as zeros
    EXPECT_EQ(half.data()[1], 6.0);
}

TEST(ProfilingTimer, EmptyRingIgnoresLogsAndShrinkingResetsTheCursor) {
    // A default ring has no slots, so logs change nothing and the average stays 0.
    ProfilingTimer empty;
    empty.log(5.0);
    empty.logAndRestart();
    EXPECT_EQ(empty.index(), 0u);
    EXPECT_EQ(empty.average(), 0.0);

    ProfilingTimer timer(8);
    for (int i = 0; i < 6; ++i) timer.log(1.0);
    // Shrinking from 8 to 4 slots with the cursor at 6 leaves it at 0.
    timer.setCount(4);
    EXPECT_EQ(timer.index(), 0u);
    timer.log(3.0);
    EXPECT_EQ(timer.data()[0], 3.0);
}

TEST(ProfilingTimer, AccumulatesAndRestarts) {
    ProfilingTimer timer(4);
    timer.logAndRestart(); // never started: starts itself and logs about 0
    EXPECT_LT(timer.data()[0], 5.0);
    EXPECT_NE(timer.startTime, Timer::TimePoint{});

    // reset keeps the cursor at 1, so the bare log below writes the accumulated milliseconds into
    // slot 1.
    timer.reset();
    timer.start();
    std::this_thread::sleep_for(2ms);
    timer.end();
    EXPECT_GE(timer.accumulated, 2.0);
    EXPECT_EQ(timer.startTime, Timer::TimePoint{});
    timer.log();
    EXPECT_EQ(timer.data()[1], timer.accumulated);
}

TEST(Thread, NamesTheCallingThreadAndSleeps) {
    std::thread([] {
        Zentro::Thread::setCurrentThreadName("Stream 1");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "Stream 1");
        // Over the 15-byte limit: not applied, no failure.
        Zentro::Thread::setCurrentThreadName("A name far too long for Linux");
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "Stream 1");
        // Only checked to return; the priority is not read back.
        Zentro::Thread::setCurrentThreadPriority(Zentro::Thread::Priority::Low);
    }).join();

    const Zentro::ElapsedTimer zero;
    Zentro::Thread::sleepMilliseconds(0);
    EXPECT_LT(zero.elapsedMilliseconds(), 5.0);
    const Zentro::ElapsedTimer two;
    Zentro::Thread::sleepMilliseconds(2);
    EXPECT_GE(two.elapsedMilliseconds(), 2.0);
}

} // namespace
