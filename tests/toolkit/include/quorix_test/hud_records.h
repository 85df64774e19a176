// The HUD's records as the game's data holds them: the eleven element records at their console
// addresses (hidden, no sprites), their class descriptors (every slot a function of the game: the
// framework's, the menu panel's, the message box's, the countdown's and the two progress
// counters'), the element list, the layout table, the empty image table, the scene-transition
// record and the total value before a file is loaded. The whole game's data set carries them
// (WholeGameImage::hud); tests that run the HUD code on console RAM plant them.
#pragma once

#include <cstdint>

#include "quorix_test/console_ram.h"

namespace quorix_test {

// Where the two counters stand: their layout records' offsets from the safe area's bounds (a
// negative x counts from the right bound, the element's right edge that far in).
inline constexpr int32_t kGroupValueCounterX = 0, kGroupValueCounterY = 0;
inline constexpr int32_t kTotalValueCounterX = -4, kTotalValueCounterY = 0;
// Every layout's slide: a quarter second.
inline constexpr float kHudSlideSeconds = 0.25f;

// The class descriptors alone.
void plant_hud_classes(ConsoleRam& ram);
// The element records, the element list, the layout table, the image table, the scene record and
// the total value (not the classes).
void plant_hud_elements(ConsoleRam& ram);
// Both.
void plant_hud_records(ConsoleRam& ram);

// Registers every function the HUD classes name in the function table (for tests that link the
// HUD code, the progress pages and the message box), so that their slots reach them.
void place_hud_functions();

} // namespace quorix_test
