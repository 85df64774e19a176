// Launch staging (the run folder the mod loader opens), the session marker, and live toggles
// of running packages.
#include "inspection_private.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace quorix::mods {

namespace fs = std::filesystem;
using detail::fail;

namespace {

// The resolved package is compared with a fresh inspection of its file on disk. Path and filename
// are not compared.
bool same_package(const Package& staged, const Package& fresh) {
    return fresh.hash == staged.hash && fresh.id == staged.id && fresh.manifest == staged.manifest &&
           fresh.metadata == staged.metadata;
}

// Links the verified library file into the run folder; where the run folder is on another file
// system, copies it while hashing the copy, so what is staged is what was verified.
void stage_package_file(const Package& package, const fs::path& target) {
    std::error_code error;
    // The error_code overload reports a failed link without throwing. Any failure, such as another
    // file system or an existing target, falls back to the hashed copy.
    fs::create_hard_link(package.path, target, error);
    if (error) {
        detail::copy_verified(package.path, target, package.hash, "Package changed on disk: " + package.id);
    }
}

// Settings start from each option's default and then take the profile entry's values for keys that
// match an option ID, each checked by check_option. For example, defaults {a:1, b:2} with stored
// {a:5, c:9} give {a:5, b:2}. Without config_schema the result is empty, and a null entry gives
// only the defaults.
Json settings_for(const Package& package, const Json* entry) {
    Json settings = Json::object();
    const Json& manifest = package.manifest;
    if (!manifest.is_object() || !manifest.contains("config_schema")) {
        return settings;
    }
    const Json& options = manifest["config_schema"].at("options");
    for (const Json& option : options) {
        settings[option.at("id").get<std::string>()] = option.at("default");
    }
    if (entry != nullptr) {
        for (const auto& [key, value] : entry->at("settings").items()) {
            for (const Json& option : options) {
                if (option.at("id") == Json(key)) {
                    detail::check_option(option, value);
                    settings[key] = value;
                }
            }
        }
    }
    return settings;
}

// Files of the run folder are staging the next launch rebuilds from the library, not files the
// user owns: they are written plainly, without the flushes of the library's own documents (a
// crash leaves a run folder the next launch removes). The session marker stays durable.
void write_run_file(const fs::path& path, const Json& value) {
    const std::string text = detail::dump_json(value);
    detail::write_bytes(path, std::as_bytes(std::span(text.data(), text.size())));
}

// The pointer points into `profile` and is valid only while that Json is unchanged.
const Json* entry_of(const Json& profile, const std::string& id) {
    for (const Json& entry : profile.at("mods")) {
        if (entry.value("id", Json()) == Json(id)) {
            return &entry;
        }
    }
    return nullptr;
}

// Removes run folders under "mod-runs" other than `keep`; they belong to finished or crashed
// sessions, and copies of large packages in them would otherwise pile up.
void remove_old_runs(const fs::path& runs, const fs::path& keep) {
    // Errors are collected in `error` and never thrown; if the folder cannot be read, nothing is
    // removed.
    std::error_code error;
    if (!fs::is_directory(runs, error)) {
        return;
    }
    for (const fs::directory_entry& item : fs::directory_iterator(runs, error)) {
        const std::string name = item.path().filename().string();
        // Only names starting with "run_" are removed, never `keep` and never a symlink, so a
        // link's target is not followed.
        if (name.rfind("run_", 0) == 0 && item.path() != keep && !item.is_symlink(error)) {
            fs::remove_all(item.path(), error);
        }
    }
}

} // namespace

