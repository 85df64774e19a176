// Game data of the player character for fixtures: every constant its routines read, planted with
// values that fit their roles (unit axes, a jump speed, grace times, spring gains), the idle
// table, and writers of its binding table and class descriptor. Tests compute their expected
// results from the planted values read back from console RAM.
#pragma once

#include <cstdint>
#include <vector>

#include "quorix_test/console_ram.h"

namespace quorix_test::player {

// Plants every constant of the player's routines and the idle table.
void plant(ConsoleRam& ram);

// One entry of a binding table (16 bytes {flags, id, 0, field}): the level object with the id
// goes into the field of the bound object. kKeep leaves the object in the world, kFromStart
// searches the whole object list instead of the bound object's subtree.
struct Binding {
    uint32_t field;
    int32_t id;
    uint32_t flags = 0;
};
inline constexpr uint32_t kFromStart = 0x01, kKeep = 0x08;
// Writes the entries at `address`, then empty entries (id -1) up to `count`.
void write_bindings(ConsoleRam& ram, uint32_t address, const std::vector<Binding>& bindings, uint32_t count);

// The descriptor of a player class at `address` with the player's own routines in its slots
// and the body classes' routines where the player has none (its lookup slot is left to the test).
void write_player_class(ConsoleRam& ram, uint32_t address, uint32_t parent, int32_t class_id);

} // namespace quorix_test::player
