// Start-up of the program users run on the whole game's synthetic cartridge: from the command
// (fork) to the milestones of its power-on trace (QUORIX_BOOT_TRACE): the ROM checked, the renderer
// ready, the game started, the game thread up, the first graphics task at the renderer, the screen
// update that hands its frame over ("presented") and the present thread's first present after it
// ("shown", the frame on the display). Each run starts with a fresh configuration folder on the software
// Vulkan driver under the X server the benchmark runs on, with the disk audio driver; the median
// over the runs that reached a milestone is reported, with how many reached it (the set's data
// may end a run before the later ones). The second argument chooses the start: 0, a first start
// (a fresh configuration folder for every run); 1, a repeated start (one folder for all runs,
// after an unmeasured start that ran until the renderer had written its pipeline cache there).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "quorix_game/functions.h"
#include "quorix_test/brief_run.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_graphics.h"

namespace fs = std::filesystem;

namespace {

// The steps of the start in order, so the time to the first frame can be split between the
// program's own start (registration, mod library, SDL, the window), the ROM check, the renderer's
// making on the window, the game's boot and its first frame. The ROM check runs beside SDL's start
// and the window's making: its step is from the latest milestone before it in the list, and the
// next step is from whichever of the two ended later.
constexpr const char* kMilestones[] = {"game registered",
                                       "mod library opened",
                                       "SDL started",
                                       "window made",
                                       "ROM checked",
                                       "window ready for Vulkan",
                                       "ROM validated",
                                       "renderer ready",
                                       "game started",
                                       "game thread 7 up",
                                       "first graphics task reached the renderer",
                                       "first game frame presented",
                                       "first game frame shown"};
constexpr int kMilestoneCount = static_cast<int>(std::size(kMilestones));

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process's minor page faults so far (every thread's), -1 when it cannot be read. Each first
// touch of a page is one; on this kind of virtual machine each costs tens of microseconds.
double MinorFaults(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text(std::istreambuf_iterator<char>(in), {});
    const size_t end_of_name = text.rfind(')');
    if (end_of_name == std::string::npos) return -1.0;
    std::istringstream fields(text.substr(end_of_name + 2));
    std::string field;
    // After the name: state, ppid, pgrp, session, tty, tpgid, flags, then minflt.
    for (int i = 0; i < 7 && fields >> field; ++i) {
    }
    return fields >> field ? std::stod(field) : -1.0;
}

void WholeGameStartup(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X server (run under xvfb-run)");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("quorix-whole-game-startup-" + std::to_string(getpid()));
    fs::create_directories(dir);
    quorix_test::WholeGameImage image;
    image.synthetic_game(quorix::game::function_address::func_8008FC14);
    quorix_test::write_synthetic_microcode(image);
    quorix_test::first_frame_clears_to(image, 0xF8, 0x80, 0x10);
    const fs::path rom = dir / "game.z64";
    image.cartridge().write(rom);
    const std::string microcode = "QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image);

    // Another build's program may be measured the same way (a before-and-after comparison).
    const char* program = std::getenv("QUORIX_BENCH_PROGRAM") ? std::getenv("QUORIX_BENCH_PROGRAM") : QUORIX_PROGRAM;
    // The brief form (a CTest entry) starts the program once.
    const int runs = quorix_test::brief_run() ? 1 : static_cast<int>(state.range(0));
    const bool repeated = state.range(1) != 0;
    std::vector<double> times[kMilestoneCount], faults[kMilestoneCount];
    for (auto _ : state) {
        for (int run = repeated ? -1 : 0; run < runs; ++run) {
            const fs::path config = dir / (repeated ? std::string("cfg") : "cfg-" + std::to_string(run));
            if (!repeated || run < 0) fs::remove_all(config);
            const fs::path cache = config / "quorix-m" / "pipeline-cache.bin";
            const fs::path output = dir / ("output-" + std::to_string(run) + ".txt");
            fs::remove(output);
            const auto start = std::chrono::steady_clock::now();
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0); // ends with the benchmark, whatever ends it
                setenv("XDG_CONFIG_HOME", config.c_str(), 1);
                setenv("SDL_AUDIODRIVER", "disk", 1);
                setenv("SDL_DISKAUDIOFILE", "/dev/null", 1); // paced as a device, kept nowhere
                setenv("SDL_VIDEODRIVER", "x11", 1);
                setenv("QUORIX_BOOT_TRACE", "1", 1);
                putenv(const_cast<char*>(microcode.c_str()));
                if (!freopen(output.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(126);
                execl(program, "quorix-m", "--launch", "--rom", rom.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            // The command's clock: each milestone is timed when its line appears.
            bool seen[kMilestoneCount] = {};
            int status = 0;
            bool ended = false;
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds(run < 0 ? 120 : 30)) {
                const std::string text = ReadAll(output);
                const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                bool all = true;
                for (int m = 0; m < kMilestoneCount; ++m) {
                    if (!seen[m] && text.find(std::string("ms ") + kMilestones[m]) != std::string::npos) {
                        seen[m] = true;
                        times[m].push_back(now);
                        faults[m].push_back(MinorFaults(child));
                    }
                    all = all && seen[m];
                }
                // The unmeasured start runs on until the renderer has kept its pipeline cache.
                if (run < 0 && all && !fs::exists(cache)) all = false;
                if (all || ended) break;
                ended = waitpid(child, &status, WNOHANG) == child; // one more look at the output
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (!ended) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            }
            if (run < 0) {
                for (std::vector<double>& t : times) t.clear();
                for (std::vector<double>& f : faults) f.clear();
                if (!fs::exists(cache)) {
                    state.SkipWithError("the first start wrote no pipeline cache");
                    fs::remove_all(dir);
                    return;
                }
            }
        }
    }
    // The split in the start's order as well (the counters come out sorted by name).
    std::printf("%s start, %d runs: median seconds from the command, the step from the milestone before, and the\n"
                "median minor page faults of the program by then (seen within the bench's 2 ms poll)\n",
                repeated ? "repeated" : "first", runs);
    double before = 0.0;
    for (int m = 0; m < kMilestoneCount; ++m) {
        std::vector<double>& t = times[m];
        std::vector<double>& f = faults[m];
        std::sort(t.begin(), t.end());
        std::sort(f.begin(), f.end());
        const std::string name = std::string(kMilestones[m]);
        const double median = t.empty() ? -1.0 : t[t.size() / 2];
        state.counters[name + " (median s)"] = median;
        state.counters[name + " (runs)"] = static_cast<double>(t.size());
        std::printf("  %-42s %6.3f s  %+6.3f s  %7.0f faults  (%zu runs)\n", kMilestones[m], median,
                    t.empty() ? 0.0 : median - before, f.empty() ? -1.0 : f[f.size() / 2], t.size());
        if (!t.empty()) before = std::max(before, median);
    }
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(WholeGameStartup)->Args({7, 0})->Args({7, 1})->ArgNames({"runs", "repeated"})->Iterations(1)
    ->Unit(benchmark::kSecond);
