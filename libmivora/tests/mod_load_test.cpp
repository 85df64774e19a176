// Loading two cross-compiled MIPS mods end to end: placement, data relocation, imports, events,
// hooks on a game function translated again from its MIPS code, a replacement that patches the
// native game function, and the failures a load reports. Each test runs in its own process
// (native code is patched).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>

#include <sys/resource.h>
#include <unistd.h>

#include "mivora/mod_code.h"
#include "mivora/mods.h"
#include "mivora/overlays.h"
#include "mivora/patches.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "n64mivora/live_generator.h"
#include "quorix_test/address_space_cap.h"
#include "quorix_test/call.h"
#include "quorix_test/scratch_folders.h"
#include "runtime_harness.h"
#include "ziparchive/zip.h"

namespace {

using namespace mivora::mods;
namespace fs = std::filesystem;

constexpr uint32_t kLog = 0x80100000;
constexpr uint32_t kEventOut = 0x80100100;

// The fixture game section: ROM 0x1000, RAM 0x80000400, with the native stand-ins from the
// runtime harness at +0x40, +0x60 and +0x80.
FuncEntry game_funcs[] = {
    {&game_hooked, 0x40, 12},
    {&game_add_one, 0x60, 12},
    {&game_scale, 0x80, 12},
};
SectionTableEntry game_sections[] = {{0x1000, 0x80000400, 0x100, game_funcs, 3, nullptr, 0, 3}};
const int32_t no_overlays[] = {-1};

// Words big-endian as the ROM stores them.
void put_words(std::vector<uint8_t>& rom, size_t offset, std::initializer_list<uint32_t> words) {
    for (uint32_t word : words) {
        rom[offset++] = static_cast<uint8_t>(word >> 24);
        rom[offset++] = static_cast<uint8_t>(word >> 16);
        rom[offset++] = static_cast<uint8_t>(word >> 8);
        rom[offset++] = static_cast<uint8_t>(word);
    }
}

// addiu v0, a0, 1 / jr ra / nop
void put_add_one(std::vector<uint8_t>& rom, size_t offset) { put_words(rom, offset, {0x24820001u, 0x03E00008u, 0x00000000u}); }

// The fixture cartridge: the three functions at their places, zeros elsewhere.
std::vector<uint8_t> fixture_rom() {
    std::vector<uint8_t> rom(0x2000, 0);
    put_add_one(rom, 0x1040);
    put_add_one(rom, 0x1060);
    put_add_one(rom, 0x1080);
    return rom;
}

void write_file(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

std::string manifest(const std::string& id, const std::string& display, const std::string& extra = "") {
    return R"({"game_id":"quorix","id":")" + id + R"(","display_name":")" + display +
           R"(","version":"1.0.0","authors":[],"minimum_mivora_version":"0.0.0")" + (extra.empty() ? "" : "," + extra) + "}";
}

class ModLoad : public ::testing::Test {
protected:
    void SetUp() override {
        rdram = mivora::reserve_console_ram();
        ASSERT_NE(rdram, nullptr);
        mivora::overlays::register_overlays({game_sections, 1, 8}, {no_overlays, 1});
        mivora::overlays::init_overlays();
        mivora::set_rom_contents(fixture_rom());
        static const char* const base_events[] = {"base0", "base1", "base2", nullptr};
        mivora::overlays::register_base_events(base_events);
        mivora::register_heap_exports();
        register_config_exports();
        register_hook_exports();
        N64Mivora::live_mivorailer_init();
        override_project_version({1, 0, 0, ""});

        dir = quorix_test::ScratchFolder("mod_load_");
        add_package("mod_a", manifest("mod_a", "Mod A"));
        add_package("mod_b", manifest("mod_b", "Mod B", R"("dependencies":["mod_a:1.0.0"])"));
        write_file(dir / "mods.json", R"({"enabled_mods":["mod_a","mod_b"],"mod_order":["mod_a","mod_b"]})");
        std::lock_guard lock(mod_context_mutex);
        mod_context->register_game("quorix");
        mod_context->set_mods_config_path(dir / "mods.json");
        mod_context->set_mod_config_directory(dir / "mod_config");
    }

