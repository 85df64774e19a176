// HUD records the engine core's menus touch: HUD elements (objects at fixed addresses whose
// first word is their class), their sprite entries, the HUD image table, the menu panel (the
// element whose page is the game mode) and the scene-request record.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// HudElement: common fields and class slots. Slots are called through get_function with the
// element in a0.
namespace HudElement {
inline constexpr uint32_t kClass = 0x00, kStyle = 0x04, kCount = 0x08, kEntries = 0x0C, kState = 0x30,
                          kWord40 = 0x40, kWord44 = 0x44, kWord48 = 0x48;
// Class slots: per-frame update (a1 ControllerState, a2 time step bits), notice (a1 f32 seconds
// as a raw word), two refreshes without arguments, state change (a1 new visibility state).
inline constexpr uint32_t kSlotUpdate = 0x08, kSlotNotice = 0x10, kSlot14 = 0x14, kSlot18 = 0x18,
                          kSlotStateChange = 0x20;
} // namespace HudElement

// HudSprite: 16-byte sprite entry; image -1 is none; lit 0 draws the image dimmed.
namespace HudSprite {
inline constexpr uint32_t kImage = 0x0, kX = 0x4, kY = 0x8, kLit = 0xC, kSize = 0x10;
inline constexpr int32_t kNoImage = -1;
} // namespace HudSprite

// HudSpriteGroup: a HUD record with a sprite list and a selected entry.
namespace HudSpriteGroup {
inline constexpr uint32_t kCount = 0x08, kSprites = 0x0C, kState = 0x48, kSelected = 0x50;
}

// The HUD image table: one word per image index, the address of an image record (0 = none).
namespace HudImage {
inline constexpr uint32_t kTable = 0x800AC1C8;
inline constexpr uint32_t kPulseByte = 0x10, kSizeRecord = 0x24;  // size record: u16 width, u16 height
} // namespace HudImage

// Style record of an element: position and a layout word.
namespace HudStyle {
inline constexpr uint32_t kX = 0x00, kY = 0x04, kWord18 = 0x18, kF14 = 0x14;
}

// The menu panel (a HudElement) and its fields.
namespace MenuPanel {
inline constexpr uint32_t kAddress = 0x800ABC90;
inline constexpr uint32_t kPage = 0x48, kPendingPage = 0x4C, kCursor = 0x50, kPendingCursor = 0x54,
                          kSavedMessage = 0x58;  // five words: id, ?, a2, a3, fifth
inline constexpr uint32_t kSavedMessageWords = 5;
inline constexpr uint32_t kEntries = 0x800E4E20;  // its three sprite entries
inline constexpr uint32_t kEntryCount = 3;
// Pages (game modes).
inline constexpr int32_t kTitle = 0, kPressStart = 1, kFileSelect = 2, kEraseConfirm = 3, kPause = 4,
                         kWorldScreen = 5, kQuitConfirm = 6, kForceLayout = -1;
} // namespace MenuPanel

// Other HUD elements of the game modes.
namespace hud {
inline constexpr uint32_t kMessageBox = 0x800ABB30;
inline constexpr uint32_t kElementDA8 = 0x800ABDA8, kElementE00 = 0x800ABE00;
// The elements updated every frame: a list of element addresses.
inline constexpr uint32_t kUpdatedElements = 0x800ABEA8, kUpdatedElementCount = 11;
inline constexpr uint32_t kWorldCursor = 0x800ABE58, kLevelPage = 0x800ABD50;
inline constexpr uint32_t kProgressD00 = 0x800ABD00, kProgressC40 = 0x800ABC40, kProgressBF0 = 0x800ABBF0,
                          kProgressAE0 = 0x800ABAE0, kProgressA90 = 0x800ABA90;
inline constexpr uint32_t kMessageQueueState = 0x800AC370;  // five words
inline constexpr uint32_t kMessageBoxHeld = 3;              // message box +0x48 while it holds a message
inline constexpr uint32_t kMessageBoxMessage = 0x50;        // its five message words
} // namespace hud

// SceneRequest: the record at 0x800AC2E0.
namespace SceneRequest {
inline constexpr uint32_t kAddress = 0x800AC2E0;
inline constexpr uint32_t kState = 0x04, kTime = 0x08, kWord10 = 0x10, kLevel = 0x14, kEntry = 0x18, kWord1C = 0x1C,
                          kDuration = 0x20;
} // namespace SceneRequest

} // namespace quorix::game

// HUD services of the graphics and text code.
DECLARE_GAME_FUNCTION(func_800771E4);   // a0 HudSpriteGroup: draws its sprites
DECLARE_GAME_FUNCTION(func_80075348);   // a0 sprite list, a1 n: resets n entries
DECLARE_GAME_FUNCTION(func_80075884);   // a0 element: lays it out
DECLARE_GAME_FUNCTION(func_80076EB0);   // a0 element, a1 ControllerState, a2 time step: common update
DECLARE_GAME_FUNCTION(func_800774DC);   // a0 element: common dismissal
DECLARE_GAME_FUNCTION(func_800775A0);   // a0 element, a1 state: common visibility change
DECLARE_GAME_FUNCTION(func_80076C64);   // a0 world cursor, a1 entry
DECLARE_GAME_FUNCTION(func_8007A2BC);   // a0 message element, a1 id, a2, a3, fifth: shows a message
DECLARE_GAME_FUNCTION(func_80078170);   // a0 scene request, a1 state
DECLARE_GAME_FUNCTION(func_80078244);   // a0 level, a1 entry, f12 duration: requests a scene

// The HUD selected-entry draw.
DECLARE_GAME_FUNCTION(func_80061CE0);   // a0 HudSpriteGroup
