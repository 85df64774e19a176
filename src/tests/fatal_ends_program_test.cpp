// How a run of the program users run ends when something goes wrong, on the whole game's
// synthetic cartridge under a virtual X server of the test's own: every planted error ends
// through the one fatal path (the message on standard error and in the log, the error window
// over the game window, logs/last-error.txt, status 1, and the next start's launcher naming
// it); a display that goes away ends the run naming the display and leaves no process behind;
// SIGTERM ends it at any moment, the error window's wait included, with the save on disk whole.
// The errors are planted from outside, as a debugger would: words of console RAM written through
// /proc/<pid>/mem, gdb attached to the running program to make one of its threads fault or
// throw, and a Vulkan layer of the tests' own that makes one call answer a lost device.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quorix_game/functions.h"
#include "quorix_game/music.h"
#include "quorix_test/program_console_ram.h"
#include "quorix_test/scratch_folders.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_graphics.h"
#include "quorix_test/x11_window.h"
#include "program_run.h"
#include "x_session.h"

namespace fs = std::filesystem;

namespace {

namespace qg = quorix::game;
using quorix_test::ProgramRun;

constexpr const char* kGameTitle = "Quorix-M - Quorix: Vantage on Hull Zurezuvare";
constexpr const char* kLauncherTitle = "Quorix-M - Launcher";
// The start-up entry that does nothing: the sound layer's placeholder.
constexpr uint32_t kFiller = qg::function_address::func_8008FC14;

fs::path Scratch(const std::string& name) { return quorix_test::ScratchFolder("quorix-fatal-ends-", name); }

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The synthetic game with its microcode, whose title frames run at their pace with the audio
// thread producing sound; written to `dir`/game.z64.
struct TitleGame {
    explicit TitleGame(const fs::path& dir) : rom(dir / "game.z64") {
        image.synthetic_game(kFiller);
        quorix_test::write_synthetic_microcode(image);
        quorix_test::first_frame_clears_to(image, 0xF8, 0x80, 0x10);
        image.cartridge().write(rom);
    }
    std::vector<std::string> settings() const { return {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)}; }
    quorix_test::WholeGameImage image;
    fs::path rom;
};

// Waits until the game runs: its audio thread has queued sound, and its console RAM holds the
// scheduler hooks the audio thread calls each frame. The hooks record's address, or 0.
uint32_t WaitUntilPlaying(ProgramRun& run, quorix_test::ProgramConsoleRam& ram) {
    if (!run.WaitFor("first audio buffer queued", std::chrono::seconds(180))) return 0;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < until && !run.Ended();) {
        if (const uint32_t hooks = ram.u32(qg::MusicLibrary::kSchedulerHooks).value_or(0); hooks != 0) return hooks;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// gdb attached to the running program, with the functions a plant needs: `fault(thread)` sends the
// named thread to address 0 (it faults on its next instruction), and
// `fault_main_thread_at(function)` the program's main thread at the entry of `function`;
// `throw_on(thread, function, text)` stops the named thread at the entry of `function` and makes
// that call a throw of std::runtime_error(text) instead, from the same place (the caller's frames
// unwind as from any throw); `unlinked_call_on(thread, function, caller, vram, target)` stops the
// named thread at the entry of a translated function and makes that call one through a slot of mod
// code the loader never linked: to the loader's target for such calls, with the record the
// generated code passes (the calling mod function `caller` at `vram`, made for `target`);
// `call_instead(thread, function, callee)` makes the thread's next call of `function` one of
// `callee` (with the same arguments); `hold_allocator_lock(thread, function)` has the thread, at
// its next call of `function`, print the allocator's statistics instead, which the allocator does
// holding its lock, and stops it for good at the first line it prints, the lock held;
// `recurse_forever(thread)` sends the named thread into a function of a page of its own that calls
// itself at once, for ever, until its stack runs over.
constexpr const char* kPlantScript = R"py(import gdb
import struct

def thread_named(name):
    for thread in gdb.selected_inferior().threads():
        if thread.name == name:
            return thread
    raise gdb.GdbError("no thread named " + name)

def fault(name):
    thread_named(name).switch()
    send_to_address_0()

def fault_main_thread_at(function):
    inferior = gdb.selected_inferior()
    main = [thread for thread in inferior.threads() if thread.ptid[1] == inferior.pid][0]
    stop = gdb.Breakpoint(function, internal=True)
    stop.thread = main.global_num
    gdb.execute("continue")
    stop.delete()
    send_to_address_0()

def send_to_address_0():
    # Not a system call to restart (the kernel would step back from the new address).
    gdb.execute("set $orig_rax = -1")
    gdb.execute("set $pc = 0")
    print("planted")

def throw_on(name, function, text):
    thread = thread_named(name)
    stop = gdb.Breakpoint("*" + function, internal=True)
    stop.thread = thread.global_num
    gdb.execute("continue")
    stop.delete()
    at = int(gdb.parse_and_eval("$sp")) - 4096
    gdb.selected_inferior().write_memory(at, text.encode() + b"\0")
    throw = int(gdb.parse_and_eval("(long)&'_ZSt21__throw_runtime_errorPKc'"))
    gdb.execute("set $rdi = %d" % at)
    gdb.execute("set $pc = %d" % throw)
    print("planted")

def stop_at_entry(name, function):
    thread = thread_named(name)
    stop = gdb.Breakpoint("*" + function, internal=True)
    stop.thread = thread.global_num
    gdb.execute("continue")
    stop.delete()

def address_of(symbol):
    return int(gdb.parse_and_eval("(long)&'%s'" % symbol))

def call_instead(name, function, callee):
    stop_at_entry(name, function)
    gdb.execute("set $pc = %d" % address_of(callee))
    print("planted")

def hold_allocator_lock(name, function):
    stop_at_entry(name, function)
    thread = gdb.selected_thread()
    printing = gdb.Breakpoint("*%d" % address_of("fprintf"), internal=True)
    printing.thread = thread.global_num
    gdb.execute("set $pc = %d" % address_of("malloc_stats"))
    gdb.execute("continue")
    printing.delete()
    gdb.execute("set $pc = %d" % address_of("pause"))

def recurse_forever(name):
    thread_named(name).switch()
    mmap = "((long (*)(long, long, long, long, long, long))mmap)"
    # Readable, writable and executable, private and anonymous.
    page = int(gdb.parse_and_eval(mmap + "(0, 4096, 7, 0x22, -1, 0)"))
    # call rel32 -5: a call of the instruction itself.
    gdb.selected_inferior().write_memory(page, b"\xe8\xfb\xff\xff\xff")
    gdb.execute("set $orig_rax = -1")
    gdb.execute("set $pc = %d" % page)
    print("planted")

def unlinked_call_on(name, function, caller, vram, target):
    stop_at_entry(name, function)
    at = int(gdb.parse_and_eval("$sp")) - 8192
    inferior = gdb.selected_inferior()
    inferior.write_memory(at, caller.encode() + b"\0")
    inferior.write_memory(at + 256, target.encode() + b"\0")
    inferior.write_memory(at + 512, struct.pack("<QIIQ", at, vram, 0, at + 256))
    unlinked = int(gdb.parse_and_eval("(long)&'_ZN6mivora4mods13unlinked_callEPhP14mivora_contextPKN9N64Mivora12UnlinkedCallE'"))
    gdb.execute("set $rdx = %d" % (at + 512))
    gdb.execute("set $pc = %d" % unlinked)
    print("planted")
)py";

