// Log capture: both standard streams are redirected into pipes; one reader thread per stream
// copies what arrives into the log file, into a bounded ring of lines for the live log view,
// and back to the descriptor the stream had before (normally the terminal).
#include "quorix/diagnostics.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/ioctl.h>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "signalstack/signal_stack.h"

namespace quorix::diagnostics {
namespace {

constexpr size_t kMaxLineLength = 4096;
constexpr size_t kMaxLines = 2000;
constexpr uint64_t kMaxBufferedBytes = 1048576;
constexpr uint64_t kRotateBytes = 8388608;
constexpr size_t kReadChunk = 4096;

struct StreamSlot {
    FILE* stream = nullptr;
    int saved = -1;   // duplicate of the stream's earlier descriptor
    int read_end = -1;
    bool echo = false;
    std::thread reader;
};

// Owned by the process; the reader threads are the only writers of lines and file.
struct LogState {
    std::mutex lines_mutex;
    std::deque<std::string> lines;
    std::string partial[2];
    uint64_t bytes = 0;
    uint64_t version = 1;
    uint64_t dropped = 0;

    std::mutex file_mutex;
    std::ofstream file;
    std::filesystem::path log_path;
    uint64_t bytes_written = 0;

    std::atomic<bool> file_available{false};
    std::atomic<bool> active{false};
    StreamSlot slots[2];
};

LogState& State() {
    static LogState* state = new LogState; // never destroyed: readers may outlive static teardown
    return *state;
}

// What write_signal_safe writes to, kept as plain descriptors (a signal handler reads them): the
// log file opened for appending (each write lands whole after what the readers wrote), what
// standard error was before the capture (or standard error itself without one), and the
// capture's pipes. Written by start_log, the rotation and stop_log.
std::atomic<int> g_raw_log{-1};
std::atomic<int> g_raw_terminal{STDERR_FILENO};
std::atomic<int> g_raw_pipes[2] = {-1, -1};
std::atomic<bool> g_raw_drained{false};
constexpr int kDrainWaitMs = 250;

// Starts the log file empty, for appending: every write lands whole at its end, so the readers'
// writes and write_signal_safe's never overwrite one another.
void OpenLogFile(std::ofstream& file, const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    file.open(path, std::ios::binary | std::ios::app);
}

// Opens the log file again for write_signal_safe (after a start or a rotation).
void ReopenRawLog(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const int old = g_raw_log.exchange(fd);
    if (old >= 0) close(old);
}

void AddLine(LogState& state, std::string& line) {
    state.bytes += line.size();
    state.lines.push_back(std::move(line));
    line.clear();
    while (state.lines.size() > kMaxLines || state.bytes > kMaxBufferedBytes) {
        state.bytes -= state.lines.front().size();
        state.lines.pop_front();
        ++state.dropped;
    }
}

void Append(unsigned index, std::string_view data) {
    LogState& state = State();
    {
        std::lock_guard lock(state.lines_mutex);
        std::string& partial = state.partial[index];
        for (char c : data) {
            if (c == '\n') {
                AddLine(state, partial);
                continue;
            }
            if (c == '\r') continue;
            partial.push_back(c == '\0' ? '?' : c);
            if (partial.size() >= kMaxLineLength) AddLine(state, partial);
        }
        ++state.version;
    }
    std::lock_guard lock(state.file_mutex);
    if (!state.file_available.load()) return;
    if (state.bytes_written + data.size() > kRotateBytes) {
        state.file.close();
        std::filesystem::path previous = state.log_path;
        previous += ".previous";
        std::error_code ec;
        std::filesystem::remove(previous, ec);
        std::filesystem::rename(state.log_path, previous, ec);
        OpenLogFile(state.file, state.log_path);
        state.bytes_written = 0;
        ReopenRawLog(state.log_path);
    }
    state.file.write(data.data(), static_cast<std::streamsize>(data.size()));
    state.file.flush();
    state.bytes_written += data.size();
    state.file_available.store(state.file.good());
}

void ReadStream(unsigned index) {
    quorix::signal_stack::prepare_this_thread();
    StreamSlot& slot = State().slots[index];
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t n = read(slot.read_end, buffer, sizeof buffer);
        if (n > 0) {
            Append(index, std::string_view(buffer, static_cast<size_t>(n)));
            size_t done = 0;
            while (slot.echo && done < static_cast<size_t>(n)) {
                const ssize_t w = write(slot.saved, buffer + done, static_cast<size_t>(n) - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    slot.echo = false; // the terminal went away; keep capturing
                    break;
                }
                done += static_cast<size_t>(w);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        close(slot.read_end);
        slot.read_end = -1;
        return;
    }
}

void SetCloseOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

bool StartStream(unsigned index, FILE* stream) {
    StreamSlot& slot = State().slots[index];
    slot.stream = stream;
    const int fd = fileno(stream);
    slot.echo = fd >= 0;
    if (fd < 0) return false;
    fflush(stream);
    const int saved = dup(fd);
    if (saved < 0) return false;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        close(saved);
        return false;
    }
    SetCloseOnExec(pipe_fds[0]);
    SetCloseOnExec(pipe_fds[1]);
    SetCloseOnExec(saved);
    if (dup2(pipe_fds[1], fd) < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        close(saved);
        return false;
    }
    close(pipe_fds[1]);
    slot.saved = saved;
    slot.read_end = pipe_fds[0];
    setvbuf(stream, nullptr, _IONBF, 0);
    SetCloseOnExec(fd);
    try {
        slot.reader = std::thread(ReadStream, index);
    } catch (const std::system_error&) {
        dup2(saved, fd);
        close(saved);
        close(slot.read_end);
        slot.saved = -1;
        slot.read_end = -1;
        return false;
    }
    return true;
}

void StopLogAtExit() { stop_log(); }

} // namespace

void install(const std::filesystem::path& config_folder) {
    const std::filesystem::path folder = config_folder / "logs";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    start_log(folder);
}

void start_log(const std::filesystem::path& folder) {
    LogState& state = State();
    if (state.active.load()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    state.log_path = folder / ("runtime-" + std::to_string(static_cast<long long>(time(nullptr))) + "-" +
                               std::to_string(static_cast<long long>(getpid())) + ".log");
    {
        std::lock_guard lock(state.file_mutex);
        OpenLogFile(state.file, state.log_path);
        state.bytes_written = 0;
        state.file_available.store(state.file.good());
    }
    const bool out = StartStream(0, stdout);
    const bool err = StartStream(1, stderr);
    state.active.store(out || err);
    if (state.file_available.load()) ReopenRawLog(state.log_path);
    for (unsigned i = 0; i < 2; ++i) g_raw_pipes[i].store(state.slots[i].read_end);
    if (err) g_raw_terminal.store(state.slots[1].echo ? state.slots[1].saved : -1);
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit(StopLogAtExit);
        // A fatal error ends the process through quick_exit, which skips atexit handlers; the
        // text it printed must still reach the log file, so the drain runs there as well.
        std::at_quick_exit(StopLogAtExit);
    });
    if (!(out && err)) Append(1, "[diagnostics] Could not capture both standard output streams.\n");
}

