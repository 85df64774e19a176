/*
 * Implements the list and bottom bar shared by the four preset library inspectors. A frame runs
 * beginList, listRow for each entry, endList, then inspectBottom. Rows only record rename and
 * delete requests in members, and inspectBottom applies them after the list, together with the
 * new/rename popup and file loading and saving. selectedPresetName links the list to the selection
 * editors and decides whether the name popup creates or renames. The explicit instantiations at
 * the end provide these members for the four preset and library pairs.
 */
#include "zentro/tools/preset_inspector.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "zentro/config/preset_draw_call.h"
#include "zentro/config/preset_light.h"
#include "zentro/config/preset_material.h"
#include "zentro/config/preset_scene.h"
#include "zentro/tools/file_dialog.h"

namespace Zentro {

template <typename T, typename Library>
void PresetLibraryInspector<T, Library>::beginList(const char* id) {
    // A height of -64 leaves 64 px below the child for the bottom row of buttons.
    ImGui::BeginChild(id, ImVec2(0.0f, -64.0f), false, 0);
}

template <typename T, typename Library>
void PresetLibraryInspector<T, Library>::endList() {
    ImGui::EndChild();
}

template <typename T, typename Library>
typename PresetLibraryInspector<T, Library>::RowResult PresetLibraryInspector<T, Library>::listRow(const std::string& name,
                                                                                                    T& preset) {
    RowResult result;
    // Scopes each row's widget IDs by the name's bytes, so rows stay distinct.
    ImGui::PushID(name.data(), name.data() + name.size());
    result.toggled = ImGui::Checkbox("##enabled", &preset.enabled);
    ImGui::SameLine();
    // AllowItemOverlap keeps the buttons on the same line clickable over the selectable.
    if (ImGui::Selectable(name.c_str(), name == selectedPresetName, ImGuiSelectableFlags_AllowItemOverlap)) {
        selectedPresetName = name;
        result.clicked = true;
    }
    result.hovered = ImGui::IsItemHovered();
    rowButtons(name, result);
    ImGui::PopID();
    return result;
}

template <typename T, typename Library>
void PresetLibraryInspector<T, Library>::rowButtons(const std::string& name, RowResult& result) {
    // Places the buttons 130 px from the window's right edge.
    ImGui::SameLine(ImGui::GetWindowWidth() - 130.0f);
    if (ImGui::Button("Rename##preset")) {
        // Only a flag: inspectBottom opens the popup outside this row's ID scope, so the ID
        // matches its BeginPopupModal.
        openNewPresetPopup = true;
        selectedPresetName = name;
        // A name read from a file may be longer than the field: it is shown cut, terminated.
        const size_t length = std::min(name.size(), sizeof(newPresetName) - 1);
        std::memcpy(newPresetName, name.data(), length);
        newPresetName[length] = '\0';
        result.renamePressed = true;
    }
    ImGui::SameLine();
    // Opened and begun inside the row's ID scope, so each row has its own confirmation modal.
    if (ImGui::Button("Delete##preset")) ImGui::OpenPopup(deletePresetPopupId);
    if (ImGui::BeginPopupModal(deletePresetPopupId)) {
        ImGui::TextUnformatted("Are you sure you want to delete this preset?");
        if (ImGui::Button("OK##deletePopup")) {
            ImGui::CloseCurrentPopup();
            // A single slot: inspectBottom erases the entry later in the same frame.
            presetToDelete = name;
            result.deleteConfirmed = true;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel##deletePopup")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

template <typename T, typename Library>
bool PresetLibraryInspector<T, Library>::inspectBottom(Library& library, SDL_Window*, const T& templatePreset) {
    bool changed = false;
    // Deletion is applied here, after the list, so no row is erased while the list is drawn.
    if (!presetToDelete.empty()) {
        library.presetMap.erase(presetToDelete);
        // A deleted selection is cleared so the selection editor stops showing it.
        if (selectedPresetName == presetToDelete) selectedPresetName.clear();
        presetToDelete.clear();
        changed = true;
    }

    ImGui::NewLine();
    const bool newPressed = ImGui::Button("New preset");
    ImGui::SameLine();
    const bool loadPressed = ImGui::Button("Load library");
    ImGui::SameLine();
    const bool savePressed = ImGui::Button("Save library");
    if (newPressed) {
        ImGui::OpenPopup(newPresetPopupId);
        // An empty selection puts the popup's OK into create mode; the name field starts empty.
        selectedPresetName.clear();
        newPresetName[0] = '\0';
    }
    if (openNewPresetPopup) {
        ImGui::OpenPopup(newPresetPopupId);
        openNewPresetPopup = false;
    }

    const std::vector<FileFilter> filters = {{"JSON", "json"}};
    if (loadPressed) {
        lastPath = FileDialog::getOpenFilename(filters);
        if (!lastPath.empty()) {
            // A file that cannot be opened or parsed leaves the library as it was, with a line
            // on stderr, rather than emptying it and losing presets the user has not saved.
            library.loadFile(lastPath);
            changed = true;
        }
    }
    if (savePressed) {
        lastPath = FileDialog::getSaveFilename(filters);
        if (!lastPath.empty()) {
            // Written through a side file flushed before it replaces the old one.
            library.saveFile(lastPath);
            changed = true;
        }
    }

    if (ImGui::BeginPopupModal(newPresetPopupId)) {
        ImGui::InputText("##newPresetName", newPresetName, sizeof(newPresetName));
        // strnlen bounds the read even if the buffer were not terminated.
        const std::string name(newPresetName, strnlen(newPresetName, sizeof(newPresetName)));
        // The selected name does not count as taken, so renaming to itself is allowed and does
        // nothing.
        const bool inUse = name != selectedPresetName && library.presetMap.count(name) != 0;
        ImGui::BeginDisabled(name.empty() || inUse);
        if (ImGui::Button("OK")) {
            if (selectedPresetName.empty()) {
                // Create mode: the new entry is a copy of templatePreset.
                library.presetMap[name] = templatePreset;
                changed = true;
            } else if (name != selectedPresetName) {
                // Moves the map node and rekeys it, so the preset's contents are kept and the
                // selection follows the new name.
                auto node = library.presetMap.extract(selectedPresetName);
                if (!node.empty()) {
                    node.key() = name;
                    library.presetMap.insert(std::move(node));
                    selectedPresetName = name;
                    changed = true;
                }
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
        if (name.empty()) {
            ImGui::TextUnformatted("Please enter a valid name.");
        } else if (inUse) {
            ImGui::TextUnformatted("That name is already being used.");
        }
        ImGui::EndPopup();
    }
    return changed;
}

// Explicit instantiations make these template definitions link from other files for the four
// library types.
template class PresetLibraryInspector<PresetDrawCall, PresetDrawCallLibrary>;
template class PresetLibraryInspector<PresetLights, PresetLightsLibrary>;
template class PresetLibraryInspector<PresetMaterial, PresetMaterialLibrary>;
template class PresetLibraryInspector<PresetScene, PresetSceneLibrary>;

} // namespace Zentro
