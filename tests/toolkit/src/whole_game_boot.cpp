/*
 * Boots the whole game in the runtime on a background thread for a test. The runtime's renderer,
 * RSP, audio and input callbacks are plain functions, so they all reach the test through one
 * process-wide Run record. The constructor creates that record and a temporary config folder.
 * start registers the game, writes the cartridge into the folder, selects it and launches the
 * runtime; the renderer's first screen update then starts the game, and on_init publishes RDRAM
 * for wait_until to poll. stop quits the runtime, waits for the worker and deletes the folder, but
 * the record is never freed because runtime threads may still call in.
 */
#include "quorix_test/whole_game_boot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "mivora/game_registry.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/rsp.h"
#include "mivora/runtime.h"
#include "quorix_game/data_reached_functions.h"
#include "quorix_game/engine.h"
#include "quorix_game/game_function.h"
#include "tessaline/error_handling.h"
#include "tessaline/renderer_context.h"
#include "tessaline/rsp.h"
#include "tessaline/runtime_state.h"
#include "tessaline/ultra.h"

extern "C" void mivora_entrypoint(uint8_t* rdram, mivora_context* ctx);

namespace quorix_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char8_t* kGameId = u8"quorix.xbqa.us";
// Sign-extended into r29 by on_init, so the game's entry code starts on this stack.
constexpr uint32_t kBootStack = 0x803FFFF0;

// The one run of this process; the runtime's callbacks are plain functions and reach it here.
struct Run {
    const WholeGameImage* image = nullptr;
    WholeGameBoot::Observers observers;
    WholeGameBoot::RunHooks hooks;
    // Stays null unless hooks.check_unwritten_reads was set before on_init ran; every user checks
    // it first.
    std::unique_ptr<UnwrittenReadGuard> guard;
    // Null until on_init finishes; the test thread polls it through wait_until and rdram().
    std::atomic<uint8_t*> rdram{nullptr};
    std::atomic<int> lists{0};
    std::atomic<int> audio_tasks{0};
    std::atomic<bool> start_requested{false};
    std::atomic<bool> connected{true};
    std::mutex input_mutex; // guards input and tapped
    ControllerInput input;
    bool tapped = false;    // input goes for the next read alone
    fs::path dir;
    std::future<void> worker;
};
// Set once by the constructor and never deleted, so callbacks arriving after stop still find it.
Run* g_run = nullptr;

class ListTakingRenderer : public tessaline::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const tessaline::renderer::GraphicsConfig&, const tessaline::renderer::GraphicsConfig&) override {
        return false;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask* task, uint8_t* rdram) override {
        // The check resumes before the observers read the list. The count rises only after both
        // observers return, so a test that sees lists() above n knows its observers have run.
        if (g_run->guard) g_run->guard->resume_after_copy();
        if (g_run->observers.on_list) g_run->observers.on_list(rdram);
        if (g_run->observers.on_task_list) g_run->observers.on_task_list(rdram, task->data_ptr);
        g_run->lists++;
    }
    void update_screen() override {
        // The exchange clears the flag, so start_game runs once, on the first screen update after
        // start().
        if (g_run->start_requested.exchange(false)) mivora::start_game(kGameId);
    }
    void shutdown() override {}
    uint32_t get_display_framerate() override { return 60; }
    float get_resolution_scale() override { return 1.0f; }
};

std::unique_ptr<tessaline::renderer::RendererContext> make_renderer(uint8_t*, SDL_Window*, bool) {
    return std::make_unique<ListTakingRenderer>();
}

