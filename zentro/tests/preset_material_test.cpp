/*
 * Tests for a material preset: the overrides it keeps for a draw call's extra parameters, the
 * interpolation flag, and the name of a light preset to attach. readJson reports whether a
 * description was read. applyTo copies only the parameters whose bit is set in enabledAttributes.
 * appendLights moves, scales and tints the named light preset's enabled lights for one draw call
 * and adds them to the frame's list.
 */
#include "zentro/config/preset_material.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;
using namespace Zentro;

// A default preset sets no attribute bits, uses a light scale of 1 and names no light preset.
TEST(PresetMaterial, NewPresetOverridesNothing) {
    const PresetMaterial material;
    EXPECT_TRUE(material.enabled);
    EXPECT_EQ(material.description, interop::ExtraParams{});
    EXPECT_EQ(material.lightScale, 1.0f);
    EXPECT_TRUE(material.interpolationEnabled);
    EXPECT_TRUE(material.lightPresetName.empty());
}

TEST(PresetMaterial, ReadsDescriptionsWithTheirDefaultsAndBits) {
    struct Case {
        const char* text;
        bool read;
        std::function<void(const PresetMaterial&)> check;
        const char* refusedField = nullptr; // named on stderr when the number is refused
    };
    // Without a "description" the preset is not read and readJson returns false, with nothing
    // printed.
    const Case cases[] = {
        {R"({"enabled": true, "lightScale": 3})", false, [](const PresetMaterial&) {}},
        {R"({"description": {}})", true,
         [](const PresetMaterial& m) {
             EXPECT_EQ(m.description.specularColor, (interop::float3{1, 1, 1}));
             EXPECT_EQ(m.description.specularExponent, 1.0f);
             EXPECT_EQ(m.description.solidAlphaMultiplier, 1.0f);
             EXPECT_EQ(m.description.shadowAlphaMultiplier, 1.0f);
             EXPECT_EQ(m.description.enabledAttributes, 0u);
             EXPECT_EQ(m.lightScale, 1.0f);
             EXPECT_TRUE(m.interpolationEnabled);
         }},
        {R"({"description": {"enabledAttributes": -1}})", true,
         [](const PresetMaterial& m) { EXPECT_EQ(m.description.enabledAttributes, 0xFFFFFFFFu); }},
        {R"({"description": {"enabledAttributes": 4096, "lightGroupMaskBits": 4294967298}})", true,
         [](const PresetMaterial& m) {
             EXPECT_EQ(m.description.enabledAttributes, 4096u);
             EXPECT_EQ(m.description.lightGroupMaskBits, 2u);
         }},
        {R"({"description": {"enabledAttributes": 5.9, "lightGroupMaskBits": 18446744073709551615}})", true,
         [](const PresetMaterial& m) {
             EXPECT_EQ(m.description.enabledAttributes, 5u);
             EXPECT_EQ(m.description.lightGroupMaskBits, 0xFFFFFFFFu);
         }},
        // A negative mask wraps as a signed 64-bit integer converts: -1 sets every bit.
        {R"({"description": {"lightGroupMaskBits": -1}})", true,
         [](const PresetMaterial& m) { EXPECT_EQ(m.description.lightGroupMaskBits, 0xFFFFFFFFu); }},
        {R"({"description": {"lightGroupMaskBits": -9223372036854775808}})", true,
         [](const PresetMaterial& m) { EXPECT_EQ(m.description.lightGroupMaskBits, 0u); }},
        {R"({"description": {"lightGroupMaskBits": -2.5}})", true,
         [](const PresetMaterial& m) { EXPECT_EQ(m.description.lightGroupMaskBits, 0xFFFFFFFEu); }},
        // Numbers no 64-bit reading holds are refused instead of cast (undefined for 1e300, and
        // read as 0 without a word before); the preset is declined and says which field.
        {R"({"name": "m", "description": {"lightGroupMaskBits": 1e300}})", false, nullptr, "lightGroupMaskBits"},
        {R"({"name": "m", "description": {"lightGroupMaskBits": -1e300}})", false, nullptr, "lightGroupMaskBits"},
        {R"({"name": "m", "description": {"lightGroupMaskBits": 18446744073709551616}})", false, nullptr,
         "lightGroupMaskBits"},
        {R"({"name": "m", "description": {"lightGroupMaskBits": -1e19}})", false, nullptr, "lightGroupMaskBits"},
        {R"({"name": "m", "description": {"enabledAttributes": 1e300}})", false, nullptr, "enabledAttributes"},
        {R"({"name": "m", "description": {"enabledAttributes": -1e300}})", false, nullptr, "enabledAttributes"},
        {R"({"name": "m", "description": {"enabledAttributes": 18446744073709551616}})", false, nullptr,
         "enabledAttributes"},
        {R"({"name": "m", "description": {"enabledAttributes": 9223372036854775808}})", false, nullptr,
         "enabledAttributes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PresetMaterial m;
        testing::internal::CaptureStderr();
        // A refused number makes readJson return false, naming the preset and the field on
        // standard error. The description keeps its defaults, so the preset gets nothing from the
        // refused description.
        EXPECT_EQ(m.readJson(json::parse(c.text)), c.read);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.refusedField != nullptr) {
            EXPECT_NE(said.find("Material preset \"m\" skipped"), std::string::npos) << said;
            EXPECT_NE(said.find(std::string("\"") + c.refusedField + "\""), std::string::npos) << said;
            EXPECT_EQ(m.description, interop::ExtraParams{}); // nothing of the refused description
        } else {
            EXPECT_EQ(said, "");
        }
        if (c.check) c.check(m);
    }
    // A description that is not an object, or fields of the wrong type, raise type_error instead
    // of being declined.
    for (const char* bad : {R"({"description": 1})", R"({"description": {}, "lightPresetName": 2})",
                            R"({"description": {}, "interpolationEnabled": 1})",
                            R"({"description": {"roughnessFactor": "x"}})"}) {
        PresetMaterial m;
        EXPECT_THROW(m.readJson(json::parse(bad)), json::type_error) << bad;
    }
}

