// Process-wide runtime state that every runtime thread reads.
#pragma once

#include <atomic>

namespace tessaline {

// The exit flag: set once by tessaline::quit, read (atomically) by every runtime thread.
bool is_exited();
void set_exited();

// The game status: 0 idle, 1 start requested, 2 quit. Waiters block on it with wait/notify.
enum GameStatus : int { kGameIdle = 0, kGameStartRequested = 1, kGameQuit = 2 };
std::atomic<int>& game_status();
// True once a start was requested or the program quit (status not 0).
bool is_game_started();

} // namespace tessaline
