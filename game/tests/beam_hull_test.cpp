// The grab beam's hull: gift wrapping (ties and their fan, the tolerance and the fan threshold,
// the first face, capacity, a step that finds no point, the second heap's saved state), one pass
// of edge subdivision (shared edges, the diagonal choice, the room both capacities leave, the
// midpoint factor), the collision-mesh writer (two-sided edges, the node chain, the edge limit,
// edges without a neighbour, a mesh written over an earlier one) and the whole rebuild around a
// body's compound (point gathering over the held body's subtree, the sphere scale, bulge,
// provoking vertices and their winding, normals, directions, the display list word by word, the
// subdivision's capacities).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/functions.h"
#include "quorix_game/grab_beam.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/grab_beam.h"

QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using Vec = quorix_test::beam::Vec;
using Tri = std::array<int32_t, 3>;
namespace G = GrabBeam;
namespace B = PhysicsBody;
namespace tb = quorix_test::beam;

constexpr uint32_t kPointsAt = 0x80700000, kTrianglesAt = 0x80702000, kNormalAt = 0x80703000, kCountsAt = 0x80703010;
constexpr uint32_t kBaseClass = 0x80740000, kBodyBase = 0x80740100, kBodyClass = 0x80740200, kPartClass = 0x80740300,
                   kFunctions = 0x80741000;
constexpr uint32_t kBeam = 0x80750000, kPointList = 0x80750800, kMeshes = 0x80760000;

void quiet(uint8_t*, mivora_context*) {}

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const Vec& v) { return std::sqrt(dot(v, v)); }

// n points spread evenly over a sphere of radius r.
std::vector<Vec> sphere_points(int n, float r) {
    std::vector<Vec> out;
    const float golden = 2.39996323f;
    for (int i = 0; i < n; i++) {
        const float z = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        const float s = std::sqrt(1.0f - z * z);
        const float a = golden * static_cast<float>(i);
        out.push_back({r * s * std::cos(a), r * s * std::sin(a), r * z});
    }
    return out;
}

class BeamHullTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        tb::plant(ram);
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        ClassBuilder(ram, kBodyClass)
            .parent(kBodyBase)
            .id(20)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x240)
            .slot(ObjectClass::kMessage, quiet, kFunctions)
            .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4);
        ClassBuilder(ram, kPartClass).parent(kBaseClass).id(30).instance_size(0x130).slot(ObjectClass::kMessage, quiet, kFunctions + 0x10);
    }

    void put_points(const std::vector<Vec>& points, uint32_t at = kPointsAt) {
        for (uint32_t i = 0; i < points.size(); i++) {
            for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 12 * i + 4 * k, points[i][k]);
        }
    }
    Vec point(int32_t i, uint32_t at = kPointsAt) const {
        const uint32_t p = at + 12u * static_cast<uint32_t>(i);
        return {ram.f32(p), ram.f32(p + 4), ram.f32(p + 8)};
    }
    void put_triangles(const std::vector<Tri>& triangles) {
        for (uint32_t t = 0; t < triangles.size(); t++) {
            for (uint32_t k = 0; k < 3; k++) ram.set_word(kTrianglesAt + 12 * t + 4 * k, static_cast<uint32_t>(triangles[t][k]));
        }
    }
    std::vector<Tri> triangles(int32_t n, uint32_t at = kTrianglesAt) const {
        std::vector<Tri> out;
        for (int32_t t = 0; t < n; t++) {
            const uint32_t a = at + 12u * static_cast<uint32_t>(t);
            out.push_back({static_cast<int32_t>(ram.word(a)), static_cast<int32_t>(ram.word(a + 4)), static_cast<int32_t>(ram.word(a + 8))});
        }
        return out;
    }
    int32_t hull(const std::vector<Vec>& points, int32_t capacity) {
        put_points(points);
        return Call(ram).args({static_cast<uint32_t>(points.size()), kPointsAt, static_cast<uint32_t>(capacity), kTrianglesAt}).run(func_8004E10C).v0();
    }
    int32_t step(int32_t i, int32_t j, const Vec& normal, int32_t n, int32_t capacity, int32_t key_mode) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(kNormalAt + 4 * k, normal[k]);
        return Call(ram)
            .args({static_cast<uint32_t>(i), static_cast<uint32_t>(j), kNormalAt, static_cast<uint32_t>(n), kPointsAt,
                   static_cast<uint32_t>(capacity), kTrianglesAt, static_cast<uint32_t>(key_mode)})
            .run(func_8004D980)
            .v0();
    }
    // One subdivision pass; returns {points, triangles} after it.
    std::pair<int32_t, int32_t> subdivide(float limit, int32_t points, int32_t point_capacity, int32_t triangles, int32_t triangle_capacity) {
        ram.set_word(kCountsAt, static_cast<uint32_t>(points));
        ram.set_word(kCountsAt + 4, static_cast<uint32_t>(triangles));
        Call call(ram);
        call.f12(limit)
            .args({0, kCountsAt, static_cast<uint32_t>(point_capacity), kPointsAt, kCountsAt + 4, static_cast<uint32_t>(triangle_capacity),
                   kTrianglesAt})
            .run(func_80049D08);
        return {static_cast<int32_t>(ram.word(kCountsAt)), static_cast<int32_t>(ram.word(kCountsAt + 4))};
    }

    // A body whose collision-mesh blocks are the hull-wrapping type's (cleared faces, edges and
    // nodes); mesh points of its own when given.
    uint32_t mesh_body(const Vec& position, const std::vector<Vec>& own_points = {}, uint32_t parent = 0) {
        const uint32_t b = tb::new_body(*this, kBodyClass, position, 1.0f, {1, 1, 1}, parent);
        const uint32_t base = kMeshes + 0x4000 * static_cast<uint32_t>(meshes++);
        const uint32_t blocks[] = {base, base + 0x800, base + 0x1000, base + 0x1A00, base + 0x2200, base + 0x2C00};
        for (uint32_t i = 0; i < 0x3200; i += 4) ram.set_word(base + i, 0);
        ram.set_word(b + B::kLocalVertexCount + 4, blocks[0]);      // points (1920 bytes)
        ram.set_word(b + 0x14C, blocks[2]);                         // faces (2400)
        ram.set_word(b + 0x154, blocks[3]);                         // edges (1800)
        ram.set_word(b + B::kVertices, blocks[1]);                  // current points
        ram.set_word(b + B::kFaces, blocks[4]);                     // current faces
        ram.set_word(b + B::kGeometryNodes, blocks[5]);             // nodes (1200)
        if (!own_points.empty()) {
            put_points(own_points, blocks[0]);
            ram.set_word(b + B::kLocalVertexCount, static_cast<uint32_t>(own_points.size()));
        }
        return b;
    }
    void install(uint32_t body, int32_t n, int32_t ntri) {
        Call(ram).args({body, static_cast<uint32_t>(n), kPointsAt, static_cast<uint32_t>(ntri), kTrianglesAt}).run(func_80047DF8);
    }
    // The edges of a body's mesh: {a, b, face, other face} each.
    std::vector<std::array<int32_t, 4>> edges(uint32_t body) const {
        std::vector<std::array<int32_t, 4>> out;
        const uint32_t array = ram.word(body + 0x154);
        for (int32_t e = 0; e < static_cast<int32_t>(ram.word(body + 0x150)); e++) {
            const uint32_t at = array + CollisionEdge::kSize * static_cast<uint32_t>(e);
            out.push_back({ram.half(at), ram.half(at + 2), ram.half(at + 4), ram.half(at + 6)});
        }
        return out;
    }

    int meshes = 0;
};

