// Helpers the menu panel's files share: the HUD image sizes, sprite entries, class-slot calls
// and the calls into sound, messages and the world that the game modes make.
#pragma once

#include "quorix_game/class_slots.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/save.h"

// Services of the sound, world, player and actor code.
DECLARE_GAME_FUNCTION(play_sound);      // a0 id, a1 owner, a2 volume, a3 pan
DECLARE_GAME_FUNCTION(MusStop);         // a0 kinds, a1 fade
DECLARE_GAME_FUNCTION(func_800912A4);   // a0 song, a1 second value
DECLARE_GAME_FUNCTION(func_80091024);   // menu music mode on
DECLARE_GAME_FUNCTION(func_80091054);   // menu music mode off
DECLARE_GAME_FUNCTION(func_8007F368);   // a0 (not read), a1 flag: 1 stops the frame clock, 0 runs it
DECLARE_GAME_FUNCTION(func_8007F378);   // reloads the current level
DECLARE_GAME_FUNCTION(func_80074C88);   // a0 rumble record, a1 state
DECLARE_GAME_FUNCTION(func_8006C7F4);   // -> v0 the controlled actor or 0
DECLARE_GAME_FUNCTION(func_8008C590);   // a0 world, a1 object: detach
DECLARE_GAME_FUNCTION(func_8008CB60);   // a0 world, a1 stack word: before a walk over the objects
DECLARE_GAME_FUNCTION(func_8008CB68);   // a0 world: after it
DECLARE_GAME_FUNCTION(func_80050840);   // a0 object, a1 class id -> v0 1 for the class or a subclass
DECLARE_GAME_FUNCTION(func_8002A780);   // recalculates the maximum health
DECLARE_GAME_FUNCTION(func_8002A86C);   // a0 health change, a1

namespace quorix::game::menu {

// Sound ids of the menus.
inline constexpr uint32_t kSoundRefuse = 0x13, kSoundStart = 0x22, kSoundMove = 0x23, kSoundConfirm = 0x24,
                          kSoundPauseOpen = 0x25, kSoundPauseClose = 0x26;

inline uint32_t image_record(const uint8_t* rdram, int32_t image) { return hud_image_material(rdram, image); }
inline bool has_image(const uint8_t* rdram, int32_t image) { return image_record(rdram, image) != 0; }
// Width and height of an image, 0 when the table has none.
inline int32_t image_width(const uint8_t* rdram, int32_t image) { return hud_image_width(rdram, image); }
inline int32_t image_height(const uint8_t* rdram, int32_t image) { return hud_image_height(rdram, image); }

// Sprite entry i of an element.
inline uint32_t entry(const uint8_t* rdram, uint32_t element, int32_t i) {
    return read_u32(rdram, element + HudElement::kEntries) + HudSprite::kSize * static_cast<uint32_t>(i);
}
inline void set_entry(uint8_t* rdram, uint32_t e, int32_t image, int32_t x, int32_t y, int32_t lit) {
    write_s32(rdram, e + HudSprite::kImage, image);
    write_s32(rdram, e + HudSprite::kX, x);
    write_s32(rdram, e + HudSprite::kY, y);
    write_s32(rdram, e + HudSprite::kLit, lit);
}

inline int32_t page(const uint8_t* rdram) { return read_s32(rdram, MenuPanel::kAddress + MenuPanel::kPage); }

inline void slot(uint8_t* rdram, mivora_context* ctx, uint32_t element, uint32_t slot_offset) {
    call_class_slot(rdram, ctx, element, slot_offset);
}
// Notice slot with a number of seconds (passed as the f32's bits).
inline void notify_element(uint8_t* rdram, mivora_context* ctx, uint32_t element, float seconds) {
    call_class_slot(rdram, ctx, element, HudElement::kSlotNotice, {f32_bits(seconds)});
}
inline void sound(uint8_t* rdram, mivora_context* ctx, uint32_t id) { call(rdram, ctx, play_sound, {id, 0, 128, 128}); }
// Shows a message in the message box.
inline void message(uint8_t* rdram, mivora_context* ctx, uint32_t id, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    StackFrame frame(rdram, ctx, 0x18);
    frame.stack_out(4, d);
    call(rdram, ctx, func_8007A2BC, {hud::kMessageBox, id, b, c});
}
// Copies five words into the panel's saved message.
inline void save_message_from(uint8_t* rdram, uint32_t panel, uint32_t source) {
    for (uint32_t i = 0; i < MenuPanel::kSavedMessageWords; i++) {
        write_u32(rdram, panel + MenuPanel::kSavedMessage + 4 * i, read_u32(rdram, source + 4 * i));
    }
}

} // namespace quorix::game::menu
