// What a graphics task costs the console thread that starts it: the 8 MiB console RAM copy into
// a fresh buffer (freed here, or on another thread as the graphics thread would), against
// memcpy into one reused buffer, and the real submission (pooled copies) while the graphics
// thread consumes the tasks.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "quorix_test/console_ram.h"
#include "tessaline/blocking_queue.h"
#include "tessaline/callbacks.h"
#include "tessaline/rsp.h"
#include "tessaline/renderer_context.h"
#include "tessaline/runtime_state.h"

namespace {

constexpr size_t kCopySize = tessaline::kGraphicsRamCopySize;

quorix_test::ConsoleRam& console_ram() {
    static quorix_test::ConsoleRam ram;
    static bool filled = [] {
        // Touch every page so the source is resident, as the game's RAM is.
        std::memset(ram.rdram(), 0x5A, kCopySize);
        return true;
    }();
    (void)filled;
    return ram;
}

void BM_FreshBufferPerTask(benchmark::State& state) {
    uint8_t* rdram = console_ram().rdram();
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[kCopySize]);
        std::memcpy(copy.get(), rdram, kCopySize);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kCopySize));
}
BENCHMARK(BM_FreshBufferPerTask)->Unit(benchmark::kMicrosecond);

// As a plain buffer per task would behave here: the graphics thread, not the submitter, frees
// it, so the allocator hands the submitter fresh pages that fault in during the copy.
void BM_FreshBufferFreedOnAnotherThread(benchmark::State& state) {
    uint8_t* rdram = console_ram().rdram();
    tessaline::BlockingQueue<uint8_t*> to_free(8);
    std::thread freer([&] {
        uint8_t* buffer = nullptr;
        while (true) {
            to_free.wait_dequeue(buffer);
            if (buffer == nullptr) {
                return;
            }
            delete[] buffer;
        }
    });
    for (auto _ : state) {
        auto* copy = new uint8_t[kCopySize];
        std::memcpy(copy, rdram, kCopySize);
        benchmark::DoNotOptimize(copy);
        to_free.enqueue(copy);
    }
    to_free.enqueue(nullptr);
    freer.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kCopySize));
}
BENCHMARK(BM_FreshBufferFreedOnAnotherThread)->Unit(benchmark::kMicrosecond);

void BM_ReusedBuffer(benchmark::State& state) {
    uint8_t* rdram = console_ram().rdram();
    std::unique_ptr<uint8_t[]> copy(new uint8_t[kCopySize]);
    std::memset(copy.get(), 0, kCopySize);
    for (auto _ : state) {
        std::memcpy(copy.get(), rdram, kCopySize);
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kCopySize));
}
BENCHMARK(BM_ReusedBuffer)->Unit(benchmark::kMicrosecond);

std::atomic<uint64_t> lists_seen{0};

class CountingRenderer final : public tessaline::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const tessaline::renderer::GraphicsConfig&, const tessaline::renderer::GraphicsConfig&) override {
        return true;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask*, uint8_t*) override { lists_seen++; }
    void update_screen() override {}
    void shutdown() override {}
    uint32_t get_display_framerate() override { return 60; }
    float get_resolution_scale() override { return 1.0f; }
};

// The real hand-over: submit_rsp_task on this thread while the graphics thread takes the
// tasks and frees their copies.
void BM_SubmitGraphicsTask(benchmark::State& state) {
    uint8_t* rdram = console_ram().rdram();
    static bool started = [rdram] {
        tessaline::renderer::set_callbacks(
            {[](uint8_t*, SDL_Window*, bool) -> std::unique_ptr<tessaline::renderer::RendererContext> {
                 return std::make_unique<CountingRenderer>();
             },
             nullptr});
        tessaline::rsp::set_callbacks({nullptr, [](uint8_t*, const OSTask*) { return true; }});
        tessaline::init_events(rdram, nullptr);
        return true;
    }();
    (void)started;
    constexpr uint32_t kTask = 0x80700000;
    OSTask task{};
    task.type = M_GFXTASK;
    task.data_ptr = 0x80710000;
    std::memcpy(rdram + (kTask - 0x80000000u), &task, sizeof(task));
    const uint64_t before = lists_seen.load();
    uint64_t submitted = 0;
    for (auto _ : state) {
        tessaline::submit_rsp_task(rdram, static_cast<int32_t>(kTask));
        submitted++;
        // At most two tasks in flight, as the game's pacing allows; the wait is not the
        // submitter's cost.
        state.PauseTiming();
        while (lists_seen.load() - before + 2 < submitted) {
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kCopySize));
}
BENCHMARK(BM_SubmitGraphicsTask)->Unit(benchmark::kMicrosecond);

bool event_threads_started() { return lists_seen.load() > 0; }

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (event_threads_started()) {
        tessaline::set_exited();
        tessaline::signal_graphics_shutdown_ready();
        tessaline::join_event_threads();
    }
    return 0;
}
