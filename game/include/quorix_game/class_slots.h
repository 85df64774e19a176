// Calls through the class of an object in console RAM: the object's first word is the address
// of its class (a table of console function addresses); a slot is a byte offset into it.
#pragma once

#include <cstddef>
#include <source_location>

#include "quorix_game/game_function.h"
#include "tessaline/game_fault.h"

namespace quorix::game {

// Console address of the function in `slot` of the object's class (0 when the slot is empty).
// An object at address 0, or one whose class word is 0 (a record never filled, or one a stray
// write cleared), ends the run naming the calling function and the object, instead of reading
// the console's unmapped low addresses.
inline uint32_t class_slot(const uint8_t* rdram, uint32_t object, uint32_t slot,
                           std::source_location caller = std::source_location::current()) {
    if (object == 0) {
        tessaline::game_fault(caller.function_name(), "the class of an object at address 0", object);
    }
    const uint32_t object_class = read_u32(rdram, object);
    if (object_class == 0) {
        tessaline::game_fault(caller.function_name(), "an object of class 0", object);
    }
    return read_u32(rdram, object_class + slot);
}

// Calls the slot with the object in a0 and `rest` in a1 onward (at most three: the object takes
// the first register); returns v0.
inline uint32_t call_class_slot(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t slot,
                                std::source_location caller = std::source_location::current()) {
    const uint32_t function = class_slot(rdram, object, slot, caller);
    ctx->r4 = sign_extend(object);
    return call_address(rdram, ctx, function);
}
template <size_t N>
uint32_t call_class_slot(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t slot, const uint32_t (&rest)[N],
                         std::source_location caller = std::source_location::current()) {
    static_assert(N <= 3, "a class slot takes the object in a0 and at most three more word arguments in registers");
    const uint32_t function = class_slot(rdram, object, slot, caller);
    load_word_args<5>(ctx, rest);
    ctx->r4 = sign_extend(object);
    return call_address(rdram, ctx, function);
}

} // namespace quorix::game
