/*
 * Reads, writes and compares scene-wide lighting and tonemapping settings. Each field has a
 * default when its key is missing: ambient-light estimation is on, ambient intensity is 0.03,
 * colours are black and the remaining numbers are 0. operator== compares the enabled flag and each
 * setting that readJson and writeJson handle.
 */
#include "zentro/config/preset_scene.h"

#include "zentro/config/hlsl_json.h"
#include "zentro/config/json_helpers.h"

namespace Zentro {

using json = nlohmann::json;

using json_helpers::readFloat;

namespace {

// A missing colour reads as black (0, 0, 0); a present one must parse as an hlslpp float3.
void readColor(const json& j, const char* key, hlslpp::float3& field) {
    const json* v = json_helpers::member(j, key);
    field = v != nullptr ? v->get<hlslpp::float3>() : hlslpp::float3(0.0f);
}

} // namespace

bool PresetScene::readJson(const json& j) {
    if (!PresetBase::readJson(j)) return false;
    estimateAmbientLight = j.value("estimateAmbientLight", true);
    // Only ambientLightIntensity has a non-zero numeric default.
    readFloat(j, "ambientLightIntensity", ambientLightIntensity, 0.03f);
    readColor(j, "ambientBaseColor", ambientBaseColor);
    readColor(j, "ambientNoGIColor", ambientNoGIColor);
    readColor(j, "eyeLightDiffuseColor", eyeLightDiffuseColor);
    readColor(j, "eyeLightSpecularColor", eyeLightSpecularColor);
    readFloat(j, "giDiffuseStrength", giDiffuseStrength, 0.0f);
    readFloat(j, "giBackgroundStrength", giBackgroundStrength, 0.0f);
    readFloat(j, "tonemapExposure", tonemapExposure, 0.0f);
    readFloat(j, "tonemapWhite", tonemapWhite, 0.0f);
    readFloat(j, "tonemapBlack", tonemapBlack, 0.0f);
    readFloat(j, "minLuminance", minLuminance, 0.0f);
    readFloat(j, "luminanceRange", luminanceRange, 0.0f);
    readFloat(j, "lumaUpdateTime", lumaUpdateTime, 0.0f);
    return true;
}

bool PresetScene::writeJson(json& j) const {
    if (!PresetBase::writeJson(j)) return false;
    j["estimateAmbientLight"] = estimateAmbientLight;
    // Float settings are written as doubles in the JSON.
    j["ambientLightIntensity"] = double(ambientLightIntensity);
    j["ambientBaseColor"] = ambientBaseColor;
    j["ambientNoGIColor"] = ambientNoGIColor;
    j["eyeLightDiffuseColor"] = eyeLightDiffuseColor;
    j["eyeLightSpecularColor"] = eyeLightSpecularColor;
    j["giDiffuseStrength"] = double(giDiffuseStrength);
    j["giBackgroundStrength"] = double(giBackgroundStrength);
    j["tonemapExposure"] = double(tonemapExposure);
    j["tonemapWhite"] = double(tonemapWhite);
    j["tonemapBlack"] = double(tonemapBlack);
    j["minLuminance"] = double(minLuminance);
    j["luminanceRange"] = double(luminanceRange);
    j["lumaUpdateTime"] = double(lumaUpdateTime);
    return true;
}

// Floats are compared exactly, so any difference, however small, counts as a change.
bool PresetScene::operator==(const PresetScene& o) const {
    return enabled == o.enabled && estimateAmbientLight == o.estimateAmbientLight &&
           ambientLightIntensity == o.ambientLightIntensity && ambientBaseColor == o.ambientBaseColor &&
           ambientNoGIColor == o.ambientNoGIColor && eyeLightDiffuseColor == o.eyeLightDiffuseColor &&
           eyeLightSpecularColor == o.eyeLightSpecularColor && giDiffuseStrength == o.giDiffuseStrength &&
           giBackgroundStrength == o.giBackgroundStrength && tonemapExposure == o.tonemapExposure &&
           tonemapWhite == o.tonemapWhite && tonemapBlack == o.tonemapBlack && minLuminance == o.minLuminance &&
           luminanceRange == o.luminanceRange && lumaUpdateTime == o.lumaUpdateTime;
}

} // namespace Zentro
