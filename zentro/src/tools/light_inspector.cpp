/*
 * Edits the point lights of a library of light presets in ImGui and draws them into a 3D overlay.
 * inspectLibrary lists each preset and its lights, draws a marker sphere for every light of an
 * open preset, and turns a marker click or a list click into the selection, which is held as a
 * pair of preset and light names. lightButtons adds, copies and removes lights within one preset.
 * inspectSelection finds the selected light by those two names, lets it be renamed and edited, and
 * draws its translation handle, direction, spot cones and radius outlines. A marker click sets
 * skipGizmoOnce, so the next inspectSelection call leaves out the handle and spot guides.
 */
#include "zentro/tools/light_inspector.h"

#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace Zentro {

namespace {

using hlslpp::float3;
using hlslpp::float4;

// The size of the rename field in inspectSelection: up to 255 bytes of name plus the terminating
// zero.
constexpr size_t kNameBufferSize = 256;

float3 toFloat3(const interop::float3& v) { return {v.x, v.y, v.z}; }
interop::float3 toInterop(const float3& v) { return {v.x, v.y, v.z}; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The trailing decimal number of `name` plus one, carrying into a new leading '1'.
std::string incrementTrailingNumber(std::string name) {
    size_t i = name.size();
    while (i > 0) {
        --i;
        if (name[i] != '9') {
            ++name[i];
            return name;
        }
        name[i] = '0';
        if (i == 0 || !isDigit(name[i - 1])) {
            name.insert(i, 1, '1');
            return name;
        }
    }
    return name;
}

// Places the new light at the overlay's view origin minus 150 times the view direction, pointing
// down the -Y axis, white, with spot cosines of 1 and group bit 1.
interop::PointLight createdLight(const Overlay3D& overlay) {
    interop::PointLight light;
    light.position = toInterop(overlay.viewOrigin - overlay.viewDirection * 150.0f);
    light.direction = {0.0f, -1.0f, 0.0f};
    light.diffuseColor = {1.0f, 1.0f, 1.0f};
    light.attenuationRadius = 500.0f;
    light.pointRadius = 15.0f;
    light.spotFalloffCosine = 1.0f;
    light.spotMaxCosine = 1.0f;
    light.specularColor = {0.5f, 0.5f, 0.5f};
    light.shadowOffset = 5.0f;
    light.attenuationExponent = 1.0f;
    light.flickerIntensity = 0.0f;
    light.groupBits = 1;
    return light;
}

// When disabled, the button is drawn at half alpha and its click result is discarded, so the
// action never runs. The action runs during the call, which lets callers capture locals by
// reference.
void disabledButton(const char* label, bool enabled, const std::function<void()>& action) {
    if (!enabled) {
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
        ImGui::Button(label);
        ImGui::PopStyleVar();
        return;
    }
    if (ImGui::Button(label)) action();
}

} // namespace

std::string PresetLightsLibraryInspector::uniqueLightName(const std::string& base,
                                                          const std::map<std::string, PresetLights::Light>& lights) {
    // A base ending in a digit is counted upward until a name is unused. For example, the New
    // button's "point_00" first tries "point_01", so "point_00" itself is never produced. Any
    // other base gets "_000", "_001" and so on, so duplicating "lamp" gives "lamp_000".
    if (!base.empty() && isDigit(base.back())) {
        std::string name = incrementTrailingNumber(base);
        while (lights.count(name) != 0) name = incrementTrailingNumber(name);
        return name;
    }
    for (unsigned i = 0;; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), "_%03u", i);
        std::string candidate = base + suffix;
        if (lights.count(candidate) == 0) return candidate;
    }
}

float3 PresetLightsLibraryInspector::markerColour(const interop::PointLight& light) {
    const float3 colour = toFloat3(light.diffuseColor);
    // Scales the diffuse colour to unit length, so a very bright or very dim light still gets a
    // visible marker. For example, (2,0,0) gives (1,0,0). A zero, NaN or infinite length gives
    // white.
    const float length = hlslpp::length(colour);
    if (!(length > 0.0f) || !std::isfinite(length)) return {1.0f, 1.0f, 1.0f};
    return colour / length;
}

void PresetLightsLibraryInspector::drawSpotCone(const interop::PointLight& light, float cosine, Overlay3D& overlay) const {
    const float3 d = toFloat3(light.direction);
    const float length = hlslpp::length(d);
    // Twenty circles grow along the direction from the light, with circle i centred at 0.15*i*d
    // and of radius r*i. For example, a cosine of -0.707 gives acos(0.707) = 45°, so tan = 1 and r
    // equals the step of 0.15*|d|. The circles then widen at 45°. Callers pass only negative
    // cosines.
    const float r = std::tan(std::acos(-cosine)) * length * 0.15f;
    for (int i = 0; i < 20; ++i) {
        overlay.drawCircle(toFloat3(light.position) + d * 0.15f * static_cast<float>(i), d, r * static_cast<float>(i));
    }
}

