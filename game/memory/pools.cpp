// The game's memory pools and its two byte-copy routines. The main pool grows upward from above
// the audio heap, the second heap downward from the framebuffers; the game never frees a block
// on its own, it moves a pool's pointer back.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "quorix_game/cartridge.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_game/neighbours.h"
#include "tessaline/error_handling.h"

namespace quorix::game {
namespace {

// The routines watching main-pool releases; written and called on the game thread only.
std::vector<void (*)(uint32_t)>& release_watchers() {
    static std::vector<void (*)(uint32_t)> watchers;
    return watchers;
}

// Every main-pool block at or above `from` is given up.
void release_main_blocks(uint32_t from) {
    for (void (*released)(uint32_t) : release_watchers()) released(from);
}

uint32_t round8(uint32_t size) { return (size + 7u) & ~7u; }
uint32_t round16(uint32_t size) { return (size + 15u) & ~15u; }

// The game's allocators test no limits; running one pool into the other would silently hand
// out memory that is already in use. This build stops through the fatal path instead, naming
// the pool. The test uses the unrounded 64-bit size so that a huge request cannot wrap.
[[noreturn]] void pool_exhausted(const char* pool, uint32_t size, uint32_t from, uint32_t limit) {
    char text[200];
    std::snprintf(text, sizeof text, "The game's %s is exhausted: %u bytes requested at 0x%08X, limit 0x%08X", pool, size,
                  from, limit);
    TESSALINE_FATAL(text);
}

void set_main_base(uint8_t* rdram, uint32_t base) {
    write_u32(rdram, HeapState::kMainBase, base);
    write_u32(rdram, HeapState::kMainBaseCopy, base);
    write_u32(rdram, HeapState::kMainMark, base);
    write_u32(rdram, HeapState::kMainCurrent, base);
}

// Takes a main-pool block (size rounded to 8); 0 for size 0.
uint32_t take_main_block(uint8_t* rdram, uint32_t size) {
    if (size == 0) {
        return 0;
    }
    const uint32_t block = read_u32(rdram, HeapState::kMainCurrent);
    const uint32_t limit = read_u32(rdram, HeapState::kSecondTop);
    if (static_cast<uint64_t>(block) + ((static_cast<uint64_t>(size) + 7) & ~uint64_t{7}) > limit) {
        pool_exhausted("main pool", size, block, limit);
    }
    write_u32(rdram, HeapState::kMainCurrent, block + round8(size));
    return block;
}

uint32_t audio_heap_end(const uint8_t* rdram) { return read_u32(rdram, memory_map::kAudioHeapWord) + memory_map::kAudioHeapBytes; }

} // namespace

void watch_main_pool_release(void (*released)(uint32_t from)) {
    std::vector<void (*)(uint32_t)>& watchers = release_watchers();
    if (std::find(watchers.begin(), watchers.end(), released) == watchers.end()) watchers.push_back(released);
}

} // namespace quorix::game

using namespace quorix::game;

// Fixes the console memory map (depth buffer, audio heap, pools, framebuffers, read cache) and
// clears the buffers that must start at zero. Runs once, before the first allocation.
GAME_FUNCTION(0x80061300, func_80061300) {
    write_u32(rdram, graphics::kDepthBufferWord, memory_map::kDepthBuffer);
    call(rdram, ctx, bzero_mivora, {memory_map::kDepthBuffer, memory_map::kBufferBytes});
    const uint32_t audio_heap = read_u32(rdram, graphics::kDepthBufferWord) + memory_map::kBufferBytes;
    write_u32(rdram, HeapState::kMainBaseCopy, audio_heap);
    write_u32(rdram, memory_map::kAudioHeapWord, audio_heap);
    call(rdram, ctx, bzero_mivora, {audio_heap, memory_map::kAudioHeapBytes});
    write_u32(rdram, graphics::kFramebuffer0Word, memory_map::kFramebuffer0);
    write_u32(rdram, graphics::kFramebuffer1Word, memory_map::kFramebuffer1);
    write_u32(rdram, HeapState::kSecondTop, memory_map::kSecondHeapTop);
    write_u32(rdram, HeapState::kSecondInitialTop, memory_map::kSecondHeapTop);
    write_s32(rdram, HeapState::kSavedDepth, -1);
    write_u32(rdram, ReadCache::kBufferWord, ReadCache::kBuffer);
    set_main_base(rdram, audio_heap_end(rdram));
    // A fresh memory map: no block of an earlier one is left, wherever its pool lay.
    release_main_blocks(0);
}

// A permanent block at the bottom of the main pool (16-byte aligned). It starts at the level
// region's base, so level blocks made before it are given up.
GAME_FUNCTION(0x800613F8, func_800613F8) {
    const uint32_t size = a0(ctx);
    uint32_t block = 0;
    if (size != 0) {
        block = read_u32(rdram, HeapState::kMainBase);
        const uint32_t limit = read_u32(rdram, HeapState::kSecondTop);
        if (static_cast<uint64_t>(block) + ((static_cast<uint64_t>(size) + 15) & ~uint64_t{15}) > limit) {
            pool_exhausted("main pool", size, block, limit);
        }
        set_main_base(rdram, block + round16(size));
        release_main_blocks(block);
    }
    set_v0(ctx, block);
}

// Empties the main pool completely, permanent blocks included.
GAME_FUNCTION(0x80061440, func_80061440) {
    set_main_base(rdram, audio_heap_end(rdram));
    release_main_blocks(audio_heap_end(rdram));
}

