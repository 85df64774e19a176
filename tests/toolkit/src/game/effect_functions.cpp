// Registers the effect slots the standard descriptors name (and the trail listener they attach),
// for tests that link the effect code: get_function then finds them as the game's table would.
#include "quorix_game/effects.h"
#include "quorix_game/functions.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_flow_data.h"

namespace quorix_test {

// Registers each pair below through place_function. A slot that a descriptor names but that is
// missing from this list is not registered, so looking it up finds nothing.
void place_effect_functions() {
    namespace f = quorix::game::function_address;
    // Each pair holds an address constant from function_address and the host function of the same
    // name. This lets the address that a descriptor stores resolve to that function.
    const std::pair<uint32_t, mivora_func_t*> slots[] = {
        {f::func_80070B34, func_80070B34}, {f::func_80070BC4, func_80070BC4}, {f::func_80070C44, func_80070C44},
        {f::func_80071080, func_80071080}, {f::func_80071E94, func_80071E94}, {f::func_800720F8, func_800720F8},
        {f::func_800743EC, func_800743EC}, {f::func_8007272C, func_8007272C}, {f::func_80071A04, func_80071A04},
        {f::func_80071DC0, func_80071DC0}, {f::func_8007242C, func_8007242C}, {f::func_800724E4, func_800724E4},
        {f::func_80071FF4, func_80071FF4}, {f::func_80072118, func_80072118}, {f::func_800721DC, func_800721DC},
        {f::func_800722A0, func_800722A0}, {f::func_80072374, func_80072374}, {f::func_80072648, func_80072648},
        {f::func_80073CE0, func_80073CE0}, {f::func_80072A54, func_80072A54}, {f::func_80072EA4, func_80072EA4},
        {f::func_80073020, func_80073020}, {f::func_8007295C, func_8007295C}, {f::func_80073228, func_80073228},
        {f::func_80073460, func_80073460}, {f::func_80073320, func_80073320}, {f::func_80073578, func_80073578},
        {f::func_80073EC8, func_80073EC8}, {f::func_80074348, func_80074348}, {f::func_800737A4, func_800737A4},
        {f::func_800739FC, func_800739FC}, {f::func_80073940, func_80073940}, {f::func_800736D0, func_800736D0},
        {f::func_80072604, func_80072604}, {f::func_800744E8, func_800744E8}, {f::func_800745A0, func_800745A0},
        {f::func_800746D4, func_800746D4}, {f::func_800731CC, func_800731CC},
    };
    // Each pair is registered on its own, so the order of the list does not matter. The address
    // that place_function returns is not used here.
    for (const auto& [at, function] : slots) place_function(at, function);
}

} // namespace quorix_test
