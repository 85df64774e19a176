// The delivery game on a world fixture: new calls from the game's generator (planted state, so
// the draws are known) never repeating, the catch body's walk over its real pair list judging
// bodies against the active call, its list limits, the deadline that counts only while the host
// waits, the late replacement at the next sign animation, and the gauge walking its step toward
// the target. The world, the generator and the sound start are the game's own; texts, timelines,
// positional sounds, placement and the catch body's inside test are recorders.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/minigames.h"
#include "quorix_game/object.h"
#include "quorix_game/puzzles.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_games.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace H = DeliveryGameHost;
namespace K = DeliveryGameGauge;
namespace D = delivery_data;

// Recorders filled by the fakes below: text ids from r5, sound ids from r4, and positional sound
// ids from r5.
std::vector<int32_t> texts;
std::vector<uint32_t> sounds, positional;
// One timeline start: definition from r4, scope from r5, start time from the float bits in r7, and
// rate from the stack word at sp + 16.
struct Started {
    uint32_t definition, scope;
    float start, rate;
};
std::vector<Started> started;
// Each kReparent call is recorded as the pair (r4, r5).
std::vector<std::array<uint32_t, 2>> reparented;
// The objects that the fake inside test reports as inside the catch body.
std::set<uint32_t> inside;
// A no-op for the class slots whose effects the tests do not check.
void quiet(uint8_t*, mivora_context*) {}
void record_reparent(uint8_t*, mivora_context* ctx) { reparented.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5)}); }

} // namespace

QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void MusStartEffect2(uint8_t*, mivora_context* ctx) {
    sounds.push_back(static_cast<uint32_t>(ctx->r4));
    // Returns 1 as the sound start's result.
    ctx->r2 = 1;
}
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context* ctx) { texts.push_back(static_cast<int32_t>(ctx->r5)); }
QUORIX_TEST_FAKE void func_80024508(uint8_t* rdram, mivora_context* ctx) {
    started.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), std::bit_cast<float>(static_cast<uint32_t>(ctx->r7)),
                       mivora::read_f32(rdram, static_cast<uint32_t>(ctx->r29) + 16)});
}
QUORIX_TEST_FAKE void func_80024BF8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8009067C(uint8_t*, mivora_context* ctx) {
    positional.push_back(static_cast<uint32_t>(ctx->r5));
    // Returns a fixed non-zero address as the positional sound's handle.
    ctx->r2 = 0x80799000;
}
QUORIX_TEST_FAKE void func_800904E4(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800819FC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8006B430(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8002D6AC(uint8_t* rdram, mivora_context* ctx) {
    // The position's object: the position lies at +0x6C of it.
    ctx->r2 = inside.count(static_cast<uint32_t>(ctx->r4) - GameObject::kWorldPosition) != 0 ? 1 : 0;
    (void)rdram;
}
QUORIX_TEST_FAKE void func_80080E80(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80083734(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80084704(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8007F580(uint8_t*, mivora_context*) {}

namespace {

// Addresses for the three-level class chain and its function table. kArena backs the contact
// planter. kDefinitions addresses are planted and compared but never read as data.
constexpr uint32_t kBaseClass = 0x80740000, kBodyBase = 0x80740100, kBodyClass = 0x80740200, kFunctions = 0x80741000;
constexpr uint32_t kArena = 0x80770000, kDefinitions = 0x80760000;
// The game's generator constants: each draw sets seed = (seed * 75 + 74) mod 65537.
constexpr uint32_t kModulus = 65537, kMultiplier = 75, kIncrement = 74;

class DeliveryGameTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // The recorders are namespace globals, so each test clears them before the world is rebuilt.
    void SetUp() override {
        texts.clear();
        sounds.clear();
        positional.clear();
        started.clear();
        reparented.clear();
        inside.clear();
        // The body class (id 20) sits below a body base and an any-object base. Only its reparent
        // slot records anything, and its pair-exclusion slot runs the game's own function.
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).instance_size(0x130).slot(ObjectClass::kMessage, quiet, kFunctions);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        ClassBuilder(ram, kBodyClass)
            .parent(kBodyBase)
            .id(20)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x300)
            .slot(ObjectClass::kMessage, quiet, kFunctions)
            .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
            .slot(ObjectClass::kUnfreeze, quiet, kFunctions)
            .slot(ObjectClass::kSetPosition, quiet, kFunctions)
            .slot(ObjectClass::kSetVelocity, quiet, kFunctions)
            .slot(ObjectClass::kSetAngularVelocity, quiet, kFunctions)
            .slot(level_slots::kReparent, record_reparent, kFunctions + 0x10);
        ram.set_word(math_data::kRandomModulus, kModulus);
        ram.set_word(math_data::kRandomMultiplier, kMultiplier);
        ram.set_word(math_data::kRandomIncrement, kIncrement);
        // A fixed seed makes every draw predictable, and the first test replays the draws from it.
        ram.set_word(math_data::kRandomSeed, 12345);
        set_time(100.0f);
        host = body(380);
        gauge = body(381);
        catcher = body(382);
        ram.set_word(host + H::kGauge, gauge);
        ram.set_word(host + H::kCatch, catcher);
        ram.set_word(gauge + K::kHost, host);
        ram.set_f32(gauge + K::kBase, 30.0f);
        ram.set_f32(gauge + K::kTop, 60.0f);
        // All six divisors are 5.0, so the deadline arithmetic in the missed-deadline test gives
        // round numbers.
        for (uint32_t at : {D::kRestartDivisor, D::kRaiseDivisor, D::kLowerDivisor, D::kLateDivisor, D::kWonDivisor,
                            D::kWonMessageDivisor}) {
            ram.set_f32(at, 5.0f);
        }
        // Sign timeline k sits at kDefinitions + 0x10k. The rejection text for call 340 + k is 180
        // + k. Row r of the call tables gives sound 40 + 10r + k and text 140 + 10r + k, so call
        // 342 in row 2 has sound 62 and text 162.
        for (uint32_t k = 0; k < 4; k++) {
            ram.set_word(host + H::kSignTimelines + 4 * k, kDefinitions + 0x10 * k);
            // The rejection table is indexed by the call id itself, so call 341's entry sits at 4
            // * 341.
            ram.set_word(D::kRejectTexts + 4 * (340 + k), 180 + k);
            for (uint32_t row = 0; row < 3; row++) {
                ram.set_word(D::kCallSounds + 16 * row + 4 * k, 40 + 10 * row + k);
                ram.set_word(D::kCallTexts + 16 * row + 4 * k, 140 + 10 * row + k);
            }
        }
        ram.set_word(host + H::kWaitingTimeline, kDefinitions + 0x100);
        ram.set_word(host + H::kWonTimeline, kDefinitions + 0x110);
    }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    uint32_t body(int32_t id) {
        const uint32_t b = new_object(kBodyClass, 0, id);
        attach(b);
        return b;
    }
    // A body of the given id resting inside the catch body.
    uint32_t delivered(int32_t id) {
        const uint32_t o = body(id);
        inside.insert(o);
        // Plants the catch body and the new body as a contact pair. Each new pair goes to the
        // front of the catch body's list.
        planter.plant(catcher, catcher, o, o);
        return o;
    }
    // Runs one host update with a frame time of 1/30, passed as float bits.
    void update() { Call(ram).args({host, f32_bits(1.0f / 30.0f)}).run(func_80096444); }
    int32_t word(uint32_t at) const { return static_cast<int32_t>(ram.word(at)); }

    quorix_test::level_games::ContactPlanter planter{ram, kArena};
    uint32_t host = 0, gauge = 0, catcher = 0;
};

TEST_F(DeliveryGameTest, NewCallsFollowTheGeneratorAndNeverRepeat) {
    uint32_t seed = 12345;
    // Replays the generator: the new seed is scaled to 0..32766 by (seed * 32767) / 65537, which
    // cannot overflow 32 bits because the seed stays below 65537.
    auto draw = [&] {
        seed = (seed * kMultiplier + kIncrement) % kModulus;
        return static_cast<int32_t>((seed * 32767u) / kModulus);
    };
    std::set<int32_t> seen;
    // previous starts at 0, which is outside 340..343, so the first draw is always accepted.
    int32_t previous = 0;
    for (int i = 0; i < 200; i++) {
        int32_t expected = previous;
        while (expected == previous) expected = 340 + draw() % 4;
        // The second argument is the row. It is stored in kRow and cycles through 0, 1 and 2.
        Call(ram).args({host, static_cast<uint32_t>(i % 3)}).run(func_80095DF4);
        const int32_t call = word(host + H::kCall);
        ASSERT_EQ(call, expected) << i;
        EXPECT_NE(call, previous);
        EXPECT_EQ(word(host + H::kActiveCall), -1);
        EXPECT_EQ(word(host + H::kRow), i % 3);
        seen.insert(call);
        previous = call;
    }
    EXPECT_EQ(seen, (std::set<int32_t>{340, 341, 342, 343}));
}

TEST_F(DeliveryGameTest, WrongThenRightInOneWalkRecordsBothAndAccepts) {
    ram.set_word(host + H::kPhase, H::kWaiting);
    ram.set_word(host + H::kActiveCall, 341);
    const uint32_t right = delivered(341);
    const uint32_t wrong = delivered(342);  // planted last: first on the list
    update();
    EXPECT_EQ(word(host + H::kRejectedCount), 1);
    EXPECT_EQ(word(host + H::kAcceptedCount), 1);
    EXPECT_EQ(ram.word(host + H::kRejected), wrong);
    EXPECT_EQ(ram.word(host + H::kAccepted), right);
    // Sound 19 follows the rejection and sound 18 the acceptance, in the order the walk met them.
    EXPECT_EQ(sounds, (std::vector<uint32_t>{19, 18}));
    EXPECT_EQ(texts, (std::vector<int32_t>{181}));  // the rejection text of the active call
    // The rejected body is reparented to the gauge.
    EXPECT_EQ(reparented, (std::vector<std::array<uint32_t, 2>>{{wrong, gauge}}));
    EXPECT_EQ(Call(ram).args({right}).run(func_800830C0).v0u(), 0u);  // the accepted one left the world
    EXPECT_EQ(word(host + H::kPhase), H::kAccepting);
    // A second walk does not judge them again.
    update();
    EXPECT_EQ(sounds.size(), 2u);
}

TEST_F(DeliveryGameTest, AtMostFourAcceptedAndFourRejected) {
    ram.set_word(host + H::kPhase, H::kAccepting);
    ram.set_word(host + H::kActiveCall, 340);
    // Six matching bodies, but the accepted count stops at 4.
    for (int i = 0; i < 6; i++) delivered(340);
    update();
    EXPECT_EQ(word(host + H::kAcceptedCount), 4);
    // Resets the count and the contact list, so the second batch is judged on its own.
    ram.set_word(host + H::kAcceptedCount, 0);
    planter.clear(catcher);
    for (int i = 0; i < 6; i++) delivered(343);
    update();
    EXPECT_EQ(word(host + H::kRejectedCount), 4);
    // Without an active call nothing is judged; outside phases 1 to 3 nothing is walked.
    ram.set_word(host + H::kRejectedCount, 0);
    ram.set_word(host + H::kActiveCall, static_cast<uint32_t>(-1));
    update();
    EXPECT_EQ(word(host + H::kRejectedCount), 0);
    ram.set_word(host + H::kActiveCall, 340);
    ram.set_word(host + H::kPhase, H::kCalling);
    update();
    EXPECT_EQ(word(host + H::kRejectedCount), 0);
}

TEST_F(DeliveryGameTest, AMissedDeadlineCountsOnlyWhileWaitingAndReplacesTheCallAtTheNextSign) {
    // The deadline of 90 lies before the game time of 100, so it has passed.
    ram.set_word(gauge + K::kTarget, 3);
    ram.set_f32(gauge + K::kDeadline, 90.0f);
    // In every phase except waiting, func_80096388 leaves the target alone.
    for (int32_t phase : {H::kCalling, H::kAccepting, H::kAfterTurn, H::kThrowing}) {
        ram.set_word(host + H::kPhase, static_cast<uint32_t>(phase));
        Call(ram).args({gauge, f32_bits(1.0f / 30.0f)}).run(func_80096388);
        EXPECT_EQ(word(gauge + K::kTarget), 3) << phase;
    }
    ram.set_word(host + H::kPhase, H::kWaiting);
    Call(ram).args({gauge, f32_bits(1.0f / 30.0f)}).run(func_80096388);
    EXPECT_EQ(word(gauge + K::kTarget), 2);
    // Deadline: now + base + (top - base) x (target - 1) / divisor.
    EXPECT_FLOAT_EQ(ram.f32(gauge + K::kDeadline), 100.0f + 30.0f + 30.0f * 1.0f / 5.0f);
    EXPECT_NE(ram.word(host + H::kFlags) & H::kFlagLate, 0u);

    // The next sign animation's end replaces the call (row 2) and plays it.
    ram.set_word(host + H::kCall, 342);
    // The arguments are the host, 8 and the finished timeline. Sign timeline 2's definition
    // selects row 2 for the new call.
    Call(ram).args({host, 8, kDefinitions + 0x10 * 2}).run(func_800968FC);
    EXPECT_EQ(ram.word(host + H::kFlags) & H::kFlagLate, 0u);
    EXPECT_EQ(word(host + H::kPhase), H::kCalling);
    EXPECT_EQ(word(host + H::kRow), 2);
    EXPECT_EQ(word(host + H::kActiveCall), -1);
    const int32_t call = word(host + H::kCall);
    EXPECT_NE(call, 342);
    // The sound and text come from row 2 of the call tables, at the new call's column.
    EXPECT_EQ(sounds, (std::vector<uint32_t>{static_cast<uint32_t>(60 + call - 340)}));
    EXPECT_EQ(texts, (std::vector<int32_t>{160 + call - 340}));
    ASSERT_EQ(started.size(), 1u);
    // The started timeline is the sign timeline of the new call, not of the one that ended.
    EXPECT_EQ(started[0].definition, kDefinitions + 0x10 * static_cast<uint32_t>(call - 340));
    EXPECT_EQ(started[0].scope, host);
}

TEST_F(DeliveryGameTest, SignEndMakesTheCallActiveAndTheWonTimelineWinsTheTurn) {
    ram.set_word(host + H::kPhase, H::kCalling);
    ram.set_word(host + H::kCall, 343);
    ram.set_word(host + H::kActiveCall, static_cast<uint32_t>(-1));
    // Sign 3's end in the calling phase makes the stored call 343 active, moves to waiting, and
    // starts the waiting timeline.
    Call(ram).args({host, 8, kDefinitions + 0x30}).run(func_800968FC);
    EXPECT_EQ(word(host + H::kActiveCall), 343);
    EXPECT_EQ(word(host + H::kPhase), H::kWaiting);
    EXPECT_EQ(started.back().definition, kDefinitions + 0x100);

    ram.set_word(gauge + K::kTarget, 1);
    ram.set_word(host + H::kAcceptedCount, 1);
    // The won timeline's end raises the target from 1 to 2, clears the accepted count, sets row 1
    // and the won flag, and moves to the after-turn phase.
    Call(ram).args({host, 8, kDefinitions + 0x110}).run(func_800968FC);
    EXPECT_EQ(word(gauge + K::kTarget), 2);
    EXPECT_EQ(word(host + H::kAcceptedCount), 0);
    EXPECT_EQ(word(host + H::kRow), 1);
    EXPECT_NE(ram.word(host + H::kFlags) & H::kFlagWon, 0u);
    EXPECT_EQ(word(host + H::kPhase), H::kAfterTurn);
}

TEST_F(DeliveryGameTest, GaugeWalksItsStepTowardTheTargetAndEndsPastTheLast) {
    // Six level timelines at kDefinitions + 0x200 and five step timelines at kDefinitions + 0x300,
    // each 0x10 apart.
    for (uint32_t k = 0; k < 6; k++) ram.set_word(gauge + K::kLevelTimelines + 4 * k, kDefinitions + 0x200 + 0x10 * k);
    for (uint32_t k = 0; k < 5; k++) ram.set_word(gauge + K::kStepTimelines + 4 * k, kDefinitions + 0x300 + 0x10 * k);
    ram.set_word(host + H::kStep5Timeline, kDefinitions + 0x400);
    struct Case {
        int32_t step, target, next_step;
        uint32_t definition;
    };
    const Case cases[] = {
        {2, 2, 2, kDefinitions + 0x220},  // at the target: its level timeline
        {2, 4, 3, kDefinitions + 0x320},  // below: step timeline 2, one up
        {4, 1, 3, kDefinitions + 0x330},  // above: one down, step timeline 3 from its end
        {5, 6, 6, kDefinitions + 0x400},  // the last step: the host's step-5 timeline and its loop sound
    };
    for (const Case& c : cases) {
        started.clear();
        ram.set_word(gauge + K::kStep, static_cast<uint32_t>(c.step));
        ram.set_word(gauge + K::kTarget, static_cast<uint32_t>(c.target));
        // The arguments are the gauge, 8 and 0. Each case starts exactly one timeline, scoped to
        // the gauge.
        Call(ram).args({gauge, 8, 0}).run(func_80096058);
        EXPECT_EQ(word(gauge + K::kStep), c.next_step) << c.step << "->" << c.target;
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].definition, c.definition);
        EXPECT_EQ(started[0].scope, gauge);
    }
    // Only the last-step case starts the positional sound 93.
    EXPECT_EQ(positional, (std::vector<uint32_t>{93}));
    // Past the last step the game ends: sound 98, both leave the world, the box closes.
    ram.set_word(gauge + K::kStep, 6);
    Call(ram).args({gauge, 8, 0}).run(func_80096058);
    EXPECT_EQ(positional.back(), 98u);
    EXPECT_EQ(texts.back(), -1);
    EXPECT_EQ(Call(ram).args({gauge}).run(func_800830C0).v0u(), 0u);
    EXPECT_EQ(Call(ram).args({host}).run(func_800830C0).v0u(), 0u);
}

} // namespace
