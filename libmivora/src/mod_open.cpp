// Opening mod packages: zip archives and plain folders, the scan of the mods folder and the
// packages built into the program.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include <ziparchive/zip.h>

#include "mivora/mods.h"
#include "mod_config_private.h"

namespace mivora::mods {
namespace {

// Package limits: a file larger than its limit is treated as unreadable, before anything of
// that size is allocated.
constexpr uint64_t kMaxArchiveSize = 256ull << 20;
// Only this entry limit is handed to the zip library, through package_limits. kMaxArchiveSize is
// checked by the open functions, and per-file sizes by size_limit_for.
constexpr uint64_t kMaxEntries = 16384;
constexpr uint64_t kMaxEntrySize = 256ull << 20;
constexpr uint64_t kMaxManifestSize = 256ull << 10;
constexpr uint64_t kMaxSymbolFileSize = 16ull << 20;
constexpr uint64_t kMaxBinarySize = 32ull << 20;

// Matches the whole name only. "mod.json" at the package root gets the 256 KiB manifest limit,
// while "sub/mod.json" falls to the general 256 MiB entry limit.
uint64_t size_limit_for(const std::string& name) {
    if (name == "mod.json") return kMaxManifestSize;
    if (name == "mod_syms.bin") return kMaxSymbolFileSize;
    if (name == "mod_binary.bin") return kMaxBinarySize;
    return kMaxEntrySize;
}

// A name read from a package must stay inside it: relative, no "..", no backslashes or NULs.
bool is_safe_entry_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    // Walks the name one '/'-separated part at a time. The loop runs while start <= size, so a
    // trailing slash yields a final empty part. Thus "a/b" passes, while "a//b", "a/" and "a/../b"
    // fail.
    size_t start = 0;
    while (start <= name.size()) {
        const size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}

class ZipModFileHandle final : public ModFileHandle {
public:
    // Takes sole ownership of the opened archive, and every read goes through it for the handle's
    // lifetime.
    explicit ZipModFileHandle(std::unique_ptr<quorix::zip::Archive> archive) : archive_(std::move(archive)) {}

    // exists is cleared first and set only once extraction succeeds. A missing entry, a directory,
    // a link and an entry over its size limit therefore all look the same to the caller: empty
    // data and exists false.
    std::vector<char> read_file(const std::string& name, bool& exists) override {
        exists = false;
        const quorix::zip::Entry* entry = archive_->find(name);
        if (entry == nullptr || entry->is_directory() || entry->is_symlink()) {
            return {};
        }
        std::vector<char> out;
        std::string error;
        if (!archive_->extract(*entry, out, error, size_limit_for(name))) {
            return {};
        }
        exists = true;
        return out;
    }

    // Only directories are excluded here, whereas read_file also turns away link entries.
    bool file_exists(const std::string& name) override {
        const quorix::zip::Entry* entry = archive_->find(name);
        return entry != nullptr && !entry->is_directory();
    }

