#include "zentro/tools/preset_editors.h"

#include <imgui.h>

#include <functional>

#include "zentro/state/state.h"

namespace Zentro {

namespace {

// One editor window: the list with its bottom row in the upper half (the list takes its region's
// height less the bottom row's), the selection editor below it.
void editorWindow(const char* title, const std::function<void()>& library, const std::function<void()>& selection) {
    if (ImGui::Begin(title)) {
        ImGui::BeginChild("##library", ImVec2(0.0f, ImGui::GetContentRegionAvail().y * 0.5f));
        library();
        ImGui::EndChild();
        ImGui::Separator();
        selection();
    }
    ImGui::End();
}

} // namespace

void PresetEditors::draw(State& state, Overlay3D& overlay, SDL_Window* window) {
    editorWindow(
        drawCalls.windowName, [&] { drawCalls.inspectLibrary(state.drawCallPresets, window, state.ext.textureCache); },
        [&] { drawCalls.inspectSelection(state.drawCallPresets, state.materialPresets); });

    editorWindow(
        "Light library", [&] { lights.inspectLibrary(state.lightsPresets, overlay, window); },
        [&] { lights.inspectSelection(state.lightsPresets, overlay); });

    editorWindow(
        "Material library",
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
        "Scene library", [&] { scenes.inspectLibrary(sceneLibrary, window); },
        [&] { scenes.inspectSelection(sceneLibrary); });
}

} // namespace Zentro
