// The front end's calls into the mod library (start-up, launch preparation, the game-ready
// event and the mods pages), gathered in one place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mivora/mivora.h"

namespace quorix::mods_bridge {

// Opens the library when it has no root yet, installs or migrates the built-in camera mod and,
// when `package` is not empty, installs it into the selected profile. Throws std::exception.
void open_library(const std::filesystem::path& config_folder, const std::string& runtime_version,
                  const std::filesystem::path& package);
// Whether the previous run did not finish its session. Throws std::exception.
bool crash_recovery_pending();
// Stages the launch (true = without the profile's mods). Throws std::exception.
void prepare_runtime(bool without_mods);
void finish_session();
void game_ready(uint8_t* rdram, mivora_context* ctx);

// Mods pages.
void draw_page();
void import_file(const std::filesystem::path& file);
void launch_summary();
bool prepare_launch();

} // namespace quorix::mods_bridge
