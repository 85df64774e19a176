// The scene's commands go through one writer that keeps to the head's buffer: the game wrote on
// past the end of a full list (into whatever followed it); here the command is dropped and the
// first drop of each frame is logged.
#include <cstdio>

#include "quorix_game/display_list.h"
#include "quorix_game/graphics.h"

namespace quorix::game {
namespace {
// Game thread only.
uint64_t frame_serial = 1;
uint64_t logged_serial = 0;
} // namespace

void begin_display_list_frame() { frame_serial++; }

void emit(uint8_t* rdram, uint32_t head, uint32_t w0, uint32_t w1) {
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

namespace render_mode {
uint32_t layer_of(uint32_t mode) {
    const uint32_t b0 = mode >> 24, b1 = (mode >> 16) & 0xFF, b2 = (mode >> 8) & 0xFF;
    if (b2 == 5) return 7;
    if (b2 == 3) return 5;
    if (b2 == 4) return 6;
    if ((b0 >> 4) == 2) return 4;
    if (b2 == 2) return 3;
    if (b1 == 2) return 2;
    if (b2 == 1) return 1;
    return 0;
}
} // namespace render_mode

} // namespace quorix::game
