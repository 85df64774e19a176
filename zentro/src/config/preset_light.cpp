/*
 * Converts point lights and light presets to and from JSON. from_json starts each field from a
 * default PointLight and overwrites only what the object holds. PresetLights::readJson parses
 * every entry of "lights" into a temporary map and merges it into lights only if no entry threw
 * out_of_range, so a failed read leaves the stored lights untouched. writeJson emits one object
 * per light with its name, description and enabled flag.
 */
#include "zentro/config/preset_light.h"

#include <cstdio>

#include "zentro/config/hlsl_json.h"
#include "zentro/config/json_helpers.h"

namespace {

using json = nlohmann::json;
using Zentro::json_helpers::member;
using Zentro::json_helpers::readFloat;

// Lights read their vectors in the vector kit's form; the two forms are the same arrays.
void readFloat3(const json& j, const char* key, interop::float3& field, interop::float3 fallback) {
    // A missing key leaves the fallback in place; a present one must parse as an hlslpp float3.
    const json* v = member(j, key);
    if (v == nullptr) {
        field = fallback;
        return;
    }
    const hlslpp::float3 read = v->get<hlslpp::float3>();
    field = interop::float3{read.x, read.y, read.z};
}

} // namespace

namespace interop {

void to_json(json& j, const PointLight& light) {
    j = json::object();
    j["position"] = light.position;
    j["direction"] = light.direction;
    j["diffuseColor"] = light.diffuseColor;
    j["attenuationRadius"] = double(light.attenuationRadius);
    j["pointRadius"] = double(light.pointRadius);
    j["spotFalloffCosine"] = double(light.spotFalloffCosine);
    j["spotMaxCosine"] = double(light.spotMaxCosine);
    j["specularColor"] = light.specularColor;
    j["shadowOffset"] = double(light.shadowOffset);
    j["attenuationExponent"] = double(light.attenuationExponent);
    j["flickerIntensity"] = double(light.flickerIntensity);
    j["groupBits"] = light.groupBits;
}

void from_json(const json& j, PointLight& light) {
    // Defaults come from a fresh PointLight, so any field absent from the JSON keeps the struct's
    // own initial value.
    const PointLight defaults;
    readFloat3(j, "position", light.position, defaults.position);
    readFloat3(j, "direction", light.direction, defaults.direction);
    readFloat3(j, "diffuseColor", light.diffuseColor, defaults.diffuseColor);
    readFloat(j, "attenuationRadius", light.attenuationRadius, defaults.attenuationRadius);
    readFloat(j, "pointRadius", light.pointRadius, defaults.pointRadius);
    readFloat(j, "spotFalloffCosine", light.spotFalloffCosine, defaults.spotFalloffCosine);
    readFloat(j, "spotMaxCosine", light.spotMaxCosine, defaults.spotMaxCosine);
    readFloat3(j, "specularColor", light.specularColor, defaults.specularColor);
    readFloat(j, "shadowOffset", light.shadowOffset, defaults.shadowOffset);
    readFloat(j, "attenuationExponent", light.attenuationExponent, defaults.attenuationExponent);
    readFloat(j, "flickerIntensity", light.flickerIntensity, defaults.flickerIntensity);
    const json* groupBits = member(j, "groupBits");
    light.groupBits = groupBits != nullptr ? Zentro::json_helpers::lowBitsOf64(*groupBits, "groupBits")
                                           : defaults.groupBits;
}

} // namespace interop

namespace Zentro {

bool PresetLights::readJson(const json& j) {
    if (!PresetBase::readJson(j)) return false;
    // Without a "lights" member only the enabled flag changes, and the existing lights stay.
    if (!j.contains("lights")) return true;
    std::map<std::string, Light> read;
    try {
        for (const json& entry : j["lights"]) {
            if (!entry.is_object()) {
                json_helpers::throwTypeError(305, "cannot use operator[] with a string argument with ", entry);
            }
            const auto name = entry.find("name");
            // An empty name skips the entry silently; a missing name, description or enabled flag
            // skips it with a message.
            if (name != entry.end() && name->get<std::string>().empty()) continue;
            if (name == entry.end() || !entry.contains("description") || !entry.contains("enabled")) {
                fprintf(stderr, "Skipping a light without \"name\", \"description\" or \"enabled\".\n");
                continue;
            }
            Light light;
            light.description = entry["description"].get<interop::PointLight>();
            light.enabled = entry["enabled"].get<bool>();
            // A later entry with the same name replaces an earlier one.
            read[name->get<std::string>()] = light;
        }
    } catch (const json::out_of_range& e) {
        // A number no field can hold drops this preset alone, as for draw-call presets; the rest
        // of the library loads.
        const json* name = json_helpers::member(j, "name");
        fprintf(stderr, "Light preset \"%s\" skipped: %s\n",
                name != nullptr && name->is_string() ? name->get_ref<const std::string&>().c_str() : "", e.what());
        return false;
    }
    // Merges rather than replaces: lights already held under other names are kept.
    for (auto& [name, light] : read) lights[name] = light;
    return true;
}

bool PresetLights::writeJson(json& j) const {
    if (!PresetBase::writeJson(j)) return false;
    for (const auto& [name, light] : lights) {
        json entry;
        entry["name"] = name;
        entry["description"] = light.description;
        entry["enabled"] = light.enabled;
        // Entries are appended to j["lights"], and with no lights that key is not written at all.
        j["lights"].push_back(std::move(entry));
    }
    return true;
}

} // namespace Zentro
