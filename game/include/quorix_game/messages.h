// On-screen messages: the message box (a HUD element) with its current, loading and offered
// message slots and page state, the loaded message texts and their body records, the text
// index lookup, the text buffer pool and the follow-up remaps.
//
// A message is requested by text id (func_8007A2BC); its text loads asynchronously through the
// cartridge request queue into a buffer of the text pool; the box's update activates it once the
// transfer has finished, opens the box, and either waits for the player (page by page, with
// choices) or closes after the text's display time.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// MessageSlot: five words; the empty slot is the five words at hud::kMessageQueueState.
namespace MessageSlot {
inline constexpr uint32_t kId = 0x00, kBuffer = 0x04, kSpeaker = 0x08, kArgument = 0x0C, kShownFlag = 0x10,
                          kSize = 0x14, kWords = 5;
inline constexpr int32_t kNone = -1;
} // namespace MessageSlot

// The message box element (hud::kMessageBox, 0xC0 bytes): the common HudElement fields, then
// its step, the time of the last step change and the three slots, and the page state.
namespace MessageBox {
inline constexpr uint32_t kStep = 0x48, kStepTime = 0x4C, kCurrent = 0x50, kLoading = 0x64, kPrompt = 0x78,
                          kSelected = 0x8C, kPageStart = 0x90, kWord94 = 0x94, kWord98 = 0x98, kNextMessage = 0x9C,
                          kDismissMessage = 0xA0, kDismissReceiver = 0xA4, kNextPage = 0xA8, kPageCut = 0xAC,
                          kPageInString = 0xB0, kRevealing = 0xB4, kRevealed = 0xB8;
// Steps: none, a prompt offered, waiting for the player, timed, acting on the choices.
inline constexpr int32_t kStepNone = 0, kStepPrompt = 1, kStepWaiting = 2, kStepTimed = 3, kStepActing = 4;
// Input-lock bit held while the player reads (the controller then goes to the HUD alone).
inline constexpr uint32_t kReadingLock = 4;
// Character codes the box draws itself: the choice cursor and the page arrow.
inline constexpr uint8_t kCursorCode = 0x22, kArrowCode = 0x1F;
inline constexpr int32_t kBoxPadding = 10, kLinePixels = 16, kTextInset = 5, kChoiceIndent = 16;
} // namespace MessageBox

// MessageText: a loaded text (big-endian halfwords), then its body of records.
namespace MessageText {
inline constexpr uint32_t kFlags = 0x00, kCentreX = 0x02, kCentreY = 0x04, kWidth = 0x06, kLines = 0x08,
                          kRevealSpeed = 0x0A, kBoxColour = 0x0C, kTextColour = 0x10, kDisplayTime = 0x14,
                          kFollowUp = 0x16, kSound = 0x18, kReceiver = 0x1A, kDismissMessage = 0x1C,
                          kChoiceCount = 0x1E, kBodyLength = 0x20, kBody = 0x22;
inline constexpr uint16_t kValid = 0x1, kToDismiss = 0x2;
// Body record codes: a string, a choice line (kind, value, object id), a page break, a data
// word at the next multiple of 4.
inline constexpr int16_t kString = 0, kChoice = 1, kPageBreak = 2, kDataWord = 4;
inline constexpr uint32_t kChoiceRecordBytes = 8;
inline constexpr int16_t kChoiceShowsMessage = 0, kChoiceSendsMessage = 1;
} // namespace MessageText

// The follow-up remaps: 32 pairs {from id, to id} and the number in use.
namespace message_remaps {
inline constexpr uint32_t kTable = 0x800E4F70, kCount = 0x800E5070, kCapacity = 32, kPairSize = 8;
}

// Sounds of the message box.
namespace message_sounds {
inline constexpr int32_t kOpenToDismiss = 39, kOpenTimed = 40, kDismissed = 36;
}

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_8007A2BC);   // a0 box, a1 id (-1 closes), a2 speaker, a3 text argument, sp+0x10 shown flag
DECLARE_GAME_FUNCTION(func_8007A158);   // clears the remaps
DECLARE_GAME_FUNCTION(func_8007A18C);   // a0 box, a1 list index: init slot
DECLARE_GAME_FUNCTION(func_8007A23C);   // a0 box: cancels the loading message
DECLARE_GAME_FUNCTION(func_8007A660);   // a0 box: activates the loaded message
DECLARE_GAME_FUNCTION(func_8007AB98);   // a0 box, a1 step
DECLARE_GAME_FUNCTION(func_8007A568);   // a0 box, a1 id, a2 speaker, a3 text argument, sp+0x10 shown flag: prompt
DECLARE_GAME_FUNCTION(func_8007B7A0);   // a0 box, a1 ControllerState: opens an offered prompt on B
DECLARE_GAME_FUNCTION(func_8007A5CC);   // a0 box: drops the current message
DECLARE_GAME_FUNCTION(func_8007AA58);   // a0 box, a1 state: set-state slot
DECLARE_GAME_FUNCTION(func_8007A9C0);   // a0 box: close slot
DECLARE_GAME_FUNCTION(func_8007A92C);   // a0 box -> v0 1 while reading or loading
DECLARE_GAME_FUNCTION(func_8007A958);   // a0 box, a1 child -> v0: accepts-anchor slot
DECLARE_GAME_FUNCTION(func_8007B308);   // a0 box, a1 ControllerState, a2 dt bits: update slot
DECLARE_GAME_FUNCTION(func_8007AD18);   // a0 box: draw slot
DECLARE_GAME_FUNCTION(func_8007B198);   // a0 box: acts on the rest of the text's choices
