// Bindings, input codes, polling with stick shaping, camera actions and the mouse state.
#include "quorix/input.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace quorix::input {
namespace {

// Rows of every per-action table in this file; rows 0 to 3 are stick directions that feed the
// stick's x and y, and rows 4 onward are buttons that set bits. The row order must match
// kIdentifiers, kLabels, kShortLabels, kBits and kDefaults.
constexpr int kActions = 18;
constexpr int kCameraActions = 7;
// A bound source must read above this value to set its button bit; the Z row uses the adjustable
// trigger threshold instead.
constexpr float kButtonThreshold = 0.6516f;
constexpr int kEscapeScancode = 41;
// How long a click, wheel notch or mouse motion keeps reading as active after its event, so a poll
// that runs shortly after a quick click or a single wheel step still sees it.
constexpr uint64_t kMouseHoldMs = 50;

using BindingTable = std::array<std::array<int, 4>, kActions>;
// One keyboard/mouse code and one controller code per camera action; a negative code is never read
// by poll_camera.
struct CameraBinding {
    int keyboard;
    int controller;
};
using CameraTable = std::array<CameraBinding, kCameraActions>;

constexpr const char* kIdentifiers[kActions] = {
    "stick_up", "stick_down", "stick_left", "stick_right", "a", "b", "z", "start", "dpad_up",
    "dpad_down", "dpad_left", "dpad_right", "l", "r", "c_up", "c_down", "c_left", "c_right"};
constexpr const char* kLabels[kActions] = {
    "Stick up", "Stick down", "Stick left", "Stick right", "A button", "B button", "Z trigger", "Start",
    "D-pad up", "D-pad down", "D-pad left", "D-pad right", "L shoulder", "R shoulder", "C-up", "C-down",
    "C-left", "C-right"};
constexpr const char* kShortLabels[kActions] = {
    "Up", "Down", "Left", "Right", "A", "B", "Z", "Start", "Up", "Down", "Left", "Right", "L", "R",
    "Up", "Down", "Left", "Right"};
// The bit each action sets in State::buttons; the four stick rows have no bit because they become
// x and y.
constexpr uint16_t kBits[kActions] = {0, 0, 0, 0, 0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400,
                                      0x0200, 0x0100, 0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x0001};

// Per action, slots 0 and 1 hold keyboard/mouse codes and slots 2 and 3 hold controller codes (see
// IsControllerSlot); -1 marks an empty slot. Keyboard codes 0 to 511 are scancodes and 2001 and
// above are mouse sources; controller codes 0 to 20 are buttons and 1000 to 1011 are axis
// directions.
constexpr BindingTable kDefaults = {{
    {26, -1, 1002, -1},  {22, -1, 1003, -1},  {4, -1, 1000, -1},  {7, -1, 1001, -1},
    {44, 27, 0, -1},     {29, 224, 1, -1},    {225, 229, 1009, -1}, {40, -1, 6, -1},
    {82, -1, 11, -1},    {81, -1, 12, -1},    {80, -1, 13, -1},   {79, -1, 14, -1},
    {20, -1, 9, -1},     {8, -1, 10, -1},     {12, -1, 3, 1006},  {14, -1, 8, 1007},
    {13, -1, 2, 1004},   {15, -1, 1005, -1},
}};
constexpr const char* kCameraIdentifiers[kCameraActions] = {"up", "down", "left", "right", "recenter",
                                                            "cycle_zoom", "first_person"};
constexpr const char* kCameraLabels[kCameraActions] = {"Look up", "Look down", "Look left", "Look right",
                                                       "Recenter camera", "Cycle zoom", "Toggle first person"};
// Same order as kCameraIdentifiers: indices 0 to 3 are look up/down/left/right, 4 recenter, 5
// cycle zoom, 6 first person; poll_camera and CameraUses depend on these positions.
constexpr CameraTable kCameraDefaults = {{{12, 1006}, {14, 1007}, {13, 1004}, {15, 1005}, {24, 8}, {18, 7}, {19, 3}}};

// Index 0 is the overlay shortcut and index 1 the fullscreen shortcut, matching the index the
// shortcut accessors pick from ShortcutAction.
constexpr int kDefaultShortcutKeyboard[2] = {58, 68};
constexpr int kDefaultShortcutController[2] = {4, -1};

// Written by the settings loader, the controls page and the capture popup; copied by polling.
std::mutex g_binding_mutex;
// Read only as a whole copy under g_binding_mutex by poll and poll_camera, so one poll never mixes
// an old row with a new one.
BindingTable g_bindings = kDefaults;
CameraTable g_camera_bindings = kCameraDefaults;
std::atomic<int> g_shortcut_keyboard[2] = {kDefaultShortcutKeyboard[0], kDefaultShortcutKeyboard[1]};
std::atomic<int> g_shortcut_controller[2] = {kDefaultShortcutController[0], kDefaultShortcutController[1]};
// Whether each shortcut's source read as down at the last poll; poll uses it to fire only on the
// press edge, and ShortcutHeldOn uses it to keep a held shortcut from also driving a game action.
std::atomic<uint8_t> g_shortcut_held[2] = {0, 0};
// Set on a press edge while shortcuts are accepted; consume_shortcut_request clears it, so each
// press is handled once.
std::atomic<uint8_t> g_shortcut_requested[2] = {0, 0};

// Stick settings: written by the UI thread, read once per poll by the main thread.
std::atomic<float> g_stick_deadzone{21.363f};
// Percent values; shape_stick turns them into fractions and clamps them again before use.
std::atomic<float> g_stick_anti_deadzone{0.0f};
std::atomic<float> g_stick_sensitivity{100.0f};
std::atomic<float> g_stick_curve{1.0f};
std::atomic<bool> g_stick_x_inverted{false};
std::atomic<bool> g_stick_y_inverted{false};
// Fraction of full travel the Z row must exceed; it replaces kButtonThreshold for that row only.
std::atomic<float> g_trigger_threshold{0.36624f};
// Only stored and returned here; poll does not read it.
std::atomic<bool> g_background_input_enabled{false};

// Camera routing flags: the camera-mod bridge (console threads) and the user write them.
std::atomic<bool> g_camera_input_owned{false};
// Master switch for camera routing: while false, CameraUses claims no code, camera_input_owned
// reports false and poll injects no camera buttons.
std::atomic<bool> g_camera_runtime_enabled{true};
// Gates camera actions 5 and 6 (zoom and first person) in CameraUses, and the injection of their
// buttons in poll.
std::atomic<bool> g_camera_actions_active{false};
std::atomic<bool> g_camera_mouse_supported{false};
std::atomic<bool> g_camera_mouse_enabled{true};
std::atomic<float> g_camera_mouse_sensitivity{0.15f};
// Mouse button (1 to 5) used for camera recentering, or 0 for none; set_camera_binding clears it
// when a keyboard binding takes that button.
std::atomic<int> g_camera_mouse_recenter{2};

// Mouse state: main thread only (events, polling and sampling all run there).
uint32_t g_mouse_buttons = 0;
// Per mouse button, the tick until which a press still reads as held, so a press and release
// between two polls is not lost.
uint64_t g_mouse_click_until[5] = {};
// Indexed up, down, left, right, the same order as codes 2100 to 2103 and mouse_event's wheel
// mapping.
uint64_t g_mouse_wheel_until[4] = {};
// Motion reads as active only until this tick; after it DesktopValue reports 0 for every motion
// direction.
uint64_t g_mouse_motion_until = 0;
// Accumulated relative motion in pixels, kept in [-240, 240] by mouse_event.
float g_mouse_x = 0.0f;
float g_mouse_y = 0.0f;

// Out-of-range actions clamp to the last row instead of failing, so every lookup through it stays
// inside the tables.
int ActionIndex(Action action) { return std::min<int>(static_cast<int>(action), kActions - 1); }

// Unlike ActionIndex, an out-of-range camera action throws std::out_of_range rather than being
// clamped.
int CameraIndex(CameraAction action) {
    const int i = static_cast<int>(action);
    if (i >= kCameraActions) throw std::out_of_range("camera action out of range");
    return i;
}

// Slots 2 and 3 are controller slots; 0 and 1 are keyboard/mouse.
bool IsControllerSlot(int slot) { return slot >= 2; }

// Accepts scancodes 0 to 511, mouse buttons 2001 to 2005, wheel directions 2100 to 2103 and motion
// directions 2200 to 2203; the same ranges DesktopValue decodes.
bool ValidKeyboardCode(int code) {
    return (code >= 0 && code <= 511) || (code >= 2001 && code <= 2005) || (code >= 2100 && code <= 2103) ||
           (code >= 2200 && code <= 2203);
}
// Accepts button codes 0 to 20 and axis-direction codes 1000 to 1011, the ranges SourceValue
// decodes.
bool ValidControllerCode(int code) { return (code >= 0 && code <= 20) || (code >= 1000 && code <= 1011); }

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Stick settings ignore NaN: it would pass every clamp and reach the game as a stick position.
void StoreClamped(std::atomic<float>& target, float v, float lo, float hi) {
    // Non-NaN values are clamped into [lo, hi]; a NaN leaves the stored setting unchanged.
    if (!std::isnan(v)) target.store(std::clamp(v, lo, hi), std::memory_order_relaxed);
}

// A keyboard/mouse source; `keys` is null when the window has no focus.
float DesktopValue(int code, const Uint8* keys) {
    // Without focus every desktop source, mouse included, reads 0.
    if (!keys) return 0.0f;
    if (code >= 0 && code <= 511) return keys[code] ? 1.0f : 0.0f;
    const uint64_t now = SDL_GetTicks64();
    if (code >= 2001 && code <= 2005) {
        const int b = code - 2000;
        // For example code 2003 gives b = 3, which reads bit 2 of g_mouse_buttons or
        // click_until[2]; either the live button or a recent click counts as pressed.
        return ((g_mouse_buttons >> (b - 1)) & 1u) || now < g_mouse_click_until[b - 1] ? 1.0f : 0.0f;
    }
    if (code >= 2100 && code <= 2103) return now < g_mouse_wheel_until[code - 2100] ? 1.0f : 0.0f;
    if (code >= 2200 && code <= 2203) {
        // Motion older than kMouseHoldMs reads 0 even though g_mouse_x and g_mouse_y keep their
        // last values.
        if (now >= g_mouse_motion_until) return 0.0f;
        float v = 0.0f;
        switch (code - 2200) {
        case 0: v = -g_mouse_y; break;
        case 1: v = g_mouse_y; break;
        case 2: v = -g_mouse_x; break;
        default: v = g_mouse_x; break;
        }
        // Accumulated motion is scaled so 24 pixels is full press: g_mouse_x = 12 gives "right"
        // 0.5 and "left" 0, and 30 pixels clamps to 1.
        return Clamp01(v / 24.0f);
    }
    return 0.0f;
}

// A controller source; `stick` applies the stick deadzone to axis directions.
float SourceValue(SDL_GameController* controller, int code, bool stick) {
    // Negative codes are empty slots and a null controller is a disabled or missing pad; both read
    // 0.
    if (!controller || code < 0) return 0.0f;
    if (code <= 20) {
        return SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(code)) ? 1.0f : 0.0f;
    }
    if (code < 1000 || code > 1011) return 0.0f;
    // Axis codes are 1000 + 2 × axis + positive, so 1005 decodes to axis 2, positive direction.
    const int axis = (code - 1000) / 2;
    const bool positive = (code & 1) != 0;
    const int raw = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis));
    // The raw minimum -32768 is treated as 32767 so both directions share the same full scale.
    const int magnitude = raw == -32768 ? 32767 : std::abs(raw);
    float value;
    if (stick) {
        const float deadzone = std::clamp(g_stick_deadzone.load(std::memory_order_relaxed), 0.0f, 35.0f);
        // The deadzone percent is converted to raw units and the remaining travel is rescaled to
        // [0, 1]: the default 21.363 gives dz = 7000, so magnitude 19884 reads (19884 - 7000) /
        // 25767 ≈ 0.5, and anything up to 7000 reads 0.
        const int dz = static_cast<int>(std::lround(deadzone * 32767.0f / 100.0f));
        value = magnitude <= dz ? 0.0f : static_cast<float>(magnitude - dz) / static_cast<float>(32767 - dz);
    } else {
        value = static_cast<float>(magnitude) / 32767.0f;
    }
    value = std::min(value, 1.0f);
    // Each code reads only its own half of the axis; the opposite sign reads 0.
    if (positive) return raw < 0 ? 0.0f : value;
    return raw > 0 ? 0.0f : value;
}

