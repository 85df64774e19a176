// Process-wide runtime state that every runtime thread reads.
#pragma once

namespace tessaline {

// The exit flag: set once by tessaline::quit, read (atomically) by every runtime thread.
bool is_exited();
void set_exited();

} // namespace tessaline
