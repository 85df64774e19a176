// Button sequences on console-RAM fixtures: adding (with a first combination already held),
// advancing only while the clock is stopped, the per-frame service that ends the pause and
// runs the callback, removal, and the callbacks that set effect bits or test the save data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "quorix_game/input.h"
#include "quorix_game/save.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {
// The order of calls made by these services and callbacks; SetUp clears it before each test.
std::vector<std::string> trace;
// Formats the first n argument registers r4–r7 as signed decimals joined by commas, so two
// arguments 5 and 0 give "5,0". n must not exceed 4.
std::string arg_text(const mivora_context* ctx, int n) {
    const uint64_t regs[] = {ctx->r4, ctx->r5, ctx->r6, ctx->r7};
    std::string text;
    for (int i = 0; i < n; i++) {
        text += (i ? "," : "") + std::to_string(static_cast<int32_t>(regs[i]));
    }
    return text;
}
} // namespace

// Stand-ins for the services of other subsystems: each leaves its name and arguments.
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) { trace.push_back("sound " + arg_text(ctx, 4)); }
// The clock service logs its first two arguments; the tests check that the pause ends with a
// specific clock address and 0.
QUORIX_TEST_FAKE void func_8007F368(uint8_t* rdram, mivora_context* ctx) {
    trace.push_back("clock " + arg_text(ctx, 2));
}
QUORIX_TEST_FAKE void func_80078170(uint8_t*, mivora_context* ctx) { trace.push_back("scene " + arg_text(ctx, 2)); }
QUORIX_TEST_FAKE void func_80061ED0(uint8_t*, mivora_context*) { trace.push_back("hud set"); }
QUORIX_TEST_FAKE void func_8007F378(uint8_t*, mivora_context*) { trace.push_back("reload"); }
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context* ctx) { trace.push_back("message " + arg_text(ctx, 2)); }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// Each list is 0x20 bytes apart, which is room for 16 halfword buttons.
constexpr uint32_t kLists = 0x80300000;     // button lists, 0x20 apart
// Slot 0x14 of this class points to kHudSlot, so both HUD elements, whose class word is kHudClass,
// reach the same logging function.
constexpr uint32_t kHudClass = 0x80301000;  // one class for both HUD elements
constexpr uint32_t kCallback = 0x80700000;  // the sequences' test callback
constexpr uint32_t kHudSlot = 0x80700100;
// The HUD slot logs the low 16 bits of its object, so these two addresses show up in the trace as
// "hud 48944" and "hud 48272".
constexpr uint32_t kMessageBox = 0x800ABB30, kMenuPanel = 0x800ABC90;

// Records lie kSize apart from kFirstRecord.
uint32_t record(int k) { return ButtonSequence::kFirstRecord + ButtonSequence::kSize * static_cast<uint32_t>(k); }

class ButtonSequences : public ::testing::Test {
protected:
    // Registers the callback and the HUD slot as loaded functions so the game can call them
    // through their addresses. Input starts enabled under the pause lock, with the clock stopped,
    // which is the state in which sequences advance.
    void SetUp() override {
        trace.clear();
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kCallback), [](uint8_t*, mivora_context* ctx) {
            trace.push_back("callback " + arg_text(ctx, 1));
        });
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kHudSlot), [](uint8_t*, mivora_context* ctx) {
            trace.push_back("hud " + std::to_string(static_cast<uint32_t>(ctx->r4) & 0xFFFF));
        });
        ram.set_word(kHudClass + 0x14, kHudSlot);
        ram.set_word(kMessageBox, kHudClass);
        ram.set_word(kMenuPanel, kHudClass);
        ram.set_word(input::kInputLockFlags, input::kInputEnabled | input::kPauseLock);
        ram.set_word(FrameClock::kAddress + FrameClock::kRunning, 0); // paused
    }
    // Plants record k with its button list.
    void plant(int k, std::vector<uint16_t> buttons, bool one_shot = false, uint32_t argument = 0) {
        // Writes the buttons as halfwords and fills in the record's list, length, one-shot flag,
        // callback and argument; progress is left as the RAM holds it.
        const uint32_t list = kLists + 0x20 * static_cast<uint32_t>(k);
        for (size_t i = 0; i < buttons.size(); i++) {
            ram.set_half(list + 2 * static_cast<uint32_t>(i), buttons[i]);
        }
        const uint32_t r = record(k);
        ram.set_word(r + ButtonSequence::kButtons, list);
        ram.set_word(r + ButtonSequence::kLength, static_cast<uint32_t>(buttons.size()));
        ram.set_word(r + ButtonSequence::kOneShot, one_shot ? 1 : 0);
        ram.set_word(r + ButtonSequence::kCallback, kCallback);
        ram.set_word(r + ButtonSequence::kArgument, argument);
    }
    // Adds the record to the active sequence list.
    void add(int k) { Call(ram).args({record(k)}).run(func_8004EC08); }
    // A new held combination, as the decoder reports it.
    void hold(uint16_t buttons) {
        // Writes the held buttons and then runs the decoder's per-combination hook, which advances
        // sequences.
        ram.set_half(input::kLiveController + ControllerState::kHeld, buttons);
        Call(ram).run(func_8004EC98);
    }
    int32_t progress(int k) const { return static_cast<int32_t>(ram.word(record(k) + ButtonSequence::kProgress)); }
    // Follows kNext from the list head until it reaches 0; the result is newest first.
    std::vector<uint32_t> listed() const {
        std::vector<uint32_t> out;
        for (uint32_t r = ram.word(input::kSequenceListHead); r != 0; r = ram.word(r + ButtonSequence::kNext)) {
            out.push_back(r);
        }
        return out;
    }
    ConsoleRam ram;
};

