// The common base of the renderer's presets (draw-call, light, material, scene). Each kind
// overrides readJson and writeJson and chains to these first. Nothing here catches: a wrong
// JSON shape throws the JSON library's errors to the caller.
#pragma once

#include <nlohmann/json.hpp>

namespace Zentro {

class PresetBase {
public:
    virtual ~PresetBase() = default;
    // Reads "enabled" (missing: false; must be a boolean).
    virtual bool readJson(const nlohmann::json& j);
    // Sets "enabled", turning a null value into an object.
    virtual bool writeJson(nlohmann::json& j) const;

    bool enabled = true; // whether the preset takes part when presets are applied
};

} // namespace Zentro
