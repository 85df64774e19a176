// The common loader of model objects' records (placement, properties, model, bounds, collision
// mesh, then the children that follow in the ROM stream) and the collision mesh's face and tree
// readers.
#include "quorix_game/class_slots.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"
#include "quorix_game/cartridge.h"

namespace quorix::game {
namespace {

// Rounds the position stored at the cursor up to a multiple of `to` and writes it back, so `to`
// must be a power of two. For example, 0x1003 aligned to 4 becomes (0x1003 + 3) & ~3 = 0x1004. The
// aligned position is also returned.
uint32_t align_to(uint8_t* rdram, uint32_t cursor, uint32_t to) {
    const uint32_t position = (read_u32(rdram, cursor) + to - 1) & ~(to - 1);
    write_u32(rdram, cursor, position);
    return position;
}
// Reads a halfword at the current position without aligning it and moves on 2 bytes, so callers
// align first where the stream needs it.
uint16_t take_u16(uint8_t* rdram, uint32_t cursor) {
    const uint32_t position = read_u32(rdram, cursor);
    write_u32(rdram, cursor, position + 2);
    return read_u16(rdram, position);
}
// Aligns to 4 before reading. A position of 0x1002 reads at 0x1004 and leaves the cursor at
// 0x1008.
uint32_t take_u32(uint8_t* rdram, uint32_t cursor) {
    const uint32_t position = align_to(rdram, cursor, 4);
    write_u32(rdram, cursor, position + 4);
    return read_u32(rdram, position);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Reads a collision mesh's faces (plane from the first three vertices) and their edge records,
// linked per face in stream order.
GAME_FUNCTION(0x80085E90, func_80085E90) {
    namespace M = CollisionMesh;
    const uint32_t cursor = a0(ctx);
    const uint32_t mesh = a1(ctx);
    // The stream begins with two halfwords, the face count and the total edge count.
    align_to(rdram, cursor, 2);
    const uint32_t faces = take_u16(rdram, cursor);
    const uint32_t edges = take_u16(rdram, cursor);
    const uint32_t face_array = call(rdram, ctx, main_alloc_nozero, {faces * CollisionFace::kSize});
    // Faces are left unzeroed because the loop writes each face's fields. Edges are zeroed, so any
    // edge record not written below stays 0.
    const uint32_t edge_array = call(rdram, ctx, main_alloc_bzero, {edges * CollisionEdge::kSize});
    write_u32(rdram, mesh + M::kFaceCount, faces);
    write_u32(rdram, mesh + M::kFaces, face_array);
    write_u32(rdram, mesh + M::kEdgeCount, edges);
    write_u32(rdram, mesh + M::kEdges, edge_array);
    const uint32_t vertices = read_u32(rdram, mesh + M::kVertices);
    StackFrame frame(rdram, ctx, 0x30);
    // The two edge vectors live in stack slots because the cross-product and normalize calls take
    // console addresses.
    const uint32_t u = frame.at(0x10), v = frame.at(0x1C);
    uint32_t next_edge = edge_array;
    for (uint32_t f = 0; f < faces; f++) {
        const uint32_t face = face_array + CollisionFace::kSize * f;
        uint32_t corner[3];
        for (uint32_t& c : corner) {
            // Each stream index is a vertex number scaled by 12 bytes (three floats). For example,
            // index 5 gives vertices + 60.
            c = vertices + 12 * take_u16(rdram, cursor);
        }
        // k walks the x, y and z offsets 0, 4 and 8, forming u = c1 - c0 and v = c2 - c0.
        for (uint32_t k = 0; k < 12; k += 4) {
            write_f32(rdram, u + k, read_f32(rdram, corner[1] + k) - read_f32(rdram, corner[0] + k));
            write_f32(rdram, v + k, read_f32(rdram, corner[2] + k) - read_f32(rdram, corner[0] + k));
        }
        // The normal is the normalized u × v, so the order of the three indices decides which side
        // the normal faces.
        call(rdram, ctx, vec3f_cross_product, {u, v, face + CollisionFace::kNormal});
        call(rdram, ctx, vec3f_normalize, {face + CollisionFace::kNormal});
        // d is the unit normal dotted with the first corner, so points p on the face's plane
        // satisfy n·p = d.
        float d = 0.0f;
        for (uint32_t k = 0; k < 12; k += 4) {
            d += read_f32(rdram, face + CollisionFace::kNormal + k) * read_f32(rdram, corner[0] + k);
        }
        write_f32(rdram, face + CollisionFace::kOffset, d);
        write_u16(rdram, face + CollisionFace::kMarks, 0);
        // Recovers the first corner's index from its address. For example, (vertices + 60 -
        // vertices) / 12 = 5, kept as 16 bits.
        write_u16(rdram, face + CollisionFace::kFirstPoint, static_cast<uint16_t>((corner[0] - vertices) / 12));
        // After the three corner indices, each face carries its own edge count, then three
        // halfwords per edge.
        const uint32_t count = take_u16(rdram, cursor);
        // A face with no edges gets 0. Otherwise it points at the next unused record of the shared
        // edge array, so edges lie in the array in stream order, face after face.
        write_u32(rdram, face + CollisionFace::kFirstEdge, count == 0 ? 0 : next_edge);
        for (uint32_t e = 0; e < count; e++, next_edge += CollisionEdge::kSize) {
            write_u16(rdram, next_edge + CollisionEdge::kFirstVertex, take_u16(rdram, cursor));
            write_u16(rdram, next_edge + CollisionEdge::kSecondVertex, take_u16(rdram, cursor));
            write_u16(rdram, next_edge + CollisionEdge::kFace, static_cast<uint16_t>(f));
            write_u16(rdram, next_edge + CollisionEdge::kOtherFace, take_u16(rdram, cursor));
            // Each edge links to the record after it within the same face, and the face's last
            // edge gets 0.
            write_u32(rdram, next_edge + CollisionEdge::kNext, e + 1 < count ? next_edge + CollisionEdge::kSize : 0);
        }
    }
}

// Reads a collision mesh's tree of faces: face -1 names the fixed no-face record, child -1 none.
GAME_FUNCTION(0x800861A8, func_800861A8) {
    const uint32_t cursor = a0(ctx);
    const uint32_t mesh = a1(ctx);
    const uint32_t count_out = a2(ctx);
    const uint32_t second_out = a3(ctx);
    // The fifth argument comes from the caller's stack at 0x10, which is why callers use
    // call_with_stack.
    const uint32_t nodes_out = stack_arg(rdram, ctx, 0x10);
    align_to(rdram, cursor, 2);
    const uint32_t count = take_u16(rdram, cursor);
    const uint32_t second = take_u16(rdram, cursor);
    uint32_t nodes = 0;
    if (count != 0) {
        nodes = call(rdram, ctx, main_alloc_nozero, {count * CollisionNode::kSize});
        const uint32_t faces = read_u32(rdram, mesh + CollisionMesh::kFaces);
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t node = nodes + CollisionNode::kSize * i;
            // Halfwords are read as signed, so 0xFFFF becomes -1, the marker for no face or no
            // child.
            const auto face = static_cast<int16_t>(take_u16(rdram, cursor));
            const auto back = static_cast<int16_t>(take_u16(rdram, cursor));
            const auto front = static_cast<int16_t>(take_u16(rdram, cursor));
            write_u32(rdram, node + CollisionNode::kPlane,
                      face == -1 ? collision_data::kNoFace : faces + CollisionFace::kSize * static_cast<uint32_t>(face));
            // Child indices point into the node array allocated just above, so a child may come
            // before or after its parent in the stream.
            write_u32(rdram, node + CollisionNode::kBack, back == -1 ? 0 : nodes + CollisionNode::kSize * static_cast<uint32_t>(back));
            write_u32(rdram, node + CollisionNode::kFront, front == -1 ? 0 : nodes + CollisionNode::kSize * static_cast<uint32_t>(front));
        }
    }
    // With a count of 0 nothing is allocated and the node pointer written out is 0. Both counts
    // are still stored.
    write_u32(rdram, nodes_out, nodes);
    write_u32(rdram, count_out, count);
    write_u32(rdram, second_out, second);
}

// The common load slot of model objects: placement and properties, the model (decompressed and
// built by the class's model-load slot), submodel parameters, bounds and collision mesh, then the
// children that follow in the ROM stream, depth first. Pops the chunk scratch its creator pushed.
GAME_FUNCTION(0x800875E8, func_800875E8) {
    namespace O = GameObject;
    namespace R = ObjectRecord;
    const uint32_t object = a0(ctx);
    const uint32_t rom_cursor = a1(ctx);
    const uint32_t record = a2(ctx);
    StackFrame frame(rdram, ctx, 0x20);
    // This local cursor walks the chunk's record, while rom_cursor stays on the ROM stream for the
    // children.
    const uint32_t cursor = frame.at(0x18);
    write_u32(rdram, cursor, record);
    // The child count leads the record and is kept until the children are loaded at the end.
    const uint32_t children = take_u32(rdram, cursor);
    call(rdram, ctx, func_80085D04, {cursor, object + O::kLocalPosition, object + O::kLocalRotation});
    call(rdram, ctx, func_80085C68, {cursor, object});

    call(rdram, ctx, push_second_heap_state);
    // The draw-entry pointer is aimed at second-heap scratch so the model-load slot fills entries
    // there first.
    const uint32_t scratch = call(rdram, ctx, alloc_second_heap, {R::kSubmodelScratchBytes});
    write_u32(rdram, object + O::kDrawEntries, scratch);
    align_to(rdram, cursor, 4);
    // Only the low byte of the halfword is kept, and it replaces the top byte of the flags. For
    // example, 0x0142 gives 0x42 in bits 24 to 31 with the lower 24 bits unchanged.
    const uint32_t flag_byte = take_u16(rdram, cursor) & 0xFFu;
    write_u32(rdram, object + O::kFlags, (read_u32(rdram, object + O::kFlags) & 0x00FFFFFFu) | flag_byte << 24);
    const auto model_flags = static_cast<int16_t>(take_u16(rdram, cursor));
    const uint32_t decompressed = take_u32(rdram, cursor);
    const uint32_t compressed = take_u32(rdram, cursor);
    const uint32_t buffer = call(rdram, ctx, alloc_second_heap, {decompressed});
    // The compressed model lies inline in the record at the cursor. It is expanded into a
    // second-heap buffer of the decompressed size, and then the cursor skips the compressed bytes.
    const uint32_t source = read_u32(rdram, cursor);
    call_with_stack(rdram, ctx, decompress, {LzParams::kTable, compressed, source, decompressed, buffer});
    write_u32(rdram, cursor, source + compressed);
    call_class_slot(rdram, ctx, object, ObjectClass::kModelLoad,
                    {decompressed, buffer, static_cast<uint32_t>(static_cast<int32_t>(model_flags))});
    // The model-load slot sets the draw-entry count. The entries are copied out of the scratch
    // into main memory before the pop below discards it, and a count of 0 or less leaves a null
    // pointer.
    const auto submodels = read_s32(rdram, object + O::kDrawEntryCount);
    write_u32(rdram, object + O::kDrawEntries,
              submodels > 0 ? call(rdram, ctx, main_alloc_copy, {static_cast<uint32_t>(submodels) * DrawEntry::kSize, scratch}) : 0);
    call(rdram, ctx, pop_second_heap_state);

    align_to(rdram, cursor, 2);
    // A nonzero halfword means submodel parameters follow. Each submodel gets a record whose first
    // word is 0, followed by three signed halfwords widened to words.
    if (take_u16(rdram, cursor) != 0) {
        const uint32_t storage = call(rdram, ctx, alloc_vertex_data_storage, {object});
        const uint32_t count = submodels > 0 ? static_cast<uint32_t>(submodels) : 0;
        const uint32_t parameters = call(rdram, ctx, main_alloc_nozero, {count * R::kSubmodelParameterBytes});
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t entry = parameters + R::kSubmodelParameterBytes * i;
            write_u32(rdram, entry, 0);
            for (uint32_t k = 1; k <= 3; k++) {
                write_s32(rdram, entry + 4 * k, static_cast<int16_t>(take_u16(rdram, cursor)));
            }
        }
        write_u32(rdram, storage + ModelStorage::kSubmodelParameters, parameters);
    }

