// The game this program hosts: its registration with the runtime, the user's ROM check with
// the launcher's messages, and the one-time game start on the renderer's first screen update.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mivora/mivora.h"

namespace quorix {

inline constexpr const char8_t* kGameId = u8"quorix.xbqa.us";

bool register_game(const std::filesystem::path& config_folder, std::string& error);
void register_generated_sections();
bool select_rom(const std::filesystem::path& rom, std::string& error);
// Before the game starts: the game start's start-up check of the function tables in the
// accepted ROM's data, run on a console RAM image of it. False with the text the player sees
// (a ROM whose data is not this game's, or functions this build lacks).
bool check_cartridge_data(std::string& error);
bool rom_ready();
// False when this build has no ROM digest: a ROM is then accepted by its header name only.
bool rom_digest_checked();
bool start_game_once();

// The XXH3-64 of the targeted ROM, set by the build (QUORIX_ROM_DIGEST); 0 when the build does
// not know it, and the ROM is then accepted by its header name alone.
uint64_t expected_rom_digest();

} // namespace quorix

void RunQuorixEntrypoint(uint8_t* rdram, mivora_context* ctx);
void InitialiseEntrypointContext(uint8_t* rdram, mivora_context* ctx);
