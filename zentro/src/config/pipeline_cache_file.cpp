/*
 * Stores driver pipeline-cache bytes behind a fixed header: a four-byte tag, a 32-bit format
 * version, the 64-bit length of the payload and its 64-bit XXH3 checksum. wrap builds that header
 * around the driver data, and write passes the result to writeFileAtomically, refusing empty data.
 * read reverses this by checking tag, version, length and checksum in turn, and returns only the
 * payload. Each refusal yields an empty vector and a short reason in problem.
 */
#include "zentro/config/pipeline_cache_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include <xxhash.h>

#include "zentro/config/atomic_file.h"

namespace Zentro {
namespace {

constexpr char kTag[4] = {'Z', 'P', 'C', 'F'};
constexpr size_t kVersionOffset = 4;
constexpr size_t kLengthOffset = 8;
constexpr size_t kChecksumOffset = 16;

// Copies the bytes rather than casting, so fields need no alignment; values are in host byte
// order, and the caller must keep offset plus sizeof(T) within bytes.
template <typename T> T readField(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

template <typename T> void writeField(std::vector<uint8_t>& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

} // namespace

const std::filesystem::path PipelineCacheFile::FileName = "pipeline-cache.bin";

std::vector<uint8_t> PipelineCacheFile::read(const std::filesystem::path& path, std::string& problem) {
    problem.clear();
    std::error_code ec;
    // A missing file is not a problem: the result is empty and problem stays empty, which lets
    // callers tell "no cache" from "bad cache".
    if (!std::filesystem::exists(path, ec)) {
        return {};
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        problem = "not a file";
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        problem = "could not be read";
        return {};
    }
    // The size test comes first so that the tag and the field reads below never run past the end
    // of a short file.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kTag, sizeof(kTag)) != 0) {
        problem = "not a pipeline cache";
        return {};
    }
    if (readField<uint32_t>(bytes, kVersionOffset) != kFormatVersion) {
        problem = "of another format version";
        return {};
    }
    const uint64_t length = readField<uint64_t>(bytes, kLengthOffset);
    // The header's length must equal exactly what follows it; a stored length of 100 with 90 or
    // 110 payload bytes is refused.
    if (length != bytes.size() - kHeaderSize) {
        problem = "cut short or extended";
        return {};
    }
    if (readField<uint64_t>(bytes, kChecksumOffset) != XXH3_64bits(bytes.data() + kHeaderSize, length)) {
        problem = "damaged (its checksum does not match)";
        return {};
    }
    return std::vector<uint8_t>(bytes.begin() + kHeaderSize, bytes.end());
}

std::vector<uint8_t> PipelineCacheFile::wrap(const std::vector<uint8_t>& driverData) {
    std::vector<uint8_t> bytes(kHeaderSize + driverData.size());
    std::memcpy(bytes.data(), kTag, sizeof(kTag));
    writeField<uint32_t>(bytes, kVersionOffset, kFormatVersion);
    writeField<uint64_t>(bytes, kLengthOffset, driverData.size());
    writeField<uint64_t>(bytes, kChecksumOffset, XXH3_64bits(driverData.data(), driverData.size()));
    if (!driverData.empty()) std::memcpy(bytes.data() + kHeaderSize, driverData.data(), driverData.size());
    return bytes;
}

bool PipelineCacheFile::write(const std::filesystem::path& path, const std::vector<uint8_t>& driverData,
                              std::string& error) {
    if (driverData.empty()) {
        error = "the driver gave no cache data";
        return false;
    }
    const std::vector<uint8_t> bytes = wrap(driverData);
    return writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               error);
}

} // namespace Zentro
