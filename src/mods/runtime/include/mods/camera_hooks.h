// Hooks compiled into the game's camera functions. Each takes console RAM and the translated
// register context of the calling game function and names its inputs by that function's MIPS
// registers. Every hook returns at once (touching no console RAM) unless the built-in camera
// mod has claimed the camera and the bridge is active.
#pragma once

#include <cstdint>

#include "mivora/mivora.h"

extern "C" {
void quorix_mod_camera_tick(uint8_t* rdram, mivora_context* ctx);
void quorix_mod_camera_prepare(uint8_t* rdram, mivora_context* ctx);
void quorix_mod_camera_candidates_begin(uint8_t* rdram, mivora_context* ctx);
void quorix_mod_camera_volume_check(uint8_t* rdram, mivora_context* ctx);
// True repeats the position search; the candidate to retry is then in v0.
bool quorix_mod_camera_retry(uint8_t* rdram, mivora_context* ctx);
void quorix_mod_camera_candidates_exhausted(uint8_t* rdram, mivora_context* ctx);
void quorix_mod_camera_candidates_finish(uint8_t* rdram, mivora_context* ctx);
void quorix_mod_camera_volume_update(uint8_t* rdram, mivora_context* ctx);
void quorix_mod_camera_update(uint8_t* rdram, mivora_context* ctx);
void quorix_mod_camera_smoothing_begin(uint8_t* rdram, mivora_context* ctx);
void quorix_mod_camera_smoothing_finish(uint8_t* rdram, mivora_context* ctx);
void quorix_mod_camera_first_person(uint8_t* rdram, mivora_context* ctx);
}
