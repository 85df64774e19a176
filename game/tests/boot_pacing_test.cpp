// Boot and frame pacing on the real runtime: the game's own boot chain, pacer, scheduler and
// graphics frame run on the console threads of the runtime, with the game's data planted in a
// synthetic cartridge. The runtime is process-wide: every case runs its scenario in a child
// process of its own, so the program passes run whole as well as case by case.
//
// Test-only fakes play the subsystems of later issues: the start-up list walk, the
// world step (which builds and submits a frame as the real one does), the level change.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game_test_support.h"
#include "mivora/game_registry.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "quorix/generated.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/own_process.h"
#include "tessaline/renderer_context.h"
#include "tessaline/runtime_state.h"
#include "tessaline/ultra.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quorix::game;

namespace {

constexpr uint32_t kStartupList = 0x8009F070; // nine start-up functions of the game's data
constexpr uint32_t kMinimumRetraces = 0x80017DE0;
constexpr uint32_t kTimeStep = 0x80000500;
constexpr uint32_t kFirstSwapWord = 0x8001879C;

struct ThreadSeen {
    int32_t id, priority, idle_priority;
};

// Everything the stand-ins and the renderer observe; written on runtime threads.
struct Observed {
    std::mutex mutex;
    std::vector<ThreadSeen> threads;
    std::vector<std::string> events; // "dl", "frame", "level"
    std::vector<int32_t> retraces;   // per frame, from the frame clock call
    int max_in_flight_after_submit = 0;
    int tasks_submitted = 0;
    bool level_change_saw_idle_rcp = false;
    int frames_after_request_before_change = 0;
    std::vector<std::string> steps;    // the per-frame calls, in order
    std::vector<uint32_t> handled_retraces_at_submit; // the scheduler's frame count, per frame task
    std::vector<uint32_t> handled_retraces_at_draw;   // the same when the renderer gets each list
};
Observed seen;
std::atomic<int> dl_finished{0};
std::atomic<int> frames{0};
std::atomic<int> level_changes{0};
std::atomic<bool> start_requested{false};
std::atomic<uint8_t*> ram_base{nullptr};

// Scenario knobs, set before the runtime starts.
std::chrono::milliseconds first_dl_delay{0};
std::chrono::milliseconds dl_delay{0};
int slow_frame = -1;        // this frame takes 5 retraces
int level_request_frame = -1;
bool level_requested = false;

void note(const char* event) {
    std::lock_guard lock(seen.mutex);
    seen.events.emplace_back(event);
}

std::string thread_name(const OSThread_t* t) {
    // The idle thread's record lies at 0x800AF860; it is the first created.
    if (t->id == boot::kIdleId) {
        ram_base = reinterpret_cast<uint8_t*>(const_cast<OSThread_t*>(t)) - mivora::ram_offset(boot::kIdleThread);
    }
    int32_t idle_priority = -1;
    if (uint8_t* rdram = ram_base.load()) {
        idle_priority = mivora::host_ptr<OSThread_t>(rdram, boot::kIdleThread)->priority;
    }
    std::lock_guard lock(seen.mutex);
    seen.threads.push_back({t->id, t->priority, idle_priority});
    return "Quorix-" + std::to_string(t->id);
}

class PacingRenderer : public tessaline::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const tessaline::renderer::GraphicsConfig&, const tessaline::renderer::GraphicsConfig&) override {
        return false;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask*, uint8_t* rdram) override {
        note("dl");
        {
            std::lock_guard lock(seen.mutex);
            seen.handled_retraces_at_draw.push_back(
                mivora::read_u32(rdram, boot::kScheduler + SchedulerState::kFrameCount));
        }
        std::this_thread::sleep_for(dl_finished.load() == 0 ? first_dl_delay : dl_delay);
        dl_finished++;
    }
    void update_screen() override {
        if (start_requested.exchange(false)) {
            mivora::start_game(u8"quorix.xbqa.us");
        }
    }
    void shutdown() override {}
    uint32_t get_display_framerate() override { return 60; }
    float get_resolution_scale() override { return 1.0f; }
};

std::unique_ptr<tessaline::renderer::RendererContext> make_renderer(uint8_t*, SDL_Window*, bool) {
    return std::make_unique<PacingRenderer>();
}

// The front end's initialisation: clears the game threads' records and stacks, sets sp.
void on_init(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t a = 0x800AF860; a < 0x800C00A0; a += 4) {
        mivora::write_u32(rdram, a, 0);
    }
    ctx->r29 = sign_extend(0x803FFFF0);
}

} // namespace