void PresetLightsLibraryInspector::lightButtons(const std::string& presetName, PresetLights& preset,
                                                const Overlay3D& overlay) {
    if (ImGui::Button("New##light")) {
        const std::string name = uniqueLightName("point_00", preset.lights);
        preset.lights[name] = PresetLights::Light{createdLight(overlay), true};
        selectedPresetName = presetName;
        selectedLightName = name;
    }
    // Computed after New, so a light New created this frame already enables Duplicate and Delete.
    // Both are limited to a selection that belongs to this preset.
    const bool lightOfThisPreset = selectedPresetName == presetName && preset.lights.count(selectedLightName) != 0;
    ImGui::SameLine();
    disabledButton("Duplicate##light", lightOfThisPreset, [&] {
        const std::string name = uniqueLightName(selectedLightName, preset.lights);
        preset.lights[name] = preset.lights.at(selectedLightName);
        selectedLightName = name;
    });
    ImGui::SameLine();
    disabledButton("Delete##light", lightOfThisPreset, [&] {
        // This runs after the loop over preset.lights has finished, so erasing does not invalidate
        // that loop. Both names are cleared, leaving nothing selected.
        preset.lights.erase(selectedLightName);
        selectedLightName.clear();
        selectedPresetName.clear();
    });
}

void PresetLightsLibraryInspector::inspectLibrary(PresetLightsLibrary& library, Overlay3D& overlay, SDL_Window* window) {
    beginList("##lightPresets");
    for (auto& [presetName, preset] : library.presetMap) {
        // Widget IDs are scoped by the preset name's bytes, so every preset's "##enabled" checkbox
        // gets its own ID.
        ImGui::PushID(presetName.data(), presetName.data() + presetName.size());
        ImGui::Checkbox("##enabled", &preset.enabled);
        ImGui::SameLine();
        // AllowItemOverlap lets the row buttons drawn next to the header receive clicks.
        const bool open = ImGui::CollapsingHeader(presetName.c_str(), ImGuiTreeNodeFlags_AllowItemOverlap);
        RowResult row;
        rowButtons(presetName, row);
        if (open) {
            ImGui::Indent();
            for (auto& [lightName, light] : preset.lights) {
                const float3 position = toFloat3(light.description.position);
                // Passes 1% of the viewport height to pixelsToWorldSize, for example 7.2 pixels in
                // a 720-pixel-high viewport, so the marker keeps about the same screen size at any
                // distance. Markers are drawn only for lights of presets whose header is open.
                const float radius = overlay.pixelsToWorldSize(position, 0.01f * overlay.viewportSize.y);
                overlay.colour = float4(markerColour(light.description), 1.0f);
                if (overlay.cursorHitsSphere(position, radius)) {
                    overlay.alpha = 1.0f;
                    if (overlay.leftClicked) {
                        selectedPresetName = presetName;
                        selectedLightName = lightName;
                        // The frame on which a marker click selects this light has no handle in
                        // inspectSelection, because skipGizmoOnce is set.
                        skipGizmoOnce = true;
                    }
                } else {
                    overlay.alpha = 0.5f;
                }
                overlay.drawFilledSphere(position, radius);
                overlay.alpha = 1.0f;

                ImGui::PushID(lightName.c_str());
                ImGui::Checkbox("##enabled", &light.enabled);
                ImGui::SameLine();
                const bool selected = selectedPresetName == presetName && selectedLightName == lightName;
                if (ImGui::Selectable(lightName.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(0, 0))) {
                    selectedPresetName = presetName;
                    selectedLightName = lightName;
                }
                ImGui::PopID();
            }
            lightButtons(presetName, preset, overlay);
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    endList();
    inspectBottom(library, window, PresetLights());
}

void PresetLightsLibraryInspector::inspectSelection(PresetLightsLibrary& library, Overlay3D& overlay) {
    if (selectedPresetName.empty() || selectedLightName.empty()) return;
    const auto presetIt = library.presetMap.find(selectedPresetName);
    if (presetIt == library.presetMap.end()) return;
    auto& lights = presetIt->second.lights;
    auto lightIt = lights.find(selectedLightName);
    if (lightIt == lights.end()) return;

    // Scopes the widget IDs below by both names, so the drag fields of different lights keep
    // separate ImGui state.
    const std::string idText = selectedPresetName + "_" + selectedLightName;
    // A name of 256 bytes or more is shown cut to the field's 255; the cut text counts as
    // unchanged, so showing such a name never renames the light.
    char buffer[kNameBufferSize] = {};
    const size_t shown = std::min(selectedLightName.size(), kNameBufferSize - 1);
    std::memcpy(buffer, selectedLightName.data(), shown);
    ImGui::InputText("Name", buffer, kNameBufferSize);
    const std::string typed(buffer, strnlen(buffer, kNameBufferSize));
    // The typed name is compared with the shown text, not the full name. A name taken by another
    // light or an empty name shows a message and the light keeps its old name.
    if (typed != selectedLightName.substr(0, shown)) {
        if (lights.count(typed) != 0) {
            ImGui::TextUnformatted("That name is already being used.");
        } else if (typed.empty()) {
            ImGui::TextUnformatted("Please enter a valid name.");
        } else {
            // Extracting the node and inserting it again changes only the key, so the light's data
            // is kept. lightIt is repointed at the re-inserted node, because the old iterator is
            // no longer valid.
            auto node = lights.extract(lightIt);
            node.key() = typed;
            lightIt = lights.insert(std::move(node)).position;
            selectedLightName = typed;
        }
    }

    interop::PointLight& light = lightIt->second.description;
    ImGui::PushID(idText.c_str());
    ImGui::DragFloat3("Position", &light.position.x, 1.0f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat3("Direction", &light.direction.x, 1.0f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat3("Diffuse color", &light.diffuseColor.x, 0.01f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat("Attenuation radius", &light.attenuationRadius, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Point radius", &light.pointRadius, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Spot maximum cosine", &light.spotMaxCosine, 0.005f, -1.0f, 1.0f, "%.3f");
    ImGui::DragFloat("Spot falloff cosine", &light.spotFalloffCosine, 0.005f, -1.0f, light.spotMaxCosine, "%.3f");
    ImGui::DragFloat3("Specular color", &light.specularColor.x, 0.01f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat("Shadow offset", &light.shadowOffset, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Attenuation exponent", &light.attenuationExponent, 0.01f, 0.0f, 256.0f, "%.3f");
    ImGui::DragFloat("Flicker intensity", &light.flickerIntensity, 0.01f, 0.0f, 1.0f, "%.3f");
    int groupBits = static_cast<int>(light.groupBits);
    // Group bits are edited through an int, and the value is written back only on the frame the
    // field changes.
    if (ImGui::InputInt("Group bits", &groupBits, 1, 100)) light.groupBits = static_cast<uint32_t>(groupBits);
    light.spotFalloffCosine = std::min(light.spotFalloffCosine, light.spotMaxCosine);

    float3 position = toFloat3(light.position);
    if (skipGizmoOnce) {
        skipGizmoOnce = false;
    } else {
        overlay.alpha = 1.0f;
        // The translation handle along the world axes; dragging an arrow moves the light.
        const float handle = overlay.pixelsToWorldSize(position, 0.1f * overlay.viewportSize.y);
        if (overlay.translationHandle(ImGui::GetID("GizmoPosition"), position, handle)) {
            light.position = toInterop(position);
        }
        // The direction line and tip are drawn only for lights with a spot cosine below 1, and a
        // cone is drawn only for each cosine that is negative.
        if (light.spotFalloffCosine < 1.0f || light.spotMaxCosine < 1.0f) {
            const float3 tip = position + toFloat3(light.direction);
            overlay.colour = {0.6f, 0.75f, 0.9f, 1.0f};
            overlay.drawLine(position, tip, 5.0f);
            overlay.colour = {0.9f, 0.75f, 0.6f, 1.0f};
            overlay.drawFilledSphere(tip, overlay.pixelsToWorldSize(tip, 0.01f * overlay.viewportSize.y));
            if (light.spotMaxCosine < 0.0f) {
                overlay.colour = {1.0f, 0.6f, 0.6f, 1.0f};
                drawSpotCone(light, light.spotMaxCosine, overlay);
            }
            if (light.spotFalloffCosine < 0.0f) {
                overlay.colour = {0.6f, 1.0f, 0.6f, 1.0f};
                drawSpotCone(light, light.spotFalloffCosine, overlay);
            }
        }
    }
    overlay.colour = float4(markerColour(light), 1.0f);
    overlay.alpha = 1.0f;
    // Three outlines around the light, each given 64 as its argument: the attenuation radius at
    // full alpha, the point radius at 0.75 and the shadow offset at 0.5. All three are drawn even
    // on the frame the handle is skipped.
    overlay.drawSphereOutline(position, light.attenuationRadius, 64);
    overlay.alpha = 0.75f;
    overlay.drawSphereOutline(position, light.pointRadius, 64);
    overlay.alpha = 0.5f;
    overlay.drawSphereOutline(position, light.shadowOffset, 64);
    overlay.alpha = 1.0f;
    ImGui::PopID();
}

} // namespace Zentro
