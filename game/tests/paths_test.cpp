// Paths in console RAM: length tables, distance and cursor conversions, advancing with and
// without wrap-around, evaluation with extrapolation, closest points, frames and the bounding
// sphere. The path constants are planted here with distinct values, so a routine that reads
// another routine's constant shows up in its results.
#include <gtest/gtest.h>

#include <vector>

#include "quorix_game/functions.h"
#include "quorix_game/object.h"
#include "quorix_game/path.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace data = quorix_test::game_data;
namespace pd = quorix::game::path_data;
namespace PR = quorix::game::PathRecord;

namespace {

uint32_t g_next_block = 0;
std::vector<uint32_t> g_allocations;
uint32_t g_next_scratch = 0;
int g_second_heap_depth = 0;
std::vector<std::pair<uint32_t, uint32_t>> g_detached;

} // namespace

// The second heap: a bump allocator inside the saved states the game pushes and pops.
extern "C" void push_second_heap_state(uint8_t*, mivora_context*) { g_second_heap_depth++; }
extern "C" void pop_second_heap_state(uint8_t*, mivora_context*) { g_second_heap_depth--; }
extern "C" void alloc_second_heap(uint8_t*, mivora_context* ctx) {
    EXPECT_GT(g_second_heap_depth, 0) << "scratch taken outside a saved state";
    ctx->r2 = quorix_test::sign_extend(g_next_scratch);
    g_next_scratch += (static_cast<uint32_t>(ctx->r4) + 15u) & ~15u;
}
// Byte copy: a0 destination, a1 source, a2 count.
extern "C" void custom_memcpy(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(ctx->r6); i++) {
        mivora::write_u8(rdram, static_cast<uint32_t>(ctx->r4) + i, mivora::read_u8(rdram, static_cast<uint32_t>(ctx->r5) + i));
    }
}
// Class test: these fixtures keep a marker's class id in its first word.
extern "C" void func_80050840(uint8_t* rdram, mivora_context* ctx) {
    ctx->r2 = mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r4)) == static_cast<uint32_t>(ctx->r5) ? 1 : 0;
}
// Taking an object out of the world: recorded (the build reads the list count once and walks it
// from the end, so the list itself need not shrink).
extern "C" void func_8008C590(uint8_t*, mivora_context* ctx) {
    g_detached.emplace_back(static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5));
}

// The main pool, as a bump allocator that records each request's size.
extern "C" void main_alloc_nozero(uint8_t*, mivora_context* ctx) {
    const uint32_t size = static_cast<uint32_t>(ctx->r4);
    g_allocations.push_back(size);
    ctx->r2 = quorix_test::sign_extend(g_next_block);
    g_next_block += (size + 15u) & ~15u;
}

namespace {

constexpr uint32_t kPath = 0x80200000, kPoints = 0x80201000, kOut = 0x80202000, kQuery = 0x80203000;
constexpr uint32_t kPosition = kOut, kDirection = kOut + 0x10, kSegment = kOut + 0x20, kRemainder = kOut + 0x24,
                   kPoint = kOut + 0x30, kFrame = kOut + 0x40;

struct Vec {
    float x, y, z;
};

class Paths : public ::testing::Test {
protected:
    void SetUp() override {
        data::plant_math(ram);
        data::plant_matrix(ram);
        g_next_block = 0x80300000;
        g_allocations.clear();
        g_next_scratch = 0x80380000;
        g_second_heap_depth = 0;
        g_detached.clear();
        ram.set_f32(pd::kValueLerpBase, 1.0f);
        ram.set_f32(pd::kMarkerBound, 4.0f);
        ram.set_f32(pd::kValueReadLimit, 1.0f);
        for (uint32_t c : pd::kArrayEvaluate) {
            ram.set_f32(c, 1.0f);
        }
        ram.set_f32(pd::kArrayEvaluate[2], 3.0f);  // bare-array directions come out 3 long
        for (uint32_t c : pd::kRecordEvaluate) {
            ram.set_f32(c, 1.0f);
        }
        ram.set_f32(pd::kRecordEvaluate[2], 2.0f);  // path directions come out 2 long
        ram.set_f32(pd::kClosestBound, 1e30f);
        ram.set_f32(pd::kClosestQueryScale, 1.0f);
        ram.set_f32(pd::kClosestPointWeight, 1.0f);
        ram.set_f32(pd::kClosestDirectionScale, 1.0f);
        ram.set_f32(pd::kTrackPointWeight, 1.0f);
        ram.set_f32(pd::kTrackDirectionScale, 1.0f);
        ram.set_f32(pd::kSphereMinStart, 1e30f);
        ram.set_f32(pd::kSphereMaxStart, -1e30f);
        ram.set_f32(pd::kSphereHalf, 0.5f);
        ram.set_f32(pd::kArrayFrameScale, 1.0f);
        ram.set_f32(pd::kRecordFrameScale, 1.0f);
        set_vec(pd::kSinglePointDirection, {0.0f, 1.0f, 0.0f});
        set_vec(pd::kWorldUp, {0.0f, 0.0f, 1.0f});
        set_vec(pd::kFrameFallback, {0.0f, 1.0f, 0.0f});
    }

