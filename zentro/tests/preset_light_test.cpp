/*
 * Tests for a light preset, a named set of point lights with per-light enabled flags, covering its
 * JSON reading and writing and the PointLight description conversion. They check the defaults an
 * empty description takes and how each unsigned bitmask field converts odd numbers. They also
 * check which malformed entries are skipped with a message, silently, or with a thrown json error.
 * A further check is that a light whose group bits cannot fit declines only its own preset inside
 * a library.
 */
#include "zentro/config/preset_light.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;
using Zentro::PresetLights;

// Parses the text and reads it into a fresh preset. Any json exception escapes to the caller.
PresetLights read(const char* text) {
    PresetLights preset;
    preset.readJson(json::parse(text));
    return preset;
}

TEST(PresetLights, PresetWithoutLightsWritesOnlyEnabled) {
    PresetLights empty;
    json j;
    ASSERT_TRUE(empty.writeJson(j));
    EXPECT_EQ(j, json::parse(R"({"enabled": true})"));
    // A missing, empty or null "lights" value reads as no lights.
    for (const char* text : {R"({"enabled": true})", R"({"enabled": true, "lights": []})",
                             R"({"enabled": true, "lights": null})"}) {
        EXPECT_TRUE(read(text).lights.empty()) << text;
    }
}

TEST(PresetLights, EmptyDescriptionTakesTheReadDefaults) {
    const PresetLights preset = read(R"({"lights": [{"name": "sun", "description": {}, "enabled": false}]})");
    ASSERT_EQ(preset.lights.count("sun"), 1u);
    const interop::PointLight& l = preset.lights.at("sun").description;
    EXPECT_EQ(l.position, (interop::float3{0, 0, 0}));
    EXPECT_EQ(l.direction, (interop::float3{0, -10, 0}));
    EXPECT_EQ(l.diffuseColor, (interop::float3{1, 1, 1}));
    EXPECT_EQ(l.attenuationRadius, 500.0f);
    EXPECT_EQ(l.pointRadius, 5.0f);
    EXPECT_EQ(l.spotFalloffCosine, 1.0f);
    EXPECT_EQ(l.spotMaxCosine, 1.0f);
    EXPECT_EQ(l.specularColor, (interop::float3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(l.shadowOffset, 5.0f);
    EXPECT_EQ(l.attenuationExponent, 1.0f);
    EXPECT_EQ(l.flickerIntensity, 0.0f);
    EXPECT_EQ(l.groupBits, 1u);
    EXPECT_FALSE(preset.lights.at("sun").enabled);
}

// "groupBits" keeps the low 32 bits of an unsigned 64-bit reading, a fraction cut toward zero and
// a negative integer wrapped as a signed 64-bit one converts; a number no 64-bit integer holds is
// refused naming the field instead of being cast (undefined for 1e300, and read as 0 without a
// word before).
TEST(PresetLights, DescriptionValuesReadAsTheirFields) {
    struct Case {
        const char* description;
        uint32_t groupBits;
        float flicker;
        bool refused = false;
    };
    // Worked values: 4294967297 is 2^32+1, so its low 32 bits give 1. -4294967295 wraps to
    // 0xFFFFFFFF00000001, which also gives 1. -1.5 is cut toward zero to -1, which gives every
    // bit. -2^63 is 0x8000000000000000, whose low half is 0. A boolean true reads as 1.0 for a
    // float field.
    const Case cases[] = {
        {R"({"groupBits": 4294967297})", 1u, 0.0f},
        {R"({"groupBits": 5.9})", 5u, 0.0f},
        {R"({"groupBits": 18446744073709551615})", 0xFFFFFFFFu, 0.0f},
        {R"({"groupBits": -1})", 0xFFFFFFFFu, 0.0f},
        {R"({"groupBits": -9223372036854775808})", 0u, 0.0f},  // -2^63
        {R"({"groupBits": -4294967295})", 1u, 0.0f},
        {R"({"groupBits": -1.5})", 0xFFFFFFFFu, 0.0f},
        {R"({"groupBits": -9223372036854775808.0})", 0u, 0.0f}, // -2^63 as a fraction's number
        {R"({"flickerIntensity": true})", 1u, 1.0f},
        {R"({"flickerIntensity": 0.25})", 1u, 0.25f},
        {R"({"groupBits": 1e300})", 0, 0, true},
        {R"({"groupBits": -1e300})", 0, 0, true},
        {R"({"groupBits": 18446744073709551616})", 0, 0, true}, // 2^64
        {R"({"groupBits": -1e19})", 0, 0, true},                // below -2^63
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // Refused numbers must raise out_of_range with id 406, and the message must quote the
        // field name.
        if (c.refused) {
            try {
                json::parse(c.description).get<interop::PointLight>();
                ADD_FAILURE() << "read";
            } catch (const json::out_of_range& e) {
                EXPECT_EQ(e.id, 406);
                EXPECT_NE(std::string(e.what()).find("\"groupBits\""), std::string::npos) << e.what();
            }
            continue;
        }
        const interop::PointLight l = json::parse(c.description).get<interop::PointLight>();
        EXPECT_EQ(l.groupBits, c.groupBits);
        EXPECT_EQ(l.flickerIntensity, c.flicker);
    }
    // A string is not converted to a float; it raises type_error 302.
    try {
        json::parse(R"({"flickerIntensity": "1"})").get<interop::PointLight>();
        ADD_FAILURE();
    } catch (const json::type_error& e) {
        EXPECT_EQ(e.id, 302);
    }
}

TEST(PresetLights, EntriesAreSkippedReplacedOrRejectedByShape) {
    testing::internal::CaptureStderr();
    // The entry with an empty name is dropped before its description or enabled value is
    // converted, so its wrong types throw nothing. The two entries missing a key each print one
    // line. The duplicate "a" keeps its later radius of 2.
    const PresetLights preset = read(R"({"lights": [
        {"name": "a", "description": {"pointRadius": 1}, "enabled": true},
        {"name": "a", "description": {"pointRadius": 2}, "enabled": true},
        {"name": "", "description": 5, "enabled": "no"},
        {"name": "lacks-enabled", "description": {}},
        {"description": {}, "enabled": true}
    ]})");
    // An entry lacking a required key is skipped with a line; an empty name silently.
    const std::string skipped = "Skipping a light without \"name\", \"description\" or \"enabled\".\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), skipped + skipped);
    EXPECT_EQ(preset.lights.size(), 1u);
    EXPECT_EQ(preset.lights.at("a").description.pointRadius, 2.0f);

    struct Case {
        const char* text;
        int id;
    };
    // Expected nlohmann type_error ids: 305 for indexing a number by a key, 302 for a name or
    // enabled flag of the wrong type, and 306 for reading fields from an array as if it were an
    // object.
    const Case errors[] = {
        {R"({"lights": [3]})", 305},
        {R"({"lights": [{"name": 1, "description": {}, "enabled": true}]})", 302},
        {R"({"lights": [{"name": "x", "description": {}, "enabled": 1}]})", 302},
        {R"({"lights": [{"name": "x", "description": [], "enabled": true}]})", 306},
    };
    for (const Case& c : errors) {
        SCOPED_TRACE(c.text);
        PresetLights p;
        try {
            p.readJson(json::parse(c.text));
            ADD_FAILURE();
        } catch (const json::type_error& e) {
            EXPECT_EQ(e.id, c.id);
        }
    }
}

