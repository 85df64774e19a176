// The library object: opening it on the configuration folder, the scan of installed package
// records, lookups and snapshots.
#include "inspection_private.h"

#include <algorithm>
#include <tuple>

namespace quorix::mods {

namespace fs = std::filesystem;
using detail::fail;

namespace {

Json default_profiles() {
    return Json{{"schema", 1},
                {"selected", "original"},
                {"profiles", Json::array({detail::blank_profile("original", "Original Game")})}};
}

bool is_hex_hash(const std::string& hash) {
    return hash.size() == 64 && hash.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Side files an interrupted write left behind (the side-file layer's, and the ".partial" and
// ".new" files of earlier versions): never read, so removed when the library opens.
void remove_leftovers(const fs::path& root) {
    for (const fs::path& folder : {root, root / "mod-library"}) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& path = it->path();
            const std::string extension = path.extension().string();
            std::error_code status_error;
            if ((extension == ".partial" || extension == ".new") && !it->is_directory(status_error)) {
                std::error_code ignored;
                fs::remove(path, ignored);
            }
        }
    }
}

bool package_before(const Package& a, const Package& b) {
    return a.id != b.id ? a.id < b.id : a.version < b.version;
}

// The record's text field `key`; throws the Installed tab's reason when it is missing or not a text.
std::string record_text(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) {
        fail(std::string("Its stored record has no readable \"") + key + "\".");
    }
    return found->get<std::string>();
}

// Reads one package record and checks it as the store wrote it; throws the reason it cannot be
// listed. `named` takes the record's id and version as soon as each is known to be sound.
Package read_record(const fs::path& file, const fs::path& folder, UnlistedPackage& named) {
    Json record;
    try {
        record = read_json_file(file, Json::object());
    } catch (const std::exception&) {
        fail("Its stored record could not be read.");
    }
    if (!record.is_object()) {
        fail("Its stored record is not a JSON object.");
    }
    Package package;
    package.id = record_text(record, "id");
    if (!valid_mod_id(package.id)) {
        fail("Its stored record has an invalid mod ID.");
    }
    named.id = package.id;
    package.version = record_text(record, "version");
    try {
        detail::semver(package.version); // a record with an unreadable version cannot be ordered
    } catch (const std::exception&) {
        fail("Its stored record has an invalid version.");
    }
    named.version = package.version;
    package.hash = record_text(record, "hash");
    package.filename = record_text(record, "filename");
    package.kind = record_text(record, "kind");
    if (!record.contains("manifest")) {
        fail("Its stored record has no \"manifest\".");
    }
    package.manifest = record["manifest"];
    // Records stored before names were made printable compare equal to a fresh inspection.
    detail::make_printable(package.manifest);
    package.metadata = record.value("metadata", Json::object());
    const std::string extension = fs::path(package.filename).extension().string();
    if (!is_hex_hash(package.hash)) {
        fail("Its stored record has an invalid package hash.");
    }
    if (package.filename != package.hash + extension || (extension != ".zvk" && extension != ".ztx") ||
        package.filename.find_first_of("/\\:") != std::string::npos) {
        fail("Its stored record names no package file of the library.");
    }
    package.path = folder / package.filename;
    if (fs::is_symlink(package.path) || !fs::is_regular_file(package.path)) {
        fail("Its package file is missing.");
    }
    // The manifest is checked as inspection checks it: a record that fails (written by hand,
    // damaged, or stored before a rule it breaks) is named with its reason, so the pages never
    // meet a manifest without the fields they show.
    detail::check_stored_manifest(package.manifest, package.metadata);
    if (extension == ".ztx" && package.manifest.value("minimum_mivora_version", Json("")) == Json("1.1.0")) {
        // Texture-pack records written with a too-high generated minimum version are rewritten
        // once they are proven to be exactly such a generated record.
        const auto bytes = read_bounded(package.path, detail::kPackageLimit);
        const Package fresh = inspect_package(bytes, ".ztx");
        Json bumped = fresh.manifest;
        bumped["minimum_mivora_version"] = "1.1.0";
        if (!detail::PackageArchive(bytes).has("mod.json") && fresh.hash == package.hash && fresh.id == "texture_" + package.hash.substr(0, 16) &&
            fresh.manifest.value("minimum_mivora_version", Json()) == Json("1.0.1") &&
            package.manifest == bumped && package.metadata == fresh.metadata) {
            package.manifest = fresh.manifest;
            record["manifest"] = fresh.manifest;
            write_json_atomic(file, record);
        }
    }
    return package;
}

} // namespace

