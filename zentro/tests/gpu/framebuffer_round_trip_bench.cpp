// One framebuffer round trip of a 320 x 240 RGBA16 frame (RAM read, copy into a 2x render
// target, encoding back to console pixels, write-back into RAM) against a CPU byte-swapping copy
// of the same 153,600 bytes. Goal: under 3 ms; the ratio is reported.
//
// Where the time goes (profiled with perf on lavapipe): almost all of it is the driver running
// the passes' shader code on its own threads (the 2x draw, the box filter, the encode and the
// RAM decode); recording, the byte swaps and the write-back are a few hundredths of a
// millisecond, and every buffer, view and descriptor set is made once and reused. The stage
// cases below show the split; run them with LP_NUM_THREADS=1 to see the work without the
// driver's threads competing with the rest of the machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench_device.h"
#include "zentro/framebuffers/framebuffer.h"

namespace {

using namespace Zentro;
constexpr uint32_t kAddress = 0x100000;

void BM_FramebufferRoundTripScale2(benchmark::State& state) {
    bench::BenchDevice& d = bench::benchDevice();
    std::vector<uint8_t> ram(kRDRAMSize, 0x5A);
    Framebuffer fb;
    fb.addressStart = kAddress;
    fb.width = 320;
    fb.height = 240;
    fb.siz = 2;
    fb.addressEnd = kAddress + 153600;
    fb.ditherPatterns[3] = 1;
    FramebufferChangePool pool;
    RenderTarget target(kAddress, FramebufferType::Color, brevin::RenderMultisampling(), false);
    target.resolutionScale = {2.0f, 2.0f};
    target.resize(d.worker.get(), 640, 480);
    for (auto _ : state) {
        pool.reset();
        {
            RenderWorkerExecution execution(d.worker.get());
            FramebufferChange* change = fb.readChangeFromBytes(d.worker.get(), pool, FramebufferType::Color, 0,
                                                               ram.data() + kAddress, 0, 240, d.library.get());
            target.copyFromChanges(d.worker.get(), change, 320, 240, 0, d.library.get());
            fb.copyRenderTargetToNative(d.worker.get(), &target, 320, 0, 240, 0, d.library.get());
        }
        fb.copyNativeToRAM(ram.data() + kAddress, 320, 0, 240);
        fb.nativeTarget.resetBufferHistory();
    }
}
BENCHMARK(BM_FramebufferRoundTripScale2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same round trip split into one submission per stage, each timed on the wall clock and
// reported as a counter (milliseconds per iteration), to show where the round trip's time goes.
// The split adds a submission and a wait per stage; BM_EmptySubmission measures one of those.
void BM_FramebufferRoundTripStages(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    bench::BenchDevice& d = bench::benchDevice();
    std::vector<uint8_t> ram(kRDRAMSize, 0x5A);
    Framebuffer fb;
    fb.addressStart = kAddress;
    fb.width = 320;
    fb.height = 240;
    fb.siz = 2;
    fb.addressEnd = kAddress + 153600;
    fb.ditherPatterns[3] = 1;
    FramebufferChangePool pool;
    RenderTarget target(kAddress, FramebufferType::Color, brevin::RenderMultisampling(), false);
    target.resolutionScale = {2.0f, 2.0f};
    target.resize(d.worker.get(), 640, 480);
    double recordRead = 0, runRead = 0, runDraw = 0, runEncode = 0, writeBack = 0;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    for (auto _ : state) {
        pool.reset();
        RenderWorker* w = d.worker.get();
        const auto t0 = Clock::now();
        w->commandList->begin();
        FramebufferChange* change = fb.readChangeFromBytes(w, pool, FramebufferType::Color, 0, ram.data() + kAddress,
                                                           0, 240, d.library.get());
        w->commandList->end();
        const auto t1 = Clock::now();
        w->execute();
        w->wait();
        const auto t2 = Clock::now();
        {
            RenderWorkerExecution execution(w);
            target.copyFromChanges(w, change, 320, 240, 0, d.library.get());
        }
        const auto t3 = Clock::now();
        {
            RenderWorkerExecution execution(w);
            fb.copyRenderTargetToNative(w, &target, 320, 0, 240, 0, d.library.get());
        }
        const auto t4 = Clock::now();
        fb.copyNativeToRAM(ram.data() + kAddress, 320, 0, 240);
        fb.nativeTarget.resetBufferHistory();
        const auto t5 = Clock::now();
        recordRead += ms(t0, t1);
        runRead += ms(t1, t2);
        runDraw += ms(t2, t3);
        runEncode += ms(t3, t4);
        writeBack += ms(t4, t5);
    }
    const auto avg = benchmark::Counter::kAvgIterations;
    state.counters["swap_and_record_ms"] = benchmark::Counter(recordRead, avg);
    state.counters["gpu_read_ms"] = benchmark::Counter(runRead, avg);
    state.counters["gpu_draw_2x_ms"] = benchmark::Counter(runDraw, avg);
    state.counters["gpu_filter_encode_ms"] = benchmark::Counter(runEncode, avg);
    state.counters["ram_write_back_ms"] = benchmark::Counter(writeBack, avg);
}
BENCHMARK(BM_FramebufferRoundTripStages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The box filter alone (a 640 x 480 target down to 320 x 240), the first half of the stage that
// filters and encodes.
void BM_BoxFilterScale2(benchmark::State& state) {
    bench::BenchDevice& d = bench::benchDevice();
    RenderTarget target(kAddress, FramebufferType::Color, brevin::RenderMultisampling(), false);
    target.resolutionScale = {2.0f, 2.0f};
    target.resize(d.worker.get(), 640, 480);
    target.downsampleMultiplier = 2;
    for (auto _ : state) {
        RenderWorkerExecution execution(d.worker.get());
        target.downsampleTarget(d.worker.get(), d.library.get());
    }
}
BENCHMARK(BM_BoxFilterScale2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One submission of an empty list and its wait: the fixed cost of each stage above.
void BM_EmptySubmission(benchmark::State& state) {
    bench::BenchDevice& d = bench::benchDevice();
    for (auto _ : state) {
        RenderWorkerExecution execution(d.worker.get());
    }
}
BENCHMARK(BM_EmptySubmission)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuByteSwappingCopy(benchmark::State& state) {
    std::vector<uint32_t> source(153600 / 4, 0x11223344u), destination(153600 / 4);
    for (auto _ : state) {
        for (size_t i = 0; i < source.size(); i++) {
            destination[i] = __builtin_bswap32(source[i]);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CpuByteSwappingCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
