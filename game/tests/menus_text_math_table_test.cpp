// The text, menu, HUD and matrix functions reach the generated function table at the console
// addresses the game calls them by (class slots, function addresses in the game's data and
// mods find them there).
#include <gtest/gtest.h>

#include "function_table_check.h"

#include "quorix_game/hud.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/text.h"

namespace {

TEST(MenusTextMathTable, FunctionsSitAtTheirConsoleAddresses) {
    quorix_game_test::expect_functions_at({
        {0x80046268, func_80046268}, {0x800463B4, func_800463B4}, {0x8004667C, func_8004667C}, {0x800462E4, func_800462E4},
        {0x800464AC, func_800464AC}, {0x80046200, func_80046200}, {0x80061CE0, func_80061CE0}, {0x800625D8, func_800625D8},
        {0x80061ED0, func_80061ED0}, {0x800623B4, func_800623B4}, {0x80062550, func_80062550}, {0x8006238C, func_8006238C},
        {0x80062160, func_80062160}, {0x80062408, func_80062408}, {0x80062A94, func_80062A94}, {0x800637E0, func_800637E0},
        {0x80063840, func_80063840}, {0x800638CC, func_800638CC}, {0x800638EC, func_800638EC}, {0x80063934, func_80063934},
        {0x80063A88, func_80063A88}, {0x80063AA8, func_80063AA8}, {0x80056BD0, func_80056BD0}, {0x80056D44, func_80056D44},
        {0x800572D8, func_800572D8}, {0x800577E8, func_800577E8}, {0x80057EA4, func_80057EA4},
    });
}

} // namespace
