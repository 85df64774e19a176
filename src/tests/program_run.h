// A run of the program users run (QUORIX_PROGRAM) with --launch on a cartridge, under a test's
// virtual X server, in a folder of the test's own; shared by the program tests that play the
// whole game's synthetic cartridge.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorix_test/x11_window.h"
#include "x_session.h"

#ifndef QUORIX_PROGRAM
#error "a test that runs the program defines QUORIX_PROGRAM as its path"
#endif

namespace quorix_test {

// The title of the program's error window.
inline constexpr const char* kErrorWindowTitle = "Quorix-M - Error";

// A run of the program on the session's X server, its output in `dir`/output.txt. SDL's disk
// audio driver paces the sound as a device would; what it writes goes nowhere unless the run
// listens (ListeningTo): then to that file, which is bounded: a run whose file passes
// kAudioFileLimit is ended there (SIGKILL) and says so in its output.
class ProgramRun {
public:
    // Some six minutes of the disk audio, more than any listening case needs.
    static constexpr uintmax_t kAudioFileLimit = 64ull << 20;
    static constexpr const char* kAudioFileEnded = "[test] the disk audio file passed its bound; the run was ended";
    // The environment assignment that makes the run write its sound to `file`.
    static std::string ListeningTo(const std::filesystem::path& file) { return "SDL_DISKAUDIOFILE=" + file.string(); }

    // `wrapper` is a command the program runs under (its arguments end where the program's begin).
    ProgramRun(XSession& x, const std::filesystem::path& dir, const std::filesystem::path& rom,
               const std::vector<std::string>& more_env = {}, const std::vector<std::string>& wrapper = {})
        : output_(dir / "output.txt") {
        std::vector<std::string> env = {"DISPLAY=" + x.name(),
                                         kX11VideoDriver,
                                         "SDL_AUDIODRIVER=disk",
                                         "SDL_DISKAUDIOFILE=/dev/null",
                                         "HOME=" + (dir / "home").string(),
                                         "XDG_CONFIG_HOME=" + (dir / "cfg").string(),
                                         "QUORIX_BOOT_TRACE=1"};
        env.insert(env.end(), more_env.begin(), more_env.end());
        std::vector<std::string> command = wrapper;
        for (const std::string& arg : {std::string(QUORIX_PROGRAM), std::string("--launch"), std::string("--rom"), rom.string()}) {
            command.push_back(arg);
        }
        pid_ = Spawn(command, env, output_.string(), dir.string());
        for (const std::string& assignment : more_env) {
            const std::string prefix = ListeningTo("");
            if (assignment.rfind(prefix, 0) == 0 && assignment != ListeningTo("/dev/null")) {
                bound_ = std::thread([this, file = std::filesystem::path(assignment.substr(prefix.size()))] { Bound(file); });
            }
        }
    }
    ~ProgramRun() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_all();
        if (bound_.joinable()) bound_.join();
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string output() const {
        std::ifstream in(output_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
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
        std::lock_guard lock(mutex_);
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
            std::lock_guard lock(mutex_);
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
    int WaitAnsweringDialogs(XSession& x, int& dialogs, std::chrono::seconds limit = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        Window answered = 0;
        auto pressed = std::chrono::steady_clock::now();
        while (!Ended() && std::chrono::steady_clock::now() < deadline) {
            if (const Window dialog = x.Find(kErrorWindowTitle)) {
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
    // Ends the run once `file` passes kAudioFileLimit (looked at each second until the run ends
    // or the object goes).
    void Bound(const std::filesystem::path& file) {
        std::unique_lock lock(mutex_);
        while (!stopping_ && !ended_) {
            std::error_code ec;
            if (std::filesystem::file_size(file, ec) > kAudioFileLimit && !ec) {
                kill(pid_, SIGKILL); // not reaped yet: the mutex keeps Ended() and Wait() out
                std::ofstream(output_, std::ios::app) << kAudioFileEnded << "\n";
                return;
            }
            stop_.wait_for(lock, std::chrono::seconds(1));
        }
    }

    std::filesystem::path output_;
    pid_t pid_ = -1;
    // Guards `ended_`, `code_` and `stopping_`: the run is reaped under it, and the bound's kill
    // is made under it, so no signal reaches a reaped (and perhaps reused) process id.
    std::mutex mutex_;
    std::condition_variable stop_;
    bool ended_ = false, stopping_ = false;
    int code_ = -1;
    std::thread bound_; // last: it starts once the fields it reads exist
};

} // namespace quorix_test
