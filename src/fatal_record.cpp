// The last fatal message, kept beside the log: the runtime's error callback writes it with the
// path of the run's log, and the next start's launcher names the reason a run ended.
#include "quorix/diagnostics.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>

#include <unistd.h>

#include "atomicfile/atomic_file.h"

namespace quorix::diagnostics {
namespace {

constexpr const char* kRecordName = "last-error.txt";
constexpr size_t kMaxRecordBytes = 65536;

// Several threads may fail at once; one record is written at a time.
std::mutex g_record_mutex;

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
