/*
 * Identifies draw calls for presets and maps them to materials. DrawCallKey copies a call's
 * combiner, other-mode and geometry-mode words plus up to eight tile texture-memory hashes, and
 * its hash and equality work on the raw bytes. PresetDrawCall pairs a key with a DrawCallMask: the
 * mask's attribute bits choose which groups matches compares, and its mode words choose which bits
 * count. PresetDrawCallLibrary walks its presets for a key and keeps copies of the named materials
 * in materialCache. It remembers the resulting indices per key hash until clearCache.
 */
#include "zentro/config/preset_draw_call.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <xxhash.h>

#include "zentro/base/draw_data.h"
#include "zentro/config/json_helpers.h"

namespace Zentro {

using json = nlohmann::json;

DrawCallKey DrawCallKey::fromDrawCall(const DrawCall& call, const DrawData& drawData, const TextureCache*,
                                      TileCopies tileCopies) {
    DrawCallKey key;
    key.combineL = call.colorCombinerL;
    key.combineH = call.colorCombinerH;
    key.otherModeL = call.otherModeL;
    key.otherModeH = call.otherModeH;
    key.geometryMode = call.geometryMode;
    // Slots keep tile positions: a skipped tile still uses its slot.
    const uint32_t count = std::min<uint32_t>(call.tileCount, 8);
    for (uint32_t i = 0; i < count; i++) {
        const size_t index = size_t(call.tileIndex) + i;
        if (index >= drawData.callTiles.size()) {
            break;
        }
        const DrawCallTile& tile = drawData.callTiles[index];
        // A slot stays zero for a tile with id 0, and for a tile that uses a copy unless copies
        // are included. For example, three tiles where the second is a copy and TileCopies is not
        // Included give slots {h0, 0, h2, 0, 0, 0, 0, 0}.
        if (tile.tmemHashOrID != 0 && (tile.tileCopyUsed == 0 || tileCopies == TileCopies::Included)) {
            key.tmemHashes[i] = tile.tmemHashOrID;
        }
    }
    return key;
}

// Both hash and operator== cover every byte of the object, padding included, so keys equal under
// operator== always hash alike.
uint64_t DrawCallKey::hash() const { return XXH3_64bits(this, sizeof(DrawCallKey)); }

bool DrawCallKey::operator==(const DrawCallKey& other) const { return std::memcmp(this, &other, sizeof(DrawCallKey)) == 0; }

// A mask that compares every other-mode and geometry-mode bit and enables every attribute group.
DrawCallMask DrawCallMask::defaultAll() {
    DrawCallMask mask;
    mask.otherModeL = ~0u;
    mask.otherModeH = ~0u;
    mask.geometryMode = ~0u;
    mask.attribute = ~0ull;
    return mask;
}

void to_json(json& j, const DrawCallKey& key) {
    j = json::object();
    j["tmemHashes"] = json::array();
    for (uint64_t hash : key.tmemHashes) j["tmemHashes"].push_back(hash);
    j["combineL"] = key.combineL;
    j["combineH"] = key.combineH;
    j["otherModeL"] = key.otherModeL;
    j["otherModeH"] = key.otherModeH;
    j["geometryMode"] = key.geometryMode;
}

namespace {

// An integer member read with the range check (json_helpers::integer); 0 when the key is missing.
template <typename T>
T integerMember(const json& j, const char* key) {
    const json* v = json_helpers::member(j, key);
    return v != nullptr ? json_helpers::integer<T>(*v, key) : T(0);
}

} // namespace

void from_json(const json& j, DrawCallKey& key) {
    key = DrawCallKey();
    if (j.contains("textureHashes")) {
        // The old form kept hashes no draw call can have: every slot gets all bits set.
        for (uint64_t& hash : key.tmemHashes) hash = ~0ull;
    } else if (const json* hashes = json_helpers::member(j, "tmemHashes")) {
        if (!hashes->is_array()) json_helpers::throwTypeError(302, "type must be array, but is ", *hashes);
        // Every hash is checked; only the first eight have slots.
        for (size_t i = 0; i < hashes->size(); ++i) {
            const uint64_t hash = json_helpers::integer<uint64_t>((*hashes)[i], "tmemHashes");
            if (i < 8) key.tmemHashes[i] = hash;
        }
    }
    // A single 64-bit combine value is split: the low 32 bits go to combineL and the high 32 to
    // combineH, so 0x0000000100000002 gives combineL 2 and combineH 1.
    if (j.contains("combine")) {
        const uint64_t combine = integerMember<uint64_t>(j, "combine");
        key.combineL = uint32_t(combine);
        key.combineH = uint32_t(combine >> 32);
    } else {
        key.combineL = integerMember<uint32_t>(j, "combineL");
        key.combineH = integerMember<uint32_t>(j, "combineH");
    }
    // Mode words absent from the JSON read as 0 through integerMember.
    key.otherModeL = integerMember<uint32_t>(j, "otherModeL");
    key.otherModeH = integerMember<uint32_t>(j, "otherModeH");
    key.geometryMode = integerMember<uint32_t>(j, "geometryMode");
}

void to_json(json& j, const DrawCallMask& mask) {
    j = json::object();
    j["otherModeL"] = mask.otherModeL;
    j["otherModeH"] = mask.otherModeH;
    j["geometryMode"] = mask.geometryMode;
    j["attribute"] = mask.attribute;
}

void from_json(const json& j, DrawCallMask& mask) {
    mask.otherModeL = integerMember<uint32_t>(j, "otherModeL");
    mask.otherModeH = integerMember<uint32_t>(j, "otherModeH");
    mask.geometryMode = integerMember<uint32_t>(j, "geometryMode");
    mask.attribute = integerMember<uint64_t>(j, "attribute");
}

namespace {

// Whether `hash` is among `slots`, searched from slot 0 up to the first zero.
bool inSlots(const uint64_t (&slots)[8], uint64_t hash) {
    for (uint64_t slot : slots) {
        if (slot == 0) return false;
        if (slot == hash) return true;
    }
    return false;
}

// Every hash of `from`, read up to its first zero, is found in `in`.
bool allFound(const uint64_t (&from)[8], const uint64_t (&in)[8]) {
    for (uint64_t hash : from) {
        if (hash == 0) continue;
        if (!inSlots(in, hash)) return false;
    }
    return true;
}

} // namespace

// Each attribute bit enabled in the mask adds one test, and with no bits set every key matches.
// Texture hashes must be found in both directions, so order does not matter: {A, B} matches {B, A}
// but not {A, B, C}. Mode words compare only masked bits: key otherModeL 0x10, other 0x30 and mask
// 0x0F give (0x30 ^ 0x10) & 0x0F = 0, a match.
bool PresetDrawCall::matches(const DrawCallKey& other) const {
    const uint64_t a = mask.attribute;
    if ((a & DrawCallMask::AttributeTexture) != 0) {
        if (!allFound(key.tmemHashes, other.tmemHashes) || !allFound(other.tmemHashes, key.tmemHashes)) return false;
    }
    if ((a & DrawCallMask::AttributeCombine) != 0) {
        if (other.combineL != key.combineL || other.combineH != key.combineH) return false;
    }
    if ((a & DrawCallMask::AttributeOtherMode) != 0) {
        if (((other.otherModeL ^ key.otherModeL) & mask.otherModeL) != 0) return false;
        if (((other.otherModeH ^ key.otherModeH) & mask.otherModeH) != 0) return false;
    }
    if ((a & DrawCallMask::AttributeGeometryMode) != 0) {
        if (((other.geometryMode ^ key.geometryMode) & mask.geometryMode) != 0) return false;
    }
    return true;
}

bool PresetDrawCall::readJson(const json& j) {
    if (!PresetBase::readJson(j)) return false;
    try {
        // The "filter" form carries the key fields inline together with its own attribute bits,
        // and every mode bit is then compared, as defaultAll gives.
        if (j.contains("filter")) {
            const json& filter = j["filter"];
            key = filter.get<DrawCallKey>();
            mask = DrawCallMask::defaultAll();
            mask.attribute = integerMember<uint64_t>(filter, "enabledAttributes");
        } else {
            // Without a filter, a missing key or mask reads as the default-constructed value.
            key = j.contains("key") ? j["key"].get<DrawCallKey>() : DrawCallKey();
            mask = j.contains("mask") ? j["mask"].get<DrawCallMask>() : DrawCallMask();
        }
    } catch (const json::out_of_range& e) {
        // A number no field can hold drops this preset alone; the rest of the library loads.
        const json* name = j.is_object() ? json_helpers::member(j, "name") : nullptr;
        std::fprintf(stderr, "Draw call preset \"%s\" skipped: %s\n",
                     name != nullptr && name->is_string() ? name->get_ref<const std::string&>().c_str() : "", e.what());
        return false;
    }
    materialPresetName = j.value("materialPresetName", std::string());
    return true;
}

bool PresetDrawCall::writeJson(json& j) const {
    if (!PresetBase::writeJson(j)) return false;
    j["key"] = key;
    j["mask"] = mask;
    j["materialPresetName"] = materialPresetName;
    return true;
}

std::span<const uint32_t> PresetDrawCallLibrary::findMaterialsInCache(const DrawCallKey& key,
                                                                     const PresetMaterialLibrary& materials) {
    // Nothing can match an empty library, and remembering that per key would only grow.
    if (presetMap.empty()) return {};
    // The cache is keyed by this hash alone. The returned span points into the cached vector, so
    // it lasts only until clearCache, which also runs here once MaxCachedKeys keys are held.
    const uint64_t hash = key.hash();
    if (const auto cached = keyMaterials.find(hash); cached != keyMaterials.end()) return cached->second;
    if (keyMaterials.size() >= MaxCachedKeys) clearCache();

    // The entry is created before the search, so a key with no matching preset is cached as an
    // empty list.
    std::vector<uint32_t>& indices = keyMaterials[hash];
    // Presets are visited in name order and each new material goes in front, so the material of
    // the first name comes last and is applied last.
    for (const auto& [name, preset] : presetMap) {
        if (!preset.enabled || !preset.matches(key)) continue;
        const auto material = materials.presetMap.find(preset.materialPresetName);
        if (preset.materialPresetName.empty() || material == materials.presetMap.end()) continue;
        uint32_t index;
        // Each material name gets one slot in materialCache, shared by every key that uses it. For
        // example, presets "a" to material 5 and "b" to material 7 give the list {7, 5}.
        if (const auto known = materialIndexByName.find(preset.materialPresetName); known != materialIndexByName.end()) {
            index = known->second;
        } else {
            index = uint32_t(materialCache.size());
            materialCache.push_back(material->second);
            materialIndexByName.emplace(preset.materialPresetName, index);
        }
        indices.insert(indices.begin(), index);
    }
    return indices;
}

// Drops the material copies together with the per-key lists, since the lists hold indices into
// materialCache.
void PresetDrawCallLibrary::clearCache() {
    materialCache.clear();
    materialIndexByName.clear();
    keyMaterials.clear();
}

// Refreshes the cached copy so that lists already built pick up the edit. A name not yet cached is
// ignored and gets copied fresh when first needed.
void PresetDrawCallLibrary::updateMaterialInCache(const std::string& materialPresetName, const PresetMaterial& material) {
    const auto it = materialIndexByName.find(materialPresetName);
    if (it != materialIndexByName.end()) materialCache[it->second] = material;
}

} // namespace Zentro
