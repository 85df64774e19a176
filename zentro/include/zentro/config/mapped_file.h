// A whole file mapped read-only. Failures print a line on stderr and leave the object closed.
#pragma once

#include <cstdint>
#include <filesystem>

namespace Zentro {

class MappedFile {
public:
    MappedFile() = default;
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens and maps the file, releasing any file held before. An empty file cannot be mapped.
    bool open(const std::filesystem::path& path);
    bool isOpen() const;
    const uint8_t* data() const;
    uint64_t size() const;

private:
    void release();

    int fileDescriptor = -1;
    void* fileView = reinterpret_cast<void*>(~uintptr_t(0)); // mmap's failure value: nothing mapped
    uint64_t fileSize = 0;
};

} // namespace Zentro
