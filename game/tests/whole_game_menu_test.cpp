// The menu of the whole game on its synthetic data set, driven by controller 1 through the
// runtime's controller interface: from the title through the press-start page and the file
// select to the first level, with every game function real and nothing read that the data set
// did not write; and the save the file select writes, on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix/generated.h"
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/levels.h"
#include "quorix_game/menu.h"
#include "quorix_game/save.h"
#include "quorix_test/own_process.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_boot.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_menu.h"
#include "quorix_test/whole_game_menu_drive.h"
#include "whole_game_hooks.h"

namespace {

namespace qg = quorix::game;
using quorix_test::WholeGameBoot;
using quorix_test::WholeGameImage;

using Menu = quorix_test::MenuView;
using quorix_test::read_file;
using quorix_test::save_file;

constexpr uint32_t kFiller = qg::function_address::func_8008FC14;

void register_function_map() {
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
}

quorix_test::MenuWatch g_watch;

void take_menu(const uint8_t* rdram) { g_watch.take(rdram); }

std::string history() { return g_watch.history(); }

WholeGameImage menu_image() {
    WholeGameImage image;
    image.synthetic_game(kFiller);
    quorix_test::write_synthetic_level(image);
    quorix_test::write_menu(image);
    return image;
}

// The title takes input (its panel shown, state 2) over the first intro level, the title scene,
// whose song holds the title for a minute; with START held (which the title page takes only once
// the press-start page has been shown) the intro levels time out into each other sooner, and the
// last into the press-start scene, whose hook lays out page 1; START is let go there.
void reach_press_start(WholeGameBoot& boot) {
    const quorix_test::TitleViews views = quorix_test::reach_press_start(boot, g_watch);
    ASSERT_EQ(views.title.level, quorix_test::kFirstIntroLevel) << history();
    EXPECT_EQ(views.title.page, qg::MenuPanel::kTitle) << history();
    EXPECT_EQ(views.title.press_start, 0u) << history();
    ASSERT_EQ(views.press_start.page, qg::MenuPanel::kPressStart) << history();
    EXPECT_EQ(views.press_start.press_start, 1u) << history();
    EXPECT_EQ(views.press_start.panel_state, 2) << history();
    EXPECT_EQ(views.let_go.held, 0) << history();
    EXPECT_EQ(views.let_go.page, qg::MenuPanel::kPressStart) << "the held START was taken as a press: " << history();
    const std::vector<int32_t> intro{quorix_test::kFirstIntroLevel, quorix_test::kIntroLevelThen, quorix_test::kLastIntroLevel,
                                     quorix_test::kPressStartLevel};
    EXPECT_EQ(g_watch.levels_seen(), intro) << history();
}

// START on the press-start page: the file select's scene, page 2 with slot 0 loaded.
Menu reach_file_select(WholeGameBoot& boot) {
    const Menu select = quorix_test::reach_file_select(boot, g_watch);
    EXPECT_EQ(select.level, quorix_test::kFileSelectLevel) << history();
    EXPECT_EQ(select.page, qg::MenuPanel::kFileSelect) << history();
    EXPECT_EQ(select.slot, 0) << history();
    return select;
}

// A on the file select: the game starts from slot 0 in the first level of a new game.
Menu reach_level(WholeGameBoot& boot) {
    const Menu level = quorix_test::reach_first_level(boot, g_watch);
    EXPECT_EQ(level.level, quorix_test::kSyntheticLevelId) << history();
    EXPECT_EQ(level.slot, 0) << history();
    return level;
}

// The bytes of the save file once it holds `header` in its header block.
std::vector<uint8_t> wait_for_save(WholeGameBoot& boot, const std::array<uint8_t, qg::eeprom::kBlockBytes>& header) {
    return quorix_test::wait_for_save(boot, [&](const std::vector<uint8_t>& bytes) {
        return bytes.size() >= 512 && std::equal(header.begin(), header.end(), bytes.begin());
    });
}

const std::array<uint8_t, qg::eeprom::kBlockBytes> kSlotZeroInUse{qg::eeprom::kSlotUsed, 0, 0, 0, 0x4B, 0x57, 0x4C, 0x54};

// Controller 1 takes the game from its first screen to the first level: the title over the intro
// levels until the press-start page, START into the file select, A into level 7. Every step is
// the game's own state in console RAM, and nothing is read that the data set did not write.
TEST(WholeGameMenuBoot, TheControllerTakesTheGameFromTheTitleThroughTheFileSelectToTheLevel) {
    quorix_test::run_in_own_process([] {
        const WholeGameImage image = menu_image();
        WholeGameBoot boot(image, {take_menu});
        register_function_map();
        boot.start();
        reach_press_start(boot);
        reach_file_select(boot);
        const Menu level = reach_level(boot);
        // The file select's A closed the panel: in the level it is hidden on the pause page, and
        // the player has the controller.
        const Menu playing = quorix_test::wait_for(boot, g_watch, [](const Menu& m) { return m.panel_state == qg::HudElement::kHidden; });
        EXPECT_EQ(playing.level, quorix_test::kSyntheticLevelId) << history();
        EXPECT_EQ(playing.panel_state, qg::HudElement::kHidden) << history();
        EXPECT_EQ(playing.page, qg::MenuPanel::kPause) << history();
        EXPECT_EQ(level.mode & qg::input::kModePlayer, qg::input::kModePlayer) << history();
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

// The save the game writes: on the first start the file select finds slot 0 unused and writes
// it fresh (the game's first EEPROM write: the slot's blocks, its check block, the header with
// slot 0 in use), and A writes it fresh again (no progress yet, only play time). The save file
// on disk holds what the game wrote: its header block and the slot's blocks equal the game's
// header and slot images in console RAM.
TEST(WholeGameMenuBoot, TheFileSelectsFreshSlotReachesTheSaveFileOnDisk) {
    quorix_test::run_in_own_process([] {
        const WholeGameImage image = menu_image();
        WholeGameBoot boot(image, {take_menu});
        register_function_map();
        boot.start();
        reach_press_start(boot);
        EXPECT_FALSE(std::filesystem::exists(save_file(boot))) << "the title wrote a save";
        const Menu select = reach_file_select(boot);
        EXPECT_EQ(select.header, kSlotZeroInUse) << history();
        const Menu level = reach_level(boot);
        const std::vector<uint8_t> file = wait_for_save(boot, kSlotZeroInUse);
        ASSERT_EQ(file.size(), 512u);
        EXPECT_TRUE(std::equal(level.header.begin(), level.header.end(), file.begin()));
        const size_t data = qg::eeprom::kBlockBytes * qg::eeprom::data_block(0);
        EXPECT_TRUE(std::equal(level.slot_image.begin(), level.slot_image.end(), file.begin() + static_cast<long>(data)))
            << "the slot's blocks on disk are not the game's slot image";
        // A fresh slot: no progress in any of its bytes but the groups' play-time counters (the
        // change into level 7 adds the game time spent on the file select to the current record
        // before it saves, a whole time unit or not, as the frames fall); its check block is
        // written (the keys make it non-zero even for a zero slot).
        for (uint32_t i = 0; i < level.slot_image.size(); i++) {
            const bool time = i < qg::progress::kGroupCount * qg::LevelProgress::kSize &&
                              i % qg::LevelProgress::kSize >= qg::LevelProgress::kTime;
            if (!time) EXPECT_EQ(level.slot_image[i], 0) << "progress in the fresh slot's byte +" << i;
        }
        const size_t check = qg::eeprom::kBlockBytes * qg::eeprom::check_block(0);
        EXPECT_FALSE(std::all_of(file.begin() + static_cast<long>(check), file.begin() + static_cast<long>(check + 8),
                                 [](uint8_t b) { return b == 0; }));
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

// A second start reads the save the first wrote: the start-up's header shows slot 0 in use at
// once, the file select loads the slot as valid (its check holds, so it is not written fresh)
// and the save file stays byte for byte what the first run left.
TEST(WholeGameMenuBoot, ASecondStartLoadsTheSlotTheFirstWrote) {
    const std::filesystem::path kept = std::filesystem::temp_directory_path() / ("quorix-menu-save-" + std::to_string(::getpid()) + ".bin");
    quorix_test::run_in_own_process([&] {
        const WholeGameImage image = menu_image();
        WholeGameBoot boot(image, {take_menu});
        register_function_map();
        boot.start();
        reach_press_start(boot);
        reach_file_select(boot);
        reach_level(boot);
        const std::vector<uint8_t> file = wait_for_save(boot, kSlotZeroInUse);
        std::ofstream(kept, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        boot.stop();
    });
    const std::vector<uint8_t> first = read_file(kept);
    std::filesystem::remove(kept);
    ASSERT_EQ(first.size(), 512u) << "the first run left no save";
    quorix_test::run_in_own_process([&] {
        const WholeGameImage image = menu_image();
        WholeGameBoot boot(image, {take_menu});
        std::filesystem::create_directories(save_file(boot).parent_path());
        std::ofstream(save_file(boot), std::ios::binary).write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(first.size()));
        register_function_map();
        boot.start();
        const Menu title = quorix_test::wait_for(boot, g_watch, [](const Menu& m) { return m.level == quorix_test::kFirstIntroLevel; });
        EXPECT_EQ(title.header, kSlotZeroInUse) << "the start-up did not read the save: " << history();
        reach_press_start(boot);
        const Menu select = reach_file_select(boot);
        const size_t data = qg::eeprom::kBlockBytes * qg::eeprom::data_block(0);
        EXPECT_TRUE(std::equal(select.slot_image.begin(), select.slot_image.end(), first.begin() + static_cast<long>(data)));
        EXPECT_TRUE(read_file(save_file(boot)) == first) << "the second start rewrote the save";
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

} // namespace

// ---- The pause menu ----

namespace {

using quorix_test::kButtonA;
using quorix_test::kButtonStart;
constexpr uint16_t kButtonB = 0x4000;
constexpr int32_t kWorldItem = 0, kActorItem = 1, kQuitItem = 2;

// In level 7 with the player in control: the panel hidden on the pause page, every consumer
// (the player among them) receiving the controller.
bool playing(const Menu& m) {
    return m.level == quorix_test::kSyntheticLevelId && m.panel_state == qg::HudElement::kHidden && m.page == qg::MenuPanel::kPause &&
           (m.mode & qg::input::kModePlayer) != 0;
}

// The next `lists` lists from now.
Menu after_lists(WholeGameBoot& boot, int lists) {
    const int until = g_watch.latest().lists + lists;
    return quorix_test::wait_for(boot, g_watch, [&](const Menu& m) { return m.lists >= until; });
}

// Whether the game's clock runs: it moves within the next lists.
bool clock_runs(WholeGameBoot& boot) {
    const float from = g_watch.latest().time;
    return quorix_test::wait_for(boot, g_watch, [&](const Menu& m) { return m.time > from; }, std::chrono::seconds(30)).time > from;
}

// The stick held (x, y) on the world screen until the cursor has moved, then let go; every move
// of the cursor meanwhile, as console RAM shows it (a list may come only after two moves, and the
// menu repeats a held step every third of a second), is one menu step (h, v) from the entry
// before over the level page's entries. The last view.
Menu move_world_cursor(WholeGameBoot& boot, float x, float y, int32_t h, int32_t v) {
    const int32_t entries = g_watch.latest().page_entries;
    std::vector<int32_t> seen;
    const auto look = [&](const uint8_t* rdram) {
        const int32_t entry = mivora::read_s32(rdram, qg::hud::kCursorEntry);
        if (seen.empty() || seen.back() != entry) seen.push_back(entry);
        return seen.size() > 1;
    };
    boot.wait_until([&](const uint8_t* rdram) { look(rdram); return true; }, std::chrono::seconds(1));
    boot.set_controller({0, x, y});
    boot.wait_until(look, std::chrono::seconds(20));
    boot.set_controller({});
    boot.wait_until([&](const uint8_t* rdram) { look(rdram); return false; }, std::chrono::milliseconds(500));
    EXPECT_GT(seen.size(), 1u) << "the cursor did not move: " << history();
    for (size_t i = 1; i < seen.size(); i++) {
        EXPECT_EQ(seen[i], quorix_test::world_cursor_step(seen[i - 1], entries, h, v))
            << "the cursor left entry " << seen[i - 1] << " otherwise than by one step: " << history();
    }
    const int32_t last = seen.back();
    return quorix_test::wait_for(boot, g_watch, [&](const Menu& m) { return m.world_entry == last; });
}

// Controller 1 plays the pause menu's first two items in level 7. START opens the pause on its
// first item (image 33); A there opens the world screen of the current group (page 5, the
// group's picture 42 + group): the level page lays out the group's twelve flags and its two level
// icons, the cursor stands on the first unlit entry (the first flag: none is set) and the message
// box shows that entry's message from the message table. The stick right moves the cursor one
// entry on, down one row down (four entries on, over the page's rows), each time with that
// entry's message; A cycles to no other group (none has progress) and the group stays; START
// closes the pause and the player has the controller again, the game's clock running. Then the
// second item (image 34), about the controlled actor, the player: A shows the player's message
// for a game without the progress bits it reads, and the pause closes. Nothing is read that the
// data set did not write.
TEST(WholeGameMenuBoot, ThePauseMenusWorldScreenAndActorItemPlayInTheLevel) {
    quorix_test::run_in_own_process([] {
        const WholeGameImage image = menu_image();
        WholeGameBoot boot(image, {take_menu});
        register_function_map();
        boot.start();
        reach_press_start(boot);
        reach_file_select(boot);
        reach_level(boot);
        ASSERT_TRUE(playing(quorix_test::wait_for(boot, g_watch, playing))) << history();

        const Menu paused = quorix_test::open_pause(boot, g_watch);
        ASSERT_TRUE(quorix_test::pause_taking_input(paused)) << history();
        EXPECT_EQ(paused.cursor, kWorldItem) << history();
        EXPECT_EQ(paused.first_image, 33) << history();
        const auto world = [](const Menu& m) {
            return m.page == qg::MenuPanel::kWorldScreen && (m.panel_state == 1 || m.panel_state == 2);
        };
        const Menu opened = quorix_test::press(boot, g_watch, kButtonA, world);
        ASSERT_TRUE(world(opened)) << history();
        EXPECT_EQ(opened.pending_cursor, 0) << "the world shown is the current group's: " << history();
        EXPECT_EQ(opened.first_image, 42) << history();
        EXPECT_EQ(opened.page_entries, quorix_test::kFirstGroupPageEntries) << history();
        EXPECT_EQ(opened.world_entry, 0) << history();
        const auto showing = [](int32_t entry) {
            return [entry](const Menu& m) { return m.message == quorix_test::world_entry_message(static_cast<uint32_t>(entry)); };
        };
        EXPECT_TRUE(showing(0)(quorix_test::wait_for(boot, g_watch, showing(0)))) << history();

        const Menu right = move_world_cursor(boot, 1.0f, 0.0f, -1, 0);
        EXPECT_EQ(right.page, qg::MenuPanel::kWorldScreen) << history();
        EXPECT_TRUE(showing(right.world_entry)(quorix_test::wait_for(boot, g_watch, showing(right.world_entry)))) << history();
        const Menu down = move_world_cursor(boot, 0.0f, -1.0f, 0, 1);
        EXPECT_TRUE(showing(down.world_entry)(quorix_test::wait_for(boot, g_watch, showing(down.world_entry)))) << history();

        quorix_test::press(boot, g_watch, kButtonA, [](const Menu& m) { return (m.held & kButtonA) != 0; });
        const Menu cycled = after_lists(boot, 5);
        EXPECT_EQ(cycled.page, qg::MenuPanel::kWorldScreen) << history();
        EXPECT_EQ(cycled.pending_cursor, 0) << "A left the current group for one without progress: " << history();
        EXPECT_EQ(cycled.first_image, 42) << history();

        const Menu closed = quorix_test::press(boot, g_watch, kButtonStart, playing);
        EXPECT_TRUE(playing(closed)) << history();
        EXPECT_TRUE(clock_runs(boot)) << history();

        ASSERT_TRUE(quorix_test::pause_taking_input(quorix_test::open_pause(boot, g_watch))) << history();
        EXPECT_EQ(g_watch.latest().cursor, kWorldItem) << "the pause did not start on its first item again: " << history();
        ASSERT_EQ(quorix_test::choose_pause_item(boot, g_watch, kActorItem).cursor, kActorItem) << history();
        const Menu actor = quorix_test::press(boot, g_watch, kButtonA, playing);
        EXPECT_TRUE(playing(actor)) << history();
        const auto player_message = [](const Menu& m) { return m.message == quorix_test::kFirstPlayerMessage; };
        EXPECT_TRUE(player_message(quorix_test::wait_for(boot, g_watch, player_message))) << history();
        EXPECT_TRUE(clock_runs(boot)) << history();
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

// Controller 1 plays the pause menu's third item (image 35) in level 7: A asks whether to quit
// (page 6); B goes back to the pause page, which starts on its first item again; the third item
// again and A on the question add the game's clock (stopped while the pause is open) to the
// current group's time counter in the game's time units, save and go back to the title. The slot
// image the game saved holds the counter, and so does the save file. Nothing is read that the
// data set did not write.
TEST(WholeGameMenuBoot, ThePauseMenusQuitGoesBackOnBAndSavesTheGameTimeOnA) {
    quorix_test::run_in_own_process([] {
        const WholeGameImage image = menu_image();
        WholeGameBoot boot(image, {take_menu});
        register_function_map();
        boot.start();
        reach_press_start(boot);
        reach_file_select(boot);
        reach_level(boot);
        ASSERT_TRUE(playing(quorix_test::wait_for(boot, g_watch, playing))) << history();
        // Two seconds of the game's clock in the level, so that the quit has time to add.
        const float entered = g_watch.latest().time;
        quorix_test::wait_for(boot, g_watch, [&](const Menu& m) { return m.time >= entered + 2.0f; });

        const auto asking = [](const Menu& m) { return m.page == qg::MenuPanel::kQuitConfirm; };
        ASSERT_TRUE(quorix_test::pause_taking_input(quorix_test::open_pause(boot, g_watch))) << history();
        ASSERT_EQ(quorix_test::choose_pause_item(boot, g_watch, kQuitItem).cursor, kQuitItem) << history();
        ASSERT_TRUE(asking(quorix_test::press(boot, g_watch, kButtonA, asking))) << history();
        const Menu back = quorix_test::press(boot, g_watch, kButtonB, quorix_test::pause_taking_input);
        ASSERT_TRUE(quorix_test::pause_taking_input(back)) << history();
        EXPECT_EQ(back.cursor, kWorldItem) << history();
        EXPECT_EQ(back.level, quorix_test::kSyntheticLevelId) << history();

        ASSERT_EQ(quorix_test::choose_pause_item(boot, g_watch, kQuitItem).cursor, kQuitItem) << history();
        const Menu asked = quorix_test::press(boot, g_watch, kButtonA, asking);
        ASSERT_TRUE(asking(asked)) << history();
        EXPECT_GE(asked.time, entered + 2.0f) << history();
        const float unit = mivora::read_f32(image.console_ram().data(), qg::progress::kTimeUnit);
        const uint16_t expected = static_cast<uint16_t>(asked.first_group_time + static_cast<int32_t>(asked.time / unit));
        const Menu title = quorix_test::press(boot, g_watch, kButtonA, [](const Menu& m) { return m.level == quorix_test::kFirstIntroLevel; });
        ASSERT_EQ(title.level, quorix_test::kFirstIntroLevel) << "not back at the title: " << history();
        const auto counter = [](const uint8_t* block) {
            return static_cast<uint16_t>(block[qg::LevelProgress::kTime] << 8 | block[qg::LevelProgress::kTime + 1]);
        };
        EXPECT_EQ(counter(title.slot_image.data()), expected) << history();
        const size_t data = qg::eeprom::kBlockBytes * qg::eeprom::data_block(0);
        const std::vector<uint8_t> file = quorix_test::wait_for_save(
            boot, [&](const std::vector<uint8_t>& bytes) { return bytes.size() == 512 && counter(bytes.data() + data) == expected; });
        ASSERT_EQ(file.size(), 512u);
        EXPECT_EQ(counter(file.data() + data), expected) << "the save file does not hold the time the quit added";
        const auto reads = boot.stop();
        EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    });
}

} // namespace
