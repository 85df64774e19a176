// Model blocks into display lists: the positions, coordinates and colours of a decompressed
// model block become console vertices, its opcode stream becomes one display list that loads
// vertices in batches and draws triangles, cut into submodels of one render mode each.
#include <cstdio>

#include "quorix_game/class_slots.h"
#include "quorix_game/display_list.h"
#include "quorix_game/graphics.h"
#include "quorix_game/memory.h"
#include "quorix_game/neighbours.h"
#include "quorix_game/object.h"
#include "quorix_game/vector_math.h"

// Builds the object's ModelStorage on first use; build_model_gfx then reads it back from
// GameObject::kVertexData.
DECLARE_GAME_FUNCTION(alloc_vertex_data_storage);  // a0 object: its ModelStorage, made on first use

namespace quorix::game {
namespace {

namespace H = DisplayListHeadRecord;

// Reads the block byte by byte (big-endian, no alignment).
struct BlockReader {
    const uint8_t* rdram;
    // The read cursor; every read advances it by the bytes consumed, so callers can also skip
    // bytes by adding to it.
    uint32_t at;
    uint32_t u8() { return read_u8(rdram, at++); }
    uint32_t u16() {
        // The high byte goes into its own variable first so it is surely read before the low byte;
        // `u8() << 8 | u8()` would leave the order of the two reads unspecified. Bytes 0x12 0x34
        // give 0x1234.
        const uint32_t hi = u8();
        return hi << 8 | u8();
    }
    // Sign-extends the 16-bit value, so bytes 0xFF 0xFF give -1.
    int32_t s16() { return static_cast<int16_t>(u16()); }
    uint32_t u32() {
        const uint32_t hi = u16();
        return hi << 16 | u16();
    }
};

uint32_t submodel_at(const uint8_t* rdram, uint32_t object, int32_t index) {
    return read_u32(rdram, object + GameObject::kDrawEntries) + DrawEntry::kSize * static_cast<uint32_t>(index);
}

// Appends a submodel starting at the head's cursor with the given mode and the defaults.
uint32_t append_submodel(uint8_t* rdram, uint32_t object, uint32_t head, uint32_t mode, uint32_t no_override) {
    // The new entry takes the old count as its index, and the count is raised first, so current()
    // in build_model_gfx finds it at once.
    const int32_t index = read_s32(rdram, object + GameObject::kDrawEntryCount);
    write_s32(rdram, object + GameObject::kDrawEntryCount, index + 1);
    const uint32_t sub = submodel_at(rdram, object, index);
    // The submodel's list begins at the cursor, so every command appended after this belongs to it
    // until the next submodel starts.
    write_u32(rdram, sub + DrawEntry::kDisplayList, read_u32(rdram, head + H::kCursor));
    write_u32(rdram, sub + DrawEntry::kRenderFlags, mode);
    // Depth override and render distance both take the single word stored at the given address.
    write_u32(rdram, sub + DrawEntry::kDepthOverride, read_u32(rdram, no_override));
    write_u32(rdram, sub + DrawEntry::kRenderDistance, read_u32(rdram, no_override));
    write_u32(rdram, sub + DrawEntry::kRadius, read_u32(rdram, object + GameObject::kRadius));
    for (uint32_t i = 0; i < 12; i += 4) {
        write_u32(rdram, sub + DrawEntry::kOffset + i, read_u32(rdram, math_data::kZeroVector + i));
    }
    write_u8(rdram, sub + DrawEntry::kBillboard, 0);
    write_u8(rdram, sub + DrawEntry::kMarked, 0);
    // The layer is the top byte of the object's flags.
    write_u8(rdram, sub + DrawEntry::kLayer, static_cast<uint8_t>(read_u32(rdram, object + GameObject::kFlags) >> 24));
    write_u32(rdram, sub + DrawEntry::kCellMask, model_data::kDefaultCameraMask);
    return sub;
}

// Copies `count` elements of `size` bytes from the block into a kept main-pool array (keep) or
// second-heap scratch; returns the array (0 for no elements).
uint32_t read_array(uint8_t* rdram, mivora_context* ctx, BlockReader& in, int32_t count, uint32_t size, bool keep) {
    // No elements gives 0 with nothing allocated and the reader not advanced.
    if (count <= 0) {
        return 0;
    }
    const uint32_t bytes = static_cast<uint32_t>(count) * size;
    // Kept arrays go to the main pool unzeroed; the rest go to the second heap and only need to
    // last while build_model_gfx runs, because it pops the second-heap state it pushed.
    const uint32_t array = call(rdram, ctx, keep ? main_alloc_nozero : alloc_second_heap, {bytes});
    call(rdram, ctx, custom_memmove, {array, in.at, bytes});
    // Skips the copied bytes, e.g. 10 positions of 6 bytes move the reader 60 bytes on.
    in.at += bytes;
    return array;
}

bool refuse(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t opcode) {
    std::fprintf(stderr, "[model] Model block of object 0x%08X uses a submodel before its first (opcode %u): refused\n",
                 object, opcode);
    // Pops the second-heap state so the push made at the start of build_model_gfx is balanced on
    // this exit too; the caller returns without storing a vertex array or list on the object.
    call(rdram, ctx, pop_second_heap_state);
    return false;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The standard model-load slot: turns the decompressed model block (a2, a1 bytes) into the
// object's vertices, display list and submodels; flags a3 keep positions (bit 0), colours
// (bit 1), coordinates (bit 2) and a byte per vertex (bit 4) in the object's ModelStorage.
// The game reaches it only through the model-load slot of its class descriptors: the start
// places it at the address those name (data_reached_functions.h).
GAME_FUNCTION_UNPLACED(build_model_gfx) {
    const uint32_t object = a0(ctx);
    const uint32_t block_size = a1(ctx);
    const uint32_t block = a2(ctx);
    const uint32_t flags = a3(ctx);
    // An empty block returns before the second-heap push, so no pop is owed.
    if (block_size == 0) {
        return;
    }
    // Paired with the pop at opcode 13 and the one in refuse; every exit after this point passes
    // through one of them.
    call(rdram, ctx, push_second_heap_state);
    const bool keep_positions = flags & 1, keep_colours = flags & 2, keep_coordinates = flags & 4,
               keep_bytes = flags & 0x10;
    uint32_t storage = 0;
    // Storage is made only when some part is kept.
    if (keep_positions || keep_colours || keep_coordinates || keep_bytes) {
        call(rdram, ctx, alloc_vertex_data_storage, {object});
        storage = read_u32(rdram, object + GameObject::kVertexData);
    }

    // The block opens with the position count, the scale divisor and the radius, then the
    // position, coordinate and colour arrays, each led by its own count.
    BlockReader in{rdram, block};
    const int32_t position_count = in.s16();
    write_u16(rdram, object + GameObject::kScaleDivisor, static_cast<uint16_t>(in.u16()));
    write_u32(rdram, object + GameObject::kRadius, in.u32());
    // Positions are always copied, kept or not, because each vertex below reads its position from
    // them.
    const uint32_t positions = read_array(rdram, ctx, in, position_count, 6, keep_positions);
    if (keep_positions) {
        write_s32(rdram, storage + ModelStorage::kPositionCount, position_count);
        write_u32(rdram, storage + ModelStorage::kPositions, positions);
    }
    const int32_t coordinate_count = in.s16();
    const uint32_t coordinates = read_array(rdram, ctx, in, coordinate_count, 4, keep_coordinates);
    if (keep_coordinates) {
        write_s32(rdram, storage + ModelStorage::kCoordinateCount, coordinate_count);
        write_u32(rdram, storage + ModelStorage::kCoordinates, coordinates);
    }
    const int32_t colour_count = in.s16();
    const uint32_t colours = read_array(rdram, ctx, in, colour_count, 3, keep_colours);
    if (keep_colours) {
        write_s32(rdram, storage + ModelStorage::kColourCount, colour_count);
        write_u32(rdram, storage + ModelStorage::kColours, colours);
    }

    const int32_t vertex_count = in.s16();
    // The allocation and the vertex loop use 0 for a negative count.
    const uint32_t v_count = vertex_count > 0 ? static_cast<uint32_t>(vertex_count) : 0;
    // Each vertex takes 16 bytes: x, y and z at 0-5, the colour index at 6, S and T at 8 and 10,
    // and RGB and alpha at 12-15.
    const uint32_t vertices = call(rdram, ctx, main_alloc_nozero, {v_count * 16});
    uint32_t position_index = 0, coordinate_index = 0;
    if (keep_positions) {
        position_index = call(rdram, ctx, main_alloc_nozero, {v_count * 2});
        write_u32(rdram, storage + ModelStorage::kPositionIndex, position_index);
    }
    // A coordinate index is kept only when the block has coordinates at all.
    if (keep_coordinates && coordinate_count > 0) {
        coordinate_index = call(rdram, ctx, main_alloc_nozero, {v_count * 2});
        write_u32(rdram, storage + ModelStorage::kCoordinateIndex, coordinate_index);
    }
    if (keep_bytes) {
        write_u32(rdram, storage + ModelStorage::kVertexBytes, call(rdram, ctx, main_alloc_bzero, {v_count}));
    }
    for (uint32_t i = 0; i < v_count; i++) {
        const uint32_t vertex = vertices + 16 * i;
        // Each vertex record is a position index, a coordinate index only when the block has
        // coordinates, then a colour index and its trailing bytes.
        const uint32_t p = in.u16();
        for (uint32_t axis = 0; axis < 3; axis++) {
            write_u16(rdram, vertex + 2 * axis, read_u16(rdram, positions + 6 * p + 2 * axis));
        }
        write_u16(rdram, vertex + 8, 0);
        write_u16(rdram, vertex + 10, 0);
        if (coordinate_count > 0) {
            const uint32_t c = in.u16();
            // 0xFFFF means no coordinate: S and T stay 0, though the index array still records
            // 0xFFFF.
            if (c != 0xFFFF) {
                write_u16(rdram, vertex + 8, read_u16(rdram, coordinates + 4 * c));
                write_u16(rdram, vertex + 10, read_u16(rdram, coordinates + 4 * c + 2));
            }
            if (coordinate_index != 0) {
                write_u16(rdram, coordinate_index + 2 * i, static_cast<uint16_t>(c));
            }
        }
        if (position_index != 0) {
            write_u16(rdram, position_index + 2 * i, static_cast<uint16_t>(p));
        }
        const uint32_t colour = in.u16();
        write_u16(rdram, vertex + 6, static_cast<uint16_t>(colour));
        // Colour 0xFFFF carries its own RGB bytes and gets alpha 0xFF, so bytes 10 20 30 give
        // 10,20,30,255; any other index reads RGB from the table at 3 bytes per colour and takes
        // one alpha byte, so index 2 with byte 0x80 uses the colour at offset 6 with alpha 0x80.
        if (colour == 0xFFFF) {
            for (uint32_t k = 0; k < 3; k++) write_u8(rdram, vertex + 12 + k, static_cast<uint8_t>(in.u8()));
            write_u8(rdram, vertex + 15, 0xFF);
        } else {
            for (uint32_t k = 0; k < 3; k++) write_u8(rdram, vertex + 12 + k, read_u8(rdram, colours + 3 * colour + k));
            write_u8(rdram, vertex + 15, static_cast<uint8_t>(in.u8()));
        }
    }

    const int32_t command_count = in.s16();
    const uint32_t list_bytes = command_count > 0 ? static_cast<uint32_t>(command_count) * 8 : 0;
    // The list's size comes from the block's command count; the head's end bounds every append
    // into it.
    const uint32_t list = call(rdram, ctx, main_alloc_nozero, {list_bytes});
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t head = frame.at(0x10), mode_out = frame.at(0x20);
    write_u32(rdram, head + H::kStart, list_bytes);
    write_u32(rdram, head + H::kBufferStart, list);
    write_u32(rdram, head + H::kCursor, list);
    write_u32(rdram, head + H::kEnd, list + list_bytes);
    // Advances by 16 bytes for each vertex loaded, so vertex loads consume the vertex array
    // strictly in order.
    uint32_t vertex_cursor = vertices;

    const auto current = [&] {
        return submodel_at(rdram, object, read_s32(rdram, object + GameObject::kDrawEntryCount) - 1);
    };
    const auto has_submodel = [&] { return read_s32(rdram, object + GameObject::kDrawEntryCount) > 0; };
    // Ends only at opcode 13 or when refuse is called.
    for (;;) {
        const uint32_t opcode = in.u8();
        switch (opcode) {
        case 0: {
            // Closes the previous submodel's list with an end command before the next one starts.
            if (has_submodel()) append_command(rdram, head, 0xDF000000, 0);
            // The new submodel's mode is 0, which counts as incomplete, so the first material
            // (opcode 7) sets its mode outright.
            const uint32_t sub = append_submodel(rdram, object, head, 0, model_data::kNoOverride);
            write_u32(rdram, sub + DrawEntry::kRadius, in.u32());
            for (uint32_t k = 0; k < 12; k += 4) write_u32(rdram, sub + DrawEntry::kOffset + k, in.u32());
            write_u32(rdram, sub + DrawEntry::kCellMask, in.u32());
            break;
        }
        case 1: {
            // A name: consumed whatever its length, never kept (the game's 256-byte buffer held it).
            while (in.u8() != 0) {
            }
            break;
        }
        case 2:
        case 3:
        case 4:
        case 11:
        case 12:
            if (!has_submodel()) {
                refuse(rdram, ctx, object, opcode);
                return;
            }
            if (opcode == 2) write_u32(rdram, current() + DrawEntry::kDepthOverride, in.u32());
            if (opcode == 3) write_u32(rdram, current() + DrawEntry::kRenderDistance, in.u32());
            if (opcode == 4) write_u8(rdram, current() + DrawEntry::kBillboard, static_cast<uint8_t>(in.u8()));
            if (opcode == 11) write_u8(rdram, current() + DrawEntry::kMarked, 1);
            if (opcode == 12) {
                write_u8(rdram, current() + DrawEntry::kLayer, static_cast<uint8_t>(in.u8()));
                // Also flags the object as having a part with its own layer.
                write_u32(rdram, object + GameObject::kFlags,
                          read_u32(rdram, object + GameObject::kFlags) | GameObject::kFlagPartLayer);
            }
            break;
        case 5:
            // Opcodes 5 and 6 append geometry-mode commands that set and clear the same 0x00020000
            // bit.
            append_command(rdram, head, 0xD9FFFFFF, 0x00020000);
            break;
        case 6:
            append_command(rdram, head, 0xD9FDFFFF, 0);
            break;
        case 7: {
            const int32_t index = in.s16();
            if (!has_submodel()) {
                refuse(rdram, ctx, object, opcode);
                return;
            }
            // Writes the render mode of the level table slot at mode_out, loading the material
            // there first if needed.
            call(rdram, ctx, func_80093DDC, {mode_out, static_cast<uint32_t>(index)});
            const uint32_t m = read_u32(rdram, mode_out);
            const uint32_t sub = current();
            const uint32_t k = read_u32(rdram, sub + DrawEntry::kRenderFlags);
            // A mode counts as incomplete when its top nibble, the nibble below it, or either of
            // the two middle bytes is zero.
            const bool incomplete = (k >> 24 & 0xF) == 0 || (k >> 28) == 0 || (k >> 16 & 0xFF) == 0 || (k >> 8 & 0xFF) == 0;
            // A material with the same cycle form and layer as the submodel keeps the submodel;
            // otherwise the list is ended and a new submodel starts at the cursor, taking the old
            // one's radius, offset and cell mask, with every other field at its default.
            if (incomplete || (render_mode::cycle_form(m) == render_mode::cycle_form(k) &&
                               render_mode::layer(m) == render_mode::layer(k))) {
                write_u32(rdram, sub + DrawEntry::kRenderFlags, m);
            } else {
                append_command(rdram, head, 0xDF000000, 0);
                const uint32_t added = append_submodel(rdram, object, head, m, model_data::kNoOverride);
                write_u32(rdram, added + DrawEntry::kRadius, read_u32(rdram, sub + DrawEntry::kRadius));
                for (uint32_t c = 0; c < 12; c += 4) {
                    write_u32(rdram, added + DrawEntry::kOffset + c, read_u32(rdram, sub + DrawEntry::kOffset + c));
                }
                write_u32(rdram, added + DrawEntry::kCellMask, read_u32(rdram, sub + DrawEntry::kCellMask));
            }
            // The material command: a no-op until the slot fills it; none past the list's end.
            const uint32_t reserved = read_u32(rdram, head + H::kCursor);
            append_command(rdram, head, 0, 0);
            if (read_u32(rdram, head + H::kCursor) != reserved) {
                // The class slot gets the table index and the address of the reserved command, and
                // fills that command with whatever draws the material.
                call_class_slot(rdram, ctx, object, ObjectClass::kMaterialCommand, {static_cast<uint32_t>(index), reserved});
            }
            break;
        }
        case 8: {
            const uint32_t n = in.u8(), first = in.u8();
            // n vertices from the cursor are loaded at buffer slots ending at first + n. For n 4
            // and first 0 the command is 0x01004008, and the cursor moves on 64 bytes.
            append_command(rdram, head, 0x01000000 | n << 12 | ((first + n) & 0x7F) << 1, vertex_cursor);
            vertex_cursor += 16 * n;
            break;
        }
        case 9: {
            const uint32_t t = in.u8();
            // Each 16-bit triangle word holds three 5-bit vertex slots at bits 0-4, 5-9 and 10-14;
            // packed doubles each slot into its own byte. Word 0x0C41 gives slots 1, 2, 3 and the
            // single-triangle command 0x05020406.
            const auto slots = [](uint32_t word) {
                return (word & 0x1F) << 16 | ((word >> 5) & 0x1F) << 8 | ((word >> 10) & 0x1F);
            };
            const auto packed = [](uint32_t s) { return (s >> 16) << 17 | ((s >> 8) & 0xFF) << 9 | (s & 0xFF) << 1; };
            // An odd count emits one single triangle first; the rest go out two per command.
            if (t & 1) {
                append_command(rdram, head, 0x05000000 | packed(slots(in.u16())), 0);
            }
            for (uint32_t pair = 0; pair < t / 2; pair++) {
                const uint32_t first = slots(in.u16());
                const uint32_t second = slots(in.u16());
                append_command(rdram, head, 0x06000000 | packed(first), packed(second));
            }
            break;
        }
        case 10:
            // Opcode 10 is skipped along with its two bytes.
            in.at += 2;
            break;
        case 13: {
            append_command(rdram, head, 0xDF000000, 0);
            // Releases the scratch arrays, then publishes the vertices, their count and the
            // finished list on the object.
            call(rdram, ctx, pop_second_heap_state);
            write_u32(rdram, object + GameObject::kVertexArray, vertices);
            write_s32(rdram, object + GameObject::kVertexCount, vertex_count);
            write_u32(rdram, object + GameObject::kInstanceDisplayList, list);
            return;
        }
        default:
            break;  // opcodes 14-255 carry nothing
        }
    }
}

// Appends a submodel at the cursor of head a1 with mode a2 and the other defaults.
GAME_FUNCTION_UNPLACED(create_submodel) {
    const uint32_t object = a0(ctx);
    const uint32_t head = a1(ctx);
    const uint32_t mode = a2(ctx);
    // Uses the stand-alone default word for depth override and render distance; nothing is read
    // from a model block.
    append_submodel(rdram, object, head, mode, model_data::kNoOverrideStandAlone);
}

// The standard material slot: the command calling level texture table slot a1's material list
// (built on first use), written at a2. Index -1 writes a no-op there.
GAME_FUNCTION(0x80086310, func_80086310) {
    const int32_t index = static_cast<int32_t>(a1(ctx));
    const uint32_t command = a2(ctx);
    // Index -1 writes an all-zero command, which the existing comments above treat as a no-op.
    if (index == -1) {
        write_u32(rdram, command, 0);
        write_u32(rdram, command + 4, 0);
        return;
    }
    const uint32_t entry = read_u32(rdram, texture_words::kLevelTable) + TextureTableEntry::kSize * static_cast<uint32_t>(index);
    if (read_u32(rdram, entry + TextureTableEntry::kDisplayList) == 0) {
        // Built once, on first use, with a1 0: a static material gets a main-pool copy, and an
        // animated one gets a segment-1 address that is rebuilt every frame.
        call(rdram, ctx, func_800922C4, {entry, 0});
    }
    // A command that calls the slot's material list at its stored address.
    write_u32(rdram, command, 0xDE000000);
    write_u32(rdram, command + 4, read_u32(rdram, entry + TextureTableEntry::kDisplayList));
}
