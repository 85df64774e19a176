// The start-up check of the game's function-pointer tables: the game code calls through
// addresses held in the game's data (the start-up list, the button sequences' callbacks, the
// class slots of the HUD elements, the object class registry with every class's slots and its
// parents', the property descriptors' handlers, the effect types, the track-instance descriptor,
// the camera preset rows and the timeline camera's, the song command table, the texture block
// handlers and the audio scheduler hooks). A missing function would end the game at its first call, perhaps deep into play;
// checked before the entry runs, every missing one is named at once. The walk follows the data
// as it stands in console RAM, so a class or effect type the data adds is covered without a
// list here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorix::game {

struct MissingFunction {
    uint32_t address;
    std::string place; // where the game's data holds it, e.g. "start-up function 3 at 0x8009F078"
};

// Every distinct address in the tables for which `has_function` is false, in walk order, with the
// first place that holds it. Start-up entries, sequence callbacks and scheduler hooks are called
// unconditionally, so a zero there counts as missing; a zero slot or table entry elsewhere is one
// the class, type or table does not have. Element, class and table addresses outside console
// memory are passed over, never read through.
std::vector<MissingFunction> find_missing_functions(const uint8_t* rdram, const std::function<bool(uint32_t)>& has_function);

// The one message naming every missing function: its name (func_ and the address, as the game's
// code names a function it knows by address), its address and the place that holds it.
std::string describe_missing_functions(const std::vector<MissingFunction>& missing);
// The message for entries that are no address of the game's code at all (0, or outside every
// code section): the cartridge's data is not this game's, whatever its header says. Names the
// first entry (its table and address) and counts the others.
std::string describe_foreign_entries(const std::vector<MissingFunction>& foreign);

// What the check finds: "" when every entry has its function; the foreign-entries message when
// any entry is no address of the game's code (`in_code` false), since no build of the game
// could have that function; then `placement_refusal` when it is set (the placement of the
// functions the data reaches found no single answer, data_reached_functions.h); otherwise the
// missing-functions message.
std::string function_table_problem(const uint8_t* rdram, const std::function<bool(uint32_t)>& has_function,
                                   bool (*in_code)(uint32_t), const std::string& placement_refusal = "");

// An address inside one of the game's registered code sections.
bool in_game_code(uint32_t address);
// A function of the registered code sections starts at the address (the function map is
// filled from them when the game starts; this asks the sections themselves, before that).
bool registered_function(uint32_t address);

// Looks up every table entry in the function map (a texture block handler word the start left to
// its first block counts as present); when the check finds a problem, ends the program through
// the runtime's fatal path with its message. Call it with the game's code and data loaded, after
// place_data_reached_functions and before the entry function runs.
void check_function_tables(const uint8_t* rdram);

// The same check on a console RAM image of a cartridge placed before the game starts (against
// the registered sections and the placement the game start would make, not the function map):
// "" or the message (the placement's refusal among them), nothing ended.
std::string cartridge_data_problem(const uint8_t* rdram);

} // namespace quorix::game
