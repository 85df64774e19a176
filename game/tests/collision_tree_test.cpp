// Collision trees written by the toolkit's plane-tree writer, with the tree constants, fixed
// nodes and math constants planted: the segment query's records, merging and splitting, its
// bounded buffer and work stack, sphere pruning, the point tests and node relocation; and the
// camera's clearance test dropping hits past its 64-hit scratch.
#include <gtest/gtest.h>

#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/physics.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::PlaneTree;
namespace data = quorix_test::game_data;
namespace collision = quorix_test::collision_data;

constexpr int S = PlaneTree::kSolid, E = PlaneTree::kEmpty;
constexpr uint32_t kNodes = 0x80300000, kPlanes = 0x80310000, kA = 0x80320000, kB = 0x80320010,
                   kSurfaces = 0x80320100, kCursor = 0x80320200, kHits = 0x80330000, kCopies = 0x80340000;
constexpr uint32_t kGarbage = 0xDEADBEEF;

struct V {
    float x, y, z;
};

class CollisionTree : public ::testing::Test {
protected:
    void SetUp() override {
        data::plant_math(ram);
        collision::plant(ram);
    }
    void put(uint32_t at, V v) {
        ram.set_f32(at, v.x);
        ram.set_f32(at + 4, v.y);
        ram.set_f32(at + 8, v.z);
    }
    V get(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    // Runs the game's segment query from a to b; answers the number of records written.
    int query(V a, V b, uint32_t surfaces = 0, uint32_t root = kNodes) {
        put(kA, a);
        put(kB, b);
        for (uint32_t i = 0; i < 4 * SegmentHit::kSize; i += 4) {
            ram.set_word(kHits + i, kGarbage);
        }
        ram.set_word(kCursor, kHits);
        Call(ram).args({root, kA, kB, surfaces, kCursor}).run(func_8002D050);
        return static_cast<int>((ram.word(kCursor) - kHits) / SegmentHit::kSize);
    }
    uint32_t hit(int i) const { return kHits + SegmentHit::kSize * static_cast<uint32_t>(i); }
    float entry(int i) const { return ram.f32(hit(i) + SegmentHit::kEntryParameter); }
    float exit(int i) const { return ram.f32(hit(i) + SegmentHit::kExitParameter); }
    uint32_t entry_plane(int i) const { return ram.word(hit(i) + SegmentHit::kEntryPlane); }
    uint32_t exit_plane(int i) const { return ram.word(hit(i) + SegmentHit::kExitPlane); }

    ConsoleRam ram;
    PlaneTree tree{ram, kNodes, kPlanes};
};

void expect_point(V expected, V actual) {
    EXPECT_FLOAT_EQ(expected.x, actual.x);
    EXPECT_FLOAT_EQ(expected.y, actual.y);
    EXPECT_FLOAT_EQ(expected.z, actual.z);
}

// ---- Segment query ----

TEST_F(CollisionTree, SegmentWhollyEmptyOrWhollySolid) {
    tree.node(0, 0, 0, 1, 0, S, E);   // solid below z = 0
    EXPECT_EQ(0, query({0, 0, 1}, {3, 0, 2}));
    EXPECT_EQ(kHits, ram.word(kCursor));

    ASSERT_EQ(1, query({0, 0, -2}, {1, 2, -1}));
    expect_point({0, 0, -2}, get(hit(0) + SegmentHit::kEntryPoint));
    expect_point({1, 2, -1}, get(hit(0) + SegmentHit::kExitPoint));
    EXPECT_EQ(0u, entry_plane(0));
    EXPECT_EQ(0u, exit_plane(0));
    EXPECT_EQ(0.0f, entry(0));
    EXPECT_EQ(collision::kSegmentEnd, exit(0));
    EXPECT_EQ(kGarbage, ram.word(hit(0) + SegmentHit::kSurface)) << "no table: the surface id is left alone";
    for (uint32_t word = SegmentHit::kOwner; word < SegmentHit::kSize; word += 4) {
        EXPECT_EQ(0u, ram.word(hit(0) + word));
    }
    EXPECT_EQ(0, query({0, 0, 0}, {0, 0, 0}, 0, 0)) << "no geometry";
}

TEST_F(CollisionTree, SegmentCrossingAPlaneReportsItsSolidStretch) {
    tree.node(0, 0, 0, 1, 0, S, E);
    ASSERT_EQ(1, query({0, 0, -1}, {0, 0, 3}));
    EXPECT_EQ(0u, entry_plane(0));
    EXPECT_EQ(tree.plane(0), exit_plane(0));
    EXPECT_FLOAT_EQ(0.25f, exit(0));
    expect_point({0, 0, 0}, get(hit(0) + SegmentHit::kExitPoint));
    ASSERT_EQ(1, query({0, 0, 3}, {0, 0, -1}));
    EXPECT_EQ(tree.plane(0), entry_plane(0));
    EXPECT_EQ(0u, exit_plane(0));
    EXPECT_FLOAT_EQ(0.75f, entry(0));
    EXPECT_EQ(1.0f, exit(0));
}

// Solid on both sides of x = 0 (below z = 0 in front of it): one stretch or two by surface.
TEST_F(CollisionTree, SolidLeavesMeetingAtAPlaneMergeUnlessTheirSurfacesDiffer) {
    tree.node(0, 1, 0, 0, 0, S, 1).node(1, 0, 0, 1, 0, S, E);
    struct Case {
        const char* name;
        bool table;
        int16_t surface0, surface1;
        int records;
    };
    const Case cases[] = {
        {"no table", false, 0, 0, 1},
        {"equal surface ids", true, 7, 7, 1},
        {"different surface ids", true, 7, 9, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ram.set_half(kSurfaces, static_cast<uint16_t>(c.surface0));
        ram.set_half(kSurfaces + 2, static_cast<uint16_t>(c.surface1));
        ASSERT_EQ(c.records, query({-1, 0, -1}, {1, 0, -1}, c.table ? kSurfaces : 0));
        EXPECT_EQ(0.0f, entry(0));
        EXPECT_EQ(0u, entry_plane(0));
        if (c.records == 1) {
            EXPECT_EQ(1.0f, exit(0));
            EXPECT_EQ(0u, exit_plane(0));
            expect_point({1, 0, -1}, get(hit(0) + SegmentHit::kExitPoint));
        } else {
            EXPECT_FLOAT_EQ(0.5f, exit(0));
            EXPECT_EQ(tree.plane(0), exit_plane(0));
            EXPECT_FLOAT_EQ(0.5f, entry(1)) << "the second starts where the first ends";
            EXPECT_EQ(tree.plane(0), entry_plane(1));
            EXPECT_EQ(1.0f, exit(1));
            EXPECT_EQ(c.surface1, static_cast<int16_t>(ram.half(hit(1) + SegmentHit::kSurface)));
        }
        if (c.table) {
            EXPECT_EQ(c.surface0, static_cast<int16_t>(ram.half(hit(0) + SegmentHit::kSurface)));
        }
    }
}

TEST_F(CollisionTree, SplitAtTheStretchEndPushesNothing) {
    // B lies on the plane, A in front: t = e, no far part; a pushed back part would have given a
    // zero-length solid record at the end.
    tree.node(0, 0, 0, 1, 0, S, E);
    EXPECT_EQ(0, query({0, 0, 1}, {0, 0, 0}));
}

// The far part of x = 0 starts on a second plane through the same point: distance 0 at the
// stretch's start, so the side is the one the stretch's end lies on.
TEST_F(CollisionTree, StretchStartingOnAPlaneTakesTheSideOfItsEnd) {
    struct Case {
        const char* name;
        float nx;
        float exit;
    };
    const Case cases[] = {
        {"end behind the plane: back (solid), merged to B", -1.0f, 1.0f},
        {"end in front of the plane: front (empty)", 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.node(0, 1, 0, 0, 0, S, 1).node(1, c.nx, 0, 0, 0, S, E);
        ASSERT_EQ(1, query({-1, 0, 0}, {1, 0, 0}));
        EXPECT_FLOAT_EQ(c.exit, exit(0));
    }
}

// A comb along x: unit slabs alternately solid and empty, each split off by its own node.
void comb(PlaneTree& tree, int slabs) {
    const uint32_t empty_plane_owner = static_cast<uint32_t>(slabs);
    tree.node(slabs, 0, 0, 0, -1, S, E);   // always in front: an empty leaf as a back child
    for (int k = 0; k < slabs; k++) {
        const int back = k % 2 == 0 ? S : static_cast<int>(empty_plane_owner);
        tree.node(k, 1, 0, 0, static_cast<float>(k + 1), back, k + 1 < slabs ? k + 1 : E);
    }
}

TEST_F(CollisionTree, BoundedQueryNeverWritesPastItsBuffer) {
    comb(tree, 140);   // 70 solid slabs
    put(kA, {0.5f, 0, 0});
    put(kB, {140, 0, 0});
    const uint32_t capacity = 64, end = kHits + capacity * SegmentHit::kSize;
    ram.set_word(end, kGarbage);
    ram.set_word(kCursor, kHits);
    Call(ram).args({kNodes, kA, kB, 0, kCursor, end}).run(segment_query_bounded);
    EXPECT_EQ(end, ram.word(kCursor));
    EXPECT_EQ(kGarbage, ram.word(end));
    // The unbounded game entry writes all 70, in order along the segment.
    ASSERT_EQ(70, query({0.5f, 0, 0}, {140, 0, 0}));
    for (int i = 1; i < 70; i++) {
        EXPECT_LT(exit(i - 1), entry(i));
    }
}

// A chain of nodes each leaving its far part pending: 31 pending parts fit the work stack, a 32nd
// would not and the query stops instead of writing past it.
TEST_F(CollisionTree, WorkStackStopsDescendingWhenFull) {
    for (int levels : {31, 32}) {
        SCOPED_TRACE(levels);
        for (int k = 0; k < levels; k++) {
            tree.node(k, 1, 0, 0, static_cast<float>(levels - k), k + 1 < levels ? k + 1 : S, E);
        }
        const int records = query({0.5f, 0, 0}, {static_cast<float>(levels) + 0.5f, 0, 0});
        if (levels == 31) {
            ASSERT_EQ(1, records);
            EXPECT_FLOAT_EQ(0.5f / static_cast<float>(levels), exit(0));
        } else {
            EXPECT_EQ(0, records);
        }
    }
}

// ---- Sphere pruning ----

class Pruning : public CollisionTree {
protected:
    int32_t prune(V centre, float radius, uint32_t root = kNodes) {
        put(kA, centre);
        ram.set_word(kCursor, kCopies);
        return Call(ram).args({root, kA, f32_bits(radius), kCursor}).run(func_8002D42C).v0();
    }
    uint32_t classify(V p, uint32_t root) {
        put(kB, p);
        return Call(ram).args({kB, root}).run(func_8002D6AC).v0u();
    }
};

TEST_F(Pruning, SolidOnBothSidesAnswersSolidAndWritesNothing) {
    tree.node(0, 0, 0, 1, 0, S, 1).node(1, 0, 0, 1, 5, S, E);
    EXPECT_EQ(0, prune({0, 0, 0}, 1.0f));
    EXPECT_EQ(kCopies, ram.word(kCursor));
    EXPECT_EQ(1, prune({0, 0, 9}, 1.0f)) << "wholly in front of everything";
    EXPECT_EQ(kCopies, ram.word(kCursor));
}

TEST_F(Pruning, MixedSpheresCopyTheTouchedPlanes) {
    struct Case {
        const char* name;
        V centre;
        uint32_t back, front;
    };
    // Node 0 at z = 0 over node 1 (z = -5, solid below) and node 2 (z = 5, solid below).
    tree.node(0, 0, 0, 1, 0, 1, 2).node(1, 0, 0, 1, -5, S, E).node(2, 0, 0, 1, 5, S, E);
    const Case cases[] = {
        {"empty behind, solid in front: the fixed nodes", {0, 0, 0}, tree_data::kEmptyNode, tree_data::kSolidNode},
        {"node 2 alone: solid behind, empty in front", {0, 0, 5}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(2, prune(c.centre, 1.0f));
        ASSERT_EQ(kCopies + 12, ram.word(kCursor));
        EXPECT_EQ(c.back, ram.word(kCopies + CollisionNode::kBack));
        EXPECT_EQ(c.front, ram.word(kCopies + CollisionNode::kFront));
    }
}

TEST_F(Pruning, CopyClassifiesPointsInTheSphereAsTheTreeDoes) {
    // x = 0 splits two half-spaces, each solid below its own z plane.
    tree.node(0, 1, 0, 0, 0, 1, 2).node(1, 0, 0, 1, 0, S, E).node(2, 0, 0, 1, 0.5f, S, E);
    ASSERT_EQ(2, prune({0, 0, 0}, 1.0f));
    const uint32_t copy_root = ram.word(kCursor) - 12;
    EXPECT_EQ(kCopies + 24, copy_root) << "children first, the root last";
    for (float x : {-0.5f, 0.5f}) {
        for (float z : {-0.75f, -0.25f, 0.25f, 0.75f}) {
            const bool solid_in_tree = classify({x, 0, z}, kNodes) != 0;
            EXPECT_EQ(solid_in_tree, classify({x, 0, z}, copy_root) != 0) << x << ", " << z;
        }
    }
}

// ---- Point tests and relocation ----

TEST_F(CollisionTree, PointTests) {
    // Solid below z = 0, and behind x = 2 above it.
    tree.node(0, 0, 0, 1, 0, S, 1).node(1, 1, 0, 0, 2, S, E);
    struct Case {
        V p;
        uint32_t classified, band, nearest;
    };
    const float in_band = collision::kBand / 2, past_band = collision::kBand * 10;
    const Case cases[] = {
        {{5, 0, -1}, tree.address(0), tree.address(0), tree.address(0)},
        {{0, 0, 1}, tree.address(1), tree.address(1), tree.address(1)},
        {{5, 0, 1}, 0, 0, 0},
        {{2 + in_band, 0, 1}, 0, tree.address(1), 0},   // in front by less than the band
        {{2 + past_band, 0, 1}, 0, 0, 0},
        {{1.5f, 0, 0.25f}, tree.address(1), tree.address(1), tree.address(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.z);
        put(kA, c.p);
        EXPECT_EQ(c.classified, Call(ram).args({kA, kNodes}).run(func_8002D6AC).v0u());
        EXPECT_EQ(c.band, Call(ram).args({kA, kNodes}).run(func_8002D7A0).v0u());
        EXPECT_EQ(c.nearest, Call(ram).args({kNodes, kA, 0}).run(func_8002CFA0).v0u());
    }
    EXPECT_EQ(0u, Call(ram).args({kA, 0}).run(func_8002D7A0).v0u()) << "no tree";

    // Nearest solid plane: behind both planes, the one nearer to P wins unless skipped.
    tree.node(0, 0, 0, 1, 0, 1, E).node(1, 1, 0, 0, 2, S, E);
    put(kA, {1.5f, 0, -1});   // 1 behind z = 0, 0.5 behind x = 2
    EXPECT_EQ(tree.address(1), Call(ram).args({kNodes, kA, 0}).run(func_8002CFA0).v0u());
    EXPECT_EQ(tree.address(0), Call(ram).args({kNodes, kA, tree.address(1)}).run(func_8002CFA0).v0u());
    put(kA, {1.5f, 0, -0.25f});   // now z = 0 is nearer
    EXPECT_EQ(tree.address(0), Call(ram).args({kNodes, kA, 0}).run(func_8002CFA0).v0u());
}

TEST_F(CollisionTree, AllPointsSolid) {
    tree.node(0, 0, 0, 1, 0, S, E);
    const uint32_t points = 0x80350000;
    put(points, {0, 0, -1});
    put(points + 12, {4, 0, -3});
    put(points + 24, {1, 0, 2});
    EXPECT_EQ(1, Call(ram).args({2, points, kNodes}).run(func_8002D724).v0());
    EXPECT_EQ(0, Call(ram).args({3, points, kNodes}).run(func_8002D724).v0());
    EXPECT_EQ(1, Call(ram).args({0, points + 24, kNodes}).run(func_8002D724).v0());
}

TEST_F(CollisionTree, RelocationMovesEachPlaneWord) {
    tree.node(0, 0, 0, 1, 0, S, 1).node(1, 1, 0, 0, 2, S, E).node(2, 0, 1, 0, 0, S, E);
    const uint32_t delta = 0x1000;
    Call(ram).args({2, kNodes, 0, kPlanes}).stack_word(16, kPlanes + delta).run(func_8002D678);
    EXPECT_EQ(tree.plane(0) + delta, ram.word(tree.address(0)));
    EXPECT_EQ(tree.plane(1) + delta, ram.word(tree.address(1)));
    EXPECT_EQ(tree.plane(2), ram.word(tree.address(2))) << "past the count";
    EXPECT_EQ(tree.address(1), ram.word(tree.address(0) + CollisionNode::kBack + 4)) << "children untouched";
    Call(ram).args({0, kNodes, 0, 0}).stack_word(16, 4).run(func_8002D678);
    EXPECT_EQ(tree.plane(0) + delta, ram.word(tree.address(0)));
}

// ---- The camera's clearance test on a real tree ----

TEST_F(CollisionTree, CameraClearanceDropsHitsPastItsScratch) {
    comb(tree, 140);
    const uint32_t object = 0x80360000, objects = 0x80360400;
    ram.set_word(object + 0x180, kNodes);
    ram.set_word(objects, object);
    // The camera's "nothing hit" answer (its game data, planted here).
    ram.set_f32(0x8001AE84, 1000.0f);
    put(0x80360800, {1.5f, 0, 0});   // in an empty slab: 69 solid slabs follow
    put(0x80360810, {140, 0, 0});
    // The words above the caller's stack pointer would take the 65th hit if it were written.
    std::vector<uint32_t> above(64);
    for (uint32_t i = 0; i < above.size(); i++) {
        ram.set_word(quorix_test::kTestStackTop + 4 * i, 0xA5A50000u + i);
    }
    const float clearance = Call(ram).args({0x80360800, 0x80360810, 1, objects}).run(func_8003CAAC).f0();
    for (uint32_t i = 0; i < above.size(); i++) {
        ASSERT_EQ(0xA5A50000u + i, ram.word(quorix_test::kTestStackTop + 4 * i));
    }
    ASSERT_EQ(69, query({1.5f, 0, 0}, {140, 0, 0}));
    EXPECT_EQ(entry(0), clearance) << "the first solid slab's entry";
}

} // namespace
