// World geometry, bounds and contact bookkeeping over console-RAM bodies: vertices and face
// planes turned into the world, the sweep box of a sphere and of a mesh with a child, an
// unchanged body keeping its box, the stale marking through body descendants, strong-contact
// reports with the impulse consumed once, and the detach and attach hooks. The pair-state clear,
// contact freeing, root and tree-order lookups are recording fakes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
// Log that every recording fake appends to. SetUp clears it, and tests compare it whole, so both
// the order and the number of calls are checked.
std::vector<std::string> calls;
// Keeps only the low 16 bits of an address so the logs stay short. kBody (0x80410000) prints as 0,
// kChild as 4096, kPlain as 8192 and kContacts as 32768.
std::string low(uint64_t v) { return std::to_string(static_cast<uint32_t>(v) & 0xFFFF); }
// Answers handed back by the root and tree-order fakes. They sit at namespace scope because the
// fakes are plain functions, and SetUp does not reset them, so a test that reaches those fakes
// sets them first.
uint32_t root_answer = 0, next_answer = 0;
}

// Logs the body in r5 and the value in r6. A top-level body whose geometry is rebuilt is expected
// to pass 3 here.
extern "C" void func_80026D78(uint8_t*, mivora_context* ctx) {
    calls.push_back("pair state " + low(ctx->r5) + " " + std::to_string(ctx->r6));
}
// Logs the chain head in r5, including a zero head, which the detach test expects to see freed as
// "free 0".
extern "C" void func_80052E3C(uint8_t*, mivora_context* ctx) { calls.push_back("free " + low(ctx->r5)); }
// Returns root_answer as the root that was found. The detach test points it at kChild, whose
// refresh state is then expected to be zeroed.
extern "C" void func_800508B4(uint8_t*, mivora_context* ctx) { ctx->r2 = static_cast<int32_t>(root_answer); }
// Logs the body and its index, then returns next_answer. The attach test uses that answer as the
// first entry past the subtree, where resetting previous positions stops.
extern "C" void func_8008CA1C(uint8_t*, mivora_context* ctx) {
    calls.push_back("next " + low(ctx->r5) + " " + std::to_string(ctx->r6));
    ctx->r2 = static_cast<int32_t>(next_answer);
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;
namespace B = PhysicsBody;
using V = std::array<float, 3>;

// Each record gets its own 0x1000 page of console RAM, so the fields written for one object cannot
// land in another's.
constexpr uint32_t kWorld = 0x80400000, kBody = 0x80410000, kChild = 0x80411000, kPlain = 0x80412000,
                   kChildren = 0x80413000, kLocal = 0x80414000, kWorldMesh = 0x80415000, kSlot = 0x80416000,
                   kPairs = 0x80417000, kContacts = 0x80418000, kBodyArray = 0x80419000;
constexpr uint32_t kBodyClass = 0x80420000, kPlainClass = 0x80420100, kRecorders = 0x80421000;

class Geometry : public ::testing::Test {
protected:
    // Plants the shared game data first. It then builds a body class whose post-update and
    // contact-report slots record, and a plain class that has only the recording post-update and
    // no body flag.
    void SetUp() override {
        calls.clear();
        quorix_test::game_data::plant_all(ram);
        // The children's post-update answers what the test plants at kChild + 0x300.
        auto child_refresh = [](uint8_t* rdram, mivora_context* ctx) {
            calls.push_back("child refresh " + low(ctx->r4));
            ctx->r2 = static_cast<int32_t>(mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r4) + 0x300));
        };
        // Logs the contact record from r5 and the side number passed in r6.
        auto report = [](uint8_t*, mivora_context* ctx) {
            calls.push_back("report " + low(ctx->r5) + " side " + std::to_string(ctx->r6));
        };
        ClassBuilder(ram, kBodyClass)
            .flags(ObjectClass::kFlagBody)
            .slot(ObjectClass::kPostUpdate, child_refresh, kRecorders)
            .slot(ObjectClass::kContactReport, report, kRecorders + 0x10);
        ClassBuilder(ram, kPlainClass).slot(ObjectClass::kPostUpdate, child_refresh, kRecorders);
        // All three objects share one world and start as bodies with an identity world rotation.
        // Here k % 4 == 0 picks indices 0, 4 and 8, the diagonal of the row-major 3x3.
        for (const uint32_t b : {kBody, kChild, kPlain}) {
            ram.set_word(b + GameObject::kWorld, kWorld);
            ram.set_word(b + GameObject::kClass, kBodyClass);
            for (uint32_t k = 0; k < 9; k++) {
                ram.set_f32(b + GameObject::kWorldRotation + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
            }
        }
        // kPlain alone lacks the body flag. The stale-marking and refresh tests rely on that to
        // tell a plain child from a body child.
        ram.set_word(kPlain + GameObject::kClass, kPlainClass);
    }
    void vec(uint32_t at, const V& v) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(at + 4 * k, v[k]);
        }
    }
    V vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    // Runs the geometry refresh on one body and returns v0: 1 when the world geometry was rebuilt,
    // 0 when it was left as it was.
    uint32_t refresh(uint32_t body) { return Call(ram).args({body}).run(func_8007FB7C).v0u(); }

    ConsoleRam ram;
};

