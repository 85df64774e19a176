// The runtime's start, game start and quit, run for real on a synthetic cartridge. The runtime
// is process-wide: every case runs in its own process (one CTest entry each).
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mivora/game_registry.h"
#include "mivora/overlays.h"
#include "mivora/patches.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "quorix_test/cartridge.h"
#include "rom_reads.h"
#include "runtime_harness.h"
#include "tessaline/runtime_state.h"
#include "tessaline/scheduling.h"
#include "tessaline/ultra.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runtime_harness::kEntryAddress;
using runtime_harness::kGameId;
using runtime_harness::start_requested;

constexpr uint32_t kBootStack = 0x803FFFF0;

// What the game's entry function saw, written on the Game Start Thread.
struct EntryRecord {
    std::mutex mutex;
    int entry_calls = 0;
    int init_calls = 0;
    std::string thread;
    uint32_t boot_words[4] = {};
    bool code_matches_rom = false;
    std::vector<uint8_t> patch_bytes;
    uint64_t sp = 0;
    uint8_t fr_mode = 0xFF;
    bool entry_found_by_lookup = false;
    std::vector<std::string> messages;
};
EntryRecord record;
quorix_test::CartridgeImage* cartridge = nullptr;

std::string current_thread_name() {
    char name[32] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

void on_init(uint8_t* rdram, mivora_context* ctx) {
    std::lock_guard lock(record.mutex);
    record.init_calls++;
    ctx->r29 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(kBootStack)));
}

// A console thread the game may start (when a case asks for it): it works in console RAM until
// the program quits and then finishes its work (a frame's, say) before it reaches its next
// wait, as game code on a loaded machine does.
constexpr uint32_t kWorkerRecord = 0x80200000, kWorkerStackTop = 0x80300000, kWorkerWords = 0x80210000;
constexpr uint32_t kWorkerOffset = 0x100;
std::atomic<bool> worker_wanted{false};
std::atomic<bool> worker_running{false};
std::atomic<bool> worker_finished{false};

void worker(uint8_t* rdram, mivora_context*) {
    uint32_t n = 0;
    const auto work = [&] {
        const uint32_t at = kWorkerWords + 4 * (n % 1024);
        mivora::write_u32(rdram, at, mivora::read_u32(rdram, at) + ++n);
    };
    worker_running = true;
    while (!tessaline::is_exited()) work();
    const auto end_of_work = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < end_of_work) work();
    worker_finished = true;
    yield_self(rdram);
}

void game_entry(uint8_t* rdram, mivora_context* ctx) {
    if (worker_wanted) {
        osCreateThread(rdram, static_cast<int32_t>(kWorkerRecord), 5, static_cast<int32_t>(kEntryAddress + kWorkerOffset), 0,
                       static_cast<int32_t>(kWorkerStackTop), 10);
        osStartThread(rdram, static_cast<int32_t>(kWorkerRecord));
    }
    std::lock_guard lock(record.mutex);
    record.entry_calls++;
    record.thread = current_thread_name();
    const uint32_t addresses[] = {0x80000300, 0x80000308, 0x8000030C, 0x80000318};
    for (int i = 0; i < 4; i++) {
        record.boot_words[i] = mivora::read_u32(rdram, addresses[i]);
    }
    std::vector<uint8_t> code(0x100000);
    mivora::copy_from_console(rdram, kEntryAddress, code);
    record.code_matches_rom = std::equal(code.begin(), code.end(), cartridge->bytes().begin() + 0x1000);
    record.patch_bytes.resize(4);
    mivora::copy_from_console(rdram, 0x80801000, record.patch_bytes);
    record.sp = ctx->r29;
    record.fr_mode = ctx->fr_mode;
    record.entry_found_by_lookup = get_function(static_cast<int32_t>(kEntryAddress)) == game_entry;
}

void capture_message(const char* text) {
    std::lock_guard lock(record.mutex);
    record.messages.emplace_back(text ? text : "(null)");
}

FuncEntry section_funcs[] = {{game_entry, 0, 0x40}, {worker, kWorkerOffset, 0x40}};
SectionTableEntry sections[] = {{0x1000, kEntryAddress, 0x19BB0, section_funcs, 2, nullptr, 0, 0}};
const int32_t no_overlays[] = {-1};

