// The grab beam's probes on a world fixture: the candidate list, the segment probe against
// meshed and sphere bodies (the nearest wins, a start inside, the box filter of flag bit 0, a
// segment through a sphere's centre), the hold target (heading, the aiming player's second
// rotation, the radius, the ground) and the throw arc (its points, its hit, its box). The
// segment query, the box and collision filters, the world and the math are the game's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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
#include "quorix_test/collision.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/grab_beam.h"

QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using Vec = quorix_test::beam::Vec;
namespace G = GrabBeam;
namespace B = PhysicsBody;
namespace tb = quorix_test::beam;

constexpr uint32_t kBaseClass = 0x80740000, kBodyBase = 0x80740100, kBodyClass = 0x80740200, kPartClass = 0x80740300,
                   kFunctions = 0x80741000;
constexpr uint32_t kBeam = 0x80750000, kPointList = 0x80750800, kA = 0x80750900, kB = 0x8075090C, kHit = 0x80750920,
                   kNormal = 0x80750930, kList = 0x80750940, kTarget = 0x80750980, kOffset = 0x80750990;
constexpr uint32_t kMeshes = 0x80760000, kTrees = 0x80770000;

std::set<uint32_t> filtered;  // bodies that reached the collision filter

void quiet(uint8_t*, mivora_context*) {}
void may_collide(uint8_t*, mivora_context* ctx) {
    filtered.insert(static_cast<uint32_t>(ctx->r4));
    ctx->r2 = 0;
}

Vec load(const uint8_t* rdram, uint32_t at) {
    return {mivora::read_f32(rdram, at), mivora::read_f32(rdram, at + 4), mivora::read_f32(rdram, at + 8)};
}
// Turned results go through the game's sine and cosine: equal within a few ulps.
void expect_near(const Vec& actual, const Vec& expected) {
    for (size_t k = 0; k < 3; k++) EXPECT_NEAR(actual[k], expected[k], 1e-5f) << k;
}

class BeamProbesTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        filtered.clear();
        tb::plant(ram);
        quorix_test::collision_data::plant(ram);
        ram.set_f32(pair_data::kSegmentDegenerate, 1e-6f);
        ram.set_f32(pair_data::kSegmentParameterLimit, 1.0f);
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        ClassBuilder(ram, kBodyClass)
            .parent(kBodyBase)
            .id(20)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x300)
            .slot(ObjectClass::kMessage, quiet, kFunctions)
            .slot(ObjectClass::kPairExclusion, may_collide, kFunctions + 0x10);
        ClassBuilder(ram, kPartClass).parent(kBaseClass).id(30).instance_size(0x130).slot(ObjectClass::kMessage, quiet, kFunctions + 0x20);

        owner = tb::new_body(*this, kBodyClass, {0, 0, 1}, 4.0f, {1, 1, 1});
        attach(owner);
        part = new_object(kPartClass, owner, 18);
        attach(part);
        tb::write_attachment(ram, part, owner, {0, 0, 0.5f});
        crate = tb::new_body(*this, kBodyClass, {1, 0, 1}, 2.0f, {1, 1, 1});
        tb::make_sphere(ram, crate, 0.5f);
        attach(crate);
        tb::create(ram, kBeam, owner, 0, 25.0f, 3.0f, {part}, kPointList);
    }

    // A box body: its mesh as the collision tree, its bounding box the mesh's.
    uint32_t box(const Vec& centre, const Vec& half) {
        const uint32_t b = tb::new_body(*this, kBodyClass, centre, 1.0f, {1, 1, 1});
        const float c[3] = {centre[0], centre[1], centre[2]}, h[3] = {half[0], half[1], half[2]};
        quorix_test::write_box_mesh(ram, b, kMeshes + 0x1000 * static_cast<uint32_t>(meshes++), c, h);
        set_bounds(b, {c[0] - h[0], c[1] - h[1], c[2] - h[2]}, {c[0] + h[0], c[1] + h[1], c[2] + h[2]});
        attach(b);
        return b;
    }
    uint32_t sphere(const Vec& centre, float radius) {
        const uint32_t b = tb::new_body(*this, kBodyClass, centre, 1.0f, {1, 1, 1});
        tb::make_sphere(ram, b, radius);
        set_bounds(b, {centre[0] - radius, centre[1] - radius, centre[2] - radius}, {centre[0] + radius, centre[1] + radius, centre[2] + radius});
        attach(b);
        return b;
    }
    void set_bounds(uint32_t b, const Vec& lo, const Vec& hi) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(b + B::kBoundsLow + 4 * k, lo[k]);
            ram.set_f32(b + B::kBoundsHigh + 4 * k, hi[k]);
        }
    }
    void vec(uint32_t at, const Vec& v) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 4 * k, v[k]);
    }
    uint32_t probe(uint32_t flags, const Vec& a, const Vec& b, const std::vector<uint32_t>& bodies, uint32_t hit_out = kHit,
                   uint32_t normal_out = kNormal) {
        vec(kA, a);
        vec(kB, b);
        for (uint32_t i = 0; i < bodies.size(); i++) ram.set_word(kList + 4 * i, bodies[i]);
        return Call(ram).args({flags, kA, kB, static_cast<uint32_t>(bodies.size()), kList, hit_out, normal_out}).run(func_80049130).v0u();
    }
    Vec hold_target(uint32_t offset = 0) {
        Call(ram).args({kBeam, offset, kTarget}).run(func_8004B8BC);
        return load(ram, kTarget);
    }
    void set_mode(int32_t mode, uint32_t body) { Call(ram).args({kBeam, static_cast<uint32_t>(mode), body}).run(func_80048DA4); }
    void arc() { Call(ram).args({kBeam}).run(func_800495D0); }
    std::vector<Vec> arc_points() const {
        std::vector<Vec> out;
        for (uint32_t i = 0; i < ram.word(kBeam + G::kArcPointCount); i++) out.push_back(load(ram, ram.word(kBeam + G::kArcPoints) + 12 * i));
        return out;
    }

    uint32_t owner = 0, part = 0, crate = 0;
    int meshes = 0;
};

