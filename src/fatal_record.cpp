// The last fatal message, kept beside the log: the runtime's error callback writes it with the
// path of the run's log (a fault's handler with system calls only), and the next start's
// launcher names the reason a run ended.
#include "quorix/diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

#include "atomicfile/atomic_file.h"

namespace quorix::diagnostics {
namespace {

constexpr const char* kRecordName = "last-error.txt";
constexpr size_t kMaxRecordBytes = 65536;

// Several threads may fail at once; one record is written at a time.
std::mutex g_record_mutex;

// What record_fatal_message_signal_safe needs, made ready beforehand (a signal handler can make
// no path): the log's path, the record's, and its folder's. Written once by
// prepare_signal_safe_record, before g_signal_safe_ready is set.
char g_signal_log[PATH_MAX];
char g_signal_record[PATH_MAX];
char g_signal_folder[PATH_MAX];
std::atomic<bool> g_signal_safe_ready{false};
std::atomic<unsigned> g_signal_side_files{0};

bool CopyInto(char (&buffer)[PATH_MAX], const std::string& text) {
    if (text.size() + 1 > sizeof buffer) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

bool write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void record_fatal_message(std::string_view message) {
    const std::filesystem::path log = log_path();
    if (log.empty()) return; // no log yet, so nothing to keep the message beside
    std::string bytes = log.string() + "\n";
    bytes.append(message.substr(0, kMaxRecordBytes));
    std::lock_guard lock(g_record_mutex);
    // Through a flushed side file: the process ends right after, and a half-written record
    // would name no reason at all.
    std::string error;
    quorix::files::write_file_atomically(log.parent_path() / kRecordName, bytes, error);
}

void prepare_signal_safe_record() {
    const std::filesystem::path log = log_path();
    if (log.empty() || g_signal_safe_ready.load()) return;
    const std::filesystem::path folder = log.parent_path();
    if (CopyInto(g_signal_log, log.string()) && CopyInto(g_signal_record, (folder / kRecordName).string()) &&
        CopyInto(g_signal_folder, folder.string())) {
        g_signal_safe_ready.store(true);
    }
}

void record_fatal_message_signal_safe(const char* message, size_t length) {
    if (!g_signal_safe_ready.load()) return;
    // A side file named as the file layer names its own ("<name>.<8 letters and digits>.new"),
    // its letters from the process, the clock and a count (no random source is safe here).
    char side[PATH_MAX + 16];
    const size_t base = std::strlen(g_signal_record);
    if (base + 14 > sizeof side) return;
    std::memcpy(side, g_signal_record, base);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = (static_cast<uint64_t>(getpid()) << 40) ^ static_cast<uint64_t>(now.tv_nsec) ^
                   (static_cast<uint64_t>(now.tv_sec) << 20) ^ g_signal_side_files.fetch_add(1);
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    side[base] = '.';
    for (size_t i = 0; i < 8; ++i) {
        side[base + 1 + i] = kLetters[mix % (sizeof kLetters - 1)];
        mix /= sizeof kLetters - 1;
    }
    std::memcpy(side + base + 9, ".new", 5);
    const int fd = open(side, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const bool written = write_all(fd, g_signal_log) && write_all(fd, "\n") &&
                         write_all(fd, std::string_view(message, std::min(length, kMaxRecordBytes))) && fsync(fd) == 0;
    close(fd);
    if (!written || rename(side, g_signal_record) != 0) {
        unlink(side);
        return;
    }
    if (const int folder = open(g_signal_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

std::optional<FatalRecord> read_fatal_record(const std::filesystem::path& logs_folder) {
    std::ifstream in(logs_folder / kRecordName, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    bytes.resize(kMaxRecordBytes + 4096);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    const size_t line_end = bytes.find('\n');
    if (line_end == std::string::npos || line_end + 1 == bytes.size()) return std::nullopt;
    return FatalRecord{bytes.substr(line_end + 1), bytes.substr(0, line_end)};
}

void clear_fatal_record(const std::filesystem::path& logs_folder) {
    std::lock_guard lock(g_record_mutex);
    std::error_code ec;
    std::filesystem::remove(logs_folder / kRecordName, ec);
}

} // namespace quorix::diagnostics
