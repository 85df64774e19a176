// The material preset library's editor: the list of presets with the shared frame, and the
// editor of the selected preset (each shading parameter with the bit that makes it apply, the
// light preset it attaches with its scale and tints, and the interpolation flag). The draw-call
// library's cached copies of a material are not refreshed here: inspectSelection reports a
// change, and the host refreshes the copy (PresetDrawCallLibrary::updateMaterialInCache).
// Graphics thread only.
#pragma once

#include "zentro/config/preset_light.h"
#include "zentro/config/preset_material.h"
#include "zentro/tools/preset_inspector.h"

namespace Zentro {

class PresetMaterialLibraryInspector : public PresetLibraryInspector<PresetMaterial, PresetMaterialLibrary> {
public:
    // The list ("##materialPresets") and the bottom row; New preset creates a new material
    // preset (enabled, overriding nothing). True when the bottom changed the library (created,
    // renamed, deleted, loaded or saved presets), so a host can drop the draw-call library's
    // cached copies, which may name presets that no longer exist.
    bool inspectLibrary(PresetMaterialLibrary& library, SDL_Window* window);
    // The editor of the selected preset. True when one of its controls changed the preset this
    // frame (choosing "Clear" or a light preset included); false when nothing is selected.
    // Attribute bit 17 has no row: it and its value stay as a loaded file set them.
    bool inspectSelection(PresetMaterialLibrary& library, const PresetLightsLibrary& lights);
};

} // namespace Zentro
