// The menu panel's pages: the sprite layout of each game mode, the HUD elements each mode
// brings up or refreshes, and the way back to the title.
#include "menu_private.h"

namespace quorix::game {
namespace {

using namespace menu;

// Images of the pages.
constexpr int32_t kTitleText = 61, kPressStartWithController = 62, kPressStartNoController = 63, kFirstSlot = 64,
                  kFirstGroupImage = 42, kQuitImage = 36, kPauseReference = 34;
constexpr int32_t kScreenWidth = 284;
constexpr int32_t kTitleLevel = 2;

// x centring an image on the 284-pixel panel, or its middle without the image.
int32_t centred(const uint8_t* rdram, int32_t image) {
    // Centres against the 284-pixel width: an image 200 wide gets x (284 - 200) / 2 = 42, and a
    // missing image gets 142.
    return has_image(rdram, image) ? (kScreenWidth - image_width(rdram, image)) / 2 : kScreenWidth / 2;
}

// Both the cursor and the pending cursor are written, so that when func_800623B4 later copies the
// pending cursor over the cursor on the same page, it cannot bring back an older choice.
void set_cursor(uint8_t* rdram, uint32_t panel, int32_t cursor) {
    write_s32(rdram, panel + MenuPanel::kCursor, cursor);
    write_s32(rdram, panel + MenuPanel::kPendingCursor, cursor);
}

// Fills the sprite entries and the count for one page. The caller has already set the style to x
// 8, y 8 and word 0x18 to -1. The title and press-start pages override x and y to 0, and the pause
// and quit pages set word 0x18 to 0. Any page not listed here keeps the entries and count as
// func_800625D8 left them.
void lay_out_entries(uint8_t* rdram, uint32_t panel, int32_t new_page) {
    const uint32_t style = read_u32(rdram, panel + HudElement::kStyle);
    const int32_t cursor = read_s32(rdram, panel + MenuPanel::kCursor);
    auto entry_at = [&](int32_t i) { return MenuPanel::kEntries + HudSprite::kSize * static_cast<uint32_t>(i); };
    auto set_count = [&](int32_t n) { write_s32(rdram, panel + HudElement::kCount, n); };
    auto set_style_xy = [&](int32_t x, int32_t y) {
        write_s32(rdram, style + HudStyle::kX, x);
        write_s32(rdram, style + HudStyle::kY, y);
    };
    switch (new_page) {
    case MenuPanel::kTitle:
        set_style_xy(0, 0);
        set_count(1);
        // The title entry starts with no image; func_80062160 picks the picture from the intro
        // level when the panel is shown.
        write_s32(rdram, entry_at(0) + HudSprite::kImage, HudSprite::kNoImage);
        write_s32(rdram, entry_at(0) + HudSprite::kLit, 1);
        break;
    case MenuPanel::kPressStart: {
        set_cursor(rdram, panel, 0);
        set_style_xy(0, 0);
        set_count(2);
        set_entry(rdram, entry_at(0), kTitleText, centred(rdram, kTitleText), 2, 1);
        // Bit 0 of the controller presence byte picks the prompt: set gives image 62, clear gives
        // image 63.
        const int32_t prompt = kPressStartNoController - static_cast<int32_t>(read_u8(rdram, menu_words::kControllerPresence) & 1);
        // The prompt's bottom edge sits at y 210, so a prompt 30 tall is drawn at y 180.
        set_entry(rdram, entry_at(1), prompt, centred(rdram, prompt), 210 - image_height(rdram, prompt), 1);
        write_s32(rdram, menu_words::kPressStart, 1);
        break;
    }
    case MenuPanel::kFileSelect:
    case MenuPanel::kEraseConfirm: {
        set_count(3);
        int32_t x = 0, y = 0;
        // The cursor was read before the switch and is not reset here, so the slot that was chosen
        // stays lit. With three slots each 90 wide and 20 tall, x runs 0, 30, 75 and y runs 0, 20,
        // 40.
        for (int32_t i = 0; i < 3; i++) {
            const int32_t image = kFirstSlot + i;
            set_entry(rdram, entry_at(i), image, x, y, i == cursor ? 1 : 0);
            x += image_width(rdram, image) / (3 - i);
            y += image_height(rdram, image);
        }
        // Only the slot under the cursor keeps its image. If the cursor is outside 0 to 2, all
        // three slots lose their images.
        if (new_page == MenuPanel::kEraseConfirm) {
            for (int32_t i = 0; i < 3; i++) {
                if (i != cursor) {
                    write_s32(rdram, entry_at(i) + HudSprite::kImage, HudSprite::kNoImage);
                }
            }
        }
        break;
    }
    case MenuPanel::kPause: {
        write_s32(rdram, style + HudStyle::kWord18, 0);
        set_cursor(rdram, panel, 0);
        set_count(3);
        // Items are centred on the first pause image's width and moved 80 right. For a first width
        // of 120 and an item 80 wide, x is 20 + 80 = 100. A missing item still adds its 3-pixel
        // gap to y.
        const int32_t first_width = image_width(rdram, read_s32(rdram, menu_words::kPauseImages));
        int32_t y = 14;
        for (int32_t i = 0; i < 3; i++) {
            const int32_t image = read_s32(rdram, menu_words::kPauseImages + 4u * static_cast<uint32_t>(i));
            const bool present = has_image(rdram, image);
            const int32_t x = present ? (first_width - image_width(rdram, image)) / 2 + 80 : first_width / 2 + 80;
            set_entry(rdram, entry_at(i), image, x, y, i == 0 ? 1 : 0);
            y += present ? image_height(rdram, image) + 3 : 3;
        }
        break;
    }
    case MenuPanel::kWorldScreen: {
        set_count(1);
        // The cursor is the current group, and the image is group + 42, the same mapping
        // func_800623B4 uses for a pending cursor on this page.
        const int32_t group = read_s32(rdram, progress::kCurrentGroup);
        set_cursor(rdram, panel, group);
        write_s32(rdram, entry_at(0) + HudSprite::kImage, group + kFirstGroupImage);
        write_s32(rdram, entry_at(0) + HudSprite::kLit, 1);
        break;
    }
    case MenuPanel::kQuitConfirm: {
        write_s32(rdram, style + HudStyle::kWord18, 0);
        set_count(1);
        set_cursor(rdram, panel, 0);
        // The quit image is centred under the pause reference image, 14 pixels below that image's
        // height.
        const int32_t reference = image_width(rdram, kPauseReference);
        const int32_t x = has_image(rdram, kQuitImage) ? (reference - image_width(rdram, kQuitImage)) / 2 + 80 : reference / 2 + 80;
        const int32_t y = has_image(rdram, kPauseReference) ? image_height(rdram, kPauseReference) + 14 : 14;
        set_entry(rdram, entry_at(0), kQuitImage, x, y, 1);
        break;
    }
    default:
        break;
    }
}

// Calls a class slot on each element in order.
void each(uint8_t* rdram, mivora_context* ctx, std::initializer_list<uint32_t> elements, uint32_t slot_offset) {
    // Calls follow the list order, and a repeated element is called once for each time it appears.
    for (uint32_t element : elements) {
        slot(rdram, ctx, element, slot_offset);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::menu;

// Lays the panel out for a page (game mode); nothing when it is already on that page (write -1
// to the page first to force a layout).
GAME_FUNCTION(0x800625D8, func_800625D8) {
    const uint32_t panel = a0(ctx);
    const int32_t new_page = static_cast<int32_t>(a1(ctx));
    // To make an unchanged page lay out again, func_800638EC and func_80062160 first write
    // kForceLayout to the page.
    if (new_page == read_s32(rdram, panel + MenuPanel::kPage)) {
        return;
    }
    call(rdram, ctx, func_80075348, {MenuPanel::kEntries, MenuPanel::kEntryCount});
    // The element's entry pointer is set to the fixed table that lay_out_entries writes by
    // absolute address.
    write_u32(rdram, panel + HudElement::kEntries, MenuPanel::kEntries);
    const uint32_t style = read_u32(rdram, panel + HudElement::kStyle);
    // These defaults hold for every page, and lay_out_entries may then override them.
    write_s32(rdram, style + HudStyle::kX, 8);
    write_s32(rdram, style + HudStyle::kY, 8);
    write_s32(rdram, style + HudStyle::kWord18, -1);
    lay_out_entries(rdram, panel, new_page);
    call(rdram, ctx, func_80075884, {panel});
    // The page and pending page are stored only after the layout and func_80075884. This lets the
    // early check above, and func_800623B4, see the new page once it is fully set up.
    write_s32(rdram, panel + MenuPanel::kPage, new_page);
    write_s32(rdram, panel + MenuPanel::kPendingPage, new_page);
}

// Brings up the HUD elements of the current game mode (the title takes every one down).
GAME_FUNCTION(0x80061ED0, func_80061ED0) {
    using namespace hud;
    // The title calls the state-change slot with 0 on ten elements. The other pages call slot 0x14
    // on their own lists, and any other page does nothing.
    switch (page(rdram)) {
    case MenuPanel::kTitle:
        for (uint32_t element : {kElementDA8, kLevelPage, kProgressD00, kProgressC40, kProgressBF0, kProgressAE0, kProgressA90,
                                 kWorldCursor, kMessageBox, kElementE00}) {
            call_class_slot(rdram, ctx, element, HudElement::kSlotStateChange, {0});
        }
        break;
    case MenuPanel::kFileSelect:
    case MenuPanel::kEraseConfirm:
        each(rdram, ctx, {kElementE00, kProgressD00, kProgressAE0, kMessageBox, kMessageBox}, HudElement::kSlot14);
        break;
    case MenuPanel::kPause:
    case MenuPanel::kQuitConfirm:
        each(rdram, ctx, {kLevelPage, kProgressD00, kProgressC40, kProgressBF0, kProgressAE0, kProgressA90}, HudElement::kSlot14);
        break;
    case MenuPanel::kWorldScreen:
        each(rdram, ctx, {kElementE00, kLevelPage, kProgressC40, kWorldCursor, kMessageBox}, HudElement::kSlot14);
        break;
    default:
        break;
    }
}

// Refreshes the HUD elements of the current game mode.
GAME_FUNCTION(0x80061D78, func_80061D78) {
    using namespace hud;
    const int32_t current = page(rdram);
    if (current == MenuPanel::kPause || current == MenuPanel::kQuitConfirm) {
        // Their next refresh redraws the two progress pages.
        write_s32(rdram, kProgressD00 + HudElement::kWord48, -1);
        write_s32(rdram, kProgressC40 + HudElement::kWord48, -1);
        // Each of the six elements gets a notice of 0 seconds.
        for (uint32_t element : {kLevelPage, kProgressD00, kProgressC40, kProgressBF0, kProgressAE0, kProgressA90}) {
            notify_element(rdram, ctx, element, 0.0f);
        }
    } else if (current == MenuPanel::kWorldScreen) {
        // The world screen refreshes only these three elements through slot 0x18, and every other
        // page does nothing.
        each(rdram, ctx, {kElementE00, kLevelPage, kProgressC40}, HudElement::kSlot18);
    }
}

// Back to the title: progress cleared for a new game, the title page, the title scene.
GAME_FUNCTION(0x800638EC, func_800638EC) {
    call(rdram, ctx, func_80041A54);
    // Forcing the layout means the title is laid out again even when the panel already shows it.
    write_s32(rdram, MenuPanel::kAddress + MenuPanel::kPage, MenuPanel::kForceLayout);
    call(rdram, ctx, func_800625D8, {MenuPanel::kAddress, MenuPanel::kTitle});
    // The title scene is started with level 2, -1 and the f32 bits of 1.0.
    call(rdram, ctx, func_80078244, {kTitleLevel, static_cast<uint32_t>(-1), f32_bits(1.0f)});
}
