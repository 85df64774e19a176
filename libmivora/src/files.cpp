#include "mivora/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace mivora {
namespace {

// Pushes a file's bytes (or a folder's entries) to the disk. False when it cannot be opened or
// the flush fails.
bool sync_path(const std::filesystem::path& path, bool directory) {
    const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::filesystem::path parent_or_current(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path out = path;
    out += suffix;
    return out;
}

} // namespace

std::filesystem::path temp_file_path(const std::filesystem::path& path) { return with_suffix(path, ".temp"); }
std::filesystem::path backup_file_path(const std::filesystem::path& path) { return with_suffix(path, ".bak"); }

std::ofstream open_output_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode) {
    return std::ofstream(temp_file_path(path), mode | std::ios_base::out | std::ios_base::trunc);
}

bool finalize_output_file_with_backup(const std::filesystem::path& path) {
    const std::filesystem::path temp = temp_file_path(path);
    const std::filesystem::path backup = backup_file_path(path);

    // The new contents must be on disk before anything refers to them.
    if (!sync_path(temp, false)) {
        return false;
    }

    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status)) {
        std::filesystem::copy_file(path, backup, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec || !sync_path(backup, false)) {
            return false;
        }
    }

    // A rename swaps the complete side file in at once, so a crash leaves either the old or the
    // new contents in P, never a mixture; it also takes the side file away.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        return false;
    }
    return sync_path(parent_or_current(path), true);
}

std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode) {
    std::ifstream primary(path, mode | std::ios_base::in);
    if (primary.is_open()) {
        std::error_code size_ec;
        std::error_code backup_ec;
        const auto size = std::filesystem::file_size(path, size_ec);
        const auto backup_size = std::filesystem::file_size(backup_file_path(path), backup_ec);
        const bool damaged = !size_ec && size == 0 && !backup_ec && backup_size > 0;
        if (!damaged) {
            return primary;
        }
    }
    return open_input_backup_file(path, mode);
}

std::ifstream open_input_backup_file(const std::filesystem::path& path, std::ios_base::openmode mode) {
    return std::ifstream(backup_file_path(path), mode | std::ios_base::in);
}

} // namespace mivora
