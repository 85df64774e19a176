// Writers for the level puzzles and mini-games: contacts planted in a body's real contact list
// (group slot, pair nodes, contact chains), as the world step leaves them for the update slots
// that walk them.
#pragma once

#include <cstdint>

#include "quorix_test/console_ram.h"

namespace quorix_test::level_games {

// Contacts planted into free console RAM from `arena` upward. Each contact gets its own pair
// node on the body's list, its side A naming (root, body) and side B (other root, other body).
class ContactPlanter {
public:
    ContactPlanter(ConsoleRam& ram, uint32_t arena) : ram_(ram), next_(arena) {}
    // Adds a contact to the body's list (creating the body's group slot the first time); returns
    // the contact record.
    uint32_t plant(uint32_t body, uint32_t root, uint32_t other, uint32_t other_root);
    // Empties the body's list.
    void clear(uint32_t body);

private:
    uint32_t take(uint32_t bytes);
    ConsoleRam& ram_;
    uint32_t next_;
};

} // namespace quorix_test::level_games
