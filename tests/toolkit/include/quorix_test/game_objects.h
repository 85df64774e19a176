// Builders for the game's object records: class descriptors whose slots name real game
// functions or test recorders placed in the function table, and the world fixture on the real
// memory map that game tests of objects, bodies and levels share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "mivora/mivora.h"
#include "quorix_test/console_ram.h"

namespace quorix_test {

// Places a test function at a console address of the function table (as a loaded overlay
// function), so game code reaches it through a class slot or callback word; returns the address.
uint32_t place_function(uint32_t address, mivora_func_t* function);

// An ObjectClass descriptor written into console RAM at a chosen address.
class ClassBuilder {
public:
    ClassBuilder(ConsoleRam& ram, uint32_t address);
    ClassBuilder& parent(uint32_t parent_class);
    ClassBuilder& id(int32_t class_id);
    ClassBuilder& flags(uint32_t flags);
    ClassBuilder& instance_size(uint32_t bytes);
    // A slot naming the console address of a game function (or 0 for an empty slot).
    ClassBuilder& slot(uint32_t offset, uint32_t function_address);
    // A slot naming a test function, placed in the function table at `at` first.
    ClassBuilder& slot(uint32_t offset, mivora_func_t* recorder, uint32_t at);
    uint32_t address() const { return address_; }
    operator uint32_t() const { return address_; }

private:
    ConsoleRam& ram_;
    uint32_t address_;
};

// A one-level cartridge for the game's level loader: the game data header naming an empty common
// block (level 0) and `block` as level `level`, made the runtime's ROM, and the header read by the
// game (func_800856AC).
void load_level_cartridge(ConsoleRam& ram, int32_t level, const std::vector<uint8_t>& block);
// The game's loader: a new world (made current), the level start with the common block, the
// level's block and the set-up pass. Returns the world.
uint32_t load_level(ConsoleRam& ram, int32_t level);

// The world fixture: console RAM with the memory map the game sets up, the shared game-data
// constants planted, and a fresh GameWorld made by the game's own creation routine and stored in
// the current-world word.
class WorldFixture {
public:
    WorldFixture();
    // A zeroed object of the class from the main pool, with its class, world, parent and id set
    // and, for a class with the body flag, the body's list indices at -1 and room for children.
    uint32_t new_object(uint32_t object_class, uint32_t parent = 0, int32_t id = 0, int32_t child_capacity = 16);
    // Adds an object (and its subtree) to the world through the game's own insert.
    void attach(uint32_t object);
    void detach(uint32_t object);

    ConsoleRam ram;
    uint32_t world = 0;
};

} // namespace quorix_test
