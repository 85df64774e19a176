// Must not compile: the object takes a0, so a class slot has three registers left.
#include "quorix_game/class_slots.h"

void four(uint8_t* rdram, mivora_context* ctx) { quorix::game::call_class_slot(rdram, ctx, 0x80200000u, 0x14, {1u, 2u, 3u, 4u}); }