// Mouse look needs all four flags at once: enabled by the user, supported, camera input owned, and
// camera runtime enabled.
bool MouseLookActive() {
    return g_camera_mouse_enabled.load() && g_camera_mouse_supported.load() && g_camera_input_owned.load() &&
           g_camera_runtime_enabled.load();
}

// Whether a live camera action of `bindings` claims `code` for the given device.
bool CameraUses(const CameraTable& bindings, int code, bool keyboard) {
    const bool runtime = g_camera_runtime_enabled.load();
    if (!runtime) return false;
    const bool owned = g_camera_input_owned.load();
    const bool actions = g_camera_actions_active.load();
    for (int i = 0; i < kCameraActions; ++i) {
        // Actions 0 to 4 (look directions and recenter) are live while camera input is owned; 5
        // and 6 only while camera actions are active.
        const bool live = i < 5 ? owned : actions;
        if (!live) continue;
        const int bound = keyboard ? bindings[i].keyboard : bindings[i].controller;
        if (bound == code) return true;
    }
    return false;
}

// True when `code` on the given device is the source of a shortcut that is currently held.
bool ShortcutHeldOn(int code, bool keyboard) {
    for (int s = 0; s < 2; ++s) {
        if (!g_shortcut_held[s].load()) continue;
        const int bound = keyboard ? g_shortcut_keyboard[s].load() : g_shortcut_controller[s].load();
        if (bound == code) return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Actions and bindings

int action_count() { return kActions; }
// All four lookups go through ActionIndex, so an out-of-range action reads the last row's entry.
const char* action_identifier(Action action) { return kIdentifiers[ActionIndex(action)]; }
const char* action_label(Action action) { return kLabels[ActionIndex(action)]; }
const char* action_short_label(Action action) { return kShortLabels[ActionIndex(action)]; }
uint16_t action_bit(Action action) { return kBits[ActionIndex(action)]; }

int binding(Action action, BindingSlot slot) {
    const int s = static_cast<int>(slot);
    // Slots above 3 read as -1, the empty value.
    if (s > 3) return -1;
    std::lock_guard lock(g_binding_mutex);
    return g_bindings[ActionIndex(action)][s];
}

void set_binding(Action action, BindingSlot slot, int code) {
    const int s = static_cast<int>(slot);
    // Slots above 3 are ignored; the code is stored without validation, unlike set_camera_binding.
    if (s > 3) return;
    std::lock_guard lock(g_binding_mutex);
    g_bindings[ActionIndex(action)][s] = code;
}

void reset_bindings() {
    std::lock_guard lock(g_binding_mutex);
    g_bindings = kDefaults;
}

// Moves `code` to action/slot and gives the other location this slot's previous code, returning
// true; it returns false and changes nothing when both locations are the same action, the slots
// belong to different devices, the code is -1, or the other slot no longer holds `code`. Slot
// values above 3 are treated as 0.
bool swap_binding(Action action, BindingSlot slot, int code, BindingLocation other) {
    if (static_cast<uint8_t>(action) == other.action) return false;
    const int s = static_cast<int>(slot) > 3 ? 0 : static_cast<int>(slot);
    const int o = other.slot > 3 ? 0 : other.slot;
    if (IsControllerSlot(s) != IsControllerSlot(o) || code == -1) return false;
    const int a = ActionIndex(action);
    const int b = ActionIndex(static_cast<Action>(other.action));
    std::lock_guard lock(g_binding_mutex);
    if (g_bindings[b][o] != code) return false;
    const int previous = g_bindings[a][s];
    g_bindings[a][s] = code;
    g_bindings[b][o] = previous;
    return true;
}

std::vector<BindingLocation> binding_conflicts(Action action, BindingSlot slot, int code) {
    std::vector<BindingLocation> conflicts;
    // An empty code never conflicts.
    if (code == -1) return conflicts;
    const int self = ActionIndex(action);
    // Only the two slots of the same device kind are compared, so a keyboard code never conflicts
    // with a controller code of equal value; the action's own row is skipped.
    const int first = IsControllerSlot(static_cast<int>(slot)) ? 2 : 0;
    std::lock_guard lock(g_binding_mutex);
    for (int a = 0; a < kActions; ++a) {
        if (a == self) continue;
        for (int s = first; s < first + 2; ++s) {
            if (g_bindings[a][s] == code) conflicts.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(s)});
        }
    }
    return conflicts;
}

