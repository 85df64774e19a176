// Installation of packages and bundles, and migration of profiles to an included package's
// current release.
#include "inspection_private.h"

namespace quorix::mods {

namespace fs = std::filesystem;
using detail::fail;
using detail::Import;

// A package to install: its bytes are held (a bundle's entry), lent by the caller, or read
// in pieces from `source`.
struct detail::Import {
    // The inspection result; install_locked sets its path under the library folder before the file
    // is stored.
    Package package;
    // Holds a bundle entry's bytes; `bytes` is pointed at this buffer only after the Import sits
    // in the vector, since a span set before the move would point at the moved-from local.
    std::vector<std::byte> owned;
    std::span<const std::byte> bytes;
    fs::path source;
};

namespace {

// The record stored beside the package as "<hash>.json"; `path` is left out because it follows
// from the library folder and `filename`.
Json record_of(const Package& package) {
    return Json{{"id", package.id},           {"version", package.version},   {"hash", package.hash},
                {"filename", package.filename}, {"kind", package.kind},         {"manifest", package.manifest},
                {"metadata", package.metadata}};
}

// Stores the package file under its final name unless it is there already; a crash while
// writing leaves only a side file, which no scan lists and the next open removes.
void store_file(const fs::path& folder, const Import& import) {
    const Package& package = import.package;
    const fs::path final_path = detail::child(folder, package.filename);
    // symlink_status makes any entry under the final name count as present, a dangling link
    // included; an existing file is not re-hashed here.
    if (fs::exists(fs::symlink_status(final_path))) {
        return;
    }
    // A non-empty source means the package is copied from disk and its hash is checked against the
    // inspected hash while copying; otherwise the held or lent bytes are written.
    if (!import.source.empty()) {
        detail::copy_verified(import.source, final_path, package.hash, "The package changed while it was being installed.");
    } else {
        detail::replace_file(final_path, import.bytes);
    }
}

void write_record(const fs::path& folder, const Package& package) {
    // Records are keyed by hash, so two releases of one ID keep separate records.
    write_json_atomic(detail::child(folder, package.hash + ".json"), record_of(package));
}

} // namespace

std::vector<std::string> Library::install(const fs::path& path) {
    // The extension is lowercased first, so "Pack.ZIP" is also opened as a bundle.
    const std::string extension = detail::lower(detail::extension_of(path));
    if (extension == ".zip") {
        const auto bytes = read_bounded(path, detail::kPackageLimit);
        return install_bytes(bytes, extension);
    }
    // One package is hashed and copied in pieces: it is never held in memory.
    std::vector<Import> imports;
    // Inspection runs before the mutex is taken; only the checks and writes in install_locked run
    // under the lock.
    imports.push_back({detail::inspect_package_file(path, extension), {}, {}, path});
    std::lock_guard lock(mutex);
    return install_locked(imports);
}

std::vector<std::string> Library::install_bytes(std::span<const std::byte> bytes, const std::string& extension) {
    std::vector<Import> imports;
    if (extension != ".zip") {
        // A single package lends the caller's span; it only has to live until install_locked
        // returns, which happens inside this call.
        imports.push_back({inspect_package(bytes, extension), {}, bytes, {}});
    } else {
        const detail::PackageArchive bundle(bytes);
        // Entries are taken in archive order, and only .zvk and .ztx entries count; any other file
        // in the bundle is skipped.
        for (const std::string& name : bundle.entries) {
            const std::string inner = detail::lower(detail::extension_of(fs::path(name)));
            if (inner != ".zvk" && inner != ".ztx") {
                continue;
            }
            // The check runs before a package is added, so a bundle with exactly 32 packages
            // passes and finding a 33rd fails.
            if (imports.size() == 32) {
                fail("A bundle may contain at most 32 packages.");
            }
            auto entry = bundle.read(name, detail::kPackageLimit);
            Package package = inspect_package(entry, inner);
            imports.push_back({std::move(package), std::move(entry), {}, {}});
            imports.back().bytes = imports.back().owned;
        }
        if (imports.empty()) {
            fail("This ZIP does not contain an .zvk or .ztx mod.");
        }
    }
    std::lock_guard lock(mutex);
    return install_locked(imports);
}

// Caller holds the mutex. Every import is checked before anything is written, so a duplicate ID or
// a too-new package leaves the library untouched.
std::vector<std::string> Library::install_locked(std::vector<Import>& imports) {
    for (size_t i = 0; i < imports.size(); ++i) {
        const Package& package = imports[i].package;
        for (size_t j = 0; j < i; ++j) {
            if (imports[j].package.id == package.id) {
                fail("Bundle contains the same mod ID twice.");
            }
        }
        // A positive compare means the package's minimum version is newer than the running
        // version.
        if (compare_versions(package.manifest.at("minimum_mivora_version").get<std::string>(), runtime_version) > 0) {
            fail(package.manifest.at("display_name").get<std::string>() + " needs a newer Quorix-M.");
        }
    }

    // The profile that receives the packages must take them before anything is written.
    {
        // When the selected profile is "original", counting starts from an empty mod list.
        const bool original = profile_locked().value("id", Json()) == Json("original");
        const Json mods = original ? Json::array() : profile_locked().at("mods");
        size_t count = mods.size();
        size_t growth = 0;
        for (const Import& import : imports) {
            bool present = false;
            for (const Json& entry : mods) {
                // IDs already in the profile only get a new hash later, so they add neither to the
                // count nor to the growth.
                present = present || entry.value("id", Json()) == Json(import.package.id);
            }
            if (!present) {
                count++;
                growth += import.package.id.size() + import.package.hash.size() + 64;
            }
        }
        if (count > detail::kProfileModLimit) {
            fail("A profile can hold at most 256 mods.");
        }
        if (detail::dump_json(profiles).size() + growth + 256 > detail::kJsonFileLimit) {
            fail("The mod profiles would grow past 4 MiB. Remove mods, settings or profiles first.");
        }
    }

    // Package files and records are written before the profile changes, so a profile entry never
    // refers to a file that has not been stored.
    const fs::path folder = root / "mod-library";
    for (Import& import : imports) {
        import.package.path = detail::child(folder, import.package.filename);
        store_file(folder, import);
        write_record(folder, import.package);
    }
    refresh_locked();
    ensure_editable_locked();

    std::vector<std::string> ids;
    // The mods reference is taken after refresh_locked and ensure_editable_locked, so it belongs
    // to the profile selected once they have run.
    Json& mods = profile_locked()["mods"];
    for (const Import& import : imports) {
        const Package& package = import.package;
        bool found = false;
        for (Json& entry : mods) {
            if (entry.value("id", Json()) == Json(package.id)) {
                // An existing entry keeps its enabled flag and settings and only moves to the new
                // hash.
                entry["hash"] = package.hash;
                found = true;
                break;
            }
        }
        if (!found) {
            mods.push_back(Json{{"id", package.id}, {"hash", package.hash}, {"enabled", true}, {"settings", Json::object()}});
        }
        ids.push_back(package.id);
    }
    persist_locked();
    // The IDs come back in import order, one for each import.
    return ids;
}

void Library::migrate_bundled_package(std::span<const std::byte> bytes, const std::string& previous_hash) {
    std::lock_guard lock(mutex);
    // Nothing is migrated while a launch is staged.
    if (staged) {
        return;
    }
    const Package included = inspect_package(bytes, ".zvk");
    Json changed = profiles;
    bool any = false;
    for (Json& profile : changed.at("profiles")) {
        for (Json& entry : profile.at("mods")) {
            // Only entries that are still pinned to `previous_hash` move; an entry on another
            // release of the same ID stays as it is.
            if (entry.value("id", Json()) == Json(included.id) && entry.value("hash", Json()) == Json(previous_hash)) {
                entry["hash"] = included.hash;
                any = true;
            }
        }
    }
    // If no profile uses the previous release, nothing is written, not even the package file.
    if (!any) {
        return;
    }
    // The version check comes after the profile scan, so a too-new included package fails only
    // when some profile would actually move to it.
    if (compare_versions(included.manifest.at("minimum_mivora_version").get<std::string>(), runtime_version) > 0) {
        fail("The included mod requires a newer Quorix-M.");
    }
    const fs::path folder = root / "mod-library";
    const fs::path file = detail::child(folder, included.filename);
    if (fs::exists(fs::symlink_status(file))) {
        // An existing file is hashed in full; on a mismatch the call fails instead of overwriting
        // the file.
        if (sha256(read_bounded(file, detail::kPackageLimit)) != included.hash) {
            fail("The installed release camera package is damaged. Reinstall it from Browse.");
        }
    } else {
        store_file(folder, Import{included, {}, bytes, {}});
    }
    write_record(folder, included);
    // The profiles file is written first, and memory is updated only after the write succeeds.
    // `persisted_profiles` then matches what is on disk.
    write_json_atomic(root / "mod-profiles.json", changed);
    profiles = std::move(changed);
    persisted_profiles = profiles;
    refresh_locked();
}

} // namespace quorix::mods
