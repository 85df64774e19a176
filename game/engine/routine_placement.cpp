// Game start: places the functions the game reaches only through its data in the function lookup,
// where the cartridge's data names them (data_reached_functions.cpp works the placement out).
#include <cstdio>
#include <cstring>
#include <string>

#include "mivora/overlays.h"
#include "quorix_game/data_reached_functions.h"
#include "quorix_game/function_tables.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/transform.h"
#include "tessaline/error_handling.h"

namespace quorix::game {
namespace {

// The native functions a placement may name, by name.
struct Native {
    const char* name;
    mivora_func_t* function;
};
constexpr Native kNatives[] = {
    {"setup_si_mesg_queue", setup_si_mesg_queue},
    {"obj_setter_position", obj_setter_position},
    {"obj_setter_rotation", obj_setter_rotation},
    {"obj_setter_velocity", obj_setter_velocity},
    {"obj_setter_angular_velocity", obj_setter_angular_velocity},
    {"build_model_gfx", build_model_gfx},
};

mivora_func_t* native(const char* name) {
    for (const Native& n : kNatives) {
        if (std::strcmp(n.name, name) == 0) return n.function;
    }
    return nullptr;
}

} // namespace

void place_data_reached_functions(const uint8_t* rdram) {
    const DataReachedFunctions found = find_data_reached_functions(rdram, registered_function, in_game_code);
    leave_texture_handlers_to_blocks({});
    if (!found.refusal.empty()) {
        // A cartridge that is not this game's at all is named as such by the start-up check.
        const std::string problem = function_table_problem(
            rdram, [](uint32_t address) { return registered_function(address); }, in_game_code, found.refusal);
        TESSALINE_FATAL(problem.c_str());
    }
    for (const DataReachedPlacement& p : found.placements) {
        mivora::overlays::place_function(p.address, native(p.name));
        std::fprintf(stderr, "[boot] bound %s at 0x%08X (%s)\n", p.name, p.address, p.source.c_str());
    }
    leave_texture_handlers_to_blocks(found.texture_words);
}

} // namespace quorix::game
