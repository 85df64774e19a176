/*
 * Builds one synthetic texture pack twice, as a zip archive and as a plain folder, then checks how
 * ReplacementDatabase::resolvePaths matches database entries to pack files. The suite is
 * parameterized on PackKind, so every test runs once against FileSystemZip and once against
 * FileSystemDirectory. Before each test, SetUp writes the pack into a fresh TempDir and parses
 * kDatabase into the fixture's database. The tests check the resolved hash map and the operation
 * chosen by filters. They also check the missing list, the preload set, the only-DDS flag, and
 * rice-style name keys.
 */
#include "zentro/config/filesystem.h"
#include "zentro/config/filesystem_zip.h"
#include "zentro/textures/replacement_database.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using json = nlohmann::json;
using namespace Zentro;
using zentro_test::TempDir;
using ResolvedMap = std::unordered_map<uint64_t, ReplacementResolvedPath>;

// The files of the synthetic pack, with "/" separators.
const std::vector<std::string> kPackFiles = {
    "ui/0000000000000001.png",       "ui/0000000000000002.dds",      "world/0000000000000003.png",
    "textures/ABCDEF0123456789.PNG", "model/skin.png",              "model/skin.dds",
    "only/png.png",                  "ui/0000000000000009.bmp",      "ui/0000000000000007.v2.png",
    "rice/Game#1234abcd#0#2_all.png", "rice/Game#no-underscore.png",
};

// Hash-only entries are meant to be found through a pack file named with their hash, and entries
// with a path name a file directly. The two filters both match "ui/...png" files, and the last
// entry has a path but no hashes. The entries with paths that leave the pack, or that name an
// absent file, are what the missing list is expected to report.
const char* kDatabase = R"({
    "configuration": {"configurationVersion": 3, "hashVersion": 5, "defaultOperation": "stall"},
    "operationFilters": [
        {"wildcard": "ui/*", "operation": "stall"},
        {"wildcard": "*.png", "operation": "stream"}
    ],
    "textures": [
        {"hashes": {"zentro": "0000000000000001"}},
        {"hashes": {"zentro": "0000000000000002"}},
        {"hashes": {"zentro": "abcdef0123456789"}},
        {"hashes": {"zentro": "ABCDEF0123456789"}},
        {"hashes": {"zentro": "0000000000000009"}},
        {"hashes": {"zentro": "0000000000000007"}},
        {"path": "model\\skin.png", "hashes": {"zentro": "0000000000000005"}},
        {"path": "only/png.png", "hashes": {"zentro": "0000000000000005"}},
        {"path": "only/png", "hashes": {"zentro": "0000000000000006"}},
        {"path": "gone/missing.png", "hashes": {"zentro": "0000000000000008"}},
        {"path": "../outside.png", "hashes": {"zentro": "000000000000000a"}},
        {"path": "/outside.png", "hashes": {"zentro": "000000000000000b"}},
        {"path": "world/0000000000000003.png", "hashes": {"zentro": "0000000000000003"}, "operation": "preload"},
        {"path": "model/skin.png"}
    ]
})";

// Selects which FileSystem implementation SetUp builds the pack into.
enum class PackKind { Zip, Folder };

class ResolvePaths : public testing::TestWithParam<PackKind> {
protected:
    // Both branches place an "outside.png" one level above the pack: as a zip entry named
    // "../outside.png", or as a real file beside the "pack" folder. If resolution followed
    // "../outside.png" out of the pack, it would then find something instead of reporting the
    // entry missing.
    void SetUp() override {
        if (GetParam() == PackKind::Zip) {
            std::vector<zentro_test::ZipEntry> entries;
            for (const std::string& name : kPackFiles) entries.push_back({name, "image " + name});
            // A hostile archive may name an entry outside the pack.
            entries.push_back({"../outside.png", "escaped"});
            zentro_test::writeZip(temp / "pack.ztx", entries);
            fileSystem = FileSystemZip::create(temp / "pack.ztx", "");
        } else {
            for (const std::string& name : kPackFiles) zentro_test::writeFile(temp / ("pack/" + name), "image " + name);
            zentro_test::writeFile(temp / "outside.png", "escaped");
            fileSystem = FileSystemDirectory::create(temp / "pack");
        }
        // A fatal failure here ends SetUp, and gtest then skips the test body, so the tests never
        // dereference a null fileSystem.
        ASSERT_NE(fileSystem, nullptr);
        json::parse(kDatabase).get_to(database);
    }

    TempDir temp;
    std::unique_ptr<FileSystem> fileSystem;
    ReplacementDatabase database;
};

