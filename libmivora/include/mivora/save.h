// The cartridge save memory of the running game, kept in a host buffer and written to its
// save file by the saving thread: a burst of changes is collected and written once, through a
// flushed side file and a kept backup (mivora/files.h), so a crash never leaves half a save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "mivora/game_registry.h"

namespace mivora {

// The save buffer size for a type; 0 for None and for values above AllSaves.
constexpr size_t get_save_size(SaveType type) {
    switch (type) {
    case SaveType::Eep4k: return 512;
    case SaveType::Eep16k: return 2048;
    case SaveType::Sram: return 32768;
    case SaveType::Flashram:
    case SaveType::AllSaves: return 131072;
    default: return 0;
    }
}

// The running game's save type; None until a game starts. Set by game start only.
SaveType get_save_type();
void set_save_type(SaveType type);
bool eeprom_allowed();   // EEPROM 4K, 16K and all-kinds
bool sram_allowed();     // SRAM and all-kinds
bool flashram_allowed(); // Flash RAM and all-kinds

// Buffer copies, each under the save buffer mutex. A copy is cut at the end of the buffer (the
// console's EEPROM calls never go past it). Once saving has started (init_saving), a write is on
// disk when the call returns: the game takes a write that returned as saved, and the player may
// end the program right after. False when the file could not be written; the change stays in
// the buffer and the saving thread tries the file again until it can.
bool save_write(uint8_t* rdram, int32_t rdram_address, uint32_t offset, uint32_t count);
bool save_write_ptr(const void* in, uint32_t offset, uint32_t count);
void save_read(uint8_t* rdram, int32_t rdram_address, uint32_t offset, uint32_t count);
bool save_clear(uint32_t start, uint32_t size, char value);

} // namespace mivora

namespace tessaline {

// Game start, after the save type is set: chooses "<saves>/<game id>.bin", sizes and reads the
// buffer (all zeros without a file or backup), and starts the saving thread.
void init_saving(uint8_t* rdram);
// A console thread (through the mod API) switches the save file: pending changes reach the old
// file first, then the new file ("<saves>/<subfolder>/<name>.bin") is read into the buffer.
void change_save_file(const std::u8string& subfolder, const std::u8string& name);
std::filesystem::path get_save_file_path();
// Joins the saving thread (it ends after the exit flag, writing any last changes first).
void join_saving_thread();

} // namespace tessaline
