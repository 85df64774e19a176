// Scene presets: the renderer's scene-wide lighting and tone-mapping parameters.
#pragma once

#include <nlohmann/json.hpp>

#include "hlslpp/hlslpp.h"
#include "zentro/config/preset.h"
#include "zentro/config/preset_library.h"

namespace Zentro {

class PresetScene : public PresetBase {
public:
    PresetScene() = default;
    // Missing keys fall back to true and 0.03 for the two ambient-estimate keys, but to zero
    // for the colours and the other floats (not to the constructor's values).
    bool readJson(const nlohmann::json& j) override;
    bool writeJson(nlohmann::json& j) const override;

    bool operator==(const PresetScene& other) const;

    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    hlslpp::float3 ambientBaseColor{0.03f, 0.03f, 0.03f};
    hlslpp::float3 ambientNoGIColor{0.03f, 0.03f, 0.03f};
    hlslpp::float3 eyeLightDiffuseColor{0.008f, 0.008f, 0.008f};
    hlslpp::float3 eyeLightSpecularColor{0.004f, 0.004f, 0.004f};
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;
};

using PresetSceneLibrary = PresetLibrary<PresetScene>;

} // namespace Zentro