TEST_F(BeamProbesTest, CandidatesLeaveOutTheOwnersAndTheHeldBodysHierarchiesAndFilter) {
    const uint32_t near = sphere({3, 0, 1}, 0.5f), far = sphere({30, 0, 1}, 0.5f);
    const uint32_t child = tb::new_body(*this, kBodyClass, {3, 0, 2}, 1.0f, {1, 1, 1}, near);
    set_bounds(child, {2.5f, -0.5f, 1.5f}, {3.5f, 0.5f, 2.5f});
    attach(child);
    set_mode(3, crate);
    vec(kA, {-5, -5, -5});
    vec(kB, {5, 5, 5});
    const uint32_t top = ram.word(HeapState::kSecondTop);
    Call(ram).args({kBeam, kA, kB, kTarget, kTarget + 4}).run(func_800494C0);
    const int32_t count = static_cast<int32_t>(ram.word(kTarget));
    const uint32_t list = ram.word(kTarget + 4);
    EXPECT_LT(list, top) << "on the second heap";
    std::vector<uint32_t> found;
    for (int32_t i = 0; i < count; i++) found.push_back(ram.word(list + 4 * static_cast<uint32_t>(i)));
    EXPECT_EQ(found, (std::vector<uint32_t>{near, child})) << "not the owner, its part's tree, the crate or the far body";
    (void)far;
}

TEST_F(BeamProbesTest, TheNearestBodyAlongTheSegmentWinsWhateverTheListOrder) {
    const uint32_t first = box({5, 0, 0}, {0.5f, 1, 1}), second = box({2, 0, 0}, {0.5f, 1, 1});
    for (const std::vector<uint32_t>& order : {std::vector<uint32_t>{first, second}, std::vector<uint32_t>{second, first}}) {
        EXPECT_EQ(probe(0, {0, 0, 0}, {10, 0, 0}, order), second);
        EXPECT_EQ(load(ram, kHit), (Vec{1.5f, 0, 0}));
        EXPECT_EQ(load(ram, kNormal), (Vec{-1, 0, 0}));
    }
    // No hit: 0, the outputs untouched; null outputs are not written.
    vec(kHit, {7, 7, 7});
    EXPECT_EQ(probe(0, {0, 5, 0}, {10, 5, 0}, {first, second}), 0u);
    EXPECT_EQ(load(ram, kHit), (Vec{7, 7, 7}));
    EXPECT_EQ(probe(0, {0, 0, 0}, {10, 0, 0}, {first}, 0, 0), first);
    EXPECT_EQ(load(ram, kHit), (Vec{7, 7, 7}));
}

