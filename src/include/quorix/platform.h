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
// Why initialise or create_window failed, as the player reads it (empty while neither has).
const std::string& start_failure();
SDL_Window* sdl_window();
// The window the renderer will use (recreated when it cannot carry a Vulkan surface), or null.
SDL_Window* prepare_window_for_game();
void toggle_fullscreen();
// Also shows a pending error dialog (serve_error_dialog).
void pump_runtime_events();
void shutdown();

// Whether the caller is the main thread (the one that started SDL).
bool is_main_thread();

// --- the error dialog ---
// The title of the error window unless its caller gives one of its own.
inline constexpr const char* kErrorWindowTitle = "Quorix-M - Error";
// Shows `text` in an error window titled `title` over the program's window and returns once it
// is dismissed (or the program is asked to end, or the display goes away). Any thread: the main
// thread shows it at once; another thread hands it to the main thread's next pump and waits.
// Before SDL's video starts (and after it stopped) any thread shows it at once, on the display the
// window's process opens itself. Nothing is shown without a display, or when SDL runs and the
// main thread does not pump (before the game runs, or after its loop ended).
void show_error_dialog(const std::string& text, const std::string& title = kErrorWindowTitle);
// Main thread, from the pump: shows a dialog another thread handed over.
void serve_error_dialog();
// The pump loop ended (shutdown calls it), or the main thread will not pump again (it met an
// error of its own while another thread's is shown): requests are not waited for any more.
void stop_serving_error_dialogs();

// The error window itself, in a process of its own (see error_window.cpp). Where it goes: over
// the program's window (its X window, 0 for none, and its place on the screen) on that window's
// display.
struct ErrorWindowPlacement {
    unsigned long parent = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int display = 0;
};
enum class ErrorWindowOutcome { Dismissed, DisplayLost, Ended, Failed };
// Starts the window's process with the title and the text, waits until it ends and says how.
// Any thread.
ErrorWindowOutcome show_error_window(const std::string& title, const std::string& text, const ErrorWindowPlacement& placement);
// The same for a signal handler (async-signal-safe: system calls only), under the error window's
// own title, over the window remember_window_for_errors last named; false when no window could
// be started.
bool show_error_window_from_signal(const char* text, size_t length);
// Main thread, whenever the program's window changes (null: none): the window an error window
// started from a signal handler goes over, and whose close ends it.
void remember_window_for_errors(SDL_Window* window);
// Main thread, once SDL runs: makes ready the thread that, while a fault's handler on the main
// thread waits for the error window, watches the program's window for a close in the main
// thread's place (so that closing it still ends the run). Nothing in a program without the error
// window.
void prepare_stand_in_for_main_thread();
// Ends a shown error window at once (its waiter sees Ended); nothing when none is shown.
void end_error_window();
// The program's own argument that makes main() run the window's process (never given by users).
inline constexpr const char* kErrorWindowArgument = "--error-window";
// Said by main() of a program that runs the window's process when started with
// kErrorWindowArgument; in any other program (a test that links the front end) error dialogs are
// left out, since starting that program again would not show one.
void enable_error_window();
bool error_window_enabled();
// main() of that process: reads the text from standard input, shows it, returns the exit status.
int error_window_main(int argc, char** argv);

// --- the display ---
// After SDL's video started on X11: a broken connection to the display ends the program through
// the fatal path, with a reason naming the display, instead of Xlib's exit.
void watch_display();
// Whether the display is gone: a broken connection was seen, or (checked now) a new one to the
// display the program uses is refused. False where there is no X display to ask.
bool display_lost();
// Records that the display is gone (a broken connection seen elsewhere, the error window's).
void note_display_lost();
// `reason` as the player reads it once the display is gone: the loss first, naming the display,
// then the reason if it is not the loss itself.
std::string with_display_loss(const std::string& reason);

// --- ending on request ---
// SIGTERM and SIGINT end the program at any moment: the launcher and the game end as when their
// window is closed, a shown error window closes (the run then ends on its error as it would),
// and a program that has not ended within a few seconds (or gets a second signal) runs the exit
// hooks (pending saves reach the disk) and ends at once. Call once, early on the main thread.
void install_termination_handling();
bool termination_requested();
// Main thread, before SDL is shut down: no quit is asked for from here on, and one under way on
// the watcher's thread has been asked for in full when this returns.
void stop_quit_requests();

// --- a fault's end ---
// Gives the runtime's fault handler the front end's signal-safe ways (fault_report.cpp): its
// lines straight into the log and onto the terminal, its message kept as logs/last-error.txt and
// shown in the error window. Call once the log runs.
void install_fault_report();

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
