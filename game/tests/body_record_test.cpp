// The body record's routines over console-RAM bodies: the initialiser (a body created under a
// parent is fixed), the constraint setter's fixedness report, the one-sided both-fixed test,
// mass and compound inertia, and the motion of a material point through a parent chain. The
// common object initialiser and the world's membership and pair bookkeeping are recording fakes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "quorix_game/object.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"

namespace {
// Holds each call a fake receives, in order. It is a namespace-level global, so SetUp and each
// case loop clear it to keep entries from carrying over between tests and cases.
std::vector<std::string> calls;
// The value the membership fake answers with. SetUp resets it to zero, and the constraint cases
// set it per case.
uint32_t in_world = 0;
}

// Fake for the common object initialiser. It records the low 16 bits of its second and third
// arguments, so the initialiser test can check for a single call carrying 0 and the parent.
extern "C" void func_8001DFD0(uint8_t*, mivora_context* ctx) {
    calls.push_back("object init " + std::to_string(static_cast<uint32_t>(ctx->r5) & 0xFFFF) + " " +
                    std::to_string(static_cast<uint32_t>(ctx->r6) & 0xFFFF));
}
// Fake membership query: it returns in_world through the return register, which lets the
// constraint cases switch between a body in the world and one outside it.
extern "C" void func_800830C0(uint8_t*, mivora_context* ctx) { ctx->r2 = in_world; }
// Fake fixedness report: it records the low 16 bits of its first two arguments. A case with
// reported set expects exactly one entry, "fixedness 0" followed by the body's low bits.
extern "C" void func_80026FB4(uint8_t*, mivora_context* ctx) {
    calls.push_back("fixedness " + std::to_string(static_cast<uint32_t>(ctx->r4) & 0xFFFF) + " " +
                    std::to_string(static_cast<uint32_t>(ctx->r5) & 0xFFFF));
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace B = PhysicsBody;

using V = std::array<float, 3>;
// The body records sit 0x1000 apart, so zeroing the first 0x240 bytes of one never reaches
// another.
constexpr uint32_t kWorld = 0x80400000, kBody = 0x80410000, kParent = 0x80411000, kChild = 0x80412000,
                   kPlain = 0x80413000, kChildren = 0x80414000, kBodyClass = 0x80420000, kPlainClass = 0x80420100,
                   kVectors = 0x80430000;

// Every test works on one ConsoleRam. The helpers write or read three floats (vec) and nine floats
// (rotation), or set the two mode words (modes), at a given address.
class BodyRecord : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        in_world = 0;
        quorix_test::game_data::plant_matrix(ram);
        // Only the body class carries kFlagBody. The plain class's zero flags are what make the
        // compound-mass routine skip kPlain.
        ram.set_word(kBodyClass + ObjectClass::kFlags, ObjectClass::kFlagBody);
        ram.set_word(kPlainClass + ObjectClass::kFlags, 0);
    }
    void vec(uint32_t at, const V& v) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(at + 4 * k, v[k]);
        }
    }
    // Reads the three floats back, so a whole vector compares in one EXPECT_EQ.
    V vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void rotation(uint32_t at, const std::array<float, 9>& m) {
        for (uint32_t k = 0; k < 9; k++) {
            ram.set_f32(at + 4 * k, m[k]);
        }
    }
    void modes(uint32_t body, uint32_t linear, uint32_t angular) {
        ram.set_word(body + B::kLinearMode, linear);
        ram.set_word(body + B::kAngularMode, angular);
    }

    ConsoleRam ram;
};

// Row-major identity; the initialiser must leave all three rotation matrices equal to it.
constexpr std::array<float, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
// A quarter turn about z: the x axis goes to y (row vectors, v x M).
constexpr std::array<float, 9> kQuarterZ{0, 1, 0, -1, 0, 0, 0, 0, 1};

