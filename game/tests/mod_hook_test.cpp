// A mod hooks a function of the game's own code on the real start path: the game's generated
// section table is registered, a synthetic cartridge holds that function's MIPS code where the
// section puts it, a cross-compiled mod with an entry and a return hook on it is installed in
// the config folder's "mods" folder, and the runtime starts the game. The loader measures the
// function's extent in the cartridge's code, as it does at run time (the table gives only the
// room up to the next registered function), translates it again with the hooks, and sends the
// native function to the new code. The entry then calls the function as the game would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "mivora/game_registry.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "quorix/generated.h"
#include "quorix_game/functions.h"
#include "quorix_test/call.h"
#include "quorix_test/own_process.h"
#include "runtime_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runtime_harness::kGameId;
using runtime_harness::start_requested;

// The hooked function: the game's six-word record clear, in the game's second code section.
constexpr uint32_t kHooked = quorix::game::function_address::func_80046A90;
constexpr uint32_t kSectionRom = 0x1ABB0, kSectionRam = 0x80019FB0;
constexpr uint32_t kHookedRom = kSectionRom + (kHooked - kSectionRam);
constexpr uint32_t kRecord = 0x80100100, kHookLog = 0x80100000;

// What the entry function saw, written on the Game Start Thread.
struct Seen {
    std::mutex mutex;
    int entry_calls = 0;
    std::vector<uint32_t> record;
    std::vector<uint32_t> hook_log;
    std::vector<std::string> messages;
};
Seen seen;

// The game's entry: fills the record, calls the game function natively as the game's code
// does, and reads the record and the hooks' log.
void game_entry(uint8_t* rdram, mivora_context*) {
    for (uint32_t i = 0; i < 7; i++) mivora::write_u32(rdram, kRecord + 4 * i, 0x11111111u * (i + 1));
    mivora::write_u32(rdram, kHookLog, 0);
    quorix_test::Call(rdram).args({kRecord}).run(func_80046A90);
    std::vector<uint32_t> record, log;
    for (uint32_t i = 0; i < 7; i++) record.push_back(mivora::read_u32(rdram, kRecord + 4 * i));
    for (uint32_t i = 0; i < mivora::read_u32(rdram, kHookLog) && i < 16; i++) {
        log.push_back(mivora::read_u32(rdram, kHookLog + 4 + 4 * i));
    }
    std::lock_guard lock(seen.mutex);
    seen.entry_calls++;
    seen.record = record;
    seen.hook_log = log;
}

void capture_message(const char* text) {
    std::lock_guard lock(seen.mutex);
    seen.messages.emplace_back(text ? text : "(null)");
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ModHookOnAGameFunction : public runtime_harness::RuntimeHarness {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_config_dir("quorix-mod-hook-XXXXXX"));
        // The function's MIPS code: five stores, the return, the sixth store in its delay slot.
        const uint32_t code[] = {0xAC800000, 0xAC800004, 0xAC800008, 0xAC80000C, 0xAC800010, 0x03E00008, 0xAC800014};
        for (uint32_t i = 0; i < std::size(code); i++) image.put_u32(kHookedRom + 4 * i, code[i]);
    }

    void install_mod() {
        const fs::path fixture = fs::path(QUORIX_HOOK_MOD_FIXTURE_DIR);
        const fs::path package = dir / "mods" / "record_hooks";
        fs::create_directories(package);
        std::ofstream(package / "mod.json")
            << R"({"game_id":"quorix","id":"record_hooks","display_name":"Record hooks","version":"1.0.0","authors":[],"minimum_mivora_version":"0.0.0"})";
        std::ofstream(package / "mod_binary.bin", std::ios::binary) << read_file(fixture / "mod_binary.bin");
        std::ofstream(package / "mod_syms.bin", std::ios::binary) << read_file(fixture / "mod_syms.bin");
        std::ofstream(dir / "mods.json") << R"({"enabled_mods":["record_hooks"],"mod_order":["record_hooks"]})";
    }

    // The real start path up to the end of the entry function, then quit.
    void run_game() {
        mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
        mivora::register_game(fixture_game(game_entry, "quorix"));
        image.write(dir / "game.z64");
        std::u8string id = kGameId;
        ASSERT_EQ(mivora::select_rom(dir / "game.z64", id), mivora::kRomOk);
        configuration.project_version = {1, 0, 0, ""};
        use_quiet_renderer(capture_message);
        start_requested = true;
        start_worker();
        const bool entered = runtime_harness::eventually(
            [] {
                std::lock_guard lock(seen.mutex);
                return seen.entry_calls > 0;
            },
            15s);
        ASSERT_NO_FATAL_FAILURE(quit_and_join());
        std::lock_guard lock(seen.mutex);
        for (const std::string& message : seen.messages) ADD_FAILURE() << "unexpected message: " << message;
        ASSERT_TRUE(entered) << "the game's entry function never ran";
    }
};

TEST_F(ModHookOnAGameFunction, TheHooksRunBeforeAndAfterTheFunctionsBody) {
    quorix_test::run_in_own_process([&] {
        install_mod();
        ASSERT_NO_FATAL_FAILURE(run_game());
        std::lock_guard lock(seen.mutex);
        // The body ran (from the cartridge's code): six words cleared, the seventh kept.
        EXPECT_EQ(seen.record, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0x77777777}));
        // The entry hook saw the record before the body, the return hook after it.
        EXPECT_EQ(seen.hook_log, (std::vector<uint32_t>{0xE0, 0x11111111, 0xE1, 0}));
    });
}

// Without the mod the native function runs as built, and nothing is logged.
TEST_F(ModHookOnAGameFunction, WithoutTheModTheNativeFunctionRunsAlone) {
    quorix_test::run_in_own_process([&] {
        ASSERT_NO_FATAL_FAILURE(run_game());
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.record, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0x77777777}));
        EXPECT_TRUE(seen.hook_log.empty());
    });
}

} // namespace
