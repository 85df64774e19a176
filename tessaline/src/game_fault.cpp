/*
 * Reports a fault in game code: the function's signature is cut down to its bare name, which goes
 * with the description and the console address to game_code_error.
 */
#include "tessaline/game_fault.h"

#include <string>

#include "tessaline/error_handling.h"

namespace tessaline {
namespace {

// "void quorix::game::func_80099D78(uint8_t*, mivora_context*)" -> "func_80099D78".
std::string bare_name(const char* function) {
    std::string name = function != nullptr ? function : "";
    // The parameter list is cut first, because its spaces and any "::" inside it would otherwise
    // be what the two rfind calls find.
    const size_t open = name.find('(');
    if (open != std::string::npos) name.erase(open);
    const size_t space = name.rfind(' ');
    if (space != std::string::npos) name.erase(0, space + 1);
    const size_t scope = name.rfind("::");
    if (scope != std::string::npos) name.erase(0, scope + 2);
    return name.empty() ? "an unnamed function" : name;
}

} // namespace

void game_fault(const char* function, const char* what, uint32_t address) {
    const std::string name = bare_name(function);
    error_handling::game_code_error(what, name.c_str(), address);
}

} // namespace tessaline
