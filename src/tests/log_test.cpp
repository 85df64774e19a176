// Log capture through pipe/dup2: what the live view and the log file receive from C stdio.
#include "quorix/diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "quorix_test/scratch_folders.h"

namespace fs = std::filesystem;
using quorix::diagnostics::LogSnapshot;

namespace {

fs::path TempFolder(const char* name) {
    return quorix_test::ScratchFolder("quorix-log-", name);
}

// Waits until the live view satisfies `done` (the reader threads run asynchronously).
LogSnapshot WaitFor(const std::function<bool(const LogSnapshot&)>& done) {
    // Polls refresh_log every 2 ms for at most 20 seconds. On timeout it returns the last snapshot
    // rather than failing, so the assertions that follow report what did arrive.
    LogSnapshot snapshot;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        quorix::diagnostics::refresh_log(snapshot);
        if (done(snapshot)) return snapshot;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return snapshot;
}

// Matches whole lines only: "end" is not found inside a longer line.
bool Contains(const LogSnapshot& s, const std::string& line) {
    for (const auto& l : s.lines) {
        if (l == line) return true;
    }
    return false;
}

// Binary mode returns carriage returns and zero bytes unchanged, which the raw-bytes case compares
// against.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the echo of big outputs away from the test runner's log for one case: standard output
// goes to /dev/null until the scope ends, then back where it went (the cases after it, in a run
// of the whole program, report there).
class SilencedTerminal {
public:
    // Flushing before dup2 sends text buffered earlier to the old target and not to /dev/null. The
    // duplicate in saved_ is what fd 1 is restored from.
    SilencedTerminal() : saved_(dup(1)) {
        fflush(stdout);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        close(null_fd);
    }
    ~SilencedTerminal() {
        // Flushing here keeps text written inside the scope from reaching the restored terminal
        // later.
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    SilencedTerminal(const SilencedTerminal&) = delete;
    SilencedTerminal& operator=(const SilencedTerminal&) = delete;

private:
    int saved_;
};

} // namespace

// A 5000-byte line splits at 4096 into 4096 and 904 bytes. The 4096-byte line of 'y' fills the
// limit exactly, so its newline then ends an empty line before "end".
TEST(FrontendLog, LongLinesSplitAtTheLimit) {
    quorix::diagnostics::start_log(TempFolder("long"));
    ASSERT_TRUE(quorix::diagnostics::log_active());
    const std::string long_line(5000, 'x');
    const std::string exact(4096, 'y');
    fprintf(stderr, "%s\n%s\nend\n", long_line.c_str(), exact.c_str());
    auto snap = WaitFor([](const LogSnapshot& s) { return Contains(s, "end"); });
    ASSERT_TRUE(Contains(snap, "end"));
    size_t i = 0;
    while (i < snap.lines.size() && snap.lines[i] != std::string(4096, 'x')) ++i;
    // Fails both when the 4096-byte piece was never found (i equals the size) and when fewer than
    // four lines follow it, before any index is read.
    ASSERT_LT(i + 4, snap.lines.size());
    EXPECT_EQ(snap.lines[i + 1], std::string(904, 'x'));
    EXPECT_EQ(snap.lines[i + 2], exact);
    EXPECT_EQ(snap.lines[i + 3], "");
    EXPECT_EQ(snap.lines[i + 4], "end");
    quorix::diagnostics::stop_log();
}

TEST(FrontendLog, CarriageReturnsDroppedZeroBytesShownFileGetsRawBytes) {
    quorix::diagnostics::start_log(TempFolder("raw"));
    // The shown lines are: "a" with its carriage return dropped, "c?d" with the zero byte shown as
    // '?', and the unfinished "e". The file must still hold all ten bytes in order.
    const char data[] = {'a', '\r', '\n', 'b', '\n', 'c', '\0', 'd', '\n', 'e'};
    fwrite(data, 1, sizeof data, stdout);
    auto snap = WaitFor([](const LogSnapshot& s) { return !s.lines.empty() && s.lines.back() == "e"; });
    ASSERT_GE(snap.lines.size(), 4u);
    const size_t n = snap.lines.size();
    EXPECT_EQ(snap.lines[n - 4], "a");
    EXPECT_EQ(snap.lines[n - 3], "b");
    EXPECT_EQ(snap.lines[n - 2], "c?d");
    EXPECT_EQ(snap.lines[n - 1], "e"); // unfinished line is shown last
    const fs::path path = quorix::diagnostics::log_path();
    quorix::diagnostics::stop_log();
    const std::string file = ReadFile(path);
    EXPECT_NE(file.find(std::string(data, sizeof data)), std::string::npos);
}

TEST(FrontendLog, LiveBufferKeeps2000LinesAndCountsDropped) {
    const SilencedTerminal silenced;
    quorix::diagnostics::start_log(TempFolder("ring"));
    quorix::diagnostics::clear_log();
    for (int i = 0; i < 2001; ++i) fprintf(stdout, "line %d\n", i);
    auto snap = WaitFor([](const LogSnapshot& s) { return !s.lines.empty() && s.lines.back() == "line 2000"; });
    EXPECT_EQ(snap.lines.size(), 2000u);
    EXPECT_EQ(snap.dropped, 1u);
    EXPECT_EQ(snap.lines.front(), "line 1");
    quorix::diagnostics::stop_log();
}

TEST(FrontendLog, RefreshOnlyWhenChangedAndClearEmpties) {
    quorix::diagnostics::start_log(TempFolder("refresh"));
    fprintf(stderr, "hello\n");
    auto snap = WaitFor([](const LogSnapshot& s) { return Contains(s, "hello"); });
    // With nothing new, refresh_log returns false and keeps the version. clear_log counts as a
    // change and empties both the lines and the dropped count.
    const auto version = snap.version;
    EXPECT_FALSE(quorix::diagnostics::refresh_log(snap));
    EXPECT_EQ(snap.version, version);
    quorix::diagnostics::clear_log();
    EXPECT_TRUE(quorix::diagnostics::refresh_log(snap));
    EXPECT_TRUE(snap.lines.empty());
    EXPECT_EQ(snap.dropped, 0u);
    quorix::diagnostics::stop_log();
}

TEST(FrontendLog, RotatesPast8MiBIntoPrevious) {
    const SilencedTerminal silenced;
    const fs::path folder = TempFolder("rotate");
    quorix::diagnostics::start_log(folder);
    const fs::path path = quorix::diagnostics::log_path();
    // 8388608 bytes is 8 MiB. This block stops 10 bytes short of it, so the 20-byte write below
    // would cross the limit. The old file keeps exactly the block, and the new file gets only
    // those 20 bytes.
    const size_t first = 8388608 - 10;
    const std::string block(first, 'z');
    fwrite(block.data(), 1, block.size(), stdout);
    // Wait until all of it is in the file before the write that crosses the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && fs::file_size(path) < first) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(fs::file_size(path), first);
    fwrite("0123456789abcdefghij", 1, 20, stdout);
    quorix::diagnostics::stop_log();
    fs::path previous = path;
    previous += ".previous";
    ASSERT_TRUE(fs::exists(previous));
    EXPECT_EQ(fs::file_size(previous), first);
    EXPECT_EQ(ReadFile(path), "0123456789abcdefghij");
}

TEST(FrontendLog, SecondStartChangesNothingAndStopRestoresStreams) {
    const fs::path folder = TempFolder("restart");
    quorix::diagnostics::start_log(folder);
    const fs::path first = quorix::diagnostics::log_path();
    // A second start with another folder keeps the first log path. After stop_log, stderr no
    // longer reaches the file.
    quorix::diagnostics::start_log(TempFolder("restart-other"));
    EXPECT_EQ(quorix::diagnostics::log_path(), first);
    fprintf(stderr, "captured line\n");
    quorix::diagnostics::stop_log();
    EXPECT_FALSE(quorix::diagnostics::log_active());
    fprintf(stderr, "after stop\n");
    const std::string file = ReadFile(first);
    EXPECT_NE(file.find("captured line\n"), std::string::npos);
    EXPECT_EQ(file.find("after stop"), std::string::npos);
}

TEST(FrontendLog, FatalTextReachesTheFileThroughQuickExit) {
    const fs::path folder = TempFolder("quick-exit");
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    // The fork lets quick_exit end a child instead of the test runner.
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        quorix::diagnostics::start_log(folder);
        std::thread([] {
            fprintf(stderr, "[fatal] the console stopped\n");
            std::quick_exit(7);
        }).join();
        // Reached only if quick_exit returned, so a status of 7 rather than 99 shows that
        // quick_exit ended the child from the other thread.
        _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    std::string all;
    // The parent never learns the child's log path, so every file in the folder is read.
    for (const auto& entry : fs::directory_iterator(folder)) all += ReadFile(entry.path());
    EXPECT_NE(all.find("[fatal] the console stopped\n"), std::string::npos);
}
