// The mod library: installed packages, their inspection, the profiles document, resolution of
// a profile into a launch, launch staging and the session of a running launch.
//
// One library per process (`library()`); every public operation takes its recursive mutex for
// its whole run, so the main thread, the graphics thread and the game start thread never see
// it half-changed. Operations whose names end in `_locked` expect the caller to hold `mutex`.
// Failures the library detects are thrown as std::runtime_error whose text is the message to
// show the user; file-system and JSON errors pass through with their own texts.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorix::mods {

using Json = nlohmann::json;

// One installed (or only inspected) package.
struct Package {
    std::string id;
    std::string version;
    std::string hash;     // SHA-256 of the package file, 64 lowercase hex digits
    std::string kind;     // "Gameplay", "Data", "Textures" or the metadata's category
    std::string filename; // hash + ".zvk" or ".ztx"
    Json manifest = Json::object();
    Json metadata = Json::object(); // "quorix.json", or an empty object
    std::filesystem::path path;     // the library file; empty when only inspected
};

// An installed package the library's scan left out of its list: its stored record fails the
// store's own checks or inspection's checks of a manifest. Its files stay in the library.
struct UnlistedPackage {
    std::string id;      // empty while the record gives no sound mod id
    std::string version; // empty while the record gives no sound version
    std::string reason;  // the failed check's text
    std::string record;  // the record's file name, made printable: names it where it has no id
};

// What `open` did about a profiles document it could not use.
struct DamagedProfiles {
    bool damaged = false;            // "mod-profiles.json" could not be read or is not a valid document
    std::filesystem::path set_aside; // where the damaged file lies now; empty when there was no file to move
    bool previous = false;           // the library uses the document kept before the last change, else the default one
};

// A deep copy of the library state, safe to use without the mutex.
struct Snapshot {
    std::vector<Package> packages;
    Json profiles;         // the "profiles" array
    Json selected_profile; // the selected profile object, or null
    Json launch_record;
    bool staged = false;
    bool recovery = false;
    // Why the recovery notice is pending: a session that never finished, a damaged profiles
    // document, or both.
    bool unfinished_session = false;
    DamagedProfiles damaged_profiles;
    std::vector<UnlistedPackage> unlisted;
};

// A setting change of a running mod, sent to the live option handler: an Enum option's
// choice index, a Number option's value or a String option's text.
struct OptionUpdate {
    std::string mod_id;
    std::string option_id;
    std::variant<unsigned, double, std::string> value;
};

// A profile turned into packages in load order (dependencies first), with every reason it
// cannot be launched; no errors means it can.
struct Resolution {
    std::vector<Package> packages;
    std::vector<std::string> errors;
};

namespace detail {
struct Import;
}

class Library {
public:
    Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Opens the library on the configuration folder `root`; called once, before any install.
    void open(const std::filesystem::path& root, const std::string& runtime_version);
    Snapshot snapshot() const;
    // The highest version of `id` (hash empty) or the package stored under `hash`; null if none.
    const Package* find_locked(const std::string& id, const std::string& hash) const;
    // Rebuilds `packages` from the records in "mod-library". A record that cannot be listed (not
    // readable, a field missing or unsound, its package file gone, a manifest that fails
    // inspection's checks) is left out and named in `unlisted` with its reason.
    void refresh_locked();

    // Installation. `install` inspects a package file and copies it into the library in pieces
    // (a bundle is read whole, at most 256 MiB), before taking the mutex. Both return the ids
    // installed, in the order found; extensions are ".zvk", ".ztx" or ".zip". Nothing is
    // written when the profile could not take the packages.
    std::vector<std::string> install(const std::filesystem::path& path);
    std::vector<std::string> install_bytes(std::span<const std::byte> bytes, const std::string& extension);
    // The checks and writes of an installation; nothing is written when a check fails.
    std::vector<std::string> install_locked(std::vector<detail::Import>& imports);
    // Moves profiles that use `previous_hash` of an included package to the included release.
    void migrate_bundled_package(std::span<const std::byte> bytes, const std::string& previous_hash);

