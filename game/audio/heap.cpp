// The audio heap and the voice lists. All of the synthesizer's and the music library's memory
// is handed out once, at set-up, from one bump allocator; the physical voices move between the
// synthesizer's lists through the link routines.
#include <cstdio>

#include "quorix_game/audio.h"
#include "tessaline/error_handling.h"

namespace quorix::game {
namespace {

constexpr uint32_t kAlignment = 16;

// The library never tests an allocation for 0 and would use it as an address; this build
// stops through the fatal path instead, naming the heap.
[[noreturn]] void heap_exhausted(uint32_t heap, uint64_t bytes, uint32_t next, uint32_t end) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "The audio heap at 0x%08X is exhausted: %llu bytes requested at 0x%08X, heap end 0x%08X", heap,
                  static_cast<unsigned long long>(bytes), next, end);
    TESSALINE_FATAL(text);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Sets a heap up over the buffer at base. The heap starts at the first multiple of 16 from
// base; the rounding comes off the length, so the heap never runs past the caller's buffer (the
// game kept the full length and could hand out up to 15 bytes beyond it).
GAME_FUNCTION_UNPLACED(alHeapInit) {
    const uint32_t heap = a0(ctx);
    const uint32_t base = a1(ctx);
    const int32_t length = static_cast<int32_t>(a2(ctx));

    const uint32_t rounding = (base % kAlignment) == 0 ? 0 : kAlignment - (base % kAlignment);
    const uint32_t start = base + rounding;
    const int32_t usable = length > static_cast<int32_t>(rounding) ? length - static_cast<int32_t>(rounding) : 0;
    write_u32(rdram, heap + AudioHeap::kStart, start);
    write_u32(rdram, heap + AudioHeap::kNext, start);
    write_s32(rdram, heap + AudioHeap::kLength, usable);
    write_s32(rdram, heap + AudioHeap::kCount, 0);
}

// Hands out count x size bytes rounded up to 16, not cleared. a0 and a1 (a file and line in
// the SDK's debug build) are not read.
GAME_FUNCTION_UNPLACED(alHeapDBAlloc) {
    const uint32_t heap = a2(ctx);
    const uint32_t count = a3(ctx);
    const uint32_t size = stack_arg(rdram, ctx, 16);

    // 64-bit, so that a huge request cannot wrap into one that seems to fit.
    const uint64_t bytes = (static_cast<uint64_t>(count) * size + (kAlignment - 1)) & ~uint64_t{kAlignment - 1};
    const uint32_t next = read_u32(rdram, heap + AudioHeap::kNext);
    const uint64_t end = static_cast<uint64_t>(read_u32(rdram, heap + AudioHeap::kStart)) +
                         static_cast<uint32_t>(read_s32(rdram, heap + AudioHeap::kLength));
    if (next + bytes > end) {
        heap_exhausted(heap, bytes, next, static_cast<uint32_t>(end));
    }
    write_u32(rdram, heap + AudioHeap::kNext, next + static_cast<uint32_t>(bytes));
    set_v0(ctx, next);
}

// Inserts element into a list right after `after` (a list head or another element).
GAME_FUNCTION_UNPLACED(alLink) {
    const uint32_t element = a0(ctx);
    const uint32_t after = a1(ctx);

    const uint32_t following = read_u32(rdram, after + ListLink::kNext);
    write_u32(rdram, element + ListLink::kNext, following);
    write_u32(rdram, element + ListLink::kPrev, after);
    if (following != 0) {
        write_u32(rdram, following + ListLink::kPrev, element);
    }
    write_u32(rdram, after + ListLink::kNext, element);
}

// Takes element out of its list; the element's own links are left as they were.
GAME_FUNCTION_UNPLACED(alUnlink) {
    const uint32_t element = a0(ctx);

    const uint32_t next = read_u32(rdram, element + ListLink::kNext);
    const uint32_t prev = read_u32(rdram, element + ListLink::kPrev);
    if (next != 0) {
        write_u32(rdram, next + ListLink::kPrev, prev);
    }
    if (prev != 0) {
        write_u32(rdram, prev + ListLink::kNext, next);
    }
}
