// Scratch folders of the tests that run the program: each made fresh under the temporary folder
// for the running test, removed once that test has passed, and kept when it failed, with its
// path in the output for whoever reads the failure.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quorix_test {
namespace scratch_detail {

// The folders made since the running test started; the test program's one thread of tests
// fills and empties it.
inline std::vector<std::filesystem::path>& Made() {
    static std::vector<std::filesystem::path> made;
    return made;
}

class Cleaner : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        for (const std::filesystem::path& folder : Made()) {
            if (test.result()->Failed()) {
                std::printf("[scratch] kept for the failed test %s.%s: %s\n", test.test_suite_name(), test.name(), folder.c_str());
            } else {
                std::error_code ec;
                std::filesystem::remove_all(folder, ec);
            }
        }
        Made().clear();
    }
};

// gtest owns the listener once appended.
inline const bool kCleanerInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Cleaner);
    return true;
}();

} // namespace scratch_detail

// A fresh, empty folder "<prefix><process id>-<name>" under the temporary folder, removed after
// the running test if it passes.
inline std::filesystem::path ScratchFolder(const std::string& prefix, const std::string& name) {
    static_cast<void>(scratch_detail::kCleanerInstalled);
    std::filesystem::path folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()) + "-" + name);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path>& made = scratch_detail::Made();
    if (std::find(made.begin(), made.end(), folder) == made.end()) made.push_back(folder);
    return folder;
}

} // namespace quorix_test
