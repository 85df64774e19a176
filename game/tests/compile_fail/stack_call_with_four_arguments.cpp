// Must not compile: four words all fit the registers, so a stack frame would only waste space.
#include "quorix_game/game_function.h"

void four(uint8_t* rdram, mivora_context* ctx, mivora_func_t* f) { quorix::game::call_with_stack(rdram, ctx, f, {1u, 2u, 3u, 4u}); }
