// The buffer uploader's copies (64 MiB in 16 arrays through submit and wait) against memcpy of
// the same bytes into the same number of host buffers. Goal: at most 2x.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_device.h"
#include "zentro/render/buffer_uploader.h"

namespace {

using namespace Zentro;
// 16 arrays of 4 MiB (4u << 20 bytes) each, so both benchmarks move 64 MiB per iteration.
constexpr size_t kArrays = 16;
constexpr size_t kArrayBytes = 4u << 20;

struct Sources {
    std::vector<std::vector<uint32_t>> arrays;
    // Each array holds kArrayBytes / 4 32-bit words of one repeated value, so both benchmarks copy
    // the same byte count.
    Sources() : arrays(kArrays, std::vector<uint32_t>(kArrayBytes / 4, 0x12345678u)) {}
};

void BM_UploaderSubmitAndWait(benchmark::State& state) {
    bench::BenchDevice& d = bench::benchDevice();
    // A function-local static: built on this benchmark's first run, outside the timed loop, and
    // reused by any later run.
    static Sources sources;
    std::vector<BufferPair> pairs(kArrays);
    std::vector<BufferUploader::Upload> uploads;
    for (size_t i = 0; i < kArrays; i++) {
        uploads.push_back({sources.arrays[i].data(), 0, kArrayBytes / 4, 4, brevin::RenderBufferUsage::STORAGE, {}, &pairs[i]});
    }
    BufferUploader uploader(d.device.get());
    uploader.submit(d.worker.get(), uploads); // creates the buffers outside the timing
    uploader.wait();
    // Each iteration resubmits the same 16 uploads into the buffers the first submit made, then
    // waits for them.
    for (auto _ : state) {
        uploader.submit(d.worker.get(), uploads);
        uploader.wait();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArrays * kArrayBytes));
}
BENCHMARK(BM_UploaderSubmitAndWait)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State& state) {
    static Sources sources;
    // The destinations are filled before the loop, so the timed copies write into memory already
    // allocated and written.
    std::vector<std::vector<uint8_t>> destinations(kArrays, std::vector<uint8_t>(kArrayBytes, 1));
    for (auto _ : state) {
        for (size_t i = 0; i < kArrays; i++) {
            std::memcpy(destinations[i].data(), sources.arrays[i].data(), kArrayBytes);
        }
        // ClobberMemory keeps the compiler from dropping the copies as stores nothing reads.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArrays * kArrayBytes));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
