// Windows in tests: SDL's video is asked for the X11 driver by name, on the X server the test run
// provides (.ci/run starts a virtual one), so the outcome never depends on which driver SDL would
// pick from the calling environment (without a runtime folder or with WAYLAND_DISPLAY set it may
// choose its offscreen driver, which has no Vulkan). A failure names the driver SDL runs.
// Header-only: tests that link nothing else of the toolkit include it too.
#pragma once

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>

namespace quorix_test {

// The environment assignment that makes a program started by a test use the same driver.
inline constexpr const char* kX11VideoDriver = "SDL_VIDEODRIVER=x11";

// The video driver SDL runs now, for failure texts.
inline std::string video_driver_name() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr ? driver : "none (video not started)";
}

// SDL_Init with video on the X11 driver (plus `more` subsystems): "" on success, else why not,
// naming the driver and the display asked for. The request overrides SDL_VIDEODRIVER.
inline std::string start_x11_video(Uint32 more = 0) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO | more) != 0) {
        const char* display = std::getenv("DISPLAY");
        return std::string("SDL could not start its x11 video driver (DISPLAY=") + (display != nullptr ? display : "not set") +
               "): " + SDL_GetError();
    }
    if (video_driver_name() != "x11") {
        return "SDL started the " + video_driver_name() + " video driver, not x11";
    }
    return "";
}

// A window at an undefined position: "" and the window, or why it could not be made, naming the
// video driver. Start the video with start_x11_video first.
inline std::string create_window(const char* title, int width, int height, Uint32 flags, SDL_Window*& window) {
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    if (window == nullptr) {
        return "SDL could not make a window on its " + video_driver_name() + " video driver: " + SDL_GetError();
    }
    return "";
}

} // namespace quorix_test
