// The one writer of graphics commands at a display-list head's cursor, keeping to the head's
// buffer: a command that would cross its end is dropped and the first drop of a frame is logged.
#include "quorix_game/display_list.h"

#include <algorithm>
#include <cstdio>

namespace quorix::game {
namespace {

namespace R = DisplayListHeadRecord;

// Game thread only: the frame driver advances the serial, the writer reads it.
uint64_t frame_serial = 1;
uint64_t logged_serial = 0;

// True for the first drop of the frame, which is logged; later drops of the same frame stay silent.
bool first_drop_of_frame() {
    if (logged_serial == frame_serial) {
        return false;
    }
    logged_serial = frame_serial;
    return true;
}

#define QUORIX_FULL_LIST "[graphics] Display list of the head at 0x%08X is full (cursor 0x%08X, end 0x%08X): "

// Bytes left between the cursor and the end (0 when the cursor already lies past the end).
uint32_t room(uint32_t cursor, uint32_t end) { return cursor > end ? 0 : end - cursor; }

// Opcodes that take the commands after them as their own: a texture rectangle's two halves, and
// a first half that waits for its second.
bool takes_followers(uint32_t w0) {
    const uint32_t opcode = w0 >> 24;
    return opcode == 0xE4 || opcode == 0xE5 || opcode == 0xE1;
}

} // namespace

void begin_display_list_frame() { frame_serial++; }

void append_command(uint8_t* rdram, uint32_t head, uint32_t w0, uint32_t w1) {
    const uint32_t cursor = read_u32(rdram, head + R::kCursor);
    const uint32_t end = read_u32(rdram, head + R::kEnd);
    if (room(cursor, end) < R::kCommandSize) {
        if (first_drop_of_frame()) {
            std::fprintf(stderr, QUORIX_FULL_LIST "command 0x%08X 0x%08X dropped\n", head, cursor, end, w0, w1);
        }
        return;
    }
    write_u32(rdram, cursor, w0);
    write_u32(rdram, cursor + 4, w1);
    write_u32(rdram, head + R::kCursor, cursor + R::kCommandSize);
}

uint32_t take_from_end(uint8_t* rdram, uint32_t head, uint32_t bytes, uint32_t command_bytes) {
    const uint32_t cursor = read_u32(rdram, head + R::kCursor);
    const uint32_t end = read_u32(rdram, head + R::kEnd);
    if (room(cursor, end) < bytes || room(cursor, end) - bytes < command_bytes) {
        if (first_drop_of_frame()) {
            std::fprintf(stderr, QUORIX_FULL_LIST "%u bytes of data and their %u bytes of commands dropped\n", head,
                         cursor, end, bytes, command_bytes);
        }
        return 0;
    }
    write_u32(rdram, head + R::kEnd, end - bytes);
    return end - bytes;
}

void close_display_list(uint8_t* rdram, uint32_t head, uint32_t list_start, uint32_t first_w0, uint32_t first_w1,
                        uint32_t last_w0, uint32_t last_w1) {
    uint32_t cursor = read_u32(rdram, head + R::kCursor);
    const uint32_t end = read_u32(rdram, head + R::kEnd);
    if (room(cursor, end) < 2 * R::kCommandSize) {
        if (first_drop_of_frame()) {
            std::fprintf(stderr, QUORIX_FULL_LIST "the last commands give way to the closing 0x%08X and 0x%08X\n", head,
                         cursor, end, first_w0, last_w0);
        }
        // The last place two commands fit, on the list's 8-byte grid, and never inside a
        // command that would take the closing commands as its followers.
        const uint32_t last = end >= list_start + 2 * R::kCommandSize ? end - 2 * R::kCommandSize : list_start;
        cursor = list_start + ((std::min(cursor, last) - list_start) & ~(R::kCommandSize - 1));
        while (cursor > list_start && takes_followers(read_u32(rdram, cursor - R::kCommandSize))) {
            cursor -= R::kCommandSize;
        }
        if (end < cursor || end - cursor < 2 * R::kCommandSize) {
            return; // a list too short for its closing commands: nothing can be written
        }
        write_u32(rdram, head + R::kCursor, cursor);
    }
    append_command(rdram, head, first_w0, first_w1);
    append_command(rdram, head, last_w0, last_w1);
}

} // namespace quorix::game
