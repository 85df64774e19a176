// Input routing: the input-lock flags, set and cleared by the game modes, the message display,
// timelines and animations, decide the input-mode word that tells each consumer (camera, player
// and world objects, HUD) whether it receives the live controller record or the neutral one.
#include "quorix_game/input.h"

namespace quorix::game {
namespace {

// The first matching row wins: nobody without the enabled bit; only the HUD while paused,
// while a message waits or during a scripted lock; everybody otherwise.
uint32_t mode_for(uint32_t flags) {
    if ((flags & input::kInputEnabled) == 0) {
        return 0;
    }
    if (flags & input::kPauseLock) {
        return 4;
    }
    if (flags & input::kMessageLock) {
        return 8;
    }
    if (flags & input::kScriptedLock) {
        return 4;
    }
    return 7;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Sets input-lock flags and recalculates the input mode.
GAME_FUNCTION(0x8004E548, func_8004E548) {
    const uint32_t bits = a0(ctx);
    write_u32(rdram, input::kInputLockFlags, read_u32(rdram, input::kInputLockFlags) | bits);
    call(rdram, ctx, func_8004E5A4);
}

// Clears input-lock flags and recalculates the input mode.
GAME_FUNCTION(0x8004E574, func_8004E574) {
    const uint32_t bits = a0(ctx);
    write_u32(rdram, input::kInputLockFlags, read_u32(rdram, input::kInputLockFlags) & ~bits);
    call(rdram, ctx, func_8004E5A4);
}

// Derives the input-mode word from the lock flags.
GAME_FUNCTION(0x8004E5A4, func_8004E5A4) {
    write_u32(rdram, input::kInputModeWord, mode_for(read_u32(rdram, input::kInputLockFlags)));
}