// The overlay action uses index 0; any other ShortcutAction uses index 1.
int shortcut_keyboard_binding(ShortcutAction action) { return g_shortcut_keyboard[action == ShortcutAction::overlay ? 0 : 1].load(); }
int shortcut_controller_binding(ShortcutAction action) { return g_shortcut_controller[action == ShortcutAction::overlay ? 0 : 1].load(); }
void set_shortcut_keyboard_binding(ShortcutAction action, int code) { g_shortcut_keyboard[action == ShortcutAction::overlay ? 0 : 1].store(code); }
void set_shortcut_controller_binding(ShortcutAction action, int code) { g_shortcut_controller[action == ShortcutAction::overlay ? 0 : 1].store(code); }
void reset_shortcuts() {
    for (int s = 0; s < 2; ++s) {
        g_shortcut_keyboard[s].store(kDefaultShortcutKeyboard[s]);
        g_shortcut_controller[s].store(kDefaultShortcutController[s]);
    }
}
const char* shortcut_label(ShortcutAction action) {
    return action == ShortcutAction::overlay ? "Open / close settings" : "Toggle fullscreen";
}

int camera_action_count() { return kCameraActions; }
const char* camera_action_identifier(CameraAction action) { return kCameraIdentifiers[CameraIndex(action)]; }
const char* camera_action_label(CameraAction action) { return kCameraLabels[CameraIndex(action)]; }

