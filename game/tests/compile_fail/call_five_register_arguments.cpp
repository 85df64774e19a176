// Must not compile: a fifth word argument has no register; call_with_stack places it.
#include "quorix_game/game_function.h"

void five(uint8_t* rdram, mivora_context* ctx, mivora_func_t* f) { quorix::game::call(rdram, ctx, f, {1u, 2u, 3u, 4u, 5u}); }
