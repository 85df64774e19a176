// A mod's native libraries: API versions, exports, duplicates, and names that must stay inside
// the mod's folder.
#include <gtest/gtest.h>

#include <fstream>

#include "mivora/mods.h"
#include "quorix_test/scratch_folders.h"

namespace {

using namespace mivora::mods;
namespace fs = std::filesystem;

// Each test gets a fresh scratch folder. The three fixture libraries are copied into mods, beside
// the package folder pkg rather than inside it. outside.so sits one level above mods. Package pkg
// is opened as mod 0, so load() always targets that mod.
class ModNative : public ::testing::Test {
protected:
    void SetUp() override {
        dir = quorix_test::ScratchFolder("mod_native_");
        fs::create_directories(dir / "mods" / "pkg");
        for (const char* lib : {"native_v1", "native_v2", "native_unversioned"}) {
            // Fixture files are named with ".so" appended, while tests pass bare names; the error
            // params further down come back with the suffix, as in "native_v2.so:2".
            fs::copy_file(fs::path(MIVORA_NATIVE_FIXTURE_DIR) / (std::string(lib) + ".so"), dir / "mods" / (std::string(lib) + ".so"));
        }
        // A library outside the mods folder that a crafted name could reach.
        fs::copy_file(fs::path(MIVORA_NATIVE_FIXTURE_DIR) / "native_v1.so", dir / "outside.so");
        // A minimal valid manifest whose game_id matches the game registered next and whose id
        // "pkg" is the one the tests refer to.
        std::ofstream(dir / "mods" / "pkg" / "mod.json")
            << R"({"game_id":"quorix","id":"pkg","display_name":"P","version":"1.0.0","authors":[],"minimum_mivora_version":"0.0.0"})";
        context.register_game("quorix");
        std::string param;
        // The trailing true is the mode in which a manifest is required. A failure here stops the
        // test before any load() runs against a mod that does not exist.
        ASSERT_EQ(context.open_mod_from_path(dir / "mods" / "pkg", param, {}, true), ModOpenError::Good);
    }

    // Wraps the library name and export list in a manifest and loads it into mod 0. The detail of
    // any failure is written to param, overwriting what a previous call left.
    CodeModLoadError load(const std::string& name, std::vector<std::string> exports, std::string& param) {
        return context.get_opened_mod(0).load_native_library(NativeLibraryManifest{name, std::move(exports)}, param);
    }

    fs::path dir;
    ModContext context;
};

TEST_F(ModNative, ALibraryWithVersionOneProvidesItsExports) {
    std::string param;
    ASSERT_EQ(load("native_v1", {"native_add"}, param), CodeModLoadError::Good) << param;
    // Starts as a null function pointer, so a non-null value afterwards shows that
    // get_export_function wrote the export it found.
    GenericFunction f{static_cast<mivora_func_t*>(nullptr)};
    EXPECT_TRUE(context.get_opened_mod(0).get_export_function("native_add", f));
    EXPECT_NE(std::get<mivora_func_t*>(f), nullptr);
}

// Each kind of failure names the file with its ".so" suffix. An unsupported version adds
// ":<version>", so version 2 gives "native_v2.so:2".
TEST_F(ModNative, VersionsOtherThanOneAreRefusedWithTheFileName) {
    std::string param;
    EXPECT_EQ(load("native_v2", {}, param), CodeModLoadError::UnsupportedApiVersion);
    EXPECT_EQ(param, "native_v2.so:2");
    EXPECT_EQ(load("native_unversioned", {}, param), CodeModLoadError::NoSpecifiedApiVersion);
    EXPECT_EQ(param, "native_unversioned.so");
    EXPECT_EQ(load("absent", {}, param), CodeModLoadError::FailedToLoadNativeLibrary);
    EXPECT_EQ(param, "absent.so");
}

// A missing export reports "library:export" with the bare library name, unlike the file names in
// the version errors. The first, present export does not stop the check of the second.
TEST_F(ModNative, MissingAndDuplicateExportsAreReported) {
    std::string param;
    EXPECT_EQ(load("native_v1", {"native_add", "nope"}, param), CodeModLoadError::FailedToFindNativeExport);
    EXPECT_EQ(param, "native_v1:nope");
}

// Both entries name an export that exists, so the failure comes only from the repetition; the
// param is the export name alone.
TEST_F(ModNative, AnExportListedTwiceIsADuplicate) {
    std::string param;
    EXPECT_EQ(load("native_v1", {"native_add", "native_add"}, param), CodeModLoadError::DuplicateExport);
    EXPECT_EQ(param, "native_add");
}

// "../outside" would reach dir/outside.so, which exists, yet it reports the same error as a
// missing file. The empty handle list shows neither name was opened.
TEST_F(ModNative, NamesThatLeaveTheModsFolderAreNotOpened) {
    std::string param;
    EXPECT_EQ(load("../outside", {}, param), CodeModLoadError::FailedToLoadNativeLibrary);
    EXPECT_EQ(load("/tmp/x", {}, param), CodeModLoadError::FailedToLoadNativeLibrary);
    EXPECT_TRUE(context.get_opened_mod(0).native_library_handles.empty()) << "nothing was opened";
}

} // namespace