TEST(PresetMaterial, WrittenAndReadBackKeepsSwitchedOffValues) {
    PresetMaterial m;
    m.description.roughnessFactor = 0.3f;                         // bit 4 off: kept anyway
    m.description.rspLightDiffuseMix = 0.7f;
    m.description.enabledAttributes = 1u << interop::RSPLightDiffuseMix;
    m.description.diffuseColorMix = {0.1f, 0.2f, 0.3f, 0.4f};
    m.lightPresetName = "torches";
    m.lightEnvColorTint = 0.5f;
    m.interpolationEnabled = false;
    json j;
    ASSERT_TRUE(m.writeJson(j));
    // All of the description's fields except reservedParam are written, including values whose bit
    // is off.
    EXPECT_EQ(j["description"].size(), 19u); // reservedParam is never stored
    PresetMaterial back;
    ASSERT_TRUE(back.readJson(json::parse(j.dump())));
    EXPECT_EQ(back.description, m.description);
    EXPECT_EQ(back.lightPresetName, "torches");
    EXPECT_EQ(back.lightEnvColorTint, 0.5f);
    EXPECT_FALSE(back.interpolationEnabled);
}

TEST(PresetMaterial, AppliesOnlyFieldsWhoseBitIsSet) {
    PresetMaterial m;
    m.description.roughnessFactor = 0.9f;
    m.description.specularExponent = 40.0f;
    m.description.selfLight = {1, 2, 3};
    // Bit 12 is set as well, yet specularExponent keeps the target's 5, so bit 12 is not
    // specularExponent's bit.
    m.description.enabledAttributes = (1u << interop::RoughnessFactor) | (1u << interop::SelfLight) | (1u << 12);
    m.interpolationEnabled = false;
    interop::ExtraParams params{};
    params.specularExponent = 5.0f;
    bool interpolation = true;
    m.applyTo(params, interpolation);
    EXPECT_EQ(params.roughnessFactor, 0.9f);
    EXPECT_EQ(params.selfLight, (interop::float3{1, 2, 3}));
    EXPECT_EQ(params.specularExponent, 5.0f);
    // applyTo also writes the preset's interpolation flag into the caller's variable.
    EXPECT_FALSE(interpolation);
}

TEST(PresetMaterial, AttachesLightsMovedScaledAndTintedWithTheDrawCall) {
    PresetLightsLibrary lights;
    PresetLights torches;
    torches.enabled = false; // the light preset's own flag is not consulted here
    PresetLights::Light lit;
    lit.description.position = {1, 2, 3};
    lit.description.attenuationRadius = 100.0f;
    torches.lights["a"] = lit;
    PresetLights::Light off = lit;
    off.enabled = false;
    torches.lights["b"] = off;
    lights.presetMap["torches"] = torches;

    PresetMaterial m;
    m.lightPresetName = "torches";
    m.lightScale = 2.0f;
    std::vector<interop::PointLight> frame;
    // Light "b" is disabled and dropped. Light "a" is scaled by 2, so {1,2,3} becomes {2,4,6},
    // then offset by the draw call's {10,0,0} to give {12,4,6}. Its radius doubles from 100 to
    // 200.
    m.appendLights(lights, {10, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, frame);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].position, (interop::float3{12, 4, 6}));
    EXPECT_EQ(frame[0].attenuationRadius, 200.0f);

    frame.clear();
    m.lightScale = 1.0f;
    m.lightPrimColorTint = 0.5f;
    m.lightEnvAlphaAttenuation = 1.0f;
    // A primitive-color tint of 0.5 moves red halfway from 1 toward 0.2, giving 0.6. The default
    // specular 0.5 is scaled by the same 0.6. An environment alpha of 0.25 at full attenuation
    // cuts the radius from 100 to 25.
    m.appendLights(lights, {0, 0, 0}, {0.2f, 1, 1, 1}, {1, 1, 1, 0.25f}, frame);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_FLOAT_EQ(frame[0].diffuseColor.x, 0.6f);
    EXPECT_FLOAT_EQ(frame[0].specularColor.x, 0.5f * 0.6f);
    EXPECT_FLOAT_EQ(frame[0].diffuseColor.y, 1.0f);
    EXPECT_FLOAT_EQ(frame[0].attenuationRadius, 25.0f);

    frame.clear();
    // A light preset name that is not in the library adds no lights and throws nothing.
    m.lightPresetName = "nowhere";
    m.appendLights(lights, {0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, frame);
    EXPECT_TRUE(frame.empty());
}

} // namespace
