// Hooks of the program's test build (never linked into quorix-m), for tests that run it as a
// subprocess and must see what a player sees:
// - QUORIX_TEST_DIALOG_RECORD: every SDL message-box call (the program is linked with
//   --wrap=SDL_ShowSimpleMessageBox) is appended to this file as its title, whether it has a
//   parent window, and its text, then made for real, so the dialog appears on the display;
// - QUORIX_TEST_EXIT_HOOK_MARK: an exit hook of the runtime's fatal path writes this file.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tessaline/error_handling.h"

extern "C" int __real_SDL_ShowSimpleMessageBox(Uint32 flags, const char* title, const char* message, SDL_Window* window);

extern "C" int __wrap_SDL_ShowSimpleMessageBox(Uint32 flags, const char* title, const char* message, SDL_Window* window) {
    if (const char* record = std::getenv("QUORIX_TEST_DIALOG_RECORD")) {
        if (FILE* file = std::fopen(record, "a")) {
            std::fprintf(file, "title=%s\nparent=%s\nerror=%s\n%s\n--\n", title ? title : "", window ? "yes" : "no",
                         (flags & SDL_MESSAGEBOX_ERROR) ? "yes" : "no", message ? message : "");
            std::fclose(file);
        }
    }
    return __real_SDL_ShowSimpleMessageBox(flags, title, message, window);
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
