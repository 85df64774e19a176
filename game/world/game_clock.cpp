// The game clock (FrameClock at 0x8009FE10): game time advances by a fixed step per retrace
// while the clock runs, and every step stamps the console OS time.
#include "quorix_game/input.h"
#include "quorix_game/sdk.h"
#include "quorix_game/world.h"

using namespace quorix::game;

// Advances the time by frames x the step (one single-precision product, one addition) when the
// clock runs, and refreshes the OS time stamp in any case.
GAME_FUNCTION(0x80037E60, func_80037E60) {
    const uint32_t clock = a0(ctx);
    const auto frames = static_cast<int32_t>(a1(ctx));
    if (read_s32(rdram, clock + FrameClock::kRunning) != 0) {
        const float step = static_cast<float>(frames) * read_f32(rdram, world_data::kTimeStepPerRetrace);
        write_f32(rdram, clock + FrameClock::kGameTime, read_f32(rdram, clock + FrameClock::kGameTime) + step);
    }
    call(rdram, ctx, osGetTime_mivora);
    write_u32(rdram, clock + FrameClock::kOsTime, v0(ctx));
    write_u32(rdram, clock + FrameClock::kOsTime + 4, v1(ctx));
}

// Sets the game time (the float's bits copied unchanged).
GAME_FUNCTION(0x80037EC0, func_80037EC0) {
    const uint32_t clock = a0(ctx);
    const uint32_t time_bits = a1(ctx);
    write_u32(rdram, clock + FrameClock::kGameTime, time_bits);
}

// Sets the running flag; stopping the clock also resets every button sequence's progress.
GAME_FUNCTION(0x80037EC8, func_80037EC8) {
    const uint32_t clock = a0(ctx);
    const uint32_t running = a1(ctx);
    write_u32(rdram, clock + FrameClock::kRunning, running);
    if (running == 0) {
        call(rdram, ctx, func_8004EC70);
    }
}
