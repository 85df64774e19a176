// Block instancers: objects that load another level block once, keep C copies of its objects,
// and place the next unplaced copy at their own position and rotation. Later instancers of the
// same block within one loading block take their copies from the first (the provider).
#include <cstdio>

#include "quorix_game/class_slots.h"
#include "quorix_game/data.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

uint32_t read_record_word(uint8_t* rdram, uint32_t cursor) {
    const uint32_t position = (read_u32(rdram, cursor) + 3) & ~3u;
    write_u32(rdram, cursor, position + 4);
    return read_u32(rdram, position);
}

int32_t list_count(const uint8_t* rdram, uint32_t world, uint32_t list) {
    return read_s32(rdram, world + list + ListRecord::kCount);
}
uint32_t list_entry(const uint8_t* rdram, uint32_t world, uint32_t list, int32_t i) {
    return read_u32(rdram, read_u32(rdram, world + list + ListRecord::kArray) + 4 * static_cast<uint32_t>(i));
}

// Loads the block once and makes the other C - 1 copies of its D root objects; every copy is
// kept in the instancer's array and out of the world until placed.
void provide(uint8_t* rdram, mivora_context* ctx, uint32_t instancer, uint32_t world, int32_t instances) {
    namespace I = BlockInstancer;
    const int32_t before = list_count(rdram, world, GameWorld::kRootObjects);
    uint32_t array = 0;
    int32_t per_instance = 0;
    for (int32_t k = 0; k < instances; k++) {
        if (k == 0) {
            const uint32_t index = read_u32(rdram, instancer + I::kLevelIndex);
            const uint32_t entry = read_u32(rdram, game_tables::kLevelTable) + LevelTableEntry::kSize * index;
            call(rdram, ctx, func_800882B8, {world, read_u32(rdram, entry + LevelTableEntry::kBlock), 0});
            per_instance = list_count(rdram, world, GameWorld::kRootObjects) - before;
            write_s32(rdram, instancer + I::kPerInstance, per_instance);
            write_u32(rdram, instancer + I::kNextToPlace, 0);
            array = call(rdram, ctx, main_alloc_nozero, {static_cast<uint32_t>(per_instance * instances) * 4});
            write_u32(rdram, instancer + I::kObjects, array);
        } else {
            for (int32_t j = 0; j < per_instance; j++) {
                const uint32_t source = read_u32(rdram, array + 4 * static_cast<uint32_t>(j));
                const uint32_t class_id = read_u32(rdram, read_u32(rdram, source + GameObject::kClass) + ObjectClass::kClassId);
                const uint32_t object_class = read_u32(rdram, class_registry::kTable + 4 * class_id);
                const uint32_t copy =
                    call(rdram, ctx, main_alloc_bzero, {read_u32(rdram, object_class + ObjectClass::kInstanceSize)});
                write_u32(rdram, copy + GameObject::kClass, object_class);
                call_class_slot(rdram, ctx, copy, ObjectClass::kConstruct, {world, 0});
                call_class_slot(rdram, ctx, copy, ObjectClass::kCopy, {source});
            }
        }
        for (int32_t j = 0; j < per_instance; j++) {
            write_u32(rdram, array + 4 * static_cast<uint32_t>(k * per_instance + j),
                      list_entry(rdram, world, GameWorld::kRootObjects, before + j));
        }
        for (int32_t j = per_instance - 1; j >= 0; j--) {
            call(rdram, ctx, func_8008C590, {world, list_entry(rdram, world, GameWorld::kRootObjects, before + j)});
        }
    }
    write_u32(rdram, instancer + I::kNext, read_u32(rdram, level_words::kInstancerList));
    write_u32(rdram, level_words::kInstancerList, instancer);
}