TEST_F(BodyRecord, InitialisedBodyRestsWithoutGeometryAndIsFixedOnlyUnderAParent) {
    constexpr float kFluid = 0.625f;
    ram.set_f32(body_data::kInitialFluidFactor, kFluid);
    for (const uint32_t parent : {0u, kParent}) {
        SCOPED_TRACE(parent);
        calls.clear();
        // Clears the record on each pass, so the second pass never sees words left by the first.
        for (uint32_t k = 0; k < 0x240; k += 4) {
            ram.set_word(kBody + k, 0);
        }
        // Stale geometry and a sound record the initialiser must drop.
        for (uint32_t k = 0; k < 48; k += 4) {
            ram.set_word(kBody + B::kLocalGeometry + k, 0xA5A5A5A5);
        }
        ram.set_word(kBody + B::kSoundRecord, 0x80500000);
        // A pre-set flag bit that the initialiser must keep, since the check below expects
        // kFlagBodyResting ORed into it.
        ram.set_word(kBody + B::kSolverFlags, 0x2);
        Call(ram).args({kBody, kWorld, parent}).run(func_8007F580);

        EXPECT_EQ(0x2u | B::kFlagBodyResting, ram.word(kBody + B::kSolverFlags));
        for (uint32_t k = 0; k < 48; k += 4) {
            EXPECT_EQ(0u, ram.word(kBody + B::kLocalGeometry + k)) << k;
        }
        // With parent zero both modes come out kModeFree; with kParent both come out kModeLocked.
        const uint32_t mode = parent != 0 ? B::kModeLocked : B::kModeFree;
        EXPECT_EQ(mode, ram.word(kBody + B::kLinearMode));
        EXPECT_EQ(mode, ram.word(kBody + B::kAngularMode));
        for (const uint32_t at : {GameObject::kLocalRotation, GameObject::kWorldRotation, GameObject::kHomeRotation}) {
            for (uint32_t k = 0; k < 9; k++) {
                EXPECT_EQ(kIdentity[k], ram.f32(kBody + at + 4 * k)) << at << " " << k;
            }
        }
        // Both indices read back as all-ones words, which is -1 once reinterpreted as signed.
        EXPECT_EQ(-1, static_cast<int32_t>(ram.word(kBody + B::kRootBodyIndex)));
        EXPECT_EQ(-1, static_cast<int32_t>(ram.word(kBody + B::kBodyIndex)));
        EXPECT_EQ(32u, ram.word(kBody + GameObject::kChildCapacity));
        EXPECT_EQ(0u, ram.word(kBody + B::kSoundRecord));
        EXPECT_EQ(kFluid, ram.f32(kBody + B::kFluidFactor));
        // The object initialiser runs exactly once, with 0 as its second argument and the parent
        // as its third.
        EXPECT_EQ((std::vector<std::string>{"object init 0 " + std::to_string(parent & 0xFFFF)}), calls);
    }
}