int camera_binding(CameraAction action, bool keyboard) {
    const int i = CameraIndex(action);
    std::lock_guard lock(g_binding_mutex);
    return keyboard ? g_camera_bindings[i].keyboard : g_camera_bindings[i].controller;
}

void set_camera_binding(CameraAction action, bool keyboard, int code) {
    const int i = CameraIndex(action);
    // Invalid codes for the device are ignored silently; -1 is always accepted and unbinds.
    if (code != -1 && !(keyboard ? ValidKeyboardCode(code) : ValidControllerCode(code))) return;
    {
        std::lock_guard lock(g_binding_mutex);
        (keyboard ? g_camera_bindings[i].keyboard : g_camera_bindings[i].controller) = code;
    }
    const int recenter = g_camera_mouse_recenter.load();
    // A keyboard binding of a non-recenter action that takes the mouse button chosen for mouse
    // recentering clears that choice to 0: with recenter = 2, binding 2002 to "look up" disables
    // mouse recentering.
    if (keyboard && i != static_cast<int>(CameraAction::recenter) && recenter >= 1 && recenter <= 5 &&
        code == 2000 + recenter) {
        g_camera_mouse_recenter.store(0);
    }
}

void reset_camera_bindings() {
    std::lock_guard lock(g_binding_mutex);
    g_camera_bindings = kCameraDefaults;
}

