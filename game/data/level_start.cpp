// Level start and level set-up: the common block shared by every level with the world's fixed
// template slots, the set-up pass that lets every object finish and picks the sky, and the
// world pre-simulation.
#include <cstdio>

#include "quorix_game/class_slots.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/neighbours.h"
#include "quorix_game/object.h"
#include "quorix_game/sdk.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

uint32_t find_object(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t id) {
    return call(rdram, ctx, func_8008BE8C, {world, id});
}

// Binds `count` template slots of the world to the objects with the ids listed in the game's data
// and takes each found object out of the world.
void bind_templates(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t ids, uint32_t slots, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t object = find_object(rdram, ctx, world, read_u32(rdram, ids + 4 * i));
        if (object != 0) {
            write_u32(rdram, world + slots + 4 * i, object);
            call(rdram, ctx, func_80050D5C, {object});
        }
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Level start: resets the world's per-level words, loads the common block (level id 0), takes
// the object with id 83 out of the world and binds the fixed and animation template slots.
GAME_FUNCTION(0x80087FEC, func_80087FEC) {
    const uint32_t world = a0(ctx);
    call(rdram, ctx, adjust_texture_table);
    write_u32(rdram, graphics::kSegment1Base, 0);
    write_u32(rdram, graphics::kSegment1BytesUsed, level_start::kLevelBufferBytes);
    write_u32(rdram, world + GameWorld::kLightRecord, level_start::kInitialLightWord);
    write_s32(rdram, world + GameWorld::kSkyIndex, level_start::kNoSky);
    write_u32(rdram, world + GameWorld::kNextInstance, 0);

    const uint32_t common = call(rdram, ctx, func_80087F58, {level_start::kCommonLevelId});
    call(rdram, ctx, func_800882B8, {world, common, 0});

    // Mended: the game removed the object without checking that the common block holds it, and
    // a removal of object 0 fails; a block without it is skipped with a log.
    const uint32_t removed = find_object(rdram, ctx, world, level_start::kRemovedObjectId);
    if (removed != 0) {
        call(rdram, ctx, func_8008C590, {world, removed});
    } else {
        std::fprintf(stderr, "The common block holds no object %u: nothing is taken out of the level\n",
                     level_start::kRemovedObjectId);
    }
    bind_templates(rdram, ctx, world, level_start::kFixedSlotIds, GameWorld::kFixedObjects, level_start::kFixedSlotCount);
    bind_templates(rdram, ctx, world, level_start::kAnimationSlotIds, GameWorld::kAnimationObjects,
                   level_start::kAnimationSlotCount);
    call(rdram, ctx, func_80074A80, {menu_words::kRumble});
}

// Level set-up: the HUD's level-start pass, an update pass, every object's set-up slot (the walk
// survives objects added or removed by the slots), the deferred calls, the sky, the two
// per-level buffers and a second update pass.
GAME_FUNCTION(0x80088150, func_80088150) {
    const uint32_t world = a0(ctx);
    call(rdram, ctx, func_800750A4);
    const auto update_pass = [&] {
        call(rdram, ctx, func_80099C40, {world, read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount),
                                         read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray), 0});
    };
    update_pass();

    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t index = frame.at(0x10);
    write_u32(rdram, index, 0);
    call(rdram, ctx, func_8008CB60, {world, index});
    while (read_s32(rdram, index) < read_s32(rdram, world + GameWorld::kObjects + ListRecord::kCount)) {
        const uint32_t array = read_u32(rdram, world + GameWorld::kObjects + ListRecord::kArray);
        const uint32_t object = read_u32(rdram, array + 4 * read_u32(rdram, index));
        if (class_slot(rdram, object, ObjectClass::kSetUp) != 0) {
            call_class_slot(rdram, ctx, object, ObjectClass::kSetUp);
        }
        write_u32(rdram, index, read_u32(rdram, index) + 1);
    }
    call(rdram, ctx, func_8008CB68, {world});
    call(rdram, ctx, func_8008CE0C, {world});

    // The sky: the texture slot named by the object with the sky id. An index outside the table
    // (negative included) is ignored.
    const uint32_t sky = find_object(rdram, ctx, world, level_start::kSkyObjectId);
    if (sky != 0) {
        const uint32_t slot_index = read_u32(rdram, sky + level_start::kSkyTextureSlot);
        if (slot_index < read_u32(rdram, texture_words::kLevelTableCount)) {
            write_u32(rdram, world + GameWorld::kSkyIndex, slot_index);
            const uint32_t slot = read_u32(rdram, texture_words::kLevelTable) + TextureTableEntry::kSize * slot_index;
            if (read_u32(rdram, slot + TextureTableEntry::kDisplayList) == 0) {
                call(rdram, ctx, func_800922C4, {slot, 0});
            }
        }
    }

    const uint32_t bytes = read_u32(rdram, graphics::kSegment1BytesUsed);
    write_u32(rdram, world + GameWorld::kLevelBufferB, call(rdram, ctx, main_alloc_nozero, {bytes}));
    write_u32(rdram, world + GameWorld::kLevelBufferA, call(rdram, ctx, main_alloc_nozero, {bytes}));
    update_pass();
    call(rdram, ctx, func_80052374, {world});
    call(rdram, ctx, osWritebackDCacheAll_mivora);
    call(rdram, ctx, reset_texture_table);
}

// Pre-simulation: 500 world steps of the game data's step length, then the game clock takes the
// world's time.
GAME_FUNCTION(0x8008BCE8, func_8008BCE8) {
    const uint32_t world = a0(ctx);
    for (int i = 0; i < level_start::kPreSimulationSteps; i++) {
        const float time = read_f32(rdram, world + GameWorld::kLastStepTime) + read_f32(rdram, level_start::kPreSimulationStep);
        call(rdram, ctx, func_80099F18, {world, f32_bits(time)});
    }
    call(rdram, ctx, func_80037EC0, {FrameClock::kAddress, read_u32(rdram, world + GameWorld::kLastStepTime)});
}
