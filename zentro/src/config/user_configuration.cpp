/*
 * Converts the user configuration between its in-memory form and JSON, and keeps its values inside
 * their ranges. Each enum field is written and read by name through a fixed name table, and the
 * structure's to_json and from_json use the same key for each field. from_json starts from a
 * default configuration and overwrites only the keys it finds, so an absent key keeps its default.
 * ConfigurationJSON nests everything under a "configuration" key for stream input and output, and
 * read falls back to defaults on any JSON exception; neither reader calls validate, so loaded
 * values can stay out of range until validate runs.
 */
#include "zentro/config/user_configuration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>

#include "zentro/config/json_helpers.h"

namespace Zentro {

using json = nlohmann::json;
using json_helpers::EnumTable;
using UC = UserConfiguration;

namespace {

// Casts through int so std::clamp works on an enum; top is the last valid value, so
// clampEnum(resolution, 2) turns 5 into 2 and -1 into 0.
template <typename E>
E clampEnum(E value, int top) {
    return static_cast<E>(std::clamp(static_cast<int>(value), 0, top));
}

// Each table is built on first use and lives for the rest of the program; its name count minus one
// is the top that validate passes to clampEnum for that enum, as with four names here and a top of
// 3.
const EnumTable<UC::GraphicsAPI, 4>& graphicsAPITable() {
    static const EnumTable<UC::GraphicsAPI, 4> table{{"D3D12", "Vulkan", "Metal", "Automatic"}};
    return table;
}
const EnumTable<UC::Resolution, 3>& resolutionTable() {
    static const EnumTable<UC::Resolution, 3> table{{"Original", "WindowIntegerScale", "Manual"}};
    return table;
}
const EnumTable<UC::Antialiasing, 4>& antialiasingTable() {
    static const EnumTable<UC::Antialiasing, 4> table{{"None", "MSAA2X", "MSAA4X", "MSAA8X"}};
    return table;
}
const EnumTable<UC::Filtering, 3>& filteringTable() {
    static const EnumTable<UC::Filtering, 3> table{{"Nearest", "Linear", "AntiAliasedPixelScaling"}};
    return table;
}
const EnumTable<UC::AspectRatio, 3>& aspectRatioTable() {
    static const EnumTable<UC::AspectRatio, 3> table{{"Original", "Expand", "Manual"}};
    return table;
}
const EnumTable<UC::Upscale2D, 3>& upscale2DTable() {
    static const EnumTable<UC::Upscale2D, 3> table{{"Original", "ScaledOnly", "All"}};
    return table;
}
const EnumTable<UC::RefreshRate, 3>& refreshRateTable() {
    static const EnumTable<UC::RefreshRate, 3> table{{"Original", "Display", "Manual"}};
    return table;
}
const EnumTable<UC::InternalColorFormat, 3>& internalColorFormatTable() {
    static const EnumTable<UC::InternalColorFormat, 3> table{{"Standard", "High", "Automatic"}};
    return table;
}
const EnumTable<UC::HardwareResolve, 3>& hardwareResolveTable() {
    static const EnumTable<UC::HardwareResolve, 3> table{{"Disabled", "Enabled", "Automatic"}};
    return table;
}

// Each reader keeps the field's current value when the key is missing.
void readField(const json& j, const char* key, int& field) {
    // A float such as 2.9 becomes 2 and -2.9 becomes -2 before integer<int> checks that it fits;
    // any other JSON value goes through strictNumber<int>.
    const json* v = json_helpers::member(j, key);
    if (v == nullptr) return;
    // A fraction is cut toward zero, as the configuration was always read and stored files rely
    // on; only a value the field cannot hold is refused.
    field = v->is_number_float() ? json_helpers::integer<int>(json(std::trunc(v->get<double>())), key)
                                 : json_helpers::strictNumber<int>(*v, key);
}
void readField(const json& j, const char* key, double& field) {
    if (const json* v = json_helpers::member(j, key)) field = json_helpers::strictNumber<double>(*v);
}
// A non-boolean value makes nlohmann's get<bool> throw a JSON exception, which
// ConfigurationJSON::read catches.
void readField(const json& j, const char* key, bool& field) {
    if (const json* v = json_helpers::member(j, key)) field = v->get<bool>();
}
template <typename E>
void readField(const json& j, const char* key, E& field) {
    // get<E> finds the matching from_json overload below by argument-dependent lookup, so the
    // value is read as a name through that enum's table.
    if (const json* v = json_helpers::member(j, key)) field = v->get<E>();
}

} // namespace

// Forces every field into range in place; a second call changes nothing, since each clamp and
// fallback lands on a value that passes the checks again.
void UserConfiguration::validate() {
    graphicsAPI = clampEnum(graphicsAPI, 3);
    resolution = clampEnum(resolution, 2);
    displayBuffering = std::clamp(displayBuffering, 0, 1);
    antialiasing = clampEnum(antialiasing, 3);
    filtering = clampEnum(filtering, 2);
    aspectRatio = clampEnum(aspectRatio, 2);
    extAspectRatio = clampEnum(extAspectRatio, 2);
    upscale2D = clampEnum(upscale2D, 2);
    refreshRate = clampEnum(refreshRate, 2);
    internalColorFormat = clampEnum(internalColorFormat, 2);
    hardwareResolve = clampEnum(hardwareResolve, 2);
    resolutionMultiplier = std::clamp(resolutionMultiplier, 0.0, double(ResolutionMultiplierLimit));
    // Values above 32 are capped and zero or below becomes 1, so 40 gives 32 and -3 gives 1.
    downsampleMultiplier = std::min(downsampleMultiplier, 32);
    if (downsampleMultiplier <= 0) downsampleMultiplier = 1;
    // The floor is the float nearest 0.1 widened to double, which is slightly above 0.1, so a
    // double target of exactly 0.1 is raised a little.
    constexpr double minAspect = double(0.1f);
    aspectTarget = std::clamp(aspectTarget, minAspect, 100.0);
    extAspectTarget = std::clamp(extAspectTarget, minAspect, 100.0);
    // Keeps the target between 10 and 1000, so 5 becomes 10 and 2000 becomes 1000.
    refreshRateTarget = std::max(std::min(refreshRateTarget, 1000), 10);
    // This runs after the clamp above, so an out-of-range API first becomes Automatic and then
    // passes; D3D12 and Metal are replaced by Automatic.
    if (!isGraphicsAPISupported(graphicsAPI)) graphicsAPI = GraphicsAPI::Automatic;
}

int UserConfiguration::msaaSampleCount() const { return msaaSampleCount(antialiasing); }

int UserConfiguration::msaaSampleCount(Antialiasing antialiasing) {
    switch (antialiasing) {
    case Antialiasing::MSAA2X: return 2;
    case Antialiasing::MSAA4X: return 4;
    case Antialiasing::MSAA8X: return 8;
    default: return 1;
    }
}

// Of the four API values, only Vulkan and Automatic give a non-zero result; Metal gives 2 & ~2 =
// 0.
bool UserConfiguration::isGraphicsAPISupported(GraphicsAPI api) {
    // Vulkan (1) and Automatic (3) share bit 0; D3D12 (0) and Metal (2) have no bit but bit 1.
    return (static_cast<uint32_t>(api) & ~2u) != 0;
}

UserConfiguration::GraphicsAPI UserConfiguration::resolveGraphicsAPI(GraphicsAPI api) {
    return api == GraphicsAPI::Automatic ? GraphicsAPI::Vulkan : api;
}

// nlohmann picks these overloads when an enum field is assigned into a json value or read with
// get, so each enum travels as its table name.
void to_json(json& j, const UC::GraphicsAPI& v) { graphicsAPITable().write(j, v); }
void from_json(const json& j, UC::GraphicsAPI& v) { graphicsAPITable().read(j, v); }
void to_json(json& j, const UC::Resolution& v) { resolutionTable().write(j, v); }
void from_json(const json& j, UC::Resolution& v) { resolutionTable().read(j, v); }
void to_json(json& j, const UC::Antialiasing& v) { antialiasingTable().write(j, v); }
void from_json(const json& j, UC::Antialiasing& v) { antialiasingTable().read(j, v); }
void to_json(json& j, const UC::Filtering& v) { filteringTable().write(j, v); }
void from_json(const json& j, UC::Filtering& v) { filteringTable().read(j, v); }
void to_json(json& j, const UC::AspectRatio& v) { aspectRatioTable().write(j, v); }
void from_json(const json& j, UC::AspectRatio& v) { aspectRatioTable().read(j, v); }
void to_json(json& j, const UC::Upscale2D& v) { upscale2DTable().write(j, v); }
void from_json(const json& j, UC::Upscale2D& v) { upscale2DTable().read(j, v); }
void to_json(json& j, const UC::RefreshRate& v) { refreshRateTable().write(j, v); }
void from_json(const json& j, UC::RefreshRate& v) { refreshRateTable().read(j, v); }
void to_json(json& j, const UC::InternalColorFormat& v) { internalColorFormatTable().write(j, v); }
void from_json(const json& j, UC::InternalColorFormat& v) { internalColorFormatTable().read(j, v); }
void to_json(json& j, const UC::HardwareResolve& v) { hardwareResolveTable().write(j, v); }
void from_json(const json& j, UC::HardwareResolve& v) { hardwareResolveTable().read(j, v); }

void to_json(json& j, const UserConfiguration& c) {
    // Replaces whatever j held with a fresh object, so the output has exactly these keys, each
    // matching a name from_json reads.
    j = json::object();
    j["graphicsAPI"] = c.graphicsAPI;
    j["resolution"] = c.resolution;
    j["displayBuffering"] = c.displayBuffering;
    j["antialiasing"] = c.antialiasing;
    j["resolutionMultiplier"] = c.resolutionMultiplier;
    j["downsampleMultiplier"] = c.downsampleMultiplier;
    j["filtering"] = c.filtering;
    j["aspectRatio"] = c.aspectRatio;
    j["aspectTarget"] = c.aspectTarget;
    j["extAspectRatio"] = c.extAspectRatio;
    j["extAspectTarget"] = c.extAspectTarget;
    j["upscale2D"] = c.upscale2D;
    j["threePointFiltering"] = c.threePointFiltering;
    j["refreshRate"] = c.refreshRate;
    j["refreshRateTarget"] = c.refreshRateTarget;
    j["internalColorFormat"] = c.internalColorFormat;
    j["hardwareResolve"] = c.hardwareResolve;
    j["idleWorkActive"] = c.idleWorkActive;
    j["developerMode"] = c.developerMode;
}

void from_json(const json& j, UserConfiguration& c) {
    // Fields are read into a default-constructed copy that is assigned only at the end, so when
    // any reader throws, c keeps its previous contents.
    UserConfiguration r;
    readField(j, "graphicsAPI", r.graphicsAPI);
    readField(j, "resolution", r.resolution);
    readField(j, "displayBuffering", r.displayBuffering);
    readField(j, "antialiasing", r.antialiasing);
    readField(j, "resolutionMultiplier", r.resolutionMultiplier);
    readField(j, "downsampleMultiplier", r.downsampleMultiplier);
    readField(j, "filtering", r.filtering);
    readField(j, "aspectRatio", r.aspectRatio);
    readField(j, "aspectTarget", r.aspectTarget);
    readField(j, "extAspectRatio", r.extAspectRatio);
    readField(j, "extAspectTarget", r.extAspectTarget);
    readField(j, "upscale2D", r.upscale2D);
    readField(j, "threePointFiltering", r.threePointFiltering);
    readField(j, "refreshRate", r.refreshRate);
    readField(j, "refreshRateTarget", r.refreshRateTarget);
    readField(j, "internalColorFormat", r.internalColorFormat);
    readField(j, "hardwareResolve", r.hardwareResolve);
    readField(j, "idleWorkActive", r.idleWorkActive);
    readField(j, "developerMode", r.developerMode);
    c = r;
}

bool ConfigurationJSON::write(const UserConfiguration& configuration, std::ostream& stream) {
    json root;
    root["configuration"] = configuration;
    // The JSON is indented four spaces and ends with a newline; only a bad stream state, not
    // failbit alone, makes the result false.
    stream << root.dump(4) << '\n';
    return !stream.bad();
}

bool ConfigurationJSON::read(UserConfiguration& configuration, std::istream& stream) {
    try {
        json root;
        stream >> root;
        UserConfiguration result;
        // A missing "configuration" key is not an error: the defaults are stored and true is
        // returned when the stream is not bad.
        if (const json* c = json_helpers::member(root, "configuration")) {
            // A value that is present but not an object is rejected through throwTypeError rather
            // than being read field by field.
            if (!c->is_object()) json_helpers::throwTypeError(306, "cannot use value() with ", *c);
            result = c->get<UserConfiguration>();
        }
        configuration = result;
        return !stream.bad();
    } catch (const json::exception& e) {
        fprintf(stderr, "JSON parsing error: %s\n", e.what());
        configuration = UserConfiguration();
        return false;
    }
}

} // namespace Zentro
