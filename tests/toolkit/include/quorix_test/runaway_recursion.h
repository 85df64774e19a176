// A thread's stack running over, for the tests of what a fault there does. Header only: tests of
// small libraries use it without linking the toolkit.
#pragma once

namespace quorix_test {

// Read on each call, so the compiler cannot tell that the recursion never ends.
inline volatile bool g_recurse_on = true;

// Calls itself for ever, until the calling thread's stack runs over (each frame's bytes are used
// after the call, so no frame is left out or reused).
[[gnu::noinline]] inline int RecurseForever(int depth = 0) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (g_recurse_on) return RecurseForever(depth + 1) + frame[0];
    return frame[0];
}

} // namespace quorix_test
