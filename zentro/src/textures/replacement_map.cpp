// Resident replacement textures: their keys, reference counts and the pool's eviction.
#include "zentro/textures/replacement_map.h"

#include <cstdio>
#include <ostream>

#include <xxhash.h>

namespace Zentro {

ReplacementMap::ReplacementMap() = default;

ReplacementMap::~ReplacementMap() = default;

// The key is the directory index as four little-endian bytes, followed by the path bytes, hashed
// with XXH3. The same path in two directories gives two keys; directory 1 starts with 01 00 00 00.
uint64_t ReplacementMap::hashFromRelativePath(uint32_t directoryIndex, const std::string& relativePath) {
    std::vector<uint8_t> key(4 + relativePath.size());
    key[0] = uint8_t(directoryIndex);
    key[1] = uint8_t(directoryIndex >> 8);
    key[2] = uint8_t(directoryIndex >> 16);
    key[3] = uint8_t(directoryIndex >> 24);
    std::copy(relativePath.begin(), relativePath.end(), key.begin() + 4);
    return XXH3_64bits(key.data(), key.size());
}

// Returns null for a file that is not loaded. The map keeps ownership of the texture.
Texture* ReplacementMap::getFromRelativePath(uint32_t directoryIndex, const std::string& relativePath) const {
    const auto it = loadedTextures.find(hashFromRelativePath(directoryIndex, relativePath));
    return it != loadedTextures.end() ? it->second.texture.get() : nullptr;
}

Texture* ReplacementMap::addLoadedTexture(Texture* texture, uint32_t directoryIndex, const std::string& relativePath,
                                          bool evictable) {
    const uint64_t key = hashFromRelativePath(directoryIndex, relativePath);
    MapEntry& entry = loadedTextures[key];
    // A file loaded twice (a stream result racing a synchronous load) keeps one texture: the
    // one slots may already point at. The newcomer is dropped.
    if (entry.texture != nullptr) {
        if (entry.texture.get() != texture) {
            delete texture;
        }
        return entry.texture.get();
    }
    entry.directoryIndex = directoryIndex;
    entry.relativePath = relativePath;
    entry.texture.reset(texture);
    // An evictable texture starts unreferenced at the front of the released list and counts in
    // cachedBytes. Other textures get no entry in textureEntries, so reference counting ignores
    // them and evict never removes them.
    if (evictable) {
        releasedTextures.push_front(texture);
        entry.releasedIterator = releasedTextures.begin();
        entry.released = true;
        textureEntries[texture] = key;
        cachedBytes += texture->memorySize;
    }
    return texture;
}

// The first reference takes the texture off the released list and adds its size to usedBytes. A
// texture without an entry in textureEntries is ignored.
void ReplacementMap::incrementReference(Texture* texture) {
    const auto found = textureEntries.find(texture);
    if (found == textureEntries.end()) {
        return;
    }
    MapEntry& entry = loadedTextures.at(found->second);
    if (entry.references == 0) {
        if (entry.released) {
            releasedTextures.erase(entry.releasedIterator);
            entry.released = false;
        }
        usedBytes += texture->memorySize;
    }
    entry.references++;
}

// A decrement at zero is ignored. The last decrement puts the texture at the front of the released
// list, so the back holds the texture released longest ago.
void ReplacementMap::decrementReference(Texture* texture) {
    const auto found = textureEntries.find(texture);
    if (found == textureEntries.end()) {
        return;
    }
    MapEntry& entry = loadedTextures.at(found->second);
    if (entry.references == 0) {
        return;
    }
    entry.references--;
    if (entry.references == 0) {
        releasedTextures.push_front(texture);
        entry.releasedIterator = releasedTextures.begin();
        entry.released = true;
        usedBytes -= texture->memorySize;
    }
}

// Evicts from the back of the released list, least recently released first, until cachedBytes is
// within maxBytes or nothing released is left. Referenced textures are never taken. Textures are
// handed back in evicted rather than destroyed here, so the caller chooses when to free them.
void ReplacementMap::evict(std::vector<std::unique_ptr<Texture>>& evicted) {
    if (maxBytes >= cachedBytes) {
        return;
    }
    while (!releasedTextures.empty() && cachedBytes > maxBytes) {
        Texture* texture = releasedTextures.back();
        releasedTextures.pop_back();
        const auto found = textureEntries.find(texture);
        const uint64_t key = found->second;
        textureEntries.erase(found);
        auto entry = loadedTextures.find(key);
        // The path stops being recorded as streamed for its directory.
        if (entry->second.directoryIndex < streamedPaths.size()) {
            streamedPaths[entry->second.directoryIndex].erase(entry->second.relativePath);
        }
        cachedBytes -= texture->memorySize;
        evicted.push_back(std::move(entry->second.texture));
        loadedTextures.erase(entry);
    }
}

// Every texture, evictable or not, and every low-mip texture is moved into evicted; the
// bookkeeping and byte counts start over.
void ReplacementMap::clear(std::vector<std::unique_ptr<Texture>>& evicted) {
    for (auto& [key, entry] : loadedTextures) {
        evicted.push_back(std::move(entry.texture));
    }
    for (auto& [path, lowMip] : lowMipCacheTextures) {
        evicted.push_back(std::move(lowMip.texture));
    }
    loadedTextures.clear();
    textureEntries.clear();
    releasedTextures.clear();
    lowMipCacheTextures.clear();
    directories.clear();
    hashVersions.clear();
    pendingStreams.clear();
    usedBytes = 0;
    cachedBytes = 0;
    singleDirectory = false;
}

// Writes the database indented by four spaces. A JSON error is printed and gives false; otherwise
// the result follows the stream's bad bit.
bool ReplacementMap::saveDatabase(std::ostream& stream) const {
    try {
        nlohmann::json json;
        to_json(json, database);
        stream << json.dump(4) << std::endl;
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "JSON writing error: %s\n", e.what());
        return false;
    }
    return !stream.bad();
}

// True when any directory's resolved map holds the hash.
bool ReplacementMap::resolves(uint64_t hash) const {
    for (const auto& resolved : resolvedPathMaps) {
        if (resolved.count(hash) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace Zentro
