// The front end's presentation and camera-mod hooks, for a test program that boots the whole
// game in its own process (quorix_test::WholeGameBoot) without the front end: they change nothing
// the game reads. The frame's start is where the check closes its pages again after a renderer's
// copy, and where the boot's frame observer runs.
//
// These are strong definitions of the front end's functions: include this header in exactly one
// source file of such a test program, never in a library.
#pragma once

#include <cstdint>

#include "game_test_support.h"
#include "quorix_test/whole_game_boot.h"

QUORIX_TEST_FAKE void quorix_presentation_frame_begin(uint8_t* rdram, mivora_context* ctx) {
    quorix_test::WholeGameBoot::frame_begin(rdram, ctx);
}
#define QUORIX_NO_HOOK(name) QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) {}
QUORIX_NO_HOOK(quorix_presentation_task_submitted)
QUORIX_NO_HOOK(quorix_presentation_render_entry) QUORIX_NO_HOOK(quorix_presentation_sky_end)
QUORIX_NO_HOOK(quorix_presentation_sky_rows) QUORIX_NO_HOOK(quorix_presentation_sky_uv)
QUORIX_NO_HOOK(quorix_presentation_camera_matrices) QUORIX_NO_HOOK(quorix_graphics_camera_begin)
QUORIX_NO_HOOK(quorix_graphics_camera_end) QUORIX_NO_HOOK(quorix_mod_camera_smoothing_begin)
QUORIX_NO_HOOK(quorix_mod_camera_smoothing_finish) QUORIX_NO_HOOK(quorix_mod_camera_tick)
QUORIX_NO_HOOK(quorix_mod_camera_update) QUORIX_NO_HOOK(quorix_presentation_model_range_begin)
QUORIX_NO_HOOK(quorix_presentation_model_range_end) QUORIX_NO_HOOK(quorix_presentation_shared_mode0_begin)
QUORIX_NO_HOOK(quorix_presentation_submodel_matrix_begin) QUORIX_NO_HOOK(quorix_presentation_submodel_matrix_end)
QUORIX_NO_HOOK(quorix_presentation_zarnet_token_matrix) QUORIX_NO_HOOK(quorix_graphics_frustum_begin)
QUORIX_NO_HOOK(quorix_widescreen_frustum_begin) QUORIX_NO_HOOK(quorix_mod_camera_candidates_begin)
QUORIX_NO_HOOK(quorix_mod_camera_candidates_exhausted) QUORIX_NO_HOOK(quorix_mod_camera_candidates_finish)
QUORIX_NO_HOOK(quorix_mod_camera_prepare) QUORIX_NO_HOOK(quorix_mod_camera_volume_check)
QUORIX_NO_HOOK(quorix_mod_camera_volume_update)
#undef QUORIX_NO_HOOK
QUORIX_TEST_FAKE bool quorix_mod_camera_retry(uint8_t*, mivora_context*) { return false; }
QUORIX_TEST_FAKE void quorix_presentation_background_begin(uint8_t*) {}
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t, uint32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_direct_begin(uint8_t*, mivora_context*, int32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_direct_end(uint8_t*, mivora_context*, int32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_shared_mode0_end() {}
QUORIX_TEST_FAKE void quorix_presentation_zarnet_token_draw_begin(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_presentation_zarnet_token_draw_end() {}
