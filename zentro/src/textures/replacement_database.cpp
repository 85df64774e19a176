/*
 * Keeps a texture pack's replacement database: the replacement textures, each keyed by a hex hash
 * string, the wildcard filters that choose a load operation and a shift, the configuration
 * defaults, and their JSON form. hashToTextureIndex maps each parsed hash to its index in
 * textures. from_json fills it through buildHashMaps, and addReplacement and fixReplacement keep
 * it current, so lookups work only after one of these has run. resolvePaths walks one pack
 * directory and matches each texture to a file, either by its declared path or by the automatic
 * naming scheme. It records the file's resolved operation and shift, where Auto falls back to the
 * filters and then to the configuration default.
 */
#include "zentro/textures/replacement_database.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "zentro/config/filesystem.h"
#include "zentro/config/json_helpers.h"

namespace Zentro {

using json = nlohmann::json;
using json_helpers::EnumTable;

namespace {

// The JSON names of each enum, read and written through EnumTable. As static locals, each table is
// built once, on first use.
const EnumTable<ReplacementOperation, 4>& operationTable() {
    static const EnumTable<ReplacementOperation, 4> table{{"preload", "stream", "stall", "auto"}};
    return table;
}
const EnumTable<ReplacementShift, 3>& shiftTable() {
    static const EnumTable<ReplacementShift, 3> table{{"none", "half", "auto"}};
    return table;
}
const EnumTable<ReplacementAutoPath, 2>& autoPathTable() {
    static const EnumTable<ReplacementAutoPath, 2> table{{"zentro", "rice"}};
    return table;
}

// A missing key gives the fallback. A present key whose value has the wrong type throws from
// get<T>() rather than falling back.
template <typename T>
void readMember(const json& j, const char* key, T& field, const T& fallback) {
    const json* v = json_helpers::member(j, key);
    field = v != nullptr ? v->get<T>() : fallback;
}

// A version number, range-checked (json_helpers::integer): one the field cannot hold refuses the
// database, naming the field, instead of wrapping into some other version.
uint32_t readVersion(const json& j, const char* key) {
    const json* v = json_helpers::member(j, key);
    return v != nullptr ? json_helpers::integer<uint32_t>(*v, key) : 1u;
}

// Turns backslashes into forward slashes so that database paths and wildcards compare with the
// file system's paths; "tex\\a.png" becomes "tex/a.png".
std::string slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values,
// which it does not accept.
void lowerInPlace(std::string& text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
}

// The extension of a path's last component: from its last '.', not counting a leading one.
std::string_view extensionOf(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    // "a.b.png" gives ".png", while ".png" alone gives nothing because its only dot leads the
    // name.
    if (dot == std::string_view::npos || dot == 0) return {};
    return fileName.substr(dot);
}

// Either kind of slash ends a directory; a path with neither is its own file name.
std::string_view fileNameOf(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The sizes are checked first so the loop can index both strings. Case is folded per byte with
// std::tolower.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Pack names never leave their pack: an absolute path or one with a ".." step is refused.
bool leavesPack(std::string_view path) {
    if (!path.empty() && path.front() == '/') return true;
    size_t start = 0;
    // The loop runs while start <= size so that the piece after the last slash is tested too;
    // "a/../b" splits into "a", "..", "b". After the last piece start passes the size, which ends
    // the loop.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// A case-sensitive match where '*' takes any run of characters, even an empty one, and '?' takes
// exactly one. On a mismatch after a star, the star's run grows by one character and matching
// resumes just past it. For "*.png" against "a.png": '.' fails on 'a', the star takes "a", and the
// rest matches. Stars left at the pattern's end match nothing, and an empty pattern matches only
// empty text.
bool replacementWildcardMatch(const std::string& pattern, const std::string& text) {
    size_t i = 0, j = 0, mark = 0;
    size_t star = std::string::npos;
    while (j < text.size()) {
        if (i < pattern.size() && (pattern[i] == '?' || pattern[i] == text[j])) {
            ++i;
            ++j;
        } else if (i < pattern.size() && pattern[i] == '*') {
            star = i;
            mark = j;
            ++i;
        } else if (star != std::string::npos) {
            i = star + 1;
            j = ++mark;
        } else {
            return false;
        }
    }
    while (i < pattern.size() && pattern[i] == '*') ++i;
    return i == pattern.size();
}

// Textures with an empty zentro hash get no entry. When two textures parse to the same hash, the
// later index wins.
void ReplacementDatabase::buildHashMaps() {
    hashToTextureIndex.clear();
    for (uint32_t i = 0; i < textures.size(); ++i) {
        if (!textures[i].hashes.zentro.empty()) {
            hashToTextureIndex[stringToHash(textures[i].hashes.zentro)] = i;
        }
    }
}

// A texture whose parsed hash is already present replaces that entry in place and keeps its index.
// Otherwise it is appended with the next index.
uint32_t ReplacementDatabase::addReplacement(const ReplacementTexture& texture) {
    const uint64_t hash = stringToHash(texture.hashes.zentro);
    const auto it = hashToTextureIndex.find(hash);
    if (it != hashToTextureIndex.end()) {
        textures[it->second] = texture;
        return it->second;
    }
    const uint32_t index = uint32_t(textures.size());
    hashToTextureIndex[hash] = index;
    textures.push_back(texture);
    return index;
}

// Returns a copy, or a default-constructed texture when the hash is unknown.
ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    const auto it = hashToTextureIndex.find(hash);
    return it != hashToTextureIndex.end() ? textures[it->second] : ReplacementTexture();
}

ReplacementTexture ReplacementDatabase::getReplacement(const std::string& hash) const {
    return getReplacement(stringToHash(hash));
}

// Replaces the texture found under oldHash and moves its index to the key of the new texture's
// hash. An unknown oldHash changes nothing.
void ReplacementDatabase::fixReplacement(const std::string& oldHash, const ReplacementTexture& texture) {
    const auto it = hashToTextureIndex.find(stringToHash(oldHash));
    if (it == hashToTextureIndex.end()) return;
    const uint32_t index = it->second;
    textures[index] = texture;
    hashToTextureIndex.erase(it);
    hashToTextureIndex[stringToHash(texture.hashes.zentro)] = index;
}

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string& relativePath,
                                                           ReplacementOperation operation) const {
    if (operation != ReplacementOperation::Auto) return operation;
    ReplacementOperation result = configuration.defaultOperation;
    for (const ReplacementOperationFilter& filter : operationFilters) {
        if (replacementWildcardMatch(filter.wildcard, relativePath)) result = filter.operation;
    }
    return result;
}

// The same rule as resolveOperation, for the shift: an explicit shift stands, and for Auto the
// last matching filter overrides the default.
ReplacementShift ReplacementDatabase::resolveShift(const std::string& relativePath, ReplacementShift shift) const {
    if (shift != ReplacementShift::Auto) return shift;
    ReplacementShift result = configuration.defaultShift;
    for (const ReplacementShiftFilter& filter : shiftFilters) {
        if (replacementWildcardMatch(filter.wildcard, relativePath)) result = filter.shift;
    }
    return result;
}

// Works from each entry's declared operation, so entries that were resolved earlier follow changed
// filters or defaults without a new path walk.
void ReplacementDatabase::resolveOperations(std::unordered_map<uint64_t, ReplacementResolvedPath>& resolvedPathMap) const {
    for (auto& [hash, resolved] : resolvedPathMap) {
        resolved.operation = resolveOperation(resolved.relativePath, resolved.declaredOperation);
    }
}

void ReplacementDatabase::resolveShifts(std::unordered_map<uint64_t, ReplacementResolvedPath>& resolvedPathMap) const {
    for (auto& [hash, resolved] : resolvedPathMap) {
        resolved.shift = resolveShift(resolved.relativePath, resolved.declaredShift);
    }
}

void ReplacementDatabase::resolvePaths(const FileSystem& fileSystem, uint32_t directoryIndex,
                                       std::unordered_map<uint64_t, ReplacementResolvedPath>& resolvedPathMap,
                                       bool onlyDDS, std::vector<uint64_t>* missingHashes,
                                       std::unordered_set<std::string>* preloadPaths) const {
    // Index the pack's image files by the key of the automatic naming scheme.
    std::unordered_map<std::string, std::string> autoPathMap;
    // Reserves room for every texture, since each may add one entry to each map.
    autoPathMap.reserve(textures.size());
    resolvedPathMap.reserve(resolvedPathMap.size() + textures.size());
    std::string key;
    for (FileSystemIterator it = fileSystem.begin(), end = fileSystem.end(); it != end; ++it) {
        const std::string& relativePath = *it;
        const std::string_view fileName = fileNameOf(relativePath);
        const std::string_view extension = extensionOf(fileName);
        if (!equalsIgnoringCase(extension, ".dds") && !equalsIgnoringCase(extension, ".png")) continue;
        // For the zentro scheme, the key is the name up to its first dot; "00ab.png" keys "00ab"
        // and "x.y.dds" keys "x".
        if (configuration.autoPath == ReplacementAutoPath::Zentro) {
            const size_t dot = fileName.find('.');
            if (dot == std::string_view::npos) continue;
            key.assign(fileName.substr(0, dot));
        } else if (configuration.autoPath == ReplacementAutoPath::Rice) {
            // For the rice scheme, the key lies between the first '#' and the last '_', which must
            // come after it; "N#12AB#0_all.png" keys "12AB#0".
            const size_t hashMark = fileName.find('#');
            const size_t underscore = fileName.rfind('_');
            if (hashMark == std::string_view::npos || underscore == std::string_view::npos || underscore <= hashMark) continue;
            key.assign(fileName.substr(hashMark + 1, underscore - hashMark - 1));
        } else {
            continue;
        }
        lowerInPlace(key);
        // Keys are stored lower case. When two files give the same key, the one iterated later
        // replaces the earlier.
        autoPathMap.insert_or_assign(key, slashes(relativePath));
    }

    // The first registration of a hash is kept, including one that an earlier call left in
    // resolvedPathMap. An entry that resolves to Preload also records its path in preloadPaths
    // when that set is given.
    const auto registerEntry = [&](const ReplacementTexture& texture, uint64_t hash, const std::string& relativePath) {
        if (resolvedPathMap.count(hash) != 0) return;
        ReplacementResolvedPath& resolved = resolvedPathMap[hash];
        resolved.directoryIndex = directoryIndex;
        resolved.hash = hash;
        resolved.relativePath = relativePath;
        resolved.declaredOperation = texture.operation;
        resolved.declaredShift = texture.shift;
        resolved.operation = resolveOperation(relativePath, texture.operation);
        resolved.shift = resolveShift(relativePath, texture.shift);
        if (resolved.operation == ReplacementOperation::Preload && preloadPaths != nullptr) {
            preloadPaths->insert(relativePath);
        }
    };

    for (const ReplacementTexture& texture : textures) {
        const uint64_t hash = stringToHash(texture.hashes.zentro);
        if (!texture.path.empty()) {
            const std::string path = slashes(texture.path);
            // A path that would leave the pack is reported as missing and never looked up.
            if (leavesPack(path)) {
                if (missingHashes != nullptr) missingHashes->push_back(hash);
                continue;
            }
            // The declared extension is set aside and each known extension is tried in order; the
            // first file that exists ends the search.
            const std::string base = removeKnownExtension(path);
            for (size_t k = 0; k < ReplacementKnownExtensions.size(); ++k) {
                const std::string canonical = fileSystem.makeCanonical(base + ReplacementKnownExtensions[k]);
                if (!canonical.empty() && fileSystem.exists(canonical)) {
                    // With onlyDDS set, a match found at the second extension is not registered,
                    // and the search still stops there.
                    if (!(k == 1 && onlyDDS)) registerEntry(texture, hash, slashes(canonical));
                    break;
                }
                // Once the first two extensions have both failed, the hash is reported missing.
                if (k == 1 && missingHashes != nullptr) missingHashes->push_back(hash);
            }
        } else {
            // A texture without a path is found through the hash that its scheme names; with no
            // scheme it is skipped.
            const std::string* autoKey = nullptr;
            if (configuration.autoPath == ReplacementAutoPath::Rice) {
                autoKey = &texture.hashes.rice;
            } else if (configuration.autoPath == ReplacementAutoPath::Zentro) {
                autoKey = &texture.hashes.zentro;
            }
            if (autoKey == nullptr) continue;
            // Keys are lower case; the entry's text is taken as it stands.
            const auto found = autoPathMap.find(*autoKey);
            if (found != autoPathMap.end()) registerEntry(texture, hash, found->second);
        }
    }
}

// Parses base-16 text and stops at the first character that is not hex. "00FF" gives 255.
uint64_t ReplacementDatabase::stringToHash(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 16); }

// Writes sixteen zero-padded lower-case hex digits; the seventeenth byte holds the terminator. 255
// gives "00000000000000ff".
std::string ReplacementDatabase::hashToString(uint64_t hash) {
    char text[17];
    snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

// The 32-bit form has eight digits, so 255 gives "000000ff".
std::string ReplacementDatabase::hashToString(uint32_t hash) {
    char text[9];
    snprintf(text, sizeof text, "%08" PRIx32, hash);
    return text;
}

std::string ReplacementDatabase::toLower(std::string text) {
    lowerInPlace(text);
    return text;
}

bool ReplacementDatabase::endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The comparison is exact, so callers pass a lower-case extension.
bool ReplacementDatabase::isExtensionKnown(const std::string& extension) {
    return extension == ".dds" || extension == ".png";
}

// Matches in lower case but cuts the caller's text, always four characters. With ".png" among the
// known extensions, "Tex/A.PNG" becomes "Tex/A".
std::string ReplacementDatabase::removeKnownExtension(const std::string& path) {
    const std::string lower = toLower(path);
    for (const char* extension : ReplacementKnownExtensions) {
        if (endsWith(lower, extension)) return path.substr(0, path.size() - 4);
    }
    return path;
}

// nlohmann::json finds these overloads by argument-dependent lookup when it converts the enums.
void to_json(json& j, const ReplacementOperation& v) { operationTable().write(j, v); }
void from_json(const json& j, ReplacementOperation& v) { operationTable().read(j, v); }
void to_json(json& j, const ReplacementShift& v) { shiftTable().write(j, v); }
void from_json(const json& j, ReplacementShift& v) { shiftTable().read(j, v); }
void to_json(json& j, const ReplacementAutoPath& v) { autoPathTable().write(j, v); }
void from_json(const json& j, ReplacementAutoPath& v) { autoPathTable().read(j, v); }

void to_json(json& j, const ReplacementConfiguration& v) {
    j = json::object();
    // Always written as 3, the version whose defaults from_json applies to a missing
    // "defaultShift".
    j["configurationVersion"] = 3u;
    j["autoPath"] = v.autoPath;
    j["defaultOperation"] = v.defaultOperation;
    j["defaultShift"] = v.defaultShift;
    j["hashVersion"] = v.hashVersion;
}

void from_json(const json& j, ReplacementConfiguration& v) {
    // A missing version reads as 1, so an unversioned database gets the older defaults.
    v.configurationVersion = readVersion(j, "configurationVersion");
    // Before version 3 a database without "defaultShift" meant no shift.
    const ReplacementShift shiftDefault = v.configurationVersion <= 2 ? ReplacementShift::None : ReplacementShift::Half;
    // Missing members take defaults: the zentro naming scheme, the Stream operation, and a hash
    // version of 1.
    readMember(j, "autoPath", v.autoPath, ReplacementAutoPath::Zentro);
    readMember(j, "defaultOperation", v.defaultOperation, ReplacementOperation::Stream);
    readMember(j, "defaultShift", v.defaultShift, shiftDefault);
    v.hashVersion = readVersion(j, "hashVersion");
}

void to_json(json& j, const ReplacementHashes& v) {
    j = json::object();
    j["zentro"] = v.zentro;
    j["rice"] = v.rice;
}

void from_json(const json& j, ReplacementHashes& v) {
    // "zentrov1" is the legacy key of the zentro hash; "zentro" wins when both are present.
    readMember(j, "zentrov1", v.zentro, std::string());
    // A present "zentro" key overrides whatever "zentrov1" set.
    if (const json* zentro = json_helpers::member(j, "zentro")) v.zentro = zentro->get<std::string>();
    readMember(j, "rice", v.rice, std::string());
}

void to_json(json& j, const ReplacementTexture& v) {
    j = json::object();
    j["path"] = v.path;
    j["hashes"] = v.hashes;
    // Auto is left out of the JSON; from_json reads a missing member back as Auto, so saving and
    // loading keeps it.
    if (v.operation != ReplacementOperation::Auto) j["operation"] = v.operation;
    if (v.shift != ReplacementShift::Auto) j["shift"] = v.shift;
}

void from_json(const json& j, ReplacementTexture& v) {
    // A missing operation or shift reads as Auto and is settled later by the filters.
    readMember(j, "path", v.path, std::string());
    readMember(j, "hashes", v.hashes, ReplacementHashes());
    readMember(j, "operation", v.operation, ReplacementOperation::Auto);
    readMember(j, "shift", v.shift, ReplacementShift::Auto);
}

void to_json(json& j, const ReplacementOperationFilter& v) {
    j = json::object();
    j["wildcard"] = v.wildcard;
    j["operation"] = v.operation;
}

void from_json(const json& j, ReplacementOperationFilter& v) {
    readMember(j, "wildcard", v.wildcard, std::string());
    // The wildcard is normalized like the paths it is matched against. A missing operation reads
    // as Stream.
    v.wildcard = slashes(v.wildcard);
    readMember(j, "operation", v.operation, ReplacementOperation::Stream);
}

void to_json(json& j, const ReplacementShiftFilter& v) {
    j = json::object();
    j["wildcard"] = v.wildcard;
    j["shift"] = v.shift;
}

void from_json(const json& j, ReplacementShiftFilter& v) {
    readMember(j, "wildcard", v.wildcard, std::string());
    // A missing shift reads as Half.
    v.wildcard = slashes(v.wildcard);
    readMember(j, "shift", v.shift, ReplacementShift::Half);
}

void to_json(json& j, const ReplacementDatabase& v) {
    j = json::object();
    j["configuration"] = v.configuration;
    j["textures"] = json::array();
    for (const ReplacementTexture& texture : v.textures) j["textures"].push_back(texture);
    j["operationFilters"] = json::array();
    // The filters keep their order, which decides the result because the last matching filter
    // wins.
    for (const ReplacementOperationFilter& filter : v.operationFilters) j["operationFilters"].push_back(filter);
    j["shiftFilters"] = json::array();
    for (const ReplacementShiftFilter& filter : v.shiftFilters) j["shiftFilters"].push_back(filter);
    j["extraFiles"] = v.extraFiles;
}

void from_json(const json& j, ReplacementDatabase& v) {
    // Anything other than an object is refused with a JSON type error before any member is read.
    if (!j.is_object()) json_helpers::throwTypeError(306, "cannot use value() with ", j);
    readMember(j, "configuration", v.configuration, ReplacementConfiguration());
    readMember(j, "textures", v.textures, {});
    readMember(j, "operationFilters", v.operationFilters, {});
    readMember(j, "shiftFilters", v.shiftFilters, {});
    readMember(j, "extraFiles", v.extraFiles, {});
    // The hash index is rebuilt from the textures that were just read, since lookups go only
    // through it.
    v.buildHashMaps();
    // The version read above has already chosen the defaults; after that the database counts as
    // version 3, which to_json writes in any case.
    v.configuration.configurationVersion = 3;
}

} // namespace Zentro