    void TearDown() override {
        std::lock_guard lock(mod_context_mutex);
        mod_context->unload_mods();
        mivora::release_console_ram(rdram);
    }

    void add_package(const std::string& folder, const std::string& json, const std::string& code_from = "") {
        const std::string code = code_from.empty() ? folder : code_from;
        fs::create_directories(dir / "mods" / folder);
        write_file(dir / "mods" / folder / "mod.json", json);
        fs::copy_file(fs::path(MIVORA_MOD_FIXTURE_DIR) / code / "mod_binary.bin", dir / "mods" / folder / "mod_binary.bin");
        fs::copy_file(fs::path(MIVORA_MOD_FIXTURE_DIR) / code / "mod_syms.bin", dir / "mods" / folder / "mod_syms.bin");
    }

    std::vector<ModLoadErrorDetails> scan_and_load(uint32_t& used) {
        ::testing::internal::CaptureStdout();
        std::vector<ModLoadErrorDetails> errors;
        {
            std::lock_guard lock(mod_context_mutex);
            EXPECT_TRUE(mod_context->scan_mod_folder(dir / "mods").empty());
        }
        mod_context->load_mods_config();
        {
            std::lock_guard lock(mod_context_mutex);
            errors = mod_context->load_mods(ModLoadGame{"quorix", false, {}}, rdram, 0x81000000, used);
        }
        loader_output = ::testing::internal::GetCapturedStdout();
        return errors;
    }

    ModHandle& mod(const std::string& id) {
        for (size_t i = 0; i < mod_context->num_opened_mods(); i++) {
            if (mod_context->get_mod_id(i) == id) {
                return mod_context->get_opened_mod(i);
            }
        }
        throw std::runtime_error("no mod " + id);
    }

    mivora_func_t* function(const std::string& id, const std::string& name) {
        ModHandle& m = mod(id);
        GenericFunction f{static_cast<mivora_func_t*>(nullptr)};
        EXPECT_TRUE(m.get_export_function(name, f)) << name;
        return std::get<mivora_func_t*>(f);
    }

    uint8_t* rdram = nullptr;
    fs::path dir;
    std::string loader_output;
};

TEST_F(ModLoad, TwoModsArePlacedRelocatedLinkedAndRun) {
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    ASSERT_TRUE(errors.empty()) << describe_load_errors(errors) << loader_output;
    EXPECT_NE(loader_output.find("Loading mod mod_a\n"), std::string::npos);

    // Placement: the first placed mod starts at 0x81000000, the second right after its used
    // size (section end raised to 16, plus 1024 bytes of gap).
    ModHandle& a = mod("mod_a");
    ModHandle& b = mod("mod_b");
    ASSERT_FALSE(a.section_load_addresses.empty());
    ASSERT_FALSE(b.section_load_addresses.empty());
    ModHandle& first = a.section_load_addresses[0] < b.section_load_addresses[0] ? a : b;
    ModHandle& second = &first == &a ? b : a;
    EXPECT_EQ(first.section_load_addresses[0], 0x81000000u);
    auto used_by = [](const ModHandle& m) {
        uint32_t address = m.section_load_addresses[0];
        for (const auto& section : m.translation_context->sections) {
            address = ((address + section.size + section.bss_size + 15) & ~15u) + 1024;
        }
        return address - m.section_load_addresses[0];
    };
    EXPECT_EQ(second.section_load_addresses[0], 0x81000000u + used_by(first));
    EXPECT_EQ(used, used_by(first) + used_by(second));

    quorix_test::Call call(rdram);
    // Data words that point into their own section moved with it.
    call.args({}).run(function("mod_b", "b_deref"));
    EXPECT_EQ(call.v0(), 3);
    call.args({10, 20}).run(function("mod_a", "a_add"));
    EXPECT_EQ(call.v0(), 36);
    // An import from another mod, and a direct call into the game.
    call.args({4}).run(function("mod_b", "b_sum"));
    EXPECT_EQ(call.v0(), 4 + 3 + 6);
    call.args({5}).run(function("mod_a", "a_calls_game"));
    EXPECT_EQ(call.v0(), 11);
    // The runtime's heap export, bound through the base exports.
    mivora::init_heap(rdram, 0x81000000 + used);
    call.args({1}).run(function("mod_a", "a_alloc"));
    EXPECT_EQ(call.v0u() % 16, 0u);
    EXPECT_GE(call.v0u(), 0x81000000u + used);
    // Mod functions are reachable through the function lookup too.
    EXPECT_EQ(get_function(static_cast<int32_t>(a.section_load_addresses[0])), std::get<mivora_func_t*>(a.code_handle->get_function_handle(0)));
}

