// Puts the presentation layer's process-wide state (its identity history, counters and the
// calling thread's capture) back as a new process has it, so that each case of a test program
// starts from there also when the program runs whole.
#pragma once

#include <memory>
#include <mutex>

#include "presentation_private.h"

namespace quorix_test {

inline void FreshPresentationState() {
    using namespace quorix::presentation::detail;
    {
        std::lock_guard lock(mutex());
        state() = State{};
    }
    // Relaxed atomics, not assignable: made anew in place.
    std::destroy_at(&counters());
    std::construct_at(&counters());
    capture() = ThreadCapture{};
}

} // namespace quorix_test