// ---- test-only stand-ins for the subsystems of later issues ----
QUORIX_TEST_FAKE_BZERO
QUORIX_TEST_FAKE void quorix_presentation_frame_begin(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_presentation_task_submitted(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80041908(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800638EC(uint8_t*, mivora_context*) {}
void step(std::string name) {
    std::lock_guard lock(seen.mutex);
    seen.steps.push_back(std::move(name));
}

// Two of the ten per-frame calls are the engine core's own (the cartridge request service and
// the graphics-context switch); they show in the step list through what they change, seen by
// the stand-in called next. Each frame's world step queues one cartridge read whose completion
// word the next frame's service fills; the context switch moves the current graphics context.
constexpr uint32_t kProbeDone = 0x80600000, kProbeDest = 0x80600100;
uint32_t done_at_sound = 0;
uint32_t context_at_controller = 0;
QUORIX_TEST_FAKE void read_controller_noblock(uint8_t* rdram, mivora_context*) {
    if (done_at_sound == 0 && mivora::read_u32(rdram, kProbeDone) == kProbeDest) {
        step("cartridge service");
    }
    context_at_controller = mivora::read_u32(rdram, graphics::kCurrentContext);
    step("controller");
}
QUORIX_TEST_FAKE void func_8004E60C(uint8_t*, mivora_context*) { step("next controller read"); }
QUORIX_TEST_FAKE void func_8004ED04(uint8_t*, mivora_context*) { step("button sequences"); }
QUORIX_TEST_FAKE void func_80075100(uint8_t*, mivora_context* ctx) { step("hud " + std::to_string(ctx->f12.fl)); }
QUORIX_TEST_FAKE void func_80074ADC(uint8_t*, mivora_context* ctx) {
    step("rumble " + std::to_string(ctx->r4 & 0xFFFFFFFF) + " " + std::to_string(std::bit_cast<float>(static_cast<uint32_t>(ctx->r5))));
}
QUORIX_TEST_FAKE void func_8008FC1C(uint8_t* rdram, mivora_context*) {
    done_at_sound = mivora::read_u32(rdram, kProbeDone);
    step("sound");
}
QUORIX_TEST_FAKE void func_80099A34(uint8_t*, mivora_context*) {}

// The start-up list walk: calls the nine functions listed in the game's data.
QUORIX_TEST_FAKE void func_8001DE00(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t i = 0; i < 9; i++) {
        call_address(rdram, ctx, mivora::read_u32(rdram, kStartupList + 4 * i));
    }
}

QUORIX_TEST_FAKE void func_80037E60(uint8_t* rdram, mivora_context* ctx) {
    if (mivora::read_u32(rdram, graphics::kCurrentContext) != context_at_controller) {
        step("graphics context switch");
    }
    step("clock " + std::to_string(ctx->r4 & 0xFFFFFFFF) + " " + std::to_string(static_cast<int32_t>(ctx->r5)));
    std::lock_guard lock(seen.mutex);
    seen.retraces.push_back(static_cast<int32_t>(ctx->r5));
}

// The world step: builds a frame and submits it as the real one does.
QUORIX_TEST_FAKE void func_8007F22C(uint8_t* rdram, mivora_context* ctx) {
    const int index = frames.load();
    note("frame");
    step("world " + std::to_string(ctx->r4 & 0xFFFFFFFF));
    if (level_requested) {
        std::lock_guard lock(seen.mutex);
        seen.frames_after_request_before_change++;
    }
    call(rdram, ctx, update_gfx_context);
    call(rdram, ctx, func_80046D58);
    {
        StackFrame frame(rdram, ctx, 0x20);
        frame.stack_out(4, 18);
        frame.stack_out(5, 14);
        frame.stack_out(6, 301);
        frame.stack_out(7, 225);
        call(rdram, ctx, draw_rectangle, {64, 0, 64, 255});
    }
    if (index == slow_frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * 1000 / 60 + 8)); // five retraces
    }
    if (index == level_request_frame) {
        mivora::write_s32(rdram, kLevelRequestWord, 3);
        level_requested = true;
    }
    const uint32_t handled_before_submit = mivora::read_u32(rdram, boot::kScheduler + SchedulerState::kFrameCount);
    call(rdram, ctx, schedule_gfx_task);
    {
        std::lock_guard lock(seen.mutex);
        seen.tasks_submitted++;
        seen.handled_retraces_at_submit.push_back(handled_before_submit);
        // The init task counts too: submitted tasks minus the lists the renderer has finished.
        const int in_flight = seen.tasks_submitted + 1 - dl_finished.load();
        seen.max_in_flight_after_submit = std::max(seen.max_in_flight_after_submit, in_flight);
    }
    call(rdram, ctx, func_80061B90, {0x1000, kProbeDest, 16, kProbeDone});
    frames++;
}

