// The error window: the message a run ends on, shown in a window of the program's own that fits
// the display, wraps the text to its width and scrolls what does not fit, in a process of its
// own. The program starts itself again with kErrorWindowArgument and hands the text over on
// standard input; the window opens on the same display, over the program's window, and the
// process ends when the player dismisses it (Return, Escape, Space, the button or the window's
// close). The title is the caller's (the error window's own unless a failure has a name of its
// own, as the Vulkan start-up failures do).
//
// Why a process of its own: the failing program may be in any state (a fault, an exception in
// the middle of a frame), its overlay draws with ImGui's one global context on the renderer's
// thread, and a copy made by fork alone would carry the graphics driver's locks into exit
// handlers that then wait forever when the display goes away. A freshly started program has
// none of that. It dies with the thread that waits for it, and a display that goes away ends it
// with kDisplayLostStatus.
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quorix/diagnostics.h"
#include "quorix/platform.h"
#include "signalstack/signal_stack.h"
#include "zentro/overlay/imgui_compat.h"

namespace quorix::platform {
namespace {

constexpr int kDisplayLostStatus = 70;
constexpr int kFailedStatus = 71;
constexpr size_t kMaxTextBytes = 1 << 20;

// Layout in pixels. Lines longer than kMaxWidth read badly even where the screen is wider; the
// window keeps kScreenMargin from the usable area's edges and leaves room for the window
// manager's title bar above it.
constexpr int kMaxWidth = 720;
constexpr int kMinWidth = 320;
constexpr int kScreenMargin = 16;
constexpr int kTitleBarAllowance = 32;
constexpr float kPadding = 16.0f;
constexpr float kButtonWidth = 112.0f;
constexpr float kButtonHeight = 30.0f;

// How often the window takes its events, and draws a frame while none come.
constexpr std::chrono::milliseconds kEventPollInterval{10};
constexpr std::chrono::milliseconds kRedrawInterval{250};

// Set once by main() before anything else runs.
std::atomic<bool> g_enabled{false};

// The process showing the window, while one is shown (written by its waiter).
std::atomic<pid_t> g_window_process{0};
std::atomic<bool> g_window_ended{false};

// The X window of the program's window, for a window started from a signal handler (which
// cannot ask SDL); 0 for none. Written by the main thread when the window changes.
std::atomic<unsigned long> g_parent{0};

// A fault on the main thread is reported from there: its handler shows the error window and
// waits for it, so the main thread takes SDL's events no more, and the window manager's request to
// close the program's window would go unseen. A thread made beforehand (a signal handler can
// start none) then reads that request in its place, from the program's window's connection
// itself, at its XCB level: not through SDL, whose locks and event filters the stopped main
// thread may hold for good, nor through Xlib's event queue, whose display lock and ordering of
// events behind replies other threads still waiting on that connection take part in. Written by
// the main thread when the window changes: the connection and the atoms of the request; the
// handler wakes the thread through the pipe.
std::atomic<xcb_connection_t*> g_connection{nullptr};
std::atomic<uint32_t> g_protocols{0}, g_delete_window{0};
int g_stand_in_wake[2] = {-1, -1};

// A fault's message is short; a longer one is cut to this.
constexpr size_t kSignalTextLimit = 4096;

// ---- the waiting side ----

void KeepAcrossExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

// In the copy vfork made: every signal's action back to the system's default (the copy has a
// table of actions of its own, so this one's are untouched). System calls only.
void ResetSignalActions() {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signal = 1; signal < NSIG; signal++) {
        if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &fallback, nullptr);
    }
}

// Starts the window's process (this program again, with `argv`), its text read from `input`.
// System calls only, with vfork (no fork handlers, which take the allocator's locks), so that a
// signal handler may call it. The process's id, or -1.
pid_t StartWindowProcess(int input, char* const argv[]) {
    const pid_t waiter = getpid();
    g_window_ended.store(false);
    // Until it starts the program again, the copy runs on this process's memory and stack, with
    // this process's signal handlers: a signal taken there would run one of them on this
    // process's state (a fault's report under way, the termination watcher's pipe). So every
    // signal stays blocked from before the fork until the copy has set every action back to the
    // default; this thread's own mask is restored once the copy has gone its way.
    sigset_t all, kept;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &kept);
    const pid_t child = vfork();
    if (child == 0) {
        // Ends with the thread that waits for it, whatever ends that thread.
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (getppid() != waiter) _exit(kFailedStatus);
        ResetSignalActions();
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(input, STDIN_FILENO);
        // Its own complaints go to this program's log.
        KeepAcrossExec(STDOUT_FILENO);
        KeepAcrossExec(STDERR_FILENO);
        execve("/proc/self/exe", argv, environ);
        _exit(kFailedStatus);
    }
    sigprocmask(SIG_SETMASK, &kept, nullptr);
    return child;
}

