// The menu of the whole game on its synthetic data set, driven by controller 1 through the
// runtime's controller interface: from the title through the press-start page and the file
// select to the first level, with every game function real and nothing read that the data set
// did not write; and the save the file select writes, on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "whole_game_hooks.h"

namespace {

namespace qg = quorix::game;
using quorix_test::WholeGameBoot;
using quorix_test::WholeGameImage;

constexpr uint32_t kFiller = qg::function_address::func_8008FC14;
constexpr auto kStepTime = std::chrono::seconds(60);
constexpr uint16_t kStart = 0x1000, kA = 0x8000;

void register_function_map() {
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
}

// The game's state the menu moves through, copied at each display list the game hands over (on
// the renderer's thread: the test's own thread never reads the guarded console RAM).
struct Menu {
    int32_t level = -1, page = -2, panel_state = -1, scene_state = -1, slot = -1;
    uint32_t press_start = 0, mode = 0;
    uint16_t held = 0;
    std::array<uint8_t, qg::eeprom::kBlockBytes> header{};
    std::array<uint8_t, qg::progress::kBlockSize> slot_image{};
    int lists = 0;
    bool same_screen(const Menu& o) const {
        return level == o.level && page == o.page && panel_state == o.panel_state && scene_state == o.scene_state &&
               press_start == o.press_start && slot == o.slot && header == o.header && held == o.held;
    }
};
std::mutex g_mutex; // guards g_menu and g_history
Menu g_menu;
std::vector<Menu> g_history; // each change of what the test looks at

void take_menu(const uint8_t* rdram) {
    Menu m;
    m.level = mivora::read_s32(rdram, qg::progress::kCurrentLevel);
    m.page = mivora::read_s32(rdram, qg::MenuPanel::kAddress + qg::MenuPanel::kPage);
    m.panel_state = mivora::read_s32(rdram, qg::MenuPanel::kAddress + qg::HudElement::kState);
    m.scene_state = mivora::read_s32(rdram, qg::SceneRequest::kAddress + qg::SceneRequest::kState);
    m.slot = mivora::read_s32(rdram, qg::progress::kCurrentSlot);
    m.press_start = mivora::read_u32(rdram, qg::menu_words::kPressStart);
    m.mode = mivora::read_u32(rdram, qg::input::kInputModeWord);
    m.held = mivora::read_u16(rdram, qg::input::kLiveController + qg::ControllerState::kHeld);
    for (uint32_t i = 0; i < m.header.size(); i++) m.header[i] = mivora::read_u8(rdram, qg::progress::kHeaderImage + i);
    for (uint32_t i = 0; i < m.slot_image.size(); i++) m.slot_image[i] = mivora::read_u8(rdram, qg::progress::kSlotImage + i);
    std::lock_guard lock(g_mutex);
    m.lists = g_menu.lists + 1;
    if (g_history.empty() || !g_history.back().same_screen(m)) g_history.push_back(m);
    g_menu = m;
}

Menu latest() {
    std::lock_guard lock(g_mutex);
    return g_menu;
}

std::string describe(const Menu& m) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "list %d: level %d, page %d, panel state %d, scene state %d, press-start word %u, slot %d, "
                  "header %02X %02X %02X, input mode %u, held 0x%04X",
                  m.lists, m.level, m.page, m.panel_state, m.scene_state, m.press_start, m.slot, m.header[0], m.header[1],
                  m.header[2], m.mode, m.held);
    return text;
}

std::string history() {
    std::lock_guard lock(g_mutex);
    std::string text = "what the game went through:\n";
    for (const Menu& m : g_history) text += describe(m) + "\n";
    return text;
}

// The levels the game went through, each once in the order they came.
std::vector<int32_t> levels_seen() {
    std::lock_guard lock(g_mutex);
    std::vector<int32_t> levels;
    for (const Menu& m : g_history) {
        if (m.level != -1 && (levels.empty() || levels.back() != m.level)) levels.push_back(m.level);
    }
    return levels;
}

Menu wait_for(WholeGameBoot& boot, const std::function<bool(const Menu&)>& holds) {
    boot.wait_until([&](const uint8_t*) { return holds(latest()); }, kStepTime);
    return latest();
}

// A press of controller 1: held until the game shows it took it, then let go.
Menu press(WholeGameBoot& boot, uint16_t buttons, const std::function<bool(const Menu&)>& taken) {
    boot.set_controller({buttons, 0.0f, 0.0f});
    const Menu m = wait_for(boot, taken);
    boot.set_controller({});
    return m;
}

