// The display going away (the X server ended, the connection to it broke). Xlib's own answer is
// to end the process through exit(), which runs static destructors under running threads and
// the graphics driver's exit handlers (both have crashed or hung here); the program ends
// through the fatal path instead, with a reason that names the display, and shows no dialog
// where there is no display to show it on.
#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// Whether the X server of a local display (":N", ":N.S", "unix:N") takes a connection on its
// socket, the abstract one or the one in /tmp/.X11-unix. No X request is made, so a server that
// refuses this client (its authorisation, its client limit) still counts as there. Empty when
// the display is not a local one.
std::optional<bool> LocalServerAnswers(const std::string& display) {
    std::string number = display;
    if (number.rfind("unix:", 0) == 0) number = number.substr(4);
    if (number.empty() || number[0] != ':') return std::nullopt;
    number = number.substr(1, number.find('.') == std::string::npos ? std::string::npos : number.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const std::string path = "/tmp/.X11-unix/X" + number;
    for (const bool abstract : {true, false}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
        const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
        const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
        close(fd);
        if (answered) return true;
    }
    return false;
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
    // Asked on a connection of its own: the program's may be in use by another thread.
    bool gone = false;
    if (const std::optional<bool> answers = LocalServerAnswers(name)) {
        gone = !*answers;
    } else if (Display* probe = XOpenDisplay(name)) {
        XCloseDisplay(probe);
    } else {
        gone = true;
    }
    if (gone) note_display_lost();
    return gone;
}

std::string with_display_loss(const std::string& reason) {
    const std::string loss = LossText();
    if (reason.empty() || reason == loss) return loss;
    return loss + "\n\nThe error at that moment: " + reason;
}

} // namespace quorix::platform
