// Controllers in the whole game on its synthetic data set: the controller set-up runs from the
// game's start-up list through the function map, makes the serial queue and enables input, and a
// controller state the runtime's controller interface answers reaches the game's controller
// record, with every game function real and nothing read that the data set did not write.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "mivora/save.h"
#include "quorix/generated.h"
#include "quorix_game/data_reached_functions.h"
#include "quorix_game/engine.h"
#include "quorix_game/function_tables.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/save.h"
#include "quorix_test/own_process.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_boot.h"
#include "quorix_test/whole_game_routines.h"
#include "tessaline/ultra.h"
#include "whole_game_hooks.h"

namespace {

namespace qg = quorix::game;
using quorix_test::ControllerInput;
using quorix_test::WholeGameBoot;
using quorix_test::WholeGameImage;

// The start-up entry that does nothing: the sound layer's placeholder.
constexpr uint32_t kFiller = qg::function_address::func_8008FC14;
constexpr auto kBootTime = std::chrono::seconds(180);
// Input mode with only the enabled bit: the camera, the player and the HUD all read the live record.
constexpr uint32_t kAllReadInput = 7;

void register_function_map() {
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
}

// The set-up is one of the start-up list's entries, at an address of the set's own (no function of
// this build's table), and the placement the game start makes from the image puts it there.
TEST(WholeGameInput, TheStartUpListNamesTheControllerSetUpAndTheStartPlacesItThere) {
    register_function_map();
    WholeGameImage image;
    image.synthetic_game(kFiller);
    const auto ram = image.console_ram();
    namespace d = quorix_test::data_reached;
    EXPECT_EQ(mivora::read_u32(ram.data(), qg::startup::kFunctionList + 4 * d::kControllerSetUpIndex), d::kControllerSetUp);
    const qg::DataReachedFunctions found = qg::find_data_reached_functions(ram.data(), qg::registered_function, qg::in_game_code);
    EXPECT_EQ(found.refusal, "");
    const auto placed = std::find_if(found.placements.begin(), found.placements.end(),
                                     [](const qg::DataReachedPlacement& p) { return std::string(p.name) == "setup_si_mesg_queue"; });
    ASSERT_NE(placed, found.placements.end());
    EXPECT_EQ(placed->address, d::kControllerSetUp);
    EXPECT_EQ(qg::cartridge_data_problem(ram.data()), "");
}

// The words the tests look at, copied at each display list the game hands over (on the
// renderer's thread, as a renderer reads console RAM): the test's own thread never reads the
// guarded console RAM while the game runs.
struct Words {
    uint32_t lock_flags = 0, mode = 0, queue_capacity = 0, queue_slots = 0, header[2] = {};
    uint8_t presence = 0;
    uint16_t held = 0, pressed = 0, released = 0;
    float stick_x = 0.0f, stick_y = 0.0f, magnitude = 0.0f;
    int lists = 0;
};
std::mutex g_words_mutex; // guards g_words
Words g_words;

void take_words(const uint8_t* rdram) {
    const uint32_t c = qg::input::kLiveController;
    Words w;
    w.lock_flags = mivora::read_u32(rdram, qg::input::kInputLockFlags);
    w.mode = mivora::read_u32(rdram, qg::input::kInputModeWord);
    w.queue_capacity = mivora::read_u32(rdram, qg::input::kSiQueue + OSMesgQueueOffsets::kCapacity);
    w.queue_slots = mivora::read_u32(rdram, qg::input::kSiQueue + OSMesgQueueOffsets::kSlots);
    w.header[0] = mivora::read_u32(rdram, qg::progress::kHeaderImage);
    w.header[1] = mivora::read_u32(rdram, qg::progress::kHeaderImage + 4);
    w.presence = mivora::read_u8(rdram, qg::input::kPresenceByte);
    w.held = mivora::read_u16(rdram, c + qg::ControllerState::kHeld);
    w.pressed = mivora::read_u16(rdram, c + qg::ControllerState::kPressed);
    w.released = mivora::read_u16(rdram, c + qg::ControllerState::kReleased);
    w.stick_x = mivora::read_f32(rdram, c + qg::ControllerState::kStickX);
    w.stick_y = mivora::read_f32(rdram, c + qg::ControllerState::kStickY);
    w.magnitude = mivora::read_f32(rdram, c + qg::ControllerState::kMagnitude);
    std::lock_guard lock(g_words_mutex);
    w.lists = g_words.lists + 1;
    g_words = w;
}

Words latest() {
    std::lock_guard lock(g_words_mutex);
    return g_words;
}

// The released word of controller 1's record as each frame of the game thread starts. It holds
// for one frame: the copy at a display list, taken on the renderer's thread, can come after the
// next frame's read has cleared it. Taken only once the case watches for it (the record is
// written by then).
std::atomic<bool> g_watch_released{false};
std::atomic<uint16_t> g_released_seen{0};
void take_released(uint8_t* rdram, mivora_context*) {
    if (!g_watch_released.load()) return;
    g_released_seen.fetch_or(mivora::read_u16(rdram, qg::input::kLiveController + qg::ControllerState::kReleased));
}

std::string describe(const Words& w) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "after %d lists: lock flags 0x%X, mode %u, presence 0x%02X, held 0x%04X, pressed 0x%04X, released 0x%04X, "
                  "stick (%g, %g), magnitude %g",
                  w.lists, w.lock_flags, w.mode, w.presence, w.held, w.pressed, w.released, w.stick_x, w.stick_y, w.magnitude);
    return text;
}

