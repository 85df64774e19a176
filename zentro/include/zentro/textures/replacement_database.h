// A texture-replacement pack's database ("zentro.json"): which image replaces which console
// texture, when it loads and how its coordinates shift, and how the pack's files are matched to
// the entries. No lock of its own: its owner serialises every call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace Zentro {

class FileSystem;

inline constexpr const char* ReplacementDatabaseFilename = "zentro.json";
inline constexpr const char* ReplacementLowMipCacheFilename = "zentro-low-mip-cache.bin";
inline constexpr const char* ReplacementPackExtension = ".ztx";
// In order of preference.
inline constexpr std::array<const char*, 2> ReplacementKnownExtensions = {".dds", ".png"};

enum class ReplacementOperation : uint32_t { Preload, Stream, Stall, Auto };
enum class ReplacementShift : uint32_t { None, Half, Auto };
enum class ReplacementAutoPath : uint32_t { Zentro, Rice };

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::Zentro;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = 3;
    uint32_t hashVersion = 5;
};

struct ReplacementHashes {
    std::string zentro; // 16 lowercase hexadecimal digits as written here; empty when unknown
    std::string rice;   // kept and compared as text
};

struct ReplacementTexture {
    std::string path; // pack-relative; empty: found by the automatic path scheme
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
};

struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;
};

// One hash matched to a file of a pack.
struct ReplacementResolvedPath {
    uint32_t directoryIndex = 0;
    uint64_t hash = 0;
    std::string relativePath; // "/" separators
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementOperation declaredOperation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
    ReplacementShift declaredShift = ReplacementShift::Auto;
};

struct ReplacementDatabase {
    ReplacementConfiguration configuration;
    std::vector<ReplacementTexture> textures;
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles;
    // Numeric zentro hash to index in textures; the last entry of a hash wins.
    std::unordered_map<uint64_t, uint32_t> hashToTextureIndex;

    void buildHashMaps();
    // Adds the entry, or overwrites the entry with the same numeric zentro hash; its index.
    uint32_t addReplacement(const ReplacementTexture& texture);
    // A copy of the entry for the hash, or an entry with empty hashes when there is none.
    ReplacementTexture getReplacement(uint64_t hash) const;
    ReplacementTexture getReplacement(const std::string& hash) const;
    // Overwrites the entry filed under the old hash and files it under the new entry's hash.
    void fixReplacement(const std::string& oldHash, const ReplacementTexture& texture);

    // The entry's own value when not auto; else the default overridden by every matching
    // filter in order (the last match wins).
    ReplacementOperation resolveOperation(const std::string& relativePath, ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string& relativePath, ReplacementShift shift) const;
    void resolveOperations(std::unordered_map<uint64_t, ReplacementResolvedPath>& resolvedPathMap) const;
    void resolveShifts(std::unordered_map<uint64_t, ReplacementResolvedPath>& resolvedPathMap) const;
    // Matches the entries to the pack's files and adds one element per resolved hash (the
    // first entry of a hash wins). An explicit path prefers the DDS file beside the named one;
    // a path that is absolute or climbs out of the pack ("..") never resolves. Entries with an
    // explicit path and no file are appended to missingHashes; preload paths are collected.
    void resolvePaths(const FileSystem& fileSystem, uint32_t directoryIndex,
                      std::unordered_map<uint64_t, ReplacementResolvedPath>& resolvedPathMap, bool onlyDDS,
                      std::vector<uint64_t>* missingHashes = nullptr,
                      std::unordered_set<std::string>* preloadPaths = nullptr) const;

    // strtoull base 16: blanks, a sign and "0x" accepted; no digits give 0.
    static uint64_t stringToHash(const std::string& text);
    static std::string hashToString(uint64_t hash);  // "%016lx"
    static std::string hashToString(uint32_t hash);  // "%08x"
    static std::string toLower(std::string text);
    static bool endsWith(const std::string& text, const std::string& suffix);
    static bool isExtensionKnown(const std::string& extension);
    // Removes one trailing ".dds" or ".png", whatever its case.
    static std::string removeKnownExtension(const std::string& path);
};

// Bytes compare exactly; "*" matches any run (including "/"), "?" one byte.
bool replacementWildcardMatch(const std::string& pattern, const std::string& text);

void to_json(nlohmann::json& j, const ReplacementOperation& v);
void from_json(const nlohmann::json& j, ReplacementOperation& v);
void to_json(nlohmann::json& j, const ReplacementShift& v);
void from_json(const nlohmann::json& j, ReplacementShift& v);
void to_json(nlohmann::json& j, const ReplacementAutoPath& v);
void from_json(const nlohmann::json& j, ReplacementAutoPath& v);
void to_json(nlohmann::json& j, const ReplacementConfiguration& v);
void from_json(const nlohmann::json& j, ReplacementConfiguration& v);
void to_json(nlohmann::json& j, const ReplacementHashes& v);
void from_json(const nlohmann::json& j, ReplacementHashes& v);
void to_json(nlohmann::json& j, const ReplacementTexture& v);
void from_json(const nlohmann::json& j, ReplacementTexture& v);
void to_json(nlohmann::json& j, const ReplacementOperationFilter& v);
void from_json(const nlohmann::json& j, ReplacementOperationFilter& v);
void to_json(nlohmann::json& j, const ReplacementShiftFilter& v);
void from_json(const nlohmann::json& j, ReplacementShiftFilter& v);
// Reading raises the JSON library's type errors; members read before an error stay assigned.
void to_json(nlohmann::json& j, const ReplacementDatabase& v);
void from_json(const nlohmann::json& j, ReplacementDatabase& v);

} // namespace Zentro
