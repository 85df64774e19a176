// The game thread's CPU per game frame in the synthetic level 7 with the player standing in it,
// then with controller 0's stick held forward (the report says whether the controlled actor reads
// the live controller and how far the player moved), against the 33.3 ms of a 30 Hz frame (goal:
// under 10 % of one core, 3.33 ms), with where it goes, and the process's resident memory after
// the frames in the level.
//
// Measured in this process, not in the program: the whole game booted on the synthetic data set
// through the toolkit's boot harness (the real boot chain, pacer, scheduler, game thread, every
// game function real, the real audio microcode on the runtime's task thread), without the check
// of unwritten reads. The renderer takes the display lists and draws nothing, so the program's
// renderer, window and presents are in none of these figures.
//
// The breakdown times calls on the game thread's CPU clock (the linker wraps each, see
// CMakeLists.txt): the frame (func_8007F22C) and the world step it runs (func_80099F18); the
// physics (activation, body pairs, islands and solver), the game-thread audio (the sound tick and
// the contact sounds), the camera, and the player's own class routines wherever they are called
// (its control input, frame update, physics pass and contact routines in the solver, and its draw
// slot). Each timed call's time excludes the timed calls inside it, so the parts add up to the
// frame: the objects are the rest of the step (the class routines' ticks, updates, post-updates
// and finals, the generic body routines the player shares, timelines, effects, deferred calls);
// the display list is the frame without its world step and the player's draw.
#include <pthread.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix/generated.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"
#include "quorix_rsp/asp_main.h"
#include "quorix_test/brief_run.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_boot.h"
#include "quorix_test/whole_game_level.h"
#include "tessaline/rsp.h"
#include "whole_game_hooks.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kWindow = 30s;
constexpr auto kBriefWindow = 2s;  // the brief form's (a CTest entry)
constexpr auto kSettle = 2s;  // after the stick changes, before a window opens
constexpr int kWarmUpLists = 30; // lists in the level before the window opens

int64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The timed call sites.
enum Site {
    kFrame, kWorldStep, kActivation, kIslands, kPairsSort, kPairsUpdate, kSoundTick, kContactSounds, kCamera,
    kPlayerInput, kPlayerUpdate, kPlayerPhysics, kPlayerFriction, kPlayerContactReport, kPlayerDraw, kSites
};
constexpr Site kPlayerSites[] = {kPlayerInput, kPlayerUpdate, kPlayerPhysics, kPlayerFriction, kPlayerContactReport, kPlayerDraw};
// CPU nanoseconds in each site's calls without the timed calls inside them, and its calls.
std::atomic<int64_t> site_ns[kSites];
std::atomic<int64_t> site_calls[kSites];
std::atomic<int64_t> frames{0};
std::atomic<clockid_t> game_thread_clock{0};
std::atomic<bool> have_game_clock{false};

// The timed call this thread is in (kSites: none).
thread_local Site current_site = kSites;

template <Site S>
struct Timed {
    Site outer = current_site;
    int64_t start = thread_cpu_ns();
    Timed() { current_site = S; }
    ~Timed() {
        const int64_t used = thread_cpu_ns() - start;
        site_ns[S].fetch_add(used, std::memory_order_relaxed);
        site_calls[S].fetch_add(1, std::memory_order_relaxed);
        if (outer != kSites) site_ns[outer].fetch_sub(used, std::memory_order_relaxed);
        current_site = outer;
    }
};

std::atomic<int> level_lists{0};

int64_t clock_ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Every host thread's CPU so far, by name (threads of one name summed).
std::map<std::string, int64_t> threads_cpu() {
    std::map<std::string, int64_t> cpu;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return cpu;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm"), stat(task + "/schedstat");
        std::string name;
        int64_t ns = 0;
        if (std::getline(comm, name) && (stat >> ns)) cpu[name] += ns;
    }
    closedir(dir);
    return cpu;
}

std::string status_line(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) return line;
    }
    return std::string(key) + " ?";
}

std::string load() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace

// The frame's top-level calls, timed on the game thread's CPU clock around the real function.
extern "C" {
#define QUORIX_TIMED_CALL(name, site)                                     \
    void __real_##name(uint8_t* rdram, mivora_context* ctx);             \
    void __wrap_##name(uint8_t* rdram, mivora_context* ctx) {             \
        Timed<site> timed;                                                \
        __real_##name(rdram, ctx);                                        \
    }
