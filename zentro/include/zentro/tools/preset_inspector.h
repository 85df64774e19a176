// The editor frame every preset kind shares: a scrolling list of the presets (enable box, name,
// Rename and Delete with its confirmation popup) and the bottom row (New preset, Load library,
// Save library and the modal popup that names a new preset or renames the selected one). Each
// kind's inspector draws its list with the row helpers here, then calls inspectBottom once per
// frame. Drawn with Dear ImGui into the window the caller has open, on the graphics thread (the
// thread that also runs the end-of-frame preset pass); no lock.
#pragma once

#include <filesystem>
#include <string>

struct SDL_Window;

namespace Zentro {

template <typename T, typename Library>
class PresetLibraryInspector {
public:
    virtual ~PresetLibraryInspector() = default;

    // The bottom row: applies a confirmed deletion, then New preset, Load library, Save library
    // and the name popup, which creates a copy of `templatePreset` or renames the selection.
    // True when the library changed this frame (a load or save counts, whether it worked or
    // not). The window is not used.
    bool inspectBottom(Library& library, SDL_Window* window, const T& templatePreset);

    char newPresetPopupId[32] = "New preset name";
    char deletePresetPopupId[32] = "Delete preset";
    std::string selectedPresetName; // empty: none
    std::string presetToDelete;     // confirmed in a row, erased by the next inspectBottom
    char newPresetName[256] = {};   // the name popup's text
    bool openNewPresetPopup = false;
    std::filesystem::path lastPath; // the last dialog's answer; empty after a cancel

protected:
    // What one row's controls did this frame.
    struct RowResult {
        bool toggled = false;         // the enable box changed
        bool clicked = false;         // the name was clicked (and is now the selection)
        bool hovered = false;         // the name is under the mouse
        bool renamePressed = false;   // "Rename##preset": the name popup opens at the bottom
        bool deleteConfirmed = false; // OK in the delete popup: presetToDelete holds the name
    };

    // The child region the rows go in: full width, 64 pixels short of the available height so
    // the bottom row fits below. Always pair with endList.
    static void beginList(const char* id);
    static void endList();

    // One row under the ID of the preset's name: "##enabled", the selectable name (highlighted
    // when selected), then Rename and Delete.
    RowResult listRow(const std::string& name, T& preset);
    // The row's right end: "Rename##preset" at the window's width less 130 and
    // "Delete##preset" with its confirmation popup; for rows that show their name otherwise.
    // Call inside the row's ID scope.
    void rowButtons(const std::string& name, RowResult& result);
};

} // namespace Zentro
