// Start-up to a visible launcher window: the whole test build of the program is started under
// the X server and timed until a viewable window titled "Quorix-M - Launcher" exists (seven runs, the
// median reported as the time); then the
// program is asked to close (SIGTERM becomes SDL's quit). Reported as the median of the runs.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Windows of other clients may vanish while the tree is walked; such errors are expected.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

bool LauncherVisible(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool match = std::strcmp(name, "Quorix-M - Launcher") == 0;
        XFree(name);
        if (match) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, window, &attributes);
            if (attributes.map_state == IsViewable) return true;
        }
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) found = LauncherVisible(display, children[i]);
        if (children) XFree(children);
    }
    return found;
}

} // namespace

static void StartupToVisibleLauncher(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X server");
        return;
    }
    XSetErrorHandler(IgnoreXErrors);
    const std::string config = std::filesystem::temp_directory_path() / ("quorix-startup-bench-" + std::to_string(getpid()));
    constexpr int kRuns = 7;
    for (auto _ : state) {
      std::vector<double> times;
      for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execl(QUORIX_PROGRAM, "quorix-m", static_cast<char*>(nullptr));
            _exit(127);
        }
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            seen = LauncherVisible(display, DefaultRootWindow(display));
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        if (!seen) {
            state.SkipWithError("the launcher never became visible");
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
BENCHMARK(StartupToVisibleLauncher)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
