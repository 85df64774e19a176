// A multi-producer, multi-consumer blocking queue: moodycamel's lock-free ConcurrentQueue with
// the runtime's own Semaphore counting the items, so that timed dequeues measure their time-out
// on the monotonic clock. Used for the external messages, the deleted threads, the timer
// actions, the graphics actions and the RSP tasks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <concurrentqueue.h>

#include "tessaline/semaphore.h"

namespace tessaline {

template <typename T>
class BlockingQueue {
public:
    // Pre-allocates room for capacity items; the queue grows on demand beyond that.
    explicit BlockingQueue(size_t capacity = kDefaultCapacity) : queue_(capacity), items_(0) {}
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    // False only when the queue cannot allocate room (the item is then lost).
    bool enqueue(const T& item) {
        if (!queue_.enqueue(item)) {
            return false;
        }
        items_.signal();
        return true;
    }
    bool enqueue(T&& item) {
        if (!queue_.enqueue(std::move(item))) {
            return false;
        }
        items_.signal();
        return true;
    }

    // Takes an item if one is there, without waiting.
    bool try_dequeue(T& out) {
        if (!items_.try_wait()) {
            return false;
        }
        take(out);
        return true;
    }
    // Waits (spin, then block) for an item.
    void wait_dequeue(T& out) {
        items_.wait();
        take(out);
    }
    // Waits at most timeout_us microseconds (monotonic clock); false on time-out.
    bool wait_dequeue_timed(T& out, int64_t timeout_us) {
        if (!items_.wait_for_us(timeout_us)) {
            return false;
        }
        take(out);
        return true;
    }
    template <typename Rep, typename Period>
    bool wait_dequeue_timed(T& out, std::chrono::duration<Rep, Period> timeout) {
        if (!items_.wait_for(timeout)) {
            return false;
        }
        take(out);
        return true;
    }

    // Approximate number of items (a snapshot).
    size_t size_approx() const { return queue_.size_approx(); }

    static constexpr size_t kDefaultCapacity = 192;

private:
    // The semaphore unit guarantees an item is in the queue or about to become visible.
    void take(T& out) {
        while (!queue_.try_dequeue(out)) {
        }
    }

    moodycamel::ConcurrentQueue<T> queue_;
    Semaphore items_;
};

} // namespace tessaline
