// The Mods page of the launcher and the overlay, the launcher's profile line and its launch
// preparation. Every change goes through the mod library; the page itself keeps only its status
// line, a few text buffers and the picker's folder, and draws each frame from a fresh snapshot.
#include "mods_page_private.h"

#include "mods/camera_package.h"
#include "quorix/ui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace quorix::mods::ui {
namespace detail {

// Called with the label of each page button, checkbox, number slider and tab item just after it is
// drawn, whether or not it was pressed or opened; null leaves drawing unobserved.
void (*item_observer)(std::string_view label) = nullptr;

namespace {

// Status line colours: the first for a failed operation, the second for a success message.
const ImVec4 kErrorColour(1.0f, 0.5f, 0.4f, 1.0f);
const ImVec4 kOkColour(0.4f, 0.9f, 0.8f, 1.0f);

// When non-empty, included() inspects these bytes instead of the generated camera package. The
// span does not own them, so they must outlive every later call.
std::span<const std::byte> g_test_bytes;
// False forces included() to rebuild g_included on its next call; set back to false by
// use_included_bytes_for_testing.
bool g_included_ready = false;
IncludedPackage g_included;

// Never throws for a wrong shape: a non-object, a missing key or a non-string value all give "".
// For example, {"name": 3} read at "name" gives "".
std::string text_of(const Json& object, const char* key) {
    if (!object.is_object()) {
        return "";
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Truncates to size - 1 bytes and always terminates, so size must be at least 1. A 4097-byte
// buffer holds at most 4096 characters of the text.
void copy_text(char* buffer, size_t size, const std::string& text) {
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

} // namespace

// One function-local page state shared by every caller of the page, created on first use.
PageState& state() {
    static PageState page;
    return page;
}

// On success the status becomes success_message even when it is empty. An empty message hides the
// status line and so clears a previous error. On failure attempt() has already written the error.
bool run(const std::function<void()>& operation, const std::string& success_message) {
    if (!attempt(operation)) {
        return false;
    }
    state().status = success_message;
    state().error = false;
    return true;
}

// Inspects at most once per reset and caches the outcome, including an unavailable or failed one.
// The returned reference is to g_included itself, which a later rebuild overwrites in place.
const IncludedPackage& included() {
    if (g_included_ready) {
        return g_included;
    }
    g_included_ready = true;
    g_included = IncludedPackage{};
    // Bytes set by use_included_bytes_for_testing take precedence over the generated package.
    std::span<const std::byte> bytes = g_test_bytes;
    if (bytes.empty()) {
        bytes = quorix::generated::kCameraMod;
    }
    // With no bytes at all nothing is inspected, and the reset record is returned and cached.
    if (bytes.empty()) {
        return g_included;
    }
    try {
        g_included.package = inspect_package(bytes, ".zvk");
        g_included.bytes = bytes;
        g_included.available = true;
    } catch (const std::exception&) {
        // A package that does not inspect cannot be offered; the page shows no included lines.
        g_included.available = false;
    }
    return g_included;
}

// Only clears the cache flag; the new bytes are inspected lazily by the next included() call.
void use_included_bytes_for_testing(std::span<const std::byte> bytes) {
    g_test_bytes = bytes;
    g_included_ready = false;
}

// Turns any thrown exception into an error status: std::exception uses its what() text and
// anything else a generic line. Success leaves the status untouched.
bool attempt(const std::function<void()>& operation) {
    try {
        operation();
        return true;
    } catch (const std::exception& error) {
        state().status = error.what();
        state().error = true;
    } catch (...) {
        state().status = "Unexpected error.";
        state().error = true;
    }
    return false;
}

// Writes the library from the inspected included bytes, not from a file. When the build has no
// usable package it fails with its own status and never calls the library.
bool install_included(const std::string& success_message) {
    const IncludedPackage& package = included();
    if (!package.available) {
        state().status = "This build does not include the camera mod package.";
        state().error = true;
        return false;
    }
    return run([&] { library().install_bytes(package.bytes, ".zvk"); }, success_message);
}

// Case-insensitive, matched against the display name and id joined by a space. "cam" therefore
// matches either, and a query spanning the join, such as "camera quorix", can match too.
bool search_matches(const std::string& display_name, const std::string& id, std::string_view search) {
    if (search.empty()) {
        return true;
    }
    return lower(display_name + " " + id).find(lower(search)) != std::string::npos;
}

// First entry of the selected profile's "mods" whose id equals `id`. Comparing as Json means a
// non-string id never matches. Null when the profile has no such array or no match.
const Json* profile_entry(const Snapshot& snapshot, const std::string& id) {
    const Json& profile = snapshot.selected_profile;
    if (!profile.is_object() || !profile.contains("mods") || !profile["mods"].is_array()) {
        return nullptr;
    }
    for (const Json& entry : profile["mods"]) {
        if (entry.is_object() && entry.value("id", Json()) == Json(id)) {
            return &entry;
        }
    }
    return nullptr;
}

// Same lookup as profile_entry, over the staged launch record's "packages"; null when nothing is
// staged in that shape or the id is absent.
const Json* launch_entry(const Snapshot& snapshot, const std::string& id) {
    const Json& record = snapshot.launch_record;
    if (!record.is_object() || !record.contains("packages") || !record["packages"].is_array()) {
        return nullptr;
    }
    for (const Json& entry : record["packages"]) {
        if (entry.is_object() && entry.value("id", Json()) == Json(id)) {
            return &entry;
        }
    }
    return nullptr;
}

// Row order is the profile's mods in profile order, then installed packages not yet listed, with
// duplicates dropped. An installed package that is in the profile therefore appears once, at its
// profile position.
std::vector<std::string> row_ids(const Snapshot& snapshot) {
    std::vector<std::string> ids;
    // Linear search keeps the first occurrence and its position.
    auto add = [&](const std::string& id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    };
    const Json& profile = snapshot.selected_profile;
    if (profile.is_object() && profile.contains("mods") && profile["mods"].is_array()) {
        for (const Json& entry : profile["mods"]) {
            // A profile entry without an id is a damaged document; the page reports it.
            add(entry.at("id").get<std::string>());
        }
    }
    for (const Package& package : snapshot.packages) {
        add(package.id);
    }
    return ids;
}

// A profile entry that names a hash pins the row to that exact package, or to none. Without a
// hash, the last installed package with the id wins. For example, with versions of hash A and B
// installed and the profile naming B, the row shows B; if B is not installed, the row is hidden.
const Package* row_package(const Snapshot& snapshot, const std::string& id) {
    const Json* entry = profile_entry(snapshot, id);
    const std::string hash = entry != nullptr ? text_of(*entry, "hash") : std::string();
    const Package* found = nullptr;
    for (const Package& package : snapshot.packages) {
        if (package.id != id) {
            continue;
        }
        if (!hash.empty()) {
            if (package.hash == hash) {
                return &package;
            }
            continue;
        }
        found = &package;
    }
    return found;
}

// Ids with no matching installed package produce no row. The display name is read, and can throw
// for a missing or non-string value, only when a search is typed.
std::vector<Row> visible_rows(const Snapshot& snapshot, std::string_view search) {
    std::vector<Row> rows;
    for (const std::string& id : row_ids(snapshot)) {
        const Package* package = row_package(snapshot, id);
        if (package == nullptr) {
            continue;
        }
        if (!search.empty() && !search_matches(package->manifest.at("display_name").get<std::string>(), id, search)) {
            continue;
        }
        rows.push_back({id, package});
    }
    return rows;
}

// The camera state comes through a callback and is read only for live-toggle entries. For example,
// claimed with enabled false and requested true gives "Switching: v" plus the version.
std::string session_text(const Snapshot& snapshot, const std::string& id, bool enabled,
                         const std::function<CameraStatus()>& camera) {
    const Json* entry = launch_entry(snapshot, id);
    // The package is not part of the staged launch, so nothing of it runs until a restart.
    if (entry == nullptr) {
        return enabled ? "Not running this session. Restart Quorix-M to load it." : "Not running this session.";
    }
    const std::string version = text_of(*entry, "version");
    if (entry->value("live_toggle", false)) {
        const CameraStatus status = camera();
        const char* prefix = !status.claimed                     ? "Loading: v"
                             : status.enabled != status.requested ? "Switching: v"
                             : status.enabled                     ? "On this session: v"
                                                                  : "Off, ready in standby: v";
        return prefix + version;
    }
    // A package loaded without live toggling keeps running this session even after it is disabled
    // in the profile.
    std::string text = "Running this session: v" + version;
    if (!enabled) {
        text += ". It will turn off after a restart.";
    }
    return text;
}

// Empty when nothing is staged or the package has no settings schema. Otherwise the message
// depends on three things: whether the package declares live_settings as a true boolean, whether
// this exact hash runs in the staged launch for the selected profile, and whether the mod is
// enabled or can be switched live.
std::string live_settings_text(const Snapshot& snapshot, const Package& package, bool enabled, bool live_capable) {
    if (!snapshot.staged || !package.manifest.contains("config_schema")) {
        return "";
    }
    const auto declared = package.metadata.find("live_settings");
    if (declared == package.metadata.end() || !declared->is_boolean() || !declared->get<bool>()) {
        return "This mod has not declared live settings support. Restart to apply its options.";
    }
    const Json* entry = launch_entry(snapshot, package.id);
    // Both the hash and the profile id must match. An edit to another version or another profile
    // cannot reach the running game.
    const bool running_here = entry != nullptr && text_of(*entry, "hash") == package.hash &&
                              snapshot.selected_profile.is_object() &&
                              snapshot.launch_record.value("profile", Json()) == snapshot.selected_profile.value("id", Json());
    if (running_here && enabled) {
        return "Options apply as soon as you change them and are saved to this profile.";
    }
    if (running_here && live_capable) {
        return "Options are saved now and will be used when you switch this mod on.";
    }
    return "These options are saved for your next launch. Select the running profile and package to adjust it live.";
}

// Adds a full stop only when the reason lacks one; an empty reason stays empty. For example, "bad
// hash" becomes "bad hash.".
std::string unlisted_text(const UnlistedPackage& unlisted) {
    std::string reason = unlisted.reason;
    if (!reason.empty() && reason.back() != '.') {
        reason += '.';
    }
    // A record without a sound id is named by its file name, one without a sound version by its id.
    const std::string name = unlisted.id.empty()        ? unlisted.record
                             : unlisted.version.empty() ? unlisted.id
                                                        : unlisted.id + " v" + unlisted.version;
    return name + " is not listed: " + reason + " Add its package again to repair it.";
}

// Builds a message with two parts. The opening depends on whether the file was set aside; the
// second sentence depends on whether the previous profile list was recovered or a fresh one
// replaced it.
std::string damaged_profiles_text(const DamagedProfiles& damaged) {
    std::string text = damaged.set_aside.empty()
                           ? "Your mod profiles could not be read."
                           : "Your mod profiles file was damaged. It was set aside as " + damaged.set_aside.string() + ".";
    text += damaged.previous ? " Quorix-M now uses your profiles as they were before your last change."
                             : " Quorix-M now uses a new profile list with only Original Game; your mods stay installed.";
    return text + " The next launch will skip mods and use the original save folder.";
}

// The extension check ignores case. An exported profile named x.quorix-profile.json has extension
// ".json", so it passes.
bool pickable_file(const fs::path& path) {
    const std::string extension = lower(path.extension().string());
    return extension == ".zvk" || extension == ".ztx" || extension == ".zip" || extension == ".json";
}

// Any error while opening or iterating the folder becomes listing.error with no entries, so a
// partial listing is never shown. The entries are sorted by file name, with folders and files
// mixed.
FolderListing list_folder(const fs::path& folder) {
    FolderListing listing;
    std::vector<fs::path> paths;
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            paths.push_back(entry.path());
        }
    } catch (const fs::filesystem_error& error) {
        listing.error = error.code().message();
        return listing;
    }
    std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    for (const fs::path& path : paths) {
        std::error_code ignored;
        const std::string name = path.filename().string();
        // An error while checking the type counts as not a folder, so the path is then kept only
        // if its extension is pickable.
        if (fs::is_directory(path, ignored)) {
            listing.entries.push_back({"[Folder] " + name, path, true});
        } else if (pickable_file(path)) {
            listing.entries.push_back({name, path, false});
        }
    }
    return listing;
}

// Returns true only when the typed path was imported without error, which closes the picker. A
// folder is opened in the listing and keeps the picker open; any other text, even empty, is handed
// to import_file.
bool open_typed_path() {
    PageState& page = state();
    const fs::path typed(std::string(page.picker_path));
    std::error_code ignored;
    if (!typed.empty() && fs::is_directory(typed, ignored)) {
        page.picker_folder = typed;
        return false;
    }
    import_file(typed);
    return !page.error;
}

// Stops at a root, whose parent path is itself, for example "/". A single relative name such as
// "mods" has no parent path and stays.
void picker_up() {
    PageState& page = state();
    if (page.picker_folder.has_parent_path() && page.picker_folder.parent_path() != page.picker_folder) {
        page.picker_folder = page.picker_folder.parent_path();
    }
}

// Throws when the selected profile has no string id. For example, id "main" gives
// <root>/exported-profiles/main.quorix-profile.json.
fs::path export_path(const Snapshot& snapshot) {
    const std::string id = snapshot.selected_profile.at("id").get<std::string>();
    // The id names a file; one that could reach outside the export folder is refused.
    if (!valid_id(id)) {
        throw std::runtime_error("Invalid profile id.");
    }
    return library().root / "exported-profiles" / (id + ".quorix-profile.json");
}

// Runs with an empty success message, then replaces it with the saved path. The path is captured
// by reference from inside the operation.
bool export_selected_profile() {
    fs::path path;
    const bool ok = run(
        [&] {
            path = export_path(library().snapshot());
            fs::create_directories(path.parent_path());
            library().export_profile(path);
        },
        "");
    if (ok) {
        state().status = "Saved profile to " + path.string();
    }
    return ok;
}

} // namespace detail

namespace {

using detail::PageState;
using detail::state;

// Reports only when an observer is installed.
void observe(const char* label) {
    if (detail::item_observer != nullptr) {
        detail::item_observer(label);
    }
}

// Button that also reports its label; returns whether it was pressed this frame.
bool PageButton(const char* label, const ImVec2& size = ImVec2(0, 0)) {
    const bool pressed = ImGui::Button(label, size);
    observe(label);
    return pressed;
}

// Checkbox that also reports its label; returns whether it changed this frame and writes the new
// state into *value.
bool PageCheckbox(const char* label, bool* value) {
    const bool changed = ImGui::Checkbox(label, value);
    observe(label);
    return changed;
}

// Text in the disabled-text colour, wrapping at the window's edge; each push is paired with its
// pop.
void Hint(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void Wrapped(const std::string& text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
}

// Draws nothing when the status is empty; otherwise colours it by the error flag.
void StatusLine() {
    const PageState& page = state();
    if (page.status.empty()) {
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, page.error ? detail::kErrorColour : detail::kOkColour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(page.status.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Choosing a profile goes through the library. The page shows it from the next frame's snapshot,
// since this one is already taken.
void ProfileSelector(const Snapshot& snapshot) {
    const std::string selected_id = detail::text_of(snapshot.selected_profile, "id");
    const std::string preview = detail::text_of(snapshot.selected_profile, "name");
    ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 300.0f));
    if (!ImGui::BeginCombo("Profile", preview.c_str())) {
        return;
    }
    if (snapshot.profiles.is_array()) {
        int index = 0;
        for (const Json& profile : snapshot.profiles) {
            const std::string id = detail::text_of(profile, "id");
            const std::string name = detail::text_of(profile, "name");
            // An index as id keeps items distinct when two profiles share a name.
            ImGui::PushID(index++);
            if (ImGui::Selectable(name.c_str(), id == selected_id)) {
                detail::run([&] { library().select_profile(id); }, "");
            }
            ImGui::PopID();
        }
    }
    ImGui::EndCombo();
}

// One option of a mod's settings; writes go straight to the selected profile.
void OptionControl(const std::string& mod_id, const Json& option, const Json* entry) {
    // Missing or non-string schema fields read as "", so an option with an unknown or missing type
    // draws no control.
    const std::string option_id = detail::text_of(option, "id");
    const std::string name = detail::text_of(option, "name");
    const std::string type = detail::text_of(option, "type");
    const std::string description = detail::text_of(option, "description");
    Json value = option.value("default", Json());
    // A value stored under the profile entry's "settings" overrides the schema default.
    if (entry != nullptr && entry->contains("settings") && (*entry)["settings"].is_object() &&
        (*entry)["settings"].contains(option_id)) {
        value = (*entry)["settings"][option_id];
    }
    ImGui::PushID(option_id.c_str());
    if (type == "Number") {
        // Bounds default to 0 and 1 when missing or not numbers, and a non-numeric stored value
        // starts at min.
        const Json min_json = option.value("min", Json(0.0));
        const Json max_json = option.value("max", Json(1.0));
        const double min = min_json.is_number() ? min_json.get<double>() : 0.0;
        const double max = max_json.is_number() ? max_json.get<double>() : 1.0;
        // Doubles throughout, so an untouched value is written back exactly as stored.
        double number = value.is_number() ? value.get<double>() : min;
        ImGui::SetNextItemWidth(std::min(0.6f * ImGui::GetContentRegionAvail().x, 330.0f));
        const bool changed = ImGui::SliderScalar(name.c_str(), ImGuiDataType_Double, &number, &min, &max, "%.2f");
        observe(name.c_str());
        // The library is written only on the frame the slider moves, not every frame.
        if (changed) {
            detail::run([&] { library().set_option(mod_id, option_id, Json(number)); }, "");
        }
    } else if (type == "Enum") {
        const std::string current = value.is_string() ? value.get<std::string>() : std::string();
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::BeginCombo(name.c_str(), current.c_str())) {
            // Non-string choices are skipped. A stored value that is not among the choices still
            // shows as the preview.
            const Json choices = option.value("options", Json::array());
            if (choices.is_array()) {
                int index = 0;
                for (const Json& choice : choices) {
                    if (!choice.is_string()) {
                        continue;
                    }
                    const std::string text = choice.get<std::string>();
                    ImGui::PushID(index++);
                    if (ImGui::Selectable(text.c_str(), text == current)) {
                        detail::run([&] { library().set_option(mod_id, option_id, Json(text)); }, "");
                    }
                    ImGui::PopID();
                }
            }
            ImGui::EndCombo();
        }
    } else if (type == "String") {
        // Holds at most 4096 characters, so a longer stored string is shown cut short. It is
        // written back only when Enter is pressed.
        char buffer[4097];
        detail::copy_text(buffer, sizeof buffer, value.is_string() ? value.get<std::string>() : std::string());
        if (ImGui::InputText(name.c_str(), buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue)) {
            const std::string text(buffer);
            detail::run([&] { library().set_option(mod_id, option_id, Json(text)); }, "");
        }
    }
    // Tests the last item drawn, which is the slider, combo or text field above.
    if (!description.empty() && ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", description.c_str());
    }
    ImGui::PopID();
}

// Draws nothing when the schema or its options list is missing or has the wrong type; options that
// are not objects are skipped.
void SettingsEditor(const Package& package, const Json* entry) {
    const auto schema = package.manifest.find("config_schema");
    if (schema == package.manifest.end() || !schema->is_object()) {
        return;
    }
    const auto options = schema->find("options");
    if (options == schema->end() || !options->is_array()) {
        return;
    }
    for (const Json& option : *options) {
        if (option.is_object()) {
            OptionControl(package.id, option, entry);
        }
    }
}

// The per-row facts drawn below; collected before drawing so a damaged record surfaces as the
// status without leaving ImGui's item stack half-open.
struct RowFacts {
    // The row's package id, and the package chosen for it by row_package.
    std::string id;
    const Package* package = nullptr;
    // This id's entry in the selected profile; null when the profile does not list the mod.
    const Json* entry = nullptr;
    // This id's entry in the staged launch record; null when nothing is staged or the package is
    // not part of the launch.
    const Json* launch = nullptr;
    // The profile entry's "enabled" flag, false when absent.
    bool enabled = false;
    // Whether the library allows switching this id and hash during play.
    bool live_capable = false;
    // The launch entry is marked live_toggle, so the row's main checkbox drives the running mod.
    bool live_entry = false;
    std::string display_name;
    std::string kind_line;
    std::string session;
    std::string summary;
    std::string description;
    std::string authors;
    std::string live_settings;
};

// Throws when the manifest lacks a string display_name; InstalledTab then draws no rows. The
// summary falls back to the full description, and the author names are joined with ", ".
RowFacts Facts(const Snapshot& snapshot, const detail::Row& row) {
    RowFacts facts;
    facts.id = row.id;
    facts.package = row.package;
    facts.entry = detail::profile_entry(snapshot, row.id);
    facts.launch = snapshot.staged ? detail::launch_entry(snapshot, row.id) : nullptr;
    facts.enabled = facts.entry != nullptr && facts.entry->value("enabled", false);
    facts.live_capable = library().can_toggle_live(row.id, row.package->hash);
    facts.live_entry = facts.launch != nullptr && facts.launch->value("live_toggle", false);
    const Json& manifest = row.package->manifest;
    facts.display_name = manifest.at("display_name").get<std::string>();
    facts.kind_line = row.package->kind + "  |  v" + row.package->version;
    if (snapshot.staged) {
        facts.session = detail::session_text(snapshot, row.id, facts.enabled, [] { return camera_status(); });
    }
    facts.summary = detail::text_of(manifest, "short_description");
    if (facts.summary.empty()) {
        facts.summary = detail::text_of(manifest, "description");
    }
    facts.description = detail::text_of(manifest, "description");
    if (manifest.contains("authors") && manifest["authors"].is_array()) {
        for (const Json& author : manifest["authors"]) {
            if (author.is_string()) {
                facts.authors += (facts.authors.empty() ? "" : ", ") + author.get<std::string>();
            }
        }
    }
    facts.live_settings = detail::live_settings_text(snapshot, *row.package, facts.enabled, facts.live_capable);
    return facts;
}

// A live entry's main checkbox reflects the launch record and goes through set_active_enabled.
// Other rows edit the profile's flag. Unstaged, "##enabled" hides the label while the row's PushID
// keeps it unique.
void DrawRow(const Snapshot& snapshot, const RowFacts& row) {
    const Package& package = *row.package;
    ImGui::PushID(row.id.c_str());
    ImGui::Spacing();
    ImGui::Separator();
    if (row.live_entry) {
        bool active = row.launch->value("enabled", false);
        if (PageCheckbox("Active in this game", &active)) {
            const std::string id = row.id;
            detail::run([&] { library().set_active_enabled(id, active); },
                        active ? "Camera on." : "Camera off. Original controls restored.");
        }
    } else {
        bool enabled = row.enabled;
        if (PageCheckbox(snapshot.staged ? "Enabled next launch" : "##enabled", &enabled)) {
            detail::run([&] { library().set_enabled(row.id, enabled); },
                        snapshot.staged ? "Saved for next launch. Restart Quorix-M to change which mods are running." : "");
        }
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(row.display_name.c_str());
    // A live entry that is not live-capable for this hash also gets the profile's next-launch
    // switch, so it stays editable there.
    if (row.live_entry && !row.live_capable) {
        bool enabled = row.enabled;
        if (PageCheckbox("Enabled next launch in selected profile", &enabled)) {
            detail::run([&] { library().set_enabled(row.id, enabled); }, "");
        }
    }
    Hint(row.kind_line);
    if (snapshot.staged) {
        Hint(row.session);
    }
    // Only the included package's row is offered the included bytes. The button shows when the
    // row's package hash differs from them.
    const detail::IncludedPackage* bundled = nullptr;
    if (row.id == detail::kIncludedId) {
        const detail::IncludedPackage& candidate = detail::included();
        if (candidate.available) {
            bundled = &candidate;
        }
    }
    if (bundled != nullptr && package.hash != bundled->package.hash) {
        Hint("Included with this build: v" + bundled->package.version);
        const std::string label = "USE INCLUDED v" + bundled->package.version;
        if (PageButton(label.c_str())) {
            detail::install_included("Camera mod updated. Your profile and settings were kept. Restart the game to use it.");
        }
    }
    if (!row.summary.empty()) {
        Wrapped(row.summary);
    }
    // TreePop is called only when the node is open, as ImGui requires.
    if (ImGui::TreeNode("Details and settings")) {
        Wrapped(row.description);
        if (!row.authors.empty()) {
            Hint("By " + row.authors);
        }
        Hint(row.id);
        if (!row.live_settings.empty()) {
            Hint(row.live_settings);
        }
        if (row.entry != nullptr) {
            SettingsEditor(package, row.entry);
        } else {
            Hint("Enable this mod to change its settings.");
        }
        if (row.id == detail::kIncludedId) {
            quorix::ui::draw_camera_mod_settings(ImGui::GetContentRegionAvail().x);
        }
        if (PageButton("MOVE UP")) {
            detail::run([&] { library().move(row.id, -1); }, "");
        }
        ImGui::SameLine();
        if (PageButton("MOVE DOWN")) {
            detail::run([&] { library().move(row.id, +1); }, "");
        }
        // Lists every installed package with this id, labelled by version and the first eight hash
        // characters so builds of the same version stay distinct.
        if (ImGui::BeginCombo("Installed version", package.version.c_str())) {
            for (const Package& candidate : snapshot.packages) {
                if (candidate.id != row.id) {
                    continue;
                }
                const std::string label = candidate.version + " (" + candidate.hash.substr(0, 8) + ")";
                ImGui::PushID(candidate.hash.c_str());
                if (ImGui::Selectable(label.c_str(), candidate.hash == package.hash)) {
                    const std::string hash = candidate.hash;
                    detail::run([&] { library().select_version(row.id, hash); }, "");
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        Hint("SHA-256: " + package.hash);
        ImGui::TreePop();
    }
    ImGui::PopID();
}

// Opened by InstalledTab's OpenPopup under the same "Add mods" name; until then BeginPopupModal
// returns false and nothing is drawn. The folder is listed from disk each frame while the picker
// is open.
void FilePicker() {
    PageState& page = state();
    // Centred on the screen while open (it sizes itself to its contents).
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Add mods", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        return;
    }
    Wrapped("Choose an .zvk, .ztx or mod bundle .zip. Profiles use .quorix-profile.json.");
    ImGui::SetNextItemWidth(600.0f);
    ImGui::InputText("File or folder", page.picker_path, sizeof page.picker_path);
    if (PageButton("OPEN")) {
        if (detail::open_typed_path()) {
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::SameLine();
    if (PageButton("UP")) {
        detail::picker_up();
    }
    ImGui::SameLine();
    if (PageButton("CLOSE")) {
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::BeginChild("files", ImVec2(600.0f, 260.0f), true)) {
        const detail::FolderListing listing = detail::list_folder(page.picker_folder);
        if (!listing.error.empty()) {
            ImGui::Text("Cannot browse this folder: %s", listing.error.c_str());
        }
        for (const detail::PickerEntry& entry : listing.entries) {
            if (ImGui::Selectable(entry.label.c_str())) {
                if (entry.folder) {
                    page.picker_folder = entry.path;
                } else {
                    detail::copy_text(page.picker_path, sizeof page.picker_path, entry.path.string());
                }
            }
        }
    }
    // EndChild is called whether or not BeginChild returned true, as ImGui requires.
    ImGui::EndChild();
    Hint(page.picker_folder.string());
    // Only errors are shown inside the modal, for example a failed OPEN.
    if (page.error) {
        StatusLine();
    }
    ImGui::EndPopup();
}

// Resolution errors and unlisted packages are drawn before the rows. All rows are collected first,
// so one bad manifest turns into the status and no row is drawn half-way.
void InstalledTab(const Snapshot& snapshot) {
    PageState& page = state();
    if (PageButton("ADD MODS", ImVec2(150.0f, 40.0f))) {
        // Mod files a player downloaded are somewhere in their home, not in the data folder.
        const char* home = std::getenv("HOME");
        // An unset or empty HOME falls back to the library's data folder.
        page.picker_folder = home != nullptr && *home != '\0' ? fs::path(home) : library().root;
        ImGui::OpenPopup("Add mods");
    }
    ImGui::SameLine();
    Hint("You can also drop mod files onto the launcher.");
    FilePicker();
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputTextWithHint("##search", "Search installed mods", page.search, sizeof page.search);

    Resolution resolution;
    // A failed resolve sets the status and leaves the resolution empty.
    detail::attempt([&] { resolution = library().resolve(); });
    for (const std::string& error : resolution.errors) {
        Wrapped(error);
    }
    for (const UnlistedPackage& unlisted : snapshot.unlisted) {
        Wrapped(detail::unlisted_text(unlisted));
    }
    if (snapshot.packages.empty() && snapshot.unlisted.empty()) {
        Wrapped("No mods installed yet. Install Rezuve Rivuvuda Zeraru from Browse, or add a package you already have.");
    }
    std::vector<RowFacts> rows;
    const bool collected = detail::attempt([&] {
        for (const detail::Row& row : detail::visible_rows(snapshot, page.search)) {
            rows.push_back(Facts(snapshot, row));
        }
    });
    if (!collected) {
        return;
    }
    for (const RowFacts& row : rows) {
        DrawRow(snapshot, row);
    }
}

// The install button is disabled when the profile already names the included hash or the build has
// no usable package.
void BrowseTab(const Snapshot& snapshot) {
    const detail::IncludedPackage& bundled = detail::included();
    const std::string version = bundled.available ? bundled.package.version : std::string("?");
    ImGui::TextUnformatted("REZUVE RIVUVUDA ZERARU");
    Hint("v" + version + "  |  Included with Quorix-M");
    Wrapped("Move the camera smoothly with a controller, keyboard or mouse. Open Details and settings in Installed to adjust the camera and remap its inputs.");
    const Json* entry = detail::profile_entry(snapshot, detail::kIncludedId);
    const std::string entry_hash = entry != nullptr ? detail::text_of(*entry, "hash") : std::string();
    const bool current = entry != nullptr && bundled.available && entry_hash == bundled.package.hash;
    // For example, a profile entry with a different hash gives "UPDATE CAMERA MOD", and no entry
    // at all gives "INSTALL CAMERA MOD".
    const char* label = current ? "INCLUDED VERSION INSTALLED" : entry != nullptr ? "UPDATE CAMERA MOD" : "INSTALL CAMERA MOD";
    ImGui::BeginDisabled(current || !bundled.available);
    // As wide as its longest label needs ("INCLUDED VERSION INSTALLED" is wider than 300).
    const float width = std::max(300.0f, ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x);
    if (PageButton(label, ImVec2(width, 46.0f))) {
        detail::install_included("Camera mod installed. Your existing settings were kept.");
    }
    ImGui::EndDisabled();
    Wrapped("Have a mod package? Use Add Mods in Installed. This build includes an offline catalogue; community hosting is not connected yet.");
    Hint("Code mods run inside the game process. Install packages from authors you trust.");
}

// Both create buttons read the same name field. The second argument is false for the empty profile
// and true for the duplicate button.
void ProfilesTab() {
    PageState& page = state();
    Wrapped("Keep different mod setups and saves separate. Original Game always uses your existing saves and never loads mods.");
    ImGui::InputTextWithHint("##new-profile", "Profile name", page.new_profile, sizeof page.new_profile);
    if (PageButton("CREATE EMPTY PROFILE")) {
        const std::string name(page.new_profile);
        detail::run([&] { library().create_profile(name, false); }, "");
    }
    ImGui::SameLine();
    if (PageButton("DUPLICATE SELECTED")) {
        const std::string name(page.new_profile);
        detail::run([&] { library().create_profile(name, true); }, "");
    }
    if (PageButton("EXPORT SELECTED PROFILE")) {
        detail::export_selected_profile();
    }
    Hint("Exports contain the mod list, package hashes and settings. They do not contain mods or saves. Import one with Add Mods.");
    Hint("Data folder: " + library().root.string());
}

} // namespace

// If no snapshot can be taken, only the status line is drawn. Otherwise every control below reads
// that one snapshot, and changes show from the next frame.
void draw() {
    Snapshot snapshot;
    if (!detail::attempt([&] { snapshot = library().snapshot(); })) {
        StatusLine();
        return;
    }
    ProfileSelector(snapshot);
    if (snapshot.staged) {
        Hint("Playing: " + detail::text_of(snapshot.launch_record, "name") +
             ". Supported mods can switch on and off here. Installing packages or changing profiles needs a restart.");
    }
    if (snapshot.recovery) {
        // Each reason the notice is pending says what happened; a damaged profiles document is
        // no sign that the last run ended badly.
        if (snapshot.unfinished_session || !snapshot.damaged_profiles.damaged) {
            Wrapped("Quorix-M did not close normally last time. The next launch will skip mods and use the original save folder.");
        }
        if (snapshot.damaged_profiles.damaged) {
            Wrapped(detail::damaged_profiles_text(snapshot.damaged_profiles));
        }
        if (PageButton("TRY MY MODS AGAIN")) {
            detail::run([] { library().dismiss_recovery(); }, "");
        }
    }
    StatusLine();
    if (ImGui::BeginTabBar("mod-tabs")) {
        // Each tab label is observed every frame, open or not. EndTabItem is called only for the
        // open tab.
        bool open = ImGui::BeginTabItem("Installed");
        observe("Installed");
        if (open) {
            InstalledTab(snapshot);
            ImGui::EndTabItem();
        }
        open = ImGui::BeginTabItem("Browse");
        observe("Browse");
        if (open) {
            BrowseTab(snapshot);
            ImGui::EndTabItem();
        }
        open = ImGui::BeginTabItem("Profiles");
        observe("Profiles");
        if (open) {
            ProfilesTab();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
}

// A ".json" extension in any case is imported as a profile, and any other file is installed as a
// package; both report the same success line.
void import_file(const fs::path& file) {
    const bool profile = detail::lower(file.extension().string()) == ".json";
    detail::run(
        [&] {
            if (profile) {
                library().import_profile(file);
            } else {
                library().install(file);
            }
        },
        "Added to your selected profile.");
}

// If the library cannot give a snapshot, an empty profile name is shown and no notices appear. The
// status line is repeated here only when it is an error.
void launch_summary() {
    const PageState& page = state();
    Snapshot snapshot;
    try {
        snapshot = library().snapshot();
    } catch (const std::exception&) {
        // An unopened library has no profile to name; the line stays empty.
        snapshot = Snapshot{};
    }
    ImGui::Text("Profile: %s", detail::text_of(snapshot.selected_profile, "name").c_str());
    if (snapshot.recovery && (snapshot.unfinished_session || !snapshot.damaged_profiles.damaged)) {
        Hint("The last session did not close normally. Your next launch will use Original Game. Open Mods to review your profile.");
    }
    if (snapshot.recovery && snapshot.damaged_profiles.damaged) {
        Hint("Your mod profiles file was damaged and has been set aside. Your next launch will use Original Game. Open Mods to review your profile.");
    }
    if (!page.status.empty() && page.error) {
        StatusLine();
    }
}

// A pending recovery stages the launch without the profile's mods, as the recovery notices
// promise.
bool prepare_launch() {
    return detail::run(
        [] {
            const bool recovery = library().snapshot().recovery;
            library().prepare_launch(recovery);
        },
        "");
}

} // namespace quorix::mods::ui
