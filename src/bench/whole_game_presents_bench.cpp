// Presents of the program users run on the whole game's synthetic cartridge, on its title screen
// and in level 7 with the player (the set's level, asked for at power-on): the game draws 30
// frames a second and the display refreshes 60 times a second. With the refresh rate set to the
// display's, the renderer shows an interpolated frame between game frames; the baseline is the
// same run at the game's own rate. The program's present trace (QUORIX_PRESENT_TRACE) gives,
// every two seconds, the presents, the interpolated ones, the gaps of more than 1.5 and 2 display
// intervals (late, missed) and where the time between presents went (the drawing split into the
// swap chain's image, recording and the GPU's work); the windows after the first
// presented game frame (in the level: after the game settled there with its player, read from the
// program's console RAM from outside) are summed over the run. The resident memory is read from
// /proc at the end of the run. Each run starts with a fresh configuration folder on the software
// Vulkan driver under the X server the benchmark runs on, with the disk audio driver.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "quorix_game/functions.h"
#include "quorix_test/brief_run.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/program_console_ram.h"
#include "quorix_test/whole_game_graphics.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/save.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The resident set of a process in KiB, or -1.
long long ResidentKiB(pid_t pid) {
    const std::string status = ReadAll("/proc/" + std::to_string(pid) + "/status");
    std::smatch match;
    return std::regex_search(status, match, std::regex(R"(VmRSS:\s+([0-9]+) kB)")) ? std::stoll(match[1].str()) : -1;
}

// Milliseconds of the boot-trace line holding `event`, or -1.
long long TraceTime(const std::string& output, const std::string& event) {
    std::smatch match;
    return std::regex_search(output, match, std::regex(R"(\[boot-trace\] \+([0-9]+)ms )" + event)) ? std::stoll(match[1].str())
                                                                                                  : -1;
}

// Whether the game has settled in the set's level with its player.
bool InTheLevel(quorix_test::ProgramConsoleRam& ram) {
    namespace qg = quorix::game;
    return ram.s32(qg::progress::kCurrentLevel).value_or(-1) == quorix_test::kSyntheticLevelId &&
           ram.s32(qg::SceneRequest::kAddress + qg::SceneRequest::kState).value_or(-1) == qg::SceneRequest::kIdle &&
           ram.u32(qg::menu_words::kPlayerObject).value_or(0) != 0;
}