// Waits until the window's process ends (end_error_window may end it first); its status. System
// calls only.
int WaitForWindowProcess(pid_t child) {
    g_window_process.store(child);
    // Seen ended but not reaped yet, so end_error_window never signals a reused id.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    g_window_process.store(0);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Writes `value` in decimal into `out` (at least 24 bytes). System calls only.
void FormatDecimal(unsigned long value, char* out) {
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    size_t at = 0;
    while (count > 0) out[at++] = digits[--count];
    out[at] = '\0';
}

// The thread standing in for the main thread: once woken, it takes every event of the program's
// window's connection (the run is ending; SDL reads none of them any more) and ends the error
// window at a request to close the program's window, until the process ends.
void StandInForTheMainThread() {
    quorix::signal_stack::prepare_this_thread();
    prctl(PR_SET_NAME, "Close watcher", 0, 0, 0);
    for (;;) {
        char go = 0;
        const ssize_t n = read(g_stand_in_wake[0], &go, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
    xcb_connection_t* const connection = g_connection.load();
    const auto window = static_cast<xcb_window_t>(g_parent.load());
    if (connection == nullptr || window == 0) return;
    const uint32_t protocols = g_protocols.load(), delete_window = g_delete_window.load();
    bool closing = false;
    for (;;) {
        while (xcb_generic_event_t* const event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* const message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                closing = closing || (message->window == window && message->format == 32 && message->type == protocols &&
                                      message->data.data32[0] == delete_window);
            }
            std::free(event);
        }
        // A lost display ends the run on its own path.
        if (xcb_connection_has_error(connection) != 0) return;
        // Again while the window stays: a close seen before its process started must still end it.
        if (closing) end_error_window();
        pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&readable, 1, 50);
    }
}

// ---- the window's side ----

std::string ReadInput() {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() >= kMaxTextBytes) break;
    }
    return text;
}

int OnDisplayGone(Display*) { _exit(kDisplayLostStatus); }

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The program's window's place and size on the screen, when only its X window is known (a window
// started from a signal handler, which could not ask SDL).
void PlaceOverParent(ErrorWindowPlacement& placement) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    XSetErrorHandler(IgnoreXError);
    XWindowAttributes attributes{};
    Window child = 0;
    if (XGetWindowAttributes(display, static_cast<Window>(placement.parent), &attributes) &&
        XTranslateCoordinates(display, static_cast<Window>(placement.parent), DefaultRootWindow(display), 0, 0, &placement.x,
                              &placement.y, &child)) {
        placement.width = attributes.width;
        placement.height = attributes.height;
    }
    XCloseDisplay(display);
}

struct Layout {
    int x = 0, y = 0, width = 0, height = 0;
    float wrap = 0.0f;
};

// The window's size and place: as wide as the longest line needs, at most kMaxWidth and the
// usable area's width; as tall as the wrapped text and the button need, at most the usable
// area's height (the text then scrolls); centred over the program's window and moved inside
// the usable area.
Layout Arrange(const ErrorWindowPlacement& placement, ImFont* font, const std::string& text) {
    SDL_Rect area{};
    const int display = placement.display >= 0 && placement.display < SDL_GetNumVideoDisplays() ? placement.display : 0;
    if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) SDL_GetDisplayBounds(display, &area);
    const float scrollbar = ImGui::GetStyle().ScrollbarSize;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const float natural = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, begin, end).x;
    Layout layout;
    const int widest = std::max(kMinWidth, std::min(kMaxWidth, area.w - 2 * kScreenMargin));
    layout.width = std::clamp(static_cast<int>(natural + 2 * kPadding + scrollbar) + 1, std::min(kMinWidth, widest), widest);
    layout.wrap = static_cast<float>(layout.width) - 2 * kPadding - scrollbar;
    const float text_height = font->CalcTextSizeA(font->FontSize, FLT_MAX, layout.wrap, begin, end).y;
    const int tallest = std::max(120, area.h - 2 * kScreenMargin - kTitleBarAllowance);
    layout.height = std::min(static_cast<int>(text_height + 3 * kPadding + kButtonHeight) + 1, tallest);
    const bool has_parent = placement.width > 0 && placement.height > 0;
    const int centre_x = has_parent ? placement.x + placement.width / 2 : area.x + area.w / 2;
    const int centre_y = has_parent ? placement.y + placement.height / 2 : area.y + area.h / 2;
    layout.x = std::clamp(centre_x - layout.width / 2, area.x + kScreenMargin, std::max(area.x + kScreenMargin, area.x + area.w - kScreenMargin - layout.width));
    layout.y = std::clamp(centre_y - layout.height / 2, area.y + kScreenMargin + kTitleBarAllowance,
                          std::max(area.y + kScreenMargin + kTitleBarAllowance, area.y + area.h - kScreenMargin - layout.height));
    return layout;
}

