#include "tessaline/semaphore.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <ctime>

namespace tessaline {
namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// FUTEX_WAIT_BITSET takes an absolute deadline on CLOCK_MONOTONIC (unless FUTEX_CLOCK_REALTIME
// is given), which is the clock steady_clock reads on Linux.
long futex_wait(int32_t* word, int32_t expected, const timespec* abs_deadline) {
    return syscall(SYS_futex, word, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, abs_deadline, nullptr,
                   FUTEX_BITSET_MATCH_ANY);
}

void futex_wake(int32_t* word, int32_t count) {
    syscall(SYS_futex, word, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count, nullptr, nullptr, 0);
}

constexpr uint64_t kSleeper = uint64_t{1} << 32;
int32_t count_of(uint64_t state) { return static_cast<int32_t>(static_cast<uint32_t>(state)); }
uint32_t sleepers_of(uint64_t state) { return static_cast<uint32_t>(state >> 32); }

timespec to_timespec(Semaphore::clock::time_point tp) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    if (ts.tv_nsec < 0) {
        ts.tv_sec -= 1;
        ts.tv_nsec += 1000000000;
    }
    return ts;
}

} // namespace

Semaphore::Semaphore(int32_t initial_count, std::chrono::nanoseconds spin_time)
    : state_(static_cast<uint32_t>(initial_count)), spin_time_(spin_time), adaptive_spin_ns_(spin_time.count()) {}

int32_t* Semaphore::count_word() {
    static_assert(std::endian::native == std::endian::little, "the count is the low half of the state word");
    return reinterpret_cast<int32_t*>(&state_);
}

void Semaphore::signal(int32_t count) {
    if (count <= 0) {
        return;
    }
    // One step both adds the units and tells whether anyone sleeps: a sleeper registers before
    // it re-checks the count, so either it sees the new count or this step sees it registered.
    // Nothing of the semaphore is read after it, because the woken waiter may destroy the
    // semaphore at once (a stray wake of a reused address is harmless: futex waiters re-check).
    const uint64_t before = state_.fetch_add(static_cast<uint32_t>(count), std::memory_order_seq_cst);
    if (sleepers_of(before) > 0) {
        futex_wake(count_word(), count);
    }
}

bool Semaphore::try_wait() {
    uint64_t s = state_.load(std::memory_order_relaxed);
    while (count_of(s) > 0) {
        if (state_.compare_exchange_weak(s, s - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

bool Semaphore::spin_for_unit(const clock::time_point* limit) {
    int64_t spin_ns = adaptive_spin_ns_.load(std::memory_order_relaxed);
    if (spin_ns <= 0) {
        if (spin_time_.count() <= 0 ||
            waits_without_spin_.fetch_add(1, std::memory_order_relaxed) % kProbeInterval != kProbeInterval - 1) {
            return try_wait();
        }
        spin_ns = spin_time_.count();
    }
    // The clock is read once every few polls: reading it costs about as much as a pause.
    constexpr int kPollsPerClockRead = 8;
    clock::time_point deadline = clock::now() + std::chrono::nanoseconds(spin_ns);
    if (limit != nullptr && *limit < deadline) {
        deadline = *limit;
    }
    do {
        for (int i = 0; i < kPollsPerClockRead; i++) {
            if (count_of(state_.load(std::memory_order_relaxed)) > 0 && try_wait()) {
                adaptive_spin_ns_.store(spin_time_.count(), std::memory_order_relaxed);
                return true;
            }
            cpu_relax();
        }
    } while (clock::now() < deadline);
    if (try_wait()) {
        return true;
    }
    adaptive_spin_ns_.store(0, std::memory_order_relaxed);
    return false;
}

bool Semaphore::block_for_unit(const clock::time_point* deadline) {
    timespec abs{};
    if (deadline != nullptr) {
        abs = to_timespec(*deadline);
    }
    while (true) {
        if (try_wait()) {
            return true;
        }
        const int32_t seen = count_of(state_.fetch_add(kSleeper, std::memory_order_seq_cst));
        long rc = 0;
        int err = 0;
        if (seen <= 0) {
            // Sleeps only while the count is still what we saw (no unit was posted since).
            rc = futex_wait(count_word(), seen, deadline != nullptr ? &abs : nullptr);
            err = rc != 0 ? errno : 0;
        }
        state_.fetch_sub(kSleeper, std::memory_order_seq_cst);
        if (try_wait()) {
            return true;
        }
        if (err == ETIMEDOUT || (deadline != nullptr && clock::now() >= *deadline)) {
            return try_wait();
        }
    }
}

void Semaphore::wait() {
    if (spin_for_unit(nullptr)) {
        return;
    }
    block_for_unit(nullptr);
}

bool Semaphore::wait_until(clock::time_point deadline) {
    if (try_wait()) {
        return true;
    }
    if (clock::now() >= deadline) {
        return false;
    }
    if (spin_for_unit(&deadline)) {
        return true;
    }
    return block_for_unit(&deadline);
}

bool Semaphore::wait_for_us(int64_t timeout_us) {
    if (timeout_us <= 0) {
        return try_wait();
    }
    return wait_until(clock::now() + std::chrono::microseconds(timeout_us));
}

} // namespace tessaline
