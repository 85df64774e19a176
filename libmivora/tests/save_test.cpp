// Saves through the EEPROM calls and the saving thread. The saving thread is process-wide:
// every case runs in its own process (one CTest entry each).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "mivora/game_registry.h"
#include "mivora/runtime.h"
#include "mivora/save.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "tessaline/error_handling.h"
#include "tessaline/runtime_state.h"

extern "C" {
mivora_func_t osEepromProbe_mivora, osEepromWrite_mivora, osEepromRead_mivora, osEepromLongWrite_mivora,
    osEepromLongRead_mivora, osEPiStartDma_mivora;
}

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;
using quorix_test::Call;
using quorix_test::ConsoleRam;

constexpr uint32_t kBlock = 0x80300000;
constexpr uint32_t kSaveSize = 512;

std::vector<uint8_t> contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Sees every time a file is swapped into place in a folder (the save protocol's last step) and
// when.
class ReplacementWatcher {
public:
    ReplacementWatcher(const fs::path& folder, std::string name) : name_(std::move(name)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
        thread_ = std::thread([this] { run(); });
    }
    ~ReplacementWatcher() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::vector<clock_type::time_point> replacements() {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    void run() {
        alignas(inotify_event) char buffer[4096];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) {
                continue;
            }
            const ssize_t n = read(fd_, buffer, sizeof(buffer));
            const auto now = clock_type::now();
            for (ssize_t off = 0; off < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + off);
                if ((e->mask & IN_MOVED_TO) && e->len > 0 && name_ == e->name) {
                    std::lock_guard lock(mutex_);
                    times_.push_back(now);
                }
                off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
    std::string name_;
    int fd_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<clock_type::time_point> times_;
    std::thread thread_;
};

class Saving : public ::testing::Test {
protected:
    void SetUp() override {
        // A death test's child re-runs the set-up: it takes the parent's folder from the
        // environment so both look at the same save file.
        if (const char* inherited = std::getenv("QUORIX_SAVE_TEST_DIR")) {
            dir = inherited;
        } else {
            std::string templ = (fs::temp_directory_path() / "quorix-save-XXXXXX").string();
            ASSERT_NE(mkdtemp(templ.data()), nullptr);
            dir = templ;
            setenv("QUORIX_SAVE_TEST_DIR", templ.c_str(), 1);
        }
        saves = dir / "saves";
        save_file = saves / "quorix.xbqa.us.bin";
        mivora::register_config_path(dir);
        mivora::GameEntry entry;
        entry.game_id = u8"quorix.xbqa.us";
        entry.save_type = mivora::SaveType::Eep4k;
        mivora::register_game(entry);
        {
            auto lock = mivora::lock_current_game();
            mivora::current_game() = entry.game_id;
        }
        mivora::set_save_type(mivora::SaveType::Eep4k);
    }
    void TearDown() override {
        tessaline::set_exited();
        tessaline::join_saving_thread();
        fs::remove_all(dir);
    }

    void start_saving() {
        tessaline::init_saving(ram);
        watcher = std::make_unique<ReplacementWatcher>(saves, save_file.filename().string());
    }

    // One 8-byte block write from console RAM, as the game makes it.
    void eeprom_write(uint32_t block, uint8_t fill) {
        ram.set_bytes(kBlock, std::vector<uint8_t>(8, fill));
        Call(ram).args({0x80300100, block, kBlock}).run(osEepromWrite_mivora);
    }
    std::vector<uint8_t> eeprom_contents() {
        Call(ram).args({0x80300100, 0, 0x80310000, kSaveSize}).run(osEepromLongRead_mivora);
        return ram.bytes(0x80310000, kSaveSize);
    }

    ConsoleRam ram;
    fs::path dir;
    fs::path saves;
    fs::path save_file;
    std::unique_ptr<ReplacementWatcher> watcher;
};

TEST_F(Saving, OneWriteReachesTheFileOnceAfterTheQuietWindow) {
    start_saving();
    const auto written = clock_type::now();
    eeprom_write(3, 0x42);
    std::this_thread::sleep_for(400ms);
    const auto times = watcher->replacements();
    ASSERT_EQ(times.size(), 1u);
    const auto delay = times[0] - written;
    EXPECT_GE(delay, 9ms);
    EXPECT_LT(delay, 300ms);
    const std::vector<uint8_t> file = contents(save_file);
    ASSERT_EQ(file.size(), kSaveSize);
    EXPECT_EQ(file[3 * 8], 0x42);
    EXPECT_EQ(file[3 * 8 + 7], 0x42);
    EXPECT_EQ(file[2 * 8], 0);
    EXPECT_FALSE(fs::exists(saves / "quorix.xbqa.us.bin.temp"));
}

TEST_F(Saving, AnUnbrokenBurstIsWrittenAtTheHundredAndTwentyNinthWrite) {
    start_saving();
    struct Case {
        int writes;
        size_t file_writes;
    } cases[] = {{1, 1}, {128, 1}, {129, 1}, {130, 2}, {200, 2}};
    for (const Case& c : cases) {
        // A burst that the scheduler interrupts for longer than the quiet window would be two
        // bursts; such an attempt is repeated.
        for (int attempt = 0; attempt < 5; attempt++) {
            const size_t before = watcher->replacements().size();
            const auto start = clock_type::now();
            for (int i = 0; i < c.writes; i++) {
                eeprom_write(static_cast<uint32_t>(i % 64), static_cast<uint8_t>(i));
            }
            const auto last_write = clock_type::now();
            std::this_thread::sleep_for(400ms);
            if (last_write - start > 4ms) {
                continue;
            }
            const auto times = watcher->replacements();
            // The burst is shorter than the quiet window, so a second file write can only come
            // from the countdown; after the 129th write the rest waits for the quiet window.
            ASSERT_EQ(times.size() - before, c.file_writes) << c.writes << " writes";
            if (c.writes != 129) {
                EXPECT_GE(times.back() - last_write, 9ms) << c.writes << " writes";
            }
            break;
        }
    }
}

TEST_F(Saving, TheSecondWriteKeepsTheFirstAsBackup) {
    start_saving();
    eeprom_write(0, 0x11);
    std::this_thread::sleep_for(200ms);
    eeprom_write(0, 0x22);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(watcher->replacements().size(), 2u);
    EXPECT_EQ(contents(save_file)[0], 0x22);
    EXPECT_EQ(contents(saves / "quorix.xbqa.us.bin.bak")[0], 0x11);
    EXPECT_FALSE(fs::exists(saves / "quorix.xbqa.us.bin.temp"));
}

TEST_F(Saving, WithoutFileOrBackupTheSaveIsEmpty) {
    start_saving();
    EXPECT_EQ(eeprom_contents(), std::vector<uint8_t>(kSaveSize, 0));
    Call probe(ram);
    probe.run(osEepromProbe_mivora);
    EXPECT_EQ(probe.v0(), 1);
}

TEST_F(Saving, AShortFileFillsTheStartOfTheSave) {
    fs::create_directories(saves);
    std::vector<uint8_t> short_save(100, 0x7E);
    std::ofstream(save_file, std::ios::binary).write(reinterpret_cast<const char*>(short_save.data()), 100);
    start_saving();
    const std::vector<uint8_t> save = eeprom_contents();
    EXPECT_EQ(std::vector<uint8_t>(save.begin(), save.begin() + 100), short_save);
    EXPECT_EQ(std::vector<uint8_t>(save.begin() + 100, save.end()), std::vector<uint8_t>(kSaveSize - 100, 0));
}

TEST_F(Saving, AnEmptiedFileFallsBackToTheKeptCopy) {
    fs::create_directories(saves);
    std::ofstream(save_file, std::ios::trunc).close();
    std::ofstream(saves / "quorix.xbqa.us.bin.bak", std::ios::binary) << std::string(kSaveSize, '\x33');
    start_saving();
    EXPECT_EQ(eeprom_contents(), std::vector<uint8_t>(kSaveSize, 0x33));
}

TEST_F(Saving, WritesBeforeQuitReachTheFile) {
    start_saving();
    eeprom_write(5, 0x55);
    tessaline::set_exited();
    tessaline::join_saving_thread();
    ASSERT_EQ(contents(save_file).size(), kSaveSize);
    EXPECT_EQ(contents(save_file)[5 * 8], 0x55);
}

TEST_F(Saving, SwitchingFilesWritesPendingChangesToTheOldFileFirst) {
    start_saving();
    eeprom_write(1, 0x99);
    tessaline::change_save_file(u8"profile", u8"other");
    EXPECT_EQ(tessaline::get_save_file_path(), saves / "profile" / "other.bin");
    ASSERT_EQ(contents(save_file).size(), kSaveSize);
    EXPECT_EQ(contents(save_file)[8], 0x99);
    EXPECT_EQ(eeprom_contents(), std::vector<uint8_t>(kSaveSize, 0)) << "the new file is empty";
    eeprom_write(2, 0x77);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(contents(saves / "profile" / "other.bin")[16], 0x77);
    EXPECT_EQ(contents(save_file)[16], 0) << "the old file keeps its contents";
}

TEST_F(Saving, AFatalExitStillWritesPendingChanges) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start_saving();
    EXPECT_EXIT(
        {
            eeprom_write(7, 0x70);
            tessaline::error_handling::message_box("fatal for the test");
            tessaline::error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
        },
        ::testing::ExitedWithCode(1), "fatal for the test");
    ASSERT_EQ(contents(save_file).size(), kSaveSize);
    EXPECT_EQ(contents(save_file)[7 * 8], 0x70);
}

TEST_F(Saving, RequestsPastTheEndOfTheSaveAreCutShort) {
    start_saving();
    ram.set_bytes(kBlock, std::vector<uint8_t>(16, 0x61));
    Call(ram).args({0x80300100, 63, kBlock, 16}).run(osEepromLongWrite_mivora);
    EXPECT_EQ(eeprom_contents()[kSaveSize - 1], 0x61);
    ram.set_words(0x80320000, {0xDDDDDDDD, 0xDDDDDDDD});
    Call(ram).args({0x80300100, 200, 0x80320000}).run(osEepromRead_mivora);
    EXPECT_EQ(ram.word(0x80320000), 0xDDDDDDDDu);
}

TEST_F(Saving, SaveRamTransfersGoThroughTheSaveBuffer) {
    mivora::set_save_type(mivora::SaveType::Sram);
    start_saving();
    // A handle on the save-RAM domain and one I/O message, as the SDK lays them out.
    ram.set_words(0x80330000, {0, 0, 0, 0x08000000});
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6};
    ram.set_bytes(0x80340001, data);
    ram.set_words(0x80330100, {0, 0, 0x80340001, 0x100, 6});
    Call(ram).args({0x80330000, 0x80330100, 1}).run(osEPiStartDma_mivora);
    ram.set_words(0x80330100, {0, 0, 0x80350000, 0x100, 6});
    Call(ram).args({0x80330000, 0x80330100, 0}).run(osEPiStartDma_mivora);
    EXPECT_EQ(ram.bytes(0x80350000, 6), data);
    std::this_thread::sleep_for(200ms);
    const std::vector<uint8_t> file = contents(save_file);
    ASSERT_EQ(file.size(), 32768u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 0x100, file.begin() + 0x106), data);
}

TEST_F(Saving, EepromCallsNeedAnEepromSaveType) {
    mivora::set_save_type(mivora::SaveType::Sram);
    EXPECT_EXIT(eeprom_write(0, 1), ::testing::ExitedWithCode(1), "Attempted to use EEPROM saving with other save type");
    Call probe(ram);
    probe.run(osEepromProbe_mivora);
    EXPECT_EQ(probe.v0(), 0);
}

} // namespace