TEST_F(BodyRecord, ConstraintSetterReportsAFixednessChangeOfATopLevelBodyInTheWorld) {
    struct Case {
        const char* name;
        uint32_t parent, in_world, old_linear, old_angular, new_linear, new_angular;
        bool reported;
    };
    // By these cases, a report happens only for a top-level body in the world whose modes enter or
    // leave the both-3 state. For example, 3,3 to 3,0 and 0,3 to 3,3 report, while 0,0 to 1,2 and
    // repeats of the same modes do not.
    const Case cases[] = {
        {"same fixed modes again", 0, 1, 3, 3, 3, 3, false},
        {"same free modes again", 0, 1, 1, 2, 1, 2, false},
        {"fixed body frees one mode", 0, 1, 3, 3, 3, 0, true},
        {"free body becomes fixed", 0, 1, 0, 3, 3, 3, true},
        {"change outside the world", 0, 0, 3, 3, 0, 0, false},
        {"change under a parent", kParent, 1, 3, 3, 0, 0, false},
        {"free to other free modes", 0, 1, 0, 0, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        in_world = c.in_world;
        ram.set_word(kBody + GameObject::kWorld, kWorld);
        ram.set_word(kBody + GameObject::kParent, c.parent);
        modes(kBody, c.old_linear, c.old_angular);
        // The arguments are the body, the new linear mode, the linear axis pointer and the new
        // angular mode. The angular axis pointer is the fifth argument, at stack offset 16. Both
        // pointers are null here, so neither axis is copied.
        Call(ram).args({kBody, c.new_linear, 0, c.new_angular}).stack_word(16, 0).run(func_80081FB8);
        // The new modes are stored whether or not a report is made.
        EXPECT_EQ(c.new_linear, ram.word(kBody + B::kLinearMode));
        EXPECT_EQ(c.new_angular, ram.word(kBody + B::kAngularMode));
        const std::vector<std::string> expected =
            c.reported ? std::vector<std::string>{"fixedness 0 " + std::to_string(kBody & 0xFFFF)} : std::vector<std::string>{};
        EXPECT_EQ(expected, calls);
    }
}

TEST_F(BodyRecord, ConstraintSetterCopiesOnlyTheAxesItIsGiven) {
    ram.set_word(kBody + GameObject::kParent, kParent);
    vec(kBody + B::kLinearAxis, {7, 7, 7});
    vec(kBody + B::kAngularAxis, {8, 8, 8});
    vec(kVectors, {0, 0, 1});
    // The linear axis pointer is null and the angular one is set, so only the angular axis is
    // overwritten with (0, 0, 1).
    Call(ram).args({kBody, 1, 0, 2}).stack_word(16, kVectors).run(func_80081FB8);
    EXPECT_EQ((V{7, 7, 7}), vec(kBody + B::kLinearAxis));
    EXPECT_EQ((V{0, 0, 1}), vec(kBody + B::kAngularAxis));
    // The roles are swapped here: the linear axis takes (0, 0, 1), while the angular axis keeps
    // the value written by the first call.
    Call(ram).args({kBody, 2, kVectors, 1}).stack_word(16, 0).run(func_80081FB8);
    EXPECT_EQ((V{0, 0, 1}), vec(kBody + B::kLinearAxis));
    EXPECT_EQ((V{0, 0, 1}), vec(kBody + B::kAngularAxis));
}

TEST_F(BodyRecord, BothFixedCountsTheFlagOnlyForTheFirstBody) {
    struct Case {
        const char* name;
        uint32_t a_linear, a_angular, a_flags, b_linear, b_angular, b_flags;
        int32_t expected;
    };
    // The result is 1 only when A is fixed and B has modes 3 and 3. A counts as fixed by modes 3
    // and 3 or by its kFlagCountsFixed bit. B's own flag is ignored, so the test is not symmetric.
    const Case cases[] = {
        {"both fixed by modes", 3, 3, 0, 3, 3, 0, 1},
        {"A fixed by its flag", 0, 0, B::kFlagCountsFixed, 3, 3, 0, 1},
        {"B's flag does not count", 3, 3, 0, 0, 0, B::kFlagCountsFixed, 0},
        {"A only half fixed", 3, 0, 0, 3, 3, 0, 0},
        {"B only half fixed", 3, 3, 0, 0, 3, 0, 0},
        {"neither", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modes(kBody, c.a_linear, c.a_angular);
        ram.set_word(kBody + B::kSolverFlags, c.a_flags);
        modes(kParent, c.b_linear, c.b_angular);
        ram.set_word(kParent + B::kSolverFlags, c.b_flags);
        EXPECT_EQ(c.expected, Call(ram).args({kBody, kParent}).run(func_800800F0).v0());
    }
}

TEST_F(BodyRecord, MassSetterScalesTheMomentsByTheMassRatio) {
    struct Case {
        float stored, mass;
        V moments, expected;
    };
    // The moments are multiplied by the new mass over the stored mass. Going from 2 to 4 turns
    // (0.5, 1, 1.5) into (1, 2, 3), going from 4 to 1 quarters them, and an equal mass leaves them
    // as they were.
    const Case cases[] = {
        {2.0f, 2.0f, {0.3f, 0.7f, 1.1f}, {0.3f, 0.7f, 1.1f}},
        {2.0f, 4.0f, {0.5f, 1.0f, 1.5f}, {1.0f, 2.0f, 3.0f}},
        {4.0f, 1.0f, {4.0f, 8.0f, 2.0f}, {1.0f, 2.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        ram.set_f32(kBody + B::kMass, c.stored);
        vec(kBody + B::kInertia, c.moments);
        Call(ram).args({kBody, f32_bits(c.mass)}).run(func_80081334);
        // After the scaling, the given mass replaces the stored one.
        EXPECT_EQ(c.mass, ram.f32(kBody + B::kMass));
        EXPECT_EQ(c.expected, vec(kBody + B::kInertia));
    }
}

TEST_F(BodyRecord, CompoundMassAddsBodyChildrenShiftedByTheirPositionsAndSkipsOtherClasses) {
    ram.set_word(kBody + GameObject::kChildCount, 2);
    ram.set_word(kBody + GameObject::kChildren, kChildren);
    ram.set_words(kChildren, {kPlain, kChild});
    ram.set_word(kChild + GameObject::kClass, kBodyClass);
    vec(kChild + GameObject::kLocalPosition, {1, 2, 3});
    ram.set_f32(kChild + B::kMass, 2);
    vec(kChild + B::kInertia, {0.5f, 0.25f, 0.125f});
    ram.set_word(kPlain + GameObject::kClass, kPlainClass);
    vec(kPlain + GameObject::kLocalPosition, {5, 5, 5});
    ram.set_f32(kPlain + B::kMass, 100);
    vec(kPlain + B::kInertia, {100, 100, 100});
    // The body's own moments come from this vector, not from its inertia field.
    vec(kVectors, {1, 2, 4});

    // The arguments are the body, its own mass 3 as float bits, and the pointer to its own
    // moments. The child sits at (1, 2, 3), so its squared distances are 13 from the x axis (4 +
    // 9), 10 from the y axis (1 + 9) and 5 from the z axis (1 + 4).
    Call(ram).args({kBody, f32_bits(3.0f), kVectors}).run(func_80081370);
    // This is 3 of its own plus the child's 2; kPlain's 100 is never added.
    EXPECT_EQ(5.0f, ram.f32(kBody + B::kMass));
    // Own moments + (distance squared from the axis) x child mass + the child's moments.
    EXPECT_EQ((V{1 + 13 * 2 + 0.5f, 2 + 10 * 2 + 0.25f, 4 + 5 * 2 + 0.125f}), vec(kBody + B::kInertia));
}

// Zeroes the three records and gives each identity local and world rotations, so a test sets only
// the motion it checks.
class PointMotion : public BodyRecord {
protected:
    void SetUp() override {
        BodyRecord::SetUp();
        // Both sphere constants start at 1; the sphere test overrides the threshold in each case.
        ram.set_f32(body_data::kSphereLeverThreshold, 1.0f);
        ram.set_f32(body_data::kSphereLeverLength, 1.0f);
        for (const uint32_t body : {kParent, kChild, kBody}) {
            for (uint32_t k = 0; k < 0x240; k += 4) {
                ram.set_word(body + k, 0);
            }
            rotation(body + GameObject::kLocalRotation, kIdentity);
            rotation(body + GameObject::kWorldRotation, kIdentity);
        }
    }
    // Velocity and acceleration of the point.
    std::pair<V, V> motion(uint32_t body, const V& point, bool with_acceleration = true) {
        // The point goes at kVectors, and the velocity and acceleration outputs at +0x10 and
        // +0x20. The outputs are pre-filled with 9s, so an output the routine leaves unwritten
        // shows up.
        vec(kVectors, point);
        vec(kVectors + 0x10, {9, 9, 9});
        vec(kVectors + 0x20, {9, 9, 9});
        // The acceleration pointer is null when with_acceleration is false.
        const uint32_t sp = Call(ram).args({body, kVectors, kVectors + 0x10, with_acceleration ? kVectors + 0x20 : 0u})
                                .run(func_8008208C)
                                .sp();
        // The routine must return with the stack pointer where the call started.
        EXPECT_EQ(quorix_test::kTestStackTop, sp);
        return {vec(kVectors + 0x10), vec(kVectors + 0x20)};
    }
};

TEST_F(PointMotion, TopLevelBodyAtItsOwnPositionMovesWithItsVelocity) {
    vec(kBody + GameObject::kLocalPosition, {3, -4, 5});
    vec(kBody + GameObject::kWorldPosition, {3, -4, 5});
    vec(kBody + GameObject::kVelocity, {0.1f, 0.2f, 0.3f});
    vec(kBody + GameObject::kAngularVelocity, {1.5f, -2, 0.5f});
    vec(kBody + B::kLinearAcceleration, {0, 0, -9.5f});
    // For a point at the body's own position the lever is zero, so the angular velocity adds
    // nothing. The point moves with the body's own linear velocity and acceleration.
    const auto [v, a] = motion(kBody, {3, -4, 5});
    EXPECT_EQ((V{0.1f, 0.2f, 0.3f}), v);
    EXPECT_EQ((V{0, 0, -9.5f}), a);
    // Without an acceleration out, nothing is written there.
    EXPECT_EQ((V{9, 9, 9}), motion(kBody, {3, -4, 5}, false).second);
}

TEST_F(PointMotion, ChildPointAddsEachLinkTurnedIntoWorldAxes) {
    // Parent at (10, 0, 0) turned a quarter about z, moving along x and spinning about z; the
    // child one unit along the parent's x (world (10, 1, 0)), sliding along the parent's y.
    for (const uint32_t at : {GameObject::kLocalPosition, GameObject::kWorldPosition}) {
        // Local and world positions agree because the parent is top level.
        vec(kParent + at, {10, 0, 0});
    }
    rotation(kParent + GameObject::kLocalRotation, kQuarterZ);
    rotation(kParent + GameObject::kWorldRotation, kQuarterZ);
    vec(kParent + GameObject::kVelocity, {1, 0, 0});
    vec(kParent + GameObject::kAngularVelocity, {0, 0, 1});
    vec(kParent + B::kAngularAcceleration, {0, 0, 2});
    vec(kParent + B::kLinearAcceleration, {0, 0, 3});
    // The parent link is what makes the routine add the parent's motion, taken at the lever from
    // the parent's world position (10, 0, 0) to the point.
    ram.set_word(kChild + GameObject::kParent, kParent);
    vec(kChild + GameObject::kLocalPosition, {1, 0, 0});
    vec(kChild + GameObject::kWorldPosition, {10, 1, 0});
    rotation(kChild + GameObject::kWorldRotation, kQuarterZ);
    vec(kChild + GameObject::kVelocity, {0, 2, 0});
    vec(kChild + B::kLinearAcceleration, {1, 0, 0});

    const auto [v, a] = motion(kChild, {10, 1, 0});
    // Child: (0, 2, 0) turned -> (-2, 0, 0). Parent at lever (0, 1, 0): w x r = (-1, 0, 0)
    // cancels its (1, 0, 0).
    EXPECT_EQ((V{-2, 0, 0}), v);
    // Child: (1, 0, 0) turned -> (0, 1, 0). Parent: w x (w x r) = (0, -1, 0), alpha x r =
    // (-2, 0, 0), its own (0, 0, 3).
    EXPECT_EQ((V{-2, 0, 3}), a);
}

TEST_F(PointMotion, SphereBodyLosesTheLeverPartOfItsAccelerationOnlyBeyondTheThreshold) {
    struct Case {
        const char* name;
        bool sphere;
        float threshold;
        V expected;
    };
    // Spinning about z at 1, the point two units along x: centripetal (-2, 0, 0).
    const Case cases[] = {
        {"plain body", false, 1.0f, {-2, 0, 0}},
        {"sphere beyond the threshold", true, 1.0f, {0, 0, 0}},
        {"sphere exactly at the threshold", true, 2.0f, {-2, 0, 0}},
    };
    // With w = (0, 0, 1) and the point at (2, 0, 0), w x r = (0, 2, 0) in every case, so only the
    // acceleration depends on the sphere flag.
    vec(kBody + GameObject::kAngularVelocity, {0, 0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only kFlagSphere selects the dropping; the plain body keeps the centripetal term even
        // with threshold 1.
        ram.set_word(kBody + B::kSolverFlags, c.sphere ? B::kFlagSphere : 0u);
        // The lever here is 2 units long. A threshold of 1 drops the lever acceleration, while a
        // threshold of 2 keeps it, so the comparison is strictly beyond the threshold.
        ram.set_f32(body_data::kSphereLeverThreshold, c.threshold);
        const auto [v, a] = motion(kBody, {2, 0, 0});
        EXPECT_EQ((V{0, 2, 0}), v);
        EXPECT_EQ(c.expected, a);
    }
}

} // namespace