// Every directed edge has its reverse in another triangle, and every face looks away from the
// centroid.
void expect_closed_and_outward(const std::vector<Tri>& tris, const std::vector<Vec>& points) {
    std::map<std::pair<int32_t, int32_t>, int> directed;
    for (const Tri& t : tris) {
        for (int k = 0; k < 3; k++) directed[{t[k], t[(k + 1) % 3]}]++;
    }
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
    Vec centre{0, 0, 0};
    for (const Vec& p : points) {
        for (int k = 0; k < 3; k++) centre[k] += p[k] / static_cast<float>(points.size());
    }
    for (const Tri& t : tris) {
        const Vec n = cross(sub(points[t[1]], points[t[0]]), sub(points[t[2]], points[t[0]]));
        EXPECT_GT(dot(n, sub(points[t[0]], centre)), 0.0f);
    }
}

// ---- Gift wrapping ----

TEST_F(BeamHullTest, TiedPointsInKeyModeOneTakeTheFarthestAndFanTheRest) {
    // Edge 0 -> 1 along x, the face below facing up: 2, 3 and 4 all turn by the same angle, and 3
    // is the farthest from the edge's line. Of the other ties, those outside an edge of a written
    // triangle become apexes, the one farthest out of that edge first.
    struct Case {
        const char* what;
        Vec last;
        int32_t capacity;
        std::vector<Tri> expected;
    };
    const Case cases[] = {
        {"2 outside edge 0-3 is its apex; 4 inside", {0.5f, 0.5f, 0}, 10, {{0, 1, 3}, {0, 3, 2}}},
        {"a capacity of 2 still covers the first tie", {0.5f, 0.5f, 0}, 2, {{0, 1, 3}, {0, 3, 2}}},
        {"4 farther out of edge 0-3 than 2; 2 then inside", {-0.5f, 1, 0}, 10, {{0, 1, 3}, {0, 3, 4}}},
    };
    for (const Case& c : cases) {
        put_points({{0, 0, 0}, {1, 0, 0}, {0.2f, 1, 0}, {0.8f, 2, 0}, c.last});
        EXPECT_EQ(step(0, 1, {0, 0, 1}, 5, c.capacity, 1), static_cast<int32_t>(c.expected.size())) << c.what;
        EXPECT_EQ(triangles(static_cast<int32_t>(c.expected.size())), c.expected) << c.what;
    }
    put_points({{0, 0, 0}, {1, 0, 0}, {0.2f, 1, 0}, {0.8f, 2, 0}, {0.5f, 0.5f, 0}});
    // Key mode 0 keys on the along-edge residue (0 for all): the first tie wins; capacity 1
    // writes no fan.
    EXPECT_EQ(step(0, 1, {0, 0, 1}, 5, 1, 0), 1);
    EXPECT_EQ(triangles(1), (std::vector<Tri>{{0, 1, 2}}));
    // Two equally far ties: the first of them.
    put_points({{0, 0, 0}, {1, 0, 0}, {0.2f, 2, 0}, {0.8f, 2, 0}});
    EXPECT_EQ(step(0, 1, {0, 0, 1}, 4, 1, 1), 1);
    EXPECT_EQ(triangles(1), (std::vector<Tri>{{0, 1, 2}}));
    // Two ties equally far out of the edge 0 -> 2 (both 1 along -x): the first of them, 3, is
    // its apex, and 4 then lies outside the fan triangle's edge 3 -> 2 instead.
    put_points({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {-1, 0.5f, 0}, {-1, 1, 0}});
    EXPECT_EQ(step(0, 1, {0, 0, 1}, 5, 10, 1), 3);
    EXPECT_EQ(triangles(3), (std::vector<Tri>{{0, 1, 2}, {0, 2, 3}, {3, 2, 4}}));
}

TEST_F(BeamHullTest, APointWithinTheToleranceAboveTheBestTiesWithItAndKeepsTheFartherChoice) {
    // Edge 0 -> 1 along x, the face below facing up. Point 2 turns by the cosine 2 / sqrt(4.04);
    // point 3, nearer the edge's line, by a cosine 0.5 E above it: a tie, not a better turn, so
    // the farther 2 stays chosen (key mode 1), and 3, outside the edge 2 -> 1, is the fan's apex.
    struct Case {
        int32_t capacity;
        std::vector<Tri> expected;
    };
    const Case cases[] = {{1, {{0, 1, 2}}}, {10, {{0, 1, 2}, {2, 1, 3}}}};
    put_points({{0, 0, 0}, {1, 0, 0}, {0.5f, 2, -0.2f}, {1.2f, 1, -0.0995f}});
    for (const Case& c : cases) {
        EXPECT_EQ(step(0, 1, {0, 0, 1}, 4, c.capacity, 1), static_cast<int32_t>(c.expected.size())) << c.capacity;
        EXPECT_EQ(triangles(static_cast<int32_t>(c.expected.size())), c.expected) << c.capacity;
    }
}

TEST_F(BeamHullTest, TheFanCoversTheEdgesOfTheTrianglesItWritesItself) {
    // A convex hexagon in the plane z = 0 about the edge 0 -> 1: every other corner ties, 3 is
    // the farthest. Of the first triangle's edges, 3 -> 1 gets apex 2 and 0 -> 3 apex 4 (farther
    // out than 5); the fan triangle (0, 3, 4) has 5 outside its edge 0 -> 4 in its turn.
    put_points({{0, 0, 0}, {1, 0, 0}, {1.6f, 0.8f, 0}, {1.2f, 2, 0}, {-0.2f, 1.6f, 0}, {-0.6f, 0.6f, 0}});
    EXPECT_EQ(step(0, 1, {0, 0, 1}, 6, 10, 1), 4);
    EXPECT_EQ(triangles(4), (std::vector<Tri>{{0, 1, 3}, {3, 1, 2}, {0, 3, 4}, {0, 4, 5}}));
}

