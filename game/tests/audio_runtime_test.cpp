// The sound path on the real runtime: the game boots from a synthetic cartridge, its start-up
// runs the sound layer's start-up, and the music library's audio thread runs on its own console
// thread, waking for retraces and waiting for each audio task. The runtime is process-wide:
// every case runs in its own process.
//
// Test-only stand-ins play the subsystems of later issues (the start-up list walk, the world
// step, the level change) as the boot and pacing test does. The audio task's microcode is a
// recorder in the first case; the end-to-end case runs the real microcode on banks, a wave and a
// song on the cartridge and checks every queued buffer against a model written from the
// documented arithmetic (the microcode tests' models of the commands, reused). Each case runs its
// scenario in a child process of its own, so the program passes run whole as well as case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_models.h"
#include "game_test_support.h"
#include "mivora/game_registry.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/rsp.h"
#include "quorix_rsp/asp_main.h"
#include "mivora/runtime.h"
#include "quorix/generated.h"
#include "quorix_game/audio.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_game/music.h"
#include "quorix_game/sound.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/own_process.h"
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

// Whether audio tasks run the real microcode (the end-to-end case) or only get recorded.
std::atomic<bool> run_microcode{false};

// The audio task's microcode: records the task and finishes it, or runs it.
mivora::rsp::microcode_t microcode_for(const OSTask* task) {
    std::lock_guard lock(mutex);
    audio_tasks.push_back({task->type, task->ucode, task->ucode_data, task->data_ptr, task->data_size});
    return run_microcode ? quorixAspMain : finished_task;
}

// Copies of the queued buffers as console halfwords (the buffer is rewritten two frames later).
std::vector<std::vector<int16_t>> queued_samples;

void queue_samples(int16_t* samples, size_t count) {
    std::lock_guard lock(mutex);
    queued.push_back({samples, count});
    std::vector<int16_t> copy(count);
    // Console halfword k of the buffer lives at host halfword k ^ 1.
    for (size_t k = 0; k < count; k++) copy[k] = samples[k ^ 1];
    queued_samples.push_back(std::move(copy));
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

namespace {

// The end-to-end scenario on the game thread: at one world step an effect and a song request,
// every step the sound tick. The synthesizer's sample time is noted at each start (the audio
// thread cannot run inside these calls; the test checks the time did not move).
constexpr int kScenarioStep = 3;
constexpr uint32_t kScenarioWorld = 0x80390000; // a world record with an empty emitter list
std::atomic<bool> scenario{false};
struct ScenarioSeen {
    std::atomic<int64_t> effect_time{-1}, effect_time_after{-1};
    std::atomic<uint32_t> effect_handle{0};
    std::atomic<int64_t> song_time{-1}, song_time_after{-1};
    std::atomic<uint32_t> song_handle{0};
};
ScenarioSeen seen; // written on the game thread

int64_t synth_time(const uint8_t* rdram) {
    return static_cast<int64_t>(mivora::read_u64(rdram, MusicLibrary::kSynthGlobals + SynthDriver::kCurrentTime));
}

void run_scenario_step(uint8_t* rdram, mivora_context* ctx, int step) {
    if (step == kScenarioStep) {
        seen.effect_time = synth_time(rdram);
        seen.effect_handle = call(rdram, ctx, play_sound, {0, 0, 128, 128});
        seen.effect_time_after = synth_time(rdram);
        call(rdram, ctx, func_80091220, {0, static_cast<uint32_t>(-1)});
    }
    const int32_t state = mivora::read_s32(rdram, SongState::kState);
    const int64_t before = synth_time(rdram);
    call(rdram, ctx, func_8009099C, {kScenarioWorld});
    if (state == 2 && mivora::read_s32(rdram, SongState::kState) == 0 && seen.song_time < 0) {
        seen.song_time = before;
        seen.song_time_after = synth_time(rdram);
        seen.song_handle = mivora::read_u32(rdram, SongState::kHandle);
    }
}

} // namespace

// The world step: builds and submits a frame (and plays the scenario's part).
QUORIX_TEST_FAKE void func_8007F22C(uint8_t* rdram, mivora_context* ctx) {
    call(rdram, ctx, update_gfx_context);
    call(rdram, ctx, func_80046D58);
    call(rdram, ctx, schedule_gfx_task);
    const int step = frames++;
    if (scenario) {
        run_scenario_step(rdram, ctx, step);
    }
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
    }
    void TearDown() override { fs::remove_all(dir); }

    // Registers the game with the finished image and selects it.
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

    void run_until(const std::function<bool()>& done, std::chrono::seconds timeout = 30s) {
        boot_image();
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
    // Large enough for sample data at the library's wave-data address (ROM offset 0x9C01A0).
    quorix_test::CartridgeImage image{"QUORIXVANTAGEONHULL", 0xA00000};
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
    quorix_test::run_in_own_process([&] {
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
    });
}

} // namespace