// Each audio task is counted and finished, so the audio thread goes on queuing its buffers, or
// run by the case's microcode (the task runner's copy of its data is over by then, so the check
// closes its pages first).
int finish_audio_task(uint8_t*, uint32_t) {
    g_run->audio_tasks++;
    return mivora::rsp::kExitReasonTaskDone;
}
int run_audio_task(uint8_t* rdram, uint32_t ucode) {
    if (g_run->guard) g_run->guard->resume_after_copy();
    g_run->audio_tasks++;
    return g_run->hooks.run_audio_task(rdram, ucode);
}
mivora::rsp::microcode_t microcode_for(const OSTask* task) {
    if (task->type != M_AUDTASK) return nullptr;
    const auto& runs = g_run->hooks.runs_audio_task;
    // If runs_audio_task is unset or declines the task, it is counted and reported done without
    // being run.
    return runs && runs(task) ? run_audio_task : finish_audio_task;
}
void queue_samples(int16_t* samples, size_t count) {
    if (g_run->hooks.on_samples) g_run->hooks.on_samples(samples, count);
}
uint32_t frames_remaining() { return 0; }
void set_frequency(uint32_t hz) {
    if (g_run->hooks.on_frequency) g_run->hooks.on_frequency(hz);
}

// Controller 0 as the test set it; the other ports are empty.
bool get_input(int controller, uint16_t* buttons, float* x, float* y) {
    // Ports 1 to 3 and a disconnected controller 0 report no input and leave the outputs
    // untouched.
    if (controller != 0 || !g_run->connected.load()) return false;
    std::lock_guard lock(g_run->input_mutex);
    *buttons = g_run->input.buttons;
    *x = g_run->input.x;
    *y = g_run->input.y;
    // A tap lasts for exactly one read. For example, tap_controller with a button held gives this
    // read the button, then resets input to zeros for every later read.
    if (g_run->tapped) {
        g_run->input = {};
        g_run->tapped = false;
    }
    return true;
}
tessaline::input::connected_device_info_t device_info(int controller) {
    // The first field is 1 only for a connected controller 0.
    return {controller == 0 && g_run->connected.load() ? 1u : 0u, 0u};
}

// The front end's initialisation (the functions the game reaches through its data placed where
// the image names them, the game's BSS up to the entry's own clear, the boot stack), then the
// check arms on the placed image.
void on_init(uint8_t* rdram, mivora_context* ctx) {
    quorix::game::place_data_reached_functions(rdram);
    if (g_run->hooks.on_init) g_run->hooks.on_init(rdram);
    if (g_run->hooks.check_unwritten_reads) g_run->guard = std::make_unique<UnwrittenReadGuard>(*g_run->image, rdram);
    // Clears word by word from the image's end up to the entry's own BSS clear. The loop does
    // nothing if the end is not below the start.
    for (uint32_t a = quorix::game::kGameImageEnd; a < quorix::game::boot::kEntryBssStart; a += 4) {
        mivora::write_u32(rdram, a, 0);
    }
    ctx->r29 = quorix::game::sign_extend(kBootStack);
    // Published last, so wait_until never sees RDRAM before the data is placed and the stack is
    // set.
    g_run->rdram = rdram;
}

} // namespace

