/*
 * Writes dump bytes to a path through writeFileAtomically, treats an empty path as success, and
 * prints the error on failure.
 */
#include "zentro/tools/dump_file.h"

#include <cstdio>
#include <string>

#include "zentro/config/atomic_file.h"

namespace Zentro {

bool writeDumpFile(const std::filesystem::path& path, std::string_view bytes) {
    if (path.empty()) return true;
    std::string error;
    if (!writeFileAtomically(path, bytes, error)) {
        std::fprintf(stderr, "Unable to write the dump to %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace Zentro
