// Edits of the selected profile from the Mods page, forwarded live to a running game when the
// package allows it.
#include "library_private.h"

namespace quorix::mods {

using detail::fail;

namespace {

// Returns the first entry of the profile's "mods" array whose "id" equals `id`, or null. An entry
// without "id" reads as null and never matches. The pointer points into the array, so it is good
// only until the array changes.
Json* first_entry(Json& profile, const std::string& id) {
    for (Json& entry : profile.at("mods")) {
        if (entry.value("id", Json()) == Json(id)) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

void Library::set_enabled(const std::string& id, bool enabled) {
    std::lock_guard lock(mutex);
    ensure_editable_locked();
    Json& profile = profile_locked();
    if (Json* entry = first_entry(profile, id)) {
        (*entry)["enabled"] = enabled;
        // The hash is copied out before persist_locked, which may return `profiles` to the last
        // written document when it refuses the edit.
        const std::string hash = entry->at("hash").get<std::string>();
        persist_locked();
        // Only a package the live-toggle check allows for this exact id and hash is switched in
        // the running game. Every launch record package with the id is then updated, so the record
        // matches what runs.
        if (can_toggle_live(id, hash)) {
            toggle_handler(id, enabled);
            for (Json& running : launch_record.at("packages")) {
                if (running.value("id", Json()) == Json(id)) {
                    running["enabled"] = enabled;
                }
            }
        }
        return;
    }
    // With no entry yet, the newest installed version (empty hash) is appended last in load order
    // with empty settings. A mod that is not installed is refused before anything changes.
    const Package* newest = find_locked(id, "");
    if (newest == nullptr) {
        fail("Mod is not installed.");
    }
    profile["mods"].push_back(Json{{"id", id}, {"hash", newest->hash}, {"enabled", enabled}, {"settings", Json::object()}});
    persist_locked();
}

void Library::move(const std::string& id, int direction) {
    std::lock_guard lock(mutex);
    Json& mods = profile_locked().at("mods");
    for (size_t i = 0; i < mods.size(); ++i) {
        if (mods[i].value("id", Json()) != Json(id)) {
            continue;
        }
        // A negative direction moves one place earlier, any other one moves one place later. At
        // either end nothing swaps, but the profile is still persisted. Example: with
        // ["a","b","c"], move("c", 1) gives target 3, which is not below 3, so the order stays. An
        // id not in the profile persists nothing.
        const long target = direction < 0 ? long(i) - 1 : long(i) + 1;
        if (target >= 0 && size_t(target) < mods.size()) {
            std::swap(mods[i], mods[size_t(target)]);
        }
        persist_locked();
        return;
    }
}

void Library::select_version(const std::string& id, const std::string& hash) {
    std::lock_guard lock(mutex);
    ensure_editable_locked();
    // An empty hash is refused here, since find_locked would read it as "newest version".
    if (hash.empty() || find_locked(id, hash) == nullptr) {
        fail("This package version is not installed.");
    }
    // Unlike set_enabled, this never adds an entry.
    Json* entry = first_entry(profile_locked(), id);
    if (entry == nullptr) {
        fail("Enable the mod in this profile first.");
    }
    (*entry)["hash"] = hash;
    persist_locked();
}

void Library::set_option(const std::string& id, const std::string& option_id, const Json& value) {
    std::lock_guard lock(mutex);
    ensure_editable_locked();
    Json* entry = first_entry(profile_locked(), id);
    if (entry == nullptr) {
        fail("Enable the mod before changing its settings.");
    }
    const std::string hash = entry->at("hash").get<std::string>();
    // The option is looked up in the version the profile entry names, not in the newest one.
    const Package* package = find_locked(id, hash);
    if (package == nullptr) {
        fail("Package is missing.");
    }
    const Json* option = nullptr;
    for (const Json& candidate : package->manifest.at("config_schema").at("options")) {
        if (candidate.value("id", Json()) == Json(option_id)) {
            option = &candidate;
            break;
        }
    }
    if (option == nullptr) {
        fail("Unknown mod setting.");
    }
    detail::check_option(*option, value);
    (*entry)["settings"][option_id] = value;
    persist_locked();

    // Forwarding needs a staged launch, an option handler, and a launch made from the profile that
    // is selected now.
    if (!staged || !option_handler || launch_record.value("profile", Json()) != profiles.value("selected", Json())) {
        return;
    }
    const bool profile_enabled = entry->value("enabled", false);
    for (Json& running : launch_record.at("packages")) {
        // A running package qualifies when its id and hash match this version and it is a ".zvk".
        // It must also be enabled in the profile or marked "live_toggle" in the record.
        if (running.value("id", Json()) != Json(id) || running.value("hash", Json()) != Json(package->hash) ||
            detail::extension_of(package->path) != ".zvk" ||
            !(profile_enabled || running.value("live_toggle", false))) {
            continue;
        }
        OptionUpdate update{id, option_id, 0u};
        const std::string type = option->at("type").get<std::string>();
        // An Enum sends the index of the matching choice: with choices ["low","high"] and value
        // "high" it sends 1. A value that matches none leaves 0.
        if (type == "Enum") {
            const Json& choices = option->at("options");
            for (size_t i = 0; i < choices.size(); ++i) {
                if (choices[i] == value) {
                    update.value = unsigned(i);
                    break;
                }
            }
        } else if (type == "String") {
            update.value = value.get<std::string>();
        } else {
            update.value = value.get<double>();
        }
        option_handler(update);
        // The record keeps the forwarded value; only the first matching running package is
        // updated.
        running["settings"][option_id] = value;
        return;
    }
}

} // namespace quorix::mods