TEST_F(Geometry, RestingSphereGetsTheBoxOfItsRadius) {
    // Previous and current position are equal, so the sweep is a single point and the box is that
    // point plus and minus the radius: (1, 2, 3) - 0.5 = (0.5, 1.5, 2.5).
    ram.set_word(kBody + B::kSolverFlags, B::kFlagSphere);
    ram.set_f32(kBody + B::kSphereRadius, 0.5f);
    vec(kBody + GameObject::kWorldPosition, {1, 2, 3});
    vec(kBody + B::kPreviousPosition, {1, 2, 3});
    EXPECT_EQ(1u, refresh(kBody));
    EXPECT_EQ((V{0.5f, 1.5f, 2.5f}), vec(kBody + B::kBoundsLow));
    EXPECT_EQ((V{1.5f, 2.5f, 3.5f}), vec(kBody + B::kBoundsHigh));
    EXPECT_EQ(0.5f, ram.f32(kBody + B::kBoundingRadius));
    EXPECT_NE(0u, ram.word(kBody + B::kSolverFlags) & B::kFlagGeometryCurrent);
    // The body has no parent, so it counts as top-level and exactly one pair-state call follows
    // the refresh.
    EXPECT_EQ((std::vector<std::string>{"pair state " + low(kBody) + " 3"}), calls);

    // Current now, and no child changed: nothing is refreshed and the box stays.
    calls.clear();
    // The position jumps, but the current flag was never cleared, so the refresh returns 0. The
    // flag, not the position, decides whether to rebuild.
    vec(kBody + GameObject::kWorldPosition, {9, 9, 9});
    EXPECT_EQ(0u, refresh(kBody));
    EXPECT_EQ((V{0.5f, 1.5f, 2.5f}), vec(kBody + B::kBoundsLow));
    EXPECT_TRUE(calls.empty());
}

