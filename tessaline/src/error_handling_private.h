// What the fault handler shares with the fatal path: both claim the one end of the process, and
// an error inside the path on its own thread cannot go through it again. Both calls are
// async-signal-safe.
#pragma once

namespace tessaline::error_handling::detail {

// Makes the calling thread the one ending the process; false when another thread already is.
bool claim_the_end();
// Whether the calling thread is running the fatal path now.
bool in_fatal_path();

} // namespace tessaline::error_handling::detail
