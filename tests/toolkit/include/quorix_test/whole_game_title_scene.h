// The whole game's synthetic data set, its title scene: the level the title page asks for at
// power-on (level 2, the scene behind the title), holding one timeline definition that starts by
// itself when the level is set up and whose start event requests the set's song. So the game's
// own path from power-on plays the song: the title requests the scene, the level change loads it,
// the set-up starts the timeline, its song event pushes the song request, and the world step's
// sound tick loads and starts the song, with no menu and no call from outside the game.
#pragma once

#include <cstdint>

#include "quorix_test/whole_game.h"

namespace quorix_test {

// The level the title page asks for at power-on.
inline constexpr int32_t kTitleSceneLevelId = 2;
// Where the scene's block lies on the cartridge (well after the level blocks of
// write_synthetic_level).
inline constexpr uint32_t kTitleSceneRom = 0x180000;
// The timeline definition of the scene, by object id; the class of the set's timeline
// definitions, by class id.
inline constexpr uint32_t kTitleTimelineId = 20;
inline constexpr int32_t kTimelineClassId = 50;
// The property that makes a timeline definition start by itself when its level is set up, and
// the activity mask of a definition that runs in every game mode.
inline constexpr uint16_t kPropertyAutoStart = 60;
inline constexpr uint32_t kEveryGameMode = 0xFFFFFFFF;
// Seconds the title page stays on an intro level (this scene, and the next one of the menu's
// title flow) before it asks for the next one: the scene's song plays that long. With a button
// held the title moves on sooner, so a player (or a test) who does not wait for the song's end
// reaches the press-start page in seconds.
inline constexpr double kTitleSceneSeconds = 60.0, kTitleSceneSecondsHeld = 2.0;

// The title scene: its block (the timeline definition: no track, one start event requesting the
// set's song, a property chunk making it start at set-up) in the game data header's level
// table, the timeline definitions' class and its registry entry, the property descriptor of the
// start-at-set-up flag, the automatic start's rate and the title page's time-outs on intro
// levels 1 and 2 (those of the menu's title flow: write_menu writes the scene through this
// writer). Needs write_synthetic_level (the common block, the level constants) and write_music
// (the song). Writing it twice is harmless: an image that holds the scene already is left as it is.
WholeGameImage& write_title_scene(WholeGameImage& image);

// The timeline definitions' class (kTimelineClassId: its loader, set-up and automatic start) with
// its registry entry, the start-at-set-up property (kPropertyAutoStart), the automatic start's
// rate and the timeline advance's constants: what a level whose timelines start by themselves
// needs. Writing it twice is harmless.
WholeGameImage& write_timeline_definitions(WholeGameImage& image);

// What the timeline advance reads as a running timeline steps: its time runs freely by dt x rate,
// with no snapping at the ends. Every level whose timelines run needs it; writing it twice is
// harmless (the same writer, the same values).
WholeGameImage& write_timeline_advance_constants(WholeGameImage& image);

} // namespace quorix_test
