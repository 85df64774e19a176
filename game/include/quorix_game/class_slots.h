// Calls through the class of an object in console RAM: the object's first word is the address
// of its class (a table of console function addresses); a slot is a byte offset into it.
#pragma once

#include <initializer_list>

#include "quorix_game/game_function.h"

namespace quorix::game {

// Console address of the function in `slot` of the object's class (0 when the slot is empty).
inline uint32_t class_slot(const uint8_t* rdram, uint32_t object, uint32_t slot) {
    return read_u32(rdram, read_u32(rdram, object) + slot);
}

// Calls the slot with the object in a0 and `rest` in a1 onward; returns v0.
inline uint32_t call_class_slot(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t slot,
                                std::initializer_list<uint32_t> rest = {}) {
    uint64_t* regs[] = {&ctx->r5, &ctx->r6, &ctx->r7};
    int i = 0;
    for (uint32_t v : rest) {
        *regs[i++] = sign_extend(v);
    }
    ctx->r4 = sign_extend(object);
    return call_address(rdram, ctx, class_slot(rdram, object, slot));
}

} // namespace quorix::game
