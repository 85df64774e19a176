// Object creation by class id: the class registry maps a class id to its descriptor, whose
// instance size, constructor, copy slot and load slot make the object.
#include "quorix_game/cartridge.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/data.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

uint32_t registered_class(const uint8_t* rdram, uint32_t class_id) {
    return read_u32(rdram, class_registry::kTable + 4 * class_id);
}

// A zeroed object of the class with its class word set, constructed with (object, a, b).
uint32_t construct(uint8_t* rdram, mivora_context* ctx, uint32_t object_class, uint32_t a, uint32_t b) {
    const uint32_t object = call(rdram, ctx, main_alloc_bzero, {read_u32(rdram, object_class + ObjectClass::kInstanceSize)});
    write_u32(rdram, object + GameObject::kClass, object_class);
    call_class_slot(rdram, ctx, object, ObjectClass::kConstruct, {a, b});
    return object;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// A new object of a class id, constructed with two arguments; reads no ROM data and leaves the
// id and serial number alone.
GAME_FUNCTION(0x800872F8, func_800872F8) {
    const uint32_t class_id = a0(ctx);
    const uint32_t a = a1(ctx);
    const uint32_t b = a2(ctx);
    const uint32_t object = construct(rdram, ctx, registered_class(rdram, class_id), a, b);
    set_v0(ctx, object);
}

// A copy of an object: a new object of the source's class, constructed, then filled by the
// class's copy slot from the source.
GAME_FUNCTION(0x80087374, func_80087374) {
    const uint32_t source = a0(ctx);
    const uint32_t a = a1(ctx);
    const uint32_t b = a2(ctx);
    const uint32_t class_id = read_u32(rdram, read_u32(rdram, source + GameObject::kClass) + ObjectClass::kClassId);
    const uint32_t object = construct(rdram, ctx, registered_class(rdram, class_id), a, b);
    call_class_slot(rdram, ctx, object, ObjectClass::kCopy, {source});
    set_v0(ctx, object);
}

// Reads the next object chunk of a ROM stream and creates, numbers and loads its object. The
// second-heap state pushed here holds the chunk's scratch copy; the class's load slot pops it.
GAME_FUNCTION(0x80087418, func_80087418) {
    const uint32_t cursor = a0(ctx);
    const uint32_t world = a1(ctx);
    const uint32_t parent = a2(ctx);
    call(rdram, ctx, push_second_heap_state);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t header = frame.at(0x10);
    const uint32_t start = (read_u32(rdram, cursor) + 3) & ~3u;
    write_u32(rdram, cursor, start);
    call(rdram, ctx, dma_read, {start, header, Chunk::kHeaderSize});
    write_u32(rdram, cursor, start + Chunk::kHeaderSize);
    const uint32_t payload_bytes = read_u32(rdram, header + Chunk::kSize) - Chunk::kHeaderSize;
    const uint32_t payload = call(rdram, ctx, alloc_second_heap, {payload_bytes});
    call(rdram, ctx, dma_read, {start + Chunk::kHeaderSize, payload, payload_bytes});
    write_u32(rdram, cursor, start + Chunk::kHeaderSize + payload_bytes);

    const uint32_t object_class = registered_class(rdram, read_u32(rdram, payload + ObjectChunk::kClassId));
    const uint32_t object = construct(rdram, ctx, object_class, world, parent);
    const uint32_t serial = read_u32(rdram, world + GameWorld::kNextInstance);
    write_u32(rdram, object + GameObject::kInstance, serial);
    write_u32(rdram, world + GameWorld::kNextInstance, serial + 1);
    write_u32(rdram, object + GameObject::kId, read_u32(rdram, payload + ObjectChunk::kObjectId));
    call_class_slot(rdram, ctx, object, ObjectClass::kLoad, {cursor, payload + ObjectChunk::kRecord});
    set_v0(ctx, object);
}
