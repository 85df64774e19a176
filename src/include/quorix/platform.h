// SDL on the main thread: initialisation, the one window and its hand-over to Vulkan, the event
// pump, the game controller and rumble, audio output with the virtual audio-interface clock,
// and input sampling with the runtime's input callbacks.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tessaline/callbacks.h"

namespace quorix::platform {

// --- start-up, window, pump (main thread) ---
bool initialise();
SDL_Window* create_window();
SDL_Window* sdl_window();
// The window the renderer will use (recreated when it cannot carry a Vulkan surface), or null.
SDL_Window* prepare_window_for_game();
void toggle_fullscreen();
// Also shows a pending error dialog (serve_error_dialog).
void pump_runtime_events();
void shutdown();

// --- the error dialog ---
// Shows `text` in an error dialog parented to the window and returns once it is dismissed.
// Any thread: the main thread shows it at once; another thread hands it to the main thread's
// next pump and waits. Nothing is shown without a window, or when the main thread does not
// pump (before the game runs, or after its loop ended).
void show_error_dialog(const std::string& text);
// Main thread, from the pump: shows a dialog another thread handed over.
void serve_error_dialog();
// The pump loop ended: later requests are not waited for (shutdown calls it).
void stop_serving_error_dialogs();

// --- controllers and rumble ---
struct ControllerChoice {
    std::string key;
    std::string name;
};
std::vector<ControllerChoice> controller_choices();
std::string preferred_controller_key();
void set_preferred_controller_key(const std::string& key);
void rescan_controller();
bool controller_connected();
int controller_instance_id();
std::string controller_name();
// The open controller (main thread), or null.
SDL_GameController* active_controller();
tessaline::input::connected_device_info_t get_connected_device_info(int controller);
bool rumble_enabled();
void set_rumble_enabled(bool enabled);
float rumble_strength();
void set_rumble_strength(float strength);
void test_rumble();
void set_rumble(int controller, bool on);
// Sends the pending rumble state to the controller (done by every pump).
void apply_rumble();

// --- audio output (runtime callbacks) ---
void queue_samples(int16_t* samples, size_t count);
uint32_t frames_remaining();
void set_frequency(uint32_t hz);
uint32_t audio_status();
float master_volume();
void set_master_volume(float volume);
// Closes the device and resets the clock (shutdown).
void close_audio();
// Frames SDL holds for the device now (diagnostics and tests).
size_t host_queued_frames();

// --- input sampling (main thread) and the runtime's input callbacks ---
struct CameraInput {
    float look_x = 0.0f;
    float look_y = 0.0f;
    uint8_t recenter = 0;
    float mouse_delta_x = 0.0f; // radians, accumulated until read
    float mouse_delta_y = 0.0f;
};
struct InputPreview {
    uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
};
void sample_input();
CameraInput camera_input();
InputPreview input_preview();
void poll_input();
bool get_input(int controller, uint16_t* buttons, float* x, float* y);
// Whether the game (not the launcher) owns input: set by the pump, cleared by shutdown.
bool game_input_active();

} // namespace quorix::platform
