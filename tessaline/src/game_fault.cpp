#include "tessaline/game_fault.h"

#include <cstdio>
#include <string>

#include "tessaline/error_handling.h"
#include "tessaline/threads.h"
#include "tessaline/ultra.h"

namespace tessaline {
namespace {

// "void quorix::game::func_80099D78(uint8_t*, mivora_context*)" -> "func_80099D78".
std::string bare_name(const char* function) {
    std::string name = function != nullptr ? function : "";
    const size_t open = name.find('(');
    if (open != std::string::npos) name.erase(open);
    const size_t space = name.rfind(' ');
    if (space != std::string::npos) name.erase(0, space + 1);
    const size_t scope = name.rfind("::");
    if (scope != std::string::npos) name.erase(0, scope + 2);
    return name.empty() ? "an unnamed function" : name;
}

} // namespace

void game_fault(uint8_t* rdram, const char* function, const char* what, uint32_t address) {
    std::string thread = "a host thread";
    if (is_game_thread() && rdram != nullptr) thread = "its thread " + std::to_string(osGetThreadId(rdram, 0));
    char text[400];
    std::snprintf(text, sizeof text, "The game stopped: %s, in %s, %s (console address 0x%08X). The ROM file may be "
                  "damaged or incomplete, or a mod may be at fault.",
                  thread.c_str(), bare_name(function).c_str(), what, address);
    TESSALINE_FATAL(text);
}

} // namespace tessaline
