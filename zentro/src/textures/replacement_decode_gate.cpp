/*
 * Bounds the total bytes that replacement decodes hold at once. acquire blocks until its ticket is
 * being served and its bytes fit in the budget, then returns a Hold that gives them back through
 * release. Tickets are served in the order they were taken. A request larger than the whole budget
 * still runs, but only while nothing else is held. peak and waiting record the highest total held
 * and how many callers are blocked.
 */
#include "zentro/textures/replacement_decode_gate.h"

#include <algorithm>
#include <utility>

namespace Zentro {

// A moved-from Hold keeps no gate, so releasing it gives nothing back.
ReplacementDecodeGate::Hold::Hold(Hold&& other) noexcept
    : gate(std::exchange(other.gate, nullptr)), held(std::exchange(other.held, 0)) {}

ReplacementDecodeGate::Hold& ReplacementDecodeGate::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        gate = std::exchange(other.gate, nullptr);
        held = std::exchange(other.held, 0);
    }
    return *this;
}

// Clearing gate makes a second release a no-op.
void ReplacementDecodeGate::Hold::release() {
    if (gate != nullptr) {
        gate->give(held);
    }
    gate = nullptr;
    held = 0;
}

ReplacementDecodeGate::Hold ReplacementDecodeGate::acquire(uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex);
    // Requests go in the order they came: a large one is not passed by a stream of small ones.
    const uint64_t ticket = nextTicket++;
    // Because of held == 0, a request over the budget is not stuck forever: with a budget of 100
    // and nothing held, a request of 300 proceeds alone.
    const auto turn = [&] { return ticket == serving && (held == 0 || held + bytes <= budgetBytes); };
    if (!turn()) {
        ++waiting;
        room.wait(lock, turn);
        --waiting;
    }
    // serving advances only after this request has taken its bytes, which is what keeps the next
    // ticket waiting until now.
    ++serving;
    held += bytes;
    peak = std::max(peak, held);
    lock.unlock();
    // The next request in line may fit beside this one.
    room.notify_all();
    return Hold(this, bytes);
}

// Every waiter is woken because the head of the queue may now fit.
void ReplacementDecodeGate::give(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        held -= bytes;
    }
    room.notify_all();
}

// Waiters are woken so that a raised budget lets them proceed at once.
void ReplacementDecodeGate::setBudget(uint64_t budget) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        budgetBytes = budget;
    }
    room.notify_all();
}

uint64_t ReplacementDecodeGate::budget() const {
    std::lock_guard<std::mutex> lock(mutex);
    return budgetBytes;
}

uint64_t ReplacementDecodeGate::heldBytes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return held;
}

uint64_t ReplacementDecodeGate::peakBytes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return peak;
}

void ReplacementDecodeGate::resetPeak() {
    std::lock_guard<std::mutex> lock(mutex);
    // The peak restarts from the bytes held now, not from zero.
    peak = held;
}

uint32_t ReplacementDecodeGate::waitingCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return waiting;
}

} // namespace Zentro
