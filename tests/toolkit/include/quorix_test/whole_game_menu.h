// The whole game's synthetic data set, its menu: the title's scenes (the intro levels, the
// press-start and file-select scenes the menu panel's pages stand over), the constants the game
// modes time their pages with, what the file select shows and what the pause menu's items need
// (the world screen's elements and data, the pause's messages). Each is a named writer of the
// formats the game's readers take.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

// The pause menu's items. The world screen's level page and cursor get classes of their own (their
// class records beside the HUD's others), the level page's those of a flag page with the world
// screen's set-up in its slot +0x18, the cursor's a one-picture element's.
inline constexpr uint32_t kLevelPageClass = 0x80031200, kWorldCursorClass = 0x80031240;
// Each group's level mask: the first group has two level icons (mask bits 0 and 1), so its level
// page on the world screen holds its twelve flags and two icons; every other group one. The icon
// of mask bit k is image kFirstLevelIconImage + k (no image of the set: it draws nothing and
// measures 0 x 0).
inline constexpr uint32_t kFirstGroupLevelMask = 0x3, kOtherGroupLevelMask = 0x1;
inline constexpr uint32_t kLevelIconBits = 8, kFirstLevelIconImage = 50;
inline constexpr int32_t kFirstGroupPageEntries = 14;
// The world screen's messages: the message-id table names, in every group's row, message
// kFirstWorldEntryMessage + k for the level page's entry k (the flags, then the level icons).
inline constexpr uint16_t kFirstWorldEntryMessage = 110;
constexpr uint16_t world_entry_message(uint32_t entry) { return static_cast<uint16_t>(kFirstWorldEntryMessage + entry); }
inline constexpr std::array<std::string_view, 14> kWorldEntryLines{
    "FLAG A", "FLAG B", "FLAG C", "FLAG D", "FLAG E", "FLAG F",      "FLAG G",
    "FLAG H", "FLAG I", "FLAG J", "FLAG K", "FLAG L", "LEVEL ICON A", "LEVEL ICON B"};
// The controlled-actor item's messages for the player: kFirstPlayerMessage with none of the
// progress bits it reads, then one for each of them.
inline constexpr uint16_t kFirstPlayerMessage = 95;
inline constexpr std::array<std::string_view, 5> kPlayerMessageLines{"THE PLAYER", "THE PLAYER ONE", "THE PLAYER TWO",
                                                                     "THE PLAYER THREE", "THE PLAYER FOUR"};
// Where the pause's messages show (the centre of their box in frame pixels), their colours and
// their display time (in the message box's tenths of a second).
inline constexpr int32_t kPauseMessageCentreX = 160, kPauseMessageCentreY = 190;
inline constexpr std::array<uint8_t, 4> kPauseMessageBoxColour{0x30, 0x20, 0x80, 0xFF}, kPauseMessageTextColour{0xF8, 0xF8, 0xF8, 0xFF};
inline constexpr uint16_t kPauseMessageDisplayTime = 100;

// The world screen's cursor over the level page's `entries` entries, by the menu steps the stick
// gives (h -1 for the stick right, +1 left; v +1 down, -1 up; the page's rows hold four entries):
// the entry it moves to from `entry`.
constexpr int32_t world_cursor_step(int32_t entry, int32_t entries, int32_t h, int32_t v) {
    if (entries <= 0) return entry;
    if (h == 0 && v != 0) {
        const int32_t rows = (entries + 3) / 4;
        const int32_t row = (entry / 4 + (v == 1 ? 1 : rows - 1)) % rows;
        return (entry % 4 + 4 * row) % entries;
    }
    if (h != 0) return h == -1 ? (entry + 1) % entries : (entry + entries - 1) % entries;
    return entry;
}

// The title's scenes: the first intro level is the title scene (write_title_scene: its timeline
// starts the set's song, and it gives the first two intro levels' time-outs), the others are
// empty worlds under one block; the game modes' timing constants and the file select's message;
// the pause menu's items with the world screen's elements and data, and the pause's messages with
// the text they are drawn with (write_text). Needs write_synthetic_level first (the common block
// every level loads) and the music (synthetic_game's sound).
WholeGameImage& write_menu(WholeGameImage& image);

} // namespace quorix_test
