// Body services over console-RAM bodies: the state word and its change message, classification
// by size, shape and constraint chain, the per-frame service's looping sound, touch tests over
// contact chains, the constraint split, completing a clone (tree words relocated, children
// copied), the attachment list, the placement record and the carry-over's save and restore.
// The pair lookup, per-instance copy, child creation, home-pose and rest routines and the
// positional sound are recording fakes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
// The recording log shared by all fakes. SetUp clears it, and the tests compare exact sequences.
std::vector<std::string> calls;
// The contact the pair-lookup fake returns. A value of 0 means the pair has no contact chain.
uint32_t pair_contact = 0;
// The address handed out for the next child copy. SetUp starts it at 0x80480000, and each copy
// advances it by 0x400.
uint32_t next_copy = 0;
std::string low(uint32_t v) { return std::to_string(v & 0xFFFF); }
} // namespace

extern "C" void func_8002693C(uint8_t*, mivora_context* ctx) { ctx->r2 = static_cast<int32_t>(pair_contact); }
extern "C" void func_8001E198(uint8_t*, mivora_context* ctx) { calls.push_back("home " + low(static_cast<uint32_t>(ctx->r4))); }
extern "C" void obj_update_sleeping(uint8_t*, mivora_context* ctx) {
    calls.push_back("sleeping " + low(static_cast<uint32_t>(ctx->r4)));
}
// Logs the four register arguments, then three floats from the stack slots 16, 20 and 24 bytes
// above sp, where the extra arguments of the call are placed.
extern "C" void func_8009067C(uint8_t* rdram, mivora_context* ctx) {
    const auto sp = static_cast<uint32_t>(ctx->r29);
    calls.push_back("sound " + low(static_cast<uint32_t>(ctx->r4)) + " " + std::to_string(static_cast<int32_t>(ctx->r5)) + " " +
                    std::to_string(ctx->r6) + " " + low(static_cast<uint32_t>(ctx->r7)) + " " +
                    std::to_string(mivora::read_f32(rdram, sp + 16)) + " " + std::to_string(mivora::read_f32(rdram, sp + 20)) +
                    " " + std::to_string(mivora::read_f32(rdram, sp + 24)));
}
extern "C" void func_8001F36C(uint8_t*, mivora_context* ctx) {
    calls.push_back("instance copy " + low(static_cast<uint32_t>(ctx->r4)) + " " + low(static_cast<uint32_t>(ctx->r5)));
}
// Creates a child copy the way the real creation does as far as the clone sees it: the copy joins
// its parent's child array (made on first use).
extern "C" void func_80087374(uint8_t* rdram, mivora_context* ctx) {
    const auto source = static_cast<uint32_t>(ctx->r4), parent = static_cast<uint32_t>(ctx->r6);
    const uint32_t copy = next_copy;
    next_copy += 0x400;
    // The first copy under a parent gives it the fixed array 0x80470000. Later copies reuse that
    // array.
    if (mivora::read_u32(rdram, parent + quorix::game::GameObject::kChildren) == 0) {
        mivora::write_u32(rdram, parent + quorix::game::GameObject::kChildren, 0x80470000);
    }
    // Appends at index n and bumps the count. With two children, the first copy goes to 0x80470000
    // and the second to 0x80470004.
    const uint32_t n = mivora::read_u32(rdram, parent + quorix::game::GameObject::kChildCount);
    mivora::write_u32(rdram, mivora::read_u32(rdram, parent + quorix::game::GameObject::kChildren) + 4 * n, copy);
    mivora::write_u32(rdram, parent + quorix::game::GameObject::kChildCount, n + 1);
    calls.push_back("copy of " + low(source) + " under " + low(parent) + " in world " + low(static_cast<uint32_t>(ctx->r5)));
    // Returns the new copy, as the real creation hands back the child it made.
    ctx->r2 = static_cast<int32_t>(copy);
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;
namespace B = PhysicsBody;
namespace C = ContactRecord;
using V = std::array<float, 3>;

constexpr uint32_t kWorld = 0x80400000, kBody = 0x80410000, kOther = 0x80410400, kParent = 0x80410800,
                   kGrandparent = 0x80410C00, kClass = 0x80420000, kRecorders = 0x80421000, kVectors = 0x80430000,
                   kContacts = 0x80440000, kSlot = 0x80450000, kPairs = 0x80450100, kGeometry = 0x80460000;

class BodyState : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        pair_contact = 0;
        next_copy = 0x80480000;
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        // The classification size threshold is 1.0. The per-frame service uses its own threshold,
        // 2.0.
        ram.set_f32(body_data::kClassifyThreshold, 1.0f);
        ram.set_f32(body_data::kServiceClassifyThreshold, 2.0f);
        ram.set_f32(body_data::kRestorePositionTolerance, 0.25f);
        ram.set_f32(body_data::kPlacementFactor, 0.75f);
        // Logs the message id, then the record's body and previous-state words, then the body's
        // state word as it is at send time. This shows whether the state is stored before or after
        // the message.
        auto message = [](uint8_t* rdram, mivora_context* ctx) {
            const auto b = static_cast<uint32_t>(ctx->r4), record = static_cast<uint32_t>(ctx->r6);
            calls.push_back("message " + std::to_string(ctx->r5) + " {" + low(mivora::read_u32(rdram, record)) + ", " +
                            std::to_string(static_cast<int32_t>(mivora::read_u32(rdram, record + 4))) + "} state now " +
                            std::to_string(static_cast<int32_t>(mivora::read_u32(rdram, b + PhysicsBody::kState))));
        };
        auto set_position = [](uint8_t* rdram, mivora_context* ctx) {
            const auto v = static_cast<uint32_t>(ctx->r5);
            calls.push_back("position " + std::to_string(mivora::read_f32(rdram, v)) + " " +
                            std::to_string(mivora::read_f32(rdram, v + 4)) + " " + std::to_string(mivora::read_f32(rdram, v + 8)));
        };
        auto set_rotation = [](uint8_t*, mivora_context*) { calls.push_back("rotation"); };
        ClassBuilder(ram, kClass)
            .flags(ObjectClass::kFlagBody)
            .slot(ObjectClass::kMessage, message, kRecorders)
            .slot(ObjectClass::kSetPosition, set_position, kRecorders + 0x10)
            .slot(ObjectClass::kSetRotation, set_rotation, kRecorders + 0x20);
        // All four bodies share one class and one world and start with identity rotations, so the
        // rotation-dependent tests see no turn unless they plant one.
        for (const uint32_t b : {kBody, kOther, kParent, kGrandparent}) {
            ram.set_word(b + GameObject::kClass, kClass);
            ram.set_word(b + GameObject::kWorld, kWorld);
            identity(b + GameObject::kLocalRotation);
            identity(b + GameObject::kWorldRotation);
        }
    }
    void vec(uint32_t at, const V& v) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(at + 4 * k, v[k]);
        }
    }
    V vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    // Indices 0, 4 and 8 are the diagonal of a row-major 3x3 matrix.
    void identity(uint32_t at) {
        for (uint32_t k = 0; k < 9; k++) {
            ram.set_f32(at + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        }
    }
    // A contact between two owners with the touched bodies of each side.
    uint32_t contact(int i, uint32_t owner_a, uint32_t body_a, uint32_t owner_b, uint32_t body_b, uint32_t next) {
        // Records are C::kSize apart by index. Calling again with the same index overwrites that
        // record, which the later tests rely on.
        const uint32_t c = kContacts + C::kSize * static_cast<uint32_t>(i);
        ram.set_word(c + C::kSideA + C::kRoot, owner_a);
        ram.set_word(c + C::kSideA + C::kBody, body_a);
        ram.set_word(c + C::kSideB + C::kRoot, owner_b);
        ram.set_word(c + C::kSideB + C::kBody, body_b);
        ram.set_word(c + C::kNext, next);
        return c;
    }

    ConsoleRam ram;
};

