// SDL on the main thread: start-up, the window and its Vulkan hand-over, the event pump, the
// one game controller with rumble, and input sampling for the runtime's input callbacks.
#include "quorix/platform.h"

#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "mivora/runtime.h"
#include "quorix/boot_trace.h"
#include "quorix/diagnostics.h"
#include "quorix/graphics.h"
#include "quorix/input.h"
#include "quorix/ui.h"
#include "tessaline/error_handling.h"
#include "tessaline/renderer_context.h"

namespace quorix::platform {
namespace {

// Used both when the window is first made and when the hand-over puts back the game's title over
// the one the launcher set.
constexpr const char* kWindowTitle = "Quorix-M - Quorix: Vantage on Hull Zurezuvare";
// Preferred size only: create_window shrinks it to fit the display's usable area, and the
// hand-over falls back to the same 1440x900 as literals when the old window reports no size.
constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 900;
// Every window made here carries the Vulkan flag, which Preflight requires before any other check.
constexpr Uint32 kWindowFlags = SDL_WINDOW_VULKAN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;

// The only program window; null before create_window, after a failed hand-over and after shutdown.
SDL_Window* g_window = nullptr;
// Set by the first pump and cleared at shutdown; relative mouse mode in sample_input is only
// wanted while it is true.
std::atomic<bool> g_game_input_active{false};
// Written by initialise and create_window on their failure (main thread).
std::string g_start_failure;

// Controller state: opened, closed and enumerated on the main thread only.
SDL_GameController* g_controller = nullptr;
// -1 whenever no controller is open; atomic because threads other than the main thread read it.
std::atomic<int> g_controller_instance{-1};
std::atomic<bool> g_controller_connected{false};
// Key of the open controller in EnumerateControllers' "guid#ordinal" form, compared against the
// preferred key to decide whether a reopen is needed.
std::string g_active_controller_key;
std::mutex g_preferred_mutex; // the preferred key is also written by the settings code
std::string g_preferred_controller_key;
// The rumble atomics are written from any thread; g_rumble_dirty makes apply_rumble send to the
// device only after a change, not on every pump.
std::atomic<bool> g_rumble_enabled{true};
std::atomic<float> g_rumble_strength{1.0f};
std::atomic<bool> g_rumble_requested{false};
std::atomic<bool> g_rumble_dirty{false};
// Opening and closing controllers happens on the main thread only; the overlay (graphics
// thread) posts its rescans here and the next pump carries them out.
std::thread::id g_main_thread;
// Set by rescans asked off the main thread; the next pump takes it with exchange(false), so
// several posts between pumps give one rescan.
std::atomic<bool> g_rescan_posted{false};

// Unlike is_main_thread, this answers true before initialise has recorded the main thread, so
// calls made during start-up act at once.
bool OnMainThread() { return g_main_thread == std::thread::id{} || std::this_thread::get_id() == g_main_thread; }

// A failure to start the game's graphics, as every error a run ends on is told: in the error
// window (under the failure's own title) over the program's window and kept beside the log for
// the next start's launcher.
void ShowStartFailure(const char* title, const std::string& text) {
    // Recorded before the dialog is shown, so the message is kept even if the run ends while the
    // dialog is up.
    quorix::diagnostics::record_fatal_message(text);
    show_error_dialog(text, title);
}

// Input snapshot: written by sample_input (main thread), read by console threads.
std::mutex g_input_mutex;
uint16_t g_buttons = 0;
float g_stick_x = 0.0f;
float g_stick_y = 0.0f;
InputPreview g_input_preview;
CameraInput g_camera_input;
std::atomic<bool> g_camera_mouse_present{true};

// One game controller as listed by SDL: its device index (valid only until the device list
// changes), a stable key and a display name.
struct ControllerDeviceEntry {
    int index;
    std::string key;
    std::string name;
};

// Only devices SDL treats as game controllers are listed; joysticks without a mapping are skipped.
std::vector<ControllerDeviceEntry> EnumerateControllers() {
    std::vector<ControllerDeviceEntry> entries;
    std::map<std::string, int> seen;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i)) continue;
        char guid[33] = {};
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
        // Identical controllers share a GUID, so a per-GUID counter tells them apart: two of the
        // same model get keys "guid#0" and "guid#1" and names "Name" and "Name #2".
        const int ordinal = seen[guid]++;
        const char* sdl_name = SDL_GameControllerNameForIndex(i);
        std::string name = sdl_name && *sdl_name ? sdl_name : "Controller";
        if (ordinal > 0) name += " #" + std::to_string(ordinal + 1);
        entries.push_back({i, std::string(guid) + "#" + std::to_string(ordinal), name});
    }
    return entries;
}