fs::path Library::prepare_launch(bool without_mods) {
    std::lock_guard lock(mutex);
    // A staged session blocks a new launch until finish_session clears `staged`.
    if (staged) {
        fail("Restart Quorix-M to apply package changes.");
    }
    // The handlers of any earlier session are dropped, so no callback reaches a game that has
    // ended.
    option_handler = nullptr;
    toggle_handler = nullptr;

    const Json profile = without_mods ? detail::blank_profile("original", "Original Game") : profile_locked();
    Resolution resolution = resolve_locked(profile);
    if (!resolution.errors.empty()) {
        fail(resolution.errors.front());
    }

    Json trial = profile;
    // Each disabled entry that is registered as a live toggle with the same hash is tried as
    // enabled. It stays enabled only if resolution has no errors and grows by exactly one package;
    // for example, 3 resolved packages become 4. If it also pulls in a dependency, the count is 5
    // and the entry is reverted. Accepted entries stay enabled, so later trials build on them.
    for (Json& entry : trial.at("mods")) {
        if (entry.at("enabled").get<bool>()) {
            continue;
        }
        const auto toggle = live_toggles.find(entry.at("id").get<std::string>());
        if (toggle == live_toggles.end() || Json(toggle->second) != entry.at("hash")) {
            continue;
        }
        entry["enabled"] = true;
        Resolution wider = resolve_locked(trial);
        if (wider.errors.empty() && wider.packages.size() == resolution.packages.size() + 1) {
            resolution = std::move(wider);
        } else {
            entry["enabled"] = false;
        }
    }

    const fs::path runs = root / "mod-runs";
    // The new folder is created before the old ones are removed, so `keep` excludes the current
    // run.
    const fs::path run = runs / ("run_" + detail::now_nanos());
    fs::create_directories(run / "mods");
    fs::create_directories(run / "mod_config");
    remove_old_runs(runs, run);

    Json enabled = Json::array();
    Json entries = Json::array();
    for (const Package& package : resolution.packages) {
        const std::string extension = detail::extension_of(package.path);
        // Each package is inspected again from disk, streamed. A mismatch fails the launch and
        // leaves the half-built run folder for the next launch to remove.
        if (!same_package(package, detail::inspect_package_file(package.path, extension))) {
            fail("Package changed on disk: " + package.id);
        }
        enabled.push_back(package.id);
        // Only .zvk files are staged into run/mods; other packages are reached through the path in
        // launch.json.
        if (extension == ".zvk") {
            stage_package_file(package, detail::child(run / "mods", package.id + ".zvk"));
        }
        const Json* entry = entry_of(profile, package.id);
        const Json settings = settings_for(package, entry);
        write_run_file(detail::child(run / "mod_config", package.id + ".json"),
                          Json{{"mod_id", package.id},
                               {"mod_version", package.version},
                               {"mivora_version", runtime_version},
                               {"storage", settings}});
        bool live = false;
        const auto toggle = live_toggles.find(package.id);
        // A package is live-togglable only if it is registered with this exact hash and no
        // resolved package lists it as a dependency.
        if (toggle != live_toggles.end() && toggle->second == package.hash) {
            live = true;
            for (const Package& other : resolution.packages) {
                for (const Json& dependency : other.manifest.value("dependencies", Json::array())) {
                    if (detail::dependency_id(dependency.get<std::string>()) == package.id) {
                        live = false;
                    }
                }
            }
        }
        entries.push_back(Json{{"id", package.id},
                               {"hash", package.hash},
                               {"version", package.version},
                               {"kind", package.kind},
                               {"path", package.path.generic_string()},
                               {"settings", settings},
                               {"enabled", entry != nullptr ? entry->at("enabled").get<bool>() : true},
                               {"live_toggle", live}});
    }
    write_run_file(run / "mods.json", Json{{"enabled_mods", enabled}, {"mod_order", enabled}});

    launch_record = Json{{"profile", profile.at("id")},
                         {"name", profile.at("name")},
                         {"packages", entries},
                         {"runtime", run.generic_string()}};
    write_run_file(run / "launch.json", launch_record);

    const std::string profile_id = profile.at("id").get<std::string>();
    // The original profile uses "saves", and every other profile gets its own folder under
    // "mod-saves".
    save_path = profile_id == "original" ? root / "saves" : detail::child(root / "mod-saves", profile_id);
    fs::create_directories(save_path);
    write_json_atomic(root / "mod-session.json", launch_record);
    // `staged` is set only after every write has succeeded, so a failure partway leaves no session
    // marked as staged.
    staged = true;
    return run;
}

