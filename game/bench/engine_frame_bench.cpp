// The engine core's share of one game frame, against the 33.3 ms a frame may take: the context
// switch and list set-up, the depth clear, a frame's worth of rectangles and translation pops,
// neighbouring cartridge reads served by the read cache, and scratch allocations.
#include <benchmark/benchmark.h>

#include "game_test_support.h"
#include "mivora/rom.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "tessaline/ultra.h"

// Gives the frame-begin presentation hook an empty body, so the list set-up below runs with no
// front-end work attached.
QUORIX_TEST_FAKE void quorix_presentation_frame_begin(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;

// Each iteration runs the four set-up calls in this fixed order, then 200 rectangle-and-pop pairs,
// all through one Call object on the same RAM.
void FrameListBuild(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    ram.set_word(graphics::kFramebuffer0Word, 0x803B5000);
    ram.set_word(graphics::kFramebuffer1Word, 0x803DA800);
    ram.set_word(graphics::kDepthBufferWord, 0x800F6AC0);
    ram.set_word(graphics::kCurrentContext, GraphicsContext::kContext1);
    for (uint32_t c : {GraphicsContext::kContext0, GraphicsContext::kContext1}) {
        const uint32_t area = c == GraphicsContext::kContext0 ? GraphicsContext::kArea0 : GraphicsContext::kArea1;
        ram.set_word(c + GraphicsContext::kAreaSize, 0x8000);
        ram.set_word(c + GraphicsContext::kAreaStart, area);
        // Each context's write cursor starts at the first byte of its area and its matrix cursor
        // at area + 0x8000, the end given by kAreaSize.
        ram.set_word(c + GraphicsContext::kFirstWriteCursor, area);
        ram.set_word(c + GraphicsContext::kFirstMatrixCursor, area + 0x8000);
        ram.set_word(c + GraphicsContext::kFramebuffer, 0x803B5000);
    }
    Call call(ram);
    for (auto _ : state) {
        call.run(func_80046CBC).run(update_gfx_context).run(func_80046D58).run(clear_depth_buffer);
        for (int i = 0; i < 200; i++) {
            // The fourth argument alternates, 128 for even i and 255 for odd i; the other seven
            // are the same on every call.
            call.args({255, 128, 64, static_cast<uint32_t>(i & 1 ? 255 : 128), 18, 14, 301, 225}).run(draw_rectangle);
            call.run(pop_matrix);
        }
        // Reading the write cursor after the pass keeps the list building observable to the
        // optimiser.
        benchmark::DoNotOptimize(ram.word(DisplayListHead::kWriteCursor));
    }
}
BENCHMARK(FrameListBuild);

void CachedCartridgeReads(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    mivora::set_rom_contents(std::vector<uint8_t>(0x10000, 0x5A));
    osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
    ram.set_word(ReadCache::kBufferWord, ReadCache::kBuffer);
    Call call(ram);
    // This first read runs before timing; the loop then reads 16 bytes at ROM 0x1000, 0x1010 and
    // so on up to 0x13F0, 1024 bytes in all, each into the matching offset from 0x80200000.
    call.args({0x1000, 0x80200000, 16}).run(dma_read);
    for (auto _ : state) {
        for (uint32_t i = 0; i < 64; i++) { // 64 record headers of 16 bytes from one cache fill
            call.args({0x1000 + 16 * i, 0x80200000 + 16 * i, 16}).run(dma_read);
        }
    }
}
BENCHMARK(CachedCartridgeReads);

void ScratchAllocations(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    ram.set_word(HeapState::kSecondTop, 0x803B5000);
    ram.set_word(HeapState::kMainCurrent, 0x80155AC0);
    ram.set_word(HeapState::kSavedDepth, 0xFFFFFFFF);
    Call call(ram);
    for (auto _ : state) {
        // Each iteration makes 100 allocations of 48 bytes, 4800 in all, between the push and the
        // pop of the second heap's state.
        call.run(push_second_heap_state);
        for (int i = 0; i < 100; i++) {
            call.args({48}).run(alloc_second_heap);
        }
        call.run(pop_second_heap_state);
    }
}
BENCHMARK(ScratchAllocations);

} // namespace
