// get_function (the C entry point) and LOOKUP_FUNC (its inline fast path in translated code)
// over a table of about 2,000 functions, against two plain arrays read in the same random
// order: the 2,000 function pointers packed together (16 KiB, which stays in the first cache
// level), and one slot per 4-byte console address of the code (what the function map holds, so
// the same cache footprint). Goal: get_function at most 3x the plain array.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mivora/overlays.h"

namespace {

constexpr size_t kFunctions = 2000;
constexpr size_t kLookups = 4096;

template <int N>
void fn(uint8_t*, mivora_context*) {}
mivora_func_t* const kPool[] = {fn<0>, fn<1>, fn<2>, fn<3>, fn<4>, fn<5>, fn<6>, fn<7>};

struct Table {
    std::vector<int32_t> addresses;
    std::vector<mivora_func_t*> functions;
    std::vector<mivora_func_t*> by_address; // one slot per instruction from the first function on
    std::vector<uint32_t> sequence; // random indices into the table
    Table() {
        std::mt19937 rng(2026);
        uint32_t addr = 0x80000400u;
        std::uniform_int_distribution<uint32_t> gap(2, 200); // functions of 8 to 800 bytes
        for (size_t i = 0; i < kFunctions; i++) {
            addresses.push_back(static_cast<int32_t>(addr));
            functions.push_back(kPool[i % 8]);
            mivora::overlays::add_loaded_function(static_cast<int32_t>(addr), kPool[i % 8]);
            addr += gap(rng) * 4;
        }
        by_address.resize((addr - 0x80000400u) / 4);
        for (size_t i = 0; i < kFunctions; i++) {
            by_address[(static_cast<uint32_t>(addresses[i]) - 0x80000400u) / 4] = functions[i];
        }
        std::uniform_int_distribution<uint32_t> pick(0, kFunctions - 1);
        for (size_t i = 0; i < kLookups; i++) {
            sequence.push_back(pick(rng));
        }
    }
};
Table& table() {
    static Table t;
    return t;
}

void BM_GetFunction(benchmark::State& state) {
    Table& t = table();
    std::vector<int32_t> lookup_addresses;
    for (uint32_t i : t.sequence) {
        lookup_addresses.push_back(t.addresses[i]);
    }
    for (auto _ : state) {
        for (int32_t addr : lookup_addresses) {
            benchmark::DoNotOptimize(get_function(addr));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLookups));
}
BENCHMARK(BM_GetFunction);

// What translated code's indirect calls use: the inline fast path of LOOKUP_FUNC.
void BM_LookupFuncInline(benchmark::State& state) {
    Table& t = table();
    std::vector<int32_t> lookup_addresses;
    for (uint32_t i : t.sequence) {
        lookup_addresses.push_back(t.addresses[i]);
    }
    for (auto _ : state) {
        for (int32_t addr : lookup_addresses) {
            benchmark::DoNotOptimize(LOOKUP_FUNC(addr));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLookups));
}
BENCHMARK(BM_LookupFuncInline);

void BM_PlainArrayIndex(benchmark::State& state) {
    Table& t = table();
    for (auto _ : state) {
        for (uint32_t i : t.sequence) {
            benchmark::DoNotOptimize(t.functions[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLookups));
}
BENCHMARK(BM_PlainArrayIndex);

void BM_PlainArrayByAddress(benchmark::State& state) {
    Table& t = table();
    std::vector<int32_t> lookup_addresses;
    for (uint32_t i : t.sequence) {
        lookup_addresses.push_back(t.addresses[i]);
    }
    mivora_func_t* const* slots = t.by_address.data();
    for (auto _ : state) {
        for (int32_t addr : lookup_addresses) {
            benchmark::DoNotOptimize(slots[(static_cast<uint32_t>(addr) - 0x80000400u) >> 2]);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kLookups));
}
BENCHMARK(BM_PlainArrayByAddress);

} // namespace
