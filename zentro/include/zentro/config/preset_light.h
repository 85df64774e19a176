// Light presets: named sets of point lights added to the game's frames, and the JSON form of a
// light (interop::PointLight, whose member initialisers are the read defaults).
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "zentro/base/interop.h"
#include "zentro/config/preset.h"
#include "zentro/config/preset_library.h"

namespace interop {
// All twelve keys. Reading: each key optional (the read default when missing); floats accept
// numbers and booleans; "groupBits" keeps the low 32 bits of a number whose whole part (a
// fraction is cut toward zero) a 64-bit integer of either sign holds, a negative one read as an
// unsigned 64-bit integer (so -1 sets every bit). Any other number (1e300, -1e300, 2^64) is
// refused with out_of_range error 406 naming the field.
void to_json(nlohmann::json& j, const PointLight& light);
void from_json(const nlohmann::json& j, PointLight& light);
} // namespace interop

namespace Zentro {

class PresetLights : public PresetBase {
public:
    struct Light {
        interop::PointLight description;
        bool enabled = true; // a disabled light stays in the preset but never reaches the frame

        bool operator==(const Light&) const = default;
    };

    // "lights": an array of {"name", "description", "enabled"} (or an object whose member
    // values are such objects). An entry with an empty name is skipped; an entry that lacks
    // one of the three keys is skipped with a line on stderr; a later entry of a name wins. A
    // number a light's field cannot hold declines the whole preset (false, no light added), with
    // the preset's and the field's names on stderr.
    bool readJson(const nlohmann::json& j) override;
    // Writes "lights" only when there is at least one light, in name order.
    bool writeJson(nlohmann::json& j) const override;

    std::map<std::string, Light> lights; // byte-wise name order
};

using PresetLightsLibrary = PresetLibrary<PresetLights>;

} // namespace Zentro
