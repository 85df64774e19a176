// Hooks of the program's test build (never linked into quorix-m), for tests that run it as a
// subprocess and must see what a player sees:
// - QUORIX_TEST_DIALOG_RECORD: every error window the program starts (the program is linked
//   with --wrap for show_error_window) is appended to this file as its title, whether it has a
//   parent window and its text, then started for real, so the window appears on the display;
// - QUORIX_TEST_EXIT_HOOK_MARK: an exit hook of the runtime's fatal path writes this file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorix/platform.h"
#include "tessaline/error_handling.h"

using quorix::platform::ErrorWindowOutcome;
using quorix::platform::ErrorWindowPlacement;

// quorix::platform::show_error_window, by its linker name.
extern "C" ErrorWindowOutcome
__real__ZN6quorix8platform17show_error_windowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_RKNS0_20ErrorWindowPlacementE(
    const std::string& title, const std::string& text, const ErrorWindowPlacement& placement);

extern "C" ErrorWindowOutcome
__wrap__ZN6quorix8platform17show_error_windowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_RKNS0_20ErrorWindowPlacementE(
    const std::string& title, const std::string& text, const ErrorWindowPlacement& placement) {
    if (const char* record = std::getenv("QUORIX_TEST_DIALOG_RECORD")) {
        if (FILE* file = std::fopen(record, "a")) {
            std::fprintf(file, "title=%s\nparent=%s\n%s\n--\n", title.c_str(), placement.parent != 0 ? "yes" : "no", text.c_str());
            std::fclose(file);
        }
    }
    return __real__ZN6quorix8platform17show_error_windowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_RKNS0_20ErrorWindowPlacementE(
        title, text, placement);
}

namespace {

const bool g_exit_hook_registered = [] {
    if (const char* mark = std::getenv("QUORIX_TEST_EXIT_HOOK_MARK")) {
        const std::string path = mark;
        tessaline::error_handling::add_exit_hook([path] {
            if (FILE* file = std::fopen(path.c_str(), "w")) {
                std::fputs("exit hooks ran\n", file);
                std::fclose(file);
            }
        });
    }
    return true;
}();

} // namespace
