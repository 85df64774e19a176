// The game modes: the menu panel's page layouts, HUD sets and class routines, its per-frame
// update (title time-outs, file select, pause menu, world screen, quit) and the game-flow
// routines of the same code (start from a slot, new game, save, progress effects).
#pragma once

#include "quorix_game/engine.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"

namespace quorix::game {

// Words of the game modes.
namespace menu_words {
inline constexpr uint32_t kPressStart = 0x800AAF94;      // 1 once page 1 was laid out
inline constexpr uint32_t kControllerPresence = input::kPresenceByte;  // bit 0: controller 1 present
inline constexpr uint32_t kPauseImages = 0x800AAF98;     // three image words (game data)
inline constexpr uint32_t kPlayerObject = 0x800AAF5C;
inline constexpr uint32_t kProgressBits = 0x800A5964;    // pause item messages, progress effects
inline constexpr uint32_t kPackedProgress = 0x800A5970;  // bits 23-31 bonus bits
inline constexpr uint32_t kGroupFlagBytes = 0x800A5960;
inline constexpr uint32_t kWorldWord = world::kCurrentWorldWord;
inline constexpr uint32_t kRumble = 0x800AB9C8;           // the controller rumble record
inline constexpr uint32_t kLevelPageCount = 0x800ABD58;   // s32 entry count of the world screen's level page
inline constexpr uint32_t kInputMode = input::kInputModeWord;
inline constexpr uint32_t kFrameClockOsTime = FrameClock::kAddress + FrameClock::kOsTime,
                          kGameTime = FrameClock::kAddress + FrameClock::kGameTime;  // where it is set; game_time() reads it
} // namespace menu_words

// Constants of the game's data the game modes read.
namespace menu_data {
inline constexpr uint32_t kIntroDuration = 0x8001C46C;       // f32: the press-start scene's fade back to the intro
inline constexpr uint32_t kSecondsDivisor = 0x8001C4C4;      // f32: microseconds per second of the title's clock
inline constexpr uint32_t kIntroTimeout = 0x8001C4C8;        // f64: seconds on intro levels 1 and 2
inline constexpr uint32_t kIntroTimeoutHeld = 0x8001C4D0;    // f64: the same while a button is held
inline constexpr uint32_t kLastIntroTimeout = 0x8001C4D8;    // f64: seconds on intro level 3
inline constexpr uint32_t kFileSelectDuration = 0x8001C4E0;  // f32: the fade into the file select
inline constexpr uint32_t kPulseRate = 0x8001C4E4;           // f32: the press-start prompt's pulse
inline constexpr uint32_t kCursorMoveTime = 0x8001C4E8;      // f32: the world cursor's move
} // namespace menu_data

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_800625D8);   // a0 panel, a1 page: page layout
DECLARE_GAME_FUNCTION(func_80061ED0);   // applies the HUD set of the current page
DECLARE_GAME_FUNCTION(func_80061D78);   // refreshes the HUD set of the current page
DECLARE_GAME_FUNCTION(func_800638EC);   // back to the title
DECLARE_GAME_FUNCTION(func_800623B4);   // panel slot +0x18: applies the pending page
DECLARE_GAME_FUNCTION(func_80062550);   // panel state change (a1 new state)
DECLARE_GAME_FUNCTION(func_8006238C);   // panel dismissal
DECLARE_GAME_FUNCTION(func_80062160);   // panel show: saves the message, sets the page up
DECLARE_GAME_FUNCTION(func_80062408);   // scene hook (a0 panel)
DECLARE_GAME_FUNCTION(func_80062A94);   // panel update: a0 panel, a1 ControllerState, a2 time step bits
DECLARE_GAME_FUNCTION(func_800637E0);   // a0 slot: starts the game from it
DECLARE_GAME_FUNCTION(func_80063840);   // a0 slot: new game
DECLARE_GAME_FUNCTION(func_800638CC);   // saves
DECLARE_GAME_FUNCTION(func_80063934);   // bonus objects out, all bonus bits, health to maximum
DECLARE_GAME_FUNCTION(func_80063A88);   // health change of 12
DECLARE_GAME_FUNCTION(func_80063AA8);   // a0 bit: progress bits 0x10-0x80, then saves
