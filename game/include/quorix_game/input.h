// Controller input, input routing and button sequences: the fixed-address records they keep
// (named offsets, described once here) and the game functions they offer. Everything here runs
// on the game thread; the serial-interface queue is shared with the EEPROM and the Rumble Pak.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// The decoded controller record the rest of the game reads (20 bytes). The live one is written
// by every successful read; the neutral twin is never written and is handed to consumers that
// the input mode locks out.
namespace ControllerState {
inline constexpr uint32_t kStickX = 0x00, kStickY = 0x04, kMagnitude = 0x08, kHeld = 0x0C, kPressed = 0x0E,
                          kReleased = 0x10, kSize = 0x14;
}

// One port's raw reading as the SDK's read call fills it (6 bytes, four ports in a row).
namespace ControllerRead {
inline constexpr uint32_t kButtons = 0, kStickX = 2, kStickY = 3, kError = 4, kSize = 6;
inline constexpr uint32_t kPorts = 4;
} // namespace ControllerRead

// Stick calibration along one direction: the extremes only ever widen (16 bytes, four in a row).
namespace StickAxis {
inline constexpr uint32_t kAxisX = 0x0, kAxisY = 0x4, kMinimum = 0x8, kMaximum = 0xC, kSize = 0x10;
inline constexpr uint32_t kCount = 4;
} // namespace StickAxis

// A button sequence watched while the game clock is stopped (32 bytes).
namespace ButtonSequence {
inline constexpr uint32_t kButtons = 0x00, kLength = 0x04, kOneShot = 0x08, kCallback = 0x0C, kArgument = 0x10,
                          kProgress = 0x14, kRemove = 0x18, kNext = 0x1C, kSize = 0x20;
inline constexpr uint32_t kFirstRecord = 0x800A6158;
inline constexpr uint32_t kRecordCount = 17;
} // namespace ButtonSequence

namespace input {
inline constexpr uint32_t kPresenceByte = 0x800A5FC0;
inline constexpr uint32_t kStickAxes = 0x800A5FC4;
inline constexpr uint32_t kInputModeWord = 0x800A6378;
inline constexpr uint32_t kInputLockFlags = 0x800A637C;
inline constexpr uint32_t kLiveController = 0x800A6380;
inline constexpr uint32_t kNeutralController = 0x800A6394;
inline constexpr uint32_t kSiQueue = 0x800A63A8;
inline constexpr uint32_t kSiQueueBuffer = 0x800E4820;
inline constexpr uint32_t kReadPending = 0x800E4824;
inline constexpr uint32_t kSequenceListHead = 0x800A63C0;
inline constexpr uint32_t kEffectWord = 0x800A63C4;
inline constexpr uint32_t kVerticalState = 0x800A63C8;
inline constexpr uint32_t kHorizontalState = 0x800A63CC;
inline constexpr uint32_t kVerticalRepeat = 0x800A63D0;   // u64 OS ticks
inline constexpr uint32_t kHorizontalRepeat = 0x800A63D8; // u64 OS ticks
inline constexpr uint32_t kScriptedLockHolders = 0x8009F464;

// Input-lock flags.
inline constexpr uint32_t kInputEnabled = 0x1, kPauseLock = 0x2, kMessageLock = 0x4, kScriptedLock = 0x8;
// Input-mode bits: who receives the live controller record.
inline constexpr uint32_t kModeCamera = 0x1, kModePlayer = 0x2, kModeHud = 0x4 | 0x8;

// Bit 0x4000 of the effect word is never stored: passed to the setter it reloads the level.
inline constexpr uint32_t kEffectReloadLevel = 0x4000;

// The serial-interface event and its message.
inline constexpr int32_t kSiEvent = 5;
inline constexpr uint32_t kSiMessage = 1;

// Constants of the game's data for the stick decoder and the menu steps.
inline constexpr uint32_t kMagnitudeDeadZone = 0x8001B6F0;   // f32, subtracted
inline constexpr uint32_t kMagnitudeRange = 0x8001B6F4;      // f32, divisor
inline constexpr uint32_t kMagnitudeClampTest = 0x8001B6F8;  // f64
inline constexpr uint32_t kMagnitudeClampValue = 0x8001B700; // f32
inline constexpr uint32_t kStickRadius = 0x8001B704;         // f32, raw stick units
// Four f32 each: steps -1 at or above, steps +1 at or below, a held +1 lets go above, a held -1
// lets go below.
inline constexpr uint32_t kHorizontalSteps = 0x8001B708;
inline constexpr uint32_t kVerticalSteps = 0x8001B718;
} // namespace input

// The frame clock of the camera/level code: running word, game time, OS time of the last step.
namespace FrameClock {
inline constexpr uint32_t kAddress = 0x8009FE10;
inline constexpr uint32_t kRunning = 0x0, kGameTime = 0x4, kOsTime = 0x8;
} // namespace FrameClock

// The game time in seconds (the frame clock's second word), which every timed behaviour reads.
inline float game_time(const uint8_t* rdram) { return read_f32(rdram, FrameClock::kAddress + FrameClock::kGameTime); }

} // namespace quorix::game

// ---- Controller input and routing ----
DECLARE_GAME_FUNCTION(setup_si_mesg_queue);
DECLARE_GAME_FUNCTION(func_8004E60C);          // starts a controller read unless one is pending
DECLARE_GAME_FUNCTION(read_controller_noblock);
DECLARE_GAME_FUNCTION(read_controller_block);
DECLARE_GAME_FUNCTION(get_controller_data);
DECLARE_GAME_FUNCTION(clear_buttons_pressed);  // a0 ControllerState, a1 bits
DECLARE_GAME_FUNCTION(func_8004E548);          // a0 lock flags to set
DECLARE_GAME_FUNCTION(func_8004E574);          // a0 lock flags to clear
DECLARE_GAME_FUNCTION(func_8004E5A4);          // recalculates the input mode
DECLARE_GAME_FUNCTION(func_8004E938);          // a0 ControllerState -> v0 horizontal step
DECLARE_GAME_FUNCTION(func_8004EAA0);          // a0 ControllerState -> v0 vertical step
DECLARE_GAME_FUNCTION(func_8004E92C);          // resets the vertical navigation state
// ---- Button sequences ----
DECLARE_GAME_FUNCTION(func_8004EC08);          // a0 ButtonSequence: add unless listed
DECLARE_GAME_FUNCTION(func_8004EF60);          // adds all 17 records
DECLARE_GAME_FUNCTION(func_8004EC64);          // a0 ButtonSequence: mark for removal
DECLARE_GAME_FUNCTION(func_8004EC70);          // resets every listed record's progress
DECLARE_GAME_FUNCTION(func_8004EC98);          // advances the listed records by the held buttons
DECLARE_GAME_FUNCTION(func_8004ED04);          // per-frame service
DECLARE_GAME_FUNCTION(func_8004EE5C);          // callback: clears the effect word, reloads the level
DECLARE_GAME_FUNCTION(func_8004EE84);          // callback: a0 effect bits
DECLARE_GAME_FUNCTION(func_8004EEC4);          // callback: message 258 or sound 19
