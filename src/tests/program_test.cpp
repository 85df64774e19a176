// The program as a subprocess: command line, configuration folder, log, ROM messages, and what a
// player sees when a run ends on a fatal error (the dialog, the reason named at the next start).
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "mods/library.h"
#include "quorix/frontend.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/scratch_folders.h"
#include "quorix_test/x11_window.h"
#include "x_session.h"
#include "ziparchive/zip.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int code = -1;
    std::string output;
    // Set when the run did not end by itself within its limit and was killed; `threads` then
    // says what each of its threads was doing at that moment.
    bool timed_out = false;
    std::string threads;
};

fs::path Scratch(const std::string& name) { return quorix_test::ScratchFolder("quorix-program-", name); }

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether `env` (env(1) options and assignments) sets or unsets the variable.
bool Names(const std::string& env, const std::string& name) {
    return env.find("-u " + name) != std::string::npos || env.rfind(name + "=", 0) == 0 ||
           env.find(" " + name + "=") != std::string::npos;
}

// Runs a shell command line whose last step execs the program (so the program is the process
// started here, and dies with the test); one still running after `limit` hangs, and is killed
// (status 124). The exit status, or -1 for an end by a signal.
int RunShell(const std::string& command, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const pid_t child = quorix_test::Spawn({"/bin/sh", "-c", command}, {});
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return 124;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a build of the program (by default the test build) in `dir` with `env` (env(1) options,
// then shell assignments) and `args`. Unless `env` says otherwise, windows go to the X server
// the test run provides, whatever SDL would pick from the caller's environment, and the home
// folder is one in `dir`, never the real user's. These runs end in seconds; one still running
// after two minutes hangs, and is ended (status 124, `timed_out`) so its case fails on its own.
Outcome RunProgram(const fs::path& dir, const std::string& env, const std::string& args,
                   const char* program = QUORIX_PROGRAM_UNDER_TEST) {
    const fs::path out = dir / "output.txt";
    std::string assignments = " SDL_AUDIODRIVER=dummy";
    if (!Names(env, "SDL_VIDEODRIVER")) assignments += " " + std::string(quorix_test::kX11VideoDriver);
    if (!Names(env, "HOME")) assignments += " HOME='" + (dir / "home").string() + "'";
    const std::string command = "cd '" + dir.string() + "' && exec env " + env + assignments + " '" + program + "' " + args +
                                " > '" + out.string() + "' 2>&1 < /dev/null";
    Outcome outcome;
    outcome.code = RunShell(command);
    outcome.timed_out = outcome.code == 124;
    outcome.output = ReadAll(out);
    return outcome;
}

constexpr const char* kDialogTitle = "Quorix-M - Error";
constexpr const char* kLauncherTitle = "Quorix-M - Launcher";
constexpr const char* kGameWindowTitle = "Quorix-M - Quorix: Vantage on Hull Zurezuvare";

std::string Digest(const quorix_test::CartridgeImage& cartridge) {
    char digest[32];
    snprintf(digest, sizeof digest, "0x%016llX", static_cast<unsigned long long>(cartridge.digest()));
    return digest;
}

// Each thread of a process with its name, state and the kernel function it waits in.
std::string ThreadStates(pid_t pid) {
    std::string states;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::string name = ReadAll(task.path() / "comm"), wchan = ReadAll(task.path() / "wchan");
        const std::string stat = ReadAll(task.path() / "stat");
        const size_t close = stat.rfind(')');
        const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        if (!name.empty() && name.back() == '\n') name.pop_back();
        states += task.path().filename().string() + " " + name + " " + state + " " + wchan + "\n";
    }
    return states;
}

// Ends a spawned run at its limit even while the test's loop waits on the X server (a program
// that stopped while it held the server would keep the loop's calls from returning): the kill
// lets the server go on. Its thread ends with the object, after the run was reaped.
class RunLimit {
public:
    RunLimit(pid_t child, std::chrono::steady_clock::time_point deadline)
        : thread_([this, child, deadline] {
              std::unique_lock lock(mutex_);
              if (changed_.wait_until(lock, deadline, [this] { return reaped_; })) return;
              threads_ = ThreadStates(child);
              timed_out_ = true;
              kill(child, SIGKILL); // still unreaped: the id is the child's
          }) {}
    ~RunLimit() {
        {
            std::lock_guard lock(mutex_);
            reaped_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // The loop reaps through this (never blocking), so the limit never kills an id after its
    // reaping.
    bool Reap(pid_t child, int& status) {
        std::lock_guard lock(mutex_);
        if (waitpid(child, &status, WNOHANG) != child) return false;
        reaped_ = true;
        changed_.notify_all();
        return true;
    }
    bool timed_out() {
        std::lock_guard lock(mutex_);
        return timed_out_;
    }
    std::string threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reaped_ = false, timed_out_ = false;
    std::string threads_;
    std::thread thread_; // last: it starts once the fields it reads exist
};

// Runs a program on the session's X server with `env` (NAME=value each) until it ends, closing
// every error dialog it shows with Return after handing it to `on_dialog` (once per dialog; the
// key is pressed again each second while the dialog stays, since one pressed before the dialog
// listens is lost). A run that has not ended after `limit` is killed and reported as code -1,
// with `timed_out` set and its threads' states.
Outcome RunWithDialogs(quorix_test::XSession& x, const fs::path& dir, const std::vector<std::string>& args,
                       std::vector<std::string> env, const std::function<void(Window)>& on_dialog = {},
                       std::chrono::seconds limit = std::chrono::seconds(240), const fs::path& folder = {}) {
    const fs::path out = dir / "output.txt";
    env.push_back("DISPLAY=" + x.name());
    env.push_back(quorix_test::kX11VideoDriver);
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("HOME=" + (dir / "home").string());
    const pid_t child = quorix_test::Spawn(args, env, out.string(), folder.string());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::map<Window, std::chrono::steady_clock::time_point> answered; // dialog -> when Return was pressed
    int status = 0;
    Outcome outcome;
    RunLimit run_limit(child, deadline);
    for (;;) {
        // At the deadline the limit's thread kills the run; it is reaped here once it is gone.
        if (run_limit.Reap(child, status)) {
            outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (const Window dialog = x.Find(kDialogTitle)) {
            const auto now = std::chrono::steady_clock::now();
            const auto seen = answered.find(dialog);
            if (seen == answered.end()) {
                if (on_dialog) on_dialog(dialog);
                answered[dialog] = now;
                x.Press(dialog, XK_Return);
            } else if (now - seen->second > std::chrono::seconds(1)) {
                seen->second = now;
                x.Press(dialog, XK_Return);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    outcome.timed_out = run_limit.timed_out();
    outcome.threads = run_limit.threads();
    outcome.output = ReadAll(out);
    return outcome;
}

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* expected;
    // The error window the run shows (its record: title, parent, text), or none.
    const char* shown;
};

// What a run of the test build recorded of the error windows it started (QUORIX_TEST_DIALOG_RECORD).
std::string DialogRecord(const std::string& title, bool parent, const std::string& text) {
    return "title=" + title + "\nparent=" + (parent ? "yes" : "no") + "\n" + text + "\n--\n";
}

} // namespace

// Each command line on an X server of the test's own: its text and exit code, and the error
// window of a start that ends on an error past the command line (answered by the test), none for
// a wrong command line.
TEST(FrontendProgram, CommandLineTable) {
    const CommandLineCase cases[] = {
        {"rom without value", {"--rom"}, 2,
         "Unknown or incomplete argument: --rom\nUsage: quorix-m-under-test [--rom <your Quorix US ROM>]", nullptr},
        {"help", {"-h"}, 0, "Usage: quorix-m-under-test [--rom", nullptr},
        {"help then unknown", {"-h", "--bogus"}, 0, "Unknown or incomplete argument: --bogus\nUsage:", nullptr},
        {"two bare arguments", {"first.z64", "second.z64"}, 2, "Unknown or incomplete argument: second.z64", nullptr},
        {"empty argument", {""}, 2, "Unknown or incomplete argument: \n", nullptr},
        // The step's line ends at the colon; the window says what is missing.
        {"launch without rom", {"--launch"}, 5, "[boot] --launch requires a valid --rom: \n",
         "--launch requires a valid --rom: no ROM was given. Name your ROM file with --rom <file>, or start Quorix-M without "
         "--launch to choose it in the launcher."},
        {"version", {"--version"}, 0, "Quorix-M 1.0.1\n", nullptr},
    };
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = Scratch("cli");
        std::vector<std::string> args = {QUORIX_PROGRAM_UNDER_TEST};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int dialogs = 0;
        const Outcome o = RunWithDialogs(x, dir, args,
                                         {"XDG_CONFIG_HOME=" + (dir / "cfg").string(),
                                          "QUORIX_TEST_DIALOG_RECORD=" + (dir / "dialogs.txt").string()},
                                         [&](Window) { ++dialogs; }, std::chrono::seconds(240), dir);
        EXPECT_EQ(o.code, c.code) << o.output;
        EXPECT_NE(o.output.find("Quorix-M 1.0.1\n"), std::string::npos) << o.output;
        EXPECT_NE(o.output.find(c.expected), std::string::npos) << o.output;
        EXPECT_EQ(dialogs, c.shown ? 1 : 0) << o.output;
        EXPECT_EQ(ReadAll(dir / "dialogs.txt"), c.shown ? DialogRecord(kDialogTitle, true, c.shown) : "");
        // Kept for the next start when the folder was made.
        if (c.shown) {
            EXPECT_NE(ReadAll(dir / "cfg" / "quorix-m" / "logs" / "last-error.txt").find("\n" + std::string(c.shown)),
                      std::string::npos);
        }
    }
}

// What was asked for goes to standard output, a wrong argument and the usage answering it to
// standard error; the usage line names the program as it was started.
TEST(FrontendProgram, HelpAndVersionGoToStandardOutputAndErrorsToStandardError) {
    const struct {
        const char* args;
        int code;
        const char* out;
        const char* err;
    } cases[] = {
        {"--version", 0, "Quorix-M 1.0.1\n", ""},
        {"--help", 0, "Quorix-M 1.0.1\nUsage: quorix-m-under-test [--rom <your Quorix US ROM>]", ""},
        {"-h --bogus", 0, "Quorix-M 1.0.1\nUsage: quorix-m-under-test [--rom", "Unknown or incomplete argument: --bogus\n"},
        {"--version --bogus", 2, "Quorix-M 1.0.1\n", "Unknown or incomplete argument: --bogus\nUsage: quorix-m-under-test [--rom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const fs::path dir = Scratch("streams");
        const std::string command = "cd '" + dir.string() + "' && exec env -u DISPLAY HOME='" + (dir / "home").string() + "' '" +
                                    QUORIX_PROGRAM_UNDER_TEST + "' " + c.args + " > out.txt 2> err.txt < /dev/null";
        EXPECT_EQ(RunShell(command), c.code);
        const std::string out = ReadAll(dir / "out.txt"), err = ReadAll(dir / "err.txt");
        EXPECT_EQ(out.rfind(c.out, 0), 0u) << "standard output:\n" << out;
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << "standard error:\n" << err;
        if (*c.err == '\0') EXPECT_EQ(err, "");
        EXPECT_EQ(out.find("Unknown or incomplete argument"), std::string::npos) << out;
    }
}

TEST(FrontendProgram, WithoutXdgOrHomeTheWorkingFolderHoldsTheDataAndLog) {
    const fs::path dir = Scratch("nohome");
    const Outcome o = RunProgram(dir, "-u HOME XDG_CONFIG_HOME=", "--bogus");
    EXPECT_EQ(o.code, 2) << o.output;
    const fs::path logs = dir / "quorix-m-data" / "logs";
    ASSERT_TRUE(fs::is_directory(logs));
    std::string all;
    for (const auto& entry : fs::directory_iterator(logs)) all += ReadAll(entry.path());
    EXPECT_NE(all.find("Quorix-M 1.0.1\n"), std::string::npos);
    EXPECT_NE(all.find("Unknown or incomplete argument: --bogus\nUsage: quorix-m-under-test"), std::string::npos);
}

// Asking for the help or the version touches nothing: no configuration folder, no log, in any
// of the places the folder could be.
TEST(FrontendProgram, HelpAndVersionWriteNoFileAndMakeNoFolder) {
    for (const char* args : {"--help", "-h", "--version", "-h --bogus"}) {
        SCOPED_TRACE(args);
        const fs::path dir = Scratch("quiet");
        fs::create_directories(dir / "home");
        const std::string home = "HOME='" + (dir / "home").string() + "'";
        for (const std::string& env : {"XDG_CONFIG_HOME='" + (dir / "xdg").string() + "' " + home, "XDG_CONFIG_HOME= " + home,
                                       std::string("-u HOME XDG_CONFIG_HOME=")}) {
            const Outcome o = RunProgram(dir, env, args);
            EXPECT_EQ(o.code, 0) << o.output;
            EXPECT_NE(o.output.find("Quorix-M 1.0.1\n"), std::string::npos) << o.output;
            std::vector<std::string> made;
            for (const auto& entry : fs::recursive_directory_iterator(dir)) made.push_back(entry.path().lexically_relative(dir));
            std::sort(made.begin(), made.end());
            EXPECT_EQ(made, (std::vector<std::string>{"home", "output.txt"})) << env;
            fs::remove(dir / "output.txt");
        }
    }
}

TEST(FrontendProgram, RomFixturesGiveTheirMessages) {
    const fs::path dir = Scratch("roms");
    quorix_test::CartridgeImage right;
    quorix_test::CartridgeImage other("SOMEOTHERGAME");
    quorix_test::CartridgeImage modified;
    modified.fill_pattern(0x2000, 64, 7);
    std::ofstream(dir / "empty.z64").close();
    {
        std::ofstream random(dir / "random.z64", std::ios::binary);
        for (int i = 0; i < 4096; ++i) random.put(static_cast<char>((i * 7919 + 13) & 0xFF));
    }
    other.write(dir / "other.z64");
    modified.write(dir / "modified.z64");
    char digest[32];
    snprintf(digest, sizeof digest, "0x%016llX", static_cast<unsigned long long>(right.digest()));
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"empty.z64", "This file is empty."},
        {"random.z64", "The selected file is not a recognised N64 ROM."},
        {"other.z64", "Choose an unmodified US ROM of Quorix: Vantage on Hull."},
        {"modified.z64", "This version is not supported. Choose an unmodified US ROM of Quorix: Vantage on Hull."},
        {"missing.z64", "Could not open this file."},
        // A folder is not read at all (reading one used to end the program with an abort).
        {"folder.z64", "This is a folder. Choose the ROM file itself (.z64, .n64 or .v64)."},
    };
    fs::create_directories(dir / "folder.z64");
    // The refusal is shown in the error window over the program's window (the test answers it).
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path record = dir / (std::string(c.file) + ".dialogs.txt");
        const Outcome o = RunWithDialogs(x, dir, {QUORIX_PROGRAM_UNDER_TEST, "--launch", "--rom", c.file},
                                         {"XDG_CONFIG_HOME=" + (dir / "cfg").string(), "QUORIX_TEST_ROM_DIGEST=" + std::string(digest),
                                          "QUORIX_TEST_DIALOG_RECORD=" + record.string()},
                                         {}, std::chrono::seconds(240), dir);
        EXPECT_EQ(o.code, 5) << o.output;
        EXPECT_NE(o.output.find(std::string("[boot] --launch requires a valid --rom: ") + c.text), std::string::npos) << o.output;
        // The log keeps the rejected file with the reason, not only the screen.
        EXPECT_NE(o.output.find(std::string("[boot] ROM rejected: ") + c.file + ": " + c.text), std::string::npos) << o.output;
        const std::string shown = ReadAll(record);
        EXPECT_EQ(shown.rfind(std::string("title=") + kDialogTitle + "\nparent=yes\n--launch requires a valid --rom: " + c.text, 0), 0u)
            << shown;
        EXPECT_EQ(shown.find("\n--\n"), shown.size() - 4) << "one window, one text: " << shown;
    }
}

// The refusal's window of an empty ROM, and the launcher, ended while they wait, many runs in a
// row, each on an X server of its own, several at once: the refusal's window by SIGTERM on a
// server without a window manager (where the program's window is exposed and focused the moment
// the error window goes, and destroyed at once after it), by SIGTERM with one, and closed with and
// without one; the launcher by SIGTERM without one (its window destroyed at once after its last
// frame). Every run ends with its own status (the refusal's 5, the launcher's normal 0) and no X
// error, whichever moment after the window showed it was ended at.
TEST(FrontendProgram, ARefusalsWindowOrTheLauncherEndedBySigtermOrItsCloseGivesTheRunsStatus) {
    using quorix_test::WindowManager;
    enum class End { Sigterm, Close };
    enum class Shown { Refusal, Launcher };
    const struct {
        const char* name;
        Shown shown;
        WindowManager manager;
        End end;
        int runs; // in all, over kSessions servers at once
    } cases[] = {
        {"SIGTERM without a window manager", Shown::Refusal, WindowManager::Absent, End::Sigterm, 32},
        {"SIGTERM with a window manager", Shown::Refusal, WindowManager::Evilwm, End::Sigterm, 4},
        {"closed without a window manager", Shown::Refusal, WindowManager::Absent, End::Close, 16},
        {"closed with a window manager", Shown::Refusal, WindowManager::Evilwm, End::Close, 4},
        {"the launcher, SIGTERM without a window manager", Shown::Launcher, WindowManager::Absent, End::Sigterm, 24},
    };
    constexpr int kSessions = 4;
    const fs::path dir = Scratch("refusal-ends");
    std::ofstream(dir / "empty.z64").close();
    struct Run {
        int code = -1;
        bool shown = false, ended = false;
        std::string output;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool launcher = c.shown == Shown::Launcher;
        std::vector<std::vector<Run>> results(kSessions);
        std::vector<std::string> problems(kSessions);
        std::vector<std::thread> sessions;
        for (int s = 0; s < kSessions; s++) {
            sessions.emplace_back([&, s] {
                quorix_test::XSession x(1280, 800, c.manager);
                if (!x.ok()) {
                    problems[s] = "Xvfb or the evilwm window manager could not be started";
                    return;
                }
                const fs::path folder = dir / (std::to_string(static_cast<int>(&c - cases)) + "-" + std::to_string(s));
                fs::create_directories(folder);
                for (int i = s; i < c.runs; i += kSessions) {
                    Run run;
                    const fs::path out = folder / ("output-" + std::to_string(i) + ".txt");
                    const std::vector<std::string> args =
                        launcher ? std::vector<std::string>{QUORIX_PROGRAM_UNDER_TEST}
                                 : std::vector<std::string>{QUORIX_PROGRAM_UNDER_TEST, "--launch", "--rom", (dir / "empty.z64").string()};
                    const pid_t child = quorix_test::Spawn(
                        args,
                        {"DISPLAY=" + x.name(), quorix_test::kX11VideoDriver, "SDL_AUDIODRIVER=dummy", "HOME=" + (folder / "home").string(),
                         "XDG_CONFIG_HOME=" + (folder / "cfg").string()},
                        out.string(), folder.string());
                    int status = 0;
                    // Shown: the window is mapped under its title (the run may end before it, on a fault).
                    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                         !run.ended && std::chrono::steady_clock::now() < until;) {
                        run.ended = waitpid(child, &status, WNOHANG) == child;
                        if (run.ended) break;
                        if (const Window window = x.Find(launcher ? kLauncherTitle : kDialogTitle)) {
                            run.shown = true;
                            // A moment between 0 and 2 s after it showed, another for each run; the
                            // launcher's also at another point of its frame (60 a second).
                            std::this_thread::sleep_for(std::chrono::milliseconds(i * 700 % 2000 + (launcher ? i * 7 % 17 : 0)));
                            if (c.end == End::Sigterm) {
                                kill(child, SIGTERM);
                            } else {
                                x.Close(window);
                            }
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                         !run.ended && std::chrono::steady_clock::now() < until;) {
                        run.ended = waitpid(child, &status, WNOHANG) == child;
                        if (!run.ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    if (!run.ended) {
                        kill(child, SIGKILL);
                        waitpid(child, &status, 0);
                    }
                    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                    run.output = ReadAll(out);
                    results[s].push_back(run);
                }
            });
        }
        for (auto& session : sessions) session.join();
        int runs = 0;
        for (int s = 0; s < kSessions; s++) {
            EXPECT_EQ(problems[s], "");
            for (const Run& run : results[s]) {
                runs++;
                EXPECT_TRUE(run.shown) << "the window was not shown\n" << run.output;
                EXPECT_TRUE(run.ended) << "the run did not end\n" << run.output;
                EXPECT_EQ(run.code, launcher ? 0 : 5) << run.output;
                EXPECT_EQ(run.output.find("X Error"), std::string::npos) << run.output;
                EXPECT_NE(run.output.find(launcher ? "[launcher] handoff complete"
                                                   : "[boot] --launch requires a valid --rom: This file is empty."),
                          std::string::npos)
                    << run.output;
                if (c.end == End::Sigterm) EXPECT_NE(run.output.find("[platform] SIGTERM received"), std::string::npos) << run.output;
            }
        }
        EXPECT_EQ(runs, c.runs);
    }
}

// Start-up failures name their cause, on standard error and in the error window (which opens on
// the display even before the program's own window, and is answered by the test).
TEST(FrontendProgram, StartUpFailuresNameTheirCause) {
    const fs::path dir = Scratch("causes");
    std::ofstream(dir / "plain-file") << "not a folder";
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    // The configuration folder cannot be made below a file, or it exists and takes no file (here
    // a folder of the kernel's, which no user can write, whatever the file modes would allow):
    // the message names the folder, exit code 3.
    fs::create_directories(dir / "unwritable");
    fs::create_directory_symlink("/sys/kernel", dir / "unwritable" / "quorix-m");
    const struct {
        const char* name;
        fs::path xdg;
        std::string text;
    } folders[] = {
        {"below a file", dir / "plain-file", "Could not create config directory " + (dir / "plain-file" / "quorix-m").string() + ": "},
        {"unwritable", dir / "unwritable",
         "The configuration folder " + (dir / "unwritable" / "quorix-m").string() + " cannot be written: "},
    };
    for (const auto& c : folders) {
        SCOPED_TRACE(c.name);
        const fs::path record = dir / (std::string(c.name) + ".dialogs.txt");
        int dialogs = 0;
        const Outcome config = RunWithDialogs(x, dir, {QUORIX_PROGRAM_UNDER_TEST, "--launch"},
                                              {"XDG_CONFIG_HOME=" + c.xdg.string(), "QUORIX_TEST_DIALOG_RECORD=" + record.string()},
                                              [&](Window) { ++dialogs; }, std::chrono::seconds(240), dir);
        EXPECT_EQ(config.code, 3) << config.output;
        const size_t at = config.output.find(c.text);
        ASSERT_NE(at, std::string::npos) << config.output;
        const std::string line = config.output.substr(at, config.output.find('\n', at) - at);
        EXPECT_EQ(ReadAll(record), DialogRecord(kDialogTitle, false, line));
        EXPECT_EQ(dialogs, 1) << config.output;
    }
    // Without a display the program says so, rather than that Vulkan is missing.
    const Outcome display =
        RunProgram(dir, "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_CONFIG_HOME='" + (dir / "cfg").string() + "'", "");
    EXPECT_EQ(display.code, 5) << display.output;
    EXPECT_NE(display.output.find("[platform] No display could be opened (DISPLAY=not set, WAYLAND_DISPLAY=not set)."),
              std::string::npos) << display.output;
    EXPECT_EQ(display.output.find("Vulkan"), std::string::npos) << display.output;
}

TEST(FrontendProgram, WrongGeneratedEntryFailsRegistration) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("entry");
    const Outcome o = RunWithDialogs(x, dir, {QUORIX_PROGRAM_UNDER_TEST, "--launch"},
                                     {"XDG_CONFIG_HOME=" + (dir / "cfg").string(), "QUORIX_TEST_ENTRYPOINT=0x80001000",
                                      "QUORIX_TEST_DIALOG_RECORD=" + (dir / "dialogs.txt").string()},
                                     {}, std::chrono::seconds(240), dir);
    EXPECT_EQ(o.code, 4) << o.output;
    const std::string text = "Generated Quorix callable entrypoint is 0x80001000; expected game_init 0x80000E64.";
    EXPECT_NE(o.output.find("[boot] " + text), std::string::npos) << o.output;
    const std::string shown = ReadAll(dir / "dialogs.txt");
    EXPECT_EQ(shown.rfind("title=Quorix-M - Error\nparent=no\n" + text, 0), 0u) << shown;
}

// The test build launched on a synthetic cartridge: it passes the window's hand-over to Vulkan,
// the renderer starts the game on its first screen update, and the game start's check of the
// cartridge's data ends the run through the runtime's fatal path. The player sees that: a
// dialog with the message over the game window (the real error window, read through the window
// list and the test build's hook on its start), and after it the process ends with status 1, having
// run its exit hooks. The message stays beside the log, and the next start's launcher names it
// with the log's path; once that start ends normally, the start after it names nothing.
TEST(FrontendProgram, AFatalEndIsShownInADialogAndNamedAtTheNextStart) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("fatal");
    quorix_test::CartridgeImage cartridge;
    cartridge.write(dir / "game.n64", quorix_test::ByteOrder::LittleEndian);
    const fs::path config = dir / "cfg" / "quorix-m";
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (dir / "cfg").string(), "QUORIX_TEST_ROM_DIGEST=" + Digest(cartridge),
                                          "QUORIX_TEST_DIALOG_RECORD=" + (dir / "dialogs.txt").string(),
                                          "QUORIX_TEST_EXIT_HOOK_MARK=" + (dir / "exit-hooks.txt").string()};
    std::string parent_title;
    bool parent_viewable = false;
    const Outcome o = RunWithDialogs(x, dir, {QUORIX_PROGRAM_UNDER_TEST, "--launch", "--rom", (dir / "game.n64").string()}, env,
                                     [&](Window dialog) {
                                         Window parent = 0;
                                         if (XGetTransientForHint(x.display(), dialog, &parent) && parent) {
                                             parent_title = x.Title(parent);
                                             parent_viewable = x.Find(kGameWindowTitle) == parent;
                                         }
                                     });
    EXPECT_NE(o.output.find("[platform][linux] Vulkan preflight PASS"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[boot] ROM validated; launching N64TessalineRuntime on worker thread\n"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("digest was not checked"), std::string::npos) << o.output;
    EXPECT_TRUE(fs::exists(config / "quorix.xbqa.us.z64"));
    EXPECT_NE(o.output.find("[boot] Zentro received its first safe VI update; starting Quorix via game_init"),
              std::string::npos) << o.output;
    const std::string message = "This ROM's contents do not match the game this build is for: start-up function 1 at 0x8009F070 "
                                "holds 0x00000000, which is not an address of the game's code. Choose an unmodified US ROM "
                                "of Quorix: Vantage on Hull.";
    EXPECT_NE(o.output.find("[runtime-error] " + message + "\n"), std::string::npos) << o.output;

    // The dialog: the error window with the message, a dialog of the game window, dismissed by
    // the test; then the exit with status 1 after the exit hooks.
    EXPECT_EQ(ReadAll(dir / "dialogs.txt"), "title=Quorix-M - Error\nparent=yes\n" + message + "\n--\n");
    EXPECT_EQ(parent_title, kGameWindowTitle);
    EXPECT_TRUE(parent_viewable);
    EXPECT_EQ(o.code, 1) << o.output;
    EXPECT_EQ(ReadAll(dir / "exit-hooks.txt"), "exit hooks ran\n");
    std::string log;
    fs::path log_file;
    for (const auto& entry : fs::directory_iterator(config / "logs")) {
        if (entry.path().extension() != ".log") continue;
        log_file = entry.path();
        log += ReadAll(entry.path());
    }
    EXPECT_NE(log.find("Exiting with exit status"), std::string::npos) << log;
    // Kept beside the log: the log's path, then the message.
    EXPECT_EQ(ReadAll(config / "logs" / "last-error.txt"), log_file.string() + "\n" + message);

    // The next start: its launcher names the reason and the log; it ends normally.
    const std::string notice = "[launcher] the last session ended with an error (its log: " + log_file.string() + "): " + message;
    auto start_launcher = [&] {
        const fs::path out = dir / "launcher.txt";
        const pid_t child =
            quorix_test::Spawn({QUORIX_PROGRAM_UNDER_TEST},
                               {"DISPLAY=" + x.name(), quorix_test::kX11VideoDriver, "SDL_AUDIODRIVER=dummy",
                                "HOME=" + (dir / "home").string(), env[0], env[1]},
                               out.string());
        const Window launcher = x.WaitFor("Quorix-M - Launcher", std::chrono::seconds(120));
        EXPECT_NE(launcher, 0u);
        kill(child, SIGTERM); // closing the launcher is a normal end
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return ReadAll(out);
    };
    const std::string second = start_launcher();
    EXPECT_NE(second.find(notice), std::string::npos) << second;
    EXPECT_FALSE(fs::exists(config / "logs" / "last-error.txt"));
    const std::string third = start_launcher();
    EXPECT_EQ(third.find("the last session ended with an error"), std::string::npos) << third;
}

// The error window's text as the screen shows it: the rows of the window that hold the text's
// ink (near-white pixels, as the window draws text), in bands of rows with a blank row between
// them (one band a line), and for each band the columns from its first to its last inked pixel.
struct InkLine {
    int top = 0, bottom = 0, left = 0, right = 0;
};
std::vector<InkLine> InkLines(const quorix_test::Shot& shot) {
    const auto ink = [&](int x, int y) {
        const uint8_t* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
        return p[0] > 160 && p[1] > 160 && p[2] > 160;
    };
    std::vector<InkLine> lines;
    bool in_line = false;
    for (int y = 0; y < shot.height; y++) {
        int left = shot.width, right = -1;
        for (int x = 0; x < shot.width; x++) {
            if (!ink(x, y)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        if (right < 0) {
            in_line = false;
            continue;
        }
        if (!in_line) lines.push_back({y, y, left, right});
        in_line = true;
        InkLine& line = lines.back();
        line.bottom = y;
        line.left = std::min(line.left, left);
        line.right = std::max(line.right, right);
    }
    return lines;
}

// The error window on a small and on a large screen, with the start-up check's message (one line
// wider than a 1920-pixel screen in the window's font): the window lies on the screen, and the
// text in it, wrapped to the window's width, whole. The window's font is Dear ImGui's built-in
// one, whose every character advances 7 pixels; the characters each line of ink holds, taken from
// its width, add up to the message's, less the space at each break, plus the "OK" of the
// button. The shots are kept as error-window-<width>x<height>.png.
TEST(FrontendProgram, TheErrorWindowShowsItsWholeTextOnSmallAndLargeScreens) {
    const std::string message = "This ROM's contents do not match the game this build is for: start-up function 1 at 0x8009F070 "
                                "holds 0x00000000, which is not an address of the game's code. Choose an unmodified US ROM "
                                "of Quorix: Vantage on Hull.";
    constexpr int kAdvance = 7;
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1920, 1080}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        quorix_test::XSession x(width, height);
        ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
        const fs::path dir = Scratch("fits-" + size);
        quorix_test::CartridgeImage cartridge;
        cartridge.write(dir / "game.z64");
        quorix_test::Geometry where;
        quorix_test::Shot shot;
        const Outcome o = RunWithDialogs(
            x, dir, {QUORIX_PROGRAM_UNDER_TEST, "--launch", "--rom", (dir / "game.z64").string()},
            {"XDG_CONFIG_HOME=" + (dir / "cfg").string(), "QUORIX_TEST_ROM_DIGEST=" + Digest(cartridge)}, [&](Window dialog) {
                // Once it has drawn: two grabs alike, with ink in them.
                quorix_test::Shot before;
                for (int i = 0; i < 100; i++) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    where = x.GeometryOf(dialog);
                    shot = x.Grab(dialog);
                    if (!InkLines(shot).empty() && shot.rgb == before.rgb) break;
                    before = shot;
                }
            });
        EXPECT_EQ(o.code, 1) << o.output;
        ASSERT_GT(shot.width, 0) << "no error window was seen\n" << o.output;
        stbi_write_png((fs::path(QUORIX_TEST_ARTIFACT_DIR) / ("error-window-" + size + ".png")).c_str(), shot.width, shot.height, 3,
                       shot.rgb.data(), shot.width * 3);
        EXPECT_GE(where.x, 0);
        EXPECT_GE(where.y, 0);
        EXPECT_LE(where.x + where.width, width);
        EXPECT_LE(where.y + where.height, height);
        const std::vector<InkLine> lines = InkLines(shot);
        ASSERT_GE(lines.size(), 3u) << "the message is not wrapped into lines of its own";
        int characters = 0;
        std::string layout;
        for (const InkLine& line : lines) {
            const int count = (line.right - line.left + kAdvance - 1) / kAdvance;
            characters += count;
            layout += "(" + std::to_string(line.left) + ".." + std::to_string(line.right) + ", rows " + std::to_string(line.top) + ".." +
                      std::to_string(line.bottom) + ": " + std::to_string(count) + ") ";
            EXPECT_GT(line.left, 0) << layout;
            EXPECT_LT(line.right, shot.width - 1) << layout;
            EXPECT_LT(line.bottom, shot.height - 1) << layout;
        }
        // The message's lines, then the button's.
        const int breaks = static_cast<int>(lines.size()) - 2;
        const int expected = static_cast<int>(message.size()) - breaks + 2;
        EXPECT_NEAR(characters, expected, static_cast<int>(lines.size())) << layout;
        std::printf("%s: the window at (%d, %d), %d x %d; %zu lines of ink: %s\n", size.c_str(), where.x, where.y, where.width,
                    where.height, lines.size(), layout.c_str());
    }
}

// Every file a run writes lies in the folder given with --config, the renderer's included: a
// launch that reaches the renderer and the game, with HOME pointing at an empty folder, no XDG
// folder, and TMPDIR and the working folder watched, leaves nothing anywhere else. The graphics
// driver's own shader cache is the driver's, not the program's, and is switched off for the run.
TEST(FrontendProgram, ARunWritesOnlyInsideItsConfigurationFolder) {
    const fs::path dir = Scratch("config-only");
    const fs::path home = dir / "home", work = dir / "work", tmp = dir / "tmp", chosen = dir / "chosen";
    for (const fs::path& folder : {home, work, tmp}) fs::create_directories(folder);
    quorix_test::CartridgeImage cartridge;
    cartridge.write(work / "game.n64", quorix_test::ByteOrder::LittleEndian);
    char digest[32];
    snprintf(digest, sizeof digest, "0x%016llX", static_cast<unsigned long long>(cartridge.digest()));
    auto everything = [&]() {
        std::vector<fs::path> paths;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const std::vector<fs::path> before = everything();
    // On its own X server: the run ends at the game start's check of the synthetic cartridge,
    // whose error dialog is answered so the program can end. It takes seconds (about 2 alone,
    // under 40 with sixteen runs sharing two cores); one still running after two minutes hangs.
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const Outcome o = RunWithDialogs(x, dir, {QUORIX_PROGRAM_UNDER_TEST, "--config", chosen.string(), "--launch", "--rom", "game.n64"},
                                     {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TMPDIR=" + tmp.string(),
                                      "MESA_SHADER_CACHE_DISABLE=true", "QUORIX_TEST_ROM_DIGEST=" + std::string(digest)},
                                     {}, std::chrono::seconds(120), work);
    EXPECT_FALSE(o.timed_out) << "the run did not end within its limit; its threads then:\n" << o.threads << o.output;
    EXPECT_EQ(o.code, 1) << o.output;
    // The renderer was set up and the game started, so its files had their chance to appear.
    ASSERT_NE(o.output.find("[zentro] renderer ready; game start deferred until first safe VI present\n"),
              std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[boot] Zentro received its first safe VI update; starting Quorix via game_init"),
              std::string::npos) << o.output;
    size_t inside = 0;
    for (const fs::path& path : everything()) {
        if (std::binary_search(before.begin(), before.end(), path) || path == dir / "output.txt") continue;
        const auto relative = path.lexically_relative(chosen);
        const bool underChosen = !relative.empty() && *relative.begin() != "..";
        EXPECT_TRUE(path == chosen || underChosen) << "written outside the configuration folder: " << path;
        inside += underChosen ? 1 : 0;
    }
    EXPECT_GT(inside, 0U);
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_TRUE(fs::is_empty(tmp));
}

// The launcher, started in a working folder with --config naming another, writes nothing in the
// working folder (its user-interface library would keep its settings file, imgui.ini, there) and
// nothing named imgui.ini anywhere; SIGTERM closes it as closing its window does (status 0).
TEST(FrontendProgram, TheLauncherWritesNothingIntoTheWorkingFolder) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("launcher-folder");
    const fs::path work = dir / "work", chosen = dir / "chosen";
    fs::create_directories(work);
    const fs::path out = dir / "output.txt";
    const pid_t launcher = quorix_test::Spawn({QUORIX_PROGRAM_UNDER_TEST, "--config", chosen.string()},
                                              {"DISPLAY=" + x.name(), quorix_test::kX11VideoDriver, "SDL_AUDIODRIVER=dummy",
                                               "HOME=" + (dir / "home").string()},
                                              out.string(), work.string());
    const Window window = x.WaitFor("Quorix-M - Launcher", std::chrono::seconds(120));
    EXPECT_NE(window, 0u) << ReadAll(out);
    // Past the interface library's first save of its settings (it keeps them every 5 s).
    std::this_thread::sleep_for(std::chrono::seconds(6));
    kill(launcher, SIGTERM);
    int status = 0;
    waitpid(launcher, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadAll(out);
    EXPECT_TRUE(fs::is_empty(work));
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        EXPECT_NE(entry.path().filename(), "imgui.ini") << entry.path();
    }
    EXPECT_TRUE(fs::is_directory(chosen / "logs")) << ReadAll(out);
}

namespace {

// A control of a launcher frame, as the test build's texts hook lists it (pixels of the window).
struct LauncherControl {
    std::string label, window;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
};

// One whole frame of the launcher of the test build (QUORIX_TEST_LAUNCHER_TEXTS): what it drew.
struct LauncherFrame {
    int number = -1; // -1: no frame was written yet
    std::vector<std::string> texts;
    std::vector<LauncherControl> controls;

    bool Shows(const std::string& words) const {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(words) != std::string::npos; });
    }
    // An enabled control of the sidebar (or of the page) with this label that can be seen.
    const LauncherControl* Find(const std::string& label, bool sidebar) const {
        for (const LauncherControl& c : controls) {
            const bool in_sidebar = c.window.find("launcher-nav") != std::string::npos;
            if (c.label == label && in_sidebar == sidebar && c.enabled && c.right - c.left > 2 && c.bottom - c.top > 2) return &c;
        }
        return nullptr;
    }
    std::string All() const {
        std::string all = "frame " + std::to_string(number) + ":\n";
        for (const std::string& t : texts) all += t + "\n";
        return all;
    }
};

// The fields of a line of the hook's file, tab-separated, with \t, \n and \\ restored.
std::vector<std::string> HookFields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
            fields.emplace_back();
        } else if (line[i] == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

LauncherFrame ReadLauncherFrame(const fs::path& file) {
    LauncherFrame frame;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = HookFields(line);
        if (f[0] == "frame" && f.size() == 2) {
            frame.number = std::stoi(f[1]);
        } else if (f[0] == "text" && f.size() == 2) {
            frame.texts.push_back(f[1]);
        } else if (f[0] == "control" && f.size() == 8) {
            frame.controls.push_back(
                {f[1], f[2], std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]), f[7] == "enabled"});
        }
    }
    return frame;
}