TEST_F(Geometry, MeshVerticesAndFacePlanesAreTurnedIntoTheWorldAndTheBoxSpansTheSweepAndChildren) {
    // One face (normal +x, first point vertex 1) over two vertices; turned a quarter about z and
    // moved to (10, 0, 0).
    const std::array<float, 9> quarter{0, 1, 0, -1, 0, 0, 0, 0, 1};
    // A local vertex v becomes v x rotation + position. So (1, 0, 0) maps to row 0 = (0, 1, 0) and
    // then to (10, 1, 0), while (0, 2, 1) gives 2 x (-1, 0, 0) + (0, 0, 1) + (10, 0, 0) = (8, 0,
    // 1).
    for (uint32_t k = 0; k < 9; k++) {
        ram.set_f32(kBody + GameObject::kWorldRotation + 4 * k, quarter[k]);
    }
    vec(kBody + GameObject::kWorldPosition, {10, 0, 0});
    vec(kBody + B::kPreviousPosition, {8, 0, 0});
    vec(kLocal, {1, 0, 0});
    vec(kLocal + 12, {0, 2, 1});
    vec(kLocal + 0x104, {1, 0, 0});
    ram.set_half(kLocal + 0x100 + CollisionFace::kFirstPoint, 1);
    ram.set_half(kWorldMesh + 0x100 + CollisionFace::kFirstPoint, 1);
    // The local vertex and face arrays come first, next to counts of 2 vertices and 1 face. After
    // them come the world arrays at kWorldMesh that the refresh fills. Both face records name
    // vertex 1 as their first point.
    ram.set_words(kBody + B::kLocalGeometry, {2, kLocal, 1, kLocal + 0x100, 0, 0, 2, kWorldMesh, 1, kWorldMesh + 0x100});
    ram.set_f32(kBody + B::kSphereRadius, 3.0f);
    // A body child with geometry and its own box, and a plain child that answers changed.
    ram.set_word(kBody + GameObject::kChildCount, 2);
    ram.set_word(kBody + GameObject::kChildren, kChildren);
    ram.set_words(kChildren, {kChild, kPlain});
    ram.set_word(kChild + B::kSolverFlags, B::kFlagSphere);
    // kChild sits at local (0, 3, 4), of length 5, and has radius 1. It therefore reaches 6 from
    // the parent's origin, which beats the parent's own radius 3.
    vec(kChild + GameObject::kLocalPosition, {0, 3, 4});
    ram.set_f32(kChild + B::kBoundingRadius, 1.0f);
    vec(kChild + B::kBoundsLow, {9, -1, -7});
    vec(kChild + B::kBoundsHigh, {10, 1, -6});
    ram.set_word(kPlain + 0x300, 1);
    ram.set_word(kBody + GameObject::kParent, kPlain);   // not top-level: no pair-state call

    EXPECT_EQ(1u, refresh(kBody));
    EXPECT_EQ((V{10, 1, 0}), vec(kWorldMesh));
    EXPECT_EQ((V{8, 0, 1}), vec(kWorldMesh + 12));
    EXPECT_EQ((V{0, 1, 0}), vec(kWorldMesh + 0x104));
    EXPECT_EQ(0.0f, ram.f32(kWorldMesh + 0x100));   // normal . vertex 1 = 0
    // The box is a union. The world vertices span x 8 to 10, y 0 to 1 and z 0 to 1. The child's
    // box adds -1 in y and -7 in z below, while its top z of -6 stays under the vertices' 1.
    EXPECT_EQ((V{8, -1, -7}), vec(kBody + B::kBoundsLow));
    EXPECT_EQ((V{10, 1, 1}), vec(kBody + B::kBoundsHigh));
    EXPECT_EQ(6.0f, ram.f32(kBody + B::kBoundingRadius));   // |(0, 3, 4)| + 1 beats 3
    // The post-update of both children runs, in child-array order, whatever their class.
    EXPECT_EQ((std::vector<std::string>{"child refresh " + low(kChild), "child refresh " + low(kPlain)}), calls);
}