int encode_controller_button(int button) { return button >= 0 && button <= 20 ? button : -1; }
// Inverse of SourceValue's decoding: axis 3 positive gives 1000 + 6 + 1 = 1007; axes outside 0 to
// 5 give -1.
int encode_controller_axis(int axis, bool positive) { return axis >= 0 && axis <= 5 ? 1000 + 2 * axis + (positive ? 1 : 0) : -1; }
// Buttons 1 to 5 map to 2001 to 2005; anything else gives -1, the empty code.
int encode_mouse_button(int button) { return button >= 1 && button <= 5 ? 2000 + button : -1; }
// Wheel and motion codes add the direction's enum value to 2100 or 2200, relying on its order
// matching up, down, left, right.
int encode_mouse_wheel(MouseDirection direction) { return 2100 + static_cast<int>(direction); }
int encode_mouse_motion(MouseDirection direction) { return 2200 + static_cast<int>(direction); }
bool is_mouse_motion(int code) { return code >= 2200 && code <= 2203; }
bool is_mouse_source(int code) { return (code >= 2001 && code <= 2005) || (code >= 2100 && code <= 2103) || is_mouse_motion(code); }

std::string keyboard_binding_name(int code) {
    static constexpr const char* kMouseButtons[5] = {"Mouse left click", "Mouse middle click", "Mouse right click",
                                                     "Mouse side button 1", "Mouse side button 2"};
    static constexpr const char* kDirections[4] = {"up", "down", "left", "right"};
    if (code >= 2001 && code <= 2005) return kMouseButtons[code - 2001];
    if (code >= 2100 && code <= 2103) return std::string("Mouse wheel ") + kDirections[code - 2100];
    if (code >= 2200 && code <= 2203) return std::string("Mouse move ") + kDirections[code - 2200];
    if (code >= 0 && code <= 511) {
        // Scancodes SDL has no name for yield an empty string, shown as "Unknown key".
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
        return name && *name ? name : "Unknown key";
    }
    return "Not assigned";
}

std::string controller_binding_name(int code) {
    static constexpr const char* kButtons[21] = {
        "Bottom face button", "Right face button", "Left face button", "Top face button", "Back / Select",
        "Guide / Home", "Menu / Start", "Left stick click", "Right stick click", "Left bumper", "Right bumper",
        "D-pad up", "D-pad down", "D-pad left", "D-pad right", "Extra button", "Paddle 1", "Paddle 2",
        "Paddle 3", "Paddle 4", "Touchpad click"};
    static constexpr const char* kAxes[12] = {
        "Left stick left", "Left stick right", "Left stick up", "Left stick down", "Right stick left",
        "Right stick right", "Right stick up", "Right stick down", "Left trigger (negative axis)", "Left trigger",
        "Right trigger (negative axis)", "Right trigger"};
    if (code >= 0 && code <= 20) return kButtons[code];
    if (code >= 1000 && code <= 1011) return kAxes[code - 1000];
    return "Not assigned";
}

// ---------------------------------------------------------------------------------------------
// Stick settings

