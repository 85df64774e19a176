// The renderer's clock and the precise sleep that paces presentation. Everything here measures
// the monotonic clock, so setting the wall clock neither shortens nor stretches a wait.
#pragma once

#include <chrono>
#include <cstdint>

namespace Zentro {

struct Timer {
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // What preciseSleepUntil has learned on one thread about how long a 100 µs sleep slice
    // really takes (Welford's running mean and variance, in seconds).
    struct SleepStatistics {
        double estimate = 0.0001; // slices run while the remaining time exceeds this
        uint64_t count = 1;
        double mean = 0.0001;
        double m2 = 0.0;

        // Folds in one observed slice; slices of 2 ms or more (preemption, a stopped process)
        // are left out.
        void observe(double seconds);
    };

    // Nothing to set up on this platform.
    static void initialize();
    static TimePoint current();
    // (end - start) in whole microseconds, truncated toward zero.
    static int64_t deltaMicroseconds(TimePoint start, TimePoint end);
    // Sleeps in 100 µs slices while the remaining time exceeds the learned slice cost, then
    // spins to the target. Returns at once for a target already passed.
    static void preciseSleepUntil(TimePoint target);
    // The calling thread's statistics.
    static SleepStatistics& sleepStatistics();
};

} // namespace Zentro
