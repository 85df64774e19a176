// The whole game's synthetic data set, its menu: the title's scenes, the game modes' timing
// constants, what the file select shows and what the pause menu's items need.
#include "quorix_test/whole_game_menu.h"

#include <bit>
#include <cstdint>
#include <vector>

#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/save.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_text.h"
#include "quorix_test/whole_game_title_scene.h"

namespace quorix_test {
namespace {
namespace qg = quorix::game;

void f64(WholeGameImage& image, uint32_t at, double value, const char* what) {
    const auto bits = std::bit_cast<uint64_t>(value);
    image.game_u32(at, static_cast<uint32_t>(bits >> 32), what);
    image.game_u32(at + 4, static_cast<uint32_t>(bits), what);
}

// The game modes' timing: the last intro level's time-out (the title scene's writer gives the
// first two's), the fades into the file select and back to the intro, the press-start prompt's
// pulse and the world cursor's move.
void menu_timing(WholeGameImage& image) {
    constexpr const char* kWhat = "the game modes' timing";
    namespace m = qg::menu_data;
    f64(image, m::kLastIntroTimeout, kLastIntroSeconds, kWhat);
    image.game_f32(m::kFileSelectDuration, 0.5f, kWhat);
    image.game_f32(m::kIntroDuration, 1.0f, kWhat);
    image.game_f32(m::kPulseRate, 60.0f, kWhat);
    image.game_f32(m::kCursorMoveTime, 0.25f, kWhat);
}

// The element of the game modes' HUD sets (0x800ABE00): the framework's slots, and for its
// refresh (+0x18, which the file select calls as its cursor moves) the stock routine that does
// nothing: the data set's slots hold no progress to show. Its record lies beside the HUD's other
// classes, in code space the game never reads as data.
void game_mode_element(WholeGameImage& image) {
    namespace f = qg::function_address;
    constexpr uint32_t kClass = 0x80031100;
    constexpr const char* kWhat = "the game modes' element class";
    const uint32_t slots[11] = {f::func_80076E58, 0, f::func_80076EB0, f::func_800771E4, f::func_800772D8, f::func_80077498,
                                f::func_800508AC, 0, f::func_800775A0, f::func_80077714, 0};
    for (uint32_t i = 0; i < 11; i++) image.game_u32(kClass + 4 * i, slots[i], kWhat);
    image.unwrite(qg::hud::kElementE00 + qg::HudElement::kClass, 4);
    image.game_u32(qg::hud::kElementE00 + qg::HudElement::kClass, kClass, kWhat);
}

// The pause menu's three items, by image index: the world screen, the controlled actor, quit.
void pause_items(WholeGameImage& image) {
    const uint32_t items[3] = {33, 34, 35};
    for (uint32_t i = 0; i < 3; i++) image.game_u32(qg::menu_words::kPauseImages + 4 * i, items[i], "the pause menu's items");
}

// A class record of eleven slots in place of the one an element's record names. Its record lies
// beside the HUD's other classes, in code space the game never reads as data.
void element_class(WholeGameImage& image, uint32_t element, uint32_t at, const uint32_t (&slots)[11], const char* what) {
    for (uint32_t i = 0; i < 11; i++) image.game_u32(at + 4 * i, slots[i], what);
    image.unwrite(element + qg::HudElement::kClass, 4);
    image.game_u32(element + qg::HudElement::kClass, at, what);
}

// The world screen's two elements. The level page is a flag page of the progress pages: at every
// level start it watches the current group's record (its flag grid), its refresh lights the set
// flags, its state change lays the grid out, and its slot +0x18 (which the world screen's refresh
// calls) lays out the world shown, its level icons above its flag grid, and puts the cursor on the
// first unlit entry. The world cursor is a one-picture element (its level start gives it the
// picture's sprite), which the level page's set-up and the stick move over the page's entries.
// Both keep the framework's other slots.
void world_screen_elements(WholeGameImage& image) {
    namespace f = qg::function_address;
    const uint32_t level_page[11] = {f::func_80076E58, f::func_80042CA4, f::func_80043190, f::func_800771E4,
                                     f::func_800772D8, f::func_80077498, f::func_80042D1C, 0,
                                     f::func_8004303C, f::func_80077714, 0};
    element_class(image, qg::hud::kLevelPage, kLevelPageClass, level_page, "the level page's class");
    const uint32_t cursor[11] = {f::func_80076E58, f::func_80076B54, f::func_80076EB0, f::func_800771E4, f::func_800772D8,
                                 f::func_80077498, 0, 0, f::func_800775A0, f::func_80077714, 0};
    element_class(image, qg::hud::kWorldCursor, kWorldCursorClass, cursor, "the world cursor's class");
}

// What the world screen reads of the game's data: each group's level mask (its level icons, by
// mask bit), the image of each mask bit's icon, the message-id table (a row of fourteen per
// group, by the level page's entry the cursor stands on), and the stick's horizontal menu step at
// rest (the game never resets it: only a release returns it to rest).
void world_screen_data(WholeGameImage& image) {
    image.game_u32(qg::input::kHorizontalState, 0, "the horizontal menu step at power-on");
    for (uint32_t g = 0; g < qg::progress::kGroupCount; g++) {
        image.game_u32(qg::progress::kGroupLevelMasks + 4 * g, g == 0 ? kFirstGroupLevelMask : kOtherGroupLevelMask,
                       "the groups' level masks");
    }
    for (uint32_t k = 0; k < kLevelIconBits; k++) {
        image.game_u32(qg::progress::kMaskBitImages + 4 * k, kFirstLevelIconImage + k, "the level icons' images");
    }
    for (uint32_t g = 0; g < qg::progress::kGroupCount; g++) {
        for (uint32_t k = 0; k < qg::hud::kMessageIdRow; k++) {
            image.game_u32(qg::hud::kMessageIdTable + 4 * (qg::hud::kMessageIdRow * g + k), world_entry_message(k),
                           "the world screen's message table");
        }
    }
}

// The messages the pause items show: each entry's of the world screen, and the player's on the
// controlled-actor item (one for each of its progress bits and the one without). Timed, in a box
// low on the screen.
void pause_messages(WholeGameImage& image) {
    write_text(image);
    const auto message = [&](uint16_t id, std::string_view line, const char* what) {
        TextMessage m;
        m.id = id;
        m.line = line;
        m.centre_x = kPauseMessageCentreX;
        m.centre_y = kPauseMessageCentreY;
        m.box_colour = kPauseMessageBoxColour;
        m.text_colour = kPauseMessageTextColour;
        m.display_time = kPauseMessageDisplayTime;
        write_message(image, m, what);
    };
    for (uint32_t k = 0; k < qg::hud::kMessageIdRow; k++) {
        message(world_entry_message(k), kWorldEntryLines[k], "the world screen's messages");
    }
    for (uint32_t i = 0; i < kPlayerMessageLines.size(); i++) {
        message(static_cast<uint16_t>(kFirstPlayerMessage + i), kPlayerMessageLines[i], "the player's pause messages");
    }
}

// What the save code reads of the game's data: the two keys of a slot's check block, and the
// time counters' unit (a count a second) and their sum's factor.
void save_data(WholeGameImage& image) {
    image.game_u32(qg::progress::kCheckKeys, 0x5A17C0DE, "the save check keys");
    image.game_u32(qg::progress::kCheckKeys + 4, 0x0B5E55ED, "the save check keys");
    image.game_f32(qg::progress::kTimeUnit, 1.0f, "the play time's unit");
    image.game_f32(qg::progress::kTotalTimeFactor, 1.0f, "the play time's unit");
}

} // namespace

WholeGameImage& write_menu(WholeGameImage& image) {
    // The title scene first: its song plays while the title shows (it holds the first two intro
    // levels until the song has played a minute, or a button was held). Every other scene of the
    // title flow is a world with nothing in it: the menu panel's pages are what the player sees.
    write_title_scene(image);
    add_level_blocks(image, {{{kIntroLevelThen, kLastIntroLevel, kPressStartLevel, kFileSelectLevel},
                              level_block_header(0),
                              "the title's scenes"}});
    menu_timing(image);
    game_mode_element(image);
    save_data(image);
    pause_items(image);
    world_screen_elements(image);
    world_screen_data(image);
    pause_messages(image);
    return image;
}

} // namespace quorix_test
