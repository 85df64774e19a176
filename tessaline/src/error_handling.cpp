#include "tessaline/error_handling.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The thread that is ending the process through an uncaught exception, if any.
std::atomic<std::thread::id> terminating_thread{};

std::string uncaught_exception_text() {
    std::string text = "Uncaught exception";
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

[[noreturn]] void on_terminate() {
    std::thread::id none{};
    if (!terminating_thread.compare_exchange_strong(none, std::this_thread::get_id())) {
        if (none == std::this_thread::get_id()) {
            // An exit hook threw: the hooks cannot finish, end without them.
            std::_Exit(1);
        }
        // Another thread is already ending the process and running the hooks; let it finish.
        for (;;) {
            pause();
        }
    }
    const std::string text = uncaught_exception_text();
    message_box(text.c_str());
    quick_exit(__FILE__, __LINE__, __func__, 1);
}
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

void add_exit_hook(std::function<void()> hook) {
    std::lock_guard lock(hooks_mutex);
    hooks().push_back(std::move(hook));
}

void run_exit_hooks() {
    if (hooks_ran.exchange(true)) {
        return;
    }
    std::vector<std::function<void()>> to_run;
    {
        std::lock_guard lock(hooks_mutex);
        to_run = hooks();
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
