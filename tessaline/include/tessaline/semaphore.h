// The counting semaphore behind every console thread's hand-over, the runtime's start-up
// hand-shakes and its blocking queues. It spins briefly before it blocks (a hand-over between
// console threads is usually answered within microseconds) and measures every time-out on the
// monotonic clock, so a change of the wall clock never stretches or cuts a wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tessaline {

class Semaphore {
public:
    using clock = std::chrono::steady_clock;

    // spin_time: the longest a waiter polls the count before it sleeps in the kernel. The spin
    // adapts: a spin that ends without a unit (a thread woken a few hundred times a second, or a
    // partner that cannot run while we spin because both share one core) turns spinning off; a
    // spin that catches a unit keeps it on. While it is off, every kProbeInterval-th wait spins
    // once in full to find out whether spinning pays again.
    explicit Semaphore(int32_t initial_count = 0, std::chrono::nanoseconds spin_time = kDefaultSpinTime);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds count to the semaphore, waking sleeping waiters as needed. It reads nothing of the
    // semaphore after the units become visible, so the waiter it releases may destroy it at once.
    void signal(int32_t count = 1);
    // Takes one unit without waiting; false when the count is 0.
    bool try_wait();
    // Takes one unit, spinning and then sleeping until one is available.
    void wait();
    // As wait(), giving up at the monotonic deadline; false on time-out.
    bool wait_until(clock::time_point deadline);
    // As wait(), giving up after timeout_us microseconds (0: a single try); false on time-out.
    bool wait_for_us(int64_t timeout_us);
    template <typename Rep, typename Period>
    bool wait_for(std::chrono::duration<Rep, Period> timeout) {
        return wait_until(clock::now() + std::chrono::duration_cast<clock::duration>(timeout));
    }

    // Current count (a snapshot, for tests and diagnostics).
    int32_t available() const { return static_cast<int32_t>(static_cast<uint32_t>(state_.load(std::memory_order_relaxed))); }

    // Long enough to catch a hand-over between two running host threads (under a microsecond or
    // two), short enough that a thread woken a few hundred times a second for nothing costs well
    // under 1% of a core. Bounded in time, not in polls, so it does not grow on CPUs with a
    // short pause instruction.
    static constexpr std::chrono::nanoseconds kDefaultSpinTime{4000};

private:
    // Polls for a unit for the adaptive spin time, or until `limit` when that comes sooner, and
    // adapts the next spin to the outcome.
    bool spin_for_unit(const clock::time_point* limit);
    // Sleeps until a unit is taken or the deadline passes (null deadline: no limit).
    bool block_for_unit(const clock::time_point* deadline);

    // The futex word: the count in the low 32 bits, the number of sleeping waiters in the high
    // 32, so that signal() learns in the same atomic step that adds units whether to wake.
    int32_t* count_word();
    std::atomic<uint64_t> state_;
    const std::chrono::nanoseconds spin_time_;
    // The spin the next waiter uses, in nanoseconds (0 to spin_time_), and the count of waits
    // that found it at 0. Hints shared by the waiters without ordering: any value is correct.
    std::atomic<int64_t> adaptive_spin_ns_;
    std::atomic<uint32_t> waits_without_spin_{0};
    static constexpr uint32_t kProbeInterval = 64;
};

} // namespace tessaline