// Adding record 0 a second time changes nothing. Because 0x40 is already held, record 1's first
// button counts at once, so its progress starts at 1.
TEST_F(ButtonSequences, AddingPushesAtTheHeadOnceAndCountsAHeldFirstEntry) {
    plant(0, {0x10, 0x20});
    plant(1, {0x40, 0x20});
    ram.set_half(input::kLiveController + ControllerState::kHeld, 0x40);
    add(0);
    add(1);
    add(0);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{record(1), record(0)}));
    EXPECT_EQ(progress(0), 0);
    EXPECT_EQ(progress(1), 1);
}

// The add-all routine adds the game's own 17 records in a fixed order. Button 0x105 matches record
// 5's first entry.
TEST_F(ButtonSequences, AddingAllUsesTheGamesOrder) {
    for (int k = 0; k < 17; k++) {
        plant(k, {static_cast<uint16_t>(0x100 + k), 0x10});
    }
    ram.set_half(input::kLiveController + ControllerState::kHeld, 0x105);
    Call(ram).run(func_8004EF60);
    EXPECT_EQ(progress(5), 1);
    EXPECT_EQ(progress(4), 0);
    const std::vector<uint32_t> order = listed();
    ASSERT_EQ(order.size(), 17u);
    // Examined last-added first: 0x800A6358, then 0x800A62F8 and 0x800A62D8 before 0x800A6338.
    EXPECT_EQ(order[0], 0x800A6358u);
    EXPECT_EQ(order[1], 0x800A62F8u);
    EXPECT_EQ(order[2], 0x800A62D8u);
    EXPECT_EQ(order[3], 0x800A6338u);
    EXPECT_EQ(order[16], 0x800A6158u);
    // Adding all again finds every record already listed, so the list still has 17 records.
    Call(ram).run(func_8004EF60);
    EXPECT_EQ(listed().size(), 17u);
}

TEST_F(ButtonSequences, AdvancingMatchesInOrderAndAMismatchStartsOver) {
    plant(0, {0x10, 0x20, 0x30});
    add(0);
    hold(0x10);
    hold(0x20);
    EXPECT_EQ(progress(0), 2);
    hold(0x10); // mismatch: back to 0, and not counted as a new first entry
    EXPECT_EQ(progress(0), 0);
    hold(0x10);
    hold(0x20);
    hold(0x30);
    EXPECT_EQ(progress(0), 3);
    hold(0x40); // complete records are left alone
    EXPECT_EQ(progress(0), 3);
}

TEST_F(ButtonSequences, NothingAdvancesWhileTheClockRuns) {
    plant(0, {0x10, 0x20});
    add(0);
    // While the clock runs, held buttons do not advance any sequence.
    ram.set_word(FrameClock::kAddress + FrameClock::kRunning, 1);
    hold(0x10);
    EXPECT_EQ(progress(0), 0);
}

TEST_F(ButtonSequences, ACompletedSequenceEndsThePauseAndRunsItsCallback) {
    plant(0, {0x10}, false, 77);
    plant(1, {0x10, 0x20});
    add(0);
    add(1);
    hold(0x10);
    ASSERT_EQ(progress(0), 1);
    ASSERT_EQ(progress(1), 1);
    // The clock runs again by now, but a complete sequence still fires.
    ram.set_word(FrameClock::kAddress + FrameClock::kRunning, 1);
    // The service finds the complete record, plays sound 18, restarts the clock, refreshes both
    // HUD elements, changes the scene, and then calls the callback with its argument 77.
    Call(ram).run(func_8004ED04);
    EXPECT_EQ(trace, (std::vector<std::string>{"sound 18,0,128,128", "clock " + std::to_string(int32_t(0x8009F094)) + ",0",
                                               "hud " + std::to_string(kMessageBox & 0xFFFF),
                                               "hud " + std::to_string(kMenuPanel & 0xFFFF),
                                               "scene " + std::to_string(int32_t(0x800AC2E0)) + ",0", "hud set",
                                               "callback 77"}));
    // The pause lock is cleared and the input mode becomes 7.
    EXPECT_EQ(ram.word(input::kInputLockFlags), input::kInputEnabled);
    EXPECT_EQ(ram.word(input::kInputModeWord), 7u);
    EXPECT_EQ(progress(0), 0);
    EXPECT_EQ(progress(1), 0); // every sequence starts over
    EXPECT_EQ(listed().size(), 2u);
}

