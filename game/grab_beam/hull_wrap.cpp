// The convex hull of the grab beam's point cloud, by gift wrapping over the points and
// triangles in console RAM: one wrapping step about an edge, the first face, and the whole hull.
#include "grab_beam/beam_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/gift_wrap.h"
#include "quorix_game/memory.h"

namespace quorix::game {
namespace {

namespace gw = gift_wrap;

// Points and triangles of the caller's arrays in console RAM; the first face's scratch triangle
// lives in the routine's own stack frame.
class ConsoleStore {
public:
    ConsoleStore(uint8_t* rdram, uint32_t points, uint32_t triangles, uint32_t scratch)
        : rdram_(rdram), points_(points), triangles_(triangles), scratch_(scratch) {}
    gw::Point point(int32_t i) const {
        const uint32_t at = points_ + 12u * static_cast<uint32_t>(i);
        return {read_f32(rdram_, at), read_f32(rdram_, at + 4), read_f32(rdram_, at + 8)};
    }
    gw::Triangle triangle(int32_t t) const {
        const uint32_t at = address(t);
        return {read_s32(rdram_, at), read_s32(rdram_, at + 4), read_s32(rdram_, at + 8)};
    }
    void set_triangle(int32_t t, const gw::Triangle& tri) {
        const uint32_t at = address(t);
        for (uint32_t k = 0; k < 3; k++) write_s32(rdram_, at + 4 * k, tri[k]);
    }

private:
    uint32_t address(int32_t t) const { return t == gw::kScratch ? scratch_ : triangles_ + 12u * static_cast<uint32_t>(t); }
    uint8_t* rdram_;
    uint32_t points_, triangles_, scratch_;
};

gw::Point vector_at(const uint8_t* rdram, uint32_t at) { return {read_f32(rdram, at), read_f32(rdram, at + 4), read_f32(rdram, at + 8)}; }

gw::Constants constants(const uint8_t* rdram) {
    return {read_f32(rdram, beam_data::kWrapLowest), read_f32(rdram, beam_data::kWrapTolerance), read_f32(rdram, beam_data::kWrapFan),
            read_f32(rdram, beam_data::kWrapLowestHeight), vector_at(rdram, beam_data::kSideAxis), vector_at(rdram, beam_data::kUpAxis)};
}

constexpr uint32_t kScratchFrame = 0x20, kScratchAt = 0x10;

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// One gift-wrapping step about the edge from point i to point j (-1: along the game's side
// axis) of the face with the given unit normal: the triangle (i, j, chosen) at the output, and,
// with a capacity above 1, a fan over the points tied with the chosen one. Key mode 1 prefers
// the tied point farthest from the edge's line. v0 = triangles written (0 when no point
// qualifies).
GAME_FUNCTION(0x8004D980, func_8004D980) {
    const auto i = static_cast<int32_t>(a0(ctx));
    const auto j = static_cast<int32_t>(a1(ctx));
    const uint32_t normal = a2(ctx);
    const auto n = static_cast<int32_t>(a3(ctx));
    const uint32_t points = stack_arg(rdram, ctx, 0x10);
    const auto capacity = static_cast<int32_t>(stack_arg(rdram, ctx, 0x14));
    const uint32_t out = stack_arg(rdram, ctx, 0x18);
    const auto key_mode = static_cast<int32_t>(stack_arg(rdram, ctx, 0x1C));

    ConsoleStore store(rdram, points, out, 0);
    gw::Wrapper<ConsoleStore> wrapper(store, n, constants(rdram));
    set_v0(ctx, static_cast<uint32_t>(wrapper.step(i, j, vector_at(rdram, normal), capacity, 0, key_mode)));
}

// The hull's first face, from the first highest point. v0 = triangles written.
GAME_FUNCTION(0x8004DFA0, func_8004DFA0) {
    const auto n = static_cast<int32_t>(a0(ctx));
    const uint32_t points = a1(ctx);
    const uint32_t triangles = a2(ctx);
    const auto capacity = static_cast<int32_t>(a3(ctx));

    StackFrame frame(rdram, ctx, kScratchFrame);
    ConsoleStore store(rdram, points, triangles, frame.at(kScratchAt));
    gw::Wrapper<ConsoleStore> wrapper(store, n, constants(rdram));
    set_v0(ctx, static_cast<uint32_t>(wrapper.seed(capacity, 0)));
}

// The convex hull of n points as at most `capacity` triangles; v0 = triangles written. When the
// capacity runs out the list stops where it is, with open edges.
GAME_FUNCTION(0x8004E10C, func_8004E10C) {
    const auto n = static_cast<int32_t>(a0(ctx));
    const uint32_t points = a1(ctx);
    const auto capacity = static_cast<int32_t>(a2(ctx));
    const uint32_t triangles = a3(ctx);

    call(rdram, ctx, push_second_heap_state);
    int32_t count = 0;
    {
        StackFrame frame(rdram, ctx, kScratchFrame);
        ConsoleStore store(rdram, points, triangles, frame.at(kScratchAt));
        gw::Wrapper<ConsoleStore> wrapper(store, n, constants(rdram));
        count = wrapper.hull(capacity);
    }
    call(rdram, ctx, pop_second_heap_state);
    set_v0(ctx, static_cast<uint32_t>(count));
}
