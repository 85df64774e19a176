// The registered games and the current one. The front end registers its game before the runtime
// starts; game start and every new console thread read the current game's entry.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mivora/mivora.h"

namespace mivora {

// Cartridge save kinds (32-bit).
enum class SaveType : int32_t { None = 0, Eep4k = 1, Eep16k = 2, Sram = 3, Flashram = 4, AllSaves = 5 };

// One registered game (copied into the registry; all strings owned).
struct GameEntry {
    uint64_t rom_hash = 0;           // expected XXH3-64 of the big-endian ROM
    std::string internal_name;       // the ROM header's name from byte 0x20
    std::u8string game_id;           // registry key; names the stored ROM and the save
    std::string mod_game_id;         // game id mods name; empty turns mod loading off
    SaveType save_type = SaveType::None;
    bool reserved_flag = false;      // nothing reads it
    std::vector<uint8_t> (*rom_decompressor)(std::span<const uint8_t> compressed_rom) = nullptr;
    bool has_compressed_code = false;
    uint64_t entrypoint_address = 0; // where the first MiB of game code is loaded
    mivora_func_t* entrypoint = nullptr;
    mivora_func_t* thread_start_hook = nullptr; // every new console thread, before its entry
    mivora_func_t* on_init_hook = nullptr;      // once with the boot context, before mods load

    // The stored ROM's file name in the configuration folder: game_id + ".z64" (mivora/rom.h).
    std::u8string stored_filename() const;
};

// Inserts a copy under its game_id; an id already registered keeps its first entry. Always true.
bool register_game(const GameEntry& entry);
// The registered entry, or null. Lookups read without the lock: registration is over before
// the runtime starts.
const GameEntry* find_game(const std::u8string& game_id);
// Every registered entry (unordered).
std::vector<const GameEntry*> registered_games();

// The current game id. current_game() must be used under the lock lock_current_game() returns.
std::unique_lock<std::mutex> lock_current_game();
std::optional<std::u8string>& current_game();
// Copy of the current id; throws std::bad_optional_access when no game is current.
std::u8string current_game_id();
// The current game's mod_game_id; throws std::bad_optional_access when no game is current.
std::string current_mod_game_id();
// The current game's entry; throws std::bad_optional_access when no game is current or the id
// is not registered.
const GameEntry& current_game_entry();

} // namespace mivora
