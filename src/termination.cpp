// SIGTERM and SIGINT: the program ends at any moment it gets one. The signal handler only wakes
// a watcher thread; the watcher asks the program to end as closing its window does (SDL's quit
// event, which the launcher and the game's pump both answer), closes a shown error window (the
// run then ends on its error as it would have), and if the program has not ended within
// kGracePeriod, or a second signal comes, runs the exit hooks (pending saves reach the disk
// through their side files, so a save already written stays whole) and ends the process.
//
// The quit is asked for on the watcher's thread while the main thread may be shutting SDL down
// (a run that ends on its own as the signal comes): SDL's push would then touch the event queue and
// the video state SDL is freeing. So the watcher asks only under g_quit_mutex, and not at all once
// the main thread has said that SDL is ending (the program is ending then anyway).
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "quorix/platform.h"
#include "signalstack/signal_stack.h"
#include "tessaline/error_handling.h"

namespace quorix::platform {
namespace {

// Long enough for the game to end as when its window is closed, which waits for the renderer's
// work under way (a pipeline build on a software driver takes seconds).
constexpr std::chrono::seconds kGracePeriod{10};

int g_wake[2] = {-1, -1}; // the handler writes the signal's number, the watcher reads it
std::atomic<bool> g_requested{false};

std::mutex g_quit_mutex;     // held across each quit request
bool g_quit_stopped = false; // guarded by g_quit_mutex: SDL is being shut down

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = write(g_wake[1], &number, 1);
    errno = saved;
}

// The next signal's number within `limit` (-1 for none).
int NextSignal(std::chrono::milliseconds limit) {
    pollfd wait{g_wake[0], POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(limit.count()));
    unsigned char number = 0;
    if (ready == 1 && read(g_wake[0], &number, 1) == 1) return number;
    return -1;
}

// Asks the loops that own the window to end; false while SDL's events are not running yet. Once
// SDL is being shut down there is nobody left to ask: the program is ending.
bool AskToQuit() {
    std::lock_guard lock(g_quit_mutex);
    if (g_quit_stopped) return true;
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    return SDL_PushEvent(&quit) == 1;
}

[[noreturn]] void Watch() {
    quorix::signal_stack::prepare_this_thread();
    int signal = -1;
    while (signal < 0) signal = NextSignal(std::chrono::hours(1));
    std::fprintf(stderr, "[platform] %s received: ending the program\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    g_requested.store(true);
    end_error_window();
    bool asked = AskToQuit();
    const auto deadline = std::chrono::steady_clock::now() + kGracePeriod;
    while (std::chrono::steady_clock::now() < deadline) {
        if (NextSignal(std::chrono::milliseconds(100)) >= 0) break;
        // A signal before SDL started: the quit is asked for as soon as there is someone to ask.
        if (!asked) asked = AskToQuit();
        end_error_window();
    }
    std::fprintf(stderr, "[platform] the program did not end on its own after %s; ending it now\n",
                 signal == SIGINT ? "SIGINT" : "SIGTERM");
    // A run already ending on an error ends with that error's status.
    tessaline::error_handling::exit_now(tessaline::error_handling::fatal_under_way() ? 1 : 128 + signal);
}

} // namespace

void install_termination_handling() {
    if (g_wake[0] >= 0) return;
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "[platform] SIGTERM and SIGINT keep their default action: %s\n", std::strerror(errno));
        return;
    }
    // The watcher blocks in poll; only the handler's end does not block.
    fcntl(g_wake[0], F_SETFL, fcntl(g_wake[0], F_GETFL) & ~O_NONBLOCK);
    std::thread(Watch).detach();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // SDL installs its own handlers only over the default action; say so anyway, so it never
    // takes these signals over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

bool termination_requested() { return g_requested.load(); }

void stop_quit_requests() {
    std::lock_guard lock(g_quit_mutex);
    g_quit_stopped = true;
}

} // namespace quorix::platform