TEST_F(BeamProbesTest, AStartInsideAMeshedBodyAndFlagBitOne) {
    // Solid between z 0 and 1 and between z 2 and 3.
    const uint32_t slabs = tb::new_body(*this, kBodyClass, {0, 0, 0}, 1.0f, {1, 1, 1});
    quorix_test::PlaneTree tree(ram, kTrees, kTrees + 0x100);
    tree.node(0, 0, 0, 1, 1, 1, 2).node(1, 0, 0, -1, 0, quorix_test::PlaneTree::kSolid, quorix_test::PlaneTree::kEmpty)
        .node(2, 0, 0, 1, 3, 3, quorix_test::PlaneTree::kEmpty)
        .node(3, 0, 0, -1, -2, quorix_test::PlaneTree::kSolid, quorix_test::PlaneTree::kEmpty);
    ram.set_word(slabs + B::kGeometryNodes, tree.root());
    attach(slabs);
    // Without flag bit 1 the inside start is the hit: the start itself, the normal back along
    // the segment.
    EXPECT_EQ(probe(0, {0, 0, 0.5f}, {0, 0, 4}, {slabs}), slabs);
    EXPECT_EQ(load(ram, kHit), (Vec{0, 0, 0.5f}));
    EXPECT_EQ(load(ram, kNormal), (Vec{0, 0, -1}));
    // With it the next entry: the second slab's face.
    EXPECT_EQ(probe(2, {0, 0, 0.5f}, {0, 0, 4}, {slabs}), slabs);
    EXPECT_EQ(load(ram, kHit), (Vec{0, 0, 2}));
    EXPECT_EQ(load(ram, kNormal), (Vec{0, 0, -1}));
    // With it and no further entry the body is passed over.
    EXPECT_EQ(probe(2, {0, 0, 0.5f}, {0, 0, 1.5f}, {slabs}), 0u);
}

TEST_F(BeamProbesTest, FlagBitZeroFiltersACopyOfTheListByTheSegmentsBox) {
    const uint32_t wall = box({2, 0, 0}, {0.5f, 1, 1});
    set_bounds(wall, {20, 20, 20}, {21, 21, 21});  // a box that says it is elsewhere
    const uint32_t top = ram.word(HeapState::kSecondTop);
    EXPECT_EQ(probe(0, {0, 0, 0}, {10, 0, 0}, {wall}), wall);
    EXPECT_EQ(probe(1, {0, 0, 0}, {10, 0, 0}, {wall}), 0u);
    EXPECT_EQ(ram.word(kList), wall) << "the caller's list is left as it was";
    EXPECT_EQ(ram.word(HeapState::kSecondTop), top);
    set_bounds(wall, {1.5f, -1, -1}, {2.5f, 1, 1});
    EXPECT_EQ(probe(1, {0, 0, 0}, {10, 0, 0}, {wall}), wall);
}

TEST_F(BeamProbesTest, SphereBodiesAreHitAtTheClosestPointOfTheSegment) {
    const uint32_t ball = sphere({5, 0.5f, 0}, 1.0f);
    EXPECT_EQ(probe(0, {0, 0, 0}, {10, 0, 0}, {ball}), ball);
    EXPECT_EQ(load(ram, kHit), (Vec{5, 0, 0}));
    EXPECT_EQ(load(ram, kNormal), (Vec{0, -1, 0}));
    EXPECT_EQ(probe(0, {0, 2, 0}, {10, 2, 0}, {ball}), 0u) << "1.5 from the centre";
    // Through the centre there is no radius to divide by: the normal faces back along the
    // segment.
    EXPECT_EQ(probe(0, {0, 0.5f, 0}, {10, 0.5f, 0}, {ball}), ball);
    EXPECT_EQ(load(ram, kHit), (Vec{5, 0.5f, 0}));
    EXPECT_EQ(load(ram, kNormal), (Vec{-1, 0, 0}));
    // A body without a tree or sphere shape is never hit.
    const uint32_t ghost = tb::new_body(*this, kBodyClass, {5, 0, 0}, 1.0f, {1, 1, 1});
    EXPECT_EQ(probe(0, {0, 0, 0}, {10, 0, 0}, {ghost}), 0u);
}

