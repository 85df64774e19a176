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

    // spin_count: how many times a waiter polls the count before it sleeps in the kernel.
    explicit Semaphore(int32_t initial_count = 0, int spin_count = kDefaultSpinCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds count to the semaphore, waking sleeping waiters as needed.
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
    int32_t available() const { return count_.load(std::memory_order_relaxed); }

    static constexpr int kDefaultSpinCount = 10000;

private:
    bool spin_for_unit();
    // Sleeps until a unit is taken or the deadline passes (null deadline: no limit).
    bool block_for_unit(const clock::time_point* deadline);

    std::atomic<int32_t> count_;
    std::atomic<int32_t> sleepers_{0};
    const int spin_count_;
};

} // namespace tessaline