float stick_deadzone() { return g_stick_deadzone.load(std::memory_order_relaxed); }
// Each setter clamps to its range through StoreClamped: deadzone [0, 35], anti-deadzone [0, 50],
// sensitivity [50, 150], curve [0.5, 2.5], trigger [0.05, 0.95].
void set_stick_deadzone(float v) { StoreClamped(g_stick_deadzone, v, 0.0f, 35.0f); }
float stick_anti_deadzone() { return g_stick_anti_deadzone.load(std::memory_order_relaxed); }
void set_stick_anti_deadzone(float v) { StoreClamped(g_stick_anti_deadzone, v, 0.0f, 50.0f); }
float stick_sensitivity() { return g_stick_sensitivity.load(std::memory_order_relaxed); }
void set_stick_sensitivity(float v) { StoreClamped(g_stick_sensitivity, v, 50.0f, 150.0f); }
float stick_curve() { return g_stick_curve.load(std::memory_order_relaxed); }
void set_stick_curve(float v) { StoreClamped(g_stick_curve, v, 0.5f, 2.5f); }
bool stick_x_inverted() { return g_stick_x_inverted.load(std::memory_order_relaxed); }
void set_stick_x_inverted(bool v) { g_stick_x_inverted.store(v, std::memory_order_relaxed); }
bool stick_y_inverted() { return g_stick_y_inverted.load(std::memory_order_relaxed); }
void set_stick_y_inverted(bool v) { g_stick_y_inverted.store(v, std::memory_order_relaxed); }
float trigger_threshold() { return g_trigger_threshold.load(std::memory_order_relaxed); }
void set_trigger_threshold(float v) { StoreClamped(g_trigger_threshold, v, 0.05f, 0.95f); }
bool background_input_enabled() { return g_background_input_enabled.load(std::memory_order_relaxed); }
void set_background_input_enabled(bool v) { g_background_input_enabled.store(v, std::memory_order_relaxed); }

// Restores the same defaults the globals start with, through the setters so they pass the same
// clamps.
void reset_stick_settings() {
    set_stick_deadzone(21.363f);
    set_stick_anti_deadzone(0.0f);
    set_stick_sensitivity(100.0f);
    set_stick_curve(1.0f);
    set_stick_x_inverted(false);
    set_stick_y_inverted(false);
    set_trigger_threshold(0.36624f);
}

// Maps a stick component through curve, anti-deadzone and sensitivity: with defaults 0.5 stays
// 0.5; with curve 2 it becomes 0.25; adding anti-deadzone 10 gives 0.9 × 0.25 + 0.1 = 0.325;
// sensitivity 150 at full tilt clamps to 1.
float shape_stick(float v, bool invert) {
    const float m = std::fabs(v);
    // Zero and NaN both return 0, so the anti-deadzone offset never lifts a centred stick.
    if (!(m > 0.0f)) return 0.0f;
    const float a = std::clamp(stick_anti_deadzone() / 100.0f, 0.0f, 0.5f);
    const float c = std::clamp(stick_curve(), 0.5f, 2.5f);
    const float s = std::clamp(stick_sensitivity() / 100.0f, 0.5f, 1.5f);
    const float out = std::clamp(s * ((1.0f - a) * std::pow(m, c) + a), 0.0f, 1.0f);
    // Inverting flips the output's sign without changing its magnitude.
    const bool negative = invert ? v > 0.0f : v < 0.0f;
    return negative ? -out : out;
}

// ---------------------------------------------------------------------------------------------
// Polling

State poll(SDL_GameController* controller, bool keyboard_mouse, bool use_controller, bool block_game,
           bool accept_shortcuts, State* preview) {
    // With keyboard/mouse disabled, keys is null and every desktop source reads 0; likewise a
    // disabled controller reads 0.
    const Uint8* keys = keyboard_mouse ? SDL_GetKeyboardState(nullptr) : nullptr;
    SDL_GameController* pad = use_controller ? controller : nullptr;

    // Shortcuts are sampled before the block check so they still work while game input is blocked;
    // a press fires only on the first poll it is down, and a press while shortcuts are not
    // accepted is still marked held, so it will not fire later without a release.
    for (int s = 0; s < 2; ++s) {
        const bool down = DesktopValue(g_shortcut_keyboard[s].load(), keys) > 0.5f ||
                          SourceValue(pad, g_shortcut_controller[s].load(), false) > 0.5f;
        if (!down) {
            g_shortcut_held[s].store(0);
        } else if (g_shortcut_held[s].exchange(1) == 0 && accept_shortcuts) {
            g_shortcut_requested[s].store(1, std::memory_order_release);
        }
    }
    // Blocked polls without a preview return an empty State without reading any binding.
    if (block_game && !preview) return {};

    // Local copies let the rest of the poll run without holding g_binding_mutex.
    BindingTable bindings;
    CameraTable cameras;
    {
        std::lock_guard lock(g_binding_mutex);
        bindings = g_bindings;
        cameras = g_camera_bindings;
    }
    const bool mouse_look = MouseLookActive();
    float values[kActions];
    for (int a = 0; a < kActions; ++a) {
        float best = 0.0f;
        for (int s = 0; s < 4; ++s) {
            const int code = bindings[a][s];
            if (code == -1) continue;
            const bool keyboard = !IsControllerSlot(s);
            // A source held as a shortcut is skipped so pressing a shortcut does not also press a
            // game button.
            if (ShortcutHeldOn(code, keyboard)) continue;
            // Outside preview, codes claimed by live camera actions and mouse motion used for
            // mouse look are withheld from the game; the preview shows raw bindings.
            if (!preview && CameraUses(cameras, code, keyboard)) continue;
            if (!preview && keyboard && is_mouse_motion(code) && mouse_look) continue;
            // The stick deadzone applies only to the four stick rows; button rows read axes
            // linearly.
            const float v = keyboard ? DesktopValue(code, keys) : SourceValue(pad, code, a <= 3);
            best = std::max(best, v);
        }
        values[a] = best;
    }

    State state;
    for (int a = 4; a < kActions; ++a) {
        // An action's value is the strongest of its four slots, so any bound source can press it.
        const float threshold = a == static_cast<int>(Action::z) ? trigger_threshold() : kButtonThreshold;
        if (values[a] > threshold) state.buttons |= kBits[a];
    }
    // Camera zoom and first-person presses are injected as the bits kBits gives c_down and c_up.
    if (!preview && g_camera_actions_active.load() && g_camera_runtime_enabled.load() && !block_game) {
        const CameraState camera = poll_camera(controller, keyboard_mouse, use_controller, false);
        if (camera.cycle_zoom) state.buttons |= 0x0004;
        if (camera.first_person) state.buttons |= 0x0008;
    }
    // x is right minus left and y is up minus down, so opposite directions held together cancel.
    float x = std::clamp(values[3] - values[2], -1.0f, 1.0f);
    float y = std::clamp(values[0] - values[1], -1.0f, 1.0f);
    // Diagonals are brought back onto the unit circle: x = y = 1 gives length ≈ 1.414 and each
    // becomes ≈ 0.707 before shaping.
    const float length = std::sqrt(x * x + y * y);
    if (length > 1.0f) {
        x /= length;
        y /= length;
    }
    state.x = shape_stick(x, stick_x_inverted());
    state.y = shape_stick(y, stick_y_inverted());
    if (preview) *preview = state;
    // A blocked poll with a preview fills the preview but still gives the game an empty State.
    return block_game ? State{} : state;
}

