// Start-up to the first drawn launcher frame: the program users run is started under the X
// server and timed until its launcher window shows a drawn frame (seven runs; the median is the
// time); then the program is asked to close (SIGTERM becomes SDL's quit).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "launcher_window.h"

static void StartupToFirstDrawnLauncherFrame(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X server");
        return;
    }
    XSetErrorHandler(quorix_bench::IgnoreXErrors);
    const std::string config = std::filesystem::temp_directory_path() / ("quorix-startup-bench-" + std::to_string(getpid()));
    constexpr int kRuns = 7;
    for (auto _ : state) {
        std::vector<double> times;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0); // ends with the benchmark, whatever ends it
                setenv("XDG_CONFIG_HOME", config.c_str(), 1);
                setenv("SDL_AUDIODRIVER", "dummy", 1);
                setenv("SDL_VIDEODRIVER", "x11", 1); // the X server this benchmark watches
                freopen("/dev/null", "w", stdout);
                freopen("/dev/null", "w", stderr);
                execl(QUORIX_PROGRAM, "quorix-m", static_cast<char*>(nullptr));
                _exit(127);
            }
            bool drawn = false;
            while (!drawn && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
                const Window window = quorix_bench::FindLauncher(display, DefaultRootWindow(display));
                drawn = window && quorix_bench::ShowsDrawnFrame(display, window);
                if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            const auto elapsed = std::chrono::steady_clock::now() - start;
            kill(child, SIGTERM);
            int status = 0;
            waitpid(child, &status, 0);
            if (!drawn) {
                state.SkipWithError("the launcher never drew a frame");
                break;
            }
            times.push_back(std::chrono::duration<double>(elapsed).count());
        }
        if (times.size() != kRuns) break;
        std::sort(times.begin(), times.end());
        state.SetIterationTime(times[kRuns / 2]);
        state.counters["median_ms"] = times[kRuns / 2] * 1000.0;
        state.counters["min_ms"] = times.front() * 1000.0;
        state.counters["max_ms"] = times.back() * 1000.0;
    }
    XCloseDisplay(display);
}
BENCHMARK(StartupToFirstDrawnLauncherFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
