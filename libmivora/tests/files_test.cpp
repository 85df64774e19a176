/*
 * Exercises writing a file with a kept backup, and reading with a fallback to that backup. Each
 * write moves the previous contents to "x.bin.bak" and leaves no side file behind. Reading uses
 * the backup when the file is missing, or when it is empty while a backup exists. A failed backup
 * or an unopenable side file makes the write report false. Each test gets a fresh temporary folder
 * from SetUp, which TearDown removes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mivora/files.h"

namespace {

namespace fs = std::filesystem;

class FilesWithBackup : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in the buffer itself, hence the mutable string's data; a
        // null result stops the test before any path is set.
        std::string templ = (fs::temp_directory_path() / "quorix-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        file = dir / "x.bin";
    }
    void TearDown() override { fs::remove_all(dir); }

    bool write(const std::string& text) { return mivora::write_file_with_backup(file, text); }

    // The folder's entries besides the file and its backup (a side file left behind).
    std::vector<std::string> others() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // Any name besides the file and its backup counts as a side file left behind by a
            // write.
            if (name != "x.bin" && name != "x.bin.bak") out.push_back(name);
        }
        return out;
    }

    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The EXPECT records a failure, but the helper still returns whatever the stream yields, which
    // is empty when it is closed.
    static std::string read_through_backup(const fs::path& p) {
        std::ifstream in = mivora::open_input_file_with_backup(p, std::ios::binary);
        EXPECT_TRUE(in.is_open());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    fs::path file;
};

TEST_F(FilesWithBackup, TheBackupNameFollowsTheWholeFileName) {
    EXPECT_EQ(mivora::backup_file_path(file), dir / "x.bin.bak");
}

TEST_F(FilesWithBackup, FirstWriteMakesNoBackupAndLeavesNoSideFile) {
    ASSERT_TRUE(write("first"));
    EXPECT_EQ(contents(file), "first");
    EXPECT_FALSE(fs::exists(dir / "x.bin.bak"));
    EXPECT_TRUE(others().empty());
}

TEST_F(FilesWithBackup, SecondWriteKeepsTheFirstAsBackup) {
    ASSERT_TRUE(write("first"));
    // Only one generation is kept: after the third write the backup holds "second" and "first" is
    // gone.
    ASSERT_TRUE(write("second"));
    EXPECT_EQ(contents(file), "second");
    EXPECT_EQ(contents(dir / "x.bin.bak"), "first");
    EXPECT_TRUE(others().empty());
    ASSERT_TRUE(write("third"));
    EXPECT_EQ(contents(dir / "x.bin.bak"), "second");
}

// The side file has a name of its own: a user's file named as the side file used to be is left
// as it is.
TEST_F(FilesWithBackup, AUsersFileNamedLikeTheOldSideFileSurvives) {
    std::ofstream(dir / "x.bin.temp") << "mine";
    ASSERT_TRUE(write("first"));
    ASSERT_TRUE(write("second"));
    EXPECT_EQ(contents(dir / "x.bin.temp"), "mine");
    EXPECT_EQ(others(), std::vector<std::string>{"x.bin.temp"});
}

TEST_F(FilesWithBackup, ReadingFallsBackToTheBackupWhenTheFileIsMissing) {
    ASSERT_TRUE(write("first"));
    ASSERT_TRUE(write("second"));
    fs::remove(file);
    // With the main file removed, the reader opens the backup, which still holds the first write.
    EXPECT_EQ(read_through_backup(file), "first");
}

TEST_F(FilesWithBackup, AnEmptyFileBesideAKeptCopyCountsAsDamaged) {
    ASSERT_TRUE(write("first"));
    ASSERT_TRUE(write("second"));
    // The file is cut to zero bytes while a backup exists, so the reader takes the backup's
    // contents instead.
    std::ofstream(file, std::ios::trunc).close();
    EXPECT_EQ(read_through_backup(file), "first");
}

TEST_F(FilesWithBackup, AnEmptyFileWithoutBackupIsReadAsItIs) {
    std::ofstream(file, std::ios::trunc).close();
    // With no backup to fall back on, an empty file is returned as an empty string.
    EXPECT_EQ(read_through_backup(file), "");
}

TEST_F(FilesWithBackup, ReadingWithNeitherFileGivesAClosedStream) {
    EXPECT_FALSE(mivora::open_input_file_with_backup(file, std::ios::binary).is_open());
    EXPECT_FALSE(mivora::open_input_backup_file(file, std::ios::binary).is_open());
}

TEST_F(FilesWithBackup, AFailedBackupLeavesTheFileAloneAndNoSideFile) {
    ASSERT_TRUE(write("first"));
    // A folder (not empty) where the backup should go makes keeping it fail.
    fs::create_directories(dir / "x.bin.bak" / "inside");
    // The write reports false, the main file still reads "first", and the side file is removed.
    EXPECT_FALSE(write("second"));
    EXPECT_EQ(contents(file), "first");
    EXPECT_TRUE(others().empty());
}

TEST_F(FilesWithBackup, AnUnopenableSideFileIsReported) {
    // The side file's parent folder does not exist, so the write cannot begin and returns false.
    EXPECT_FALSE(mivora::write_file_with_backup(dir / "missing-folder" / "x.bin", "x"));
}

} // namespace
