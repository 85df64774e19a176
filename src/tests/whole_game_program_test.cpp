// The program users run, on the whole game's synthetic cartridge: power-on through the launcher's
// start path on the virtual X server and the software Vulkan driver, with a fresh configuration
// folder; what the run reaches is read from its log, where the program's own power-on trace
// (QUORIX_BOOT_TRACE) names the game threads as they come up.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "quorix_game/functions.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/x11_window.h"
#include "x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDialogTitle = "Quorix-M - Error";
// The start-up entry that does nothing: the sound layer's placeholder.
constexpr uint32_t kFiller = quorix::game::function_address::func_8008FC14;

fs::path Scratch(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("quorix-whole-game-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A run of the program on the session's X server, its output in `dir`/output.txt.
class ProgramRun {
public:
    ProgramRun(quorix_test::XSession& x, const fs::path& dir, const fs::path& rom)
        : output_(dir / "output.txt") {
        std::vector<std::string> env = {"DISPLAY=" + x.name(),
                                         quorix_test::kX11VideoDriver,
                                         "SDL_AUDIODRIVER=disk",
                                         "SDL_DISKAUDIOFILE=" + (dir / "audio.raw").string(),
                                         "HOME=" + (dir / "home").string(),
                                         "XDG_CONFIG_HOME=" + (dir / "cfg").string(),
                                         "QUORIX_BOOT_TRACE=1"};
        pid_ = quorix_test::Spawn({QUORIX_PROGRAM, "--launch", "--rom", rom.string()}, env, output_.string(), dir.string());
    }
    ~ProgramRun() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string output() const { return ReadAll(output_); }
    // Waits until the output holds `text` or the program ends (or `limit` passes); whether it does.
    bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (output().find(text) != std::string::npos) return true;
            if (Ended()) return output().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool Ended() {
        if (ended_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
        return ended_;
    }
    // Waits for the end (killing the program after `limit`); the exit code, or minus the signal.
    int Wait(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!Ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!Ended()) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            ended_ = true;
            code_ = -SIGKILL;
        }
        return code_;
    }
    // Waits for the end, closing every error dialog with Return (pressed again each second while
    // one stays, since a key pressed before the dialog listens is lost); the exit code, or minus
    // the signal. `dialogs` counts the dialogs seen.
    int WaitAnsweringDialogs(quorix_test::XSession& x, int& dialogs, std::chrono::seconds limit = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        Window answered = 0;
        auto pressed = std::chrono::steady_clock::now();
        while (!Ended() && std::chrono::steady_clock::now() < deadline) {
            if (const Window dialog = x.Find(kDialogTitle)) {
                const auto now = std::chrono::steady_clock::now();
                if (dialog != answered) {
                    ++dialogs;
                    answered = dialog;
                    pressed = now;
                    x.Press(dialog, XK_Return);
                } else if (now - pressed > std::chrono::seconds(1)) {
                    pressed = now;
                    x.Press(dialog, XK_Return);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return Wait(std::chrono::seconds(0));
    }
    pid_t pid() const { return pid_; }

private:
    fs::path output_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int code_ = -1;
};

// The boot-trace lines of an output, in order, without their times.
std::vector<std::string> TraceEvents(const std::string& output) {
    std::vector<std::string> events;
    const std::regex line(R"(\[boot-trace\] \+[0-9]+ms ([^\n(]*[^\n( ]))");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
        events.push_back((*it)[1].str());
    }
    return events;
}

fs::path WriteSyntheticGame(const fs::path& dir) {
    quorix_test::WholeGameImage image;
    image.synthetic_game(kFiller);
    const fs::path rom = dir / "game.z64";
    image.cartridge().write(rom);
    return rom;
}

// Power-on: the launcher's start path accepts the cartridge, the start-up check passes on its
// data, and the game threads come up in the boot chain's order (idle 1, pacer 6, scheduler 4,
// game 7). (What the game thread reads after its start-up list is not in the data set yet; the
// run is ended there.)
TEST(WholeGameProgram, PowerOnBringsTheBootThreadsUpInOrder) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("power-on");
    const fs::path rom = WriteSyntheticGame(dir);
    ProgramRun run(x, dir, rom);
    ASSERT_TRUE(run.WaitFor("game thread 7 up")) << run.output();
    const std::string output = run.output();
    EXPECT_EQ(output.find("the game was not started"), std::string::npos) << output;
    EXPECT_EQ(output.find("[runtime-error]"), std::string::npos) << output;
    const std::vector<std::string> events = TraceEvents(output);
    const std::vector<std::string> threads = {"game thread 1 up", "game thread 6 up", "game thread 4 up", "game thread 7 up"};
    ASSERT_GE(events.size(), threads.size()) << output;
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4), threads) << output;
}

// A cartridge cut short, at several points of its boot image: the run ends with one message
// naming what could not be read, shown in a dialog, exit code 1; never a crash.
TEST(WholeGameProgram, ACartridgeCutShortEndsWithAMessageNamingWhatCouldNotBeRead) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    quorix_test::WholeGameImage image;
    image.synthetic_game(kFiller);
    const struct {
        size_t size;
        const char* message;
    } cases[] = {
        {0x800, "it holds 0x800 bytes, but the game's code and data fill the first 0x101000 bytes, so the 0x100800 bytes "
                "from offset 0x800 could not be read"},
        {0x1000 + 0x9F000, "so the 0x61000 bytes from offset 0xA0000 could not be read"},
        {0x100FFC, "so the 0x4 bytes from offset 0x100FFC could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const fs::path dir = Scratch("cut-" + std::to_string(c.size));
        const std::vector<uint8_t> bytes = image.truncated(c.size);
        const fs::path rom = dir / "game.z64";
        std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ProgramRun run(x, dir, rom);
        int dialogs = 0;
        const int code = run.WaitAnsweringDialogs(x, dialogs);
        const std::string output = run.output();
        EXPECT_EQ(code, 1) << output;
        EXPECT_EQ(dialogs, 1) << output;
        EXPECT_NE(output.find("[runtime-error] This ROM file is cut short: "), std::string::npos) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_EQ(output.find("[boot-trace] "), std::string::npos) << "the game started: " << output;
    }
}

} // namespace