    // Trailing slashes are trimmed so directory names look like those from
    // LooseModFileHandle::entries. The flag is true only for entries that are neither directories
    // nor links.
    std::vector<PackageEntry> entries() override {
        std::vector<PackageEntry> all;
        all.reserve(archive_->entries().size());
        for (const quorix::zip::Entry& entry : archive_->entries()) {
            std::string name = entry.name;
            while (!name.empty() && name.back() == '/') name.pop_back();
            all.push_back({std::move(name), !entry.is_directory() && !entry.is_symlink()});
        }
        return all;
    }

private:
    std::unique_ptr<quorix::zip::Archive> archive_;
};

class LooseModFileHandle final : public ModFileHandle {
public:
    // Reads straight from the folder on every call; nothing is cached.
    explicit LooseModFileHandle(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::vector<char> read_file(const std::string& name, bool& exists) override {
        exists = false;
        // Names that are empty, absolute, or contain "..", backslashes or NULs are turned away
        // before being joined to the folder.
        if (!is_safe_entry_name(name)) {
            return {};
        }
        const std::filesystem::path path = folder_ / name;
        std::error_code ec;
        // is_regular_file follows links, so a link to a file is read, while a folder or a broken
        // link is not.
        if (!std::filesystem::is_regular_file(path, ec) || ec) {
            return {};
        }
        std::ifstream stream(path, std::ios::binary);
        if (!stream.is_open()) {
            return {};
        }
        // The size is measured by seeking to the end, and it is checked against the name's limit
        // before the buffer is allocated.
        stream.seekg(0, std::ios::end);
        const std::streamoff size = stream.tellg();
        if (size < 0 || static_cast<uint64_t>(size) > size_limit_for(name)) {
            return {};
        }
        stream.seekg(0, std::ios::beg);
        std::vector<char> out(static_cast<size_t>(size));
        // An empty file counts as success: exists becomes true and the data is empty.
        if (size > 0 && !stream.read(out.data(), size)) {
            return {};
        }
        exists = true;
        return out;
    }

    bool file_exists(const std::string& name) override {
        if (!is_safe_entry_name(name)) {
            return false;
        }
        std::error_code ec;
        const bool regular = std::filesystem::is_regular_file(folder_ / name, ec);
        return regular && !ec;
    }

    // The folder's tree, links to folders not followed; what cannot be listed is left out.
    std::vector<PackageEntry> entries() override {
        std::vector<PackageEntry> all;
        std::error_code ec;
        // Iteration stops at the first error and returns the tree as far as it got. Paths are made
        // relative with '/' separators, so folder/sub/a.txt becomes "sub/a.txt".
        std::filesystem::recursive_directory_iterator it(folder_, std::filesystem::directory_options::skip_permission_denied, ec);
        for (const std::filesystem::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            // Folders, and entries whose type cannot be read, are still listed, with the flag set
            // to false.
            const bool regular = it->is_regular_file(type_ec) && !type_ec;
            all.push_back({it->path().lexically_relative(folder_).generic_string(), regular});
        }
        return all;
    }

private:
    std::filesystem::path folder_;
};

// Only max_entries is set; every other limit keeps the library's default.
quorix::zip::Limits package_limits() {
    quorix::zip::Limits limits;
    limits.max_entries = kMaxEntries;
    return limits;
}

} // namespace

// Runs close_mods, then tries every direct child of mod_folder, then the embedded packages. If the
// folder cannot be opened, only the first part is skipped. Failures are collected, one entry per
// package, instead of stopping the scan.
std::vector<ModOpenErrorDetails> ModContext::scan_mod_folder(const std::filesystem::path& mod_folder) {
    close_mods();
    std::vector<ModOpenErrorDetails> errors;

    std::error_code ec;
    std::filesystem::directory_iterator it(mod_folder, ec);
    if (!ec) {
        // An increment error ends the walk at the next check, and the packages already opened stay
        // open.
        for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) {
                break;
            }
            const std::filesystem::directory_entry& entry = *it;
            std::error_code type_ec;
            const std::filesystem::file_status status = entry.status(type_ec); // follows links
            bool requires_manifest = true;
            std::vector<ModContentTypeId> supported;
            bool candidate = false;
            // Folders are always candidates and always need a manifest. Their empty supported list
            // means every content type is looked for.
            if (!type_ec && std::filesystem::is_directory(status)) {
                candidate = true;
            } else if (!type_ec && std::filesystem::is_regular_file(status)) {
                // The extension keeps its leading dot, e.g. ".zip" for "pack.zip". Only registered
                // extensions make a file a candidate, and the container type sets both the
                // manifest requirement and the content types searched.
                auto container = container_types.find(entry.path().extension().string());
                if (container != container_types.end()) {
                    candidate = true;
                    requires_manifest = container->second.requires_manifest;
                    supported = container->second.supported_content_types;
                }
            }
            if (!candidate) {
                std::printf("Skipping non-mod %s%s\n", entry.path().stem().c_str(), entry.path().extension().c_str());
                continue;
            }
            std::printf("Opening mod %s\n", entry.path().stem().c_str());
            std::string error_param;
            const ModOpenError error = open_mod_from_path(entry.path(), error_param, supported, requires_manifest);
            if (error != ModOpenError::Good) {
                errors.push_back({entry.path(), error, error_param});
            }
        }
    }

    // Embedded packages come after the folder scan, so the id check below already sees every
    // folder package. They always need a manifest and are searched for every content type.
    for (const auto& [mod_id, bytes] : embedded_mod_bytes) {
        if (opened_mods_by_id.contains(mod_id)) {
            continue; // a folder package of the same id takes its place
        }
        std::string error_param;
        const ModOpenError error = open_mod_from_memory(bytes, error_param, {}, true);
        if (error != ModOpenError::Good) {
            errors.push_back({std::filesystem::path(mod_id), error, error_param});
        }
    }
    return errors;
}

