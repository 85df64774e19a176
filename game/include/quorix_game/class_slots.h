// Calls through the class of an object in console RAM: the object's first word is the address
// of its class (a table of console function addresses); a slot is a byte offset into it.
#pragma once

#include <cstddef>

#include "quorix_game/game_function.h"

namespace quorix::game {

// Console address of the function in `slot` of the object's class (0 when the slot is empty).
inline uint32_t class_slot(const uint8_t* rdram, uint32_t object, uint32_t slot) {
    return read_u32(rdram, read_u32(rdram, object) + slot);
}

// Calls the slot with the object in a0 and `rest` in a1 onward (at most three: the object takes
// the first register); returns v0.
inline uint32_t call_class_slot(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t slot) {
    ctx->r4 = sign_extend(object);
    return call_address(rdram, ctx, class_slot(rdram, object, slot));
}
template <size_t N>
uint32_t call_class_slot(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t slot, const uint32_t (&rest)[N]) {
    static_assert(N <= 3, "a class slot takes the object in a0 and at most three more word arguments in registers");
    load_word_args<5>(ctx, rest);
    ctx->r4 = sign_extend(object);
    return call_address(rdram, ctx, class_slot(rdram, object, slot));
}

} // namespace quorix::game
