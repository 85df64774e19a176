// The GameWorld record: creation from the main pool (lists, group slots, the eight node pools,
// gravity) and the level teardown that gives everything back by resetting the main pool.
#include <cstdio>

#include "quorix_game/engine.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/support.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"
#include "tessaline/error_handling.h"

namespace quorix::game {

void fail_list_overflow(const char* list, int32_t count, int32_t capacity) {
    char text[160];
    std::snprintf(text, sizeof text, "The world's %s is full: %d entries would pass its capacity of %d", list, count,
                  capacity);
    TESSALINE_FATAL(text);
}

} // namespace quorix::game

using namespace quorix::game;

// A new world: 348 zeroed bytes of the main pool, initialised.
GAME_FUNCTION(0x8008AC50, func_8008AC50) {
    const uint32_t world = call(rdram, ctx, main_alloc_bzero, {GameWorld::kSize});
    call(rdram, ctx, func_8008AC88, {world});
    set_v0(ctx, world);
}

// Initialises a world. The main pool is a bump allocator, so the order of the allocations fixes
// the layout of the level's memory.
GAME_FUNCTION(0x8008AC88, func_8008AC88) {
    const uint32_t world = a0(ctx);
    call(rdram, ctx, bzero_mivora, {world, GameWorld::kSize});
    write_f32(rdram, world + GameWorld::kLastStepTime, game_time(rdram));
    write_s32(rdram, world + GameWorld::kRootObjects + ListRecord::kCapacity, GameWorld::kRootObjectCapacity);
    write_s32(rdram, world + GameWorld::kObjects + ListRecord::kCapacity, GameWorld::kObjectCapacity);
    write_s32(rdram, world + GameWorld::kBodies + ListRecord::kCapacity, GameWorld::kBodyCapacity);
    write_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCapacity, GameWorld::kRootBodyCapacity);
    auto capacity = [&](uint32_t list) { return read_u32(rdram, world + list + ListRecord::kCapacity); };
    auto take = [&](uint32_t bytes) { return call(rdram, ctx, main_alloc_nozero, {bytes}); };
    write_u32(rdram, world + GameWorld::kObjects + ListRecord::kArray, take(GameWorld::kObjectArrayBytes));
    write_u32(rdram, world + GameWorld::kRootObjects + ListRecord::kArray, take(capacity(GameWorld::kRootObjects) * 4));
    write_u32(rdram, world + GameWorld::kBodies + ListRecord::kArray, take(capacity(GameWorld::kBodies) * 4));
    write_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray, take(capacity(GameWorld::kRootBodies) * 4));
    write_u32(rdram, world + GameWorld::kSweepLists, take(capacity(GameWorld::kRootBodies) * GameWorld::kSweepBytesPerBody));
    const uint32_t side = capacity(GameWorld::kRootBodies);
    write_u32(rdram, world + GameWorld::kPairMatrix, call(rdram, ctx, main_alloc_bzero, {side * side}));
    call(rdram, ctx, func_8008D0F8, {world});
    for (const GameWorld::PoolSpec& pool : GameWorld::kPools) {
        call(rdram, ctx, func_8007F404, {world + pool.offset, pool.node_size, static_cast<uint32_t>(pool.count)});
    }
    const bool alternative = (read_u32(rdram, input::kEffectWord) & 1u) != 0;
    const uint32_t g = read_u32(rdram, alternative ? world_data::kGravityAlternative : world_data::kGravity);
    call(rdram, ctx, func_8008BE58, {world, g});
    call(rdram, ctx, func_80091C98, {static_cast<uint32_t>(-2)});
}

// Gravity (0, 0, g); g travels as float bits in a1.
GAME_FUNCTION(0x8008BE58, func_8008BE58) {
    const uint32_t world = a0(ctx);
    const uint32_t g = a1(ctx);
    call(rdram, ctx, set_vec3f_components, {world + GameWorld::kGravity, f32_bits(0.0f), f32_bits(0.0f), g});
}

// The group-slot list: one cleared 16-byte slot per root body of capacity, linked both ways, all
// free.
GAME_FUNCTION(0x8008D0F8, func_8008D0F8) {
    const uint32_t world = a0(ctx);
    const auto n = read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCapacity);
    const uint32_t base = call(rdram, ctx, main_alloc_bzero, {static_cast<uint32_t>(n) * BodyGroupSlot::kSize});
    write_u32(rdram, world + GameWorld::kGroupSlots, base);
    write_u32(rdram, world + GameWorld::kFreeSlots, base);
    for (int32_t i = 0; i < n; i++) {
        const uint32_t slot = base + static_cast<uint32_t>(i) * BodyGroupSlot::kSize;
        write_u32(rdram, slot + BodyGroupSlot::kPrevious, i == 0 ? 0 : slot - BodyGroupSlot::kSize);
        write_u32(rdram, slot + BodyGroupSlot::kNext, i == n - 1 ? 0 : slot + BodyGroupSlot::kSize);
    }
}

// Level teardown: control handed back, the level's global lists forgotten, sound and textures
// released, and the main pool reset (the world itself is gone after this).
GAME_FUNCTION(0x8008AE1C, func_8008AE1C) {
    const uint32_t world = a0(ctx);
    if (world == 0) {
        return;
    }
    call(rdram, ctx, func_8006C870, {static_cast<uint32_t>(-1)});
    for (uint32_t word : {menu_words::kPlayerObject, world_data::kRosterCount, world_data::kActorList,
                          world_data::kActorListCompanion, world_data::kSegmentedObjects,
                          world_data::kCameraSearchObjects, world_data::kMusicSceneState}) {
        write_u32(rdram, word, 0);
    }
    call(rdram, ctx, func_80021110);
    call(rdram, ctx, func_80091070, {world});
    call(rdram, ctx, func_800942E0);
    call(rdram, ctx, clear_main_pool);
}