// The run: arg 0 the refresh-rate option (1 the display's, 0 the game's own), arg 1 the seconds
// measured, arg 2 where (0 the title screen, from the first presented game frame; 1 level 7,
// from the moment the game settled there).
void WholeGamePresents(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X server (run under xvfb-run)");
        return;
    }
    const int option = static_cast<int>(state.range(0));
    // The brief form (a CTest entry) measures two seconds.
    const int seconds = quorix_test::brief_run() ? 2 : static_cast<int>(state.range(1));
    const bool level = state.range(2) != 0;
    const fs::path dir = fs::temp_directory_path() / ("quorix-whole-game-presents-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cfg" / "quorix-m");
    quorix_test::WholeGameImage image;
    image.synthetic_game(quorix::game::function_address::func_8008FC14);
    quorix_test::write_synthetic_microcode(image);
    if (level) {
        quorix_test::write_synthetic_level(image);
        quorix_test::request_level_at_power_on(image, quorix_test::kSyntheticLevelId);
    }
    const fs::path rom = dir / "game.z64";
    image.cartridge().write(rom);
    const std::string microcode = "QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image);
    std::ofstream(dir / "cfg" / "quorix-m" / "quorix-m-settings.ini") << "refresh_rate=" << option << "\n";
    const fs::path output = dir / "output.txt";

    long long resident = -1, first_frame = -1;
    double level_after_s = -1;
    size_t measured_from = 0; // where the output stood when the measured stretch began
    std::string text;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0); // ends with the benchmark, whatever ends it
            setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
            setenv("HOME", (dir / "home").c_str(), 1);
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", "/dev/null", 1); // paced as a device, kept nowhere
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("QUORIX_BOOT_TRACE", "1", 1);
            setenv("QUORIX_PRESENT_TRACE", "1", 1);
            putenv(const_cast<char*>(microcode.c_str()));
            if (!freopen(output.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(126);
            execl(QUORIX_PROGRAM, "quorix-m", "--launch", "--rom", rom.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        bool ended = false;
        const auto start = std::chrono::steady_clock::now();
        while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
            if (ReadAll(output).find("first game frame presented") != std::string::npos) break;
            ended = waitpid(child, nullptr, WNOHANG) == child;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended && level) {
            // The level's load and set-up follow the first frames: measured once settled there.
            quorix_test::ProgramConsoleRam ram(child, image);
            bool settled = false;
            while (!(ended = waitpid(child, nullptr, WNOHANG) == child) && !(settled = InTheLevel(ram)) &&
                   std::chrono::steady_clock::now() - start < std::chrono::seconds(240)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (settled) {
                level_after_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                measured_from = ReadAll(output).size();
            }
        }
        if (!ended) {
            if (!level || measured_from != 0) {
                std::this_thread::sleep_for(std::chrono::seconds(seconds));
                // A window of the trace must close after the level settled: on a loaded machine
                // the first can take longer than the brief form's two seconds.
                for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                     level && std::chrono::steady_clock::now() < until &&
                     ReadAll(output).find("[present-trace]", measured_from) == std::string::npos;) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                resident = ResidentKiB(child);
            }
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        text = ReadAll(output);
    }
    if (const size_t error = text.find("[runtime-error]"); error != std::string::npos) {
        state.SkipWithError(("the program stopped on an error: " + text.substr(error, text.find('\n', error) - error)).c_str());
        fs::remove_all(dir);
        return;
    }
    first_frame = TraceTime(text, "first game frame presented");
    if (first_frame < 0) {
        state.SkipWithError("no game frame was presented");
        fs::remove_all(dir);
        return;
    }
    if (level && measured_from == 0) {
        state.SkipWithError("the game did not settle in the level");
        fs::remove_all(dir);
        return;
    }
    if (level && text.find("[present-trace]", measured_from) == std::string::npos) {
        state.SkipWithError("no frame was presented once the game settled in the level");
        fs::remove_all(dir);
        return;
    }
    // In the level: the windows that begin after the game settled there (the first line after
    // that moment closes a window that began before it).
    const long long measured_after = level ? 0 : first_frame;
    if (level) text = text.substr(measured_from);

    // The windows that begin after the first presented game frame.
    const std::regex line(R"(\[present-trace\] \+([0-9]+)ms presents=([0-9]+) interpolated=([0-9]+) late=([0-9]+) )"
                          R"(missed=([0-9]+) longest=([0-9.]+)ms mean=([0-9.]+)ms display=([0-9]+) waiting=([0-9.]+)ms )"
                          R"(drawing=([0-9.]+)ms handing=([0-9.]+)ms)"
                          R"((?: acquiring=([0-9.]+)ms recording=([0-9.]+)ms gpu=([0-9.]+)ms)?)");
    double presents = 0, interpolated = 0, late = 0, missed = 0, longest = 0, gap_sum = 0, waiting = 0, drawing = 0,
           handing = 0, windows = 0, display = 0, acquiring = 0, recording = 0, gpu = 0;
    long long previous_end = -1, covered_ms = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const long long end = std::stoll(m[1].str());
        if (previous_end < 0 || previous_end < measured_after) {
            previous_end = end;
            continue;
        }
        const double n = std::stod(m[2].str());
        presents += n;
        interpolated += std::stod(m[3].str());
        late += std::stod(m[4].str());
        missed += std::stod(m[5].str());
        longest = std::max(longest, std::stod(m[6].str()));
        gap_sum += std::stod(m[7].str()) * n; // the window's gaps, one per present
        display = std::stod(m[8].str());
        waiting += std::stod(m[9].str()) * n;
        drawing += std::stod(m[10].str()) * n;
        handing += std::stod(m[11].str()) * n;
        if (m[12].matched) {
            acquiring += std::stod(m[12].str()) * n;
            recording += std::stod(m[13].str()) * n;
            gpu += std::stod(m[14].str()) * n;
        }
        covered_ms += end - previous_end;
        previous_end = end;
        windows++;
    }
    const double per = presents > 0 ? presents : 1;
    state.counters["presents per s"] = covered_ms > 0 ? presents * 1000.0 / double(covered_ms) : 0;
    state.counters["display Hz"] = display;
    state.counters["interpolated share"] = interpolated / per;
    state.counters["late (>1.5 interval)"] = late;
    state.counters["missed (>2 intervals)"] = missed;
    state.counters["longest gap ms"] = longest;
    state.counters["mean gap ms"] = gap_sum / per;
    state.counters["waiting ms"] = waiting / per;
    state.counters["drawing ms"] = drawing / per;
    state.counters["handing ms"] = handing / per;
    // The drawing's parts: the swap chain's image, recording under the render targets' lock, the GPU.
    state.counters["acquiring ms"] = acquiring / per;
    state.counters["recording ms"] = recording / per;
    state.counters["gpu ms"] = gpu / per;
    state.counters["measured s"] = double(covered_ms) / 1000.0;
    state.counters["first game frame s"] = double(first_frame) / 1000.0;
    state.counters["longest gap intervals"] = display > 0 ? longest * display / 1000.0 : 0;
    state.counters["resident MiB"] = resident >= 0 ? double(resident) / 1024.0 : -1;
    if (level) state.counters["in the level after s"] = level_after_s;
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(WholeGamePresents)
    ->ArgNames({"refresh", "seconds", "level"})
    ->Args({1, 60, 0})
    ->Args({0, 60, 0})
    ->Args({1, 60, 1})
    ->Args({0, 60, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
