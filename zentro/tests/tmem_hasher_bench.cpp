// TMEM hashing over a table of typical loads against XXH3-64 of the whole 4,096 TMEM bytes once
// per load (the goal is at most three times the baseline).
#include <benchmark/benchmark.h>

#include <vector>

#include <xxhash.h>

#include "zentro/textures/tmem_hasher.h"

namespace {

using namespace Zentro;

struct Load {
    LoadTile tile;
    uint16_t width, height;
    uint32_t tlut;
};

LoadTile tile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    LoadTile t;
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmem;
    t.palette = palette;
    return t;
}

// A mix a frame loads: 16-bit colour, 4- and 8-bit colour-indexed, 32-bit colour, intensity
// with gaps between rows, and a narrow sprite strip.
const std::vector<Load> kLoads = {
    {tile(0, 2, 8, 0), 32, 32, 0},      {tile(2, 0, 2, 0, 3), 32, 32, 0x8000}, {tile(2, 1, 4, 0), 32, 32, 0xC000},
    {tile(0, 3, 8, 0), 32, 16, 0},      {tile(4, 1, 4, 64), 24, 32, 0},        {tile(3, 2, 16, 0), 64, 16, 0},
    {tile(0, 2, 40, 0), 160, 6, 0},     {tile(2, 0, 1, 256, 7), 16, 16, 0x8000},
};

std::vector<uint8_t> filledTMEM() {
    std::vector<uint8_t> tmem(4096);
    uint32_t x = 1;
    for (uint8_t& b : tmem) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return tmem;
}

void HashTableOfLoads(benchmark::State& state) {
    const std::vector<uint8_t> tmem = filledTMEM();
    for (auto _ : state) {
        for (const Load& load : kLoads) {
            benchmark::DoNotOptimize(TMEMHasher::hash(tmem.data(), load.tile, load.width, load.height, load.tlut,
                                                      TMEMHasher::kCurrentVersion));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLoads.size()));
}
BENCHMARK(HashTableOfLoads);

void XXH3OfWholeTMEMPerLoad(benchmark::State& state) {
    const std::vector<uint8_t> tmem = filledTMEM();
    for (auto _ : state) {
        for (size_t i = 0; i < kLoads.size(); i++) {
            benchmark::DoNotOptimize(XXH3_64bits(tmem.data(), tmem.size()));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLoads.size()));
}
BENCHMARK(XXH3OfWholeTMEMPerLoad);

} // namespace