TEST_P(ResolvePaths, MatchesEntriesToThePacksFiles) {
    ResolvedMap map;
    std::vector<uint64_t> missing;
    std::unordered_set<std::string> preload;
    // The 4 is the directory index that every resolved entry must carry. The false leaves PNG
    // files eligible, as the only-DDS test shows by passing true.
    database.resolvePaths(*fileSystem, 4, map, false, &missing, &preload);

    struct Expected {
        uint64_t hash;
        const char* path;
        ReplacementOperation operation;
    };
    const Expected expected[] = {
        {1, "ui/0000000000000001.png", ReplacementOperation::Stream}, // the later filter wins
        {2, "ui/0000000000000002.dds", ReplacementOperation::Stall},
        // Filters compare case: "*.png" does not match ".PNG", so the default applies.
        {0xabcdef0123456789, "textures/ABCDEF0123456789.PNG", ReplacementOperation::Stall},
        {7, "ui/0000000000000007.v2.png", ReplacementOperation::Stream},
        {5, "model/skin.dds", ReplacementOperation::Stall}, // the DDS beside the named PNG; first entry wins
        {6, "only/png.png", ReplacementOperation::Stream},
        {3, "world/0000000000000003.png", ReplacementOperation::Preload},
        {0, "model/skin.dds", ReplacementOperation::Stall}, // explicit path without hash: hash 0
    };
    // Comparing the size rules out extra entries, such as the .bmp, the escaping paths or the
    // missing file.
    EXPECT_EQ(map.size(), std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path);
        // ASSERT rather than EXPECT, so that map.at below never throws on an absent hash.
        ASSERT_EQ(map.count(e.hash), 1u);
        const ReplacementResolvedPath& r = map.at(e.hash);
        EXPECT_EQ(r.relativePath, e.path);
        EXPECT_EQ(r.operation, e.operation);
        EXPECT_EQ(r.directoryIndex, 4u);
        EXPECT_EQ(r.hash, e.hash);
        // No entry declares a shift, so every result has declared Auto and resolved Half.
        EXPECT_EQ(r.shift, ReplacementShift::Half);
        EXPECT_EQ(r.declaredShift, ReplacementShift::Auto);
    }
    EXPECT_EQ(map.at(3).declaredOperation, ReplacementOperation::Preload);
    // The .bmp file is not indexed; an upper-case entry text finds nothing.
    EXPECT_EQ(map.count(9), 0u);
    // Missing explicit files are listed once each; paths leaving the pack never resolve.
    EXPECT_EQ(missing, (std::vector<uint64_t>{8, 0xa, 0xb}));
    // Only the entry that declared "preload" puts its file in the preload set.
    EXPECT_EQ(preload, (std::unordered_set<std::string>{"world/0000000000000003.png"}));
}

// With only-DDS set, entry 6 can only match "only/png.png", so it stays out of the map and out of
// the missing list. Entry 5 still resolves to the DDS beside "model/skin.png". A null preload
// pointer is accepted.
TEST_P(ResolvePaths, OnlyDdsLeavesPngOnlyEntriesUnresolvedAndUnreported) {
    ResolvedMap map;
    std::vector<uint64_t> missing;
    database.resolvePaths(*fileSystem, 0, map, true, &missing, nullptr);
    EXPECT_EQ(map.count(6), 0u);
    EXPECT_EQ(map.at(5).relativePath, "model/skin.dds");
    EXPECT_EQ(std::count(missing.begin(), missing.end(), 6u), 0);
}

// The rice key of entry 0x11 is the text between the first '#' and the last '_' of
// "Game#1234abcd#0#2_all.png". "Game#no-underscore.png" has no '_', so entry 0x12 finds no file.
TEST_P(ResolvePaths, RiceNamesKeyOnTheTextBetweenFirstHashAndLastUnderscore) {
    ReplacementDatabase rice;
    json::parse(R"({"configuration": {"autoPath": "rice"},
                    "textures": [{"hashes": {"zentro": "0000000000000011", "rice": "1234abcd#0#2"}},
                                 {"hashes": {"zentro": "0000000000000012", "rice": "no-underscore"}}]})")
        .get_to(rice);
    ResolvedMap map;
    // This overload is called without the missing and preload outputs.
    rice.resolvePaths(*fileSystem, 0, map, false);
    ASSERT_EQ(map.count(0x11), 1u);
    EXPECT_EQ(map.at(0x11).relativePath, "rice/Game#1234abcd#0#2_all.png");
    EXPECT_EQ(map.count(0x12), 0u);
}

// The name generator labels each instance "Zip" or "Folder" instead of a parameter index.
INSTANTIATE_TEST_SUITE_P(BothFileSystems, ResolvePaths, testing::Values(PackKind::Zip, PackKind::Folder),
                         [](const testing::TestParamInfo<PackKind>& info) {
                             return info.param == PackKind::Zip ? "Zip" : "Folder";
                         });

} // namespace
