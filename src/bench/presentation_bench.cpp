// The task submission of the presentation layer (matching a frame's samples against the previous
// frame and building its bindings) for a busy frame: 500 render entries and 200 sub-model samples
// moving every frame. Goal: under 1 ms against the game's 33.3 ms frame. Only the submission is
// timed; capturing the samples and consuming the frame run untimed around it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "quorix/presentation.h"
#include "quorix_test/console_ram.h"

namespace {

constexpr uint32_t kContext = 0x80200000, kDisplayList = 0x80300000, kStack = 0x807F0000;
constexpr uint32_t kMatrices = 0x80400000, kObjects = 0x80600000, kTables = 0x80680000;
constexpr int kEntries = 500, kSamples = 200;

uint64_t sx(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

void PutMatrix(quorix_test::ConsoleRam& ram, uint32_t address, float x, float y, float z) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    for (uint32_t i = 0; i < 16; i++) {
        const int32_t fixed = static_cast<int32_t>(std::lround(m[i] * 65536.0f));
        ram.set_half(address + 2 * i, static_cast<uint16_t>(static_cast<uint32_t>(fixed) >> 16));
        ram.set_half(address + 32 + 2 * i, static_cast<uint16_t>(fixed & 0xFFFF));
    }
}

void BM_TaskSubmitted(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    mivora_context ctx{};
    ram.set_word(0x800A5DBC, kContext);
    ram.set_word(kContext + 0x14, kDisplayList);
    ram.set_word(kContext + 0x8, kDisplayList);
    ram.set_word(kContext + 0x4, 0x10000);
    for (int o = 0; o < kSamples; o++) {
        const uint32_t object = kObjects + 0x100 * o, table = kTables + 0x40 * o;
        ram.set_word(object, 0x80090000 + 0x10 * (o % 7));
        ram.set_word(object + 0xF4, table);
        ram.set_word(object + 0xF8, 1);
        ram.set_word(table, 0x06000000 + o);
    }
    ctx.r29 = sx(kStack);
    ram.set_word(kStack + 0x14, 1);
    int frame = 0;
    double total = 0;
    const uint64_t matched_before = quorix::presentation::coverage_stats().matched;
    for (auto _ : state) {
        // Two matrix arenas, as the game's two graphics contexts alternate.
        const uint32_t base = kMatrices + 0x10000 * (frame % 2);
        quorix_presentation_frame_begin(ram, &ctx);
        for (int i = 0; i < kEntries; i++) {
            const uint32_t matrix = base + 64 * i;
            PutMatrix(ram, matrix, 50.0f * (i % 40) + frame, 0, 50.0f * (i / 40));
            quorix_presentation_callsite(&ctx, 0x8008B24C, 0x8003386C);
            quorix_presentation_enter_call(&ctx, 0x8008B24C);
            ctx.r4 = sx(0x80500000 + 0x100 * (i % 100)); // 100 display lists, 5 instances each
            ctx.r5 = sx(matrix);
            ctx.r6 = 0;
            quorix_presentation_render_entry(ram, &ctx);
        }
        for (int o = 0; o < kSamples; o++) {
            const uint32_t matrix = base + 64 * (kEntries + o);
            PutMatrix(ram, matrix, 30.0f * o + frame, 10, 0);
            ctx.r4 = sx(kObjects + 0x100 * o);
            ctx.r5 = sx(kTables + 0x40 * o);
            quorix_presentation_submodel_matrix_begin(ram, &ctx);
            ctx.r2 = sx(matrix);
            quorix_presentation_submodel_matrix_end(ram, &ctx);
        }
        const auto start = std::chrono::steady_clock::now();
        quorix_presentation_task_submitted(ram, &ctx);
        const auto end = std::chrono::steady_clock::now();
        {
            quorix::presentation::TaskIdentityScope scope(ram, kDisplayList);
        }
        const double seconds = std::chrono::duration<double>(end - start).count();
        total += seconds;
        state.SetIterationTime(seconds);
        frame++;
    }
    // The mean submission as a share of the game's 33.3 ms frame.
    // Matched entries per frame: a run that stopped matching would measure the wrong work.
    state.counters["matched_per_frame"] =
        static_cast<double>(quorix::presentation::coverage_stats().matched - matched_before) /
        static_cast<double>(state.iterations());
    state.counters["share_of_frame"] = total / static_cast<double>(state.iterations()) / (1.0 / 30.0);
}
BENCHMARK(BM_TaskSubmitted)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
