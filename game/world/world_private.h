// Helpers the world's files share: the membership lists, class tests and object fields.
#pragma once

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"

namespace quorix::game::world_detail {

using kit::world_of;

// Gives the address of the list's count word rather than its value, so callers can write the count
// back in place.
inline uint32_t list_count_at(uint32_t world, uint32_t list) { return world + list + ListRecord::kCount; }
inline int32_t list_count(const uint8_t* rdram, uint32_t world, uint32_t list) {
    return read_s32(rdram, world + list + ListRecord::kCount);
}
inline int32_t list_capacity(const uint8_t* rdram, uint32_t world, uint32_t list) {
    return read_s32(rdram, world + list + ListRecord::kCapacity);
}
inline uint32_t list_array(const uint8_t* rdram, uint32_t world, uint32_t list) {
    return read_u32(rdram, world + list + ListRecord::kArray);
}
// Entries are 4-byte words, so index i sits at array + 4*i; for example, i = 3 reads array + 12.
// There is no bounds check against the count or the capacity.
inline uint32_t entry(const uint8_t* rdram, uint32_t array, int32_t i) {
    return read_u32(rdram, array + 4 * static_cast<uint32_t>(i));
}
inline void set_entry(uint8_t* rdram, uint32_t array, int32_t i, uint32_t v) {
    write_u32(rdram, array + 4 * static_cast<uint32_t>(i), v);
}
// Two reads: the object's class pointer first, then that class's flag word, tested against the
// body flag.
inline bool is_body(const uint8_t* rdram, uint32_t object) {
    return (read_u32(rdram, read_u32(rdram, object + GameObject::kClass) + ObjectClass::kFlags) & ObjectClass::kFlagBody) != 0;
}
inline uint32_t parent_of(const uint8_t* rdram, uint32_t object) { return read_u32(rdram, object + GameObject::kParent); }
// Index of value in array[0, count), searched from `from` upward; count when absent.
inline int32_t index_in(const uint8_t* rdram, uint32_t array, int32_t count, uint32_t value, int32_t from = 0) {
    // When from is already at or past count, the loop never runs and no entry is read.
    for (int32_t i = from; i < count; i++) {
        if (entry(rdram, array, i) == value) {
            return i;
        }
    }
    // Returning count instead of -1 lets callers test a miss with `== count`.
    return count;
}
// The class test through the class chain.
inline bool is_a(uint8_t* rdram, mivora_context* ctx, uint32_t object, int32_t class_id) {
    // Any nonzero result from the chain walk counts as a match.
    return call(rdram, ctx, func_80050840, {object, static_cast<uint32_t>(class_id)}) != 0;
}

} // namespace quorix::game::world_detail