    void set_vec(uint32_t at, Vec v) {
        ram.set_f32(at, v.x);
        ram.set_f32(at + 4, v.y);
        ram.set_f32(at + 8, v.z);
    }
    Vec vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }

    // A path of the given points with its table built.
    void make_path(std::initializer_list<Vec> points, bool loop) {
        uint32_t at = kPoints;
        for (const Vec& p : points) {
            set_vec(at, p);
            at += 12;
        }
        ram.set_word(kPath + PR::kLoop, loop ? 1 : 0);
        ram.set_word(kPath + PR::kCount, static_cast<uint32_t>(points.size()));
        ram.set_word(kPath + PR::kPoints, kPoints);
        ram.set_word(kPath + PR::kLengths, 0);
        ram.set_f32(kPath + PR::kTotal, -1.0f);
        Call(ram).args({kPath}).run(func_8007CB60);
    }
    float length(int i) const { return ram.f32(ram.word(kPath + PR::kLengths) + 4u * static_cast<uint32_t>(i)); }

    std::pair<int32_t, float> advance(int32_t segment, float remainder, float delta) {
        Call(ram).args({kPath, static_cast<uint32_t>(segment), std::bit_cast<uint32_t>(remainder),
                        std::bit_cast<uint32_t>(delta), kSegment, kRemainder})
            .run(func_8007CFB8);
        return {static_cast<int32_t>(ram.word(kSegment)), ram.f32(kRemainder)};
    }
    std::pair<int32_t, float> cursor(float distance) {
        Call c(ram);
        c.args({kPath, std::bit_cast<uint32_t>(distance), kRemainder}).run(func_8007CCD8);
        return {c.v0(), ram.f32(kRemainder)};
    }

    ConsoleRam ram;
};

void expect_vec(Vec got, Vec want, const char* what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.z, want.z) << what;
}

// An L-shaped open path: 10 along x, then 20 along y, then 5 along x.
constexpr std::initializer_list<Vec> kBent = {{0, 0, 0}, {10, 0, 0}, {10, 20, 0}, {15, 20, 0}};

TEST_F(Paths, LengthTableIsBuiltOnceWithAZeroLastEntry) {
    make_path(kBent, false);
    ASSERT_EQ(g_allocations, std::vector<uint32_t>{16});
    EXPECT_FLOAT_EQ(length(0), 10.0f);
    EXPECT_FLOAT_EQ(length(1), 20.0f);
    EXPECT_FLOAT_EQ(length(2), 5.0f);
    EXPECT_FLOAT_EQ(length(3), 0.0f);
    EXPECT_FLOAT_EQ(ram.f32(kPath + PR::kTotal), 35.0f);

    // Moving a point afterwards changes nothing: the table exists.
    set_vec(kPoints + 12, {100, 0, 0});
    Call(ram).args({kPath}).run(func_8007CB60);
    EXPECT_EQ(g_allocations.size(), 1u);
    EXPECT_FLOAT_EQ(length(0), 10.0f);

    // The bare-array form writes through its own pointers.
    const uint32_t table_at = kOut + 0x80, total_at = kOut + 0x84;
    ram.set_word(table_at, 0);
    Call(ram).args({3, kPoints, table_at, total_at}).run(func_8007CA50);
    EXPECT_EQ(g_allocations.back(), 12u);
    EXPECT_FLOAT_EQ(ram.f32(total_at), 100.0f + std::hypot(90.0f, 20.0f));
}