// A main-pool block whose contents are left as they are.
GAME_FUNCTION_UNPLACED(main_alloc_nozero) {
    const uint32_t size = a0(ctx);
    set_v0(ctx, take_main_block(rdram, size));
}

// A zeroed main-pool block (the unrounded size is cleared).
GAME_FUNCTION_UNPLACED(main_alloc_bzero) {
    const uint32_t size = a0(ctx);
    const uint32_t block = take_main_block(rdram, size);
    call(rdram, ctx, bzero_mivora, {block, size});
    set_v0(ctx, block);
}

// A main-pool block holding a copy of size bytes from source.
GAME_FUNCTION_UNPLACED(main_alloc_copy) {
    const uint32_t size = a0(ctx);
    const uint32_t source = a1(ctx);
    const uint32_t block = take_main_block(rdram, size);
    call(rdram, ctx, custom_memcpy, {block, source, size});
    set_v0(ctx, block);
}

// Releases every main-pool block made since the level region's mark.
GAME_FUNCTION_UNPLACED(clear_main_pool) {
    write_u32(rdram, HeapState::kMainCurrent, read_u32(rdram, HeapState::kMainMark));
    release_main_blocks(read_u32(rdram, HeapState::kMainMark));
}

// A scratch block from the second heap (8-byte rounded), taken downward.
GAME_FUNCTION(0x800615A4, alloc_second_heap) {
    const uint32_t size = a0(ctx);
    uint32_t block = 0;
    if (size != 0) {
        const uint32_t top = read_u32(rdram, HeapState::kSecondTop);
        const uint32_t limit = read_u32(rdram, HeapState::kMainCurrent);
        const uint64_t rounded = (static_cast<uint64_t>(size) + 7) & ~uint64_t{7};
        if (rounded > top || top - rounded < limit) {
            pool_exhausted("second heap", size, top, limit);
        }
        block = top - round8(size);
        write_u32(rdram, HeapState::kSecondTop, block);
    }
    set_v0(ctx, block);
}

// Saves the second heap's top; a matching pop releases everything allocated after it.
GAME_FUNCTION(0x80061574, push_second_heap_state) {
    const int32_t depth = read_s32(rdram, HeapState::kSavedDepth) + 1;
    if (depth >= HeapState::kSavedTopsCapacity) {
        // Entry 52 would overwrite the cartridge read cache that follows the saved tops.
        TESSALINE_FATAL("The game's second heap has more than 52 saved states");
    }
    write_s32(rdram, HeapState::kSavedDepth, depth);
    write_u32(rdram, HeapState::kSavedTops + 4 * static_cast<uint32_t>(depth), read_u32(rdram, HeapState::kSecondTop));
}

// Restores the newest saved second-heap top.
GAME_FUNCTION(0x800615D4, pop_second_heap_state) {
    const int32_t depth = read_s32(rdram, HeapState::kSavedDepth);
    if (depth < 0) {
        // A pop without a push would read the word before the saved tops as a heap top.
        TESSALINE_FATAL("The game's second heap was popped without a saved state");
    }
    write_u32(rdram, HeapState::kSecondTop, read_u32(rdram, HeapState::kSavedTops + 4 * static_cast<uint32_t>(depth)));
    write_s32(rdram, HeapState::kSavedDepth, depth - 1);
}

namespace quorix::game {
// Forward copy as the game's routine makes it: byte by byte below 100 bytes or with different
// word alignments, else leading bytes, 8-byte groups and trailing bytes. Shared with dma_read.
void forward_copy(uint8_t* rdram, uint32_t dest, uint32_t source, int32_t count) {
    if (count <= 0) {
        return;
    }
    uint32_t n = static_cast<uint32_t>(count);
    if (n < 100 || (dest & 3) != (source & 3)) {
        for (uint32_t i = 0; i < n; i++) {
            write_u8(rdram, dest + i, read_u8(rdram, source + i));
        }
        return;
    }
    const uint32_t leading = (4 - (source & 3)) & 3;
    for (uint32_t i = 0; i < leading; i++) {
        write_u8(rdram, dest++, read_u8(rdram, source++));
    }
    n -= leading;
    for (uint32_t group = 0; group < n / 8; group++) {
        write_u32(rdram, dest, read_u32(rdram, source));
        write_u32(rdram, dest + 4, read_u32(rdram, source + 4));
        dest += 8;
        source += 8;
    }
    for (uint32_t i = 0; i < n % 8; i++) {
        write_u8(rdram, dest++, read_u8(rdram, source++));
    }
}
} // namespace quorix::game

// Copies count bytes forward; overlapping ranges with the destination above need custom_memmove.
GAME_FUNCTION_UNPLACED(custom_memcpy) {
    const uint32_t dest = a0(ctx);
    const uint32_t source = a1(ctx);
    const int32_t count = static_cast<int32_t>(a2(ctx));
    forward_copy(rdram, dest, source, count);
}

// Copies count bytes one at a time, backward when the source lies below the destination.
GAME_FUNCTION_UNPLACED(custom_memmove) {
    const uint32_t dest = a0(ctx);
    const uint32_t source = a1(ctx);
    const int32_t count = static_cast<int32_t>(a2(ctx));
    if (count <= 0) {
        return;
    }
    const uint32_t n = static_cast<uint32_t>(count);
    if (source < dest) {
        for (uint32_t i = n; i-- > 0;) {
            write_u8(rdram, dest + i, read_u8(rdram, source + i));
        }
    } else {
        for (uint32_t i = 0; i < n; i++) {
            write_u8(rdram, dest + i, read_u8(rdram, source + i));
        }
    }
}
