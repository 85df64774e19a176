// Replacing a file a user owns (saves, settings, the mod library's documents, pack databases, the
// stored ROM): the new bytes go to a side file in the same folder, which is flushed to disk and
// then renamed over the file, so a crash leaves the old file or the new one, never a torn mix.
//
// Each side file gets a name no other file has ("<name>.<8 random letters and digits>.new",
// created exclusively): a user's file called "<name>.tmp" or the like is never touched, and two
// writers of one file at once each fill their own side file, the last rename winning whole.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::files {

// One replacement of `target`. Steps in order: write (any number of times), finish,
// keep_target_as (optional), replace_target; each is false with error() set when it fails, and a
// side file that did not replace its target is removed when the object goes.
class SideFile {
public:
    explicit SideFile(std::filesystem::path target);
    ~SideFile();
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    // False when the side file could not be made (a missing or read-only folder, for example).
    bool is_open() const { return fd_ >= 0; }
    bool write(std::string_view bytes);
    // Flushes the bytes to disk and closes the side file; replace_target does it when not done.
    bool finish();
    // Keeps what the target holds now as `previous` (a copy, flushed, itself replacing an older
    // copy whole). Nothing to keep when the target does not exist. On failure the target is left
    // as it is.
    bool keep_target_as(const std::filesystem::path& previous);
    // Renames the side file over the target and flushes the folder: true only once the new
    // contents are on disk under the target's name.
    bool replace_target();

    const std::filesystem::path& path() const { return side_; }
    // The step that failed and the system's reason.
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& what, int error_number);

    std::filesystem::path target_;
    std::filesystem::path side_;
    int fd_ = -1;
    bool finished_ = false;
    bool replaced_ = false;
    std::string error_;
};

// The whole replacement at once; false with `error` set when any step fails (the target is then
// untouched).
bool write_file_atomically(const std::filesystem::path& target, std::string_view bytes, std::string& error);

// The side files of this layer in `folder` (none when it cannot be read): what an interrupted
// write leaves behind, for the folder's owner to clear. Another writer's side file in use is
// among them too.
std::vector<std::filesystem::path> side_files_in(const std::filesystem::path& folder);

} // namespace quorix::files
