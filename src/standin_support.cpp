// What every build-generated stand-in calls: the missing function's name goes through the
// runtime's fatal path (message first, then the exit).
#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tessaline/error_handling.h"

extern "C" [[noreturn]] void quorix_missing_symbol(const char* name) {
    static std::atomic<int> depth{0};
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const std::string text = std::string(status == 0 && demangled ? demangled : name) + " is not available in this build";
    std::free(demangled);
    if (depth.fetch_add(1) > 0) {
        // The fatal path itself is missing in this build.
        fprintf(stderr, "%s\n", text.c_str());
        std::quick_exit(1);
    }
    tessaline::error_handling::fatal(text);
}