// The level change: clears the request.
QUORIX_TEST_FAKE void func_800954FC(uint8_t* rdram, mivora_context*) {
    {
        std::lock_guard lock(seen.mutex);
        seen.events.emplace_back("level");
        seen.level_change_saw_idle_rcp = dl_finished.load() == seen.tasks_submitted + 1;
    }
    mivora::write_s32(rdram, kLevelRequestWord, -1);
    level_requested = false;
    level_changes++;
}

namespace {

class BootAndPacing : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "quorix-boot-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        image.put_game_u32(kMinimumRetraces, 2);
        image.put_game_f32(kTimeStep, 1.0f / 60.0f);
        image.put_game_u32(kLevelRequestWord, 0xFFFFFFFF);
        image.put_game_u32(kFirstSwapWord, 1);
        const uint32_t startup[9] = {0x80061300, 0x80046B40, 0x80061440, 0x80061440, 0x80061440,
                                     0x80061440, 0x80061440, 0x80061440, 0x80061440};
        for (uint32_t i = 0; i < 9; i++) {
            image.put_game_u32(kStartupList + 4 * i, startup[i]);
        }
    }
    void TearDown() override { fs::remove_all(dir); }

    // Registers the game with the finished image and selects it: in the scenario's own process,
    // whose runtime starts from nothing.
    void boot_image() {
        mivora::register_config_path(dir);
        mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
        mivora::GameEntry entry;
        entry.rom_hash = image.digest();
        entry.internal_name = "QUORIXVANTAGEONHULL";
        entry.game_id = u8"quorix.xbqa.us";
        entry.mod_game_id = "";
        entry.save_type = mivora::SaveType::Eep4k;
        entry.reserved_flag = true;
        entry.entrypoint_address = sign_extend(0x80000400); // where boot places the first MiB of code
        entry.entrypoint = mivora_entrypoint;
        entry.on_init_hook = on_init;
        mivora::register_game(entry);

        configuration.renderer_callbacks.create_render_context = make_renderer;
        configuration.threads_callbacks.get_game_thread_name = thread_name;
        configuration.message_queue_control = {true, true, true, false, false, false, true};

        image.write(dir / "game.z64");
        std::u8string id = u8"quorix.xbqa.us";
        ASSERT_EQ(mivora::select_rom(dir / "game.z64", id), mivora::kRomOk);
    }

    void run_until(const std::function<bool()>& done, std::chrono::seconds timeout = 30s) {
        ASSERT_NO_FATAL_FAILURE(boot_image());
        start_requested = true;
        auto worker = std::async(std::launch::async, [this] { mivora::start(configuration); });
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        const bool finished = done();
        tessaline::quit();
        ASSERT_EQ(worker.wait_for(20s), std::future_status::ready);
        worker.get();
        std::lock_guard lock(seen.mutex);
        ASSERT_TRUE(finished) << "the game did not get that far; frames: " << frames.load() << ", threads "
                              << seen.threads.size() << ", events " << seen.events.size() << ", lists drawn "
                              << dl_finished.load();
    }

    fs::path dir;
    quorix_test::CartridgeImage image;
    mivora::Configuration configuration;
};

TEST_F(BootAndPacing, ThreadsComeUpInPriorityOrderAndTheFirstFrameWaitsForTheInitialisationTask) {
    quorix_test::run_in_own_process([&] {
        first_dl_delay = 300ms; // the first frame would come long before this if the pacer did not wait
        run_until([] { return frames.load() >= 4; });
        std::lock_guard lock(seen.mutex);
        ASSERT_GE(seen.threads.size(), 4u);
        const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 10}, {6, 9}, {4, 15}, {7, 8}};
        for (size_t i = 0; i < 4; i++) {
            EXPECT_EQ(seen.threads[i].id, expected[i].first) << i;
            EXPECT_EQ(seen.threads[i].priority, expected[i].second) << i;
        }
        EXPECT_EQ(seen.threads[1].idle_priority, 10) << "the pacer is created before the idle thread lowers itself";
        EXPECT_EQ(seen.threads[2].idle_priority, 0) << "the pacer first runs once the idle thread is at 0";
        ASSERT_GE(seen.events.size(), 2u);
        EXPECT_EQ(seen.events[0], "dl") << "the initialisation task is drawn before any frame is built";
        EXPECT_EQ(seen.events[1], "frame");
    });
}