// Leaves no open controller, an empty key and connected=false; safe to call when nothing is open.
void ForgetController() {
    g_controller_instance.store(-1);
    if (g_controller) SDL_GameControllerClose(g_controller);
    g_controller = nullptr;
    g_active_controller_key.clear();
    g_controller_connected.store(false);
}

// Keeps the open controller when it is still attached and either no preference is set or it is the
// preferred one; otherwise closes it and opens the first listed entry matching the preference (any
// entry if none is set). If the preferred device is absent, nothing is opened and connected stays
// false.
void open_first_controller() {
    const std::string preferred = preferred_controller_key();
    if (g_controller && SDL_GameControllerGetAttached(g_controller) &&
        (preferred.empty() || preferred == g_active_controller_key)) {
        g_controller_connected.store(true);
        return;
    }
    ForgetController();
    for (const auto& entry : EnumerateControllers()) {
        if (!preferred.empty() && entry.key != preferred) continue;
        SDL_GameController* controller = SDL_GameControllerOpen(entry.index);
        // A device that fails to open is skipped and the search goes on to the next match.
        if (!controller) continue;
        g_controller = controller;
        g_active_controller_key = entry.key;
        g_controller_instance.store(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)));
        g_controller_connected.store(true);
        fprintf(stderr, "[input] controller: %s (%s)\n", entry.name.c_str(), entry.key.c_str());
        return;
    }
}

// Strength is clamped to 0..1 and scaled to SDL's 16-bit motor range: 0.5 gives lround(32767.5) =
// 32768, 1.0 gives 65535.
Uint16 RumbleMagnitude() {
    const float strength = std::clamp(g_rumble_strength.load(), 0.0f, 1.0f);
    return static_cast<Uint16>(std::lround(strength * 65535.0f));
}

// Passes only when the window has the Vulkan flag and SDL reports at least one Vulkan instance
// extension for it.
bool Preflight(SDL_Window* window) {
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN)) return false;
    SDL_ClearError();
    unsigned count = 0;
    if (SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr) && count > 0) {
        const char* driver = SDL_GetCurrentVideoDriver();
        fprintf(stderr, "[platform][linux] Vulkan preflight PASS: flags=0x%08X extensions=%u driver=%s\n",
                SDL_GetWindowFlags(window), count, driver ? driver : "unknown");
        return true;
    }
    fprintf(stderr, "[platform][linux] Vulkan window preflight failed: %s\n", SDL_GetError());
    return false;
}

// Flips the renderer's window mode between 1 and 0; any value other than 1 becomes 1.
void ToggleWindowMode() {
    tessaline::renderer::GraphicsConfig config = tessaline::renderer::copy_graphics_config();
    config.window_mode = config.window_mode == 1 ? 0 : 1;
    tessaline::renderer::set_graphics_config(config);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Start-up, window and pump

bool initialise() {
    // The main thread is recorded before anything else so controller opening from here on is done
    // in place rather than posted.
    SDL_SetMainReady();
    g_main_thread = std::this_thread::get_id();
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    // Hints are set before SDL_Init because SDL reads them when its subsystems start.
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    // The launcher's software renderer draws into the window's own framebuffer. SDL would
    // otherwise back that framebuffer with an OpenGL texture, which recreates the window
    // without its Vulkan flag (a blink at start, and a second recreation at the hand-over).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // On failure the text is kept for start_failure and nothing after this runs: no controller is
    // opened and no input is sampled.
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) < 0) {
        fprintf(stderr, "[platform] SDL_Init failed: %s\n", SDL_GetError());
        g_start_failure = std::string("Quorix-M could not start SDL (its window, sound and controller layer): ") + SDL_GetError();
        return false;
    }
    SDL_version version;
    SDL_GetVersion(&version);
    fprintf(stderr, "[platform] SDL %u.%u.%u initialized on main thread\n", version.major, version.minor, version.patch);
    // These steps need SDL up; the first sample_input fills the input snapshot before any console
    // thread reads it.
    watch_display();
    prepare_stand_in_for_main_thread();
    open_first_controller();
    sample_input();
    return true;
}

