// A fault's end in the front end. The runtime's fault handler runs inside a signal handler, on a
// thread that may hold any lock for good (the allocator's, a stream's, the log's), so everything
// here is made of system calls on things made ready beforehand: its lines go straight into the
// log file and onto the terminal (past the log's reader threads), its message is kept as
// logs/last-error.txt and shown in the error window, whose process the handler starts itself,
// as the runtime's error callback does for any other end.
#include <cstddef>
#include <cstring>

#include "quorix/diagnostics.h"
#include "quorix/platform.h"
#include "tessaline/error_handling.h"

namespace quorix::platform {
namespace {

void WriteLine(const char* bytes, size_t length) { diagnostics::write_signal_safe(bytes, length); }

void Report(const char* message, size_t length) {
    // The line the runtime's error callback writes for every other end, in one write.
    constexpr char kTag[] = "[runtime-error] ";
    char line[1024];
    const size_t shown = length < sizeof line - sizeof kTag - 1 ? length : sizeof line - sizeof kTag - 1;
    std::memcpy(line, kTag, sizeof kTag - 1);
    std::memcpy(line + sizeof kTag - 1, message, shown);
    line[sizeof kTag - 1 + shown] = '\n';
    diagnostics::write_signal_safe(line, sizeof kTag - 1 + shown + 1);
    diagnostics::record_fatal_message_signal_safe(message, length);
    show_error_window_from_signal(message, length);
}

} // namespace

void install_fault_report() {
    diagnostics::prepare_signal_safe_record();
    tessaline::error_handling::set_fault_callbacks({WriteLine, Report});
}

} // namespace quorix::platform
