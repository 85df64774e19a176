// A body's own motion over console-RAM bodies: integration skipped at rest while the children
// still update, the displacement and velocity update, the mean rotation's strict threshold,
// corrections applied at their thresholds, the transform hook and lookup, pushes with their
// rest tests and the clamp deciding rest on the lengths before it. The object routines the
// update hands over to (resting rule, velocity clamp, world pose) are recording fakes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "quorix_game/object.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
// Log that the recording fakes append to. It is compared whole, so both order and count matter.
std::vector<std::string> calls;
// Keeps the low 16 bits of an address. kBody (0x80400000) prints as 0, kChild as 4096 and kChild +
// 0x400 as 5120.
std::string low(uint64_t v) { return std::to_string(static_cast<uint32_t>(v) & 0xFFFF); }
}

// Stands in for the resting rule that a fixed body's update hands over to; it logs the body.
extern "C" void obj_update_sleeping(uint8_t*, mivora_context* ctx) { calls.push_back("sleeping " + low(ctx->r4)); }
// Stands in for the velocity limiter reached by a free body.
extern "C" void func_8001FC1C(uint8_t*, mivora_context* ctx) { calls.push_back("clamp " + low(ctx->r4)); }
// Stands in for the world-pose routine, which the transform hook calls before the children's
// hooks.
extern "C" void func_8001E504(uint8_t*, mivora_context* ctx) { calls.push_back("world pose " + low(ctx->r4)); }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;
namespace B = PhysicsBody;
using V = std::array<float, 3>;

constexpr uint32_t kBody = 0x80400000, kChild = 0x80401000, kGrandchild = 0x80402000, kChildren = 0x80403000,
                   kGrandchildren = 0x80403100, kVectors = 0x80404000;
// kBodyClass runs the real update and keeps only a recording placement hook. kChildClass records
// every slot that the body's routines reach.
constexpr uint32_t kBodyClass = 0x80410000, kChildClass = 0x80410100, kRecorders = 0x80411000;

class Integration : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        quorix_test::game_data::plant_all(ram);
        // Tuning values the real routines read. Retention 1 leaves the velocity unscaled unless a
        // test lowers it. The two correction minimums, 0.125 and 0.25, are the thresholds
        // exercised in the corrections test.
        plant(body_data::kSecondOrder, 0.5f);
        plant(body_data::kMeanRotationFactor, 1.0f);
        plant(body_data::kMinimumRotation, 1e-6f);
        plant(body_data::kRetention, 1.0f);
        plant(body_data::kPositionCorrectionMinimum, 0.125f);
        plant(body_data::kRotationCorrectionMinimum, 0.25f);
        // The body runs the real routines; its hook records. The child's slots record.
        auto hook = [](uint8_t*, mivora_context* ctx) { calls.push_back("hook " + low(ctx->r4)); };
        auto child_update = [](uint8_t*, mivora_context* ctx) {
            // dt arrives as the bits of a float in r5 and is turned back with bit_cast, so the log
            // shows 0.500000.
            calls.push_back("update " + low(ctx->r4) + " dt " + std::to_string(std::bit_cast<float>(static_cast<uint32_t>(ctx->r5))) +
                            " moved " + std::to_string(static_cast<uint32_t>(ctx->r6)));
        };
        auto child_correction = [](uint8_t*, mivora_context* ctx) {
            calls.push_back("correct " + low(ctx->r4) + " moved " + std::to_string(static_cast<uint32_t>(ctx->r5)));
        };
        auto child_lookup = [](uint8_t*, mivora_context* ctx) {
            calls.push_back("lookup " + low(ctx->r4));
            // Answers kGrandchild only for id 77, which lets the lookup test see whether the
            // search went down into the children.
            ctx->r2 = static_cast<uint32_t>(ctx->r5) == 77 ? static_cast<int32_t>(kGrandchild) : 0;
        };
        ClassBuilder(ram, kBodyClass)
            .flags(ObjectClass::kFlagBody)
            .slot(ObjectClass::kPlacementHook, hook, kRecorders);
        ClassBuilder(ram, kChildClass)
            .flags(ObjectClass::kFlagBody)
            .slot(ObjectClass::kUpdate, child_update, kRecorders + 0x10)
            .slot(ObjectClass::kApplyCorrections, child_correction, kRecorders + 0x20)
            .slot(ObjectClass::kLookup, child_lookup, kRecorders + 0x30)
            .slot(ObjectClass::kPlacementHook, hook, kRecorders);
        ram.set_word(kBody + GameObject::kClass, kBodyClass);
        ram.set_word(kBody + GameObject::kChildCount, 1);
        ram.set_word(kBody + GameObject::kChildren, kChildren);
        ram.set_word(kChildren, kChild);
        ram.set_word(kChild + GameObject::kClass, kChildClass);
        ram.set_word(kChild + GameObject::kParent, kBody);
        // Geometry starts current, so a test can see motion clear it.
        ram.set_word(kBody + B::kSolverFlags, B::kFlagGeometryCurrent);
        for (uint32_t k = 0; k < 9; k++) {
            ram.set_f32(kBody + GameObject::kLocalRotation + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        }
    }
    void plant(uint32_t address, float v) { ram.set_f32(address, v); }
    void vec(uint32_t at, const V& v) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(at + 4 * k, v[k]);
        }
    }
    V vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    std::array<float, 9> rotation() const {
        std::array<float, 9> m{};
        for (uint32_t k = 0; k < 9; k++) {
            m[k] = ram.f32(kBody + GameObject::kLocalRotation + 4 * k);
        }
        return m;
    }
    // Runs the body update with the body, dt as float bits, and the moved flag that says whether a
    // parent moved this body.
    void update(float dt, uint32_t moved) { Call(ram).args({kBody, f32_bits(dt), moved}).run(func_8007F660); }
    bool geometry_current() const { return (ram.word(kBody + B::kSolverFlags) & B::kFlagGeometryCurrent) != 0; }

    ConsoleRam ram;
};

