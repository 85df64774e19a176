// Per-point value tables of a path, filled from level markers placed beside its points (for
// example the speed a follower should have there), and read back at a path cursor. The values
// between markers are interpolated along the path by a callback the path object supplies, so the
// table can hold any element type.
#include "quorix_game/functions.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/path.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

// Calls an interpolation callback: the earlier and later value, the slot to fill, and the
// fraction t in the first float register (the callback's first parameter is that float, so a0
// carries nothing).
void interpolate(uint8_t* rdram, mivora_context* ctx, uint32_t callback, uint32_t earlier, uint32_t later,
                 uint32_t out, float t) {
    ctx->r4 = 0;
    load_word_args<5>(ctx, {earlier, later, out});
    ctx->f12.fl = t;
    call(rdram, ctx, mivora_lookup_function(static_cast<int32_t>(callback)));
}

// A path of one point has no length table; the gap walk then only ever takes the closing step,
// whose length is 0 on any path, and has no points between its keys to divide among.
float segment_length(const uint8_t* rdram, uint32_t lengths, int32_t i) {
    return lengths == 0 ? 0.0f : read_f32(rdram, lengths + 4u * static_cast<uint32_t>(i));
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Interpolates two f32 values: out = (c - t) * a + t * b.
GAME_FUNCTION(0x8007D9DC, func_8007D9DC) {
    const uint32_t a = a1(ctx), b = a2(ctx), out = a3(ctx);
    const float t = f12(ctx);
    const float c = read_f32(rdram, path_data::kValueLerpBase);
    write_f32(rdram, out, (c - t) * read_f32(rdram, a) + t * read_f32(rdram, b));
}

// Builds a path's value table from the markers of one class among the path's siblings (the
// parent's children, or the world's root objects): each marker gives its value to its nearest
// point and leaves the world; the points between are interpolated along the path's length,
// wrapping from the last key round to the first, so every point gets a value. With no marker the
// table is neither made nor stored.
GAME_FUNCTION(0x8007DA04, func_8007DA04) {
    const uint32_t path = a0(ctx);
    const int32_t class_id = static_cast<int32_t>(a1(ctx));
    const uint32_t offset = a2(ctx), size = a3(ctx);
    const uint32_t table_out = stack_arg(rdram, ctx, 16), callback = stack_arg(rdram, ctx, 20);

    call(rdram, ctx, push_second_heap_state);
    call(rdram, ctx, func_8007CB60, {path});
    const int32_t count = read_s32(rdram, path + PathRecord::kCount);
    const uint32_t points = read_u32(rdram, path + PathRecord::kPoints);
    const uint32_t lengths = read_u32(rdram, path + PathRecord::kLengths);
    const uint32_t flags = call(rdram, ctx, alloc_second_heap, {static_cast<uint32_t>(count) * 4u});
    for (int32_t i = 0; i < count; i++) {
        write_u32(rdram, flags + 4u * static_cast<uint32_t>(i), 0);
    }
    auto flagged = [&](int32_t i) { return read_u32(rdram, flags + 4u * static_cast<uint32_t>(i)) != 0; };

    const uint32_t world = read_u32(rdram, path + PathRecord::kWorld);
    const uint32_t parent = read_u32(rdram, path + PathRecord::kParent);
    const uint32_t count_at = parent != 0 ? parent + GameObject::kChildCount
                                          : world + GameWorld::kRootObjects + ListRecord::kCount;
    const uint32_t array_at = parent != 0 ? parent + GameObject::kChildren
                                          : world + GameWorld::kRootObjects + ListRecord::kArray;

    // Walked from the end, so a marker taken out of the list never shifts one still to come,
    // and of two markers by one point the one nearer the list's start wins.
    int32_t first = 0x7FFFFFFF;
    uint32_t table = 0;
    const float bound = read_f32(rdram, path_data::kMarkerBound);
    for (int32_t i = read_s32(rdram, count_at) - 1; i >= 0; i--) {
        const uint32_t marker = read_u32(rdram, read_u32(rdram, array_at) + 4u * static_cast<uint32_t>(i));
        if (call(rdram, ctx, func_80050840, {marker, static_cast<uint32_t>(class_id)}) == 0) {
            continue;
        }
        float best = bound;
        int32_t nearest = -1;
        for (int32_t p = 0; p < count; p++) {
            call(rdram, ctx, vec3f_dist, {points + 12u * static_cast<uint32_t>(p), marker + PathMarker::kPosition});
            if (f0(ctx) < best) {
                best = f0(ctx);
                nearest = p;
            }
        }
        if (nearest < 0) {
            continue;
        }
        if (table == 0) {
            table = call(rdram, ctx, main_alloc_nozero, {static_cast<uint32_t>(count) * size});
        }
        call(rdram, ctx, custom_memcpy, {table + static_cast<uint32_t>(nearest) * size, marker + offset, size});
        write_u32(rdram, flags + 4u * static_cast<uint32_t>(nearest), 1);
        if (nearest < first) {
            first = nearest;
        }
        call(rdram, ctx, func_8008C590, {world, marker});
    }

    if (first < count) {
        auto slot = [&](int32_t i) { return table + static_cast<uint32_t>(i) * size; };
        auto next = [&](int32_t i) { return i + 1 == count ? 0 : i + 1; };
        int32_t key = first;
        for (;;) {
            // The gap to the next key; passing the last point wraps to point 0.
            float gap = 0.0f;
            bool wrapped = false;
            int32_t later = key;
            do {
                gap += segment_length(rdram, lengths, later);
                later = next(later);
                wrapped = wrapped || later == 0;
            } while (!flagged(later));
            float run = 0.0f;
            for (int32_t h = key;;) {
                run += segment_length(rdram, lengths, h);
                h = next(h);
                if (h == later) {
                    break;
                }
                interpolate(rdram, ctx, callback, slot(key), slot(later), slot(h), run / gap);
            }
            key = later;
            if (wrapped) {
                break;
            }
        }
        write_u32(rdram, table_out, table);
    }
    call(rdram, ctx, pop_second_heap_state);
}

// Reads a value table at a path cursor into out; a remainder outside its segment reads the
// nearer end point's value.
GAME_FUNCTION(0x8007DD08, func_8007DD08) {
    const uint32_t path = a0(ctx);
    const int32_t segment = static_cast<int32_t>(a1(ctx));
    const float remainder = bits_f32(a2(ctx));
    const uint32_t size = a3(ctx);
    const uint32_t table = stack_arg(rdram, ctx, 16), callback = stack_arg(rdram, ctx, 20),
                   out = stack_arg(rdram, ctx, 24);
    const uint32_t lengths = read_u32(rdram, path + PathRecord::kLengths);
    float t = remainder / read_f32(rdram, lengths + 4u * static_cast<uint32_t>(segment));
    const float limit = read_f32(rdram, path_data::kValueReadLimit);
    if (t < 0.0f) {
        t = 0.0f;
    } else if (t > limit) {
        t = limit;
    }
    const uint32_t at = table + static_cast<uint32_t>(segment) * size;
    interpolate(rdram, ctx, callback, at, at + size, out, t);
}
