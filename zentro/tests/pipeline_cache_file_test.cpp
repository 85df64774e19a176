// The pipeline cache file: the driver's bytes come back only from a whole file of this format;
// anything else is ignored with its reason, and a write replaces it through a side file.
#include "zentro/config/pipeline_cache_file.h"
#include "atomicfile/atomic_file.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Zentro::PipelineCacheFile;
using zentro_test::TempDir;

// 300 bytes that change from one to the next, so a dropped, moved or altered byte shows in the
// comparisons.
std::vector<uint8_t> driverBytes() {
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

// Writes the bytes as they are, replacing the file, to put files on disk that PipelineCacheFile
// would not produce.
void writeRaw(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PipelineCacheFile, WrittenDataReadsBackWithNoSideFileLeft) {
    TempDir temp;
    const fs::path path = temp / "pipeline-cache.bin";
    std::string error;
    ASSERT_TRUE(PipelineCacheFile::write(path, driverBytes(), error)) << error;
    std::string problem;
    EXPECT_EQ(PipelineCacheFile::read(path, problem), driverBytes());
    EXPECT_EQ(problem, "");
    // The file is the header followed by the driver's bytes, and nothing more.
    EXPECT_EQ(readRaw(path).size(), PipelineCacheFile::kHeaderSize + driverBytes().size());
    // The write goes through a side file, and none may be left once it has replaced the target.
    EXPECT_TRUE(quorix::files::side_files_in(temp.path()).empty());
}

TEST(PipelineCacheFile, AMissingFileIsNoCacheAndNoProblem) {
    TempDir temp;
    std::string problem = "left over";
    EXPECT_TRUE(PipelineCacheFile::read(temp / "pipeline-cache.bin", problem).empty());
    // A missing file clears a problem left from before rather than keeping it.
    EXPECT_EQ(problem, "");
}

// Every way a file can be wrong is refused before its bytes could reach the driver.
TEST(PipelineCacheFile, ADamagedFileIsIgnoredWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* problem;
    };
    // The tag starts at byte 0, the format version is byte 4, and byte 16 lies in the stored
    // checksum, all inside the header; a file shorter than the header fails as not a cache, just
    // like a wrong tag.
    const Case cases[] = {
        {"another file's tag", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "not a pipeline cache"},
        {"shorter than the header", [](std::vector<uint8_t>& b) { b.resize(PipelineCacheFile::kHeaderSize - 1); },
         "not a pipeline cache"},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, "not a pipeline cache"},
        {"another format version", [](std::vector<uint8_t>& b) { b[4] = uint8_t(PipelineCacheFile::kFormatVersion + 1); },
         "of another format version"},
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); }, "cut short or extended"},
        {"extended", [](std::vector<uint8_t>& b) { b.push_back(0); }, "cut short or extended"},
        {"a changed byte of the driver's data", [](std::vector<uint8_t>& b) { b[PipelineCacheFile::kHeaderSize + 40] ^= 0x10; },
         "damaged (its checksum does not match)"},
        {"a changed checksum", [](std::vector<uint8_t>& b) { b[16] ^= 0x01; }, "damaged (its checksum does not match)"},
    };
    // One path serves every case, and each write replaces the previous case's file.
    TempDir temp;
    const fs::path path = temp / "pipeline-cache.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // wrap gives the whole file image, header then driver bytes, which each case then damages.
        std::vector<uint8_t> bytes = PipelineCacheFile::wrap(driverBytes());
        c.damage(bytes);
        writeRaw(path, bytes);
        std::string problem;
        // Each refusal gives back empty data, not part of the payload.
        EXPECT_TRUE(PipelineCacheFile::read(path, problem).empty());
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(PipelineCacheFile, AFolderInItsPlaceIsIgnored) {
    TempDir temp;
    fs::create_directories(temp / "pipeline-cache.bin");
    std::string problem;
    EXPECT_TRUE(PipelineCacheFile::read(temp / "pipeline-cache.bin", problem).empty());
    EXPECT_EQ(problem, "not a file");
}

TEST(PipelineCacheFile, AWriteReplacesADamagedFile) {
    TempDir temp;
    const fs::path path = temp / "pipeline-cache.bin";
    // 64 bytes of 0xEE make a file that read refuses.
    writeRaw(path, std::vector<uint8_t>(64, 0xEE));
    std::string error;
    ASSERT_TRUE(PipelineCacheFile::write(path, driverBytes(), error)) << error;
    std::string problem;
    EXPECT_EQ(PipelineCacheFile::read(path, problem), driverBytes());
}

// Empty driver data would make a valid-looking file that seeds nothing: nothing is written and
// the file on disk stays as it was.
TEST(PipelineCacheFile, EmptyDriverDataIsNotWritten) {
    TempDir temp;
    const fs::path path = temp / "pipeline-cache.bin";
    std::string error;
    ASSERT_TRUE(PipelineCacheFile::write(path, driverBytes(), error)) << error;
    // The refused write returns false with this reason, and the read below still finds the data
    // from the first write.
    EXPECT_FALSE(PipelineCacheFile::write(path, {}, error));
    EXPECT_EQ(error, "the driver gave no cache data");
    std::string problem;
    EXPECT_EQ(PipelineCacheFile::read(path, problem), driverBytes());
}

} // namespace
