// HUD records the engine core's menus touch: HUD elements (objects at fixed addresses whose
// first word is their class), their sprite entries, the HUD image table, the menu panel (the
// element whose page is the game mode) and the scene-request record.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"
#include "quorix_game/graphics.h"

namespace quorix::game {

// HudElement: common fields and class slots. Slots are called through get_function with the
// element in a0. (kStyle, kWord48, kSlotNotice, kSlot14 and kSlotStateChange are the menu code's
// names of kLayout, kStep, kSlotShowFor, kSlotClose and kSlotSetState.)
namespace HudElement {
inline constexpr uint32_t kClass = 0x00, kStyle = 0x04, kCount = 0x08, kEntries = 0x0C, kState = 0x30,
                          kWord40 = 0x40, kWord44 = 0x44, kWord48 = 0x48;
inline constexpr uint32_t kLayout = 0x04, kX = 0x10, kY = 0x14, kRestX = 0x18, kRestY = 0x1C, kHiddenX = 0x20,
                          kHiddenY = 0x24, kProgress = 0x28, kStartOffset = 0x2C, kStamp = 0x38, kDisplayTime = 0x40,
                          kStep = 0x48;
// Class slots: per-frame update (a1 ControllerState, a2 time step bits), notice (a1 f32 seconds
// as a raw word), two refreshes without arguments, state change (a1 new visibility state).
inline constexpr uint32_t kSlotUpdate = 0x08, kSlotNotice = 0x10, kSlot14 = 0x14, kSlot18 = 0x18,
                          kSlotStateChange = 0x20;
// The same slots by the roles the HUD framework gives them.
inline constexpr uint32_t kSlotInit = 0x00, kSlotLevelStart = 0x04, kSlotDraw = 0x0C, kSlotShowFor = 0x10,
                          kSlotClose = 0x14, kSlotReopenNotice = 0x1C, kSlotSetState = 0x20, kSlotAcceptsAnchor = 0x24,
                          kSlotSetValue = 0x28;
// States: hidden, opening, shown, closing, reopening (closing, then opening again). Larger
// values are stored and not animated.
inline constexpr int32_t kHidden = 0, kOpening = 1, kShown = 2, kClosing = 3, kReopening = 4;
} // namespace HudElement

// HudLayout: an element's 32-byte layout record (the table of eleven at kTable, record k for
// the element at list index k). Negative x or y count from the right or bottom bound.
namespace HudLayout {
inline constexpr uint32_t kTable = 0x800AC05C;
inline constexpr uint32_t kX = 0x00, kY = 0x04, kWidth = 0x08, kHeight = 0x0C, kSlideSide = 0x10, kDuration = 0x14,
                          kParent = 0x18, kAttachSide = 0x1C, kSize = 0x20;
inline constexpr int32_t kNoParent = -1;
// Slide-in sides.
inline constexpr int32_t kFromLeft = 0, kFromRight = 1, kFromTop = 2, kFromBottom = 3;
// Attach sides relative to the anchor.
inline constexpr int32_t kRightOf = 0, kLeftOf = 1, kBelow = 2, kAbove = 3, kBelowRest = 4, kAboveRest = 5;
} // namespace HudLayout

// The HUD's screen: the safe area of the 320 x 240 frame (exclusive right and bottom bounds).
namespace hud_screen {
inline constexpr int32_t kLeft = 18, kTop = 14, kRight = 302, kBottom = 226;
}

// A timer element's fields beyond the common ones: its step word is HudElement::kStep.
namespace HudTimer {
inline constexpr uint32_t kSeconds = 0x4C, kStepTime = 0x50, kTime = 0x54;
inline constexpr int32_t kIdle = 0, kStarted = 1, kCounting = 2, kFrozen = 3;
} // namespace HudTimer

// HudSprite: 16-byte sprite entry; image -1 is none; lit 0 draws the image dimmed.
namespace HudSprite {
inline constexpr uint32_t kImage = 0x0, kX = 0x4, kY = 0x8, kLit = 0xC, kSize = 0x10;
inline constexpr int32_t kNoImage = -1;
} // namespace HudSprite

// HudSpriteGroup: a HUD record with a sprite list and a selected entry.
namespace HudSpriteGroup {
inline constexpr uint32_t kCount = 0x08, kSprites = 0x0C, kState = 0x48, kSelected = 0x50;
}

// The HUD image table: one word per image index, the address of the image's MaterialRecord
// (0 = none). The press-start prompt pulses the material's red byte.
namespace HudImage {
inline constexpr uint32_t kTable = 0x800AC1C8;
inline constexpr uint32_t kPulseByte = MaterialRecord::kEnvColour;
} // namespace HudImage

// An image's material: 0 for image -1 and for an empty table entry.
inline uint32_t hud_image_material(const uint8_t* rdram, int32_t image) {
    return image < 0 ? 0 : read_u32(rdram, HudImage::kTable + 4u * static_cast<uint32_t>(image));
}
// An image's width and height are its frame-0 texture's (the first record of the material's
// texture array); 0 without a material. Mended: the menus and the progress pages took the
// texture array's address for the texture record, reading the top half of its first pointer
// as the width.
inline int32_t hud_image_width(const uint8_t* rdram, int32_t image) {
    const uint32_t m = hud_image_material(rdram, image);
    return m == 0 ? 0 : read_u16(rdram, read_u32(rdram, read_u32(rdram, m + MaterialRecord::kTextures)) + TextureRecord::kWidth);
}
inline int32_t hud_image_height(const uint8_t* rdram, int32_t image) {
    const uint32_t m = hud_image_material(rdram, image);
    return m == 0 ? 0 : read_u16(rdram, read_u32(rdram, read_u32(rdram, m + MaterialRecord::kTextures)) + TextureRecord::kHeight);
}

// Style record of an element: position and a layout word.
namespace HudStyle {
inline constexpr uint32_t kX = 0x00, kY = 0x04, kWord18 = 0x18, kF14 = 0x14;
}

// Constants of the game's data the HUD reads (read-only values from the ROM and words of the
// game's data), each by its console address.
namespace hud_data {
// Element framework.
inline constexpr uint32_t kEaseC0 = 0x800AC1BC, kEaseC1 = 0x800AC1C0, kEaseC2 = 0x800AC1C4;
inline constexpr uint32_t kFadeAlphaScale1 = 0x8001CE30, kFadeAlphaScale2 = 0x8001CE38;  // f64
inline constexpr uint32_t kUnsignedBound = 0x8001CE40;                                  // f64 2^31
inline constexpr uint32_t kMicrosPerSecond = 0x8001CE88;                                // f32
inline constexpr uint32_t kRatioClamp = 0x8001CE90, kRatioAboveClamp = 0x8001CE98;      // f64, f32
inline constexpr uint32_t kAnimationOne = 0x8001CEA0;                                   // f64
inline constexpr uint32_t kSecondsToMicros = 0x8001CEA8;                                // f32
inline constexpr uint32_t kSetStateOne = 0x8001CEE0;                                    // f64
inline constexpr uint32_t kShownProgress = 0x8001CEE8;                                  // f32
// Sprites.
inline constexpr uint32_t kViewK1 = 0x8001CF08, kViewK2 = 0x8001CF0C, kViewK3 = 0x8001CF10;
// Countdown and time display.
inline constexpr uint32_t kResetTime = 0x8001CE48;       // f32
inline constexpr uint32_t kTenthsScale = 0x8001CE4C;     // f32
inline constexpr uint32_t kShortFormBelow = 0x8001CE50;  // f64
inline constexpr uint32_t kShortFormScale = 0x8001CE58;  // f32
inline constexpr uint32_t kStartedRewrite = 0x8001CE5C;  // f32
inline constexpr uint32_t kIdleClose = 0x8001CE60;       // f64
inline constexpr uint32_t kCloseAtOnce = 0x8001CE68;     // f32
inline constexpr uint32_t kResetEventTime = 0x8001CE6C;  // f32
inline constexpr uint32_t kTotalDivisor = 0x8001CE70;    // f32
inline constexpr uint32_t kLevelDivisor = 0x8001CE74;    // f32
inline constexpr uint32_t kLowestFinal = 0x8001CE78;     // f64
inline constexpr uint32_t kFinalInstead = 0x8001CE80;    // f32
inline constexpr uint32_t kFixedDuration = 0x8001CE84;   // f32
// Scene transition.
inline constexpr uint32_t kArmDuration = 0x8001CF14;      // f32
inline constexpr uint32_t kStepMicros = 0x8001CF18;       // f32
inline constexpr uint32_t kDrawMicros = 0x8001CF1C;       // f32
inline constexpr uint32_t kFadeClamp = 0x8001CF20;        // f64
inline constexpr uint32_t kFadeAboveClamp = 0x8001CF28;   // f32
inline constexpr uint32_t kFadeNoDuration = 0x8001CF2C;   // f32
inline constexpr uint32_t kFadeOne = 0x8001CF30;          // f64
inline constexpr uint32_t kDarkFactor = 0x8001CF38;       // f32
inline constexpr uint32_t kOverlayAlphaScale = 0x8001CF3C;// f32
inline constexpr uint32_t kFadeInFactor = 0x8001CF40;     // f32
// Sprite lists of the game's data.
inline constexpr uint32_t kCountdownSprites = 0x800E4E80, kTimeSprites = 0x800E4EF0, kPictureSprite = 0x800E4F60;
inline constexpr int32_t kSevenSprites = 7;
} // namespace hud_data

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
inline constexpr uint32_t kCursorEntry = 0x800ABEA0;        // the world cursor's column word
inline constexpr uint32_t kMessageIdTable = 0x800ABED4;     // 14 words per row (game data)
inline constexpr uint32_t kMessageIdRow = 14;
inline constexpr uint32_t kProgressD00 = 0x800ABD00, kProgressC40 = 0x800ABC40, kProgressBF0 = 0x800ABBF0,
                          kProgressAE0 = 0x800ABAE0, kProgressA90 = 0x800ABA90;
inline constexpr uint32_t kMessageQueueState = 0x800AC370;  // five words
inline constexpr uint32_t kMessageBoxHeld = 3;              // message box +0x48 while it holds a message
inline constexpr uint32_t kMessageBoxMessage = 0x50;        // its five message words
} // namespace hud

