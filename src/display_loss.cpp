// The display going away (the X server ended, the connection to it broke). Xlib's own answer is
// to end the process through exit(), which runs static destructors under running threads and
// the graphics driver's exit handlers (both have crashed or hung here); the program ends
// through the fatal path instead, with a reason that names the display, and shows no dialog
// where there is no display to show it on.
#include <SDL2/SDL.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorix/platform.h"
#include "tessaline/error_handling.h"

namespace quorix::platform {
namespace {

// Set once the display is known to be gone; never cleared.
std::atomic<bool> g_lost{false};

std::string DisplayName() {
    const char* name = std::getenv("DISPLAY");
    return name != nullptr && *name != '\0' ? name : "(DISPLAY not set)";
}

std::string LossText() {
    return "The display was lost: the X server " + DisplayName() +
           " went away (or the connection to it broke), so Quorix-M had to stop. What was saved before stays saved.";
}

// Called by Xlib on the thread whose call found the connection broken; it must not return
// (Xlib would exit the process).
int OnConnectionBroken(Display*) {
    note_display_lost();
    tessaline::error_handling::fatal(LossText());
}

bool OnX11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

} // namespace

void watch_display() {
    if (OnX11()) XSetIOErrorHandler(OnConnectionBroken);
}

void note_display_lost() {
    g_lost.store(true);
    // No window can be shown now: a thread waiting for the main thread's dialog stops waiting.
    stop_serving_error_dialogs();
}

bool display_lost() {
    if (g_lost.load()) return true;
    const char* name = std::getenv("DISPLAY");
    if (!OnX11() || name == nullptr || *name == '\0') return false;
    // A connection of its own: the program's may be in use by another thread.
    Display* probe = XOpenDisplay(name);
    if (probe == nullptr) {
        note_display_lost();
        return true;
    }
    XCloseDisplay(probe);
    return false;
}

std::string with_display_loss(const std::string& reason) {
    const std::string loss = LossText();
    if (reason.empty() || reason == loss) return loss;
    return loss + "\n\nThe error at that moment: " + reason;
}

} // namespace quorix::platform