TEST_F(BootAndPacing, FramesComeEverySecondRetraceAndASlowFrameReportsThree) {
    quorix_test::run_in_own_process([&] {
        slow_frame = 12;
        run_until([] { return frames.load() >= 24; });
        std::lock_guard lock(seen.mutex);
        ASSERT_GE(seen.retraces.size(), 24u);
        int twos = 0;
        for (size_t i = 0; i < seen.retraces.size(); i++) {
            EXPECT_GE(seen.retraces[i], 2) << "frame " << i;
            EXPECT_LE(seen.retraces[i], 3) << "frame " << i;
            twos += seen.retraces[i] == 2;
        }
        EXPECT_EQ(seen.retraces[slow_frame + 1], 3) << "a frame of five retraces is reported as three";
        // Generous: on a loaded machine some frames of the fast game thread still come late.
        EXPECT_GE(twos, 8) << "a fast game thread runs every second retrace";
    });
}

TEST_F(BootAndPacing, EachFrameRunsItsStepsInOrderWithTheScaledTimeStep) {
    quorix_test::run_in_own_process([&] {
        run_until([] { return frames.load() >= 6; });
        std::lock_guard lock(seen.mutex);
        // Frame 3 onward (the first frame has no cartridge read waiting); its retraces are 2 unless
        // the machine stalled.
        std::vector<size_t> frame_starts;
        for (size_t i = 0; i < seen.steps.size(); i++) {
            if (seen.steps[i] == "sound") {
                frame_starts.push_back(i);
            }
        }
        ASSERT_GE(frame_starts.size(), 4u);
        const size_t first = frame_starts[2];
        ASSERT_GE(seen.steps.size(), first + 10);
        const int32_t retraces = seen.retraces[2];
        const std::string step_text = std::to_string(static_cast<float>(retraces) * (1.0f / 60.0f));
        const std::vector<std::string> expected = {
            "sound",
            "cartridge service",
            "controller",
            "graphics context switch",
            "clock " + std::to_string(0x8009FE10u) + " " + std::to_string(retraces),
            "world " + std::to_string(0x8009F094u),
            "hud " + step_text,
            "rumble " + std::to_string(0x800AB9C8u) + " " + step_text,
            "button sequences",
            "next controller read",
        };
        EXPECT_EQ(std::vector<std::string>(seen.steps.begin() + first, seen.steps.begin() + first + 10), expected);
        EXPECT_EQ(frame_starts[3] - frame_starts[2], 10u) << "ten calls a frame";
    });
}

// The scheduler takes submitted tasks from its command queue only at a retrace, so each frame's
// list reaches the renderer after at least one more retrace has been handled.
TEST_F(BootAndPacing, ASubmittedTaskWaitsForTheNextRetrace) {
    quorix_test::run_in_own_process([&] {
        run_until([] { return dl_finished.load() >= 12; });
        std::lock_guard lock(seen.mutex);
        const auto& submit = seen.handled_retraces_at_submit;
        const auto& draw = seen.handled_retraces_at_draw;
        ASSERT_GE(draw.size(), 12u);
        for (size_t i = 0; i + 1 < draw.size() && i < submit.size(); i++) {
            EXPECT_GT(draw[i + 1], submit[i]) << "frame task " << i; // draw[0] is the initialisation's
        }
    });
}

TEST_F(BootAndPacing, NeverMoreThanTwoGraphicsTasksInFlight) {
    quorix_test::run_in_own_process([&] {
        dl_delay = 70ms; // the renderer is slower than the pacer's retraces
        run_until([] { return frames.load() >= 10; });
        std::lock_guard lock(seen.mutex);
        EXPECT_LE(seen.max_in_flight_after_submit, 2);
        EXPECT_EQ(seen.max_in_flight_after_submit, 2) << "a frame is built while the previous one still draws";
    });
}

TEST_F(BootAndPacing, ALevelRequestWaitsForAnIdleGameThreadAndNoTaskInFlight) {
    quorix_test::run_in_own_process([&] {
        dl_delay = 40ms;
        level_request_frame = 5;
        run_until([] { return level_changes.load() >= 1 && frames.load() >= 9; });
        std::lock_guard lock(seen.mutex);
        EXPECT_TRUE(seen.level_change_saw_idle_rcp) << "every submitted task had finished when the level change ran";
        EXPECT_EQ(seen.frames_after_request_before_change, 0) << "no frame runs while a level change is pending";
        auto level = std::find(seen.events.begin(), seen.events.end(), "level");
        ASSERT_NE(level, seen.events.end());
        EXPECT_NE(std::find(level, seen.events.end(), "frame"), seen.events.end()) << "frames resume afterwards";
    });
}

} // namespace
