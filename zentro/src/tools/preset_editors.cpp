#include "zentro/tools/preset_editors.h"

#include <imgui.h>

#include "zentro/state/state.h"

namespace Zentro {

void PresetEditors::draw(State& state, Overlay3D& overlay, SDL_Window* window) {
    if (ImGui::Begin(drawCalls.windowName)) {
        drawCalls.inspectLibrary(state.drawCallPresets, window, state.ext.textureCache);
        drawCalls.inspectSelection(state.drawCallPresets, state.materialPresets);
    }
    ImGui::End();

    if (ImGui::Begin("Light library")) {
        lights.inspectLibrary(state.lightsPresets, overlay, window);
        lights.inspectSelection(state.lightsPresets, overlay);
    }
    ImGui::End();

    if (ImGui::Begin("Material library")) {
        if (materials.inspectLibrary(state.materialPresets, window)) state.drawCallPresets.clearCache();
        if (materials.inspectSelection(state.materialPresets, state.lightsPresets)) {
            const auto edited = state.materialPresets.presetMap.find(materials.selectedPresetName);
            if (edited != state.materialPresets.presetMap.end()) {
                state.drawCallPresets.updateMaterialInCache(edited->first, edited->second);
            }
        }
    }
    ImGui::End();

    if (ImGui::Begin("Scene library")) {
        scenes.inspectLibrary(sceneLibrary, window);
        scenes.inspectSelection(sceneLibrary);
    }
    ImGui::End();
}

} // namespace Zentro
