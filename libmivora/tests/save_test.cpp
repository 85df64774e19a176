// Saves through the EEPROM calls and the saving thread. The saving thread is process-wide:
// every case runs in its own process (one CTest entry each).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "atomicfile/atomic_file.h"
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

// A path that is no file (a folder in the save file's place) has no contents.
std::vector<uint8_t> contents(const fs::path& p) {
    if (!fs::is_regular_file(p)) return {};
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
            hands_down_dir = true;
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
    // The saving thread ends through the runtime's exit flag, as at quit; once it is joined the
    // flag is cleared, so that the next case's saving thread runs (rather than ending at once).
    // The folder is this case's: the parent that handed it down takes it back from the environment.
    void TearDown() override {
        tessaline::set_exited();
        tessaline::join_saving_thread();
        tessaline::clear_exited();
        if (hands_down_dir) unsetenv("QUORIX_SAVE_TEST_DIR");
        fs::remove_all(dir);
    }
    bool hands_down_dir = false;

    void start_saving() {
        tessaline::init_saving(ram);
        watcher = std::make_unique<ReplacementWatcher>(saves, save_file.filename().string());
    }

    // One 8-byte block write from console RAM, as the game makes it; what the call returned.
    uint32_t eeprom_write(uint32_t block, uint8_t fill) {
        ram.set_bytes(kBlock, std::vector<uint8_t>(8, fill));
        Call call(ram);
        call.args({0x80300100, block, kBlock}).run(osEepromWrite_mivora);
        return call.v0();
    }
    std::vector<uint8_t> eeprom_contents() {
        Call(ram).args({0x80300100, 0, 0x80310000, kSaveSize}).run(osEepromLongRead_mivora);
        return ram.bytes(0x80310000, kSaveSize);
    }
    // A folder (not empty) where the save file goes: every write fails until it is removed; the
    // saving thread writes the whole save again then.
    void block_save_file() {
        fs::remove(save_file);
        fs::create_directories(save_file / "inside");
    }
    ConsoleRam ram;
    fs::path dir;
    fs::path saves;
    fs::path save_file;
    std::unique_ptr<ReplacementWatcher> watcher;
};

// A write that returned is on disk: the game takes it as saved, and the player may end the
// program at once (the slot's data blocks and its check block are separate writes; a killed
// program that had kept the last one in memory would leave a slot that fails its check).
TEST_F(Saving, OneWriteIsOnDiskWhenTheCallReturns) {
    start_saving();
    EXPECT_EQ(eeprom_write(3, 0x42), 0u) << "the write reported a failure";
    const std::vector<uint8_t> file = contents(save_file);
    ASSERT_EQ(file.size(), kSaveSize);
    EXPECT_EQ(file[3 * 8], 0x42);
    EXPECT_EQ(file[3 * 8 + 7], 0x42);
    EXPECT_EQ(file[2 * 8], 0);
    EXPECT_TRUE(quorix::files::side_files_in(saves).empty());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(watcher->replacements().size(), 1u) << "the file is written once, by the call";
}

