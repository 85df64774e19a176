// Opening and scanning real zip and folder packages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

#include <ziparchive/zip.h>

#include "mivora/mods.h"
#include "quorix_test/address_space_cap.h"
#include "quorix_test/own_process.h"
#include "quorix_test/scratch_folders.h"

namespace {

using namespace mivora::mods;
namespace fs = std::filesystem;

// Builds a valid manifest with display name "Display <id>" and one author. The game defaults to
// "quorix", the game every fixture registers, so passing another game yields WrongGame.
std::string manifest_json(const std::string& id, const std::string& game = "quorix") {
    return R"({"game_id":")" + game + R"(","id":")" + id + R"(","display_name":"Display )" + id +
           R"(","version":"1.0.0","authors":["t"],"minimum_mivora_version":"0.0.0"})";
}

// Entries are written in the map's sorted name order. A failed ASSERT here returns only from this
// helper, so the calling test carries on with a partial or missing archive.
void write_zip(const fs::path& path, const std::map<std::string, std::string>& files) {
    std::string error;
    auto writer = quorix::zip::Writer::create_file(path, error);
    ASSERT_TRUE(writer) << error;
    for (const auto& [name, data] : files) {
        ASSERT_TRUE(writer->add(name, data, error)) << error;
    }
    ASSERT_TRUE(writer->finish(error)) << error;
}

// Creates the parent folders first, so writing a file under a new folder name is enough to make a
// folder package.
void write_file(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// Registers the one game all manifests target and points mod configuration into the scratch
// folder, so each test starts with no opened mods.
class ModOpen : public ::testing::Test {
protected:
    void SetUp() override {
        dir = quorix_test::ScratchFolder("mod_open_");
        fs::create_directories(dir / "mods");
        context.register_game("quorix");
        context.set_mod_config_directory(dir / "mod_config");
    }

    // Matches on the last path component only, so tests can name a package by file or folder name.
    // Returns the first match, or null when no error names that package.
    const ModOpenErrorDetails* error_for(const std::vector<ModOpenErrorDetails>& errors, const std::string& file) {
        auto it = std::find_if(errors.begin(), errors.end(), [&](const auto& e) { return e.mod_path.filename() == file; });
        return it == errors.end() ? nullptr : &*it;
    }

    fs::path dir;
    ModContext context;
};

// Covers one good package, four packages that fail to open and two files that are skipped.
// notes.txt lacks the package extension and ".zvk" is an extension without a name; neither is
// counted as an error.
TEST_F(ModOpen, ScanReportsEachBadPackageWithItsCodeAndParam) {
    write_zip(dir / "mods" / "good.zvk", {{"mod.json", manifest_json("good")}, {"mod_syms.bin", "s"}, {"mod_binary.bin", "b"}, {"patch.bps", "p"}});
    write_file(dir / "mods" / "nomanifest" / "readme.txt", "x");
    write_file(dir / "mods" / "broken.zvk", "this is not a zip archive");
    write_zip(dir / "mods" / "other.zvk", {{"mod.json", manifest_json("other", "another_game")}});
    write_zip(dir / "mods" / "casing.zvk", {{"MOD.JSON", manifest_json("casing")}});
    write_file(dir / "mods" / "notes.txt", "not a mod");
    write_file(dir / "mods" / ".zvk", "no extension");

    ::testing::internal::CaptureStdout();
    // Stdout is captured because skipped files and opened mods are only announced by printed
    // lines, not returned.
    const auto errors = context.scan_mod_folder(dir / "mods");
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_NE(out.find("Skipping non-mod notes.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Skipping non-mod .zvk\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Opening mod good\n"), std::string::npos) << out;

    // The four errors are nomanifest, broken.zvk, other.zvk and casing.zvk; the skipped files add
    // none.
    ASSERT_EQ(errors.size(), 4u);
    const ModOpenErrorDetails* e = error_for(errors, "nomanifest");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error, ModOpenError::NoManifest);
    EXPECT_EQ(e->error_param, "");
    ASSERT_NE(e = error_for(errors, "broken.zvk"), nullptr);
    EXPECT_EQ(e->error, ModOpenError::InvalidZip);
    ASSERT_NE(e = error_for(errors, "other.zvk"), nullptr);
    EXPECT_EQ(e->error, ModOpenError::WrongGame);
    EXPECT_EQ(e->error_param, "another_game");
    ASSERT_NE(e = error_for(errors, "casing.zvk"), nullptr);
    // The manifest is present as MOD.JSON, so only a case-sensitive lookup explains NoManifest
    // here.
    EXPECT_EQ(e->error, ModOpenError::NoManifest) << "names are matched case-sensitively";

    ASSERT_EQ(context.num_opened_mods(), 1u);
    EXPECT_EQ(context.get_mod_id(0), "good");
    EXPECT_EQ(context.get_mod_id_from_filename("good.zvk"), "good");
    // The lookup takes a bare file name; a full path to the same package finds nothing and returns
    // an empty id.
    EXPECT_EQ(context.get_mod_id_from_filename(dir / "mods" / "good.zvk"), "") << "a full path is not a file name";
    const auto details = context.get_details_for_mod("good");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->display_name, "Display good");
    // good.zvk carries mod_syms.bin, mod_binary.bin and patch.bps, which makes runtime toggling
    // unavailable.
    EXPECT_FALSE(details->runtime_toggleable) << "code and ROM-patch content forbid runtime toggling";
}