uint32_t earlier_provider(const uint8_t* rdram, uint32_t instancer) {
    const uint32_t index = read_u32(rdram, instancer + BlockInstancer::kLevelIndex);
    for (uint32_t p = read_u32(rdram, level_words::kInstancerList); p != 0; p = read_u32(rdram, p + BlockInstancer::kNext)) {
        if (read_u32(rdram, p + BlockInstancer::kLevelIndex) == index) {
            return p;
        }
    }
    return 0;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Load slot of the block-instancer class: reads the block index, pose, instance count and the
// relabelled object id, provides the copies when it is the block's first instancer, places the
// next unplaced copy, and gives the relabelled object this instancer's id and properties.
GAME_FUNCTION(0x80088524, func_80088524) {
    namespace I = BlockInstancer;
    const uint32_t instancer = a0(ctx);
    const uint32_t record = a2(ctx);
    const uint32_t world = read_u32(rdram, instancer + GameObject::kWorld);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t cursor = frame.at(0x10);
    write_u32(rdram, cursor, record);
    write_u32(rdram, instancer + I::kLevelIndex, read_record_word(rdram, cursor));
    call(rdram, ctx, func_80085D04, {cursor, instancer + I::kPosition, instancer + I::kRotation});
    const auto instances = static_cast<int32_t>(read_record_word(rdram, cursor));
    write_s32(rdram, instancer + I::kInstances, instances);
    const auto relabel = static_cast<int32_t>(read_record_word(rdram, cursor));

    uint32_t provider = instancer;
    if (instances >= 1) {
        provide(rdram, ctx, instancer, world, instances);
    } else {
        provider = earlier_provider(rdram, instancer);
    }
    // Mended: the game assumed a provider and copies left to place; without them it read through
    // address 0 or past the array. Such an instancer places nothing.
    if (provider == 0) {
        std::fprintf(stderr, "A block instancer of level-table entry %u has no provider: nothing is placed\n",
                     read_u32(rdram, instancer + I::kLevelIndex));
        call(rdram, ctx, pop_second_heap_state);
        return;
    }

    const int32_t objects_before = list_count(rdram, world, GameWorld::kObjects);
    const int32_t bodies_before = list_count(rdram, world, GameWorld::kBodies);
    const int32_t per_instance = read_s32(rdram, provider + I::kPerInstance);
    const int32_t next = read_s32(rdram, provider + I::kNextToPlace);
    const int32_t held = per_instance * read_s32(rdram, provider + I::kInstances);
    if (next + per_instance > held) {
        std::fprintf(stderr, "A block instancer's provider has placed all its %d copies: nothing more is placed\n", held);
    } else {
        const uint32_t array = read_u32(rdram, provider + I::kObjects);
        for (int32_t j = 0; j < per_instance; j++) {
            const uint32_t object = read_u32(rdram, array + 4 * static_cast<uint32_t>(next + j));
            write_u32(rdram, object + GameObject::kParent, read_u32(rdram, instancer + GameObject::kParent));
            call(rdram, ctx, func_8008C148, {world, object});
            const uint32_t object_class = read_u32(rdram, object + GameObject::kClass);
            if ((read_u32(rdram, object_class + ObjectClass::kFlags) & ObjectClass::kFlagPlacedByPose) != 0) {
                call(rdram, ctx, obj_rotate_matrix, {object, instancer + I::kRotation});
                call(rdram, ctx, obj_translate, {object, instancer + I::kPosition});
            }
            if (class_slot(rdram, object, ObjectClass::kPlacementHook) != 0) {
                call_class_slot(rdram, ctx, object, ObjectClass::kPlacementHook);
            }
        }
        write_s32(rdram, provider + I::kNextToPlace, next + per_instance);
    }

    for (int32_t k = bodies_before; k < list_count(rdram, world, GameWorld::kBodies); k++) {
        const uint32_t body = list_entry(rdram, world, GameWorld::kBodies, k);
        for (uint32_t c = 0; c < 12; c += 4) {
            write_u32(rdram, body + PhysicsBody::kPreviousPosition + c, read_u32(rdram, body + GameObject::kWorldPosition + c));
        }
    }

    if (relabel != -1) {
        uint32_t target = 0;
        for (int32_t k = objects_before; k < list_count(rdram, world, GameWorld::kObjects) && target == 0; k++) {
            const uint32_t object = list_entry(rdram, world, GameWorld::kObjects, k);
            if (read_s32(rdram, object + GameObject::kId) == relabel) {
                target = object;
            }
        }
        // Mended: the game used the search's result unchecked; an id not among the placed objects
        // is logged and its properties are not applied.
        if (target == 0) {
            std::fprintf(stderr, "A block instancer found no placed object %d to relabel\n", relabel);
        } else {
            const int32_t own_id = read_s32(rdram, instancer + GameObject::kId);
            if (own_id != -1) {
                write_s32(rdram, target + GameObject::kId, own_id);
            }
            call(rdram, ctx, func_80085C68, {cursor, target});
        }
    }
    call(rdram, ctx, pop_second_heap_state);
}
