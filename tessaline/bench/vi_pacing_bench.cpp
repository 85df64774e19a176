// How closely the video-interface thread keeps the 60 Hz grid: it runs for 10 s (change with
// --seconds=N) and reports the mean and worst lateness of each retrace against its grid
// point, the retraces skipped, and the rate over the whole run. Run by hand, not a test.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorix_test/console_ram.h"
#include "tessaline/callbacks.h"
#include "tessaline/events.h"
#include "tessaline/renderer_context.h"
#include "tessaline/rsp.h"
#include "tessaline/runtime_state.h"
#include "tessaline/timer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sleep length of the single benchmark iteration; main replaces it from --seconds= before any
// benchmark runs.
double run_seconds = 10.0;

// One entry per retrace callback: the host time it ran and the retrace count it saw then.
struct Sample {
    Clock::time_point when;
    uint64_t retrace;
};

// Guards samples: the video-interface thread appends, and the benchmark thread reads only after
// that thread is joined.
std::mutex samples_mutex;
std::vector<Sample> samples;

// Runs on the video-interface thread after every retrace; the clock is read before taking the
// lock, so waiting on the mutex does not count as lateness.
void record_retrace() {
    const auto now = Clock::now();
    const uint64_t retrace = tessaline::get_total_vis();
    std::lock_guard lock(samples_mutex);
    samples.push_back({now, retrace});
}

// Accepts every call and draws nothing, so the graphics thread can start without a real renderer.
class NullRenderer final : public tessaline::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const tessaline::renderer::GraphicsConfig&, const tessaline::renderer::GraphicsConfig&) override {
        return true;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask*, uint8_t*) override {}
    void update_screen() override {}
    void shutdown() override {}
    uint32_t get_display_framerate() override { return 60; }
    float get_resolution_scale() override { return 1.0f; }
};

void BM_ViPacing(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    tessaline::renderer::set_callbacks(
        {[](uint8_t*, SDL_Window*, bool) -> std::unique_ptr<tessaline::renderer::RendererContext> {
             return std::make_unique<NullRenderer>();
         },
         nullptr});
    // Reports every non-graphics task as run.
    tessaline::rsp::set_callbacks({nullptr, [](uint8_t*, const OSTask*) { return true; }});
    tessaline::events::set_callbacks({record_retrace, nullptr});
    tessaline::game_status().store(tessaline::kGameStartRequested);
    tessaline::init_events(ram.rdram(), nullptr);

    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::duration<double>(run_seconds));
    }

    // After join_event_threads no callback can append, so the loop below sees the final sample
    // list.
    tessaline::set_exited();
    tessaline::signal_graphics_shutdown_ready();
    tessaline::join_event_threads();

    std::lock_guard lock(samples_mutex);
    // Lateness of each retrace: wake-up (callback) time minus its grid point start + (n-1)/60 s.
    double sum_ms = 0.0;
    double worst_ms = 0.0;
    // Starts at 0, so it stays 0 unless some callback ran before its grid point.
    double early_ms = 0.0;
    std::vector<double> lags;
    uint64_t skipped = 0;
    for (size_t i = 0; i < samples.size(); i++) {
        // Retrace n is due (n-1)/60 s after start, truncated to whole microseconds; for example,
        // retrace 2 gives 16666 µs and retrace 61 gives 1000000 µs.
        const auto grid = tessaline::get_start() + std::chrono::microseconds((samples[i].retrace - 1) * 1'000'000 / 60);
        const double lag = std::chrono::duration<double, std::milli>(samples[i].when - grid).count();
        lags.push_back(lag);
        sum_ms += lag;
        worst_ms = std::max(worst_ms, lag);
        early_ms = std::min(early_ms, lag);
        // A gap between consecutive counts means retraces passed without a recorded callback; for
        // example, counts 10 then 13 add 2.
        if (i > 0 && samples[i].retrace > samples[i - 1].retrace + 1) {
            skipped += samples[i].retrace - samples[i - 1].retrace - 1;
        }
    }
    std::sort(lags.begin(), lags.end());
    // Needs two samples; the rate is the retraces advanced between the first and last callback
    // over their time apart, so 600 over 10 s gives 60 Hz.
    const double span_s =
        samples.size() > 1 ? std::chrono::duration<double>(samples.back().when - samples.front().when).count() : 0.0;
    state.counters["retraces"] = static_cast<double>(samples.size());
    state.counters["mean_error_ms"] = samples.empty() ? 0.0 : sum_ms / static_cast<double>(samples.size());
    // The index is truncated; for example, 600 lags give index 594.
    state.counters["p99_error_ms"] = lags.empty() ? 0.0 : lags[lags.size() * 99 / 100];
    state.counters["worst_error_ms"] = worst_ms;
    state.counters["earliest_ms"] = early_ms;
    state.counters["skipped"] = static_cast<double>(skipped);
    state.counters["rate_hz"] =
        span_s > 0 ? static_cast<double>(samples.back().retrace - samples.front().retrace) / span_s : 0.0;
}
BENCHMARK(BM_ViPacing)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    int kept = 1;
    // Takes out every --seconds= argument and packs the rest down in order, keeping argv[0], so
    // benchmark::Initialize never sees it; atof turns a value that is not a number into 0 seconds.
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            run_seconds = std::atof(argv[i] + 10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
