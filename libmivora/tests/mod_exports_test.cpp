// Functions exported to mods, called as a mod's translated code calls them: arguments in a0..a2,
// strings in console RAM, results in v0 or f0. Uses the process's one mod context.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "mivora/mods.h"
#include "mivora/patches.h"
#include "mivora/rdram.h"
#include "mivora/save.h"
#include "quorix_test/scratch_folders.h"

namespace {

using namespace mivora::mods;
namespace fs = std::filesystem;

// put_string writes its text here by default, so every call reuses the same bytes. Each export
// call in these tests reads its name before the next put_string overwrites it.
constexpr uint32_t kStrings = 0x80200000;
// SetUp starts the mod heap here. Tests check that returned blocks lie at or above this address.
constexpr uint32_t kHeapStart = 0x81000000;

// Creates the missing parent folders first, so a file can go anywhere inside a fresh scratch
// folder.
void write_file(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// Fixture that reserves console RAM and registers the heap and config exports. It writes one mod
// folder "cfg" and opens it in the process-wide mod context, so mod index 0 is always cfg.
class ModExports : public ::testing::Test {
protected:
    void SetUp() override {
        rdram = mivora::reserve_console_ram();
        ASSERT_NE(rdram, nullptr);
        mivora::register_heap_exports();
        register_config_exports();
        dir = quorix_test::ScratchFolder("mod_exports_");
        // The tests below read this manifest. "1.2.3-beta" gives 1, 2, 3 to the version export.
        // "mode" defaults to "c", choice index 2. "text" defaults to 15 characters, which fit one
        // 16-byte block with the terminator. "other:1.0.0" is declared but never opened.
        write_file(dir / "run" / "mods" / "cfg" / "mod.json",
                   R"({"game_id":"quorix","id":"cfg","display_name":"Cfg","version":"1.2.3-beta","authors":[],)"
                   R"("minimum_mivora_version":"0.0.0","dependencies":["other:1.0.0"],"config_schema":{"options":[)"
                   R"({"id":"num","name":"n","type":"Number"},{"id":"mode","name":"m","type":"Enum","options":["a","b","c"],"default":"c"},)"
                   R"({"id":"text","name":"t","type":"String","default":"fifteen_chars__"}]}})");
        // Must come before the scan: get_mods_directory resolves to run/mods under this profile
        // run folder.
        configure_profile_paths(dir / "run", dir / "saves");
        // mod_context is shared by the whole process, so it is locked for the registration and the
        // scan.
        std::lock_guard lock(mod_context_mutex);
        mod_context->register_game("quorix");
        mod_context->set_mods_config_path(dir / "run" / "mods.json");
        mod_context->set_mod_config_directory(dir / "run" / "mod_config");
        ::testing::internal::CaptureStdout();
        // An empty result means cfg opened without errors. The scan's printed lines are captured
        // only to keep them out of the test output.
        EXPECT_TRUE(mod_context->scan_mod_folder(get_mods_directory()).empty());
        mivora::init_heap(rdram, kHeapStart);
        ::testing::internal::GetCapturedStdout();
        // Only the cfg folder exists, so exactly one mod is open.
        ASSERT_EQ(mod_context->num_opened_mods(), 1u);
    }
    void TearDown() override { mivora::release_console_ram(rdram); }

    // Copies the text and its terminating zero (size() + 1 bytes), then returns the address to
    // pass as a register argument.
    uint32_t put_string(const std::string& text, uint32_t address = kStrings) {
        mivora::copy_to_console(rdram, address, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1));
        return address;
    }
    // Reads one byte at a time until a zero byte. The zero ends the loop inside the condition, so
    // it is never appended.
    std::string get_string(uint32_t address) {
        std::string out;
        for (uint32_t i = 0; char c = static_cast<char>(mivora::read_u8(rdram, address + i)); i++) {
            out.push_back(c);
        }
        return out;
    }
    // Calls an extended export the way translated code does. It takes at most four arguments,
    // because only r4..r7 (a0..a3) have slots.
    mivora_context call_ext(const char* name, std::initializer_list<uint32_t> args) {
        mivora_context ctx{};
        uint64_t* regs[] = {&ctx.r4, &ctx.r5, &ctx.r6, &ctx.r7};
        size_t i = 0;
        // Each 32-bit argument is sign-extended to 64 bits, as a MIPS register holds it:
        // 0x80300000 becomes 0xFFFFFFFF80300000.
        for (uint32_t a : args) {
            *regs[i++] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)));
        }
        auto ext = mivora::overlays::get_ext_base_export(name);
        EXPECT_NE(ext, nullptr) << name;
        // The third argument is the calling mod's index, so 0 makes the export act for cfg.
        ext(rdram, &ctx, 0);
        return ctx;
    }
    // Same register setup as call_ext, for base exports, which take no mod index.
    mivora_context call_plain(const char* name, std::initializer_list<uint32_t> args) {
        mivora_context ctx{};
        uint64_t* regs[] = {&ctx.r4, &ctx.r5, &ctx.r6, &ctx.r7};
        size_t i = 0;
        for (uint32_t a : args) {
            *regs[i++] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)));
        }
        mivora_func_t* f = mivora::overlays::get_base_export(name);
        EXPECT_NE(f, nullptr) << name;
        f(rdram, &ctx);
        return ctx;
    }

    uint8_t* rdram = nullptr;
    fs::path dir;
};