TEST_F(ModLoad, EventsGetTheirIndicesAndReachCallbacks) {
    uint32_t used = 0;
    ASSERT_TRUE(scan_and_load(used).empty()) << loader_output;
    // Three base events, then mod A's one event.
    EXPECT_EQ(num_event_entries(), 4u);
    EXPECT_EQ(mod("mod_a").code_handle->get_base_event_index(), 3u);
    quorix_test::Call call(rdram);
    call.args({77}).run(function("mod_a", "a_raise"));
    EXPECT_EQ(mivora::read_s32(rdram, kEventOut), 77);
    EXPECT_EXIT(mivora_trigger_event(rdram, &call.ctx, 4), ::testing::ExitedWithCode(1), "event index out of bounds");
}

TEST_F(ModLoad, HooksRunAroundTheHookedGameFunctionInLoadOrder) {
    uint32_t used = 0;
    ASSERT_TRUE(scan_and_load(used).empty()) << loader_output;
    mivora::write_u32(rdram, kLog, 0);
    quorix_test::Call call(rdram);
    call.args({41}).run(&game_hooked); // the native function now runs its hook-carrying translation
    EXPECT_EQ(call.v0(), 42);
    ASSERT_EQ(mivora::read_u32(rdram, kLog), 4u);
    EXPECT_EQ(mivora::read_u32(rdram, kLog + 4), 0xA1u);
    EXPECT_EQ(mivora::read_u32(rdram, kLog + 8), 0xB1u);
    EXPECT_EQ(mivora::read_u32(rdram, kLog + 12), 0xB2u) << "return hooks run in reverse order";
    EXPECT_EQ(mivora::read_u32(rdram, kLog + 16), 0xA2u);
}

TEST_F(ModLoad, AReplacementPatchesTheNativeFunctionAndUnloadingRestoresIt) {
    const auto replaced_before = read_function_start(&game_add_one);
    const auto hooked_before = read_function_start(&game_hooked);
    uint32_t used = 0;
    ASSERT_TRUE(scan_and_load(used).empty()) << loader_output;
    quorix_test::Call call(rdram);
    call.args({3}).run(&game_add_one);
    EXPECT_EQ(call.v0(), 300);
    {
        std::lock_guard lock(mod_context_mutex);
        mod_context->unload_mods();
    }
    EXPECT_EQ(read_function_start(&game_add_one), replaced_before);
    EXPECT_EQ(read_function_start(&game_hooked), hooked_before);
    call.args({3}).run(&game_add_one);
    EXPECT_EQ(call.v0(), 4);
}

// The functions the game reaches only through its data have no entry in the game's function
// table: the start places them where the cartridge names them, before any mod loads. A mod's hooks
// and its replacement reach such a placed function as they reach a listed one.
FuncEntry only_scale_listed[] = {{&game_scale, 0x80, 12}};
SectionTableEntry sections_with_placed_functions[] = {{0x1000, 0x80000400, 0x100, only_scale_listed, 1, nullptr, 0, 3}};

