// Small fixtures of the renderer tests and benchmarks: temporary folders, environment
// overrides, files and synthetic zip packs written with the project's zip layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ziparchive/zip.h"

namespace zentro_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return root; }
    std::filesystem::path operator/(const std::string& name) const { return root / name; }

private:
    std::filesystem::path root;
};

// Sets (or, with nullopt, unsets) an environment variable and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();

private:
    std::string name;
    std::optional<std::string> previous;
};

void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);

struct ZipEntry {
    std::string name;
    std::string data;
    quorix::zip::Method method = quorix::zip::Method::Deflate;
};

// The archive's bytes.
std::vector<char> makeZip(const std::vector<ZipEntry>& entries);
void writeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// Rewrites the compression method of the named entry in both its headers.
void setZipMethod(std::vector<char>& archive, std::string_view name, uint16_t method);
// Rewrites the extra-field length of the named entry's local header.
void setLocalExtraLength(std::vector<char>& archive, std::string_view name, uint16_t length);
// Makes the named entry's central record declare `size` uncompressed bytes, whatever its data
// holds: in the record's 32-bit field below 0xFFFFFFFF, from there on in a zip64 field added to
// the record (as large archives have). For archives without zip64 end records.
void setDeclaredSize(std::vector<char>& archive, std::string_view name, uint64_t size);

// Bytes that compress poorly and well in turns, so packs hold realistic data.
std::string patternBytes(size_t size, uint32_t seed);

} // namespace zentro_test