// A Number is truncated toward zero, clamped to the int32 range (NaN gives 0), and sign-extended
// into r2. For example, -3.9 becomes -3, so r2 holds 0xFFFFFFFFFFFFFFFD. 1e12 clamps to
// 2147483647.
TEST_F(ModExports, ConfigU32TruncatesTowardZeroAndSignExtends) {
    const struct {
        double value;
        int64_t expected;
    } cases[] = {{3.9, 3}, {-3.9, -3}, {0.0, 0}, {1e12, 2147483647}, {-1e12, -2147483648LL}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        // Sets the option of mod index 0 (cfg) directly, bypassing any saved config file.
        set_mod_config_value(0, "num", c.value);
        const mivora_context ctx = call_ext("mivora_get_config_u32", {put_string("num")});
        EXPECT_EQ(static_cast<int64_t>(ctx.r2), c.expected) << c.value;
    }
    EXPECT_EQ(call_ext("mivora_get_config_u32", {put_string("mode")}).r2, 2u) << "an Enum answers its choice's index";
    EXPECT_EQ(call_ext("mivora_get_config_double", {put_string("mode")}).f0.d, 2.0);
    // A String option has no number, so the u32 export answers 0.
    EXPECT_EQ(call_ext("mivora_get_config_u32", {put_string("text")}).r2, 0u);
    EXPECT_EQ(call_ext("mivora_get_config_u32", {0x7FFFFFF0u}).r2, 0u) << "an address outside console RAM reads nothing";
}

TEST_F(ModExports, StringsComeBackInSixteenByteBlocksInsideTheHeap) {
    // A block of 16 bytes costs the heap a 32-byte fragment (its header included), one of 32
    // bytes a 64-byte fragment: a 15-character text needs 16 bytes, a 16-character text 32.
    const size_t free_before = mivora::heap_free_bytes(rdram);
    // The returned console address points at a heap copy of the text. The caller releases it with
    // mivora_free_config_string.
    const uint32_t first = static_cast<uint32_t>(call_ext("mivora_get_config_string", {put_string("text")}).r2);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(first % 16, 0u);
    EXPECT_GE(first, kHeapStart);
    EXPECT_EQ(get_string(first), "fifteen_chars__");
    EXPECT_EQ(free_before - mivora::heap_free_bytes(rdram), 32u);

    // A 16-character value plus its terminator needs 17 bytes, so it takes the next block size up.
    set_mod_config_value(0, "text", std::string("sixteen_chars___"));
    const size_t free_middle = mivora::heap_free_bytes(rdram);
    const uint32_t second = static_cast<uint32_t>(call_ext("mivora_get_config_string", {put_string("text")}).r2);
    EXPECT_EQ(get_string(second), "sixteen_chars___");
    EXPECT_EQ(free_middle - mivora::heap_free_bytes(rdram), 64u);

    EXPECT_EQ(call_ext("mivora_get_config_string", {put_string("num")}).r2, 0u) << "a Number is no string";
    // Freeing address 0 is accepted and does nothing. The final free-byte count proves that only
    // the two strings were returned.
    call_plain("mivora_free_config_string", {0});
    call_plain("mivora_free_config_string", {first});
    call_plain("mivora_free_config_string", {second});
    EXPECT_EQ(mivora::heap_free_bytes(rdram), free_before);
}