TEST_F(ModLoad, HooksAndReplacementsReachFunctionsPlacedAtTheStart) {
    mivora::overlays::register_overlays({sections_with_placed_functions, 1, 8}, {no_overlays, 1});
    mivora::overlays::init_overlays();
    mivora::overlays::place_function(0x80000440, &game_hooked);
    mivora::overlays::place_function(0x80000460, &game_add_one);
    const auto replaced_before = read_function_start(&game_add_one);
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    ASSERT_TRUE(errors.empty()) << describe_load_errors(errors) << loader_output;
    mivora::write_u32(rdram, kLog, 0);
    quorix_test::Call call(rdram);
    call.args({41}).run(&game_hooked);
    EXPECT_EQ(call.v0(), 42);
    ASSERT_EQ(mivora::read_u32(rdram, kLog), 4u) << "the hooks of the placed function did not run";
    EXPECT_EQ(mivora::read_u32(rdram, kLog + 4), 0xA1u);
    EXPECT_EQ(mivora::read_u32(rdram, kLog + 16), 0xA2u);
    call.args({3}).run(&game_add_one);
    EXPECT_EQ(call.v0(), 300) << "the replacement of the placed function did not patch it";
    {
        std::lock_guard lock(mod_context_mutex);
        mod_context->unload_mods();
    }
    EXPECT_EQ(read_function_start(&game_add_one), replaced_before);
    call.args({3}).run(&game_add_one);
    EXPECT_EQ(call.v0(), 4);
}

TEST_F(ModLoad, ASecondModReplacingTheSameFunctionConflicts) {
    add_package("mod_c", manifest("mod_c", "Mod C"), "mod_a");
    write_file(dir / "mods.json", R"({"enabled_mods":["mod_a","mod_c"],"mod_order":["mod_a","mod_c"]})");
    const auto before = read_function_start(&game_add_one);
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    ASSERT_EQ(errors.size(), 1u);
    const std::string loser = errors[0].mod_id;
    const std::string winner = loser == "mod_a" ? "mod_c" : "mod_a";
    EXPECT_EQ(errors[0].error, ModLoadError::FailedToLoadCode);
    EXPECT_EQ(errors[0].error_param, "Conflicts with other mod:" + winner);
    EXPECT_EQ(read_function_start(&game_add_one), before) << "a failed load restores every patch";
    EXPECT_FALSE(mod_context->mods_loaded());
}

TEST_F(ModLoad, AProtectedFunctionIsRefusedAndTheRuntimeReportNamesTheMod) {
    protect_game_function(0x80000460);
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "mod_a");
    EXPECT_EQ(describe_load_errors(errors),
              "Error loading mods:\n\nMod A: Failed to load mod code (Attempted to replace a function that's been patched "
              "by the base mivora:Replacement targets a protected game function. Use Quorix's public events.)\n");
}

TEST_F(ModLoad, AMissingDependencyFailsTheLoad) {
    write_file(dir / "mods.json", R"({"enabled_mods":["mod_b"],"mod_order":["mod_a","mod_b"]})");
    fs::remove_all(dir / "mods" / "mod_a");
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error, ModLoadError::MissingDependency);
    EXPECT_EQ(errors[0].error_param, "mod_a");
}

TEST_F(ModLoad, HooksWithoutACodeSourceAreUnavailable) {
    mivora::set_rom_contents({});
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].error_param, "Function hooks are currently unavailable in this project");
}

TEST_F(ModLoad, ABrokenSymbolFileFailsToParse) {
    write_file(dir / "mods" / "mod_b" / "mod_syms.bin", "N64MSYMS\x01");
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "mod_b");
    EXPECT_EQ(errors[0].error_param, "Failed to parse mod symbol file");
}

TEST_F(ModLoad, AnImportFromAnUnloadedOptionalDependencyStopsOnlyWhenCalled) {
    fs::remove_all(dir / "mods" / "mod_b");
    add_package("mod_b", manifest("mod_b", "Mod B", R"("optional_dependencies":["mod_a"])"));
    write_file(dir / "mods.json", R"({"enabled_mods":["mod_b"],"mod_order":["mod_a","mod_b"]})");
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    ASSERT_TRUE(errors.empty()) << describe_load_errors(errors);
    quorix_test::Call call(rdram);
    call.args({}).run(function("mod_b", "b_deref"));
    EXPECT_EQ(call.v0(), 3) << "the mod loads and runs";
    EXPECT_EXIT(call.args({1}).run(function("mod_b", "b_sum")), ::testing::ExitedWithCode(1),
                "Fatal error in mod \"Mod B\": Called function \"a_add\" in unmet optional dependency \"mod_a\"");
}

