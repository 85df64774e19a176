// The runtime's front door: start-up on the front end's worker thread, the Game Start Thread
// that waits for the start request, game start itself, and quit.
#include "mivora/runtime.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "mivora/game_registry.h"
#include "mivora/heap.h"
#include "mivora/mods.h"
#include "mivora/overlays.h"
#include "mivora/patches.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/save.h"
#include "signalstack/signal_stack.h"
#include "tessaline/audio.h"
#include "tessaline/error_handling.h"
#include "tessaline/rsp.h"
#include "tessaline/runtime_state.h"
#include "tessaline/threads.h"
#include "tessaline/timer.h"
#include "runtime_private.h"

namespace mivora {
namespace {

// Where game start puts things in console RAM.
constexpr uint32_t kGameCodeRomOffset = kGameImageRomOffset;
constexpr uint32_t kGameCodeSize = kGameImageRomSize;
constexpr uint32_t kCartridgeRomDomain = 0x10000000;
constexpr uint32_t kPatchDataAddress = 0x80801000;
constexpr uint32_t kModCodeAddress = 0x81000000;
// How long the end waits for console threads to leave game code (a frame's work, even on a
// loaded machine under a test's checks, takes far less).
constexpr std::chrono::milliseconds kConsoleThreadsEndBound{10000};

// The values the console's boot code leaves in low RAM.
namespace BootWords {
inline constexpr uint32_t kTvType = 0x80000300;        // 1: NTSC
inline constexpr uint32_t kRomBase = 0x80000308;       // the cartridge ROM's base address
inline constexpr uint32_t kResetType = 0x8000030C;     // 0: cold reset
inline constexpr uint32_t kMemorySize = 0x80000318;    // the console's 8 MiB
} // namespace BootWords

void set_game_status(int status) {
    tessaline::game_status().store(status);
    tessaline::game_status().notify_all();
}

// Blocks until the status leaves idle: a short spin of yields for a request that is already on
// its way, then a kernel wait.
void wait_while_idle() {
    std::atomic<int>& status = tessaline::game_status();
    for (int i = 0; i < 100 && status.load() == tessaline::kGameIdle; i++) {
        std::this_thread::yield();
    }
    while (status.load() == tessaline::kGameIdle) {
        status.wait(tessaline::kGameIdle);
    }
}

// Loads the mods above the game. Returns the heap start, or nothing after showing the errors.
std::optional<uint32_t> load_mods(const GameEntry& entry, uint8_t* rdram) {
    if (entry.mod_game_id.empty()) {
        return kModCodeAddress;
    }
    uint32_t used = 0;
    std::vector<mods::ModLoadErrorDetails> errors;
    {
        std::lock_guard lock(mods::mod_context_mutex);
        errors = mods::mod_context->load_mods(entry, rdram, static_cast<int32_t>(kModCodeAddress), used);
    }
    if (!errors.empty()) {
        // describe_load_errors takes the mod loader's lock for each name itself.
        const std::string text = mods::describe_load_errors(errors);
        tessaline::error_handling::message_box(text.c_str());
        return std::nullopt;
    }
    return kModCodeAddress + used;
}

// One round of the Game Start Thread: true when the thread should end, false to wait again.
bool wait_for_game_started(uint8_t* rdram, mivora_context* context) {
    wait_while_idle();
    if (tessaline::game_status().load() != tessaline::kGameStartRequested) {
        return true;
    }

    std::optional<std::u8string> game_id;
    {
        auto lock = lock_current_game();
        game_id = current_game();
    }
    if (!game_id) {
        // quit clears the id; a start request that lost that race just ends the thread.
        if (tessaline::is_exited()) {
            return true;
        }
        throw std::bad_optional_access();
    }
    if (tessaline::is_exited()) {
        return true;
    }

    if (std::string problem; !load_stored_rom(*game_id, &problem)) {
        const std::string text = problem.empty() ? "Error opening stored ROM! Please restart this program."
                                                 : "The game was not started. " + problem;
        tessaline::error_handling::message_box(text.c_str());
        set_game_status(tessaline::kGameIdle);
        return false;
    }
    const GameEntry& entry = *find_game(*game_id);
    const uint32_t entry_address = static_cast<uint32_t>(entry.entrypoint_address);

    overlays::init_overlays();
    load_overlays(kGameCodeRomOffset, static_cast<int32_t>(entry_address), kGameCodeSize);
    do_rom_read(rdram, static_cast<int32_t>(entry_address), kCartridgeRomDomain + kGameCodeRomOffset, kGameCodeSize);
    overlays::read_patch_data(rdram, kPatchDataAddress);

    context->fr_mode = 0;
    context->f_odd = &context->f0.u32h;

    write_u32(rdram, BootWords::kTvType, 1);
    write_u32(rdram, BootWords::kRomBase, 0xB0000000);
    write_u32(rdram, BootWords::kResetType, 0);
    write_u32(rdram, BootWords::kMemorySize, kConsoleRamSize);

    if (entry.on_init_hook != nullptr) {
        entry.on_init_hook(rdram, context);
    }

    const std::optional<uint32_t> heap_start = load_mods(entry, rdram);
    if (!heap_start) {
        set_game_status(tessaline::kGameIdle);
        return false;
    }
    init_heap(rdram, *heap_start);

    set_save_type(entry.save_type);
    tessaline::init_saving(rdram);

    try {
        entry.entrypoint(rdram, context);
    } catch (const tessaline::thread_terminated&) {
        // The program quit while the entry function ran; the thread simply ends.
    }
    return true;
}

void game_start_thread(uint8_t* rdram, SDL_Window* window) {
    quorix::signal_stack::prepare_this_thread();
    tessaline::set_native_thread_name("Game Start Thread");
    tessaline::preinit(rdram, window);
    mivora_context context{};
    while (!wait_for_game_started(rdram, &context)) {
    }
}

} // namespace

void place_game_image(const GameEntry& entry, std::span<const uint8_t> rom, uint8_t* rdram) {
    copy_rom_to_ram(rom, rdram, static_cast<int32_t>(entry.entrypoint_address), kGameCodeRomOffset, kGameCodeSize);
}

void start(const Configuration& configuration) {
    tessaline::error_handling::install_terminate_handler();
    tessaline::error_handling::install_fault_handler();
    set_project_version(configuration.project_version);
    check_all_stored_roms();
    rsp::set_callbacks(configuration.rsp_callbacks);
    const tessaline::rsp::callbacks_t runtime_rsp{rsp::constants_init, rsp::run_task};
    tessaline::set_callbacks(runtime_rsp, configuration.renderer_callbacks, configuration.audio_callbacks,
                             configuration.input_callbacks, configuration.gfx_callbacks,
                             configuration.events_callbacks, configuration.error_handling_callbacks,
                             configuration.threads_callbacks);

    const tessaline::gfx_callbacks_t& gfx = configuration.gfx_callbacks;
    tessaline::gfx_callbacks_t::gfx_data_t gfx_data = gfx.create_gfx ? gfx.create_gfx() : nullptr;
    SDL_Window* window = configuration.window;
    if (window == nullptr && gfx.create_window != nullptr) {
        window = gfx.create_window(gfx_data);
    }

    tessaline::set_message_queue_control(configuration.message_queue_control);

    mods::initialize_mods();
    mods::scan_mods();

    uint8_t* rdram = reserve_console_ram();
    if (rdram == nullptr) {
        // Returning would end the run as if the player had quit.
        tessaline::error_handling::fatal("Failed to allocate memory for the console's RAM.");
    }

    register_heap_exports();
    mods::register_config_exports();
    mods::register_hook_exports();

    std::thread game_thread(game_start_thread, rdram, window);

    if (gfx.update_gfx != nullptr) {
        while (!tessaline::is_exited()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gfx.update_gfx(gfx_data);
        }
    } else {
        while (!tessaline::is_exited()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    tessaline::signal_graphics_shutdown_ready();

    game_thread.join();
    tessaline::join_event_threads();
    tessaline::join_thread_cleaner_thread();
    tessaline::join_saving_thread();

    // A console thread inside game code when the program quit reads and writes console RAM
    // until its next wait: the RAM is released only once every such thread has ended. One
    // that never waits keeps it (the process is ending anyway) rather than faulting in it.
    if (!tessaline::end_console_threads(kConsoleThreadsEndBound)) {
        std::fprintf(stderr, "Console threads still running at the end; their memory is kept\n");
        return;
    }
    if (!release_console_ram(rdram)) {
        std::printf("Failed to free rdram\n");
    }
}

void start_game(const std::u8string& game_id) {
    auto lock = lock_current_game();
    current_game() = game_id;
    set_game_status(tessaline::kGameStartRequested);
}

} // namespace mivora

namespace tessaline {

void preinit(uint8_t* rdram, SDL_Window* window) {
    set_entrypoint_thread();
    init_events(rdram, window);
    init_timers(rdram);
    init_audio();
    init_thread_cleanup();
}

void quit() {
    set_exited();
    notify_external_message_waiters();
    int idle = kGameIdle;
    game_status().compare_exchange_strong(idle, kGameQuit);
    game_status().notify_all();
    auto lock = mivora::lock_current_game();
    mivora::current_game().reset();
}

} // namespace tessaline
