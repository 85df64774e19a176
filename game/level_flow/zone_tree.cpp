// The level's zone tree: planes dividing the level into zones, each leaf a zone mask, and per
// zone the mask of zones seen from it. The camera step asks which zones its sphere touches and
// which are visible from them; a level without a tree counts everything as visible.
#include <cstdio>

#include "flow_private.h"
#include "quorix_game/data.h"
#include "quorix_game/memory.h"

namespace quorix::game {
namespace {

using namespace flow_detail;

bool is_leaf(uint32_t child) { return static_cast<int32_t>(child) >= 0; }

// The sphere's walk from a node: straddled planes take the front side first (a node walked, a
// leaf OR-ed in), then the back side; the masks of the leaves reached are OR-ed into out.
void walk(uint8_t* rdram, uint32_t node, const Vec3& p, float r, uint32_t out) {
    for (;;) {
        const Vec3 n = load_vec3(rdram, node + ZoneTree::kNormal);
        const float s = (p[0] * n[0] + p[1] * n[1] + p[2] * n[2]) - read_f32(rdram, node + ZoneTree::kOffset);
        uint32_t next = 0;
        if (s < -r) {
            next = read_u32(rdram, node + ZoneTree::kBack);
        } else if (s > r) {
            next = read_u32(rdram, node + ZoneTree::kFront);
        } else {
            const uint32_t front = read_u32(rdram, node + ZoneTree::kFront);
            if (!is_leaf(front)) {
                walk(rdram, front, p, r, out);
            } else {
                write_u32(rdram, out, read_u32(rdram, out) | front);
            }
            next = read_u32(rdram, node + ZoneTree::kBack);
        }
        if (is_leaf(next)) {
            write_u32(rdram, out, read_u32(rdram, out) | next);
            return;
        }
        node = next;
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::flow_detail;

// Constructor of zone trees: the small-object head; the world keeps the tree.
GAME_FUNCTION(0x8009C300, func_8009C300) {
    const uint32_t tree = a0(ctx);
    const uint32_t world = a1(ctx), parent = a2(ctx);
    call(rdram, ctx, func_80050868, {tree, world, parent});
    write_u32(rdram, world + GameWorld::kRoomTree, tree);
}

// Load slot of zone trees: the node count (s16), the nodes (normal, offset, back and front child:
// a negative stored child is a leaf, its mask the low 31 bits; otherwise a node index), the zone
// count and the per-zone masks. Mended: a node index outside the tree, or a child leading back to
// a node on its own path, reads as an empty leaf with a log, so that queries end; negative counts
// read 0.
GAME_FUNCTION(0x8009C338, func_8009C338) {
    const uint32_t tree = a0(ctx);
    const uint32_t record = a2(ctx);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t cursor = frame.at(0x18);
    write_u32(rdram, cursor, record);
    int32_t n = static_cast<int16_t>(static_cast<uint16_t>(call(rdram, ctx, read_s16_unaligned_, {cursor})));
    if (n < 0) {
        std::fprintf(stderr, "A zone tree's node count of %d reads as 0\n", n);
        n = 0;
    }
    write_s32(rdram, tree + ZoneTree::kNodeCount, n);
    const uint32_t nodes = call(rdram, ctx, main_alloc_nozero, {ZoneTree::kNodeSize * static_cast<uint32_t>(n)});
    write_u32(rdram, tree + ZoneTree::kNodes, nodes);
    std::vector<std::array<int32_t, 2>> children(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) {
        const uint32_t node = nodes + ZoneTree::kNodeSize * static_cast<uint32_t>(i);
        call(rdram, ctx, read_vec3f, {cursor, node + ZoneTree::kNormal});
        write_u32(rdram, node + ZoneTree::kOffset, call(rdram, ctx, read_s32_unaligned, {cursor}));
        for (int32_t& child : children[static_cast<size_t>(i)]) {
            child = static_cast<int32_t>(call(rdram, ctx, read_s32_unaligned, {cursor}));
        }
    }
    // Child values: below zero a leaf, else a node index; a bad index becomes the empty leaf.
    constexpr int32_t kEmptyLeaf = static_cast<int32_t>(0x80000000u);
    for (int32_t i = 0; i < n; i++) {
        for (int32_t& child : children[static_cast<size_t>(i)]) {
            if (child >= n) {
                std::fprintf(stderr, "A zone tree's node %d names node %d outside its %d nodes: an empty leaf\n", i, child, n);
                child = kEmptyLeaf;
            }
        }
    }
    cut_cycles(
        n, [&](int32_t i, int slot) { return children[static_cast<size_t>(i)][static_cast<size_t>(slot)]; },
        [&](int32_t i, int slot) {
            std::fprintf(stderr, "A zone tree's node %d leads back to node %d on its own path: an empty leaf\n", i,
                         children[static_cast<size_t>(i)][static_cast<size_t>(slot)]);
            children[static_cast<size_t>(i)][static_cast<size_t>(slot)] = kEmptyLeaf;
        });
    for (int32_t i = 0; i < n; i++) {
        const uint32_t node = nodes + ZoneTree::kNodeSize * static_cast<uint32_t>(i);
        for (uint32_t slot = 0; slot < 2; slot++) {
            const int32_t child = children[i][slot];
            write_u32(rdram, node + ZoneTree::kBack + 4 * slot,
                      child < 0 ? static_cast<uint32_t>(child) & ZoneTree::kLeafMask
                                : nodes + ZoneTree::kNodeSize * static_cast<uint32_t>(child));
        }
    }
    int32_t m = static_cast<int32_t>(call(rdram, ctx, read_s32_unaligned, {cursor}));
    if (m < 0) {
        std::fprintf(stderr, "A zone tree's zone count of %d reads as 0\n", m);
        m = 0;
    }
    write_s32(rdram, tree + ZoneTree::kZoneCount, m);
    const uint32_t masks = call(rdram, ctx, main_alloc_nozero, {4u * static_cast<uint32_t>(m)});
    write_u32(rdram, tree + ZoneTree::kVisible, masks);
    for (int32_t i = 0; i < m; i++) {
        write_u32(rdram, masks + 4u * static_cast<uint32_t>(i), call(rdram, ctx, read_s32_unaligned, {cursor}));
    }
    call(rdram, ctx, pop_second_heap_state);
}

// The zones a sphere touches (a0 tree or 0, a1 centre, a2 radius bits, a3 mask out): without a
// tree, bit 30 (everything visible); a sphere whose distance to a plane is exactly its radius
// straddles the plane.
GAME_FUNCTION(0x8009C5C8, func_8009C5C8) {
    const uint32_t tree = a0(ctx);
    const Vec3 p = load_vec3(rdram, a1(ctx));
    const float r = bits_f32(a2(ctx));
    const uint32_t out = a3(ctx);
    if (tree == 0) {
        write_u32(rdram, out, ZoneTree::kNoTree);
        return;
    }
    write_u32(rdram, out, 0);
    const uint32_t root = read_u32(rdram, tree + ZoneTree::kNodes);
    if (is_leaf(root)) {
        write_u32(rdram, out, root);
        return;
    }
    walk(rdram, root, p, r, out);
}

// The same walk from a node (a0), OR-ing into the mask without clearing it.
GAME_FUNCTION(0x8009C4C8, func_8009C4C8) {
    const uint32_t node = a0(ctx);
    const Vec3 p = load_vec3(rdram, a1(ctx));
    const float r = bits_f32(a2(ctx));
    walk(rdram, node, p, r, a3(ctx));
}

// The zones visible from a mask (a0 tree or 0, a1 mask, a2 out): the mask with the table entry of
// every zone whose bit it holds. Without a tree nothing is written.
GAME_FUNCTION(0x8009C6D8, func_8009C6D8) {
    const uint32_t tree = a0(ctx);
    const uint32_t mask = a1(ctx);
    const uint32_t out = a2(ctx);
    if (tree == 0) {
        return;
    }
    uint32_t result = mask;
    const int32_t zones = read_s32(rdram, tree + ZoneTree::kZoneCount);
    const uint32_t table = read_u32(rdram, tree + ZoneTree::kVisible);
    for (int32_t i = 0; i < zones; i++) {
        if (((mask >> (static_cast<uint32_t>(i) & 31)) & 1) != 0) {   // the shift counts modulo 32, as the CPU's
            result |= read_u32(rdram, table + 4u * static_cast<uint32_t>(i));
        }
    }
    write_u32(rdram, out, result);
}