// ---- end to end: banks, song and effect through sequencer, synthesizer and microcode ----
namespace {

using audio_test::bus_mix;
using audio_test::Codebook;
using audio_test::Frame;
using audio_test::ModelDecoder;
using audio_test::ModelEnvelope;
using audio_test::Taps;

// Where the scenario's data lies.
constexpr uint32_t kSongRom = 0x122000, kSongEnd = 0x122100;
constexpr uint32_t kWaveDataRom = 0x9C01A0; // the library's wave-data address 0xB09C01A0
constexpr uint32_t kWaveFrames = 400;       // 6,400 samples: the wave ends inside a sub-frame
constexpr uint32_t kTaskData = MusicLibrary::kAudioMicrocodeData;
constexpr uint32_t kPanGain = 0x80019CA0;
constexpr int kFramesCompared = 30;
constexpr uint32_t kFrameSamples = 552, kSubFrame = 184;

// Command bytes of the scenario's song command table.
enum : uint8_t { kStop = 0x80, kEnvelope = 0x81, kTempo = 0x82, kLoop = 0x83, kNext = 0x84, kVelocity = 0x85 };
constexpr uint8_t kNote = 60;       // with base note 244 (-60 from 48) the pitch is 0 semitones
constexpr uint8_t kSongLength = 12, kEffectLength = 120, kSongTempo = 150, kLoopCount = 2;
// The envelope: level 127 from the first step to the release.
constexpr uint8_t kFlatEnvelope[7] = {1, 127, 1, 127, 255, 127, 15};

// Game-data constants the path reads, with values that make the arithmetic plain.
constexpr double kTimeDivisor = 1e6, kTimeRoundNoRound = 0.5, kTimeRound = 0.0;
constexpr double kRampK[4] = {1.0, 8.0, 65536.0, 32768.0};

int16_t pan_gain(int i) { return static_cast<int16_t>((127 - i) * 258); }

void put_game_f64(quorix_test::CartridgeImage& image, uint32_t addr, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    image.put_game_u32(addr, static_cast<uint32_t>(bits >> 32)).put_game_u32(addr + 4, static_cast<uint32_t>(bits));
}

// ---- the model, from the documented arithmetic ----

int32_t trunc32(double v) { return static_cast<int32_t>(std::trunc(v)); }

// Time to samples of the synthesizer (microseconds at 22,500 Hz).
int32_t time_to_samples(int32_t micros, double divisor, double addend) {
    const float product = static_cast<float>(micros) * 22500.0f;
    return trunc32(static_cast<float>(static_cast<double>(product) / divisor + addend));
}

// The ramp step: integer and 16-bit fraction per 8 samples.
int16_t ramp_rate(double vol, double target, int32_t count, uint16_t& fraction) {
    if (count == 0) {
        fraction = target >= vol ? 0xFFFF : 0;
        return target >= vol ? 0x7FFF : 0;
    }
    if (target < kRampK[0]) target = kRampK[0];
    const double inv = kRampK[0] / count;
    if (vol <= 0) vol = kRampK[0];
    const double a = (target - vol) * inv * kRampK[1];
    const int32_t s = trunc32(a);
    double f = a - static_cast<int16_t>(s) + kRampK[0];
    const int32_t i = trunc32(f);
    f = (f - static_cast<int16_t>(i)) * kRampK[2];
    fraction = static_cast<uint16_t>(f >= kRampK[3] ? trunc32(f - kRampK[3]) : trunc32(f));
    return static_cast<int16_t>(s - 1 + i);
}

int16_t running_volume(int16_t vol, int32_t elapsed, int16_t step, uint16_t fraction) {
    const int32_t n = elapsed >> 3;
    return n == 0 ? vol : static_cast<int16_t>(vol + n * step + ((n * fraction) >> 16));
}

struct Event {
    int64_t due;
    int16_t kind;
    int32_t data, data2;
};
enum : int16_t { kSetPitch = 7, kSetVolume = 11, kSetPan = 12, kStart = 14, kStopVoice = 15, kSetMix = 16 };

// One physical voice: the envelope mixer's fields, the resampler's and decoder's positions and
// the microcode's envelope state.
struct ModelVoice {
    std::deque<Event> queue;
    bool playing = false, recalc = true, res_first = true;
    int16_t volume = 1, pan = 0, cur_l = 1, cur_r = 1, dry = 0, wet = 0;
    int16_t step_l = 1, step_r = 0;
    uint16_t frac_l = 0, frac_r = 0;
    int32_t elapsed = 0, ramp = 0;
    size_t pos = 0;
    std::array<int16_t, 4> history{};
    uint32_t phase = 0;
    ModelEnvelope env{};
};

struct Model {
    const std::vector<int16_t>& wave; // decoded samples of the whole wave
    const Taps& taps;
    audio_test::TaskConstants constants;

