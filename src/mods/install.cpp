// Installation of packages and bundles, and migration of profiles to an included package's
// current release.
#include "inspection_private.h"

namespace quorix::mods {

namespace fs = std::filesystem;
using detail::fail;

namespace {

struct Import {
    Package package;
    std::vector<std::byte> bytes;
};

Json record_of(const Package& package) {
    return Json{{"id", package.id},           {"version", package.version},   {"hash", package.hash},
                {"filename", package.filename}, {"kind", package.kind},         {"manifest", package.manifest},
                {"metadata", package.metadata}};
}

// Stores the package file under its final name unless it is there already; a crash while
// writing leaves only the ".partial" file, which no scan lists.
void store_file(const fs::path& folder, const Package& package, std::span<const std::byte> bytes) {
    const fs::path final_path = detail::child(folder, package.filename);
    if (fs::exists(fs::symlink_status(final_path))) {
        return;
    }
    const fs::path partial = detail::child(folder, package.hash + ".partial");
    detail::write_bytes(partial, bytes, true);
    detail::rename_durable(partial, final_path);
}

void write_record(const fs::path& folder, const Package& package) {
    write_json_atomic(detail::child(folder, package.hash + ".json"), record_of(package));
}

} // namespace

std::vector<std::string> Library::install(const fs::path& path) {
    const auto bytes = read_bounded(path, detail::kPackageLimit);
    return install_bytes(bytes, detail::lower(detail::extension_of(path)));
}

std::vector<std::string> Library::install_bytes(std::span<const std::byte> bytes, const std::string& extension) {
    std::lock_guard lock(mutex);
    std::vector<Import> imports;
    if (extension != ".zip") {
        imports.push_back({inspect_package(bytes, extension), std::vector<std::byte>(bytes.begin(), bytes.end())});
    } else {
        const detail::PackageArchive bundle(bytes);
        for (const std::string& name : bundle.entries) {
            const std::string inner = detail::lower(detail::extension_of(fs::path(name)));
            if (inner != ".zvk" && inner != ".ztx") {
                continue;
            }
            if (imports.size() == 32) {
                fail("A bundle may contain at most 32 packages.");
            }
            auto entry = bundle.read(name, detail::kPackageLimit);
            Package package = inspect_package(entry, inner);
            imports.push_back({std::move(package), std::move(entry)});
        }
        if (imports.empty()) {
            fail("This ZIP does not contain an .zvk or .ztx mod.");
        }
    }

    for (size_t i = 0; i < imports.size(); ++i) {
        const Package& package = imports[i].package;
        for (size_t j = 0; j < i; ++j) {
            if (imports[j].package.id == package.id) {
                fail("Bundle contains the same mod ID twice.");
            }
        }
        if (compare_versions(package.manifest.at("minimum_mivora_version").get<std::string>(), runtime_version) > 0) {
            fail(package.manifest.at("display_name").get<std::string>() + " needs a newer Quorix-M.");
        }
    }

    const fs::path folder = root / "mod-library";
    for (Import& import : imports) {
        import.package.path = detail::child(folder, import.package.filename);
        store_file(folder, import.package, import.bytes);
        write_record(folder, import.package);
    }
    refresh_locked();
    ensure_editable_locked();

    std::vector<std::string> ids;
    Json& mods = profile_locked()["mods"];
    for (const Import& import : imports) {
        const Package& package = import.package;
        bool found = false;
        for (Json& entry : mods) {
            if (entry.value("id", Json()) == Json(package.id)) {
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
    return ids;
}

void Library::migrate_bundled_package(std::span<const std::byte> bytes, const std::string& previous_hash) {
    std::lock_guard lock(mutex);
    if (staged) {
        return;
    }
    const Package included = inspect_package(bytes, ".zvk");
    Json changed = profiles;
    bool any = false;
    for (Json& profile : changed.at("profiles")) {
        for (Json& entry : profile.at("mods")) {
            if (entry.value("id", Json()) == Json(included.id) && entry.value("hash", Json()) == Json(previous_hash)) {
                entry["hash"] = included.hash;
                any = true;
            }
        }
    }
    if (!any) {
        return;
    }
    if (compare_versions(included.manifest.at("minimum_mivora_version").get<std::string>(), runtime_version) > 0) {
        fail("The included mod requires a newer Quorix-M.");
    }
    const fs::path folder = root / "mod-library";
    const fs::path file = detail::child(folder, included.filename);
    if (fs::exists(fs::symlink_status(file))) {
        if (sha256(read_bounded(file, detail::kPackageLimit)) != included.hash) {
            fail("The installed release camera package is damaged. Reinstall it from Browse.");
        }
    } else {
        store_file(folder, included, bytes);
    }
    write_record(folder, included);
    write_json_atomic(root / "mod-profiles.json", changed);
    profiles = std::move(changed);
    refresh_locked();
}

} // namespace quorix::mods