QUORIX_TIMED_CALL(func_80099F18, kWorldStep)
QUORIX_TIMED_CALL(func_8009A264, kActivation)
QUORIX_TIMED_CALL(func_8008F690, kIslands)
QUORIX_TIMED_CALL(func_80026B58, kPairsSort)
QUORIX_TIMED_CALL(func_80026DD0, kPairsUpdate)
QUORIX_TIMED_CALL(func_8009099C, kSoundTick)
QUORIX_TIMED_CALL(func_800914DC, kContactSounds)
QUORIX_TIMED_CALL(func_8003AA04, kCamera)
QUORIX_TIMED_CALL(func_8005AAE0, kPlayerInput)
QUORIX_TIMED_CALL(func_8005CF48, kPlayerUpdate)
QUORIX_TIMED_CALL(func_8005F114, kPlayerPhysics)
QUORIX_TIMED_CALL(func_8005F3CC, kPlayerFriction)
QUORIX_TIMED_CALL(func_8005F28C, kPlayerContactReport)
QUORIX_TIMED_CALL(func_8005863C, kPlayerDraw)
#undef QUORIX_TIMED_CALL

void __real_func_8007F22C(uint8_t* rdram, mivora_context* ctx);
void __wrap_func_8007F22C(uint8_t* rdram, mivora_context* ctx) {
    if (!have_game_clock.load(std::memory_order_relaxed)) {
        clockid_t clock{};
        pthread_getcpuclockid(pthread_self(), &clock);
        game_thread_clock = clock;
        have_game_clock = true;
    }
    {
        Timed<kFrame> timed;
        __real_func_8007F22C(rdram, ctx);
    }
    frames.fetch_add(1, std::memory_order_relaxed);
}
}

namespace {

struct Snapshot {
    int64_t sites[kSites], calls[kSites], frames, game_thread, wall;
    std::map<std::string, int64_t> threads;
    std::array<float, 3> player{};
    bool have_player = false;
    std::array<float, 3> stick{};  // the live controller's stick x, y and magnitude
    uint32_t input_mode = 0;
};

Snapshot take(const uint8_t* rdram) {
    namespace qg = quorix::game;
    Snapshot s{};
    for (int i = 0; i < kSites; i++) {
        s.sites[i] = site_ns[i].load();
        s.calls[i] = site_calls[i].load();
    }
    s.frames = frames.load();
    s.game_thread = clock_ns(game_thread_clock.load());
    s.wall = clock_ns(CLOCK_MONOTONIC);
    s.threads = threads_cpu();
    // Read while the game runs: a torn float is possible but harmless for a distance shown.
    for (uint32_t k = 0; k < 3; k++) s.stick[k] = mivora::read_f32(rdram, qg::input::kLiveController + 4 * k);
    s.input_mode = mivora::read_u32(rdram, qg::input::kInputModeWord);
    const uint32_t player = mivora::read_u32(rdram, qg::menu_words::kPlayerObject);
    if (player != 0) {
        s.have_player = true;
        for (uint32_t k = 0; k < 3; k++) s.player[k] = mivora::read_f32(rdram, player + qg::GameObject::kWorldPosition + 4 * k);
    }
    return s;
}

// One window's figures, the sites' times per game frame.
void report(const char* title, const Snapshot& a, const Snapshot& b, const std::string& load_before,
            const std::string& load_after) {
    const double n = static_cast<double>(b.frames - a.frames);
    const auto per_frame_ms = [&](int64_t ns) { return static_cast<double>(ns) / n / 1e6; };
    const auto site = [&](Site s) { return b.sites[s] - a.sites[s]; };
    const auto calls = [&](Site s) { return static_cast<double>(b.calls[s] - a.calls[s]) / n; };
    const int64_t frame = site(kFrame);
    const int64_t physics = site(kActivation) + site(kIslands) + site(kPairsSort) + site(kPairsUpdate);
    const int64_t audio = site(kSoundTick) + site(kContactSounds);
    int64_t player = 0;
    for (Site s : kPlayerSites) player += site(s);
    const int64_t total = frame + site(kWorldStep) + physics + audio + site(kCamera) + player;
    const int64_t game_thread = b.game_thread - a.game_thread;
    constexpr double kFrameMs = 1000.0 / 30.0;

    std::printf("\n== %s ==\n", title);
    std::printf("load before %s, after %s\n", load_before.c_str(), load_after.c_str());
    std::printf("window %.1f s wall, %.0f game frames (%.1f per second)\n", static_cast<double>(b.wall - a.wall) / 1e9, n,
                n * 1e9 / static_cast<double>(b.wall - a.wall));
    if (a.have_player && b.have_player) {
        const float dx = b.player[0] - a.player[0], dy = b.player[1] - a.player[1], dz = b.player[2] - a.player[2];
        std::printf("the player moved %.2f units over the window (from (%.2f, %.2f, %.2f) to (%.2f, %.2f, %.2f))\n",
                    std::sqrt(dx * dx + dy * dy + dz * dz), a.player[0], a.player[1], a.player[2], b.player[0],
                    b.player[1], b.player[2]);
    } else {
        std::printf("no player object in the level\n");
    }
    std::printf("the live controller's stick at the window's end (%.2f, %.2f, magnitude %.2f); the controlled actor %s it "
                "(input mode 0x%X)\n",
                b.stick[0], b.stick[1], b.stick[2],
                (b.input_mode & quorix::game::input::kModePlayer) != 0 ? "reads" : "does not read", b.input_mode);
    std::printf("game thread CPU per game frame: %.3f ms = %.2f %% of the 33.3 ms frame (goal under 10 %%, 3.33 ms)\n",
                per_frame_ms(game_thread), 100.0 * per_frame_ms(game_thread) / kFrameMs);
    std::printf("  the frame (func_8007F22C):                  %8.3f ms = %.2f %%\n", per_frame_ms(total),
                100.0 * per_frame_ms(total) / kFrameMs);
    std::printf("    objects (the world step's own: class routines, timelines, effects, deferred calls): %8.3f ms\n",
                per_frame_ms(site(kWorldStep)));
    std::printf("    physics (activation, pairs, islands and solver): %8.3f ms\n", per_frame_ms(physics));
    std::printf("    player (its own class routines):         %8.3f ms\n", per_frame_ms(player));
    const struct {
        Site site;
        const char* name;
    } player_lines[] = {{kPlayerInput, "control input (func_8005AAE0)"},  {kPlayerUpdate, "frame update (func_8005CF48)"},
                        {kPlayerPhysics, "physics pass (func_8005F114)"}, {kPlayerFriction, "contact friction (func_8005F3CC)"},
                        {kPlayerContactReport, "contact report (func_8005F28C)"}, {kPlayerDraw, "draw slot (func_8005863C)"}};
    for (const auto& line : player_lines) {
        std::printf("      %-34s %8.3f ms (%.1f calls)\n", line.name, per_frame_ms(site(line.site)), calls(line.site));
    }
    std::printf("    audio on the game thread (sound tick, contact sounds): %8.3f ms\n", per_frame_ms(audio));
    std::printf("    camera (func_8003AA04):                  %8.3f ms\n", per_frame_ms(site(kCamera)));
    std::printf("    display list (the frame without the parts above): %8.3f ms\n", per_frame_ms(frame));
    std::printf("  the game thread beside the frame (main loop, pacing, input, scheduling): %8.3f ms\n",
                per_frame_ms(game_thread - total));
    std::printf("CPU per game frame of every host thread over the window:\n");
    for (const auto& [name, ns] : b.threads) {
        const auto before = a.threads.find(name);
        const int64_t used = ns - (before != a.threads.end() ? before->second : 0);
        if (used > 0) std::printf("  %-16s %8.3f ms\n", name.c_str(), per_frame_ms(used));
    }
}

} // namespace