    int16_t wave_at(size_t i) const { return i < wave.size() ? wave[i] : 0; }

    void pull(ModelVoice& v, int32_t count, std::array<std::vector<int16_t>, 4>& buses) const {
        if (count == 0 || !v.playing) return;
        // Decode 184 samples (pitch 1.0) and resample them at 0x8000.
        std::vector<int16_t> run(v.history.begin(), v.history.end());
        if (v.res_first) {
            run.assign(4, 0);
            v.phase = 0;
        }
        for (uint32_t j = 0; j < kSubFrame; j++) run.push_back(wave_at(v.pos + j));
        v.pos += kSubFrame;
        const auto r = audio_test::model_resample(run, v.phase, 0x8000, taps);
        v.history = r.history;
        v.phase = r.phase;
        v.res_first = false;
        if (v.recalc) {
            v.recalc = false;
            const auto target_l = static_cast<int16_t>((pan_gain(v.pan) * v.volume) >> 15);
            v.step_l = ramp_rate(v.cur_l, target_l, v.ramp, v.frac_l);
            const auto target_r = static_cast<int16_t>((pan_gain(127 - v.pan) * v.volume) >> 15);
            v.step_r = ramp_rate(v.cur_r, target_r, v.ramp, v.frac_r);
            v.env.left.target = target_l;
            v.env.left.step = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(v.step_l)) << 16 | v.frac_l);
            v.env.right.target = target_r;
            v.env.right.step = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(v.step_r)) << 16 | v.frac_r);
            v.env.dry = v.dry;
            v.env.wet = v.wet;
            v.env.k = constants.bus_factor();
            std::array<uint16_t, 8> f{};
            std::array<int16_t, 8> u{};
            for (int i = 0; i < 8; i++) {
                f[i] = constants.envelope_f[i];
                u[i] = constants.lane_b[i];
            }
            v.env.left.start(v.cur_l, f, u);
            v.env.right.start(v.cur_r, f, u);
            v.env.mix(r.out, buses, true);
        } else {
            v.env.mix(r.out, buses, false);
        }
        v.elapsed += kSubFrame;
    }

    // The envelope mixer of one voice for the sub-frame at `time`.
    void envmixer(ModelVoice& v, int64_t time, std::array<std::vector<int16_t>, 4>& buses) const {
        int32_t left = kSubFrame;
        int64_t last = time;
        while (!v.queue.empty()) {
            const Event e = v.queue.front();
            const int64_t at = ((e.due + 92) / 184) * 184;
            const auto samples = static_cast<int32_t>(at - last);
            if (samples > left) break;
            switch (e.kind) {
            case kStart:
                v.pos = 0; // the wave set: its first sample
                v.playing = true;
                break;
            case kStopVoice:
                pull(v, samples, buses);
                v.recalc = true;
                v.playing = false;
                v.volume = 1;
                v.phase = 0;
                v.res_first = true;
                v.pos = 0;
                break;
            case kSetPitch: pull(v, samples, buses); break; // the ratio stays 1.0
            default: {
                pull(v, samples, buses);
                if (samples == 0 || v.elapsed >= v.ramp) {
                    v.cur_l = static_cast<int16_t>((pan_gain(v.pan) * v.volume) >> 15);
                    v.cur_r = static_cast<int16_t>((pan_gain(127 - v.pan) * v.volume) >> 15);
                    v.elapsed = v.ramp;
                } else {
                    v.cur_l = running_volume(v.cur_l, v.elapsed, v.step_l, v.frac_l);
                    v.cur_r = running_volume(v.cur_r, v.elapsed, v.step_r, v.frac_r);
                }
                if (v.cur_l == 0) v.cur_l = 1;
                if (v.cur_r == 0) v.cur_r = 1;
                if (e.kind == kSetPan) {
                    v.pan = static_cast<int16_t>(e.data);
                } else if (e.kind == kSetVolume) {
                    v.elapsed = 0;
                    const auto d = static_cast<int16_t>(e.data);
                    v.volume = static_cast<int16_t>((d * d) >> 15);
                    v.ramp = ((e.data2 + 92) / 184) * 184;
                } else {
                    v.dry = pan_gain(e.data);
                    v.wet = pan_gain(127 - e.data);
                }
                v.recalc = true;
                break;
            }
            }
            left -= samples;
            v.queue.pop_front();
            last = at;
        }
        pull(v, left, buses);
        if (v.ramp < v.elapsed) v.elapsed = v.ramp;
    }
};