TEST_F(BeamHullTest, TiesPastThirtyTwoAreDroppedFromTheFan) {
    // 34 ties (points 2 to 35): 32 inside the face, one outside its edge 0-35, and the farthest
    // last. The tie list holds the first 32: the outside point is the fan's apex when it is among
    // them and gets no fan triangle past them; the farthest is chosen either way.
    struct Case {
        const char* what;
        size_t outside;
        std::vector<Tri> expected;
    };
    const Case cases[] = {
        {"the 33rd tie", 34, {{0, 1, 35}}},
        {"the first tie", 2, {{0, 1, 35}, {0, 35, 2}}},
        {"the 32nd tie, the last the list holds", 33, {{0, 1, 35}, {0, 35, 33}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Vec> points = {{0, 0, 0}, {1, 0, 0}};
        for (int k = 2; k <= 33; k++) points.push_back({0.5f, 0.01f * static_cast<float>(k), 0});
        points.push_back({-1, 1, 0});
        points.push_back({0.5f, 5, 0});
        std::swap(points[c.outside], points[34]);
        put_points(points);
        EXPECT_EQ(step(0, 1, {0, 0, 1}, 36, 10, 1), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(triangles(static_cast<int32_t>(c.expected.size())), c.expected);
    }
}

TEST_F(BeamHullTest, AStepWithoutAQualifyingPointWritesNothing) {
    // Every other point on the edge's line.
    put_points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {-3, 0, 0}});
    ram.set_words(kTrianglesAt, {0x55, 0x55, 0x55});
    EXPECT_EQ(step(0, 1, {0, 0, 1}, 4, 10, 1), 0);
    EXPECT_EQ(ram.word(kTrianglesAt), 0x55u);
}

// Point 0 is a point like any other: the chosen corner when it is the farthest tie, a fan's
// apex when it is a tie outside an edge of the written triangle.
TEST_F(BeamHullTest, PointZeroCanBeTheChosenCornerOrAFansApex) {
    // The edge 1 -> 2 along x, the face below facing up: every point ties (all in z = 0).
    struct Case {
        const char* what;
        Vec first;
        std::vector<Tri> expected;
    };
    const Case cases[] = {
        {"point 0 a tie outside the edge 1 -> 3", {0.5f, 1, 0}, {{1, 2, 3}, {1, 3, 0}}},
        {"point 0 the farthest tie, 3 outside its edge 0 -> 2", {1.5f, 3, 0}, {{1, 2, 0}, {0, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_points({c.first, {1, 0, 0}, {2, 0, 0}, {1.8f, 2, 0}});
        EXPECT_EQ(step(1, 2, {0, 0, 1}, 4, 10, 1), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(triangles(static_cast<int32_t>(c.expected.size())), c.expected);
    }
}

// A point off the edge 0 -> 1 (along x) at distance r from the edge's line, turned from the
// face's in-plane direction (y) by the angle whose cosine is c.
Vec turned(float x, float c, float r) { return {x, r * c, -r * std::sqrt(1.0f - c * c)}; }

// Each point is judged against the best cosine so far, which a tie below it lowers. The
// tolerance (0.01 here) and the fan threshold (0.05) are each read as their own datum: a
// difference between the two tells one from the other.
TEST_F(BeamHullTest, TiesAreJudgedOnTheBestSoFarWithTheToleranceAndTheFanThresholdEachItsOwn) {
    struct Case {
        const char* what;
        std::vector<Vec> points;
        int32_t capacity;
        std::vector<Tri> expected;
    };
    const Case cases[] = {
        {"0.984 ties with 0.99 and lowers the best; 0.978 then ties with 0.984: the farthest of the three",
         {{0, 0, 0}, {1, 0, 0}, turned(0.5f, 0.99f, 1), turned(0.5f, 0.984f, 1.5f), turned(0.5f, 0.978f, 2)},
         1,
         {{0, 1, 4}}},
        {"0.98 more than the tolerance above 0.95 (though within the fan threshold) is a better turn, not a tie",
         {{0, 0, 0}, {1, 0, 0}, turned(0.5f, 0.95f, 2), turned(0.5f, 0.98f, 1)},
         1,
         {{0, 1, 3}}},
        {"a tie 0.03 outside the edge 0 -> 2 (within the fan threshold) is no apex; one 0.45 outside 2 -> 1 is",
         {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {1, 1, 0}, {-0.03f, 1, 0}},
         10,
         {{0, 1, 2}, {2, 1, 3}}},
    };
    ram.set_f32(beam_data::kWrapTolerance, 0.01f);
    ram.set_f32(beam_data::kWrapFan, 0.05f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_points(c.points);
        EXPECT_EQ(step(0, 1, {0, 0, 1}, static_cast<int32_t>(c.points.size()), c.capacity, 1), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(triangles(static_cast<int32_t>(c.expected.size())), c.expected);
    }
}

TEST_F(BeamHullTest, SeedStartsAtTheFirstHighestPoint) {
    // Points 1 and 3 share the greatest height: 1 is the top.
    const std::vector<Vec> points = {{0, 0, 0}, {0, 0, 2}, {1, 0, 1}, {1, 1, 2}, {0, 1, 0}};
    put_points(points);
    const int32_t written = static_cast<int32_t>(Call(ram).args({5, kPointsAt, kTrianglesAt, 10}).run(func_8004DFA0).v0());
    ASSERT_GE(written, 1);
    EXPECT_EQ(triangles(1)[0][0], 1);
}

// The top is the first point above every earlier one and above the lowest height H; a cloud
// at and below H starts from point 0.
TEST_F(BeamHullTest, TheSeedsTopIsTheFirstPointAboveTheLowestHeightElsePointZero) {
    struct Case {
        const char* what;
        float lowest_height;
        int32_t top;
    };
    const Case cases[] = {{"point 1 above H", 1.75f, 1}, {"point 1 at H, the rest below", 2.0f, 0}};
    const std::vector<Vec> points = {{0, 0, 0}, {0, 0, 2}, {1, 0, 1}, {1, 1, 1.5f}, {0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_points(points);
        ram.set_f32(beam_data::kWrapLowestHeight, c.lowest_height);
        const int32_t written = static_cast<int32_t>(Call(ram).args({5, kPointsAt, kTrianglesAt, 10}).run(func_8004DFA0).v0());
        ASSERT_GE(written, 1);
        EXPECT_EQ(triangles(1)[0][0], c.top);
    }
}

TEST_F(BeamHullTest, TheSeedsFirstStepTakesTheFirstTieItsSecondTheFarthest) {
    // All but the last point lie in the top plane z = 1. From the top 0 along the side axis (x)
    // about the up axis, 1 and 2 turn alike (2 the farther from the edge's line): the first step
    // keys on the along-edge residue, so the first of them, 1, is the second corner. About the
    // edge 0 -> 1 (along y) the face turns towards -x, where 3 and 4 tie: the second step keys
    // on the distance from the edge's line and takes the farther, 4.
    put_points({{0, 0, 1}, {0, 1, 1}, {0.3f, 2, 1}, {-0.5f, 0.5f, 1}, {-1, 0.2f, 1}, {0.5f, 0.5f, 0}});
    const int32_t written = static_cast<int32_t>(Call(ram).args({6, kPointsAt, kTrianglesAt, 10}).run(func_8004DFA0).v0());
    ASSERT_GE(written, 1);
    EXPECT_EQ(triangles(1)[0], (Tri{0, 1, 4}));
}

TEST_F(BeamHullTest, ACubeWithItsFaceCentresIsWrappedByItsCornersAlone) {
    // Every face holds four corners and its centre in one plane, the centres of the side and
    // bottom faces listed before the corners: each step of the hull takes, of its ties, the corner
    // farthest from the edge's line (key mode 1), and a centre lies outside no edge, so the hull
    // is the cube's twelve corner triangles. (The top face's centre comes last: the seed's first
    // step takes the first of its ties.)
    std::vector<Vec> points = {{0, 0, 1}, {0.5f, 0.5f, 0}, {0.5f, 0, 0.5f}, {0.5f, 1, 0.5f}, {0, 0.5f, 0.5f}, {1, 0.5f, 0.5f},
                               {1, 0, 1},  {1, 1, 1},       {0, 1, 1},       {0, 0, 0},       {1, 0, 0},       {1, 1, 0},
                               {0, 1, 0},  {0.5f, 0.5f, 1}};
    const int32_t n = hull(points, 100);
    ASSERT_EQ(n, 12);
    const std::vector<Tri> tris = triangles(n);
    for (const Tri& t : tris) {
        for (const int32_t i : t) EXPECT_TRUE(i == 0 || (i >= 6 && i <= 12)) << "a face centre as a corner: " << i;
    }
    expect_closed_and_outward(tris, points);
}

TEST_F(BeamHullTest, ClosedHullsOfAnIcosahedronAndACloud) {
    const std::vector<Vec> ico = tb::sphere_template();
    const int32_t n = hull(ico, 100);
    ASSERT_EQ(n, 20);
    expect_closed_and_outward(triangles(n), ico);
    // 40 points on a sphere: 2 x 40 - 4 triangles, every point a corner.
    const std::vector<Vec> cloud = sphere_points(40, 3.0f);
    const int32_t m = hull(cloud, 100);
    ASSERT_EQ(m, 76);
    const std::vector<Tri> tris = triangles(m);
    expect_closed_and_outward(tris, cloud);
    std::set<int32_t> used;
    for (const Tri& t : tris) used.insert(t.begin(), t.end());
    EXPECT_EQ(used.size(), 40u);
}

TEST_F(BeamHullTest, AnExhaustedCapacityStopsTheHullAtExactlyTheCapacity) {
    // Points on a sphere give one triangle per step. A cube's corners give two: the second
    // triangle of each square face is the fan of the step that finds the first, so a step left
    // room for one triangle alone must leave its fan out. Nothing is written past the capacity.
    struct Case {
        const char* what;
        std::vector<Vec> cloud;
        std::vector<int32_t> capacities;
    };
    const Case cases[] = {
        {"160 points on a sphere", sphere_points(160, 1.0f), {1, 7, 19, 100}},
        {"a cube's corners", {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        for (const int32_t capacity : c.capacities) {
            const uint32_t past = kTrianglesAt + 12 * static_cast<uint32_t>(capacity);
            ram.set_words(past, {0x55, 0x55, 0x55});
            EXPECT_EQ(hull(c.cloud, capacity), capacity) << c.what << ", capacity " << capacity;
            EXPECT_EQ(ram.word(past), 0x55u) << c.what << ", capacity " << capacity;
        }
    }
    // The second heap is back where it was.
    const uint32_t top = ram.word(HeapState::kSecondTop);
    hull(sphere_points(160, 1.0f), 100);
    EXPECT_EQ(ram.word(HeapState::kSecondTop), top);
}

// The hull releases exactly the second-heap state it saved: a caller's block taken before it
// stays taken after one hull and after two, and the caller's own pop then gives it back.
TEST_F(BeamHullTest, AHullPopsTheSecondHeapStateItPushes) {
    const uint32_t before = ram.word(HeapState::kSecondTop);
    Call(ram).run(push_second_heap_state);
    const int32_t depth = static_cast<int32_t>(ram.word(HeapState::kSavedDepth));
    const uint32_t block = Call(ram).args({0x40}).run(alloc_second_heap).v0u();
    ASSERT_NE(block, before);
    for (int calls = 1; calls <= 2; calls++) {
        EXPECT_EQ(hull(tb::sphere_template(), 100), 20) << calls;
        EXPECT_EQ(ram.word(HeapState::kSecondTop), block) << calls;
        EXPECT_EQ(static_cast<int32_t>(ram.word(HeapState::kSavedDepth)), depth) << calls;
    }
    Call(ram).run(pop_second_heap_state);
    EXPECT_EQ(ram.word(HeapState::kSecondTop), before);
}

TEST_F(BeamHullTest, AHullWhoseNextStepFindsNoPointEndsThere) {
    // A sliver: point 2 lies 0.0064 off the line 0-1; across the reversed edge it turns back by
    // less than the tolerance allows, and no other point is left.
    EXPECT_EQ(hull({{0, 0, 1}, {0, 0, 0}, {-0.005f, -0.004f, 0.5f}}, 100), 1);
    EXPECT_EQ(triangles(1), (std::vector<Tri>{{0, 1, 2}}));
    // All points on one line: no first face at all.
    EXPECT_EQ(hull({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 100), 0);
}

// ---- Subdivision ----

TEST_F(BeamHullTest, ASharedLongEdgeSplitsOnceForBothTriangles) {
    put_points({{0, 0, 0}, {4, 0, 0}, {2, 1, 0}, {2, -1, 0}});
    put_triangles({{0, 1, 2}, {1, 0, 3}});
    EXPECT_EQ(subdivide(3.0f, 4, 160, 2, 100), (std::pair<int32_t, int32_t>{5, 4}));
    EXPECT_EQ(point(4), (Vec{2, 0, 0}));
    EXPECT_EQ(triangles(4), (std::vector<Tri>{{2, 0, 4}, {3, 1, 4}, {1, 2, 4}, {0, 3, 4}}));
}

TEST_F(BeamHullTest, TwoSplitEdgesCutAlongTheShorterDiagonalAndTakeQToM1OnATie) {
    struct Case {
        float vx;
        std::vector<Tri> expected;  // T, then the two appended
    };
    // T = (q, p, v) = (0, 1, 2) with q -> p whole; m1 on p-v is 3, m2 on v-q is 4.
    const Case cases[] = {
        {0.0f, {{1, 3, 0}, {3, 2, 4}, {3, 4, 0}}},   // |p m2| = |q m1|: the diagonal from q to m1
        {1.5f, {{1, 4, 0}, {3, 2, 4}, {3, 4, 1}}},   // |p m2| shorter: from p to m2
        {-1.5f, {{1, 3, 0}, {3, 2, 4}, {3, 4, 0}}},  // |q m1| shorter
    };
    for (const Case& c : cases) {
        put_points({{-1, 0, 0}, {1, 0, 0}, {c.vx, 4, 0}});
        put_triangles({{0, 1, 2}});
        EXPECT_EQ(subdivide(3.0f, 3, 160, 1, 100), (std::pair<int32_t, int32_t>{5, 3})) << c.vx;
        EXPECT_EQ(triangles(3), c.expected) << c.vx;
    }
}

TEST_F(BeamHullTest, ThreeSplitEdgesCutIntoFourAndCapacitiesBoundThePass) {
    put_points({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
    put_triangles({{0, 1, 2}});
    EXPECT_EQ(subdivide(3.0f, 3, 160, 1, 100), (std::pair<int32_t, int32_t>{6, 4}));
    EXPECT_EQ(triangles(4), (std::vector<Tri>{{3, 4, 5}, {0, 3, 5}, {1, 4, 3}, {2, 5, 4}}));

    // At the triangle capacity nothing is touched.
    put_points({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
    put_triangles({{0, 1, 2}});
    EXPECT_EQ(subdivide(3.0f, 3, 160, 1, 1), (std::pair<int32_t, int32_t>{3, 1}));
    EXPECT_EQ(triangles(1), (std::vector<Tri>{{0, 1, 2}}));
    // Room for one midpoint only: the first long edge splits, the others stay whole.
    put_points({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
    put_triangles({{0, 1, 2}});
    EXPECT_EQ(subdivide(3.0f, 3, 4, 1, 100), (std::pair<int32_t, int32_t>{4, 2}));
    EXPECT_EQ(triangles(2), (std::vector<Tri>{{2, 0, 3}, {1, 2, 3}}));
    // Short edges stay whole and the triangle unchanged.
    put_points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    put_triangles({{0, 1, 2}});
    EXPECT_EQ(subdivide(3.0f, 3, 160, 1, 100), (std::pair<int32_t, int32_t>{3, 1}));
}

// The pass has room for as many midpoints as the smaller of the free points and half the free
// triangles (truncated); a cut that brings the triangles exactly to the capacity is still made.
// Each midpoint is C P[a] - (P[a] - P[b]) / 2 with the game's factor C (1.25 here, the points off
// the origin).
TEST_F(BeamHullTest, TheMidpointRoomComesFromBothCapacitiesAndACutThatFillsTheCapacityIsMade) {
    struct Case {
        const char* what;
        std::vector<Vec> points;
        std::vector<Tri> before;
        float limit;
        int32_t point_capacity, triangle_capacity;
        std::pair<int32_t, int32_t> counts;
        std::vector<Tri> after;
        std::vector<std::pair<int32_t, int32_t>> split;  // the edge (a, b) of each midpoint, in order
    };
    // A right triangle whose three edges are long: two midpoints cut it in three along the
    // shorter diagonal (from p = 0 to m2 = 4).
    const std::vector<Vec> right = {{1, 2, 3}, {9, 2, 3}, {1, 10, 3}};
    const std::vector<Tri> right_cut = {{0, 4, 2}, {3, 1, 4}, {3, 4, 0}};
    // Two triangles sharing their one long edge.
    const std::vector<Vec> shared = {{1, 2, 3}, {9, 2, 3}, {5, 3, 3}, {5, 1, 3}};
    const Case cases[] = {
        {"(6 - 1) / 2 = 2 midpoints by the triangles: the third long edge stays whole", right, {{0, 1, 2}}, 3.0f, 160, 6, {5, 3}, right_cut,
         {{0, 1}, {1, 2}}},
        {"5 - 3 = 2 midpoints by the points", right, {{0, 1, 2}}, 3.0f, 5, 100, {5, 3}, right_cut, {{0, 1}, {1, 2}}},
        {"the second triangle's cut brings them to 4 of 4", shared, {{0, 1, 2}, {1, 0, 3}}, 6.0f, 160, 4, {5, 4},
         {{2, 0, 4}, {3, 1, 4}, {1, 2, 4}, {0, 3, 4}}, {{0, 1}}},
    };
    const float factor = 1.25f;
    ram.set_f32(beam_data::kMidpointFactor, factor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_points(c.points);
        put_triangles(c.before);
        const auto n = static_cast<int32_t>(c.points.size());
        EXPECT_EQ(subdivide(c.limit, n, c.point_capacity, static_cast<int32_t>(c.before.size()), c.triangle_capacity), c.counts);
        EXPECT_EQ(triangles(c.counts.second), c.after);
        for (size_t m = 0; m < c.split.size(); m++) {
            const Vec& a = c.points[static_cast<size_t>(c.split[m].first)];
            const Vec& b = c.points[static_cast<size_t>(c.split[m].second)];
            Vec expected{};
            for (size_t k = 0; k < 3; k++) expected[k] = factor * a[k] - 0.5f * (a[k] - b[k]);
            EXPECT_EQ(point(n + static_cast<int32_t>(m)), expected) << "midpoint " << m;
        }
    }
}

TEST_F(BeamHullTest, SubdividingAClosedHullKeepsItClosed) {
    std::vector<Vec> ico = tb::sphere_template();
    const int32_t n = hull(ico, 100);
    const auto [points, tris] = subdivide(1.0f, 12, 160, n, 100);
    EXPECT_EQ(points, 42);
    EXPECT_EQ(tris, 80);
    std::vector<Vec> all;
    for (int32_t i = 0; i < points; i++) all.push_back(point(i));
    expect_closed_and_outward(triangles(tris), all);
}

// ---- Collision mesh ----

TEST_F(BeamHullTest, AClosedHullBecomesTwoSidedEdgesAndANodeChain) {
    const std::vector<Vec> ico = tb::sphere_template();
    const int32_t n = hull(ico, 100);
    const uint32_t body = mesh_body({0, 0, 0});
    ram.set_word(body + B::kSolverFlags, ram.word(body + B::kSolverFlags) | B::kFlagGeometryCurrent);
    install(body, 12, n);
    const std::vector<Tri> tris = triangles(n);
    EXPECT_EQ(ram.word(body + B::kLocalVertexCount), 12u);
    EXPECT_EQ(ram.word(body + B::kVertexCount), 12u);
    for (uint32_t at : {0x148u, B::kNodeCount, B::kNodeCapacity, 0x160u}) EXPECT_EQ(ram.word(body + at), 20u) << at;
    EXPECT_EQ(ram.word(body + 0x150), 30u);
    EXPECT_EQ(ram.word(body + B::kEdgeCount), 30u);
    EXPECT_EQ(ram.word(body + B::kEdges), ram.word(body + 0x154));
    for (const auto& e : edges(body)) {
        EXPECT_LT(e[0], e[1]);
        EXPECT_NE(e[2], e[3]) << "two faces";
        // The owning face runs the edge from lower to higher, the other the other way.
        const Tri& own = tris[static_cast<size_t>(e[2])];
        const Tri& other = tris[static_cast<size_t>(e[3])];
        bool forward = false, backward = false;
        for (int k = 0; k < 3; k++) {
            forward = forward || (own[k] == e[0] && own[(k + 1) % 3] == e[1]);
            backward = backward || (other[k] == e[1] && other[(k + 1) % 3] == e[0]);
        }
        EXPECT_TRUE(forward && backward);
    }
    const uint32_t nodes = ram.word(body + B::kGeometryNodes), faces = ram.word(body + 0x14C), current = ram.word(body + B::kFaces);
    for (uint32_t i = 0; i < 20; i++) {
        const uint32_t node = nodes + 12 * i;
        EXPECT_EQ(ram.word(node + CollisionNode::kPlane), current + 24 * i);
        EXPECT_EQ(ram.word(node + CollisionNode::kBack), i + 1 < 20 ? node + 12 : 0u);
        const uint32_t face = faces + 24 * i;
        const Tri& t = tris[i];
        const Vec normal = cross(sub(ico[t[1]], ico[t[0]]), sub(ico[t[2]], ico[t[0]]));
        const float l = length(normal);
        for (uint32_t k = 0; k < 3; k++) EXPECT_NEAR(ram.f32(face + 4 + 4 * k), normal[k] / l, 1e-6f);
        EXPECT_NEAR(ram.f32(face), dot({normal[0] / l, normal[1] / l, normal[2] / l}, ico[t[0]]), 1e-6f);
        EXPECT_EQ(ram.half(face + CollisionFace::kFirstPoint), static_cast<uint16_t>(t[0]));
        EXPECT_EQ(ram.half(face + CollisionFace::kMarks), 0u);
        for (uint32_t w = 0; w < 6; w++) EXPECT_EQ(ram.word(current + 24 * i + 4 * w), ram.word(face + 4 * w));
    }
    EXPECT_EQ(ram.word(body + B::kSolverFlags) & B::kFlagGeometryCurrent, 0u);
    for (uint32_t at : {GameObject::kRadius, B::kBoundingRadius, B::kSphereRadius}) EXPECT_NEAR(ram.f32(body + at), 1.0f, 1e-6f) << at;
}

TEST_F(BeamHullTest, AnOpenMeshWritesAtMost150EdgesAndUnpairedEdgesNameTheirOwnFace) {
    // 100 triangles (i, i + 1, i + 2) have 200 edges from lower to higher point: 150 fit.
    std::vector<Tri> strip;
    for (int32_t i = 0; i < 100; i++) strip.push_back({i, i + 1, i + 2});
    put_triangles(strip);
    put_points(sphere_points(102, 1.0f));
    const uint32_t body = mesh_body({0, 0, 0});
    const uint32_t edge_block = ram.word(body + 0x154);
    ram.set_word(edge_block + 1800, 0xABCDEF01);
    install(body, 102, 100);
    EXPECT_EQ(ram.word(body + 0x150), 150u);
    EXPECT_EQ(ram.word(edge_block + 1800), 0xABCDEF01u) << "nothing past the block";

    // Two faces sharing 0-2; every other edge has no neighbour: it names its own face twice,
    // whatever the block held before.
    const uint32_t other = mesh_body({0, 0, 0});
    for (uint32_t i = 0; i < 1800; i += 4) ram.set_word(ram.word(other + 0x154) + i, 0x7777777);
    put_points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    put_triangles({{0, 1, 2}, {0, 2, 3}});
    install(other, 4, 2);
    std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> faces;
    for (const auto& e : edges(other)) faces[{e[0], e[1]}] = {e[2], e[3]};
    const std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> expected = {
        {{0, 1}, {0, 0}}, {{1, 2}, {0, 0}}, {{0, 2}, {1, 0}}, {{2, 3}, {1, 1}}};
    EXPECT_EQ(faces, expected);
}

// The body's blocks held an earlier, larger mesh, its faces marked by contacts and their edge
// lists starting at edges past those the new mesh writes: each face of the new mesh starts its
// edge list afresh and clears its marks, and every point is copied whole into both point arrays.
TEST_F(BeamHullTest, AMeshWrittenOverAnEarlierOneStartsEveryFaceAfreshAndCopiesEveryPointWhole) {
    const uint32_t body = mesh_body({2, -1, 3});
    const int32_t earlier = hull(tb::sphere_template(), 100);
    ASSERT_EQ(earlier, 20);
    install(body, 12, earlier);
    const uint32_t faces = ram.word(body + 0x14C), current = ram.word(body + B::kFaces);
    const uint32_t edge_block = ram.word(body + 0x154);
    for (uint32_t i = 0; i < 20; i++) {
        ram.set_half(faces + 24 * i + CollisionFace::kMarks, 0x0101);
        ram.set_half(current + 24 * i + CollisionFace::kMarks, 0x0101);
        // (The earlier mesh's own heads lie among the edges the new mesh overwrites; a list
        // kept from them could run in a circle rather than fail.)
        const uint32_t stale = edge_block + CollisionEdge::kSize * (100 + i);
        ram.set_half(stale + CollisionEdge::kFirstVertex, 40);
        ram.set_half(stale + CollisionEdge::kSecondVertex, 41);
        ram.set_word(stale + CollisionEdge::kNext, 0);
        ram.set_word(faces + 24 * i + CollisionFace::kFirstEdge, stale);
    }
    // A box off the origin: the last point's z is not 0, and no coordinate is the earlier mesh's.
    const std::vector<Vec> box = {{0.5f, -2, 3.5f}, {3.5f, -2, 3.5f}, {3.5f, 1, 3.5f}, {0.5f, 1, 3.5f},
                                  {0.5f, -2, 1.25f}, {3.5f, -2, 1.25f}, {3.5f, 1, 1.25f}, {0.5f, 1, 1.25f}};
    const int32_t n = hull(box, 100);
    ASSERT_EQ(n, 12);
    install(body, 8, n);
    for (const uint32_t at : {ram.word(body + B::kLocalVertexCount + 4), ram.word(body + B::kVertices)}) {
        for (int32_t i = 0; i < 8; i++) EXPECT_EQ(point(i, at), box[static_cast<size_t>(i)]) << std::hex << at << std::dec << " " << i;
    }
    const std::vector<Tri> tris = triangles(n);
    const uint32_t edge_count = ram.word(body + 0x150);
    EXPECT_EQ(edge_count, 18u);
    for (uint32_t i = 0; i < 12; i++) {
        for (const uint32_t face : {faces + 24 * i, current + 24 * i}) EXPECT_EQ(ram.half(face + CollisionFace::kMarks), 0u) << i;
        // The face's list holds its own edges from lower to higher point, and nothing else.
        std::set<std::pair<int32_t, int32_t>> own, listed;
        for (int k = 0; k < 3; k++) {
            const int32_t a = tris[i][static_cast<size_t>(k)], b = tris[i][static_cast<size_t>((k + 1) % 3)];
            if (a < b) own.insert({a, b});
        }
        uint32_t edge = ram.word(faces + 24 * i + CollisionFace::kFirstEdge);
        for (int steps = 0; edge != 0 && steps < 20; steps++) {
            EXPECT_TRUE(edge >= edge_block && edge < edge_block + CollisionEdge::kSize * edge_count) << i << ": " << std::hex << edge;
            listed.insert({ram.half(edge + CollisionEdge::kFirstVertex), ram.half(edge + CollisionEdge::kSecondVertex)});
            edge = ram.word(edge + CollisionEdge::kNext);
        }
        EXPECT_EQ(edge, 0u) << i;
        EXPECT_EQ(listed, own) << i;
    }
}

// ---- The rebuild ----

class BeamRebuildTest : public BeamHullTest {
protected:
    void SetUp() override {
        BeamHullTest::SetUp();
        owner = tb::new_body(*this, kBodyClass, {0, 0, 5}, 4.0f, {1, 1, 1});
        attach(owner);
        tb::create(ram, kBeam, owner, 0, 25.0f, 3.0f, {}, kPointList);
    }
    void rebuild(uint32_t held, uint32_t target = 0) { Call(ram).args({kBeam, held, target}).run(func_80048340); }
    // The display list as word pairs up to its end command.
    std::vector<std::pair<uint32_t, uint32_t>> list() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t at = ram.word(kBeam + G::kHullDisplayList);; at += 8) {
            out.push_back({ram.word(at), ram.word(at + 4)});
            if (out.back().first == 0xDF000000 || out.size() > 400) break;
        }
        return out;
    }
    std::vector<std::pair<uint32_t, uint32_t>> header() const {
        const uint32_t light = ram.word(kBeam + G::kHullLight);
        return {{0xE7000000, 0}, {0xD9FFFFFF, 0x00020404}, {0xD9DFFFFF, 0},        {0xFCFFFFFF, 0xFFFE7838},
                {0xD7000000, 0}, {0xDB020000, 24},         {0xDC08060A, light + 8}, {0xDC08090A, light}};
    }
    uint32_t vertex(int32_t i) const { return ram.word(kBeam + G::kHullVertexBuffer) + 16u * static_cast<uint32_t>(i); }
    // The corner indices of each triangle as the list loads them.
    std::vector<Tri> loaded_triangles() const {
        const auto words = list();
        std::vector<Tri> out;
        std::array<int32_t, 6> slots{};
        for (const auto& [w0, w1] : words) {
            if ((w0 & 0xFFFFF000) == 0x01001000) slots[((w0 & 0xFF) / 2) - 1] = static_cast<int32_t>((w1 - vertex(0)) / 16);
            if (w0 == 0x06000204) {
                out.push_back({slots[0], slots[1], slots[2]});
                out.push_back({slots[3], slots[4], slots[5]});
            }
            if (w0 == 0x05000204) out.push_back({slots[0], slots[1], slots[2]});
        }
        return out;
    }
    uint32_t owner = 0;
};

TEST_F(BeamRebuildTest, ListWordsForOneAndTwoTrianglesAndTheSizeAtOneHundred) {
    // A flat triangle: its two sides, loaded pairwise.
    const uint32_t flat = mesh_body({0, 0, 0}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
    attach(flat);
    rebuild(flat);
    auto expected = header();
    const uint32_t v0 = vertex(0);
    expected.insert(expected.end(), {{0x01001002, v0}, {0x01001008, v0 + 16}, {0x01001004, v0 + 16}, {0x0100100A, v0},
                                     {0x01001006, v0 + 32}, {0x0100100C, v0 + 32}, {0x06000204, 0x0006080A}, {0xDF000000, 0}});
    EXPECT_EQ(list(), expected);
    EXPECT_EQ(ram.word(kBeam + G::kHullVertexCount), 3u);

    // A sliver ends the hull after one face: the odd last triangle's own command.
    const uint32_t sliver = mesh_body({0, 0, 0}, {{0, 0, 1}, {0, 0, 0}, {-0.005f, -0.004f, 0.5f}});
    attach(sliver);
    rebuild(sliver);
    expected = header();
    expected.insert(expected.end(), {{0x01001002, v0}, {0x01001004, v0 + 16}, {0x01001006, v0 + 32}, {0x05000204, 0}, {0xDF000000, 0}});
    EXPECT_EQ(list(), expected);

    // 160 points on a sphere use up the 100 triangles: 2,872 of the list's 2,912 bytes.
    const uint32_t ball = mesh_body({0, 0, 0}, sphere_points(160, 1.0f));
    attach(ball);
    rebuild(ball);
    EXPECT_EQ(list().size() * 8, 2872u);
    EXPECT_EQ(loaded_triangles().size(), 100u);
    EXPECT_EQ(ram.word(kBeam + G::kHullVertexCount), 160u) << "no room for copies";
}

TEST_F(BeamRebuildTest, ASphereBodyIsWrappedSubdividedBulgedAndGivenProvokingVertices) {
    const float radius = 2.0f;
    const uint32_t ball = tb::new_body(*this, kBodyClass, {0, 0, 0}, 1.0f, {1, 1, 1});
    tb::make_sphere(ram, ball, radius);
    attach(ball);
    const uint32_t target = mesh_body({0, 0, 0});
    ram.set_f32(beam_data::kEdgeLengthLimit, 2.0f);   // the 12 scaled points' edges are 2.1 long
    ram.set_f32(beam_data::kBulgeThreshold, 1.0f);
    ram.set_f32(beam_data::kBulgeBase, 0.25f);
    ram.set_word(kBeam + G::kUploads, 5);
    ram.set_word(kBeam + G::kFullFrames, 5);
    rebuild(ball, target);

    const std::vector<Tri> loaded = loaded_triangles();
    ASSERT_EQ(loaded.size(), 80u);
    const int32_t n = static_cast<int32_t>(ram.word(kBeam + G::kHullVertexCount));
    EXPECT_GT(n, 42) << "copies made for triangles whose corners all provoke others";
    EXPECT_LE(n, 160);
    // Every triangle has a first vertex of its own.
    std::set<int32_t> firsts;
    for (const Tri& t : loaded) firsts.insert(t[0]);
    EXPECT_EQ(firsts.size(), 80u);
    EXPECT_EQ(ram.word(kBeam + G::kUploads), 0u);
    EXPECT_EQ(ram.word(kBeam + G::kFullFrames), 0u);

    // The mesh: the 42 points of the subdivided hull, each pushed out to 0.25 + r sqrt(|p| / r),
    // and the copies; its triangles name the originals again.
    EXPECT_EQ(static_cast<int32_t>(ram.word(target + B::kLocalVertexCount)), n);
    const uint32_t mesh_points = ram.word(target + B::kLocalVertexCount + 4);
    const std::vector<Vec> scaled = tb::sphere_template();
    for (int32_t i = 0; i < 12; i++) {
        const float expected = 0.25f + radius * std::sqrt(radius / radius);
        EXPECT_NEAR(length(point(i, mesh_points)), expected, 1e-5f) << i;
        // The direction of each template point is kept.
        const Vec p = point(i, mesh_points);
        EXPECT_NEAR(dot(p, scaled[static_cast<size_t>(i)]) / length(p), 1.0f, 1e-5f) << i;
    }
    for (const auto& e : edges(target)) {
        EXPECT_LT(e[0], 42);
        EXPECT_LT(e[1], 42);
    }
    for (uint32_t f = 0; f < 80; f++) EXPECT_LT(ram.half(ram.word(target + 0x14C) + 24 * f + CollisionFace::kFirstPoint), 42);

    // Normals: a provoking vertex carries its face's normal x 120, truncated; the alpha byte is
    // the hull colour's.
    const uint32_t copies = ram.word(kBeam + G::kHullVertices);
    const uint32_t faces = ram.word(target + 0x14C);
    for (uint32_t t = 0; t < 80; t++) {
        const uint32_t v = copies + 16u * static_cast<uint32_t>(loaded[t][0]);
        for (uint32_t k = 0; k < 3; k++) {
            const float component = ram.f32(faces + 24 * t + 4 + 4 * k);
            EXPECT_EQ(static_cast<int8_t>(ram.byte(v + 12 + k)), static_cast<int8_t>(static_cast<int32_t>(120.0f * component))) << t;
        }
        EXPECT_EQ(ram.byte(v + 15), 0x60);
        EXPECT_EQ(ram.word(v + 8), 0u) << "texture coordinates";
    }
}

TEST_F(BeamRebuildTest, ACompoundOfMoreThan160PointsUsesTheFirst160InArrayOrder) {
    std::vector<Vec> first = sphere_points(150, 1.0f), second = sphere_points(10, 1.2f);
    second.push_back({0, 0, 50});  // the 161st point
    const uint32_t held = mesh_body({0, 0, 0}, first);
    attach(held);
    const uint32_t part = mesh_body({0, 0, 0}, second, held);
    attach(part);
    const uint32_t apart = mesh_body({7, 0, 0}, {{0, 0, 90}, {1, 0, 90}, {0, 1, 90}});  // the next root: not in the compound
    attach(apart);
    const uint32_t target = mesh_body({0, 0, 0});
    rebuild(held, target);
    EXPECT_EQ(ram.word(kBeam + G::kHullVertexCount), 160u);
    float farthest = 0.0f;
    const uint32_t directions = ram.word(kBeam + G::kHullDirections);
    for (uint32_t i = 0; i < 160; i++) farthest = std::max(farthest, ram.f32(directions + 12 * i));
    EXPECT_NEAR(farthest, 1.2f, 1e-3f);
    EXPECT_NEAR(ram.f32(target + B::kBoundingRadius), 1.2f, 1e-3f);
}

TEST_F(BeamRebuildTest, TheCompoundWalkStopsAtTheBodyCountAndAZeroRadiusBulgesNothing) {
    const uint32_t held = mesh_body({0, 0, 0}, sphere_points(20, 1.0f));
    attach(held);
    // A stale entry past the last body (where the list keeps its null word) is not walked.
    const uint32_t stale = mesh_body({0, 0, 0}, {{0, 0, 40}, {1, 0, 40}, {0, 1, 40}});
    const uint32_t bodies = ram.word(world + GameWorld::kBodies + ListRecord::kArray);
    const uint32_t count = ram.word(world + GameWorld::kBodies + ListRecord::kCount);
    ram.set_word(bodies + 4 * count, stale);
    // The held body's radius is 0: the bulge would divide by it, so it leaves the points.
    ram.set_f32(held + B::kBoundingRadius, 0.0f);
    ram.set_f32(beam_data::kBulgeThreshold, 0.5f);
    const uint32_t target = mesh_body({0, 0, 0});
    rebuild(held, target);
    EXPECT_NEAR(ram.f32(target + B::kBoundingRadius), 1.0f, 1e-5f);
    const uint32_t directions = ram.word(kBeam + G::kHullDirections);
    for (uint32_t i = 0; i < ram.word(kBeam + G::kHullVertexCount); i++) EXPECT_NEAR(ram.f32(directions + 12 * i), 1.0f, 1e-5f) << i;
}

TEST_F(BeamRebuildTest, TheBeamFramePointsToAttachmentPointZeroOrDownTheUpAxis) {
    const uint32_t ball = tb::new_body(*this, kBodyClass, {0, 0, 0}, 1.0f, {1, 1, 1});
    tb::make_sphere(ram, ball, 1.0f);
    attach(ball);
    // Without attachment points: the frame's first axis is minus the up axis, so the bottom
    // vertex (the lowest template point) lies at the smallest polar angle.
    rebuild(ball);
    for (uint32_t r = 0; r < 3; r++) EXPECT_FLOAT_EQ(ram.f32(kBeam + G::kHullFrame + 12 * r), r == 2 ? -1.0f : 0.0f) << r;
    // With a point at the owner, 5 units above the body, the frame's first axis points up at it.
    const uint32_t point = new_object(kPartClass, owner, 18);
    attach(point);
    tb::write_attachment(ram, point, owner, {0, 0, 0});
    tb::create(ram, kBeam + 0x200, owner, 0, 25.0f, 3.0f, {point}, kPointList);
    Call(ram).args({kBeam + 0x200, ball, 0}).run(func_80048340);
    for (uint32_t r = 0; r < 3; r++) EXPECT_FLOAT_EQ(ram.f32(kBeam + 0x200 + G::kHullFrame + 12 * r), r == 2 ? 1.0f : 0.0f) << r;
    // Directions: the radius is each point's distance, the polar angle its angle from the axis.
    const uint32_t directions = ram.word(kBeam + 0x200 + G::kHullDirections);
    const std::vector<Vec> ico = tb::sphere_template();
    for (uint32_t i = 0; i < 12; i++) {
        EXPECT_NEAR(ram.f32(directions + 12 * i), 1.0f, 1e-5f) << i;
        EXPECT_NEAR(std::cos(ram.f32(directions + 12 * i + 8)), ico[i][2], 2e-3f) << i;
    }
}

TEST_F(BeamRebuildTest, ThePointsComeFromTheHeldBodysSubtreeAlone) {
    // In the world's body array: a body before the held one, the held one, its part, then a
    // plain object and the next body, both after the subtree. Only the held body's 20 points and
    // its part's 10 are wrapped (the part's the farthest, at 1.2).
    const Vec at = {3, -1, 2};
    const uint32_t before = mesh_body(at, {{0, 0, -80}, {1, 0, -80}, {0, 1, -80}});
    attach(before);
    const uint32_t held = mesh_body(at, sphere_points(20, 1.0f));
    attach(held);
    const uint32_t part = mesh_body(at, sphere_points(10, 1.2f), held);
    attach(part);
    attach(new_object(kPartClass, 0, 19));
    const uint32_t after = mesh_body(at, {{0, 0, 90}, {1, 0, 90}, {0, 1, 90}});
    attach(after);
    const uint32_t target = mesh_body({0, 0, 0});
    rebuild(held, target);
    EXPECT_NEAR(ram.f32(target + B::kBoundingRadius), 1.2f, 1e-4f);
    const uint32_t directions = ram.word(kBeam + G::kHullDirections);
    const uint32_t n = ram.word(kBeam + G::kHullVertexCount);
    EXPECT_GE(n, 30u);
    float farthest = 0.0f;
    for (uint32_t i = 0; i < n; i++) farthest = std::max(farthest, ram.f32(directions + 12 * i));
    EXPECT_NEAR(farthest, 1.2f, 1e-4f);
}

TEST_F(BeamRebuildTest, ASpheresPointsTakeTheSphereScaleAndBulgeByTheirOwnDistance) {
    // The template points scale by the game's sphere scale (1.5) times the body's sphere radius
    // (2): 3 from the centre. Beyond the threshold each is pushed to base + r sqrt(|p| / r) with
    // the held body's bulge radius r (2.5, not the sphere radius).
    const uint32_t ball = tb::new_body(*this, kBodyClass, {3, -1, 2}, 1.0f, {1, 1, 1});
    tb::make_sphere(ram, ball, 2.0f);
    ram.set_f32(ball + B::kBoundingRadius, 2.5f);
    attach(ball);
    const uint32_t target = mesh_body({0, 0, 0});
    ram.set_f32(beam_data::kSphereScale, 1.5f);
    ram.set_f32(beam_data::kBulgeThreshold, 1.0f);
    ram.set_f32(beam_data::kBulgeBase, 0.25f);
    rebuild(ball, target);
    const float distance = 1.5f * 2.0f;
    const float expected = 0.25f + 2.5f * std::sqrt(distance / 2.5f);
    const uint32_t mesh_points = ram.word(target + B::kLocalVertexCount + 4);
    const std::vector<Vec> ico = tb::sphere_template();
    for (int32_t i = 0; i < 12; i++) {
        const Vec p = point(i, mesh_points);
        EXPECT_NEAR(length(p), expected, 1e-5f) << i;
        EXPECT_NEAR(dot(p, ico[static_cast<size_t>(i)]) / length(p), 1.0f, 1e-5f) << i;
    }
    EXPECT_NEAR(ram.f32(target + B::kBoundingRadius), expected, 1e-5f);
}

TEST_F(BeamRebuildTest, ATriangleRotatedToItsProvokingVertexKeepsItsWinding) {
    // 30 points make 56 triangles; with every edge long the subdivision cuts them to 100, and
    // the triangles it appends start at corners that already provoke others, so many a triangle
    // starts at its second or third corner to get a first vertex of its own. Every triangle
    // drawn and every face of the mesh still looks outward from the body.
    ram.set_f32(beam_data::kEdgeLengthLimit, 0.01f);
    const uint32_t held = mesh_body({3, -1, 2}, sphere_points(30, 1.5f));
    attach(held);
    const uint32_t target = mesh_body({0, 0, 0});
    rebuild(held, target);
    const std::vector<Tri> loaded = loaded_triangles();
    ASSERT_EQ(loaded.size(), 100u);
    const uint32_t mesh_points = ram.word(target + B::kLocalVertexCount + 4);
    for (const Tri& t : loaded) {
        const Vec p0 = point(t[0], mesh_points);
        EXPECT_GT(dot(cross(sub(point(t[1], mesh_points), p0), sub(point(t[2], mesh_points), p0)), p0), 0.0f)
            << t[0] << " " << t[1] << " " << t[2];
    }
    const uint32_t faces = ram.word(target + 0x14C);
    for (uint32_t f = 0; f < 100; f++) EXPECT_GT(ram.f32(faces + 24 * f + CollisionFace::kOffset), 0.0f) << f;
}

TEST_F(BeamRebuildTest, TheSubdivisionHasRoomFor160PointsAnd100Triangles) {
    // Every edge is long. 50 points on a sphere make 96 triangles: room for (100 - 96) / 2 = 2
    // midpoints (50 and 51), which cut the first triangle in three and each of the two neighbours
    // across its split edges in two, 100 in all. 140 points inside an icosahedron of 12 make its
    // 20 triangles from 152 points (the inner ones no corner): room for 160 - 152 = 8 midpoints,
    // and the mesh uses them all.
    ram.set_f32(beam_data::kEdgeLengthLimit, 0.01f);
    std::vector<Vec> inside = tb::sphere_template();
    for (Vec& p : inside) p = {2 * p[0], 2 * p[1], 2 * p[2]};
    for (const Vec& p : sphere_points(140, 0.5f)) inside.push_back(p);
    struct Case {
        const char* what;
        std::vector<Vec> points;
        int32_t triangles;                              // -1: not fixed
        std::vector<std::pair<int32_t, int32_t>> used;  // the ranges of points the mesh names
    };
    const Case cases[] = {
        {"the triangles bind", sphere_points(50, 1.0f), 100, {{0, 51}}},
        {"the points bind", inside, -1, {{0, 11}, {152, 159}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t held = mesh_body({3, -1, 2}, c.points);
        attach(held);
        const uint32_t target = mesh_body({0, 0, 0});
        rebuild(held, target);
        if (c.triangles >= 0) {
            EXPECT_EQ(static_cast<int32_t>(loaded_triangles().size()), c.triangles);
            EXPECT_EQ(static_cast<int32_t>(ram.word(target + 0x148)), c.triangles);
        }
        // The mesh's triangles name every corner of the hull and every midpoint made, and no
        // other point.
        std::set<int32_t> used, expected;
        for (const auto& e : edges(target)) used.insert({e[0], e[1]});
        for (const auto& [first, last] : c.used) {
            for (int32_t i = first; i <= last; i++) expected.insert(i);
        }
        EXPECT_EQ(used, expected);
        detach(held);
    }
}

} // namespace
