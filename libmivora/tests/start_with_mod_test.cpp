// The whole start path with the real mod loader: a synthetic cartridge stored as the game's ROM,
// one cross-compiled MIPS mod installed in the config folder's "mods" folder, the runtime
// started on a worker the way the front end does, and the game started from the renderer's
// first screen update. The game's entry function looks at what the loader left behind. The
// runtime is process-wide and native code gets patched: every case runs in its own process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mivora/game_registry.h"
#include "mivora/mods.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "runtime_harness.h"
#include "tessaline/runtime_state.h"
#include "ziparchive/zip.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runtime_harness::kEntryAddress;
using runtime_harness::kGameId;
using runtime_harness::start_requested;

constexpr uint32_t kModCode = 0x81000000;
constexpr uint32_t kHookLog = 0x80100000; // where the fixture mod's hooks append their tags

// What the entry function found, written on the Game Start Thread.
struct EntryRecord {
    std::mutex mutex;
    int entry_calls = 0;
    std::vector<uint8_t> code_at_mod_address;
    uint32_t mod_section_address = 0;
    int32_t replaced_result = 0;
    int32_t hooked_result = 0;
    std::vector<uint32_t> hook_log;
    bool have_exports = false;
    int32_t a_add_result = 0;
    int32_t a_calls_game_result = 0;
    uint32_t allocation = 0;
    std::vector<std::string> messages;
};
EntryRecord record;

mivora_func_t* mod_export(const std::string& mod_id, const std::string& name) {
    std::lock_guard lock(mivora::mods::mod_context_mutex);
    auto& context = *mivora::mods::mod_context;
    for (size_t i = 0; i < context.num_opened_mods(); i++) {
        if (context.get_mod_id(i) == mod_id) {
            mivora::mods::GenericFunction f{static_cast<mivora_func_t*>(nullptr)};
            if (context.get_opened_mod(i).get_export_function(name, f)) {
                return std::get<mivora_func_t*>(f);
            }
        }
    }
    return nullptr;
}

uint32_t mod_section_address(const std::string& mod_id) {
    std::lock_guard lock(mivora::mods::mod_context_mutex);
    auto& context = *mivora::mods::mod_context;
    for (size_t i = 0; i < context.num_opened_mods(); i++) {
        if (context.get_mod_id(i) == mod_id && !context.get_opened_mod(i).section_load_addresses.empty()) {
            return context.get_opened_mod(i).section_load_addresses[0];
        }
    }
    return 0;
}

void game_entry(uint8_t* rdram, mivora_context*) {
    EntryRecord seen;
    seen.code_at_mod_address.resize(16);
    mivora::copy_from_console(rdram, kModCode, seen.code_at_mod_address);
    seen.mod_section_address = mod_section_address("mod_a");

    quorix_test::Call call(rdram);
    call.args({3}).run(&game_add_one);
    seen.replaced_result = call.v0();
    mivora::write_u32(rdram, kHookLog, 0);
    call.args({41}).run(&game_hooked);
    seen.hooked_result = call.v0();
    const uint32_t count = mivora::read_u32(rdram, kHookLog);
    for (uint32_t i = 0; i < count && i < 8; i++) {
        seen.hook_log.push_back(mivora::read_u32(rdram, kHookLog + 4 + 4 * i));
    }

    mivora_func_t* a_add = mod_export("mod_a", "a_add");
    mivora_func_t* a_calls_game = mod_export("mod_a", "a_calls_game");
    mivora_func_t* a_alloc = mod_export("mod_a", "a_alloc");
    seen.have_exports = a_add && a_calls_game && a_alloc;
    if (seen.have_exports) {
        call.args({10, 20}).run(a_add);
        seen.a_add_result = call.v0();
        call.args({5}).run(a_calls_game);
        seen.a_calls_game_result = call.v0();
        call.args({1}).run(a_alloc);
        seen.allocation = call.v0u();
    }

    std::lock_guard lock(record.mutex);
    record.entry_calls++;
    record.code_at_mod_address = seen.code_at_mod_address;
    record.mod_section_address = seen.mod_section_address;
    record.replaced_result = seen.replaced_result;
    record.hooked_result = seen.hooked_result;
    record.hook_log = seen.hook_log;
    record.have_exports = seen.have_exports;
    record.a_add_result = seen.a_add_result;
    record.a_calls_game_result = seen.a_calls_game_result;
    record.allocation = seen.allocation;
}