TEST_F(Paths, OnePointPathNeverMoves) {
    make_path({{4, 5, 6}}, false);
    EXPECT_TRUE(g_allocations.empty());
    EXPECT_EQ(ram.word(kPath + PR::kLengths), 0u);
    EXPECT_FLOAT_EQ(ram.f32(kPath + PR::kTotal), -1.0f);

    ram.set_f32(kRemainder, 99.0f);
    EXPECT_EQ(advance(0, 3.0f, 7.0f), (std::pair<int32_t, float>{0, 0.0f}));

    Call(ram).args({kPath, 0, std::bit_cast<uint32_t>(2.0f), kPosition, kDirection}).run(func_8007D280);
    expect_vec(vec(kPosition), {4, 7, 6}, "position moves along the default direction by the remainder");
    expect_vec(vec(kDirection), {0, 1, 0}, "default direction");

    set_vec(kQuery, {50, 50, 50});
    Call(ram).args({kPath, kQuery, kPoint, kSegment, kRemainder, kDirection}).run(func_8007D69C);
    expect_vec(vec(kPoint), {4, 5, 6}, "closest point is the point");
    EXPECT_EQ(ram.word(kSegment), 0u);
    EXPECT_FLOAT_EQ(ram.f32(kRemainder), 0.0f);
}

TEST_F(Paths, TwoPointPathMapsDistanceToSegmentZero) {
    make_path({{0, 0, 0}, {0, 0, 8}}, false);
    for (float d : {-3.0f, 0.0f, 5.0f, 8.0f, 20.0f}) {
        EXPECT_EQ(cursor(d), (std::pair<int32_t, float>{0, d})) << d;
        Call c(ram);
        c.args({kPath, 0, std::bit_cast<uint32_t>(d)}).run(func_8007CDE0);
        EXPECT_FLOAT_EQ(c.f0(), d);
    }
}

TEST_F(Paths, DistanceAndCursorConvertBothWays) {
    make_path(kBent, false);
    struct Case {
        float distance;
        int32_t segment;
        float remainder;
    };
    const Case cases[] = {{0, 0, 0}, {9.5f, 0, 9.5f}, {10, 1, 0}, {29, 1, 19}, {30, 2, 0},
                          {40, 2, 10}, {-4, 0, -4}};
    for (const Case& c : cases) {
        EXPECT_EQ(cursor(c.distance), (std::pair<int32_t, float>{c.segment, c.remainder})) << c.distance;
        Call back(ram);
        back.args({kPath, static_cast<uint32_t>(c.segment), std::bit_cast<uint32_t>(c.remainder)}).run(func_8007CDE0);
        EXPECT_FLOAT_EQ(back.f0(), c.distance);
        // The bare-array forms agree.
        Call bare(ram);
        bare.args({4, 0, ram.word(kPath + PR::kLengths), std::bit_cast<uint32_t>(c.distance), kOut + 0x70})
            .run(func_8007CC78);
        EXPECT_EQ(bare.v0(), c.segment);
        EXPECT_FLOAT_EQ(ram.f32(kOut + 0x70), c.remainder);
    }
}

TEST_F(Paths, ClosedPathWrapsDistancesAndKeepsTheTotalAtTheEnd) {
    make_path(kBent, true);
    EXPECT_EQ(cursor(35.0f), (std::pair<int32_t, float>{2, 5.0f}));
    EXPECT_EQ(cursor(35.0f * 3 + 12.0f), (std::pair<int32_t, float>{1, 2.0f}));
    EXPECT_EQ(cursor(-3.0f), (std::pair<int32_t, float>{2, 2.0f}));
    EXPECT_EQ(cursor(-35.0f * 2 - 1.0f), (std::pair<int32_t, float>{2, 4.0f}));
}

TEST_F(Paths, AdvanceOpenAndClosed) {
    struct Case {
        bool loop;
        int32_t segment;
        float remainder, delta;
        int32_t want_segment;
        float want_remainder;
    };
    const Case cases[] = {
        {false, 0, 2, 3, 0, 5},         // inside the segment
        {false, 0, 2, 30, 2, 2},        // forward across two segments
        {false, 1, 5, 40, 2, 25},       // past the end: the excess stays in the last segment
        {false, 2, 1, 10, 2, 11},       // at the end moving on: no clamp
        {false, 0, 2, -5, 0, -3},       // before the start
        {false, 2, 2, -25, 0, 7},       // backward across two segments
        {false, 2, 2, -40, 0, -8},      // backward past the start keeps the negative remainder
        {true, 2, 2, 10, 0, 7},         // wraps forward into segment 0
        {true, 2, 2, 20, 1, 7},         // and on into segment 1
        {true, 0, 1, 35 * 3 + 2, 0, 3}, // several whole turns
        {true, 0, 1, -3, 2, 3},         // wraps backward
        {true, 1, 0, -35 * 2 - 6, 0, 4},
    };
    for (const Case& c : cases) {
        make_path(kBent, c.loop);
        const auto got = advance(c.segment, c.remainder, c.delta);
        EXPECT_EQ(got.first, c.want_segment) << c.loop << " " << c.segment << " " << c.remainder << " " << c.delta;
        EXPECT_FLOAT_EQ(got.second, c.want_remainder) << c.loop << " " << c.segment << " " << c.delta;

        // The bare-array form gives the same cursor.
        Call(ram)
            .args({4, ram.word(kPath + PR::kLengths), c.loop ? 1u : 0u, static_cast<uint32_t>(c.segment),
                   std::bit_cast<uint32_t>(c.remainder), std::bit_cast<uint32_t>(c.delta), kOut + 0x70, kOut + 0x74})
            .run(func_8007CE28);
        EXPECT_EQ(static_cast<int32_t>(ram.word(kOut + 0x70)), c.want_segment);
        EXPECT_FLOAT_EQ(ram.f32(kOut + 0x74), c.want_remainder);
    }
}

