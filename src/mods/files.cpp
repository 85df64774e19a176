// The library's file functions: bounded reading, plain and whole-file writing, the atomic JSON
// write that keeps the previous file, the JSON reader that falls back to it, and SHA-256.
#include "library_private.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace quorix::mods {

namespace fs = std::filesystem;
using detail::fail;

namespace detail {

// Optional hook that write_json_atomic calls with 2, 3 and 4 after each of its stages; when it is
// empty, nothing happens.
std::function<void(int step)> atomic_write_step;

namespace {

void step_done(int step) {
    if (atomic_write_step) {
        atomic_write_step(step);
    }
}

// Deepest nesting the library accepts in any JSON it reads; its own files nest a few levels.
constexpr int kMaxJsonDepth = 128;

// Counts bracket depth outside strings, so a document nested deeper than kMaxJsonDepth is refused
// before the parser recurses into it. A backslash inside a string skips the next character, so an
// escaped quote does not end the string. Stray closers only lower the count and are left to the
// parser. Example: 129 opening brackets in a row fail at the last one.
bool nesting_within_bound(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

std::optional<Json> parse_json(std::string_view text) {
    if (!nesting_within_bound(text)) {
        return std::nullopt;
    }
    // Exceptions are off, so bad text yields a discarded value instead of throwing; comments in
    // the text are not accepted.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::string dump_json(const Json& value) { return value.dump(2); }

void sync_folder(const fs::path& folder) {
    // An empty folder means the current one. Flushing the folder makes a rename inside it survive
    // a crash.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw fs::filesystem_error("cannot open folder to flush it", folder, std::error_code(errno, std::generic_category()));
    }
    const int rc = ::fsync(fd);
    // errno is saved before close, which may overwrite it.
    const int saved = errno;
    ::close(fd);
    if (rc != 0) {
        throw fs::filesystem_error("cannot flush folder", folder, std::error_code(saved, std::generic_category()));
    }
}

void rename_durable(const fs::path& from, const fs::path& to) {
    fs::rename(from, to);
    // The destination's folder is flushed, so the new name is on disk once this returns.
    sync_folder(to.parent_path());
}

void write_bytes(const fs::path& path, std::span<const std::byte> bytes) {
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    // The file is truncated on open, so a failure partway leaves it partly written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail("Could not write " + path.filename().string());
    }
    const auto* p = reinterpret_cast<const char*>(bytes.data());
    size_t left = bytes.size();
    bool ok = true;
    // A partial write continues from where it stopped, and an interrupted call is retried. A write
    // that returns zero or an error ends the loop.
    while (left > 0) {
        const ssize_t put = ::write(fd, p, left);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            ok = false;
            break;
        }
        p += put;
        left -= size_t(put);
    }
    // A failed close counts too, since a write error can first show there. Every failure gives the
    // same "not enough space" text.
    if (::close(fd) != 0) {
        ok = false;
    }
    if (!ok) {
        fail("Not enough space to write " + path.filename().string());
    }
}

void replace_file(const fs::path& path, std::span<const std::byte> bytes) {
    // The bytes go to a side file for `path`, which then replaces it. A failure in either step
    // throws with the side file's error text.
    files::SideFile side(path);
    if (!side.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) ||
        !side.replace_target()) {
        fail_writing(path, side);
    }
}

void fail_writing(const fs::path& path, const files::SideFile& side) {
    fail("Could not write " + path.filename().string() + " (" + side.error() + ")");
}

Json read_json(const fs::path& path, const Json& fallback, bool previous_on_damage) {
    fs::path previous = path;
    previous += ".previous";
    // An existing file that reads and parses is returned. When it cannot be used, the ".previous"
    // copy is tried only if previous_on_damage is set. That copy is read with the flag off, so its
    // own failure ends in the error naming `path`. Without the flag, a read error is rethrown as
    // it is.
    if (fs::exists(path)) {
        std::optional<Json> value;
        try {
            const auto bytes = read_bounded(path, kJsonFileLimit);
            value = parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const std::exception&) {
            if (!previous_on_damage) {
                throw;
            }
        }
        if (value) {
            return *value;
        }
        if (previous_on_damage && fs::exists(previous)) {
            try {
                return read_json(previous, fallback, false);
            } catch (const std::exception&) {
                // Report the file that was asked for, not its copy.
            }
        }
        // A damaged file with no usable copy throws. `fallback` is used only when neither file
        // exists.
        fail("Could not read settings: " + path.filename().string());
    }
    // A missing file whose ".previous" copy exists is read from the copy with the same flag.
    if (fs::exists(previous)) {
        return read_json(previous, fallback, previous_on_damage);
    }
    return fallback;
}

