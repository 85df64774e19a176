// The ROM files read through the runtime's one reader, recorded in order: a test installs
// `recording_reader` with mivora::set_rom_file_reader. The test thread and the runtime's threads
// may both read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "mivora/rom.h"

namespace rom_reads {

inline std::mutex mutex;
inline std::vector<std::filesystem::path> files;

inline std::vector<uint8_t> recording_reader(const std::filesystem::path& path, mivora::FileIdentity* identity) {
    {
        std::lock_guard lock(mutex);
        files.push_back(path);
    }
    return mivora::read_file(path, identity);
}
inline std::vector<std::filesystem::path> reads() {
    std::lock_guard lock(mutex);
    return files;
}
inline void clear() {
    std::lock_guard lock(mutex);
    files.clear();
}

} // namespace rom_reads
