// Level requests and the level change between frames: posting with the redirect and the pending
// rule, the change's order of calls (level data, save, clock and player services are recorders),
// the same-level move, and the carry-over of object states between levels of one group through
// the real world container and memory pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/levels.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "world_services_fakes.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// Shared log that every recorder and HUD slot appends to, in call order; SetUp clears it and tests
// compare it entry by entry against expected sequences.
std::vector<std::string> calls;
// Read by the level lookup below; an id missing from this map yields -1, which is how level 99
// ends a change before anything is logged.
std::map<int32_t, int32_t> level_index;   // level id -> level-table index
// Levels 20 and 21 share group 4 and level 30 sits alone in group 5, so only moves between 20 and
// 21 stay inside one group.
std::map<int32_t, int32_t> level_group;   // level id -> group
// Returned by the entrance lookup; it stays 0 unless a test sets it to an object whose bytes it
// has planted.
uint32_t entrance_object = 0;
// Keeps the low 32 bits of a register as unsigned, the form the notes print with %X or %d.
uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
// Same truncation read as signed, so a register holding -1 sign-extended compares equal to -1 in
// the maps.
int32_t s(uint64_t reg) { return static_cast<int32_t>(reg); }
// Formats up to four values into at most 95 characters; arguments the format does not name are
// ignored, and longer text is cut by snprintf.
void note(const char* format, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    calls.emplace_back(text);
}
// Installed as the HUD class's kSlot14 entry; it logs the element address passed in r4.
void hud_close(uint8_t*, mivora_context* ctx) { note("hud close %X", r(ctx->r4)); }
// Installed as the HUD class's state-change slot; logs the element in r4 and the new state in r5
// as signed.
void hud_state(uint8_t*, mivora_context* ctx) { note("hud %X state %d", r(ctx->r4), s(ctx->r5)); }

} // namespace

// Defines a recorder for a game function that logs the formatted arguments and returns nothing, so
// r2 is left as the caller set it.
#define RECORD(name, format, ...) \
    QUORIX_TEST_FAKE void name(uint8_t* rdram, mivora_context* ctx) { (void)rdram; note(format, __VA_ARGS__); }
// Recorder for calls whose arguments the tests do not check; it logs fixed text.
#define RECORD0(name, text) \
    QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) { calls.emplace_back(text); }

// Level lookup: the level id in r4 becomes its table index in r2, sign-extended, with -1 for an id
// not in level_index.
QUORIX_TEST_FAKE void func_80087FA0(uint8_t*, mivora_context* ctx) {
    const auto it = level_index.find(s(ctx->r4));
    ctx->r2 = sign_extend(static_cast<uint32_t>(it == level_index.end() ? -1 : it->second));
}
// Group lookup with the same shape; an unknown id gives -1.
QUORIX_TEST_FAKE void func_800423B4(uint8_t*, mivora_context* ctx) {
    const auto it = level_group.find(s(ctx->r4));
    ctx->r2 = sign_extend(static_cast<uint32_t>(it == level_group.end() ? -1 : it->second));
}
// Makes the index current, as the progress code does, with the id from the level table.
QUORIX_TEST_FAKE void func_80042188(uint8_t* rdram, mivora_context* ctx) {
    note("select level %d", r(ctx->r4));
    const uint32_t table = mivora::read_u32(rdram, game_tables::kLevelTable);
    mivora::write_u32(rdram, progress::kLastLevelIndex, r(ctx->r4));
    // Each table entry is 8 bytes, the level id followed by the level's data address, so index 1
    // reads table + 8, giving 21.
    mivora::write_u32(rdram, progress::kCurrentLevel, mivora::read_u32(rdram, table + 8 * r(ctx->r4)));
}
// Entrance lookup: logs the entrance number and returns entrance_object, which the same-level test
// uses for the reload flag.
QUORIX_TEST_FAKE void func_8009DF9C(uint8_t*, mivora_context* ctx) {
    note("entrance %d", r(ctx->r4));
    ctx->r2 = entrance_object;
}
// The notes below print float arguments as integers: play time truncates f12, and volume scales it
// by 100.
RECORD0(func_80061ED0, "hud set")
RECORD(func_80074C88, "rumble %X %d", r(ctx->r4), r(ctx->r5))
RECORD(func_80039D98, "camera reset %X %d", r(ctx->r4), r(ctx->r5))
RECORD(func_80042474, "play time %d", static_cast<uint32_t>(ctx->f12.fl))
RECORD0(func_80043EF0, "save")
RECORD(func_80087FEC, "level start %X", r(ctx->r4))
RECORD(func_800882B8, "level block %X %X %d", r(ctx->r4), r(ctx->r5), r(ctx->r6))
// The level set-up plants the bodies the test gives the next level.
QUORIX_TEST_FAKE void func_80088150(uint8_t* rdram, mivora_context* ctx);
// With the master volume at 0.5 this logs "volume 50"; a silenced change passes 0 and logs "volume
// 0".
RECORD(func_800914A8, "volume %d", static_cast<uint32_t>(ctx->f12.fl * 100))
RECORD(func_8009099C, "area music %X", r(ctx->r4))
RECORD(func_80020714, "animation %d", r(ctx->r4))
RECORD(func_80020050, "animate %X %d", r(ctx->r4), r(ctx->r6))
RECORD(func_8006CAF8, "control %X", r(ctx->r4))
RECORD0(func_8006CA6C, "next actor")
RECORD(func_8009E5EC, "place %X %d %X %d", r(ctx->r4), r(ctx->r5), r(ctx->r6), r(ctx->r7))
RECORD(func_80099C40, "post-update %X %d", r(ctx->r4), r(ctx->r5))
RECORD(func_8007F368, "clock running %d", r(ctx->r5))

