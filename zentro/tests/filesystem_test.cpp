/*
 * Tests the two pack file systems: zip archives built in memory by the test support code, and
 * plain folders on disk, both opened through their create functions. Each test writes its archive
 * or files into a fresh TempDir and then checks the behaviour of the same interface calls. It
 * covers the listing got by iterating, exists and getSize, makeCanonical, and load into a caller's
 * buffer or into a vector. Where an entry, name or file is refused, the test checks the refusal
 * and, where one is printed, the message on standard error. The remaining entries must still load.
 */
#include "zentro/config/filesystem.h"
#include "zentro/config/filesystem_zip.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "ziparchive/package_limits.h"

namespace {

namespace fs = std::filesystem;
using quorix::zip::Method;
using Zentro::FileSystem;
using Zentro::FileSystemDirectory;
using Zentro::FileSystemZip;
using zentro_test::TempDir;
using zentro_test::ZipEntry;

// Collects the iterated names into a set, so comparisons ignore the order the file system yields
// them in.
std::set<std::string> listing(const FileSystem& fileSystem) {
    std::set<std::string> names;
    for (auto it = fileSystem.begin(); it != fileSystem.end(); ++it) names.insert(*it);
    return names;
}

// Every call writes to the same pack.ztx and overwrites it, so a test that calls this in a loop
// opens the bytes of the current pass; base names the folder inside the archive that listing and
// lookups are relative to.
std::unique_ptr<FileSystemZip> zipOf(const TempDir& temp, const std::vector<char>& bytes, const std::string& base = "") {
    zentro_test::writeFile(temp / "pack.ztx", std::string_view(bytes.data(), bytes.size()));
    return FileSystemZip::create(temp / "pack.ztx", base);
}

TEST(FileSystemZip, ListsFilesUnderTheBaseFolderWithSlashes) {
    TempDir temp;
    const auto bytes = zentro_test::makeZip({
        {"pack/", ""},
        {"pack/ui/a.png", "a", Method::Stored},
        {"pack\\ui\\b.dds", "b", Method::Deflate},
        {"other/c.png", "c", Method::Zstd},
        {"packed.png", "d"},
    });
    struct Case {
        std::string base;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"pack", {"ui/a.png", "ui/b.dds"}},
        {"", {"pack/ui/a.png", "pack/ui/b.dds", "other/c.png", "packed.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const auto zip = zipOf(temp, bytes, c.base);
        ASSERT_NE(zip, nullptr);
        EXPECT_EQ(listing(*zip), c.names);
    }
}

// Rewrites the second entry's method number to 12, which this reader does not load, so that entry
// must vanish from every query while its neighbour stays.
TEST(FileSystemZip, LeavesOutEntriesOfOtherMethods) {
    TempDir temp;
    auto bytes = zentro_test::makeZip({{"keep.png", "keep", Method::Stored}, {"bzip.png", "bzip", Method::Stored}});
    zentro_test::setZipMethod(bytes, "bzip.png", 12);
    const auto zip = zipOf(temp, bytes);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(listing(*zip), std::set<std::string>{"keep.png"});
    EXPECT_FALSE(zip->exists("bzip.png"));
    EXPECT_EQ(zip->getSize("bzip.png"), 0u);
}

// 70000 patterned bytes are large enough to take the compressors past a single trivial block. Each
// method must refuse a buffer one byte short and fill one of exactly the entry's size.
TEST(FileSystemZip, LoadsEveryMethodIntoACallersBufferOfEnoughSize) {
    TempDir temp;
    const std::string data = zentro_test::patternBytes(70000, 7);
    const auto zip = zipOf(temp, zentro_test::makeZip({
                                     {"stored.png", data, Method::Stored},
                                     {"deflate.png", data, Method::Deflate},
                                     {"zstd.png", data, Method::Zstd},
                                     {"empty.png", "", Method::Deflate},
                                 }));
    ASSERT_NE(zip, nullptr);
    for (const char* name : {"stored.png", "deflate.png", "zstd.png"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(zip->getSize(name), data.size());
        std::vector<uint8_t> buffer(data.size());
        EXPECT_FALSE(zip->load(name, buffer.data(), data.size() - 1));
        ASSERT_TRUE(zip->load(name, buffer.data(), data.size()));
        EXPECT_EQ(std::memcmp(buffer.data(), data.data(), data.size()), 0);
    }
    std::vector<uint8_t> whole;
    ASSERT_TRUE(zip->load("zstd.png", whole));
    EXPECT_EQ(whole.size(), data.size());
    // For an empty entry the vector form reports false, while the pointer form with a size of 0
    // reports true.
    EXPECT_FALSE(zip->load("empty.png", whole)); // nothing to read
    uint8_t none = 0;
    EXPECT_TRUE(zip->load("empty.png", &none, 0));
    EXPECT_FALSE(zip->load("missing.png", &none, 1));
}

// Lookups are case-sensitive. A 600-character name is stored under its first 511 characters only,
// so the full name no longer matches.
TEST(FileSystemZip, NamesMatchExactlyAndLongNamesAreCut) {
    TempDir temp;
    const std::string longName(600, 'n');
    const auto zip = zipOf(temp, zentro_test::makeZip({{"Tex.png", "upper"}, {"tex.png", "lower"}, {longName, "long"}}));
    ASSERT_NE(zip, nullptr);
    EXPECT_TRUE(zip->exists("Tex.png"));
    EXPECT_TRUE(zip->exists("tex.png"));
    EXPECT_EQ(zip->getSize("Tex.png"), 5u);
    EXPECT_FALSE(zip->exists("TEX.png"));
    // The zip's makeCanonical hands a name back unchanged even when nothing by that name exists,
    // unlike the folder version tested below, which returns an empty string.
    EXPECT_EQ(zip->makeCanonical("nothing/here.png"), "nothing/here.png");
    EXPECT_TRUE(zip->exists(longName.substr(0, 511)));
    EXPECT_FALSE(zip->exists(longName));
}

TEST(FileSystemZip, RefusesWhatIsNotAnArchive) {
    TempDir temp;
    zentro_test::writeFile(temp / "notes.ztx", "just some text, not a zip archive at all");
    // Captures standard error only to keep the refusal messages out of the test output; the text
    // is not checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(FileSystemZip::create(temp / "notes.ztx", ""), nullptr);
    EXPECT_EQ(FileSystemZip::create(temp / "missing.ztx", ""), nullptr);
    testing::internal::GetCapturedStderr();
}

TEST(FileSystemZip, EntryReachingPastTheMappingFailsItsLoad) {
    TempDir temp;
    auto bytes = zentro_test::makeZip({{"first.png", "first", Method::Stored}, {"last.png", "last", Method::Stored}});
    // The local header claims an extra field that runs far past the end of the archive.
    zentro_test::setLocalExtraLength(bytes, "last.png", 0xFFFF);
    const auto zip = zipOf(temp, bytes);
    ASSERT_NE(zip, nullptr);
    uint8_t buffer[8];
    // Only the entry with the bad header fails, and the one before it still loads.
    EXPECT_FALSE(zip->load("last.png", buffer, sizeof buffer));
    EXPECT_TRUE(zip->load("first.png", buffer, sizeof buffer));
}

// Eight threads each make 20 loads from one shared archive, starting at different entries so that
// several entries are decompressed at the same time. Deflate and Zstd entries alternate.
TEST(FileSystemZip, LoadsFromSeveralThreadsAtOnce) {
    TempDir temp;
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 8; ++i) {
        entries.push_back({"t" + std::to_string(i) + ".dds", zentro_test::patternBytes(20000, i), i % 2 ? Method::Zstd : Method::Deflate});
    }
    const auto zip = zipOf(temp, zentro_test::makeZip(entries));
    ASSERT_NE(zip, nullptr);
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write to the same element.
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> buffer(20000);
            for (int round = 0; round < 20; ++round) {
                const ZipEntry& entry = entries[(t + round) % 8];
                if (zip->load(entry.name, buffer.data(), buffer.size()) &&
                    std::memcmp(buffer.data(), entry.data.data(), buffer.size()) == 0) {
                    ++good[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 20);
}

// An entry whose declared size is more than a package entry may hold (the installer's cap), or
// than its own compressed bytes can make, is left out with its name and reason on standard
// error: that size would size a buffer the data cannot fill. The pack's other entries stay, and
// nothing throws.
TEST(FileSystemZip, AnEntryDeclaringMoreThanItMayHoldOrItsDataCanMakeIsLeftOut) {
    TempDir temp;
    // The folder test below prints this cap as 268435456 bytes.
    const uint64_t cap = quorix::zip::kMaxPackageEntryBytes;
    const struct {
        const char* name;
        uint64_t declared;
        const char* reason;
    } rows[] = {
        {"2^63", 1ull << 63, "a pack entry may hold"},
        {"2^40", 1ull << 40, "a pack entry may hold"},
        {"4 GiB - 1", 0xFFFFFFFFull, "a pack entry may hold"},
        {"just over the cap", cap + 1, "a pack entry may hold"},
        {"the cap", cap, "compressed bytes can make"},
        {"one byte more than stored", 323, "compressed bytes can make"},
    };
    for (const Method method : {Method::Stored, Method::Deflate, Method::Zstd}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + ", method " + std::to_string(int(method)));
            // The "one byte more than stored" row applies to stored entries only: 322 stored bytes
            // can make exactly 322, so a declared 323 is one too many.
            if (method != Method::Stored && row.declared == 323) continue;
            auto bytes = zentro_test::makeZip({{"big.png", zentro_test::patternBytes(322, 3), method},
                                               {"small.png", "small", Method::Stored}});
            zentro_test::setDeclaredSize(bytes, "big.png", row.declared);
            testing::internal::CaptureStderr();
            const auto zip = zipOf(temp, bytes);
            const std::string said = testing::internal::GetCapturedStderr();
            ASSERT_NE(zip, nullptr);
            EXPECT_EQ(listing(*zip), std::set<std::string>{"small.png"});
            EXPECT_EQ(zip->getSize("big.png"), 0u);
            std::vector<uint8_t> whole;
            EXPECT_FALSE(zip->load("big.png", whole));
            // The message must quote the name and the exact declared size, for example
            // "\"big.png\" declares 323 bytes".
            EXPECT_NE(said.find("\"big.png\" declares " + std::to_string(row.declared) + " bytes"), std::string::npos) << said;
            EXPECT_NE(said.find(row.reason), std::string::npos) << said;
            // The bad entry must not stop the archive's other entries from loading.
            ASSERT_TRUE(zip->load("small.png", whole));
            EXPECT_EQ(std::string(whole.begin(), whole.end()), "small");
        }
    }
}

// A folder pack's file larger than the bound a load is given (a package entry's cap unless the
// caller names a smaller one, as the database's) is not read, with a line on standard error, and
// nothing is allocated for it; one of exactly the bound is read.
TEST(FileSystemDirectory, AFileLargerThanTheLoadsBoundIsNotRead) {
    TempDir temp;
    const fs::path pack = temp / "pack";
    zentro_test::writeFile(pack / "hundred.json", std::string(100, 'x'));
    // Sparse: the size without the disk space.
    zentro_test::writeFile(pack / "huge.png", "");
    // One byte over the cap, which makes 268435457 in the expected message below.
    fs::resize_file(pack / "huge.png", quorix::zip::kMaxPackageEntryBytes + 1);
    const auto folder = FileSystemDirectory::create(pack);
    ASSERT_NE(folder, nullptr);
    std::vector<uint8_t> bytes;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(folder->load("huge.png", bytes));
    // A caller's bound of 99 refuses a 100-byte file, but the bound of 100 at the end admits it.
    EXPECT_FALSE(folder->load("hundred.json", bytes, 99));
    const std::string said = testing::internal::GetCapturedStderr();
    // Neither refused load resized the vector.
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(said.find("\"huge.png\" is 268435457 bytes, more than the 268435456"), std::string::npos) << said;
    EXPECT_NE(said.find("\"hundred.json\" is 100 bytes, more than the 99"), std::string::npos) << said;
    ASSERT_TRUE(folder->load("hundred.json", bytes, 100));
    EXPECT_EQ(bytes.size(), 100u);
}

TEST(FileSystemDirectory, WalksSubfoldersAndReadsFiles) {
    TempDir temp;
    const fs::path pack = temp / "pack";
    zentro_test::writeFile(pack / "a.png", "top");
    zentro_test::writeFile(pack / "ui" / "deep" / "b.dds", "below");
    fs::create_directories(pack / "empty");
    const auto folder = FileSystemDirectory::create(pack);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(listing(*folder), (std::set<std::string>{"a.png", "ui/deep/b.dds"}));
    // The empty name is not an entry. "ui" exists as a folder even though the listing holds only
    // files.
    EXPECT_FALSE(folder->exists(""));
    EXPECT_TRUE(folder->exists("ui"));
    EXPECT_TRUE(folder->exists("ui/deep/b.dds"));
    EXPECT_EQ(folder->getSize("ui/deep/b.dds"), 5u);
    // A path through ".." canonicalizes to an empty string, while a "." part is simply dropped.
    EXPECT_EQ(folder->makeCanonical("ui/deep/../deep/b.dds"), "");
    EXPECT_EQ(folder->makeCanonical("ui/./deep/b.dds"), "ui/deep/b.dds");
    EXPECT_EQ(folder->makeCanonical("missing.png"), "");
    char buffer[5];
    // As with the zip, a buffer one byte short of the file's 5 bytes is refused.
    EXPECT_FALSE(folder->load("ui/deep/b.dds", reinterpret_cast<uint8_t*>(buffer), 4));
    ASSERT_TRUE(folder->load("ui/deep/b.dds", reinterpret_cast<uint8_t*>(buffer), 5));
    EXPECT_EQ(std::string(buffer, 5), "below");
    std::vector<uint8_t> whole;
    ASSERT_TRUE(folder->load("a.png", whole));
    EXPECT_EQ(std::string(whole.begin(), whole.end()), "top");
    EXPECT_EQ(FileSystemDirectory::create(temp / "missing"), nullptr);
}

// leak.png links outside the folder and up links to the folder's parent, so both are treated as
// absent. alias.png links inside and is listed.
TEST(FileSystemDirectory, NamesAndLinksNeverLeaveTheFolder) {
    TempDir temp;
    const fs::path pack = temp / "pack";
    zentro_test::writeFile(temp / "secret.png", "outside");
    zentro_test::writeFile(pack / "inside.png", "inside");
    fs::create_symlink(temp / "secret.png", pack / "leak.png");
    fs::create_symlink(pack / "inside.png", pack / "alias.png");
    fs::create_directory_symlink(temp.path(), pack / "up");
    const auto folder = FileSystemDirectory::create(pack);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(listing(*folder), (std::set<std::string>{"inside.png", "alias.png"}));
    const std::string outside = (temp / "secret.png").string();
    // A relative escape, an absolute path, an outward file link and a path through an outward
    // folder link must each fail every query.
    for (const std::string& name : {std::string("../secret.png"), outside, std::string("leak.png"),
                                    std::string("up/secret.png")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(folder->exists(name));
        EXPECT_EQ(folder->getSize(name), 0u);
        EXPECT_EQ(folder->makeCanonical(name), "");
        char buffer[16];
        EXPECT_FALSE(folder->load(name, reinterpret_cast<uint8_t*>(buffer), sizeof buffer));
    }
    // A link that stays inside canonicalizes to the file it points at.
    EXPECT_EQ(folder->makeCanonical("alias.png"), "inside.png");
}

} // namespace
