// What the island driver and the solver core share: the fixed-body test and the walk over a
// root's run of the body hierarchy list.
#pragma once

#include "quorix_game/object.h"
#include "quorix_game/world.h"

namespace quorix::game::solver_detail {

// Both constraint modes locked: the body never moves under contacts and never joins an island.
inline bool fixed(const uint8_t* rdram, uint32_t body) {
    return read_u32(rdram, body + PhysicsBody::kLinearMode) == PhysicsBody::kModeLocked &&
           read_u32(rdram, body + PhysicsBody::kAngularMode) == PhysicsBody::kModeLocked;
}

inline uint32_t list_entry(const uint8_t* rdram, uint32_t world, uint32_t list, int32_t i) {
    return read_u32(rdram, read_u32(rdram, world + list + ListRecord::kArray) + 4u * static_cast<uint32_t>(i));
}

// Calls f(body) for every body of a root's run of the body hierarchy list: from the root's own
// entry up to, not including, the next root of the root-body list, or up to the list's null
// word when the root is the last. Both lists keep a null word after their last entry, which is
// how the walk finds its end.
template <typename F>
void for_each_in_run(const uint8_t* rdram, uint32_t world, uint32_t root, F&& f) {
    const int32_t next_index = read_s32(rdram, root + PhysicsBody::kRootBodyIndex) + 1;
    const uint32_t next_root = list_entry(rdram, world, GameWorld::kRootBodies, next_index);
    for (int32_t i = read_s32(rdram, root + PhysicsBody::kBodyIndex);; i++) {
        const uint32_t body = list_entry(rdram, world, GameWorld::kBodies, i);
        if (body == 0 || body == next_root) {
            return;
        }
        f(body);
    }
}

} // namespace quorix::game::solver_detail