namespace {

// Test-owned addresses: the three-entry level table and a HUD class whose slots reach the host
// functions above.
constexpr uint32_t kLevelTable = 0x80350000, kHudClass = 0x80351000;

// Drives the level request poster and the between-frames change against a console RAM image,
// checking only the recorder log and request words.
class LevelChange : public ::testing::Test {
protected:
    void SetUp() override {
        // The logs and maps are globals, so each test resets them before touching RAM.
        calls.clear();
        world_services::trace.clear();
        level_index = {{20, 0}, {21, 1}, {30, 2}};
        level_group = {{20, 4}, {21, 4}, {30, 5}};
        entrance_object = 0;
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        // Three {id, data address} pairs at indexes 0 to 2; the data addresses reappear in the
        // "level block" notes.
        ram.set_words(kLevelTable, {20, 0xB0100000, 21, 0xB0200000, 30, 0xB0300000});
        ram.set_word(game_tables::kLevelTable, kLevelTable);
        ram.set_word(game_tables::kLevelCount, 3);
        // The message box word and element DA8 point at this one class, so a call through either
        // reaches hud_close or hud_state.
        ram.set_word(kHudClass + HudElement::kSlot14, quorix_test::place_function(0x80700000, hud_close));
        ram.set_word(kHudClass + HudElement::kSlotStateChange, quorix_test::place_function(0x80700004, hud_state));
        ram.set_word(hud::kMessageBox, kHudClass);
        ram.set_word(hud::kElementDA8, kHudClass);
        // All four request words start at -1; a kind of -1 is what lets a post be taken, as the
        // first test shows by resetting it.
        for (uint32_t w : {LevelRequest::kKind, LevelRequest::kLevel, LevelRequest::kEntrance, LevelRequest::kExtra}) {
            ram.set_word(w, 0xFFFFFFFF);
        }
        ram.set_word(progress::kLastLevelIndex, 0xFFFFFFFF);
        ram.set_word(progress::kCurrentLevel, 0xFFFFFFFF);
        // 0.5 is what turns into "volume 50" when a change restores the master volume.
        ram.set_f32(level_change::kMasterVolume, 0.5f);
        // A non-zero game time shows the clock being reset to 0 on a first change and reported as
        // "play time 42" on a reload.
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 42.0f);
    }
    // Posts a request: kind, level, entrance and extra go to the poster in r4 to r7, in that
    // order.
    void request(int32_t kind, int32_t level, int32_t entrance, int32_t extra) {
        Call(ram).args({static_cast<uint32_t>(kind), static_cast<uint32_t>(level), static_cast<uint32_t>(entrance),
                        static_cast<uint32_t>(extra)}).run(func_80095440);
    }
    void perform() { Call(ram).run(func_800954FC); }
    // Address of the world the last change built; 0 until one is built.
    uint32_t world() { return ram.word(world::kCurrentWorldWord); }
    // Uppercase hex without padding, matching the %X in the notes.
    std::string hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%X", v);
        return text;
    }
    ConsoleRam ram;
};

