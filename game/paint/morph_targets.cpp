// Morph targets: alternative vertex positions, vertex colours and texture coordinates that a
// model instance blends into private copies of its base mesh arrays, one weighted target at a
// time (the weights of several targets add up in the same copies).
#include <algorithm>
#include <map>

#include "quorix_game/console_float.h"
#include "quorix_game/data.h"
#include "quorix_game/memory.h"
#include "quorix_game/paint.h"

using namespace quorix::game;
namespace T = MorphTarget;
namespace M = MorphBaseMesh;

namespace {

// The element count of every array a load copied, by the array's address, for as long as the
// array's main-pool block lives. Kept outside console memory so that the main pool holds exactly
// the game's copies (later blocks sit where the game puts them) while the blend still knows where
// each loaded array ends. Mended: a count goes with its block when the pool gives it up, so a
// later array at a reused address (the next level's) never takes the old count. Used by the game
// thread only.
std::map<uint32_t, int32_t> g_loaded_counts;

void forget_released_counts(uint32_t from) { g_loaded_counts.erase(g_loaded_counts.lower_bound(from), g_loaded_counts.end()); }

void remember_count(uint32_t array, int32_t count) {
    [[maybe_unused]] static const bool watching = (watch_main_pool_release(forget_released_counts), true);
    g_loaded_counts[array] = count;
}

// Copies count elements of `element` bytes from the stream into the main pool and returns the
// copy (0 for no elements). Mended: a negative count loads nothing (the game's copy of a
// negative size ran over the whole pool).
uint32_t load_array(uint8_t* rdram, mivora_context* ctx, uint32_t source, int32_t count, uint32_t element) {
    if (count <= 0) return 0;
    const uint32_t array = call(rdram, ctx, main_alloc_copy, {static_cast<uint32_t>(count) * element, source});
    remember_count(array, count);
    return array;
}

// How many elements the array at `array` holds; an array no load made (its count unknown) is
// bounded by the instance's copies alone, as in the game.
int32_t loaded_count(uint32_t array, int32_t copy_count) {
    const auto found = g_loaded_counts.find(array);
    return found != g_loaded_counts.end() ? std::min(found->second, copy_count) : copy_count;
}
int32_t at_least_zero(int32_t n) { return n < 0 ? 0 : n; }

// The instance's copy behind `slot`, made from the base array the first time it is needed.
uint32_t instance_copy(uint8_t* rdram, mivora_context* ctx, uint32_t slot, uint32_t base, uint32_t bytes) {
    uint32_t copy = read_u32(rdram, slot);
    if (copy == 0) {
        copy = call(rdram, ctx, alloc_second_heap, {bytes});
        write_u32(rdram, slot, copy);
        call(rdram, ctx, custom_memcpy, {copy, base, bytes});
    }
    return copy;
}

// Adds trunc(offset x weight) to each of `components` s16 of the copy, keeping the low 16 bits.
void add_offsets(uint8_t* rdram, uint32_t copy, uint32_t offsets, int32_t components, float weight) {
    for (int32_t i = 0; i < components; i++) {
        const uint32_t at = copy + 2u * static_cast<uint32_t>(i);
        const int32_t step = trunc_w(static_cast<float>(read_s16(rdram, offsets + 2u * static_cast<uint32_t>(i))) * weight);
        write_u16(rdram, at, static_cast<uint16_t>(read_u16(rdram, at) + static_cast<uint32_t>(step)));
    }
}

} // namespace

