// The controller studio: a drawing of the N64 controller whose buttons select a control, the
// binding card of the selected control, the guided setup order and the input test.
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <string>

#include "quorix/input.h"
#include "quorix/ui.h"
#include "runtime_ui_private.h"

using quorix::input::Action;
using quorix::input::BindingSlot;

namespace quorix::ui::controls {
namespace {

// Orange marks the selected control's border and text, kPressed fills a control lit during the
// test, and kSurface and kQuiet are resting fills.
const ImVec4 kOrange(1.0f, 0.55f, 0.22f, 1.0f);
const ImVec4 kSelected(0.24f, 0.15f, 0.105f, 1.0f);
const ImVec4 kSurface(0.055f, 0.12f, 0.17f, 1.0f);
const ImVec4 kLine(0.2f, 0.33f, 0.39f, 1.0f);
const ImVec4 kPressed(0.12f, 0.48f, 0.36f, 1.0f);
const ImVec4 kQuiet(0.1f, 0.2f, 0.26f, 1.0f);

// Every position number in this file is an index into this table: Position maps an action back to
// its index, and the groups are ranges of it.
constexpr Action kSetupOrder[18] = {Action::stick_up, Action::stick_down, Action::stick_left, Action::stick_right,
                                    Action::a, Action::b, Action::z, Action::start, Action::c_up, Action::c_down,
                                    Action::c_left, Action::c_right, Action::dpad_up, Action::dpad_down,
                                    Action::dpad_left, Action::dpad_right, Action::l, Action::r};
constexpr const char* kGroupNames[4] = {"STICK", "MAIN BUTTONS", "C BUTTONS", "D-PAD / L / R"};
// Group g covers indices from kGroupStarts[g] up to but not including kGroupStarts[g+1]. The
// closing 18 makes D-PAD / L / R span 12..17, which is six controls, while the other groups span
// four.
constexpr int kGroupStarts[5] = {0, 4, 8, 12, 18};

// Drawing-thread state; the test flags are atomics because the main thread's event filter ends
// the test.
Action g_selected = Action::a;
// Whether the binding card also shows the secondary slots; it stays set when the selection
// changes.
bool g_alternates = false;
std::atomic<bool> g_testing{false};
// Set by end_test so that the next draw clears ImGui's held keys, which moves the clearing into
// the drawing code.
std::atomic<bool> g_reset_test_input{false};
bool g_guided = false;
// Guided step, an index into kSetupOrder from 0 to 17; g_review switches to the review list, and
// g_reviewed holds one bit per index, set by NEXT.
int g_step = 0;
bool g_review = false;
std::bitset<18> g_reviewed;

// Returns the index of the action in kSetupOrder; an action missing from the table maps to 0, the
// index of stick_up.
int Position(Action action) {
    for (int i = 0; i < 18; ++i) {
        if (kSetupOrder[i] == action) return i;
    }
    return 0;
}

// For example, c_left is at index 10, which is not below 4 or 8 but is below 12, so its group is
// 2.
int Group(Action action) {
    const int p = Position(action);
    for (int g = 0; g < 4; ++g) {
        if (p < kGroupStarts[g + 1]) return g;
    }
    return 3;
}

// The stick counts as pushed in a direction only beyond a dead zone of 0.15 on that axis. So x =
// 0.1 lights nothing and y = -0.2 lights stick_down. Every other action tests its own bit in the
// button mask.
bool Active(Action action, const quorix::input::State& s) {
    switch (action) {
    case Action::stick_up: return s.y > 0.15f;
    case Action::stick_down: return s.y < -0.15f;
    case Action::stick_left: return s.x < -0.15f;
    case Action::stick_right: return s.x > 0.15f;
    default: return (s.buttons & quorix::input::action_bit(action)) != 0;
    }
}

// For the fill, lit beats selected and selected beats the resting surface. The text colour is
// pushed only when selected, so the pop count must be 3 in that case and 2 otherwise.
bool ColouredButton(const char* label, ImVec2 size, bool selected, bool lit = false) {
    ImGui::PushStyleColor(ImGuiCol_Button, lit ? kPressed : selected ? kSelected : kSurface);
    ImGui::PushStyleColor(ImGuiCol_Border, selected ? kOrange : kLine);
    if (selected) ImGui::PushStyleColor(ImGuiCol_Text, kOrange);
    const bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleColor(selected ? 3 : 2);
    return pressed;
}

// A code of -1 means the slot is empty. Slots whose value is below 2 are named as keyboard inputs
// and all others as controller inputs.
std::string SlotName(Action action, BindingSlot slot) {
    const int code = quorix::input::binding(action, slot);
    if (code == -1) return "Add input...";
    return static_cast<int>(slot) < 2 ? quorix::input::keyboard_binding_name(code) : quorix::input::controller_binding_name(code);
}

// Clicking the full-width button asks the caller, when begin_capture is set, to capture a new
// input for this action and slot. The ID is pushed per slot because two slots can show the same
// label, such as two empty ones.
void Assignment(const char* title, Action action, BindingSlot slot, const Callbacks& callbacks) {
    ImGui::TextWrapped("%s", title);
    ImGui::PushID(static_cast<int>(slot));
    if (ImGui::Button(SlotName(action, slot).c_str(), ImVec2(ImGui::GetContentRegionAvail().x, 46)) && callbacks.begin_capture) {
        callbacks.begin_capture(action, slot);
    }
    ImGui::PopID();
}

// Builds the binding card for g_selected. Outside guided setup it first shows a picker for the
// controls in the selected control's group. In guided setup the step buttons choose the control
// instead.
void Editor(const Callbacks& callbacks, bool guided) {
    ImGui::TextColored(kOrange, "N64 CONTROL");
    ImGui::TextUnformatted(quorix::input::action_label(g_selected));
    if (!guided) {
        const int group = Group(g_selected);
        const float avail = ImGui::GetContentRegionAvail().x;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // Four buttons per row when at least 420 wide, otherwise two. For example, avail 500 with
        // spacing 12 gives bw = (500 - 3*12)/4 = 116.
        const int per_row = avail >= 420 ? 4 : 2;
        const float bw = (avail - (per_row - 1) * spacing) / per_row;
        for (int p = kGroupStarts[group], n = 0; p < kGroupStarts[group + 1]; ++p, ++n) {
            const Action a = kSetupOrder[p];
            if (n % per_row != 0) ImGui::SameLine();
            ImGui::PushID(p);
            if (ColouredButton(quorix::input::action_short_label(a), ImVec2(bw, 44), a == g_selected)) g_selected = a;
            ImGui::PopID();
        }
    }
    Assignment("KEYBOARD / MOUSE", g_selected, BindingSlot::keyboard_primary, callbacks);
    Assignment("CONTROLLER", g_selected, BindingSlot::controller_primary, callbacks);
    // Adds the two comparisons as ints to count the filled secondary slots, 0 to 2, so the label
    // shows the count even while those slots are hidden.
    const int extras = (quorix::input::binding(g_selected, BindingSlot::keyboard_secondary) != -1) +
                       (quorix::input::binding(g_selected, BindingSlot::controller_secondary) != -1);
    const std::string label = "Extra inputs (" + std::to_string(extras) + ")";
    ImGui::Checkbox(label.c_str(), &g_alternates);
    if (g_alternates) {
        Assignment("SECOND KEYBOARD / MOUSE INPUT", g_selected, BindingSlot::keyboard_secondary, callbacks);
        Assignment("SECOND CONTROLLER INPUT", g_selected, BindingSlot::controller_secondary, callbacks);
    }
    UiHint("Select an input to change or remove it.");
}

// Draws the controller body and places a button over each part. Horizontal positions are fractions
// of w, which is capped at 480 and centred in width; vertical positions are pixels from the top.
// While not testing, a click selects the part's action; while testing, parts light from state
// instead.
void Diagram(float width, const quorix::input::State& state, bool testing) {
    struct Part {
        const char* label;
        float fx, y, min_width;
        Action selects;
    };
    static constexpr Part kParts[] = {
        {"L", 0.20f, 33, 64, Action::l},          {"R", 0.80f, 33, 64, Action::r},
        {"D-pad", 0.18f, 137, 78, Action::dpad_up}, {"Start", 0.50f, 117, 62, Action::start},
        {"C", 0.81f, 111, 60, Action::c_up},      {"B", 0.65f, 176, 48, Action::b},
        {"A", 0.83f, 218, 48, Action::a},         {"Stick", 0.50f, 218, 70, Action::stick_up},
        {"Z", 0.20f, 290, 64, Action::z},
    };
    const float w = std::min(width, 480.0f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float left = origin.x + (width - w) / 2, top = origin.y;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 body = IM_COL32(47, 73, 85, 255);
    // For example, width 600 gives w = 480 and a left offset of 60, so fx 0.5 lands at origin.x +
    // 300.
    auto pt = [&](float fx, float y) { return ImVec2(left + fx * w, top + y); };
    const ImVec2 grip_left[] = {pt(0.10f, 106), pt(0.35f, 139), pt(0.23f, 274), pt(0.08f, 288), pt(0.02f, 259)};
    const ImVec2 prong[] = {pt(0.40f, 135), pt(0.60f, 135), pt(0.57f, 306), pt(0.43f, 306)};
    const ImVec2 grip_right[] = {pt(0.65f, 139), pt(0.90f, 106), pt(0.98f, 259), pt(0.92f, 288), pt(0.77f, 274)};
    draw->AddConvexPolyFilled(grip_left, 5, body);
    draw->AddConvexPolyFilled(prong, 4, body);
    draw->AddConvexPolyFilled(grip_right, 5, body);
    draw->AddRectFilled(pt(0.10f, 43), pt(0.90f, 179), body, 35.0f);
    draw->AddLine(pt(0.23f, 54), pt(0.77f, 54), IM_COL32(62, 96, 109, 255), 2.0f);
    const ImVec2 n64 = ImGui::CalcTextSize("N64");
    draw->AddText(ImVec2(left + 0.5f * w - n64.x / 2, top + 62 - n64.y / 2), IM_COL32(176, 194, 202, 255), "N64");
    const float padding = ImGui::GetStyle().FramePadding.x;
    const int selected_group = Group(g_selected);
    for (const Part& part : kParts) {
        // A part is at least min_width wide, and wider if its label needs it. It is centred on fx,
        // and subtracting 24 makes y the vertical centre of the 48-high button.
        const float bw = std::max(ImGui::CalcTextSize(part.label).x + 2 * padding, part.min_width);
        ImGui::SetCursorScreenPos(ImVec2(left + part.fx * w - bw / 2, top + part.y - 24));
        bool selected = part.selects == g_selected;
        bool lit = false;
        const std::string name = part.label;
        if (name == "D-pad") {
            // D-pad, C and Stick each stand for four actions. Each shows as selected when any
            // action of its group is selected, and lights when any of its four is active. Group 3
            // also holds L and R, which have their own parts, so they are excluded here.
            selected |= selected_group == 3 && g_selected != Action::l && g_selected != Action::r;
            lit = Active(Action::dpad_up, state) || Active(Action::dpad_down, state) || Active(Action::dpad_left, state) || Active(Action::dpad_right, state);
        } else if (name == "C") {
            selected |= selected_group == 2;
            lit = Active(Action::c_up, state) || Active(Action::c_down, state) || Active(Action::c_left, state) || Active(Action::c_right, state);
        } else if (name == "Stick") {
            selected |= selected_group == 0;
            lit = Active(Action::stick_up, state) || Active(Action::stick_down, state) || Active(Action::stick_left, state) || Active(Action::stick_right, state);
        } else {
            lit = Active(part.selects, state);
        }
        // Parts 54 wide or narrower get a rounding of 24, half their 48 height, which makes them
        // round.
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, bw <= 54 ? 24.0f : 10.0f);
        // While testing, the selection is not shown and clicks change nothing.
        if (ColouredButton(part.label, ImVec2(bw, 48), selected && !testing, testing && lit) && !testing) g_selected = part.selects;
        ImGui::PopStyleVar();
        if (testing && lit) draw->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), IM_COL32(77, 239, 155, 255), 10.0f, 0, 3.0f);
    }
    // The drawing is 328 pixels tall, so the cursor is moved below it. The full-width dummy leaves
    // an item as wide as the drawing for the layout that follows.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, top + 328));
    ImGui::PushTextWrapPos(origin.x + width - ImGui::GetWindowPos().x);
    ImGui::TextWrapped("Front view. Z is underneath the controller.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(width, 1));
}

} // namespace

