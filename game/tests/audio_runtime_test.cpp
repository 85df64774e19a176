// The sound path on the real runtime: the game boots from a synthetic cartridge, its start-up
// runs the sound layer's start-up, and the music library's audio thread runs on its own console
// thread, waking for retraces and waiting for each audio task. The runtime is process-wide:
// every case runs in its own process.
//
// Test-only stand-ins play the subsystems of later issues (the start-up list walk, the world
// step, the level change) as the boot and pacing test does; the audio task's microcode is a
// recorder here.
#include <algorithm>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
#include "mivora/rsp.h"
#include "mivora/runtime.h"
#include "quorix/generated.h"
#include "quorix_game/audio.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_game/music.h"
#include "quorix_game/sound.h"
#include "quorix_test/cartridge.h"
#include "tessaline/renderer_context.h"
#include "tessaline/rsp.h"
#include "tessaline/runtime_state.h"
#include "tessaline/ultra.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quorix::game;

namespace {

namespace L = MusicLibrary;

constexpr uint32_t kStartupList = 0x8009F070;
constexpr uint32_t kMinimumRetraces = 0x80017DE0;
constexpr uint32_t kTimeStep = 0x80000500;
constexpr uint32_t kFirstSwapWord = 0x8001879C;
// Game data of the synthesizer's set-up: the effect table and the initial effect definition.
constexpr uint32_t kEffectCount = 0x80019860, kEffectTable = 0x80019864, kInitialDefinition = 0x800196D8;
constexpr uint32_t kDefinition = 0x80019A00;
// The game's scheduler-hook table: the library's own three hooks.
constexpr uint32_t kHooksTable = 0x80019870;
constexpr uint32_t kInstallHook = 0x8000CCAC, kWaitFrameHook = 0x8000CD14, kDoTaskHook = 0x8000CD7C;
// Where the banks lie on the cartridge (ROM offsets).
constexpr uint32_t kEffectBankRom = 0x120000, kPointerBankRom = 0x121000, kBanksEnd = 0x121100;

struct ThreadSeen {
    int32_t id, priority;
};
struct AudioTaskSeen {
    uint32_t type, ucode, ucode_data, data_ptr, data_size;
};
struct Queued {
    const int16_t* samples;
    size_t count;
};

// Written on runtime threads.
std::mutex mutex;
std::vector<ThreadSeen> threads;
std::vector<AudioTaskSeen> audio_tasks;
std::vector<Queued> queued;
std::atomic<int> frames{0};
std::atomic<bool> start_requested{false};
std::atomic<bool> sound_started{false};
std::atomic<uint8_t*> ram_base{nullptr};

std::string thread_name(const OSThread_t* t) {
    if (t->id == boot::kIdleId) {
        ram_base = reinterpret_cast<uint8_t*>(const_cast<OSThread_t*>(t)) - mivora::ram_offset(boot::kIdleThread);
    }
    std::lock_guard lock(mutex);
    threads.push_back({t->id, t->priority});
    return "Quorix-" + std::to_string(t->id);
}

class Renderer : public tessaline::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const tessaline::renderer::GraphicsConfig&, const tessaline::renderer::GraphicsConfig&) override {
        return false;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask*, uint8_t*) override {}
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
    return std::make_unique<Renderer>();
}

void on_init(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t a = 0x800AF860; a < 0x800C00A0; a += 4) {
        mivora::write_u32(rdram, a, 0);
    }
    ctx->r29 = sign_extend(0x803FFFF0);
}

int finished_task(uint8_t*, uint32_t) { return mivora::rsp::kExitReasonTaskDone; }

// The audio task's microcode: records the task and finishes it.
mivora::rsp::microcode_t microcode_for(const OSTask* task) {
    std::lock_guard lock(mutex);
    audio_tasks.push_back({task->type, task->ucode, task->ucode_data, task->data_ptr, task->data_size});
    return finished_task;
}

void queue_samples(int16_t* samples, size_t count) {
    std::lock_guard lock(mutex);
    queued.push_back({samples, count});
}
uint32_t frames_remaining() { return 0; }

} // namespace

