// One world step of a level's puzzles and games against the 33.3 ms frame (goal: under 1 %): a
// 13-switch panel with its switches, a board game in the opponent's turn with the opponent
// turning, a 32-ring sequence flown through by the controlled actor, and a full delivery game
// (host waiting with four bodies on its catch body, gauge). The update slots of these types run
// for real on a world fixture, with the world, transforms, math and the sound start; the engine
// routines they call first (the body update, timelines, music, the countdown and the roster of
// another issue) are empty stand-ins here, so the figure is the games' own work per step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/minigames.h"
#include "quorix_game/object.h"
#include "quorix_game/puzzles.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_games.h"

namespace {
uint32_t controlled = 0;
void quiet(uint8_t*, mivora_context*) {}
} // namespace

QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void MusStartEffect2(uint8_t*, mivora_context* ctx) { ctx->r2 = 1; }
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(controlled))); }
QUORIX_TEST_FAKE void func_80080E80(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80083734(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80084704(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80024508(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800249EC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80024BF8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80024938(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8002490C(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
QUORIX_TEST_FAKE void func_80091220(uint8_t*, mivora_context* ctx) { ctx->r2 = 1; }
QUORIX_TEST_FAKE void func_80091304(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800912A4(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800913F0(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800766E8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80076708(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800830D0(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
QUORIX_TEST_FAKE void func_800831C8(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
QUORIX_TEST_FAKE void func_8002D6AC(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;

constexpr uint32_t kBaseClass = 0x80740000, kBodyBase = 0x80740100, kBodyClass = 0x80740200, kRingClass = 0x80740300,
                   kFunctions = 0x80741000, kArena = 0x80770000;
constexpr float kFrame = 1.0f / 30.0f;

struct Level : quorix_test::WorldFixture {
    Level() {
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).instance_size(0x130).slot(ObjectClass::kMessage, quiet, kFunctions);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        for (uint32_t at : {kBodyClass, kRingClass}) {
            ClassBuilder(ram, at)
                .parent(kBodyBase)
                .id(at == kRingClass ? SequenceRing::kClassId : 20)
                .flags(ObjectClass::kFlagBody)
                .instance_size(0x300)
                .slot(ObjectClass::kMessage, quiet, kFunctions)
                .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
                .slot(ObjectClass::kUnfreeze, quiet, kFunctions)
                .slot(ObjectClass::kSetPosition, quiet, kFunctions)
                .slot(ObjectClass::kSetRotation, quiet, kFunctions)
                .slot(ObjectClass::kSetVelocity, quiet, kFunctions)
                .slot(ObjectClass::kSetAngularVelocity, quiet, kFunctions);
        }
        ClassBuilder(ram, kBaseClass + 0x800).slot(HudElement::kSlotSetValue, quiet, kFunctions);
        ram.set_word(hud::kElementDA8, kBaseClass + 0x800);
        ram.set_word(hud::kElementDA8 + HudElement::kStep, 1);
        for (uint32_t at : {ring_data::kIdle, panel_data::kIdleAtLoad, panel_data::kIdleAfterReset}) ram.set_f32(at, 1e30f);
        ram.set_f32(ring_data::kMargin, 2.0f);
        ram.set_f32(opponent_data::kTurnTimeout, 1e30f);
        ram.set_f32(opponent_data::kTurnTolerance, 0.0f);
        ram.set_word(math_data::kRandomModulus, 65537);
        ram.set_word(math_data::kRandomMultiplier, 75);
        ram.set_word(math_data::kRandomIncrement, 74);
        actor = body(1);
        controlled = actor;
        ram.set_word(menu_words::kPlayerObject, actor);
        set_time(10.0f);

        // Panel with 13 switches, a limit running.
        panel = body(379);
        for (int32_t k = 0; k < 13; k++) switches.push_back(body(380 + k));
        Call(ram).args({panel}).run(func_800454D8);
        ram.set_f32(panel + SwitchPanel::kDeadline, 1e20f);

        // Board game in the opponent's turn, the opponent turning to glance.
        game = body(330);
        for (int32_t i = 0; i < 9; i++) {
            const uint32_t c = body(340 + i);
            ram.set_word(game + BoardGame::kCells + 4 * static_cast<uint32_t>(i), c);
        }
        opponent = body(331);
        ram.set_word(opponent + BoardOpponent::kGame, game);
        ram.set_word(game + BoardGame::kOpponent, opponent);
        ram.set_word(game + ChallengePad::kState, ChallengePad::kRunning);
        ram.set_word(game + BoardGame::kTurn, BoardGame::kOpponentsTurn);
        ram.set_word(opponent + BoardOpponent::kState, BoardOpponent::kGlance);
        ball = body(332);
        ram.set_word(game + BoardGame::kBall, ball);
        ram.set_word(ball + OpponentBall::kState, OpponentBall::kFlying);

        // 32 rings in pass mode along x, the actor flying through them.
        group = new_object(kBaseClass, 0, 600);
        attach(group);
        ram.set_word(group + RingSequence::kCount, 32);
        ram.set_word(group + RingSequence::kLookAhead, 2);
        ram.set_f32(group + RingSequence::kLimit, 1e20f);
        ram.set_word(group + RingSequence::kRewardId, static_cast<uint32_t>(-1));
        for (int32_t n = 0; n < 32; n++) {
            const uint32_t r = new_object(kRingClass, 0, 700 + n);
            for (uint32_t k = 0; k < 9; k++) ram.set_f32(r + GameObject::kWorldRotation + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
            ram.set_f32(r + GameObject::kWorldPosition, 10.0f * static_cast<float>(n + 1));
            for (uint32_t f : {SequenceRing::kDisplay, SequenceRing::kPending, SequenceRing::kTransition}) ram.set_word(r + f, 0xFFFFFFFFu);
            ram.set_word(r + SequenceRing::kNumber, static_cast<uint32_t>(n));
            ram.set_word(r + SequenceRing::kGroupId, 600);
            ram.set_word(r + SequenceRing::kRadius, 3);
            attach(r);
            rings.push_back(r);
        }
        Call(ram).args({group}).run(func_8006FD74);
        for (uint32_t r : rings) Call(ram).args({r}).run(func_800702A8);
        Call(ram).args({group}).run(func_8006FE70);

        // Delivery game: the host waits with four bodies on its catch body.
        host = body(380 + 100);
        gauge = body(481);
        catcher = body(482);
        ram.set_word(host + DeliveryGameHost::kGauge, gauge);
        ram.set_word(host + DeliveryGameHost::kCatch, catcher);
        ram.set_word(gauge + DeliveryGameGauge::kHost, host);
        ram.set_word(host + DeliveryGameHost::kPhase, DeliveryGameHost::kWaiting);
        ram.set_word(host + DeliveryGameHost::kActiveCall, 341);
        ram.set_f32(gauge + DeliveryGameGauge::kDeadline, 1e20f);
        for (int i = 0; i < 4; i++) {
            const uint32_t o = body(340 + i);
            planter.plant(catcher, catcher, o, o);
        }
    }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    uint32_t body(int32_t id) {
        const uint32_t b = new_object(kBodyClass, 0, id);
        attach(b);
        return b;
    }
    // One world step's update slots of the level's puzzles and games.
    void step(int n) {
        set_time(10.0f + kFrame * static_cast<float>(n));
        const float x = 0.5f * static_cast<float>(n % 700) + 0.25f;
        ram.set_f32(actor + PhysicsBody::kPreviousPosition, x - 0.5f);
        ram.set_f32(actor + GameObject::kWorldPosition, x);
        const uint32_t dt = f32_bits(kFrame);
        Call call(ram);
        // Each pass of the flight starts the sequence over, so every step has a run under way.
        if (n % 700 == 0) call.args({group}).run(func_8006FE70);
        call.args({panel, dt}).run(func_8004570C);
        for (uint32_t sw : switches) call.args({sw, dt}).run(func_80045A54);
        call.args({game, dt}).run(func_80064A90);
        call.args({opponent, dt}).run(func_80065620);
        for (uint32_t r : rings) call.args({r}).run(func_8007060C);
        call.args({group}).run(func_80070190);
        call.args({host, dt}).run(func_80096444);
        call.args({gauge, dt}).run(func_80096388);
    }

    quorix_test::level_games::ContactPlanter planter{ram, kArena};
    uint32_t actor = 0, panel = 0, game = 0, opponent = 0, ball = 0, group = 0, host = 0, gauge = 0, catcher = 0;
    std::vector<uint32_t> switches, rings;
};

void LevelGamesWorldStep(benchmark::State& state) {
    Level level;
    int n = 0;
    for (auto _ : state) level.step(n++);
    // Rings taken in the last pass (the share of the 33.3 ms frame is the time per step / 333 us %).
    state.counters["progress"] = static_cast<double>(level.ram.word(level.group + RingSequence::kProgress));
}
BENCHMARK(LevelGamesWorldStep);

} // namespace
