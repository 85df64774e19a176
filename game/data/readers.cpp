// Value readers over a cursor word (a console address that the readers advance): aligned vectors,
// unaligned big-endian halfwords, floats and words, a position with an axis-angle rotation, and
// counted vector arrays; and the chunk readers over a ROM cursor (read by cartridge DMA) or a
// console-RAM cursor.
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"

namespace quorix::game {
namespace {

uint32_t align(uint32_t position, uint32_t to) { return (position + to - 1) & ~(to - 1); }

// Aligns the cursor to 4 and returns the position.
uint32_t align_cursor(uint8_t* rdram, uint32_t cursor) {
    const uint32_t position = align(read_u32(rdram, cursor), 4);
    write_u32(rdram, cursor, position);
    return position;
}

// Copies the four bytes at the cursor to a stack word byte by byte and advances the cursor.
uint32_t unaligned_word(uint8_t* rdram, mivora_context* ctx, uint32_t cursor) {
    const uint32_t position = read_u32(rdram, cursor);
    StackFrame frame(rdram, ctx, 0x18);
    const uint32_t local = frame.at(0x10);
    for (uint32_t i = 0; i < 4; i++) {
        write_u8(rdram, local + i, read_u8(rdram, position + i));
    }
    write_u32(rdram, cursor, position + 4);
    return read_u32(rdram, local);
}

// Reads a chunk header (tag, size) at the aligned cursor into a stack frame, by DMA or from RAM.
struct Header {
    uint32_t start, tag, size;
};
Header read_header(uint8_t* rdram, mivora_context* ctx, uint32_t cursor, bool from_rom) {
    const uint32_t start = align_cursor(rdram, cursor);
    if (!from_rom) {
        return {start, read_u32(rdram, start + Chunk::kTag), read_u32(rdram, start + Chunk::kSize)};
    }
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t local = frame.at(0x10);
    call(rdram, ctx, dma_read, {start, local, Chunk::kHeaderSize});
    return {start, read_u32(rdram, local + Chunk::kTag), read_u32(rdram, local + Chunk::kSize)};
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Aligns the cursor to 4 and copies three words (a Vec3f) to out.
GAME_FUNCTION_UNPLACED(read_vec3f) {
    const uint32_t cursor = a0(ctx);
    const uint32_t out = a1(ctx);
    const uint32_t position = align_cursor(rdram, cursor);
    for (uint32_t i = 0; i < 12; i += 4) {
        write_u32(rdram, out + i, read_u32(rdram, position + i));
    }
    write_u32(rdram, cursor, position + 12);
}

// The big-endian halfword at the cursor, read byte by byte, not sign-extended.
GAME_FUNCTION_UNPLACED(read_s16_unaligned_) {
    const uint32_t cursor = a0(ctx);
    const uint32_t position = read_u32(rdram, cursor);
    const uint32_t value = static_cast<uint32_t>(read_u8(rdram, position)) << 8 | read_u8(rdram, position + 1);
    write_u32(rdram, cursor, position + 2);
    set_v0(ctx, value);
}

GAME_FUNCTION_UNPLACED(read_f32_unaligned) {
    const uint32_t cursor = a0(ctx);
    set_f0(ctx, bits_f32(unaligned_word(rdram, ctx, cursor)));
}

GAME_FUNCTION_UNPLACED(read_s32_unaligned) {
    const uint32_t cursor = a0(ctx);
    set_v0(ctx, unaligned_word(rdram, ctx, cursor));
}

// A position and a rotation given as an axis-angle vector.
GAME_FUNCTION(0x80085D04, func_80085D04) {
    const uint32_t cursor = a0(ctx);
    const uint32_t position = a1(ctx);
    const uint32_t rotation = a2(ctx);
    call(rdram, ctx, read_vec3f, {cursor, position});
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t axis_angle = frame.at(0x10);
    call(rdram, ctx, read_vec3f, {cursor, axis_angle});
    call(rdram, ctx, mtx3f_axis_angle, {axis_angle, rotation});
}

// A counted array of vectors: the count, then the vectors, into a block of the second heap
// (scratch) or the main pool.
GAME_FUNCTION(0x80085D94, func_80085D94) {
    const uint32_t cursor = a0(ctx);
    const uint32_t count_out = a1(ctx);
    const uint32_t array_out = a2(ctx);
    const uint32_t scratch = stack_arg(rdram, ctx, 16);
    const uint32_t position = align_cursor(rdram, cursor);
    const uint32_t count = read_u32(rdram, position);
    write_u32(rdram, cursor, position + 4);
    write_u32(rdram, count_out, count);
    const uint32_t array = call(rdram, ctx, scratch != 0 ? alloc_second_heap : main_alloc_nozero, {count * 12});
    write_u32(rdram, array_out, array);
    for (uint32_t i = 0; i < count; i++) {
        call(rdram, ctx, read_vec3f, {cursor, array + 12 * i});
    }
}

// Skips the chunk at the ROM cursor; returns the new position.
GAME_FUNCTION(0x80085530, func_80085530) {
    const uint32_t cursor = a0(ctx);
    const Header h = read_header(rdram, ctx, cursor, true);
    write_u32(rdram, cursor, h.start + h.size);
    set_v0(ctx, h.start + h.size);
}

// Reads the payload of the chunk at the ROM cursor into the second heap and moves past it.
GAME_FUNCTION(0x80085584, func_80085584) {
    const uint32_t cursor = a0(ctx);
    const uint32_t out = a1(ctx);
    const Header h = read_header(rdram, ctx, cursor, true);
    const uint32_t payload = h.size - Chunk::kHeaderSize;
    write_u32(rdram, cursor, h.start + Chunk::kHeaderSize);
    const uint32_t block = call(rdram, ctx, alloc_second_heap, {payload});
    write_u32(rdram, out, block);
    call(rdram, ctx, dma_read, {h.start + Chunk::kHeaderSize, block, payload});
    write_u32(rdram, cursor, h.start + h.size);
}

// 1 and the cursor past the chunk when the chunk at the cursor has the tag; otherwise 0 and the
// cursor left at the (aligned) header.
GAME_FUNCTION(0x8008561C, func_8008561C) {
    const uint32_t from_rom = a0(ctx);
    const uint32_t cursor = a1(ctx);
    const uint32_t tag = a2(ctx);
    const Header h = read_header(rdram, ctx, cursor, from_rom != 0);
    uint32_t matched = 0;
    if (h.tag == tag) {
        write_u32(rdram, cursor, h.start + h.size);
        matched = 1;
    }
    set_v0(ctx, matched);
}
