// Body-pair contact tests on bodies planted in console RAM, contacts made by the real creator
// over a contact pool: sphere against sphere, a swept reference point against a sphere (test 9),
// motion through a face of a box mesh written by the toolkit (test 8), the support of a body
// and the closest point of a segment. Expected values are worked from the planted constants.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "quorix_game/memory.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

// The contacts' motion terms play no part here.
extern "C" void func_8008208C(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t i = 0; i < 12; i += 4) {
        mivora::write_f32(rdram, static_cast<uint32_t>(ctx->r6) + i, 0.0f);
        mivora::write_f32(rdram, static_cast<uint32_t>(ctx->r7) + i, 0.0f);
    }
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;

constexpr uint32_t kWorld = 0x80400000, kPoolBlock = 0x80410000, kClass = 0x80420000;
constexpr uint32_t kT = 0x80430000, kS = 0x80431000, kHead = 0x80440000, kMesh = 0x80450000, kMeshData = 0x80480000;

struct V {
    float x, y, z;
};

class PairContacts : public ::testing::Test {
protected:
    void SetUp() override {
        ram.set_word(kWorld + GameWorld::kContactPool + NodePool::kBlock, kPoolBlock);
        Call(ram).args({kWorld + GameWorld::kContactPool, ContactRecord::kSize, 8}).run(func_8007F3C0);
        quorix_test::collision_data::plant(ram);
        quorix_test::game_data::plant_math(ram);
        ram.set_f32(contact_data::kPointScale, 1.0f);
        for (uint32_t table : {contact_data::kFirstCoefficientTable, contact_data::kSecondCoefficientTable}) {
            ram.set_f32(table, 1.0f);
        }
        for (uint32_t unit : {pair_data::kSphereNormalScale, pair_data::kLoneSphereNormalScale, pair_data::kMotionSupportScale,
                              pair_data::kSweptUnit, pair_data::kSupportScale, pair_data::kSegmentParameterLimit}) {
            ram.set_f32(unit, 1.0f);
        }
        ram.set_f32(pair_data::kSphereMinimumDistance, 1e-6f);
        ram.set_f32(pair_data::kLoneSphereMinimumDistance, 1e-6f);
        ram.set_f32(pair_data::kSweptDiscriminantFactor, 4.0f);
        ram.set_f32(pair_data::kSweptDiscriminantThreshold, 1e-6f);
        ram.set_f32(pair_data::kSegmentDegenerate, 1e-6f);
        // The offset adjustments are 0 as planted by the zeroed RAM.
        ClassBuilder(ram, kClass);
        sphere(kT, {0, 0, 0}, 1.0f);
        sphere(kS, {0, 0, 0}, 1.0f);
        ram.set_word(kHead, 0);
    }
    void put(uint32_t at, V v) {
        ram.set_f32(at, v.x);
        ram.set_f32(at + 4, v.y);
        ram.set_f32(at + 8, v.z);
    }
    V get(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void sphere(uint32_t body, V at, float r) {
        ram.set_word(body + GameObject::kClass, kClass);
        ram.set_word(body + GameObject::kWorld, kWorld);
        put(body + GameObject::kWorldPosition, at);
        put(body + PhysicsBody::kPreviousPosition, at);
        ram.set_f32(body + PhysicsBody::kSphereRadius, r);
    }
    uint32_t head() const { return ram.word(kHead); }
    float separation() const { return ram.f32(head() + ContactRecord::kSeparation); }
    int32_t kind() const { return static_cast<int32_t>(ram.word(head() + ContactRecord::kKind)); }
    V point() const { return get(head() + ContactRecord::kSideA + ContactRecord::kPoint); }
    V normal() const { return get(head() + ContactRecord::kNormal); }

    ConsoleRam ram;
};

void expect_v(V e, V a) {
    EXPECT_FLOAT_EQ(e.x, a.x);
    EXPECT_FLOAT_EQ(e.y, a.y);
    EXPECT_FLOAT_EQ(e.z, a.z);
}

TEST_F(PairContacts, SphereAgainstSphere) {
    struct Case {
        const char* name;
        V b;
        float rb;
        bool contact;
        float separation;
    };
    // A at the origin with radius 1; the normal points from B to A.
    const Case cases[] = {
        {"coincident centres give nothing", {0, 0, 0}, 1.0f, false, 0},
        {"apart gives nothing", {3.5f, 0, 0}, 2.0f, false, 0},
        {"touching gives separation 0", {3, 0, 0}, 2.0f, true, 0.0f},
        {"overlapping gives the negative overlap", {2, 0, 0}, 2.0f, true, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sphere(kS, c.b, c.rb);
        ram.set_word(kHead, 0);
        Call(ram).args({kT, kS, kHead}).run(func_80054700);
        ASSERT_EQ(c.contact, head() != 0);
        if (c.contact) {
            EXPECT_EQ(ContactRecord::kSphereSphere, kind());
            EXPECT_FLOAT_EQ(c.separation, separation());
            expect_v({-1, 0, 0}, normal());
            expect_v({1, 0, 0}, point());
        }
    }
}

// T (radius 0.5) moves from the origin to x = 2.5 towards S (radius 1 at x = 3): with m = 2.5,
// w = -3 the quadratic 6.25 t^2 - 15 t + 8 has its first root at t = 0.8, the hit point at
// x = 2, the normal (-1, 0, 0), the plane offset -3 + 1 = -2 and T's support value
// -2.5 - 0.5 = -3 at x = 3: separation -1.
TEST_F(PairContacts, SweptPointReachingASphere) {
    sphere(kT, {2.5f, 0, 0}, 0.5f);
    put(kT + PhysicsBody::kPreviousPosition, {0, 0, 0});
    sphere(kS, {3, 0, 0}, 1.0f);
    EXPECT_EQ(1, Call(ram).args({kT, kS, kHead}).run(func_80054BBC).v0());
    EXPECT_EQ(ContactRecord::kSweptSphere, kind());
    expect_v({-1, 0, 0}, normal());
    expect_v({3, 0, 0}, point());
    EXPECT_FLOAT_EQ(-1.0f, separation());
    EXPECT_NE(0u, ram.word(kT + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagMotionContact);

    struct Miss {
        const char* name;
        V previous, current;
    };
    const Miss misses[] = {
        {"passing beside the sphere", {0, 3, 0}, {5, 3, 0}},
        {"reaching it only after the step", {-5, 0, 0}, {0, 0, 0}},
        {"moving away", {1.5f, 0, 0}, {0, 0, 0}},
        {"not moving", {0, 0, 0}, {0, 0, 0}},
    };
    for (const Miss& m : misses) {
        SCOPED_TRACE(m.name);
        ram.set_word(kHead, 0);
        ram.set_word(kT + PhysicsBody::kSolverFlags, 0);
        put(kT + PhysicsBody::kPreviousPosition, m.previous);
        put(kT + GameObject::kWorldPosition, m.current);
        EXPECT_EQ(0, Call(ram).args({kT, kS, kHead}).run(func_80054BBC).v0());
        EXPECT_EQ(0u, head());
        EXPECT_EQ(0u, ram.word(kT + PhysicsBody::kSolverFlags));
    }
}

// S is a box of half size 1 at the origin; T a sphere of radius 0.25 moving down through its top.
TEST_F(PairContacts, MotionThroughAFace) {
    const float centre[3] = {0, 0, 0}, half[3] = {1, 1, 1};
    const quorix_test::BoxMesh box = quorix_test::write_box_mesh(ram, kS, kMesh, centre, half);
    sphere(kT, {0, 0, 0.5f}, 0.25f);
    put(kT + PhysicsBody::kPreviousPosition, {0, 0, 3});
    auto test8 = [&] {
        return Call(ram).args({kT, kS, 0, 0, box.node(0), kHead}).run(func_8005498C).v0();
    };
    ASSERT_EQ(1, test8());
    EXPECT_EQ(ContactRecord::kMotionFace, kind());
    expect_v({0, 0, 1}, normal());
    expect_v({0, 0, 0.25f}, point());   // T's support along the face normal
    EXPECT_FLOAT_EQ(0.25f - 1.0f, separation());
    EXPECT_EQ(5, static_cast<int32_t>(ram.word(head() + ContactRecord::kFeature0))) << "the +z face";
    EXPECT_NE(0u, ram.word(kT + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagMotionContact);

    // Starting inside, the one stretch has no entry face and there is no second: nothing is made.
    ram.set_word(kHead, 0);
    put(kT + PhysicsBody::kPreviousPosition, {0, 0, 0.5f});
    put(kT + GameObject::kWorldPosition, {0, 0, 3});
    EXPECT_EQ(0, test8());
    EXPECT_EQ(0u, head());
    put(kT + PhysicsBody::kPreviousPosition, {3, 0, 3});
    EXPECT_EQ(0, test8()) << "a path outside the box";
}

TEST_F(PairContacts, SupportQuery) {
    const float centre[3] = {1, 2, 3}, half[3] = {1, 1, 1};
    quorix_test::write_box_mesh(ram, kT, kMesh, centre, half);
    put(kT + GameObject::kWorldPosition, {1, 2, 3});
    const uint32_t direction = 0x80460000, out = 0x80460010, value = 0x80460020;
    struct Case {
        V n;
        V point;
        float value;
    };
    // Along +z the four bottom vertices tie; scanning from the last vertex, vertex 3 (x+, y+) is
    // the first strictly below the position and the ties after it do not replace it.
    const Case cases[] = {
        {{0, 0, 1}, {2, 3, 2}, 2.0f},
        {{1, 1, 1}, {0, 1, 2}, 3.0f},
        {{-1, 0, 0}, {2, 3, 4}, -2.0f},
    };
    for (const Case& c : cases) {
        put(direction, c.n);
        Call call(ram);
        call.ctx.r8 = quorix_test::sign_extend(kT);
        call.ctx.r9 = quorix_test::sign_extend(direction);
        call.a(2, f32_bits(0.5f)).a(3, out).stack_word(16, value).run(func_80054844);
        expect_v(c.point, get(out));
        EXPECT_FLOAT_EQ(c.value - 0.5f, ram.f32(value));
    }
    // A body without vertices is its sphere.
    sphere(kS, {1, 2, 3}, 0.5f);
    put(direction, {0, 0, 1});
    Call call(ram);
    call.ctx.r8 = quorix_test::sign_extend(kS);
    call.ctx.r9 = quorix_test::sign_extend(direction);
    call.a(2, f32_bits(0.0f)).a(3, out).stack_word(16, value).run(func_80054844);
    expect_v({1, 2, 2.5f}, get(out));
    EXPECT_FLOAT_EQ(2.5f, ram.f32(value));
}

TEST_F(PairContacts, ClosestPointOnASegment) {
    const uint32_t q = 0x80460000, segment = 0x80460010, t = 0x80460030, d = 0x80460034;
    struct Case {
        const char* name;
        V a, b, q;
        float t, distance;
    };
    const Case cases[] = {
        {"interior", {0, 0, 0}, {4, 0, 0}, {1, 3, 0}, 0.25f, 3.0f},
        {"before A", {0, 0, 0}, {4, 0, 0}, {-3, 4, 0}, 0.0f, 5.0f},
        {"past B", {0, 0, 0}, {4, 0, 0}, {7, 0, 4}, 1.0f, 5.0f},
        {"degenerate segment", {1, 1, 1}, {1, 1, 1}, {1, 1, 3}, 0.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(segment, c.a);
        put(segment + 12, c.b);
        put(q, c.q);
        Call(ram).args({q, segment, t, d}).run(func_80052E84);
        EXPECT_FLOAT_EQ(c.t, ram.f32(t));
        EXPECT_FLOAT_EQ(c.distance, ram.f32(d));
    }
}

// ---- The pair driver ----

class PairDriver : public PairContacts {
protected:
    void SetUp() override {
        PairContacts::SetUp();
        Call(ram).run(func_80061300);
        ram.set_words(kRootsList, {0, 8, kRoots});
        ram.set_words(kBodiesList, {0, 8, kBodies});
    }
    // Appends a root body with its own bodies (the root first) to the world's lists.
    void add_root(uint32_t root) {
        const uint32_t roots = ram.word(kRootsList), bodies = ram.word(kBodiesList);
        ram.set_word(kRoots + 4 * roots, root);
        ram.set_word(kBodies + 4 * bodies, root);
        ram.set_word(root + PhysicsBody::kRootBodyIndex, roots);
        ram.set_word(root + PhysicsBody::kBodyIndex, bodies);
        ram.set_word(kRootsList, roots + 1);
        ram.set_word(kBodiesList, bodies + 1);
    }
    void sphere_root(uint32_t body, V at, float r) {
        sphere(body, at, r);
        ram.set_f32(body + PhysicsBody::kBoundingRadius, r);
        ram.set_word(body + PhysicsBody::kSolverFlags, PhysicsBody::kFlagSphere);
        add_root(body);
    }
    uint32_t drive(uint32_t first, uint32_t second) {
        ram.set_words(kPair, {first, second});
        return Call(ram).args({kWorld, kPair}).run(func_80054F20).v0u();
    }
    std::vector<uint32_t> list(uint32_t head) const {
        std::vector<uint32_t> all;
        for (uint32_t c = head; c != 0; c = ram.word(c + ContactRecord::kNext)) {
            all.push_back(c);
        }
        return all;
    }
    static constexpr uint32_t kRootsList = kWorld + GameWorld::kRootBodies, kBodiesList = kWorld + GameWorld::kBodies;
    static constexpr uint32_t kRoots = 0x80470000, kBodies = 0x80470100, kPair = 0x80470200;
};

TEST_F(PairDriver, EqualRadiiMakeTheFirstRootTheSmallOne) {
    sphere_root(kT, {0, 0, 0}, 1.0f);
    sphere_root(kS, {1.5f, 0, 0}, 1.0f);
    for (const auto& [first, second, normal_x] : {std::tuple{kT, kS, -1.0f}, std::tuple{kS, kT, 1.0f}}) {
        const uint32_t heap = ram.word(HeapState::kSecondTop);
        const std::vector<uint32_t> contacts = list(drive(first, second));
        ASSERT_EQ(1u, contacts.size());
        EXPECT_EQ(ContactRecord::kSphereSphere, static_cast<int32_t>(ram.word(contacts[0] + ContactRecord::kKind)));
        EXPECT_EQ(first, ram.word(contacts[0] + ContactRecord::kSideA + ContactRecord::kBody)) << "the small root is side A";
        EXPECT_FLOAT_EQ(normal_x, ram.f32(contacts[0] + ContactRecord::kNormal));
        EXPECT_FLOAT_EQ(-0.5f, ram.f32(contacts[0] + ContactRecord::kSeparation));
        EXPECT_EQ(heap, ram.word(HeapState::kSecondTop));
    }
}

TEST_F(PairDriver, SweptTestRunsBeforeTheOverlapTest) {
    sphere_root(kT, {0.6f, 0, 0}, 1.0f);
    sphere_root(kS, {1.5f, 0, 0}, 1.0f);
    put(kT + PhysicsBody::kPreviousPosition, {-2, 0, 0});
    const std::vector<uint32_t> contacts = list(drive(kT, kS));
    ASSERT_EQ(1u, contacts.size()) << "test 9's contact and no overlap contact";
    EXPECT_EQ(ContactRecord::kSweptSphere, static_cast<int32_t>(ram.word(contacts[0] + ContactRecord::kKind)));
}

// A small sphere root resting on a box root's top face: the box's nodes it straddles are
// collected once and reused for the sphere (its two radii equal).
TEST_F(PairDriver, SphereOnABoxGetsItsFaceContact) {
    const float centre[3] = {0, 0, 0}, half[3] = {1, 1, 1};
    quorix_test::write_box_mesh(ram, kS, kMeshData, centre, half);
    sphere(kS, {0, 0, 0}, 0.5f);
    ram.set_f32(kS + PhysicsBody::kBoundingRadius, 2.0f);
    add_root(kS);
    sphere_root(kT, {0.25f, 0, 1.2f}, 0.5f);
    namespace k = sphere_mesh_data;
    for (uint32_t unit : {k::kProbeScale, k::kFacePointScale, k::kEdgeScale, k::kEdgeUpper, k::kEdgeInteriorScale}) {
        ram.set_f32(unit, 1.0f);
    }
    const uint32_t heap = ram.word(HeapState::kSecondTop);
    const std::vector<uint32_t> contacts = list(drive(kS, kT));
    ASSERT_EQ(1u, contacts.size());
    EXPECT_EQ(ContactRecord::kSphereFace, static_cast<int32_t>(ram.word(contacts[0] + ContactRecord::kKind)));
    EXPECT_EQ(kT, ram.word(contacts[0] + ContactRecord::kSideA + ContactRecord::kBody));
    EXPECT_NEAR(-0.3f, ram.f32(contacts[0] + ContactRecord::kSeparation), 1e-6);
    EXPECT_EQ(heap, ram.word(HeapState::kSecondTop));
}

// T, a small sphere root, against a box root: a previous position away from T's bounding
// sphere gives test 8 the box's whole tree; a near one gives it only the straddled nodes, and
// nothing at all when T's sphere does not cross the box's surface.
TEST_F(PairDriver, MotionTestTakesTheWholeTreeOnlyForAFarPreviousPosition) {
    const float centre[3] = {0, 0, 0}, half[3] = {1, 1, 1};
    quorix_test::write_box_mesh(ram, kS, kMeshData, centre, half);
    sphere(kS, {0, 0, 0}, 0.5f);
    ram.set_f32(kS + PhysicsBody::kBoundingRadius, 2.0f);
    add_root(kS);
    sphere_root(kT, {0, 0, 0.5f}, 0.5f);
    put(kT + PhysicsBody::kPreviousPosition, {0, 0, 3});
    std::vector<uint32_t> contacts = list(drive(kS, kT));
    ASSERT_EQ(1u, contacts.size()) << "the motion contact ends the work on T";
    EXPECT_EQ(ContactRecord::kMotionFace, static_cast<int32_t>(ram.word(contacts[0] + ContactRecord::kKind)));

    put(kT + GameObject::kWorldPosition, {0, 0, 3});
    put(kT + PhysicsBody::kPreviousPosition, {0, 0, 3.1f});
    EXPECT_EQ(0u, drive(kS, kT)) << "near previous position, sphere clear of the box";
}

} // namespace
