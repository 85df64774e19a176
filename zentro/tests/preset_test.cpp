/*
 * Exercises the JSON conversions shared by presets and load records. It covers PresetBase's
 * enabled flag, and the hlslpp and interop vectors that are read from arrays of numbers or
 * booleans and written as widened doubles. It also covers LoadTile and LoadTexture, which are
 * written with sorted keys, with LoadTile dropping high bits on read. Each test pairs a round trip
 * with the exceptions raised for wrong value kinds or short arrays.
 */
#include "zentro/base/load_types.h"
#include "zentro/config/hlsl_json.h"
#include "zentro/config/preset.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;
using Zentro::LoadTexture;
using Zentro::LoadTile;
using Zentro::PresetBase;

TEST(PresetBase, ReadsAndWritesEnabled) {
    PresetBase preset;
    EXPECT_TRUE(preset.enabled);
    ASSERT_TRUE(preset.readJson(json::object()));
    EXPECT_FALSE(preset.enabled); // a missing key reads as false
    EXPECT_THROW(preset.readJson(json::parse(R"({"enabled": 1})")), json::type_error);
    // A top-level array throws type_error rather than being read as an object with no keys.
    EXPECT_THROW(preset.readJson(json::array()), json::type_error);

    json written; // null becomes an object
    preset.enabled = true;
    ASSERT_TRUE(preset.writeJson(written));
    EXPECT_EQ(written, json::parse(R"({"enabled": true})"));
    json number = 3;
    // A number cannot take a key, so writing into it throws, whereas a null target is turned into
    // an object.
    EXPECT_THROW(preset.writeJson(number), json::type_error);
}

TEST(VectorJson, ReadsArraysOfNumbersAndBooleans) {
    struct Case {
        const char* text;
        bool ok;
        hlslpp::float3 expected;
    };
    // An array longer than three is accepted and its extra element ignored. A shorter array fails,
    // as does one holding a string or null, or an object in place of an array.
    const Case cases[] = {
        {"[1, true, 2.5]", true, {1.0f, 1.0f, 2.5f}},
        {"[1, 2, 3, 4]", true, {1.0f, 2.0f, 3.0f}},
        {"[1, 2]", false, {}},
        {"[1, \"2\", 3]", false, {}},
        {"[1, null, 3]", false, {}},
        {"{\"x\": 1}", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.ok) {
            EXPECT_EQ(json::parse(c.text).get<hlslpp::float3>(), c.expected);
            // The interop vector is read from the same text and must hold the same components, so
            // both vector families follow these rules.
            const auto i = json::parse(c.text).get<interop::float3>();
            EXPECT_EQ(i, (interop::float3{c.expected.x, c.expected.y, c.expected.z}));
        } else {
            EXPECT_THROW(json::parse(c.text).get<hlslpp::float3>(), json::exception);
        }
    }
    // Among the failures, the short array is the one raised as out_of_range.
    EXPECT_THROW(json::parse("[1, 2]").get<hlslpp::float3>(), json::out_of_range);
}

TEST(VectorJson, WritesWidenedFloatsThatReadBackBitIdentical) {
    // The components stress the widening: 0.1 and 1/3 are inexact, -1e-30 is tiny and 3.4028235e38
    // is the largest finite float.
    const hlslpp::float4 v(0.1f, -1e-30f, 3.4028235e38f, 1.0f / 3.0f);
    const json j = v;
    // Each component is printed as the exact double of its float, which gives enough digits to
    // round back to that float.
    EXPECT_EQ(j.dump(), "[0.10000000149011612,-1.0000000031710769e-30,3.4028234663852886e+38,0.3333333432674408]");
    const auto back = json::parse(j.dump()).get<hlslpp::float4>();
    // Comparing bytes rather than values demands bit-identical floats.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
    const interop::float4 i{0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(json::parse(json(i).dump()).get<interop::float4>(), i);
}

TEST(LoadTypes, ReadLowBitsAndWriteSortedKeys) {
    // 258 is 0x102; only its low bits survive the read, so fmt is 2 and every other field keeps
    // its default.
    const LoadTile tile = json::parse(R"({"fmt": 258})").get<LoadTile>();
    LoadTile expected;
    expected.fmt = 2;
    EXPECT_EQ(tile, expected);

    LoadTile full;
    // Comma expressions set several fields per statement. The values of up to 65535 in lrt check
    // that wide fields come through the round trip unchanged.
    full.fmt = 1, full.siz = 2, full.line = 300, full.tmem = 511, full.palette = 3, full.cms = 1, full.cmt = 2;
    full.masks = 5, full.maskt = 6, full.shifts = 7, full.shiftt = 8, full.uls = 9, full.ult = 10, full.lrs = 1000;
    full.lrt = 65535;
    const json j = full;
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"cms", "cmt", "fmt", "line", "lrs", "lrt", "masks", "maskt", "palette",
                                              "shifts", "shiftt", "siz", "tmem", "uls", "ult"}));
    EXPECT_EQ(j.get<LoadTile>(), full);

    LoadTexture texture;
    // 0x80123456 is written as the unsigned decimal 2148676694, not as a negative number.
    texture.address = 0x80123456u;
    texture.fmt = 4;
    texture.siz = 2;
    texture.width = 320;
    EXPECT_EQ(json(texture).dump(), R"({"address":2148676694,"fmt":4,"siz":2,"width":320})");
    EXPECT_EQ(json(texture).get<LoadTexture>(), texture);
    EXPECT_THROW(json::parse(R"({"fmt": "a"})").get<LoadTile>(), json::type_error);
}

} // namespace
