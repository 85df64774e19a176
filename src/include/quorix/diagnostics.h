// Log capture: stdout and stderr go through pipes into a log file in the configuration folder,
// a bounded ring of recent lines for the live log view, and still to the terminal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::diagnostics {

// What the live log view holds; filled by refresh_log only when the log changed.
struct LogSnapshot {
    uint64_t version = 0;
    uint64_t dropped = 0;
    std::vector<std::string> lines;
};

// Start-up entry: makes config_folder/"logs" and starts the capture there.
void install(const std::filesystem::path& config_folder);
// Starts capturing both streams into a new log file in `folder`; nothing when already active.
void start_log(const std::filesystem::path& folder);
// Restores the streams, drains both pipes into the file and closes it. Runs once, whether
// called from main, from atexit or from at_quick_exit.
void stop_log();

std::filesystem::path log_path();
bool log_active();
bool log_file_available();
// Empties the live buffer (the file is kept).
void clear_log();
// Copies the live buffer into `snapshot` when it changed; never waits for a busy log.
bool refresh_log(LogSnapshot& snapshot);

// The last fatal message of a run and the path of that run's log, kept as "last-error.txt" in
// the log folder until the next game session ends cleanly.
struct FatalRecord {
    std::string message;
    std::filesystem::path log;
};
// Keeps `message` with the current log's path (written through a flushed side file; several
// threads may call it). Nothing when no log was started.
void record_fatal_message(std::string_view message);
std::optional<FatalRecord> read_fatal_record(const std::filesystem::path& logs_folder);
void clear_fatal_record(const std::filesystem::path& logs_folder);

// Writes all of `bytes` to the descriptor, going on after interruptions and short writes; false
// when it takes no more. Async-signal-safe.
bool write_all(int fd, std::string_view bytes);

// For a signal handler (async-signal-safe: system calls on descriptors kept ready, nothing
// else): writes `bytes` straight to the log file and to what standard error was before the
// capture (the terminal), past the capture's reader threads, which may wait on a lock the
// signal's thread holds for good; the first call gives them a moment to take what is already in
// their pipes, so that earlier lines come first. Without a capture: to standard error.
void write_signal_safe(const char* bytes, size_t length);

// The same for the kept message: record_fatal_message made with system calls only (its own side
// file, flushed, renamed over the record), for the log that prepare_signal_safe_record found
// running (nothing before that call, or without a log).
void prepare_signal_safe_record();
void record_fatal_message_signal_safe(const char* message, size_t length);

} // namespace quorix::diagnostics
