// The game's memory pools: the main pool (a bump allocator emptied per level), permanent blocks
// below it, and the second heap (a scratch stack growing down from the framebuffers, released
// by restoring saved tops). The bookkeeping is a set of words at fixed console addresses.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

namespace HeapState {
inline constexpr uint32_t kMainBase = 0x800E48A0, kMainBaseCopy = 0x800E48A4, kMainMark = 0x800E48A8,
                          kMainCurrent = 0x800E48AC, kSecondTop = 0x800E48B0, kSecondInitialTop = 0x800E48B4,
                          kSavedDepth = 0x800E48B8, kSavedTops = 0x800E48C0;
inline constexpr int32_t kSavedTopsCapacity = 52;
} // namespace HeapState

namespace memory_map {
inline constexpr uint32_t kDepthBuffer = 0x800F6AC0;
inline constexpr uint32_t kBufferBytes = 153600;      // depth buffer and each framebuffer
inline constexpr uint32_t kAudioHeapWord = 0x800AAF74;
inline constexpr uint32_t kAudioHeapBytes = 235520;
inline constexpr uint32_t kFramebuffer0 = 0x803B5000;
inline constexpr uint32_t kFramebuffer1 = 0x803DA800;
inline constexpr uint32_t kSecondHeapTop = 0x803B5000;
} // namespace memory_map

// Host-side notes about main-pool blocks (kept outside console memory) learn here when the blocks
// they describe are given up: `released(from)` runs each time every main-pool block at or above
// console address `from` is released (the memory map's set-up, a level's clear, the whole pool
// emptied, a permanent block taking over the level region). Registering a routine twice keeps
// one registration. Game thread only, like the pools.
void watch_main_pool_release(void (*released)(uint32_t from));

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_80061300);        // one-time set-up of the memory map
DECLARE_GAME_FUNCTION(func_800613F8);        // a0 size -> permanent block
DECLARE_GAME_FUNCTION(func_80061440);        // empties the main pool, permanent blocks included
DECLARE_GAME_FUNCTION(main_alloc_nozero);    // a0 size -> block
DECLARE_GAME_FUNCTION(main_alloc_bzero);     // a0 size -> zeroed block
DECLARE_GAME_FUNCTION(main_alloc_copy);      // a0 size, a1 source -> block
DECLARE_GAME_FUNCTION(clear_main_pool);
DECLARE_GAME_FUNCTION(alloc_second_heap);    // a0 size -> block
DECLARE_GAME_FUNCTION(push_second_heap_state);
DECLARE_GAME_FUNCTION(pop_second_heap_state);
DECLARE_GAME_FUNCTION(custom_memcpy);        // a0 destination, a1 source, a2 count
DECLARE_GAME_FUNCTION(custom_memmove);       // a0 destination, a1 source, a2 count
