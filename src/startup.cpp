// Start-up on the main thread: configuration folder, command line, log, game registration, mod
// library, SDL and the window, the launcher (or --launch), the Vulkan hand-over, launch
// preparation, and the runtime on one worker thread while the main thread pumps events.
#include "quorix/frontend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "mivora/runtime.h"
#include "mivora/version.h"
#include "quorix/boot_trace.h"
#include "quorix/diagnostics.h"
#include "quorix/game_registration.h"
#include "quorix/generated.h"
#include "quorix/graphics.h"
#include "quorix/microcode_setting.h"
#include "quorix/mods_bridge.h"
#include "quorix/platform.h"
#include "quorix/ui.h"
#include "tessaline/error_handling.h"
#include "tessaline/rsp.h"
#include "tessaline/timer.h"
#include "tessaline/ultra.h"
#include "quorix_game/music.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kAudioMicrocode = quorix::game::MusicLibrary::kAudioMicrocode;

// The usage text, with the name the program was started by.
std::string Usage(const char* argv0) {
    std::string name = argv0 != nullptr ? fs::path(argv0).filename().string() : std::string();
    if (name.empty()) name = "quorix-m";
    return "Usage: " + name + " [--rom <your Quorix US ROM>] [--config <folder>] [--launch]\n"
           "       [--install-mod <package>] [--without-mods]\n"
           "--launch starts the supplied ROM directly, using saved settings.\n"
           "--install-mod adds a package to the selected profile before launch.\n"
           "--without-mods starts Original Game for this session.\n"
           "Without --rom, the Quorix-M launcher will ask for your ROM.\n"
           "--version prints the version and ends.\n";
}

fs::path DefaultConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return fs::path(xdg) / "quorix-m";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".config" / "quorix-m";
    std::error_code ec;
    return fs::current_path(ec) / "quorix-m-data";
}

struct Options {
    fs::path config;
    fs::path rom;
    fs::path install_mod;
    bool help = false;
    bool version = false;
    bool launch = false;
    bool without_mods = false;
    bool parsed = true;
    std::string error;
};

void ParseCommandLine(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--rom" && has_value) {
            options.rom = argv[++i];
        } else if (arg == "--config" && has_value) {
            options.config = argv[++i];
        } else if (arg == "--launch") {
            options.launch = true;
        } else if (arg == "--install-mod" && has_value) {
            options.install_mod = argv[++i];
        } else if (arg == "--without-mods") {
            options.without_mods = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (!arg.empty() && arg[0] != '-' && options.rom.empty()) {
            options.rom = argv[i];
        } else {
            options.parsed = false;
            options.error = "Unknown or incomplete argument: " + std::string(arg);
            return;
        }
    }
}

} // namespace

mivora::rsp::microcode_t get_rsp_microcode(const OSTask* task) {
    if (!task) return nullptr;
    if (task->type == M_AUDTASK) {
        if (task->ucode == kAudioMicrocode) return task->data_size != 0 ? quorixAspMain : empty_audio_task;
        fprintf(stderr, "[rsp] unexpected audio ucode: 0x%08X (expected 0x%08X)\n", task->ucode, kAudioMicrocode);
        return nullptr;
    }
    fprintf(stderr, "[rsp] unsupported non-graphics task type=%u ucode=0x%08X data=0x%08X size=%u\n", task->type,
            task->ucode, task->data_ptr, task->data_size);
    return nullptr;
}

int empty_audio_task(uint8_t*, uint32_t) { return 1; }

namespace {

// Keeps `reason` for the next start with the display's loss first, and logs that form.
void RecordWithDisplayLoss(const std::string& reason) {
    const std::string kept = quorix::platform::with_display_loss(reason);
    if (kept != reason) fprintf(stderr, "[runtime-error] %s\n", kept.c_str());
    quorix::diagnostics::record_fatal_message(kept);
}

// An error met by another thread while the first one's end is under way: the main thread will
// not pump again, so the first one's window is not waited for.
void later_error(const char*) {
    if (quorix::platform::is_main_thread()) quorix::platform::stop_serving_error_dialogs();
}

} // namespace

