// The music library's memory: one block of the game's given to the audio heap, handed out once
// at start-up, and the library's own byte fill and copy.
#include "quorix_game/audio.h"
#include "quorix_game/music.h"

using namespace quorix::game;

// Clears the library's block and makes it the audio heap.
GAME_FUNCTION_UNPLACED(__MusIntMemInit) {
    const uint32_t base = a0(ctx);
    const uint32_t length = a1(ctx);
    call(rdram, ctx, __MusIntMemSet, {base, 0, length});
    call(rdram, ctx, alHeapInit, {AudioHeap::kMusicHeap, base, length});
}

// A block of the audio heap (the size rounded up to 16).
GAME_FUNCTION_UNPLACED(__MusIntMemMalloc) {
    const uint32_t size = a0(ctx);
    set_v0(ctx, call_with_stack(rdram, ctx, alHeapDBAlloc, {0, 0, AudioHeap::kMusicHeap, 1, size}));
}

// The bytes of the audio heap handed out so far.
GAME_FUNCTION_UNPLACED(__MusIntMemRemaining) {
    set_v0(ctx, read_u32(rdram, AudioHeap::kMusicHeap + AudioHeap::kNext) - read_u32(rdram, AudioHeap::kMusicHeap + AudioHeap::kStart));
}

// Writes `byte` count times; a count of 0 writes nothing and gives -1.
GAME_FUNCTION_UNPLACED(__MusIntMemSet) {
    const uint32_t address = a0(ctx);
    const auto byte = static_cast<uint8_t>(a1(ctx));
    const uint32_t count = a2(ctx);
    for (uint32_t i = 0; i < count; i++) {
        write_u8(rdram, address + i, byte);
    }
    set_v0(ctx, count == 0 ? 0xFFFFFFFF : 0);
}

// Copies count bytes; backwards when the source lies below the destination, so overlapping
// ranges copy as if through a buffer.
GAME_FUNCTION_UNPLACED(__MusIntMemMove) {
    const uint32_t destination = a0(ctx);
    const uint32_t source = a1(ctx);
    const uint32_t count = a2(ctx);
    if (source < destination) {
        for (uint32_t i = count; i > 0; i--) {
            write_u8(rdram, destination + i - 1, read_u8(rdram, source + i - 1));
        }
    } else {
        for (uint32_t i = 0; i < count; i++) {
            write_u8(rdram, destination + i, read_u8(rdram, source + i));
        }
    }
}
