// The SDL window the renderer draws into: normally the host's, handed over; otherwise one the
// wrapper opens itself. It remembers the display's refresh rate and the window position, switches
// full screen and, for the developer tools, chains an SDL event filter in front of the host's.
#pragma once

#include <SDL2/SDL.h>

#include <climits>
#include <cstdint>

namespace Zentro {

class ApplicationWindow {
public:
    // Sees events before the host does. Implemented by the application.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual bool usesWindowMessageFilter() = 0;
        // True when the event is consumed (SDL then drops it).
        virtual bool sdlEventFilter(SDL_Event* event) = 0;
    };

    ApplicationWindow() = default;
    // The SDL window belongs to whoever created it and is not released here. An event filter this
    // wrapper installed is taken out again (the filter before it goes back), since it calls into
    // the wrapper and its listener.
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    // Adopts the host's window. The thread identifier has no use on this platform.
    void setup(SDL_Window* window, Listener* listener, uint32_t threadId);
    // Opens a 1280 x 720 resizable Vulkan window centred on display 0. On an SDL failure it
    // prints why on standard output and leaves `windowHandle` and `listener` null.
    void setup(const char* title, Listener* listener);
    void setFullScreen(bool on);
    // The window is created resizable on this platform.
    void makeResizable() {}
    // Failures print on standard error and keep the previous rate (0 when never detected).
    // Called by the graphics thread at set-up and by the present thread.
    void detectRefreshRate();
    uint32_t getRefreshRate() const { return refreshRate; }
    // True when the position differs from the last call's (so the first call returns true).
    bool detectWindowMoved();
    // Installs the event filter once the listener wants it and a window is known; it then stays
    // installed as long as the wrapper lives, with the previous filter running behind it.
    void sdlCheckFilterInstallation();
    static int sdlEventFilter(void* userdata, SDL_Event* event);

    SDL_Window* windowHandle = nullptr;
    Listener* listener = nullptr;
    uint32_t refreshRate = 0;
    bool fullScreen = false;
    int32_t lastWindowX = INT_MAX;
    int32_t lastWindowY = INT_MAX;
    SDL_Window* sdlWindow = nullptr;
    SDL_EventFilter previousEventFilter = nullptr;
    void* previousEventFilterUserdata = nullptr;
    bool sdlEventFilterInstalled = false;

private:
    void adoptFallbackWindow();
};

} // namespace Zentro
