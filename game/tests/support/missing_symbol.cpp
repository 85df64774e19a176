// What the build-generated stand-ins of a game test call: a game function the test reached
// that no library of this build defines yet ends the test through the runtime's fatal path.
#include <string>

#include "tessaline/error_handling.h"

extern "C" [[noreturn]] void quorix_missing_symbol(const char* name) {
    const std::string text = std::string(name) + " is not available in this build";
    TESSALINE_FATAL(text.c_str());
}
