// The in-memory side of texture packs: which packs are open, which TMEM hash each pack resolves
// to which of its files, which files are resident as GPU textures with their reference counts,
// and the byte pool whose released textures are evicted least recently released first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zentro/config/filesystem.h"
#include "zentro/textures/replacement_database.h"
#include "zentro/textures/texture.h"

namespace Zentro {

// One pack: a zip archive (rooted at `zipBasePath` inside it) or a folder.
struct ReplacementDirectory {
    std::filesystem::path path;
    std::string zipBasePath;
};

// A replacement the texture map is to apply to a hash once the pass's GPU work is done.
struct ReplacementMapAddition {
    uint64_t hash = 0;
    Texture* texture = nullptr;
    ReplacementShift shift = ReplacementShift::None;
    bool referenced = false; // the texture map takes a reference on it
};

// Every member is guarded by the texture cache's map mutex, except where a member says otherwise.
struct ReplacementMap {
    struct MapEntry {
        uint32_t directoryIndex = 0;
        std::string relativePath;
        std::unique_ptr<Texture> texture;
        uint32_t references = 0;
        std::list<Texture*>::iterator releasedIterator;
        bool released = false; // in `releasedTextures`
    };

    ReplacementMap();
    // Destroys every resident replacement and every low-mip substitute.
    ~ReplacementMap();
    ReplacementMap(const ReplacementMap&) = delete;
    ReplacementMap& operator=(const ReplacementMap&) = delete;

    // The key of a pack file in `loadedTextures`: XXH3-64 of the pack index (4 bytes, little
    // endian) followed by the path.
    static uint64_t hashFromRelativePath(uint32_t directoryIndex, const std::string& relativePath);
    // The resident texture of a pack file, or null. The upload thread, the only one that adds or
    // evicts between pack loads, calls it without the map mutex.
    Texture* getFromRelativePath(uint32_t directoryIndex, const std::string& relativePath) const;
    // Ownership passes to the map. An evictable texture starts released (no reference) and is
    // counted in `cachedBytes`; a preloaded one is never evicted. A file already resident keeps
    // its texture (slots may point at it) and the newcomer is destroyed. Returns the resident one.
    Texture* addLoadedTexture(Texture* texture, uint32_t directoryIndex, const std::string& relativePath, bool evictable);
    // Reference counting of evictable textures; a texture that is not evictable (preloaded, a
    // substitute) is not counted and these do nothing for it.
    void incrementReference(Texture* texture);
    void decrementReference(Texture* texture);
    // While `cachedBytes` is above `maxBytes`, drops released textures, the longest released
    // first, into `evicted` (destroyed once no frame can use them); their files may be requested
    // again. Referenced, preloaded and substitute textures stay, even above the limit.
    void evict(std::vector<std::unique_ptr<Texture>>& evicted);
    // Unloads every pack: resident textures and substitutes go to `evicted`.
    void clear(std::vector<std::unique_ptr<Texture>>& evicted);
    // Writes `database` as indented JSON; false with "JSON writing error: %s\n" on a conversion
    // error, or when the stream fails.
    bool saveDatabase(std::ostream& stream) const;
    // Whether any loaded pack resolves the hash.
    bool resolves(uint64_t hash) const;

    std::unordered_map<uint64_t, MapEntry> loadedTextures;
    std::unordered_map<const Texture*, uint64_t> textureEntries; // evictable texture to its key
    std::list<Texture*> releasedTextures;                        // most recently released first
    std::vector<uint32_t> hashVersions;                          // ascending, each at most 5
    std::unordered_map<std::string, LowMipCacheTexture> lowMipCacheTextures;
    // Per pack, in the order given. Replaced only by pack loading, after the stream threads are
    // drained and while no upload pass runs; stream threads read `fileSystems` without a lock.
    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    std::vector<std::unordered_map<uint64_t, ReplacementResolvedPath>> resolvedPathMaps;
    std::vector<uint32_t> directoryHashVersions;
    std::vector<std::unordered_set<std::string>> streamedPaths; // requested: queued, loading or resident
    std::vector<std::multimap<std::string, ReplacementResolvedPath>> pendingStreams;
    std::vector<ReplacementDirectory> directories;
    uint64_t usedBytes = 0;
    uint64_t cachedBytes = 0;
    uint64_t maxBytes = 0;
    // The single folder pack's database; editable and savable only while `singleDirectory`.
    ReplacementDatabase database;
    bool singleDirectory = false;
};

} // namespace Zentro
