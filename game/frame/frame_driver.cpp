// The frame driver: builds the frame's display list (camera passes, render list, preamble, scene,
// HUD), hands the task to the scheduler and only then steps the world to the clock's time, so a
// picture shows the world as the previous step left it. A camera cut steps first as well.
#include "quorix_game/camera.h"
#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/neighbours.h"
#include "quorix_game/save.h"

using namespace quorix::game;

namespace {


} // namespace

// One game frame; a0 is the address of the world pointer (the camera record follows it).
GAME_FUNCTION(0x8007F22C, func_8007F22C) {
    const uint32_t slot = a0(ctx);
    const uint32_t camera = CameraRecord::kAddress;
    begin_display_list_frame();

    float t = game_time(rdram);
    const uint32_t world = read_u32(rdram, slot);
    if (world != 0 && read_s32(rdram, camera + CameraRecord::kRequestFlag) != 0) {
        call(rdram, ctx, func_80099F18, {world, f32_bits(t)});
        call(rdram, ctx, func_80037E60, {FrameClock::kAddress, frame_data::kRetracesAfterCut});
        t = game_time(rdram);
    }
    call(rdram, ctx, update_gfx_context);
    if (const uint32_t w = read_u32(rdram, slot); w != 0) {
        call(rdram, ctx, func_8003B298, {camera});
        call(rdram, ctx, func_8008B594, {w, camera});
    }
    call(rdram, ctx, func_80046D58);
    if (const uint32_t w = read_u32(rdram, slot); w != 0) {
        call(rdram, ctx, func_8003B358, {camera});
        call(rdram, ctx, clear_depth_buffer);
        call(rdram, ctx, func_8008B694, {w, camera});
    } else {
        call_with_stack(rdram, ctx, draw_rectangle,
                        {frame_data::kNoWorldRed, frame_data::kNoWorldGreen, frame_data::kNoWorldBlue, 0xFF,
                         scene_screen::kLeft, scene_screen::kTop, scene_screen::kRight, scene_screen::kBottom});
    }
    call(rdram, ctx, func_80075ABC);
    call(rdram, ctx, schedule_gfx_task);
    if (const uint32_t w = read_u32(rdram, slot); w != 0) {
        call(rdram, ctx, func_80099F18, {w, f32_bits(t)});
    }
}

// The camera's first initialisation and the clock's start on the world slot 0x8009F094.
GAME_FUNCTION(0x8007F1D0, func_8007F1D0) { call(rdram, ctx, func_8007F1F4, {world::kCurrentWorldWord}); }

// a0 world slot: the camera record behind it is initialised; the clock runs.
GAME_FUNCTION(0x8007F1F4, func_8007F1F4) {
    const uint32_t slot = a0(ctx);
    call(rdram, ctx, func_80039C34, {slot + 4});
    call(rdram, ctx, func_8007F368, {slot, 0});
}

// Runs the clock when a1 is 0, stops it otherwise.
GAME_FUNCTION(0x8007F368, func_8007F368) {
    const uint32_t stop = a1(ctx);
    write_s32(rdram, FrameClock::kAddress + FrameClock::kRunning, stop == 0 ? 1 : 0);
}

// Silences the music and requests the current level again.
GAME_FUNCTION(0x8007F378, func_8007F378) {
    ctx->f12.fl = 0.0f;
    func_800914A8(rdram, ctx);
    call(rdram, ctx, func_80095440, {0, read_u32(rdram, progress::kCurrentLevel), 0xFFFFFFFF, 0xFFFFFFFF});
}