TEST_F(ModExports, AllocOfOneByteIsAlignedInsideTheHeapAndExhaustionGivesZero) {
    const uint32_t block = static_cast<uint32_t>(call_plain("mivora_alloc", {1}).r2);
    EXPECT_EQ(block % 16, 0u);
    EXPECT_GE(block, kHeapStart);
    // 0xA0000000 is the end of the heap window, as the heap tests use it too.
    EXPECT_LT(block, 0xA0000000u);
    // No heap in this window can hold 0x7FFFFFFF bytes, so the export answers 0 rather than a
    // block.
    EXPECT_EQ(call_plain("mivora_alloc", {0x7FFFFFFF}).r2, 0u);
    call_plain("mivora_free", {block});
    call_plain("mivora_free", {0});
}

// The three arguments are the addresses where major, minor and patch are written as u32 words. The
// "-beta" suffix of 1.2.3-beta writes nothing.
TEST_F(ModExports, VersionPathsAndDependencyStatus) {
    call_ext("mivora_get_mod_version", {0x80300000, 0x80300004, 0x80300008});
    EXPECT_EQ(mivora::read_u32(rdram, 0x80300000), 1u);
    EXPECT_EQ(mivora::read_u32(rdram, 0x80300004), 2u);
    EXPECT_EQ(mivora::read_u32(rdram, 0x80300008), 3u);
    // The path comes back as an absolute generic string, with forward slashes, held in console
    // RAM.
    EXPECT_EQ(get_string(static_cast<uint32_t>(call_ext("mivora_get_mod_file_path", {}).r2)),
              fs::absolute(dir / "run" / "mods" / "cfg").generic_string());
    EXPECT_EQ(get_string(static_cast<uint32_t>(call_plain("mivora_get_mod_folder_path", {}).r2)),
              fs::absolute(dir / "run" / "mods").generic_string());
    // An id the manifest does not declare answers 1. The declared but unopened "other" answers 2.
    EXPECT_EQ(call_ext("mivora_is_dependency_met", {put_string("unknown")}).r2, 1u);
    EXPECT_EQ(call_ext("mivora_is_dependency_met", {put_string("other")}).r2, 2u);
}

TEST_F(ModExports, ChangeSaveFileSwitchesToTheModsFolderAndRefusesEscapingNames) {
    // The name is placed in a folder named after the calling mod, under the profile save
    // directory, with ".bin" appended: "slot2" becomes saves/cfg/slot2.bin.
    call_ext("mivora_change_save_file", {put_string("slot2")});
    EXPECT_EQ(tessaline::get_save_file_path(), dir / "saves" / "cfg" / "slot2.bin");
    EXPECT_EQ(get_string(static_cast<uint32_t>(call_plain("mivora_get_save_file_path", {}).r2)),
              fs::absolute(dir / "saves" / "cfg" / "slot2.bin").generic_string());
    ::testing::internal::CaptureStdout();
    // A name that climbs out of the folder, and an empty name, are refused and leave the earlier
    // path in place. Their printed messages are captured.
    call_ext("mivora_change_save_file", {put_string("../../outside")});
    call_ext("mivora_change_save_file", {put_string("")});
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(tessaline::get_save_file_path(), dir / "saves" / "cfg" / "slot2.bin");
}

TEST_F(ModExports, ProfilePathsDecideTheModFolders) {
    EXPECT_EQ(get_mods_directory(), dir / "run" / "mods");
    EXPECT_EQ(profile_save_directory(), dir / "saves");
    // initialize_mods creates the mod_config folder under the profile run folder.
    initialize_mods();
    EXPECT_TRUE(fs::is_directory(dir / "run" / "mod_config"));
}

TEST_F(ModExports, ScanModsReportsADamagedPackageAndStillReadsTheEnabledList) {
    // A .zvk that is not a zip archive must be reported without stopping the scan.
    write_file(dir / "run" / "mods" / "damaged.zvk", "not a zip");
    // cfg is in mod_order but not in enabled_mods. The two checks at the end rely on this split.
    write_file(dir / "run" / "mods.json", R"({"enabled_mods":[],"mod_order":["cfg"]})");
    ::testing::internal::CaptureStdout();
    scan_mods();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The reason in parentheses is empty for this file, and the test matches the whole line.
    EXPECT_NE(out.find("Error opening mod " + (dir / "run" / "mods" / "damaged.zvk").string() +
                       ": Mod is an invalid zip file ()\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(is_mod_enabled("cfg")) << "listed in the saved order without being enabled";
    EXPECT_EQ(get_mod_order_index("cfg"), 0u);
}

} // namespace
