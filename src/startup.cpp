// Start-up on the main thread: configuration folder, command line, log, game registration, mod
// library, SDL and the window, the launcher (or --launch), the Vulkan hand-over, launch
// preparation, and the runtime on one worker thread while the main thread pumps events.
#include "quorix/frontend.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "signalstack/signal_stack.h"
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

// The front end's half of every end on an error, once its text is on standard error (and so in
// the log once the log runs): the message kept beside the log for the next start's launcher, and
// shown in the error window wherever a display can be opened. Once the display is gone (before
// the window, or while it is shown) there is nothing to show it on, and the kept reason says
// that the display went.
void ReportFatal(const std::string& shown, const char* title = quorix::platform::kErrorWindowTitle) {
    if (quorix::platform::display_lost()) {
        RecordWithDisplayLoss(shown);
        return;
    }
    quorix::diagnostics::record_fatal_message(shown);
    quorix::platform::show_error_dialog(shown, title);
    if (quorix::platform::display_lost()) RecordWithDisplayLoss(shown);
}

// A start-up step that cannot go on: its line as the step gives it (none when the step printed
// its own), then the fatal path's report of `shown`; the step's exit code, which the caller
// returns after its own clean-up.
int StartFailed(int code, const std::string& line, const std::string& shown) {
    if (!line.empty()) fprintf(stderr, "%s\n", line.c_str());
    ReportFatal(shown);
    return code;
}

// Whether the program can write in `folder`, found by making a file there (the folder's mode
// alone says nothing for a user the system lets write anywhere); the system's reason when not.
bool FolderTakesFiles(const fs::path& folder, std::string& reason) {
    const fs::path probe = folder / (".quorix-m-write-check-" + std::to_string(getpid()));
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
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
void message_box(const char* text) {
    const std::string shown = text ? text : "(null)";
    fprintf(stderr, "[runtime-error] %s\n", shown.c_str());
    ReportFatal(shown);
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
    quorix::platform::install_fault_report();
    quorix::platform::install_termination_handling();

    if (!options.parsed) {
        fprintf(stderr, "%s\n%s", options.error.c_str(), usage.c_str());
        return 2;
    }

    // From here on each step that cannot go on ends through the fatal path with its own code.
    std::error_code ec;
    fs::create_directories(options.config, ec);
    if (ec) {
        const std::string line = "Could not create config directory " + options.config.string() + ": " + ec.message();
        return StartFailed(3, line, line);
    }
    // A folder that exists but takes no files (another user's, or one made read-only) would only
    // fail later, in whichever step writes first, with that step's code and a text that does not
    // name it.
    if (std::string reason; !FolderTakesFiles(options.config, reason)) {
        const std::string line = "The configuration folder " + options.config.string() + " cannot be written: " + reason +
                                 ". Quorix-M keeps its settings, saves and logs there: make it writable for your user, or "
                                 "choose another folder with --config <folder>.";
        return StartFailed(3, line, line);
    }

    std::string error;
    if (!quorix::microcode_setting::register_from_environment(error)) {
        fprintf(stderr, "[boot] %s\n", error.c_str());
        return 2;
    }
    if (!quorix::register_game(options.config, error)) return StartFailed(4, "[boot] " + error, error);
    quorix::boot_trace::step("game registered");

    try {
        quorix::mods_bridge::open_library(options.config, quorix::kProjectVersion, options.install_mod);
    } catch (const std::exception& e) {
        const std::string what = e.what();
        return StartFailed(6, "[mods] " + what,
                           (options.install_mod.empty() ? "The mod library could not be opened: "
                                                        : "The mod library could not be opened or the package "
                                                          "given with --install-mod (" +
                                                              options.install_mod.string() + ") could not be installed: ") +
                               what);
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

    // The platform prints its own reason for these two.
    if (!quorix::platform::initialise()) return StartFailed(5, "", quorix::platform::start_failure());
    quorix::boot_trace::step("SDL started");
    quorix::ui::configure(options.config);
    if (!quorix::platform::create_window()) {
        const int code = StartFailed(5, "", quorix::platform::start_failure());
        quorix::platform::shutdown();
        return code;
    }
    quorix::boot_trace::step("window made");

    quorix::ui::LauncherResult result;
    if (options.launch) {
        if (!rom_check.valid() || !rom_check.get()) {
            // Without --rom the step's text ends at the colon; the player is told what is missing.
            const std::string reason = options.rom.empty() ? "no ROM was given. Name your ROM file with --rom <file>, or "
                                                             "start Quorix-M without --launch to choose it in the launcher."
                                                           : rom_error;
            const int code = StartFailed(5, "[boot] --launch requires a valid --rom: " + rom_error,
                                         "--launch requires a valid --rom: " + reason);
            quorix::platform::shutdown();
            return code;
        }
        result.start = 1;
        result.rom = options.rom;
    } else {
        result = quorix::ui::run_launcher(quorix::platform::sdl_window(), options.rom);
    }
    const fs::path logs = options.config / "logs";
    if (result.quit) {
        // A normal end: the launcher has named the last run's reason; the next start does not.
        quorix::diagnostics::clear_fatal_record(logs);
        quorix::platform::shutdown();
        return 0;
    }
    if (!result.start) {
        // The launcher could not run at all (it printed why).
        const int code = StartFailed(5, "", "The launcher could not be shown, so the game was not started. The log of this "
                                            "session says why.");
        quorix::platform::shutdown();
        return code;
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
        const std::string what = e.what();
        const int code =
            StartFailed(6, "[mods] Launch blocked: " + what, "Launch blocked: the mods of this launch could not be prepared: " + what);
        quorix::platform::shutdown();
        return code;
    }

    quorix::widescreen::update_window_aspect(quorix::platform::sdl_window());

    mivora::Configuration configuration;
    if (!mivora::Version::from_string(quorix::kProjectVersion, configuration.project_version)) {
        const std::string text = std::string("invalid Quorix-M VERSION string: ") + quorix::kProjectVersion;
        const int code = StartFailed(6, "[fatal] " + text, text);
        quorix::platform::shutdown();
        return code;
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
        quorix::signal_stack::prepare_this_thread();
        // Named, so that a message from it (or a debugger) can tell it from the main thread.
        prctl(PR_SET_NAME, "Runtime worker", 0, 0, 0);
        try {
            mivora::start(configuration);
        } catch (...) {
            failure = std::current_exception();
        }
        worker_done.store(true, std::memory_order_release);
    });
    // A run that ends on an error ends through that error's thread, whose window may still wait
    // when the runtime has stopped (the window closed, a quit asked for): the main thread goes on
    // pumping, so closing the program's window still ends it, and never makes the run a normal one.
    while (!worker_done.load(std::memory_order_acquire) || tessaline::error_handling::fatal_under_way()) {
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
        // The start-up's own line, then the fatal path (the window, the kept reason) with the
        // start-up's code for this end.
        fprintf(stderr, "[fatal] %s\n", text.c_str());
        tessaline::error_handling::fatal_with_status(text, 6);
    }
    quorix::mods_bridge::finish_session();
    quorix::diagnostics::clear_fatal_record(logs);
    quorix::platform::shutdown();
    return 0;
}
