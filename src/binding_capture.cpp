// Rebinding: the device half (BindingCapture) and the user-interface half (the "Choose input"
// popup with conflict handling), plus the first event filter of the launcher and the overlay.
#include "quorix/binding_capture.h"

#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "quorix/input.h"
#include "quorix/platform.h"
#include "quorix/ui.h"
#include "runtime_ui_private.h"

namespace quorix::input {
namespace {
constexpr auto kArmingDelay = std::chrono::milliseconds(150);
constexpr int kRest = 12000;
constexpr int kPress = 23999;
constexpr int kMotion = 59;

bool FocusLost(const SDL_Event& e) {
    return (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) || e.type == SDL_APP_WILLENTERBACKGROUND;
}
} // namespace

// Held buttons and axis values belong to the previous controller, so they are cleared whenever the
// instance changes; otherwise a release or rest state from the old device would gate presses on
// the new one.
void BindingCapture::ChangeInstance(int new_instance) {
    instance = new_instance;
    buttons_down.fill(false);
    axis_value.fill(0);
}

// Each axis counts as rested only if it already sits inside kRest now, so a stick held over when
// capture begins must return near centre before it can be captured. result starts at -1, the same
// code Backspace/Delete produce.
void BindingCapture::begin(Device d, int new_instance, time_point now) {
    if (new_instance != instance) ChangeInstance(new_instance);
    result = -1;
    motion_x = motion_y = 0;
    state = waiting;
    device = d;
    capture_motion = false;
    started = now;
    for (size_t i = 0; i < axis_rested.size(); ++i) axis_rested[i] = std::abs(axis_value[i]) < kRest;
}

// Restarting the arming delay and zeroing the accumulated motion keeps the mouse travel of the
// click that toggled the checkbox from being captured as a movement.
void BindingCapture::capture_mouse_motion(bool on, time_point now) {
    capture_motion = on;
    started = now;
    motion_x = motion_y = 0;
}

// Returns whether the event is consumed. If the connected controller changed since the last call,
// a live controller capture is cancelled because its target device is gone.
bool BindingCapture::event(const SDL_Event& e, int new_instance, time_point now, bool over_own_control) {
    const bool live = state == waiting || state == captured;
    if (new_instance != instance) {
        if (live && device == controller) state = cancelled;
        ChangeInstance(new_instance);
    }
    // Releases can be lost while the window is unfocused, so every held state is forgotten. The
    // event is still passed on (false).
    if (FocusLost(e)) {
        if (state == waiting || state == captured) state = cancelled;
        keys_down.fill(false);
        mouse_down.fill(false);
        buttons_down.fill(false);
        axis_value.fill(0);
        motion_x = motion_y = 0;
        return false;
    }
    const bool armed = now - started >= kArmingDelay;
    const bool waiting_now = state == waiting;
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Touch-generated mouse events and buttons above 5 are ignored. Only a fresh press of
        // button 1..5, armed and not over one of the popup's own controls, is captured, as 2000
        // plus the button; for example, the left button (1) gives 2001.
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button > 5) return false;
        const bool press = e.type == SDL_MOUSEBUTTONDOWN;
        const bool was_down = mouse_down[e.button.button];
        mouse_down[e.button.button] = press;
        if (waiting_now && device == keyboard_mouse && !was_down && armed && !over_own_control && press &&
            e.button.button >= 1) {
            result = 2000 + e.button.button;
            state = captured;
            return true;
        }
        // Mouse buttons are never consumed here, so the popup's own buttons still receive clicks.
        return false;
    }
    case SDL_MOUSEWHEEL: {
        if (!(waiting_now && device == keyboard_mouse && armed) || e.wheel.which == SDL_TOUCH_MOUSEID) return false;
        // Up/down come from y and left/right from x, after undoing a flipped wheel. Wheel y = -1,
        // unflipped, gives direction 1 and result 2101. The wheel is consumed even when both
        // deltas are zero.
        const int sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        int direction = -1;
        if (e.wheel.y != 0) direction = e.wheel.y * sign > 0 ? 0 : 1;
        else if (e.wheel.x != 0) direction = e.wheel.x * sign > 0 ? 3 : 2;
        if (direction >= 0) {
            result = 2100 + direction;
            state = captured;
        }
        return true;
    }
    case SDL_MOUSEMOTION: {
        if (!(waiting_now && device == keyboard_mouse && armed && capture_motion) || e.motion.which == SDL_TOUCH_MOUSEID) {
            return false;
        }
        // Motion accumulates across events from the moment of arming. Horizontal wins only when
        // strictly larger, so x=80, y=10 gives 2203, while x=70, y=-70 falls to the vertical
        // branch and gives 2200.
        motion_x += e.motion.xrel;
        motion_y += e.motion.yrel;
        const int ax = std::abs(motion_x), ay = std::abs(motion_y);
        if (ax > kMotion && ax > ay) {
            result = 2200 + (motion_x > 0 ? 3 : 2);
            state = captured;
        } else if (ay > kMotion || ax > kMotion) {
            result = 2200 + (motion_y > 0 ? 1 : 0);
            state = captured;
        }
        return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int code = e.key.keysym.scancode;
        if (code < 0 || code > 511) return false;
        const bool press = e.type == SDL_KEYDOWN;
        const bool was_down = keys_down[code];
        // Key state is tracked even while idle, so a key already held when a capture starts has
        // was_down set and cannot be captured until it is pressed again.
        keys_down[code] = press;
        if (state != waiting && state != captured) return false;
        // Releases are swallowed only while still waiting, and Escape cancels both a waiting and a
        // captured (unresolved) choice.
        if (!press) return waiting_now;
        if (code == SDL_SCANCODE_ESCAPE) {
            state = cancelled;
            return true;
        }
        if (!waiting_now) return false;
        // Auto-repeats, presses before arming and keys already down are consumed but never
        // captured.
        if (e.key.repeat) return true;
        if (!armed || was_down) return true;
        // Backspace and Delete capture "remove" (-1) for either device. Other keys capture only on
        // a keyboard/mouse capture and are merely swallowed during a controller capture.
        if (code == SDL_SCANCODE_BACKSPACE || code == SDL_SCANCODE_DELETE) {
            result = -1;
            state = captured;
            return true;
        }
        if (device == keyboard_mouse) {
            result = code;
            state = captured;
        }
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        // Events from another controller are swallowed while a capture is live but do not touch
        // this controller's state.
        if (e.cbutton.which != instance) return live;
        if (e.cbutton.button > 20) return false;
        const bool press = e.type == SDL_CONTROLLERBUTTONDOWN;
        const bool was_down = buttons_down[e.cbutton.button];
        buttons_down[e.cbutton.button] = press;
        if (!waiting_now) return false;
        // Only a fresh, armed press of the chosen controller is captured, and the result is the
        // button number itself.
        if (device == controller && armed && !was_down && press) {
            result = e.cbutton.button;
            state = captured;
        }
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        if (e.caxis.which != instance) return live;
        if (e.caxis.axis > 5) return false;
        const int axis = e.caxis.axis;
        const int value = e.caxis.value;
        axis_value[axis] = value;
        // An axis re-arms once it falls below kRest. The gap up to kPress gives hysteresis, so one
        // pull yields one capture. Axis 5 at +30000 gives 1000 + 10 + 1 = 1011; axis 1 at -30000
        // gives 1002.
        if (std::abs(value) < kRest) axis_rested[axis] = true;
        if (!waiting_now) return false;
        if (device == controller && armed && std::abs(value) > kPress && axis_rested[axis]) {
            result = 1000 + 2 * axis + (value > 0 ? 1 : 0);
            state = captured;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace quorix::input

namespace quorix::ui {
namespace {

using quorix::input::BindingCapture;

// Screen rectangle of a popup control, tested half-open (right and bottom excluded) against mouse
// clicks.
struct Rect {
    float left, top, right, bottom;
};

// The one capture of the user interface; guarded by g_capture_mutex (events arrive on the main
// thread, the overlay's popup is drawn on the graphics thread).
std::mutex g_capture_mutex;
// The three flags below and g_capture_action select what a captured code is written to.
// g_capture_action holds either an Action or a CameraAction as an int.
BindingCapture g_capture;
bool g_capture_shortcut = false;
bool g_capture_camera = false;
int g_capture_action = -1;
int g_capture_slot = 0;
quorix::input::ShortcutAction g_capture_shortcut_action = quorix::input::ShortcutAction::overlay;
// Set under the lock when a capture starts, so the graphics thread opens the popup on its next
// draw.
bool g_capture_popup_pending = false;
// Mirrors whether the state is waiting or captured, so CaptureActive can read it without taking
// the mutex.
std::atomic<bool> g_capture_active{false};
// Rebuilt on every draw and read by the event handler, which means clicks are tested against the
// rectangles of the previous frame.
std::vector<Rect> g_capture_mouse_controls;

// Dropping ImGui's held keys keeps the key that started or ended the capture from staying pressed
// in the interface.
void ClearHeldKeys() {
    if (ImGui::GetCurrentContext()) ImGui::GetIO().ClearInputKeys();
}

// The caller holds g_capture_mutex. The popup is closed here only when it is open, as it is while
// DrawCapturePopup runs.
void EndCaptureLocked() {
    g_capture.state = BindingCapture::idle;
    g_capture_active.store(false);
    ClearHeldKeys();
    if (ImGui::GetCurrentContext() && ImGui::IsPopupOpen("Choose input")) ImGui::CloseCurrentPopup();
}

// A code of -1 removes the input. Every path saves the settings and then ends the capture.
void CommitCapturedSource(int code) {
    const bool keyboard = g_capture.device == BindingCapture::keyboard_mouse;
    if (g_capture_camera) {
        quorix::input::set_camera_binding(static_cast<quorix::input::CameraAction>(g_capture_action), keyboard, code);
    } else if (g_capture_shortcut) {
        if (keyboard) quorix::input::set_shortcut_keyboard_binding(g_capture_shortcut_action, code);
        else quorix::input::set_shortcut_controller_binding(g_capture_shortcut_action, code);
    } else {
        quorix::input::set_binding(static_cast<quorix::input::Action>(g_capture_action),
                                   static_cast<quorix::input::BindingSlot>(g_capture_slot), code);
    }
    SaveSettings();
    EndCaptureLocked();
}

// Every start takes the current controller instance, so a later change of controller cancels a
// controller capture.
void StartLocked(int device) {
    g_capture.begin(static_cast<BindingCapture::Device>(device), quorix::platform::controller_instance_id(),
                    std::chrono::steady_clock::now());
    g_capture_active.store(true);
    g_capture_popup_pending = true;
    ClearHeldKeys();
}

std::string CodeName(int code, bool keyboard) {
    return keyboard ? quorix::input::keyboard_binding_name(code) : quorix::input::controller_binding_name(code);
}

bool FullWidthButton(const char* label) {
    const bool pressed = ImGui::Button(label, ImVec2(ImGui::GetContentRegionAvail().x, 44));
    return pressed;
}

void RememberLastItem() {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    g_capture_mouse_controls.push_back({min.x, min.y, max.x, max.y});
}

} // namespace

void BeginBindingCapture(quorix::input::Action action, quorix::input::BindingSlot slot) {
    std::lock_guard lock(g_capture_mutex);
    g_capture_shortcut = g_capture_camera = false;
    g_capture_action = static_cast<int>(action);
    g_capture_slot = static_cast<int>(slot);
    // Slots 0 and 1 are keyboard/mouse and slots from 2 upward are controller, matching the
    // "(extra input)" labels for slots 1 and 3 below.
    StartLocked(static_cast<int>(slot) >= 2 ? BindingCapture::controller : BindingCapture::keyboard_mouse);
}

void BeginShortcutCapture(int device, quorix::input::ShortcutAction action) {
    std::lock_guard lock(g_capture_mutex);
    g_capture_shortcut = true;
    g_capture_camera = false;
    g_capture_action = -1;
    g_capture_shortcut_action = action;
    StartLocked(device);
}

void BeginCameraCapture(quorix::input::CameraAction action, int device) {
    std::lock_guard lock(g_capture_mutex);
    g_capture_shortcut = false;
    g_capture_camera = true;
    g_capture_action = static_cast<int>(action);
    StartLocked(device);
}

bool CaptureActive() { return g_capture_active.load(); }

// Only a live capture becomes cancelled, and the popup itself closes on the next draw.
void CancelCapture() {
    std::lock_guard lock(g_capture_mutex);
    if (g_capture.state == BindingCapture::waiting || g_capture.state == BindingCapture::captured) {
        g_capture.state = BindingCapture::cancelled;
    }
    g_capture_active.store(false);
}

bool HandleInputCaptureEvent(SDL_Event* event) {
    if (!event) return false;
    bool consumed;
    {
        std::lock_guard lock(g_capture_mutex);
        bool over = false;
        // Only mouse button events are checked against the remembered control rectangles.
        if (event->type == SDL_MOUSEBUTTONDOWN || event->type == SDL_MOUSEBUTTONUP) {
            const float x = static_cast<float>(event->button.x), y = static_cast<float>(event->button.y);
            for (const Rect& r : g_capture_mouse_controls) {
                if (x >= r.left && y >= r.top && x < r.right && y < r.bottom) over = true;
            }
        }
        consumed = g_capture.event(*event, quorix::platform::controller_instance_id(), std::chrono::steady_clock::now(), over);
        g_capture_active.store(g_capture.state == BindingCapture::waiting || g_capture.state == BindingCapture::captured);
    }
    // While the controls test runs, Escape, the controller's Back or a focus loss ends it, and
    // every key, controller and wheel event is swallowed so the test's input does not reach
    // anything else.
    if (!controls::testing()) return consumed;
    const bool escape = event->type == SDL_KEYDOWN && event->key.keysym.scancode == SDL_SCANCODE_ESCAPE;
    const bool back = event->type == SDL_CONTROLLERBUTTONDOWN && event->cbutton.button == SDL_CONTROLLER_BUTTON_BACK &&
                      event->cbutton.which == quorix::platform::controller_instance_id();
    const bool focus = (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) ||
                       event->type == SDL_APP_WILLENTERBACKGROUND;
    if (escape || back || focus) controls::end_test();
    return consumed || event->type == SDL_KEYDOWN || event->type == SDL_KEYUP || event->type == SDL_CONTROLLERBUTTONDOWN ||
           event->type == SDL_CONTROLLERBUTTONUP || event->type == SDL_CONTROLLERAXISMOTION || event->type == SDL_MOUSEWHEEL;
}

void DrawCapturePopup() {
    std::lock_guard lock(g_capture_mutex);
    // Clearing here lets this draw re-register only the controls actually shown.
    g_capture_mouse_controls.clear();
    // The empty event reaches event()'s default branch but still runs its controller-change check,
    // so a capture cancels even when no event arrives.
    SDL_Event empty{};
    empty.type = SDL_FIRSTEVENT;
    g_capture.event(empty, quorix::platform::controller_instance_id(), std::chrono::steady_clock::now(), false);
    if (g_capture_popup_pending) {
        ImGui::OpenPopup("Choose input");
        g_capture_popup_pending = false;
    }
    // The popup is 500 wide, narrowed to leave 48 of margin on small displays.
    const float width = std::min(ImGui::GetIO().DisplaySize.x - 48.0f, 500.0f);
    ImGui::SetNextWindowSize(ImVec2(width, 0));
    if (!ImGui::BeginPopupModal("Choose input", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        return;
    }
    // A cancelled state, from Escape, a focus loss, a changed controller or CancelCapture, is only
    // resolved here: back to idle and the popup closed.
    if (g_capture.state == BindingCapture::idle || g_capture.state == BindingCapture::cancelled) {
        g_capture.state = BindingCapture::idle;
        g_capture_active.store(false);
        ClearHeldKeys();
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const bool keyboard = g_capture.device == BindingCapture::keyboard_mouse;
    if (g_capture_camera) ImGui::TextUnformatted(quorix::input::camera_action_label(static_cast<quorix::input::CameraAction>(g_capture_action)));
    else if (g_capture_shortcut) ImGui::TextUnformatted(quorix::input::shortcut_label(g_capture_shortcut_action));
    else ImGui::TextUnformatted(quorix::input::action_label(static_cast<quorix::input::Action>(g_capture_action)));
    ImGui::Separator();

    if (g_capture.state == BindingCapture::waiting) {
        ImGui::TextUnformatted("WAITING FOR INPUT");
        ImGui::Separator();
        if (!keyboard) {
            ImGui::TextWrapped("Release the controls, then press a button, pull a trigger or move a stick fully on your controller.");
            if (!quorix::platform::controller_connected()) {
                ImGui::TextWrapped("No controller connected. Cancel and choose a controller on the CONTROLLER tab.");
            }
        } else {
            ImGui::TextWrapped("Release held inputs, then press a key, click a mouse button or scroll the wheel.");
            bool motion = g_capture.capture_motion;
            if (ImGui::Checkbox("Capture mouse movement", &motion)) {
                g_capture.capture_mouse_motion(motion, std::chrono::steady_clock::now());
            }
            // Registering the checkbox keeps a click on it from being captured as a mouse button.
            RememberLastItem();
            if (g_capture.capture_motion) ImGui::TextWrapped("Move the mouse clearly up, down, left or right.");
        }
        ImGui::TextWrapped("Press Escape to cancel, or Backspace / Delete to remove this input.");
        // Removing commits -1 at once, with no conflict check.
        const bool remove = FullWidthButton("REMOVE INPUT");
        RememberLastItem();
        if (remove) {
            CommitCapturedSource(-1);
            ImGui::EndPopup();
            return;
        }
    } else if (g_capture.state == BindingCapture::captured) {
        const int code = g_capture.result;
        // Shortcuts are committed without any conflict check.
        if (g_capture_shortcut) {
            CommitCapturedSource(code);
            ImGui::EndPopup();
            return;
        }
        if (!g_capture_camera) {
            const auto action = static_cast<quorix::input::Action>(g_capture_action);
            const auto slot = static_cast<quorix::input::BindingSlot>(g_capture_slot);
            const auto conflicts = quorix::input::binding_conflicts(action, slot, code);
            if (conflicts.empty()) {
                CommitCapturedSource(code);
                ImGui::EndPopup();
                return;
            }
            ImGui::TextColored(ImVec4(1.0f, 0.48f, 0.08f, 1.0f), "INPUT ALREADY IN USE");
            ImGui::TextWrapped("%s is also used by:", CodeName(code, keyboard).c_str());
            for (const auto& c : conflicts) {
                ImGui::Text("%s%s", quorix::input::action_label(static_cast<quorix::input::Action>(c.action)),
                            c.slot == 1 || c.slot == 3 ? " (extra input)" : "");
            }
            // Swapping is offered only for a single conflict. If swap_binding fails, the popup
            // stays open with the remaining choices.
            if (conflicts.size() == 1 && FullWidthButton("SWAP INPUTS")) {
                if (quorix::input::swap_binding(action, slot, code, conflicts.front())) {
                    SaveSettings();
                    EndCaptureLocked();
                    ImGui::EndPopup();
                    return;
                }
            }
            // Sharing commits the code as it is, so the conflicting actions keep it as well.
            if (FullWidthButton("SHARE INPUT")) {
                CommitCapturedSource(code);
                ImGui::EndPopup();
                return;
            }
        } else {
            const auto shortcut = [&](quorix::input::ShortcutAction s) {
                return keyboard ? quorix::input::shortcut_keyboard_binding(s) : quorix::input::shortcut_controller_binding(s);
            };
            // A camera input may not reuse the overlay or fullscreen shortcut of the same device
            // kind, and there is no override for this.
            if (code != -1 && (code == shortcut(quorix::input::ShortcutAction::overlay) ||
                               code == shortcut(quorix::input::ShortcutAction::fullscreen))) {
                ImGui::TextWrapped("This input is assigned to a launcher shortcut. Choose another input, or change it in Shortcuts first.");
            } else {
                // Other camera actions already on this code are collected; removal (-1) never
                // conflicts.
                std::vector<int> others;
                for (int c = 0; c < quorix::input::camera_action_count(); ++c) {
                    if (c != g_capture_action && code != -1 &&
                        quorix::input::camera_binding(static_cast<quorix::input::CameraAction>(c), keyboard) == code) {
                        others.push_back(c);
                    }
                }
                if (others.empty()) {
                    CommitCapturedSource(code);
                    ImGui::EndPopup();
                    return;
                }
                ImGui::TextWrapped("This input is also assigned to:");
                for (int c : others) ImGui::BulletText("%s", quorix::input::camera_action_label(static_cast<quorix::input::CameraAction>(c)));
                if (FullWidthButton("MOVE INPUT HERE")) {
                    // Moving clears the input from the other camera actions before committing it
                    // here.
                    for (int c : others) quorix::input::set_camera_binding(static_cast<quorix::input::CameraAction>(c), keyboard, -1);
                    CommitCapturedSource(code);
                    ImGui::EndPopup();
                    return;
                }
            }
        }
    }
    // Shown in every state that reaches this point. Registering it keeps a click on Cancel from
    // being captured as a mouse button.
    const bool cancel = FullWidthButton("CANCEL");
    RememberLastItem();
    if (cancel) EndCaptureLocked();
    ImGui::EndPopup();
}

} // namespace quorix::ui