TEST_F(LevelChange, PostingTakesTheRedirectAndDropsASecondRequest) {
    // With the redirect flag set, the posted level and entrance give way to 5 and 477, extra
    // becomes 0 and the flag is cleared.
    ram.set_word(level_change::kRedirectFlag, 1);
    request(1, 12, 3, 0);
    EXPECT_EQ(ram.word(LevelRequest::kKind), 1u);
    EXPECT_EQ(ram.word(LevelRequest::kLevel), 5u);
    EXPECT_EQ(ram.word(LevelRequest::kEntrance), 477u);
    EXPECT_EQ(ram.word(LevelRequest::kExtra), 0u);
    EXPECT_EQ(ram.word(level_change::kRedirectFlag), 0u);
    // Taking a request closes the message box and sets the HUD.
    EXPECT_EQ(calls, (std::vector<std::string>{"hud close 800ABB30", "hud set"}));
    calls.clear();
    request(0, 30, 1, 9);  // pending: dropped without a trace
    EXPECT_EQ(ram.word(LevelRequest::kLevel), 5u);
    EXPECT_EQ(ram.word(LevelRequest::kExtra), 0u);
    EXPECT_TRUE(calls.empty());
    // Without the redirect the request is taken as posted.
    ram.set_word(LevelRequest::kKind, 0xFFFFFFFF);
    request(0, 30, 2, 9);
    EXPECT_EQ(ram.word(LevelRequest::kLevel), 30u);
    EXPECT_EQ(ram.word(LevelRequest::kEntrance), 2u);
    EXPECT_EQ(ram.word(LevelRequest::kExtra), 9u);
}

// func_80088934 posts kind 0 for the given level, leaving entrance and extra at -1, after clearing
// the remembered mix and logging volume 0 ahead of the HUD calls.
TEST_F(LevelChange, APlainChangeSilencesTheMusicFirst) {
    ram.set_word(SongState::kRememberedMix, 0x80123450);
    Call(ram).args({30}).run(func_80088934);
    EXPECT_EQ(ram.word(SongState::kRememberedMix), 0u);
    EXPECT_EQ(calls, (std::vector<std::string>{"volume 0", "hud close 800ABB30", "hud set"}));
    EXPECT_EQ(ram.word(LevelRequest::kKind), 0u);
    EXPECT_EQ(ram.word(LevelRequest::kLevel), 30u);
    EXPECT_EQ(static_cast<int32_t>(ram.word(LevelRequest::kEntrance)), -1);
    EXPECT_EQ(static_cast<int32_t>(ram.word(LevelRequest::kExtra)), -1);
}