// Repeated calls return the same window without making another.
SDL_Window* create_window() {
    if (g_window) return g_window;
    // The launcher's size, or the largest that fits the display's usable area, centred in it:
    // on a small screen the window must not open partly off screen.
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, w = kWindowWidth, h = kWindowHeight;
    SDL_Rect usable{};
    // When the usable area cannot be read, the window keeps 1440x900 centred by SDL; on a
    // 1920x1080 area at origin it stays 1440x900 at (240, 90), and on 1280x720 it becomes 1280x720
    // at (0, 0).
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        w = std::min(w, usable.w);
        h = std::min(h, usable.h);
        x = usable.x + (usable.w - w) / 2;
        y = usable.y + (usable.h - h) / 2;
    }
    g_window = SDL_CreateWindow(kWindowTitle, x, y, w, h, kWindowFlags);
    if (!g_window) {
        // Without a reachable display SDL falls back to a driver with no screen, whose error
        // speaks of Vulkan: name the real cause.
        const char* driver = SDL_GetCurrentVideoDriver();
        // A null driver name is treated the same as the screenless drivers.
        if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
            const char* x11 = std::getenv("DISPLAY");
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            char text[512];
            snprintf(text, sizeof text,
                     "No display could be opened (DISPLAY=%s, WAYLAND_DISPLAY=%s). Start Quorix-M from a desktop session, or set "
                     "DISPLAY to a running X server.",
                     x11 && *x11 ? x11 : "not set", wayland && *wayland ? wayland : "not set");
            fprintf(stderr, "[platform] %s\n", text);
            g_start_failure = text;
        } else {
            fprintf(stderr, "[platform] SDL_CreateWindow failed: %s\n", SDL_GetError());
            g_start_failure = std::string("Quorix-M could not open its window: ") + SDL_GetError();
        }
        return nullptr;
    }
    // The minimum never exceeds the window's own size: on a 700x500 usable area it is 700x500.
    SDL_SetWindowMinimumSize(g_window, std::min(800, w), std::min(600, h));
    // File drops are turned on so the event pump can receive dropped files.
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    quorix::widescreen::update_window_aspect(g_window);
    remember_window_for_errors(g_window);
    return g_window;
}

SDL_Window* sdl_window() { return g_window; }

const std::string& start_failure() { return g_start_failure; }

bool is_main_thread() { return g_main_thread != std::thread::id{} && std::this_thread::get_id() == g_main_thread; }

// Returns the window ready for Vulkan: as is when it already has the Vulkan flag and passes
// Preflight, otherwise destroyed and remade with the same position, size, hidden state, maximised
// state and fullscreen mode. Null on failure, after the error has been shown.
SDL_Window* prepare_window_for_game() {
    if (!g_window) {
        fprintf(stderr, "[platform][linux] launcher handoff has no SDL window\n");
        return nullptr;
    }
    // The launcher titled the window its own way; the game keeps the game's title whichever way
    // it was started.
    SDL_SetWindowTitle(g_window, kWindowTitle);
    if ((SDL_GetWindowFlags(g_window) & SDL_WINDOW_VULKAN) && Preflight(g_window)) return g_window;

    const Uint32 old_flags = SDL_GetWindowFlags(g_window);
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, w = 0, h = 0;
    SDL_GetWindowPosition(g_window, &x, &y);
    SDL_GetWindowSize(g_window, &w, &h);
    // A window reporting no size is remade at 1440x900.
    if (w <= 0 || h <= 0) {
        w = 1440;
        h = 900;
    }
    fprintf(stderr, "[platform][linux] recreating launcher window for Vulkan handoff; old-flags=0x%08X\n", old_flags);
    // The error window's parent is cleared before the old window is destroyed and set again
    // afterwards, so an error shown in between never refers to a destroyed window.
    remember_window_for_errors(nullptr);
    SDL_DestroyWindow(g_window);
    // Only the hidden flag is carried into the new window's flags; maximise and fullscreen are
    // applied after it exists.
    g_window = SDL_CreateWindow(kWindowTitle, x, y, w, h, kWindowFlags | (old_flags & SDL_WINDOW_HIDDEN));
    remember_window_for_errors(g_window);
    if (!g_window) {
        const std::string error = SDL_GetError();
        fprintf(stderr, "[platform][linux] Vulkan recreation failed: %s\n", error.c_str());
        ShowStartFailure("Quorix-M - Graphics startup failed", "Quorix-M could not start Vulkan.\n\nDetails: " + error +
                         "\n\nCheck that your graphics driver supports Vulkan and is up to date.");
        return nullptr;
    }
    SDL_SetWindowMinimumSize(g_window, 800, 600);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    if (old_flags & SDL_WINDOW_MAXIMIZED) SDL_MaximizeWindow(g_window);
    const Uint32 fullscreen = old_flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP);
    // A fullscreen restore that fails is only logged; the hand-over goes on in windowed mode.
    if (fullscreen && SDL_SetWindowFullscreen(g_window, fullscreen) != 0) {
        fprintf(stderr, "[platform][linux] fullscreen restore failed: %s\n", SDL_GetError());
    }
    quorix::widescreen::update_window_aspect(g_window);
    if (Preflight(g_window)) return g_window;
    // When the remade window fails Preflight, it is destroyed and g_window left null, so
    // sdl_window returns null afterwards.
    ShowStartFailure("Quorix-M - Vulkan unavailable",
                     std::string("Quorix-M needs a working Vulkan driver to run the game.\n\nDetails: ") + SDL_GetError());
    remember_window_for_errors(nullptr);
    SDL_DestroyWindow(g_window);
    g_window = nullptr;
    return nullptr;
}