// The list is examined newest first, so record 1, with argument 2, fires and record 1 stops the
// search.
TEST_F(ButtonSequences, WhenOneInputCompletesTwoOnlyTheFirstExaminedFires) {
    plant(0, {0x10}, false, 1);
    plant(1, {0x10}, false, 2);
    add(0);
    add(1);
    hold(0x10);
    Call(ram).run(func_8004ED04);
    EXPECT_EQ(trace.back(), "callback 2");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), std::string("callback 1")), 0);
}

// A one-shot record is only flagged kRemove when it fires; the next service unlinks it and clears
// its kRemove and kNext.
TEST_F(ButtonSequences, AOneShotRecordIsUnlinkedAtTheFollowingService) {
    plant(0, {0x10}, true);
    plant(1, {0x20});
    add(0);
    add(1);
    hold(0x10);
    Call(ram).run(func_8004ED04);
    EXPECT_EQ(listed().size(), 2u);
    EXPECT_EQ(ram.word(record(0) + ButtonSequence::kRemove), 1u);
    Call(ram).run(func_8004ED04);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{record(1)}));
    EXPECT_EQ(ram.word(record(0) + ButtonSequence::kRemove), 0u);
    EXPECT_EQ(ram.word(record(0) + ButtonSequence::kNext), 0u);
    // The removal callback marks any record.
    Call(ram).args({record(1)}).run(func_8004EC64);
    Call(ram).run(func_8004ED04);
    EXPECT_TRUE(listed().empty());
}

TEST_F(ButtonSequences, ResettingProgressStartsEverySequenceOver) {
    plant(0, {0x10, 0x20});
    plant(1, {0x10, 0x30});
    add(0);
    add(1);
    hold(0x10);
    // Resets progress on every listed record, including a partial match of 1.
    Call(ram).run(func_8004EC70);
    EXPECT_EQ(progress(0), 0);
    EXPECT_EQ(progress(1), 0);
}

TEST_F(ButtonSequences, EffectCallbacksSetBitsOrReloadTheLevel) {
    ram.set_word(input::kEffectWord, 0x1);
    // The argument's bits are ORed into the effect word: 0x1 | 0x280 = 0x281. Without 0x4000
    // nothing else happens.
    Call(ram).args({0x80 | 0x200}).run(func_8004EE84);
    EXPECT_EQ(ram.word(input::kEffectWord), 0x281u);
    EXPECT_TRUE(trace.empty());
    // 0x4000 triggers the level reload and is masked off; only 0x2 is stored.
    Call(ram).args({0x4000 | 0x2}).run(func_8004EE84);
    EXPECT_EQ(ram.word(input::kEffectWord), 0x283u); // 0x4000 is never stored
    EXPECT_EQ(trace, (std::vector<std::string>{"reload"}));
    // Clears the effect word to 0 and adds one more trace entry.
    Call(ram).run(func_8004EE5C);
    EXPECT_EQ(ram.word(input::kEffectWord), 0u);
    EXPECT_EQ(trace.size(), 2u);
}

TEST_F(ButtonSequences, TheConditionCallbackShowsTheMessageOnlyWhenTheBitsAgree) {
    struct Case {
        int32_t level;
        uint32_t w64, w68;
        bool holds;
    } cases[] = {
        {44, 0xD, 0x80000000, true},   // bits 1-3 = 110; bit 0 then bits 31, 30 = 1,1,0
        {44, 0xC, 0x80000000, false},  // bit 0 clear: 0b010
        {44, 0xD, 0xC0000000, false},  // 0b111
        {43, 0xD, 0x80000000, false},  // another level
        {44, 0xE, 0x80000000, false},  // bits 1-3 = 111
    };
    // Each case sets the level and both bit words, then runs the check once.
    for (const Case& c : cases) {
        trace.clear();
        ram.set_word(progress::kCurrentLevel, static_cast<uint32_t>(c.level));
        ram.set_word(progress::kBlock + progress::kBitsWord64, c.w64);
        ram.set_word(progress::kBlock + progress::kBitsWord68, c.w68);
        Call(ram).run(func_8004EEC4);
        // A match shows message 258 in the message box; a mismatch plays sound 19 instead.
        const std::string expected = c.holds ? "message " + std::to_string(int32_t(kMessageBox)) + ",258"
                                                                   : "sound 19,0,128,128";
        EXPECT_EQ(trace, (std::vector<std::string>{expected})) << c.level << " " << std::hex << c.w64 << " " << c.w68;
    }
}

} // namespace
