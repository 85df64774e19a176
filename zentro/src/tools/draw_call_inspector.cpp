/*
 * Draws the editor for a library of draw-call presets: a list of all presets, a popup for adding
 * one, and the selected preset's key fields and mask. promptForNew fills the pending preset and
 * sets a flag, which inspectLibrary turns into an opened popup on its next pass. In the other
 * direction, inspectSelection sets scrollToSelection when a duplicate is chosen, and the list loop
 * in inspectLibrary consumes it. Changes made in either view end in at most one
 * library.clearCache() per call.
 */
#include "zentro/tools/draw_call_inspector.h"

#include <imgui.h>

#include <cstdint>

namespace Zentro {

namespace {

// One group of the selection editor: the mask bit's checkbox and the label, normal when the bit
// is set and greyed when clear. True when the checkbox changed the bit.
bool attributeGroup(const char* label, uint64_t bit, uint64_t& attribute) {
    // Every group's checkbox uses the label ##Checkbox; pushing the group label as the ID keeps
    // those widgets distinct.
    ImGui::PushID(label);
    bool set = (attribute & bit) != 0;
    const bool toggled = ImGui::Checkbox("##Checkbox", &set);
    // Only this bit changes; the other mask bits keep their values.
    if (toggled) attribute = set ? (attribute | bit) : (attribute & ~bit);
    ImGui::SameLine();
    if (set) {
        ImGui::TextUnformatted(label);
    } else {
        ImGui::TextDisabled("%s", label);
    }
    ImGui::PopID();
    return toggled;
}

// A drag speed of one, so each pixel dragged steps the value by one.
bool dragU32(const char* label, uint32_t& value) {
    return ImGui::DragScalar(label, ImGuiDataType_U32, &value, 1.0f);
}

} // namespace

PresetDrawCallLibraryInspector::PresetDrawCallLibraryInspector() = default;

void PresetDrawCallLibraryInspector::promptForNew(const DrawCallKey& key) {
    newPreset.key = key;
    // The mask starts from DrawCallMask::defaultAll, never from a mask used earlier.
    newPreset.mask = DrawCallMask::defaultAll();
    promptNewPreset = true;
    // The window is looked up by name, so this can expand and focus it from outside its own
    // Begin/End.
    ImGui::SetWindowCollapsed(windowName, false);
    ImGui::SetWindowFocus(windowName);
}

void PresetDrawCallLibraryInspector::highlightDrawCallIngame(const std::string&, PresetDrawCallLibrary&, TextureCache*) {}

void PresetDrawCallLibraryInspector::inspectLibrary(PresetDrawCallLibrary& library, SDL_Window* window,
                                                    TextureCache* textureCache) {
    bool listChanged = false;
    beginList("##drawCallPresets");
    for (auto& [name, preset] : library.presetMap) {
        const RowResult row = listRow(name, preset);
        // scrollToSelection comes from inspectSelection's duplicate list. It is cleared only once
        // the selected row is reached, so a name that is not in the map leaves it pending.
        if (scrollToSelection && name == selectedPresetName) {
            ImGui::SetScrollHereY(0.0f);
            scrollToSelection = false;
        }
        if (row.hovered) highlightDrawCallIngame(name, library, textureCache);
        // Row changes are gathered here so the cache is cleared once, after the loop.
        listChanged = listChanged || row.toggled || row.renamePressed || row.deleteConfirmed;
    }
    endList();

    // This consumes the flag set by promptForNew: the popup opens once, with no selection and an
    // empty name buffer.
    if (promptNewPreset) {
        ImGui::OpenPopup(newPresetPopupId);
        selectedPresetName.clear();
        newPresetName[0] = '\0';
        promptNewPreset = false;
    }

    // When inspectBottom returns true, the pending key is reset before the cache is cleared.
    if (inspectBottom(library, window, newPreset)) {
        newPreset.key = DrawCallKey();
        library.clearCache();
    } else if (listChanged) {
        library.clearCache();
    }
}

void PresetDrawCallLibraryInspector::inspectSelection(PresetDrawCallLibrary& library,
                                                      const PresetMaterialLibrary& materials) {
    // There is nothing to edit without a selection, or when the selected name is no longer in the
    // map.
    if (selectedPresetName.empty()) return;
    const auto selected = library.presetMap.find(selectedPresetName);
    if (selected == library.presetMap.end()) return;
    PresetDrawCall& preset = selected->second;
    bool changed = false;

    // A copy: a click in the duplicate list changes the selection during the call.
    const std::string id = selectedPresetName;
    ImGui::PushID(id.c_str());

    uint64_t& attribute = preset.mask.attribute;
    DrawCallKey& key = preset.key;
    changed |= attributeGroup("Texture hashes", DrawCallMask::AttributeTexture, attribute);
    // The value fields show only while the bit is set; hidden values stay in the key unchanged.
    if ((attribute & DrawCallMask::AttributeTexture) != 0) {
        ImGui::Indent();
        for (int slot = 0; slot < 2; ++slot) {
            ImGui::PushID(slot);
            // Both slots share the label Hash, so the slot number is pushed as an ID to keep them
            // apart.
            changed |= ImGui::DragScalar("Hash", ImGuiDataType_U64, &key.tmemHashes[slot], 1.0f);
            ImGui::PopID();
        }
        ImGui::Unindent();
    }
    changed |= attributeGroup("Combine", DrawCallMask::AttributeCombine, attribute);
    if ((attribute & DrawCallMask::AttributeCombine) != 0) {
        ImGui::SameLine();
        // The ## labels hide the text, so the editors sit on the checkbox's line.
        changed |= dragU32("##colorCombinerL", key.combineL);
        ImGui::SameLine();
        changed |= dragU32("##colorCombinerH", key.combineH);
    }
    changed |= attributeGroup("Other mode", DrawCallMask::AttributeOtherMode, attribute);
    if ((attribute & DrawCallMask::AttributeOtherMode) != 0) {
        ImGui::SameLine();
        changed |= dragU32("##otherModeL", key.otherModeL);
        ImGui::SameLine();
        changed |= dragU32("##otherModeH", key.otherModeH);
    }
    changed |= attributeGroup("Geometry mode", DrawCallMask::AttributeGeometryMode, attribute);
    if ((attribute & DrawCallMask::AttributeGeometryMode) != 0) {
        ImGui::SameLine();
        changed |= dragU32("##geometryMode", key.geometryMode);
    }

    if (ImGui::BeginCombo("Material preset", preset.materialPresetName.c_str())) {
        // Clearing the material is a change like any other: without emptying the cache, keys
        // already searched would keep getting the old material.
        if (ImGui::Selectable("Clear")) {
            preset.materialPresetName.clear();
            changed = true;
        }
        for (const auto& [materialName, material] : materials.presetMap) {
            // An empty name never marks an entry as current, so nothing is highlighted when no
            // material is set.
            const bool current = !preset.materialPresetName.empty() && materialName == preset.materialPresetName;
            if (ImGui::Selectable(materialName.c_str(), current)) {
                preset.materialPresetName = materialName;
                changed = true;
            }
            if (current) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }

    bool listed = false;
    for (const auto& [name, other] : library.presetMap) {
        // Skips this preset and any preset with a different key; masks are not compared.
        if (name == id || !(other.key == preset.key)) continue;
        if (!listed) {
            ImGui::NewLine();
            ImGui::TextUnformatted("Duplicate calls:");
            ImGui::Indent();
            listed = true;
        }
        // Choosing a duplicate moves the selection and asks the list to scroll to it. The loop
        // stops because the preset it was comparing against is no longer the selection.
        if (ImGui::Selectable(name.c_str())) {
            selectedPresetName = name;
            scrollToSelection = true;
            break;
        }
    }
    if (listed) ImGui::Unindent();

    ImGui::PopID();
    // One cache clear covers every edit made in this pass.
    if (changed) library.clearCache();
}

} // namespace Zentro