TEST_F(BodyState, StateChangeIsAnnouncedWithThePreviousState) {
    // Passing the current state (2) sends nothing. Changing it to 4 sends message 29 with {body,
    // 2}, and the state already reads 4 when the message runs.
    ram.set_word(kBody + B::kState, 2);
    Call(ram).args({kBody, 2}).run(func_800836F0);
    EXPECT_TRUE(calls.empty());
    Call(ram).args({kBody, 4}).run(func_800836F0);
    EXPECT_EQ((std::vector<std::string>{"message 29 {" + low(kBody) + ", 2} state now 4"}), calls);
}

TEST_F(BodyState, ClassificationBySizeShapeAndConstraintChain) {
    const float t = ram.f32(body_data::kClassifyThreshold);
    struct Case {
        const char* name;
        float radius, mass;
        int32_t children;
        uint32_t shape_flags, mode, parent, parent_mode, grandparent_mode;
        int32_t state;
    };
    const uint32_t sphere = B::kFlagSphere;
    // Only a small, childless, top-level sphere in linear mode 0 gets state 1. Radius or mass
    // equal to t gives 4, so "small" means strictly below t. Mode 3 gives 2 only if every ancestor
    // is also mode 3; a mode-0 parent or grandparent gives 4. Modes 1 and 2 give 4.
    const Case cases[] = {
        {"small free top-level sphere", 0, 0, 0, sphere, 0, 0, 0, 0, 1},
        {"radius at the threshold", t, 0, 0, sphere, 0, 0, 0, 0, 4},
        {"mass at the threshold", 0, t, 0, sphere, 0, 0, 0, 0, 4},
        {"with children", 0, 0, 1, sphere, 0, 0, 0, 0, 4},
        {"without a shape", 0, 0, 0, 0, 0, 0, 0, 0, 4},
        {"free under a parent", 0, 0, 0, sphere, 0, kParent, 0, 0, 4},
        {"fixed, top level", 0, 0, 0, sphere, 3, 0, 0, 0, 2},
        {"fixed under a fixed chain", 0, 0, 0, sphere, 3, kParent, 3, 3, 2},
        {"fixed under a free parent", 0, 0, 0, sphere, 3, kParent, 0, 3, 4},
        {"fixed under a free grandparent", 0, 0, 0, sphere, 3, kParent, 3, 0, 4},
        {"along an axis", 0, 0, 0, sphere, 1, 0, 0, 0, 4},
        {"normal to an axis", 0, 0, 0, sphere, 2, 0, 0, 0, 4},
    };
    // The parent's own parent is fixed for all cases. This lets the chain walk reach a third level
    // whenever the body has a parent.
    ram.set_word(kParent + GameObject::kParent, kGrandparent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ram.set_word(kBody + B::kState, 0);
        ram.set_f32(kBody + B::kBoundingRadius, c.radius);
        ram.set_f32(kBody + B::kMass, c.mass);
        ram.set_word(kBody + GameObject::kChildCount, static_cast<uint32_t>(c.children));
        ram.set_word(kBody + B::kSolverFlags, c.shape_flags);
        ram.set_word(kBody + B::kLinearMode, c.mode);
        ram.set_word(kBody + GameObject::kParent, c.parent);
        ram.set_word(kParent + B::kLinearMode, c.parent_mode);
        ram.set_word(kGrandparent + B::kLinearMode, c.grandparent_mode);
        Call(ram).args({kBody}).run(func_800835FC);
        EXPECT_EQ(c.state, static_cast<int32_t>(ram.word(kBody + B::kState)));
        // The state-one flag is set exactly when the state is 1, and is clear for states 2 and 4.
        EXPECT_EQ(c.state == 1, (ram.word(kBody + B::kSolverFlags) & B::kFlagStateOne) != 0);
    }
    EXPECT_TRUE(calls.empty());   // classification sends no message
}