void capture_message(const char* text) {
    std::lock_guard lock(record.mutex);
    record.messages.emplace_back(text ? text : "(null)");
}

// The fixture mod names one game section (ROM 0x1000, RAM 0x80000400, 0x100 bytes): it hooks
// game_hooked at +0x40, replaces game_add_one at +0x60 and calls game_scale at +0x80.
FuncEntry section_funcs[] = {
    {game_entry, 0x00, 0x40},
    {&game_hooked, 0x40, 12},
    {&game_add_one, 0x60, 12},
    {&game_scale, 0x80, 12},
};
SectionTableEntry sections[] = {{0x1000, kEntryAddress, 0x100, section_funcs, 4, nullptr, 0, 0}};
const int32_t no_overlays[] = {-1};

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

class StartWithMod : public runtime_harness::RuntimeHarness {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_config_dir("quorix-start-mod-XXXXXX"));

        // The MIPS the hooked function is translated again from: addiu v0, a0, 1 / jr ra / nop.
        for (uint32_t offset : {0x1040u, 0x1060u, 0x1080u}) {
            image.put_u32(offset, 0x24820001u).put_u32(offset + 4, 0x03E00008u).put_u32(offset + 8, 0);
        }

        mivora::overlays::register_overlays({sections, 1, 1}, {no_overlays, 1});
        mivora::register_game(fixture_game(game_entry, "quorix"));

        image.write(dir / "chosen.z64");
        std::u8string id = kGameId;
        ASSERT_EQ(mivora::select_rom(dir / "chosen.z64", id), mivora::kRomOk);

        configuration.project_version = {1, 0, 0, ""};
        use_quiet_renderer(capture_message);
    }

public:
    enum class Package { Folder, Zip };

protected:
    // Mod A as a user installs it in the "mods" folder: unpacked into a folder or as a zip
    // package, and enabled or not in "mods.json".
    void install_mod_a(Package kind, bool enabled, const std::string& minimum_version = "0.0.0") {
        const std::string manifest = R"({"game_id":"quorix","id":"mod_a","display_name":"Mod A","version":"1.0.0",)"
                                     R"("authors":[],"minimum_mivora_version":")" + minimum_version + R"("})";
        const fs::path fixture = fs::path(MIVORA_MOD_FIXTURE_DIR) / "mod_a";
        const std::vector<uint8_t> binary = read_file(fixture / "mod_binary.bin");
        const std::vector<uint8_t> syms = read_file(fixture / "mod_syms.bin");
        ASSERT_FALSE(binary.empty());
        ASSERT_FALSE(syms.empty());
        if (kind == Package::Folder) {
            const fs::path package = dir / "mods" / "mod_a";
            write_file(package / "mod.json", manifest);
            write_file(package / "mod_binary.bin", std::string(binary.begin(), binary.end()));
            write_file(package / "mod_syms.bin", std::string(syms.begin(), syms.end()));
        } else {
            fs::create_directories(dir / "mods");
            std::string error;
            auto writer = quorix::zip::Writer::create_file(dir / "mods" / "mod_a.zvk", error);
            ASSERT_TRUE(writer) << error;
            ASSERT_TRUE(writer->add("mod.json", manifest, error)) << error;
            ASSERT_TRUE(writer->add("mod_binary.bin", std::string(binary.begin(), binary.end()), error)) << error;
            ASSERT_TRUE(writer->add("mod_syms.bin", std::string(syms.begin(), syms.end()), error)) << error;
            ASSERT_TRUE(writer->finish(error)) << error;
        }
        write_file(dir / "mods.json", enabled ? R"({"enabled_mods":["mod_a"],"mod_order":["mod_a"]})"
                                              : R"({"enabled_mods":[],"mod_order":["mod_a"]})");
    }

    // Runs the real start path to the end of the entry function, then quits and expects
    // mivora::start to return once everything is joined.
    void run_game() {
        start_requested = true;
        start_worker();
        const bool entered = eventually([] {
            std::lock_guard lock(record.mutex);
            return record.entry_calls > 0;
        });
        ASSERT_NO_FATAL_FAILURE(quit_and_join());
        std::lock_guard lock(record.mutex);
        ASSERT_TRUE(entered) << "the game's entry function never ran";
        EXPECT_EQ(record.entry_calls, 1);
        for (const std::string& message : record.messages) {
            ADD_FAILURE() << "unexpected message: " << message;
        }
    }

    static bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 15s) {
        return runtime_harness::eventually(cond, timeout);
    }
};