TEST_F(ModLoad, AHookOnAProtectedGameFunctionFailsWithItsText) {
    const auto before = read_function_start(&game_add_one);
    protect_game_function(0x80000440);
    uint32_t used = 0;
    auto errors = scan_and_load(used);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "");
    EXPECT_EQ(errors[0].error, ModLoadError::FailedToLoadCode);
    EXPECT_EQ(errors[0].error_param, "Hook targets a protected game function. Use Quorix's public events.");
    EXPECT_EQ(read_function_start(&game_add_one), before) << "the replacement made before the failure is undone";
}

TEST_F(ModLoad, AHookOnAFunctionWithoutMipsCodeCannotBeHooked) {
    const auto before = read_function_start(&game_add_one);
    game_funcs[0].rom_size = 0;
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    game_funcs[0].rom_size = 12;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error_param, "Function is not hookable:section: 0x1000 func: 0x80000440");
    EXPECT_EQ(read_function_start(&game_add_one), before) << "the replacement made before the failure is undone";
}

// While functions of its section are missing, the table gives a game function only the room up
// to the next registered one; the hook translates just the function, which the translator's
// analysis finds in the ROM (after it here, a jump no translation of it could follow:
// j 0x80300000, where no function is known).
TEST_F(ModLoad, AHookedFunctionIsMeasuredFromTheRomWithinItsRoom) {
    std::vector<uint8_t> rom = fixture_rom();
    put_words(rom, 0x104C, {0x080C0000u, 0x00000000u});
    mivora::set_rom_contents(std::move(rom));
    game_funcs[0].rom_size = 0x20;
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    game_funcs[0].rom_size = 12;
    ASSERT_TRUE(errors.empty()) << describe_load_errors(errors) << loader_output;
    mivora::write_u32(rdram, kLog, 0);
    quorix_test::Call call(rdram);
    call.args({41}).run(&game_hooked);
    EXPECT_EQ(call.v0(), 42);
    EXPECT_EQ(mivora::read_u32(rdram, kLog), 4u) << "both mods' entry and return hooks ran";
}

// A function whose code does not end within its room cannot be told apart from its neighbours,
// so it cannot be hooked.
TEST_F(ModLoad, AHookOnAFunctionThatDoesNotEndWithinItsRoomCannotBeHooked) {
    std::vector<uint8_t> rom = fixture_rom();
    put_words(rom, 0x1040, {0x24820001u, 0x24420001u, 0x24420001u, 0x24420001u, 0x24420001u, 0x24420001u, 0x24420001u, 0x24420001u});
    mivora::set_rom_contents(std::move(rom));
    game_funcs[0].rom_size = 0x20;
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    game_funcs[0].rom_size = 12;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error_param, "Function is not hookable:section: 0x1000 func: 0x80000440");
}

// Replaces the folder package of mod A by "<name>.offline.zvk" with its native library beside.
void make_offline_mod_a(const fs::path& mods, const std::string& name) {
    fs::remove_all(mods / "mod_a");
    auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::string error;
    auto writer = quorix::zip::Writer::create_file(mods / (name + ".offline.zvk"), error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->add("mod.json", manifest("mod_a", "Mod A"), error));
    ASSERT_TRUE(writer->add("mod_binary.bin", read(fs::path(MIVORA_MOD_FIXTURE_DIR) / "mod_a" / "mod_binary.bin"), error));
    ASSERT_TRUE(writer->add("mod_syms.bin", read(fs::path(MIVORA_MOD_FIXTURE_DIR) / "mod_a" / "mod_syms.bin"), error));
    ASSERT_TRUE(writer->finish(error)) << error;
    fs::copy_file(fs::path(MIVORA_OFFLINE_FIXTURE_DIR) / (name + ".offline.so"), mods / (name + ".offline.so"));
}

