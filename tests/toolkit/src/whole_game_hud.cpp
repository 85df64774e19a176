// The whole game's HUD in the synthetic data set: the HUD's records (hud_records.cpp: the
// element records, their classes, the element list, the layout table, the image table, empty until
// a level's data appends images, level 7's digits in whole_game_hud_digits.cpp, and the
// scene-transition record), and the video mode the scheduler sets.
#include <cstdint>

#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/save.h"
#include "quorix_test/game_data.h"
#include "quorix_test/hud_records.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_hud.h"

namespace quorix_test {
namespace {

namespace qg = quorix::game;

} // namespace

WholeGameImage& WholeGameImage::hud_classes() { return from_console("the HUD classes", plant_hud_classes); }

WholeGameImage& WholeGameImage::hud() {
    hud_classes();
    from_console("the HUD element records", plant_hud_elements);
    return from_console("the HUD's constants", [](ConsoleRam& ram) { game_data::plant_hud(ram); });
}

WholeGameImage& WholeGameImage::video_mode() {
    // Entry 2 of the SDK's video mode table: a 320-pixel, 16-bit, anti-aliased NTSC picture of
    // 240 lines. Timing from the NTSC frame: 525 half-lines a field pair, 3093 quarter-pixels a
    // line; the picture from pixel 108 to 748 and from half-line 37 to 511; horizontal scale
    // 320/640 and vertical 240/240 in 2.10 fixed point; the origin one line (640 bytes) in.
    constexpr uint32_t kIndex = 2;
    constexpr const char* kName = "the video mode";
    const uint32_t mode = qg::boot::kVideoModeTable + qg::boot::kVideoModeSize * kIndex;
    const uint32_t words[20] = {kIndex,     0x0000311E, 320,        0x03E52239, 525,        3093,       0x0C150C15,
                                0x006C02EC, 0x00000200, 0,          640,        0x00000400, 0x002501FF, 0x000E0204,
                                2,          640,        0x00000400, 0x002501FF, 0x000E0204, 2};
    for (uint32_t i = 0; i < 20; i++) game_u32(mode + 4 * i, words[i], kName);
    return *this;
}

} // namespace quorix_test
