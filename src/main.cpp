// The program's entry: start-up runs in quorix_main; the log capture stops last. The program
// started again with kErrorWindowArgument is the error window's process (error_window.cpp).
#include <string_view>

#include "quorix/diagnostics.h"
#include "quorix/frontend.h"
#include "quorix/platform.h"
#include "signalstack/signal_stack.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == quorix::platform::kErrorWindowArgument) {
        return quorix::platform::error_window_main(argc, argv);
    }
    // The main thread's own stack for signals (each thread the program starts makes its own), so
    // that its stack running over ends through the fatal path as any fault does.
    quorix::signal_stack::prepare_this_thread();
    quorix::platform::enable_error_window();
    const int code = quorix_main(argc, argv);
    quorix::diagnostics::stop_log();
    return code;
}
