// The SDK's small pseudo-random generator.
#include "quorix_game/sdk_matrix.h"

using namespace quorix::game;

// Next value of the SDK generator: x = (seed << 2) + 2; x = x (x + 1) (low 32 bits); x >>= 2.
GAME_FUNCTION_UNPLACED(guRandom) {
    uint32_t x = (read_u32(rdram, kGuRandomSeed) << 2) + 2;
    x = x * (x + 1);
    x >>= 2;
    write_u32(rdram, kGuRandomSeed, x);
    set_v0(ctx, x);
}
