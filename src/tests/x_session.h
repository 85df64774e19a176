// A private X server with a window manager for tests that resize, maximise and fullscreen the
// program's window through the window-manager protocol, press keys through XTest and take
// screenshots of what the server shows; or without one, as a bare server (a kiosk, a test rig)
// runs programs, where windows are mapped and destroyed at once with nobody between them.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quorix_test {

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Distinct colours in a sample of the pixels: a blank or failed grab has very few.
    size_t Colours() const {
        std::set<uint32_t> colours;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3 * 7) colours.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
        return colours.size();
    }
};

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

namespace x_session_detail {
inline int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// In a child right after fork: it dies with the test that made it, whatever ends the test (its
// time limit's kill included). `parent` is the test's id, taken before the fork.
inline void DieWithTheTest(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (getppid() != parent) _exit(127); // the test ended before the signal was armed
}

// Asks a helper process (the server, the window manager) to end and reaps it. One that has not
// ended `grace` after SIGTERM is killed: a helper that misses or ignores the signal would
// otherwise hold the test, whatever it proved, until the test runner's time-out.
inline void EndHelper(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + grace;
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
} // namespace x_session_detail

// Starts a program with extra environment assignments (a bare NAME removes that variable) in
// `folder` (or the current one); its output goes to `output` (or nowhere). It dies with the
// test's thread that started it.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output = {},
                   const std::string& folder = {}) {
    const pid_t test = getpid();
    const pid_t child = fork();
    if (child != 0) return child;
    x_session_detail::DieWithTheTest(test);
    for (const auto& assignment : env) {
        if (assignment.find('=') == std::string::npos) {
            unsetenv(assignment.c_str());
        } else {
            putenv(const_cast<char*>(assignment.c_str()));
        }
    }
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    const int out = output.empty() ? null : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Whether a session runs a window manager.
enum class WindowManager { Evilwm, Absent };

// An Xvfb server of the given size with the evilwm window manager on it (unless asked for none).
// Both end with the object. `ok()` is false when either could not be started.
class XSession {
public:
    XSession(int width, int height, WindowManager manager = WindowManager::Evilwm) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const pid_t test = getpid();
        server_ = fork();
        if (server_ == 0) {
            x_session_detail::DieWithTheTest(test);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&wait, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        if (!display_) return;
        XSetErrorHandler(x_session_detail::IgnoreErrors);
        if (manager == WindowManager::Absent) {
            wm_ready_ = true; // no manager to wait for
            return;
        }
        // The window manager needs a font; the server's built-in "fixed" is always there.
        wm_ = Spawn({"evilwm", "-fn", "fixed"}, {"DISPLAY=" + name_});
        // A running manager announces itself on the root window.
        const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 200 && !wm_ready_; ++i) {
            Atom type;
            int format;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                   &after, &data) == Success && data) {
                wm_ready_ = count == 1;
                XFree(data);
            }
            if (!wm_ready_) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ~XSession() {
        if (display_) XCloseDisplay(display_);
        for (pid_t pid : {wm_, server_}) x_session_detail::EndHelper(pid, std::chrono::seconds(10));
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return display_ && wm_ready_; }

    // Ends the X server at once, as a crash of it would, for tests of a display that goes away.
    // The test's own connection is closed first (a call on a broken one would end the test), so
    // the session can do nothing more afterwards; the window manager ends with the server.
    void KillServer() {
        if (display_) XCloseDisplay(display_);
        display_ = nullptr;
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
            server_ = -1;
        }
    }
    const std::string& name() const { return name_; }
    Display* display() const { return display_; }

    // The first viewable top-level client window whose title equals `title` (0 when none).
    Window Find(const std::string& title) { return FindBelow(DefaultRootWindow(display_), title); }

    // A window's title as stored, whatever its encoding (SDL's dialogs store theirs as UTF-8,
    // which XFetchName does not return).
    std::string Title(Window window) {
        XTextProperty property{};
        std::string title;
        if (XGetWMName(display_, window, &property) && property.value) {
            if (property.format == 8) title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
            XFree(property.value);
        }
        return title;
    }

    Window WaitFor(const std::string& title, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        Window w = 0;
        while (!(w = Find(title)) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return w;
    }

    Geometry GeometryOf(Window window) {
        XWindowAttributes a{};
        Geometry g;
        if (!XGetWindowAttributes(display_, window, &a)) return g;
        Window child;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
        g.width = a.width;
        g.height = a.height;
        return g;
    }

    // Asks the window to close, as the window manager's close button does (WM_DELETE_WINDOW).
    void Close(Window window) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &e);
        XSync(display_, False);
    }

    // Asks the window manager to add or remove window states, as a taskbar or pager would.
    void RequestState(Window window, bool add, const char* first, const char* second = nullptr) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display_, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = add ? 1 : 0;
        e.xclient.data.l[1] = static_cast<long>(XInternAtom(display_, first, False));
        e.xclient.data.l[2] = second ? static_cast<long>(XInternAtom(display_, second, False)) : 0;
        e.xclient.data.l[3] = 1; // from an application
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(display_, False);
    }

    // A resize request that goes through the window manager (it redirects configure requests).
    void Resize(Window window, int width, int height) {
        XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display_, False);
    }

    // Moves and resizes in one request (a window as large as the screen must start at its corner).
    void MoveResize(Window window, int x, int y, int width, int height) {
        XMoveResizeWindow(display_, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display_, False);
    }

    // Presses and releases `key` with the given modifier keys held, on the focused window.
    void Press(Window window, KeySym key, std::initializer_list<KeySym> modifiers = {}) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
        for (KeySym m : modifiers) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), True, 0);
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, 0);
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), False, 0);
        for (KeySym m : modifiers) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), False, 0);
        XSync(display_, False);
    }

    // Holds `key` down on the focused window for `duration`, then lets it go (a program that
    // samples its keyboard once a frame sees it down).
    void Hold(Window window, KeySym key, std::chrono::milliseconds duration) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, 0);
        XSync(display_, False);
        std::this_thread::sleep_for(duration);
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), False, 0);
        XSync(display_, False);
    }

    // A click at window coordinates through XTest (the pointer really moves there).
    void Click(Window window, int x, int y) {
        const Geometry g = GeometryOf(window);
        XTestFakeMotionEvent(display_, -1, g.x + x, g.y + y, 0);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        XTestFakeButtonEvent(display_, 1, True, 0);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        XTestFakeButtonEvent(display_, 1, False, 0);
        XSync(display_, False);
    }

    // The window's area as the server shows it (read from the root window).
    Shot Grab(Window window) {
        Shot shot;
        const Geometry g = GeometryOf(window);
        if (g.width <= 0 || g.height <= 0) return shot;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), g.x, g.y, static_cast<unsigned>(g.width),
                                  static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
        if (!image) return shot;
        shot.width = g.width;
        shot.height = g.height;
        shot.rgb.resize(static_cast<size_t>(g.width) * g.height * 3);
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                uint8_t* out = &shot.rgb[(static_cast<size_t>(y) * g.width + x) * 3];
                out[0] = static_cast<uint8_t>((p & image->red_mask) >> 16);
                out[1] = static_cast<uint8_t>((p & image->green_mask) >> 8);
                out[2] = static_cast<uint8_t>(p & image->blue_mask);
            }
        }
        XDestroyImage(image);
        return shot;
    }

private:
    Window FindBelow(Window window, const std::string& title) {
        if (Title(window) == title) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display_, window, &a) && a.map_state == IsViewable) return window;
        }
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display_, window, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) found = FindBelow(children[i], title);
            if (children) XFree(children);
        }
        return found;
    }

    pid_t server_ = -1, wm_ = -1;
    std::string name_;
    Display* display_ = nullptr;
    bool wm_ready_ = false;
};

} // namespace quorix_test