bool consume_shortcut_request(ShortcutAction action) {
    // Exchanging with 0 reads and clears the request in one step, so two callers cannot both
    // consume one press.
    return g_shortcut_requested[action == ShortcutAction::overlay ? 0 : 1].exchange(0, std::memory_order_acq_rel) != 0;
}

// ---------------------------------------------------------------------------------------------
// Mouse state, camera actions and mouse look

void mouse_event(const SDL_Event& event) {
    const uint64_t now = SDL_GetTicks64();
    const uint64_t hold = now + kMouseHoldMs;
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Mouse events synthesized from touch are ignored in every mouse case.
        if (event.button.which == SDL_TOUCH_MOUSEID) return;
        const int b = event.button.button;
        if (b < 1 || b > 5) return;
        if (event.type == SDL_MOUSEBUTTONDOWN) {
            // A press sets both the live bit and a hold deadline, so a click released before the
            // next poll reads as pressed for kMouseHoldMs.
            g_mouse_buttons |= 1u << (b - 1);
            g_mouse_click_until[b - 1] = hold;
        } else {
            g_mouse_buttons &= ~(1u << (b - 1));
        }
        return;
    }
    case SDL_MOUSEWHEEL: {
        if (event.wheel.which == SDL_TOUCH_MOUSEID) return;
        // Flipped wheels report inverted deltas, so the sign restores the physical direction
        // before choosing up/down or left/right.
        const int sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        if (event.wheel.y != 0) g_mouse_wheel_until[event.wheel.y * sign > 0 ? 0 : 1] = hold;
        if (event.wheel.x != 0) g_mouse_wheel_until[event.wheel.x * sign > 0 ? 3 : 2] = hold;
        return;
    }
    case SDL_MOUSEMOTION: {
        if (event.motion.which == SDL_TOUCH_MOUSEID) return;
        // Motion within the hold window accumulates in the same direction, but a reversal starts
        // from the new delta: old_x = 10 with xrel 5 gives 15, while xrel -3 gives -3.
        const bool recent = now < g_mouse_motion_until;
        const float old_x = recent ? g_mouse_x : 0.0f;
        const float old_y = recent ? g_mouse_y : 0.0f;
        const float rx = static_cast<float>(event.motion.xrel);
        const float ry = static_cast<float>(event.motion.yrel);
        g_mouse_x = std::clamp(rx + (rx * old_x < 0.0f ? 0.0f : old_x), -240.0f, 240.0f);
        g_mouse_y = std::clamp(ry + (ry * old_y < 0.0f ? 0.0f : old_y), -240.0f, 240.0f);
        g_mouse_motion_until = hold;
        return;
    }
    // Losing focus or going to the background releases every mouse button and clears transients,
    // so nothing stays pressed.
    case SDL_WINDOWEVENT:
        if (event.window.event != SDL_WINDOWEVENT_FOCUS_LOST) return;
        [[fallthrough]];
    case SDL_APP_WILLENTERBACKGROUND:
        g_mouse_buttons = 0;
        clear_mouse_transients();
        return;
    default:
        return;
    }
}