    const uint32_t bounds = align_to(rdram, cursor, 4);
    // Bounds are optional, and the cursor moves past them only when the tag matches. The four
    // words at bounds + 8 to + 20 are stored rotated: the last of them goes to kKindFields itself.
    if (read_u32(rdram, bounds) == R::kBoundsTag) {
        const uint32_t to[] = {O::kKindFields + 4, O::kKindFields + 8, O::kKindFields + 12, O::kKindFields};
        for (uint32_t i = 0; i < 4; i++) {
            write_u32(rdram, object + to[i], read_u32(rdram, bounds + 8 + 4 * i));
        }
        write_u32(rdram, cursor, bounds + R::kBoundsBytes);
    }

    const uint32_t collision = align_to(rdram, cursor, 4);
    // The collision mesh counts only when its chunk is at least the smallest collision size.
    // Otherwise the cursor stays at the aligned position.
    if (read_u32(rdram, collision + Chunk::kSize) >= R::kSmallestCollisionChunk) {
        write_u32(rdram, cursor, collision + Chunk::kHeaderSize);
        // Bit 0 of the first halfword selects a shared mesh. The object's shared-mesh flag is
        // cleared and then set from that bit.
        const bool shared = (take_u16(rdram, cursor) & 1u) != 0;
        const bool node_data = take_u16(rdram, cursor) != 0;
        const uint32_t flags = read_u32(rdram, object + O::kFlags) & ~R::kFlagSharedMesh;
        write_u32(rdram, object + O::kFlags, flags | (shared ? R::kFlagSharedMesh : 0));
        // A vertex count comes next, followed by that many three-float vertices of 12 bytes each.
        const uint32_t n = take_u32(rdram, cursor);
        const uint32_t mesh = object + R::kMesh;
        const uint32_t vertices = call(rdram, ctx, main_alloc_nozero, {n * 12});
        write_u32(rdram, mesh + CollisionMesh::kVertexCount, n);
        write_u32(rdram, mesh + CollisionMesh::kVertices, vertices);
        for (uint32_t i = 0; i < n; i++) {
            call(rdram, ctx, read_vec3f, {cursor, vertices + 12 * i});
        }
        call(rdram, ctx, func_80085E90, {cursor, mesh});
        const uint32_t working = object + PhysicsBody::kVertexCount;
        // An unshared mesh is handed to func_80046AAC to fill the working copy. A shared one is
        // copied word for word, so both records point at the same vertex, face and edge arrays.
        if (!shared) {
            call(rdram, ctx, func_80046AAC, {working, mesh});
        } else {
            for (uint32_t k = 0; k < CollisionMesh::kSize; k += 4) {
                write_u32(rdram, working + k, read_u32(rdram, mesh + k));
            }
        }
        // The tree is read against the working mesh, whose face pointer it needs. The five
        // arguments force the stack call.
        call_with_stack(rdram, ctx, func_800861A8, {cursor, working, object + PhysicsBody::kNodeCount,
                                                    object + PhysicsBody::kNodeCapacity, object + PhysicsBody::kGeometryNodes});
        if (node_data) {
            const uint32_t storage = call(rdram, ctx, alloc_vertex_data_storage, {object});
            // Node data is two bytes per tree node, copied into main memory. The cursor then moves
            // past it.
            const uint32_t bytes = read_u32(rdram, object + PhysicsBody::kNodeCount) * 2;
            const uint32_t position = read_u32(rdram, cursor);
            write_u32(rdram, storage + ModelStorage::kNodeData, call(rdram, ctx, main_alloc_copy, {bytes, position}));
            write_u32(rdram, cursor, position + bytes);
        }
        // The final word is stored as both radii, copying its bits without conversion.
        const uint32_t last = take_u32(rdram, cursor);
        write_u32(rdram, object + PhysicsBody::kSphereRadius, last);
        write_u32(rdram, object + PhysicsBody::kBoundingRadius, last);
    }
    // Everything needed from the record is read before this line. The child loop below reads only
    // the ROM stream.
    call(rdram, ctx, pop_second_heap_state);

    if (class_slot(rdram, object, ObjectClass::kPlacementHook) != 0) {
        call_class_slot(rdram, ctx, object, ObjectClass::kPlacementHook);
    }
    // Previous and world positions start equal after placement.
    for (uint32_t k = 0; k < 12; k += 4) {
        write_u32(rdram, object + PhysicsBody::kPreviousPosition + k, read_u32(rdram, object + O::kWorldPosition + k));
    }
    const uint32_t world = read_u32(rdram, object + O::kWorld);
    // Only objects without a parent are passed to func_80026FB4.
    if (read_u32(rdram, object + O::kParent) == 0) {
        call(rdram, ctx, func_80026FB4, {world, object});
    }
    // Each child is created from the same ROM cursor with this object as its parent and loads its
    // own children in turn, so the stream is read depth first.
    for (uint32_t i = 0; i < children; i++) {
        call(rdram, ctx, func_80087418, {rom_cursor, world, object});
    }
}