ModOpenError ModContext::open_mod_from_path(const std::filesystem::path& mod_path, std::string& error_param,
                                            const std::vector<ModContentTypeId>& supported, bool requires_manifest) {
    ModManifest manifest;
    manifest.mod_root_path = mod_path;
    // Cleared up front so that a successful open leaves no text from an earlier call.
    error_param.clear();

    std::error_code ec;
    if (!std::filesystem::exists(mod_path, ec) || ec) {
        return ModOpenError::DoesNotExist;
    }
    const bool regular = std::filesystem::is_regular_file(mod_path, ec);
    if (ec) {
        return ModOpenError::FileError;
    }
    const bool folder = std::filesystem::is_directory(mod_path, ec);
    if (ec) {
        return ModOpenError::FileError;
    }

    // Opening a stream first tells a file that cannot be read (FileError) apart from one that is
    // not a valid archive (InvalidZip).
    if (regular) {
        {
            std::ifstream probe(mod_path, std::ios::binary);
            if (!probe.is_open()) {
                return ModOpenError::FileError;
            }
        }
        const uint64_t size = std::filesystem::file_size(mod_path, ec);
        if (ec) {
            return ModOpenError::FileError;
        }
        // A file over the size limit is reported as an invalid archive without ever being opened.
        if (size > kMaxArchiveSize) {
            return ModOpenError::InvalidZip;
        }
        std::string zip_error;
        auto archive = quorix::zip::Archive::open_file(mod_path, zip_error, package_limits());
        if (!archive) {
            return ModOpenError::InvalidZip;
        }
        manifest.file_handle = std::make_unique<ZipModFileHandle>(std::move(archive));
    } else if (folder) {
        // A folder is accepted without reading anything yet. Missing contents show up later as a
        // missing manifest or as absent content types.
        manifest.file_handle = std::make_unique<LooseModFileHandle>(mod_path);
    } else {
        return ModOpenError::NotAFileOrFolder;
    }
    return open_mod_from_manifest(manifest, error_param, supported, requires_manifest);
}

// Applies the same size and archive checks as the file path, but with no filesystem step, and
// mod_root_path stays empty.
ModOpenError ModContext::open_mod_from_memory(std::span<const uint8_t> bytes, std::string& error_param,
                                              const std::vector<ModContentTypeId>& supported, bool requires_manifest) {
    ModManifest manifest;
    if (bytes.size() > kMaxArchiveSize) {
        return ModOpenError::InvalidZip;
    }
    std::string zip_error;
    auto archive = quorix::zip::Archive::open_memory(std::as_bytes(bytes), zip_error, package_limits());
    if (!archive) {
        return ModOpenError::InvalidZip;
    }
    manifest.file_handle = std::make_unique<ZipModFileHandle>(std::move(archive));
    return open_mod_from_manifest(manifest, error_param, supported, requires_manifest);
}