// A light whose group bits no field can hold drops its preset alone, named with the field on
// standard error; the library's other presets load.
TEST(PresetLights, AnOutOfRangeGroupSkipsThePresetNamingItAndTheField) {
    for (const char* value : {"1e300", "-1e300", "18446744073709551616"}) {
        SCOPED_TRACE(value);
        json file = json::parse(R"({"presets": [
            {"name": "odd", "enabled": true, "lights": [{"name": "a", "description": {}, "enabled": true},
                                                        {"name": "b", "description": {}, "enabled": true}]},
            {"name": "plain", "enabled": true, "lights": [{"name": "c", "description": {}, "enabled": true}]}]})");
        // Only light "b" of preset "odd" gets the out-of-range value, so its sibling "a" is valid
        // but still goes with the preset.
        file["presets"][0]["lights"][1]["description"]["groupBits"] = json::parse(value);
        Zentro::PresetLightsLibrary library;
        testing::internal::CaptureStderr();
        library.readJson(file);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(library.presetMap.count("odd"), 0u);
        ASSERT_EQ(library.presetMap.count("plain"), 1u);
        EXPECT_EQ(library.presetMap.at("plain").lights.size(), 1u);
        EXPECT_NE(said.find("Light preset \"odd\" skipped"), std::string::npos) << said;
        EXPECT_NE(said.find("\"groupBits\""), std::string::npos) << said;
    }
}

// A light whose group bits are -1 (every bit, as an editor of signed integers writes them) keeps
// its preset in the library, and the library's next save writes the bits back unsigned.
TEST(PresetLights, AGroupOfMinusOneKeepsItsPresetThroughASave) {
    Zentro::PresetLightsLibrary library;
    testing::internal::CaptureStderr();
    library.readJson(json::parse(R"({"presets": [{"name": "all", "enabled": true, "lights": [
        {"name": "a", "description": {"groupBits": -1}, "enabled": true}]}]})"));
    // -1 converts without a message, and on writing it comes back as the unsigned 4294967295, not
    // as -1.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(library.presetMap.count("all"), 1u);
    EXPECT_EQ(library.presetMap.at("all").lights.at("a").description.groupBits, 0xFFFFFFFFu);
    json saved;
    library.writeJson(saved);
    EXPECT_EQ(saved["presets"][0]["lights"][0]["description"]["groupBits"].dump(), "4294967295");
}

TEST(PresetLights, LightsAreWrittenInByteOrderAndReadBackEqual) {
    PresetLights preset;
    // Byte order puts uppercase before lowercase and compares digit by digit, giving "Lamp",
    // "lamp", "light10", "light2".
    for (const char* name : {"light2", "light10", "Lamp", "lamp"}) preset.lights[name] = {};
    preset.lights["light2"].description.attenuationRadius = 0.1f;
    preset.lights["lamp"].enabled = false;
    json j;
    preset.writeJson(j);
    std::vector<std::string> names;
    for (const json& light : j["lights"]) names.push_back(light["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Lamp", "lamp", "light10", "light2"}));
    // The float 0.1 is written as its exact double value, which lets the read-back compare equal.
    EXPECT_EQ(j["lights"][3]["description"]["attenuationRadius"].dump(), "0.10000000149011612");
    PresetLights back;
    back.readJson(json::parse(j.dump()));
    EXPECT_EQ(back.lights, preset.lights);
}

} // namespace