// Waits until the words taken at a display list satisfy `holds`; the last words seen.
Words wait_for(WholeGameBoot& boot, const std::function<bool(const Words&)>& holds) {
    boot.wait_until([&](const uint8_t*) { return holds(latest()); }, kBootTime);
    return latest();
}

// Power-on with controller 1 plugged in: by the first frames the start-up list has run the
// set-up, so the serial queue exists (one slot, its buffer), controller 1 is present, input is
// enabled (lock bit 0x1) and every consumer reads the live record.
TEST(WholeGameInputBoot, TheControllerSetUpRunsFromTheStartUpList) {
    quorix_test::run_in_own_process([] {
        WholeGameImage image;
        image.synthetic_game(kFiller);
        WholeGameBoot boot(image, {take_words});
        register_function_map();
        boot.start();
        const Words w = wait_for(boot, [](const Words& words) { return words.lists >= 3; });
        ASSERT_GE(w.lists, 3);
        EXPECT_EQ(w.queue_capacity, 1u);
        EXPECT_EQ(w.queue_slots, qg::input::kSiQueueBuffer);
        EXPECT_EQ(w.lock_flags & qg::input::kInputEnabled, qg::input::kInputEnabled) << describe(w);
        EXPECT_EQ(w.mode, kAllReadInput) << describe(w);
        EXPECT_EQ(w.presence & 1, 1) << describe(w);
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

// A state of controller 1 given to the runtime's controller interface, as the front end feeds
// it, reaches the game's controller record through its per-frame read: the buttons are held and
// pressed, the stick points where it was pushed; letting go releases them. (L and C-up: nothing
// on the title page consumes them.)
TEST(WholeGameInputBoot, AControllerStateReachesTheGamesControllerRecord) {
    quorix_test::run_in_own_process([] {
        WholeGameImage image;
        image.synthetic_game(kFiller);
        WholeGameBoot boot(image, {take_words});
        WholeGameBoot::RunHooks hooks;
        hooks.on_frame = take_released;
        boot.set_run_hooks(hooks);
        register_function_map();
        boot.start();
        ASSERT_GE(wait_for(boot, [](const Words& w) { return w.lists >= 3; }).lists, 3);
        constexpr uint16_t kButtons = 0x0020 | 0x0008; // L, C-up
        boot.set_controller({kButtons, 1.0f, 0.0f});
        const Words held = wait_for(boot, [](const Words& w) { return w.held == kButtons && w.stick_x > 0.0f; });
        EXPECT_EQ(held.held, kButtons) << describe(held);
        EXPECT_GT(held.stick_x, 0.0f) << describe(held);
        EXPECT_GT(held.magnitude, 0.0f) << describe(held);
        EXPECT_EQ(held.stick_y, 0.0f) << describe(held);

        g_watch_released = true;
        boot.set_controller({});
        const Words released = wait_for(boot, [](const Words& w) { return w.held == 0 && g_released_seen.load() != 0; });
        EXPECT_EQ(released.held, 0) << describe(released);
        EXPECT_EQ(g_released_seen.load(), kButtons) << describe(released);
        EXPECT_EQ(released.stick_x, 0.0f) << describe(released);
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

// Without controller 1 the set-up still enables input, but reports the port absent; the reads
// find no answer on port 0, so the game's record keeps its neutral state whatever the runtime
// would have offered.
TEST(WholeGameInputBoot, WithoutControllerOneTheRecordStaysNeutral) {
    quorix_test::run_in_own_process([] {
        WholeGameImage image;
        image.synthetic_game(kFiller);
        WholeGameBoot boot(image, {take_words});
        boot.set_connected(false);
        boot.set_controller({0x1000, 1.0f, 1.0f});
        register_function_map();
        boot.start();
        const Words w = wait_for(boot, [](const Words& words) { return words.lists >= 10; });
        ASSERT_GE(w.lists, 10);
        EXPECT_EQ(w.presence & 1, 0) << describe(w);
        EXPECT_EQ(w.lock_flags & qg::input::kInputEnabled, qg::input::kInputEnabled) << describe(w);
        EXPECT_EQ(w.held, 0) << describe(w);
        EXPECT_EQ(w.pressed, 0) << describe(w);
        EXPECT_EQ(w.stick_x, 0.0f) << describe(w);
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

// ---- The save the game finds at start-up ----

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The EEPROM's header block as the game's start-up left it in memory, and the save file.
struct StartUpSave {
    uint32_t header[2] = {};
    std::filesystem::path file;
    bool file_there = false;         // after the frames
    std::vector<uint8_t> file_bytes; // after the frames
};

// Boots with `eeprom` as the user's save file (none when empty) and runs a few frames.
StartUpSave boot_with_save(const std::vector<uint8_t>& eeprom) {
    StartUpSave seen;
    WholeGameImage image;
    image.synthetic_game(kFiller);
    WholeGameBoot boot(image, {take_words});
    const std::filesystem::path file = boot.config_dir() / "saves" / "quorix.xbqa.us.bin";
    if (!eeprom.empty()) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(eeprom.data()), static_cast<std::streamsize>(eeprom.size()));
    }
    register_function_map();
    boot.start();
    const Words w = wait_for(boot, [](const Words& words) { return words.lists >= 10; });
    EXPECT_GE(w.lists, 10);
    seen.file = tessaline::get_save_file_path();
    seen.header[0] = w.header[0];
    seen.header[1] = w.header[1];
    // stop() removes the folder: what the run left on disk is read before it goes.
    seen.file_there = std::filesystem::exists(file);
    if (seen.file_there) seen.file_bytes = read_file(file);
    const auto reads = boot.stop();
    EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    EXPECT_EQ(seen.file, file) << "the save file the runtime keeps is not the one the test placed";
    return seen;
}

// A user's save on disk is what the game's start-up reads: the EEPROM's header block (slots in
// use, the signature) reaches the game's header image, and the start-up writes nothing back.
TEST(WholeGameInputBoot, TheSaveOnDiskIsWhatTheGameReadsAtStartUp) {
    quorix_test::run_in_own_process([] {
        std::vector<uint8_t> eeprom(512, 0);
        const uint8_t header[8] = {qg::eeprom::kSlotUsed, 0, qg::eeprom::kSlotUsed, 0, 0x4B, 0x57, 0x4C, 0x54};
        std::copy(std::begin(header), std::end(header), eeprom.begin());
        for (size_t i = 8; i < eeprom.size(); i++) eeprom[i] = static_cast<uint8_t>(i * 7);
        const StartUpSave seen = boot_with_save(eeprom);
        EXPECT_EQ(seen.header[0], 0x01000100u);
        EXPECT_EQ(seen.header[1], qg::eeprom::kSignature);
        EXPECT_TRUE(seen.file_there);
        EXPECT_TRUE(seen.file_bytes == eeprom) << "the start-up changed the save on disk";
    });
}

// The first start (no save on disk): the game makes an empty header in memory (no slot in use,
// its signature) and writes nothing; the save file is first written by the file select's fresh
// slot.
TEST(WholeGameInputBoot, TheFirstStartMakesAnEmptyHeaderAndWritesNoSave) {
    quorix_test::run_in_own_process([] {
        const StartUpSave seen = boot_with_save({});
        EXPECT_EQ(seen.header[0], 0u);
        EXPECT_EQ(seen.header[1], qg::eeprom::kSignature);
        EXPECT_FALSE(seen.file_there);
    });
}

} // namespace