// ---- test-only stand-ins for the subsystems of later issues ----
QUORIX_TEST_FAKE void quorix_presentation_frame_begin(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_presentation_task_submitted(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80041908(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800638EC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void read_controller_noblock(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8004E60C(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8004ED04(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80075100(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80074ADC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80037E60(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800954FC(uint8_t*, mivora_context*) {}

// The start-up list walk: the nine listed functions, then the sound layer's start-up.
QUORIX_TEST_FAKE void func_8001DE00(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t i = 0; i < 9; i++) {
        call_address(rdram, ctx, mivora::read_u32(rdram, kStartupList + 4 * i));
    }
    call(rdram, ctx, func_8008FA88);
    sound_started = true;
}

// The world step: builds and submits a frame.
QUORIX_TEST_FAKE void func_8007F22C(uint8_t* rdram, mivora_context* ctx) {
    call(rdram, ctx, update_gfx_context);
    call(rdram, ctx, func_80046D58);
    call(rdram, ctx, schedule_gfx_task);
    frames++;
}

namespace {

void plant_definition(quorix_test::CartridgeImage& image, uint32_t at, uint32_t length, uint32_t tap_out) {
    const uint32_t words[] = {1, length, 0, tap_out, 0x1000, 0x1000, 0x2000, 0, 0, 0};
    for (uint32_t i = 0; i < 10; i++) image.put_game_u32(at + 4 * i, words[i]);
}

class AudioOnTheRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "quorix-audio-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        image.put_game_u32(kMinimumRetraces, 2);
        image.put_game_f32(kTimeStep, 1.0f / 60.0f);
        image.put_game_u32(kLevelRequestWord, 0xFFFFFFFF);
        image.put_game_u32(kFirstSwapWord, 1);
        const uint32_t startup[9] = {0x80061300, 0x80046B40, 0x80061440, 0x80061440, 0x80061440,
                                     0x80061440, 0x80061440, 0x80061440, 0x80061440};
        for (uint32_t i = 0; i < 9; i++) image.put_game_u32(kStartupList + 4 * i, startup[i]);
        // The audio data: the effect table, the scheduler hooks, the bank ranges (empty banks).
        plant_definition(image, kDefinition, 2000, 400);
        plant_definition(image, kInitialDefinition, 1000, 300);
        image.put_game_u32(kEffectTable, kDefinition).put_game_u32(kEffectTable + 4, 0).put_game_u32(kEffectCount, 1);
        image.put_game_u32(kHooksTable, kInstallHook).put_game_u32(kHooksTable + 4, kWaitFrameHook);
        image.put_game_u32(kHooksTable + 8, kDoTaskHook).put_game_u32(L::kSchedulerHooks, kHooksTable);
        image.put_game_u32(SoundLayer::kRomRanges, kEffectBankRom).put_game_u32(SoundLayer::kRomRanges + 4, kPointerBankRom);
        image.put_game_u32(SoundLayer::kRomRanges + 8, kPointerBankRom).put_game_u32(SoundLayer::kRomRanges + 12, kBanksEnd);

        mivora::register_config_path(dir);
        mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
        mivora::GameEntry entry;
        entry.rom_hash = image.digest();
        entry.internal_name = "QUORIXVANTAGEONHULL";
        entry.game_id = u8"quorix.xbqa.us";
        entry.mod_game_id = "";
        entry.save_type = mivora::SaveType::Eep4k;
        entry.reserved_flag = true;
        entry.entrypoint_address = sign_extend(0x80000400);
        entry.entrypoint = mivora_entrypoint;
        entry.on_init_hook = on_init;
        mivora::register_game(entry);

        configuration.renderer_callbacks.create_render_context = make_renderer;
        configuration.threads_callbacks.get_game_thread_name = thread_name;
        configuration.message_queue_control = {true, true, true, false, false, false, true};
        configuration.rsp_callbacks.get_rsp_microcode = microcode_for;
        configuration.audio_callbacks.queue_samples = queue_samples;
        configuration.audio_callbacks.get_frames_remaining = frames_remaining;

        image.write(dir / "game.z64");
        std::u8string id = u8"quorix.xbqa.us";
        ASSERT_EQ(mivora::select_rom(dir / "game.z64", id), mivora::kRomOk);
    }
    void TearDown() override { fs::remove_all(dir); }

    void run_until(const std::function<bool()>& done, std::chrono::seconds timeout = 30s) {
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
        ASSERT_TRUE(finished) << "the game did not get that far; frames " << frames.load() << ", sound started "
                              << sound_started.load() << ", audio tasks " << audio_tasks.size() << ", buffers queued "
                              << queued.size();
    }

    fs::path dir;
    quorix_test::CartridgeImage image{"QUORIXVANTAGEONHULL", 0x200000};
    mivora::Configuration configuration;
};

// The library's words after start-up, read while the runtime runs (its memory goes with it).
struct LibraryWords {
    int32_t channel_count = 0;
    uint32_t voices = 0, channels = 0, scales = 0, list = 0, table = 0, stack = 0, heap_start = 0, audio_memory = 0;
    uint32_t buffers[3] = {};
    std::vector<const uint8_t*> buffer_hosts;
};
LibraryWords read_library(const uint8_t* rdram) {
    LibraryWords w;
    w.channel_count = mivora::read_s32(rdram, L::kChannelCount);
    w.voices = mivora::read_u32(rdram, L::kVoices);
    w.channels = mivora::read_u32(rdram, L::kChannels);
    w.scales = mivora::read_u32(rdram, L::kSampleVolumeTable);
    w.list = mivora::read_u32(rdram, L::kCommandList);
    w.table = mivora::read_u32(rdram, L::kOutputBuffers);
    w.stack = mivora::read_u32(rdram, L::kAudioThreadStack);
    w.heap_start = mivora::read_u32(rdram, AudioHeap::kMusicHeap + AudioHeap::kStart);
    w.audio_memory = mivora::read_u32(rdram, memory_map::kAudioHeapWord);
    for (uint32_t i = 0; i < 3; i++) {
        w.buffers[i] = mivora::read_u32(rdram, w.table + 8 * i);
        w.buffer_hosts.push_back(rdram + mivora::ram_offset(w.buffers[i]));
    }
    return w;
}

TEST_F(AudioOnTheRuntime, TheAudioThreadQueuesEachFramesBufferOneFrameLaterInTurn) {
    LibraryWords w;
    run_until([&w] {
        std::lock_guard lock(mutex);
        if (queued.size() < 8) return false;
        w = read_library(ram_base.load());
        return true;
    });
    std::lock_guard lock(mutex);

    // The library's thread: id 3 at priority 12, created once.
    int audio_threads = 0;
    for (const ThreadSeen& t : threads) {
        if (t.id == L::kAudioThreadId) {
            audio_threads++;
            EXPECT_EQ(t.priority, 12);
        }
    }
    EXPECT_EQ(audio_threads, 1);

    // The library's memory with the game's configuration, in the block the memory set-up reserved.
    EXPECT_EQ(w.heap_start, w.audio_memory);
    EXPECT_EQ(w.channel_count, 52);
    EXPECT_EQ(w.channels - w.voices, 48u * 28);
    EXPECT_EQ(w.scales - w.channels, 52u * 304);
    EXPECT_EQ(w.table - w.list, 32768u);
    EXPECT_EQ(w.stack, w.buffers[2] + 552 * 4);
    const uint32_t list = w.list;

    // Every audio task: type 2, the library's microcode and data, the command list.
    ASSERT_FALSE(audio_tasks.empty());
    for (const AudioTaskSeen& t : audio_tasks) {
        EXPECT_EQ(t.type, 2u);
        EXPECT_EQ(t.ucode, L::kAudioMicrocode);
        EXPECT_EQ(t.ucode_data, L::kAudioMicrocodeData);
        EXPECT_EQ(t.data_ptr, list);
        EXPECT_GT(t.data_size, 0u);
        EXPECT_EQ(t.data_size % 8, 0u);
    }

    // Buffers of 552 stereo samples, queued in turn: each is the one after the last of three. On a
    // busy machine the first frame can find no samples due and synthesise nothing, which leaves
    // buffer 0 unqueued and starts the turn at buffer 1, so the turn starts where the first is.
    const auto first = std::find(std::begin(w.buffer_hosts), std::end(w.buffer_hosts),
                                 reinterpret_cast<const uint8_t*>(queued[0].samples));
    ASSERT_NE(first, std::end(w.buffer_hosts)) << "the first queued buffer is one of the three";
    const size_t start = static_cast<size_t>(first - std::begin(w.buffer_hosts));
    for (size_t i = 0; i < queued.size(); i++) {
        EXPECT_EQ(queued[i].count, 552u * 2) << i;
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(queued[i].samples), w.buffer_hosts[(start + i) % 3]) << i;
    }
    EXPECT_GE(audio_tasks.size(), queued.size()) << "each queued buffer was synthesised by a task before";
}

} // namespace
