// The body classes' transform setters and placements over console-RAM bodies: a pose set outside
// the world only moves the body; in the world its contacts go, its geometry goes stale, the
// object hears of it and the player's body asks for a camera cut; the velocity setters refresh
// the pair bookkeeping only for a change beyond their tolerance (compared with the value before
// the store); the step placement tries at most ten positions; the lift-out spawns its effect
// where the body was and, after a long move, where it ends. Membership, contact release, the
// world's pair passes, the camera request and the effect are recording fakes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
// The recording log every fake appends to. SetUp clears it, and the tests compare the whole
// sequence in order, so both a missing call and an extra call fail.
std::vector<std::string> calls;
// Keeps the low 16 bits of the 32-bit value so the log names an address briefly. For example,
// kBody 0x80410000 is logged as "0".
std::string low(uint64_t v) { return std::to_string(static_cast<uint32_t>(v) & 0xFFFF); }
// Returned in r2 by the membership fake and the shape fake. SetUp sets both to 1, so by default
// the body counts as in the world and as having geometry.
uint32_t in_world = 0, has_shape = 0;
int overlapping_positions = 0;   // the first this many positions set overlap
// The only contact on the body's pair chain. The refresh fake writes its separation field, and the
// placement routines read it.
constexpr uint32_t kContact = 0x80418000;
}

