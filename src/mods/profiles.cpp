// The profiles document: validation, the selected profile, creating, selecting, exporting and
// importing profiles, and the check of one mod setting against its schema option.
#include "library_private.h"

#include <cmath>
#include <set>

namespace quorix::mods {

namespace fs = std::filesystem;
using detail::fail;

namespace detail {

// Every new profile starts with an empty mod list. Callers that need another id or name overwrite
// those fields afterwards, as create_profile does with a copied profile.
Json blank_profile(const std::string& id, const std::string& name) {
    return Json{{"id", id}, {"name", name}, {"mods", Json::array()}};
}

// Checks one setting value against its option, chosen by the option's type text. A Number must be
// finite and lie inside min..max. An Enum must equal one of the option's choices. A String must be
// text of at most 4096 bytes. Any other type text is refused. Each refusal throws through fail.
void check_option(const Json& option, const Json& value) {
    const std::string type = option.at("type").get<std::string>();
    if (type == "Number") {
        if (!value.is_number()) {
            fail("Expected a number for " + option.value("name", std::string()));
        }
        const double x = value.get<double>();
        const double min = option.contains("min") ? option["min"].get<double>() : 0.0;
        const double max = option.contains("max") ? option["max"].get<double>() : 0.0;
        // The isfinite test also refuses NaN, which would pass both range comparisons because
        // every comparison with NaN is false.
        if (!std::isfinite(x) || x < min || x > max) {
            fail("Setting is outside its allowed range.");
        }
    } else if (type == "Enum") {
        if (!value.is_string() || !option.is_object() || !option.contains("options")) {
            fail("Expected an option name.");
        }
        for (const Json& choice : option["options"]) {
            if (choice == value) {
                return;
            }
        }
        fail("Unknown setting option.");
    } else if (type == "String") {
        if (!value.is_string() || value.get_ref<const std::string&>().size() > 4096) {
            fail("Setting text is too long.");
        }
    } else {
        fail("This setting type needs a newer Quorix-M.");
    }
}

// Accepts only schema 1 with at most 64 profiles. Each profile needs a unique valid id, a text
// name and a mods array of at most 256 entries. Each entry needs a valid id that is unique within
// its profile, a 64-character hash text, a settings object and an enabled flag. A profile with the
// id "original" must exist and hold no mods. "selected" must name an existing profile.
void validate_profiles(const Json& document) {
    if (document.value("schema", Json(0)) != Json(1) || !document.contains("profiles") ||
        !document["profiles"].is_array() || document["profiles"].size() > kProfileLimit) {
        fail("Invalid profiles.");
    }
    std::set<std::string> profile_ids;
    bool has_original = false;
    for (const Json& profile : document["profiles"]) {
        if (!profile.is_object() || !profile.contains("id") || !profile["id"].is_string() ||
            !valid_id(profile["id"].get_ref<const std::string&>()) ||
            !profile_ids.insert(profile["id"].get<std::string>()).second || !profile.contains("name") ||
            !profile["name"].is_string() || !profile.contains("mods") || !profile["mods"].is_array() ||
            profile["mods"].size() > kProfileModLimit) {
            fail("Invalid profile.");
        }
        if (profile["id"] == "original") {
            has_original = true;
            if (!profile["mods"].empty()) {
                fail("Original profile must be empty.");
            }
        }
        std::set<std::string> mod_ids;
        for (const Json& entry : profile["mods"]) {
            // at() and get<std::string>() throw the JSON library's own exception for a missing id
            // or hash, or a non-text id, before the library's check below can run.
            const std::string id = entry.at("id").get<std::string>();
            const Json& hash = entry.at("hash");
            if (!valid_id(id) || !mod_ids.insert(id).second || !hash.is_string() ||
                hash.get_ref<const std::string&>().size() != 64 || !entry.at("settings").is_object() ||
                !entry.at("enabled").is_boolean()) {
                fail("Invalid mod selection.");
            }
        }
    }
    const Json selected = document.value("selected", Json());
    // A selection that is not text is looked up under a name that valid_id never accepts. It
    // therefore cannot match any profile id and fails like an unknown one.
    if (!has_original || !profile_ids.count(selected.is_string() ? selected.get<std::string>() : std::string("\x01"))) {
        fail("Selected profile is missing.");
    }
}

} // namespace detail

namespace {

fs::path profiles_path(const fs::path& root) { return root / "mod-profiles.json"; }

// 1 to 96 bytes of text, the same bounds create_profile checks on its argument.
bool name_fits(const Json& name) {
    return name.is_string() && !name.get_ref<const std::string&>().empty() &&
           name.get_ref<const std::string&>().size() <= 96;
}

} // namespace

// Checks the in-memory document before anything is written. The per-profile mod count comes first,
// for a clearer message, then full validation, then the serialised size against 4 MiB. On any
// refusal the last written document is restored into memory and the message is thrown again, so
// the caller's edit is undone. persisted_profiles advances only after write_json_atomic returns.
void Library::persist_locked() {
    std::string refusal;
    try {
        if (profiles.contains("profiles") && profiles["profiles"].is_array()) {
            for (const Json& profile : profiles["profiles"]) {
                if (profile.contains("mods") && profile["mods"].is_array() &&
                    profile["mods"].size() > detail::kProfileModLimit) {
                    detail::fail("A profile can hold at most 256 mods.");
                }
            }
        }
        detail::validate_profiles(profiles);
        if (detail::dump_json(profiles).size() > detail::kJsonFileLimit) {
            detail::fail("The mod profiles would grow past 4 MiB. Remove mods, settings or profiles first.");
        }
    } catch (const std::exception& e) {
        refusal = e.what();
    }
    if (!refusal.empty()) {
        // Today's document stays on disk and in memory; nothing unreadable is ever written.
        profiles = persisted_profiles;
        detail::fail(refusal);
    }
    write_json_atomic(profiles_path(root), profiles);
    persisted_profiles = profiles;
}

// Returns the profile named by "selected", or "original" when that key is absent, as a reference
// into the profiles array. The reference lasts only until that array changes, which is why
// create_profile copies it before push_back.
Json& Library::profile_locked() {
    const Json selected = profiles.value("selected", Json("original"));
    if (profiles.contains("profiles") && profiles["profiles"].is_array()) {
        for (Json& profile : profiles["profiles"]) {
            if (profile.value("id", Json("")) == selected) {
                return profile;
            }
        }
    }
    fail("The selected mod profile is missing.");
}

// Only the selection changes, but persist_locked still validates the whole document. Any invalid
// profile elsewhere therefore also refuses the switch and restores the old selection.
void Library::select_profile(const std::string& id) {
    std::lock_guard lock(mutex);
    for (const Json& profile : profiles.at("profiles")) {
        if (profile.value("id", Json()) == Json(id)) {
            profiles["selected"] = id;
            persist_locked();
            return;
        }
    }
    fail("Profile not found.");
}

void Library::create_profile(const std::string& name, bool copy_selected) {
    std::lock_guard lock(mutex);
    if (name.empty() || name.size() > 96) {
        fail("Choose a profile name with 1\u201396 characters.");
    }
    if (profiles.at("profiles").size() >= detail::kProfileLimit) {
        fail("There are already 64 profiles.");
    }
    // The id comes from the system clock in nanoseconds. Two profiles made within the same
    // nanosecond would share an id, and validate_profiles refuses that during the persist.
    const std::string id = "profile_" + detail::now_nanos();
    // With copy_selected the copy carries the selected profile's mods and settings, then takes the
    // new id and name below. Copying the "original" profile yields an empty list.
    Json profile = copy_selected ? profile_locked() : detail::blank_profile(id, name);
    profile["id"] = id;
    profile["name"] = name;
    profiles["profiles"].push_back(std::move(profile));
    // The new profile becomes the selection, so later edits go to it.
    profiles["selected"] = id;
    persist_locked();
}

// The "original" profile must stay empty (validate_profiles). Edits therefore first move the
// selection to a new empty profile named "My Mods".
void Library::ensure_editable_locked() {
    if (profile_locked().value("id", Json()) == Json("original")) {
        create_profile("My Mods", false);
    }
}

// The file holds schema 1, the game tag and the selected profile as the snapshot shows it. These
// are the same two tags that import_profile requires.
void Library::export_profile(const fs::path& path) const {
    const Snapshot state = snapshot();
    write_json_atomic(path, Json{{"schema", 1}, {"game", "quorix"}, {"profile", state.selected_profile}});
}

// Checks the imported mod list entry by entry and checks the name. It then replaces the file's id
// with a fresh clock-based one and selects the profile. persist_locked repeats the full validation
// and undoes the import on refusal.
void Library::import_profile(const fs::path& path) {
    std::lock_guard lock(mutex);
    const Json document = read_json_file(path, Json::object());
    if (document.value("schema", Json(0)) != Json(1) || document.value("game", Json("")) != Json("quorix")) {
        fail("This is not a Quorix mod profile.");
    }
    Json profile = document.at("profile");
    if (!profile.is_object() || !profile.contains("mods") || !profile["mods"].is_array() ||
        profile["mods"].size() > detail::kProfileModLimit) {
        fail("Invalid profile mod list.");
    }
    std::set<std::string> ids;
    for (const Json& entry : profile["mods"]) {
        const Json& id = entry.at("id");
        const Json& hash = entry.at("hash");
        if (!id.is_string() || !valid_id(id.get_ref<const std::string&>()) || !ids.insert(id.get<std::string>()).second ||
            !entry.at("enabled").is_boolean() || !entry.at("settings").is_object() || !hash.is_string() ||
            hash.get_ref<const std::string&>().size() != 64) {
            fail("Invalid profile entry.");
        }
    }
    // The size > kProfileLimit − 1 test refuses an import once 64 profiles exist, the same cap
    // create_profile applies with >=.
    if (!name_fits(profile.value("name", Json())) || profiles.at("profiles").size() > detail::kProfileLimit - 1) {
        fail("Invalid profile name or profile limit reached.");
    }
    const std::string id = "profile_" + detail::now_nanos();
    profile["id"] = id;
    profiles["profiles"].push_back(std::move(profile));
    profiles["selected"] = id;
    persist_locked();
}

} // namespace quorix::mods