// The runtime's error callback (it has printed the text itself). The message is also kept beside
// the log for the next start's launcher, and shown in the error window over the game window: a
// line on standard error alone is a failure the player never sees, the window just vanishes.
// Once the display is gone (before the window, or while it is shown) there is nothing to show it
// on, and the kept reason says that the display went.
void message_box(const char* text) {
    const std::string shown = text ? text : "(null)";
    fprintf(stderr, "[runtime-error] %s\n", shown.c_str());
    if (quorix::platform::display_lost()) {
        RecordWithDisplayLoss(shown);
        return;
    }
    quorix::diagnostics::record_fatal_message(shown);
    quorix::platform::show_error_dialog(shown);
    if (quorix::platform::display_lost()) RecordWithDisplayLoss(shown);
}

// Each game thread's host thread names itself here as it comes up.
std::string thread_name(const OSThread_t* thread) {
    if (!thread) return "Quorix";
    quorix::boot_trace::thread_up(thread->id);
    return "Quorix-" + std::to_string(thread->id);
}

int quorix_main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);

    Options options;
    options.config = DefaultConfigFolder();
    ParseCommandLine(argc, argv, options);

    // Asking for the help or the version changes nothing on disk: no log, no folder. What was
    // asked for goes to standard output; a wrong argument beside it, and the usage that then
    // answers it, to standard error.
    const std::string usage = Usage(argc > 0 ? argv[0] : nullptr);
    if (options.help || options.version) {
        fprintf(stdout, "Quorix-M %s\n", quorix::kProjectVersion);
        if (!options.parsed) fprintf(stderr, "%s\n", options.error.c_str());
        if (options.help) {
            fputs(usage.c_str(), stdout);
        } else if (!options.parsed) {
            fputs(usage.c_str(), stderr);
        }
        return options.parsed || options.help ? 0 : 2;
    }

    quorix::diagnostics::install(options.config);
    fprintf(stderr, "Quorix-M %s\n", quorix::kProjectVersion);
    // From here on every way the run ends on an error goes through the runtime's fatal path, the
    // launcher's time included: the log, standard error, the error window and the kept reason.
    tessaline::error_handling::set_callbacks({message_box, later_error});
    tessaline::error_handling::install_terminate_handler();
    tessaline::error_handling::install_fault_handler();
    quorix::platform::install_termination_handling();

    if (!options.parsed) {
        fprintf(stderr, "%s\n%s", options.error.c_str(), usage.c_str());
        return 2;
    }

    std::error_code ec;
    fs::create_directories(options.config, ec);
    if (ec) {
        fprintf(stderr, "Could not create config directory %s: %s\n", options.config.c_str(), ec.message().c_str());
        return 3;
    }

    std::string error;
    if (!quorix::microcode_setting::register_from_environment(error)) {
        fprintf(stderr, "[boot] %s\n", error.c_str());
        return 2;
    }
    if (!quorix::register_game(options.config, error)) {
        fprintf(stderr, "[boot] %s\n", error.c_str());
        return 4;
    }
    quorix::boot_trace::step("game registered");

    try {
        quorix::mods_bridge::open_library(options.config, quorix::kProjectVersion, options.install_mod);
    } catch (const std::exception& e) {
        fprintf(stderr, "[mods] %s\n", e.what());
        return 6;
    }
    quorix::boot_trace::step("mod library opened");

    // With --launch the ROM is known now: its check (the read, the digest and the stored copy)
    // runs beside SDL's start and the window's making, which need nothing of it. Its outcome is
    // taken once the window exists, as before; the future's end waits for it on every way out.
    std::string rom_error;
    std::future<bool> rom_check;
    if (options.launch && !options.rom.empty()) {
        rom_check = std::async(std::launch::async, [&options, &rom_error] {
            const bool accepted = quorix::select_rom(options.rom, rom_error);
            quorix::boot_trace::step("ROM checked");
            return accepted;
        });
    }

    if (!quorix::platform::initialise()) return 5;
    quorix::boot_trace::step("SDL started");
    quorix::ui::configure(options.config);
    if (!quorix::platform::create_window()) {
        quorix::platform::shutdown();
        return 5;
    }
    quorix::boot_trace::step("window made");

    quorix::ui::LauncherResult result;
    if (options.launch) {
        if (!rom_check.valid() || !rom_check.get()) {
            fprintf(stderr, "[boot] --launch requires a valid --rom: %s\n", rom_error.c_str());
            quorix::platform::shutdown();
            return 5;
        }
        result.start = 1;
        result.rom = options.rom;
    } else {
        result = quorix::ui::run_launcher(quorix::platform::sdl_window(), options.rom);
    }
    const fs::path logs = options.config / "logs";
    if (!result.start || result.quit) {
        // A normal end: the launcher has named the last run's reason; the next start does not.
        if (result.quit) quorix::diagnostics::clear_fatal_record(logs);
        quorix::platform::shutdown();
        return result.quit ? 0 : 5;
    }

    SDL_Window* window = quorix::platform::prepare_window_for_game();
    if (!window) {
        fprintf(stderr, "[boot][linux] launcher-to-Vulkan handoff failed; game was not started\n");
        quorix::platform::shutdown();
        return 5;
    }
    quorix::boot_trace::step("window ready for Vulkan");

    try {
        const bool without = quorix::mods_bridge::crash_recovery_pending() || options.without_mods;
        quorix::mods_bridge::prepare_runtime(without);
    } catch (const std::exception& e) {
        fprintf(stderr, "[mods] Launch blocked: %s\n", e.what());
        quorix::platform::shutdown();
        return 6;
    }

    quorix::widescreen::update_window_aspect(quorix::platform::sdl_window());

    mivora::Configuration configuration;
    if (!mivora::Version::from_string(quorix::kProjectVersion, configuration.project_version)) {
        fprintf(stderr, "[fatal] invalid Quorix-M VERSION string: %s\n", quorix::kProjectVersion);
        quorix::platform::shutdown();
        return 6;
    }
    configuration.window = window;
    configuration.rsp_callbacks.get_rsp_microcode = get_rsp_microcode;
    configuration.renderer_callbacks.create_render_context = quorix::renderer::create_zentro_context;
    configuration.renderer_callbacks.get_graphics_api_name = nullptr;
    configuration.audio_callbacks = {quorix::platform::queue_samples, quorix::platform::frames_remaining,
                                     quorix::platform::set_frequency, quorix::platform::audio_status};
    configuration.input_callbacks = {quorix::platform::poll_input, quorix::platform::get_input,
                                     quorix::platform::set_rumble, quorix::platform::get_connected_device_info};
    configuration.gfx_callbacks = {nullptr, nullptr, nullptr};
    configuration.events_callbacks = {nullptr, nullptr};
    configuration.error_handling_callbacks = {message_box, later_error};
    configuration.threads_callbacks.get_game_thread_name = thread_name;
    configuration.message_queue_control = {true, true, true, false, false, false, true};

    quorix::boot_trace::step("ROM validated");
    fprintf(stderr,
            "[boot] ROM validated; launching N64TessalineRuntime on worker thread\n"
            "[boot] SDL/window/input stay on main thread; Quorix starts on Zentro's first safe VI present\n"
            "[input] F1/Escape overlay | F11/Alt+Enter fullscreen\n");

    // A new game session: the reason an earlier one ended is no longer the latest.
    quorix::diagnostics::clear_fatal_record(logs);

    std::exception_ptr failure;
    std::atomic<bool> worker_done{false};
    std::thread worker([&] {
        try {
            mivora::start(configuration);
        } catch (...) {
            failure = std::current_exception();
        }
        worker_done.store(true, std::memory_order_release);
    });
    while (!worker_done.load(std::memory_order_acquire)) {
        quorix::platform::pump_runtime_events();
        tessaline::sleep_milliseconds(1);
    }
    worker.join();
    if (failure) {
        std::string text;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            text = std::string("runtime exception: ") + e.what();
        } catch (...) {
            text = "unknown runtime exception";
        }
        tessaline::error_handling::fatal(text);
    }
    quorix::mods_bridge::finish_session();
    quorix::diagnostics::clear_fatal_record(logs);
    quorix::platform::shutdown();
    return 0;
}
