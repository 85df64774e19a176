// A pack that is a zip archive: mapped once, its central directory indexed once, and every
// load decompressed from the mapping straight into the caller's buffer. Nothing changes after
// construction, so loads may run on several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "zentro/config/filesystem.h"

namespace Zentro {

struct FileSystemZipInfo {
    uint64_t localHeaderOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc32 = 0; // as the central directory gives it; not checked
    uint32_t method = 0; // 0 stored, 1 deflate, 2 Zstandard
};

class FileSystemZip : public FileSystem {
public:
    // baseFolder: the pack's folder inside the archive ("" for its root); files outside it are
    // not listed and names are relative to it. An entry that declares more bytes than a package
    // entry may hold, or than its compressed bytes can make, is left out with a line on standard
    // error: its declared size would size a buffer the data cannot fill.
    FileSystemZip(const std::filesystem::path& zipPath, const std::string& baseFolder);
    ~FileSystemZip() override;
    // Null when the archive cannot be mapped or its directory is rejected.
    static std::unique_ptr<FileSystemZip> create(const std::filesystem::path& zipPath, const std::string& baseFolder);
    bool isOpen() const;

    using FileSystem::load;
    FileSystemIterator begin() const override;
    FileSystemIterator end() const override;
    // Reads only inside the mapping: an entry whose header or data would reach past it fails.
    // No CRC is computed.
    bool load(const std::string& name, uint8_t* destination, uint64_t size) const override;
    uint64_t getSize(const std::string& name) const override;
    bool exists(const std::string& name) const override;
    // The name unchanged: names match exactly, with case.
    std::string makeCanonical(const std::string& name) const override;

private:
    struct Context;
    std::unique_ptr<Context> context;
};

} // namespace Zentro
