// The end of a run on a fault the game's code met in its own data: a message queue at address 0,
// an object without a class. It goes through error_handling::game_code_error (the thread, the
// function and the address, then the runtime's fatal path), never a host fault on a wild read.
#pragma once

#include <cstdint>

namespace tessaline {

// `function` is a plain name or a C++ signature (as std::source_location gives it; the name alone
// is shown); `what` says what the function met, and `address` where. Any thread may call it.
[[noreturn]] void game_fault(const char* function, const char* what, uint32_t address);

} // namespace tessaline