Library::Library() = default;

Library& library() {
    static Library instance;
    return instance;
}

void Library::open(const fs::path& root_folder, const std::string& version) {
    std::lock_guard lock(mutex);
    root = root_folder;
    runtime_version = version;
    detail::semver(runtime_version);
    fs::create_directories(root / "mod-library");
    remove_leftovers(root);
    unfinished_session = fs::exists(root / "mod-session.json");
    damaged_profiles = DamagedProfiles{};
    if (unfinished_session) {
        recovery = true;
    }

    const fs::path file = root / "mod-profiles.json";
    const Json fallback = default_profiles();
    try {
        // A damaged file is not papered over by its ".previous" here: it must be set aside and
        // the user told.
        profiles = detail::read_json(file, fallback, false);
        detail::validate_profiles(profiles);
    } catch (const std::exception&) {
        recovery = true;
        damaged_profiles.damaged = true;
        fs::path previous = file;
        previous += ".previous";
        try {
            profiles = detail::read_json(previous, fallback, false);
            detail::validate_profiles(profiles);
            damaged_profiles.previous = fs::exists(previous);
        } catch (const std::exception&) {
            profiles = fallback;
        }
        if (fs::exists(fs::symlink_status(file))) {
            const fs::path aside = root / ("mod-profiles.corrupt-" + detail::now_nanos() + ".json");
            detail::rename_durable(file, aside);
            damaged_profiles.set_aside = aside;
        }
        write_json_atomic(file, profiles);
    }
    persisted_profiles = profiles;
    refresh_locked();
    (void)profile_locked();
}

void Library::refresh_locked() {
    packages.clear();
    unlisted.clear();
    const fs::path folder = root / "mod-library";
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        if (item.path().extension() != ".json") {
            continue; // package files and a write's side files are not records
        }
        // Every record the scan cannot list is told in the Installed tab, by its file name until
        // it gives a readable id, so that no installed package vanishes without a word.
        UnlistedPackage named;
        named.record = mivora::mods::printable_text(item.path().filename().string());
        try {
            if (item.is_symlink()) {
                fail("Its stored record is a link, which is not followed.");
            }
            if (!item.is_regular_file()) {
                continue; // a folder or a device of that name is no record
            }
            packages.push_back(read_record(item.path(), folder, named));
        } catch (const Json::exception&) {
            // The JSON library's own texts never reach the page.
            named.reason = "Its stored record is damaged.";
            unlisted.push_back(std::move(named));
        } catch (const std::exception& error) {
            named.reason = error.what();
            unlisted.push_back(std::move(named));
        }
    }
    std::stable_sort(packages.begin(), packages.end(), package_before);
    std::sort(unlisted.begin(), unlisted.end(), [](const UnlistedPackage& a, const UnlistedPackage& b) {
        return std::tie(a.id, a.version, a.record) < std::tie(b.id, b.version, b.record);
    });
}

const Package* Library::find_locked(const std::string& id, const std::string& hash) const {
    const Package* best = nullptr;
    for (const Package& package : packages) {
        if (package.id != id || (!hash.empty() && package.hash != hash)) {
            continue;
        }
        if (best == nullptr || compare_versions(package.version, best->version) > 0) {
            best = &package;
        }
    }
    return best;
}

Snapshot Library::snapshot() const {
    std::lock_guard lock(mutex);
    Snapshot state;
    state.packages = packages;
    state.profiles = profiles.at("profiles");
    state.launch_record = launch_record;
    state.staged = staged;
    state.recovery = recovery;
    state.unfinished_session = unfinished_session;
    state.damaged_profiles = damaged_profiles;
    state.unlisted = unlisted;
    const Json selected = profiles.value("selected", Json());
    for (const Json& profile : state.profiles) {
        if (profile.value("id", Json()) == selected) {
            state.selected_profile = profile;
        }
    }
    return state;
}

} // namespace quorix::mods
