// Node graphs of the level data (the regions of exit gates and camera paths: planes and the
// plane-tree links between them) and the camera path object that carries one with a point path
// and registers itself for the camera's position search.
#include <cstdio>

#include "flow_private.h"
#include "quorix_game/data.h"
#include "quorix_game/memory.h"
#include "quorix_game/path.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

using namespace flow_detail;

namespace data {
inline constexpr uint32_t kDefaultFloat = 0x8001DAA0, kPathFloatA = 0x8001DAA4, kPathFloatB = 0x8001DAA8,
                          kClosedDistance = 0x8001DAAC;
inline constexpr uint32_t kDefaultPair = 0x800AF6F0;  // two words
} // namespace data
inline constexpr int32_t kNone = -1;

uint32_t align4(uint8_t* rdram, uint32_t cursor) {
    const uint32_t position = (read_u32(rdram, cursor) + 3) & ~3u;
    write_u32(rdram, cursor, position);
    return position;
}
int32_t read_half(uint8_t* rdram, mivora_context* ctx, uint32_t cursor) {
    return static_cast<int16_t>(static_cast<uint16_t>(call(rdram, ctx, read_s16_unaligned_, {cursor})));
}
// Mended: the game allocated and read a negative count as a huge one; it reads as 0.
int32_t checked_count(int32_t count, const char* what) {
    if (count < 0) {
        std::fprintf(stderr, "A node graph's %s count of %d reads as 0\n", what, count);
        return 0;
    }
    return count;
}