// On X11: a dialog of the program's window for the window manager (kept above it), and the end
// of this process when the display goes away.
void MakeDialogOf(SDL_Window* window, unsigned long parent) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Window own = info.info.x11.window;
    XSetIOErrorHandler(OnDisplayGone);
    // The program's window may be gone by now; a request naming it must not end this process.
    XSetErrorHandler(IgnoreXError);
    if (parent != 0) XSetTransientForHint(display, own, static_cast<Window>(parent));
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, own, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
    XFlush(display);
}

struct Keys {
    bool dismiss = false;
    float scroll = 0.0f; // lines to scroll (negative: up)
    bool top = false, bottom = false;
};

void HandleKey(const SDL_KeyboardEvent& key, Keys& keys) {
    switch (key.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_ESCAPE:
    case SDLK_SPACE: keys.dismiss = true; break;
    case SDLK_UP: keys.scroll -= 1; break;
    case SDLK_DOWN: keys.scroll += 1; break;
    case SDLK_PAGEUP: keys.scroll -= 10; break;
    case SDLK_PAGEDOWN: keys.scroll += 10; break;
    case SDLK_HOME: keys.top = true; break;
    case SDLK_END: keys.bottom = true; break;
    default: break;
    }
}

// One frame: the text in a scrolling region wrapped at `wrap`, the button below it.
bool DrawFrame(const std::string& text, float wrap, Keys& keys) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##error", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::BeginChild("message", ImVec2(0, -(kButtonHeight + kPadding)));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    const float line = ImGui::GetTextLineHeightWithSpacing();
    if (keys.scroll != 0.0f) ImGui::SetScrollY(ImGui::GetScrollY() + keys.scroll * line);
    if (keys.top) ImGui::SetScrollY(0.0f);
    if (keys.bottom) ImGui::SetScrollY(ImGui::GetScrollMaxY());
    keys.scroll = 0.0f;
    keys.top = keys.bottom = false;
    ImGui::EndChild();
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - kPadding - kButtonWidth);
    const bool pressed = ImGui::Button("OK", ImVec2(kButtonWidth, kButtonHeight));
    ImGui::End();
    return pressed;
}

} // namespace

void enable_error_window() { g_enabled.store(true); }

bool error_window_enabled() { return g_enabled.load(); }

ErrorWindowOutcome show_error_window(const std::string& title, const std::string& text, const ErrorWindowPlacement& placement) {
    if (!g_enabled.load()) return ErrorWindowOutcome::Failed;
    if (termination_requested()) return ErrorWindowOutcome::Ended;
    const int input = memfd_create("quorix-error-text", MFD_CLOEXEC);
    if (input < 0 || !diagnostics::write_all(input, text) || lseek(input, 0, SEEK_SET) != 0) {
        if (input >= 0) close(input);
        return ErrorWindowOutcome::Failed;
    }
    // Everything the new process needs is made before the fork: after it, the copy may only make
    // calls that take no lock.
    std::vector<std::string> words = {"quorix-m",
                                      kErrorWindowArgument,
                                      std::to_string(placement.parent),
                                      std::to_string(placement.x),
                                      std::to_string(placement.y),
                                      std::to_string(placement.width),
                                      std::to_string(placement.height),
                                      std::to_string(placement.display),
                                      title};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = StartWindowProcess(input, argv.data());
    close(input);
    if (child < 0) return ErrorWindowOutcome::Failed;
    const int status = WaitForWindowProcess(child);
    if (g_window_ended.load()) return ErrorWindowOutcome::Ended;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ErrorWindowOutcome::Dismissed;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kDisplayLostStatus) return ErrorWindowOutcome::DisplayLost;
    std::fprintf(stderr, "[platform] the error window's process ended with status 0x%X\n", static_cast<unsigned>(status));
    return ErrorWindowOutcome::Failed;
}

bool show_error_window_from_signal(const char* text, size_t length) {
    if (!g_enabled.load() || termination_requested()) return false;
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    // The pipe holds the whole (short) text before the window reads it.
    const bool written = diagnostics::write_all(input[1], std::string_view(text, std::min(length, kSignalTextLimit)));
    close(input[1]);
    if (!written) {
        close(input[0]);
        return false;
    }
    char name[] = "quorix-m";
    char argument[32];
    std::strncpy(argument, kErrorWindowArgument, sizeof argument - 1);
    argument[sizeof argument - 1] = '\0';
    char parent[24];
    FormatDecimal(g_parent.load(), parent);
    char zero[] = "0";
    char title[64];
    std::strncpy(title, kErrorWindowTitle, sizeof title - 1);
    title[sizeof title - 1] = '\0';
    // No place or size: the window's process finds the program's window from its X window.
    char* const argv[] = {name, argument, parent, zero, zero, zero, zero, zero, title, nullptr};
    // A fault on the main thread stops its event pump for good.
    if (is_main_thread() && g_stand_in_wake[1] >= 0) {
        const char go = 1;
        [[maybe_unused]] const ssize_t n = write(g_stand_in_wake[1], &go, 1);
    }
    const pid_t child = StartWindowProcess(input[0], argv);
    close(input[0]);
    if (child < 0) return false;
    WaitForWindowProcess(child);
    return true;
}

