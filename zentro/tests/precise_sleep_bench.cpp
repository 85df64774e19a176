// 2,000 waits of 2 ms each while busy threads load the machine, through the renderer's
// precise sleep and through clock_nanosleep to the same kind of deadline. Reported: the 99th
// percentile of the lateness (goal: at most 100 µs) and the share of the wait the waiting thread
// spent on the processor (goal: at most a quarter).
#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "zentro/base/timer.h"

namespace {

constexpr int kWaits = 2000;
constexpr auto kWait = std::chrono::milliseconds(2);

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Busy threads on half the cores; with the machine's other work, waiting competes for the processor.
class Load {
public:
    explicit Load(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            threads.emplace_back([this] {
                volatile uint64_t sink = 0;
                while (!stop.load(std::memory_order_relaxed)) sink = sink + 1;
            });
        }
    }
    ~Load() {
        stop = true;
        for (std::thread& t : threads) t.join();
    }

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

template <typename WaitUntil>
void Waits(benchmark::State& state, WaitUntil waitUntil) {
    // Argument 0: only the machine's own work; 1: busy threads on half the cores as well.
    Load load(state.range(0) ? std::max(1u, std::thread::hardware_concurrency() / 2) : 0u);
    std::vector<double> lateness;
    double cpu = 0.0;
    for (auto _ : state) {
        lateness.clear();
        const double cpuStart = threadCpuSeconds();
        for (int i = 0; i < kWaits; ++i) {
            const Zentro::Timer::TimePoint target = Zentro::Timer::current() + kWait;
            waitUntil(target);
            lateness.push_back(std::chrono::duration<double, std::micro>(Zentro::Timer::current() - target).count());
        }
        cpu = threadCpuSeconds() - cpuStart;
    }
    std::sort(lateness.begin(), lateness.end());
    state.counters["p50_late_us"] = lateness[lateness.size() / 2];
    state.counters["p99_late_us"] = lateness[lateness.size() * 99 / 100];
    state.counters["max_late_us"] = lateness.back();
    state.counters["cpu_share"] = cpu / (kWaits * std::chrono::duration<double>(kWait).count());
}

void PreciseSleepUntil(benchmark::State& state) {
    Waits(state, [](Zentro::Timer::TimePoint target) { Zentro::Timer::preciseSleepUntil(target); });
}

void ClockNanosleep(benchmark::State& state) {
    Waits(state, [](Zentro::Timer::TimePoint target) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(target.time_since_epoch()).count();
        const timespec deadline{time_t(ns / 1000000000), long(ns % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
        }
    });
}

BENCHMARK(ClockNanosleep)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PreciseSleepUntil)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
