/*
 * Writes files so that the previous contents are kept as a ".bak" sibling, and opens files for
 * reading with a fallback to that sibling. A read falls back when the primary cannot be opened, or
 * when it is empty while the backup holds data.
 */
#include "mivora/files.h"

#include <system_error>

#include "atomicfile/atomic_file.h"

namespace mivora {

// Appends to the full name rather than replacing the extension, so "save.bin" becomes
// "save.bin.bak".
std::filesystem::path backup_file_path(const std::filesystem::path& path) {
    std::filesystem::path out = path;
    out += ".bak";
    return out;
}

// Each step runs only if the one before returned true, so the target is replaced only after the
// write, the finish and the keeping of the backup have all succeeded; the first failure ends the
// chain with false.
bool write_file_with_backup(const std::filesystem::path& path, std::string_view bytes) {
    quorix::files::SideFile side(path);
    return side.write(bytes) && side.finish() && side.keep_target_as(backup_file_path(path)) && side.replace_target();
}

std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode) {
    std::ifstream primary(path, mode | std::ios_base::in);
    if (primary.is_open()) {
        std::error_code size_ec;
        std::error_code backup_ec;
        const auto size = std::filesystem::file_size(path, size_ec);
        const auto backup_size = std::filesystem::file_size(backup_file_path(path), backup_ec);
        // A failed size query on either file counts as not damaged, so the primary is returned as
        // it is.
        const bool damaged = !size_ec && size == 0 && !backup_ec && backup_size > 0;
        if (!damaged) {
            return primary;
        }
    }
    // The returned stream may be unopened too, when there is no backup; callers must check
    // is_open.
    return open_input_backup_file(path, mode);
}

std::ifstream open_input_backup_file(const std::filesystem::path& path, std::ios_base::openmode mode) {
    return std::ifstream(backup_file_path(path), mode | std::ios_base::in);
}

} // namespace mivora