// The scenario's song track on the sequencer, from the documented update rules: the first
// read runs the envelope, tempo, velocity and loop commands and starts the note; a note that
// follows a sounding one fades the voice out and starts one update later; the end of the loop
// reaches the stop command, which fades and stops the voice.
struct SongTrackModel {
    int32_t volume, ramp;
    int32_t time = 0, next_event = 0, step = 409;
    int loops_left = -1; // -1: nothing read yet
    bool active = false, pending = false, ended = false, mix_sent = false, pan_sent = false, pitch_sent = false;
    int32_t last_volume = 0xFFFF;

    void start_note(std::vector<Event>& out, int64_t due) {
        next_event += 256 * kSongLength;
        if (active && last_volume != 0) {
            out.push_back({due, kSetVolume, 0, ramp});
            last_volume = 0;
            pending = true;
        } else {
            if (active) out.push_back({due, kStopVoice, 0, 0});
            active = true;
            out.push_back({due, kStart, 0, 0});
        }
        if (!mix_sent) {
            mix_sent = true;
            out.push_back({due, kSetMix, 0, 0});
        }
    }

    void update(std::vector<Event>& out, int64_t due) {
        if (ended) return;
        if (pending) {
            if (active) out.push_back({due, kStopVoice, 0, 0});
            active = true;
            out.push_back({due, kStart, 0, 0});
            pending = false;
        }
        time += step;
        while (next_event < time) {
            if (loops_left < 0) {
                step = ((kSongTempo * 0x6000) / 120) / 60; // the tempo command, for the next updates
                loops_left = kLoopCount;
                start_note(out, due);
            } else if (--loops_left != 0) {
                start_note(out, due);
            } else {
                if (active) {
                    out.push_back({due, kSetVolume, 0, ramp});
                    out.push_back({due, kStopVoice, 0, 0});
                }
                active = false;
                ended = true;
                return;
            }
        }
        if (active && !pending) {
            if (!pitch_sent) {
                pitch_sent = true;
                out.push_back({due, kSetPitch, 0, 0});
            }
            if (volume != last_volume) {
                last_volume = volume;
                out.push_back({due, kSetVolume, volume, ramp});
            }
            if (!pan_sent) {
                pan_sent = true;
                out.push_back({due, kSetPan, 64, 0});
            }
        }
    }
};

} // namespace

namespace {

// Plants everything the end-to-end case needs beyond the common set-up: the task data, the
// constants of the synthesizer and sequencer, the command table, the banks, the wave and the song.
struct Scenario {
    std::vector<Frame> frames;
    Codebook book{};
    Taps taps{};
    audio_test::TaskConstants constants;

