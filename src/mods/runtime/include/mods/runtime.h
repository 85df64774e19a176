// The front end's side of the mod runtime: the built-in camera mod kept registered in the
// library, each launch's wiring into the runtime's mod loader (events, exports, protected game
// functions, profile paths), the game-ready event, live option and on/off changes, and the Mods
// page the launcher and the overlay draw.
#pragma once

#include <cstdint>
#include <filesystem>

#include "mivora/mivora.h"

namespace quorix::mods {

struct CameraStatus {
    bool claimed = false;   // the camera mod called "quorix_claim_analogue_camera"
    bool enabled = false;   // the bridge currently drives the camera
    bool requested = false; // the player wants the camera mod on
};

// Start-up, after the library is opened: installs or migrates the included camera mod and
// registers its live toggle. Throws std::exception with a message for the player.
void configure_library();
// Before the runtime starts: resets the camera bridge, stages the launch when none is staged
// (without the profile's mods when `without_mods`), points the mod loader at the run folder
// and the profile's saves, and registers the front end's events, exports and protected game
// functions. Throws std::exception when the launch cannot be prepared.
void prepare_runtime(bool without_mods);
void register_api();
// The game's entry wrapper calls this once, before the game's own entry function.
void game_ready(uint8_t* rdram, mivora_context* ctx);
// A live switch of the camera mod during play; the camera hooks follow at their next call.
void request_camera_enabled(bool on);
CameraStatus camera_status();

namespace ui {
// The Mods page content, below the page header, in the launcher and in the overlay.
void draw();
// A file dropped on the launcher or chosen in the picker; failures become the page's status.
void import_file(const std::filesystem::path& file);
// The launcher home page's line about the selected profile and the last mods error.
void launch_summary();
// Stages the launch of the selected profile; false (with the error as status) on failure.
bool prepare_launch();
} // namespace ui

} // namespace quorix::mods
