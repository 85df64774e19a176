// Registers the functions the HUD classes of hud_records.cpp name, for tests that link the HUD
// code: get_function then finds them as the game's table would.
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/messages.h"
#include "quorix_game/save.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/hud_records.h"

namespace quorix_test {

// Registers 28 address-and-function pairs through place_function. The list has to include every
// function that a HUD class record stores, or that function cannot be looked up.
void place_hud_functions() {
    namespace f = quorix::game::function_address;
    // Each address constant from function_address is paired with the host function of the same
    // name.
    const std::pair<uint32_t, mivora_func_t*> slots[] = {
        {f::func_80076E58, func_80076E58}, {f::func_80076EB0, func_80076EB0}, {f::func_800771E4, func_800771E4},
        {f::func_800772D8, func_800772D8}, {f::func_80077498, func_80077498}, {f::func_800775A0, func_800775A0},
        {f::func_80077714, func_80077714}, {f::func_80062160, func_80062160}, {f::func_80062A94, func_80062A94},
        {f::func_8006238C, func_8006238C}, {f::func_800623B4, func_800623B4}, {f::func_80062550, func_80062550},
        {f::func_8007A18C, func_8007A18C}, {f::func_8007B308, func_8007B308}, {f::func_8007AD18, func_8007AD18},
        {f::func_8007A9C0, func_8007A9C0}, {f::func_8007AA58, func_8007AA58}, {f::func_8007A958, func_8007A958},
        {f::func_80075BE8, func_80075BE8}, {f::func_80075C24, func_80075C24}, {f::func_800765B0, func_800765B0},
        {f::func_8007668C, func_8007668C}, {f::func_8004388C, func_8004388C}, {f::func_8004396C, func_8004396C},
        {f::func_8004345C, func_8004345C}, {f::func_8004371C, func_8004371C}, {f::func_8004354C, func_8004354C},
        {f::func_800436D0, func_800436D0},
    };
    // Each pair is registered independently, so the order of the list does not matter.
    for (const auto& [at, function] : slots) place_function(at, function);
}

} // namespace quorix_test
