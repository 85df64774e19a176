// What the game's translated code provides to the front end: the generated code-section tables,
// the entry address the code was generated for, the game's entry, the start-up check of the
// function tables in its data and the audio microcode.
#pragma once

#include <cstdint>
#include <string>

#include "mivora/mivora.h"
#include "mivora/overlays.h"

extern "C" {
// Console address of the function the translated code treats as the game's entry, sign-extended
// to 64 bits as the console's registers hold addresses (0x80000E64 is 0xFFFFFFFF80000E64).
uint64_t get_entrypoint_address();
// The file name of the ROM the translated code was made from.
const char* get_rom_name();
// The game's entry function (boot code).
void mivora_entrypoint(uint8_t* rdram, mivora_context* ctx);
// The translated audio microcode.
int quorixAspMain(uint8_t* rdram, uint32_t ucode_addr);
}

namespace quorix::game {
// Looks up every function the game's data calls through (start-up list, button-sequence
// callbacks, HUD class slots) and, when any is missing, ends the program through the fatal path
// with one message naming them all. Run with the game loaded, before the entry function.
void check_function_tables(const uint8_t* rdram);
// The same check before the game starts, on a console RAM image of the cartridge: "" or the
// message (a ROM whose data is not this game's, or functions this build lacks).
std::string cartridge_data_problem(const uint8_t* rdram);
} // namespace quorix::game

namespace quorix::generated {
// The generated table of the game's code sections and the overlay index table.
const mivora::overlays::overlay_section_table_data_t& section_table();
const mivora::overlays::overlays_by_index_t& overlay_table();
} // namespace quorix::generated
