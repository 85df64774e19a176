// What the message request code and the message box share: the slot helpers, the wait for a
// loading text, and the records and words both use.
#pragma once

#include <cstdint>

#include "quorix_game/camera.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/data.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/messages.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/object.h"
#include "quorix_game/text.h"
#include "quorix_game/world.h"

DECLARE_GAME_FUNCTION(play_sound);       // a0 id, a1 owner, a2 volume, a3 pan
DECLARE_GAME_FUNCTION(func_8004E92C);    // resets the menu stick repeat
DECLARE_GAME_FUNCTION(func_8006C7F4);    // -> v0 the controlled actor or 0
DECLARE_GAME_FUNCTION(func_8009990C);    // f12 y, f14 x -> f0 angle of (x, y)

namespace quorix::game::message_detail {

namespace message_words {
// The game mode is the menu panel's page; no message shows on the press-start page.
inline constexpr uint32_t kGameMode = MenuPanel::kAddress + MenuPanel::kPage;
// The screen-fade element is the menu panel's element.
inline constexpr uint32_t kFadeElement = MenuPanel::kAddress;
} // namespace message_words

// Copies the empty slot (game data) over a slot.
void empty_slot(uint8_t* rdram, uint32_t slot);
void copy_slot(uint8_t* rdram, uint32_t to, uint32_t from);
// Returns a text buffer to the pool (0 is ignored).
void release_buffer(uint8_t* rdram, mivora_context* ctx, uint32_t buffer);
// True while the loading slot holds a request.
bool loading(const uint8_t* rdram, uint32_t box);
// Waits for the loading text's transfer (servicing the cartridge queue), returns its buffer to
// the pool and empties the loading slot. A transfer that does not finish within a bounded number
// of services is abandoned with a log.
void wait_and_release_loading(uint8_t* rdram, mivora_context* ctx, uint32_t box);
// Calls a class slot of the box with the box alone.
void call_box_slot(uint8_t* rdram, mivora_context* ctx, uint32_t box, uint32_t slot);

} // namespace quorix::game::message_detail
