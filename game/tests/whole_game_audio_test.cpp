// The whole game's synthetic data set, heard: the game boots in this process with every game
// function real, asks for the set's song through its own song request and plays the jump's
// effect through its own effect call; one run checks that nothing it reads lies outside the data
// set's writers, another runs the real audio microcode and checks the buffers its audio thread
// queues on the audio interface for level and pitch.
//
// Without the title scene (the level the title page asks for) the title has no world, so no
// world step runs the per-step sound tick that moves the song request from loading to playing.
// The scripted cases do on the game thread what a level's world step does for it: the song
// request once, then the sound tick every frame on a world record with an empty emitter list
// (from the frame's start, where the presentation layer's frame hook runs). With the title scene
// written, the game's own path starts the song, and the test only listens.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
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
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/music.h"
#include "quorix_game/player.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"
#include "quorix_rsp/asp_main.h"
#include "quorix_test/own_process.h"
#include "quorix_test/sound_measures.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_song.h"
#include "quorix_test/whole_game_title_scene.h"
#include "tessaline/error_handling.h"
#include "tessaline/renderer_context.h"
#include "tessaline/rsp.h"
#include "tessaline/runtime_state.h"
#include "tessaline/ultra.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorix_test::UnwrittenRead;
using quorix_test::WholeGameImage;
namespace qg = quorix::game;

// The start-up entry that does nothing: the sound layer's placeholder.
constexpr uint32_t kFiller = qg::function_address::func_8008FC14;
// Frames of the game before the song request, and frames of the song before the jump (the audio
// thread, paced by the retraces, synthesises the phrase several times over meanwhile).
constexpr int kSongRequestFrame = 10;
constexpr int kJumpAfterSongFrames = 50;
// Samples of the stream kept after the jump: 0.8 s.
constexpr size_t kSamplesAfterJump = 18000;

// ---- what the run observes (console threads write, the test reads) ----
std::mutex stream_mutex;
std::vector<int16_t> left, right; // the queued buffers in order: the synthesizer's output from time 0
std::atomic<uint32_t> output_rate{0};
std::atomic<int> audio_tasks{0};
std::atomic<int64_t> song_time{-1}, jump_time{-1}; // synthesizer sample time at the song's start and the jump
std::atomic<uint32_t> song_handle{0}, jump_handle{0};
std::atomic<bool> start_requested{false};
std::unique_ptr<quorix_test::UnwrittenReadGuard> guard;
// How the run goes: with the check of unwritten reads, with the real microcode (otherwise each
// audio task is finished without running its list), and with the test's own song request and
// sound tick (otherwise it only watches for the song the game starts).
bool guarded = false, real_microcode = false, scripted = true;
const WholeGameImage* booted_image = nullptr;
int frames = 0, song_frame = -1; // game thread only
// What the game held when its own song was first seen: the current level, the song requests and
// the song of the bottom one, and whether the world ran a timeline.
std::atomic<int32_t> level_at_song{-1}, requests_at_song{-1}, bottom_song_range{-1};
std::atomic<bool> timeline_at_song{false};

int64_t synth_time(const uint8_t* rdram) {
    return static_cast<int64_t>(mivora::read_u64(rdram, qg::MusicLibrary::kSynthGlobals + qg::SynthDriver::kCurrentTime));
}

// The per-step sound tick as a world step runs it, on a world record with an empty emitter list
// held in a frame of the game thread's stack.
void sound_tick(uint8_t* rdram, mivora_context* ctx) {
    constexpr uint32_t kFrame = 0x200, kWorldAt = 0x40;
    ctx->r29 -= kFrame;
    const uint32_t world = static_cast<uint32_t>(ctx->r29) + kWorldAt;
    for (uint32_t a = 0; a <= qg::SoundEmitter::kListHead; a += 4) mivora::write_u32(rdram, world + a, 0);
    qg::call(rdram, ctx, func_8009099C, {world});
    ctx->r29 += kFrame;
}

