// The standard synthesizer's set-up and bookkeeping routines on records planted in console RAM:
// filter headers, bus and save parameters, the effect's parameter routing, the event and voice
// lists of its driver, the next player due and the running volume.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "mivora/overlays.h"
#include "quorix_game/audio.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace SD = StandardDriver;
namespace F = AudioFilter;

// Each test plants records at fixed console addresses, runs one game routine through Call and
// reads the results back from RAM. SetUp points the driver address word at kDriver, because these
// routines find the driver through that word. It also binds a recording routine to kParamRoutine,
// so calls the effect hands on can be checked. The list helper follows ListLink chains from a head
// word. No state passes between tests except g_param_calls, which SetUp clears.
constexpr uint32_t kDriver = 0x80390000;
constexpr uint32_t kBus = 0x80391000, kBusSources = 0x80391100;
constexpr uint32_t kEvents = 0x80392000;
constexpr uint32_t kVoices = 0x80393000;
constexpr uint32_t kPlayers = 0x80394000;
constexpr uint32_t kEffect = 0x80395000, kValue = 0x80395100;
// No game code lives at this address; SetUp binds test_fx_param to it, so the effect's parameter
// handler runs in the test.
constexpr uint32_t kParamRoutine = 0x80012700;

// Each entry holds the r4, r5 and r6 argument registers of one handler call: the effect, the
// parameter id and the value's address.
std::vector<std::array<uint32_t, 3>> g_param_calls;
extern "C" void test_fx_param(uint8_t*, mivora_context* ctx) {
    g_param_calls.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6)});
}

class StandardSynth : public ::testing::Test {
protected:
    void SetUp() override {
        g_param_calls.clear();
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kParamRoutine), test_fx_param);
        ram.set_word(SD::kAddressWord, kDriver);
    }
    std::vector<uint32_t> list(uint32_t head) const {
        std::vector<uint32_t> out;
        // The walk stops at a zero link, or after 16 entries so that a cyclic list cannot hang the
        // test.
        for (uint32_t v = ram.word(head); v != 0 && out.size() < 16; v = ram.word(v + ListLink::kNext)) out.push_back(v);
        return out;
    }
    ConsoleRam ram;
};

TEST_F(StandardSynth, AFilterHeaderHoldsItsRoutinesAndTypeAndNoSource) {
    // Filling 0x20 bytes with 0xAB lets the check at offset 0x14 show that alFilterNew writes
    // nothing past its header.
    for (uint32_t i = 0; i < 0x20; i++) ram.set_byte(kBus + i, 0xAB);
    // -3 is passed as an unsigned word so the check can show the type is stored as given, sign and
    // all.
    Call(ram).args({kBus, 0x80012340, 0x80012350, static_cast<uint32_t>(-3)}).run(alFilterNew);
    EXPECT_EQ(ram.word(kBus + F::kSource), 0u);
    EXPECT_EQ(ram.word(kBus + F::kPull), 0x80012340u);
    EXPECT_EQ(ram.word(kBus + F::kParam), 0x80012350u);
    EXPECT_EQ(ram.half(kBus + F::kInput), 0);
    EXPECT_EQ(ram.half(kBus + F::kOutput), 0);
    EXPECT_EQ(static_cast<int32_t>(ram.word(kBus + F::kType)), -3);
    EXPECT_EQ(ram.byte(kBus + 0x14), 0xAB) << "nothing past the header";
}

// Id 2 appends a source on either bus, up to the bus's capacity; other ids change nothing.
TEST_F(StandardSynth, BusesAppendSourcesUpToTheirCapacity) {
    for (mivora_func_t* param : {alMainBusParam, alAuxBusParam}) {
        // The source count starts at 0 and the capacity at 2, with the array at kBusSources, so
        // the third add must be refused.
        ram.set_words(kBus + FilterBus::kSourceCount, {0, 2, kBusSources});
        ram.set_words(kBusSources, {0, 0, 0, 0});
        for (uint32_t source : {0x80396000u, 0x80396100u, 0x80396200u}) {
            EXPECT_EQ(Call(ram).args({kBus, F::kAddSource, source}).run(param).v0(), 0);
        }
        // kSetSource is not id 2 on a bus, so neither the source word nor the array may change.
        EXPECT_EQ(Call(ram).args({kBus, F::kSetSource, 0x80396300}).run(param).v0(), 0);
        EXPECT_EQ(ram.word(kBus + FilterBus::kSourceCount), 2u);
        EXPECT_EQ(ram.word(kBusSources), 0x80396000u);
        EXPECT_EQ(ram.word(kBusSources + 4), 0x80396100u);
        EXPECT_EQ(ram.word(kBusSources + 8), 0u) << "the third did not pass the array";
        EXPECT_EQ(ram.word(kBus + F::kSource), 0u);
    }
}