// With no world yet, the log holds no "save" or "play time" entry, and the game time is zeroed.
TEST_F(LevelChange, AFirstChangeBuildsTheWorldWithoutSavingAndResetsTheRequest) {
    request(0, 21, 3, 7);
    calls.clear();
    perform();
    const uint32_t w = world();
    ASSERT_NE(w, 0u);
    // Level 21 is index 1, so "select level 1" and block B0200000; place gets entrance 3, player 0
    // and extra 7.
    const std::vector<std::string> expected{
        "hud 800ABDA8 state 0", "rumble 800AB9C8 4", "camera reset 8009F098 1", "select level 1",
        "level start " + hex(w), "level block " + hex(w) + " B0200000 1", "level set-up " + hex(w),
        "volume 50", "area music " + hex(w), "next actor", "place " + hex(w) + " 3 0 7",
        "post-update " + hex(w) + " 0", "clock running 0"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(ram.word(FrameClock::kAddress + FrameClock::kGameTime), 0u);
    EXPECT_EQ(static_cast<int32_t>(ram.word(LevelRequest::kKind)), -1);
    EXPECT_EQ(static_cast<int32_t>(ram.word(LevelRequest::kLevel)), -1);
    EXPECT_EQ(static_cast<int32_t>(ram.word(LevelRequest::kEntrance)), -1);
    // Extra is the only request word the change leaves as posted; the other three go back to -1.
    EXPECT_EQ(ram.word(LevelRequest::kExtra), 7u);
    EXPECT_EQ(ram.word(w + GameWorld::kCarryOverBlock), 0u);
}

// Level 99 misses level_index, so the change stops before any call, builds no world and still
// clears the request.
TEST_F(LevelChange, AnUnknownLevelEndsTheChangeAtOnce) {
    request(0, 99, 3, 7);
    calls.clear();
    perform();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(world(), 0u);
    EXPECT_EQ(static_cast<int32_t>(ram.word(LevelRequest::kKind)), -1);
}

TEST_F(LevelChange, ASameLevelMoveKeepsTheWorldUnlessTheEntranceReloads) {
    request(0, 20, 1, 0);
    perform();
    const uint32_t first = world();
    const uint32_t start = 0x80360000;
    entrance_object = start;
    // The player object needs a control record word at kPlayerControlRecord, read by the
    // kept-world path below.
    ram.set_word(menu_words::kPlayerObject, 0x80361000);
    ram.set_word(progress::kHealth, 3);
    ram.set_word(0x80361000 + level_change::kPlayerControlRecord, 0);

    // Kind 1 to the current level with a plain entrance object keeps the world: no level data,
    // save or clock calls, only entrance, music, control and placement of the player.
    request(1, 20, 6, 0);
    calls.clear();
    perform();
    EXPECT_EQ(world(), first);
    const std::vector<std::string> kept{"entrance 6", "volume 50", "area music " + hex(first), "control 80361000",
                                        "place " + hex(first) + " 6 80361000 0", "post-update " + hex(first) + " 0",
                                        "clock running 0"};
    EXPECT_EQ(calls, kept);

    // Setting the entrance object's reload byte turns the next move into a full reload of level
    // 20.
    ram.set_byte(start + level_change::kEntranceReloads, 1);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 42.0f);
    // Level -1 still logs level 20's block B0100000, and the reload saves and reports the 42
    // seconds of game time.
    request(1, -1, 8, 0);
    calls.clear();
    perform();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "save"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "level block " + hex(world()) + " B0100000 1"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "play time 42"), calls.end());
    EXPECT_EQ(ram.word(world() + GameWorld::kCarryOverBlock), 0u);  // became a plain reload
}

// ---- Carry-over ----

std::vector<std::string> restored;
// A planted root body: key is written as the instance number, selector into the carry selector
// slot, and state is the byte run the save slot hands out.
struct Body {
    int32_t key;
    uint32_t selector;
    std::vector<uint8_t> state;
};
// Bodies the level set-up recorder plants into the next world it builds; empty means the new world
// gets none.
std::vector<Body> next_level_bodies;
constexpr uint32_t kBodyClass = 0x80352000;
// Bump allocator for planted bodies, 0x300 apart; it is never reset, so addresses keep rising
// across tests.
uint32_t next_body_at = 0x80370000;
// Root bodies at fixed addresses above everything the pools hand out: {key, selector, state}.
void plant(uint8_t* rdram, uint32_t w, const std::vector<Body>& bodies) {
    // Writes into the world's root-body array from index 0 and then sets the count, so each call
    // replaces the list rather than appending.
    const uint32_t array = mivora::read_u32(rdram, w + GameWorld::kRootBodies + ListRecord::kArray);
    uint32_t i = 0;
    for (const Body& b : bodies) {
        const uint32_t body = next_body_at;
        next_body_at += 0x300;
        // Clears the 0x220-byte instance, the size given to the body class.
        for (uint32_t k = 0; k < 0x220; k += 4) {
            mivora::write_u32(rdram, body + k, 0);
        }
        mivora::write_u32(rdram, body + GameObject::kClass, kBodyClass);
        mivora::write_u32(rdram, body + GameObject::kInstance, static_cast<uint32_t>(b.key));
        mivora::write_u32(rdram, body + carry_slots::kSelector, b.selector);
        // State bytes live at +0x280, past the instance, so clearing the instance never touches
        // them.
        const uint32_t state = body + 0x280;
        for (uint32_t k = 0; k < b.state.size(); k++) {
            mivora::write_u8(rdram, state + k, b.state[k]);
        }
        // +0x200 holds the state address, or 0 for an empty state, and +0x204 its length;
        // save_slot reads both.
        mivora::write_u32(rdram, body + 0x200, b.state.empty() ? 0 : state);
        mivora::write_u32(rdram, body + 0x204, static_cast<uint32_t>(b.state.size()));
        mivora::write_u32(rdram, array + 4 * i++, body);
    }
    mivora::write_u32(rdram, w + GameWorld::kRootBodies + ListRecord::kCount, i);
}
// Save slot: returns the body's state address in r2 and writes its length to the word r5 points
// at.
void save_slot(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t body = r(ctx->r4);
    const uint32_t state = mivora::read_u32(rdram, body + 0x200);  // the test's state address
    mivora::write_u32(rdram, r(ctx->r5), mivora::read_u32(rdram, body + 0x204));
    ctx->r2 = sign_extend(state);
}
// Restore slot: logs "key:" followed by the r6 bytes at r5, giving for example "8: 5 6 7 8 9".
void restore_slot(uint8_t* rdram, mivora_context* ctx) {
    std::string text = std::to_string(mivora::read_u32(rdram, r(ctx->r4) + GameObject::kInstance)) + ":";
    for (uint32_t i = 0; i < r(ctx->r6); i++) {
        text += " " + std::to_string(mivora::read_u8(rdram, r(ctx->r5) + i));
    }
    restored.push_back(text);
}