TEST_F(BeamProbesTest, HoldTargetTurnsTheOffsetToTheHeadingAtTheAnchor) {
    vec(kBeam + G::kDefaultOffset, {1.5f, 0, 0});
    // Nothing held: the offset as it is, at the anchor (the part's parent, the owner), no ground
    // probe even with a floor right there.
    box({1.5f, 0, 0}, {1, 1, 1});
    expect_near(hold_target(), {1.5f, 0, 1});
    // Turned a quarter: the offset follows the owner's heading.
    const float turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (uint32_t i = 0; i < 9; i++) ram.set_f32(owner + GameObject::kWorldRotation + 4 * i, turn[i]);
    const Vec turned = hold_target();
    EXPECT_NEAR(turned[0], 0.0f, 1e-6f);
    EXPECT_NEAR(turned[1], 1.5f, 1e-6f);
    // The aiming player heads by its second rotation: identity there.
    struct Case {
        uint32_t player_word;
        int32_t state;
        float x, y;
    };
    for (uint32_t i = 0; i < 3; i++) ram.set_f32(owner + beam_fields::kSecondRotation + 16 * i, 1.0f);
    const Case cases[] = {{0, 7, 0, 1.5f}, {1, 6, 0, 1.5f}, {1, 7, 1.5f, 0}};
    for (const Case& c : cases) {
        ram.set_word(beam_data::kPlayerWord, c.player_word != 0 ? owner : 0);
        ram.set_word(owner + beam_fields::kPlayerActionState, static_cast<uint32_t>(c.state));
        const Vec t = hold_target();
        EXPECT_NEAR(t[0], c.x, 1e-6f) << c.player_word << " " << c.state;
        EXPECT_NEAR(t[1], c.y, 1e-6f) << c.player_word << " " << c.state;
    }
    // An explicit offset replaces the default.
    vec(kOffset, {0, 0, 2});
    expect_near(hold_target(kOffset), {0, 0, 3});
}

TEST_F(BeamProbesTest, HoldTargetWithABodyLengthensTheOffsetAndStaysAboveTheGround) {
    set_mode(3, crate);
    vec(kBeam + G::kDefaultOffset, {1.5f, 0, 0});
    // 1.5 lengthened by the crate's radius 0.5.
    expect_near(hold_target(), {2, 0, 1});
    // A floor whose top is at 0.8: the target rises to 0.8 + 0.05 + 0.5.
    box({2, 0, 0.3f}, {2, 2, 0.5f});
    const Vec lifted = hold_target();
    EXPECT_NEAR(lifted[0], 2.0f, 1e-5f);
    EXPECT_NEAR(lifted[2], 0.8f + tb::kGroundClearance + 0.5f, 1e-6f);
    // A zero offset has no direction to lengthen: the anchor itself (raised above the floor).
    vec(kBeam + G::kDefaultOffset, {0, 0, 0});
    const Vec anchor = hold_target();
    for (float c : anchor) EXPECT_TRUE(std::isfinite(c));
    EXPECT_NEAR(anchor[0], 0.0f, 1e-5f);
    // Without attachment point 0 the owner stands in for its parent.
    ram.set_word(kBeam + G::kAttachments, 0);
    vec(owner + GameObject::kWorldPosition, {-4, 0, 3});
    vec(kBeam + G::kDefaultOffset, {1.5f, 0, 0});
    expect_near(hold_target(), {-2, 0, 3});
}