// Clears deadlines and accumulated motion but leaves g_mouse_buttons as it is.
void clear_mouse_transients() {
    std::fill(std::begin(g_mouse_click_until), std::end(g_mouse_click_until), 0);
    std::fill(std::begin(g_mouse_wheel_until), std::end(g_mouse_wheel_until), 0);
    g_mouse_motion_until = 0;
    g_mouse_x = 0.0f;
    g_mouse_y = 0.0f;
}

// Checks both keyboard slots of every action, and the camera keyboard bindings only while camera
// input is owned and the camera runtime is enabled.
bool mouse_motion_bound() {
    const bool camera = camera_input_owned();
    std::lock_guard lock(g_binding_mutex);
    for (const auto& row : g_bindings) {
        if (is_mouse_motion(row[0]) || is_mouse_motion(row[1])) return true;
    }
    if (camera) {
        for (const auto& c : g_camera_bindings) {
            if (is_mouse_motion(c.keyboard)) return true;
        }
    }
    return false;
}

void set_camera_input_owned(bool v) { g_camera_input_owned.store(v); }
void set_camera_runtime_enabled(bool v) { g_camera_runtime_enabled.store(v); }
void set_camera_actions_active(bool v) { g_camera_actions_active.store(v); }
void set_camera_mouse_supported(bool v) { g_camera_mouse_supported.store(v); }
void set_camera_mouse_enabled(bool v) { g_camera_mouse_enabled.store(v); }
bool camera_input_owned() { return g_camera_input_owned.load() && g_camera_runtime_enabled.load(); }
bool camera_runtime_enabled() { return g_camera_runtime_enabled.load(); }
bool camera_actions_active() { return g_camera_actions_active.load(); }
bool camera_mouse_supported() { return g_camera_mouse_supported.load(); }
bool camera_mouse_enabled() { return g_camera_mouse_enabled.load(); }
float camera_mouse_sensitivity() { return g_camera_mouse_sensitivity.load(); }
void set_camera_mouse_sensitivity(float v) {
    // Infinite and NaN values are ignored; others are clamped to [0.01, 1].
    if (!std::isfinite(v)) return;
    g_camera_mouse_sensitivity.store(std::clamp(v, 0.01f, 1.0f));
}
int camera_mouse_recenter_button() { return g_camera_mouse_recenter.load(); }
void set_camera_mouse_recenter_button(int button) {
    // Values outside 0 to 5 are ignored.
    if (button >= 0 && button <= 5) g_camera_mouse_recenter.store(button);
}

CameraState poll_camera(SDL_GameController* controller, bool keyboard_mouse, bool use_controller, bool block) {
    // A blocked poll returns an all-zero CameraState without reading bindings.
    if (block) return {};
    CameraTable cameras;
    {
        std::lock_guard lock(g_binding_mutex);
        cameras = g_camera_bindings;
    }
    const Uint8* keys = keyboard_mouse ? SDL_GetKeyboardState(nullptr) : nullptr;
    SDL_GameController* pad = use_controller ? controller : nullptr;
    // Sources bound to either shortcut never drive a camera action.
    const int shortcut_keys[2] = {g_shortcut_keyboard[0].load(), g_shortcut_keyboard[1].load()};
    const int shortcut_pads[2] = {g_shortcut_controller[0].load(), g_shortcut_controller[1].load()};
    const bool motion_is_look = g_camera_mouse_enabled.load() && g_camera_mouse_supported.load();
    auto value = [&](int i, bool direction) {
        const int k = cameras[i].keyboard;
        float keyboard = 0.0f;
        // The Escape key never drives a camera action, and mouse-motion codes are skipped for the
        // look directions when mouse look is enabled and supported.
        if (k >= 0 && k != shortcut_keys[0] && k != shortcut_keys[1] && k != kEscapeScancode &&
            !(direction && is_mouse_motion(k) && motion_is_look)) {
            keyboard = DesktopValue(k, keys);
        }
        const int c = cameras[i].controller;
        float pad_value = 0.0f;
        if (c >= 0 && c != shortcut_pads[0] && c != shortcut_pads[1]) pad_value = SourceValue(pad, c, false);
        return std::max(keyboard, pad_value);
    };
    CameraState state;
    // look_x is right minus left; look_y is down minus up, the opposite sign convention from the
    // stick's y in poll.
    state.look_x = value(3, true) - value(2, true);
    state.look_y = value(1, true) - value(0, true);
    // The three actions read as pressed above half travel, on either device.
    state.recenter = value(4, false) > 0.5f;
    state.cycle_zoom = value(5, false) > 0.5f;
    state.first_person = value(6, false) > 0.5f;
    return state;
}

} // namespace quorix::input