void remember_window_for_errors(SDL_Window* window) {
    unsigned long parent = 0;
    xcb_connection_t* connection = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        Display* const display = info.info.x11.display;
        parent = info.info.x11.window;
        connection = XGetXCBConnection(display);
        g_protocols.store(static_cast<uint32_t>(XInternAtom(display, "WM_PROTOCOLS", False)));
        g_delete_window.store(static_cast<uint32_t>(XInternAtom(display, "WM_DELETE_WINDOW", False)));
    }
    g_connection.store(connection);
    g_parent.store(parent);
}

void prepare_stand_in_for_main_thread() {
    if (g_stand_in_wake[0] >= 0 || !g_enabled.load()) return;
    if (pipe2(g_stand_in_wake, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "[platform] closing the game window will not end a fault on the main thread: %s\n",
                     std::strerror(errno));
        g_stand_in_wake[1] = -1;
        return;
    }
    std::thread(StandInForTheMainThread).detach();
}

void end_error_window() {
    g_window_ended.store(true);
    if (const pid_t child = g_window_process.load(); child > 0) kill(child, SIGKILL);
}

int error_window_main(int argc, char** argv) {
    ErrorWindowPlacement placement;
    const std::string title = argc >= 9 ? argv[8] : kErrorWindowTitle;
    if (argc >= 8) {
        placement.parent = std::strtoul(argv[2], nullptr, 10);
        placement.x = std::atoi(argv[3]);
        placement.y = std::atoi(argv[4]);
        placement.width = std::atoi(argv[5]);
        placement.height = std::atoi(argv[6]);
        placement.display = std::atoi(argv[7]);
    }
    if (placement.parent != 0 && (placement.width <= 0 || placement.height <= 0)) PlaceOverParent(placement);
    const std::string text = ReadInput();
    // The program that started this process is ended by its own signals; this window by the
    // system's defaults, so SDL must not turn them into a quit event that nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "[error-window] no display to show the error on: %s\n", SDL_GetError());
        return kDisplayLostStatus;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::string(driver) == "offscreen" || std::string(driver) == "dummy") return kDisplayLostStatus;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui::GetStyle().WindowPadding = ImVec2(kPadding, kPadding);
    ImFont* font = io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int atlas_width = 0, atlas_height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);

    const Layout layout = Arrange(placement, font, text);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), layout.x, layout.y, layout.width, layout.height, SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        std::fprintf(stderr, "[error-window] the window could not be made: %s\n", SDL_GetError());
        return kFailedStatus;
    }
    MakeDialogOf(window, placement.parent);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) {
        std::fprintf(stderr, "[error-window] no renderer for the window: %s\n", SDL_GetError());
        return kFailedStatus;
    }
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    imgui_compat::RendererInit(renderer);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);

    // Events are polled, never waited for in SDL: SDL wakes a thread waiting there, for each event
    // it queues meanwhile, by an X event sent to this window over a second connection of its own,
    // and nothing orders that with the window's destruction at the end on the first one. A wake-up
    // the server takes after it is an X error, which SDL's end reports through Xlib's handler: a
    // message on the program's standard error and this process ended with status 1.
    Keys keys;
    bool done = false;
    auto drawn = std::chrono::steady_clock::now() - kRedrawInterval;
    while (!done) {
        SDL_Event event;
        bool events = false;
        while (SDL_PollEvent(&event)) {
            events = true;
            ImGui_ImplSDL2_ProcessEvent(&event);
            if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                done = true;
            }
            if (event.type == SDL_KEYDOWN) HandleKey(event.key, keys);
        }
        done = done || keys.dismiss;
        // A frame for what came in, and one now and then while nothing does.
        const auto now = std::chrono::steady_clock::now();
        if (!done && !events && now - drawn < kRedrawInterval) {
            std::this_thread::sleep_for(kEventPollInterval);
            continue;
        }
        drawn = now;
        imgui_compat::RendererNewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        done = DrawFrame(text, layout.wrap, keys) || done;
        ImGui::Render();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        imgui_compat::RendererRenderDrawData(ImGui::GetDrawData());
        SDL_RenderPresent(renderer);
    }
    imgui_compat::RendererShutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

} // namespace quorix::platform