TEST_F(BeamProbesTest, ArcOutsideAimingIsClearedExceptAfterAThrow) {
    set_mode(3, crate);
    for (int32_t mode : {0, 1, 2, 3, 5}) {
        ram.set_word(kBeam + G::kMode, static_cast<uint32_t>(mode));
        ram.set_word(kBeam + G::kArcPointCount, 9);
        ram.set_word(kBeam + G::kArcHitBody, owner);
        arc();
        EXPECT_EQ(ram.word(kBeam + G::kArcPointCount), mode == 5 ? 9u : 0u) << mode;
        EXPECT_EQ(ram.word(kBeam + G::kArcHitBody), mode == 5 ? owner : 0u) << mode;
    }
}

TEST_F(BeamProbesTest, ArcWithoutAHitHasTwentyPointsAlongTheParabola) {
    set_mode(4, crate);
    vec(kBeam + G::kLaunchVelocity, {3, 0, 4});
    ram.set_word(kBeam + G::kArcHitBody, owner);
    arc();
    const std::vector<Vec> points = arc_points();
    ASSERT_EQ(points.size(), 20u);
    EXPECT_EQ(ram.word(kBeam + G::kArcHitBody), 0u);
    EXPECT_EQ(points[0], (Vec{1, 0, 1}));
    const float g = quorix_test::game_data::kGravity;
    float t = tb::kArcFirstTime;
    for (uint32_t k = 1; k < 20; k++) {
        EXPECT_NEAR(points[k][0], 1.0f + 3.0f * t, 1e-5f) << k;
        EXPECT_NEAR(points[k][2], 1.0f + 4.0f * t + 0.5f * t * t * g, 1e-5f) << k;
        t += tb::kArcTimeStep;
    }
}

TEST_F(BeamProbesTest, ArcEndsAtTheFirstBodyItHits) {
    const uint32_t floor = box({0, 0, -0.5f}, {50, 50, 0.5f});
    set_mode(4, crate);
    vec(kBeam + G::kLaunchVelocity, {3, 0, 2});
    arc();
    const std::vector<Vec> points = arc_points();
    ASSERT_GE(points.size(), 2u);
    ASSERT_LT(points.size(), 20u);
    EXPECT_EQ(ram.word(kBeam + G::kArcHitBody), floor);
    EXPECT_EQ(load(ram, kBeam + G::kArcHitNormal), (Vec{0, 0, 1}));
    EXPECT_NEAR(points.back()[2], 0.0f, 1e-5f) << "the hit point ends the arc";
    EXPECT_GT(points[points.size() - 2][2], 0.0f);
}

TEST_F(BeamProbesTest, ArcBoxReachesTheApexOfARisingThrowOnly) {
    // A body just above the crate, in the arc's box only when the box is raised to the apex.
    const uint32_t shelf = tb::new_body(*this, kBodyClass, {1, 0, 1.02f}, 1.0f, {1, 1, 1});
    set_bounds(shelf, {0.9f, -0.1f, 1.01f}, {1.1f, 0.1f, 1.02f});
    attach(shelf);
    set_mode(4, crate);
    struct Case {
        Vec launch;
        Vec gravity;
        bool reached;
    };
    const Case cases[] = {
        {{0, 0, 4.9f}, {0, 0, -9.8f}, true},   // rising: the box reaches 1.225 above
        {{0, 0, -1}, {0, 0, -9.8f}, false},    // straight down: the box starts at the crate
        {{0, 0, 0}, {0, 0, -9.8f}, false},
        {{0, 0, 4.9f}, {0, 0, 0}, true},       // no gravity: no apex (nothing divides by 0); the box rises with v
    };
    for (const Case& c : cases) {
        filtered.clear();
        vec(kBeam + G::kLaunchVelocity, c.launch);
        vec(world + GameWorld::kGravity, c.gravity);
        arc();
        EXPECT_EQ(filtered.count(shelf) != 0, c.reached) << c.launch[2] << " " << c.gravity[2];
        for (const Vec& p : arc_points()) {
            for (float x : p) EXPECT_TRUE(std::isfinite(x));
        }
    }
}

} // namespace
