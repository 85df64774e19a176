// The mapping of keyboard, mouse and one game controller onto the console controller: actions,
// binding slots, input codes and their names, polling with stick shaping, the camera actions
// with mouse look, and the mouse state kept from SDL events.
//
// Input codes (one int names any physical input; the slot's device decides how it reads):
//   -1 unbound; 0..511 keyboard scancode (keyboard/mouse slots); 0..20 controller button
//   (controller slots); 1000 + 2*axis + positive (controller axis direction);
//   2001..2005 mouse button; 2100 + MouseDirection wheel; 2200 + MouseDirection motion.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorix::input {

enum class Action : uint8_t {
    stick_up, stick_down, stick_left, stick_right, a, b, z, start,
    dpad_up, dpad_down, dpad_left, dpad_right, l, r, c_up, c_down, c_left, c_right,
};
enum class BindingSlot : uint8_t { keyboard_primary, keyboard_secondary, controller_primary, controller_secondary };
struct BindingLocation {
    uint8_t action;
    uint8_t slot;
    friend bool operator==(const BindingLocation&, const BindingLocation&) = default;
};
enum class CameraAction : uint8_t { up, down, left, right, recenter, cycle_zoom, first_person };
enum class ShortcutAction : uint8_t { overlay, fullscreen };
enum class MouseDirection : uint8_t { up, down, left, right };

// One sampled console pad: N64 button bits and the shaped stick (x right, y up, -1..1).
struct State {
    uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// What poll_camera reports: raw look values (y positive = look down) and three presses.
struct CameraState {
    float look_x = 0.0f;
    float look_y = 0.0f;
    uint8_t recenter = 0;
    uint8_t cycle_zoom = 0;
    uint8_t first_person = 0;
};

// --- actions and bindings (every Action of 18 or more is treated as c_right) ---
int action_count();
const char* action_identifier(Action action);
const char* action_label(Action action);
// The control's button text in the controller studio ("A", "Up", ...).
const char* action_short_label(Action action);
// The N64 button bit an action sets (0 for the four stick directions).
uint16_t action_bit(Action action);
int binding(Action action, BindingSlot slot);
void set_binding(Action action, BindingSlot slot, int code);
void reset_bindings();
bool swap_binding(Action action, BindingSlot slot, int code, BindingLocation other);
std::vector<BindingLocation> binding_conflicts(Action action, BindingSlot slot, int code);

int shortcut_keyboard_binding(ShortcutAction action);
int shortcut_controller_binding(ShortcutAction action);
void set_shortcut_keyboard_binding(ShortcutAction action, int code);
void set_shortcut_controller_binding(ShortcutAction action, int code);
void reset_shortcuts();
const char* shortcut_label(ShortcutAction action);

int camera_action_count();
const char* camera_action_identifier(CameraAction action); // throws std::out_of_range past 6
const char* camera_action_label(CameraAction action);
int camera_binding(CameraAction action, bool keyboard);
void set_camera_binding(CameraAction action, bool keyboard, int code);
void reset_camera_bindings();

int encode_controller_button(int button);
int encode_controller_axis(int axis, bool positive);
int encode_mouse_button(int button);
int encode_mouse_wheel(MouseDirection direction);
int encode_mouse_motion(MouseDirection direction);
bool is_mouse_motion(int code);
bool is_mouse_source(int code);
std::string keyboard_binding_name(int code);
std::string controller_binding_name(int code);

// --- polling (main thread) ---
State poll(SDL_GameController* controller, bool keyboard_mouse, bool use_controller, bool block_game,
           bool accept_shortcuts, State* preview);
bool consume_shortcut_request(ShortcutAction action);

float stick_deadzone();
void set_stick_deadzone(float percent);
float stick_anti_deadzone();
void set_stick_anti_deadzone(float percent);
float stick_sensitivity();
void set_stick_sensitivity(float percent);
float stick_curve();
void set_stick_curve(float exponent);
bool stick_x_inverted();
void set_stick_x_inverted(bool inverted);
bool stick_y_inverted();
void set_stick_y_inverted(bool inverted);
float trigger_threshold();
void set_trigger_threshold(float fraction);
bool background_input_enabled();
void set_background_input_enabled(bool enabled);
void reset_stick_settings();
// One axis of the stick after deadzone: anti-deadzone, curve, sensitivity and inversion.
float shape_stick(float value, bool invert);

// --- mouse state, camera actions and mouse look ---
void mouse_event(const SDL_Event& event);
void clear_mouse_transients();
bool mouse_motion_bound();

void set_camera_input_owned(bool owned);
void set_camera_runtime_enabled(bool enabled);
void set_camera_actions_active(bool active);
void set_camera_mouse_supported(bool supported);
void set_camera_mouse_enabled(bool enabled);
bool camera_input_owned(); // owned and the camera runtime enabled
bool camera_runtime_enabled();
bool camera_actions_active();
bool camera_mouse_supported();
bool camera_mouse_enabled();
float camera_mouse_sensitivity();
void set_camera_mouse_sensitivity(float degrees_per_count);
int camera_mouse_recenter_button();
void set_camera_mouse_recenter_button(int button);
CameraState poll_camera(SDL_GameController* controller, bool keyboard_mouse, bool use_controller, bool block);

} // namespace quorix::input
