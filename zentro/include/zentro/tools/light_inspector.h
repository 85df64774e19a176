// The light library's editor: the list of presets with their lights (rows, pickable markers in
// the 3D overlay, the new, duplicate and delete light buttons) and the editor of the selected
// light with its handles and spot cones. Drawn on the graphics thread into the ImGui window and
// the overlay frame the caller has open; it changes the library the end-of-frame preset pass
// reads.
#pragma once

#include <map>
#include <string>

#include "zentro/config/preset_light.h"
#include "zentro/tools/overlay3d.h"
#include "zentro/tools/preset_inspector.h"

namespace Zentro {

class PresetLightsLibraryInspector : public PresetLibraryInspector<PresetLights, PresetLightsLibrary> {
public:
    // The list of presets ("##lightPresets") and their lights, with a marker per listed light,
    // then the bottom row, whose New preset creates an enabled preset without lights.
    void inspectLibrary(PresetLightsLibrary& library, Overlay3D& overlay, SDL_Window* window = nullptr);
    // The editor of the selected light, when there is one.
    void inspectSelection(PresetLightsLibrary& library, Overlay3D& overlay);

    // A name no light of `lights` has: a trailing number counts up (point_09 -> point_10,
    // 99 -> 100, skipping taken names; `base` itself is never returned); any other name gets
    // "_000", "_001", ... appended.
    static std::string uniqueLightName(const std::string& base, const std::map<std::string, PresetLights::Light>& lights);
    // The colour a light's marker and spheres are drawn in: the diffuse colour over its length;
    // a black light, which has no direction to normalise, draws in white.
    static hlslpp::float3 markerColour(const interop::PointLight& light);

    // The twenty rings of the selected light's cone of `cosine`.
    void drawSpotCone(const interop::PointLight& light, float cosine, Overlay3D& overlay) const;

    // The light the editor shows, named by its preset (selectedPresetName) and its own name.
    std::string selectedLightName;
    // Set by a marker click: the next inspectSelection draws no translation handle, so the click
    // that picked the light does not also grab the handle.
    bool skipGizmoOnce = false;

private:
    void lightButtons(const std::string& presetName, PresetLights& preset, const Overlay3D& overlay);
};

} // namespace Zentro