WholeGameBoot::WholeGameBoot(const WholeGameImage& image, Observers observers) {
    // A second boot would overwrite the record that the runtime's callbacks already hold, so it
    // throws.
    if (g_run != nullptr) throw std::logic_error("one whole-game boot per process");
    g_run = new Run;
    g_run->image = &image;
    g_run->observers = std::move(observers);
    std::string templ = (fs::temp_directory_path() / "quorix-whole-game-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("no temporary folder");
    g_run->dir = templ;
}

WholeGameBoot::~WholeGameBoot() {
    // The worker is valid only after start(), so a boot that never started skips stop.
    if (g_run->worker.valid()) stop();
    // The runtime's threads may still hold the callbacks: the run's record stays.
}

void WholeGameBoot::set_run_hooks(RunHooks hooks) { g_run->hooks = std::move(hooks); }

void WholeGameBoot::start() {
    const auto cartridge = g_run->image->cartridge();
    mivora::register_config_path(g_run->dir);
    mivora::GameEntry entry;
    entry.rom_hash = cartridge.digest();
    entry.internal_name = "QUORIXVANTAGEONHULL";
    entry.game_id = kGameId;
    entry.mod_game_id = "";
    entry.save_type = mivora::SaveType::Eep4k;
    entry.reserved_flag = true;
    entry.entrypoint_address = quorix::game::sign_extend(quorix::game::kGameImageStart);
    entry.entrypoint = mivora_entrypoint;
    entry.on_init_hook = on_init;
    mivora::register_game(entry);
    // If the runtime exits through its error handling, the reads found so far are still printed.
    tessaline::error_handling::add_exit_hook([] {
        if (g_run && g_run->guard) std::fprintf(stderr, "%s", describe_unwritten_reads(g_run->guard->reads()).c_str());
    });

    mivora::Configuration configuration;
    configuration.renderer_callbacks.create_render_context = make_renderer;
    configuration.message_queue_control = {true, true, true, false, false, false, true};
    configuration.rsp_callbacks.get_rsp_microcode = microcode_for;
    configuration.audio_callbacks.queue_samples = queue_samples;
    configuration.audio_callbacks.get_frames_remaining = frames_remaining;
    configuration.audio_callbacks.set_frequency = set_frequency;
    configuration.input_callbacks.get_input = get_input;
    configuration.input_callbacks.get_connected_device_info = device_info;
    cartridge.write(g_run->dir / "game.z64");
    std::u8string id = kGameId;
    // A refused cartridge throws before anything is queued to start.
    if (mivora::select_rom(g_run->dir / "game.z64", id) != mivora::kRomOk) throw std::runtime_error("the image was refused");

    g_run->start_requested = true;
    // The configuration is captured by value, so the worker keeps its own copy after start
    // returns.
    g_run->worker = std::async(std::launch::async, [configuration] { mivora::start(configuration); });
}

bool WholeGameBoot::wait_until(const std::function<bool(const uint8_t* rdram)>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls once a millisecond and returns false when the deadline passes. done is never called
    // while RDRAM is still null.
    while (std::chrono::steady_clock::now() < deadline) {
        const uint8_t* rdram = g_run->rdram.load();
        if (rdram != nullptr && done(rdram)) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

std::vector<UnwrittenRead> WholeGameBoot::stop() {
    // The reads are copied before the runtime quits and before the guard is destroyed below.
    const auto reads = g_run->guard ? g_run->guard->reads() : std::vector<UnwrittenRead>{};
    tessaline::quit();
    // Waits at most 20 s, then goes on to clean up whether or not the runtime thread has ended.
    g_run->worker.wait_for(20s);
    g_run->guard.reset();
    std::error_code ignored;
    fs::remove_all(g_run->dir, ignored);
    return reads;
}

void WholeGameBoot::set_controller(const ControllerInput& input) {
    std::lock_guard lock(g_run->input_mutex);
    g_run->input = input;
    // Clearing tapped makes this input hold for every read until it is replaced.
    g_run->tapped = false;
}

void WholeGameBoot::tap_controller(const ControllerInput& input) {
    std::lock_guard lock(g_run->input_mutex);
    g_run->input = input;
    g_run->tapped = true;
}

void WholeGameBoot::set_connected(bool connected) { g_run->connected = connected; }

const std::filesystem::path& WholeGameBoot::config_dir() const { return g_run->dir; }

int WholeGameBoot::lists() const { return g_run->lists.load(); }
int WholeGameBoot::audio_tasks() const { return g_run->audio_tasks.load(); }
const uint8_t* WholeGameBoot::rdram() const { return g_run->rdram.load(); }

void WholeGameBoot::frame_begin() {
    // The g_run check lets this be called before any boot exists.
    if (g_run && g_run->guard) g_run->guard->resume_after_copy();
}

void WholeGameBoot::frame_begin(uint8_t* rdram, mivora_context* ctx) {
    frame_begin();
    // The frame hook runs after the guard has resumed, so its reads are checked.
    if (g_run && g_run->hooks.on_frame) g_run->hooks.on_frame(rdram, ctx);
}

} // namespace quorix_test