    // Profiles. persist_locked writes the profiles document, or refuses one the library could
    // not read back (a profile above 256 mods, a document above the 4 MiB read limit) with a
    // text and returns `profiles` to the document as it was.
    void persist_locked();
    Json& profile_locked();
    void select_profile(const std::string& id);
    void create_profile(const std::string& name, bool copy_selected);
    void ensure_editable_locked();
    void export_profile(const std::filesystem::path& path) const;
    void import_profile(const std::filesystem::path& path);

    // Resolution of the selected profile / of a given profile object.
    Resolution resolve() const;
    Resolution resolve_locked(const Json& profile) const;

    // Launch staging and the session.
    std::filesystem::path prepare_launch(bool without_mods);
    void finish_session();
    void dismiss_recovery();
    std::filesystem::path active_save_path() const;
    void set_live_option_handler(std::function<void(const OptionUpdate&)> handler);
    void set_live_toggle_handler(std::function<void(const std::string&, bool)> handler);
    void allow_live_toggle(const std::string& id, const std::string& hash);
    bool can_toggle_live(const std::string& id, const std::string& hash) const;
    void set_active_enabled(const std::string& id, bool enabled);

    // Edits of the selected profile.
    void set_enabled(const std::string& id, bool enabled);
    void move(const std::string& id, int direction);
    void select_version(const std::string& id, const std::string& hash);
    void set_option(const std::string& id, const std::string& option_id, const Json& value);

    // State; guarded by `mutex`.
    mutable std::recursive_mutex mutex;
    std::filesystem::path root;
    std::filesystem::path save_path;
    std::string runtime_version;
    Json profiles = Json::object();
    // The profiles document as last written: an edit the document would refuse (too many mods,
    // too large to read back) is undone by returning to it.
    Json persisted_profiles = Json::object();
    Json launch_record = Json::object();
    std::vector<Package> packages;
    // Records the last scan left out, with their reasons (set by refresh_locked).
    std::vector<UnlistedPackage> unlisted;
    bool staged = false;
    bool recovery = false;
    // Set by `open`: "mod-session.json" was there, and what became of a damaged profiles document.
    bool unfinished_session = false;
    DamagedProfiles damaged_profiles;
    std::function<void(const OptionUpdate&)> option_handler;
    std::function<void(const std::string&, bool)> toggle_handler;
    std::map<std::string, std::string> live_toggles;
};

// The process's one library, built on first use.
Library& library();

// Identifier rule for profile and setting ids: 1 to 96 characters of 'a'-'z', '0'-'9', '-', '_'.
bool valid_id(std::string_view text);
// Mod and dependency ids: the identifier rule, narrowed so the mod loader accepts a dependency
// on every id the library accepts: a lowercase letter or '_' first, no '-'.
bool valid_mod_id(std::string_view text);
// Throws the version rule's message unless `text` is a version the library accepts.
void check_version(const std::string& text);
// Compares two valid versions by major, minor, patch (labels ignored): <0, 0 or >0.
int compare_versions(const std::string& a, const std::string& b);

// Inspects a package (".zvk" or ".ztx") held in memory; throws at the first failed check.
Package inspect_package(std::span<const std::byte> bytes, const std::string& extension);

// The whole file, refusing one larger than `limit` bytes.
std::vector<std::byte> read_bounded(const std::filesystem::path& path, uint64_t limit);
// SHA-256 as 64 lowercase hex digits.
std::string sha256(std::span<const std::byte> bytes);
// Writes JSON (two-space indent, sorted keys, no trailing newline) through path + ".new",
// flushed with its folder before it replaces the file; the old file is kept as ".previous".
void write_json_atomic(const std::filesystem::path& path, const Json& value);
// Reads a JSON file (at most 4 MiB); a missing or unreadable one falls back to its
// ".previous" copy, and without that a missing file gives `fallback`.
Json read_json_file(const std::filesystem::path& path, const Json& fallback);

} // namespace quorix::mods