    void plant(quorix_test::CartridgeImage& image) {
        std::mt19937 random(2027);
        // Task data: routine table, constant vectors and resampler taps as dmem holds them.
        std::memset(dmem, 0, sizeof(dmem));
        audio_test::plant_routine_table();
        constants.plant();
        std::uniform_int_distribution<int32_t> tap(-0x6000, 0x6000);
        for (uint32_t e = 0; e < 64; e++)
            for (uint32_t k = 0; k < 4; k++) {
                taps[e][k] = static_cast<int16_t>(tap(random));
                audio_test::dm_set_s16(0x0B0 + 8 * e + 2 * k, taps[e][k]);
            }
        std::vector<uint8_t> task(0x2B0);
        for (uint32_t a = 0; a < task.size(); a++) task[a] = audio_test::dm_u8(a);
        image.put_bytes(kTaskData - 0x7FFFF400u, task);

        // Synthesizer and sequencer constants.
        put_game_f64(image, 0x80000B70, kTimeDivisor);
        put_game_f64(image, 0x80000B78, kTimeRoundNoRound);
        put_game_f64(image, 0x80000B80, kTimeDivisor);
        put_game_f64(image, 0x80000B88, kTimeRound);
        for (uint32_t i = 0; i < 4; i++) put_game_f64(image, 0x80000C08 + 8 * i, kRampK[i]);
        put_game_f64(image, 0x80000DC0, 1.99996);
        put_game_f64(image, 0x80000558, 1.99996);
        put_game_f64(image, 0x80000550, 1.0 / 12.0);
        image.put_game_f32(0x80000570, 1.0f);
        put_game_f64(image, 0x80000510, 1.0);
        put_game_f64(image, 0x800005E8, 100.0);
        image.put_game_f32(0x800005F4, 10000.0f).put_game_f32(0x800005F8, 1.0f);
        for (uint32_t i = 0; i < 128; i++) {
            image.put_u16(kPanGain + 2 * i - 0x7FFFF400u, static_cast<uint16_t>(pan_gain(static_cast<int>(i))));
        }
        const std::pair<uint8_t, uint32_t> commands[] = {{kStop, 0x800046F0},  {kEnvelope, 0x8000476C}, {kTempo, 0x80004888},
                                                         {kLoop, 0x80004BD0},  {kNext, 0x80004C7C},     {kVelocity, 0x80004D6C}};
        for (auto [byte, routine] : commands) image.put_game_u32(MusicLibrary::kCommandTable + 4 * (byte & 0x7F), routine);

        // The wave: frames of both predictors and moderate scales, and its codebook.
        for (uint32_t f = 0; f < kWaveFrames; f++) {
            Frame frame{};
            frame[0] = static_cast<uint8_t>(((f % 12) << 4) | (f % 2));
            for (int b = 1; b < 9; b++) frame[b] = static_cast<uint8_t>(random());
            frames.push_back(frame);
            image.put_bytes(kWaveDataRom + 9 * f, frame);
        }
        std::uniform_int_distribution<int32_t> coefficient(-0x800, 0x900);
        for (int p = 0; p < 2; p++)
            for (int k = 0; k < 16; k++) book[p][k] = static_cast<int16_t>(coefficient(random));

        // Pointer bank: one ADPCM wave without a loop, base note 244 (-60 from 48).
        quorix_test::BigEndianRecord ptr(0x100);
        ptr.put_u32(PtrBank::kWaveCount, 1).put_u32(PtrBank::kBaseNotes, 0x40).put_u32(PtrBank::kPitches, 0x44);
        ptr.put_u32(PtrBank::kWaves, 0x48).put_u8(0x40, 244).put_u32(0x44, 0).put_u32(0x48, 0x50);
        ptr.put_u32(0x50 + WaveRecord::kData, 0).put_u32(0x50 + WaveRecord::kLength, 9 * kWaveFrames);
        ptr.put_u8(0x50 + WaveRecord::kType, 0).put_u32(0x50 + WaveRecord::kBook, 0x70);
        ptr.put_u32(0x70, 2).put_u32(0x74, 2);
        for (uint32_t p = 0; p < 2; p++)
            for (uint32_t k = 0; k < 16; k++) ptr.put_u16(0x78 + 32 * p + 2 * k, static_cast<uint16_t>(book[p][k]));
        image.put_bytes(kPointerBankRom, ptr.bytes());

        // Effect bank: effect 0 plays the note for 120 ticks, then stops.
        quorix_test::BigEndianRecord fx(0x40);
        fx.put_u32(0x00, 1).put_u32(0x04, 1).put_u32(0x08, 1).put_u32(0x14, 0x20).put_u32(0x18, 0x28).put_u32(0x1C, 10);
        fx.put_u16(0x20, 0);
        std::vector<uint8_t> effect_stream = {kEnvelope};
        effect_stream.insert(effect_stream.end(), std::begin(kFlatEnvelope), std::end(kFlatEnvelope));
        effect_stream.insert(effect_stream.end(), {kNote, kEffectLength, kStop});
        fx.put_bytes(0x28, effect_stream);
        image.put_bytes(kEffectBankRom, fx.bytes());

        // Song 0: one track with tempo, a loop of two notes and the stop; the master track stops.
        quorix_test::BigEndianRecord song(0x100);
        song.put_u32(0x04, 1).put_u32(0x08, 1).put_u32(0x0C, 0x30).put_u32(0x10, 0x34).put_u32(0x14, 0x38);
        song.put_u32(0x18, 0x3C).put_u32(0x1C, 0x44).put_u32(0x20, 0x4C).put_u32(0x24, 0x50).put_u32(0x28, 0);
        song.put_u32(0x30, 0x58).put_u32(0x34, 0).put_u32(0x38, 0).put_u16(0x4C, 0).put_u8(0x50, kStop);
        std::vector<uint8_t> track = {kEnvelope};
        track.insert(track.end(), std::begin(kFlatEnvelope), std::end(kFlatEnvelope));
        track.insert(track.end(), {kTempo, kSongTempo, kVelocity, 127, kLoop, kLoopCount, kNote, kSongLength, kNext, kStop});
        song.put_bytes(0x58, track);
        image.put_bytes(kSongRom, song.bytes());
        image.put_game_u32(SoundLayer::kRomRanges + 12, kPointerBankRom + 0x100);
        image.put_game_u32(SoundLayer::kRomRanges + 16, kSongRom).put_game_u32(SoundLayer::kRomRanges + 20, kSongEnd);
    }

