// The read-only file system of a texture pack (a folder or a zip archive). Names are relative to
// the pack's root with "/" separators. getSize, exists, makeCanonical and load may run on
// several threads at once; an iterator is used by one thread and must not outlive its file
// system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ziparchive/package_limits.h"

namespace Zentro {

class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    // The current file's relative name, valid until the iterator moves.
    virtual const std::string& value() = 0;
    virtual void increment() = 0;
    // True when both (of the same kind) stand at the same position.
    virtual bool compare(const FileSystemIteratorImplementation* other) const = 0;
};

class FileSystemIterator {
public:
    FileSystemIterator() = default;
    explicit FileSystemIterator(std::shared_ptr<FileSystemIteratorImplementation> implementation);
    const std::string& operator*() const;
    FileSystemIterator& operator++();
    bool operator==(const FileSystemIterator& other) const;
    bool operator!=(const FileSystemIterator& other) const { return !(*this == other); }

private:
    std::shared_ptr<FileSystemIteratorImplementation> implementation;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual FileSystemIterator begin() const = 0;
    virtual FileSystemIterator end() const = 0;
    // Writes the whole file into the buffer; false when it is missing, larger than the buffer
    // or cannot be read whole.
    virtual bool load(const std::string& name, uint8_t* destination, uint64_t size) const = 0;
    // The whole file into `bytes`, sized to it; false for a missing or empty file, and, with a
    // line on standard error, for one larger than `limit` (the bound the mod library's installer
    // puts on a package entry, by default) or that there is no memory for. Never throws.
    bool load(const std::string& name, std::vector<uint8_t>& bytes,
              uint64_t limit = quorix::zip::kMaxPackageEntryBytes) const;
    // 0 for a missing file.
    virtual uint64_t getSize(const std::string& name) const = 0;
    virtual bool exists(const std::string& name) const = 0;
    // The name under which the file system knows the file, or "" when it has none.
    virtual std::string makeCanonical(const std::string& name) const = 0;
};

// A pack that is a folder. Lists every regular file below it, recursively. Names never leave the
// folder: a name that is absolute, climbs out with "..", or leads out through a link is treated
// as missing.
class FileSystemDirectory : public FileSystem {
public:
    explicit FileSystemDirectory(const std::filesystem::path& folder);
    ~FileSystemDirectory() override;
    // A missing or unreadable folder gives null.
    static std::unique_ptr<FileSystemDirectory> create(const std::filesystem::path& folder);
    bool isOpen() const;

    using FileSystem::load;
    FileSystemIterator begin() const override;
    FileSystemIterator end() const override;
    bool load(const std::string& name, uint8_t* destination, uint64_t size) const override;
    uint64_t getSize(const std::string& name) const override;
    bool exists(const std::string& name) const override;
    std::string makeCanonical(const std::string& name) const override;

private:
    // The file's path when the name stays inside the folder, else empty.
    std::filesystem::path inside(const std::string& name) const;

    std::filesystem::path folder;
    std::filesystem::path canonicalFolder;
    FileSystemIterator endIterator;
};

} // namespace Zentro