TEST_F(StandardSynth, TheSaveStageTakesItsSourceAndOutputAddress) {
    Call(ram).args({kBus, F::kSetSource, 0x80396000}).run(alSaveParam);
    Call(ram).args({kBus, F::kSetOutput, 0x00300000}).run(alSaveParam);
    // The save stage ignores this id, so it must leave the source just set intact.
    Call(ram).args({kBus, F::kAddSource, 0x80397000}).run(alSaveParam);
    EXPECT_EQ(ram.word(kBus + F::kSource), 0x80396000u);
    EXPECT_EQ(ram.word(kBus + SaveFilter::kOutput), 0x00300000u);
}

TEST_F(StandardSynth, TheEffectTakesItsSourceAndHandsOtherIdsToItsParameterRoutine) {
    ram.set_word(kEffect + ReverbEffect::kParamHandler, kParamRoutine);
    // kValue holds the parameter's data, but the handler receives its address, not the 1000 stored
    // there.
    ram.set_word(kValue, 1000);
    Call(ram).args({kEffect, F::kSetSource, 0x80396000}).run(alFxParam);
    EXPECT_EQ(ram.word(kEffect + F::kSource), 0x80396000u);
    EXPECT_TRUE(g_param_calls.empty());
    Call(ram).args({kEffect, 10, kValue}).run(alFxParam);
    ASSERT_EQ(g_param_calls.size(), 1u);
    EXPECT_EQ(g_param_calls[0], (std::array<uint32_t, 3>{kEffect, 10, kValue}));
}

TEST_F(StandardSynth, EventsComeFromAndReturnToTheHeadOfTheDriversFreeList) {
    // These words build two events: the first links to the second at kEvents + 28, and the second
    // ends the list.
    ram.set_words(kEvents, {kEvents + 28});
    ram.set_word(kEvents + 28, 0);
    ram.set_word(kDriver + SD::kFreeEvents, kEvents);
    EXPECT_EQ(Call(ram).run(__allocParam).v0u(), kEvents);
    EXPECT_EQ(ram.word(kEvents), 0u) << "a taken event is cleared";
    EXPECT_EQ(Call(ram).run(__allocParam).v0u(), kEvents + 28);
    EXPECT_EQ(Call(ram).run(__allocParam).v0u(), 0u) << "none left";
    // Freeing pushes onto the head, so freeing the second event and then the first rebuilds the
    // original order.
    Call(ram).args({kEvents + 28}).run(__freeParam);
    Call(ram).args({kEvents}).run(__freeParam);
    EXPECT_EQ(ram.word(kDriver + SD::kFreeEvents), kEvents);
    EXPECT_EQ(ram.word(kEvents), kEvents + 28);
}

TEST_F(StandardSynth, ReleasedVoicesReturnToTheFreeListAtCollection) {
    // The voices lie 220 bytes apart, and alLink puts each one on the allocated list.
    const uint32_t a = kVoices, b = kVoices + 220, c = kVoices + 440;
    for (uint32_t v : {a, b, c}) Call(ram).args({v, kDriver + SD::kAllocatedVoices}).run(alLink);
    Call(ram).args({a}).run(_freePVoice);
    Call(ram).args({c}).run(_freePVoice);
    // Released voices are pushed at the head, so the later release, c, comes first.
    EXPECT_EQ(list(kDriver + SD::kReleasedVoices), (std::vector<uint32_t>{c, a}));
    EXPECT_EQ(list(kDriver + SD::kAllocatedVoices), (std::vector<uint32_t>{b}));
    Call(ram).run(_collectPVoices);
    EXPECT_TRUE(list(kDriver + SD::kReleasedVoices).empty());
    // Collection moves the voices one by one to the free list's head, which reverses them to a
    // then c.
    EXPECT_EQ(list(kDriver + SD::kFreeVoices), (std::vector<uint32_t>{a, c}));
}

