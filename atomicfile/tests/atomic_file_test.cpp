// The side-file rule on a real folder: unique side names, whole replacement under concurrent
// writers, the kept previous copy, and the failures that leave the file as it was.
#include "atomicfile/atomic_file.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quorix::files::SideFile;

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "quorix-atomic-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder = name;
        target = folder / "settings.ini";
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
        return out;
    }
    bool save(const std::string& text) {
        std::string error;
        const bool ok = quorix::files::write_file_atomically(target, text, error);
        EXPECT_EQ(error.empty(), ok) << error;
        return ok;
    }

    fs::path folder;
    fs::path target;
};

// Files a user keeps beside the target under the names side files used to have survive saves.
TEST_F(AtomicFile, UserFilesNamedLikeSideFilesSurviveASave) {
    const std::vector<std::string> theirs = {".tmp", ".temp", ".new", ".bak"};
    for (const std::string& suffix : theirs) put(target.string() + suffix, "the user's" + suffix);
    ASSERT_TRUE(save("first"));
    ASSERT_TRUE(save("second"));
    EXPECT_EQ(contents(target), "second");
    for (const std::string& suffix : theirs) EXPECT_EQ(contents(target.string() + suffix), "the user's" + suffix);
    EXPECT_EQ(names().size(), theirs.size() + 1) << "a side file was left behind";
}

// Two writers of one file at once, and a reader: every read, and the file at the end, is one
// writer's whole contents; no side file is left.
TEST_F(AtomicFile, TwoSavesOfOneFileAtOnceLeaveOneWholeFile) {
    const std::string a(256 * 1024, 'a'), b(300 * 1024, 'b');
    ASSERT_TRUE(save(a));
    std::atomic<int> writing{2};
    std::atomic<int> failures{0};
    auto writer = [&](const std::string& text) {
        for (int i = 0; i < 40; ++i) {
            std::string error;
            if (!quorix::files::write_file_atomically(target, text, error)) failures++;
        }
        writing--;
    };
    std::thread first(writer, a), second(writer, b);
    int torn = 0, reads = 0;
    while (writing.load() > 0) {
        const std::string now = contents(target);
        torn += now != a && now != b;
        reads++;
    }
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    const std::string last = contents(target);
    EXPECT_TRUE(last == a || last == b) << last.size() << " bytes";
    EXPECT_EQ(names(), std::set<std::string>{"settings.ini"});
}

TEST_F(AtomicFile, ThePreviousContentsAreKeptAsACopy) {
    // Nothing to keep before the first save.
    SideFile first(target);
    ASSERT_TRUE(first.write("one"));
    ASSERT_TRUE(first.keep_target_as(folder / "settings.ini.bak")) << first.error();
    ASSERT_TRUE(first.replace_target()) << first.error();
    EXPECT_FALSE(fs::exists(folder / "settings.ini.bak"));
    for (const std::string text : {"two", "three"}) {
        SideFile side(target);
        ASSERT_TRUE(side.write(text) && side.finish());
        ASSERT_TRUE(side.keep_target_as(folder / "settings.ini.bak")) << side.error();
        ASSERT_TRUE(side.replace_target()) << side.error();
    }
    EXPECT_EQ(contents(target), "three");
    EXPECT_EQ(contents(folder / "settings.ini.bak"), "two");
    // A copy, not a second name for the file: writing the file in place leaves it alone.
    put(target, "edited");
    EXPECT_EQ(contents(folder / "settings.ini.bak"), "two");
    EXPECT_EQ(names(), (std::set<std::string>{"settings.ini", "settings.ini.bak"}));
}

// Each failure names its step and the system's reason, leaves the file as it was and leaves no
// side file.
TEST_F(AtomicFile, AFailedStepLeavesTheFileAsItWas) {
    ASSERT_TRUE(save("kept"));
    {
        SideFile side(folder / "missing" / "x.ini");
        EXPECT_FALSE(side.is_open());
        EXPECT_FALSE(side.write("x"));
        EXPECT_FALSE(side.replace_target());
        EXPECT_NE(side.error().find("No such file or directory"), std::string::npos) << side.error();
    }
    {
        // A folder where the previous copy goes.
        fs::create_directories(folder / "settings.ini.bak" / "inside");
        SideFile side(target);
        ASSERT_TRUE(side.write("new"));
        EXPECT_FALSE(side.keep_target_as(folder / "settings.ini.bak"));
        EXPECT_NE(side.error().find("cannot keep"), std::string::npos) << side.error();
        fs::remove_all(folder / "settings.ini.bak");
    }
    EXPECT_EQ(contents(target), "kept");
    {
        // A folder where the file goes: the rename fails.
        const fs::path occupied = folder / "occupied";
        fs::create_directories(occupied / "inside");
        std::string error;
        EXPECT_FALSE(quorix::files::write_file_atomically(occupied, "x", error));
        EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
        EXPECT_TRUE(fs::is_directory(occupied / "inside"));
        fs::remove_all(occupied);
    }
    {
        // Given up before the rename, as a writer interrupted by an exception is.
        SideFile side(target);
        ASSERT_TRUE(side.write("abandoned"));
        EXPECT_EQ(quorix::files::side_files_in(folder), std::vector<fs::path>{side.path()});
    }
    EXPECT_EQ(contents(target), "kept");
    EXPECT_EQ(names(), std::set<std::string>{"settings.ini"});
}

// Only names of the layer's own form count as side files.
TEST_F(AtomicFile, OnlyTheLayersOwnNamesCountAsSideFiles) {
    const struct {
        const char* name;
        bool side;
    } cases[] = {
        {"mods.json.Ab3dE9zQ.new", true},  {".Ab3dE9zQ.new", false},          {"mods.json.new", false},
        {"mods.json.Ab3dE9z.new", false},  {"mods.json.Ab3dE9z!.new", false}, {"mods.json.Ab3dE9zQ.tmp", false},
        {"mods.jsonXAb3dE9zQ.new", false},
    };
    std::vector<fs::path> expected;
    for (const auto& c : cases) {
        put(folder / c.name, "x");
        if (c.side) expected.push_back(folder / c.name);
    }
    EXPECT_EQ(quorix::files::side_files_in(folder), expected);
    EXPECT_TRUE(quorix::files::side_files_in(folder / "missing").empty());
}

} // namespace
