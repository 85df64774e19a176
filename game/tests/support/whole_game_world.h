// What the whole-game test programs read of the game's current world in console RAM.
#pragma once

#include <cstdint>

#include "mivora/rdram.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"

namespace quorix_test {

// The level object of id `id` in the current world, or 0.
inline uint32_t level_object(const uint8_t* rdram, uint32_t id) {
    namespace qg = quorix::game;
    const uint32_t world = mivora::read_u32(rdram, qg::world::kCurrentWorldWord);
    if (world == 0) return 0;
    const int32_t count = mivora::read_s32(rdram, world + qg::GameWorld::kObjects + qg::ListRecord::kCount);
    const uint32_t array = mivora::read_u32(rdram, world + qg::GameWorld::kObjects + qg::ListRecord::kArray);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t object = mivora::read_u32(rdram, array + 4 * static_cast<uint32_t>(i));
        if (mivora::read_u32(rdram, object + qg::GameObject::kId) == id) return object;
    }
    return 0;
}

} // namespace quorix_test