// The first frame after frame `after` for which `wanted` holds; the last one read when none
// came within `limit` (the caller's checks then fail on it).
LauncherFrame WaitForLauncherFrame(const fs::path& file, int after, const std::function<bool(const LauncherFrame&)>& wanted,
                                   std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    LauncherFrame frame;
    for (;;) {
        frame = ReadLauncherFrame(file);
        if ((frame.number > after && wanted(frame)) || std::chrono::steady_clock::now() >= deadline) return frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Clicks a control of the launcher through XTest as a pointer would: the move, the press and
// the release each in frames of their own, so the interface sees the pointer over the control
// before the button goes down and up.
void ClickLauncherControl(quorix_test::XSession& x, Window window, const fs::path& file, const LauncherControl& control) {
    const quorix_test::Geometry at = x.GeometryOf(window);
    const auto later = [&] {
        const int now = ReadLauncherFrame(file).number;
        WaitForLauncherFrame(file, now + 1, [](const LauncherFrame&) { return true; }, std::chrono::seconds(10));
    };
    const int cx = at.x + (control.left + control.right) / 2, cy = at.y + (control.top + control.bottom) / 2;
    XTestFakeMotionEvent(x.display(), -1, cx, cy, 0);
    XSync(x.display(), False);
    later();
    XTestFakeButtonEvent(x.display(), 1, True, 0);
    XSync(x.display(), False);
    later();
    XTestFakeButtonEvent(x.display(), 1, False, 0);
    XSync(x.display(), False);
    later();
}

// A data mod package (its manifest only), as a player would add it.
std::vector<std::byte> DataModPackage(const std::string& id, const std::string& name) {
    const quorix::mods::Json manifest{{"game_id", "quorix"}, {"id", id}, {"display_name", name}, {"version", "1.0.0"},
                                      {"authors", {"Tester"}}, {"minimum_mivora_version", "1.0.0"}};
    std::vector<char> zip;
    auto writer = quorix::zip::Writer::create_memory(zip);
    std::string error;
    EXPECT_TRUE(writer->add("mod.json", manifest.dump(), error)) << error;
    EXPECT_TRUE(writer->finish(error)) << error;
    std::vector<std::byte> bytes(zip.size());
    std::memcpy(bytes.data(), zip.data(), zip.size());
    return bytes;
}

} // namespace

// What the program users run tells a player whose mod library files were damaged between two
// runs: a stored package record whose manifest lost its "display_name", and a profiles file that
// no longer parses. The test build's launcher is started on that configuration folder without
// --launch; what each frame draws is read through the build's texts hook, and the Mods page and
// its Installed tab are reached by clicks through XTest. The home page and the Mods page say
// what happened (the profiles file was damaged, where it was set aside, what is used now; which
// mod is not listed and why), the other mod still lists, no error of the JSON library reaches
// the screen, and the launcher, ended by SIGTERM, ends normally.
TEST(FrontendProgram, TheLauncherTellsWhatBecameOfDamagedLibraryFiles) {
    quorix_test::XSession x(1920, 1080);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("damaged-library");
    const fs::path config = dir / "config", texts = dir / "launcher-texts.txt", out = dir / "output.txt";

    // A previous run installed two mods; then one record and the profiles file were damaged.
    const std::vector<std::byte> broken = DataModPackage("broken_mod", "Broken Mod");
    {
        quorix::mods::Library earlier;
        earlier.open(config, "1.0.1");
        earlier.install_bytes(DataModPackage("steady_mod", "Steady Mod"), ".zvk");
        earlier.install_bytes(broken, ".zvk");
    }
    const fs::path record = config / "mod-library" / (quorix::mods::sha256(broken) + ".json");
    quorix::mods::Json spoiled = quorix::mods::Json::parse(std::ifstream(record));
    ASSERT_EQ(spoiled["manifest"].erase("display_name"), 1u);
    std::ofstream(record, std::ios::trunc) << spoiled.dump();
    std::ofstream(config / "mod-profiles.json", std::ios::trunc) << "{\"schema\": 1, \"profiles\": [";

    const pid_t child = quorix_test::Spawn({QUORIX_PROGRAM_UNDER_TEST, "--config", config.string()},
                                           {"DISPLAY=" + x.name(), quorix_test::kX11VideoDriver, "SDL_AUDIODRIVER=dummy",
                                            "HOME=" + (dir / "home").string(), "QUORIX_TEST_LAUNCHER_TEXTS=" + texts.string()},
                                           out.string(), dir.string());
    const Window window = x.WaitFor("Quorix-M - Launcher", std::chrono::seconds(120));
    EXPECT_NE(window, 0u) << ReadAll(out);

    // The home page, once its launch summary (which names the profile) is drawn.
    const LauncherFrame home = WaitForLauncherFrame(texts, 0, [](const LauncherFrame& f) { return f.Shows("Profile: "); });
    // To the Mods page and its Installed tab, clicked as a player would; the page read is a
    // frame drawn after both clicks that lists the unlisted mod.
    LauncherFrame mods;
    for (int attempt = 0; window != 0 && attempt < 10 && !mods.Shows("is not listed"); ++attempt) {
        if (const LauncherControl* nav = ReadLauncherFrame(texts).Find("MODS", true)) {
            ClickLauncherControl(x, window, texts, *nav);
        }
        if (const LauncherControl* tab = ReadLauncherFrame(texts).Find("Installed", false)) {
            ClickLauncherControl(x, window, texts, *tab);
        }
        const auto listed = [](const LauncherFrame& f) { return f.Shows("is not listed"); };
        mods = WaitForLauncherFrame(texts, ReadLauncherFrame(texts).number, listed, std::chrono::seconds(10));
    }

    // SIGTERM closes the launcher as closing its window does (status 0); one that does not end
    // within a minute is killed, and the case fails.
    kill(child, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string output = ReadAll(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output;

    // The damaged profiles file lies beside the new one, as it was.
    fs::path aside;
    for (const auto& item : fs::directory_iterator(config)) {
        if (item.path().filename().string().rfind("mod-profiles.corrupt-", 0) == 0) aside = item.path();
    }
    ASSERT_FALSE(aside.empty()) << output;
    EXPECT_EQ(ReadAll(aside), "{\"schema\": 1, \"profiles\": [");

    EXPECT_TRUE(home.Shows("Your mod profiles file was damaged and has been set aside. Your next launch will use Original Game. "
                           "Open Mods to review your profile."))
        << home.All() << output;
    EXPECT_TRUE(mods.Shows("Your mod profiles file was damaged. It was set aside as " + aside.string() +
                           ". Quorix-M now uses your profiles as they were before your last change. The next launch will skip "
                           "mods and use the original save folder."))
        << mods.All() << output;
    EXPECT_TRUE(mods.Shows("broken_mod v1.0.0 is not listed: mod.json: \"display_name\" is missing. Add its package again to "
                           "repair it."))
        << mods.All() << output;
    // The other mod is listed by its name; the damaged one only by the line above.
    EXPECT_TRUE(std::count(mods.texts.begin(), mods.texts.end(), "Steady Mod") == 1) << mods.All() << output;
    EXPECT_FALSE(mods.Shows("Broken Mod")) << mods.All() << output;
    for (const LauncherFrame* frame : {&home, static_cast<const LauncherFrame*>(&mods)}) {
        EXPECT_FALSE(frame->Shows("did not close normally")) << frame->All();
        EXPECT_FALSE(frame->Shows("json.exception")) << frame->All();
    }
    EXPECT_EQ(output.find("did not close normally"), std::string::npos) << output;
    EXPECT_EQ(output.find("json.exception"), std::string::npos) << output;
}

// A run that does not end by itself is ended at its limit and reported as such, with what its
// threads were doing, so a hang fails the case that met it instead of stalling the test run.
TEST(FrontendProgram, ARunPastItsLimitIsEndedAndReported) {
    quorix_test::XSession x(640, 480);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("limit");
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = RunWithDialogs(x, dir, {"sleep", "600"}, {}, {}, std::chrono::seconds(2));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_TRUE(o.timed_out);
    EXPECT_EQ(o.code, -1);
    EXPECT_NE(o.threads.find(" sleep S "), std::string::npos) << o.threads;
}

// The program users run, not the test build: no test digest and the real game code. Without a
// digest in this build the ROM is accepted by its header name with a warning; the mod library
// and the included camera mod are set up, the launch is staged, and the run goes past the window
// hand-over to the game start, whose check finds that the synthetic cartridge's data is not the
// game's: the player is told so in a dialog, not with a missing function.
TEST(FrontendProgram, TheRealProgramStagesItsModsAndPassesTheHandOver) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("real");
    quorix_test::CartridgeImage cartridge;
    cartridge.write(dir / "game.z64");
    int dialogs = 0;
    const Outcome o = RunWithDialogs(x, dir, {QUORIX_PROGRAM, "--launch", "--rom", (dir / "game.z64").string()},
                                     {"XDG_CONFIG_HOME=" + (dir / "cfg").string()}, [&](Window) { ++dialogs; });
    EXPECT_NE(o.output.find("digest was not checked"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[platform][linux] Vulkan preflight PASS"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[mods] profile: "), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[boot] ROM validated; launching N64TessalineRuntime on worker thread\n"), std::string::npos) << o.output;
    // The renderer is set up on the launcher's window and starts the game on its first screen
    // update; the synthetic cartridge's data then holds no address of the game's code.
    EXPECT_NE(o.output.find("[zentro] renderer ready; game start deferred until first safe VI present\n"),
              std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[boot] Zentro received its first safe VI update; starting Quorix via game_init"),
              std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[runtime-error] This ROM's contents do not match the game this build is for: start-up function 1 at "
                            "0x8009F070 holds 0x00000000"),
              std::string::npos) << o.output;
    EXPECT_EQ(dialogs, 1) << o.output;
    EXPECT_EQ(o.code, 1) << o.output;
    const fs::path data = dir / "cfg" / "quorix-m";
    EXPECT_TRUE(fs::exists(data / "quorix.xbqa.us.z64"));
    EXPECT_TRUE(fs::is_directory(data / "mod-runs")) << o.output;
}

// With no window (and so no display to show it on) the error is only printed, and kept beside
// the log when there is one.
TEST(FrontendProgram, WithoutAWindowTheErrorIsOnlyPrinted) {
    ::testing::internal::CaptureStderr();
    message_box("The reason.");
    message_box(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[runtime-error] The reason.\n[runtime-error] (null)\n");
}
