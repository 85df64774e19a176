// The display-list head record every routine that appends graphics commands for a caller takes:
// start, buffer start, write cursor, buffer end. Commands are two big-endian words of the
// console's F3DEX2 microcode family; routines advance only the write cursor.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

namespace DisplayListHeadRecord {
inline constexpr uint32_t kStart = 0x0, kBufferStart = 0x4, kCursor = 0x8, kEnd = 0xC, kSize = 16;
inline constexpr uint32_t kCommandSize = 8;
} // namespace DisplayListHeadRecord

// Appends one command at the head's write cursor and advances the cursor. A command that would
// cross the buffer's end is never written: the game ran on into whatever followed the buffer,
// this build ends through the fatal path naming the head.
void append_command(uint8_t* rdram, uint32_t head, uint32_t w0, uint32_t w1);

} // namespace quorix::game
