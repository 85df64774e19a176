// Material presets: which shading parameters of a draw call they override (the bits of
// description.enabledAttributes) and which light preset they attach, moved, scaled and tinted
// with the draw call.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hlslpp/hlslpp.h"
#include "zentro/base/interop.h"
#include "zentro/config/preset.h"
#include "zentro/config/preset_library.h"
#include "zentro/config/preset_light.h"

namespace interop {
// Nineteen keys (reservedParam is never stored). Reading: each key optional with its read
// default; "lightGroupMaskBits" keeps the low 32 bits of a number whose whole part (a fraction is
// cut toward zero) a 64-bit integer of either sign holds, a negative one read as an unsigned
// 64-bit integer; "enabledAttributes" of one a signed 64-bit integer holds. So -1 sets every bit
// of either. Any other number (1e300, -1e300, 2^64; 2^63 for the attributes) is refused with
// out_of_range error 406 naming the field.
void to_json(nlohmann::json& j, const ExtraParams& params);
void from_json(const nlohmann::json& j, ExtraParams& params);
} // namespace interop

namespace Zentro {

class PresetMaterial : public PresetBase {
public:
    PresetMaterial() = default;
    // False (the entry is dropped) when "description" is missing, or, with the preset's and the
    // field's names on stderr, when it holds a number its field cannot take.
    bool readJson(const nlohmann::json& j) override;
    bool writeJson(nlohmann::json& j) const override;

    // Overrides the fields of params whose attribute bit is set and hands over the
    // interpolation flag; a later material applied to the same call wins field by field.
    void applyTo(interop::ExtraParams& params, bool& interpolationEnabled) const;
    // Appends the enabled lights of the named light preset (the preset's own enabled flag is
    // not consulted), placed and scaled relative to the draw call: position * lightScale +
    // translation, radius * lightScale, then tinted and attenuated by the call's primitive and
    // environment colours by the four weights. A name that names no preset adds nothing.
    void appendLights(const PresetLightsLibrary& lightLibrary, const hlslpp::float3& translation,
                      const hlslpp::float4& primColor, const hlslpp::float4& envColor,
                      std::vector<interop::PointLight>& pointLights) const;

    interop::ExtraParams description{}; // every word 0: a new preset overrides nothing
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;
};

using PresetMaterialLibrary = PresetLibrary<PresetMaterial>;

} // namespace Zentro
