// Model instances: the load of an object whose level record carries a compressed model block,
// the vertex-data record made on first use, the blend of morph targets into the object's own
// vertices (and their return to base), and the copy of a model instance to another object.
#include "objects_private.h"
#include "quorix_game/data.h"
#include "quorix_game/graphics.h"
#include "quorix_game/memory.h"
#include "quorix_game/support.h"
#include "quorix_game/transform.h"

namespace quorix::game {
namespace {

using namespace objects_detail;

// Writes one attribute of every vertex from `source` (the blend's buffer or the base array).
void write_attribute(uint8_t* rdram, uint32_t object, uint32_t record, uint32_t attribute, uint32_t source) {
    const uint32_t vertices = read_u32(rdram, object + GameObject::kVertexArray);
    for (int32_t j = 0; j < read_s32(rdram, object + GameObject::kVertexCount); j++) {
        const uint32_t v = vertices + ConsoleVertex::kSize * static_cast<uint32_t>(j);
        if (attribute == VertexBlend::kPositions) {
            const uint32_t index = static_cast<uint32_t>(read_s16(rdram, read_u32(rdram, record + ModelStorage::kPositionIndex) + 2 * static_cast<uint32_t>(j)));
            for (uint32_t k = 0; k < 3; k++) {
                write_u16(rdram, v + ConsoleVertex::kPosition + 2 * k, read_u16(rdram, source + 6 * index + 2 * k));
            }
        } else if (attribute == VertexBlend::kColours) {
            const uint32_t index = static_cast<uint32_t>(read_s16(rdram, v + ConsoleVertex::kColourIndex));
            for (uint32_t k = 0; k < 3; k++) {
                write_u8(rdram, v + ConsoleVertex::kColour + k, read_u8(rdram, source + 3 * index + k));
            }
        } else {
            const uint32_t index =
                static_cast<uint32_t>(read_s16(rdram, read_u32(rdram, record + ModelStorage::kCoordinateIndex) + 2 * static_cast<uint32_t>(j)));
            for (uint32_t k = 0; k < 2; k++) {
                write_u16(rdram, v + ConsoleVertex::kCoordinates + 2 * k, read_u16(rdram, source + 4 * index + 2 * k));
            }
        }
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::objects_detail;

// The load slot of objects with a transform, a chunk block and a compressed model block: the
// class's model-load slot builds the instance from the decompressed data.
GAME_FUNCTION(0x8001E044, func_8001E044) {
    const uint32_t object = a0(ctx);
    const uint32_t record = a2(ctx);
    StackFrame frame(rdram, ctx, 24);
    const uint32_t cursor = frame.at(16);
    write_u32(rdram, cursor, record);
    call(rdram, ctx, func_80085D04, {cursor, object + GameObject::kLocalPosition, object + GameObject::kLocalRotation});
    call(rdram, ctx, func_80085C68, {cursor, object});
    call(rdram, ctx, push_second_heap_state);
    const uint32_t scratch = call(rdram, ctx, alloc_second_heap, {model_load_data::kScratchBytes});
    write_u32(rdram, object + GameObject::kDrawEntries, scratch);
    const uint32_t at = (read_u32(rdram, cursor) + 3) & ~3u;
    const uint32_t header = read_u32(rdram, at), size = read_u32(rdram, at + 4), compressed = read_u32(rdram, at + 8);
    const uint32_t data = call(rdram, ctx, alloc_second_heap, {size});
    call_with_stack(rdram, ctx, decompress, {LzParams::kTable, compressed, at + 12, size, data});
    call_class_slot(rdram, ctx, object, ObjectClass::kModelLoad, {size, data, header});
    write_u32(rdram, cursor, at + 12 + compressed);
    const int32_t count = read_s32(rdram, object + GameObject::kDrawEntryCount);
    if (count > 0) {
        write_u32(rdram, object + GameObject::kDrawEntries,
                  call(rdram, ctx, main_alloc_copy, {static_cast<uint32_t>(count) * DrawEntry::kSize, scratch}));
    }
    call(rdram, ctx, pop_second_heap_state);
    call(rdram, ctx, pop_second_heap_state);
    call_transform_hook(rdram, ctx, object);
}

GAME_FUNCTION_UNPLACED(alloc_vertex_data_storage) {
    const uint32_t object = a0(ctx);
    if (read_u32(rdram, object + GameObject::kVertexData) == 0) {
        write_u32(rdram, object + GameObject::kVertexData, call(rdram, ctx, main_alloc_bzero, {VertexBlend::kRecordSize}));
    }
    set_v0(ctx, read_u32(rdram, object + GameObject::kVertexData));
}

// Blends the weighted morph targets into the object's vertices; attributes no target touches go
// back to their base when the last blend changed them. A count of 0 restores everything.
GAME_FUNCTION(0x8001F518, func_8001F518) {
    const uint32_t object = a0(ctx);
    const auto count = static_cast<int32_t>(a1(ctx));
    const uint32_t targets = a2(ctx);
    const uint32_t weights = a3(ctx);
    const uint32_t record = read_u32(rdram, object + GameObject::kVertexData);
    call(rdram, ctx, push_second_heap_state);
    StackFrame frame(rdram, ctx, 24 + 12);
    const uint32_t buffers = frame.at(24);
    for (uint32_t b = 0; b < 3; b++) write_u32(rdram, buffers + 4 * b, 0);
    for (int32_t i = 0; i < count; i++) {
        call_with_stack(rdram, ctx, func_8006DBCC,
                        {read_u32(rdram, targets + 4 * static_cast<uint32_t>(i)), read_u32(rdram, weights + 4 * static_cast<uint32_t>(i)),
                         record, buffers, buffers + 4, buffers + 8});
    }
    const uint32_t previous = read_u32(rdram, record + VertexBlend::kChanged);
    const struct { uint32_t bit, buffer, base; } attributes[] = {
        {VertexBlend::kPositions, buffers, record + ModelStorage::kPositions},
        {VertexBlend::kColours, buffers + 4, record + ModelStorage::kColours},
        {VertexBlend::kCoordinates, buffers + 8, record + ModelStorage::kCoordinates},
    };
    uint32_t mask = 0;
    for (const auto& a : attributes) {
        const uint32_t buffer = read_u32(rdram, a.buffer);
        if (buffer != 0) {
            mask |= a.bit;
            write_attribute(rdram, object, record, a.bit, buffer);
        } else if ((previous & a.bit) != 0) {
            write_attribute(rdram, object, record, a.bit, read_u32(rdram, a.base));
        }
    }
    write_u32(rdram, record + VertexBlend::kChanged, mask);
    call(rdram, ctx, pop_second_heap_state);
}

// Duplicates the source's model instance for the copy: its own draw entries, and with vertex data
// its own vertices and instance display list with every address moved over.
GAME_FUNCTION(0x8001F36C, func_8001F36C) {
    const uint32_t copy = a0(ctx);
    const uint32_t source = a1(ctx);
    call(rdram, ctx, func_8005098C, {copy, source});
    const int32_t count = read_s32(rdram, source + GameObject::kDrawEntryCount);
    write_u32(rdram, copy + GameObject::kDrawEntries,
              call(rdram, ctx, main_alloc_copy,
                   {static_cast<uint32_t>(count) * DrawEntry::kSize, read_u32(rdram, source + GameObject::kDrawEntries)}));
    const uint32_t record = read_u32(rdram, source + GameObject::kVertexData);
    if (record == 0 || (read_u32(rdram, record + ModelStorage::kPositions) == 0 &&
                        read_u32(rdram, record + ModelStorage::kCoordinates) == 0 &&
                        read_u32(rdram, record + ModelStorage::kColours) == 0)) {
        return;
    }
    const uint32_t source_vertices = read_u32(rdram, source + GameObject::kVertexArray);
    const uint32_t vertices = call(rdram, ctx, main_alloc_copy,
                                   {read_u32(rdram, source + GameObject::kVertexCount) * ConsoleVertex::kSize, source_vertices});
    write_u32(rdram, copy + GameObject::kVertexArray, vertices);
    // Without draw entries there is no last entry's list to find the end from (the game read
    // entry -1): the copy keeps the source's display lists.
    if (count <= 0) {
        return;
    }
    const uint32_t source_list = read_u32(rdram, source + GameObject::kInstanceDisplayList);
    const uint32_t last = read_u32(rdram, source + GameObject::kDrawEntries) + DrawEntry::kSize * static_cast<uint32_t>(count - 1);
    uint32_t end = read_u32(rdram, last + DrawEntry::kDisplayList);
    while (read_u8(rdram, end) != DisplayCommand::kEnd) {
        end += DisplayCommand::kSize;
    }
    const uint32_t k = (end - source_list) / DisplayCommand::kSize;
    const uint32_t list = call(rdram, ctx, main_alloc_copy, {(k + 1) * DisplayCommand::kSize, source_list});
    write_u32(rdram, copy + GameObject::kInstanceDisplayList, list);
    for (uint32_t c = 0; c <= k; c++) {
        const uint32_t command = list + DisplayCommand::kSize * c;
        if (read_u8(rdram, command) == DisplayCommand::kLoadVertices) {
            write_u32(rdram, command + 4, read_u32(rdram, command + 4) - source_vertices + vertices);
        }
    }
    const uint32_t entries = read_u32(rdram, copy + GameObject::kDrawEntries);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t e = entries + DrawEntry::kSize * static_cast<uint32_t>(i);
        write_u32(rdram, e + DrawEntry::kDisplayList, read_u32(rdram, e + DrawEntry::kDisplayList) - source_list + list);
    }
}
