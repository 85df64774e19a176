// Every way the running runtime ends ends through the one fatal path: the reason as a message,
// then the exit hooks (which put pending saves on disk), then status 1. Each case runs the real
// runtime in a child process that the failure ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "mivora/game_registry.h"
#include "mivora/overlays.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "runtime_harness.h"
#include "tessaline/error_handling.h"
#include "tessaline/scheduling.h"

extern "C" {
mivora_func_t osEepromWrite_mivora, osPiStartDma_mivora;
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorix_test::Call;
using runtime_harness::kEntryAddress;
using runtime_harness::kGameId;
using runtime_harness::start_requested;

constexpr uint32_t kSaveBlock = 0x80300000;
constexpr uint8_t kPendingByte = 0x5A;

// The game's last act before the failure: one EEPROM write, left to the saving thread.
void write_pending_save(uint8_t* rdram) {
    for (uint32_t i = 0; i < 8; i++) {
        mivora::write_u8(rdram, kSaveBlock + i, kPendingByte);
    }
    Call(rdram).args({0, 2, kSaveBlock}).run(osEepromWrite_mivora);
}

void entry_with_nothing_left_to_run(uint8_t* rdram, mivora_context*) {
    write_pending_save(rdram);
    // The entry thread gives the console away with no console thread ready to take it.
    tessaline::run_next_thread(rdram);
}

void entry_writing_to_the_cartridge(uint8_t* rdram, mivora_context*) {
    write_pending_save(rdram);
    Call(rdram).args({0, 0, 1, 0x1000}).stack_word(16, 0x80100000).stack_word(20, 16).stack_word(24, 0).run(osPiStartDma_mivora);
}

void quiet_entry(uint8_t*, mivora_context*) {}

// A renderer that could not start: its setup result names the reason.
class FailedRenderer : public runtime_harness::QuietRenderer {
public:
    FailedRenderer() { setup_result = 1; }
    bool valid() override { return false; }
};
std::unique_ptr<tessaline::renderer::RendererContext> failed_renderer(uint8_t*, SDL_Window*, bool) {
    return std::make_unique<FailedRenderer>();
}
std::unique_ptr<tessaline::renderer::RendererContext> no_renderer(uint8_t*, SDL_Window*, bool) { return nullptr; }

FuncEntry section_funcs[] = {{quiet_entry, 0, 0x40}};
SectionTableEntry sections[] = {{0x1000, kEntryAddress, 0x19BB0, section_funcs, 1, nullptr, 0, 0}};
const int32_t no_overlays[] = {-1};

class FatalPaths : public runtime_harness::RuntimeHarness {
protected:
    void SetUp() override {
        // A death test's child runs the set-up again: it takes the parent's folder from the
        // environment so both look at the same files.
        if (const char* inherited = std::getenv("QUORIX_FATAL_TEST_DIR")) {
            dir = inherited;
            mivora::register_config_path(dir);
        } else {
            ASSERT_NO_FATAL_FAILURE(make_config_dir("quorix-fatal-XXXXXX"));
            setenv("QUORIX_FATAL_TEST_DIR", dir.c_str(), 1);
            hands_down_dir = true;
        }
        mivora::overlays::register_overlays({sections, 1, 1}, {no_overlays, 1});
    }
    // The folder is this case's only: the next case in the same process makes its own (this one's
    // is removed), so the parent that handed it down takes it back from the environment.
    void TearDown() override {
        if (hands_down_dir) unsetenv("QUORIX_FATAL_TEST_DIR");
        RuntimeHarness::TearDown();
    }
    bool hands_down_dir = false;

    // Runs the runtime with this entry function and renderer until the process ends; a test
    // hook leaves a mark that the exit hooks ran.
    [[noreturn]] void run_until_the_end(mivora_func_t* entry, decltype(&failed_renderer) renderer) {
        mivora::register_game(fixture_game(entry, ""));
        image.write(dir / "chosen.z64", quorix_test::ByteOrder::BigEndian);
        std::u8string id = kGameId;
        if (mivora::select_rom(dir / "chosen.z64", id) != mivora::kRomOk) {
            std::_Exit(90);
        }
        const fs::path mark = dir / "hooks-ran";
        tessaline::error_handling::add_exit_hook([mark] { std::ofstream(mark) << "yes"; });
        use_quiet_renderer(nullptr);
        configuration.renderer_callbacks.create_render_context = renderer;
        start_requested = true;
        start_worker();
        std::this_thread::sleep_for(30s);
        std::_Exit(91);
    }

    std::vector<uint8_t> save_file() const {
        std::ifstream in(dir / "saves" / "quorix.xbqa.us.bin", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
};

struct FatalCase {
    const char* name;
    mivora_func_t* entry;
    decltype(&failed_renderer) renderer;
    const char* message;  // a regular expression over the child's stderr
    bool game_ran;        // a save was pending when the failure came
};
const FatalCase kFatalCases[] = {
    {"NoConsoleThreadLeftToRun", entry_with_nothing_left_to_run, runtime_harness::make_renderer,
     "Uncaught exception on its console thread \"[^\"]+\": No threads left to run!", true},
    {"ACartridgeDmaWrite", entry_writing_to_the_cartridge, runtime_harness::make_renderer,
     "Uncaught exception on its console thread \"[^\"]+\": ROM DMA write unimplemented", true},
    {"TheRendererFailingToStart", quiet_entry, failed_renderer,
     "Uncaught exception on its [a-z ]*thread \"[^\"]+\": Failed to initialize the renderer", false},
    {"ARendererCallbackThatReturnsNoContext", quiet_entry, no_renderer, "returned no renderer context", false},
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class EveryEnd : public FatalPaths, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(EveryEnd, RunsTheExitHooksSoPendingSavesReachTheDisk) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FatalCase& c = GetParam();
    EXPECT_EXIT(run_until_the_end(c.entry, c.renderer), ::testing::ExitedWithCode(1), c.message);
    EXPECT_TRUE(fs::exists(dir / "hooks-ran")) << "the exit hooks did not run";
    if (c.game_ran) {
        const std::vector<uint8_t> save = save_file();
        ASSERT_EQ(save.size(), 512u) << "the pending save did not reach the disk";
        EXPECT_EQ(save[2 * 8], kPendingByte);
    }
}

INSTANTIATE_TEST_SUITE_P(FatalPaths, EveryEnd, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

} // namespace