TEST_F(BodyState, ServiceClassifiesOnlyState0AndKeepsTheLoopingSound) {
    const float service = ram.f32(body_data::kServiceClassifyThreshold);
    ram.set_word(kBody + B::kSolverFlags, B::kFlagSphere);
    // Radius 2.0 is not below the service threshold 2.0, so classifying from state 0 gives 4.
    // State 2 is left as it is. Each service run calls the home routine and then the rest routine.
    ram.set_f32(kBody + B::kBoundingRadius, service);   // too big for the service's threshold
    for (const auto& [before, after] : {std::pair{0, 4}, std::pair{2, 2}}) {
        ram.set_word(kBody + B::kState, static_cast<uint32_t>(before));
        Call(ram).args({kBody}).run(func_80083734);
        EXPECT_EQ(after, static_cast<int32_t>(ram.word(kBody + B::kState))) << before;
    }
    EXPECT_EQ((std::vector<std::string>{"home " + low(kBody), "sleeping " + low(kBody), "home " + low(kBody),
                                        "sleeping " + low(kBody)}),
              calls);

    // A record with sound id -1 is dropped; a live one keeps its sound playing at the body.
    const uint32_t record = kVectors;
    ram.set_word(kBody + B::kSoundRecord, record);
    // The half 0xFFFF, read as signed, is -1. The service clears the record pointer and makes no
    // sound call.
    ram.set_half(record + BodySoundRecord::kId, 0xFFFF);
    calls.clear();
    Call(ram).args({kBody}).run(func_80083734);
    EXPECT_EQ(0u, ram.word(kBody + B::kSoundRecord));
    EXPECT_EQ(2u, calls.size());
    ram.set_word(kBody + B::kSoundRecord, record);
    // Id 0xFFFE is -2. The sound call comes third, after home and rest. It takes the world, the
    // id, 1, the body, and then the record's first, second and third floats in that order,
    // whatever order they were stored in.
    ram.set_half(record + BodySoundRecord::kId, 0xFFFE);
    ram.set_f32(record + BodySoundRecord::kSecond, 2.0f);
    ram.set_f32(record + BodySoundRecord::kFirst, 1.0f);
    ram.set_f32(record + BodySoundRecord::kThird, 3.0f);
    calls.clear();
    Call(ram).args({kBody}).run(func_80083734);
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("sound " + low(kWorld) + " -2 1 " + low(kBody) + " 1.000000 2.000000 3.000000", calls[2]);
}

