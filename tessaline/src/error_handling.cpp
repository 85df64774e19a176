#include "tessaline/error_handling.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "error_handling_private.h"
#include "tessaline/threads.h"

namespace tessaline::error_handling {
namespace {
callbacks_t error_callbacks{};

// Hooks are added at start-up and by later subsystems (the save flush); the mutex guards the
// list, the flag makes sure they run once even when two threads fail at the same time.
std::mutex hooks_mutex;
std::vector<std::function<void()>>& hooks() {
    static std::vector<std::function<void()>> list;
    return list;
}
std::atomic<bool> hooks_ran{false};

// The thread that is ending the process through fatal(), if any; set once.
std::atomic<std::thread::id> ending_thread{};
// Set on a thread while it runs the fatal path: an error inside the path cannot go through it
// again.
thread_local bool t_in_fatal = false;

std::string uncaught_exception_text() {
    std::string text = "Uncaught exception on its " + current_thread_description();
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text += ": ";
            text += e.what();
        } catch (...) {
            text += " of a type that is not a standard exception";
        }
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

[[noreturn]] void on_terminate() { fatal(uncaught_exception_text(), __FILE__, __LINE__, __func__); }

} // namespace

void set_callbacks(const callbacks_t& callbacks) { error_callbacks = callbacks; }
const callbacks_t& get_callbacks() { return error_callbacks; }

void message_box(const char* text) {
    std::fprintf(stderr, "%s\n", text != nullptr ? text : "(null)");
    std::fflush(stderr);
    if (error_callbacks.message_box != nullptr) {
        error_callbacks.message_box(text);
    }
}

void fatal(std::string_view text, const char* file, int line, const char* function) {
    fatal_with_status(text, 1, file, line, function);
}

void fatal_with_status(std::string_view text, int status, const char* file, int line, const char* function) {
    if (t_in_fatal) {
        // The path itself failed (a hook threw, a fault while showing the message): what it
        // meant to do cannot be finished, so end with the two reasons on record.
        write_all("A second error came while the program was ending on an error: ");
        write_all(text);
        write_all("\n");
        std::_Exit(1);
    }
    t_in_fatal = true;
    const std::string message(text);
    if (!detail::claim_the_end()) {
        // Another thread is ending the process: this reason goes to the log only, and this
        // thread waits for the end.
        std::fprintf(stderr, "%s\n(The program was already ending on an earlier error.)\n", message.c_str());
        std::fflush(stderr);
        if (error_callbacks.later_error != nullptr) error_callbacks.later_error(message.c_str());
        for (;;) {
            pause();
        }
    }
    message_box(message.c_str());
    quick_exit(file, line, function, status);
}

void game_code_error(std::string_view what, const char* function, uint32_t address, const char* file, int line) {
    char where[96];
    std::snprintf(where, sizeof where, " at 0x%08X", address);
    std::string text = "The game stopped: ";
    text.append(what);
    text += ", on its " + current_thread_description() + " in " + (function != nullptr ? function : "(unknown function)") +
            where + ". The ROM file may be damaged or incomplete, or a mod may be at fault.";
    fatal(text, file, line, function);
}

std::string current_thread_description() {
    char name[17] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    std::string text = tessaline::is_game_thread() ? "console thread \"" : "thread \"";
    text += name;
    text += '"';
    return text;
}

bool fatal_under_way() { return ending_thread.load() != std::thread::id{}; }

namespace detail {

bool claim_the_end() {
    std::thread::id none{};
    return ending_thread.compare_exchange_strong(none, std::this_thread::get_id());
}

bool in_fatal_path() { return t_in_fatal; }

} // namespace detail

void add_exit_hook(std::function<void()> hook) {
    std::lock_guard lock(hooks_mutex);
    hooks().push_back(std::move(hook));
}

void run_exit_hooks() {
    if (hooks_ran.exchange(true)) {
        return;
    }
    // Taken out of the list, not copied, and never freed: after a fault the allocator's lock may
    // be held for good by the faulting thread, and hooks that allocate nothing must still run
    // and be seen to end.
    static std::vector<std::function<void()>> to_run;
    {
        std::lock_guard lock(hooks_mutex);
        to_run.swap(hooks());
    }
    for (auto& hook : to_run) {
        hook();
    }
}

void install_terminate_handler() { std::set_terminate(on_terminate); }

void exit_now(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // After the caller's message, so the reason is on record even if a hook fails.
    run_exit_hooks();
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(status);
}

void quick_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    exit_now(status);
}

} // namespace tessaline::error_handling
