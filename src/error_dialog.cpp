// The runtime's fatal message shown to the player: a dialog parented to the game window, shown
// by the main thread (which owns SDL and the window) while the reporting thread waits for it to
// be dismissed. Without a window there is no display to show it on; the text is only printed.
#include "quorix/platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace quorix::platform {
namespace {

constexpr const char* kDialogTitle = "Quorix-M - Error";
// A pump that has not taken a dialog within this time is not pumping any more (the runtime
// ended and the main thread is joining it); the dialog is then left out, not waited for forever.
constexpr std::chrono::seconds kPickupLimit{10};

// The one pending dialog; the mutex guards every field, the main thread serves it.
struct Request {
    std::mutex mutex;
    std::condition_variable changed;
    bool serving = false; // the main thread pumps and will serve requests
    std::thread::id main_thread;
    bool pending = false;
    bool taken = false;
    bool done = false;
    std::string text;
};

Request& request() {
    static Request* r = new Request; // never destroyed: a fatal path may run during exit
    return *r;
}

void ShowNow(const std::string& text) {
    SDL_Window* window = sdl_window();
    if (!window) return;
    // A dialog behind a fullscreen game window would not be seen.
    if (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) SDL_SetWindowFullscreen(window, 0);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kDialogTitle, text.c_str(), window) != 0) {
        std::fprintf(stderr, "[platform] the error could not be shown in a dialog: %s\n", SDL_GetError());
    }
}

} // namespace

void show_error_dialog(const std::string& text) {
    if (!sdl_window()) return;
    Request& r = request();
    std::unique_lock lock(r.mutex);
    if (r.serving && std::this_thread::get_id() == r.main_thread) {
        lock.unlock();
        ShowNow(text);
        return;
    }
    // SDL and the window belong to the main thread; another thread hands the dialog over. Before
    // the game pumps (or after it stopped) the main thread does not serve: print only.
    if (!r.serving) return;
    // One dialog at a time: a second failing thread waits for the first to be dismissed.
    r.changed.wait(lock, [&] { return !r.pending; });
    r.pending = true;
    r.taken = r.done = false;
    r.text = text;
    r.changed.notify_all();
    if (!r.changed.wait_for(lock, kPickupLimit, [&] { return r.taken; })) {
        r.pending = false;
        r.changed.notify_all();
        return;
    }
    r.changed.wait(lock, [&] { return r.done; });
    r.pending = false;
    r.changed.notify_all();
}

void serve_error_dialog() {
    Request& r = request();
    std::unique_lock lock(r.mutex);
    r.serving = true;
    r.main_thread = std::this_thread::get_id();
    if (!r.pending || r.taken) return;
    r.taken = true;
    const std::string text = r.text;
    r.changed.notify_all();
    lock.unlock();
    ShowNow(text);
    lock.lock();
    r.done = true;
    r.changed.notify_all();
}

void stop_serving_error_dialogs() {
    Request& r = request();
    std::lock_guard lock(r.mutex);
    r.serving = false;
}

} // namespace quorix::platform
