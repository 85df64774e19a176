// The few places where Debian's Dear ImGui 1.86 differs from the 1.90.4 interface this front end
// is written against: back-end names, gamepad navigation as key events, and the version check.
#pragma once

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

namespace quorix::imgui_compat {

inline constexpr const char* kWrittenForVersion = "1.90.4";

// 1.90.4: ImGui_ImplSDLRenderer2_*.
inline bool RendererInit(SDL_Renderer* renderer) { return ImGui_ImplSDLRenderer_Init(renderer); }
inline void RendererNewFrame() { ImGui_ImplSDLRenderer_NewFrame(); }
inline void RendererRenderDrawData(ImDrawData* data) { ImGui_ImplSDLRenderer_RenderDrawData(data); }
inline void RendererShutdown() { ImGui_ImplSDLRenderer_Shutdown(); }

// 1.90.4 has io.AddKeyEvent(ImGuiKey_Gamepad*, down); 1.86 reads io.NavInputs[] every frame and
// clears them in EndFrame, so held gamepad keys are kept here and written before NewFrame.
enum class GamepadKey { FaceDown, FaceRight, FaceLeft, FaceUp, Back, Start, L3, R3, L1, R1, DpadUp, DpadDown, DpadLeft, DpadRight, Count };
void AddGamepadKeyEvent(GamepadKey key, bool down);
void ApplyGamepadNavigation();
void MarkGamepadPresent();

} // namespace quorix::imgui_compat
