/*
 * Tests MappedFile: a whole file mapped read-only with its exact size and bytes, open on an
 * already open object replacing its mapping, and each failed open printing the step that failed to
 * standard error and leaving the object closed.
 */
#include "zentro/config/mapped_file.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using Zentro::MappedFile;
using zentro_test::TempDir;

TEST(MappedFile, MapsAWholeFileReadOnly) {
    TempDir temp;
    zentro_test::writeFile(temp / "pack.ztx", "zip bytes here");
    MappedFile file(temp / "pack.ztx");
    ASSERT_TRUE(file.isOpen());
    ASSERT_EQ(file.size(), 14u);
    EXPECT_EQ(std::memcmp(file.data(), "zip bytes here", 14), 0);

    // Opening again replaces the mapping; a failed open leaves nothing mapped.
    zentro_test::writeFile(temp / "other.ztx", "other");
    ASSERT_TRUE(file.open(temp / "other.ztx"));
    EXPECT_EQ(file.size(), 5u);
    EXPECT_EQ(std::memcmp(file.data(), "other", 5), 0);
    // Captured only to keep the expected failure message out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(file.open(temp / "missing.ztx"));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(file.isOpen());
}

TEST(MappedFile, FailuresPrintTheirStepAndLeaveTheObjectClosed) {
    TempDir temp;
    zentro_test::writeFile(temp / "empty.bin", "");
    const std::string missing = (temp / "missing.bin").string();
    struct Case {
        std::string path;
        std::string expectedLine;
    };
    // An empty file opens, but mmap refuses a zero length with EINVAL, so the message names mmap
    // rather than open.
    const Case cases[] = {
        {(temp / "empty.bin").string(), "mmap failed with error Invalid argument.\n"},
        {missing, "open for " + missing + " failed with error No such file or directory.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MappedFile file;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(file.open(c.path));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expectedLine);
        EXPECT_FALSE(file.isOpen());
    }
}

} // namespace