void toggle_fullscreen() { ToggleWindowMode(); }

// Each pump serves a pending error dialog first, then handles events, then does a posted rescan
// before sampling input so the new controller is read in this same pump, then shortcuts, aspect
// and rumble.
void pump_runtime_events() {
    g_game_input_active.store(true);
    serve_error_dialog();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        quorix::input::mouse_event(event);
        // A quit or window close asks the runtime to quit but does not leave the loop; remaining
        // events are still drained.
        if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            // A run ending on an error whose window another thread waits for (a fault's handler
            // does): closing the program's window ends that window, and so the run, as closing
            // the error window does.
            if (tessaline::error_handling::fatal_under_way()) end_error_window();
            tessaline::quit();
            continue;
        }
        // Touch-made mouse motion does not count as a mouse being present.
        if (event.type == SDL_MOUSEMOTION && event.motion.which != SDL_TOUCH_MOUSEID) g_camera_mouse_present.store(true);
        // Both plugging and unplugging re-run the selection, so a preferred controller plugged in
        // later is picked up.
        if (event.type == SDL_CONTROLLERDEVICEADDED || event.type == SDL_CONTROLLERDEVICEREMOVED) open_first_controller();
        // Alt+Enter toggles the window mode only on the first press (not key repeat) and not while
        // the UI is capturing input; the event then goes nowhere else.
        if (!quorix::ui::input_capture_active() && event.type == SDL_KEYDOWN && !event.key.repeat &&
            event.key.keysym.scancode == SDL_SCANCODE_RETURN && (event.key.keysym.mod & KMOD_ALT)) {
            ToggleWindowMode();
            continue;
        }
        quorix::ui::handle_runtime_event(&event);
    }
    if (g_rescan_posted.exchange(false)) rescan_controller();
    sample_input();
    if (quorix::input::consume_shortcut_request(quorix::input::ShortcutAction::overlay)) quorix::ui::toggle_overlay();
    if (quorix::input::consume_shortcut_request(quorix::input::ShortcutAction::fullscreen)) ToggleWindowMode();
    quorix::widescreen::update_window_aspect(g_window);
    apply_rumble();
}

// Error dialogs and quit requests are stopped first so neither can start while SDL is being torn
// down; game input is marked inactive before the controller and audio are closed.
void shutdown() {
    stop_serving_error_dialogs();
    // SIGTERM's quit is not asked for while SDL ends (one under way is finished first).
    stop_quit_requests();
    g_game_input_active.store(false);
    ForgetController();
    close_audio();
    remember_window_for_errors(nullptr);
    if (g_window) SDL_DestroyWindow(g_window);
    g_window = nullptr;
    SDL_Quit();
}

bool game_input_active() { return g_game_input_active.load(); }

