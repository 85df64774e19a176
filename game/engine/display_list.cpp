// The one writer of graphics commands at a display-list head's cursor.
#include "quorix_game/display_list.h"

#include <cstdio>

#include "tessaline/error_handling.h"

namespace quorix::game {

void append_command(uint8_t* rdram, uint32_t head, uint32_t w0, uint32_t w1) {
    const uint32_t cursor = read_u32(rdram, head + DisplayListHeadRecord::kCursor);
    const uint32_t end = read_u32(rdram, head + DisplayListHeadRecord::kEnd);
    if (cursor > end || end - cursor < DisplayListHeadRecord::kCommandSize) {
        char text[160];
        std::snprintf(text, sizeof text, "The display list of the head at 0x%08X is full: cursor 0x%08X, end 0x%08X", head,
                      cursor, end);
        TESSALINE_FATAL(text);
    }
    write_u32(rdram, cursor, w0);
    write_u32(rdram, cursor + 4, w1);
    write_u32(rdram, head + DisplayListHeadRecord::kCursor, cursor + DisplayListHeadRecord::kCommandSize);
}

} // namespace quorix::game
