// A console thread's access of console memory that no RAM backs: the address lies in the 4 GiB
// reservation of console RAM but past its RAM (game code that followed a pointer read from
// missing or damaged data). Such an access faults; on a guarded thread the fault ends the
// program through the fatal path with a message naming the console address, instead of a crash
// without a word.
#pragma once

#include <cstdint>
#include <functional>

namespace tessaline::detail {

// Runs `body` with the calling host thread guarded as above. Faults elsewhere (inside the RAM
// window, outside the reservation, on other threads) go to whatever handled them before.
// Exceptions of `body` pass through.
void run_guarding_console_memory(uint8_t* rdram, int32_t thread_id, const std::function<void()>& body);

} // namespace tessaline::detail
