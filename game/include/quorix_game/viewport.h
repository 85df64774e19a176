// The viewport record every frame's list loads (game data), which the renderer reads: scale then
// translation, four s16 each, x and y in quarter pixels, then depth and a pad word.
#pragma once

#include <cstdint>

namespace quorix::game::viewport {
inline constexpr uint32_t kAddress = 0x800A5CB0;
inline constexpr uint32_t kScale = 0x0, kTranslation = 0x8, kSize = 16;
} // namespace quorix::game::viewport