// The zip and the folder declare the same id; whichever is met second fails. The test does not
// depend on which one that is, only on one error and one opened mod.
TEST_F(ModOpen, ASecondPackageWithTheSameIdIsADuplicate) {
    write_zip(dir / "mods" / "a.zvk", {{"mod.json", manifest_json("same")}});
    write_file(dir / "mods" / "b" / "mod.json", manifest_json("same"));
    ::testing::internal::CaptureStdout();
    const auto errors = context.scan_mod_folder(dir / "mods");
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error, ModOpenError::DuplicateMod);
    EXPECT_EQ(errors[0].error_param, "same");
    EXPECT_EQ(context.num_opened_mods(), 1u);
}

// The packages live outside mods and are opened directly. The one refused for its game still
// claims id "x", so the correct package after it is a duplicate.
TEST_F(ModOpen, AnIdRefusedForItsGameStaysTaken) {
    std::string param;
    write_zip(dir / "wrong.zvk", {{"mod.json", manifest_json("x", "elsewhere")}});
    write_zip(dir / "right.zvk", {{"mod.json", manifest_json("x")}});
    EXPECT_EQ(context.open_mod_from_path(dir / "wrong.zvk", param, {}, true), ModOpenError::WrongGame);
    EXPECT_EQ(context.open_mod_from_path(dir / "right.zvk", param, {}, true), ModOpenError::DuplicateMod);
    EXPECT_EQ(param, "x");
    // After the DuplicateMod above, param still holds "x". An empty param here shows the open
    // cleared it before failing.
    EXPECT_EQ(context.open_mod_from_path(dir / "missing.zvk", param, {}, true), ModOpenError::DoesNotExist);
    EXPECT_EQ(param, "") << "opening clears the param first";
}

// Three packages check the order of preference: both names in a zip, PNG alone, and a DDS in a
// folder package.
TEST_F(ModOpen, ThumbnailPrefersDdsOverPng) {
    write_zip(dir / "mods" / "both.zvk", {{"mod.json", manifest_json("both")}, {"thumb.dds", "DDS!"}, {"thumb.png", "PNG!"}});
    write_zip(dir / "mods" / "png.zvk", {{"mod.json", manifest_json("png")}, {"thumb.png", "PNG!"}});
    write_file(dir / "mods" / "folder" / "mod.json", manifest_json("folder"));
    write_file(dir / "mods" / "folder" / "thumb.dds", "FOLDERDDS");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(context.scan_mod_folder(dir / "mods").empty());
    ::testing::internal::GetCapturedStdout();
    // Turns the thumbnail bytes into a string so they compare directly with the markers written
    // into each package.
    auto text = [&](const std::string& id) {
        const auto& b = context.get_mod_thumbnail(id);
        return std::string(b.begin(), b.end());
    };
    EXPECT_EQ(text("both"), "DDS!");
    EXPECT_EQ(text("png"), "PNG!");
    EXPECT_EQ(text("folder"), "FOLDERDDS");
}

// Same contents as good.zvk in the scan test, next to a package with only a manifest, to show
// toggling depends on content files alone.
TEST_F(ModOpen, ContentTypesFollowThePackageFiles) {
    std::string param;
    write_zip(dir / "both.zvk", {{"mod.json", manifest_json("both")}, {"patch.bps", "p"}, {"mod_syms.bin", "s"}, {"mod_binary.bin", "b"}});
    write_zip(dir / "none.zvk", {{"mod.json", manifest_json("none")}});
    ASSERT_EQ(context.open_mod_from_path(dir / "both.zvk", param, {}, true), ModOpenError::Good);
    ASSERT_EQ(context.open_mod_from_path(dir / "none.zvk", param, {}, true), ModOpenError::Good);
    EXPECT_FALSE(context.get_details_for_mod("both")->runtime_toggleable);
    EXPECT_TRUE(context.get_details_for_mod("none")->runtime_toggleable) << "a mod with no content may be toggled";
}