TEST_F(ModLoad, AnOfflineModRunsItsNativeLibrary) {
    make_offline_mod_a(dir / "mods", "mod_a_v1");
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    ASSERT_TRUE(errors.empty()) << describe_load_errors(errors) << loader_output;
    quorix_test::Call call(rdram);
    call.args({10, 20}).run(function("mod_a", "a_add"));
    EXPECT_EQ(call.v0(), 1036) << "the native library's function ran";
    call.args({4}).run(function("mod_b", "b_sum"));
    EXPECT_EQ(call.v0(), 4 + 3 + 6 + 1000) << "a translated mod imports the native export";
    call.args({5}).run(function("mod_a", "a_calls_game"));
    EXPECT_EQ(call.v0(), 11) << "direct game calls are bound";
    call.args({3}).run(&game_add_one);
    EXPECT_EQ(call.v0(), 300);
    call.args({9}).run(function("mod_a", "a_raise"));
    EXPECT_EQ(mivora::read_s32(rdram, kEventOut), 9) << "the library's events reach mod B";
    mivora::write_u32(rdram, kLog, 0);
    call.args({1}).run(&game_hooked);
    EXPECT_EQ(call.v0(), 2);
    EXPECT_EQ(mivora::read_u32(rdram, kLog), 4u);
}

TEST_F(ModLoad, AnOfflineLibraryOfAnotherApiVersionIsRefused) {
    make_offline_mod_a(dir / "mods", "mod_a_v2");
    uint32_t used = 0;
    const auto errors = scan_and_load(used);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error_param, "Mod DLL has an unsupported API version:mod_a_v2.offline.so:2");
}

TEST_F(ModLoad, LoadingTwiceIsRefusedWithAnError) {
    uint32_t used = 0;
    ASSERT_TRUE(scan_and_load(used).empty()) << loader_output;
    const auto before = read_function_start(&game_add_one);
    std::lock_guard lock(mod_context_mutex);
    ::testing::internal::CaptureStdout();
    const auto again = mod_context->load_mods(ModLoadGame{"quorix", false, {}}, rdram, 0x81000000, used);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Mods already loaded!\n");
    EXPECT_EQ(again.size(), 1u);
    EXPECT_EQ(read_function_start(&game_add_one), before) << "the first load's patches stay as they were";
}

} // namespace

