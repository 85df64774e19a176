// The input, save, progress and camera functions reach the generated function table at the
// console addresses the game calls them by (indirect calls and mods find them there).
#include <gtest/gtest.h>

#include "function_table_check.h"

#include "quorix_game/camera.h"
#include "quorix_game/input.h"
#include "quorix_game/save.h"

namespace {

TEST(InputSaveCameraTable, FunctionsSitAtTheirConsoleAddresses) {
    quorix_game_test::expect_functions_at({
        {0x8003C764, frustum_test},  {0x8003C434, func_8003C434}, {0x8003C584, func_8003C584}, {0x8003CC04, func_8003CC04},
        {0x80041908, func_80041908}, {0x80041AD0, func_80041AD0}, {0x80043EF0, func_80043EF0}, {0x80042188, func_80042188},
        {0x80042710, func_80042710}, {0x80042CA4, func_80042CA4}, {0x80043CF0, func_80043CF0}, {0x8004E548, func_8004E548},
        {0x8004E60C, func_8004E60C}, {0x8004E938, func_8004E938}, {0x8004EAA0, func_8004EAA0}, {0x8004EC08, func_8004EC08},
        {0x8004ED04, func_8004ED04}, {0x8004EEC4, func_8004EEC4}, {0x8004EF60, func_8004EF60},
    });
}

} // namespace
