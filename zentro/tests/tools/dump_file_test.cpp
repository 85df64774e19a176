/*
 * Tests writeDumpFile through temporary folders. Bytes must arrive exactly, including NULs and
 * CR/LF, and a second write must replace the first with no extra file left beside it. A write into
 * a missing folder must fail and name the path on stderr, while an empty path must return true.
 */
#include "zentro/tools/dump_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::string readAll(const std::filesystem::path& path) {
    // Binary mode keeps the "\n\r" bytes from being translated on read.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempFolder {
    // The random seed and the object's address make each live folder's name distinct.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("zentro_dump_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                  "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    TempFolder() { std::filesystem::create_directories(path); }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

TEST(DumpFile, WritesBinaryBytesAndReplacesAnOldDump) {
    TempFolder folder;
    const std::filesystem::path target = folder.path / "tmem.bin";
    // The explicit length keeps the embedded and trailing NUL bytes, which a C-string constructor
    // would cut off.
    const std::string bytes("\x00\x01\xFF\n\r\x00", 6);
    ASSERT_TRUE(Zentro::writeDumpFile(target, bytes));
    EXPECT_EQ(readAll(target), bytes);
    ASSERT_TRUE(Zentro::writeDumpFile(target, "second"));
    EXPECT_EQ(readAll(target), "second");
    // Only the dump itself is left in the folder: the side file was renamed away.
    size_t files = 0;
    // Counts every entry, so a leftover side file would make this 2.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path)) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(DumpFile, FailureIsReportedAndAnEmptyPathWritesNothing) {
    TempFolder folder;
    testing::internal::CaptureStderr();
    // The "missing" folder is never created, so the write cannot succeed.
    EXPECT_FALSE(Zentro::writeDumpFile(folder.path / "missing" / "shader.hlsl", "text"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Unable to write the dump to"), std::string::npos);
    EXPECT_NE(log.find("shader.hlsl"), std::string::npos);
    // An empty path is reported as success.
    EXPECT_TRUE(Zentro::writeDumpFile({}, "nothing"));
}

} // namespace