TEST_F(Paths, EvaluateExtrapolatesAlongTheEndSegments) {
    make_path(kBent, false);
    const auto end = advance(1, 5.0f, 40.0f);
    Call(ram).args({kPath, static_cast<uint32_t>(end.first), std::bit_cast<uint32_t>(end.second), kPosition, kDirection})
        .run(func_8007D280);
    expect_vec(vec(kPosition), {35, 20, 0}, "25 along the last segment, 20 beyond its end");
    expect_vec(vec(kDirection), {2, 0, 0}, "path directions use the path's own scale");

    // Bare arrays with their own scale; the direction output may be left out.
    Call(ram).args({4, kPoints, ram.word(kPath + PR::kLengths), 1, std::bit_cast<uint32_t>(5.0f), kPosition, 0})
        .run(func_8007D154);
    expect_vec(vec(kPosition), {10, 5, 0}, "bare-array position");
    Call(ram).args({4, kPoints, ram.word(kPath + PR::kLengths), 0, std::bit_cast<uint32_t>(-2.0f), 0, kDirection})
        .run(func_8007D154);
    expect_vec(vec(kDirection), {3, 0, 0}, "bare-array direction scale");
}

TEST_F(Paths, ClosestPointOverAllSegments) {
    make_path(kBent, false);
    struct Case {
        Vec query, point;
        int32_t segment;
        float remainder;
        Vec direction;
    };
    const Case cases[] = {
        {{3, -4, 0}, {3, 0, 0}, 0, 3, {1, 0, 0}},
        {{12, 7, 0}, {10, 7, 0}, 1, 7, {0, 1, 0}},
        {{-5, 0, 1}, {0, 0, 0}, 0, 0, {1, 0, 0}},     // before the start: limited to the first point
        {{30, 21, 0}, {15, 20, 0}, 2, 5, {1, 0, 0}},  // beyond the end: limited to the last point
        {{10, 0, 5}, {10, 0, 0}, 0, 10, {1, 0, 0}},   // a tie between two segments keeps the earlier
    };
    for (const Case& c : cases) {
        set_vec(kQuery, c.query);
        Call(ram).args({kPath, kQuery, kPoint, kSegment, kRemainder, kDirection}).run(func_8007D69C);
        expect_vec(vec(kPoint), c.point, "point");
        EXPECT_EQ(static_cast<int32_t>(ram.word(kSegment)), c.segment);
        EXPECT_FLOAT_EQ(ram.f32(kRemainder), c.remainder);
        expect_vec(vec(kDirection), c.direction, "direction");
    }

    // Nothing within the starting bound: segment -1, the other outputs untouched.
    ram.set_f32(pd::kClosestBound, 1.0f);
    set_vec(kQuery, {5, 50, 0});
    set_vec(kPoint, {7, 7, 7});
    Call(ram)
        .args({4, kPoints, ram.word(kPath + PR::kLengths), kQuery, kPoint, kSegment, kRemainder, kDirection})
        .run(func_8007D3B0);
    EXPECT_EQ(static_cast<int32_t>(ram.word(kSegment)), -1);
    expect_vec(vec(kPoint), {7, 7, 7}, "untouched");
}

