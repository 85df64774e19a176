/*
 * Tests matching a DrawCallKey under a preset's DrawCallMask, reading presets from JSON in the
 * current and the older filter form and writing them back, the range check on integer fields when
 * a library loads, and PresetDrawCallLibrary's material lookup, whose answers per key are cached
 * until cleared and kept to a bounded count.
 */
#include "zentro/config/preset_draw_call.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;
using namespace Zentro;

// Fills tmemHashes from slot 0 in the given order and sets fixed combine, mode and geometry
// values, so keys built here differ only in their hashes.
DrawCallKey keyWith(std::initializer_list<uint64_t> hashes) {
    DrawCallKey key;
    size_t i = 0;
    for (uint64_t h : hashes) key.tmemHashes[i++] = h;
    key.combineL = 0x11;
    key.combineH = 0x22;
    key.otherModeL = 0x30;
    key.otherModeH = 0x40;
    key.geometryMode = 0x50;
    return key;
}

// Starts from a mask that compares every field, then keeps only the given attribute bits, which
// choose the fields that are compared.
PresetDrawCall presetFor(const DrawCallKey& key, uint64_t attributes) {
    PresetDrawCall preset;
    preset.key = key;
    preset.mask = DrawCallMask::defaultAll();
    preset.mask.attribute = attributes;
    return preset;
}

