// The raster shaders on the software driver:
// - a 10,000-triangle frame (100 textured and flat draws of 50 quads each, sixteen
//   descriptions, over a 320 x 240 target, recorded and drawn) with the uber pipelines against
//   the specialised ones, and the same triangles as 5,000 draws of one quad;
// - specialisations per second on the "Zentro Shader" threads against building the eight uber
//   pipelines once;
// - the longest frame while 50 new descriptions compile in the background (no frame may wait
//   for them: draws whose shader is not ready use the uber pipelines).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_device.h"
#include "raster_frame.h"

namespace {

using namespace Zentro;
using testing::CombinerCycle;
using testing::RasterDraw;
using testing::RasterFrame;

constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr float kClear[4] = {0.1f, 0.2f, 0.3f, 1.0f};

// Sixteen descriptions: four combiners by two cycle types by blending on or off.
RasterDraw drawOf(uint32_t variant, uint32_t index) {
    static const CombinerCycle combiners[4] = {
        {8, 8, 16, 3, 7, 7, 7, 3},       // primitive
        {8, 8, 16, 4, 7, 7, 7, 4},       // shade
        {1, 8, 4, 7, 1, 7, 4, 7},        // texel x shade
        {3, 5, 1, 5, 1, 7, 3, 7},        // lerp primitive to environment by texel
    };
    RasterDraw d;
    const CombinerCycle& c = combiners[variant % 4];
    const bool two = (variant / 4) % 2 != 0;
    const bool blend = (variant / 8) % 2 != 0;
    testing::combinerWords(c, two ? CombinerCycle{8, 8, 16, 0, 7, 7, 7, 0} : c, d.ccL, d.ccH);
    d.omH = (two ? 1u << 20 : 0u) | 0xF0u | (2u << 12);
    d.omL = (2u << 8) | (1u << 4) | (1u << 5) | (blend ? (1u << 14) | (1u << 22) : 0u);
    d.flags = (1u << 1) | (1u << 3) | ((variant % 4) >= 2 ? 1u << 17 : 0u);
    const float prim[4] = {0.8f, 0.3f, 0.2f, 0.5f}, env[4] = {0.1f, 0.6f, 0.9f, 1.0f}, shade[4] = {0.4f, 0.7f, 0.2f, 0.6f};
    std::copy(prim, prim + 4, d.prim);
    std::copy(env, env + 4, d.env);
    std::copy(shade, shade + 4, d.shade);
    d.x0 = int32_t(index % 40) * 8;
    d.y0 = int32_t((index / 40) % 30) * 8;
    d.x1 = d.x0 + 12;
    d.y1 = d.y0 + 12;
    d.z = 0.25f + 0.5f * float(index % 7) / 7.0f;
    d.tiles[0].slot = (variant % 4) >= 2 ? 0 : -1;
    return d;
}

std::vector<uint8_t> checkerTexture() {
    std::vector<uint8_t> rgba;
    for (uint32_t i = 0; i < 64; i++) {
        const bool on = ((i % 8) + (i / 8)) % 2 != 0;
        rgba.insert(rgba.end(), {uint8_t(on ? 230 : 40), uint8_t(on ? 200 : 60), 90, 255});
    }
    return rgba;
}

std::unique_ptr<RasterFrame> makeFrame(uint32_t draws, uint32_t quadsPerDraw = 1) {
    bench::BenchDevice& d = bench::benchDevice();
    const uint32_t threads = std::max(1u, std::thread::hardware_concurrency() / 2);
    auto frame = std::make_unique<RasterFrame>(d.device.get(), d.worker.get(), d.library.get(), kWidth, kHeight, threads);
    frame->addTexture(8, 8, checkerTexture());
    for (uint32_t i = 0; i < draws; i++) {
        RasterDraw draw = drawOf(i % 16, i);
        draw.quads = quadsPerDraw;
        draw.quadStep = 37;
        frame->add(draw);
    }
    return frame;
}

void BM_Frame10000TrianglesUber(benchmark::State& state) {
    auto frame = makeFrame(uint32_t(state.range(0)), 5000 / uint32_t(state.range(0)));
    frame->recordAndSubmit(true, kClear);
    for (auto _ : state) {
        frame->recordAndSubmit(true, kClear);
    }
    state.counters["triangles"] = 10000;
}
BENCHMARK(BM_Frame10000TrianglesUber)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Frame10000TrianglesSpecialised(benchmark::State& state) {
    auto frame = makeFrame(uint32_t(state.range(0)), 5000 / uint32_t(state.range(0)));
    frame->compileSpecialised();
    frame->recordAndSubmit(false, kClear);
    for (auto _ : state) {
        frame->recordAndSubmit(false, kClear);
    }
    state.counters["shaders"] = frame->cache.shaderCount();
}
BENCHMARK(BM_Frame10000TrianglesSpecialised)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Distinct descriptions: the sixteen variants with a flags bit pattern that makes each new.
std::vector<ShaderDescription> distinctDescriptions(uint32_t count, uint32_t salt) {
    std::vector<ShaderDescription> out;
    for (uint32_t i = 0; i < count; i++) {
        const RasterDraw d = drawOf(i % 16, i);
        out.push_back({d.ccL, d.ccH, d.omL, d.omH, d.flags | ((salt * 64 + i) << 19 & 0x07F80000u) | ((i / 16) << 30)});
    }
    return out;
}

void BM_SpecialisationsPerSecond(benchmark::State& state) {
    bench::BenchDevice& d = bench::benchDevice();
    const uint32_t threads = std::max(1u, std::thread::hardware_concurrency() / 2);
    RasterShaderCache cache(threads, 2);
    cache.setup(d.device.get(), brevin::RenderShaderFormat::SPIRV, d.library.get(), brevin::RenderMultisampling());
    cache.getGPUShaderUber()->waitForPipelineCreation();
    uint32_t salt = 0;
    constexpr uint32_t kBatch = 32;
    for (auto _ : state) {
        for (const ShaderDescription& desc : distinctDescriptions(kBatch, salt++)) {
            cache.submit(desc);
        }
        cache.waitForQueue();
        state.PauseTiming();
        cache.destroyAll();
        state.ResumeTiming();
    }
    state.counters["specialisations"] = benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_SpecialisationsPerSecond)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UberSetCreation(benchmark::State& state) {
    bench::BenchDevice& d = bench::benchDevice();
    const uint32_t threads = std::max(1u, std::thread::hardware_concurrency() - 2);
    for (auto _ : state) {
        RasterShaderUber uber(d.device.get(), brevin::RenderShaderFormat::SPIRV, brevin::RenderMultisampling(),
                              d.library.get(), threads);
        uber.waitForPipelineCreation();
    }
}
BENCHMARK(BM_UberSetCreation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same 1,000-draw frame with nothing compiling: the baseline of the next benchmark.
void BM_Frame1000DrawsIdle(benchmark::State& state) {
    auto frame = makeFrame(1000);
    frame->recordAndSubmit(false, kClear);
    for (auto _ : state) {
        frame->recordAndSubmit(false, kClear);
    }
}
BENCHMARK(BM_Frame1000DrawsIdle)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames drawn back to back while 50 new descriptions compile; the counter is the longest.
void BM_LongestFrameWhile50DescriptionsCompile(benchmark::State& state) {
    auto frame = makeFrame(1000);
    frame->recordAndSubmit(false, kClear);
    uint32_t salt = 100;
    double longest = 0.0;
    for (auto _ : state) {
        const uint64_t before = frame->cache.compilationCount();
        for (const ShaderDescription& desc : distinctDescriptions(50, salt++)) {
            frame->cache.submit(desc);
        }
        const auto start = std::chrono::steady_clock::now();
        uint32_t frames = 0;
        while (frame->cache.compilationCount() < before + 50 &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
            const auto frameStart = std::chrono::steady_clock::now();
            frame->recordAndSubmit(false, kClear);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count();
            longest = std::max(longest, ms);
            frames++;
        }
        frame->cache.waitForQueue();
        state.counters["frames"] = frames;
        state.counters["compile_all_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["longest_frame_ms"] = longest;
}
BENCHMARK(BM_LongestFrameWhile50DescriptionsCompile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
