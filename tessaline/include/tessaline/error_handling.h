// The runtime's one fatal path: a message box with the reason, then quick_exit with the source
// location. Exit hooks (for example the save flush) run after the message and before the exit.
#pragma once

#include <functional>

#include "tessaline/callbacks.h"

namespace tessaline::error_handling {

void set_callbacks(const callbacks_t& callbacks);
// Prints text and "\n" on stderr, then passes it to the error callback when one is set.
void message_box(const char* text);
// Prints "Exiting with exit status '%i'. Function %s, at file %s:%i\n" on stderr, runs the exit
// hooks, and ends the process with std::quick_exit(status) (no static destructors).
[[noreturn]] void quick_exit(const char* file, int line, const char* function, int status = 1);
// Ends the process at once with status: runs the exit hooks, flushes stdout and stderr, then
// std::quick_exit (no static destructors, which could block on other threads' state). For
// traps that have printed their own message.
[[noreturn]] void exit_now(int status);
// Registers work that must happen before a fatal exit (runs in registration order, once).
void add_exit_hook(std::function<void()> hook);
// Runs the exit hooks now if they have not run yet (the fatal path calls this).
void run_exit_hooks();
// Makes an exception that no one catches (on any thread: the renderer failing at start-up, a
// console thread with nothing left to run, a cartridge write) end through the fatal path:
// its text as the message, then the exit hooks, so pending saves still reach the disk. The
// runtime installs it when it starts.
void install_terminate_handler();

} // namespace tessaline::error_handling

// The usual pairing: message box, then quick_exit at the caller's location with status 1.
#define TESSALINE_FATAL(text)                                                               \
    do {                                                                                   \
        ::tessaline::error_handling::message_box(text);                                    \
        ::tessaline::error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);          \
    } while (0)
