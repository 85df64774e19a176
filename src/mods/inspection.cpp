// Package inspection: the gate every downloaded package passes before it is stored or staged.
#include "inspection_private.h"

#include <unordered_set>

#include "mivora/mod_manifest.h"
#include "ziparchive/package_limits.h"

namespace quorix::mods {

using detail::fail;

namespace detail {

namespace {

// Archive limits: at most 16384 entries, counted both by the zip layer and again after opening,
// and entry names of at most 240 bytes. The per-entry, total and JSON sizes come from the zip
// layer's package limits.
constexpr uint64_t kMaxEntries = 16384;
constexpr size_t kMaxNameBytes = 240;
constexpr uint64_t kMaxEntryBytes = zip::kMaxPackageEntryBytes;
constexpr uint64_t kMaxTotalBytes = zip::kMaxPackageBytes;
constexpr uint64_t kMaxJsonEntryBytes = zip::kMaxPackageJsonBytes;
// Read limits for "mod_syms.bin" (16 MiB) and "mod_binary.bin" (32 MiB). The text limits below are
// byte lengths: names and authors 160, descriptions 32768. The list caps are 256 items for
// conflict lists, 128 setting options and 128 per dependency list.
constexpr uint64_t kMaxSymbolBytes = 16777216;
constexpr uint64_t kMaxBinaryBytes = 33554432;
constexpr size_t kMaxShortText = 160;
constexpr size_t kMaxDescription = 32768;
constexpr size_t kMaxListed = 256;
constexpr size_t kMaxOptions = 128;
constexpr size_t kMaxDependencies = 128;

void check_entry_name(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameBytes || name.front() == '/' ||
        name.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos) {
        fail("Package contains an unsafe filename.");
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            fail("Package filename contains control characters.");
        }
    }
    // Splits on '/' and refuses any "." or ".." part: "a/../b" fails at its second part, while
    // "a//b" and "dir/" only give empty parts and pass. Since `start` may reach the size, the part
    // after a trailing slash is checked too.
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part(name.data() + start, end - start);
        if (part == "." || part == "..") {
            fail("Package paths must stay inside the archive.");
        }
        start = end + 1;
    }
}

} // namespace

PackageArchive::PackageArchive(std::span<const std::byte> bytes) {
    // The size is checked before the zip layer sees the bytes.
    if (bytes.size() > kPackageLimit) {
        fail("Package exceeds the 256 MiB import limit.");
    }
    std::string error;
    zip::Limits limits;
    limits.max_entries = kMaxEntries;
    zip::OpenResult result = zip::OpenResult::Opened;
    auto archive = zip::Archive::open_memory(bytes, error, limits, &result);
    check(std::move(archive), result);
}

PackageArchive::PackageArchive(const std::filesystem::path& file) {
    if (std::filesystem::file_size(file) > kPackageLimit) {
        fail("Package exceeds the 256 MiB import limit.");
    }
    std::string error;
    zip::Limits limits;
    limits.max_entries = kMaxEntries;
    zip::OpenResult result = zip::OpenResult::Opened;
    auto archive = zip::Archive::open_file(file, error, limits, &result);
    // Only the file constructor can fail to open. That case names the file; every other result
    // goes to check.
    if (result == zip::OpenResult::CannotOpen) {
        fail("Could not read " + file.filename().string());
    }
    check(std::move(archive), result);
}

void PackageArchive::check(std::unique_ptr<zip::Archive> archive, zip::OpenResult result) {
    archive_ = std::move(archive);
    if (!archive_) {
        // fail throws, so the cases do not fall through.
        switch (result) {
            // The zip layer refuses an oversized directory before reading its records.
            case zip::OpenResult::TooManyEntries: fail("Package contains too many files or is empty.");
            // The end record was found, but a record of the directory it points to cannot be read.
            case zip::OpenResult::DamagedDirectory: fail("Invalid package directory.");
            default: fail("This is not a readable ZIP package.");
        }
    }
    const auto& all = archive_->entries();
    // The count is rechecked here, and an archive without entries is refused too.
    if (all.empty() || all.size() > kMaxEntries) {
        fail("Package contains too many files or is empty.");
    }
    std::unordered_set<std::string> seen;
    uint64_t total = 0;
    for (const zip::Entry& entry : all) {
        check_entry_name(entry.name);
        // Names are compared after lower(), so two names that lower() maps to the same text count
        // as duplicates.
        if (!seen.insert(lower(entry.name)).second) {
            fail("Package contains duplicate filenames.");
        }
        // A link is refused when the Unix file type in the top 16 bits of the external attributes
        // is the link type 0xA000. It is also refused when the entry reports itself as one.
        if (((entry.external_attributes >> 16) & 0xF000) == 0xA000 || entry.is_symlink()) {
            fail("Symbolic links are not supported in mods.");
        }
        // Sizes are those the directory declares; the entry and the running total are checked
        // after every addition.
        total += entry.uncompressed_size;
        if (entry.uncompressed_size > kMaxEntryBytes || total > kMaxTotalBytes) {
            fail("Package expands beyond the supported memory limit.");
        }
        // Names are kept in directory order for the scan for native payloads.
        entries.push_back(entry.name);
    }
}