namespace {

// A symbol file written field by field (little-endian words), for code images a hostile
// package could carry. Every section has no exports, imports or events.
struct SymsWriter {
    std::string bytes = std::string("N64MSYMS\x01\0\0\0", 12);
    SymsWriter& u32(uint32_t v) {
        for (int i = 0; i < 4; i++) bytes.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
    explicit SymsWriter(uint32_t sections) {
        u32(sections);
        for (int i = 0; i < 9; i++) u32(0);  // no other records, no strings
    }
    // flags: 3 is fixed address and globally loaded.
    SymsWriter& section(uint32_t flags, uint32_t rom, uint32_t ram, uint32_t size, uint32_t funcs, uint32_t relocs) {
        return u32(flags).u32(rom).u32(ram).u32(size).u32(0).u32(funcs).u32(relocs);
    }
};

struct HostileImage {
    const char* name;
    std::string syms;
    size_t image_size;
    uint32_t protect;  // a game function address to protect first (0: none)
    const char* expected;
};

std::vector<HostileImage> hostile_images() {
    std::vector<HostileImage> list;
    SymsWriter huge(1);
    huge.section(0, 0, 0x81000000, 0x10, 1000, 0);
    for (int f = 0; f < 1000; f++) huge.u32(0).u32(0xFFFFFFFCu);
    list.push_back({"a thousand functions of 4 GiB", huge.bytes, 16, 0, "Mod H: Failed to load mod code (Failed to parse mod symbol file)"});

    // Three hundred records of one whole 1 MiB image in 2.4 KiB of symbol file: copied out one by
    // one they held 300 MiB; together they ask for more than the image holds and are refused first.
    SymsWriter repeated(1);
    repeated.section(0, 0, 0x81000000, 1u << 20, 300, 0);
    for (int f = 0; f < 300; f++) repeated.u32(0).u32(1u << 20);
    list.push_back({"three hundred records of one 1 MiB image", repeated.bytes, 1u << 20, 0,
                    "Mod H: Failed to load mod code (Failed to parse mod symbol file)"});

    // A million functions of no words (8 MiB of records) beside a 16-byte image: nothing is
    // reserved for more functions than the image has words.
    SymsWriter countless(1);
    countless.section(0, 0, 0x81000000, 0x10, 1u << 20, 0);
    countless.bytes.append(size_t{8} << 20, '\0');
    list.push_back({"a million functions of no words", countless.bytes, 16, 0,
                    "Mod H: Failed to load mod code (Failed to parse mod symbol file)"});

    SymsWriter low(1);
    low.section(3, 0, 0x80000100, 0x10, 1, 0).u32(0).u32(8);
    list.push_back({"fixed-address section over the game's memory", low.bytes, 16, 0,
                    "Mod H: Failed to load mod code (Failed to parse mod symbol file:fixed-address section 0 at "
                    "0x80000100 lies outside the mod region)"});

    SymsWriter past(1);
    past.section(3, 0, 0x9FFFFFF0, 0x20, 1, 1).u32(0).u32(8);
    past.u32(0x10).u32(2).u32(0).u32(0x80000000u);  // a 32-bit word relocation at 0xA0000000
    list.push_back({"32-bit relocation at 0xA0000000", past.bytes, 32, 0,
                    "Mod H: Failed to load mod code (Failed to parse mod symbol file:fixed-address section 0 at "
                    "0x9FFFFFF0 lies outside the mod region)"});

    SymsWriter over(1);
    over.section(3, 0, 0x81800000, 0x20, 1, 0).u32(0x10).u32(8);
    list.push_back({"fixed-address function at a protected game function's address", over.bytes, 32, 0x81800010,
                    "Mod H: Failed to load mod code (Attempted to replace a function that's been patched by the base "
                    "mivora:Fixed-address section overlaps a protected game function. Use Quorix's public events.)"});
    return list;
}

TEST_F(ModLoad, HostileCodeImagesFailAsLoadErrors) {
    for (const HostileImage& c : hostile_images()) {
        SCOPED_TRACE(c.name);
        // Each case in a child of its own, so a crash fails only its case and state never carries over.
        EXPECT_EXIT(
            {
                if (c.protect != 0) protect_game_function(c.protect);
                add_package("hostile", manifest("hostile", "Mod H"), "mod_a");
                write_file(dir / "mods" / "hostile" / "mod_syms.bin", c.syms);
                write_file(dir / "mods" / "hostile" / "mod_binary.bin", std::string(c.image_size, '\0'));
                write_file(dir / "mods.json", R"({"enabled_mods":["hostile"],"mod_order":["hostile"]})");
                // Under a real allocation limit: a file is refused before what it declares is allocated.
                quorix_test::cap_address_space(64u << 20);
                uint32_t used = 0;
                const auto errors = scan_and_load(used);
                const std::string text = describe_load_errors(errors);
                std::fprintf(stderr, "%s", text.c_str());
                std::exit(errors.size() == 1 && !mod_context->mods_loaded() ? 0 : 2);
            },
            ::testing::ExitedWithCode(0), ::testing::HasSubstr(c.expected));
    }
}

// Real exhaustion, not a mock: the child's address space is capped a little above what it uses,
// so reading a mod's 30 MiB code image fails inside the loader.
TEST_F(ModLoad, RunningOutOfMemoryWhileLoadingIsALoadError) {
    SymsWriter syms(1);
    syms.section(0, 0, 0x81000000, 0x10, 1, 0).u32(0).u32(8);
    EXPECT_EXIT(
        {
            add_package("big", manifest("big", "Mod Big"), "mod_a");
            write_file(dir / "mods" / "big" / "mod_syms.bin", syms.bytes);
            write_file(dir / "mods" / "big" / "mod_binary.bin", std::string(30u << 20, '\0'));
            write_file(dir / "mods.json", R"({"enabled_mods":["big"],"mod_order":["big"]})");
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (12u << 20);
            rlimit limit;
            limit.rlim_cur = cap;
            limit.rlim_max = cap;
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
            uint32_t used = 0;
            const auto errors = scan_and_load(used);
            for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.error_param.c_str());
            std::exit(errors.size() == 1 && !mod_context->mods_loaded() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), ::testing::HasSubstr("Out of memory while loading mods"));
}

}  // namespace