// The body has neither the sphere nor the mesh flag, so it has nothing of its own to rebuild, and
// its answer follows its plain child's.
TEST_F(Geometry, BodyWithoutShapeRefreshesOnlyWhenAChildChanged) {
    vec(kBody + GameObject::kWorldPosition, {1, 1, 1});
    vec(kBody + B::kPreviousPosition, {0, 2, 1});
    ram.set_word(kBody + GameObject::kChildCount, 1);
    ram.set_word(kBody + GameObject::kChildren, kChildren);
    ram.set_words(kChildren, {kPlain});
    ram.set_word(kPlain + 0x300, 0);
    EXPECT_EQ(0u, refresh(kBody));
    EXPECT_EQ(0u, ram.word(kBody + B::kSolverFlags));
    ram.set_word(kPlain + 0x300, 1);
    EXPECT_EQ(1u, refresh(kBody));
    // Once refreshed, the box spans the sweep from previous (0, 2, 1) to current (1, 1, 1). The
    // componentwise minimum is (0, 1, 1) and the maximum is (1, 2, 1).
    EXPECT_EQ((V{0, 1, 1}), vec(kBody + B::kBoundsLow));
    EXPECT_EQ((V{1, 2, 1}), vec(kBody + B::kBoundsHigh));
    // The flags become exactly the current bit; nothing else is set.
    EXPECT_EQ(B::kFlagGeometryCurrent, ram.word(kBody + B::kSolverFlags));
}

// kPlain is listed first among the children and marked current, yet keeps its bit. Only objects of
// a body class lose kFlagGeometryCurrent, and the extra bit 1 survives on all of them.
TEST_F(Geometry, StaleMarkingFollowsBodyDescendantsOnly) {
    for (const uint32_t b : {kBody, kChild, kPlain}) {
        ram.set_word(b + B::kSolverFlags, B::kFlagGeometryCurrent | 1u);
    }
    ram.set_word(kBody + GameObject::kChildCount, 2);
    ram.set_word(kBody + GameObject::kChildren, kChildren);
    ram.set_words(kChildren, {kPlain, kChild});
    Call(ram).args({kBody}).run(func_80082414);
    EXPECT_EQ(1u, ram.word(kBody + B::kSolverFlags));
    EXPECT_EQ(1u, ram.word(kChild + B::kSolverFlags));
    EXPECT_EQ(B::kFlagGeometryCurrent | 1u, ram.word(kPlain + B::kSolverFlags));
}

TEST_F(Geometry, StrongContactsAreReportedAndTheImpulseIsConsumedOnce) {
    // The threshold is 2.0. Contacts with impulse 3 and 5 are reported, in chain order, and the
    // one at exactly 2 is not.
    ram.set_f32(body_data::kReportedImpulse, 2.0f);
    ram.set_word(kBody + B::kGroupSlot, kSlot);
    ram.set_word(kSlot, kPairs);
    // The first word of the pair record heads the contact chain, and its last word names the other
    // body, kChild.
    ram.set_words(kPairs, {kContacts, 0, 0, kChild});
    const float impulses[] = {3.0f, 2.0f, 5.0f};
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t c = kContacts + 0x100 * i;
        ram.set_f32(c + ContactRecord::kNormalImpulse, impulses[i]);
        // Contacts 0 and 1 have kBody as the root of side A, while contact 2 has kChild, which is
        // why the third report carries side 1.
        ram.set_word(c + ContactRecord::kSideA + ContactRecord::kRoot, i == 2 ? kChild : kBody);
        // The chain runs from 0 to 0x100 to 0x200, and a zero next ends the walk.
        ram.set_word(c + ContactRecord::kNext, i < 2 ? c + 0x100 : 0);
    }
    struct Case {
        int32_t own_index, other_index;
        bool consumed;
    };
    // With an own root index of 1 against 4, the impulses stay. With 4 against 1, the reported
    // contacts' impulses are zeroed. The unreported contact keeps its 2 either way.
    for (const Case c : {Case{1, 4, false}, Case{4, 1, true}}) {
        SCOPED_TRACE(c.own_index);
        calls.clear();
        ram.set_word(kBody + B::kRootBodyIndex, static_cast<uint32_t>(c.own_index));
        ram.set_word(kChild + B::kRootBodyIndex, static_cast<uint32_t>(c.other_index));
        Call(ram).args({kBody}).run(func_80080438);
        // The contact exactly at the threshold is not reported.
        EXPECT_EQ((std::vector<std::string>{"report " + low(kContacts) + " side 0", "report " + low(kContacts + 0x200) + " side 1"}),
                  calls);
        EXPECT_EQ(c.consumed ? 0.0f : 3.0f, ram.f32(kContacts + ContactRecord::kNormalImpulse));
        EXPECT_EQ(2.0f, ram.f32(kContacts + 0x100 + ContactRecord::kNormalImpulse));
        EXPECT_EQ(c.consumed ? 0.0f : 5.0f, ram.f32(kContacts + 0x200 + ContactRecord::kNormalImpulse));
    }
}