// The earliest due time counts from the driver's current time, so a time past the 32-bit wrap
// is still later.
TEST_F(StandardSynth, TheNextSampleTimeIsTheEarliestPlayersDueTime) {
    struct Case {
        int32_t now;
        std::vector<int32_t> due;
        size_t earliest;
    };
    // In the third case the due times lie 0xF0, 0x110 and 0x80 after now, the second only past the
    // wrap, so the third is earliest. The fourth case shows that a tie keeps the first player.
    for (const Case& c : {Case{0, {500, 200, 900}, 1}, Case{0, {300}, 0}, Case{0x7FFFFF00, {0x7FFFFFF0, -0x7FFFFFF0, 0x7FFFFF80}, 2},
                          Case{100, {400, 400}, 0}}) {
        ram.set_word(kDriver + SD::kCurrentTime, static_cast<uint32_t>(c.now));
        uint32_t previous = 0;
        // The players are built back to front, so each links to the next and previous ends as the
        // list head.
        for (size_t i = c.due.size(); i-- > 0;) {
            const uint32_t p = kPlayers + 0x20 * static_cast<uint32_t>(i);
            ram.set_word(p + SynthPlayer::kNext, previous);
            ram.set_word(p + StandardPlayer::kDueTime, static_cast<uint32_t>(c.due[i]));
            previous = p;
        }
        ram.set_word(kDriver + SD::kPlayers, previous);
        // The second argument is where the routine stores the player it chose.
        const int32_t due = static_cast<int32_t>(Call(ram).args({kDriver, 0x80398000}).run(__nextSampleTime_00015D38).v0u());
        EXPECT_EQ(due, c.due[c.earliest]) << c.now;
        EXPECT_EQ(ram.word(0x80398000), kPlayers + 0x20 * static_cast<uint32_t>(c.earliest)) << c.now;
    }
    ram.set_word(kDriver + SD::kPlayers, 0);
    // With no players the routine returns 0x7FFFFFFF and stores a zero player.
    EXPECT_EQ(Call(ram).args({kDriver, 0x80398000}).run(__nextSampleTime_00015D38).v0u(), 0x7FFFFFFFu);
    EXPECT_EQ(ram.word(0x80398000), 0u);
}

TEST_F(StandardSynth, TheRunningVolumeIsTheLibrarysRule) {
    struct Case {
        int16_t volume;
        int32_t elapsed;
        int16_t step;
        uint16_t fraction;
    };
    for (const Case& c : {Case{100, 7, 50, 0}, Case{100, 16, 50, 0x8000}, Case{-200, 800, -3, 0xFFFF}, Case{0x7F00, 64, 0x100, 0}}) {
        const auto args = {static_cast<uint32_t>(c.volume), static_cast<uint32_t>(c.elapsed), static_cast<uint32_t>(c.step),
                           static_cast<uint32_t>(c.fraction)};
        // Both copies of the volume routine must agree on every case, including a negative volume
        // and step and a start near the 16-bit maximum.
        EXPECT_EQ(Call(ram).args(args).run(_getVol_00016AB4).v0(), Call(ram).args(args).run(_getVol_00014C70).v0()) << c.elapsed;
    }
    // One known result ties the copies to a number and not just to each other.
    EXPECT_EQ(Call(ram).args({100, 16, 50, 0x8000}).run(_getVol_00016AB4).v0(), 201);
}

TEST_F(StandardSynth, ClosingForgetsThePlayersAndTheDriver) {
    ram.set_word(kDriver + SD::kPlayers, kPlayers);
    Call(ram).args({kDriver}).run(alClose);
    EXPECT_EQ(ram.word(kDriver + SD::kPlayers), 0u);
    EXPECT_EQ(ram.word(SD::kAddressWord), 0u);
}

} // namespace
