// Driving the whole game's menu by controller 1, for a test that boots the whole game in its own
// process (WholeGameBoot) on a data set with the menu (write_menu): what the menu's words hold at
// each display list, the history of what changed, and the steps from the title through the
// press-start page and the file select into the first level. The steps check nothing themselves:
// they return the game's state at the moment each step settled, for the test's checks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "quorix_game/save.h"
#include "quorix_test/whole_game_boot.h"

namespace quorix_test {

// The game's state the menu moves through, copied at a display list the game hands over.
struct MenuView {
    int32_t level = -1, page = -2, panel_state = -1, scene_state = -1, slot = -1, cursor = -1;
    uint32_t press_start = 0, mode = 0;
    uint16_t held = 0;
    // The pause's words: the pending cursor (on the world screen, the group shown), the image of
    // the panel's first entry, the level page's entry count and the world cursor's entry, the
    // message box's current and loading message ids, the game's clock and the first group's time
    // counter in memory.
    int32_t pending_cursor = -1, first_image = -1, page_entries = -1, world_entry = -1, message = -1, loading = -1;
    float time = 0.0f;
    uint16_t first_group_time = 0;
    std::array<uint8_t, quorix::game::eeprom::kBlockBytes> header{};
    std::array<uint8_t, quorix::game::progress::kBlockSize> slot_image{};
    int lists = 0;  // display lists seen up to this one
    // Whether the screen the test looks at is the same (the list count aside, the slot image
    // aside: play time changes it every frame).
    bool same_screen(const MenuView& o) const;
};
MenuView read_menu_view(const uint8_t* rdram);
std::string describe(const MenuView& m);

// The menu's state as the display lists show it: `take` runs on the renderer's thread (the
// test's own thread never reads the guarded console RAM), the rest on the test's thread.
class MenuWatch {
public:
    void take(const uint8_t* rdram);
    MenuView latest() const;
    // Every change of what the test looks at, one line each.
    std::string history() const;
    // The levels the game went through, each once in the order they came.
    std::vector<int32_t> levels_seen() const;
    // Every change of what the test looks at, in order (the views history() describes).
    std::vector<MenuView> changes() const;

private:
    mutable std::mutex mutex_;  // guards latest_ and history_
    MenuView latest_;
    std::vector<MenuView> history_;
};

inline constexpr auto kMenuStepTime = std::chrono::seconds(60);
inline constexpr uint16_t kButtonStart = 0x1000, kButtonA = 0x8000;

// Waits until the latest view satisfies `holds` (or the time is up); the latest view.
MenuView wait_for(WholeGameBoot& boot, const MenuWatch& watch, const std::function<bool(const MenuView&)>& holds,
                  std::chrono::milliseconds timeout = kMenuStepTime);
// A press of controller 1: held until the game shows it took it, then let go until the game has
// seen it let go.
MenuView press(WholeGameBoot& boot, const MenuWatch& watch, uint16_t buttons,
               const std::function<bool(const MenuView&)>& taken);

// The level `level` loaded and its scene request idle.
bool settled_in(const MenuView& m, int32_t level);

// The steps of the menu. The title takes input (its panel shown, state 2) over the first intro
// level, the title scene: the first view of that; with START held the intro levels time out
// sooner into the press-start scene, settled with page 1 laid out: the second view; START let go
// there, the first view that shows it let go: the third.
struct TitleViews {
    MenuView title, press_start, let_go;
};
TitleViews reach_press_start(WholeGameBoot& boot, const MenuWatch& watch);
// START on the press-start page: the file select's scene settled (page 2, slot 0 loaded).
MenuView reach_file_select(WholeGameBoot& boot, const MenuWatch& watch);
// A on the file select: the first level of a new game from slot 0, settled.
MenuView reach_first_level(WholeGameBoot& boot, const MenuWatch& watch);

// The pause menu in a level, by controller 1 (its panel is hidden on the pause page while the
// player plays): START until the pause page takes input; the stick down (or up) until its
// cursor is on item `item` (0 to 2; the stick is let go and a few lists pass after each step).
bool pause_taking_input(const MenuView& m);
MenuView open_pause(WholeGameBoot& boot, const MenuWatch& watch);
MenuView choose_pause_item(WholeGameBoot& boot, const MenuWatch& watch, int32_t item);

// The save file of a run (the EEPROM's bytes) and a file's bytes (empty when it is missing).
std::filesystem::path save_file(const WholeGameBoot& boot);
std::vector<uint8_t> read_file(const std::filesystem::path& path);
// The bytes of the save file once `holds` is true of them (the runtime's save thread writes it
// after the game's EEPROM write returns); the last bytes read when the time ran out.
std::vector<uint8_t> wait_for_save(WholeGameBoot& boot, const std::function<bool(const std::vector<uint8_t>&)>& holds,
                                   std::chrono::milliseconds timeout = kMenuStepTime);

} // namespace quorix_test