// Expects file_handle to be set already. Fills the manifest from mod.json or from defaults, then
// checks code files, the duplicate id and the games in that order. Only when all of these pass
// does it detect content, read settings and the thumbnail, and register the mod.
ModOpenError ModContext::open_mod_from_manifest(ModManifest& manifest, std::string& error_param,
                                                const std::vector<ModContentTypeId>& supported, bool requires_manifest) {
    bool manifest_exists = false;
    const std::vector<char> manifest_bytes = manifest.file_handle->read_file("mod.json", manifest_exists);
    if (manifest_exists) {
        if (ModOpenError error = parse_manifest(manifest, manifest_bytes, error_param); error != ModOpenError::Good) {
            return error;
        }
    } else if (requires_manifest) {
        return ModOpenError::NoManifest;
    } else {
        // A package without mod.json gets a fresh manifest built from its path. It claims every
        // registered game in index order, and "mods/big_pack.zip" gets the id and display name
        // "big_pack" with version 0.0.0.
        ModManifest defaults;
        defaults.mod_root_path = std::move(manifest.mod_root_path);
        defaults.file_handle = std::move(manifest.file_handle);
        std::vector<std::pair<size_t, std::string>> games;
        for (const auto& [game_id, index] : mod_game_ids) {
            games.emplace_back(index, game_id);
        }
        std::sort(games.begin(), games.end());
        for (auto& [index, game_id] : games) {
            defaults.game_ids.push_back(game_id);
        }
        defaults.mod_id = defaults.mod_root_path.stem().string();
        defaults.display_name = defaults.mod_id;
        defaults.authors = {"Unknown"};
        defaults.version = Version{0, 0, 0, {}};
        defaults.minimum_mivora_version = Version{0, 0, 0, {}};
        defaults.enabled_by_default = true;
        manifest = std::move(defaults);
    }

    // Code files that are not files (a folder named like one) would make a code mod open as a
    // data mod and the game start without its code: refused here, as inspection refuses them.
    bool names_code = false;
    if (ModOpenError error = check_code_files(manifest.file_handle->entries(), names_code); error != ModOpenError::Good) {
        return error;
    }

    // Ids are unique across every package this context opens. A second package with the same id is
    // refused, and the id is put in error_param.
    if (mod_ids.contains(manifest.mod_id)) {
        error_param = manifest.mod_id;
        return ModOpenError::DuplicateMod;
    }
    mod_ids.insert(manifest.mod_id);

    std::vector<size_t> game_indices;
    // Every game the manifest lists must be registered, and the first unknown id fails the whole
    // mod.
    for (const std::string& game_id : manifest.game_ids) {
        auto it = mod_game_ids.find(game_id);
        if (it == mod_game_ids.end()) {
            error_param = game_id;
            return ModOpenError::WrongGame;
        }
        game_indices.push_back(it->second);
    }

    std::vector<ModContentTypeId> found_content;
    auto consider = [&](ModContentTypeId id) {
        if (manifest.file_handle->file_exists(content_types[id.value].content_filename)) {
            found_content.push_back(id);
        }
    };
    // An empty supported list means no restriction, so every registered content type is looked
    // for. A content type counts as present when its content file exists in the package.
    if (supported.empty()) {
        for (size_t i = 0; i < content_types.size(); i++) {
            consider(ModContentTypeId{i});
        }
    } else {
        for (const ModContentTypeId id : supported) {
            consider(id);
        }
    }

    ConfigStorage storage;
    std::filesystem::path settings_file;
    // Settings are read only when a config directory is set and a settings path can be formed for
    // the id; otherwise storage stays default-constructed.
    if (!mod_config_directory.empty() && mod_settings_file_path(mod_config_directory, manifest.mod_id, settings_file)) {
        parse_mod_config_storage(settings_file, manifest.mod_id, storage, manifest.config_schema);
    }

    // The DDS thumbnail wins over the PNG one. With neither present, the thumbnail is empty.
    bool thumbnail_exists = false;
    std::vector<char> thumbnail = manifest.file_handle->read_file("thumb.dds", thumbnail_exists);
    if (!thumbnail_exists) {
        thumbnail = manifest.file_handle->read_file("thumb.png", thumbnail_exists);
    }

    add_opened_mod(std::move(manifest), std::move(storage), std::move(game_indices), std::move(found_content),
                   std::move(thumbnail));
    return ModOpenError::Good;
}

void ModContext::add_opened_mod(ModManifest&& manifest, ConfigStorage&& config_storage, std::vector<size_t>&& game_indices,
                                std::vector<ModContentTypeId>&& content_types_found, std::vector<char>&& thumbnail) {
    // All bookkeeping for the new mod happens under opened_mods_mutex.
    std::lock_guard lock(opened_mods_mutex);
    // index is taken before emplace_back, so it is the slot the new handle will occupy, and both
    // maps point at it. The filename key is the last path component, e.g. "big_pack.zip".
    const size_t index = opened_mods.size();
    opened_mods_by_id.emplace(manifest.mod_id, index);
    opened_mods_by_filename.emplace(manifest.mod_root_path.filename().string(), index);
    opened_mods.emplace_back(*this, std::move(manifest), std::move(config_storage), std::move(game_indices),
                             std::move(content_types_found), std::move(thumbnail));
    opened_mods_order.push_back(index);
    // Until the enabled list is read, a new mod stands last in the order.
    mod_order_lookup.push_back(opened_mods_order.size() - 1);
}

} // namespace mivora::mods
