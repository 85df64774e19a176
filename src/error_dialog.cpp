// The runtime's fatal message shown to the player: the error window over the game window,
// started by the main thread (which owns SDL and the window, and leaves fullscreen first) while
// the reporting thread waits for it to be dismissed. Before SDL's video runs the window is shown
// on its own; without a display there is nothing to show it on, and the text is only printed and
// kept.
#include <SDL2/SDL_syswm.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "quorix/platform.h"
#include "signalstack/signal_stack.h"

namespace quorix::platform {
namespace {

// A pump that has not taken a dialog within this time is not pumping any more (the runtime
// ended and the main thread is joining it); the dialog is then left out, not waited for forever.
constexpr std::chrono::seconds kPickupLimit{10};

// How often the main thread takes SDL's events while an error window it started waits.
constexpr std::chrono::milliseconds kEventPollInterval{10};

// The one pending dialog; the mutex guards every field, the main thread serves it.
struct Request {
    std::mutex mutex;
    std::condition_variable changed;
    bool serving = false; // the main thread pumps and will serve requests
    bool pending = false;
    bool taken = false;
    bool done = false;
    std::string text;
    std::string title;
};

Request& request() {
    static Request* r = new Request; // never destroyed: a fatal path may run during exit
    return *r;
}

// Main thread: where the game window is, for the error window to open over it.
ErrorWindowPlacement PlacementOver(SDL_Window* window) {
    ErrorWindowPlacement placement;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) placement.parent = info.info.x11.window;
    SDL_GetWindowPosition(window, &placement.x, &placement.y);
    SDL_GetWindowSize(window, &placement.width, &placement.height);
    placement.display = SDL_GetWindowDisplayIndex(window);
    return placement;
}

// Shows the window and waits for it. On the main thread with SDL's video running, the main
// thread goes on taking SDL's events meanwhile (the window's process is waited for by a thread of
// its own): closing the program's own window, or a quit asked for, ends the error window, and so
// the run, as closing the error window does. Other events are let go: the run is ending.
//
// The events are polled, never waited for in SDL: a thread waiting there is woken, for each event
// SDL queues meanwhile (the program's window exposed or focused as the error window goes, a quit
// asked for), by an X event SDL sends to the program's window over a second connection of its
// own. Nothing orders that connection's requests with the window's destruction on the first one,
// which follows at once once the error window has gone; a wake-up the server takes after it names
// a window that no longer exists, and Xlib ends the program on that error, at SDL's end, with
// status 1 instead of the run's own (seen where no window manager stands between the windows).
ErrorWindowOutcome ShowAndWatch(const std::string& title, const std::string& text, const ErrorWindowPlacement& placement) {
    if (!is_main_thread() || SDL_WasInit(SDL_INIT_VIDEO) == 0) return show_error_window(title, text, placement);
    std::mutex mutex;
    std::condition_variable changed;
    bool shown = false; // guarded by `mutex`
    ErrorWindowOutcome outcome = ErrorWindowOutcome::Failed;
    std::thread waiter;
    try {
        waiter = std::thread([&] {
            quorix::signal_stack::prepare_this_thread();
            const ErrorWindowOutcome ended = show_error_window(title, text, placement);
            std::lock_guard lock(mutex);
            outcome = ended;
            shown = true;
            changed.notify_all();
        });
    } catch (const std::system_error&) {
        return show_error_window(title, text, placement);
    }
    bool closing = false;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            closing = closing || event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
        }
        // Again while the window stays: a close seen before its process started must still end it.
        if (closing) end_error_window();
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, kEventPollInterval, [&] { return shown; })) break;
    }
    waiter.join();
    return outcome;
}

void ShowNow(const std::string& text, const std::string& title) {
    if (!error_window_enabled() || display_lost()) return;
    SDL_Window* window = sdl_window();
    // A window behind a fullscreen game window would not be seen.
    if (window && (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))) {
        SDL_SetWindowFullscreen(window, 0);
    }
    const ErrorWindowPlacement placement = window ? PlacementOver(window) : ErrorWindowPlacement{};
    switch (ShowAndWatch(title, text, placement)) {
    case ErrorWindowOutcome::DisplayLost:
        // The window's process found no display: one this program had went away, or (with no X
        // display of its own, before SDL's video or on a driver without a screen) there never was one.
        if (const char* driver = SDL_GetCurrentVideoDriver(); driver != nullptr && std::strcmp(driver, "x11") == 0) {
            note_display_lost();
        }
        break;
    case ErrorWindowOutcome::Failed: std::fprintf(stderr, "[platform] the error could not be shown in a window\n"); break;
    case ErrorWindowOutcome::Dismissed:
    case ErrorWindowOutcome::Ended: break;
    }
}

} // namespace

void show_error_dialog(const std::string& text, const std::string& title) {
    // Without SDL's video (a start-up step that failed before the window, or after the end) the
    // window's process is started at once: it opens the display on its own, and ends at once
    // where no display can be opened.
    if (is_main_thread() || SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        ShowNow(text, title);
        return;
    }
    Request& r = request();
    std::unique_lock lock(r.mutex);
    // SDL and the window belong to the main thread; another thread hands the dialog over. Before
    // the game pumps (or after it stopped) the main thread does not serve: print only.
    if (!r.serving) return;
    // One dialog at a time: a second failing thread waits for the first to be dismissed.
    r.changed.wait(lock, [&] { return !r.pending || !r.serving; });
    if (!r.serving) return;
    r.pending = true;
    r.taken = r.done = false;
    r.text = text;
    r.title = title;
    r.changed.notify_all();
    if (!r.changed.wait_for(lock, kPickupLimit, [&] { return r.taken || !r.serving; }) || !r.taken) {
        r.pending = false;
        r.changed.notify_all();
        return;
    }
    // The main thread stops serving when the display goes while it shows the window (it then
    // ends on that); this thread then goes on with its own end.
    r.changed.wait(lock, [&] { return r.done || !r.serving; });
    r.pending = false;
    r.changed.notify_all();
}

void serve_error_dialog() {
    Request& r = request();
    std::unique_lock lock(r.mutex);
    r.serving = true;
    if (!r.pending || r.taken) return;
    r.taken = true;
    const std::string text = r.text, title = r.title;
    r.changed.notify_all();
    lock.unlock();
    ShowNow(text, title);
    lock.lock();
    r.done = true;
    r.changed.notify_all();
}

void stop_serving_error_dialogs() {
    Request& r = request();
    std::lock_guard lock(r.mutex);
    r.serving = false;
    r.changed.notify_all();
}

} // namespace quorix::platform
