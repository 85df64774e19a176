// The whole game's synthetic data set, its menu: the title's scenes (the intro levels, the
// press-start and file-select scenes the menu panel's pages stand over), the constants the game
// modes time their pages with, and what the file select shows. Each is a named writer of the
// formats the game's readers take.
#pragma once

#include <cstdint>

#include "quorix_test/whole_game.h"

namespace quorix_test {

// The title's scenes by level id: the intro levels the title page cycles through (the first
// asked for at start-up), the press-start scene and the file select.
inline constexpr int32_t kFirstIntroLevel = 2, kIntroLevelThen = 1, kLastIntroLevel = 3, kPressStartLevel = 14,
                         kFileSelectLevel = 4;
// How long each intro level holds the title before the next one (seconds).
inline constexpr double kIntroSeconds = 0.5, kIntroSecondsHeld = 0.25, kLastIntroSeconds = 0.5;

// The title's scenes (empty worlds, one block under every id of the title flow), the game modes'
// timing constants and the file select's message. Needs write_synthetic_level first (the common
// block every level loads).
WholeGameImage& write_menu(WholeGameImage& image);

} // namespace quorix_test
