// The start-up check of the game's function-pointer tables: the game code calls through
// addresses held in the game's data (the start-up list, the button sequences' callbacks, the
// class slots of the HUD elements). A missing function would end the game at its first call,
// perhaps deep into play; checked before the entry runs, every missing one is named at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorix::game {

struct MissingFunction {
    uint32_t address;
    std::string place; // where the game's data holds it, e.g. "start-up function 3 at 0x8009F078"
};

// Every distinct address in the tables for which `has_function` is false, in walk order, with the
// first place that holds it. Start-up entries and sequence callbacks are called unconditionally,
// so a zero there counts as missing; a zero class slot is one the class does not have. Element
// and class addresses outside console memory are passed over, never read through.
std::vector<MissingFunction> find_missing_functions(const uint8_t* rdram, bool (*has_function)(uint32_t));

// The one message naming every missing function.
std::string describe_missing_functions(const std::vector<MissingFunction>& missing);

// Looks up every table entry in the function table; when any is missing, ends the program
// through the runtime's fatal path with that message. Call it with the game's code and data
// loaded, before the entry function runs.
void check_function_tables(const uint8_t* rdram);

} // namespace quorix::game
