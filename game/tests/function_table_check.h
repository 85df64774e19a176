// Shared by the tests that check game functions sit in the generated function table at the
// console addresses the game (and mods) call them by.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "quorix/generated.h"

namespace quorix_game_test {

// The function the generated table holds at a console address, or null when none sits there.
inline mivora_func_t* function_at(uint32_t address) {
    const auto& table = quorix::generated::section_table();
    for (size_t s = 0; s < table.num_code_sections; s++) {
        const SectionTableEntry& section = table.code_sections[s];
        for (size_t i = 0; i < section.num_funcs; i++) {
            if (section.ram_addr + section.funcs[i].offset == address) {
                return section.funcs[i].func;
            }
        }
    }
    return nullptr;
}

// The room the generated table gives the function at a console address (up to the next registered
// function of its section), or 0 when none sits there.
inline uint32_t room_at(uint32_t address) {
    const auto& table = quorix::generated::section_table();
    for (size_t s = 0; s < table.num_code_sections; s++) {
        const SectionTableEntry& section = table.code_sections[s];
        for (size_t i = 0; i < section.num_funcs; i++) {
            if (section.ram_addr + section.funcs[i].offset == address) {
                return section.funcs[i].rom_size;
            }
        }
    }
    return 0;
}

struct FunctionAtAddress {
    uint32_t address;
    mivora_func_t* func;
};

// Expects each function at its address; a miss names the address in hex.
inline void expect_functions_at(std::initializer_list<FunctionAtAddress> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(function_at(c.address), c.func) << std::hex << c.address;
    }
}

} // namespace quorix_game_test