// SceneRequest: the scene-transition record at 0x800AC2E0. A level request (kind, level,
// entrance, extra), its fade and a pending request of the same shape.
namespace SceneRequest {
inline constexpr uint32_t kAddress = 0x800AC2E0;
inline constexpr uint32_t kState = 0x04, kTime = 0x08, kWord10 = 0x10, kLevel = 0x14, kEntry = 0x18, kWord1C = 0x1C,
                          kDuration = 0x20;
inline constexpr uint32_t kKind = 0x10, kExtra = 0x1C, kNoOverlay = 0x24, kPending = 0x28, kPendingLevel = 0x2C,
                          kPendingEntry = 0x30, kPendingDuration = 0x38, kPendingNoOverlay = 0x3C;
inline constexpr uint32_t kRequestWords = 6;  // kind, level, entrance, extra, duration, no-overlay flag
inline constexpr int32_t kIdle = 0, kFadingOut = 1, kDark = 2, kFadingIn = 3;
} // namespace SceneRequest

} // namespace quorix::game

// HUD elements: passes, states and animation.
DECLARE_GAME_FUNCTION(func_80075040);   // initialisation pass
DECLARE_GAME_FUNCTION(func_800750A4);   // level-start pass
DECLARE_GAME_FUNCTION(func_80075100);   // f12 dt: update pass
DECLARE_GAME_FUNCTION(func_80075ABC);   // draw pass
DECLARE_GAME_FUNCTION(func_800775A0);   // a0 element, a1 state: set state (slot +0x20)
DECLARE_GAME_FUNCTION(func_80076EB0);   // a0 element: animation step
DECLARE_GAME_FUNCTION(func_800772D8);   // a0 element, a1 f32 seconds bits: show for a time (slot +0x10)
DECLARE_GAME_FUNCTION(func_80077498);   // a0 element -> v0: close (slot +0x14)
DECLARE_GAME_FUNCTION(func_800774DC);   // a0 element: reopen
DECLARE_GAME_FUNCTION(func_80077714);   // a0, a1 elements -> v0 1 when in phase
// Layout.
DECLARE_GAME_FUNCTION(func_800777B0);   // a0 element: lays it and its attached elements out
DECLARE_GAME_FUNCTION(func_80077514);   // a0 element: lays out the elements attached to it
DECLARE_GAME_FUNCTION(func_80077774);   // a0 element, a1 width, a2 height (-1 keeps)
DECLARE_GAME_FUNCTION(func_80076E58);   // a0 element, a1 layout record index
DECLARE_GAME_FUNCTION(func_80075BE8);   // a0 element, a1 index: init slot, seven sprites
DECLARE_GAME_FUNCTION(func_80076754);   // a0 element, a1 index: init slot, seven sprites
// Sprites, images and digits.
DECLARE_GAME_FUNCTION(func_80075348);   // a0 sprite list, a1 n: resets n entries
DECLARE_GAME_FUNCTION(func_80075884);   // a0 element: sizes its layout to its sprites
DECLARE_GAME_FUNCTION(func_800753B4);   // a0 element, a1 sprite: draws one sprite
DECLARE_GAME_FUNCTION(func_800771E4);   // a0 element: draws its sprites
DECLARE_GAME_FUNCTION(func_80075458);   // a0 material, a1 alpha, a2 frame, a3 x0; sp+16 x1, y0, y1
DECLARE_GAME_FUNCTION(func_80075940);   // a0 element, a1 sprite, a2 value -> v0 sprite after the digits
DECLARE_GAME_FUNCTION(func_80077A50);   // a0 element, a1 k, a2 Vec3f out: sprite centre in view space
DECLARE_GAME_FUNCTION(func_80077B24);   // a1 texture index: appends a HUD image
DECLARE_GAME_FUNCTION(func_8007529C);   // a0 element, a1 colour bytes: filled box
DECLARE_GAME_FUNCTION(func_800751D8);   // a0 element, a1 text: text box
// Countdown, time display and marker.
DECLARE_GAME_FUNCTION(func_80075CC8);   // a0 element, a1 dt bits: countdown step and time display
DECLARE_GAME_FUNCTION(func_800765B0);   // a0 element, a1 ControllerState, a2 dt bits: countdown update slot
DECLARE_GAME_FUNCTION(func_8007668C);   // a0 element, a1 seconds bits: start
DECLARE_GAME_FUNCTION(func_800766E8);   // a0 element: start counting
DECLARE_GAME_FUNCTION(func_80076708);   // a0 element: reset
DECLARE_GAME_FUNCTION(func_80076734);   // a0 element, a1 step
DECLARE_GAME_FUNCTION(func_80075C24);   // a0 element: level-start reset of the countdown
DECLARE_GAME_FUNCTION(func_80076944);   // a0 element, a1 seconds bits: frozen final time
DECLARE_GAME_FUNCTION(func_8007679C);   // a0 element: computes the time to show
DECLARE_GAME_FUNCTION(func_80076B54);   // a0 element: one-picture element
DECLARE_GAME_FUNCTION(func_80076C00);   // a0 element, a1 state: set state fixing the duration
DECLARE_GAME_FUNCTION(func_80076C64);   // a0 marker, a1 sprite k of the level page
// Messages (the message box's code).
DECLARE_GAME_FUNCTION(func_8007A2BC);   // a0 message element, a1 id, a2, a3, fifth: shows a message
// Scene transition.
DECLARE_GAME_FUNCTION(func_80078170);   // a0 scene request, a1 state
DECLARE_GAME_FUNCTION(func_80077BD0);   // a0 scene request: reset
DECLARE_GAME_FUNCTION(func_80078244);   // a0 level, a1 entry, f12 duration: requests a scene
DECLARE_GAME_FUNCTION(func_80077BF8);   // a0 scene request, a1 request[4], a2 seconds bits, a3 no overlay
DECLARE_GAME_FUNCTION(func_80077C6C);   // a0 scene request, a1 request[4], a2 seconds bits, a3 no overlay: arm
DECLARE_GAME_FUNCTION(func_80077CCC);   // a0 scene request, a1 ControllerState, a2 dt bits: step
DECLARE_GAME_FUNCTION(func_80077F0C);   // a0 scene request: overlay and sound fade

// The HUD selected-entry draw.
DECLARE_GAME_FUNCTION(func_80061CE0);   // a0 HudSpriteGroup