constexpr std::array<float, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Both the object's resting flag and the solver's resting bit are set, so the velocities planted
// below must not move the body.
TEST_F(Integration, BodyAtRestIsNotIntegratedButItsChildrenAreUpdated) {
    ram.set_word(kBody + GameObject::kFlags, GameObject::kFlagResting);
    ram.set_word(kBody + B::kSolverFlags, B::kFlagGeometryCurrent | B::kFlagBodyResting);
    vec(kBody + GameObject::kVelocity, {1, 2, 3});
    vec(kBody + GameObject::kAngularVelocity, {0, 0, 4});
    update(0.5f, 0);
    EXPECT_EQ((V{0, 0, 0}), vec(kBody + GameObject::kLocalPosition));
    EXPECT_EQ(kIdentity, rotation());
    EXPECT_TRUE(geometry_current());
    // The child is still updated with the same dt, but neither the limiter, the resting rule nor
    // the hook runs.
    EXPECT_EQ((std::vector<std::string>{"update 4096 dt 0.500000 moved 0"}), calls);

    // Moved by its parent: still not integrated, but its world geometry is stale and the
    // children count as moved; the hook is the top-level body's business.
    calls.clear();
    // Moved by a parent, the body stays where it is, but it loses its current geometry and passes
    // moved 1 on to its child.
    update(0.5f, 1);
    EXPECT_EQ((V{0, 0, 0}), vec(kBody + GameObject::kLocalPosition));
    EXPECT_FALSE(geometry_current());
    EXPECT_EQ((std::vector<std::string>{"update 4096 dt 0.500000 moved 1"}), calls);
}