// Membership fake: answers with in_world.
extern "C" void func_800830C0(uint8_t*, mivora_context* ctx) { ctx->r2 = in_world; }
// Shape fake: answers with has_shape.
extern "C" void func_800846D8(uint8_t*, mivora_context* ctx) { ctx->r2 = has_shape; }
extern "C" void func_80081634(uint8_t*, mivora_context* ctx) { calls.push_back("release " + low(ctx->r4)); }
extern "C" void func_80082414(uint8_t*, mivora_context* ctx) { calls.push_back("stale " + low(ctx->r4)); }
extern "C" void func_800816A4(uint8_t*, mivora_context* ctx) { calls.push_back("previous " + low(ctx->r4)); }
extern "C" void func_8003CA8C(uint8_t*, mivora_context* ctx) {
    calls.push_back("camera cut " + low(ctx->r4) + " " + std::to_string(ctx->r5));
}
// Logs the body passed in r5 and the state value in r6. The velocity tests expect state 2 whenever
// a refresh happens.
extern "C" void func_80026D78(uint8_t*, mivora_context* ctx) {
    calls.push_back("pair state " + low(ctx->r5) + " " + std::to_string(ctx->r6));
}
// A pair pass whose effect the tests do not need; it records nothing, so it never shows in the
// log.
extern "C" void func_80026B58(uint8_t*, mivora_context*) {}
// Each call uses up one overlapping position. With overlapping_positions at 3, calls one to three
// write -1 (overlap) and call four writes 1 (clear). With 0, the first call is already clear.
extern "C" void func_80026DD0(uint8_t* rdram, mivora_context*) {
    // The refreshed contact's gap: overlapping for the first positions, clear after.
    overlapping_positions--;
    mivora::write_f32(rdram, kContact + quorix::game::ContactRecord::kSeparation, overlapping_positions >= 0 ? -1.0f : 1.0f);
}
// Logs the x of the position r5 points to, the radius passed as raw float bits in r6, and r7 read
// as signed.
extern "C" void func_8002BA34(uint8_t* rdram, mivora_context* ctx) {
    const auto p = static_cast<uint32_t>(ctx->r5);
    calls.push_back("effect " + std::to_string(mivora::read_f32(rdram, p)) + " radius " +
                    std::to_string(std::bit_cast<float>(static_cast<uint32_t>(ctx->r6))) + " " +
                    std::to_string(static_cast<int32_t>(ctx->r7)));
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;
namespace B = PhysicsBody;
using V = std::array<float, 3>;

// Separate console-RAM regions. The body's group slot points at kSlot, whose word points at
// kPairs, whose first word is kContact.
constexpr uint32_t kWorld = 0x80400000, kBody = 0x80410000, kVectors = 0x80413000, kSlot = 0x80416000,
                   kPairs = 0x80417000;
constexpr uint32_t kBodyClass = 0x80420000, kRecorders = 0x80421000;

class Setters : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        in_world = 1;
        has_shape = 1;
        overlapping_positions = 0;
        quorix_test::game_data::plant_all(ram);
        // Placement hook: logs only the body it was called for.
        auto hook = [](uint8_t*, mivora_context* ctx) { calls.push_back("hook " + low(ctx->r4)); };
        auto message = [](uint8_t* rdram, mivora_context* ctx) {
            const auto argument = static_cast<uint32_t>(ctx->r6);
            std::string text = "message " + std::to_string(ctx->r5);
            // Message 6 carries a record pointer, read as a body word followed by a float. Any
            // other id has its argument logged directly.
            if (ctx->r5 == 6) {
                text += " record " + low(mivora::read_u32(rdram, argument)) + " " +
                        std::to_string(mivora::read_f32(rdram, argument + 4));
            } else {
                text += " " + low(argument);
            }
            calls.push_back(text);
        };
        // The placement's set-position slot: the body is where it is put.
        auto set_position = [](uint8_t* rdram, mivora_context* ctx) {
            const auto b = static_cast<uint32_t>(ctx->r4), p = static_cast<uint32_t>(ctx->r5);
            // Copies x, y and z as three raw 32-bit words, so the floats arrive bit for bit at the
            // body's world position.
            for (uint32_t k = 0; k < 12; k += 4) {
                mivora::write_u32(rdram, b + GameObject::kWorldPosition + k, mivora::read_u32(rdram, p + k));
            }
            calls.push_back("placed " + std::to_string(mivora::read_f32(rdram, p)));
        };
        auto angular = [](uint8_t* rdram, mivora_context* ctx) {
            const auto v = static_cast<uint32_t>(ctx->r5);
            calls.push_back("angular " + std::to_string(mivora::read_f32(rdram, v)) + " " +
                            std::to_string(mivora::read_f32(rdram, v + 4)) + " " + std::to_string(mivora::read_f32(rdram, v + 8)));
        };
        // The body class has four recorder slots, each at its own address 0x10 apart, so the
        // routines under test reach the lambdas through the class.
        ClassBuilder(ram, kBodyClass)
            .flags(ObjectClass::kFlagBody)
            .slot(ObjectClass::kPlacementHook, hook, kRecorders)
            .slot(ObjectClass::kMessage, message, kRecorders + 0x10)
            .slot(ObjectClass::kSetPosition, set_position, kRecorders + 0x20)
            .slot(ObjectClass::kSetAngularVelocity, angular, kRecorders + 0x30);
        ram.set_word(kBody + GameObject::kClass, kBodyClass);
        ram.set_word(kBody + GameObject::kWorld, kWorld);
        // The body starts at world position (7, 8, 9). The message records and the lift-out cases
        // depend on this starting value.
        vec(kBody + GameObject::kWorldPosition, {7, 8, 9});
        ram.set_word(kBody + B::kGroupSlot, kSlot);
        ram.set_word(kSlot, kPairs);
        ram.set_words(kPairs, {kContact, 0, 0, 0});
        // A zero next link makes kContact the last and only contact in the chain.
        ram.set_word(kContact + ContactRecord::kNext, 0);
    }
    void vec(uint32_t at, const V& v) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(at + 4 * k, v[k]);
        }
    }
    V vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }

    ConsoleRam ram;
};

// Even with the player flag set, a body out of the world gets only its local position and the
// placement hook. There is no release, staleness, camera cut or message.
TEST_F(Setters, PositionSetOutsideTheWorldOnlyMovesTheBody) {
    in_world = 0;
    ram.set_word(kBody + B::kSolverFlags, B::kFlagPlayer);
    vec(kVectors, {1, 2, 3});
    Call(ram).args({kBody, kVectors}).run(func_80081728);
    EXPECT_EQ((V{1, 2, 3}), vec(kBody + GameObject::kLocalPosition));
    EXPECT_EQ((std::vector<std::string>{"hook " + low(kBody)}), calls);
}

