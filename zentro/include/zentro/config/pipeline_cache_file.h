// The driver's pipeline cache as the renderer keeps it between runs, in its data folder. The
// driver's own bytes are wrapped in a small header of ours (a tag, a format number, the length and
// a checksum), so a file cut short or damaged on disk is recognised and never handed to the
// driver: a damaged cache costs one slower start, then the next save replaces it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Zentro {

struct PipelineCacheFile {
    static const std::filesystem::path FileName; // "pipeline-cache.bin"
    static constexpr uint32_t kFormatVersion = 1;
    static constexpr size_t kHeaderSize = 24;

    // The driver's data, or nothing when the file is missing, of another format, cut short or
    // damaged (`problem` then says which, empty for a missing file).
    static std::vector<uint8_t> read(const std::filesystem::path& path, std::string& problem);
    // The wrapped bytes as the file holds them.
    static std::vector<uint8_t> wrap(const std::vector<uint8_t>& driverData);
    // Writes through a side file flushed before it replaces the old one. Nothing is written for
    // empty data (false, with the reason in `error`).
    static bool write(const std::filesystem::path& path, const std::vector<uint8_t>& driverData, std::string& error);
};

} // namespace Zentro
