/*
 * Holds the process-wide quit flag and game status as atomics. Release stores pair with acquire
 * loads, so a reader that sees the flag also sees earlier writes.
 */
#include "tessaline/runtime_state.h"

namespace tessaline {
namespace {
std::atomic<bool> exited{false};
std::atomic<int> status{kGameIdle};
} // namespace

bool is_exited() { return exited.load(std::memory_order_acquire); }
void set_exited() { exited.store(true, std::memory_order_release); }
void clear_exited() { exited.store(false, std::memory_order_release); }

std::atomic<int>& game_status() { return status; }
bool is_game_started() { return status.load(std::memory_order_acquire) != kGameIdle; }

} // namespace tessaline
