// The draw-call preset library's editor: the list of presets with the shared frame, a prompt
// that starts a preset from the key of a draw call picked in the debugger, the editor of the
// selected preset (which parts of the key it compares, their values, its material) and the
// presets of equal key. Every change empties the library's material cache, so the end-of-frame
// preset pass searches again with the edited presets. Graphics thread only.
#pragma once

#include <string>

#include "zentro/config/preset_draw_call.h"
#include "zentro/config/preset_material.h"
#include "zentro/tools/preset_inspector.h"

namespace Zentro {

class TextureCache;

class PresetDrawCallLibraryInspector : public PresetLibraryInspector<PresetDrawCall, PresetDrawCallLibrary> {
public:
    PresetDrawCallLibraryInspector();

    // Starts a new preset for `key`: the template takes the key and a mask of every bit, and the
    // next inspectLibrary opens the name popup with no selection. Also expands and focuses the
    // window titled windowName, so call it inside an ImGui frame.
    void promptForNew(const DrawCallKey& key);
    // The list ("##drawCallPresets") and the bottom row, into the current window.
    void inspectLibrary(PresetDrawCallLibrary& library, SDL_Window* window, TextureCache* textureCache);
    // The editor of the selected preset, into the current window; nothing when none is selected.
    void inspectSelection(PresetDrawCallLibrary& library, const PresetMaterialLibrary& materials);
    // Called while a row's name is hovered, to mark the draw calls its preset matches in the game
    // view; the game view has no such marking yet, so it draws nothing.
    void highlightDrawCallIngame(const std::string& presetName, PresetDrawCallLibrary& library,
                                 TextureCache* textureCache);

    char windowName[32] = "Draw call library";
    PresetDrawCall newPreset;      // the template a new preset copies
    bool promptNewPreset = false;  // set by promptForNew until the next inspectLibrary
    bool scrollToSelection = false; // scroll the list to the selected row in the next inspectLibrary
};

} // namespace Zentro
