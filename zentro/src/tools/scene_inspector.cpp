/*
 * Inspects the preset scene library: inspectLibrary lists every preset by name and then draws the
 * bottom controls, and inspectSelection edits the lighting and tonemapping fields of the preset
 * named by selectedPresetName directly in the library's map.
 */
#include "zentro/tools/scene_inspector.h"

#include <imgui.h>

#include <cfloat>

namespace Zentro {

namespace {

// Drags change the value by 0.01 per pixel, clamped to [min, max] and shown with three decimals.
bool drag(const char* label, float& value, float min, float max) {
    return ImGui::DragFloat(label, &value, 0.01f, min, max, "%.3f");
}

// Copies the vector into a float array for ImGui and writes it back only when the drag changed it;
// each component is limited to 0 through 100.
bool drag3(const char* label, hlslpp::float3& value) {
    float v[3] = {value.x, value.y, value.z};
    if (!ImGui::DragFloat3(label, v, 0.01f, 0.0f, 100.0f, "%.3f")) return false;
    value = hlslpp::float3(v[0], v[1], v[2]);
    return true;
}

} // namespace

void PresetSceneLibraryInspector::inspectLibrary(PresetSceneLibrary& library, SDL_Window* window) {
    beginList("##scenePresets");
    for (auto& [name, preset] : library.presetMap) listRow(name, preset);
    endList();
    inspectBottom(library, window, PresetScene());
}

void PresetSceneLibraryInspector::inspectSelection(PresetSceneLibrary& library) {
    // An empty name, or one whose preset is no longer in the map, draws nothing.
    if (selectedPresetName.empty()) return;
    const auto selected = library.presetMap.find(selectedPresetName);
    if (selected == library.presetMap.end()) return;
    PresetScene& scene = selected->second;

    // Widget IDs are scoped by the preset name, so drag state does not carry across presets.
    ImGui::PushID(selectedPresetName.c_str());
    ImGui::Checkbox("Estimate Ambient", &scene.estimateAmbientLight);
    // With estimation on only the intensity is editable; otherwise the two ambient colours are.
    if (scene.estimateAmbientLight) {
        drag("Ambient Intensity", scene.ambientLightIntensity, 0.0f, FLT_MAX);
    } else {
        drag3("Ambient Base Color", scene.ambientBaseColor);
        drag3("Ambient No GI Color", scene.ambientNoGIColor);
    }
    drag3("Eye Light Diffuse Color", scene.eyeLightDiffuseColor);
    drag3("Eye Light Specular Color", scene.eyeLightSpecularColor);
    drag("GI Diffuse Strength", scene.giDiffuseStrength, 0.0f, 100.0f);
    drag("GI Background Strength", scene.giBackgroundStrength, 0.0f, 100.0f);
    drag("Exposure", scene.tonemapExposure, 0.0f, 20.0f);
    drag("White Point", scene.tonemapWhite, 0.0f, 10.0f);
    drag("Black Level", scene.tonemapBlack, 0.0f, 10.0f);
    // The eye adaption minimum and range are the only fields that accept negative values, down to
    // -20.
    drag("Eye Adaption Minimum", scene.minLuminance, -20.0f, 20.0f);
    drag("Eye Adaption Range", scene.luminanceRange, -20.0f, 20.0f);
    drag("Eye Adaption Update Time", scene.lumaUpdateTime, 0.0f, 4.0f);
    ImGui::PopID();
}

} // namespace Zentro
