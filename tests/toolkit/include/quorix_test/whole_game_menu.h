// The whole game's synthetic data set, its menu: the title's scenes (the intro levels, the
// press-start and file-select scenes the menu panel's pages stand over), the constants the game
// modes time their pages with, and what the file select shows. Each is a named writer of the
// formats the game's readers take.
#pragma once

#include <cstdint>

#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_title_scene.h"

namespace quorix_test {

// The title's scenes by level id: the intro levels the title page cycles through (the first,
// asked for at start-up, is the title scene), the press-start scene and the file select.
inline constexpr int32_t kFirstIntroLevel = kTitleSceneLevelId, kIntroLevelThen = 1, kLastIntroLevel = 3, kPressStartLevel = 14,
                         kFileSelectLevel = 4;
// How long each intro level holds the title before the next one (seconds): the first two hold
// it while the title scene's song plays, or until a button has been held past the shorter
// time-out (the title scene's time-outs, whose writer writes them); the last one briefly.
inline constexpr double kIntroSeconds = kTitleSceneSeconds, kIntroSecondsHeld = kTitleSceneSecondsHeld,
                        kLastIntroSeconds = 0.5;

// The title's scenes: the first intro level is the title scene (write_title_scene: its timeline
// starts the set's song, and it gives the first two intro levels' time-outs), the others are
// empty worlds under one block; the game modes' timing constants and the file select's message.
// Needs write_synthetic_level first (the common block every level loads) and the music
// (synthetic_game's sound).
WholeGameImage& write_menu(WholeGameImage& image);

} // namespace quorix_test
