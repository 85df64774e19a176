// Helpers the level-flow objects share: the behaviour kit's vectors, the current world and player,
// the world's object array, and the load cursor kept in a stack frame.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/engine.h"
#include "quorix_game/input.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/player.h"
#include "quorix_game/world.h"

namespace quorix::game::flow_detail {

// The behaviour kit's helpers these files call.
using kit::load_vec3, kit::store_vec3, kit::Vec3;

inline uint32_t current_world(const uint8_t* rdram) { return read_u32(rdram, world::kCurrentWorldWord); }

inline int32_t object_count(const uint8_t* rdram, uint32_t world) {
    return read_s32(rdram, world + GameWorld::kObjects + ListRecord::kCount);
}
inline uint32_t object_at(const uint8_t* rdram, uint32_t world, int32_t i) {
    return read_u32(rdram, read_u32(rdram, world + GameWorld::kObjects + ListRecord::kArray) + 4u * static_cast<uint32_t>(i));
}
inline bool is_of_class(uint8_t* rdram, mivora_context* ctx, uint32_t object, int32_t class_id) {
    return call(rdram, ctx, func_80050840, {object, static_cast<uint32_t>(class_id)}) != 0;
}
// Calls the set-up notice (class slot +0x24) of each timeline definition in a counted array.
inline void notify_definitions(uint8_t* rdram, mivora_context* ctx, uint32_t count_at, uint32_t array_at) {
    const int32_t count = read_s32(rdram, count_at);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t definition = read_u32(rdram, read_u32(rdram, array_at) + 4u * static_cast<uint32_t>(i));
        if (class_slot(rdram, definition, ObjectClass::kSetUp) != 0) {
            call_class_slot(rdram, ctx, definition, ObjectClass::kSetUp);
        }
    }
}

// Creates the next `count` objects of the level data (the ROM cursor word) as timeline
// definitions of `owner`: kept in the array only, taken out of the world at once.
void load_definitions(uint8_t* rdram, mivora_context* ctx, uint32_t owner, uint32_t rom_cursor, int32_t count,
                      uint32_t array);

// Walks a tree of `count` nodes with two child slots each from node 0 (then from every node not
// yet reached) and hands `cut` each slot that leads back to a node on its own path, so that walks
// down the tree end. `child` answers a slot's node index, or -1 for a leaf or none.
template <typename Child, typename Cut>
void cut_cycles(int32_t count, Child&& child, Cut&& cut) {
    enum : uint8_t { kUnseen, kOnPath, kDone };
    std::vector<uint8_t> mark(static_cast<size_t>(count), kUnseen);
    std::vector<std::pair<int32_t, int>> path;  // node, next slot to look at
    for (int32_t root = 0; root < count; root++) {
        if (mark[static_cast<size_t>(root)] != kUnseen) {
            continue;
        }
        mark[static_cast<size_t>(root)] = kOnPath;
        path.emplace_back(root, 0);
        while (!path.empty()) {
            auto& [node, slot] = path.back();
            if (slot == 2) {
                mark[static_cast<size_t>(node)] = kDone;
                path.pop_back();
                continue;
            }
            const int this_slot = slot++;
            const int32_t next = child(node, this_slot);
            if (next < 0) {
                continue;
            }
            if (mark[static_cast<size_t>(next)] == kOnPath) {
                cut(node, this_slot);
            } else if (mark[static_cast<size_t>(next)] == kUnseen) {
                mark[static_cast<size_t>(next)] = kOnPath;
                path.emplace_back(next, 0);
            }
        }
    }
}

} // namespace quorix::game::flow_detail
