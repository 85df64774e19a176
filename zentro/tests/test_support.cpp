/*
 * Implements the test helpers: a mkdtemp folder that is removed recursively, an environment
 * override that restores the earlier value, whole-file reads and writes, and zip packs built in
 * memory. It also edits a built archive's headers in place. Those edits find an entry by scanning
 * every byte offset for the local and central header signatures and comparing the stored name, so
 * they change every header with that name. setDeclaredSize can also grow the central record and
 * then patch the end record's directory size to match.
 */
#include "test_support.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zentro_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zentro-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why the writable pattern
    // is passed and root is read from it afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    fs::remove_all(root, ec);
}

ScopedEnv::ScopedEnv(const char* name_, std::optional<std::string> value) : name(name_) {
    // The old value is captured before it changes; if the variable was unset, previous stays empty
    // and the destructor unsets it again.
    if (const char* old = std::getenv(name_)) previous = old;
    if (value) {
        setenv(name_, value->c_str(), 1);
    } else {
        unsetenv(name_);
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous) {
        setenv(name.c_str(), previous->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

void writeFile(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // This one check after the write catches a failed open as well as a failed write.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<char> makeZip(const std::vector<ZipEntry>& entries) {
    std::vector<char> bytes;
    auto writer = quorix::zip::Writer::create_memory(bytes);
    std::string error;
    for (const ZipEntry& entry : entries) {
        quorix::zip::EntryOptions options;
        options.method = entry.method;
        // A name ending in '/' becomes a directory entry with no data. The first failure throws
        // with the writer's message, and finish must succeed before the bytes are complete.
        const bool added = entry.name.ends_with('/') ? writer->add_directory(entry.name, error)
                                                     : writer->add(entry.name, entry.data, error, options);
        if (!added) throw std::runtime_error("zip: " + error);
    }
    if (!writer->finish(error)) throw std::runtime_error("zip: " + error);
    return bytes;
}

void writeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    const std::vector<char> bytes = makeZip(entries);
    writeFile(path, std::string_view(bytes.data(), bytes.size()));
}

namespace {

uint32_t get32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t get16(const char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void put16(char* p, uint16_t v) { std::memcpy(p, &v, 2); }
void put32(char* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Calls `visit` with the offset of each local (0x04034b50) and central (0x02014b50) header
// whose name equals `name`.
template <typename Visit>
void forEachHeader(std::vector<char>& archive, std::string_view name, Visit visit) {
    // The name length sits at offset 26 of a local header and 28 of a central one; the name begins
    // at 30 and 46.
    for (size_t i = 0; i + 46 <= archive.size(); ++i) {
        const uint32_t signature = get32(&archive[i]);
        if (signature == 0x04034b50u) {
            const uint16_t length = get16(&archive[i + 26]);
            if (i + 30 + length <= archive.size() && std::string_view(&archive[i + 30], length) == name) visit(i, true);
        } else if (signature == 0x02014b50u) {
            const uint16_t length = get16(&archive[i + 28]);
            if (i + 46 + length <= archive.size() && std::string_view(&archive[i + 46], length) == name) visit(i, false);
        }
    }
}

} // namespace

void setZipMethod(std::vector<char>& archive, std::string_view name, uint16_t method) {
    // The method field is at offset 8 of the local header and 10 of the central one.
    forEachHeader(archive, name, [&](size_t offset, bool local) { put16(&archive[offset + (local ? 8 : 10)], method); });
}

void setLocalExtraLength(std::vector<char>& archive, std::string_view name, uint16_t length) {
    forEachHeader(archive, name, [&](size_t offset, bool local) {
        // Only the local header is changed; the entry's bytes are not moved.
        if (local) put16(&archive[offset + 28], length);
    });
}

void setDeclaredSize(std::vector<char>& archive, std::string_view name, uint64_t size) {
    size_t record = archive.size();
    forEachHeader(archive, name, [&](size_t offset, bool local) {
        // If several central records share the name, the last one found is used.
        if (!local) record = offset;
    });
    if (record == archive.size()) throw std::runtime_error("zip: no central record of " + std::string(name));
    if (size < 0xFFFFFFFFu) {
        put32(&archive[record + 24], uint32_t(size));
        return;
    }
    // Worked case: declaring 5 GiB puts 0xFFFFFFFF in the 32-bit field. A 12-byte field (id 1,
    // length 8, the 64-bit size) is inserted right after the name, and the extra length at 30
    // grows by 12.
    put32(&archive[record + 24], 0xFFFFFFFFu);
    // The zip64 field holds only the sizes whose 32-bit fields say so: here the uncompressed one.
    char field[12];
    put16(field, 1);
    put16(field + 2, 8);
    std::memcpy(field + 4, &size, 8);
    const size_t at = record + 46 + get16(&archive[record + 28]);
    archive.insert(archive.begin() + ptrdiff_t(at), field, field + sizeof field);
    put16(&archive[record + 30], uint16_t(get16(&archive[record + 30]) + sizeof field));
    // The end record after it counts the central directory's bytes.
    for (size_t end = archive.size() - 22;; --end) {
        if (get32(&archive[end]) == 0x06054b50u) {
            put32(&archive[end + 12], get32(&archive[end + 12]) + uint32_t(sizeof field));
            return;
        }
        if (end == 0) throw std::runtime_error("zip: no end record");
    }
}

std::string patternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i) {
        // A fixed linear congruential step, so the same seed always gives the same bytes.
        state = state * 1664525u + 1013904223u;
        // Runs of repeated texels with noise between them, like image data.
        bytes[i] = ((i / 64) % 3 == 0) ? char(state >> 24) : char((i / 256) & 0xFF);
    }
    return bytes;
}

} // namespace zentro_test
