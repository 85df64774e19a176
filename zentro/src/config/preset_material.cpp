/*
 * Serialises material presets and applies them to draw parameters and lights. interop::from_json
 * fills an ExtraParams and gives each absent field a default: 1 for specular exponent and the
 * alpha multipliers, white for specular colour, and 0 otherwise. PresetMaterial::readJson needs a
 * "description" object and parses it into a local copy, so a number out of range leaves the stored
 * description unchanged. applyTo overlays only the fields whose bit is set in enabledAttributes.
 * appendLights adds the named light preset's enabled lights, placed by scale and translation and
 * tinted by the primitive and environment colours.
 */
#include "zentro/config/preset_material.h"

#include <cstdio>

#include "zentro/config/hlsl_json.h"
#include "zentro/config/json_helpers.h"

namespace {

using json = nlohmann::json;
using Zentro::json_helpers::member;
using Zentro::json_helpers::readFloat;

// A missing key yields the fallback; a present one is converted as V through its JSON converter.
template <typename V>
void readVector(const json& j, const char* key, V& field, const V& fallback) {
    const json* v = member(j, key);
    field = v != nullptr ? v->get<V>() : fallback;
}

// The enum value is a bit position: for an attribute numbered 3, attributes 0b1000 give true and
// 0b0111 give false.
bool hasBit(uint32_t attributes, interop::ExtraAttribute bit) { return (attributes >> bit) & 1u; }

} // namespace

namespace interop {

void to_json(json& j, const ExtraParams& p) {
    j = json::object();
    j["rspLightDiffuseMix"] = double(p.rspLightDiffuseMix);
    j["ignoreNormalFactor"] = double(p.ignoreNormalFactor);
    j["uvDetailScale"] = double(p.uvDetailScale);
    j["reflectionFactor"] = double(p.reflectionFactor);
    j["reflectionFresnelFactor"] = double(p.reflectionFresnelFactor);
    j["roughnessFactor"] = double(p.roughnessFactor);
    j["refractionFactor"] = double(p.refractionFactor);
    j["shadowCatcherFactor"] = double(p.shadowCatcherFactor);
    j["specularColor"] = p.specularColor;
    j["specularExponent"] = double(p.specularExponent);
    j["solidAlphaMultiplier"] = double(p.solidAlphaMultiplier);
    j["shadowAlphaMultiplier"] = double(p.shadowAlphaMultiplier);
    j["depthOrderBias"] = double(p.depthOrderBias);
    j["depthDecalBias"] = double(p.depthDecalBias);
    j["shadowRayBias"] = double(p.shadowRayBias);
    j["selfLight"] = p.selfLight;
    j["lightGroupMaskBits"] = p.lightGroupMaskBits;
    j["diffuseColorMix"] = p.diffuseColorMix;
    j["enabledAttributes"] = p.enabledAttributes;
}

void from_json(const json& j, ExtraParams& p) {
    readFloat(j, "rspLightDiffuseMix", p.rspLightDiffuseMix, 0.0f);
    readFloat(j, "ignoreNormalFactor", p.ignoreNormalFactor, 0.0f);
    readFloat(j, "uvDetailScale", p.uvDetailScale, 0.0f);
    readFloat(j, "reflectionFactor", p.reflectionFactor, 0.0f);
    readFloat(j, "reflectionFresnelFactor", p.reflectionFresnelFactor, 0.0f);
    readFloat(j, "roughnessFactor", p.roughnessFactor, 0.0f);
    readFloat(j, "refractionFactor", p.refractionFactor, 0.0f);
    readFloat(j, "shadowCatcherFactor", p.shadowCatcherFactor, 0.0f);
    readVector(j, "specularColor", p.specularColor, float3{1.0f, 1.0f, 1.0f});
    readFloat(j, "specularExponent", p.specularExponent, 1.0f);
    readFloat(j, "solidAlphaMultiplier", p.solidAlphaMultiplier, 1.0f);
    readFloat(j, "shadowAlphaMultiplier", p.shadowAlphaMultiplier, 1.0f);
    readFloat(j, "depthOrderBias", p.depthOrderBias, 0.0f);
    readFloat(j, "depthDecalBias", p.depthDecalBias, 0.0f);
    readFloat(j, "shadowRayBias", p.shadowRayBias, 0.0f);
    readVector(j, "selfLight", p.selfLight, float3{0.0f, 0.0f, 0.0f});
    const json* mask = member(j, "lightGroupMaskBits");
    // An absent mask reads as 0, so no light groups are selected.
    p.lightGroupMaskBits = mask != nullptr ? Zentro::json_helpers::lowBitsOf64(*mask, "lightGroupMaskBits") : 0u;
    readVector(j, "diffuseColorMix", p.diffuseColorMix, float4{0.0f, 0.0f, 0.0f, 0.0f});
    // The low 32 bits of a signed 64-bit reading (-1 sets every bit); a number outside that range
    // is refused.
    const json* attributes = member(j, "enabledAttributes");
    p.enabledAttributes =
        attributes != nullptr
            ? uint32_t(uint64_t(Zentro::json_helpers::truncatedInteger<int64_t>(*attributes, "enabledAttributes")))
            : 0u;
}

} // namespace interop

