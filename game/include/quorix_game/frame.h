// The game's frame: the frame driver that builds and submits the frame's display list and then
// steps the world, the world step with its fixed order of passes, and the clock companions.
// Game thread only.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game::frame_data {
inline constexpr uint32_t kUpdateMinStep = 0x8001DCC4;       // the world step's update pass runs above it
inline constexpr uint32_t kArrayUpdateMinStep = 0x8001DCC0;  // func_80099C40's
inline constexpr uint32_t kRetracesAfterCut = 2;
// The no-world frame's fill colour.
inline constexpr uint32_t kNoWorldRed = 64, kNoWorldGreen = 0, kNoWorldBlue = 64;
} // namespace quorix::game::frame_data

DECLARE_GAME_FUNCTION(func_80099F18);   // a0 world, a1 time bits: world step
DECLARE_GAME_FUNCTION(func_80099D78);   // a0 world, a1 dt bits: pre-pass
DECLARE_GAME_FUNCTION(func_80099C40);   // a0 world, a1 count, a2 objects, a3 dt bits: update passes
DECLARE_GAME_FUNCTION(func_8007F1D0);   // camera initialisation and clock start on the world slot
DECLARE_GAME_FUNCTION(func_8007F1F4);   // a0 world slot
DECLARE_GAME_FUNCTION(func_8007F368);   // a0 ignored, a1 stop
DECLARE_GAME_FUNCTION(func_8007F378);   // silences the music and requests the current level again
// Passes of other subsystems the step and the driver call.
DECLARE_GAME_FUNCTION(func_8009A264);   // a0 world: activation of body groups
DECLARE_GAME_FUNCTION(func_8007B7A0);   // a0 message box, a1 controller: message prompt
DECLARE_GAME_FUNCTION(func_8006C7F4);   // -> v0 the controlled actor or 0
DECLARE_GAME_FUNCTION(func_8009099C);   // a0 world: area music
DECLARE_GAME_FUNCTION(func_80071120);   // a0 world, a1 dt bits: effects
DECLARE_GAME_FUNCTION(func_8008F690);   // a0 world, a1 dt bits, a2 passes: contact solver
DECLARE_GAME_FUNCTION(func_800914DC);   // a0 world: positional sounds
DECLARE_GAME_FUNCTION(func_80075ABC);   // HUD draw
DECLARE_GAME_FUNCTION(func_800914A8);   // f12 master volume
DECLARE_GAME_FUNCTION(func_80095440);   // a0 kind, a1 level, a2 entrance, a3 extra: level request
