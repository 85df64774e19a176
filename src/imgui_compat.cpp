// Held gamepad navigation keys for Dear ImGui 1.86 (see imgui_compat.h).
#include "imgui_compat.h"

namespace quorix::imgui_compat {
namespace {
// One held flag per GamepadKey, indexed by enum value, kept across frames until that key's up
// event.
bool g_held[static_cast<int>(GamepadKey::Count)] = {};
} // namespace

void AddGamepadKeyEvent(GamepadKey key, bool down) { g_held[static_cast<int>(key)] = down; }

void MarkGamepadPresent() { ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad; }

// Must run each frame before NewFrame, since 1.86 clears NavInputs in EndFrame. It writes 1.0 only
// for held keys and never writes 0, so inputs set elsewhere stay. Back, Start, L3 and R3 are
// tracked but map to nothing.
void ApplyGamepadNavigation() {
    ImGuiIO& io = ImGui::GetIO();
    auto set = [&io](ImGuiNavInput input, GamepadKey key) {
        if (g_held[static_cast<int>(key)]) io.NavInputs[input] = 1.0f;
    };
    set(ImGuiNavInput_Activate, GamepadKey::FaceDown);
    set(ImGuiNavInput_Cancel, GamepadKey::FaceRight);
    set(ImGuiNavInput_Menu, GamepadKey::FaceLeft);
    set(ImGuiNavInput_Input, GamepadKey::FaceUp);
    set(ImGuiNavInput_DpadUp, GamepadKey::DpadUp);
    set(ImGuiNavInput_DpadDown, GamepadKey::DpadDown);
    set(ImGuiNavInput_DpadLeft, GamepadKey::DpadLeft);
    set(ImGuiNavInput_DpadRight, GamepadKey::DpadRight);
    set(ImGuiNavInput_FocusPrev, GamepadKey::L1);
    set(ImGuiNavInput_FocusNext, GamepadKey::R1);
}

} // namespace quorix::imgui_compat