// false allows a package without a manifest. Its id and display name come from the folder name,
// with author "Unknown" and version 0.0.0.
TEST_F(ModOpen, APackageWithoutManifestWhereNoneIsRequiredTakesDefaults) {
    std::string param;
    write_file(dir / "loose_pack" / "data.bin", "x");
    ASSERT_EQ(context.open_mod_from_path(dir / "loose_pack", param, {}, false), ModOpenError::Good);
    const auto details = context.get_details_for_mod("loose_pack");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->display_name, "loose_pack");
    EXPECT_EQ(details->authors, std::vector<std::string>{"Unknown"});
    EXPECT_EQ(details->version.to_string(), "0.0.0");
}

// An embedded package is registered from memory, then a folder package of the same id appears in
// mods between two scans.
TEST_F(ModOpen, EmbeddedPackagesYieldToFolderPackagesOfTheSameId) {
    std::vector<char> embedded_zip;
    {
        auto writer = quorix::zip::Writer::create_memory(embedded_zip);
        std::string error;
        ASSERT_TRUE(writer->add("mod.json", manifest_json("builtin"), error));
        ASSERT_TRUE(writer->finish(error));
    }
    // The same bytes viewed as uint8_t, the element type register_embedded_mod takes; embedded_zip
    // must outlive the registration.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(embedded_zip.data()), embedded_zip.size());
    context.register_embedded_mod("builtin", bytes);
    ::testing::internal::CaptureStdout();
    // The embedded mod is opened by the scan even though mods is empty; having no file on disk,
    // its file name is an empty path.
    EXPECT_TRUE(context.scan_mod_folder(dir / "mods").empty());
    ASSERT_EQ(context.num_opened_mods(), 1u);
    EXPECT_EQ(context.get_mod_filename("builtin"), fs::path());

    write_file(dir / "mods" / "builtin_folder" / "mod.json", manifest_json("builtin"));
    // The rescan finds the folder with id "builtin": the count stays 1 and the id now points at
    // the folder, with no duplicate error.
    EXPECT_TRUE(context.scan_mod_folder(dir / "mods").empty());
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(context.num_opened_mods(), 1u);
    EXPECT_EQ(context.get_mod_filename("builtin"), dir / "mods" / "builtin_folder");
}

// Gives the entry `name` of an archive the zip layer wrote (no comments, no zip64) another
// compression method and declared size in its central record, as a hostile package would.
void redeclare(std::vector<char>& zip, const std::string& name, uint16_t method, uint32_t size) {
    // Little-endian reads, as the zip format stores its integers; u32 is built from two u16
    // halves.
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(zip[at]) | uint8_t(zip[at + 1]) << 8); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    // Without an archive comment, the end-of-central-directory record is the last 22 bytes. Its
    // offset 16 holds where the central directory starts and its offset 10 holds the total entry
    // count.
    size_t at = u32(zip.size() - 22 + 16);
    for (uint16_t i = 0, count = u16(zip.size() - 22 + 10); i < count; ++i) {
        // In a central directory header, the name length is at offset 28 and the name itself
        // starts at 46.
        const size_t name_size = u16(at + 28);
        if (std::string(zip.data() + at + 46, name_size) == name) {
            // Offset 10 is the compression method and offset 24 the uncompressed size; only the
            // central record is edited, not the local header.
            std::memcpy(zip.data() + at + 10, &method, 2);
            std::memcpy(zip.data() + at + 24, &size, 4);
            return;
        }
        // Skips the fixed 46 bytes, the name, and the extra-field and comment lengths read from
        // offsets 30 and 32.
        at += 46 + name_size + u16(at + 30) + u16(at + 32);
    }
    ADD_FAILURE() << "no entry " << name;
}

// A package of a few hundred bytes whose thumbnail declares 256 MiB in a compression method the
// zip layer does not read. Inspection accepts it (it never reads a thumbnail), and every open
// of it used to fill a buffer of the declared size before the method was refused. Opened here
// under a real allocation limit, in a child of its own: the mod opens without a thumbnail, and
// nothing near the declared size is allocated.
// What opening a small package may allocate on top of what the test program maps: far less than
// the 256 MiB its thumbnail declares, far more than reading its manifest takes.
constexpr uint64_t kOpenHeadroom = 8u << 20;

