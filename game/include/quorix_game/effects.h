// The effect types of the game's data: 20-byte descriptors of five callbacks each (console
// addresses called through the function lookup), back to back. Type id 0 is the first
// descriptor, type id 1 has none, type id k from 2 on is descriptor k - 1.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

namespace EffectType {
inline constexpr uint32_t kTable = 0x800A51A4, kCount = 19, kSize = 20;
// init (record, Vec3f* position, f32 scale, body), kill (record), update (record, f32 dt),
// draw (record, view), contact (record, flag).
inline constexpr uint32_t kInit = 0x00, kKill = 0x04, kUpdate = 0x08, kDraw = 0x0C, kContact = 0x10;
} // namespace EffectType

} // namespace quorix::game