TEST_F(Paths, TrackingWalksFromTheStartSegment) {
    struct Case {
        bool loop;
        Vec query;
        int32_t start, segment;
        float remainder;
    };
    const Case cases[] = {
        {false, {12, 7, 0}, 0, 1, 7},      // one step forward
        {false, {14, 25, 0}, 0, 2, 4},     // two steps forward
        {false, {3, -1, 0}, 2, 0, 3},      // back to the first segment
        {false, {-4, 0, 0}, 0, 0, -4},     // before the open start: negative
        {false, {25, 20, 0}, 2, 2, 15},    // beyond the open end
        {false, {3, 1, 0}, 2, 1, 1},       // back one segment only
        {false, {12, -3, 0}, 0, 1, 0},     // past segment 0's end but before segment 1: the corner
    };
    for (const Case& c : cases) {
        make_path(kBent, c.loop);
        set_vec(kQuery, c.query);
        Call(ram).args({kPath, kQuery, static_cast<uint32_t>(c.start), kPoint, kSegment, kRemainder, kDirection})
            .run(func_8007D984);
        EXPECT_EQ(static_cast<int32_t>(ram.word(kSegment)), c.segment) << c.query.x << "," << c.query.y;
        EXPECT_FLOAT_EQ(ram.f32(kRemainder), c.remainder) << c.query.x << "," << c.query.y;
    }

    // A closed square: stepping back from segment 0 wraps to the last segment.
    make_path({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, true);
    set_vec(kQuery, {-1, 5, 0});
    Call(ram).args({kPath, kQuery, 0, kPoint, kSegment, kRemainder, kDirection}).run(func_8007D984);
    EXPECT_EQ(ram.word(kSegment), 3u);
    EXPECT_FLOAT_EQ(ram.f32(kRemainder), 5.0f);
    expect_vec(vec(kPoint), {0, 5, 0}, "on the closing segment");
    expect_vec(vec(kDirection), {0, -1, 0}, "closing segment direction");
}

TEST_F(Paths, SegmentFrameAndBoundingSphere) {
    make_path(kBent, false);
    Call(ram).args({kPath, 1, kFrame}).run(func_8007DFDC);
    expect_vec(vec(kFrame), {0, 1, 0}, "forward");
    expect_vec(vec(kFrame + 12), {-1, 0, 0}, "left = up x forward");
    expect_vec(vec(kFrame + 24), {0, 0, 1}, "up = forward x left");

    Call(ram).args({kPath, kQuery, kRemainder}).run(func_8007DD98);
    expect_vec(vec(kQuery), {7.5f, 10, 0}, "centre of the box");
    EXPECT_FLOAT_EQ(ram.f32(kRemainder), std::hypot(7.5f, 10.0f));
}

// Value tables: markers of class 31 carry an f32 at +36, as the game's path objects use them.
class PathValues : public Paths {
protected:
    static constexpr uint32_t kWorld = 0x80210000, kRootArray = 0x80210100, kParent = 0x80211000,
                              kChildArray = 0x80211200, kMarkers = 0x80212000, kTableOut = 0x80213000;
    static constexpr int32_t kMarkerClass = 31;
    static constexpr uint32_t kValueOffset = 36;

    // Points along x at 0, 10, 20, 40, 50: segment lengths 10, 10, 20, 10.
    void SetUp() override {
        Paths::SetUp();
        make_path({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {40, 0, 0}, {50, 0, 0}}, false);
        ram.set_word(kPath + PR::kWorld, kWorld);
        ram.set_word(kPath + PR::kParent, 0);
        ram.set_word(kTableOut, 0xDEADBEEF);
        quorix_test::place_function(quorix::game::function_address::func_8007D9DC, func_8007D9DC);
    }
    uint32_t marker(int i, int32_t class_id, Vec at, float value) {
        const uint32_t m = kMarkers + 0x100u * static_cast<uint32_t>(i);
        ram.set_word(m, static_cast<uint32_t>(class_id));
        set_vec(m + quorix::game::PathMarker::kPosition, at);
        ram.set_f32(m + kValueOffset, value);
        return m;
    }
    void roots(std::initializer_list<uint32_t> objects) { list(kWorld + quorix::game::GameWorld::kRootObjects, kRootArray, objects); }
    void list(uint32_t record, uint32_t array, std::initializer_list<uint32_t> objects) {
        ram.set_word(record + quorix::game::ListRecord::kCount, static_cast<uint32_t>(objects.size()));
        ram.set_word(record + quorix::game::ListRecord::kArray, array);
        uint32_t at = array;
        for (uint32_t o : objects) {
            ram.set_word(at, o);
            at += 4;
        }
    }
    void build() {
        Call(ram)
            .args({kPath, static_cast<uint32_t>(kMarkerClass), kValueOffset, 4, kTableOut,
                   quorix::game::function_address::func_8007D9DC})
            .run(func_8007DA04);
        EXPECT_EQ(g_second_heap_depth, 0) << "the second heap's state is restored";
    }
    std::vector<float> table() const {
        std::vector<float> values;
        for (uint32_t i = 0; i < 5; i++) {
            values.push_back(ram.f32(ram.word(kTableOut) + 4 * i));
        }
        return values;
    }
};

TEST_F(PathValues, NoMarkerOfTheClassLeavesTheOutputAlone) {
    const uint32_t other = marker(0, 7, {10, 0, 0}, 5.0f);
    const uint32_t far = marker(1, kMarkerClass, {10, 30, 0}, 5.0f);  // beyond the bound of every point
    roots({other, far});
    build();
    EXPECT_EQ(ram.word(kTableOut), 0xDEADBEEFu);
    EXPECT_EQ(g_allocations.size(), 1u) << "only the length table";
    EXPECT_TRUE(g_detached.empty());
}

TEST_F(PathValues, OneMarkerGivesEveryPointItsValue) {
    const uint32_t m = marker(0, kMarkerClass, {21, 1, 0}, 6.5f);
    roots({marker(1, 7, {0, 0, 0}, 1.0f), m});
    build();
    EXPECT_EQ(table(), (std::vector<float>{6.5f, 6.5f, 6.5f, 6.5f, 6.5f}));
    EXPECT_EQ(g_allocations.back(), 20u);
    EXPECT_EQ(g_detached, (std::vector<std::pair<uint32_t, uint32_t>>{{kWorld, m}}));
}

TEST_F(PathValues, GapsInterpolateByLengthAndWrapFromTheLastKey) {
    const uint32_t a = marker(0, kMarkerClass, {10, 1, 0}, 100.0f);
    const uint32_t b = marker(1, kMarkerClass, {41, 0, 0}, 300.0f);
    const uint32_t loser = marker(2, kMarkerClass, {39, 0, 0}, 999.0f);  // same point as b, later in the list
    roots({a, b, loser});
    build();
    // Point 2 lies 10 of 30 from key 1 to key 3; points 4 and 0 lie halfway round the wrapping
    // gap (10, then the closing 0, then 10).
    const std::vector<float> values = table();
    EXPECT_FLOAT_EQ(values[0], 200.0f);
    EXPECT_FLOAT_EQ(values[1], 100.0f);
    EXPECT_FLOAT_EQ(values[2], 100.0f * (1.0f - 1.0f / 3.0f) + 300.0f / 3.0f);
    EXPECT_FLOAT_EQ(values[3], 300.0f);
    EXPECT_FLOAT_EQ(values[4], 200.0f);
    // Walked from the list's end: the loser first, then b over it, then a.
    EXPECT_EQ(g_detached, (std::vector<std::pair<uint32_t, uint32_t>>{{kWorld, loser}, {kWorld, b}, {kWorld, a}}));

    // Reading at cursors: inside a segment, and limited at both ends.
    struct Case {
        int32_t segment;
        float remainder, want;
    };
    const Case cases[] = {{2, 5.0f, values[2] * 0.75f + 300.0f * 0.25f}, {0, -3.0f, 200.0f}, {1, 25.0f, values[2]}};
    for (const Case& c : cases) {
        Call(ram)
            .args({kPath, static_cast<uint32_t>(c.segment), std::bit_cast<uint32_t>(c.remainder), 4,
                   ram.word(kTableOut), quorix::game::function_address::func_8007D9DC, kOut})
            .run(func_8007DD08);
        EXPECT_FLOAT_EQ(ram.f32(kOut), c.want) << c.segment << " " << c.remainder;
    }
}

TEST_F(PathValues, MarkersComeFromTheParentsChildren) {
    ram.set_word(kPath + PR::kParent, kParent);
    const uint32_t child = marker(0, kMarkerClass, {0, 0, 0}, 4.0f);
    roots({marker(1, kMarkerClass, {0, 0, 0}, 8.0f)});
    ram.set_word(kParent + quorix::game::GameObject::kChildCount, 1);
    ram.set_word(kParent + quorix::game::GameObject::kChildren, kChildArray);
    ram.set_word(kChildArray, child);
    build();
    EXPECT_EQ(table(), (std::vector<float>{4.0f, 4.0f, 4.0f, 4.0f, 4.0f}));
    EXPECT_EQ(g_detached, (std::vector<std::pair<uint32_t, uint32_t>>{{kWorld, child}}));
}

} // namespace