// Runs once for each thumbnail name the opener looks for, so both the DDS and the PNG reading
// paths are checked.
TEST_F(ModOpen, AThumbnailInAnUnknownMethodIsRefusedBeforeItsDeclaredSizeIsAllocated) {
    for (const std::string thumbnail : {"thumb.dds", "thumb.png"}) {
        SCOPED_TRACE(thumbnail);
        std::vector<char> bytes;
        {
            auto writer = quorix::zip::Writer::create_memory(bytes);
            std::string error;
            ASSERT_TRUE(writer->add("mod.json", manifest_json("hostile"), error)) << error;
            ASSERT_TRUE(writer->add(thumbnail, "DDS!", error)) << error;
            ASSERT_TRUE(writer->finish(error)) << error;
        }
        // 256u << 20 is 256 MiB declared for a four-byte entry.
        redeclare(bytes, thumbnail, 12, 256u << 20);
        EXPECT_LT(bytes.size(), 400u);
        const fs::path file = dir / ("hostile_" + thumbnail + ".zvk");
        write_file(file, std::string(bytes.begin(), bytes.end()));
        // The address-space cap applies only inside the child process, so the test program's own
        // later tests are unaffected.
        quorix_test::run_in_own_process([&] {
            quorix_test::cap_address_space(kOpenHeadroom);
            std::string param;
            ASSERT_EQ(context.open_mod_from_path(file, param, {}, true), ModOpenError::Good) << param;
            EXPECT_TRUE(context.get_mod_thumbnail("hostile").empty());
        });
    }
}

// 300 * 1024 = 307200 leading spaces, which JSON allows as whitespace, so the manifest is
// otherwise valid. Its refusal as NoManifest comes from its size, not its content.
TEST_F(ModOpen, OversizedManifestIsTreatedAsMissing) {
    std::string param;
    write_zip(dir / "big.zvk", {{"mod.json", std::string(300 * 1024, ' ') + manifest_json("big")}});
    EXPECT_EQ(context.open_mod_from_path(dir / "big.zvk", param, {}, true), ModOpenError::NoManifest);
}

} // namespace

// A folder package follows the zip packages' rule for code files: a folder named like one is
// not that file, and a native library inside the package is refused before anything is loaded.
TEST_F(ModOpen, LooseFoldersFollowTheCodeFileRules) {
    // A directory named mod_syms.bin next to a real mod_binary.bin does not count as the symbols
    // file.
    std::string param;
    write_file(dir / "folder_syms" / "mod.json", manifest_json("folder_syms"));
    write_file(dir / "folder_syms" / "mod_binary.bin", "b");
    fs::create_directories(dir / "folder_syms" / "mod_syms.bin");
    EXPECT_EQ(context.open_mod_from_path(dir / "folder_syms", param, {}, true), ModOpenError::MissingCodeFiles);
    EXPECT_EQ(error_to_string(ModOpenError::MissingCodeFiles), "Code mod is missing its code or symbols.");

    write_file(dir / "native" / "mod.json", manifest_json("native"));
    // A library nested under bin, with a versioned suffix after ".so", is still found and refuses
    // the whole package.
    write_file(dir / "native" / "bin" / "libhelper.so.2", "ELF");
    EXPECT_EQ(context.open_mod_from_path(dir / "native", param, {}, true), ModOpenError::NativePayload);

    // An unrelated subfolder with a text file does not block a package whose two code files are
    // real files.
    write_file(dir / "code" / "mod.json", manifest_json("code"));
    write_file(dir / "code" / "mod_binary.bin", "b");
    write_file(dir / "code" / "mod_syms.bin", "s");
    write_file(dir / "code" / "docs" / "notes.txt", "x");
    ASSERT_EQ(context.open_mod_from_path(dir / "code", param, {}, true), ModOpenError::Good);
    EXPECT_FALSE(context.get_details_for_mod("code")->runtime_toggleable);
    // Refused packages reserved no id: a corrected package of the same id opens.
    fs::remove_all(dir / "folder_syms" / "mod_syms.bin");
    write_file(dir / "folder_syms" / "mod_syms.bin", "s");
    EXPECT_EQ(context.open_mod_from_path(dir / "folder_syms", param, {}, true), ModOpenError::Good);
}
