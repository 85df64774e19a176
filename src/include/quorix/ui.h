// The user interface: settings file, launcher, the overlay's event and state queries, the
// controls studio, and the pages the launcher and the overlay share.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "quorix/input.h"

namespace Zentro {
class Application;
}

namespace quorix::ui {

// What the launcher hands back to start-up.
struct LauncherResult {
    uint8_t start = 0;
    uint8_t quit = 0;
    std::filesystem::path rom;
};

// Remembers the configuration folder and loads the settings file (start-up, main thread).
void configure(const std::filesystem::path& folder);
std::filesystem::path config_directory();
// Runs the launcher in `window` until the user starts the game or quits (main thread).
LauncherResult run_launcher(SDL_Window* window, const std::filesystem::path& rom);

// Overlay state asked by the event pump and the input sampling (any thread).
void toggle_overlay();
bool handle_runtime_event(SDL_Event* event);
bool overlay_visible();
bool input_capture_active();
bool bindings_test_active();
bool n64_dithering_enabled();
// The current overlay page (shared between the main and the graphics thread).
int overlay_page();

// The overlay on the renderer (graphics thread): `draw` draws it for the current screen update;
// `detach` takes it off the renderer before the renderer ends.
void draw(Zentro::Application& application);
void detach(Zentro::Application& application);

// The camera controls block the mods page draws inside the built-in camera mod's details.
void draw_camera_mod_settings(float width);

namespace controls {
struct Callbacks {
    void (*begin_capture)(quorix::input::Action action, quorix::input::BindingSlot slot) = nullptr;
    void (*settings_changed)() = nullptr;
    quorix::input::State (*preview)() = nullptr;
};
void draw(float width, const Callbacks& callbacks, const std::string& controller_name, bool controller_connected);
bool testing();
// Ends the input test; true when it was running.
bool end_test();
// Starts the input test (the "TEST INPUTS" button).
void start_test();
} // namespace controls

} // namespace quorix::ui
