// Plane-partition trees of level geometry: the loader from a level record, the lookup of the
// triangle a point lies in, and the per-point item accessor.
#include "quorix_game/data.h"
#include "quorix_game/memory.h"
#include "quorix_game/plane_tree.h"

using namespace quorix::game;

namespace {

int32_t read_half(uint8_t* rdram, mivora_context* ctx, uint32_t cursor) {
    return static_cast<int16_t>(static_cast<uint16_t>(call(rdram, ctx, read_s16_unaligned_, {cursor})));
}

// A child value of the record: k >= 0 node k, k < 0 the leaf of triple -k - 1 (tagged).
uint32_t child_word(const uint8_t* rdram, uint32_t tree, int32_t k) {
    if (k >= 0) {
        return read_u32(rdram, tree + PlaneTree::kNodes) + PlaneNode::kSize * static_cast<uint32_t>(k);
    }
    return (read_u32(rdram, tree + PlaneTree::kTriples) + PlaneTree::kTripleSize * static_cast<uint32_t>(-k - 1)) |
           PlaneNode::kLeafTag;
}

uint32_t item_address(const uint8_t* rdram, uint32_t tree, uint32_t i) {
    return read_u32(rdram, tree + PlaneTree::kItems) + read_u32(rdram, tree + PlaneTree::kItemStride) * i;
}

} // namespace

// Fills the tree from its level record: points, triples, nodes, the items, then the chunk block;
// pops the second-heap state the caller pushed for the record.
GAME_FUNCTION(0x80052500, func_80052500) {
    const uint32_t tree = a0(ctx);
    const uint32_t record = a2(ctx);
    StackFrame frame(rdram, ctx, 24);
    const uint32_t cursor = frame.at(16);
    write_u32(rdram, cursor, record);
    // The reader takes its heap flag as its fifth word; a3 carries the same value.
    call_with_stack(rdram, ctx, func_80085D94,
                    {cursor, tree + PlaneTree::kPointCount, tree + PlaneTree::kPoints,
                     read_u32(rdram, tree + PlaneTree::kPointsFromSecondHeap), read_u32(rdram, tree + PlaneTree::kPointsFromSecondHeap)});
    const int32_t triples = read_half(rdram, ctx, cursor);
    write_s32(rdram, tree + PlaneTree::kTripleCount, triples);
    const uint32_t triple_array = call(rdram, ctx, main_alloc_nozero, {static_cast<uint32_t>(triples) * PlaneTree::kTripleSize});
    write_u32(rdram, tree + PlaneTree::kTriples, triple_array);
    for (uint32_t i = 0; i < 3 * static_cast<uint32_t>(triples); i++) {
        write_s32(rdram, triple_array + 4 * i, read_half(rdram, ctx, cursor));
    }
    const int32_t nodes = read_half(rdram, ctx, cursor);
    write_s32(rdram, tree + PlaneTree::kNodeCount, nodes);
    const uint32_t node_array = call(rdram, ctx, main_alloc_nozero, {static_cast<uint32_t>(nodes) * PlaneNode::kSize});
    write_u32(rdram, tree + PlaneTree::kNodes, node_array);
    for (int32_t n = 0; n < nodes; n++) {
        const uint32_t node = node_array + PlaneNode::kSize * static_cast<uint32_t>(n);
        call(rdram, ctx, read_vec3f, {cursor, node + PlaneNode::kNormal});
        write_u32(rdram, node + PlaneNode::kDistance, call(rdram, ctx, read_s32_unaligned, {cursor}));
        const int32_t below = read_half(rdram, ctx, cursor);
        const int32_t above = read_half(rdram, ctx, cursor);
        write_u32(rdram, node + PlaneNode::kBelow, child_word(rdram, tree, below));
        write_u32(rdram, node + PlaneNode::kAbove, child_word(rdram, tree, above));
    }
    const int32_t kind = read_half(rdram, ctx, cursor);
    if (kind == PlaneTree::kVectorItems) {
        write_u32(rdram, tree + PlaneTree::kItemStride, 12);
    }
    const uint32_t points = read_u32(rdram, tree + PlaneTree::kPointCount);
    write_u32(rdram, tree + PlaneTree::kItems,
              call(rdram, ctx, main_alloc_nozero, {read_u32(rdram, tree + PlaneTree::kItemStride) * points}));
    if (kind == PlaneTree::kVectorItems) {
        for (uint32_t i = 0; i < points; i++) {
            call(rdram, ctx, read_vec3f, {cursor, item_address(rdram, tree, i)});
        }
    }
    call(rdram, ctx, func_80085C68, {cursor, tree});
    call(rdram, ctx, pop_second_heap_state);
}

// The triangle the point lies in: down the planes from the root until a tagged leaf.
GAME_FUNCTION(0x80052770, func_80052770) {
    const uint32_t tree = a0(ctx);
    const uint32_t point = a1(ctx);
    uint32_t c = read_u32(rdram, tree + PlaneTree::kNodes);
    if (c == 0) {
        set_v0(ctx, 0);
        set_v1(ctx, 0);
        return;
    }
    const float threshold = read_f32(rdram, PlaneTree::kBelowThreshold);
    const float x = read_f32(rdram, point), y = read_f32(rdram, point + 4), z = read_f32(rdram, point + 8);
    while ((c & PlaneNode::kLeafTag) == 0) {
        const float d = (x * read_f32(rdram, c + PlaneNode::kNormal) + y * read_f32(rdram, c + PlaneNode::kNormal + 4) +
                         z * read_f32(rdram, c + PlaneNode::kNormal + 8)) -
                        read_f32(rdram, c + PlaneNode::kDistance);
        c = read_u32(rdram, c + (d < threshold ? PlaneNode::kBelow : PlaneNode::kAbove));
    }
    set_v0(ctx, c & ~PlaneNode::kLeafTag);
    set_v1(ctx, c);
}

GAME_FUNCTION(0x800527F8, func_800527F8) {
    const uint32_t tree = a0(ctx);
    const uint32_t i = a1(ctx);
    set_v0(ctx, item_address(rdram, tree, i));
}

GAME_FUNCTION(0x80052810, func_80052810) {
    const uint32_t tree = a0(ctx);
    const uint32_t i = a1(ctx);
    set_v0(ctx, item_address(rdram, tree, i));
}
