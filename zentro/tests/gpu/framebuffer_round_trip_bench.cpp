// One framebuffer round trip of a 320 x 240 RGBA16 frame (RAM read, copy into a 2x render
// target, encoding back to console pixels, write-back into RAM) against a CPU byte-swapping copy
// of the same 153,600 bytes. Goal: under 3 ms; the ratio is reported.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_device.h"
#include "zentro/zentro_framebuffer.h"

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
            fb.copyRenderTargetToNative(d.worker.get(), &target, 320, 0, 240, 0, 0, d.library.get());
        }
        fb.copyNativeToRAM(ram.data() + kAddress, 320, 0, 240);
        fb.nativeTarget.resetBufferHistory();
    }
}
BENCHMARK(BM_FramebufferRoundTripScale2)->Unit(benchmark::kMillisecond)->UseRealTime();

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
