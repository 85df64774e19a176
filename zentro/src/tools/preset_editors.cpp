#include "zentro/tools/preset_editors.h"

#include <imgui.h>

#include <algorithm>
#include <functional>

#include "zentro/state/state.h"

namespace Zentro {

namespace {

constexpr float kWindowWidth = 480.0f;
constexpr float kWindowHeight = 600.0f;

// One editor window, when shown: the list with its bottom row in the upper half (the list takes
// its region's height less the bottom row's), the selection editor below it. The windows start
// cascaded along the right edge of the display, clear of the "Game editor" at the left.
void editorWindow(const char* title, int cascade, bool& shown, const std::function<void()>& library,
                  const std::function<void()>& selection) {
    if (!shown) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float offset = 20.0f * static_cast<float>(cascade);
    ImGui::SetNextWindowPos(ImVec2(std::max(0.0f, display.x - kWindowWidth - 80.0f) + offset, 40.0f + offset),
                            ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(kWindowWidth, std::min(kWindowHeight, std::max(200.0f, display.y - 80.0f))),
                             ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title, &shown)) {
        ImGui::BeginChild("##library", ImVec2(0.0f, ImGui::GetContentRegionAvail().y * 0.5f));
        library();
        ImGui::EndChild();
        ImGui::Separator();
        selection();
    }
    ImGui::End();
}

} // namespace

void PresetEditors::promptForNewDrawCall(const DrawCallKey& key) {
    drawCallsShown = true;
    drawCalls.promptForNew(key);
}

void PresetEditors::draw(State& state, Overlay3D& overlay, SDL_Window* window) {
    editorWindow(
        "Light library", 1, lightsShown, [&] { lights.inspectLibrary(state.lightsPresets, overlay, window); },
        [&] { lights.inspectSelection(state.lightsPresets, overlay); });

    editorWindow(
        "Material library", 2, materialsShown,
        [&] {
            // Cached copies may name presets that were renamed, deleted or replaced by a load.
            if (materials.inspectLibrary(state.materialPresets, window)) state.drawCallPresets.clearCache();
        },
        [&] {
            if (!materials.inspectSelection(state.materialPresets, state.lightsPresets)) return;
            const auto edited = state.materialPresets.presetMap.find(materials.selectedPresetName);
            if (edited != state.materialPresets.presetMap.end()) {
                state.drawCallPresets.updateMaterialInCache(edited->first, edited->second);
            }
        });

    editorWindow(
        "Scene library", 3, scenesShown, [&] { scenes.inspectLibrary(sceneLibrary, window); },
        [&] { scenes.inspectSelection(sceneLibrary); });

    // Last: a debugger prompt opens the name popup, a modal, in the frame it arrives, and this ImGui
    // fails an assertion when a window appears after a modal begun for the first time in the
    // same frame (it looks for a visible modal to place the window behind and finds none).
    editorWindow(
        drawCalls.windowName, 0, drawCallsShown,
        [&] { drawCalls.inspectLibrary(state.drawCallPresets, window, state.ext.textureCache); },
        [&] { drawCalls.inspectSelection(state.drawCallPresets, state.materialPresets); });
}

} // namespace Zentro
