// Scratch folders of the tests: each made fresh under the temporary folder (TMPDIR), with the
// test process's id in its name so that runs side by side (CTest's process per case beside the
// whole-program entries, or two checkouts at once) never share one. A folder made in a running
// test is removed once that test has passed and kept when it failed, with its path in the output
// for whoever reads the failure; one made outside a test (a suite's or the program's own set-up)
// likewise when the whole program ends.
//
// A death test's child re-runs its test's set-up in a fresh process and then dies, so it could
// never remove what it made: its folders are named after the parent's ("<parent's>-child-<id>"),
// and the parent removes them with its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quorix_test {
namespace scratch_detail {

// The folders made since the running test started (`test`), and those made outside any test
// (`program`); the test program's one thread of tests fills and empties them.
struct Made {
    std::vector<std::filesystem::path> test;
    std::vector<std::filesystem::path> program;
};
inline Made& made() {
    static Made folders;
    return folders;
}

// Passed on to a death test's child, which inherits the environment, so that it can name its
// folders after the parent's.
inline constexpr const char* kOwnerVariable = "QUORIX_TEST_SCRATCH_OWNER";

// Whether this process is the re-run child of a death test (the "threadsafe" style, which runs
// the test again from its set-up).
inline bool in_death_test_child() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

// The process whose id names the folders: this one, or the death test's parent.
inline std::string owner() {
    static const std::string id = [] {
        const char* inherited = std::getenv(kOwnerVariable);
        if (in_death_test_child() && inherited != nullptr && *inherited != '\0') return std::string(inherited);
        const std::string own = std::to_string(getpid());
        setenv(kOwnerVariable, own.c_str(), 1);
        return own;
    }();
    return id;
}

inline void remove_quietly(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// Removes `folder` and what death tests' children made beside it, or says where they are kept.
inline void finish(const std::filesystem::path& folder, bool failed, const std::string& by) {
    std::vector<std::filesystem::path> all{folder};
    const std::string children = folder.filename().string() + "-child-";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(children, 0) == 0) all.push_back(it->path());
    }
    for (const std::filesystem::path& path : all) {
        if (failed) {
            std::printf("[scratch] kept for the failed %s: %s\n", by.c_str(), path.c_str());
        } else {
            remove_quietly(path);
        }
    }
}

class Cleaner : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const std::string by = std::string("test ") + test.test_suite_name() + "." + test.name();
        for (const std::filesystem::path& folder : made().test) finish(folder, test.result()->Failed(), by);
        made().test.clear();
        std::fflush(stdout);
    }
    void OnTestProgramEnd(const ::testing::UnitTest& program) override {
        for (const std::filesystem::path& folder : made().program) finish(folder, program.Failed(), "test program");
        made().program.clear();
        std::fflush(stdout);
    }
};

// gtest owns the listener once appended.
inline const bool kCleanerInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Cleaner);
    return true;
}();

// The running test's full name, fit for a file name ("Suite.Name", a parameterised test's
// slashes made dashes).
inline std::string running_test_name() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return "program";
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

} // namespace scratch_detail

// A fresh, empty folder "<prefix><process id>-<name>" under the temporary folder, removed after
// the running test if it passes (after the whole program when no test is running).
inline std::filesystem::path ScratchFolder(const std::string& prefix, const std::string& name) {
    static_cast<void>(scratch_detail::kCleanerInstalled);
    std::string leaf = prefix + scratch_detail::owner() + "-" + name;
    if (scratch_detail::in_death_test_child()) leaf += "-child-" + std::to_string(getpid());
    std::filesystem::path folder = std::filesystem::temp_directory_path() / leaf;
    scratch_detail::remove_quietly(folder);
    std::filesystem::create_directories(folder);
    const bool in_test = ::testing::UnitTest::GetInstance()->current_test_info() != nullptr;
    std::vector<std::filesystem::path>& made = in_test ? scratch_detail::made().test : scratch_detail::made().program;
    if (std::find(made.begin(), made.end(), folder) == made.end()) made.push_back(folder);
    return folder;
}

// The same, named after the running test.
inline std::filesystem::path ScratchFolder(const std::string& prefix) {
    return ScratchFolder(prefix, scratch_detail::running_test_name());
}

} // namespace quorix_test