TEST_F(Setters, PositionSetInTheWorldDropsContactsTellsTheObjectAndCutsThePlayersCamera) {
    struct Case {
        const char* name;
        uint32_t shape, solver_flags;
        std::vector<std::string> expected;
    };
    // The record's float 7.0 is the x of the world position (7, 8, 9) planted in SetUp, not the
    // new local position (1, 2, 3).
    const std::string message = "message 6 record " + low(kBody) + " 7.000000";
    // Having a shape adds release, stale and previous calls. The player flag adds a camera cut
    // with argument 0. Every case ends with message 6.
    const Case cases[] = {
        {"a shape", 1, 0, {"hook " + low(kBody), "release " + low(kBody), "stale " + low(kBody), "previous " + low(kBody), message}},
        {"no shape, no children", 0, 0, {"hook " + low(kBody), message}},
        {"the player's body", 0, B::kFlagPlayer,
         {"hook " + low(kBody), "camera cut " + low(CameraRecord::kAddress) + " 0", message}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        has_shape = c.shape;
        ram.set_word(kBody + B::kSolverFlags, c.solver_flags);
        // Re-armed in every case. After the player's body is set the word reads 0; for any other
        // body it still names kBody.
        ram.set_word(CameraRecord::kAddress + CameraMotion::kLastTargetObject, kBody);
        vec(kVectors, {1, 2, 3});
        Call(ram).args({kBody, kVectors}).run(func_80081728);
        EXPECT_EQ(c.expected, calls);
        EXPECT_EQ(c.solver_flags != 0 ? 0u : kBody, ram.word(CameraRecord::kAddress + CameraMotion::kLastTargetObject));
    }
}

// The nine floats 0 to 8 must land in the local rotation unchanged. Unlike the position setter,
// the player flag brings no camera cut and there is no "previous" call. The message is 7, with the
// body as its argument.
TEST_F(Setters, RotationSetInTheWorldDropsContactsWithoutACameraCut) {
    ram.set_word(kBody + B::kSolverFlags, B::kFlagPlayer);
    for (uint32_t k = 0; k < 9; k++) {
        ram.set_f32(kVectors + 4 * k, static_cast<float>(k));
    }
    Call(ram).args({kBody, kVectors}).run(func_800818D0);
    for (uint32_t k = 0; k < 9; k++) {
        EXPECT_EQ(static_cast<float>(k), ram.f32(kBody + GameObject::kLocalRotation + 4 * k));
    }
    EXPECT_EQ((std::vector<std::string>{"hook " + low(kBody), "release " + low(kBody), "stale " + low(kBody),
                                        "message 7 " + low(kBody)}),
              calls);
}

TEST_F(Setters, VelocitySettersRefreshPairsOnlyForAChangeBeyondTheirTolerance) {
    // The tolerances are 0.25 for velocity and 0.5 for angular velocity. A change of 0.125 or
    // 0.375 stays below them.
    ram.set_f32(body_data::kVelocityChange, 0.25f);
    ram.set_f32(body_data::kAngularVelocityChange, 0.5f);
    struct Case {
        const char* name;
        mivora_func_t* setter;
        uint32_t field;
        V before, given;
        bool refreshed;
    };
    const Case cases[] = {
        {"same velocity", func_80081CA0, GameObject::kVelocity, {1, 2, 3}, {1, 2, 3}, false},
        {"velocity within its tolerance", func_80081CA0, GameObject::kVelocity, {1, 2, 3}, {1.125f, 2, 3}, false},
        {"velocity changed by exactly the tolerance", func_80081CA0, GameObject::kVelocity, {1, 2, 3}, {1, 2.25f, 3}, true},
        {"velocity changed", func_80081CA0, GameObject::kVelocity, {0, 0, 0}, {0, 0, -5}, true},
        {"angular within its tolerance", func_80081D60, GameObject::kAngularVelocity, {0, 0, 0}, {0.375f, 0, 0}, false},
        {"angular changed", func_80081D60, GameObject::kAngularVelocity, {0, 0, 0}, {0.5f, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        vec(kBody + c.field, c.before);
        vec(kVectors, c.given);
        Call(ram).args({kBody, kVectors}).run(c.setter);
        // The given vector is stored whether or not the pair state is refreshed.
        EXPECT_EQ(c.given, vec(kBody + c.field));
        const std::vector<std::string> expected =
            c.refreshed ? std::vector<std::string>{"pair state " + low(kBody) + " 2"} : std::vector<std::string>{};
        EXPECT_EQ(expected, calls);
    }
}

TEST_F(Setters, AngularVelocityFromThreeFloatsGoesThroughTheSlot) {
    // The three components arrive as raw float bits in the argument registers and reach the
    // angular slot as one vector, in order.
    Call(ram).args({kBody, f32_bits(1.5f), f32_bits(-2.0f), f32_bits(0.25f)}).run(func_80081E20);
    EXPECT_EQ((std::vector<std::string>{"angular 1.500000 -2.000000 0.250000"}), calls);
}

TEST_F(Setters, StepPlacementTriesAtMostTenPositions) {
    ram.set_f32(body_data::kPlacementOverlap, 0.0f);
    struct Case {
        int overlapping;
        int tried;
        float final_x;
    };
    // The start is (1, 0, 0) and the step is (1, 0, 0), so try k places at x = k. Zero overlaps
    // gives one try at x 1. Three overlaps gives four tries, ending at x 4. A hundred overlaps
    // stops at ten tries, ending at x 10 while still overlapping.
    for (const Case c : {Case{0, 1, 1}, Case{3, 4, 4}, Case{100, 10, 10}}) {
        SCOPED_TRACE(c.overlapping);
        calls.clear();
        overlapping_positions = c.overlapping;
        vec(kVectors, {1, 0, 0});
        vec(kVectors + 0x10, {1, 0, 0});
        Call(ram).args({kBody, kVectors, kVectors + 0x10}).run(func_800819FC);
        EXPECT_EQ(static_cast<size_t>(c.tried), calls.size());
        EXPECT_EQ("placed " + std::to_string(c.final_x), calls.back());
        EXPECT_EQ((V{1, 0, 0}), vec(kVectors));   // the caller's position is not changed
    }
}

TEST_F(Setters, LiftOutSpawnsTheEffectAgainOnlyAfterALongMove) {
    // The effect distance is 2. Reference axis A (0, 0, 1) is the direction a lifted body is
    // stepped along.
    ram.set_f32(body_data::kLiftOutOverlap, 0.0f);
    ram.set_f32(body_data::kLiftOutEffectDistance, 2.0f);
    vec(kReferenceAxisA, {0, 0, 1});
    ram.set_f32(kBody + GameObject::kRadius, 0.75f);
    struct Case {
        const char* name;
        V from, home;
        int overlapping;
        std::vector<std::string> expected;
    };
    // Short move: from x 5 to home 6 is 1, under 2, so there is one effect, at 5. Long move: from
    // 1 to 6 is 5, so a second effect follows at 6. The overlap there forces a second placement
    // one step up along z. The radius 0.75 comes from the body's radius field.
    const Case cases[] = {
        {"short move home", {5, 0, 0}, {6, 0, 0}, 0, {"effect 5.000000 radius 0.750000 -1", "placed 6.000000"}},
        {"long move home", {1, 0, 0}, {6, 0, 0}, 1,
         {"effect 1.000000 radius 0.750000 -1", "placed 6.000000", "placed 6.000000", "effect 6.000000 radius 0.750000 -1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        overlapping_positions = c.overlapping;
        vec(kBody + GameObject::kWorldPosition, c.from);
        vec(kBody + GameObject::kHomePosition, c.home);
        Call(ram).args({kBody, 0}).run(func_80081B10);
        EXPECT_EQ(c.expected, calls);
    }
    // The lifted body ends one step up from its home.
    EXPECT_EQ((V{6, 0, 1}), vec(kBody + GameObject::kWorldPosition));
}

} // namespace