WholeGameImage menu_image() {
    WholeGameImage image;
    image.synthetic_game(kFiller);
    quorix_test::write_synthetic_level(image);
    quorix_test::write_menu(image);
    return image;
}

bool settled_in(const Menu& m, int32_t level) { return m.level == level && m.scene_state == qg::SceneRequest::kIdle; }

// The title takes input (its panel shown, state 2) over the first intro level, the title scene,
// whose song holds the title for a minute. With a button held (START, which the title page takes
// only once the press-start page has been shown) the intro levels time out into each other
// sooner, and the last into the press-start scene, whose hook lays out page 1; the button is
// let go there, and the game has seen it let go before the next press.
void reach_press_start(WholeGameBoot& boot) {
    const Menu title = wait_for(boot, [](const Menu& m) { return m.level == quorix_test::kFirstIntroLevel && m.panel_state == 2; });
    ASSERT_EQ(title.level, quorix_test::kFirstIntroLevel) << history();
    EXPECT_EQ(title.page, qg::MenuPanel::kTitle) << history();
    EXPECT_EQ(title.press_start, 0u) << history();
    boot.set_controller({kStart, 0.0f, 0.0f});
    const Menu press_start = wait_for(boot, [](const Menu& m) { return m.page == qg::MenuPanel::kPressStart && settled_in(m, quorix_test::kPressStartLevel); });
    boot.set_controller({});
    const Menu let_go = wait_for(boot, [](const Menu& m) { return m.held == 0; });
    EXPECT_EQ(let_go.held, 0) << history();
    EXPECT_EQ(let_go.page, qg::MenuPanel::kPressStart) << "the held START was taken as a press: " << history();
    ASSERT_EQ(press_start.page, qg::MenuPanel::kPressStart) << history();
    EXPECT_EQ(press_start.press_start, 1u) << history();
    EXPECT_EQ(press_start.panel_state, 2) << history();
    const std::vector<int32_t> intro{quorix_test::kFirstIntroLevel, quorix_test::kIntroLevelThen, quorix_test::kLastIntroLevel,
                                     quorix_test::kPressStartLevel};
    EXPECT_EQ(levels_seen(), intro) << history();
}

// START on the press-start page: the file select's scene, page 2 with slot 0 loaded.
Menu reach_file_select(WholeGameBoot& boot) {
    press(boot, kStart, [](const Menu& m) { return m.page == qg::MenuPanel::kFileSelect; });
    const Menu select = wait_for(boot, [](const Menu& m) { return settled_in(m, quorix_test::kFileSelectLevel); });
    EXPECT_EQ(select.level, quorix_test::kFileSelectLevel) << history();
    EXPECT_EQ(select.page, qg::MenuPanel::kFileSelect) << history();
    EXPECT_EQ(select.slot, 0) << history();
    return select;
}

// A on the file select: the game starts from slot 0 in the first level of a new game.
Menu reach_level(WholeGameBoot& boot) {
    press(boot, kA, [](const Menu& m) { return m.level == quorix_test::kSyntheticLevelId; });
    const Menu level = wait_for(boot, [](const Menu& m) { return settled_in(m, quorix_test::kSyntheticLevelId); });
    EXPECT_EQ(level.level, quorix_test::kSyntheticLevelId) << history();
    EXPECT_EQ(level.slot, 0) << history();
    return level;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path save_file(const WholeGameBoot& boot) { return boot.config_dir() / "saves" / "quorix.xbqa.us.bin"; }

// The bytes of the save file once it holds `header` in its header block (the runtime's save
// thread writes it after the game's EEPROM write returns).
std::vector<uint8_t> wait_for_save(WholeGameBoot& boot, const std::array<uint8_t, qg::eeprom::kBlockBytes>& header) {
    std::vector<uint8_t> bytes;
    boot.wait_until([&](const uint8_t*) {
        bytes = read_file(save_file(boot));
        return bytes.size() >= 512 && std::equal(header.begin(), header.end(), bytes.begin());
    }, kStepTime);
    return bytes;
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
        const Menu playing = wait_for(boot, [](const Menu& m) { return m.panel_state == qg::HudElement::kHidden; });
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
        const Menu title = wait_for(boot, [](const Menu& m) { return m.level == quorix_test::kFirstIntroLevel; });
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