// ---------------------------------------------------------------------------------------------
// Controllers and rumble

std::vector<ControllerChoice> controller_choices() {
    std::vector<ControllerChoice> choices;
    for (auto& entry : EnumerateControllers()) choices.push_back({entry.key, entry.name});
    return choices;
}

// Returns a copy under the lock because the settings code may write the key from another thread.
std::string preferred_controller_key() {
    std::lock_guard lock(g_preferred_mutex);
    return g_preferred_controller_key;
}

void set_preferred_controller_key(const std::string& key) {
    {
        std::lock_guard lock(g_preferred_mutex);
        // Setting the same key again does nothing, so it never forces a reopen.
        if (key == g_preferred_controller_key) return;
        g_preferred_controller_key = key;
    }
    // Opening a device must happen on the main thread; before SDL is up only the key is kept.
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    if (!OnMainThread()) {
        g_rescan_posted.store(true);
        return;
    }
    open_first_controller();
}

void rescan_controller() {
    if (!OnMainThread()) {
        g_rescan_posted.store(true);
        return;
    }
    // A detached controller is dropped first so open_first_controller does not keep a stale
    // handle.
    if (g_controller && !SDL_GameControllerGetAttached(g_controller)) ForgetController();
    open_first_controller();
}

bool controller_connected() { return g_controller_connected.load(); }
int controller_instance_id() { return g_controller_instance.load(); }
SDL_GameController* active_controller() { return g_controller; }

std::string controller_name() {
    if (g_controller && SDL_GameControllerGetAttached(g_controller)) {
        const char* name = SDL_GameControllerName(g_controller);
        return name && *name ? name : "Controller";
    }
    // With a preference set and no attached controller, the text tells the user the chosen device
    // is missing.
    if (!preferred_controller_key().empty()) return "Selected controller disconnected.";
    return "No controller connected.";
}

// Only controller 0 is ever reported, as present and connected or not; every other index reads as
// absent.
tessaline::input::connected_device_info_t get_connected_device_info(int controller) {
    if (controller != 0) return {0, 0};
    return {1, g_controller_connected.load() ? 1u : 0u};
}

bool rumble_enabled() { return g_rumble_enabled.load(); }
void set_rumble_enabled(bool enabled) {
    g_rumble_enabled.store(enabled);
    g_rumble_dirty.store(true);
}
float rumble_strength() { return g_rumble_strength.load(); }
void set_rumble_strength(float strength) {
    // NaN becomes 0 (no rumble) rather than passing through std::clamp.
    g_rumble_strength.store(std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f));
    g_rumble_dirty.store(true);
}

void test_rumble() {
    if (g_controller && SDL_GameControllerGetAttached(g_controller) && g_rumble_enabled.load()) {
        const Uint16 m = RumbleMagnitude();
        // A fixed 350 ms test pulse at the current strength; does nothing when rumble is off or no
        // controller is attached.
        SDL_GameControllerRumble(g_controller, m, m, 350);
    }
}

void set_rumble(int controller, bool on) {
    if (controller != 0) return;
    g_rumble_requested.store(on);
    g_rumble_dirty.store(true);
}

