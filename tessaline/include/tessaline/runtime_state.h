// Process-wide runtime state that every runtime thread reads.
#pragma once

#include <atomic>

namespace tessaline {

// The exit flag: set once by tessaline::quit, read (atomically) by every runtime thread.
bool is_exited();
void set_exited();
// Clears the flag for a later run in the same process: call only once every runtime thread the
// flag ended has been joined (a thread still running would take the clear as a new run's).
void clear_exited();

// The game status: 0 idle, 1 start requested, 2 quit. Waiters block on it with wait/notify.
enum GameStatus : int { kGameIdle = 0, kGameStartRequested = 1, kGameQuit = 2 };
std::atomic<int>& game_status();
// True once a start was requested or the program quit (status not 0).
bool is_game_started();

} // namespace tessaline