TEST_F(Geometry, DetachHookReleasesTheGroupsContactChains) {
    ram.set_word(kBody + B::kGroupSlot, kSlot);
    ram.set_word(kSlot, kPairs);
    // Two pair records with twins at kPairs + 0x80 and + 0x90.
    ram.set_words(kPairs, {kContacts, kPairs + 0x10, kPairs + 0x80, kChild});
    // The second record ends the pair list with a zero next and an empty chain, and its free is
    // still expected.
    ram.set_words(kPairs + 0x10, {0, 0, kPairs + 0x90, kPlain});
    ram.set_word(kPairs + 0x80, kContacts);
    // A nonzero twin head, which the hook is expected to zero along with the other heads.
    ram.set_word(kPairs + 0x90, 0x1234);
    root_answer = kChild;
    // The root returned by the root lookup gets its refresh state reset to 0.
    ram.set_word(kChild + B::kRefreshState, 3);
    Call(ram).args({kBody}).run(func_80081634);
    EXPECT_EQ((std::vector<std::string>{"free " + low(kContacts), "free 0"}), calls);
    EXPECT_EQ(0u, ram.word(kPairs));
    EXPECT_EQ(0u, ram.word(kPairs + 0x80));
    EXPECT_EQ(0u, ram.word(kPairs + 0x90));
    EXPECT_EQ(0u, ram.word(kChild + B::kRefreshState));
}

TEST_F(Geometry, AttachHookStartsTheSubtreesSweepWhereItIs) {
    // The body array is in tree order and ends in zero. kBody sits at index 1, matching its
    // kBodyIndex, with its child next, and kPlain + 0x400 is the first entry past the subtree.
    const uint32_t list[] = {kPlain, kBody, kChild, kPlain + 0x400, 0};
    ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kArray, kBodyArray);
    for (uint32_t i = 0; i < 5; i++) {
        ram.set_word(kBodyArray + 4 * i, list[i]);
        if (list[i] != 0) {
            // Entry i sits at (i, 1, 2) with a previous position of (-1, -1, -1), so an entry that
            // was reset is easy to tell apart.
            vec(list[i] + GameObject::kWorldPosition, {static_cast<float>(i), 1, 2});
            vec(list[i] + B::kPreviousPosition, {-1, -1, -1});
        }
    }
    ram.set_word(kBody + B::kBodyIndex, 1);
    next_answer = kPlain + 0x400;
    Call(ram).args({kBody}).run(func_800816A4);
    // The tree-order routine is asked once, with the body and its index, for where the subtree
    // ends.
    EXPECT_EQ((std::vector<std::string>{"next " + low(kBody) + " 1"}), calls);
    // Only entries 1 and 2, from the body up to the returned end, take their current position as
    // their previous position. The entry before and the end entry keep (-1, -1, -1).
    EXPECT_EQ((V{-1, -1, -1}), vec(kPlain + B::kPreviousPosition));
    EXPECT_EQ((V{1, 1, 2}), vec(kBody + B::kPreviousPosition));
    EXPECT_EQ((V{2, 1, 2}), vec(kChild + B::kPreviousPosition));
    EXPECT_EQ((V{-1, -1, -1}), vec(kPlain + 0x400 + B::kPreviousPosition));
}

} // namespace