void stop_log() {
    LogState& state = State();
    if (!state.active.exchange(false)) return;
    // Standard error is itself again from here on.
    g_raw_terminal.store(STDERR_FILENO);
    for (auto& pipe : g_raw_pipes) pipe.store(-1);
    if (const int raw = g_raw_log.exchange(-1); raw >= 0) close(raw);
    for (unsigned i = 0; i < 2; ++i) {
        StreamSlot& slot = state.slots[i];
        if (!slot.reader.joinable()) continue;
        fflush(slot.stream);
        dup2(slot.saved, fileno(slot.stream)); // closes the pipe's last write end
    }
    for (unsigned i = 0; i < 2; ++i) {
        StreamSlot& slot = state.slots[i];
        if (!slot.reader.joinable()) continue;
        if (slot.reader.get_id() == std::this_thread::get_id()) {
            slot.reader.detach();
        } else {
            slot.reader.join();
        }
        close(slot.saved);
        slot.saved = -1;
    }
    std::lock_guard lock(state.file_mutex);
    state.file.close();
}

std::filesystem::path log_path() {
    LogState& state = State();
    std::lock_guard lock(state.file_mutex);
    return state.log_path;
}

void write_signal_safe(const char* bytes, size_t length) {
    // What the program wrote before comes first: the readers get a moment to take what is in
    // their pipes, but no more, since they may wait on a lock the fault holds.
    if (!g_raw_drained.exchange(true)) {
        timespec start{}, now{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            int waiting = 0;
            for (auto& pipe : g_raw_pipes) {
                int queued = 0;
                if (const int fd = pipe.load(); fd >= 0 && ioctl(fd, FIONREAD, &queued) == 0) waiting += queued;
            }
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (waiting == 0 || elapsed >= kDrainWaitMs) break;
            const timespec pause{0, 5 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    const std::string_view text(bytes, length);
    if (const int terminal = g_raw_terminal.load(); terminal >= 0) write_all(terminal, text);
    if (const int log = g_raw_log.load(); log >= 0) write_all(log, text);
}

bool log_active() { return State().active.load(); }
bool log_file_available() { return State().file_available.load(); }

void clear_log() {
    LogState& state = State();
    std::lock_guard lock(state.lines_mutex);
    state.lines.clear();
    state.partial[0].clear();
    state.partial[1].clear();
    state.bytes = 0;
    state.dropped = 0;
    ++state.version;
}

bool refresh_log(LogSnapshot& snapshot) {
    LogState& state = State();
    std::unique_lock lock(state.lines_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (snapshot.version == state.version) return false;
    snapshot.lines.assign(state.lines.begin(), state.lines.end());
    for (const std::string& partial : state.partial) {
        if (!partial.empty()) snapshot.lines.push_back(partial);
    }
    snapshot.dropped = state.dropped;
    snapshot.version = state.version;
    return true;
}

} // namespace quorix::diagnostics