TEST_F(BodyState, TouchTestsFollowTheContactChainForHierarchies) {
    // kBody under kParent; kOther top level. The pair of the two roots has a chain of two contacts.
    struct Case {
        const char* name;
        uint32_t a_parent, first_touch, second_touch;
        bool chain;
        uint32_t touching;
    };
    // For a top-level body, any contact in the chain counts, even with touched words of 0. For a
    // child, one of the contacts must name the body itself as touched on its root's side. Its
    // parent alone, or no chain, gives 0.
    const Case cases[] = {
        {"top-level pair with a contact", 0, 0, 0, true, 1},
        {"top-level pair without", 0, 0, 0, false, 0},
        {"child touched in the second contact", kParent, kParent, kBody, true, 1},
        {"only its parent touched", kParent, kParent, kParent, true, 0},
        {"no contact", kParent, kBody, kBody, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ram.set_word(kBody + GameObject::kParent, c.a_parent);
        const uint32_t root = c.a_parent != 0 ? c.a_parent : kBody;
        // Contact 1 with the root on side B, contact 0 with it on side A.
        const uint32_t second = contact(1, kOther, kOther, root, c.second_touch, 0);
        const uint32_t first = contact(0, root, c.first_touch, kOther, kParent, second);
        pair_contact = c.chain ? first : 0;
        EXPECT_EQ(c.touching, Call(ram).args({kBody, kOther}).run(func_800830D0).v0u());
    }
    // The side's touched body must lie in B's subtree too.
    ram.set_word(kBody + GameObject::kParent, kParent);
    // Side A touches kBody, but side B's touched body is kParent, which is outside kOther's
    // subtree, so the result is 0.
    pair_contact = contact(0, kParent, kBody, kOther, kParent, 0);
    EXPECT_EQ(0u, Call(ram).args({kBody, kOther}).run(func_800830D0).v0u());
}

// The first pair has no contact and is skipped. The second pair's contact yields the body on the
// far side, whether kBody sits on side B or side A. If no pair has a contact, or the body has no
// group slot, the result is 0.
TEST_F(BodyState, FirstPartnerIsAcrossTheGroupsFirstContact) {
    ram.set_word(kBody + B::kGroupSlot, kSlot);
    ram.set_word(kSlot + BodyGroupSlot::kPairs, kPairs);
    ram.set_word(kPairs + PairRecord::kContact, 0);
    ram.set_word(kPairs + PairRecord::kNext, kPairs + 0x10);
    ram.set_word(kPairs + 0x10 + PairRecord::kNext, 0);
    ram.set_word(kPairs + 0x10 + PairRecord::kContact, contact(0, kOther, kOther, kBody, kBody, 0));
    EXPECT_EQ(kOther, Call(ram).args({kBody}).run(func_800831C8).v0u());
    contact(0, kBody, kBody, kOther, kOther, 0);
    EXPECT_EQ(kOther, Call(ram).args({kBody}).run(func_800831C8).v0u());
    ram.set_word(kPairs + 0x10 + PairRecord::kContact, 0);
    EXPECT_EQ(0u, Call(ram).args({kBody}).run(func_800831C8).v0u());
    ram.set_word(kBody + B::kGroupSlot, 0);
    EXPECT_EQ(0u, Call(ram).args({kBody}).run(func_800831C8).v0u());
}

TEST_F(BodyState, ConstraintSplitByMode) {
    const uint32_t constraint = kVectors, in = kVectors + 0x20, allowed = kVectors + 0x30, removed = kVectors + 0x40;
    vec(constraint + B::kConstraintAxis, {0, 0, 1});
    struct Case {
        uint32_t mode;
        V allowed, removed;
    };
    // With axis (0, 0, 1) and input (1, 2, 3): mode 1 keeps the part along the axis (0, 0, 3),
    // mode 2 keeps the normal part (1, 2, 0), mode 0 keeps all and mode 3 keeps none. The removed
    // part is always the input minus the allowed part.
    const Case cases[] = {
        {0, {1, 2, 3}, {0, 0, 0}},
        {1, {0, 0, 3}, {1, 2, 0}},
        {2, {1, 2, 0}, {0, 0, 3}},
        {3, {0, 0, 0}, {1, 2, 3}},
        {7, {9, 9, 9}, {-8, -7, -6}},   // unknown modes leave the allowed part unwritten
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ram.set_word(constraint + B::kConstraintMode, c.mode);
        vec(in, {1, 2, 3});
        vec(allowed, {9, 9, 9});
        // The removed-part pointer is the fifth argument, passed on the stack 16 bytes above sp.
        Call(ram).args({0, constraint, in, allowed}).stack_word(16, removed).run(func_800834F4);
        EXPECT_EQ(c.allowed, vec(allowed));
        EXPECT_EQ(c.removed, vec(removed));
    }
    // Mode 0 in place gives a zero removed part; no removed vector is asked for when it is 0.
    ram.set_word(constraint + B::kConstraintMode, 0);
    Call(ram).args({0, constraint, in, in}).stack_word(16, removed).run(func_800834F4);
    EXPECT_EQ((V{1, 2, 3}), vec(in));
    EXPECT_EQ((V{0, 0, 0}), vec(removed));
    ram.set_word(constraint + B::kConstraintMode, 1);
    vec(removed, {5, 5, 5});
    // A null removed pointer in mode 1 leaves the old (5, 5, 5) untouched.
    Call(ram).args({0, constraint, in, allowed}).stack_word(16, 0).run(func_800834F4);
    EXPECT_EQ((V{5, 5, 5}), vec(removed));
}

TEST_F(BodyState, BodyConstraintAxisIsTurnedByTheParentsRotation) {
    // The parent's rotation takes x to y: the body's axis x becomes y before the split.
    const std::array<float, 9> quarter{0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (uint32_t k = 0; k < 9; k++) {
        ram.set_f32(kParent + GameObject::kWorldRotation + 4 * k, quarter[k]);
    }
    const uint32_t constraint = kBody + B::kLinearAxis, in = kVectors, allowed = kVectors + 0x10, removed = kVectors + 0x20;
    vec(constraint, {1, 0, 0});
    ram.set_word(kBody + B::kLinearMode, 1);
    vec(in, {1, 2, 3});
    // Without a parent, axis (1, 0, 0) keeps (1, 0, 0) of (1, 2, 3). With the parent, the axis
    // becomes (0, 1, 0) and keeps (0, 2, 0).
    for (const auto& [parent, expected] : {std::pair{0u, V{1, 0, 0}}, std::pair{kParent, V{0, 2, 0}}}) {
        ram.set_word(kBody + GameObject::kParent, parent);
        Call(ram).args({kBody, constraint, in, allowed}).stack_word(16, removed).run(func_800833BC);
        EXPECT_EQ(expected, vec(allowed)) << parent;
    }
    // Checked after the parented run: (1, 2, 3) minus (0, 2, 0).
    EXPECT_EQ((V{1, 0, 3}), vec(removed));
}

TEST_F(BodyState, CloneGetsItsOwnGeometryTreeAndChildren) {
    const uint32_t clone = kOther, source = kBody;
    // Source geometry: 2 vertices, 1 face, a tree of 3 nodes (root with a back child and no
    // front child, two leaves).
    const uint32_t vertices = kGeometry, faces = kGeometry + 0x40, nodes = kGeometry + 0x100;
    for (const uint32_t b : {source, clone}) {
        ram.set_word(b + B::kVertexCount, 2);
        ram.set_word(b + B::kVertices, vertices);
        ram.set_word(b + B::kVertexCount + 8, 1);
        ram.set_word(b + B::kFaces, faces);
        ram.set_word(b + B::kNodeCount, 3);
        ram.set_word(b + B::kGeometryNodes, nodes);
        ram.set_word(b + B::kRowLink, 1);
        ram.set_word(b + B::kAttachments, 1);
        ram.set_word(b + B::kRefreshState, 1);
        ram.set_word(b + B::kMotionTarget, 1);
    }
    // Three 12-byte nodes, each holding a face pointer followed by two node links, with 0 for
    // none. The clone's tree must hold the same offsets rebased onto its own face and node copies,
    // with zeros left as zero.
    ram.set_words(nodes, {faces + 0x10, nodes + 12, 0, faces, 0, 0, faces + 0x08, nodes + 24, nodes + 12});
    ram.set_word(clone + B::kRootBodyIndex, 7);
    ram.set_word(clone + B::kBodyIndex, 8);
    ram.set_word(clone + B::kGroupSlot, kSlot);
    // Two children on the source.
    ram.set_word(source + GameObject::kChildCount, 2);
    ram.set_word(source + GameObject::kChildren, kGeometry + 0x200);
    ram.set_words(kGeometry + 0x200, {kParent, kGrandparent});
    ram.set_word(clone + GameObject::kChildCount, 2);
    ram.set_word(clone + GameObject::kChildren, kGeometry + 0x200);   // copied bytes still name the source's

    Call(ram).args({clone, source}).run(func_80083224);

    EXPECT_EQ(7u, ram.word(clone + B::kRootBodyIndex));
    EXPECT_EQ(8u, ram.word(clone + B::kBodyIndex));
    EXPECT_EQ(kSlot, ram.word(clone + B::kGroupSlot));
    // The row link, attachment list, refresh state and motion target planted as 1 must all come
    // back zeroed on the clone.
    for (const uint32_t field : {B::kRowLink, B::kAttachments, B::kRefreshState, B::kMotionTarget}) {
        EXPECT_EQ(0u, ram.word(clone + field)) << field;
    }
    EXPECT_EQ(B::kFlagCloned, ram.word(clone + B::kSolverFlags) & B::kFlagCloned);
    const uint32_t new_faces = ram.word(clone + B::kFaces), new_nodes = ram.word(clone + B::kGeometryNodes);
    EXPECT_NE(faces, new_faces);
    EXPECT_NE(vertices, ram.word(clone + B::kVertices));
    ASSERT_NE(nodes, new_nodes);
    EXPECT_EQ((std::vector<uint32_t>{new_faces + 0x10, new_nodes + 12, 0, new_faces, 0, 0, new_faces + 0x08, new_nodes + 24,
                                     new_nodes + 12}),
              (std::vector<uint32_t>{ram.word(new_nodes), ram.word(new_nodes + 4), ram.word(new_nodes + 8),
                                     ram.word(new_nodes + 12), ram.word(new_nodes + 16), ram.word(new_nodes + 20),
                                     ram.word(new_nodes + 24), ram.word(new_nodes + 28), ram.word(new_nodes + 32)}));
    // The source's tree is untouched.
    EXPECT_EQ(nodes + 12, ram.word(nodes + 4));
    EXPECT_EQ((std::vector<std::string>{"instance copy " + low(clone) + " " + low(source),
                                        "copy of " + low(kParent) + " under " + low(clone) + " in world " + low(kWorld),
                                        "copy of " + low(kGrandparent) + " under " + low(clone) + " in world " + low(kWorld)}),
              calls);
    // The count is 2, not 4, and the array is the fake's fresh 0x80470000. Both show the copied
    // count and array pointer were cleared before the children were recreated.
    EXPECT_EQ(2u, ram.word(clone + GameObject::kChildCount));
    EXPECT_EQ(0x80470000u, ram.word(clone + GameObject::kChildren));
    EXPECT_EQ(0x80480000u, ram.word(0x80470000));
    EXPECT_EQ(0x80480400u, ram.word(0x80470004));
}

TEST_F(BodyState, AttachmentListPushAndRemoveClearTheSettledBit) {
    const uint32_t r1 = kVectors, r2 = kVectors + 0x20, stranger = kVectors + 0x40;
    // Sets the settled bit plus low bit 1. After any push or remove the flags read exactly 1, so
    // only the settled bit is cleared.
    auto settle = [&] { ram.set_word(kBody + B::kSolverFlags, B::kFlagSettled | 1u); };
    settle();
    // Pushes go on at the head: after r1 and then r2, the list is r2 then r1, and r1's next link
    // is 0.
    Call(ram).args({kBody, r1}).run(func_80083A10);
    EXPECT_EQ(1u, ram.word(kBody + B::kSolverFlags));
    Call(ram).args({kBody, r2}).run(func_80083A10);
    EXPECT_EQ(r2, ram.word(kBody + B::kAttachments));
    EXPECT_EQ(r1, ram.word(r2 + AttachmentRecord::kNext));
    EXPECT_EQ(0u, ram.word(r1 + AttachmentRecord::kNext));
    // A record not in the list changes nothing but the settled bit.
    settle();
    ram.set_word(stranger + AttachmentRecord::kNext, 0x1234);
    Call(ram).args({kBody, stranger}).run(func_80083A34);
    EXPECT_EQ(r2, ram.word(kBody + B::kAttachments));
    EXPECT_EQ(0x1234u, ram.word(stranger + AttachmentRecord::kNext));
    EXPECT_EQ(1u, ram.word(kBody + B::kSolverFlags));
    // The tail, then the head.
    ram.set_word(r1 + AttachmentRecord::kNext, 0);
    Call(ram).args({kBody, r1}).run(func_80083A34);
    EXPECT_EQ(0u, ram.word(r2 + AttachmentRecord::kNext));
    Call(ram).args({kBody, r2}).run(func_80083A34);
    EXPECT_EQ(0u, ram.word(kBody + B::kAttachments));
}

TEST_F(BodyState, PlacementRecordTakesPositionHeadingAndTemplate) {
    // A quarter turn about z: row 0 is (0, 1, 0); the heading is the angle of (-0, -1).
    const std::array<float, 9> quarter{0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (uint32_t k = 0; k < 9; k++) {
        ram.set_f32(kBody + GameObject::kWorldRotation + 4 * k, quarter[k]);
    }
    vec(kBody + GameObject::kWorldPosition, {4, 5, 6});
    // Fills the template with distinct words, so a field that is copied out of order or skipped
    // shows up.
    for (uint32_t k = 0; k < PlacementRecord::kTemplateBytes; k += 4) {
        ram.set_word(body_data::kPlacementTemplate + k, 0xA0 + k);
    }
    const uint32_t out = kVectors;
    // Pre-filling with all-ones words makes any field the routine fails to write show up.
    for (uint32_t k = 0; k < PlacementRecord::kSize; k += 4) {
        ram.set_word(out + k, 0xFFFFFFFF);
    }
    Call(ram).args({kBody, 0, out}).run(func_8008302C);
    EXPECT_EQ(0u, ram.word(out + PlacementRecord::kFirst));
    EXPECT_EQ((V{4, 5, 6}), vec(out + PlacementRecord::kPosition));
    // Row 0 of the rotation is (0, 1, 0). The heading is atan2(-1, -0.0), about -1.5708.
    EXPECT_NEAR(std::atan2(-1.0, -0.0), ram.f32(out + PlacementRecord::kHeading), 1e-4);
    EXPECT_EQ(0u, ram.word(out + PlacementRecord::kSecond));
    // The factor is compared as a raw word, so it must be copied bit for bit from body data.
    EXPECT_EQ(ram.word(body_data::kPlacementFactor), ram.word(out + PlacementRecord::kFactor));
    EXPECT_EQ(3u, ram.word(out + PlacementRecord::kKind));
    for (uint32_t k = 0; k < PlacementRecord::kTemplateBytes; k += 4) {
        EXPECT_EQ(0xA0 + k, ram.word(out + PlacementRecord::kTemplateFields + k));
    }
}

TEST_F(BodyState, SaveKeepsThePoseOfCarriedBodiesOnly) {
    const uint32_t player = kGrandparent, size = kVectors;
    struct Case {
        const char* name;
        int32_t selector, key;
        uint32_t carried;
        bool saved;
    };
    const Case cases[] = {
        {"carried", 0, 3, 0, true},
        {"selector 1", 1, 3, 0, false},
        {"negative key", 0, -1, 0, false},
        {"held by the player", 0, 3, kBody, false},
    };
    ram.set_word(menu_words::kPlayerObject, player);
    vec(kBody + GameObject::kLocalPosition, {1, 2, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ram.set_word(kBody + B::kCarrySelector, static_cast<uint32_t>(c.selector));
        ram.set_word(kBody + GameObject::kInstance, static_cast<uint32_t>(c.key));
        ram.set_word(player + 0x3A8, c.carried);
        ram.set_word(size, 0);
        const uint32_t state = Call(ram).args({kBody, size}).run(func_8008388C).v0u();
        EXPECT_EQ(c.saved, state != 0);
        EXPECT_EQ(c.saved ? 24u : 0u, ram.word(size));
        if (c.saved) {
            EXPECT_EQ((V{1, 2, 3}), vec(state + BodyPoseState::kPosition));
            // The body's identity rotation gives a zero rotation vector.
            EXPECT_EQ((V{0, 0, 0}), vec(state + BodyPoseState::kRotationVector));
        }
    }
}

TEST_F(BodyState, RestoreSetsOnlyWhatDiffers) {
    const float tolerance = ram.f32(body_data::kRestorePositionTolerance);
    const uint32_t state = kVectors;
    vec(kBody + GameObject::kLocalPosition, {1, 2, 3});
    struct Case {
        const char* name;
        V position, rotation;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"equal within the tolerance", {1 + tolerance / 2, 2, 3}, {0, 0, 0}, {}},
        {"off by the tolerance", {1, 2, 3 + tolerance}, {0, 0, 0}, {"position 1.000000 2.000000 " + std::to_string(3 + tolerance)}},
        {"turned", {1, 2, 3}, {0, 0, 1}, {"rotation"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        vec(state + BodyPoseState::kPosition, c.position);
        vec(state + BodyPoseState::kRotationVector, c.rotation);
        Call(ram).args({kBody, state}).run(func_8008392C);
        EXPECT_EQ(c.expected, calls);
    }
}

} // namespace