void Library::finish_session() {
    std::lock_guard lock(mutex);
    staged = false;
    option_handler = nullptr;
    toggle_handler = nullptr;
    std::error_code ignored;
    // Errors are ignored here, so a missing session marker or its ".previous" file does not stop
    // the cleanup.
    fs::remove(root / "mod-session.json", ignored);
    fs::remove(root / "mod-session.json.previous", ignored);
    // The finished run's folder goes too, but only when it is one of ours under "mod-runs".
    const Json runtime = launch_record.value("runtime", Json());
    if (runtime.is_string()) {
        const fs::path run(runtime.get<std::string>());
        // Only a folder directly under root/mod-runs whose name starts with "run_" is removed,
        // whatever the record's runtime string holds.
        if (run.parent_path() == root / "mod-runs" && run.filename().string().rfind("run_", 0) == 0) {
            fs::remove_all(run, ignored);
        }
    }
}

void Library::dismiss_recovery() {
    std::lock_guard lock(mutex);
    recovery = false;
}

fs::path Library::active_save_path() const {
    std::lock_guard lock(mutex);
    return save_path;
}

void Library::set_live_option_handler(std::function<void(const OptionUpdate&)> handler) {
    std::lock_guard lock(mutex);
    option_handler = std::move(handler);
}

void Library::set_live_toggle_handler(std::function<void(const std::string&, bool)> handler) {
    std::lock_guard lock(mutex);
    toggle_handler = std::move(handler);
}

void Library::allow_live_toggle(const std::string& id, const std::string& hash) {
    std::lock_guard lock(mutex);
    if (staged) {
        fail("Live toggle packages must be registered before launch.");
    }
    // A later call for the same ID replaces the registered hash.
    live_toggles[id] = hash;
}

bool Library::can_toggle_live(const std::string& id, const std::string& hash) const {
    std::lock_guard lock(mutex);
    if (!staged || !toggle_handler) {
        return false;
    }
    // If another profile has been selected since launch, nothing is live-togglable.
    if (launch_record.value("profile", Json()) != profiles.value("selected", Json())) {
        return false;
    }
    for (const Json& entry : launch_record.value("packages", Json::array())) {
        if (entry.value("id", Json()) == Json(id) && entry.value("hash", Json()) == Json(hash)) {
            return entry.value("live_toggle", false);
        }
    }
    return false;
}

void Library::set_active_enabled(const std::string& id, bool enabled) {
    std::lock_guard lock(mutex);
    if (!staged || !toggle_handler) {
        fail("No live mod session is ready.");
    }
    Json* found = nullptr;
    for (Json& entry : launch_record.at("packages")) {
        if (entry.value("id", Json()) == Json(id)) {
            found = &entry;
            break;
        }
    }
    if (found == nullptr) {
        fail("This mod is not loaded in the current game.");
    }
    if (!found->value("live_toggle", false)) {
        fail("This running package requires a restart.");
    }
    // The handler runs before any record changes, so if it throws, the launch record and profiles
    // stay as they were.
    toggle_handler(id, enabled);
    (*found)["enabled"] = enabled;
    const Json hash = found->at("hash");
    for (Json& profile : profiles.at("profiles")) {
        if (profile.value("id", Json()) != launch_record.at("profile")) {
            continue;
        }
        for (Json& entry : profile.at("mods")) {
            // Only entries of the launched profile with the staged hash are changed; an entry
            // already moved to another release keeps its flag.
            if (entry.value("id", Json()) == Json(id) && entry.value("hash", Json()) == hash) {
                entry["enabled"] = enabled;
            }
        }
    }
    persist_locked();
}

} // namespace quorix::mods