int main() {
    namespace qg = quorix::game;
    quorix_test::WholeGameImage image;
    image.synthetic_game(qg::function_address::func_8008FC14);
    quorix_test::write_synthetic_level(image);
    quorix_test::request_level_at_power_on(image, quorix_test::kSyntheticLevelId);
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());

    quorix_test::WholeGameBoot boot(image, {[](const uint8_t* rdram) {
        if (mivora::read_s32(rdram, qg::progress::kCurrentLevel) == quorix_test::kSyntheticLevelId) level_lists++;
    }});
    quorix_test::WholeGameBoot::RunHooks hooks;
    hooks.check_unwritten_reads = false;
    hooks.runs_audio_task = [](const OSTask* task) { return task->data_size != 0; };
    hooks.run_audio_task = [](uint8_t* rdram, uint32_t ucode) { return quorixAspMain(rdram, ucode); };
    boot.set_run_hooks(hooks);
    boot.start();
    if (!boot.wait_until([](const uint8_t*) { return level_lists.load() >= kWarmUpLists && have_game_clock.load(); }, 180s)) {
        std::fprintf(stderr, "the level was not reached (%d lists in it)\n", level_lists.load());
        boot.stop();
        return 1;
    }

    std::printf("In-process whole game on the synthetic level 7 (not the program; the renderer draws nothing)\n");
    // Standing: the stick at rest. Walking: the stick held forward.
    const struct {
        const char* title;
        quorix_test::ControllerInput input;
    } phases[] = {{"the player standing (stick at rest)", {0, 0.0f, 0.0f}},
                  {"the stick held forward (walking, if the player takes the stick)", {0, 0.0f, 1.0f}}};
    for (const auto& phase : phases) {
        boot.set_controller(phase.input);
        std::this_thread::sleep_for(kSettle);
        const std::string load_before = load();
        const Snapshot a = take(boot.rdram());
        std::this_thread::sleep_for(quorix_test::brief_run() ? kBriefWindow : kWindow);
        const Snapshot b = take(boot.rdram());
        report(phase.title, a, b, load_before, load());
    }
    const std::string rss = status_line("VmRSS"), hwm = status_line("VmHWM");
    const int lists_in_level = level_lists.load();
    boot.stop();
    std::printf("\n%d display lists in the level; resident memory after the frames in the level: %s (peak %s)\n",
                lists_in_level, rss.c_str(), hwm.c_str());
    return 0;
}