class Runtime : public runtime_harness::RuntimeHarness {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_config_dir("quorix-runtime-XXXXXX"));
        image.fill_pattern(0x40, image.bytes().size() - 0x40, 11);
        cartridge = &image;

        mivora::overlays::register_overlays({sections, 1, 1}, {no_overlays, 1});
        static const char patch[] = {0x0A, 0x0B, 0x0C, 0x0D};
        mivora::overlays::register_patches(patch, sizeof(patch), nullptr, 0);

        mivora::GameEntry entry = fixture_game(game_entry, "");
        entry.on_init_hook = on_init;
        mivora::register_game(entry);

        use_quiet_renderer(capture_message);
    }

    void store_rom() {
        image.write(dir / "chosen.z64", quorix_test::ByteOrder::ByteSwapped);
        std::u8string id = kGameId;
        ASSERT_EQ(mivora::select_rom(dir / "chosen.z64", id), mivora::kRomOk);
    }

    static bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 10s) {
        return runtime_harness::eventually(cond, timeout);
    }
    static int entry_calls() {
        std::lock_guard lock(record.mutex);
        return record.entry_calls;
    }
};

TEST_F(Runtime, TheFirstScreenUpdateStartsTheGameOnTheGameStartThread) {
    store_rom();
    start_requested = true;
    start_worker();
    ASSERT_TRUE(eventually([] { return entry_calls() > 0; })) << "the game's entry function never ran";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(tessaline::game_status().load(), tessaline::kGameStartRequested);
    quit_and_join();

    std::lock_guard lock(record.mutex);
    EXPECT_EQ(record.entry_calls, 1);
    EXPECT_EQ(record.init_calls, 1);
    EXPECT_EQ(record.thread, std::string("Game Start Thread").substr(0, 15));
    EXPECT_EQ(record.boot_words[0], 1u);
    EXPECT_EQ(record.boot_words[1], 0xB0000000u);
    EXPECT_EQ(record.boot_words[2], 0u);
    EXPECT_EQ(record.boot_words[3], 0x800000u);
    EXPECT_TRUE(record.code_matches_rom) << "the MiB at 0x80000400 is ROM 0x1000-0x100FFF";
    EXPECT_EQ(record.patch_bytes, (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(record.sp, 0xFFFFFFFF803FFFF0ull) << "the entry gets the boot context the init hook prepared";
    EXPECT_EQ(record.fr_mode, 0);
    EXPECT_TRUE(record.entry_found_by_lookup);
    EXPECT_TRUE(mivora::is_rom_loaded());
    EXPECT_TRUE(fs::is_directory(dir / "saves")) << "saving started with the game";
}

TEST_F(Runtime, QuitBeforeTheGameStartsEndsEverything) {
    store_rom();
    start_worker();
    std::this_thread::sleep_for(200ms);
    quit_and_join();
    EXPECT_EQ(tessaline::game_status().load(), tessaline::kGameQuit);
    EXPECT_EQ(entry_calls(), 0);
    std::lock_guard lock(record.mutex);
    EXPECT_EQ(record.init_calls, 0);
    EXPECT_FALSE(mivora::is_rom_loaded()) << "nothing of the game was loaded";
}

// A console thread still inside game code when the program quits goes on touching console RAM
// until its next wait: the end waits for it before the RAM goes, so its work completes (released
// under it, the thread's next access faults and ends the process).
TEST_F(Runtime, QuitKeepsConsoleRamUntilAThreadInGameCodeHasEnded) {
    store_rom();
    worker_wanted = true;
    start_requested = true;
    start_worker();
    ASSERT_TRUE(eventually([] { return worker_running.load(); })) << "the game's console thread never ran";
    quit_and_join();
    EXPECT_TRUE(worker_finished.load()) << "the console thread's work after the quit was cut short";
}

TEST_F(Runtime, AMissingStoredRomLeavesTheRuntimeWaiting) {
    start_worker();
    mivora::start_game(kGameId);
    ASSERT_TRUE(eventually([] { return tessaline::game_status().load() == tessaline::kGameIdle; }));
    {
        std::lock_guard lock(record.mutex);
        ASSERT_FALSE(record.messages.empty());
        EXPECT_EQ(record.messages.back(), "Error opening stored ROM! Please restart this program.");
    }
    // The ROM appears later; the next request starts the game.
    store_rom();
    mivora::start_game(kGameId);
    EXPECT_TRUE(eventually([] { return entry_calls() == 1; }));
    quit_and_join();
}

TEST_F(Runtime, TheLastOfTwoEarlyRequestsIsTheOneStarted) {
    store_rom();
    mivora::start_game(u8"not.registered");
    mivora::start_game(kGameId);
    start_worker();
    ASSERT_TRUE(eventually([] { return entry_calls() > 0; }));
    std::this_thread::sleep_for(100ms);
    quit_and_join();
    EXPECT_EQ(entry_calls(), 1);
}

TEST_F(Runtime, AGameThatModsMayNameLoadsTheMods) {
    // Registering tells the mod loader the game's mod id; without that, loading mods for it
    // fails and the entry never runs.
    mivora::GameEntry entry = *mivora::find_game(kGameId);
    entry.game_id = u8"quorix.with.mods";
    entry.mod_game_id = "quorix";
    mivora::register_game(entry);
    image.write(dir / "chosen.z64");
    std::u8string id = entry.game_id;
    ASSERT_EQ(mivora::select_rom(dir / "chosen.z64", id), mivora::kRomOk);

    start_worker();
    mivora::start_game(entry.game_id);
    EXPECT_TRUE(eventually([] { return entry_calls() == 1; }));
    quit_and_join();
    std::lock_guard lock(record.mutex);
    for (const std::string& message : record.messages) {
        ADD_FAILURE() << "unexpected message: " << message;
    }
}

using rom_reads::reads;
using rom_reads::recording_reader;

// The front end's start: the chosen ROM checked and its image kept for the runtime.
void choose_and_keep(const fs::path& file) {
    mivora::CheckedRom checked;
    std::u8string id = kGameId;
    ASSERT_EQ(mivora::select_rom(file, id, &checked), mivora::kRomOk);
    mivora::keep_checked_rom(std::move(checked));
}

// From the choice of the file to the game's entry the file is read once: the start-up check and
// the game start's load take the checked image, and the entry finds the game's code from it.
TEST_F(Runtime, FromTheChoiceToTheGamesEntryTheRomIsReadOnce) {
    mivora::set_rom_file_reader(recording_reader);
    image.write(dir / "chosen.z64", quorix_test::ByteOrder::ByteSwapped);
    ASSERT_NO_FATAL_FAILURE(choose_and_keep(dir / "chosen.z64"));
    start_requested = true;
    start_worker();
    ASSERT_TRUE(eventually([] { return entry_calls() > 0; })) << "the game's entry function never ran";
    quit_and_join();
    EXPECT_EQ(reads(), std::vector<fs::path>{dir / "chosen.z64"});
    std::lock_guard lock(record.mutex);
    EXPECT_TRUE(record.code_matches_rom) << "the MiB at 0x80000400 is ROM 0x1000-0x100FFF";
    EXPECT_TRUE(record.messages.empty()) << record.messages.front();
}

// A stored copy replaced between the check and the game start is refused: the player is told why,
// the game's entry never runs on it, and the file stays.
TEST_F(Runtime, AStoredCopyReplacedBeforeTheGameStartsIsRefused) {
    image.write(dir / "chosen.z64");
    ASSERT_NO_FATAL_FAILURE(choose_and_keep(dir / "chosen.z64"));
    quorix_test::CartridgeImage other;
    other.fill_pattern(0x40, other.bytes().size() - 0x40, 12);
    ASSERT_TRUE(mivora::write_file(dir / "quorix.xbqa.us.z64", other.bytes()));
    start_requested = true;
    start_worker();
    ASSERT_TRUE(eventually([] {
        std::lock_guard lock(record.mutex);
        return !record.messages.empty();
    }));
    ASSERT_TRUE(eventually([] { return tessaline::game_status().load() == tessaline::kGameIdle; }));
    quit_and_join();
    EXPECT_EQ(entry_calls(), 0);
    EXPECT_FALSE(mivora::is_rom_loaded());
    EXPECT_TRUE(fs::exists(dir / "quorix.xbqa.us.z64"));
    std::lock_guard lock(record.mutex);
    EXPECT_EQ(record.messages.back(), "The game was not started. The stored copy of the ROM (" +
                                          (dir / "quorix.xbqa.us.z64").string() +
                                          ") was replaced or changed after the ROM was checked, so it was not used: "
                                          "another copy of the program may have stored a different file there. Choose "
                                          "the ROM again.");
}

TEST_F(Runtime, TheStartUpCheckRemovesADamagedStoredRom) {
    store_rom();
    fs::resize_file(dir / "quorix.xbqa.us.z64", 0x2000);
    start_worker();
    std::u8string id = kGameId;
    ASSERT_TRUE(eventually([this] { return !fs::exists(dir / "quorix.xbqa.us.z64"); }));
    quit_and_join();
    EXPECT_FALSE(mivora::is_rom_valid(id));
}

} // namespace