// A plane behind which nothing lies (0 . p - (-1) > 0), given to a link whose node index is
// outside the graph, so that the link is an empty leaf.
uint32_t empty_plane(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t plane = call(rdram, ctx, main_alloc_nozero, {GraphNode::kSize});
    write_f32(rdram, plane + GraphNode::kWord, -1.0f);
    store_vec3(rdram, plane + GraphNode::kVector, {0.0f, 0.0f, 0.0f});
    return plane;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::flow_detail;

// Reads a node graph at the cursor: the nodes (a word and a Vec3f each) and the links (a node
// index and two link indices, -1 none, into addresses). Mended: an index outside its array, or a
// link back to a link on its own path, read as none (a link naming no node becomes an empty
// leaf), with a log, so that walks down the graph end; negative counts read 0.
GAME_FUNCTION(0x80096CE8, func_80096CE8) {
    const uint32_t cursor = a0(ctx);
    const uint32_t node_count_out = a1(ctx), nodes_out = a2(ctx), link_count_out = a3(ctx);
    const uint32_t links_out = stack_arg(rdram, ctx, 16);
    const uint32_t at = align4(rdram, cursor);
    const int32_t n = checked_count(read_s32(rdram, at), "node");
    write_u32(rdram, cursor, at + 4);
    const uint32_t nodes = call(rdram, ctx, main_alloc_nozero, {GraphNode::kSize * static_cast<uint32_t>(n)});
    for (int32_t i = 0; i < n; i++) {
        const uint32_t node = nodes + GraphNode::kSize * static_cast<uint32_t>(i);
        const uint32_t word_at = align4(rdram, cursor);
        write_u32(rdram, node + GraphNode::kWord, read_u32(rdram, word_at));
        write_u32(rdram, cursor, word_at + 4);
        call(rdram, ctx, read_vec3f, {cursor, node + GraphNode::kVector});
    }
    const int32_t m = checked_count(read_half(rdram, ctx, cursor), "link");
    const uint32_t links = call(rdram, ctx, main_alloc_nozero, {GraphLink::kSize * static_cast<uint32_t>(m)});
    std::vector<std::array<int32_t, 3>> indices(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; i++) {
        for (int32_t& index : indices[static_cast<size_t>(i)]) {
            index = read_half(rdram, ctx, cursor);
        }
    }
    const auto link_index = [&](int32_t i, int slot) {
        const int32_t k = indices[static_cast<size_t>(i)][static_cast<size_t>(slot + 1)];
        return k >= 0 && k < m ? k : kNone;
    };
    for (int32_t i = 0; i < m; i++) {
        for (int slot = 0; slot < 2; slot++) {
            const int32_t k = indices[static_cast<size_t>(i)][static_cast<size_t>(slot + 1)];
            if (k != kNone && link_index(i, slot) == kNone) {
                std::fprintf(stderr, "A node graph's link %d names link %d outside its %d links: it reads as none\n", i, k, m);
            }
        }
    }
    cut_cycles(m, link_index, [&](int32_t i, int slot) {
        std::fprintf(stderr, "A node graph's link %d leads back to link %d on its own path: it reads as none\n", i,
                     indices[static_cast<size_t>(i)][static_cast<size_t>(slot + 1)]);
        indices[static_cast<size_t>(i)][static_cast<size_t>(slot + 1)] = kNone;
    });
    uint32_t spare = 0;
    for (int32_t i = 0; i < m; i++) {
        const uint32_t link = links + GraphLink::kSize * static_cast<uint32_t>(i);
        const int32_t node = indices[static_cast<size_t>(i)][0];
        if (node >= 0 && node < n) {
            write_u32(rdram, link + GraphLink::kNode, nodes + GraphNode::kSize * static_cast<uint32_t>(node));
            for (int slot = 0; slot < 2; slot++) {
                const int32_t k = link_index(i, slot);
                write_u32(rdram, link + GraphLink::kFirst + 4u * static_cast<uint32_t>(slot),
                          k == kNone ? 0 : links + GraphLink::kSize * static_cast<uint32_t>(k));
            }
        } else {
            std::fprintf(stderr, "A node graph's link %d names node %d outside its %d nodes: it is an empty leaf\n", i, node, n);
            if (spare == 0) {
                spare = empty_plane(rdram, ctx);
            }
            write_u32(rdram, link + GraphLink::kNode, spare);
            write_u32(rdram, link + GraphLink::kFirst, 0);
            write_u32(rdram, link + GraphLink::kSecond, 0);
        }
    }
    write_s32(rdram, node_count_out, n);
    write_u32(rdram, nodes_out, nodes);
    write_s32(rdram, link_count_out, m);
    write_u32(rdram, links_out, links);
}

// Constructor of camera path objects: the small-object head and the path's defaults.
GAME_FUNCTION(0x80096C40, func_80096C40) {
    namespace C = CameraPathObject;
    const uint32_t object = a0(ctx);
    const uint32_t world = a1(ctx), parent = a2(ctx);
    write_u32(rdram, object + C::kWord20, 0);
    call(rdram, ctx, func_80050868, {object, world, parent});
    write_s32(rdram, object + C::kWord1C, 2);
    write_u32(rdram, object + C::kWord54, 0);
    write_u8(rdram, object + C::kByte62, 1);
    for (const uint32_t offset : C::kDefaultFloats) {
        write_u32(rdram, object + offset, read_u32(rdram, data::kDefaultFloat));
    }
    for (const uint32_t offset : C::kDefaultPairs) {
        write_u32(rdram, object + offset, read_u32(rdram, data::kDefaultPair));
        write_u32(rdram, object + offset + 4, read_u32(rdram, data::kDefaultPair + 4));
    }
    write_s32(rdram, object + C::kWord100, 1);
    write_s32(rdram, object + C::kWord104, 3);
}

// Load slot of camera path objects: the node graph, the point path (a count and the points, from
// a 4-byte boundary), the property chunk and the path's segment lengths.
GAME_FUNCTION(0x80096E7C, func_80096E7C) {
    namespace C = CameraPathObject;
    const uint32_t object = a0(ctx);
    const uint32_t record = a2(ctx);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t cursor = frame.at(0x18);
    write_u32(rdram, cursor, record);
    call_with_stack(rdram, ctx, func_80096CE8,
                    {cursor, object + C::kNodeCount, object + C::kNodes, object + C::kLinkCount, object + C::kLinks});
    const uint32_t at = align4(rdram, cursor);
    const int32_t count = checked_count(read_s32(rdram, at), "point");
    write_u32(rdram, cursor, at + 4);
    write_s32(rdram, object + C::kPointCount, count);
    const uint32_t points = call(rdram, ctx, main_alloc_nozero, {12u * static_cast<uint32_t>(count)});
    write_u32(rdram, object + C::kPoints, points);
    for (int32_t i = 0; i < count; i++) {
        call(rdram, ctx, read_vec3f, {cursor, points + 12u * static_cast<uint32_t>(i)});
    }
    if (count >= 2) {
        write_u32(rdram, object + C::kPathFloatA, read_u32(rdram, data::kPathFloatA));
        write_u32(rdram, object + C::kPathFloatB, read_u32(rdram, data::kPathFloatB));
    }
    call(rdram, ctx, func_80085C68, {cursor, object});
    call(rdram, ctx, func_8007CA50, {static_cast<uint32_t>(count), points, object + C::kLengths, object + C::kTotal});
    call(rdram, ctx, pop_second_heap_state);
}

// Set-up of camera path objects: closed when the last point lies near the first (a one-point
// path meets itself); registered for the camera's position search when the level data asks.
GAME_FUNCTION(0x80096F84, func_80096F84) {
    namespace C = CameraPathObject;
    const uint32_t object = a0(ctx);
    const int32_t count = read_s32(rdram, object + C::kPointCount);
    if (read_u8(rdram, object + C::kClosed) == 0 && count > 0) {
        const uint32_t points = read_u32(rdram, object + C::kPoints);
        call(rdram, ctx, vec3f_dist, {points + 12u * static_cast<uint32_t>(count - 1), points});
        if (ctx->f0.fl < read_f32(rdram, data::kClosedDistance)) {
            write_u8(rdram, object + C::kClosed, 1);
        }
    }
    if (read_u8(rdram, object + C::kRegister) != 0) {
        write_u32(rdram, object + C::kNext, read_u32(rdram, world_data::kCameraSearchObjects));
        write_u32(rdram, world_data::kCameraSearchObjects, object);
    }
}