// Watches for the song the game starts itself (its handle), and what the game held then.
void watch_song(const uint8_t* rdram) {
    if (song_time >= 0 || mivora::read_u32(rdram, qg::SongState::kHandle) == 0) return;
    song_time = synth_time(rdram);
    song_handle = mivora::read_u32(rdram, qg::SongState::kHandle);
    level_at_song = mivora::read_s32(rdram, qg::progress::kCurrentLevel);
    requests_at_song = mivora::read_s32(rdram, qg::SongState::kCount);
    bottom_song_range = mivora::read_s32(rdram, qg::MusicRequest::kStack + qg::MusicRequest::kRomRange);
    const uint32_t world = mivora::read_u32(rdram, qg::world::kCurrentWorldWord);
    timeline_at_song = world != 0 && mivora::read_u32(rdram, world + qg::GameWorld::kTimelineHead) != 0;
}

// The scenario, at the start of every frame on the game thread.
void play_scenario(uint8_t* rdram, mivora_context* ctx) {
    if (!scripted) {
        watch_song(rdram);
        return;
    }
    const int frame = frames++;
    if (frame < kSongRequestFrame) return;
    const mivora_context saved = *ctx;
    if (frame == kSongRequestFrame) {
        qg::call(rdram, ctx, func_800912A4, {quorix_test::kSyntheticSong, static_cast<uint32_t>(-1)});
    }
    const int64_t before = synth_time(rdram);
    sound_tick(rdram, ctx);
    if (song_frame < 0 && mivora::read_u32(rdram, qg::SongState::kHandle) != 0) {
        song_frame = frame;
        song_time = before;
        song_handle = mivora::read_u32(rdram, qg::SongState::kHandle);
    }
    if (song_frame >= 0 && frame == song_frame + kJumpAfterSongFrames) {
        // The player's jump: one of its three jump sounds, at full volume and the centre pan.
        const uint32_t id = mivora::read_u32(rdram, qg::player_data::input::kJumpSounds);
        jump_time = synth_time(rdram);
        jump_handle = qg::call(rdram, ctx, play_sound, {id, 0, 128, 128});
    }
    *ctx = saved;
}

class SilentRenderer : public tessaline::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const tessaline::renderer::GraphicsConfig&, const tessaline::renderer::GraphicsConfig&) override {
        return false;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask*, uint8_t*) override {
        if (guard) guard->resume_after_copy();
    }
    void update_screen() override {
        if (start_requested.exchange(false)) mivora::start_game(u8"quorix.xbqa.us");
    }
    void shutdown() override {}
    uint32_t get_display_framerate() override { return 60; }
    float get_resolution_scale() override { return 1.0f; }
};

std::unique_ptr<tessaline::renderer::RendererContext> make_renderer(uint8_t*, SDL_Window*, bool) {
    return std::make_unique<SilentRenderer>();
}

// The real audio microcode; the task runner's copy of the task data (which reads past the set's
// data) is over when it runs, so the check closes its pages first.
int run_audio_task(uint8_t* rdram, uint32_t ucode) {
    if (guard) guard->resume_after_copy();
    audio_tasks++;
    return quorixAspMain(rdram, ucode);
}
int finish_task(uint8_t*, uint32_t) { return mivora::rsp::kExitReasonTaskDone; }
mivora::rsp::microcode_t microcode_for(const OSTask* task) {
    if (task->type != M_AUDTASK) return nullptr;
    return task->data_size != 0 && real_microcode ? run_audio_task : finish_task;
}
// A buffer of interleaved stereo frames, one console word each (left in the high half).
void queue_samples(int16_t* samples, size_t count) {
    std::lock_guard lock(stream_mutex);
    const auto* words = reinterpret_cast<const uint32_t*>(samples);
    for (size_t k = 0; k < count / 2; k++) {
        left.push_back(static_cast<int16_t>(words[k] >> 16));
        right.push_back(static_cast<int16_t>(words[k] & 0xFFFF));
    }
}
uint32_t frames_remaining() { return 0; }
void set_frequency(uint32_t hz) { output_rate = hz; }

