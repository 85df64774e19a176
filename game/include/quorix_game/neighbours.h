// Game functions of other subsystems that the engine core calls by name; their own subsystems
// define them.
#pragma once

#include "quorix_game/game_function.h"

// Compiler and C library support
DECLARE_GAME_FUNCTION(bzero_mivora);        // a0 address, a1 count
DECLARE_GAME_FUNCTION(__assert_mivora);     // does nothing
// SDK matrix functions
DECLARE_GAME_FUNCTION(guTranslate);         // a0 FixedMtx, a1-a3 x, y, z (f32 bits)
DECLARE_GAME_FUNCTION(guScale);             // a0 FixedMtx, a1-a3 x, y, z (f32 bits)
DECLARE_GAME_FUNCTION(guMtxCatL);           // a0 m, a1 n, a2 result
// Start-up, saves, game modes, input, button sequences
DECLARE_GAME_FUNCTION(func_8001DE00);       // runs the start-up function list of the game's data
DECLARE_GAME_FUNCTION(func_80041908);       // EEPROM probe and read
DECLARE_GAME_FUNCTION(func_800638EC);       // back to the title: progress cleared, the title page and scene
DECLARE_GAME_FUNCTION(read_controller_noblock);
DECLARE_GAME_FUNCTION(func_8004E60C);       // starts the next controller read
DECLARE_GAME_FUNCTION(func_8004ED04);       // button sequences
// World, levels, clock, random
DECLARE_GAME_FUNCTION(func_8007F22C);       // one game frame (a0 the address of the world pointer)
DECLARE_GAME_FUNCTION(func_80037E60);       // advances the frame clock (a0 clock, a1 retraces)
DECLARE_GAME_FUNCTION(func_800954FC);       // performs the pending level change
DECLARE_GAME_FUNCTION(func_80099A34);       // one step of the random generator
// HUD, rumble, audio
DECLARE_GAME_FUNCTION(func_800750A4);       // HUD elements' level-start pass
DECLARE_GAME_FUNCTION(func_80074A80);       // rumble pack probe (a0 rumble record)
DECLARE_GAME_FUNCTION(func_80052374);       // level object set-up after the second update pass (a0 world)
DECLARE_GAME_FUNCTION(func_80075100);       // HUD widget updates (f12 time step)
DECLARE_GAME_FUNCTION(func_80074ADC);       // rumble service (a0 rumble record, a1 time step bits)
DECLARE_GAME_FUNCTION(func_80074C88);       // rumble state (a0 rumble record, a1 state)
DECLARE_GAME_FUNCTION(func_8008FC1C);       // sound handle service
DECLARE_GAME_FUNCTION(MusStop);             // a0 flags, a1 fade
// Frame-interpolation hooks of the front end (translated-function signature; arguments noted)
DECLARE_GAME_FUNCTION(quorix_presentation_frame_begin);
DECLARE_GAME_FUNCTION(quorix_presentation_task_submitted);
extern "C" void quorix_presentation_enter_call(mivora_context* ctx, uint32_t callee);
extern "C" void quorix_presentation_direct_begin(uint8_t* rdram, mivora_context* ctx, int32_t index);
extern "C" void quorix_presentation_direct_end(uint8_t* rdram, mivora_context* ctx, int32_t index);
