#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mivora/files.h"

namespace {

namespace fs = std::filesystem;

class FilesWithBackup : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "quorix-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        file = dir / "x.bin";
    }
    void TearDown() override { fs::remove_all(dir); }

    // One complete write through the side-file protocol.
    bool write(const std::string& text) {
        std::ofstream out = mivora::open_output_file_with_backup(file, std::ios::binary);
        if (!out.is_open()) {
            return false;
        }
        out << text;
        out.close();
        return mivora::finalize_output_file_with_backup(file);
    }

    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string read_through_backup(const fs::path& p) {
        std::ifstream in = mivora::open_input_file_with_backup(p, std::ios::binary);
        EXPECT_TRUE(in.is_open());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    fs::path file;
};

TEST_F(FilesWithBackup, CompanionNamesFollowTheWholeFileName) {
    EXPECT_EQ(mivora::temp_file_path(file), dir / "x.bin.temp");
    EXPECT_EQ(mivora::backup_file_path(file), dir / "x.bin.bak");
}

TEST_F(FilesWithBackup, FirstWriteMakesNoBackupAndLeavesNoSideFile) {
    ASSERT_TRUE(write("first"));
    EXPECT_EQ(contents(file), "first");
    EXPECT_FALSE(fs::exists(dir / "x.bin.bak"));
    EXPECT_FALSE(fs::exists(dir / "x.bin.temp"));
}

TEST_F(FilesWithBackup, SecondWriteKeepsTheFirstAsBackup) {
    ASSERT_TRUE(write("first"));
    ASSERT_TRUE(write("second"));
    EXPECT_EQ(contents(file), "second");
    EXPECT_EQ(contents(dir / "x.bin.bak"), "first");
    EXPECT_FALSE(fs::exists(dir / "x.bin.temp"));
    ASSERT_TRUE(write("third"));
    EXPECT_EQ(contents(dir / "x.bin.bak"), "second");
}

TEST_F(FilesWithBackup, ReadingFallsBackToTheBackupWhenTheFileIsMissing) {
    ASSERT_TRUE(write("first"));
    ASSERT_TRUE(write("second"));
    fs::remove(file);
    EXPECT_EQ(read_through_backup(file), "first");
}

TEST_F(FilesWithBackup, AnEmptyFileBesideAKeptCopyCountsAsDamaged) {
    ASSERT_TRUE(write("first"));
    ASSERT_TRUE(write("second"));
    std::ofstream(file, std::ios::trunc).close();
    EXPECT_EQ(read_through_backup(file), "first");
}

TEST_F(FilesWithBackup, AnEmptyFileWithoutBackupIsReadAsItIs) {
    std::ofstream(file, std::ios::trunc).close();
    EXPECT_EQ(read_through_backup(file), "");
}

TEST_F(FilesWithBackup, ReadingWithNeitherFileGivesAClosedStream) {
    EXPECT_FALSE(mivora::open_input_file_with_backup(file, std::ios::binary).is_open());
    EXPECT_FALSE(mivora::open_input_backup_file(file, std::ios::binary).is_open());
}

TEST_F(FilesWithBackup, AFailedBackupLeavesTheFileAlone) {
    ASSERT_TRUE(write("first"));
    // A folder where the backup should go makes the copy fail.
    fs::create_directory(dir / "x.bin.bak");
    EXPECT_FALSE(write("second"));
    EXPECT_EQ(contents(file), "first");
    EXPECT_EQ(contents(dir / "x.bin.temp"), "second");
}

TEST_F(FilesWithBackup, FinalisingWithoutASideFileFails) {
    ASSERT_TRUE(write("first"));
    EXPECT_FALSE(mivora::finalize_output_file_with_backup(file));
    EXPECT_EQ(contents(file), "first");
    EXPECT_FALSE(fs::exists(dir / "x.bin.bak"));
}

TEST_F(FilesWithBackup, AnUnopenableSideFileIsReported) {
    const fs::path nowhere = dir / "missing-folder" / "x.bin";
    EXPECT_FALSE(mivora::open_output_file_with_backup(nowhere, std::ios::binary).is_open());
}

} // namespace