TEST_F(Integration, MovingBodyIntegratesPositionAndVelocityAndRunsItsHook) {
    struct Case {
        const char* name;
        uint32_t mode;
        const char* limiter;
    };
    // Mode 0 sends the velocities through the clamp and mode 3 through the resting rule. Either
    // way that routine receives the body, logged as 0.
    const Case cases[] = {{"free body: velocities limited", 0, "clamp 0"}, {"fixed body: resting rule", 3, "sleeping 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // Retention 0.5 halves the carried velocity: v = 0.5 x (1, 0, 0) + 0.5 x (0, 0, 2) = (0.5,
        // 0, 1).
        plant(body_data::kRetention, 0.5f);
        ram.set_word(kBody + B::kSolverFlags, B::kFlagGeometryCurrent);
        ram.set_word(kBody + B::kLinearMode, c.mode);
        ram.set_word(kBody + B::kAngularMode, c.mode);
        vec(kBody + GameObject::kLocalPosition, {10, 20, 30});
        vec(kBody + GameObject::kVelocity, {1, 0, 0});
        vec(kBody + B::kLinearAcceleration, {0, 0, 2});
        vec(kBody + GameObject::kAngularVelocity, {0, 0, 0});
        update(0.5f, 0);
        // d = dt v + c2 dt^2 a = (0.5, 0, 0.25); v = k v + dt a.
        EXPECT_EQ((V{10.5f, 20, 30.25f}), vec(kBody + GameObject::kLocalPosition));
        EXPECT_EQ((V{0.5f, 0, 1}), vec(kBody + GameObject::kVelocity));
        EXPECT_FALSE(geometry_current());
        // The order is the limiter, then the child with moved 1, then the body's own hook, logged
        // as 0 for kBody.
        EXPECT_EQ((std::vector<std::string>{c.limiter, "update 4096 dt 0.500000 moved 1", "hook 0"}), calls);
    }
}

TEST_F(Integration, MeanRotationTurnsTheBodyOnlyAboveItsThreshold) {
    // c1 = 1, w = (0, 0, 0.5), no angular acceleration: |m| = 0.5, the angle dt x 0.5.
    struct Case {
        float threshold;
        bool turns;
    };
    // |m| = 0.5 against a threshold of 0.5 leaves the identity untouched, while against 0.49 the
    // body turns, so the comparison is strict.
    for (const Case c : {Case{0.5f, false}, Case{0.49f, true}}) {
        SCOPED_TRACE(c.threshold);
        plant(body_data::kMinimumRotation, c.threshold);
        for (uint32_t k = 0; k < 9; k++) {
            ram.set_f32(kBody + GameObject::kLocalRotation + 4 * k, kIdentity[k]);
        }
        vec(kBody + GameObject::kAngularVelocity, {0, 0, 0.5f});
        update(1.0f, 0);
        const auto m = rotation();
        if (!c.turns) {
            EXPECT_EQ(kIdentity, m);
            continue;
        }
        // A turn of 0.5 radians about z (its sign is the rotation routine's convention).
        EXPECT_NEAR(std::cos(0.5f), m[0], 1e-5);
        // Only the magnitude of the off-diagonal term is compared. m[8] stays 1 because the turn
        // is about z.
        EXPECT_NEAR(std::sin(0.5f), std::fabs(m[1]), 1e-5);
        EXPECT_NEAR(1.0f, m[8], 1e-6);
    }
}

TEST_F(Integration, CorrectionsApplyFromTheirThresholdsOn) {
    struct Case {
        const char* name;
        V position, rotation;
        bool moves, turns;
    };
    // (0.1, -0.1, 0) has a length of about 0.141, above 0.125, yet is expected not to move. (0,
    // -0.125, 0) moves with one component exactly at 0.125. The rotation cases show the same
    // pattern with 0.2 and 0.25.
    const Case cases[] = {
        {"nothing to apply", {0.1f, -0.1f, 0}, {0.2f, 0, -0.2f}, false, false},
        {"position exactly at its threshold", {0, -0.125f, 0}, {0, 0, 0}, true, false},
        {"rotation exactly at its threshold", {0, 0, 0}, {0, 0, 0.25f}, false, true},
        {"both", {0.5f, 0, 0}, {0.3f, 0, 0}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        ram.set_word(kBody + B::kSolverFlags, B::kFlagGeometryCurrent);
        vec(kBody + GameObject::kLocalPosition, {1, 1, 1});
        for (uint32_t k = 0; k < 9; k++) {
            ram.set_f32(kBody + GameObject::kLocalRotation + 4 * k, kIdentity[k]);
        }
        vec(kBody + B::kPositionCorrection, c.position);
        vec(kBody + B::kRotationCorrection, c.rotation);
        // A second argument of 0 runs the corrections with no move from a parent. The child's
        // correction is still told whether this body moved.
        Call(ram).args({kBody, 0}).run(func_8007F96C);
        const V expected = c.moves ? V{1 + c.position[0], 1 + c.position[1], 1 + c.position[2]} : V{1, 1, 1};
        EXPECT_EQ(expected, vec(kBody + GameObject::kLocalPosition));
        EXPECT_EQ(c.turns, rotation() != kIdentity);
        const bool moved = c.moves || c.turns;
        // Any applied correction marks the geometry stale; when none applies, it stays current.
        EXPECT_EQ(!moved, geometry_current());
        std::vector<std::string> expected_calls{std::string("correct 4096 moved ") + (moved ? "1" : "0")};
        if (moved) {
            // The hook runs only when a correction moved the body, and only after the child's
            // correction.
            expected_calls.push_back("hook 0");
        }
        EXPECT_EQ(expected_calls, calls);
        // The accumulators are left for the world step to clear.
        EXPECT_EQ(c.position, vec(kBody + B::kPositionCorrection));
    }
}

TEST_F(Integration, TransformHookPosesTheBodyThenItsChildren) {
    ram.set_word(kBody + B::kSolverFlags, B::kFlagKeepPreviousPosition | B::kFlagSphere);
    // The keep-previous-position bit is cleared and the sphere bit is kept. The body's world pose
    // comes before the child's placement hook.
    Call(ram).args({kBody}).run(func_8007FFB0);
    EXPECT_EQ(B::kFlagSphere, ram.word(kBody + B::kSolverFlags));
    EXPECT_EQ((std::vector<std::string>{"world pose 0", "hook 4096"}), calls);
}

TEST_F(Integration, LookupFindsADirectChildBeforeAskingTheChildren) {
    ram.set_word(kBody + GameObject::kChildCount, 2);
    ram.set_words(kChildren, {kChild, kChild + 0x400});
    ram.set_word(kChild + 0x400 + GameObject::kClass, kChildClass);
    ram.set_word(kChild + GameObject::kId, 5);
    ram.set_word(kChild + 0x400 + GameObject::kId, 77);
    // 77 is the second child's own id: found directly, no child is asked.
    EXPECT_EQ(kChild + 0x400, Call(ram).args({kBody, 77}).run(func_80080038).v0u());
    EXPECT_TRUE(calls.empty());
    ram.set_word(kChild + 0x400 + GameObject::kId, 6);
    // With ids 5 and 6 there is no direct match. The first child is asked and answers kGrandchild,
    // so the second child is never asked.
    EXPECT_EQ(kGrandchild, Call(ram).args({kBody, 77}).run(func_80080038).v0u());
    EXPECT_EQ((std::vector<std::string>{"lookup 4096"}), calls);
    calls.clear();
    EXPECT_EQ(0u, Call(ram).args({kBody, 78}).run(func_80080038).v0u());
    // For 78 each child is asked in order and each answers 0, so the result is 0.
    EXPECT_EQ((std::vector<std::string>{"lookup 4096", "lookup 5120"}), calls);
}

TEST_F(Integration, PushesAndRestTestsNeedBothAccelerationsBelowTheirThreshold) {
    // The rest thresholds for the pushes are 1 for linear and 4 for angular, and the re-test uses
    // 0.25. They are compared against squared lengths, as the re-test below shows.
    plant(body_data::kLinearPushRest, 1.0f);
    plant(body_data::kAngularPushRest, 4.0f);
    plant(body_data::kRestRetest, 0.25f);
    struct Case {
        const char* name;
        mivora_func_t* routine;
        V linear, angular, delta;
        bool rests;
    };
    // Pushing (3, 0, 0) by (-3, 0, 0) leaves zero, but an angular value of (0, 2, 0) squares to 4,
    // exactly its threshold, so the body does not rest. (0, 0.5, 0) squares to 0.25, and the body
    // rests. The third and fifth cases sit exactly at 1 and 4 and do not rest.
    const Case cases[] = {
        {"linear push cancels, angular still large", func_80081E54, {3, 0, 0}, {0, 2, 0}, {-3, 0, 0}, false},
        {"linear push cancels, angular small", func_80081E54, {3, 0, 0}, {0, 0.5f, 0}, {-3, 0, 0}, true},
        {"linear squared length exactly at the threshold", func_80081E54, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, false},
        {"angular push below its own threshold", func_80081F04, {0, 1.5f, 0}, {0, 0, 0}, {1.5f, 0, 0}, true},
        {"angular push to the threshold", func_80081F04, {0, 0, 0}, {0, 0, 0}, {0, 2, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vec(kBody + B::kLinearAcceleration, c.linear);
        vec(kBody + B::kAngularAcceleration, c.angular);
        // The resting bit starts opposite to the expectation, so each case has to change it.
        ram.set_word(kBody + B::kSolverFlags, c.rests ? 0u : B::kFlagBodyResting);
        vec(kVectors, c.delta);
        const uint32_t result = Call(ram).args({kBody, kVectors}).run(c.routine).v0u();
        // The routine returns the resting bit when the body rests and 0 otherwise, matching the
        // flag it leaves behind.
        EXPECT_EQ(c.rests ? B::kFlagBodyResting : 0u, result);
        EXPECT_EQ(c.rests, (ram.word(kBody + B::kSolverFlags) & B::kFlagBodyResting) != 0);
    }
    // The re-test adds nothing and uses its own threshold.
    vec(kBody + B::kLinearAcceleration, {0.3f, 0, 0});
    vec(kBody + B::kAngularAcceleration, {0, 0, 0});
    // (0.3, 0, 0) has length 0.3, above 0.25, but a squared length of 0.09, below it, so the body
    // rests.
    Call(ram).args({kBody}).run(func_80081494);
    EXPECT_NE(0u, ram.word(kBody + B::kSolverFlags) & B::kFlagBodyResting);
    vec(kBody + B::kLinearAcceleration, {0.5f, 0, 0});
    Call(ram).args({kBody}).run(func_80081494);
    // (0.5, 0, 0) squares to exactly 0.25 and does not rest, and the re-test leaves the
    // acceleration as it found it.
    EXPECT_EQ(0u, ram.word(kBody + B::kSolverFlags) & B::kFlagBodyResting);
    EXPECT_EQ((V{0.5f, 0, 0}), vec(kBody + B::kLinearAcceleration));
}

TEST_F(Integration, ClampScalesLongAccelerationsAndDecidesRestOnTheirLengthsBefore) {
    // Squared lengths above 2 are scaled to length 0.1 for linear or 0.5 for angular. Rest is
    // judged against 1.
    plant(body_data::kClampAbove, 2.0f);
    plant(body_data::kClampLinearLength, 0.1f);
    plant(body_data::kClampAngularLength, 0.5f);
    plant(body_data::kClampRest, 1.0f);
    struct Case {
        const char* name;
        V linear, angular, linear_after, angular_after;
        bool rests;
    };
    // (0, 2, 0) squares to 4 and becomes (0, 0.1, 0). (0, 0, -4) squares to 16 and becomes (0, 0,
    // -0.5), keeping its direction. After scaling, both would be small enough to rest, so the
    // no-rest outcome shows that rest is judged on the values before scaling. (1, 1, 0) squares to
    // exactly 2 and is left alone.
    const Case cases[] = {
        {"both clamped, lengths before too large to rest", {0, 2, 0}, {0, 0, -4}, {0, 0.1f, 0}, {0, 0, -0.5f}, false},
        {"squared length exactly at the clamp stays", {0, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, false},
        {"small ones rest untouched", {0.5f, 0, 0}, {0, 0.5f, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vec(kBody + B::kLinearAcceleration, c.linear);
        vec(kBody + B::kAngularAcceleration, c.angular);
        ram.set_word(kBody + B::kSolverFlags, c.rests ? 0u : B::kFlagBodyResting);
        Call(ram).args({kBody}).run(func_8008151C);
        EXPECT_EQ(c.linear_after, vec(kBody + B::kLinearAcceleration));
        EXPECT_EQ(c.angular_after, vec(kBody + B::kAngularAcceleration));
        EXPECT_EQ(c.rests, (ram.word(kBody + B::kSolverFlags) & B::kFlagBodyResting) != 0);
    }
}

} // namespace