namespace {

constexpr size_t kStreamPiece = 1u << 20;

// Two lowercase hex digits per byte, high half first: 0xA3 gives "a3".
std::string hex_of(const unsigned char* digest, unsigned int length) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// Feeds a file to SHA-256 in pieces, handing each piece to `piece` as well.
std::string hash_stream(const fs::path& path, const std::function<void(const char*, size_t)>& piece) {
    // Reads the file in 1 MiB pieces, feeding each to SHA-256 and then to `piece`, so a caller
    // sees exactly the bytes that were hashed. The descriptor is closed by hand before each throw;
    // the digest context is freed by its owner on every path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("Could not read " + path.filename().string());
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        ::close(fd);
        fail("SHA-256 is not available.");
    }
    std::vector<char> buffer(kStreamPiece);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            fail("Could not read " + path.filename().string());
        }
        if (n == 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), buffer.data(), size_t(n));
        if (piece) {
            piece(buffer.data(), size_t(n));
        }
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return hex_of(digest, length);
}

} // namespace

// Streams the file, so it is never held in memory whole.
std::string sha256_file(const fs::path& path) { return hash_stream(path, nullptr); }

void copy_verified(const fs::path& from, const fs::path& to, const std::string& expected_hash,
                   const std::string& changed_message) {
    files::SideFile side(to);
    bool ok = side.is_open();
    // The copy is written while the source is hashed, so the hash describes exactly the bytes
    // copied. After the first failed write `ok` stays false and later writes are skipped, but
    // hashing runs to the end.
    const std::string hash = hash_stream(from, [&](const char* data, size_t size) {
        ok = ok && side.write(std::string_view(data, size));
    });
    if (!ok || !side.finish()) {
        fail_writing(to, side);
    }
    // On a mismatch the destination name is removed, with errors ignored, and the side file never
    // replaces it.
    if (hash != expected_hash) {
        // What stood under the name was not what the caller verified either.
        std::error_code ignored;
        fs::remove(to, ignored);
        fail(changed_message);
    }
    if (!side.replace_target()) {
        fail_writing(to, side);
    }
}

} // namespace detail

// The size is taken before opening and the buffer is sized once. A file that turns out shorter
// when read fails, and bytes beyond that size are not read.
std::vector<std::byte> read_bounded(const fs::path& path, uint64_t limit) {
    const uint64_t size = fs::file_size(path);
    if (size > limit) {
        fail("File exceeds the supported size limit.");
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("Could not read " + path.filename().string());
    }
    std::vector<std::byte> bytes(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes.data() + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += size_t(n);
    }
    ::close(fd);
    if (got != size) {
        fail("Could not read " + path.filename().string());
    }
    return bytes;
}

std::string sha256(std::span<const std::byte> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Any length other than 32 is refused, so the result always has 64 digits.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32) {
        fail("SHA-256 is not available.");
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

void write_json_atomic(const fs::path& path, const Json& value) {
    // The value is serialized first, so an error in it throws before any file is touched.
    const std::string text = detail::dump_json(value);
    fs::path previous = path;
    previous += ".previous";
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    files::SideFile side(path);
    // The new text is complete in the side file before the old file is kept aside. It is kept
    // aside before the replacement, so when the target changes, ".previous" already holds the
    // document it replaces.
    if (!side.write(text) || !side.finish()) {
        detail::fail_writing(path, side);
    }
    detail::step_done(2);
    // The previous file is copied, so the file itself never goes missing.
    if (!side.keep_target_as(previous)) {
        detail::fail_writing(path, side);
    }
    detail::step_done(3);
    if (!side.replace_target()) {
        detail::fail_writing(path, side);
    }
    detail::step_done(4);
}

// The flag is set, so a damaged file falls back to its ".previous" copy.
Json read_json_file(const fs::path& path, const Json& fallback) { return detail::read_json(path, fallback, true); }

} // namespace quorix::mods
