/*
 * Drives a whole running game through its menus and records what it shows. read_menu_view
 * snapshots menu, level, input and progress words from RDRAM into a MenuView. MenuWatch::take is
 * fed those snapshots: it keeps the latest one and a history that gains an entry only when the
 * screen changes. A single mutex guards both, so one thread can feed snapshots while another reads
 * them. The press and reach_ helpers set the controller, then block in WholeGameBoot::wait_until
 * until a predicate on the latest view holds. They follow the game's order: title, press-start,
 * file select, then the first level.
 */
#include "quorix_test/whole_game_menu_drive.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "mivora/rdram.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/levels.h"
#include "quorix_game/menu.h"
#include "quorix_game/messages.h"
#include "quorix_game/save.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_menu.h"

namespace quorix_test {
namespace qg = quorix::game;

bool MenuView::same_screen(const MenuView& o) const {
    // Leaves out lists, mode, time, first_image, page_entries, slot_image and first_group_time.
    // Because of that, a clock tick or a repeated snapshot never counts as a new screen.
    return level == o.level && page == o.page && panel_state == o.panel_state && scene_state == o.scene_state &&
           press_start == o.press_start && slot == o.slot && header == o.header && held == o.held && cursor == o.cursor &&
           pending_cursor == o.pending_cursor && world_entry == o.world_entry && message == o.message && loading == o.loading;
}

MenuView read_menu_view(const uint8_t* rdram) {
    // lists is not read from RDRAM here; take sets it.
    MenuView m;
    m.level = mivora::read_s32(rdram, qg::progress::kCurrentLevel);
    m.page = mivora::read_s32(rdram, qg::MenuPanel::kAddress + qg::MenuPanel::kPage);
    m.panel_state = mivora::read_s32(rdram, qg::MenuPanel::kAddress + qg::HudElement::kState);
    m.scene_state = mivora::read_s32(rdram, qg::SceneRequest::kAddress + qg::SceneRequest::kState);
    m.cursor = mivora::read_s32(rdram, qg::MenuPanel::kAddress + qg::MenuPanel::kCursor);
    m.slot = mivora::read_s32(rdram, qg::progress::kCurrentSlot);
    m.press_start = mivora::read_u32(rdram, qg::menu_words::kPressStart);
    m.mode = mivora::read_u32(rdram, qg::input::kInputModeWord);
    m.held = mivora::read_u16(rdram, qg::input::kLiveController + qg::ControllerState::kHeld);
    m.pending_cursor = mivora::read_s32(rdram, qg::MenuPanel::kAddress + qg::MenuPanel::kPendingCursor);
    m.first_image = mivora::read_s32(rdram, qg::MenuPanel::kEntries + qg::HudSprite::kImage);
    m.page_entries = mivora::read_s32(rdram, qg::hud::kLevelPage + qg::HudElement::kCount);
    m.world_entry = mivora::read_s32(rdram, qg::hud::kCursorEntry);
    m.message = mivora::read_s32(rdram, qg::hud::kMessageBox + qg::MessageBox::kCurrent + qg::MessageSlot::kId);
    m.loading = mivora::read_s32(rdram, qg::hud::kMessageBox + qg::MessageBox::kLoading + qg::MessageSlot::kId);
    m.time = mivora::read_f32(rdram, qg::FrameClock::kAddress + qg::FrameClock::kGameTime);
    m.first_group_time = mivora::read_u16(rdram, qg::progress::kBlock + qg::LevelProgress::kTime);
    for (uint32_t i = 0; i < m.header.size(); i++) m.header[i] = mivora::read_u8(rdram, qg::progress::kHeaderImage + i);
    for (uint32_t i = 0; i < m.slot_image.size(); i++) m.slot_image[i] = mivora::read_u8(rdram, qg::progress::kSlotImage + i);
    return m;
}

std::string describe(const MenuView& m) {
    // snprintf cuts the text at 499 characters plus the terminator.
    char text[500];
    std::snprintf(text, sizeof text,
                  "list %d: level %d, page %d, panel state %d, scene state %d, press-start word %u, slot %d, "
                  "header %02X %02X %02X, input mode %u, held 0x%04X, cursor %d (pending %d), first image %d, level page "
                  "entries %d, world entry %d, message %d (loading %d), time %.2f, first group's time %u",
                  m.lists, m.level, m.page, m.panel_state, m.scene_state, m.press_start, m.slot, m.header[0], m.header[1],
                  m.header[2], m.mode, m.held, m.cursor, m.pending_cursor, m.first_image, m.page_entries, m.world_entry, m.message,
                  m.loading, static_cast<double>(m.time), m.first_group_time);
    return text;
}

void MenuWatch::take(const uint8_t* rdram) {
    MenuView m = read_menu_view(rdram);
    std::lock_guard lock(mutex_);
    // lists counts snapshots, one more than the latest before this one.
    m.lists = latest_.lists + 1;
    // The first snapshot is always kept, and after that only one whose screen differs from the
    // last kept entry. The history therefore records changes, not frames.
    if (history_.empty() || !history_.back().same_screen(m)) history_.push_back(m);
    latest_ = m;
}

MenuView MenuWatch::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

std::string MenuWatch::history() const {
    std::lock_guard lock(mutex_);
    std::string text = "what the game went through:\n";
    for (const MenuView& m : history_) text += describe(m) + "\n";
    return text;
}

std::vector<int32_t> MenuWatch::levels_seen() const {
    std::lock_guard lock(mutex_);
    std::vector<int32_t> levels;
    for (const MenuView& m : history_) {
        // Skips -1 and collapses runs of the same level. For example, 3, 3, -1, 3, 5 gives 3, 5,
        // because -1 is never pushed and the back stays 3.
        if (m.level != -1 && (levels.empty() || levels.back() != m.level)) levels.push_back(m.level);
    }
    return levels;
}

std::vector<MenuView> MenuWatch::changes() const {
    std::lock_guard lock(mutex_);
    return history_;
}

MenuView wait_for(WholeGameBoot& boot, const MenuWatch& watch, const std::function<bool(const MenuView&)>& holds,
                  std::chrono::milliseconds timeout) {
    // The predicate ignores the RDRAM pointer and only tests what take has recorded. The view is
    // read again after the wait, so it may be newer than the one that satisfied holds.
    boot.wait_until([&](const uint8_t*) { return holds(watch.latest()); }, timeout);
    return watch.latest();
}

MenuView press(WholeGameBoot& boot, const MenuWatch& watch, uint16_t buttons, const std::function<bool(const MenuView&)>& taken) {
    // Holds the buttons with the stick centred until taken holds, then releases everything.
    boot.set_controller({buttons, 0.0f, 0.0f});
    const MenuView m = wait_for(boot, watch, taken);
    boot.set_controller({});
    // Until the game has seen the buttons let go: a press made before its next controller read
    // would join this one, and the game would take the two as one held press.
    wait_for(boot, watch, [buttons](const MenuView& v) { return (v.held & buttons) == 0; });
    return m;
}

// A level has settled once it is current and the scene request is idle again.
bool settled_in(const MenuView& m, int32_t level) { return m.level == level && m.scene_state == qg::SceneRequest::kIdle; }

TitleViews reach_press_start(WholeGameBoot& boot, const MenuWatch& watch) {
    TitleViews views;
    // Waits for the first intro level with panel state 2 before START is held.
    views.title = wait_for(boot, watch, [](const MenuView& m) { return m.level == kFirstIntroLevel && m.panel_state == 2; });
    // The title scene's song holds the title for a minute: START held (which the title page takes
    // only once the press-start page has been shown) hurries the intro levels, and is let go on
    // the press-start page before the next press, the game seeing it let go.
    boot.set_controller({kButtonStart, 0.0f, 0.0f});
    views.press_start = wait_for(boot, watch, [](const MenuView& m) {
        return m.page == qg::MenuPanel::kPressStart && settled_in(m, kPressStartLevel);
    });
    boot.set_controller({});
    views.let_go = wait_for(boot, watch, [](const MenuView& m) { return m.held == 0; });
    return views;
}

MenuView reach_file_select(WholeGameBoot& boot, const MenuWatch& watch) {
    // press returns as soon as the file-select page shows. The second wait lets the level change
    // that follows finish.
    press(boot, watch, kButtonStart, [](const MenuView& m) { return m.page == qg::MenuPanel::kFileSelect; });
    return wait_for(boot, watch, [](const MenuView& m) { return settled_in(m, kFileSelectLevel); });
}

MenuView reach_first_level(WholeGameBoot& boot, const MenuWatch& watch) {
    press(boot, watch, kButtonA, [](const MenuView& m) { return m.level == kSyntheticLevelId; });
    return wait_for(boot, watch, [](const MenuView& m) { return settled_in(m, kSyntheticLevelId); });
}

bool pause_taking_input(const MenuView& m) {
    // The pause page takes input while it is opening or shown.
    return m.page == qg::MenuPanel::kPause && (m.panel_state == qg::HudElement::kOpening || m.panel_state == qg::HudElement::kShown);
}

MenuView open_pause(WholeGameBoot& boot, const MenuWatch& watch) { return press(boot, watch, kButtonStart, pause_taking_input); }

MenuView choose_pause_item(WholeGameBoot& boot, const MenuWatch& watch, int32_t item) {
    // Moves the cursor one step per pass, at most six passes, around three items. The direction
    // comes from (item − cursor + 3) % 3. For example, cursor 2 to item 0 gives 1, so the stick
    // goes down (y −1); cursor 0 to item 2 gives 2, so it goes up.
    for (int step = 0; step < 6 && watch.latest().cursor != item; step++) {
        const MenuView before = watch.latest();
        const bool down = (item - before.cursor + 3) % 3 == 1;
        boot.set_controller({0, 0.0f, down ? -1.0f : 1.0f});
        wait_for(boot, watch, [&](const MenuView& m) { return m.cursor != before.cursor; }, std::chrono::seconds(10));
        boot.set_controller({});
        // After the release, five more snapshots must pass before the next tilt. Each wait gives
        // up after ten seconds.
        const int lists = watch.latest().lists;
        wait_for(boot, watch, [&](const MenuView& m) { return m.lists >= lists + 5; }, std::chrono::seconds(10));
    }
    return watch.latest();
}

std::filesystem::path save_file(const WholeGameBoot& boot) { return boot.config_dir() / "saves" / "quorix.xbqa.us.bin"; }

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> wait_for_save(WholeGameBoot& boot, const std::function<bool(const std::vector<uint8_t>&)>& holds,
                                   std::chrono::milliseconds timeout) {
    std::vector<uint8_t> bytes;
    // Rereads the whole save file on every check. The function returns the last bytes read,
    // whether or not holds became true before the timeout.
    boot.wait_until([&](const uint8_t*) {
        bytes = read_file(save_file(boot));
        return holds(bytes);
    }, timeout);
    return bytes;
}

} // namespace quorix_test
