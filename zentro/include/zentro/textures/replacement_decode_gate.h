// A counting gate of bytes shared by threads that decode replacement images: a decode asks for
// the bytes it will hold and waits until they fit beside what the others hold, so the threads
// together never hold more than the budget.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Zentro {

class ReplacementDecodeGate {
public:
    // What one decode holds; given back when released or destroyed.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }
        void release();
        uint64_t bytes() const { return held; }

    private:
        friend class ReplacementDecodeGate;
        Hold(ReplacementDecodeGate* gate, uint64_t bytes) : gate(gate), held(bytes) {}
        ReplacementDecodeGate* gate = nullptr;
        uint64_t held = 0;
    };

    explicit ReplacementDecodeGate(uint64_t budget) : budgetBytes(budget) {}
    ReplacementDecodeGate(const ReplacementDecodeGate&) = delete;
    ReplacementDecodeGate& operator=(const ReplacementDecodeGate&) = delete;

    // Waits until `bytes` fit within the budget beside what is held, then holds them. Requests
    // are served in the order they came. One larger than the whole budget waits until nothing
    // is held and then runs alone, so it is never refused. Any thread may call it.
    Hold acquire(uint64_t bytes);
    // A new budget; waiting requests that now fit go on.
    void setBudget(uint64_t budget);

    uint64_t budget() const;
    uint64_t heldBytes() const;
    // The most held at once since construction or the last resetPeak.
    uint64_t peakBytes() const;
    void resetPeak();
    // Requests waiting for room now.
    uint32_t waitingCount() const;

private:
    void give(uint64_t bytes);

    // Guards every member below; `room` wakes the waiters when bytes are given back or the
    // budget changes.
    mutable std::mutex mutex;
    std::condition_variable room;
    uint64_t budgetBytes;
    uint64_t held = 0;
    uint64_t peak = 0;
    uint32_t waiting = 0;
    uint64_t nextTicket = 0; // the ticket the next request takes
    uint64_t serving = 0;    // the ticket whose turn it is
};

} // namespace Zentro
