// The board game's 73-entry pattern lookup in console RAM against a plain host loop over the same
// table (report the ratio); both answer the same boards with the same results.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "quorix_game/functions.h"
#include "quorix_game/minigames.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using quorix_test::Call;
namespace bd = quorix::game::board_data;

struct Entry {
    uint32_t mask, pattern;
    int32_t result;
};

// 73 entries, each asking for a mark in one to three cells, the last few matching late boards.
std::vector<Entry> make_table() {
    std::mt19937 rng(73);
    std::vector<Entry> table;
    for (int i = 0; i < 73; i++) {
        uint32_t mask = 0, pattern = 0;
        const int cells = 1 + i % 3;
        for (int c = 0; c < cells; c++) {
            const uint32_t cell = rng() % 9, mark = 5 + rng() % 2;
            mask |= 7u << (3 * cell);
            pattern = (pattern & ~(7u << (3 * cell))) | (mark << (3 * cell));
        }
        table.push_back({mask, pattern, i % 9});
    }
    return table;
}
// Boards of random marks (0 empty, 5 player, 6 opponent).
std::vector<uint32_t> make_boards() {
    std::mt19937 rng(9);
    std::vector<uint32_t> boards(256);
    for (uint32_t& b : boards) {
        b = 0;
        for (uint32_t c = 0; c < 9; c++) {
            const uint32_t v = rng() % 3;
            b |= (v == 0 ? 0u : 4u + v) << (3 * c);
        }
    }
    return boards;
}

void PatternLookup73ConsoleRam(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    const std::vector<Entry> table = make_table();
    for (size_t i = 0; i < table.size(); i++) {
        ram.set_words(bd::kChoices + 12 * static_cast<uint32_t>(i),
                      {table[i].mask, table[i].pattern, static_cast<uint32_t>(table[i].result)});
    }
    const std::vector<uint32_t> boards = make_boards();
    Call call(ram);
    size_t next = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        call.args({boards[next++ % boards.size()], bd::kChoices, bd::kChoiceCount}).run(func_80064A48);
        sum += call.v0();
    }
    state.counters["result"] = benchmark::Counter(static_cast<double>(sum), benchmark::Counter::kAvgIterations);
}
BENCHMARK(PatternLookup73ConsoleRam);

void PatternLookup73HostLoop(benchmark::State& state) {
    const std::vector<Entry> table = make_table();
    const std::vector<uint32_t> boards = make_boards();
    size_t next = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        const uint32_t b = boards[next++ % boards.size()];
        int32_t result = -1;
        for (const Entry& e : table) {
            if ((b & e.mask) == e.pattern) {
                result = e.result;
                break;
            }
        }
        benchmark::DoNotOptimize(result);
        sum += result;
    }
    state.counters["result"] = benchmark::Counter(static_cast<double>(sum), benchmark::Counter::kAvgIterations);
}
BENCHMARK(PatternLookup73HostLoop);

} // namespace