bool testing() { return g_testing.load(); }

// Returns whether a test was running. Because of the exchange, only one of several callers sees
// true and requests the key reset.
bool end_test() {
    if (!g_testing.exchange(false)) return false;
    g_reset_test_input.store(true);
    return true;
}

void start_test() { g_testing.store(true); }

// The ID, the two style vars and the three colours pushed here are popped at the end, so every
// branch must reach the end rather than return early.
void draw(float width, const Callbacks& callbacks, const std::string& controller_name, bool controller_connected) {
    // Applies the key reset requested by end_test, in the first frame drawn after it.
    if (g_reset_test_input.exchange(false)) ImGui::GetIO().ClearInputKeys();
    ImGui::PushID("controller-studio");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, 8));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 9));
    ImGui::PushStyleColor(ImGuiCol_Button, kQuiet);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.24f, 0.32f, 0.36f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kSelected);
    // g is the usable width: the given width, limited to what the window has left.
    const float g = std::min(ImGui::GetContentRegionAvail().x, width);

    ImGui::TextColored(kOrange, g_guided ? "GUIDED SETUP" : "CONTROLLER STUDIO");
    ImGui::TextWrapped(g_guided ? "Set up each control in turn. Changes are saved automatically."
                                : "Select an N64 control to choose its keyboard or controller input.");
    if (g_testing.load()) {
        ImGui::TextColored(kOrange, "TEST YOUR INPUTS");
        ImGui::TextWrapped("Try a key, mouse input or controller control. The matching N64 control lights up without sending input to the game.");
        if (ImGui::Button("DONE TESTING", ImVec2(std::min(g, 250.0f), 46))) end_test();
        UiHint("Press Escape or your controller's Back / Select button to finish.");
        // Without a preview callback, a default-constructed State is shown.
        const quorix::input::State state = callbacks.preview ? callbacks.preview() : quorix::input::State{};
        Diagram(g, state, true);
        ImGui::Text("Stick X: %+.2f   Y: %+.2f", state.x, state.y);
        // For example, g = 700 gives three per row, each (700 - 24)/3 ≈ 225 wide, where 24 is two
        // gaps of the 12 item spacing.
        const int per_row = g >= 650 ? 3 : 2;
        const float bw = per_row == 3 ? (g - 24) / 3 : (g - 12) / 2;
        for (int p = 0; p < 18; ++p) {
            if (p % per_row != 0) ImGui::SameLine();
            ImGui::PushID(p);
            ColouredButton(quorix::input::action_label(kSetupOrder[p]), ImVec2(bw, 44), false, Active(kSetupOrder[p], state));
            ImGui::PopID();
        }
    } else {
        // The TEST INPUTS button sits beside this one only when g >= 550. On narrower layouts the
        // test is reached from the guided review.
        const ImVec2 big(g >= 550 ? 235.0f : g, 46);
        if (ImGui::Button(g_guided ? "BACK TO STUDIO" : "GUIDED SETUP", big)) {
            g_guided = !g_guided;
            // Entering guided setup restarts it at stick_up with no control reviewed; leaving it
            // keeps the current selection.
            if (g_guided) {
                g_step = 0;
                g_review = false;
                g_selected = Action::stick_up;
                g_reviewed.reset();
            }
        }
        if (g >= 550) {
            ImGui::SameLine();
            if (ImGui::Button("TEST INPUTS", big)) {
                // Drops keys already held so the test starts with every key released.
                ImGui::GetIO().ClearInputKeys();
                start_test();
            }
        }
        if (controller_connected) ImGui::Text("Controller: %s", controller_name.c_str());
        else ImGui::TextWrapped("Not connected. Keyboard controls are available.");
        ImGui::Separator();
        if (g_guided && g_review) {
            ImGui::PushID("guided-review");
            ImGui::TextColored(kOrange, "REVIEW YOUR SETUP");
            ImGui::TextWrapped("%d of 18 controls reviewed. Anything you skipped keeps its previous input.", static_cast<int>(g_reviewed.count()));
            if (ImGui::Button("TEST INPUTS", ImVec2(g > 240 ? 240.0f : g, 46))) start_test();
            if (ImGui::Button("FINISH SETUP", ImVec2(std::min(g, 240.0f), 46))) g_guided = false;
            ImGui::TextWrapped("Your changes are saved. Select a control to edit it again.");
            for (int p = 0; p < 18; ++p) {
                const Action a = kSetupOrder[p];
                ImGui::PushID(p);
                // Picking a control leaves the review and resumes guided setup at that control's
                // step.
                if (ImGui::Button(quorix::input::action_label(a), ImVec2(-1, 44))) {
                    g_selected = a;
                    g_step = p;
                    g_review = false;
                }
                ImGui::PopID();
                ImGui::TextWrapped("Keyboard / mouse: %s   |   Controller: %s", SlotName(a, BindingSlot::keyboard_primary).c_str(),
                                   SlotName(a, BindingSlot::controller_primary).c_str());
            }
            ImGui::PopID();
        } else {
            const ImGuiStyle& style = ImGui::GetStyle();
            float widest = 0;
            for (const char* name : kGroupNames) widest = std::max(widest, ImGui::CalcTextSize(name).x);
            const float w = widest + 2 * style.FramePadding.x;
            // The tabs go four to a row, two per row, or one per row, depending on the widest
            // group name plus padding. For example, w = 130 with spacing 12 needs 556 for four and
            // 272 for two.
            const int columns = g >= 4 * w + 3 * style.ItemSpacing.x ? 4 : g >= 2 * w + style.ItemSpacing.x ? 2 : 1;
            const float tab = (g - (columns - 1) * style.ItemSpacing.x) / columns;
            for (int i = 0; i < 4; ++i) {
                if (i % columns != 0) ImGui::SameLine();
                if (ColouredButton(kGroupNames[i], ImVec2(tab, 44), Group(g_selected) == i)) {
                    // A tab selects the first control of its group, and in guided setup it also
                    // moves the step there.
                    g_selected = kSetupOrder[kGroupStarts[i]];
                    if (g_guided) {
                        g_step = kGroupStarts[i];
                        g_review = false;
                    }
                }
            }
            if (g_guided) {
                char overlay[32];
                snprintf(overlay, sizeof overlay, "Control %d of 18", g_step + 1);
                ImGui::ProgressBar(g_step / 18.0f, ImVec2(-1, 24), overlay);
                // In guided setup the step sets the selection before the diagram and card are
                // drawn.
                g_selected = kSetupOrder[g_step];
            }
            const quorix::input::State none;
            // At 740 or wider, the diagram takes 47% of the width left after an 18-pixel gap and
            // the card takes the rest, side by side. For example, g = 800 gives dw = 782 * 0.47 ≈
            // 367.5 and a card of about 414.5.
            if (g >= 740) {
                const float dw = (g - 18) * 0.47f;
                ImGui::BeginGroup();
                Diagram(dw, none, false);
                ImGui::EndGroup();
                ImGui::SameLine(0, 18);
                ImGui::PushStyleColor(ImGuiCol_ChildBg, kSurface);
                ImGui::BeginChild("binding-card", ImVec2(g - dw - 18, 520), true, ImGuiWindowFlags_NoScrollbar);
                Editor(callbacks, g_guided);
                ImGui::EndChild();
                ImGui::PopStyleColor();
            } else {
                Diagram(g, none, false);
                ImGui::PushStyleColor(ImGuiCol_ChildBg, kSurface);
                ImGui::BeginChild("binding-card", ImVec2(g, 520), true, ImGuiWindowFlags_NoScrollbar);
                Editor(callbacks, g_guided);
                ImGui::EndChild();
                ImGui::PopStyleColor();
            }
            if (g_guided) {
                // Reads the step back from the selection, so a control clicked in the diagram
                // during this frame becomes the current step.
                g_step = Position(g_selected);
                if (g_step == 0) ImGui::BeginDisabled();
                if (ImGui::Button("BACK", ImVec2(std::min(g, 155.0f), 46))) g_step = std::max(0, g_step - 1);
                if (g_step == 0) ImGui::EndDisabled();
                if (g >= 430) ImGui::SameLine();
                // NEXT marks the current step reviewed and moves on; on the last step, 17 (R), it
                // opens the review instead. BACK marks nothing.
                if (ImGui::Button(g_step == 17 ? "REVIEW SETUP" : "NEXT", ImVec2(std::min(g, 225.0f), 46))) {
                    g_reviewed.set(static_cast<size_t>(g_step));
                    if (g_step == 17) g_review = true;
                    else ++g_step;
                    g_selected = kSetupOrder[g_step];
                }
                UiHint("Your current input will be kept.");
            }
        }
        ImGui::Separator();
        ImGui::TextWrapped("Button positions: bottom, right, left and top.");
        // The modal asks for confirmation before reset_bindings. Afterwards settings_changed is
        // called, when set, so the caller learns of the change.
        if (ImGui::Button("RESET N64 CONTROLS", ImVec2(std::min(g, 380.0f), 44))) ImGui::OpenPopup("Reset N64 controls?");
        ImGui::SetNextWindowSize(ImVec2(std::min(g, 440.0f), 0));
        if (ImGui::BeginPopupModal("Reset N64 controls?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::TextWrapped("Reset all keyboard and controller inputs to their defaults?");
            if (ImGui::Button("RESET", ImVec2(-1, 44))) {
                quorix::input::reset_bindings();
                if (callbacks.settings_changed) callbacks.settings_changed();
                ImGui::CloseCurrentPopup();
            }
            if (ImGui::Button("CANCEL", ImVec2(-1, 44))) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    }
    // These pops match the three colours and two style vars pushed at the start of draw.
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);
    ImGui::PopID();
}

} // namespace quorix::ui::controls
