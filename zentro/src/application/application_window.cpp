#include "zentro/application/application_window.h"

#include <SDL2/SDL_syswm.h>

#include <cstdio>

namespace Zentro {

void ApplicationWindow::adoptFallbackWindow() {
    // The developer tools need a window to filter events for even when the host handed none.
    if (listener != nullptr && listener->usesWindowMessageFilter() && sdlWindow == nullptr &&
        SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        sdlWindow = SDL_GetWindowFromID(1);
    }
}

ApplicationWindow::~ApplicationWindow() {
    // Left in place, the filter would hand the next event (a window closing at exit, a renderer
    // made again) to this freed wrapper.
    if (!sdlEventFilterInstalled) return;
    SDL_EventFilter current = nullptr;
    void* userdata = nullptr;
    if (SDL_GetEventFilter(&current, &userdata) == SDL_TRUE && current == &ApplicationWindow::sdlEventFilter &&
        userdata == this) {
        SDL_SetEventFilter(previousEventFilter, previousEventFilterUserdata);
    }
}

void ApplicationWindow::setup(SDL_Window* window, Listener* windowListener, uint32_t) {
    windowHandle = window;
    sdlWindow = window;
    listener = windowListener;
    adoptFallbackWindow();
}

void ApplicationWindow::setup(const char* title, Listener* windowListener) {
    // Initialising video again would first shut it down, taking every window already open with
    // it; a process with video up keeps it.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_VideoInit(nullptr) != 0) {
        std::printf("Failed to init SDL2 video: %s\n", SDL_GetError());
        return;
    }
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        std::printf("Failed to get SDL2 desktop display mode: %s\n", SDL_GetError());
        return;
    }
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    sdlWindow = SDL_CreateWindow(title, (desktop.w - kWidth) / 2, (desktop.h - kHeight) / 2, kWidth, kHeight,
                                 SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE);
    if (sdlWindow == nullptr) {
        // Not one of the wrapper's own messages, but a window that failed to open must not look
        // like an adopted one: the application reports it as a set-up failure.
        std::printf("Failed to create SDL2 window: %s\n", SDL_GetError());
        return;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_GetWindowWMInfo(sdlWindow, &info);
    windowHandle = sdlWindow;
    listener = windowListener;
    adoptFallbackWindow();
}

void ApplicationWindow::setFullScreen(bool on) {
    if (on == fullScreen) return;
    SDL_SetWindowFullscreen(windowHandle, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    fullScreen = on;
}

void ApplicationWindow::detectRefreshRate() {
    const int index = SDL_GetWindowDisplayIndex(windowHandle);
    if (index < 0) {
        std::fprintf(stderr, "SDL_GetWindowDisplayIndex failed. Error: %s.\n", SDL_GetError());
        return;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) {
        std::fprintf(stderr, "SDL_GetCurrentDisplayMode failed. Error: %s.\n", SDL_GetError());
        return;
    }
    refreshRate = static_cast<uint32_t>(mode.refresh_rate);
}

bool ApplicationWindow::detectWindowMoved() {
    int x = INT_MAX;
    int y = INT_MAX;
    SDL_GetWindowPosition(windowHandle, &x, &y);
    if (x == lastWindowX && y == lastWindowY) return false;
    lastWindowX = x;
    lastWindowY = y;
    return true;
}

void ApplicationWindow::sdlCheckFilterInstallation() {
    if (listener == nullptr || !listener->usesWindowMessageFilter() || sdlEventFilterInstalled ||
        sdlWindow == nullptr) {
        return;
    }
    previousEventFilter = nullptr;
    previousEventFilterUserdata = nullptr;
    if (SDL_GetEventFilter(&previousEventFilter, &previousEventFilterUserdata) == SDL_FALSE) {
        previousEventFilter = nullptr;
        previousEventFilterUserdata = nullptr;
    }
    SDL_SetEventFilter(&ApplicationWindow::sdlEventFilter, this);
    sdlEventFilterInstalled = true;
}

int ApplicationWindow::sdlEventFilter(void* userdata, SDL_Event* event) {
    auto* window = static_cast<ApplicationWindow*>(userdata);
    if (window->listener != nullptr && window->listener->sdlEventFilter(event)) return 0;
    if (window->previousEventFilter != nullptr) {
        return window->previousEventFilter(window->previousEventFilterUserdata, event);
    }
    return 1;
}

} // namespace Zentro