namespace Zentro {

bool PresetMaterial::readJson(const json& j) {
    if (!PresetBase::readJson(j)) return false;
    const json* read = json_helpers::member(j, "description");
    // Without a description the preset is refused, though the enabled flag has already been read.
    if (read == nullptr) return false;
    interop::ExtraParams params{};
    try {
        from_json(*read, params);
    } catch (const json::out_of_range& e) {
        // A number no field can hold drops this preset alone, as for draw-call presets; the rest
        // of the library loads.
        const json* name = json_helpers::member(j, "name");
        std::fprintf(stderr, "Material preset \"%s\" skipped: %s\n",
                     name != nullptr && name->is_string() ? name->get_ref<const std::string&>().c_str() : "", e.what());
        return false;
    }
    // Reached only after a full parse, so description never holds a half-read value.
    description = params;
    lightPresetName = j.value("lightPresetName", std::string());
    readFloat(j, "lightPrimColorTint", lightPrimColorTint, 0.0f);
    readFloat(j, "lightPrimAlphaAttenuation", lightPrimAlphaAttenuation, 0.0f);
    readFloat(j, "lightEnvColorTint", lightEnvColorTint, 0.0f);
    readFloat(j, "lightEnvAlphaAttenuation", lightEnvAlphaAttenuation, 0.0f);
    // Light scale defaults to 1, which leaves positions and radii unchanged, and the four tint
    // weights default to 0, which turns them off in appendLights.
    readFloat(j, "lightScale", lightScale, 1.0f);
    // Interpolation stays on unless the JSON turns it off.
    interpolationEnabled = j.value("interpolationEnabled", true);
    return true;
}

bool PresetMaterial::writeJson(json& j) const {
    if (!PresetBase::writeJson(j)) return false;
    j["description"] = description;
    j["lightPresetName"] = lightPresetName;
    j["lightPrimColorTint"] = double(lightPrimColorTint);
    j["lightPrimAlphaAttenuation"] = double(lightPrimAlphaAttenuation);
    j["lightEnvColorTint"] = double(lightEnvColorTint);
    j["lightEnvAlphaAttenuation"] = double(lightEnvAlphaAttenuation);
    j["lightScale"] = double(lightScale);
    j["interpolationEnabled"] = interpolationEnabled;
    return true;
}

// Fields whose bit is clear keep the caller's value, and enabledAttributes itself is never copied;
// interpolation is overwritten in every case.
void PresetMaterial::applyTo(interop::ExtraParams& params, bool& interpolation) const {
    using namespace interop;
    const interop::ExtraParams& m = description;
    const uint32_t bits = m.enabledAttributes;
    if (hasBit(bits, IgnoreNormalFactor)) params.ignoreNormalFactor = m.ignoreNormalFactor;
    if (hasBit(bits, UVDetailScale)) params.uvDetailScale = m.uvDetailScale;
    if (hasBit(bits, ReflectionFactor)) params.reflectionFactor = m.reflectionFactor;
    if (hasBit(bits, ReflectionFresnelFactor)) params.reflectionFresnelFactor = m.reflectionFresnelFactor;
    if (hasBit(bits, RoughnessFactor)) params.roughnessFactor = m.roughnessFactor;
    if (hasBit(bits, RefractionFactor)) params.refractionFactor = m.refractionFactor;
    if (hasBit(bits, ShadowCatcherFactor)) params.shadowCatcherFactor = m.shadowCatcherFactor;
    if (hasBit(bits, SpecularColor)) params.specularColor = m.specularColor;
    if (hasBit(bits, SpecularExponent)) params.specularExponent = m.specularExponent;
    if (hasBit(bits, SolidAlphaMultiplier)) params.solidAlphaMultiplier = m.solidAlphaMultiplier;
    if (hasBit(bits, ShadowAlphaMultiplier)) params.shadowAlphaMultiplier = m.shadowAlphaMultiplier;
    if (hasBit(bits, DepthOrderBias)) params.depthOrderBias = m.depthOrderBias;
    if (hasBit(bits, ShadowRayBias)) params.shadowRayBias = m.shadowRayBias;
    if (hasBit(bits, SelfLight)) params.selfLight = m.selfLight;
    if (hasBit(bits, LightGroupMaskBits)) params.lightGroupMaskBits = m.lightGroupMaskBits;
    if (hasBit(bits, DiffuseColorMix)) params.diffuseColorMix = m.diffuseColorMix;
    if (hasBit(bits, RSPLightDiffuseMix)) params.rspLightDiffuseMix = m.rspLightDiffuseMix;
    if (hasBit(bits, DepthDecalBias)) params.depthDecalBias = m.depthDecalBias;
    interpolation = interpolationEnabled;
}

void PresetMaterial::appendLights(const PresetLightsLibrary& lightLibrary, const hlslpp::float3& translation,
                                  const hlslpp::float4& primColor, const hlslpp::float4& envColor,
                                  std::vector<interop::PointLight>& pointLights) const {
    // An empty or unknown light preset name adds no lights.
    if (lightPresetName.empty()) return;
    const auto preset = lightLibrary.presetMap.find(lightPresetName);
    if (preset == lightLibrary.presetMap.end()) return;
    // Moves each channel's factor from 1 toward the given colour by weight. With weight 0.5 and
    // by.x 0.2 the factor is 1 + (0.2 - 1) * 0.5 = 0.6, and weight 1 multiplies by the colour
    // itself.
    const auto tint = [](interop::float3& colour, const hlslpp::float4& by, float weight) {
        colour.x *= 1.0f + (by.x - 1.0f) * weight;
        colour.y *= 1.0f + (by.y - 1.0f) * weight;
        colour.z *= 1.0f + (by.z - 1.0f) * weight;
    };
    for (const auto& [name, light] : preset->second.lights) {
        if (!light.enabled) continue;
        interop::PointLight l = light.description;
        // Positions are scaled about the preset's origin before the translation, so with scale 2
        // and translation (10, 0, 0) a light at (1, 0, 0) lands at (12, 0, 0).
        l.position = interop::float3{l.position.x * lightScale + translation.x, l.position.y * lightScale + translation.y,
                                     l.position.z * lightScale + translation.z};
        l.attenuationRadius *= lightScale;
        // Tints and attenuations apply only for positive weights and multiply together, so
        // primitive and environment effects stack.
        if (lightPrimColorTint > 0.0f) {
            tint(l.diffuseColor, primColor, lightPrimColorTint);
            tint(l.specularColor, primColor, lightPrimColorTint);
        }
        // Alpha scales the radius the same way; with weight 1 and alpha 0.5 the radius is halved.
        if (lightPrimAlphaAttenuation > 0.0f) l.attenuationRadius *= 1.0f + (primColor.w - 1.0f) * lightPrimAlphaAttenuation;
        if (lightEnvColorTint > 0.0f) {
            tint(l.diffuseColor, envColor, lightEnvColorTint);
            tint(l.specularColor, envColor, lightEnvColorTint);
        }
        if (lightEnvAlphaAttenuation > 0.0f) l.attenuationRadius *= 1.0f + (envColor.w - 1.0f) * lightEnvAlphaAttenuation;
        // Lights are appended, and pointLights is not cleared first.
        pointLights.push_back(l);
    }
}

} // namespace Zentro