    // The decoded wave (without the decoder's 16 starting samples).
    std::vector<int16_t> decoded() const {
        const auto all = ModelDecoder{constants.k1(), constants.k3(), book}.decode({}, frames);
        return std::vector<int16_t>(all.begin() + 16, all.end());
    }
};

} // namespace

// The whole path on the real runtime: the game's start-up starts the library, the game thread
// plays an effect and asks for a song, the sequencer drives two voices, the synthesizer builds
// each frame's command list and the microcode renders it. Every buffer queued on the audio
// interface over 30 frames equals, sample for sample, the model of decode, resample, envelope,
// mix and interleave with the events the documented sequencer rules give.
TEST_F(AudioOnTheRuntime, QueuedBuffersEqualTheModelOfEffectAndSong) {
    quorix_test::run_in_own_process([&] {
        Scenario data;
        data.plant(image);
        run_microcode = true;
        scenario = true;

        const auto distinct = [] {
            std::vector<size_t> out;
            for (size_t i = 0; i < queued.size(); i++) {
                if (i == 0 || queued[i].samples != queued[i - 1].samples) out.push_back(i);
            }
            return out;
        };
        // The frames compared start two frames before the one in which the effect starts (the game
        // thread's pace against the audio thread's varies with the machine's load).
        const auto first_compared = [] { return std::max<int64_t>(0, seen.effect_time.load() / kFrameSamples - 2); };
        run_until([&] {
            std::lock_guard lock(mutex);
            return seen.song_time >= 0 && static_cast<int64_t>(distinct().size()) >= first_compared() + kFramesCompared;
        }, 60s);
        std::lock_guard lock(mutex);
        const int64_t window = first_compared();

        ASSERT_NE(seen.effect_handle.load(), 0u) << "play_sound started the effect";
        ASSERT_NE(seen.song_handle.load(), 0u) << "the song request started the song";
        ASSERT_EQ(seen.effect_time.load(), seen.effect_time_after.load());
        ASSERT_EQ(seen.song_time.load(), seen.song_time_after.load());
        ASSERT_GE(seen.effect_time.load(), 0);

        // The sequencer: one update per frame period of 16,666 microseconds.
        const int32_t period = time_to_samples(16666, kTimeDivisor, kTimeRoundNoRound);
        const int32_t ramp = time_to_samples(16666, kTimeDivisor, kTimeRound) & ~15;
        ASSERT_EQ(period, 375);
        const auto first_update = [&](int64_t time) { return (time + period - 1) / period; };
        const int64_t effect_update = first_update(seen.effect_time.load()), song_update = first_update(seen.song_time.load());
        SCOPED_TRACE(testing::Message() << "effect from update " << effect_update << ", song from update " << song_update);
        ASSERT_LT(song_update * period, (window + kFramesCompared - 8) * kFrameSamples) << "the song starts in time to end";

        const int32_t effect_volume = [] {
            int64_t v = (static_cast<int64_t>(128) * (127 * 127 * 127)) >> 13;
            return static_cast<int32_t>((0x7FFF * std::min<int64_t>(v, 0x7FFF)) >> 15);
        }();
        const int32_t song_volume = [] {
            int64_t v = (static_cast<int64_t>(128) * (127 * 127 * 127)) >> 13;
            v = std::min<int64_t>((v * 128) >> 7, 0x7FFF);
            return static_cast<int32_t>((0x5FFF * v) >> 15);
        }();
        SongTrackModel track{song_volume, ramp};

        const std::vector<int16_t> wave = data.decoded();
        const Model model{wave, data.taps, data.constants};
        // The effect's channel 4 drives synthesizer voice 0 and the song's channel 5 voice 1; the
        // library bound them to the last and second-to-last physical voices, and the aux bus pulls
        // physical voices in order, so the song's voice is mixed first.
        ModelVoice effect, song;
        std::vector<std::vector<int16_t>> expected;
        int64_t k = 0;
        for (int64_t f = 0; f < window + kFramesCompared; f++) {
            const int64_t frame_start = f * kFrameSamples;
            for (; k * period < frame_start + kFrameSamples; k++) {
                const int64_t due = (k * period) & ~int64_t{15};
                if (k == effect_update) {
                    for (const Event& e : {Event{due, kStart, 0, 0}, Event{due, kSetMix, 0, 0}, Event{due, kSetPitch, 0, 0},
                                           Event{due, kSetVolume, effect_volume, ramp}, Event{due, kSetPan, 64, 0}}) {
                        effect.queue.push_back(e);
                    }
                }
                if (k >= song_update) {
                    std::vector<Event> events;
                    track.update(events, due);
                    song.queue.insert(song.queue.end(), events.begin(), events.end());
                }
            }
            std::vector<int16_t> out;
            for (uint32_t sub = 0; sub < 3; sub++) {
                std::array<std::vector<int16_t>, 4> buses;
                for (auto& b : buses) b.assign(kSubFrame, 0);
                const int64_t time = frame_start + kSubFrame * sub;
                model.envmixer(song, time, buses);
                model.envmixer(effect, time, buses);
                for (uint32_t j = 0; j < kSubFrame; j++) {
                    ASSERT_EQ(buses[2][j], 0) << "nothing goes to the effect";
                    ASSERT_EQ(buses[3][j], 0) << "nothing goes to the effect";
                    out.push_back(bus_mix(buses[0][j], data.constants.bus_factor(), buses[2][j], 0x7FFF));
                    out.push_back(bus_mix(buses[1][j], data.constants.bus_factor(), buses[3][j], 0x7FFF));
                }
            }
            expected.push_back(std::move(out));
        }
        EXPECT_TRUE(track.ended) << "the song reached its stop within the frames compared";

        const std::vector<size_t> buffers = distinct();
        ASSERT_GE(static_cast<int64_t>(buffers.size()), window + kFramesCompared);
        int sounding = 0;
        for (int64_t f = window; f < window + kFramesCompared; f++) {
            const std::vector<int16_t>& got = queued_samples[buffers[static_cast<size_t>(f)]];
            ASSERT_EQ(got.size(), 2u * kFrameSamples) << "frame " << f;
            for (size_t j = 0; j < got.size(); j++) {
                ASSERT_EQ(got[j], expected[static_cast<size_t>(f)][j]) << "frame " << f << (j % 2 == 0 ? " left " : " right ") << j / 2;
            }
            sounding += std::any_of(got.begin(), got.end(), [](int16_t v) { return v != 0; }) ? 1 : 0;
        }
        EXPECT_GE(sounding, 12) << "the frames compared are mostly sound, not silence";
    });
}