// Back-to-back writes, as a save of several blocks makes them: each is on disk when its call
// returns, one file write each.
TEST_F(Saving, EveryWriteOfABurstIsOnDiskWhenItsCallReturns) {
    start_saving();
    for (const int writes : {1, 8, 64}) {
        SCOPED_TRACE(std::to_string(writes) + " writes");
        const size_t before = watcher->replacements().size();
        for (int i = 0; i < writes; i++) {
            const auto fill = static_cast<uint8_t>(writes + i);
            ASSERT_EQ(eeprom_write(static_cast<uint32_t>(i % 64), fill), 0u) << "write " << i;
            const std::vector<uint8_t> file = contents(save_file);
            ASSERT_EQ(file.size(), kSaveSize) << "write " << i;
            ASSERT_EQ(file[(i % 64) * 8], fill) << "write " << i << " is not on disk";
        }
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(watcher->replacements().size() - before, static_cast<size_t>(writes));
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
    EXPECT_TRUE(quorix::files::side_files_in(saves).empty());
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

// ---- A writer process killed at any moment ----

// A save image whose every word holds its generation: a file that mixes two generations or was
// cut short shows at once.
std::optional<uint32_t> whole_generation(const std::vector<uint8_t>& bytes, size_t save_size) {
    if (bytes.size() != save_size) {
        return std::nullopt;
    }
    const uint32_t first = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const uint32_t word = (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) | (uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
        if (word != first) {
            return std::nullopt;
        }
    }
    return first;
}

void report(int fd, const std::string& line) {
    const std::string text = line + "\n";
    // One short write: lines from the two writer threads never interleave.
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        _exit(3);
    }
}

constexpr uint32_t kWriterData = 0x80300000;
constexpr uint32_t kWriterReadBack = 0x80380000;
constexpr uint32_t kSramHandle = 0x80330000;
constexpr uint32_t kSramMessage = 0x80330100;

// The game's way to move the whole save in either direction for each save type.
void transfer_whole_save(ConsoleRam& ram, mivora::SaveType type, uint32_t dram, bool write) {
    const uint32_t size = static_cast<uint32_t>(mivora::get_save_size(type));
    if (type == mivora::SaveType::Sram) {
        ram.set_words(kSramHandle, {0, 0, 0, 0x08000000});
        ram.set_words(kSramMessage, {0, 0, dram, 0, size});
        Call(ram).args({kSramHandle, kSramMessage, write ? 1u : 0u}).run(osEPiStartDma_mivora);
    } else {
        Call(ram).args({0x80300100, 0, dram, size}).run(write ? osEepromLongWrite_mivora : osEepromLongRead_mivora);
    }
}

// The writer process: starts saving (reporting the generation that start read), then writes
// one generation after another, in bursts and with quiet gaps, while a second thread reports
// every generation it sees whole in the save file ("ack"). Runs until it is killed.
[[noreturn]] void run_writer(int fd, mivora::SaveType type, const fs::path& save_file) {
    const size_t size = mivora::get_save_size(type);
    ConsoleRam ram;
    tessaline::init_saving(ram);
    transfer_whole_save(ram, type, kWriterReadBack, false);
    const std::optional<uint32_t> start = whole_generation(ram.bytes(kWriterReadBack, size), size);
    if (!start) {
        report(fd, "mixed");
        _exit(2);
    }
    report(fd, "start " + std::to_string(*start));
    std::thread acker([fd, size, save_file, seen = *start]() mutable {
        for (;;) {
            if (const std::optional<uint32_t> g = whole_generation(contents(save_file), size); g && *g > seen) {
                seen = *g;
                report(fd, "ack " + std::to_string(seen));
            }
            std::this_thread::sleep_for(500us);
        }
    });
    acker.detach();
    for (uint32_t g = *start + 1;; g++) {
        std::vector<uint8_t> image(size);
        for (size_t i = 0; i < size; i += 4) {
            image[i] = static_cast<uint8_t>(g >> 24);
            image[i + 1] = static_cast<uint8_t>(g >> 16);
            image[i + 2] = static_cast<uint8_t>(g >> 8);
            image[i + 3] = static_cast<uint8_t>(g);
        }
        ram.set_bytes(kWriterData, image);
        transfer_whole_save(ram, type, kWriterData, true);
        // Mostly bursts (flushed by the write countdown), now and then a quiet gap (flushed by
        // the quiet window), so kills land in both kinds of file write.
        std::this_thread::sleep_for(g % 8 == 0 ? 15ms : 200us);
    }
}

// Reads the writer's report lines until the deadline; false when the pipe ended.
class ReportReader {
public:
    explicit ReportReader(int fd) : fd_(fd) {}
    ~ReportReader() { close(fd_); }
    std::optional<std::string> line(clock_type::time_point deadline) {
        for (;;) {
            if (const size_t end = pending_.find('\n'); end != std::string::npos) {
                std::string out = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return out;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() < 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buffer[256];
            const ssize_t n = read(fd_, buffer, sizeof(buffer));
            if (n <= 0) {
                return std::nullopt;
            }
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

private:
    int fd_;
    std::string pending_;
};

TEST_F(Saving, AKilledWriterLeavesOneWholeGenerationThatTheNextStartReads) {
    struct Case {
        const char* name;
        mivora::SaveType type;
    } cases[] = {{"EEPROM", mivora::SaveType::Eep4k}, {"save RAM", mivora::SaveType::Sram}};
    std::mt19937 random(13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mivora::set_save_type(c.type);
        const size_t size = mivora::get_save_size(c.type);
        fs::remove_all(saves);
        uint32_t acknowledged = 0;
        uint32_t on_disk = 0;
        int kills_after_a_file_write = 0;
        for (int round = 0; round < 30; round++) {
            SCOPED_TRACE("kill " + std::to_string(round));
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            const pid_t writer = fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                close(fds[0]);
                run_writer(fds[1], c.type, save_file);
            }
            close(fds[1]);
            ReportReader reader(fds[0]);
            const std::optional<std::string> started = reader.line(clock_type::now() + 10s);
            ASSERT_TRUE(started.has_value()) << "the writer did not start";
            EXPECT_EQ(*started, "start " + std::to_string(on_disk)) << "the start reads the last save on disk";

            const auto deadline = clock_type::now() + std::chrono::milliseconds(std::uniform_int_distribution(5, 120)(random));
            while (const std::optional<std::string> line = reader.line(deadline)) {
                acknowledged = std::max<uint32_t>(acknowledged, static_cast<uint32_t>(std::stoul(line->substr(4))));
            }
            kill(writer, SIGKILL);
            int status = 0;
            ASSERT_EQ(waitpid(writer, &status, 0), writer);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own";
            // Acknowledgements sent before the kill are still in the pipe.
            while (const std::optional<std::string> line = reader.line(clock_type::now() + 50ms)) {
                acknowledged = std::max<uint32_t>(acknowledged, static_cast<uint32_t>(std::stoul(line->substr(4))));
            }

            // With nothing acknowledged the writer may still have written a file (under load the
            // acknowledgement can lose the race with the kill); what is on disk is read either way.
            if (acknowledged == 0 && !fs::exists(save_file)) {
                continue;
            }
            ASSERT_TRUE(fs::exists(save_file)) << "the save file went missing";
            const std::optional<uint32_t> generation = whole_generation(contents(save_file), size);
            ASSERT_TRUE(generation.has_value()) << "the save file is not one whole generation";
            EXPECT_GE(*generation, acknowledged) << "the save file is older than an acknowledged write";
            kills_after_a_file_write += *generation > on_disk;
            on_disk = *generation;
        }
        EXPECT_GT(kills_after_a_file_write, 10) << "the kills should fall after file writes, not only before";
    }
}

// A failed write is tried again by the saving thread alone: once the cause goes away, the
// change reaches the file without another write from the game.
TEST_F(Saving, AFailedWriteIsRetriedWithinASecond) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::function<void()> mend;
    } cases[] = {
        {"a folder where the save file goes", [&] { block_save_file(); }, [&] { fs::remove_all(save_file); }},
        {"a full disk",
         [&] {
             rlimit small = original;
             small.rlim_cur = 64;
             setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] { setrlimit(RLIMIT_FSIZE, &original); }},
    };
    start_saving();
    uint8_t fill = 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill++;
        c.fail();
        EXPECT_NE(eeprom_write(4, fill), 0u) << "a write that did not reach the file reported success";
        std::this_thread::sleep_for(150ms);
        EXPECT_NE(contents(save_file).size() == kSaveSize ? contents(save_file)[4 * 8] : 0, fill)
            << "the write should have failed";
        c.mend();
        const auto mended = clock_type::now();
        bool written = false;
        while (!written && clock_type::now() - mended < 2s) {
            const std::vector<uint8_t> file = contents(save_file);
            written = file.size() == kSaveSize && file[4 * 8] == fill;
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(written) << "the change never reached the file";
        EXPECT_LT(clock_type::now() - mended, 1s);
    }
}

// A long read of the last block for two blocks' worth copies the one block the save holds and
// leaves the console RAM after it as it was.
TEST_F(Saving, ALongReadOfTheLastBlockCopiesOnlyTheSavesBytes) {
    start_saving();
    eeprom_write(63, 0x5A);
    ram.set_bytes(0x80320000, std::vector<uint8_t>(16, 0xEE));
    Call(ram).args({0x80300100, 63, 0x80320000, 16}).run(osEepromLongRead_mivora);
    EXPECT_EQ(ram.bytes(0x80320000, 8), std::vector<uint8_t>(8, 0x5A));
    EXPECT_EQ(ram.bytes(0x80320008, 8), std::vector<uint8_t>(8, 0xEE));
}

// Clearing fills with the value given, a byte with its top bit set included.
TEST_F(Saving, ClearingFillsWithTheGivenByte) {
    start_saving();
    eeprom_write(2, 0x11);
    mivora::save_clear(8, 24, static_cast<char>(0xAB));
    const std::vector<uint8_t> save = eeprom_contents();
    EXPECT_EQ(save[7], 0x00);
    for (uint32_t i = 8; i < 32; i++) EXPECT_EQ(save[i], 0xAB) << i;
    EXPECT_EQ(save[32], 0x00);
}

std::atomic<int> save_messages{0};
void count_message(const char*) { save_messages++; }

// One message per run of failures: the saving thread's retries of a failing write show none,
// and after a good write the next failure shows its message again (two runs, two messages).
TEST_F(Saving, AFailureMessageIsShownOncePerRunOfFailures) {
    save_messages = 0;
    tessaline::error_handling::set_callbacks({count_message});
    const auto wait_for = [](const std::function<bool()>& done) {
        const auto start = clock_type::now();
        while (!done() && clock_type::now() - start < 5s) std::this_thread::sleep_for(5ms);
        return done();
    };
    start_saving();
    for (int run = 1; run <= 2; run++) {
        SCOPED_TRACE(run);
        block_save_file();
        eeprom_write(5, static_cast<uint8_t>(0x20 + run));
        ASSERT_TRUE(wait_for([&] { return save_messages.load() == run; })) << "no message for the failure";
        // Another write and the retries of the failing run: no further message.
        eeprom_write(6, static_cast<uint8_t>(0x30 + run));
        std::this_thread::sleep_for(700ms); // more than two retry intervals
        EXPECT_EQ(save_messages.load(), run);
        fs::remove_all(save_file);
        ASSERT_TRUE(wait_for([&] {
            const std::vector<uint8_t> file = contents(save_file);
            return file.size() == kSaveSize && file[6 * 8] == 0x30 + run;
        })) << "the write never succeeded";
    }
    EXPECT_EQ(save_messages.load(), 2);
    tessaline::error_handling::set_callbacks({nullptr});
}

// Which copy a start reads: the backup stands in for a save file that is missing, empty or
// shorter than the save, when it holds more.
TEST_F(Saving, ABackupStandsInForAMissingOrShortSave) {
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> file;
        std::optional<std::vector<uint8_t>> backup;
        std::vector<uint8_t> expected;
    };
    const std::vector<uint8_t> full(kSaveSize, 0x44);
    const std::vector<uint8_t> kept(kSaveSize, 0x33);
    const std::vector<uint8_t> short_file(100, 0x7E);
    std::vector<uint8_t> short_then_zeros(kSaveSize, 0);
    std::fill_n(short_then_zeros.begin(), 100, 0x7E);
    std::vector<uint8_t> short_backup_unused = short_then_zeros;
    const Case cases[] = {
        {"missing file", std::nullopt, kept, kept},
        {"empty file", std::vector<uint8_t>{}, kept, kept},
        {"short file", short_file, kept, kept},
        {"short file without backup", short_file, std::nullopt, short_then_zeros},
        {"short file, shorter backup", short_file, std::vector<uint8_t>(50, 0x33), short_backup_unused},
        {"whole file", full, kept, full},
        {"neither", std::nullopt, std::nullopt, std::vector<uint8_t>(kSaveSize, 0)},
    };
    start_saving();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u8string name = u8"case" + std::u8string(1, static_cast<char8_t>('a' + index++));
        const fs::path path = saves / (std::string(name.begin(), name.end()) + ".bin");
        const auto put = [](const fs::path& p, const std::optional<std::vector<uint8_t>>& bytes) {
            if (bytes) {
                std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
            }
        };
        put(path, c.file);
        put(fs::path(path) += ".bak", c.backup);
        // An empty save first, so what a short file leaves unread is zero.
        tessaline::change_save_file(u8"", u8"blank");
        tessaline::change_save_file(u8"", name);
        EXPECT_EQ(eeprom_contents(), c.expected);
    }
}

} // namespace
