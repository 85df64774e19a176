/*
 * Draws the ImGui editors for material presets. The library list and its bottom bar reuse the
 * generic list helpers, and new entries start from a default PresetMaterial. The selection editor
 * walks the kRows table. Each row pairs a checkbox, bound to one bit of enabledAttributes, with a
 * drag or integer control reached through the row's accessor. After the rows come a light preset
 * combo, light tuning rows that appear only while a light preset is named, and an interpolation
 * toggle. Both inspectors return whether anything changed, which the preset editors use to refresh
 * the draw call cache.
 */
#include "zentro/tools/material_inspector.h"

#include <imgui.h>

#include <cfloat>
#include <cstdint>

namespace Zentro {

namespace {

// Selects the widget for a row. Drag1, Drag3 and Drag4 edit 1, 3 or 4 consecutive floats starting
// at the field pointer. Integer edits lightGroupMaskBits directly.
enum class Control { Drag1, Drag3, Drag4, Integer };

// One row of the selection editor: a shading parameter and the bit of enabledAttributes that
// makes the preset override it.
struct AttributeRow {
    const char* label;
    // A bit index, not a mask: attributeRow shifts it, so 18 becomes 1 << 18.
    uint32_t bit;
    Control control;
    // Drag3 and Drag4 read the floats after this pointer, so the accessor must return the `.x` of
    // a 3- or 4-float vector.
    float* (*field)(interop::ExtraParams&); // the field's first float (unused by the integer row)
    // Drag speed per pixel of mouse motion; min and max clamp the dragged value.
    float speed;
    float min, max;
};

// Array order is display order; bit indices do not follow it. The Integer row's null accessor is
// never called, because its case in attributeRow reads lightGroupMaskBits itself.
constexpr AttributeRow kRows[] = {
    {"Ignore normal factor", 0, Control::Drag1, [](interop::ExtraParams& p) { return &p.ignoreNormalFactor; }, 1.0f, 0.0f, 1.0f},
    {"UV detail scale", 1, Control::Drag1, [](interop::ExtraParams& p) { return &p.uvDetailScale; }, 0.01f, -50.0f, 50.0f},
    {"Reflection factor", 2, Control::Drag1, [](interop::ExtraParams& p) { return &p.reflectionFactor; }, 0.01f, 0.0f, 1.0f},
    {"Reflection fresnel factor", 3, Control::Drag1, [](interop::ExtraParams& p) { return &p.reflectionFresnelFactor; }, 0.01f, 0.0f, 1.0f},
    {"Roughness factor", 4, Control::Drag1, [](interop::ExtraParams& p) { return &p.roughnessFactor; }, 0.001f, 0.0f, 1.0f},
    {"Refraction factor", 5, Control::Drag1, [](interop::ExtraParams& p) { return &p.refractionFactor; }, 0.01f, 0.0f, 2.0f},
    {"Shadow catcher factor", 6, Control::Drag1, [](interop::ExtraParams& p) { return &p.shadowCatcherFactor; }, 0.01f, 0.0f, 1.0f},
    {"Specular color", 7, Control::Drag3, [](interop::ExtraParams& p) { return &p.specularColor.x; }, 0.01f, 0.0f, 100.0f},
    {"Specular exponent", 8, Control::Drag1, [](interop::ExtraParams& p) { return &p.specularExponent; }, 0.1f, 0.0f, 1000.0f},
    {"Solid alpha multiplier", 9, Control::Drag1, [](interop::ExtraParams& p) { return &p.solidAlphaMultiplier; }, 0.01f, 0.0f, 10.0f},
    {"Shadow alpha multiplier", 10, Control::Drag1, [](interop::ExtraParams& p) { return &p.shadowAlphaMultiplier; }, 0.01f, 0.0f, 10.0f},
    {"Depth order bias", 11, Control::Drag1, [](interop::ExtraParams& p) { return &p.depthOrderBias; }, 0.01f, -10000.0f, 10000.0f},
    {"Depth decal bias", 18, Control::Drag1, [](interop::ExtraParams& p) { return &p.depthDecalBias; }, 0.01f, 0.0f, 1000.0f},
    {"Shadow ray bias", 13, Control::Drag1, [](interop::ExtraParams& p) { return &p.shadowRayBias; }, 1.0f, 0.0f, 1000.0f},
    {"Self light", 14, Control::Drag3, [](interop::ExtraParams& p) { return &p.selfLight.x; }, 0.01f, 0.0f, 10.0f},
    {"Diffuse color mix", 16, Control::Drag4, [](interop::ExtraParams& p) { return &p.diffuseColorMix.x; }, 0.01f, 0.0f, 1.0f},
    {"Light group mask bits", 15, Control::Integer, nullptr, 0.0f, 0.0f, 0.0f},
};

bool attributeRow(const AttributeRow& row, interop::ExtraParams& params) {
    // Scopes the shared "##enabled" and "##value" IDs to this row so rows do not collide.
    ImGui::PushID(row.label);
    const uint32_t bit = 1U << row.bit;
    bool set = (params.enabledAttributes & bit) != 0;
    bool changed = ImGui::Checkbox("##enabled", &set);
    // Only this row's bit changes. For example, 0b0101 with bit 2 cleared becomes 0b0001.
    if (changed) params.enabledAttributes = set ? (params.enabledAttributes | bit) : (params.enabledAttributes & ~bit);
    ImGui::SameLine();
    if (set) {
        ImGui::TextUnformatted(row.label);
    } else {
        ImGui::TextDisabled("%s", row.label);
    }
    // The value editor appears only while the bit is set; a cleared attribute keeps its stored
    // value hidden.
    if (set) {
        ImGui::SameLine();
        switch (row.control) {
        case Control::Drag1:
            // `|=` so that either the checkbox or the value edit reports a change.
            changed |= ImGui::DragFloat("##value", row.field(params), row.speed, row.min, row.max, "%.3f");
            break;
        case Control::Drag3:
            changed |= ImGui::DragFloat3("##value", row.field(params), row.speed, row.min, row.max, "%.3f");
            break;
        case Control::Drag4:
            changed |= ImGui::DragFloat4("##value", row.field(params), row.speed, row.min, row.max, "%.3f");
            break;
        case Control::Integer: {
            // InputInt works on int, so the mask is copied out and written back only when edited
            // (step 1, fast step 100).
            int bits = static_cast<int>(params.lightGroupMaskBits);
            if (ImGui::InputInt("##value", &bits, 1, 100)) {
                params.lightGroupMaskBits = static_cast<uint32_t>(bits);
                changed = true;
            }
            break;
        }
        }
    }
    ImGui::PopID();
    return changed;
}

// Draws the label on the left and a drag clamped to [0, max]; `id` must be unique within the
// current ID scope.
bool lightRow(const char* label, const char* id, float& value, float speed, float max) {
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    return ImGui::DragFloat(id, &value, speed, 0.0f, max, "%.3f");
}

} // namespace

// listRow results are ignored here, so the return value is inspectBottom's flag alone: deletion,
// creation, rename, load or save.
bool PresetMaterialLibraryInspector::inspectLibrary(PresetMaterialLibrary& library, SDL_Window* window) {
    beginList("##materialPresets");
    for (auto& [name, preset] : library.presetMap) listRow(name, preset);
    endList();
    return inspectBottom(library, window, PresetMaterial());
}

bool PresetMaterialLibraryInspector::inspectSelection(PresetMaterialLibrary& library, const PresetLightsLibrary& lights) {
    // No UI and no change when nothing is selected or the selected name has left the map, for
    // instance after a delete or load.
    if (selectedPresetName.empty()) return false;
    const auto selected = library.presetMap.find(selectedPresetName);
    if (selected == library.presetMap.end()) return false;
    PresetMaterial& preset = selected->second;
    bool changed = false;

    // Keys widget state to the preset, so switching selection does not carry drag state over.
    ImGui::PushID(selectedPresetName.c_str());
    for (const AttributeRow& row : kRows) changed |= attributeRow(row, preset.description);

    ImGui::NewLine();
    if (ImGui::BeginCombo("Light preset", preset.lightPresetName.c_str())) {
        // Clearing the name also hides the light rows below from the next frame on.
        if (ImGui::Selectable("Clear")) {
            preset.lightPresetName.clear();
            changed = true;
        }
        for (const auto& [lightName, light] : lights.presetMap) {
            const bool current = lightName == preset.lightPresetName;
            if (ImGui::Selectable(lightName.c_str(), current)) {
                preset.lightPresetName = lightName;
                changed = true;
            }
            // Focuses the current entry when the combo opens.
            if (current) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    // Light scale has no upper bound (FLT_MAX); tints and attenuations stay in [0, 1].
    if (!preset.lightPresetName.empty()) {
        changed |= lightRow("Light scale", "##lightScale", preset.lightScale, 0.5f, FLT_MAX);
        changed |= lightRow("Light prim color tint", "##lightPrimColorTint", preset.lightPrimColorTint, 0.01f, 1.0f);
        changed |= lightRow("Light prim alpha attenuation", "##lightPrimAlphaAttenuation",
                            preset.lightPrimAlphaAttenuation, 0.01f, 1.0f);
        changed |= lightRow("Light env color tint", "##lightEnvColorTint", preset.lightEnvColorTint, 0.01f, 1.0f);
        changed |= lightRow("Light env alpha attenuation", "##lightEnvAlphaAttenuation", preset.lightEnvAlphaAttenuation,
                            0.01f, 1.0f);
    }
    ImGui::TextUnformatted("Interpolation");
    ImGui::SameLine();
    // Does not clash with the rows' "##enabled", which sit inside each row's own label ID.
    changed |= ImGui::Checkbox("##enabled", &preset.interpolationEnabled);
    ImGui::PopID();
    return changed;
}

} // namespace Zentro