class CarryOver : public LevelChange {
protected:
    // Builds the body class with id 1, the body flag, a 0x220 instance and both carry slots, after
    // the base set-up.
    void SetUp() override {
        LevelChange::SetUp();
        restored.clear();
        next_level_bodies.clear();
        quorix_test::ClassBuilder(ram, kBodyClass).id(1).flags(ObjectClass::kFlagBody).instance_size(0x220)
            .slot(carry_slots::kSave, save_slot, 0x80700010).slot(carry_slots::kRestore, restore_slot, 0x80700020);
    }
    void plant_bodies(const std::vector<Body>& bodies) { plant(ram, world(), bodies); }
};

TEST_F(CarryOver, OfferedBodiesFollowTheCarryModeInReverseOrder) {
    request(0, 20, 1, 0);
    perform();
    // Four bodies: keys 5, 6, 7, 8 with selectors 2, 1, 3, 9; key 7 alone has no state.
    plant_bodies({{5, 2, {1, 2, 3}}, {6, 1, {4}}, {7, 3, {}}, {8, 9, {5, 6}}});
    struct Case {
        uint32_t mode;
        std::vector<int32_t> keys;
    };
    // Records come out last-planted first, so key 8 leads; mode 0 offers 8 and 5, modes 1 and 2
    // add 6, mode 3 offers none, and key 7 appears in no mode.
    const Case cases[] = {{0, {8, 5}}, {1, {8, 6, 5}}, {2, {8, 6, 5}}, {3, {}}};
    for (const Case& c : cases) {
        ram.set_word(world() + GameWorld::kCarryOverMode, c.mode);
        std::vector<int32_t> keys;
        // func_800958A0 returns the head of a record list linked through kNext and ended by 0.
        for (uint32_t rec = Call(ram).run(func_800958A0).v0u(); rec != 0; rec = ram.word(rec + CarryRecord::kNext)) {
            keys.push_back(static_cast<int32_t>(ram.word(rec + CarryRecord::kKey)));
        }
        EXPECT_EQ(keys, c.keys) << "mode " << c.mode;
    }
    // func_80095A08 finds a root body by key: key 6 is the second array entry, at +4, and key 77
    // gives 0.
    EXPECT_EQ(Call(ram).args({world(), 6}).run(func_80095A08).v0u(),
              ram.word(ram.word(world() + GameWorld::kRootBodies + ListRecord::kArray) + 4));
    EXPECT_EQ(Call(ram).args({world(), 77}).run(func_80095A08).v0u(), 0u);
}

