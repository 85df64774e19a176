/*
 * Checks PresetScene's JSON round trip: writeJson emits each field as a key in byte order, with
 * floats widened to double, and reading that text back gives an equal object. Reading an empty
 * object leaves most fields zero or false, but two fields read as true and 0.03. A value of the
 * wrong kind raises a json exception.
 */
#include "zentro/config/preset_scene.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;
using Zentro::PresetScene;

TEST(PresetScene, WritesItsKeysInByteOrderAndReadsBackEqual) {
    PresetScene preset;
    json j;
    ASSERT_TRUE(preset.writeJson(j));
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ambientBaseColor", "ambientLightIntensity", "ambientNoGIColor", "enabled",
                                              "estimateAmbientLight", "eyeLightDiffuseColor", "eyeLightSpecularColor",
                                              "giBackgroundStrength", "giDiffuseStrength", "lumaUpdateTime",
                                              "luminanceRange", "minLuminance", "tonemapBlack", "tonemapExposure",
                                              "tonemapWhite"}));
    // 0.03f is not exactly representable, so the dump shows that float widened to double rather
    // than the text 0.03.
    EXPECT_EQ(j["ambientLightIntensity"].dump(), "0.029999999329447746");
    PresetScene back;
    // Reading the reparsed dump instead of j itself checks that the printed digits are enough to
    // restore each float exactly.
    back.readJson(json::parse(j.dump()));
    EXPECT_EQ(back, preset);
}

TEST(PresetScene, MissingKeysFallBackToZeroNotToTheConstructorsValues) {
    PresetScene read;
    read.readJson(json::object());
    EXPECT_FALSE(read.enabled);
    // Unlike the other fields checked here, estimateAmbientLight and ambientLightIntensity come
    // back as true and 0.03 from an empty object.
    EXPECT_TRUE(read.estimateAmbientLight);
    EXPECT_EQ(read.ambientLightIntensity, 0.03f);
    EXPECT_EQ(read.ambientBaseColor, hlslpp::float3(0.0f));
    EXPECT_EQ(read.eyeLightSpecularColor, hlslpp::float3(0.0f));
    EXPECT_EQ(read.giDiffuseStrength, 0.0f);
    EXPECT_EQ(read.tonemapWhite, 0.0f);
    EXPECT_EQ(read.lumaUpdateTime, 0.0f);
}

TEST(PresetScene, ValueKindsAreChecked) {
    PresetScene a;
    // A boolean is accepted where a number is expected and reads as 1.0.
    a.readJson(json::parse(R"({"tonemapExposure": true})"));
    EXPECT_EQ(a.tonemapExposure, 1.0f);
    PresetScene b;
    // The reverse is refused: a number where a boolean is expected throws type_error, and a
    // two-element array for a three-component colour throws out_of_range.
    EXPECT_THROW(b.readJson(json::parse(R"({"estimateAmbientLight": 1})")), json::type_error);
    EXPECT_THROW(b.readJson(json::parse(R"({"ambientBaseColor": [1, 2]})")), json::out_of_range);
}

} // namespace