// Clears the dirty flag even when no controller is attached, so a change made while disconnected
// is not applied on reconnect until the next change.
void apply_rumble() {
    if (!g_rumble_dirty.exchange(false)) return;
    if (!g_controller || !SDL_GameControllerGetAttached(g_controller)) return;
    if (g_rumble_enabled.load() && g_rumble_requested.load()) {
        const Uint16 m = RumbleMagnitude();
        // Each send lasts 250 ms; a longer rumble needs set_rumble to mark the state dirty again.
        SDL_GameControllerRumble(g_controller, m, m, 250);
    } else {
        SDL_GameControllerRumble(g_controller, 0, 0, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Input sampling

void sample_input() {
    // With no window, input counts as focused.
    const bool focused = !g_window || (SDL_GetWindowFlags(g_window) & SDL_WINDOW_INPUT_FOCUS);
    const bool controller_allowed = focused || quorix::input::background_input_enabled();
    const bool test = quorix::ui::bindings_test_active();
    const bool camera_owned = quorix::input::camera_mouse_supported() && quorix::input::camera_mouse_enabled() &&
                              quorix::input::camera_input_owned();
    const bool overlay = quorix::ui::overlay_visible();
    const bool capturing = quorix::ui::input_capture_active();

    // Relative mouse mode is wanted only while game input is active and focused, a real mouse has
    // moved, the camera or a binding uses mouse motion, and neither the overlay, input capture nor
    // a bindings test is on.
    const bool wanted = g_game_input_active.load() && focused && g_camera_mouse_present.load() &&
                        (camera_owned || quorix::input::mouse_motion_bound()) && !overlay && !capturing && !test;
    const bool was_relative = SDL_GetRelativeMouseMode() == SDL_TRUE;
    bool switched = false;
    if (wanted != was_relative) {
        SDL_SetRelativeMouseMode(wanted ? SDL_TRUE : SDL_FALSE);
        switched = true;
    }
    int motion_x = 0, motion_y = 0;
    // Read after the mode switch, so motion gathered before switching is taken out here rather
    // than added to the camera.
    const Uint32 mouse_buttons = SDL_GetRelativeMouseState(&motion_x, &motion_y);
    const bool is_relative = SDL_GetRelativeMouseMode() == SDL_TRUE;
    // Transient mouse state is dropped on focus loss, on a mode switch, or while the overlay or
    // capture has the mouse outside a bindings test.
    if (!focused || switched || (!test && (overlay || capturing))) quorix::input::clear_mouse_transients();

    quorix::input::State preview;
    // A preview state is filled only during a focused bindings test; otherwise the stored preview
    // becomes default values.
    const bool use_preview = test && focused;
    const quorix::input::State state = quorix::input::poll(g_controller, focused, controller_allowed, test || overlay,
                                                           !capturing, use_preview ? &preview : nullptr);

    // The lock is taken only after poll, so console threads wait just for the camera read and the
    // stores.
    std::lock_guard lock(g_input_mutex);
    const quorix::input::CameraState camera =
        quorix::input::poll_camera(g_controller, focused, controller_allowed, test || overlay || capturing);
    g_camera_input.look_x = camera.look_x;
    g_camera_input.look_y = camera.look_y;
    g_camera_input.recenter = camera.recenter;
    // Mouse deltas are added only when relative mode held both before and after this sample, and
    // they pile up across samples until camera_input takes them; with sensitivity 1, 10 counts add
    // 10 × π/180 ≈ 0.1745.
    if (camera_owned && wanted && was_relative && is_relative) {
        const float scale = quorix::input::camera_mouse_sensitivity() * 0.017453292f;
        g_camera_input.mouse_delta_x += static_cast<float>(motion_x) * scale;
        g_camera_input.mouse_delta_y += static_cast<float>(motion_y) * scale;
        const int recenter = quorix::input::camera_mouse_recenter_button();
        // Only mouse buttons 1 to 5 can recenter; other values never do.
        if (recenter >= 1 && recenter <= 5 && (mouse_buttons & SDL_BUTTON(recenter))) g_camera_input.recenter = 1;
    } else {
        g_camera_input.mouse_delta_x = 0.0f;
        g_camera_input.mouse_delta_y = 0.0f;
    }
    g_input_preview = {preview.buttons, preview.x, preview.y};
    g_buttons = state.buttons;
    g_stick_x = state.x;
    g_stick_y = state.y;
}

// Hands out the accumulated mouse deltas and zeros them, so each delta is given to one caller
// only.
CameraInput camera_input() {
    std::lock_guard lock(g_input_mutex);
    CameraInput copy = g_camera_input;
    g_camera_input.mouse_delta_x = 0.0f;
    g_camera_input.mouse_delta_y = 0.0f;
    return copy;
}

InputPreview input_preview() {
    std::lock_guard lock(g_input_mutex);
    return g_input_preview;
}

void poll_input() {}

// Called by the runtime only for the game's own controller read.
bool get_input(int controller, uint16_t* buttons, float* x, float* y) {
    // Fails for any controller other than 0 or a null output.
    if (controller != 0 || !buttons || !x || !y) return false;
    {
        std::lock_guard lock(g_input_mutex);
        *buttons = g_buttons;
        *x = g_stick_x;
        *y = g_stick_y;
    }
    // Traced with the button value just handed out, outside the lock.
    quorix::boot_trace::controller_read(*buttons);
    return true;
}

} // namespace quorix::platform
