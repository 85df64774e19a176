// Draw-call presets: draw calls that look like a preset's key (under its mask) get the preset's
// material. The library caches, per key hash, which materials apply.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "zentro/config/preset.h"
#include "zentro/config/preset_library.h"
#include "zentro/config/preset_material.h"

namespace Zentro {

struct DrawCall;
struct DrawData;
class TextureCache;

// The identity of a draw call; its 88-byte image is hashed and compared byte for byte.
struct DrawCallKey {
    uint64_t tmemHashes[8] = {}; // per tile slot; 0: no hash (or a framebuffer tile copy)
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint32_t fill = 0; // always zero

    // Whether a tile that reads a framebuffer tile copy puts the copy's id into its slot: the
    // frame end's matching leaves it 0 (copy ids are made anew each frame), the debugger's
    // "Create draw call mod" keeps it.
    enum class TileCopies { Skipped, Included };

    // The draw call's combiner, other-mode and geometry-mode words and, slot for slot, the TMEM
    // hashes of its first eight tiles (0 for a tile without one, and for one that reads a
    // framebuffer tile copy unless `tileCopies` includes them). The texture cache is not
    // consulted.
    static DrawCallKey fromDrawCall(const DrawCall& call, const DrawData& drawData, const TextureCache* textureCache,
                                    TileCopies tileCopies = TileCopies::Skipped);
    // XXH3 64-bit, seed 0, over the image.
    uint64_t hash() const;
    bool operator==(const DrawCallKey& other) const;
};
static_assert(sizeof(DrawCallKey) == 88);

// Which parts of a key a preset compares.
struct DrawCallMask {
    // Bits of `attribute` that have an effect (the draw attributes of the display-list state).
    static constexpr uint64_t AttributeCombine = 1ull << 7;
    static constexpr uint64_t AttributeTexture = 1ull << 8;
    static constexpr uint64_t AttributeOtherMode = 1ull << 9;
    static constexpr uint64_t AttributeGeometryMode = 1ull << 11;

    uint32_t otherModeL = 0; // only set bits are compared
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint64_t attribute = 0;

    static DrawCallMask defaultAll();
    bool operator==(const DrawCallMask&) const = default;
};

void to_json(nlohmann::json& j, const DrawCallKey& key);
// Also reads the legacy "textureHashes" (every slot all ones) and "combine" (one 64-bit word).
void from_json(const nlohmann::json& j, DrawCallKey& key);
void to_json(nlohmann::json& j, const DrawCallMask& mask);
void from_json(const nlohmann::json& j, DrawCallMask& mask);

class PresetDrawCall : public PresetBase {
public:
    // Does not look at `enabled`; the library does.
    bool matches(const DrawCallKey& key) const;
    // Also reads the legacy form with a "filter" key object (all mode bits compared).
    bool readJson(const nlohmann::json& j) override;
    bool writeJson(nlohmann::json& j) const override;

    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName; // empty: none
};

class PresetDrawCallLibrary : public PresetLibrary<PresetDrawCall> {
public:
    // Most distinct key hashes remembered before the cache starts over, so a long session with
    // ever-new draw calls does not grow it without end.
    static constexpr size_t MaxCachedKeys = 1u << 16;

    // Indices into materialCache of the materials for the key, in the order to apply them
    // (descending preset name, so the first name's material is applied last and wins). The
    // answer is cached by key hash until clearCache; an empty library answers without caching.
    // The span is valid until the next call.
    std::span<const uint32_t> findMaterialsInCache(const DrawCallKey& key, const PresetMaterialLibrary& materials);
    void clearCache();
    // Refreshes the cached copy of a material; nothing when that name is not cached.
    void updateMaterialInCache(const std::string& materialPresetName, const PresetMaterial& material);

    std::vector<PresetMaterial> materialCache;
    std::unordered_map<std::string, uint32_t> materialIndexByName;
    std::unordered_map<uint64_t, std::vector<uint32_t>> keyMaterials;

protected:
    void libraryChanged() override { clearCache(); }
};

} // namespace Zentro