// Load of a morph target from the level-data stream: the arrays its flags announce go to the
// main pool, the nested chunks follow, and the second-heap state pushed for the load is popped.
GAME_FUNCTION(0x8006DAC0, func_8006DAC0) {
    const uint32_t target = a0(ctx);
    uint32_t cursor = a2(ctx);
    const uint32_t flags = read_u16(rdram, cursor);
    cursor += 2;
    if ((flags & T::kHasVertices) != 0) {
        const int32_t n = read_s16(rdram, cursor);
        cursor += 2;
        write_u32(rdram, target + T::kVertexOffsets, load_array(rdram, ctx, cursor, n, 6));
        cursor += 6u * static_cast<uint32_t>(at_least_zero(n));
    }
    if ((flags & T::kHasColours) != 0) {
        const int32_t n = read_s16(rdram, cursor);
        cursor += 2;
        write_u32(rdram, target + T::kColours, load_array(rdram, ctx, cursor, n, 3));
        cursor += 3u * static_cast<uint32_t>(at_least_zero(n));
        cursor = (cursor + 1u) & ~1u;
    }
    if ((flags & T::kHasTexcoords) != 0) {
        const int32_t n = read_s16(rdram, cursor);
        cursor += 2;
        write_u32(rdram, target + T::kTexcoordOffsets, load_array(rdram, ctx, cursor, n, 4));
        cursor += 4u * static_cast<uint32_t>(at_least_zero(n));
    }
    StackFrame frame(rdram, ctx, 24);
    write_u32(rdram, frame.at(16), cursor);
    call(rdram, ctx, func_80085C68, {frame.at(16), target});
    call(rdram, ctx, pop_second_heap_state);
}

// Adds one target, by its weight, into the instance's copies of the base mesh arrays. Each pass
// stays within the copy (sized from the base mesh) and within the target's loaded array.
GAME_FUNCTION(0x8006DBCC, func_8006DBCC) {
    const uint32_t target = a0(ctx);
    const float weight = bits_f32(a1(ctx));
    const uint32_t mesh = a2(ctx), vertex_slot = a3(ctx);
    const uint32_t colour_slot = stack_arg(rdram, ctx, 16), texcoord_slot = stack_arg(rdram, ctx, 20);
    const int32_t vertices = at_least_zero(read_s32(rdram, mesh + M::kVertexCount));
    const int32_t colours = at_least_zero(read_s32(rdram, mesh + M::kColourCount));
    const int32_t texcoords = at_least_zero(read_s32(rdram, mesh + M::kTexcoordCount));
    if (const uint32_t offsets = read_u32(rdram, target + T::kVertexOffsets); offsets != 0) {
        const uint32_t copy =
            instance_copy(rdram, ctx, vertex_slot, read_u32(rdram, mesh + M::kVertices), 6u * static_cast<uint32_t>(vertices));
        add_offsets(rdram, copy, offsets, 3 * loaded_count(offsets, vertices), weight);
    }
    if (const uint32_t wanted = read_u32(rdram, target + T::kColours); wanted != 0) {
        const uint32_t base = read_u32(rdram, mesh + M::kColours);
        const uint32_t copy = instance_copy(rdram, ctx, colour_slot, base, 3u * static_cast<uint32_t>(colours));
        const int32_t components = 3 * loaded_count(wanted, colours);
        for (int32_t i = 0; i < components; i++) {
            const uint32_t k = static_cast<uint32_t>(i);
            // Both read unsigned; the difference is formed before the weight.
            const int32_t difference = static_cast<int32_t>(read_u8(rdram, wanted + k)) - static_cast<int32_t>(read_u8(rdram, base + k));
            const int32_t step = trunc_w(static_cast<float>(difference) * weight);
            write_u8(rdram, copy + k, static_cast<uint8_t>(read_u8(rdram, copy + k) + static_cast<uint32_t>(step)));
        }
    }
    if (const uint32_t offsets = read_u32(rdram, target + T::kTexcoordOffsets); offsets != 0) {
        const uint32_t copy =
            instance_copy(rdram, ctx, texcoord_slot, read_u32(rdram, mesh + M::kTexcoords), 4u * static_cast<uint32_t>(texcoords));
        // Two components per vertex, kept within the copy and the target's own pairs.
        add_offsets(rdram, copy, offsets, 2 * loaded_count(offsets, std::min(vertices, texcoords)), weight);
    }
}