PackageArchive::~PackageArchive() = default;

// Builds the entry list in the form the loader's code-file check takes. Trailing slashes are
// stripped, and the flag is true only for an entry that is neither a directory nor a link.
std::vector<mivora::mods::PackageEntry> PackageArchive::package_entries() const {
    std::vector<mivora::mods::PackageEntry> all;
    for (const zip::Entry& entry : archive_->entries()) {
        std::string name = entry.name;
        while (!name.empty() && name.back() == '/') name.pop_back();
        all.push_back({std::move(name), !entry.is_directory() && !entry.is_symlink()});
    }
    return all;
}

// A directory entry is not the file of its name: the loader does not read it, so neither does
// inspection.
bool PackageArchive::has(const std::string& name) const {
    const zip::Entry* entry = archive_->find(name);
    return entry != nullptr && !entry->is_directory();
}

std::vector<std::byte> PackageArchive::read(const std::string& name, uint64_t limit) const {
    const zip::Entry* entry = archive_->find(name);
    // The declared size is checked first, and extract is bounded by the same limit.
    if (entry == nullptr || entry->is_directory() || entry->uncompressed_size > limit) {
        fail("Missing or oversized file: " + name);
    }
    // Packages use stored and deflated entries only.
    if (entry->method != uint16_t(zip::Method::Stored) && entry->method != uint16_t(zip::Method::Deflate)) {
        fail("Damaged package file: " + name);
    }
    std::vector<char> out;
    std::string error;
    if (!archive_->extract(*entry, out, error, limit)) {
        fail("Damaged package file: " + name);
    }
    std::vector<std::byte> bytes(out.size());
    // An empty entry (an empty "mod.json", an empty package in a bundle) leaves both buffers
    // without storage: memcpy must not see their null pointers, even for no bytes.
    if (!out.empty()) {
        std::memcpy(bytes.data(), out.data(), out.size());
    }
    return bytes;
}

// Reads at most the JSON entry limit and accepts only an object. An array, a string or bad text is
// refused with the entry's name.
Json PackageArchive::json(const std::string& name) const {
    const auto bytes = read(name, kMaxJsonEntryBytes);
    auto value = parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!value || !value->is_object()) {
        fail("Invalid JSON object: " + name);
    }
    return std::move(*value);
}

} // namespace detail