void PrintTo(StartWithMod::Package package, std::ostream* os) {
    *os << (package == StartWithMod::Package::Folder ? "folder" : "zip");
}

class StartWithEnabledMod : public StartWithMod, public ::testing::WithParamInterface<StartWithMod::Package> {};

TEST_P(StartWithEnabledMod, TheModIsInPlaceBeforeTheEntryFunctionRuns) {
    ASSERT_NO_FATAL_FAILURE(install_mod_a(GetParam(), true));
    ASSERT_NO_FATAL_FAILURE(run_game());

    std::lock_guard lock(record.mutex);
    // The mod's code sits at the start of the mod area, byte for byte as packed.
    EXPECT_EQ(record.mod_section_address, kModCode);
    const std::vector<uint8_t> binary = read_file(fs::path(MIVORA_MOD_FIXTURE_DIR) / "mod_a" / "mod_binary.bin");
    ASSERT_GE(binary.size(), 16u);
    EXPECT_EQ(record.code_at_mod_address, std::vector<uint8_t>(binary.begin(), binary.begin() + 16));
    // The replacement took over the game function, and the hooks run around the hooked one.
    EXPECT_EQ(record.replaced_result, 300);
    EXPECT_EQ(record.hooked_result, 42);
    EXPECT_EQ(record.hook_log, (std::vector<uint32_t>{0xA1, 0xA2}));
    // Its exports run: relocated data, a direct call into the game, and the runtime's heap,
    // which starts above the mod.
    ASSERT_TRUE(record.have_exports);
    EXPECT_EQ(record.a_add_result, 10 + 20 + 6);
    EXPECT_EQ(record.a_calls_game_result, 11);
    EXPECT_GE(record.allocation, kModCode + binary.size());
    EXPECT_EQ(record.allocation % 16, 0u);
}

INSTANTIATE_TEST_SUITE_P(Packages, StartWithEnabledMod,
                         ::testing::Values(StartWithMod::Package::Folder, StartWithMod::Package::Zip),
                         [](const auto& info) { return info.param == StartWithMod::Package::Folder ? "Folder" : "Zip"; });

TEST_F(StartWithMod, ADisabledModLeavesTheGameAlone) {
    ASSERT_NO_FATAL_FAILURE(install_mod_a(Package::Folder, false));
    ASSERT_NO_FATAL_FAILURE(run_game());

    std::lock_guard lock(record.mutex);
    EXPECT_EQ(record.mod_section_address, 0u) << "the disabled mod was not placed";
    EXPECT_EQ(record.replaced_result, 4);
    EXPECT_EQ(record.hooked_result, 42);
    EXPECT_TRUE(record.hook_log.empty());
}

TEST_F(StartWithMod, AModThatFailsToLoadStopsTheGameAndTheRuntimeWaits) {
    ASSERT_NO_FATAL_FAILURE(install_mod_a(Package::Folder, true, "99.0.0"));
    start_requested = true;
    start_worker();
    const bool reported = eventually([] {
        std::lock_guard lock(record.mutex);
        return !record.messages.empty();
    });
    // Back to waiting for a start request, with nothing of the game run.
    const bool idle = eventually([] { return tessaline::game_status().load() == tessaline::kGameIdle; });
    std::this_thread::sleep_for(100ms);
    ASSERT_NO_FATAL_FAILURE(quit_and_join());

    std::lock_guard lock(record.mutex);
    ASSERT_TRUE(reported);
    EXPECT_TRUE(idle);
    EXPECT_EQ(record.messages,
              (std::vector<std::string>{"Error loading mods:\n\nMod A: Mod requires a newer version of this project (99.0.0)\n"}));
    EXPECT_EQ(record.entry_calls, 0);
}

} // namespace
