// Object properties: an object record's property chunk sets fields of a freshly constructed
// object or calls its class's setters, each entry naming a descriptor of the game's table; and
// the minimal load slots that read a few values and a property chunk.
#include "quorix_game/class_slots.h"
#include "quorix_game/data.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"

namespace quorix::game {
namespace {

uint32_t align(uint32_t position, uint32_t to) { return (position + to - 1) & ~(to - 1); }

// Reads `words` aligned words at the cursor into `to` and advances the cursor.
void read_words(uint8_t* rdram, uint32_t cursor, uint32_t to, uint32_t words) {
    const uint32_t position = align(read_u32(rdram, cursor), 4);
    for (uint32_t i = 0; i < words; i++) {
        write_u32(rdram, to + 4 * i, read_u32(rdram, position + 4 * i));
    }
    write_u32(rdram, cursor, position + 4 * words);
}
uint32_t read_word(uint8_t* rdram, uint32_t cursor) {
    const uint32_t position = align(read_u32(rdram, cursor), 4);
    write_u32(rdram, cursor, position + 4);
    return read_u32(rdram, position);
}
uint16_t read_half(uint8_t* rdram, uint32_t cursor) {
    const uint32_t position = align(read_u32(rdram, cursor), 2);
    write_u32(rdram, cursor, position + 2);
    return read_u16(rdram, position);
}

// The entries of the property chunk at the cursor. The game looped while the position differed
// from the chunk's end, so an entry that stepped over the end read on through memory; this
// build stops once the position reaches or passes the end.
void apply_property_chunk(uint8_t* rdram, mivora_context* ctx, uint32_t cursor, uint32_t object) {
    const uint32_t start = align(read_u32(rdram, cursor), 4);
    const uint32_t end = start + read_u32(rdram, start + Chunk::kSize);
    write_u32(rdram, cursor, start + Chunk::kHeaderSize);
    while (read_u32(rdram, cursor) < end) {
        const uint16_t index = read_half(rdram, cursor);
        call(rdram, ctx, func_80085978, {index, cursor, object});
    }
}

// The local cursor word of a load slot, on its stack frame.
constexpr uint32_t kLocalCursor = 0x18;

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Reads one property value of descriptor `index` at the cursor and stores it in the object or
// hands it to the descriptor's handler. Values handed over by address live in this frame.
GAME_FUNCTION(0x80085978, func_80085978) {
    const uint32_t index = a0(ctx);
    const uint32_t cursor = a1(ctx);
    const uint32_t object = a2(ctx);
    const uint32_t descriptor = PropertyDescriptor::kTable + PropertyDescriptor::kSize * index;
    const uint32_t kind = read_u32(rdram, descriptor + PropertyDescriptor::kKind);
    const uint32_t destination = object + read_u32(rdram, descriptor + PropertyDescriptor::kOffset);
    const uint32_t handler = read_u32(rdram, descriptor + PropertyDescriptor::kHandler);
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t local = frame.at(0x18);
    auto hand_over = [&](uint32_t value) { call_address(rdram, ctx, handler, {object, value}); };
    switch (kind) {
    case 0:
        write_u8(rdram, destination, 1);
        break;
    case 1:
        hand_over(cursor);
        break;
    case 4: case 6: case 18: case 22:
        read_words(rdram, cursor, destination, 3);
        break;
    case 5: case 7: case 19: case 23:
        read_words(rdram, cursor, local, 3);
        hand_over(local);
        break;
    case 20:
        read_words(rdram, cursor, destination, 2);
        break;
    case 21:
        read_words(rdram, cursor, local, 2);
        hand_over(local);
        break;
    case 24:
        write_u16(rdram, destination, read_half(rdram, cursor));
        break;
    case 25:
        hand_over(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(read_half(rdram, cursor)))));
        break;
    case 26:
        write_s32(rdram, destination, static_cast<int16_t>(read_half(rdram, cursor)));
        break;
    default:
        // 2, 8 ... 16 and every even kind above 27 store a word; 3, 9 ... 17, 27 and every odd
        // kind above 27 hand it over.
        if ((kind & 1u) == 0) {
            write_u32(rdram, destination, read_word(rdram, cursor));
        } else {
            hand_over(read_word(rdram, cursor));
        }
        break;
    }
    set_v0(ctx, 1);
}

// Applies every entry of the property chunk at the cursor to the object.
GAME_FUNCTION(0x80085C68, func_80085C68) {
    const uint32_t cursor = a0(ctx);
    const uint32_t object = a1(ctx);
    apply_property_chunk(rdram, ctx, cursor, object);
}

// Load slot of records that hold only a property chunk.
GAME_FUNCTION(0x80087554, func_80087554) {
    const uint32_t object = a0(ctx);
    const uint32_t record = a2(ctx);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t cursor = frame.at(kLocalCursor);
    write_u32(rdram, cursor, record);
    apply_property_chunk(rdram, ctx, cursor, object);
    call(rdram, ctx, pop_second_heap_state);
}

// Load slot of records with a position (three floats) and a property chunk.
GAME_FUNCTION(0x80087E88, func_80087E88) {
    const uint32_t object = a0(ctx);
    const uint32_t record = a2(ctx);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t cursor = frame.at(kLocalCursor);
    write_u32(rdram, cursor, record);
    read_words(rdram, cursor, object + 0x18, 3);
    apply_property_chunk(rdram, ctx, cursor, object);
    call(rdram, ctx, pop_second_heap_state);
}

// Load slot of records with a position, an axis-angle rotation, a halfword, six floats and a
// property chunk.
GAME_FUNCTION(0x80087D4C, func_80087D4C) {
    const uint32_t object = a0(ctx);
    const uint32_t record = a2(ctx);
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t cursor = frame.at(kLocalCursor);
    const uint32_t axis_angle = frame.at(0x20);
    write_u32(rdram, cursor, record);
    call(rdram, ctx, read_vec3f, {cursor, object + 0x18});
    call(rdram, ctx, read_vec3f, {cursor, axis_angle});
    call(rdram, ctx, mtx3f_axis_angle, {axis_angle, object + 0x24});
    write_s32(rdram, object + 0x48, static_cast<int16_t>(read_half(rdram, cursor)));
    read_words(rdram, cursor, object + 0x50, 6);
    apply_property_chunk(rdram, ctx, cursor, object);
    call(rdram, ctx, pop_second_heap_state);
}

// Load slot of records with a word, a counted vector array (into the main pool) and a property
// chunk.
GAME_FUNCTION(0x80087BF8, func_80087BF8) {
    const uint32_t object = a0(ctx);
    const uint32_t record = a2(ctx);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t cursor = frame.at(kLocalCursor);
    write_u32(rdram, cursor, record);
    write_u32(rdram, object + 0x18, read_word(rdram, cursor));
    frame.stack_out(4, 0);
    call(rdram, ctx, func_80085D94, {cursor, object + 0x1C, object + 0x20, 0});
    apply_property_chunk(rdram, ctx, cursor, object);
    call(rdram, ctx, pop_second_heap_state);
}