namespace {

bool short_string(const Json& value, size_t limit) { return value.is_string() && value.get_ref<const std::string&>().size() <= limit; }

// An absent key passes. A present one must be an array of at most 256 strings of at most 160 bytes
// each. Both keys it checks give the conflict texts.
void check_string_list(const Json& metadata, const char* key) {
    if (!metadata.contains(key)) {
        return;
    }
    const Json& list = metadata[key];
    if (!list.is_array() || list.size() > detail::kMaxListed) {
        fail("Invalid conflict declaration.");
    }
    for (const Json& item : list) {
        if (!short_string(item, detail::kMaxShortText)) {
            fail("Invalid conflict name.");
        }
    }
}

void check_dependencies(const Json& manifest, const char* key) {
    if (!manifest.contains(key)) {
        return;
    }
    const Json& list = manifest[key];
    if (!list.is_array() || list.size() > detail::kMaxDependencies) {
        fail("Invalid dependency list.");
    }
    for (const Json& item : list) {
        if (!item.is_string()) {
            fail(std::string("mod.json: \"") + key + "\" must be a list of texts");
        }
        const std::string text = item.get<std::string>();
        // Each dependency is "id" or "id:version", split at the first colon. "core_lib:1.2.0"
        // checks "core_lib" as a mod id and "1.2.0" as a version. "core_lib" alone has no colon,
        // so the whole text is the id and no version is checked. ":1.0.0" has an empty id and
        // fails.
        const size_t colon = text.find(':');
        if (!valid_mod_id(text.substr(0, colon))) {
            fail("Invalid dependency ID.");
        }
        if (colon != std::string::npos) {
            detail::semver(text.substr(colon + 1));
        }
    }
}

Json generated_texture_manifest(const std::string& hash) {
    // The id is "texture_" followed by the first 16 hex digits of the hash, and the name uses the
    // first 8, so the same pack bytes give the same id. The fields are those
    // check_manifest_identity asks for.
    return Json{{"id", "texture_" + hash.substr(0, 16)},
                {"version", "1.0.0"},
                {"display_name", "Texture pack " + hash.substr(0, 8)},
                {"game_id", "quorix"},
                {"authors", Json::array({"Unknown author"})},
                {"minimum_mivora_version", "1.0.1"},
                {"description", "Zentro replacement texture pack."}};
}

// What a key of mod.json must hold, for the texts naming it.
std::string expected_type(const std::string& key) {
    // Used only in the texts for a field of the wrong type; any key not named here is described as
    // a string.
    if (key == "authors" || key == "dependencies" || key == "optional_dependencies") return "a list of texts";
    if (key == "enabled_by_default") return "true or false";
    if (key == "native_libraries" || key == "config_schema") return "an object";
    if (key == "options") return "a list";
    return "a string";
}

// The loader's own reading of mod.json, so that what the library accepts the loader opens.
// Missing keys and wrong types are refused at once with a text naming the key; what the
// loader refuses about values is returned, to be refused after inspection's own (more
// specific) checks.
std::string read_as_loader(std::string_view bytes) {
    using mivora::mods::ModOpenError;
    mivora::mods::ModManifest parsed;
    std::string param;
    const std::vector<char> text(bytes.begin(), bytes.end());
    const ModOpenError error = mivora::mods::parse_manifest(parsed, text, param);
    // Parse and schema errors, missing fields and wrong field types throw at once. Setting errors
    // and every other code come back as text, thrown by check_manifest_settings after inspection's
    // own checks. Good gives an empty text, which callers read as no refusal.
    switch (error) {
        case ModOpenError::Good: return "";
        case ModOpenError::FailedToParseManifest:
        case ModOpenError::InvalidManifestSchema: fail("Invalid JSON object: mod.json");
        case ModOpenError::MissingManifestField: fail("mod.json: \"" + param + "\" is missing");
        case ModOpenError::IncorrectManifestFieldType: fail("mod.json: \"" + param + "\" must be " + expected_type(param));
        case ModOpenError::MissingConfigSchemaField: return "mod.json: a setting is missing \"" + param + "\"";
        case ModOpenError::IncorrectConfigSchemaType: return "mod.json: a setting's \"" + param + "\" has the wrong type";
        default: return mivora::mods::error_to_string(error) + (param.empty() ? "" : ": " + param);
    }
}

std::string read_as_loader(const std::vector<std::byte>& bytes) {
    return read_as_loader(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The manifest's identity and texts: id, version, game, name, authors, minimum version,
// descriptions and native libraries.
void check_manifest_identity(const Json& manifest) {
    const std::string id = manifest.at("id").get<std::string>();
    const std::string version = manifest.at("version").get<std::string>();
    if (!valid_mod_id(id)) {
        fail("Mod ID must use lowercase letters, numbers or underscores, starting with a letter or underscore.");
    }
    detail::semver(version);
    // A missing "game_id" reads as null and is refused as another game's mod.
    if (manifest.value("game_id", Json()) != Json("quorix")) {
        fail("This mod is for another game.");
    }
    if (!manifest.contains("display_name") || !short_string(manifest["display_name"], detail::kMaxShortText)) {
        fail("Invalid mod name.");
    }
    if (!manifest.contains("authors") || !manifest["authors"].is_array()) {
        fail("Mod authors are missing.");
    }
    for (const Json& author : manifest["authors"]) {
        if (!short_string(author, detail::kMaxShortText)) {
            fail("Invalid author name.");
        }
    }
    detail::semver(manifest.at("minimum_mivora_version").get<std::string>());
    for (const char* key : {"description", "short_description"}) {
        if (manifest.contains(key) && !short_string(manifest[key], detail::kMaxDescription)) {
            fail("Invalid mod description.");
        }
    }
    if (manifest.contains("native_libraries")) {
        const Json& natives = manifest["native_libraries"];
        // Only null, an empty object or an empty array pass; any listed library is refused.
        if (!(natives.is_null() || ((natives.is_object() || natives.is_array()) && natives.empty()))) {
            fail("Native libraries are not accepted by this build.");
        }
    }
}

// The product metadata ("quorix.json"); sets `kind` to its category when it names one.
void check_metadata(const Json& metadata, std::string& kind) {
    // "schema" must be exactly 1; a missing one reads as 0 and fails. "api" may be absent,
    // counting as 1, but must be a number not above 1: 0 passes and 1.5 fails.
    if (metadata.value("schema", Json(0)) != Json(1)) {
        fail("Unsupported Quorix metadata version.");
    }
    const Json api = metadata.value("api", Json(1));
    if (!api.is_number() || api.get<double>() > 1) {
        fail("This mod requires a newer Quorix API.");
    }
    if (metadata.contains("category")) {
        if (!metadata["category"].is_string()) {
            fail("quorix.json: \"category\" must be a string");
        }
        // Any string is taken, and it replaces the kind that inspection set from the package type.
        kind = metadata["category"].get<std::string>();
    }
    check_string_list(metadata, "conflicts");
    check_string_list(metadata, "exclusive_resources");
    if (metadata.contains("adventure") && !metadata["adventure"].is_boolean()) {
        fail("Invalid adventure declaration.");
    }
    if (metadata.contains("live_settings") && !metadata["live_settings"].is_boolean()) {
        fail("Invalid live settings declaration.");
    }
}

// The settings schema and the dependencies, then what the loader's own reading refused.
void check_manifest_settings(const Json& manifest, const std::string& loader_refusal) {
    // "options" must be an array of at most 128 objects, each with a valid, unique string "id" and
    // a string "name". Each option's "default" must pass check_option. A JSON type error raised
    // here, such as a missing "default" from at(), becomes the loader's setting text when there is
    // one.
    try {
        if (manifest.contains("config_schema")) {
            const Json& schema = manifest["config_schema"];
            if (!schema.is_object() || !schema.contains("options") || !schema["options"].is_array() ||
                schema["options"].size() > detail::kMaxOptions) {
                fail("Invalid settings schema.");
            }
            const Json& options = schema["options"];
            std::unordered_set<std::string> ids;
            for (const Json& option : options) {
                if (!option.is_object() || !option.contains("id") || !option["id"].is_string() ||
                    !valid_id(option["id"].get_ref<const std::string&>()) || !option.contains("name") ||
                    !option["name"].is_string() || !ids.insert(option["id"].get<std::string>()).second) {
                    fail("Invalid or duplicate setting ID.");
                }
                detail::check_option(option, option.at("default"));
            }
        }
    } catch (const Json::exception&) {
        // A value of the wrong type in a setting: the loader's text when it has one.
        fail(loader_refusal.empty() ? "Invalid settings schema." : loader_refusal);
    }
    // Dependencies are checked after the settings and the loader's deferred refusal comes last, so
    // inspection's more specific texts are shown first.
    check_dependencies(manifest, "dependencies");
    check_dependencies(manifest, "optional_dependencies");
    if (!loader_refusal.empty()) {
        fail(loader_refusal);
    }
}


} // namespace

namespace detail {

// Display texts of the stored manifest, made printable as the loader makes them.
void make_printable(Json& manifest) {
    // Only string values are replaced. display_name is passed false and the two descriptions true
    // as printable_text's second argument.
    for (const char* key : {"display_name", "description", "short_description"}) {
        if (manifest.contains(key) && manifest[key].is_string()) {
            manifest[key] = mivora::mods::printable_text(manifest[key].get_ref<const std::string&>(),
                                                         std::string_view(key) != "display_name");
        }
    }
    if (manifest.contains("authors") && manifest["authors"].is_array()) {
        for (Json& author : manifest["authors"]) {
            if (author.is_string()) author = mivora::mods::printable_text(author.get_ref<const std::string&>());
        }
    }
}

// The extension decides which files must exist and the starting kind. Then identity, native
// payloads, metadata, settings and the loader's refusal are checked in that order. Texts are made
// printable only after every check passes, so the length limits apply to the raw texts.
Package inspect_archive(const PackageArchive& archive, const std::string& hash, const std::string& extension) {
    Package package;
    package.hash = hash;
    std::string loader_refusal;

    if (extension == ".ztx") {
        // A texture pack must hold "zentro.json" as a JSON object; it is read only to prove that.
        // Without "mod.json", a manifest is generated from the hash.
        if (!archive.has("zentro.json")) {
            fail("Texture pack is missing zentro.json.");
        }
        (void)archive.json("zentro.json");
        package.kind = "Textures";
        if (archive.has("mod.json")) {
            package.manifest = archive.json("mod.json");
            // "mod.json" is read twice: once parsed for the library and once as raw bytes for the
            // loader's own reading.
            loader_refusal = read_as_loader(archive.read("mod.json", kMaxJsonEntryBytes));
        } else {
            package.manifest = generated_texture_manifest(package.hash);
        }
    } else if (extension == ".zvk") {
        package.manifest = archive.json("mod.json");
        loader_refusal = read_as_loader(archive.read("mod.json", kMaxJsonEntryBytes));
        // The loader's own rule for code files, so that both give one verdict and one text.
        bool symbols = false;
        // The loader's code-file rule reports whether symbols are present. With them the kind is
        // "Gameplay" and both binaries are read in full, so a missing, oversized or damaged one is
        // refused; without them the kind is "Data".
        if (const auto error = mivora::mods::check_code_files(archive.package_entries(), symbols);
            error != mivora::mods::ModOpenError::Good) {
            fail(mivora::mods::error_to_string(error));
        }
        package.kind = symbols ? "Gameplay" : "Data";
        if (symbols) {
            (void)archive.read("mod_syms.bin", detail::kMaxSymbolBytes);
            (void)archive.read("mod_binary.bin", detail::kMaxBinaryBytes);
        }
    } else {
        fail("Choose an .zvk, .ztx or distribution .zip file.");
    }

    const Json& manifest = package.manifest;
    check_manifest_identity(manifest);
    package.id = manifest.at("id").get<std::string>();
    package.version = manifest.at("version").get<std::string>();
    // Every entry name is scanned, directories included.
    for (const std::string& name : archive.entries) {
        if (mivora::mods::is_native_payload(name)) {
            fail("Native executable payloads are not supported.");
        }
    }
    // "quorix.json" is optional. Without it the metadata stays an empty object and the kind stays
    // as set above.
    if (archive.has("quorix.json")) {
        package.metadata = archive.json("quorix.json");
        check_metadata(package.metadata, package.kind);
    }
    check_manifest_settings(manifest, loader_refusal);
    detail::make_printable(package.manifest);
    package.filename = package.hash + extension;
    return package;
}

// Rechecks a stored manifest and its metadata with inspection's identity, metadata and settings
// checks, without the archive. The manifest is serialized again for the loader's reading, and the
// kind that check_metadata finds is dropped.
void check_stored_manifest(const Json& manifest, const Json& metadata) {
    // The manifest as the loader reads it, as inspection reads a package's "mod.json".
    const std::string loader_refusal = read_as_loader(manifest.dump());
    check_manifest_identity(manifest);
    // A package without "quorix.json" is stored with an empty object, which is no metadata.
    if (!metadata.empty()) {
        std::string kind;
        check_metadata(metadata, kind);
    }
    check_manifest_settings(manifest, loader_refusal);
}

// The hash comes from a separate streamed pass over the file, after the archive has been opened.
Package inspect_package_file(const std::filesystem::path& file, const std::string& extension) {
    // Checked before anything is read, as read_bounded would.
    if (std::filesystem::file_size(file) > kPackageLimit) {
        fail("File exceeds the supported size limit.");
    }
    const PackageArchive archive(file);
    return inspect_archive(archive, sha256_file(file), extension);
}

} // namespace detail

Package inspect_package(std::span<const std::byte> bytes, const std::string& extension) {
    // The hash is taken from the same bytes the archive was opened on.
    const detail::PackageArchive archive(bytes);
    return detail::inspect_archive(archive, sha256(bytes), extension);
}

} // namespace quorix::mods
