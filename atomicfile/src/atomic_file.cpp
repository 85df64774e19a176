/*
 * Replaces a file through a side file created exclusively beside it. The constructor draws random
 * names until an exclusive create succeeds, write appends bytes, finish flushes and closes, and
 * replace_target renames the side file over the target and then flushes the folder. The destructor
 * unlinks any side file that never replaced its target, so an abandoned write leaves nothing
 * behind. keep_target_as copies the current target through a second SideFile, so the kept copy is
 * itself replaced whole. Each failing step records its step and the strerror text through fail.
 */
#include "atomicfile/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace quorix::files {

namespace {

constexpr std::string_view kSuffix = ".new";
constexpr size_t kRandomLength = 8;
// These 62 letters and digits are what random_letters draws from, and also the only characters
// is_side_file_name accepts after the dot.
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names are drawn until one is free; so many taken ones in a row means something else is wrong.
constexpr int kNameAttempts = 100;

// Each thread seeds its own generator once from random_device, so concurrent writers on different
// threads never share generator state.
std::string random_letters() {
    thread_local std::mt19937_64 generator(std::random_device{}());
    std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
    std::string out(kRandomLength, '0');
    for (char& c : out) {
        c = kLetters[pick(generator)];
    }
    return out;
}

// A bare file name has no parent, so its folder is ".", which is the folder replace_target then
// opens and flushes.
std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

std::string reason(int error_number) { return std::strerror(error_number); }

// "<name>.<8 letters and digits>.new", with a name before it.
bool is_side_file_name(std::string_view name) {
    // The tail is 1 + 8 + 4 = 13 characters, as in ".Ab3dE9zQ.new". Because of the <= test, a name
    // made of exactly those 13 characters is rejected, so something must come before it.
    const size_t tail = 1 + kRandomLength + kSuffix.size();
    if (name.size() <= tail || name.substr(name.size() - kSuffix.size()) != kSuffix) {
        return false;
    }
    // These are the 9 characters before ".new": a dot, then 8 characters, each checked from
    // position 1 on.
    const std::string_view letters = name.substr(name.size() - tail, tail - kSuffix.size());
    return letters.front() == '.' && letters.find_first_not_of(kLetters, 1) == std::string_view::npos;
}

} // namespace

SideFile::SideFile(std::filesystem::path target) : target_(std::move(target)) {
    int error_number = EEXIST;
    // The loop goes on only while the create fails with EEXIST. Any other errno, such as ENOENT
    // for a missing folder, stops it at once.
    for (int attempt = 0; attempt < kNameAttempts && error_number == EEXIST; ++attempt) {
        std::filesystem::path side = target_;
        side += "." + random_letters() + std::string(kSuffix);
        // O_EXCL: an existing file of that name, whoever made it, is never opened or truncated.
        fd_ = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            side_ = std::move(side);
            return;
        }
        error_number = errno;
    }
    // This is reached after 100 taken names or another error. fd_ stays -1 and side_ stays empty,
    // so is_open is false and the destructor unlinks nothing.
    fail("cannot create a side file beside " + target_.string(), error_number);
}

SideFile::~SideFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // side_ is empty when the constructor failed.
    if (!side_.empty() && !replaced_) {
        ::unlink(side_.c_str());
    }
}

bool SideFile::fail(const std::string& what, int error_number) {
    error_ = what + ": " + reason(error_number);
    return false;
}

bool SideFile::write(std::string_view bytes) {
    if (fd_ < 0) {
        // An earlier error, such as the constructor's, is kept as it is. EBADF is reported only
        // when no error was recorded yet, as after finish has closed the file.
        return error_.empty() ? fail("cannot write " + side_.string(), EBADF) : false;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns zero bytes is reported as ENOSPC.
        if (written <= 0) {
            return fail("cannot write " + side_.string(), written < 0 ? errno : ENOSPC);
        }
        bytes.remove_prefix(size_t(written));
    }
    return true;
}

bool SideFile::finish() {
    if (finished_) {
        return true;
    }
    if (fd_ < 0) {
        return error_.empty() ? fail("cannot write " + side_.string(), EBADF) : false;
    }
    // Nothing may refer to the new contents before they are on disk.
    const bool flushed = ::fsync(fd_) == 0;
    // errno is read here because close can overwrite it. fd_ is reset even on failure, so the
    // destructor never closes the descriptor twice.
    const int flush_error = errno;
    const bool closed = ::close(fd_) == 0;
    const int close_error = errno;
    fd_ = -1;
    if (!flushed) {
        return fail("cannot flush " + side_.string(), flush_error);
    }
    if (!closed) {
        return fail("cannot write " + side_.string(), close_error);
    }
    finished_ = true;
    return true;
}

bool SideFile::keep_target_as(const std::filesystem::path& previous) {
    const int source = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        // A missing target is a success with nothing kept.
        return errno == ENOENT ? true : fail("cannot read " + target_.string() + " to keep it", errno);
    }
    // A copy, not a second name: the kept bytes stay as they are whatever later happens to the
    // file, and the copy replaces an older one whole, by this same rule.
    SideFile copy(previous);
    // If the copy could not be created, the loop never runs, and copy.error() is reported at 213.
    bool copied = copy.is_open();
    char buffer[64 * 1024];
    while (copied) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail("cannot read " + target_.string() + " to keep it", errno);
            ::close(source);
            return false;
        }
        if (got == 0) {
            break;
        }
        copied = copy.write(std::string_view(buffer, size_t(got)));
    }
    ::close(source);
    // The copy's rename goes over previous; when previous is a directory holding files, the rename
    // fails and the target is untouched.
    if (!copied || !copy.replace_target()) {
        error_ = "cannot keep " + target_.string() + " as " + previous.string() + " (" + copy.error() + ")";
        return false;
    }
    return true;
}

bool SideFile::replace_target() {
    if (!finish()) {
        return false;
    }
    if (::rename(side_.c_str(), target_.c_str()) != 0) {
        return fail("cannot replace " + target_.string(), errno);
    }
    // After the rename the side name no longer exists, so the destructor must not unlink it. A
    // later folder-flush failure returns false even though the target already holds the new bytes.
    replaced_ = true;
    // The rename itself must reach the disk too, or a crash could bring the old file back.
    const std::filesystem::path folder = folder_of(target_);
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        return fail("cannot flush the folder " + folder.string(), errno);
    }
    const bool flushed = ::fsync(folder_fd) == 0;
    const int flush_error = errno;
    ::close(folder_fd);
    return flushed ? true : fail("cannot flush the folder " + folder.string(), flush_error);
}

bool write_file_atomically(const std::filesystem::path& target, std::string_view bytes, std::string& error) {
    SideFile side(target);
    // On a side file that failed to open, write returns false with the constructor's message, so
    // error carries the first failure.
    if (side.write(bytes) && side.replace_target()) {
        return true;
    }
    error = side.error();
    return false;
}

std::vector<std::filesystem::path> side_files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // A missing or unreadable folder sets error and yields an empty list. An error partway through
    // stops the scan with what was found so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (is_side_file_name(it->path().filename().native())) {
            found.push_back(it->path());
        }
    }
    return found;
}

} // namespace quorix::files
