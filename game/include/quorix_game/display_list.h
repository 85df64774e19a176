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

// The one writer of graphics commands: appends one command at the head's write cursor and
// advances the cursor. A command that would cross the head's end is dropped (nothing written, the
// cursor kept): the game wrote on past a full list into whatever followed it, and a busy scene
// does fill it (the render list's 32,768 entries, each at least one 8-byte command, overflow the
// 32 KiB area), so the game keeps running without that frame's later commands. The first drop of
// each frame is logged to stderr naming the head. Game thread only.
void append_command(uint8_t* rdram, uint32_t head, uint32_t w0, uint32_t w1);

// Takes `bytes` of data (a matrix) from the end of the head's buffer, as frames take their
// matrices from the top of their area, and returns the data's address, the buffer's new end.
// When the data and the `command_bytes` of commands that refer to it would not both fit above
// the write cursor, nothing moves, 0 is returned and the drop is logged like a dropped command:
// the game took the block regardless and wrote it over commands already in the list.
uint32_t take_from_end(uint8_t* rdram, uint32_t head, uint32_t bytes, uint32_t command_bytes);

// Appends a list's two closing commands (its last sync and its end). They always land: in a full
// list they take the place of the last commands (never splitting a command from the ones it
// takes as its followers), since a list without its end command would run on into the matrices
// above it. Logged like a drop. `list_start` is where the list began.
void close_display_list(uint8_t* rdram, uint32_t head, uint32_t list_start, uint32_t first_w0, uint32_t first_w1,
                        uint32_t last_w0, uint32_t last_w1);

// Starts a new frame for the drop log, so the next drop is logged again (called by the frame
// driver once per frame).
void begin_display_list_frame();

} // namespace quorix::game
