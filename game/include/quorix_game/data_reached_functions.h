// The game functions the game reaches only through pointers in its own data, whose console
// addresses only that data tells: the controller set-up (a word of the start-up list), the model
// builder and the four stock setters (class slots +0x68 and +0x58 to +0x64) and the two texture
// block handlers (the words at 0x800AF4F0 and 0x800AF4F4). No address of theirs is written in
// this build: once the game image is in console RAM, each is placed in the function lookup at the
// address the cartridge's own data names for it, by a rule that can never send a call to the
// wrong routine. Where a rule finds no single answer the cartridge is refused, with one message
// naming the role and the addresses found.
//
// The rules, over the data as it stands in console RAM (`registered`: a function of this build
// starts there; a candidate is an address in the game's code that is none):
// - the controller set-up: the one candidate among the nine start-up words;
// - the model builder and each stock setter: the one candidate found in its class slot across
//   the class registry and the classes' parents; a slot with none places nothing (every class
//   has a routine of its own there);
// - a placed address is word aligned and claimed by one role only;
// - the texture block handlers: each word that names a candidate is bound at the first block
//   loaded through it, by the block itself (its stored size equal to the record's pixel data size:
//   the plain copy; otherwise the decompression); the two words must differ, a word that names a
//   function of this build refuses the cartridge (neither handler is one), and a later block
//   that contradicts ends the run naming the texture and the word, never loading its pixels.
// Addresses outside the game's code are no candidates: the start-up check names them (the
// cartridge is not this game's).
//
// Mods can call a placed function by its address (the function lookup holds it before they
// load); hooks and replacements, which find their target among the game's code sections, reach it
// too (the placement is added to its section's functions).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mivora/mivora.h"
#include "quorix_game/graphics.h"

namespace quorix::game {

// One function placed at the address the cartridge names for it.
struct DataReachedPlacement {
    const char* name;          // the function's name in this build
    uint32_t address;
    std::string source;        // where the data names it: "class slot +0x68", "start-up function 3 at 0x8009F078"
};

struct DataReachedFunctions {
    std::vector<DataReachedPlacement> placements;
    // The texture block handler words left to their first blocks: the address each names, 0 for a
    // word that is 0 or lies outside the game's code (the start-up check names the latter).
    std::array<uint32_t, texture_words::kHandlerCount> texture_words{};
    // "" or the one message naming the role and the addresses found.
    std::string refusal;

    // An address a placement or a texture word takes.
    bool places(uint32_t address) const;
};

// Works out the placement from the cartridge's data in console RAM; nothing is placed.
DataReachedFunctions find_data_reached_functions(const uint8_t* rdram, bool (*registered)(uint32_t), bool (*in_code)(uint32_t));

// ---- Game start (game/engine/routine_placement.cpp) ----

// Game start, with the game image in console RAM, before mods load and before the start-up check:
// places every function the data names in the function lookup (each logged once, "[boot] bound
// build_model_gfx at 0x... (class slot +0x68)") and leaves the texture block handler words to
// their first blocks. A refusal ends the program through the fatal path (with the start-up
// check's text instead when the data is not this game's at all).
void place_data_reached_functions(const uint8_t* rdram);

// ---- The texture block handler words (game/graphics/texture_handler_words.cpp) ----

// Leaves the handler words that name these addresses (0: a word not left to its blocks) to their
// first blocks, forgetting earlier bindings; the game start's placement calls it.
void leave_texture_handlers_to_blocks(const std::array<uint32_t, texture_words::kHandlerCount>& words);

// A texture block handler word the start left to its first block and that no block bound yet.
bool awaits_texture_block(uint32_t address);

// load_texture's look at a block before its handler runs, for a block whose load descriptor names
// word `index` of the handler table: a word the start left to its blocks is bound by its first
// one (logged once) and must agree with every later one; a contradiction ends the run through the
// fatal path with a message naming the texture and the word. `block` is the texture's cartridge
// address. Words the start did not leave to their blocks are untouched.
void bind_texture_handler_by_block(uint32_t index, uint32_t block, uint32_t stored_bytes, uint32_t pixel_bytes);

} // namespace quorix::game
