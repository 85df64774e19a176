// What the check of unwritten reads costs a level boot: the whole game booted in process on the
// synthetic data set with level 7 requested at power-on, from the start until 60 display lists
// were drawn in the level, once with the check and once without it, in alternating rounds of the
// same run (each boot in a child process of its own, the runtime being process-wide state). It
// reports, per way, the median wall time and the median CPU time (user + system, every thread of
// the child), the machine's load around the run, and for the checked boots how the accesses the
// check caught ran (in the second view of console RAM, or single-stepped) and how many
// unwritten reads it found (none on the synthetic data set).
//
// Measured in this process's children, not in the program: the renderer takes the display lists
// and draws nothing, and audio tasks are finished at once.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix/generated.h"
#include "quorix_game/functions.h"
#include "quorix_game/save.h"
#include "quorix_test/brief_run.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_boot.h"
#include "quorix_test/whole_game_level.h"
#include "whole_game_hooks.h"

namespace {

namespace qg = quorix::game;
using namespace std::chrono_literals;

constexpr int kLevelLists = 60;      // as the boot test's level run
constexpr int kBriefLevelLists = 5;  // the brief form's (a CTest entry)
constexpr int kRounds = 3;
constexpr auto kMostBootTime = 600s;

std::atomic<int> level_lists{0};

// What a child reports through its pipe.
struct BootFigures {
    int ok = 0;  // the level's lists were reached
    double wall_s = 0.0;
    uint64_t reads = 0, in_view = 0, stepped = 0;
};

// One level boot in this (child) process.
BootFigures boot_level(bool check, int lists) {
    quorix_test::WholeGameImage image;
    image.synthetic_game(qg::function_address::func_8008FC14);
    quorix_test::write_synthetic_level(image);
    quorix_test::request_level_at_power_on(image, quorix_test::kSyntheticLevelId);
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());

    const auto start = std::chrono::steady_clock::now();
    quorix_test::WholeGameBoot boot(image, {[](const uint8_t* rdram) {
        if (mivora::read_s32(rdram, qg::progress::kCurrentLevel) == quorix_test::kSyntheticLevelId) level_lists++;
    }, {}});
    quorix_test::WholeGameBoot::RunHooks hooks;
    hooks.check_unwritten_reads = check;
    boot.set_run_hooks(hooks);
    boot.set_connected(false);
    boot.start();
    BootFigures figures;
    figures.ok = boot.wait_until([&](const uint8_t*) { return level_lists.load() >= lists; }, kMostBootTime) ? 1 : 0;
    figures.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto counts = quorix_test::unwritten_read_check_counts();
    figures.reads = boot.stop().size();
    if (check) {
        figures.in_view = counts.in_view;
        figures.stepped = counts.stepped;
    }
    return figures;
}

struct Measured {
    BootFigures figures;
    double cpu_s = 0.0; // user + system of the child
};

// The boot in a child of its own, with the child's CPU time. False when the child failed.
bool measure(bool check, int lists, Measured& out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        const BootFigures figures = boot_level(check, lists);
        const bool written = write(fds[1], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    BootFigures figures;
    const bool got = read(fds[0], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || figures.ok == 0) {
        std::fprintf(stderr, "the boot %s the check did not reach %d lists in the level (status 0x%x)\n",
                     check ? "with" : "without", lists, status);
        return false;
    }
    out.figures = figures;
    out.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return true;
}

std::string load() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main() {
    const bool brief = quorix_test::brief_run();
    const int lists = brief ? kBriefLevelLists : kLevelLists;
    const int rounds = brief ? 1 : kRounds;
    const std::string load_before = load();
    std::vector<double> wall[2], cpu[2];
    BootFigures checked{};
    for (int round = 0; round < rounds; round++) {
        for (const bool check : {false, true}) {
            Measured m;
            if (!measure(check, lists, m)) return 1;
            wall[check].push_back(m.figures.wall_s);
            cpu[check].push_back(m.cpu_s);
            if (check) checked = m.figures;
            std::printf("round %d %-8s the check: %7.2f s wall, %7.2f s CPU\n", round + 1, check ? "with" : "without",
                        m.figures.wall_s, m.cpu_s);
        }
    }
    std::printf("\nLevel boot to %d lists in level 7 (median of %d rounds; load before %s, after %s; %ld cores)\n", lists,
                rounds, load_before.c_str(), load().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("  without the check: %7.2f s wall %7.2f s CPU\n", median(wall[0]), median(cpu[0]));
    std::printf("  with the check:    %7.2f s wall %7.2f s CPU\n", median(wall[1]), median(cpu[1]));
    std::printf("  the check's share: %7.2f s wall %7.2f s CPU\n", median(wall[1]) - median(wall[0]),
                median(cpu[1]) - median(cpu[0]));
    std::printf("  accesses the check caught (last round): %llu run in the second view, %llu single-stepped; "
                "%llu unwritten reads\n",
                static_cast<unsigned long long>(checked.in_view), static_cast<unsigned long long>(checked.stepped),
                static_cast<unsigned long long>(checked.reads));
    return checked.reads == 0 ? 0 : 1;
}