void on_init(uint8_t* rdram, mivora_context* ctx) {
    if (guarded) guard = std::make_unique<quorix_test::UnwrittenReadGuard>(*booted_image, rdram);
    for (uint32_t a = qg::kGameImageEnd; a < qg::boot::kEntryBssStart; a += 4) mivora::write_u32(rdram, a, 0);
    ctx->r29 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0x803FFFF0)));
}

// Boots `image` and runs until `done` holds or the time is up; returns the unwritten reads.
std::vector<UnwrittenRead> boot(const WholeGameImage& image, const std::function<bool()>& done, std::chrono::seconds timeout) {
    std::string templ = (fs::temp_directory_path() / "quorix-whole-game-audio-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("no temporary folder");
    const fs::path dir = templ;
    booted_image = &image;
    const auto cartridge = image.cartridge();
    mivora::register_config_path(dir);
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
    mivora::GameEntry entry;
    entry.rom_hash = cartridge.digest();
    entry.internal_name = "QUORIXVANTAGEONHULL";
    entry.game_id = u8"quorix.xbqa.us";
    entry.mod_game_id = "";
    entry.save_type = mivora::SaveType::Eep4k;
    entry.reserved_flag = true;
    entry.entrypoint_address = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(qg::kGameImageStart)));
    entry.entrypoint = mivora_entrypoint;
    entry.on_init_hook = on_init;
    mivora::register_game(entry);
    tessaline::error_handling::add_exit_hook([] {
        if (guard) std::fprintf(stderr, "%s", quorix_test::describe_unwritten_reads(guard->reads()).c_str());
    });

    mivora::Configuration configuration;
    configuration.renderer_callbacks.create_render_context = make_renderer;
    configuration.message_queue_control = {true, true, true, false, false, false, true};
    configuration.rsp_callbacks.get_rsp_microcode = microcode_for;
    configuration.audio_callbacks.queue_samples = queue_samples;
    configuration.audio_callbacks.get_frames_remaining = frames_remaining;
    configuration.audio_callbacks.set_frequency = set_frequency;
    cartridge.write(dir / "game.z64");
    std::u8string id = u8"quorix.xbqa.us";
    if (mivora::select_rom(dir / "game.z64", id) != mivora::kRomOk) throw std::runtime_error("the image was refused");

    start_requested = true;
    auto worker = std::async(std::launch::async, [&] { mivora::start(configuration); });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    const auto reads = guard ? guard->reads() : std::vector<UnwrittenRead>{};
    tessaline::quit();
    worker.wait_for(20s);
    guard.reset();
    fs::remove_all(dir);
    return reads;
}

} // namespace

