// The runtime's one fatal path: a message box with the reason, then quick_exit with the source
// location. Exit hooks (for example the save flush) run after the message and before the exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tessaline/callbacks.h"

namespace tessaline::error_handling {

void set_callbacks(const callbacks_t& callbacks);
// Prints text and "\n" on stderr, then passes it to the error callback when one is set.
void message_box(const char* text);

// The one way the program ends on an error, from any thread: the message (message_box), the
// exit line with the caller's location, the exit hooks, then status 1 without static
// destructors. The first thread to arrive ends the process; one arriving while that end is under
// way prints its text, tells the front end (the later_error callback) and waits for the end. An
// error inside the path itself (a fault in an exit hook) ends the process at once.
[[noreturn]] void fatal(std::string_view text, const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                        const char* function = __builtin_FUNCTION());
// fatal() ending with `status` instead of 1, for an end whose status is fixed elsewhere (an
// exception the runtime's start let out, which the front end ends with its own code).
[[noreturn]] void fatal_with_status(std::string_view text, int status, const char* file = __builtin_FILE(),
                                    int line = __builtin_LINE(), const char* function = __builtin_FUNCTION());
// For code that meets game data it cannot go on with (a null message queue, an object of class
// 0, a fault inside a game function): ends through fatal() with "The game stopped: <what>, on
// <thread> in <function> at 0x<address>", then the usual hint that the ROM or a mod is at fault.
// `function` names the game function, `address` the console address involved.
[[noreturn]] void game_code_error(std::string_view what, const char* function, uint32_t address,
                                  const char* file = __builtin_FILE(), int line = __builtin_LINE());
// The calling host thread as messages name it, by its name as the kernel keeps it:
// `thread "<name>"`, or `console thread "<name>"` on a console thread's host thread.
std::string current_thread_description();
// Whether some thread has entered fatal() (the process is ending on an error).
bool fatal_under_way();

// Makes a memory fault, an illegal instruction, an arithmetic fault or an abort (SIGABRT: a
// library's abort(), a failed heap check) on any thread (the renderer's, the front end's, game
// code outside the console memory guard's range) end as fatal() does, naming the signal, the
// address and the thread, instead of a crash without a word. A thread's stack running over is
// named a stack overflow; it can be reported only on a thread with an alternate signal stack
// (signalstack/signal_stack.h), which every thread the program starts makes. A fault's signal
// sent by another process (kill) names its sender instead of an address. The handler does only
// async-signal-safe work, since the fault may have come with any lock held (the allocator's
// among them): it formats the message into a fixed buffer, writes it (fault_callbacks_t), has
// the exit hooks run by a thread waiting for that since the install (waited for a few seconds at
// most), and ends the process with status 1 without running anything else. Installs once;
// install it before console threads start, so the console memory guard (which hands on what is
// not its own) sits above it.
void install_fault_handler();

// Where the fault handler's lines and message go; both are called inside the signal handler, on
// the faulting thread, and must be async-signal-safe (no allocation, no stdio, no locks). Null
// members: the lines go to standard error, and the message nowhere else.
struct fault_callbacks_t {
    // Writes one line's bytes (its newline included) where the program's messages go.
    void (*write)(const char* bytes, size_t length);
    // Does what the program does with a fatal message besides writing it (keeps it, shows it);
    // returns when that is done.
    void (*report)(const char* message, size_t length);
};
// Any thread, before or after install_fault_handler; a fault reads whichever set was stored last.
void set_fault_callbacks(const fault_callbacks_t& callbacks);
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

// The fatal path at the caller's location.
#define TESSALINE_FATAL(text) ::tessaline::error_handling::fatal(text, __FILE__, __LINE__, __func__)
