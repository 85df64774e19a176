// The Mods page's state and the decisions behind what it draws, kept apart from the drawing so
// the row rules, the search, the session texts and the file picker's listing can be checked on
// their own. Only the page and its tests include this.
#pragma once

#include "mods/library.h"
#include "mods/runtime.h"
#include "../library_private.h"

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::mods::ui::detail {

// The id of the camera mod that ships inside the program.
inline constexpr const char* kIncludedId = "quorix_modern_camera";

// Everything the page keeps between frames; the rest comes from a library snapshot per frame.
// Only the thread drawing the launcher or the overlay (one at a time) touches it, so no lock.
struct PageState {
    std::string status;
    bool error = false;
    char search[128] = {};
    char new_profile[128] = {};
    std::filesystem::path picker_folder;
    char picker_path[1024] = {};
};
PageState& state();

// Runs one library operation: success leaves `success_message` as the status, an exception
// leaves its text as the status with the error flag set. True on success.
bool run(const std::function<void()>& operation, const std::string& success_message);
// Runs a read of the library (snapshot, resolution): a failure becomes the status like above,
// success leaves the last operation's result on show.
bool attempt(const std::function<void()>& operation);

// The included camera mod package: its bytes and what inspecting them once found. `available`
// is false when the bytes do not inspect; the page then leaves out the included lines.
struct IncludedPackage {
    bool available = false;
    Package package;
    std::span<const std::byte> bytes;
};
const IncludedPackage& included();
// Tests stand in their own package bytes (an empty span restores the built-in one).
void use_included_bytes_for_testing(std::span<const std::byte> bytes);
// Installs the included bytes as a ".zvk" package into the selected profile.
bool install_included(const std::string& success_message);

// --- Rows of the Installed tab -----------------------------------------------------------------

using quorix::mods::detail::lower;
// True when `search` is empty or the lower-cased "display name + ' ' + id" contains it.
bool search_matches(const std::string& display_name, const std::string& id, std::string_view search);
// The selected profile's "mods" entry for `id`, or null.
const Json* profile_entry(const Snapshot& snapshot, const std::string& id);
// The record's first "packages" entry for `id`, or null.
const Json* launch_entry(const Snapshot& snapshot, const std::string& id);
// Profile ids in profile order, then the ids of installed packages not yet listed.
std::vector<std::string> row_ids(const Snapshot& snapshot);
// The package a row shows: the one stored under the profile entry's hash when the entry names
// one (null when that package is gone), else the last installed package of the id.
const Package* row_package(const Snapshot& snapshot, const std::string& id);

struct Row {
    std::string id;
    const Package* package = nullptr; // points into the snapshot's packages
};
// The rows drawn for a snapshot and search text, in order.
std::vector<Row> visible_rows(const Snapshot& snapshot, std::string_view search);

// The line under a row while a launch is staged. `camera` is asked only for a live entry.
std::string session_text(const Snapshot& snapshot, const std::string& id, bool enabled,
                         const std::function<CameraStatus()>& camera);
// The note about when a running mod's options take effect; empty when none applies.
std::string live_settings_text(const Snapshot& snapshot, const Package& package, bool enabled, bool live_capable);

// The line naming an installed package the library left out of its list, with the reason.
std::string unlisted_text(const UnlistedPackage& unlisted);

// --- Notices -------------------------------------------------------------------------------------

// What the page says about a profiles document the library found damaged when it opened: that
// it was damaged, where it was set aside and what the library uses instead.
std::string damaged_profiles_text(const DamagedProfiles& damaged);

// --- File picker ---------------------------------------------------------------------------------

struct PickerEntry {
    std::string label;          // "[Folder] " + name for folders, else the name
    std::filesystem::path path; // full path
    bool folder = false;
};
struct FolderListing {
    std::vector<PickerEntry> entries; // sorted by file name
    std::string error;                // the system's message when the folder cannot be listed
};
// True for the files the picker lists: ".zvk", ".ztx", ".zip" and ".json", in any case.
bool pickable_file(const std::filesystem::path& path);
FolderListing list_folder(const std::filesystem::path& folder);
// What "OPEN" does with the typed path: a folder becomes the picker folder; anything else is
// imported. True when the popup should close (an import that succeeded).
bool open_typed_path();
// "UP": the picker folder's parent, when it has one.
void picker_up();

// --- Profiles tab ----------------------------------------------------------------------------------

// The file "EXPORT SELECTED PROFILE" writes for a snapshot.
std::filesystem::path export_path(const Snapshot& snapshot);
// Exports the selected profile there, with "Saved profile to " + the path as the status.
bool export_selected_profile();

// Called after each button and checkbox the page draws, with its label, so tests can find the
// item's rectangle (ImGui's last item) and press it. Null in the program.
extern void (*item_observer)(std::string_view label);

} // namespace quorix::mods::ui::detail
