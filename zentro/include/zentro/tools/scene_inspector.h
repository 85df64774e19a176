// The scene preset library's editor: the list of presets with the shared frame, and the editor
// of the selected preset's ambient, eye-light, global-illumination and tone-mapping values.
// Graphics thread only.
#pragma once

#include "zentro/config/preset_scene.h"
#include "zentro/tools/preset_inspector.h"

namespace Zentro {

class PresetSceneLibraryInspector : public PresetLibraryInspector<PresetScene, PresetSceneLibrary> {
public:
    // The list ("##scenePresets") and the bottom row; New preset creates a preset of the
    // defaults.
    void inspectLibrary(PresetSceneLibrary& library, SDL_Window* window);
    // The editor of the selected preset; nothing when none is selected. With "Estimate Ambient"
    // set it shows the intensity, otherwise the two ambient colours.
    void inspectSelection(PresetSceneLibrary& library);
};

} // namespace Zentro
