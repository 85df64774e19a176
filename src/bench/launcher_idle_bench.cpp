// The launcher's CPU use on the program users run, over 10 s of wall time: idle (nothing
// happens but the turning logo), and, as the baseline in the same run, with the pointer moving
// over the sidebar buttons all the time (each move redraws what it hovers). Reported as percent
// of one core (user + system time of the program), with the machine's load average beside it,
// since other programs share the machine.
#include <benchmark/benchmark.h>

#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "launcher_window.h"

namespace {

constexpr auto kMeasured = std::chrono::seconds(10);

// User plus system time of a process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double LoadAverage() {
    double load = 0.0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

void MeasureLauncher(benchmark::State& state, bool moving_pointer) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X server");
        return;
    }
    XSetErrorHandler(quorix_bench::IgnoreXErrors);
    const std::string config = std::filesystem::temp_directory_path() / ("quorix-idle-bench-" + std::to_string(getpid()));
    for (auto _ : state) {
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
        Window window = 0;
        const auto start = std::chrono::steady_clock::now();
        while (!(window = quorix_bench::FindLauncher(display, DefaultRootWindow(display))) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!window) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
            state.SkipWithError("the launcher never opened");
            break;
        }
        // Start-up work (font atlas, mod library) is over after a few seconds.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        int x = 0, y = 0;
        Window unused;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &unused);
        const double before = CpuSeconds(child);
        const auto begin = std::chrono::steady_clock::now();
        int step = 0;
        while (std::chrono::steady_clock::now() - begin < kMeasured) {
            if (moving_pointer) {
                // Up and down the sidebar's page buttons, about 60 moves a second.
                const int offset = (step++ % 120);
                XTestFakeMotionEvent(display, -1, x + 200, y + 300 + (offset < 60 ? offset : 120 - offset) * 7, 0);
                XFlush(display);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double used = CpuSeconds(child) - before;
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        state.SetIterationTime(seconds);
        state.counters["cpu_percent_of_one_core"] = 100.0 * used / seconds;
        state.counters["machine_load_average"] = LoadAverage();
    }
    XCloseDisplay(display);
}

} // namespace

static void LauncherIdle(benchmark::State& state) { MeasureLauncher(state, false); }
static void LauncherWithPointerMoving(benchmark::State& state) { MeasureLauncher(state, true); }
BENCHMARK(LauncherIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LauncherWithPointerMoving)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
