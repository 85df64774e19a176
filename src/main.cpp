// The program's entry: start-up runs in quorix_main; the log capture stops last.
#include "quorix/diagnostics.h"
#include "quorix/frontend.h"

int main(int argc, char** argv) {
    const int code = quorix_main(argc, argv);
    quorix::diagnostics::stop_log();
    return code;
}
