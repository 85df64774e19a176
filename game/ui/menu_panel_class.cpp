// The menu panel's class routines (bound to its class slots in the game's data) and the scene
// hook that moves it from the title pages to the file select.
#include "menu_private.h"

namespace quorix::game {
namespace {

using namespace menu;

constexpr int32_t kFirstGroupImage = 42;
constexpr int32_t kTitlePictures[3] = {58, 59, 60};  // for intro levels 1, 2, 3
constexpr int32_t kScreenWidth = 284, kScreenHeight = 212;
constexpr uint32_t kFileSelectSong = 13;
constexpr uint32_t kFileSelectMessage = 1;
constexpr uint32_t kInputLockMenu = 2;
// The scenes of the title flow (level, entry point).
constexpr int32_t kPressStartLevel = 14, kPressStartEntry = 475, kFileSelectLevel = 4, kFileSelectEntry = 476,
                  kIntroLevel = 3;

// The f32 duration the press-start scene becomes the intro with (game data).
float intro_duration(const uint8_t* rdram) { return read_f32(rdram, menu_data::kIntroDuration); }

void set_cursor(uint8_t* rdram, uint32_t panel, int32_t cursor) {
    write_s32(rdram, panel + MenuPanel::kCursor, cursor);
    write_s32(rdram, panel + MenuPanel::kPendingCursor, cursor);
}

void enter_file_select(uint8_t* rdram, mivora_context* ctx, uint32_t panel) {
    set_cursor(rdram, panel, 0);
    call(rdram, ctx, func_80041AD0, {0});
    call(rdram, ctx, func_800625D8, {panel, MenuPanel::kFileSelect});
}

bool request_is(const uint8_t* rdram, int32_t level, int32_t entry_point) {
    using namespace SceneRequest;
    return read_s32(rdram, kAddress + kLevel) == level && read_s32(rdram, kAddress + kEntry) == entry_point;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::menu;

// Slot +0x18: applies the pending page (and, on the same page, the pending cursor; on the
// world screen that shows the pending group), then refreshes the HUD set.
GAME_FUNCTION(0x800623B4, func_800623B4) {
    const uint32_t panel = a0(ctx);
    const int32_t pending_page = read_s32(rdram, panel + MenuPanel::kPendingPage);
    if (pending_page == read_s32(rdram, panel + MenuPanel::kPage)) {
        const int32_t pending_cursor = read_s32(rdram, panel + MenuPanel::kPendingCursor);
        write_s32(rdram, panel + MenuPanel::kCursor, pending_cursor);
        if (pending_page == MenuPanel::kWorldScreen) {
            write_s32(rdram, entry(rdram, panel, 0) + HudSprite::kImage, pending_cursor + kFirstGroupImage);
        }
    }
    call(rdram, ctx, func_800625D8, {panel, static_cast<uint32_t>(pending_page)});
    call(rdram, ctx, func_80061D78);
}

// State change: showing the panel starts the menu music mode; hiding it returns it to the
// first pause item, so the next pause starts there.
GAME_FUNCTION(0x80062550, func_80062550) {
    const uint32_t panel = a0(ctx);
    const int32_t new_state = static_cast<int32_t>(a1(ctx));
    const int32_t state = read_s32(rdram, panel + HudElement::kState);
    if (new_state != state) {
        if (state == 0) {
            call(rdram, ctx, func_80091024);
        }
        if (new_state == 0) {
            set_cursor(rdram, panel, 0);
            call(rdram, ctx, func_800625D8, {panel, MenuPanel::kPause});
            call(rdram, ctx, func_80091054);
        } else {
            call(rdram, ctx, func_8004E92C);
        }
    }
    call(rdram, ctx, func_800775A0, {panel, static_cast<uint32_t>(new_state)});
}

// Dismissal: the common one, then the HUD set of the page.
GAME_FUNCTION(0x8006238C, func_8006238C) {
    const uint32_t panel = a0(ctx);
    call(rdram, ctx, func_800774DC, {panel});
    call(rdram, ctx, func_80061ED0);
}

// Shows the panel: keeps the message on screen, then sets the page up (the title picture of
// the intro level, the file select's song and message, the pause page).
GAME_FUNCTION(0x80062160, func_80062160) {
    const uint32_t panel = a0(ctx);
    save_message_from(rdram, panel, hud::kMessageQueueState);
    switch (read_s32(rdram, panel + MenuPanel::kPage)) {
    case MenuPanel::kTitle: {
        call_class_slot(rdram, ctx, panel, HudElement::kSlotStateChange, {2});
        call(rdram, ctx, func_8004E548, {kInputLockMenu});
        const uint32_t e = entry(rdram, panel, 0);
        const int32_t level = read_s32(rdram, progress::kCurrentLevel);
        if (level >= 1 && level <= 3) {
            write_s32(rdram, e + HudSprite::kImage, kTitlePictures[level - 1]);
        }
        const int32_t image = read_s32(rdram, e + HudSprite::kImage);
        const bool present = has_image(rdram, image);
        write_s32(rdram, e + HudSprite::kX, present ? (kScreenWidth - image_width(rdram, image)) / 2 : kScreenWidth / 2);
        write_s32(rdram, e + HudSprite::kY, present ? (kScreenHeight - image_height(rdram, image)) / 2 : kScreenHeight / 2);
        call(rdram, ctx, func_80075884, {panel});
        break;
    }
    case MenuPanel::kFileSelect: {
        const uint32_t e0 = entry(rdram, panel, 0), e1 = entry(rdram, panel, 1);
        if (read_s32(rdram, e0 + HudSprite::kX) == read_s32(rdram, e1 + HudSprite::kX) &&
            read_s32(rdram, e0 + HudSprite::kY) == read_s32(rdram, e1 + HudSprite::kY)) {
            write_s32(rdram, panel + MenuPanel::kPage, MenuPanel::kForceLayout);
            call(rdram, ctx, func_800625D8, {panel, MenuPanel::kFileSelect});
        }
        call(rdram, ctx, func_800912A4, {kFileSelectSong, static_cast<uint32_t>(-1)});
        slot(rdram, ctx, hud::kElementE00, HudElement::kSlot18);
        message(rdram, ctx, kFileSelectMessage);
        break;
    }
    case MenuPanel::kPause:
    case MenuPanel::kWorldScreen:
    case MenuPanel::kQuitConfirm:
        write_s32(rdram, panel + MenuPanel::kPage, MenuPanel::kForceLayout);
        call(rdram, ctx, func_800625D8, {panel, MenuPanel::kPause});
        break;
    default:
        break;
    }
}

// Scene hook, called just before a requested scene change is performed: the press-start scene
// becomes page 1, the file-select scene page 2; from page 1 the press-start scene (the intro
// looping back) becomes the first intro level on page 0.
GAME_FUNCTION(0x80062408, func_80062408) {
    const uint32_t panel = a0(ctx);
    const int32_t current = read_s32(rdram, panel + MenuPanel::kPage);
    if (current == MenuPanel::kTitle) {
        call(rdram, ctx, func_80061ED0);
        if (request_is(rdram, kPressStartLevel, kPressStartEntry)) {
            call(rdram, ctx, func_800625D8, {panel, MenuPanel::kPressStart});
        }
        if (request_is(rdram, kFileSelectLevel, kFileSelectEntry)) {
            enter_file_select(rdram, ctx, panel);
        }
    } else if (current == MenuPanel::kPressStart) {
        if (request_is(rdram, kFileSelectLevel, kFileSelectEntry)) {
            enter_file_select(rdram, ctx, panel);
        } else if (request_is(rdram, kPressStartLevel, kPressStartEntry)) {
            call(rdram, ctx, func_800625D8, {panel, MenuPanel::kTitle});
            using namespace SceneRequest;
            write_s32(rdram, kAddress + kWord10, 0);
            write_s32(rdram, kAddress + kLevel, kIntroLevel);
            write_s32(rdram, kAddress + kEntry, -1);
            write_s32(rdram, kAddress + kWord1C, -1);
            write_f32(rdram, kAddress + kDuration, intro_duration(rdram));
        }
    }
}