// The front end's presentation and camera-mod hooks change nothing the game reads. The frame's
// start carries the scenario, and is where the check closes its pages after a renderer's copy.
QUORIX_TEST_FAKE void quorix_presentation_frame_begin(uint8_t* rdram, mivora_context* ctx) {
    if (guard) guard->resume_after_copy();
    play_scenario(rdram, ctx);
}
#define QUORIX_NO_HOOK(name) QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) {}
QUORIX_NO_HOOK(quorix_presentation_task_submitted)
QUORIX_NO_HOOK(quorix_presentation_render_entry) QUORIX_NO_HOOK(quorix_presentation_sky_end)
QUORIX_NO_HOOK(quorix_presentation_sky_rows) QUORIX_NO_HOOK(quorix_presentation_sky_uv)
QUORIX_NO_HOOK(quorix_presentation_camera_matrices) QUORIX_NO_HOOK(quorix_graphics_camera_begin)
QUORIX_NO_HOOK(quorix_graphics_camera_end) QUORIX_NO_HOOK(quorix_mod_camera_smoothing_begin)
QUORIX_NO_HOOK(quorix_mod_camera_smoothing_finish) QUORIX_NO_HOOK(quorix_mod_camera_tick)
QUORIX_NO_HOOK(quorix_mod_camera_update) QUORIX_NO_HOOK(quorix_presentation_model_range_begin)
QUORIX_NO_HOOK(quorix_presentation_model_range_end) QUORIX_NO_HOOK(quorix_presentation_shared_mode0_begin)
QUORIX_NO_HOOK(quorix_presentation_submodel_matrix_begin) QUORIX_NO_HOOK(quorix_presentation_submodel_matrix_end)
QUORIX_NO_HOOK(quorix_presentation_zarnet_token_matrix) QUORIX_NO_HOOK(quorix_graphics_frustum_begin)
QUORIX_NO_HOOK(quorix_widescreen_frustum_begin) QUORIX_NO_HOOK(quorix_mod_camera_candidates_begin)
QUORIX_NO_HOOK(quorix_mod_camera_candidates_exhausted) QUORIX_NO_HOOK(quorix_mod_camera_candidates_finish)
QUORIX_NO_HOOK(quorix_mod_camera_prepare) QUORIX_NO_HOOK(quorix_mod_camera_volume_check)
QUORIX_NO_HOOK(quorix_mod_camera_volume_update)
QUORIX_TEST_FAKE bool quorix_mod_camera_retry(uint8_t*, mivora_context*) { return false; }
QUORIX_TEST_FAKE void quorix_presentation_background_begin(uint8_t*) {}
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t, uint32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_direct_begin(uint8_t*, mivora_context*, int32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_direct_end(uint8_t*, mivora_context*, int32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_shared_mode0_end() {}

namespace {

// The song in samples [from, to) of the stream, in windows of 1,024 samples (46 ms): each window
// is louder than `floor` (RMS) on both channels and its strongest frequency is one of the
// phrase's notes within 1.5% (a quarter of a semitone is 1.5%), and every note is heard, in the
// phrase's order. (Called with the stream's lock held.)
void expect_song_phrase(size_t from, size_t to, double floor) {
    const double rate = quorix_test::kSyntheticOutputRate;
    const std::vector<double> notes = quorix_test::synthetic_song_frequencies();
    constexpr size_t kWindow = 1024;
    int loud = 0, windows = 0, matched = 0;
    std::vector<int> heard;
    for (size_t at = from; at + kWindow <= to; at += kWindow) {
        windows++;
        loud += quorix_test::sound_rms(left, at, at + kWindow) > floor && quorix_test::sound_rms(right, at, at + kWindow) > floor ? 1 : 0;
        const double hz = quorix_test::sound_dominant(left, at, at + kWindow, rate);
        for (int n = 0; n < static_cast<int>(notes.size()); n++) {
            if (std::abs(hz - notes[n]) <= 0.015 * notes[n]) {
                matched++;
                if (heard.empty() || heard.back() != n) heard.push_back(n);
            }
        }
    }
    ASSERT_GE(windows, 20);
    EXPECT_GE(loud, windows * 9 / 10) << "windows above the level floor, of " << windows;
    EXPECT_GE(matched, windows * 9 / 10) << "windows at one of the song's notes, of " << windows;
    ASSERT_GE(heard.size(), 3u) << "the phrase's notes one after the other";
    for (size_t i = 0; i < heard.size(); i++) EXPECT_EQ(heard[i], static_cast<int>(i % notes.size())) << "note " << i;
}

// The song the game asks for and the jump's effect start on the set's data alone: with every
// game function real and the check of unwritten reads on console RAM from the boot on, the song
// request starts the song, the effect call starts the jump's effect and plays it through its
// note, and no byte the run reads lies outside the data set's writers. (The audio tasks are
// finished without running their lists here: the microcode reads its data memory only, filled
// by the task runner's copy, which the check leaves aside; the next case runs it.)
TEST(WholeGameAudio, TheSongRequestAndTheJumpSoundStartOnWrittenDataOnly) {
    quorix_test::run_in_own_process([] {
        guarded = true;
        WholeGameImage image;
        image.synthetic_game(kFiller);
        const auto reads = boot(image, [] {
            std::lock_guard lock(stream_mutex);
            return jump_time >= 0 && left.size() >= static_cast<size_t>(jump_time) + kSamplesAfterJump;
        }, 90s);
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
        EXPECT_NE(song_handle.load(), 0u) << "the song request started the song";
        EXPECT_NE(jump_handle.load(), 0u) << "play_sound started the jump's effect";
        EXPECT_GE(jump_time.load(), 0) << "the song played long enough for the jump";
    });
}

// The song the game asks for plays from the set's data: its buffers are not silent, and each
// stretch of it sounds one of the song's notes (the three of the phrase all heard, in order); the
// jump's effect then adds its own note over the song, which goes on beneath it, for the length of
// its note.
//
// The level floor: the song's note at velocity 110 under the song master volume 0x5FFF and the
// centre pan peaks near 8,000 by the volume rules (RMS near 5,700; silence is exactly 0 on this
// path). An RMS of 2,000 fails a fault that costs the note more than 9 dB (a pan, master volume,
// envelope or gain-table fault) while leaving room for the gaps between notes.
TEST(WholeGameAudio, TheSongAndTheJumpEffectSoundFromTheDataSetAtTheirPitches) {
    quorix_test::run_in_own_process([] {
        real_microcode = true;
        WholeGameImage image;
        image.synthetic_game(kFiller);
        boot(image, [] {
            std::lock_guard lock(stream_mutex);
            return jump_time >= 0 && left.size() >= static_cast<size_t>(jump_time) + kSamplesAfterJump;
        }, 90s);
        std::lock_guard lock(stream_mutex);
        ASSERT_NE(song_handle.load(), 0u) << "the song request started the song";
        ASSERT_GE(jump_time.load(), 0) << "the song played long enough for the jump";
        ASSERT_GE(left.size(), static_cast<size_t>(jump_time) + kSamplesAfterJump) << "the audio thread kept queuing";
        EXPECT_GT(audio_tasks.load(), 0);
        EXPECT_EQ(output_rate.load(), 22500u);
        const double rate = quorix_test::kSyntheticOutputRate;

        // Before the song: silence, exactly.
        const size_t song_start = static_cast<size_t>(song_time.load()), jump = static_cast<size_t>(jump_time.load());
        EXPECT_EQ(quorix_test::sound_rms(left, 0, song_start), 0.0);

        // The song alone, from a tenth of a second after its start up to the jump.
        expect_song_phrase(song_start + 2250, jump, 2000.0);
        const std::vector<double> notes = quorix_test::synthetic_song_frequencies();

        // The jump: its note (quiet in the song alone) rises by more than 30 dB in the 0.2 s
        // after the effect call, over the same length of song just before it; the song's
        // strongest note goes on beneath it, within 6 dB of its level before.
        const double jump_hz = quorix_test::synthetic_jump_frequency();
        constexpr size_t kStretch = 4500;
        const size_t after = jump + 750; // one sequencer update and the start event's sub-frame
        ASSERT_GE(jump, song_start + kStretch);
        const double jump_before = quorix_test::sound_power_at(left, jump - kStretch, jump, jump_hz, rate);
        const double jump_after = quorix_test::sound_power_at(left, after, after + kStretch, jump_hz, rate);
        EXPECT_NE(jump_handle.load(), 0u) << "play_sound started the jump's effect";
        EXPECT_GT(jump_after, 1000.0 * std::max(jump_before, 1e-3)) << "before " << jump_before << ", after " << jump_after;
        double song_before = 0, song_after = 0;
        for (double hz : notes) {
            song_before = std::max(song_before, quorix_test::sound_power_at(left, jump - kStretch, jump, hz, rate));
            song_after = std::max(song_after, quorix_test::sound_power_at(left, after, after + kStretch, hz, rate));
        }
        EXPECT_GT(song_after, song_before / 4.0) << "the song sounds on under the jump";
        EXPECT_GT(song_before, 0.0);
        // The jump's note lasts a quarter of a second and its stream then stops the voice: 0.6 s
        // after the call its frequency is down by more than 30 dB again.
        const size_t later = jump + 13500;
        const double jump_later = quorix_test::sound_power_at(left, later, later + kStretch, jump_hz, rate);
        EXPECT_LT(jump_later, jump_after / 1000.0) << "0.6 s after the jump " << jump_later;
    });
}

// The set with its title scene: the power-on path the game takes by itself.
WholeGameImage title_scene_game() {
    WholeGameImage image;
    image.synthetic_game(kFiller);
    quorix_test::write_synthetic_level(image);
    quorix_test::write_title_scene(image);
    return image;
}

// Seconds of the title's song the next cases hear (samples at the output rate).
constexpr size_t kTitleSongSamples = 3 * 22500;

// The first sample of the stream that is not 0 on both channels (the stream's length when none
// is). The title's song starts about when the audio thread queues its first buffers, before the
// first frame the test's hook sees, so the stream itself tells where it begins.
size_t first_sound() {
    size_t at = 0;
    while (at < left.size() && left[at] == 0 && right[at] == 0) at++;
    return at;
}

// The song starts on the game's own path, on the set's data alone: the title page asks for its
// scene (level 2), the level change loads it, its set-up starts the scene's timeline, whose start
// event pushes the song request, and the world step's sound tick loads and starts the song; the
// test makes no call into the game. With the check of unwritten reads on from the boot, no byte
// the run reads lies outside the data set's writers.
TEST(WholeGameAudio, TheTitleScenesTimelineStartsTheSongOnWrittenDataOnly) {
    quorix_test::run_in_own_process([] {
        guarded = true;
        scripted = false;
        const WholeGameImage image = title_scene_game();
        const auto reads = boot(image, [] {
            std::lock_guard lock(stream_mutex);
            return song_time >= 0 && left.size() >= static_cast<size_t>(song_time) + kTitleSongSamples;
        }, 120s);
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
        EXPECT_NE(song_handle.load(), 0u) << "the scene's song event started the song";
        EXPECT_EQ(level_at_song.load(), quorix_test::kTitleSceneLevelId) << "the title's scene is the current level";
        EXPECT_TRUE(timeline_at_song.load()) << "the scene's timeline runs";
        EXPECT_EQ(requests_at_song.load(), 1) << "one song request, the scene's";
        EXPECT_EQ(bottom_song_range.load(), static_cast<int32_t>(quorix_test::kSyntheticSong) + 2);
    });
}

// The song the title scene starts sounds at its pitches: the phrase's notes in order, loud on
// both channels, with the scripted case's pitch tolerance, over three seconds from a tenth of a
// second after its first sample.
//
// The level floor: the level change sets the music library's master volume to its full scale
// (1.0 of 32767, where the scripted case keeps the start-up's 0x5FFF), and the song measures
// near an RMS of 9,700 here; a floor of 3,400 keeps the scripted case's 9 dB of room.
TEST(WholeGameAudio, TheTitleScenesSongSoundsAtItsPitches) {
    quorix_test::run_in_own_process([] {
        real_microcode = true;
        scripted = false;
        const WholeGameImage image = title_scene_game();
        boot(image, [] {
            std::lock_guard lock(stream_mutex);
            return song_time >= 0 && left.size() >= first_sound() + kTitleSongSamples;
        }, 120s);
        std::lock_guard lock(stream_mutex);
        ASSERT_NE(song_handle.load(), 0u) << "the scene's song event started the song";
        const size_t song_start = first_sound();
        ASSERT_GE(left.size(), song_start + kTitleSongSamples) << "the audio thread kept queuing";
        EXPECT_EQ(output_rate.load(), 22500u);
        expect_song_phrase(song_start + 2250, song_start + kTitleSongSamples, 3400.0);
    });
}

} // namespace
