// The four preset editors over the display-list state's libraries, each drawn in a window of its
// own ("Draw call library", "Light library", "Material library", "Scene library"): the list and
// its bottom row above the selected preset's editor. What they change is what the state's
// end-of-frame preset pass applies from the next frame on: draw-call edits empty the draw-call
// library's material cache, a material edit refreshes the cached copy of that material, and a
// material library changed by its bottom row empties the cache.
// Graphics thread, inside an ImGui frame (and the overlay frame the light editor draws into).
#pragma once

#include "zentro/config/preset_scene.h"
#include "zentro/tools/draw_call_inspector.h"
#include "zentro/tools/light_inspector.h"
#include "zentro/tools/material_inspector.h"
#include "zentro/tools/scene_inspector.h"

namespace Zentro {

struct State;

struct PresetEditors {
    // The windows that are shown, each with its list, bottom row and selection editor. A window's
    // close button hides it again.
    void draw(State& state, Overlay3D& overlay, SDL_Window* window);

    // Starts a new draw-call preset for a draw call's key: shows the draw-call window with its
    // name popup, which creates the preset from the key when the user names it.
    void promptForNewDrawCall(const DrawCallKey& key);

    PresetDrawCallLibraryInspector drawCalls;
    PresetLightsLibraryInspector lights;
    PresetMaterialLibraryInspector materials;
    PresetSceneLibraryInspector scenes;
    // The state keeps no scene library; the editor's is kept here.
    PresetSceneLibrary sceneLibrary;

    // Which windows are shown; all hidden at first.
    bool drawCallsShown = false;
    bool lightsShown = false;
    bool materialsShown = false;
    bool scenesShown = false;
};

} // namespace Zentro