TEST(PresetDrawCall, MatchesUnderItsMask) {
    constexpr uint64_t Texture = DrawCallMask::AttributeTexture;
    constexpr uint64_t Combine = DrawCallMask::AttributeCombine;
    constexpr uint64_t OtherMode = DrawCallMask::AttributeOtherMode;
    constexpr uint64_t Geometry = DrawCallMask::AttributeGeometryMode;
    const DrawCallKey base = keyWith({7, 9});
    DrawCallKey combineH = base;
    combineH.combineH = 0x23;
    DrawCallKey modeBit0 = base;
    modeBit0.otherModeL ^= 1;
    DrawCallKey geometry = base;
    geometry.geometryMode ^= 4;
    struct Case {
        const char* name;
        PresetDrawCall preset;
        DrawCallKey key;
        bool match;
    };
    PresetDrawCall narrowMode = presetFor(base, OtherMode);
    // Bit 0 is outside this 0x30 mask, so 0x31 and 0x30 compare as equal.
    narrowMode.mask.otherModeL = 0x30;
    // Hashes compare as a set, so order is ignored. The preset's list ends at its first zero slot,
    // so {0, 9} counts as empty and fails against the key's 9. Every hash in the key must also be
    // in the preset.
    const Case cases[] = {
        {"AttributeZeroMatchesAll", presetFor(keyWith({1}), 0), base, true},
        {"SameHashesOtherSlots", presetFor(keyWith({9, 7}), Texture), base, true},
        {"SearchStopsAtAZeroSlot", presetFor(keyWith({0, 9}), Texture), keyWith({0, 9}), false},
        {"NoHashMatchesOnlyEmptySlots", presetFor(keyWith({}), Texture), base, false},
        {"NoHashMatchesEmptyKey", presetFor(keyWith({}), Texture), keyWith({}), true},
        {"ExtraHashInKeyFails", presetFor(keyWith({7}), Texture), base, false},
        {"CombineHighDiffers", presetFor(base, Combine), combineH, false},
        {"CombineIgnoredWithoutBit", presetFor(base, Texture), combineH, true},
        {"MaskedOutModeBitMatches", narrowMode, modeBit0, true},
        {"FullModeMaskSeesBit0", presetFor(base, OtherMode), modeBit0, false},
        {"GeometryDiffers", presetFor(base, Geometry), geometry, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.preset.matches(c.key), c.match) << c.name;
}

TEST(PresetDrawCall, ReadsCurrentAndLegacyForms) {
    PresetDrawCall current;
    ASSERT_TRUE(current.readJson(json::parse(R"({"enabled": true, "key": {"tmemHashes": [1, 2, 3], "combineL": 4},
                                                "materialPresetName": "shiny"})")));
    EXPECT_EQ(current.mask, DrawCallMask()); // no "mask": compares nothing
    EXPECT_TRUE(current.matches(keyWith({55})));
    EXPECT_EQ(current.key.tmemHashes[2], 3u);
    EXPECT_EQ(current.key.tmemHashes[3], 0u);
    EXPECT_EQ(current.key.combineL, 4u);
    EXPECT_EQ(current.materialPresetName, "shiny");

    PresetDrawCall ten;
    // Ten hashes are given, and slot 7 takes the eighth.
    ten.readJson(json::parse(R"({"key": {"tmemHashes": [1,2,3,4,5,6,7,8,9,10]}})"));
    EXPECT_EQ(ten.key.tmemHashes[7], 8u);

    PresetDrawCall legacy;
    // 4294967301 is 2^32 + 5, split into combineL 5 and combineH 1; slots 0 and 7 come out as all
    // ones rather than the listed 5.
    legacy.readJson(json::parse(R"({"filter": {"combine": 4294967301, "textureHashes": [5], "enabledAttributes": 256}})"));
    EXPECT_EQ(legacy.key.combineL, 5u);
    EXPECT_EQ(legacy.key.combineH, 1u);
    EXPECT_EQ(legacy.key.tmemHashes[0], ~0ull);
    EXPECT_EQ(legacy.key.tmemHashes[7], ~0ull);
    EXPECT_EQ(legacy.mask.otherModeL, ~0u);
    EXPECT_EQ(legacy.mask.attribute, 256u);
    EXPECT_FALSE(legacy.matches(keyWith({7, 9})));

    PresetDrawCall bad;
    // A value of the wrong JSON type is not caught by readJson, and the library's type_error
    // reaches the caller.
    EXPECT_THROW(bad.readJson(json::parse(R"({"materialPresetName": 3})")), json::type_error);
}

TEST(PresetDrawCall, WritesAndReadsBackTheSamePreset) {
    PresetDrawCall preset = presetFor(keyWith({1, 2}), DrawCallMask::AttributeTexture);
    preset.materialPresetName = "m";
    preset.enabled = false;
    json j;
    ASSERT_TRUE(preset.writeJson(j));
    // All eight slots are written, empty ones included.
    EXPECT_EQ(j["key"]["tmemHashes"].size(), 8u);
    PresetDrawCall back;
    back.readJson(json::parse(j.dump()));
    EXPECT_EQ(back.key, preset.key);
    EXPECT_EQ(back.mask, preset.mask);
    EXPECT_EQ(back.materialPresetName, "m");
    EXPECT_FALSE(back.enabled);
    // Equal keys hash equally, and changing a single geometry bit changes the hash.
    EXPECT_EQ(back.key.hash(), preset.key.hash());
    DrawCallKey other = preset.key;
    other.geometryMode ^= 1;
    EXPECT_NE(other.hash(), preset.key.hash());
}

// Integer fields are read with a range check: a value its field cannot hold skips that preset,
// with the preset's and the field's names on standard error, and the library's other presets
// load. The 64-bit fields hold 4294967297; -1 fits no field, all of them being unsigned.
TEST(PresetDrawCall, ANumberItsFieldCannotHoldSkipsThePresetNamingTheField) {
    // wide marks a 64-bit field.
    struct Field {
        const char* pointer; // where the value goes in the preset
        const char* name;
        bool wide;
    };
    const Field fields[] = {
        {"/key/combineL", "combineL", false},         {"/key/combineH", "combineH", false},
        {"/key/otherModeL", "otherModeL", false},     {"/key/otherModeH", "otherModeH", false},
        {"/key/geometryMode", "geometryMode", false}, {"/mask/otherModeL", "otherModeL", false},
        {"/mask/otherModeH", "otherModeH", false},    {"/mask/geometryMode", "geometryMode", false},
        {"/key/combine", "combine", true},            {"/key/tmemHashes/0", "tmemHashes", true},
        {"/mask/attribute", "attribute", true},       {"/filter/enabledAttributes", "enabledAttributes", true},
    };
    for (const Field& field : fields) {
        // 1e300 and -1e300 overflow every field, and 1e28 exceeds even 64 bits (about 1.8e19).
        for (const char* value : {"1e300", "-1e300", "1e28", "4294967297", "-1"}) {
            SCOPED_TRACE(std::string(field.pointer) + " = " + value);
            // Only odd gets the bad value; plain must load either way.
            json file = json::parse(R"({"presets": [{"name": "odd", "enabled": true}, {"name": "plain", "enabled": true}]})");
            // The JSON pointer creates the nested objects it names, such as key inside odd.
            file["presets"][0][json::json_pointer(field.pointer)] = json::parse(value);
            PresetDrawCallLibrary library;
            testing::internal::CaptureStderr();
            library.readJson(file);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(library.presetMap.count("plain"), 1u);
            const bool fits = field.wide && std::string(value) == "4294967297";
            ASSERT_EQ(library.presetMap.count("odd"), fits ? 1u : 0u) << said;
            if (!fits) {
                // The message names both the preset and the field, each in quotes.
                EXPECT_NE(said.find("\"odd\""), std::string::npos) << said;
                EXPECT_NE(said.find(std::string("\"") + field.name + "\""), std::string::npos) << said;
                continue;
            }
            EXPECT_EQ(said, "");
            const PresetDrawCall& odd = library.presetMap.at("odd");
            const std::string pointer = field.pointer;
            // 2^32 + 1 in the legacy combine splits into 1 low and 1 high.
            if (pointer == "/key/combine") {
                EXPECT_EQ(odd.key.combineL, 1u);
                EXPECT_EQ(odd.key.combineH, 1u);
            } else if (pointer == "/key/tmemHashes/0") {
                EXPECT_EQ(odd.key.tmemHashes[0], 4294967297u);
            } else {
                // Both /mask/attribute and /filter/enabledAttributes land in mask.attribute.
                EXPECT_EQ(odd.mask.attribute, 4294967297u);
            }
        }
    }
}

class DrawCallLibrary : public testing::Test {
protected:
    // Both materials set only roughness, 0.1 for matA and 0.9 for matB; presets a and b compare
    // nothing (attribute 0), so both match every key.
    void SetUp() override {
        for (const char* name : {"matA", "matB"}) {
            PresetMaterial m;
            m.description.enabledAttributes = 1u << interop::RoughnessFactor;
            m.description.roughnessFactor = name[3] == 'A' ? 0.1f : 0.9f;
            materials.presetMap[name] = m;
        }
        PresetDrawCall a = presetFor(keyWith({7}), 0);
        a.materialPresetName = "matA";
        PresetDrawCall b = a;
        b.materialPresetName = "matB";
        library.presetMap["a"] = a;
        library.presetMap["b"] = b;
    }

    // Applies each cached material in the order returned, so the last one to set roughness decides
    // the value.
    float roughnessFor(const DrawCallKey& key) {
        interop::ExtraParams params{};
        bool interpolation = true;
        for (uint32_t index : library.findMaterialsInCache(key, materials)) library.materialCache[index].applyTo(params, interpolation);
        return params.roughnessFactor;
    }

    PresetMaterialLibrary materials;
    PresetDrawCallLibrary library;
};

TEST_F(DrawCallLibrary, FirstPresetNamesMaterialWinsAndAnswersAreCached) {
    const DrawCallKey key = keyWith({3});
    EXPECT_EQ(roughnessFor(key), 0.1f); // a's material is applied last
    // Both presets' materials are cached.
    EXPECT_EQ(library.materialCache.size(), 2u);

    // Cached: disabling a preset changes nothing until the cache is cleared.
    library.presetMap["a"].enabled = false;
    // The cached answer for this key still holds a's material.
    EXPECT_EQ(roughnessFor(key), 0.1f);
    library.clearCache();
    // After clearing, only b matches, which gives matB's 0.9.
    EXPECT_EQ(roughnessFor(key), 0.9f);

    PresetMaterial updated = materials.presetMap["matB"];
    updated.description.roughnessFactor = 0.5f;
    // Replacing the cached copy of matB changes the answer without clearing the cache.
    library.updateMaterialInCache("matB", updated);
    EXPECT_EQ(roughnessFor(key), 0.5f);
    library.updateMaterialInCache("unknown", updated); // not cached: nothing
}

TEST_F(DrawCallLibrary, MissingMaterialsAddNothing) {
    library.presetMap["a"].materialPresetName = "nowhere";
    library.presetMap["b"].materialPresetName = "";
    EXPECT_TRUE(library.findMaterialsInCache(keyWith({1}), materials).empty());
    EXPECT_TRUE(library.materialCache.empty());
}

TEST_F(DrawCallLibrary, EmptyLibraryAnswersWithoutCachingAndTheCacheIsBounded) {
    PresetDrawCallLibrary empty;
    for (uint32_t i = 0; i < 1000; ++i) {
        DrawCallKey key;
        key.combineL = i;
        EXPECT_TRUE(empty.findMaterialsInCache(key, materials).empty());
    }
    // With no presets, a lookup answers empty without remembering the key.
    EXPECT_TRUE(empty.keyMaterials.empty());

    for (uint32_t i = 0; i < PresetDrawCallLibrary::MaxCachedKeys + 10; ++i) {
        DrawCallKey key;
        key.combineL = i;
        library.findMaterialsInCache(key, materials);
        // The per-key cache never grows past MaxCachedKeys, even after that many keys plus 10
        // more.
        ASSERT_LE(library.keyMaterials.size(), PresetDrawCallLibrary::MaxCachedKeys);
    }
    // Lookups still answer correctly once the cache has reached its bound.
    EXPECT_EQ(roughnessFor(keyWith({3})), 0.1f);
}

} // namespace