TEST_F(CarryOver, LeavingWithinTheGroupAndComingBackRestoresTheStates) {
    request(0, 20, 1, 0);
    perform();
    // Key 6 has selector 0 and is left out, so A's entry holds keys 5 and 8 only.
    plant_bodies({{5, 2, {1, 2, 3}}, {6, 0, {9}}, {8, 2, {5, 6, 7, 8, 9}}});
    // A to B of the same group with kind 1: A's offered states travel in B's block.
    request(1, 21, 1, 0);
    perform();
    const uint32_t block = ram.word(world() + GameWorld::kCarryOverBlock);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(ram.word(block + CarryOverBlock::kCount), 1u);
    const uint32_t entry = block + CarryOverBlock::kEntries;
    EXPECT_EQ(ram.word(entry + CarryOverBlock::kEntryKey), 20u);
    // The expected size is written as two 8-byte records, one with 3 state bytes padded to 4 and
    // one with 5 padded to 8, for 28.
    EXPECT_EQ(ram.word(entry + CarryOverBlock::kEntrySize), (8u + 4) + (8 + 8));
    EXPECT_EQ(ram.word(block + CarryOverBlock::kTotal), 8u + 12 + 28);
    EXPECT_TRUE(restored.empty());
    // Back to A: the new world's bodies with A's keys get their states through their restore
    // slot; A's entry is used up and dropped, and B's offered body travels on.
    next_level_bodies = {{8, 0, {}}, {5, 0, {}}, {6, 0, {}}};
    // Replaces B's root list before leaving it, so B offers one body with key 5.
    plant_bodies({{5, 2, {4, 4}}});  // B's own body with key 5
    request(1, 20, 1, 0);
    perform();
    // Restores follow the new world's list order, 8 then 5, not the order of the saved entry.
    EXPECT_EQ(restored, (std::vector<std::string>{"8: 5 6 7 8 9", "5: 1 2 3"}));  // list order
    const uint32_t back = ram.word(world() + GameWorld::kCarryOverBlock);
    ASSERT_NE(back, 0u);
    EXPECT_EQ(ram.word(back + CarryOverBlock::kCount), 1u);
    EXPECT_EQ(ram.word(back + CarryOverBlock::kEntries + CarryOverBlock::kEntryKey), 21u);
    // A plain change to another group carries nothing.
    request(0, 30, 1, 0);
    perform();
    EXPECT_EQ(ram.word(world() + GameWorld::kCarryOverBlock), 0u);
}

TEST_F(CarryOver, RestoreUsesTheFirstEntryOfTheLevelAndSkipsMissingBodies) {
    request(0, 20, 1, 0);
    perform();
    plant_bodies({{5, 2, {1, 2, 3}}, {8, 2, {5, 6, 7, 8, 9}}});
    const uint32_t list = Call(ram).run(func_800958A0).v0u();
    // func_80095B54 takes a previous block, an offer list and a level id, and returns the new
    // block; 0 means no previous block.
    const uint32_t first = Call(ram).args({0, list, 20}).run(func_80095B54).v0u();
    // A second block keeps the first's entry and adds one for level 30 with the same list.
    const uint32_t second = Call(ram).args({first, list, 30}).run(func_80095B54).v0u();
    EXPECT_EQ(ram.word(second + CarryOverBlock::kCount), 2u);
    plant_bodies({{8, 0, {}}, {6, 0, {}}});
    // func_80095A48 restores the entry for level 20 from the block into the current world's
    // bodies.
    Call(ram).args({second, 20}).run(func_80095A48);
    EXPECT_EQ(restored, (std::vector<std::string>{"8: 5 6 7 8 9"}));  // key 5 has no body
    // A used entry has its key set to -1, which is why the second restore finds nothing.
    EXPECT_EQ(static_cast<int32_t>(ram.word(second + CarryOverBlock::kEntries + CarryOverBlock::kEntryKey)), -1);
    restored.clear();
    Call(ram).args({second, 20}).run(func_80095A48);  // used up
    EXPECT_TRUE(restored.empty());
    // A block built from one whose only entries are used and no list has no entry.
    const uint32_t used = Call(ram).args({first, 0, 20}).run(func_80095B54).v0u();
    EXPECT_NE(used, 0u);
    Call(ram).args({first, 20}).run(func_80095A48);
    EXPECT_EQ(Call(ram).args({first, 0, 20}).run(func_80095B54).v0u(), 0u);
}

} // namespace

// Logs the set-up with the world in r4, then plants the queued next-level bodies into that new
// world.
QUORIX_TEST_FAKE void func_80088150(uint8_t* rdram, mivora_context* ctx) {
    note("level set-up %X", r(ctx->r4));
    if (!next_level_bodies.empty()) {
        plant(rdram, r(ctx->r4), next_level_bodies);
    }
}
