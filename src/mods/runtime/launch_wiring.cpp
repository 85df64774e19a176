// The built-in camera mod's side of the front end: it keeps the included package registered in
// the mod library, turns the staged launch into the mod loader's paths, registers the front
// end's events, exports and protected game functions, raises the game-ready event and routes
// live setting changes and on/off switches of the running mod into the game.
#include "launch_wiring.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>
#include <variant>

#include "camera_bridge.h"
#include "mivora/mods.h"
#include "mivora/patches.h"
#include "mods/camera_package.h"
#include "mods/library.h"
#include "mods/runtime.h"
#include "quorix/input.h"

namespace quorix::mods {
namespace {

// Inspected once per process; the package bytes never change while it runs.
const Package& included_camera_package() {
    static const Package package = inspect_package(quorix::generated::kCameraMod, ".zvk");
    return package;
}

// --- functions exported to mods (translated-code signature, no results) ---

void claim_analogue_camera(uint8_t*, mivora_context*) {
    camera::set_claimed(true);
    const bool on = camera::requested();
    camera::set_enabled(on);
    quorix::input::set_camera_runtime_enabled(on);
    quorix::input::set_camera_actions_active(on);
    std::printf("[mods] analogue camera ready (%s)\n", on ? "on" : "standby");
    std::fflush(stdout);
}

void enable_mouse_look(uint8_t*, mivora_context*) { quorix::input::set_camera_mouse_supported(true); }

void enable_first_person_look(uint8_t*, mivora_context*) { camera::set_first_person_enabled(true); }

// a0: percent of the game's own smoothing to keep, as an unsigned word; above 100 means all.
void set_camera_smoothing(uint8_t*, mivora_context* ctx) {
    const uint32_t percent = std::min<uint32_t>(static_cast<uint32_t>(ctx->r4), 100);
    camera::set_smoothing(static_cast<float>(percent) / 100.0f);
}

// A setting change of a running mod, in the mod loader's value kinds.
mivora::mods::ConfigValueVariant config_value(const OptionUpdate& update) {
    return std::visit(
        [](const auto& value) -> mivora::mods::ConfigValueVariant {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, unsigned>) {
                return static_cast<uint32_t>(value);
            } else {
                return value;
            }
        },
        update.value);
}

// Reads a boolean of a launch record entry: `fallback` when absent, the JSON library's type
// error when present with another type.
bool flag(const Json& entry, const char* key, bool fallback) {
    const auto found = entry.find(key);
    return found == entry.end() ? fallback : found->get<bool>();
}

// Step 3 of the launch: a camera package that may be switched during play starts in the state
// the profile gives it, so a player who switched it off keeps it off across restarts.
void read_camera_request(const Json& record) {
    for (const Json& entry : record.at("packages")) {
        if (!entry.is_object()) continue;
        const auto id = entry.find("id");
        if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>() != camera::kCameraModId) {
            continue;
        }
        const bool live_toggle = flag(entry, "live_toggle", false);
        const bool enabled = flag(entry, "enabled", true);
        if (live_toggle) camera::set_requested(enabled);
    }
}

} // namespace

void configure_library() {
    Library& mods = library();
    const Package& camera_package = included_camera_package();
    mods.migrate_bundled_package(quorix::generated::kCameraMod, std::string(camera::kPreviousCameraRelease));
    mods.allow_live_toggle(camera_package.id, camera_package.hash);
}

void prepare_runtime(bool without_mods) {
    camera::reset_switches();
    quorix::input::set_camera_runtime_enabled(false);
    quorix::input::set_camera_actions_active(false);
    quorix::input::set_camera_mouse_supported(false);
    quorix::input::set_camera_input_owned(false);
    camera::reset_hooks();

    Library& mods = library();
    Snapshot state = mods.snapshot();
    if (!state.staged) {
        mods.prepare_launch(without_mods);
        state = mods.snapshot();
    }
    const Json& record = state.launch_record;

    read_camera_request(record);
    const std::string run_folder = record.at("runtime").get<std::string>();
    mivora::mods::configure_profile_paths(run_folder, mods.active_save_path());
    register_api();

    const std::string name = record.at("name").get<std::string>();
    std::printf("[mods] profile: %s; packages: %zu\n", name.c_str(), record.at("packages").size());
    std::fflush(stdout);
}

void register_api() {
    mivora::overlays::register_base_events(camera::kEventNames);
    mivora::overlays::register_base_export("quorix_claim_analogue_camera", claim_analogue_camera);
    mivora::overlays::register_base_export("quorix_enable_mouse_look", enable_mouse_look);
    mivora::overlays::register_base_export("quorix_enable_first_person_look", enable_first_person_look);
    mivora::overlays::register_base_export("quorix_set_camera_smoothing", set_camera_smoothing);
    for (const uint32_t address : quorix::generated::kModProtectedFunctions) {
        mivora::mods::protect_game_function(address);
    }
}

void game_ready(uint8_t* rdram, mivora_context* ctx) {
    camera::raise_event(rdram, ctx, camera::Event::GameReady);
    Library& mods = library();
    // Both handlers run with the library's mutex held; they only write atomics or go through
    // the mod loader's own lock, which is never held while the library is entered.
    mods.set_live_option_handler([](const OptionUpdate& update) {
        mivora::mods::set_mod_config_value(update.mod_id, update.option_id, config_value(update));
    });
    mods.set_live_toggle_handler([](const std::string& id, bool enabled) {
        if (id == camera::kCameraModId) request_camera_enabled(enabled);
    });
    std::printf("[mods] game-ready callbacks completed\n");
    std::fflush(stdout);
}

void request_camera_enabled(bool on) {
    if (!on) quorix::input::set_camera_runtime_enabled(false);
    camera::set_requested(on);
    std::printf("[mods-camera] requested %s during gameplay\n", on ? "on" : "off");
    std::fflush(stdout);
}

CameraStatus camera_status() { return CameraStatus{camera::claimed(), camera::enabled(), camera::requested()}; }

} // namespace quorix::mods