// Runs one plant command in gdb attached to `pid`, then detaches; gdb's output, for a failure
// (`ok` once the command got to its end).
std::string Plant(const fs::path& dir, pid_t pid, const std::string& command, bool& ok) {
    const fs::path script = dir / "plant.py", out = dir / "gdb.txt";
    std::ofstream(script) << kPlantScript;
    const pid_t gdb = quorix_test::Spawn({"timeout", "-k", "5", "180", "gdb", "-nx", "-batch", "-p", std::to_string(pid), "-ex",
                                          "source " + script.string(), "-ex", "python " + command, "-ex", "detach"},
                                         {}, out.string());
    int status = 0;
    waitpid(gdb, &status, 0);
    const std::string output = ReadAll(out);
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.find("\nplanted\n") != std::string::npos;
    return output;
}

// The run's log file (in its configuration folder) and what it holds.
fs::path LogFile(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir / "cfg" / "quorix-m" / "logs")) {
        if (entry.path().extension() == ".log") return entry.path();
    }
    return {};
}

// Starts the launcher on the same configuration folder, waits for its window, closes it with
// SIGTERM (a normal end, status 0) and returns what it printed.
std::string NextLauncher(quorix_test::XSession& x, const fs::path& dir) {
    const fs::path out = dir / "launcher.txt";
    const pid_t launcher = quorix_test::Spawn({QUORIX_PROGRAM},
                                              {"DISPLAY=" + x.name(), quorix_test::kX11VideoDriver, "SDL_AUDIODRIVER=dummy",
                                               "HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "cfg").string()},
                                              out.string());
    EXPECT_NE(x.WaitFor(kLauncherTitle, std::chrono::seconds(120)), 0u) << ReadAll(out);
    kill(launcher, SIGTERM);
    int status = 0;
    waitpid(launcher, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadAll(out);
    return ReadAll(out);
}

// Every process below `pid`, found through the kernel's lists of children.
std::set<pid_t> Descendants(pid_t pid) {
    std::set<pid_t> all;
    std::vector<pid_t> open = {pid};
    while (!open.empty()) {
        const pid_t parent = open.back();
        open.pop_back();
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
            std::ifstream children(task.path() / "children");
            for (pid_t child; children >> child;) {
                if (all.insert(child).second) open.push_back(child);
            }
        }
    }
    return all;
}

// Whether a process still runs: it exists and is not a zombie. (The test is the subreaper of
// everything it starts, so an orphan of the run ends up its child and is reaped here.)
bool Runs(pid_t pid) {
    waitpid(pid, nullptr, WNOHANG);
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// ---- Every planted end through the fatal path ----

struct PlantedEnd {
    const char* name;
    // Plants the error in the running program; a description of what went wrong, or "".
    std::function<std::string(const fs::path& dir, ProgramRun& run, quorix_test::ProgramConsoleRam& ram, uint32_t hooks)> plant;
    std::string message; // the start of the message the run ends on
    std::vector<std::string> env = {}; // the run's environment beside the game's settings
};

std::string WriteWord(quorix_test::ProgramConsoleRam& ram, uint32_t address, uint32_t value) {
    return ram.write_u32(address, value) ? "" : "the console RAM could not be written";
}

std::string WithGdb(const fs::path& dir, ProgramRun& run, const std::string& command) {
    bool ok = false;
    const std::string output = Plant(dir, run.pid(), command, ok);
    return ok ? "" : "gdb could not plant the error:\n" + output;
}

// The run's environment that puts the tests' lost-device layer under the program: from when the
// run's folder holds the file "lose-device", `call` answers VK_ERROR_DEVICE_LOST (the program runs
// in that folder).
std::vector<std::string> LosingTheDeviceAt(const std::string& call) {
    return {"VK_LAYER_PATH=" QUORIX_LOSE_DEVICE_LAYER_DIR, "VK_INSTANCE_LAYERS=VK_LAYER_QUORIX_TEST_lose_device",
            "QUORIX_TEST_LOSE_DEVICE_CALL=" + call, "QUORIX_TEST_LOSE_DEVICE_WHEN=lose-device"};
}

std::string LoseTheDevice(const fs::path& dir) {
    std::ofstream(dir / "lose-device") << "lost\n";
    return fs::exists(dir / "lose-device") ? "" : "the device could not be lost";
}

// The audio thread calls the scheduler hooks' wait-for-frame function through its word in
// console RAM before each frame; the game thread waits for its messages in osRecvMesg.
const PlantedEnd kPlantedEnds[] = {
    {"a function word of 0 reached in play",
     [](const fs::path&, ProgramRun&, quorix_test::ProgramConsoleRam& ram, uint32_t hooks) {
         return WriteWord(ram, hooks + qg::SchedulerHooks::kWaitFrame, 0);
     },
     "Failed to find function at 0x00000000: the game's code on its console thread \"Quorix-"},
    {"an address where no function is",
     [](const fs::path&, ProgramRun&, quorix_test::ProgramConsoleRam& ram, uint32_t hooks) {
         return WriteWord(ram, hooks + qg::SchedulerHooks::kWaitFrame, qg::function_address::__MusIntThreadProcess_0000E2B4 + 4);
     },
     "Failed to find function at 0x8000D6B8: the game's code on its console thread \"Quorix-"},
    {"an exception thrown on the game thread",
     [](const fs::path& dir, ProgramRun& run, quorix_test::ProgramConsoleRam&, uint32_t) {
         return WithGdb(dir, run, "throw_on('Quorix-7', 'osRecvMesg_mivora', 'planted on the game thread')");
     },
     "Uncaught exception on its console thread \"Quorix-7\": planted on the game thread"},
    // Translated mod code reaching a call the mod loader never linked.
    {"a call of mod code the loader never linked",
     [](const fs::path& dir, ProgramRun& run, quorix_test::ProgramConsoleRam&, uint32_t) {
         return WithGdb(dir, run,
                        "unlinked_call_on('Quorix-7', 'osRecvMesg_mivora', 'planted_mod_function', 0x80400000, "
                        "'the import \"planted\"')");
     },
     "The game stopped: translated mod code called a function that was never linked (the import \"planted\"), on its console "
     "thread \"Quorix-7\" in planted_mod_function at 0x80400000. The ROM file may be damaged or incomplete, or a mod may be at fault."},
    {"a fault on the graphics thread",
     [](const fs::path& dir, ProgramRun& run, quorix_test::ProgramConsoleRam&, uint32_t) {
         return WithGdb(dir, run, "fault('Gfx Thread')");
     },
     "The program stopped on a memory access where nothing is mapped (SIGSEGV at address 0x0) on its thread \"Gfx Thread\""},
    // abort() from a library or a heap check.
    {"an abort on the game thread",
     [](const fs::path& dir, ProgramRun& run, quorix_test::ProgramConsoleRam&, uint32_t) {
         return WithGdb(dir, run, "call_instead('Quorix-7', 'osRecvMesg_mivora', 'abort')");
     },
     "The program stopped on an abort (SIGABRT) on its console thread \"Quorix-7\". The log of this session holds what came "
     "before it."},
    // With one allocator arena for every thread, the game thread is stopped for good holding the
    // allocator's lock; then the graphics thread faults. Whatever the fault's end needed of the
    // allocator would wait for ever (the main thread and the log's readers wait on it already).
    {"a fault while another thread holds the allocator's lock",
     [](const fs::path& dir, ProgramRun& run, quorix_test::ProgramConsoleRam&, uint32_t) {
         return WithGdb(dir, run, "hold_allocator_lock('Quorix-7', 'osRecvMesg_mivora'); fault('Gfx Thread')");
     },
     "The program stopped on a memory access where nothing is mapped (SIGSEGV at address 0x0) on its thread \"Gfx Thread\"",
     {"MALLOC_ARENA_MAX=1"}},
    // A runaway recursion on the game thread: the fault comes where no stack is left to take it
    // on, so only the thread's alternate signal stack lets it be reported.
    {"a stack overflow on the game thread",
     [](const fs::path& dir, ProgramRun& run, quorix_test::ProgramConsoleRam&, uint32_t) {
         return WithGdb(dir, run, "recurse_forever('Quorix-7')");
     },
     "The program stopped on a stack overflow (SIGSEGV at address 0x"},
    // kill -SEGV from outside: no fault, and the record names the sender (this test), not an
    // address. Sent to the process, so taken by whichever thread the kernel picks.
    {"SIGSEGV sent by another process",
     [](const fs::path&, ProgramRun& run, quorix_test::ProgramConsoleRam&, uint32_t) {
         return kill(run.pid(), SIGSEGV) == 0 ? "" : "the signal could not be sent";
     },
     "The program stopped on a signal sent by another process (SIGSEGV from process " + std::to_string(getpid()) + ") on its "},
    // A GPU that stops is reported by whichever call meets it first: a submission of the graphics
    // thread's, or the present thread's acquire or present of a frame.
    {"a lost device met by a submission",
     [](const fs::path& dir, ProgramRun&, quorix_test::ProgramConsoleRam&, uint32_t) { return LoseTheDevice(dir); },
     "The graphics device stopped responding (vkQueueSubmit returned VK_ERROR_DEVICE_LOST).",
     LosingTheDeviceAt("vkQueueSubmit")},
    {"a lost device met by an acquire",
     [](const fs::path& dir, ProgramRun&, quorix_test::ProgramConsoleRam&, uint32_t) { return LoseTheDevice(dir); },
     "The graphics device stopped responding (vkAcquireNextImageKHR returned VK_ERROR_DEVICE_LOST).",
     LosingTheDeviceAt("vkAcquireNextImageKHR")},
    {"a lost device met by a present",
     [](const fs::path& dir, ProgramRun&, quorix_test::ProgramConsoleRam&, uint32_t) { return LoseTheDevice(dir); },
     "The graphics device stopped responding (vkQueuePresentKHR returned VK_ERROR_DEVICE_LOST).",
     LosingTheDeviceAt("vkQueuePresentKHR")},
};

// Each planted end, in a run that plays the title: the message is on standard error and in the
// run's log; the error window with it opens over the game window (a dialog of it) and is
// answered; the run ends with status 1; logs/last-error.txt holds the log's path and the
// message; and the next start's launcher names both.
TEST(FatalEnds, EveryPlantedEndGoesThroughTheFatalPath) {
    ASSERT_EQ(std::system("gdb --version > /dev/null 2>&1"), 0) << "gdb is not installed (scripts/install-deps.sh installs it)";
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    for (size_t i = 0; i < std::size(kPlantedEnds); i++) {
        const PlantedEnd& c = kPlantedEnds[i];
        SCOPED_TRACE(c.name);
        const fs::path dir = Scratch("planted-" + std::to_string(i));
        const TitleGame game(dir);
        std::vector<std::string> env = game.settings();
        env.insert(env.end(), c.env.begin(), c.env.end());
        ProgramRun run(x, dir, game.rom, env);
        quorix_test::ProgramConsoleRam ram(run.pid(), game.image);
        const uint32_t hooks = WaitUntilPlaying(run, ram);
        ASSERT_NE(hooks, 0u) << "the game did not come to play\n" << run.output();
        const Window game_window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
        ASSERT_NE(game_window, 0u) << run.output();
        const std::string planted = c.plant(dir, run, ram, hooks);
        ASSERT_EQ(planted, "") << run.output();

        // The error window, a dialog of the game window, answered once it is seen.
        Window parent = 0;
        std::string shown_over;
        int dialogs = 0;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
             dialogs == 0 && !run.Ended() && std::chrono::steady_clock::now() < until;) {
            if (const Window dialog = x.Find(quorix_test::kErrorWindowTitle)) {
                dialogs++;
                if (XGetTransientForHint(x.display(), dialog, &parent) && parent) shown_over = x.Title(parent);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const int code = run.WaitAnsweringDialogs(x, dialogs);
        const std::string output = run.output();
        EXPECT_EQ(code, 1) << output;
        EXPECT_GE(dialogs, 1) << "no error window was shown\n" << output;
        EXPECT_EQ(shown_over, kGameTitle) << "the error window is not a dialog of the game window";
        const size_t at = output.find(std::string("[runtime-error] ") + c.message);
        ASSERT_NE(at, std::string::npos) << output;
        const std::string message = output.substr(at + 16, output.find('\n', at) - at - 16);
        EXPECT_NE(output.find("Exiting with exit status '1'"), std::string::npos) << output;
        const fs::path log = LogFile(dir);
        ASSERT_FALSE(log.empty()) << "no log";
        EXPECT_NE(ReadAll(log).find("[runtime-error] " + message + "\n"), std::string::npos) << ReadAll(log);
        EXPECT_EQ(ReadAll(dir / "cfg" / "quorix-m" / "logs" / "last-error.txt"), log.string() + "\n" + message);
        const std::string next = NextLauncher(x, dir);
        EXPECT_NE(next.find("[launcher] the last session ended with an error (its log: " + log.string() + "): " + message),
                  std::string::npos)
            << next;
    }
}

// ---- Every start-up step that cannot go on ----

// gdb scripts that start the program and plant a failure of one start-up step. ReturnAtOnce: a
// call of the named function (by `caller`, a pattern of its name, when one is given) returns at
// once with the given value, as if it had returned it, from its `from`-th such call on (1: every
// call).
std::string ReturnAtOnce(const std::string& function, const std::string& value, int from = 1, const std::string& caller = "") {
    const std::string counter = "$calls_" + std::to_string(std::hash<std::string>{}(function) % 100000);
    return "set breakpoint pending on\nset confirm off\n"
           "set " + counter + " = 0\n"
           "break " + function + (caller.empty() ? "" : " if $_caller_matches(\"" + caller + "\")") +
           "\ncommands\nsilent\nset " + counter + " = " + counter + " + 1\n"
           "if " + counter + " >= " + std::to_string(from) + "\n"
           "set $rax = " + value + "\nset $pc = *(long*)$sp\nset $sp = $sp + 8\nend\ncontinue\nend\n";
}

// A call of the named function throws std::runtime_error(text) instead, from the same place (the
// caller's frames unwind as from any throw). The text is written below the stack.
std::string ThrowInstead(const std::string& function, const std::string& text) {
    return "set breakpoint pending on\nset confirm off\n"
           "break " + function + "\ncommands\nsilent\n"
           "set {char[" + std::to_string(text.size() + 1) + "]}($sp - 4096) = \"" + text + "\"\n"
           "set $rdi = $sp - 4096\nset $pc = (long)&'_ZSt21__throw_runtime_errorPKc'\ncontinue\nend\n";
}

// How a start-up row runs the program: its arguments (after the program's path), the
// environment beside the run's own, and the gdb script it starts under (none: started directly).
struct StartUpRun {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string gdb_script;
};

struct StartUpEnd {
    const char* name;
    // Prepares `dir` (the cartridge is `dir`/game.z64) and says how the program runs.
    std::function<StartUpRun(const fs::path& dir)> plan;
    int code;       // the step's exit code
    const char* line;  // the step's line on standard error (its start)
    const char* shown;  // the start of the text the error window shows and logs/last-error.txt keeps
    const char* title;  // the error window's title
    // The title of the window it is a dialog of: the program's window from that window's step
    // on, none before it.
    const char* parent;
    bool folder; // the configuration folder exists, so the log and the kept reason do
};

const StartUpEnd kStartUpEnds[] = {
    {"a configuration folder below a file",
     [](const fs::path& dir) {
         std::ofstream(dir / "plain-file") << "not a folder";
         return StartUpRun{
             {"--launch", "--rom", (dir / "game.z64").string()}, {"XDG_CONFIG_HOME=" + (dir / "plain-file").string()}, ""};
     },
     3, "Could not create config directory ", "Could not create config directory ", quorix_test::kErrorWindowTitle, "", false},
    // A folder that exists and takes no file, for every user, root included: one of the kernel's.
    {"a configuration folder that cannot be written",
     [](const fs::path& dir) {
         fs::create_directories(dir / "cfg");
         fs::create_directory_symlink("/sys/kernel", dir / "cfg" / "quorix-m");
         return StartUpRun{{"--launch", "--rom", (dir / "game.z64").string()}, {}, ""};
     },
     3, "The configuration folder ", "The configuration folder ", quorix_test::kErrorWindowTitle, "", false},
    {"game registration refused",
     [](const fs::path& dir) {
         return StartUpRun{{"--launch", "--rom", (dir / "game.z64").string()}, {},
                           ReturnAtOnce("get_entrypoint_address", "0xFFFFFFFF80001000")};
     },
     4, "[boot] Generated Quorix callable entrypoint is 0x80001000; expected game_init 0x80000E64.",
     "Generated Quorix callable entrypoint is 0x80001000; expected game_init 0x80000E64.", quorix_test::kErrorWindowTitle, "", true},
    {"a broken package given to --install-mod",
     [](const fs::path& dir) {
         std::ofstream(dir / "broken.zvk") << "not a package";
         return StartUpRun{
             {"--install-mod", (dir / "broken.zvk").string(), "--launch", "--rom", (dir / "game.z64").string()}, {}, ""};
     },
     6, "[mods] This is not a readable ZIP package.",
     "The mod library could not be opened or the package given with --install-mod (", quorix_test::kErrorWindowTitle, "", true},
    // SDL starts its sound with the rest; a sound driver that does not exist stops its start.
    {"SDL cannot start",
     [](const fs::path& dir) {
         return StartUpRun{{"--launch", "--rom", (dir / "game.z64").string()}, {"SDL_AUDIODRIVER=none-such"}, ""};
     },
     5, "[platform] SDL_Init failed: Audio target 'none-such' not available",
     "Quorix-M could not start SDL (its window, sound and controller layer): Audio target 'none-such' not available",
     quorix_test::kErrorWindowTitle, "", true},
    // The window carries Vulkan from its start: without the Vulkan library it cannot be made.
    {"the window cannot be made",
     [](const fs::path& dir) {
         return StartUpRun{
             {"--launch", "--rom", (dir / "game.z64").string()}, {"SDL_VULKAN_LIBRARY=" + (dir / "none-such.so").string()}, ""};
     },
     5, "[platform] SDL_CreateWindow failed: Failed loading ", "Quorix-M could not open its window: Failed loading ",
     quorix_test::kErrorWindowTitle, "", true},
    {"--launch without a ROM", [](const fs::path&) { return StartUpRun{{"--launch"}, {}, ""}; }, 5,
     "[boot] --launch requires a valid --rom: \n", "--launch requires a valid --rom: no ROM was given.",
     quorix_test::kErrorWindowTitle, kGameTitle, true},
    // The launcher cannot draw into its window.
    {"the launcher cannot run",
     [](const fs::path& dir) {
         return StartUpRun{{"--rom", (dir / "game.z64").string()}, {}, ReturnAtOnce("SDL_CreateRenderer", "0")};
     },
     5, "[launcher] SDL renderer failed: ", "The launcher could not be shown, so the game was not started.",
     quorix_test::kErrorWindowTitle, kLauncherTitle, true},
    {"--launch with a refused ROM",
     [](const fs::path& dir) {
         std::ofstream random(dir / "random.z64", std::ios::binary);
         for (int i = 0; i < 4096; ++i) random.put(static_cast<char>((i * 7919 + 13) & 0xFF));
         return StartUpRun{{"--launch", "--rom", (dir / "random.z64").string()}, {}, ""};
     },
     5, "[boot] --launch requires a valid --rom: The selected file is not a recognised N64 ROM.",
     "--launch requires a valid --rom: The selected file is not a recognised N64 ROM.", quorix_test::kErrorWindowTitle, kGameTitle, true},
    // The window's Vulkan check fails, and so does the making of the window that replaces it: the
    // window is gone, so the failure's own window stands alone.
    {"the window's hand-over to Vulkan cannot make its window",
     [](const fs::path& dir) {
         return StartUpRun{{"--launch", "--rom", (dir / "game.z64").string()}, {},
                           ReturnAtOnce("SDL_Vulkan_GetInstanceExtensions", "0") + ReturnAtOnce("SDL_CreateWindow", "0", 2)};
     },
     5, "[platform][linux] Vulkan recreation failed: ",
     "Quorix-M could not start Vulkan.\n\nDetails: ", "Quorix-M - Graphics startup failed", "", true},
    // The replacing window fails the Vulkan check too: its failure's window is a dialog of it.
    {"the window's hand-over finds no Vulkan",
     [](const fs::path& dir) {
         return StartUpRun{{"--launch", "--rom", (dir / "game.z64").string()}, {},
                           ReturnAtOnce("SDL_Vulkan_GetInstanceExtensions", "0")};
     },
     5, "[platform][linux] Vulkan window preflight failed: ",
     "Quorix-M needs a working Vulkan driver to run the game.\n\nDetails: ", "Quorix-M - Vulkan unavailable", kGameTitle, true},
    // The launch's staging folder for mods cannot be made where a file stands.
    {"launch blocked",
     [](const fs::path& dir) {
         fs::create_directories(dir / "cfg" / "quorix-m");
         std::ofstream(dir / "cfg" / "quorix-m" / "mod-runs") << "not a folder";
         return StartUpRun{{"--launch", "--rom", (dir / "game.z64").string()}, {}, ""};
     },
     6, "[mods] Launch blocked: filesystem error: cannot create directories: Not a directory",
     "Launch blocked: the mods of this launch could not be prepared: filesystem error: cannot create directories: Not a directory",
     quorix_test::kErrorWindowTitle, kGameTitle, true},
    {"the version text cannot be read",
     [](const fs::path& dir) {
         return StartUpRun{{"--launch", "--rom", (dir / "game.z64").string()}, {},
                           ReturnAtOnce("'mivora::Version::from_string(std::__cxx11::basic_string<char, std::char_traits<char>, "
                                        "std::allocator<char> > const&, mivora::Version&)'",
                                        "0", 1, "^quorix_main")};
     },
     6, "[fatal] invalid Quorix-M VERSION string: 1.0.1", "invalid Quorix-M VERSION string: 1.0.1", quorix_test::kErrorWindowTitle,
     kGameTitle, true},
    // The runtime's start, on its worker thread, lets an exception out before its game thread
    // exists (the mods' scan, which only the start calls): the main thread, having joined the
    // worker, ends with the start-up's code for it.
    {"an exception out of the runtime's start",
     [](const fs::path& dir) {
         return StartUpRun{{"--launch", "--rom", (dir / "game.z64").string()}, {},
                           ThrowInstead("'mivora::mods::scan_mods()'", "planted on the runtime worker")};
     },
     6, "[fatal] runtime exception: planted on the runtime worker\n",
     "runtime exception: planted on the runtime worker", quorix_test::kErrorWindowTitle, kGameTitle, true},
};

// Each start-up step that cannot go on, planted in the program users run (by what a player's
// machine can hold, or with the program started under gdb where nothing outside can make the
// step fail): the step's line on standard error, and in the log once the configuration folder
// exists; the error window with the step's text under its title, wherever the display can be
// opened (before the program's own window too), a dialog of the program's window from that
// window's step on, which never just vanishes; logs/last-error.txt with the log's path and the
// text; and the step's exit code.
TEST(FatalEnds, EveryStartUpStepThatCannotGoOnEndsThroughTheFatalPath) {
    ASSERT_EQ(std::system("gdb --version > /dev/null 2>&1"), 0) << "gdb is not installed (scripts/install-deps.sh installs it)";
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    for (size_t i = 0; i < std::size(kStartUpEnds); i++) {
        const StartUpEnd& c = kStartUpEnds[i];
        SCOPED_TRACE(c.name);
        const fs::path dir = Scratch("start-up-" + std::to_string(i));
        const TitleGame game(dir);
        const StartUpRun plan = c.plan(dir);
        std::vector<std::string> command;
        if (!plan.gdb_script.empty()) {
            std::ofstream(dir / "plant.gdb") << plan.gdb_script;
            command = {"gdb", "-nx", "-batch", "-x", (dir / "plant.gdb").string(), "-ex", "run", "-ex", "quit $_exitcode", "--args"};
        }
        command.push_back(QUORIX_PROGRAM);
        command.insert(command.end(), plan.args.begin(), plan.args.end());
        std::vector<std::string> env = {"DISPLAY=" + x.name(), quorix_test::kX11VideoDriver, "SDL_AUDIODRIVER=dummy",
                                         "HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "cfg").string()};
        env.insert(env.end(), plan.env.begin(), plan.env.end());
        const fs::path out = dir / "output.txt";
        const pid_t program = quorix_test::Spawn(command, env, out.string(), dir.string());

        // The error window: seen under its title, its parent's title noted, answered with Return
        // (again each second while it stays).
        int windows = 0, status = 0;
        std::string parent_title;
        Window answered = 0;
        auto pressed = std::chrono::steady_clock::now();
        bool ended = false;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
             !ended && std::chrono::steady_clock::now() < until;) {
            ended = waitpid(program, &status, WNOHANG) == program;
            if (const Window dialog = ended ? 0 : x.Find(c.title)) {
                const auto now = std::chrono::steady_clock::now();
                if (dialog != answered) {
                    windows++;
                    Window parent = 0;
                    if (XGetTransientForHint(x.display(), dialog, &parent) && parent) parent_title = x.Title(parent);
                    answered = dialog;
                    pressed = now;
                    x.Press(dialog, XK_Return);
                } else if (now - pressed > std::chrono::seconds(1)) {
                    pressed = now;
                    x.Press(dialog, XK_Return);
                }
            }
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) {
            kill(program, SIGKILL);
            waitpid(program, &status, 0);
        }
        const std::string output = ReadAll(out);
        ASSERT_TRUE(ended) << "the run did not end\n" << output;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << status << "\n" << output;
        EXPECT_NE(output.find(c.line), std::string::npos) << output;
        EXPECT_EQ(windows, 1) << "the error window under \"" << c.title << "\" was not shown once\n" << output;
        EXPECT_EQ(parent_title, c.parent) << output;
        // No other window of the program's is left open.
        EXPECT_EQ(x.Find(kGameTitle), 0u);
        EXPECT_EQ(x.Find(kLauncherTitle), 0u);
        const fs::path kept = dir / "cfg" / "quorix-m" / "logs" / "last-error.txt";
        if (!c.folder) {
            EXPECT_FALSE(fs::exists(kept));
            continue;
        }
        const fs::path log = LogFile(dir);
        ASSERT_FALSE(log.empty()) << "no log";
        const std::string logged = ReadAll(log);
        EXPECT_NE(logged.find(c.line), std::string::npos) << logged;
        const std::string record = ReadAll(kept);
        EXPECT_EQ(record.rfind(log.string() + "\n" + c.shown, 0), 0u) << record;
    }
}

// ---- The error window's process before it starts ----

// A gdb script that starts the program (a start-up failure shows the error window) and follows
// the copy that vfork makes to start the window's process: it stops that copy at its first
// instruction and at the entry of execve (where it starts the program again), the two ends of the
// time it runs on the program's memory with the program's signal actions (it changes its mask and
// actions only by system calls between them, so what holds at both ends holds between). It
// writes to REPORT, as hexadecimal signal masks (bit n - 1 for signal n), `program <pid>`, then a
// line per stop, `<stop> let-in <mask> caught <mask> ignored <mask>`: the signals the program has
// a handler for that the copy does not block, and those caught and ignored. The C library's own
// two signals (32 and 33) are left out: they reach only a thread it signals itself, never the copy.
constexpr const char* kWindowStartScript = R"py(
import gdb

LIBRARY_OWN = (1 << 31) | (1 << 32)

def masks(pid):
    values = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("SigBlk", "SigIgn", "SigCgt"):
                values[key] = int(value.strip(), 16) & ~LIBRARY_OWN
    return values

def note(report, stop):
    now = masks(gdb.selected_inferior().pid)
    report.write("%s let-in %x caught %x ignored %x\n" % (stop, now["SigCgt"] & ~now["SigBlk"], now["SigCgt"], now["SigIgn"]))

gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("catch vfork")
gdb.execute("run")
while "show_error_window" not in gdb.execute("backtrace", to_string=True):
    gdb.execute("continue")
report = open(REPORT, "w")
report.write("program %d\n" % gdb.selected_inferior().pid)
gdb.execute("set follow-fork-mode child")
gdb.execute("stepi")
note(report, "after-vfork")
gdb.execute("break execve")
gdb.execute("continue")
note(report, "execve")
report.close()
# Let go of both once the copy has started the program again (gdb holds the program until then).
gdb.execute("delete")
gdb.execute("catch exec")
gdb.execute("continue")
gdb.execute("delete")
gdb.execute("detach")
)py";

// The program's error window's process, from vfork to execve, while it shares the program's
// memory: it lets in no signal the program has a handler for (a signal taken there would run the
// program's handler in the copy, on the program's state), and it starts the program again with
// every signal's action the system's default (none caught, none ignored). Meanwhile the program's
// thread that waits for the window blocks no signal (its mask, blocked across the fork, is
// restored).
TEST(FatalEnds, TheErrorWindowsProcessRunsNoHandlerOfTheProgram) {
    ASSERT_EQ(std::system("gdb --version > /dev/null 2>&1"), 0) << "gdb is not installed (scripts/install-deps.sh installs it)";
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("window-start");
    // A configuration folder below a file: the start stops at once and shows its error window.
    std::ofstream(dir / "plain-file") << "not a folder";
    const fs::path report = dir / "signals.txt";
    std::ofstream(dir / "window-start.py") << "REPORT = \"" << report.string() << "\"\n" << kWindowStartScript;
    const fs::path out = dir / "output.txt";
    const pid_t gdb = quorix_test::Spawn(
        {"timeout", "-k", "5", "180", "gdb", "-nx", "-batch", "-x", (dir / "window-start.py").string(), "--args", QUORIX_PROGRAM,
         "--launch", "--rom", (dir / "game.z64").string()},
        {"DISPLAY=" + x.name(), quorix_test::kX11VideoDriver, "SDL_AUDIODRIVER=dummy", "HOME=" + (dir / "home").string(),
         "XDG_CONFIG_HOME=" + (dir / "plain-file").string()},
        out.string(), dir.string());
    int status = 0;
    waitpid(gdb, &status, 0);
    const std::string output = ReadAll(out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output;

    pid_t program = 0;
    std::set<std::string> stops;
    std::ifstream lines(report);
    for (std::string stop; lines >> stop;) {
        if (stop == "program") {
            lines >> program;
            continue;
        }
        std::string let_in, let_in_mask, caught, caught_mask, ignored, ignored_mask;
        lines >> let_in >> let_in_mask >> caught >> caught_mask >> ignored >> ignored_mask;
        stops.insert(stop);
        SCOPED_TRACE(stop);
        EXPECT_EQ(let_in_mask, "0") << "the copy lets in signals the program has handlers for\n" << output;
        if (stop == "execve") {
            EXPECT_EQ(caught_mask, "0") << "signals still caught when the window's program starts";
            EXPECT_EQ(ignored_mask, "0") << "signals still ignored when the window's program starts";
        }
    }
    ASSERT_GT(program, 0) << output;
    EXPECT_EQ(stops, (std::set<std::string>{"after-vfork", "execve"})) << output;

    // The window shows; meanwhile the thread that waits for it (the main thread) blocks nothing.
    const Window dialog = x.WaitFor(quorix_test::kErrorWindowTitle, std::chrono::seconds(60));
    ASSERT_NE(dialog, 0u) << output;
    const std::string main_thread = ReadAll("/proc/" + std::to_string(program) + "/status");
    EXPECT_NE(main_thread.find("\nSigBlk:\t0000000000000000\n"), std::string::npos) << main_thread;
    x.Press(dialog, XK_Return);
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         Runs(program) && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(Runs(program));
    if (Runs(program)) kill(program, SIGKILL);
}

// ---- A display that goes away ----

// The X server ends while the game plays, and while the error window of a planted error waits:
// within 10 s the run has ended with status 1, no process of it is left (the error window's
// included), and the reason kept for the next start names the display.
TEST(FatalEnds, ALostDisplayEndsTheRunNamingItAndLeavesNoProcess) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    for (const bool during_the_error_window : {false, true}) {
        SCOPED_TRACE(during_the_error_window ? "during the error window" : "during play");
        quorix_test::XSession x(1280, 800);
        ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
        const fs::path dir = Scratch(during_the_error_window ? "lost-display-window" : "lost-display-play");
        const TitleGame game(dir);
        ProgramRun run(x, dir, game.rom, game.settings());
        quorix_test::ProgramConsoleRam ram(run.pid(), game.image);
        const uint32_t hooks = WaitUntilPlaying(run, ram);
        ASSERT_NE(hooks, 0u) << "the game did not come to play\n" << run.output();
        ASSERT_NE(x.WaitFor(kGameTitle, std::chrono::seconds(60)), 0u) << run.output();
        if (during_the_error_window) {
            ASSERT_TRUE(ram.write_u32(hooks + qg::SchedulerHooks::kWaitFrame, 0));
            ASSERT_NE(x.WaitFor(quorix_test::kErrorWindowTitle, std::chrono::seconds(120)), 0u) << run.output();
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        std::set<pid_t> processes = Descendants(run.pid());
        processes.insert(run.pid());
        EXPECT_EQ(processes.size(), during_the_error_window ? 2u : 1u) << "the run's processes before the display went";

        x.KillServer();
        const auto lost = std::chrono::steady_clock::now();
        const int code = run.Wait(std::chrono::seconds(10));
        for (const auto until = lost + std::chrono::seconds(10);
             std::chrono::steady_clock::now() < until && std::any_of(processes.begin(), processes.end(), Runs);) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const pid_t pid : processes) {
            EXPECT_FALSE(Runs(pid)) << "process " << pid << " of the run still runs 10 s after the display went";
            if (Runs(pid)) kill(pid, SIGKILL);
        }
        const std::string output = run.output();
        EXPECT_EQ(code, 1) << output;
        const std::string kept = ReadAll(dir / "cfg" / "quorix-m" / "logs" / "last-error.txt");
        EXPECT_NE(kept.find("The display was lost: the X server " + x.name() + " went away"), std::string::npos) << kept << "\n" << output;
        if (during_the_error_window) {
            EXPECT_NE(kept.find("The error at that moment: Failed to find function at 0x00000000"), std::string::npos) << kept;
        }
        EXPECT_EQ(output.find("Segmentation fault"), std::string::npos) << output;
    }
}

// ---- Closing either window ----

// While the error window of a run's end waits, closing either of the program's windows ends the
// run on that error: the game window (which a player may close first) as well as the error
// window itself, for an error's window the main thread shows (a function word of 0 reached by
// the game) and for a fault's, which the fault handler shows from its own thread while the main
// thread goes on, or from the main thread itself, while another thread watches the game window
// in its place. Each time the run ends at once with status 1, keeps the reason, and leaves no
// process.
TEST(FatalEnds, ClosingEitherWindowEndsTheRunOnItsError) {
    ASSERT_EQ(std::system("gdb --version > /dev/null 2>&1"), 0) << "gdb is not installed (scripts/install-deps.sh installs it)";
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    // What ends the run: a function word of 0 in play, or a fault on the named thread.
    enum class End { Error, GraphicsThreadFault, MainThreadFault };
    const struct {
        const char* name;
        End end;
        bool close_the_game_window;
        const char* message;
    } cases[] = {
        {"the game window, an error's window waiting", End::Error, true, "Failed to find function at 0x00000000"},
        {"the error window, an error's window waiting", End::Error, false, "Failed to find function at 0x00000000"},
        {"the game window, a fault's window waiting", End::GraphicsThreadFault, true,
         "The program stopped on a memory access where nothing is mapped"},
        {"the error window, a fault's window waiting", End::GraphicsThreadFault, false,
         "The program stopped on a memory access where nothing is mapped"},
        {"the game window, the main thread's fault's window waiting", End::MainThreadFault, true,
         "The program stopped on a memory access where nothing is mapped"},
        {"the error window, the main thread's fault's window waiting", End::MainThreadFault, false,
         "The program stopped on a memory access where nothing is mapped"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path dir = Scratch("close-" + std::to_string(i));
        const TitleGame game(dir);
        ProgramRun run(x, dir, game.rom, game.settings());
        quorix_test::ProgramConsoleRam ram(run.pid(), game.image);
        const uint32_t hooks = WaitUntilPlaying(run, ram);
        ASSERT_NE(hooks, 0u) << "the game did not come to play\n" << run.output();
        const Window game_window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
        ASSERT_NE(game_window, 0u) << run.output();
        switch (c.end) {
        case End::Error: ASSERT_TRUE(ram.write_u32(hooks + qg::SchedulerHooks::kWaitFrame, 0)); break;
        case End::GraphicsThreadFault: ASSERT_EQ(WithGdb(dir, run, "fault('Gfx Thread')"), "") << run.output(); break;
        // At the entry of its event pump, the program's own code, where it holds no lock.
        case End::MainThreadFault:
            ASSERT_EQ(WithGdb(dir, run, "fault_main_thread_at('quorix::platform::pump_runtime_events')"), "") << run.output();
            break;
        }
        const Window dialog = x.WaitFor(quorix_test::kErrorWindowTitle, std::chrono::seconds(120));
        ASSERT_NE(dialog, 0u) << run.output();
        // The window waits: nothing answers it.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_FALSE(run.Ended()) << run.output();
        std::set<pid_t> processes = Descendants(run.pid());
        processes.insert(run.pid());

        x.Close(c.close_the_game_window ? game_window : dialog);
        const auto closed = std::chrono::steady_clock::now();
        const int code = run.Wait(std::chrono::seconds(30));
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
        const std::string output = run.output();
        std::printf("%s: ended with status %d %.1f s after the close\n", c.name, code, took);
        EXPECT_EQ(code, 1) << output;
        for (const auto until = closed + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < until && std::any_of(processes.begin(), processes.end(), Runs);) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const pid_t pid : processes) EXPECT_FALSE(Runs(pid)) << "process " << pid << " of the run still runs";
        const std::string kept = ReadAll(dir / "cfg" / "quorix-m" / "logs" / "last-error.txt");
        EXPECT_NE(kept.find("\n" + std::string(c.message)), std::string::npos) << kept << "\n" << output;
        EXPECT_EQ(x.WaitFor(kGameTitle, std::chrono::milliseconds(0)), 0u);
    }
}

// ---- SIGTERM ----

// SIGTERM (SIGINT in play, as Ctrl+C in a terminal sends it) at three moments of a run: while the
// renderer builds the first frames' pipelines (seconds on the software driver, which the game's
// normal end waits for), while the game plays, and while the error window of a planted error
// waits. In play the run ends as closing its
// window does (status 0, within seconds); during the first frames' builds it ends that way or,
// when that takes longer than the program's grace of 10 s on a busy machine, with the exit hooks
// run and status 143 (128 + SIGTERM), saying so in its log; the error window closes and the run
// ends on its error at once (status 1, the error kept). Each time no process of the run is left,
// and the player's save on disk is as it was, with nothing left beside it.
TEST(FatalEnds, SigtermOrSigintEndsTheRunAtAnyMomentAndTheSaveStaysWhole) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    enum class Moment { FirstFrames, Play, ErrorWindow };
    const struct {
        const char* name;
        Moment moment;
        int signal;
    } cases[] = {{"first-frames", Moment::FirstFrames, SIGTERM}, {"play", Moment::Play, SIGINT},
                 {"error-window", Moment::ErrorWindow, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = Scratch(std::string("sigterm-") + c.name);
        const TitleGame game(dir);
        // A player's save: slot 0 in use, with the signature, and data after it.
        const fs::path save = dir / "cfg" / "quorix-m" / "saves" / "quorix.xbqa.us.bin";
        fs::create_directories(save.parent_path());
        std::string eeprom(512, '\0');
        const char header[8] = {1, 0, 0, 0, 0x4B, 0x57, 0x4C, 0x54};
        std::copy(std::begin(header), std::end(header), eeprom.begin());
        for (size_t i = 8; i < eeprom.size(); i++) eeprom[i] = static_cast<char>(i * 5);
        std::ofstream(save, std::ios::binary) << eeprom;

        ProgramRun run(x, dir, game.rom, game.settings());
        quorix_test::ProgramConsoleRam ram(run.pid(), game.image);
        const uint32_t hooks = WaitUntilPlaying(run, ram);
        ASSERT_NE(hooks, 0u) << "the game did not come to play\n" << run.output();
        ASSERT_NE(x.WaitFor(kGameTitle, std::chrono::seconds(60)), 0u) << run.output();
        if (c.moment == Moment::ErrorWindow) {
            ASSERT_TRUE(ram.write_u32(hooks + qg::SchedulerHooks::kWaitFrame, 0));
            ASSERT_NE(x.WaitFor(quorix_test::kErrorWindowTitle, std::chrono::seconds(120)), 0u) << run.output();
            // The window waits: nothing answers it.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            ASSERT_FALSE(run.Ended()) << run.output();
        } else if (c.moment == Moment::Play) {
            ASSERT_TRUE(run.WaitFor("first game frame presented")) << run.output();
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        std::set<pid_t> processes = Descendants(run.pid());
        processes.insert(run.pid());

        kill(run.pid(), c.signal);
        const auto asked = std::chrono::steady_clock::now();
        const int code = run.Wait(std::chrono::seconds(30));
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        const std::string output = run.output();
        std::printf("%s: ended with status %d %.1f s after %s\n", c.name, code, took, c.signal == SIGINT ? "SIGINT" : "SIGTERM");
        switch (c.moment) {
        case Moment::ErrorWindow:
            EXPECT_EQ(code, 1) << output;
            EXPECT_LT(took, 5.0) << output;
            break;
        case Moment::Play: EXPECT_EQ(code, 0) << output; break;
        case Moment::FirstFrames:
            if (code != 0) {
                EXPECT_EQ(code, 128 + SIGTERM) << output;
                EXPECT_NE(output.find("[platform] the program did not end on its own after SIGTERM; ending it now"), std::string::npos)
                    << output;
            }
            break;
        }
        for (const auto until = asked + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < until && std::any_of(processes.begin(), processes.end(), Runs);) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const pid_t pid : processes) EXPECT_FALSE(Runs(pid)) << "process " << pid << " of the run still runs";
        EXPECT_EQ(ReadAll(save), eeprom) << "the save changed";
        for (const auto& entry : fs::directory_iterator(save.parent_path())) {
            EXPECT_EQ(entry.path(), save) << "left beside the save";
        }
        const fs::path kept = dir / "cfg" / "quorix-m" / "logs" / "last-error.txt";
        if (c.moment == Moment::ErrorWindow) {
            EXPECT_NE(ReadAll(kept).find("Failed to find function at 0x00000000"), std::string::npos) << ReadAll(kept);
        } else {
            EXPECT_FALSE(fs::exists(kept)) << ReadAll(kept);
        }
        // Windows of this run are gone before the next one starts.
        EXPECT_EQ(x.WaitFor(kGameTitle, std::chrono::milliseconds(0)), 0u);
    }
}

} // namespace
