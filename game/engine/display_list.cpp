// The one writer of graphics commands at a display-list head's cursor, keeping to the head's
// buffer: a command that would cross its end is dropped and the first drop of a frame is logged.
#include "quorix_game/display_list.h"

#include <cstdio>

namespace quorix::game {
namespace {
// Game thread only: the frame driver advances the serial, the writer reads it.
uint64_t frame_serial = 1;
uint64_t logged_serial = 0;
} // namespace

void begin_display_list_frame() { frame_serial++; }

void append_command(uint8_t* rdram, uint32_t head, uint32_t w0, uint32_t w1) {
    const uint32_t cursor = read_u32(rdram, head + DisplayListHeadRecord::kCursor);
    const uint32_t end = read_u32(rdram, head + DisplayListHeadRecord::kEnd);
    if (cursor > end || end - cursor < DisplayListHeadRecord::kCommandSize) {
        if (logged_serial != frame_serial) {
            logged_serial = frame_serial;
            std::fprintf(stderr,
                         "[graphics] Display list of the head at 0x%08X is full (cursor 0x%08X, end 0x%08X): "
                         "command 0x%08X 0x%08X dropped\n",
                         head, cursor, end, w0, w1);
        }
        return;
    }
    write_u32(rdram, cursor, w0);
    write_u32(rdram, cursor + 4, w1);
    write_u32(rdram, head + DisplayListHeadRecord::kCursor, cursor + DisplayListHeadRecord::kCommandSize);
}

} // namespace quorix::game
