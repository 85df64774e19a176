// The effect system on the real memory map: a world's pool and active list, the update and draw
// passes with records stolen and spawned during them, the generic motion and model draw, the
// spawners, the ordinary kinds' init slots, trails, HUD-bound rewards, spinners and the phased
// ring, all through the standard descriptors of the toolkit. The model draws, streaks, the
// particle burst of the pick-up, sounds, texts, progress services, the player's take-or-throw and
// the camera-space conversions are recorders; frustum tests, collision trees, the world's pools
// and the math are the game's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/camera.h"
#include "quorix_game/effects.h"
#include "quorix_game/engine.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_flow_data.h"
#include "world_services_fakes.h"

using namespace quorix::game;
using quorix_test::Call;
namespace R = quorix::game::EffectRecord;
namespace v = quorix_test::level_flow_values;

namespace {

// Takes the low 32 bits of a 64-bit register value, which is where the context keeps addresses and
// arguments.
uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
// Reads a float from the console RAM at a guest address.
float fr(const uint8_t* rdram, uint32_t at) { return mivora::read_f32(rdram, at); }

// One recorded model or streak draw: the model and position arguments, the position's x, and the
// scale and fade read from the stack arguments.
struct Drawn {
    uint32_t model, position;
    float x, scale, fade;
};
std::vector<Drawn> draws;       // func_8001ECEC
std::vector<Drawn> streaks;     // func_8001F128
std::vector<uint32_t> texts;    // func_8007A2BC
std::vector<std::string> calls; // progress and player services, sounds, bursts
uint32_t all_flags = 0;         // func_80042BBC's answer
// Record addresses passed to the custom kinds' update and kill slots, in call order.
std::vector<uint32_t> updated, killed;

} // namespace

// Defines an empty fake for each named hook, so calls to it do nothing.
#define HOOK(name) QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) {}
HOOK(quorix_graphics_frustum_begin) HOOK(quorix_widescreen_frustum_begin)
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t, uint32_t) {}
// Under the MIPS calling convention, r4 to r7 carry the first four arguments and r29 is the stack
// pointer. Stack arguments start at sp + 16, so sp + 24 and sp + 28 are the seventh and eighth
// arguments.
QUORIX_TEST_FAKE void func_8001ECEC(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = r(ctx->r29);
    draws.push_back({r(ctx->r4), r(ctx->r7), fr(rdram, r(ctx->r7)), fr(rdram, sp + 24), fr(rdram, sp + 28)});
}
// The streak takes its scale and fade one slot earlier, as the sixth and seventh arguments at sp +
// 20 and sp + 24.
QUORIX_TEST_FAKE void func_8001F128(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = r(ctx->r29);
    streaks.push_back({r(ctx->r4), r(ctx->r7), fr(rdram, r(ctx->r7)), fr(rdram, sp + 20), fr(rdram, sp + 24)});
}
// Records only the second argument, the text id that the reward test compares.
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context* ctx) { texts.push_back(r(ctx->r5)); }
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) { calls.push_back("sound " + std::to_string(r(ctx->r4))); }
// The burst is recorded by its fourth argument.
QUORIX_TEST_FAKE void func_8002B7D4(uint8_t*, mivora_context* ctx) { calls.push_back("burst " + std::to_string(r(ctx->r7))); }
QUORIX_TEST_FAKE void func_80043A3C(uint8_t*, mivora_context*) { calls.push_back("count up"); }
QUORIX_TEST_FAKE void func_8004296C(uint8_t*, mivora_context* ctx) { calls.push_back("flag " + std::to_string(r(ctx->r4))); }
// Answers in r2, the return register, with whatever the test put in all_flags.
QUORIX_TEST_FAKE void func_80042BBC(uint8_t*, mivora_context* ctx) { ctx->r2 = all_flags; }
QUORIX_TEST_FAKE void func_80042640(uint8_t*, mivora_context* ctx) { calls.push_back("level flag " + std::to_string(r(ctx->r4))); }
QUORIX_TEST_FAKE void func_800429C0(uint8_t*, mivora_context* ctx) { calls.push_back("bonus " + std::to_string(r(ctx->r4))); }
// The first argument is printed signed, so the reward test sees the sign the game passes.
QUORIX_TEST_FAKE void func_8002A86C(uint8_t*, mivora_context* ctx) {
    calls.push_back("health " + std::to_string(static_cast<int32_t>(r(ctx->r4))) + " " + std::to_string(r(ctx->r5)));
}
// Records the second argument, the body handed to the player.
QUORIX_TEST_FAKE void func_8006096C(uint8_t*, mivora_context* ctx) { calls.push_back("take " + std::to_string(r(ctx->r5))); }
// Camera-space conversions: the identity, so flights can be followed in one space.
QUORIX_TEST_FAKE void func_8003B068(uint8_t* rdram, mivora_context* ctx) {
    // Copies the three words at r5 to r6 as raw bits, so positions pass through unchanged.
    for (uint32_t k = 0; k < 12; k += 4) mivora::write_u32(rdram, r(ctx->r6) + k, mivora::read_u32(rdram, r(ctx->r5) + k));
}
QUORIX_TEST_FAKE void func_8003AF94(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t k = 0; k < 12; k += 4) mivora::write_u32(rdram, r(ctx->r6) + k, mivora::read_u32(rdram, r(ctx->r5) + k));
}
// The HUD image a flight goes to: (10, 20, 30) for every element.
QUORIX_TEST_FAKE void func_80077A50(uint8_t* rdram, mivora_context* ctx) {
    // Writes through the third argument, the output vector.
    mivora::write_f32(rdram, r(ctx->r6), 10.0f);
    mivora::write_f32(rdram, r(ctx->r6) + 4, 20.0f);
    mivora::write_f32(rdram, r(ctx->r6) + 8, 30.0f);
}

namespace {

// Fixed guest addresses: kTestCode holds placed test functions, kModel a model object, kBody a
// physics body and kObject a game object.
constexpr uint32_t kTestCode = 0x80300000, kModel = 0x80400000, kBody = 0x80400400;
constexpr uint32_t kLeader = 0x80401000, kObject = 0x80402000;
// Game time at the start of each test; start times of new records are compared with it.
constexpr float kNow = 10.0f;

// Runs the effect code on the world fixture's RAM and world. The recorder vectors are namespace
// globals, so SetUp clears them for each test.
class Effects : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        draws.clear();
        streaks.clear();
        texts.clear();
        calls.clear();
        updated.clear();
        killed.clear();
        all_flags = 0;
        // Level-flow data, collision data, the standard descriptors and the effect functions are
        // planted before any allocation, since alloc and spawn read the descriptor table and call
        // through it.
        quorix_test::plant_level_flow(ram);
        quorix_test::collision_data::plant(ram);
        quorix_test::plant_effect_descriptors(ram, quorix_test::standard_effect_descriptors());
        quorix_test::place_effect_functions();
        set_time(kNow);
        // The camera at the origin looking along x; no side plane rejects; no distance limit
        // marker of -1; a fade of 1 everywhere.
        for (uint32_t a = CameraRecord::kAddress; a < CameraRecord::kAddress + 0x100; a += 4) ram.set_word(a, 0);
        // After the camera block is zeroed, only the forward word is set, giving a forward axis
        // along x.
        ram.set_f32(CameraRecord::kAddress + CameraRecord::kForward, 1.0f);
        ram.set_f32(0x8001AE74, -1.0f);
        ram.set_f32(0x8001AE78, 1.0f);
        ram.set_f32(0x8001AE7C, 1.0f);
        ram.set_f32(0x8001AE80, 1.0f);
        // The model: a cull radius of 1 and a render distance of 100; the world's models all it.
        ram.set_f32(kModel + GameObject::kRadius, 1.0f);
        ram.set_f32(kModel + GameObject::kRenderDistance, 100.0f);
        // Every world model slot from 0xCC to 0x118 points at the one test model, so each kind
        // draws and culls with radius 1 and render distance 100.
        for (uint32_t off = 0xCC; off <= 0x118; off += 4) ram.set_word(world + off, kModel);
        // The z gravity that the falling kinds copy as their acceleration, as the init test's g
        // shows.
        ram.set_f32(world + GameWorld::kGravity + 8, -9.8f);
    }
    // Sets the frame clock's game time, against which lifetimes and start times are measured.
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    // Allocates a record of the given type id from the world's pool and returns its address from
    // v0.
    uint32_t alloc(uint32_t id) { return Call(ram).args({world, id}).run(func_80070A64).v0u(); }
    // Allocates a record, then runs its type's init slot with a position at (x, 0, 0), the scale's
    // float bits and an optional body. The init slot is found through the descriptor address in
    // the record's first word.
    uint32_t spawn(uint32_t id, float x, float scale = 1.0f, uint32_t body = 0) {
        const uint32_t record = alloc(id);
        // Every spawn reuses this scratch position; the trail test's leader keeps x = 4 after
        // later spawns at 0, so the init copies it into the record.
        const uint32_t at = 0x807A0000;
        ram.set_f32(at, x);
        ram.set_f32(at + 4, 0.0f);
        ram.set_f32(at + 8, 0.0f);
        Call(ram).args({record, at, std::bit_cast<uint32_t>(scale), body}).run(
            mivora_lookup_function(static_cast<int32_t>(ram.word(ram.word(record) + EffectType::kInit))));
        return record;
    }
    // One update pass over the world's active list, with frame step dt.
    void pass(float dt = 0.1f) { Call(ram).args({world, std::bit_cast<uint32_t>(dt)}).run(func_80071120); }
    // One draw pass over the active list, seen from the test camera.
    void draw_pass() { Call(ram).args({world, CameraRecord::kAddress}).run(func_8007125C); }
    // Walks the active list from its head through each record's next word until it reaches 0.
    std::vector<uint32_t> active() const {
        std::vector<uint32_t> out;
        for (uint32_t e = ram.word(world + GameWorld::kEffectHead); e != 0; e = ram.word(e + R::kNext)) out.push_back(e);
        return out;
    }
    // Counts free records by following the first word of each free record, starting from the
    // pool's free head.
    int free_records() const {
        int n = 0;
        for (uint32_t e = ram.word(world + GameWorld::kEffectPool + NodePool::kFreeHead); e != 0; e = ram.word(e)) n++;
        return n;
    }
    // A custom kind at type id `id`: the given update and kill slots, no draw.
    void custom_kind(uint32_t id, mivora_func_t* update, mivora_func_t* kill) {
        // The descriptor of id n sits n - 1 whole descriptors past the table start, matching the
        // lookup test.
        const uint32_t d = effect_types::kTable + EffectType::kSize * (id - 1);
        ram.set_word(d + EffectType::kInit, function_address::func_80070B34);
        // Each kind gets its own 16 bytes of test code, with update at +0 and kill at +8, so two
        // custom kinds never share a slot.
        ram.set_word(d + EffectType::kUpdate, quorix_test::place_function(kTestCode + 0x10 * id, update));
        ram.set_word(d + EffectType::kKill, quorix_test::place_function(kTestCode + 0x10 * id + 8, kill));
    }
};

// ---- The system ----

TEST_F(Effects, DescriptorsByIdWithTheTypelessIdAndIdsOutsideTheTableGivingNone) {
    // Id 0 gives the first descriptor; ids 1, 20 or more and negative ids give 0. Id n from 2 to
    // 19 gives 20 * (n - 1) bytes past the first, so id 3 gives 0x800A51A4 + 40 = 0x800A51CC.
    const struct {
        int32_t id;
        uint32_t expected;
    } cases[] = {{0, 0x800A51A4}, {1, 0}, {2, 0x800A51B8}, {3, 0x800A51CC}, {19, 0x800A51A4 + 20 * 18}, {20, 0}, {-1, 0}, {100, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Call(ram).args({static_cast<uint32_t>(c.id)}).run(func_80070950).v0u(), c.expected) << c.id;
    }
}

// Custom slots that only note which record they were called with.
void record_update(uint8_t*, mivora_context* ctx) { updated.push_back(r(ctx->r4)); }
void record_kill(uint8_t*, mivora_context* ctx) { killed.push_back(r(ctx->r4)); }

TEST_F(Effects, TheHundredAndTwentyNinthAllocationKillsTheOldestOnceAndAppendsItAtTheTail) {
    custom_kind(4, record_update, record_kill);
    std::vector<uint32_t> records;
    // The pool holds 128 records, so after 128 allocations none is free.
    for (int i = 0; i < 128; i++) records.push_back(alloc(4));
    EXPECT_EQ(free_records(), 0);
    // The next allocation steals the head of the active list and calls its kill slot once. It then
    // relinks that record as the new tail, with a null next word.
    const uint32_t reused = alloc(4);
    EXPECT_EQ(reused, records[0]);
    EXPECT_EQ(killed, (std::vector<uint32_t>{records[0]}));
    const auto list = active();
    ASSERT_EQ(list.size(), 128u);
    EXPECT_EQ(list.front(), records[1]);
    EXPECT_EQ(list.back(), reused);
    EXPECT_EQ(ram.word(world + GameWorld::kEffectTail), reused);
    EXPECT_EQ(ram.word(reused + R::kNext), 0u);
}

// The first update of the spawner spawns a record of kind 6.
uint32_t g_world = 0, g_spawned = 0;
// Pushed into updated at the spawn, so updates before and after it can be told apart.
constexpr uint32_t kSpawnMark = 0xFFFFFFFF;
// Update slot of the spawner kind. g_world and g_spawned are globals because a plain function slot
// carries no fixture state.
void spawning_update(uint8_t* rdram, mivora_context* ctx) {
    updated.push_back(r(ctx->r4));
    if (g_spawned == 0) {
        g_spawned = Call(rdram).args({g_world, 6}).run(func_80070A64).v0u();
        updated.push_back(kSpawnMark);
    }
}
// Updates of `record` after the spawn in this frame.
long updates_after_spawn(uint32_t record) {
    // Gives zero when no mark was pushed, that is, when nothing was spawned.
    const auto mark = std::find(updated.begin(), updated.end(), kSpawnMark);
    return mark == updated.end() ? 0 : std::count(mark, updated.end(), record);
}

TEST_F(Effects, ARecordSpawnedDuringThePassIsUpdatedInTheNextFrameEvenWhenItReusesAStolenRecord) {
    // Runs twice: once with free records, and once with a full pool, so that the spawn has to
    // steal.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "pool empty" : "pool free");
        custom_kind(4, spawning_update, record_kill);
        custom_kind(6, record_update, record_kill);
        g_world = world;
        g_spawned = 0;
        updated.clear();
        // Kills and flushes whatever the previous round left, so each round starts from an empty
        // list.
        for (const uint32_t e : active()) ram.set_word(e + R::kKill, 1);
        pass();
        updated.clear();
        if (full) {
            // 127 quiet records of kind 6 first, the spawner last: the spawn steals the oldest.
            for (int i = 0; i < 127; i++) alloc(6);
        }
        // The spawner is allocated last, so it is updated after every earlier record in the pass.
        const uint32_t spawner = alloc(4);
        pass();
        ASSERT_NE(g_spawned, 0u);
        // A record spawned mid-pass is not updated in the frame that spawned it. This holds even
        // for one stolen from earlier in the list and relinked at the tail behind the spawner.
        EXPECT_EQ(updates_after_spawn(g_spawned), 0) << "not in the frame it was spawned";
        EXPECT_EQ(std::count(updated.begin(), updated.end(), spawner), 1);
        updated.clear();
        pass();
        EXPECT_EQ(std::count(updated.begin(), updated.end(), g_spawned), 1) << "in the next frame";
    }
}

// A typeless record has type word 0, and both passes skip it without reading a slot through it.
// The update pass unlinks it and returns it to the free list, so the free count goes back to its
// starting value.
TEST_F(Effects, ARecordWithoutATypeIsRemovedByTheNextPassWithNoSlotCalled) {
    const int before = free_records();
    const uint32_t typeless = alloc(effect_types::kTypeless);
    EXPECT_EQ(ram.word(typeless + R::kType), 0u);
    draw_pass();  // passed over: no slot is read through address 0
    pass();
    EXPECT_TRUE(active().empty());
    EXPECT_EQ(free_records(), before);
}

TEST_F(Effects, AKilledRecordIsRemovedWithoutItsUpdateAndListenersHearItsDeath) {
    custom_kind(4, record_update, record_kill);
    // Kind 4's kill slot becomes the shared death routine, which notifies listeners.
    ram.set_word(effect_types::kTable + EffectType::kSize * 3 + EffectType::kKill, function_address::func_80070BC4);
    const uint32_t record = alloc(4);
    const uint32_t listener = quorix_test::place_function(kTestCode + 0x400, [](uint8_t*, mivora_context* ctx) {
        calls.push_back("heard " + std::to_string(r(ctx->r4)) + " " + std::to_string(r(ctx->r5)));
        killed.push_back(r(ctx->r6));
    });
    // Registers a listener on the record, with the argument 7.
    Call(ram).args({record, listener, 7}).run(func_800710B8);
    // Marks the record with 1, so the pass removes it without calling its update.
    Call(ram).args({record, 1}).run(func_80070C3C);
    pass();
    EXPECT_TRUE(updated.empty());
    // The listener receives its own argument 7 in r4, message 38 in r5 and the dying record in r6;
    // afterwards the listener word is cleared.
    EXPECT_EQ(calls, (std::vector<std::string>{"heard 7 38"}));
    EXPECT_EQ(killed, (std::vector<uint32_t>{record}));
    EXPECT_EQ(ram.word(record + R::kListeners), 0u);
}

// ---- Motion and drawing ----

TEST_F(Effects, AStillRecordKeepsItsPositionExactlyWhileThePreviousPositionFollows) {
    // Kind 5 at x = 2.5, then given a speed half the motion threshold: a still record.
    const uint32_t record = spawn(5, 2.5f);
    ram.set_f32(record + R::kVelocity, 0.5f * v::kMotionThreshold);
    ram.set_f32(record + R::kPosition + 4, 1.0f / 3.0f);
    // A still step leaves the position bit-exact, even the inexact 1/3, and copies it into the
    // previous position.
    Call(ram).args({record, std::bit_cast<uint32_t>(0.1f)}).run(func_80070C44);
    EXPECT_EQ(fr(ram, record + R::kPosition), 2.5f);
    EXPECT_EQ(fr(ram, record + R::kPosition + 4), 1.0f / 3.0f);
    EXPECT_EQ(fr(ram, record + R::kPrevious + 4), 1.0f / 3.0f);
    // Moving: damped velocity and the position step from it.
    ram.set_f32(record + R::kVelocity, 2.0f);
    ram.set_f32(record + R::kDamping, -1.0f);
    Call(ram).args({record, std::bit_cast<uint32_t>(0.1f)}).run(func_80070C44);
    // With damping -1 over dt 0.1, the velocity 2 becomes 2 * 0.9 = 1.8. The position then steps
    // by the new velocity, 2.5 + 1.8 * 0.1 = 2.68, while previous keeps the old 2.5.
    EXPECT_FLOAT_EQ(fr(ram, record + R::kVelocity), 2.0f * 0.9f);
    EXPECT_FLOAT_EQ(fr(ram, record + R::kPosition), 2.5f + 1.8f * 0.1f);
    EXPECT_EQ(fr(ram, record + R::kPrevious), 2.5f);
}

TEST_F(Effects, ARecordOutOfViewOrPastItsLifetimeDies) {
    const uint32_t far = spawn(5, 150.0f);   // beyond the model's render distance of 100
    const uint32_t near = spawn(5, 3.0f);
    // The draw pass only flags the far record; the removal happens in the next update pass.
    draw_pass();
    EXPECT_EQ(ram.word(far + R::kKill), 1u);
    EXPECT_EQ(ram.word(near + R::kKill), 0u);
    pass();
    EXPECT_EQ(active(), (std::vector<uint32_t>{near}));
    set_time(kNow + 5.0f);   // the ring kind lives 0.8 s
    pass();
    EXPECT_TRUE(active().empty());
}

TEST_F(Effects, AlphaIsClampedBeforeTheVisibilityTestAndScaleIsNot) {
    struct Case {
        float alpha, scale;
        bool drawn;
        float drawn_alpha;
    };
    // The draw returns 1 when it draws. It draws when the alpha clamped to 0..1 or the unclamped
    // scale reaches the visibility threshold. The scale is passed to the model draw as given, even
    // when negative.
    const Case cases[] = {
        {5.0f, 7.0f, true, v::kAlphaHigh},                 // alpha clamped to 1, scale passed as it is
        {5.0f, -3.0f, true, v::kAlphaHigh},                // alpha visible, scale below: drawn
        {-5.0f, 2.0f, true, v::kAlphaLow},                 // alpha clamped to 0, scale visible: drawn
        {-5.0f, 0.5f * v::kVisibility, false, 0.0f},       // both below: not drawn
        {0.5f * v::kVisibility, -1.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        draws.clear();
        const uint32_t record = spawn(0, 3.0f, c.scale);
        // Only the first alpha word carries the case's value; the next two are zeroed.
        ram.set_f32(record + R::kAlpha, c.alpha);
        ram.set_f32(record + R::kAlpha + 4, 0.0f);
        ram.set_f32(record + R::kAlpha + 8, 0.0f);
        ram.set_word(record + R::kModel, kModel);
        const uint32_t v0 =
            Call(ram).args({record, CameraRecord::kAddress, record + R::kPosition, record + R::kOrientation}).run(func_80070F0C).v0u();
        EXPECT_EQ(v0 == 1, c.drawn) << c.alpha << " " << c.scale;
        ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(draws[0].scale, c.scale);
            EXPECT_EQ(draws[0].fade, c.drawn_alpha);
        }
    }
}

// ---- Spawners ----

TEST_F(Effects, RingBurstsSpawnTwiceTheirRandomCountAndTheDelayedFollowerSpawnsOnce) {
    // Scratch vectors passed as the spawner's second and third arguments; the z of d is 1.
    const uint32_t p = 0x807D0000, d = 0x807D0010;
    ram.set_f32(d + 8, 1.0f);
    // With equal minimum and maximum counts the spawn count is fixed: 0 gives no records and 3
    // gives 6, twice the count.
    for (const auto& [count, expected] : {std::pair{0u, 0u}, std::pair{3u, 6u}}) {
        for (const uint32_t e : active()) ram.set_word(e + R::kKill, 1);
        pass();
        Call(ram).args({5, p, d, kModel, kBody, count, count, 0, std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(1.0f),
                        std::bit_cast<uint32_t>(2.0f), std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(0.7f)})
            .run(func_800712B0);
        EXPECT_EQ(active().size(), expected) << count;
        for (const uint32_t e : active()) {
            EXPECT_EQ(ram.word(e + R::kBody), kBody);
            const float speed = std::sqrt(fr(ram, e + R::kVelocity) * fr(ram, e + R::kVelocity) +
                                          fr(ram, e + R::kVelocity + 4) * fr(ram, e + R::kVelocity + 4) +
                                          fr(ram, e + R::kVelocity + 8) * fr(ram, e + R::kVelocity + 8));
            // Every spawned record shares the body and moves at a speed between the 1.0 and 2.0
            // arguments, within a small float tolerance.
            EXPECT_GE(speed, 1.0f - 1e-5f);
            EXPECT_LE(speed, 2.0f + 1e-5f);
        }
    }
    // The follower kind (14): one type-13 record in the frame whose step crosses the delay.
    for (const uint32_t e : active()) ram.set_word(e + R::kKill, 1);
    pass();
    // Updated for twelve frames of 0.1 s, the follower spawns exactly one record across them.
    const uint32_t leaf = spawn(14, 1.0f);
    int spawned = 0;
    for (int frame = 1; frame <= 12; frame++) {
        set_time(kNow + 0.1f * static_cast<float>(frame));
        const size_t before = active().size();
        Call(ram).args({leaf, std::bit_cast<uint32_t>(0.1f)}).run(func_80073320);
        spawned += static_cast<int>(active().size() - before);
    }
    EXPECT_EQ(spawned, 1);
}

TEST_F(Effects, AHitEffectMarksWhereAParticleCrossedIntoItsBody) {
    // The body's volume: the half space x > 1 (one plane, behind it solid).
    const uint32_t plane = 0x807C0000, node = 0x807C0010;
    ram.set_f32(plane, -1.0f);
    ram.set_f32(plane + 4, -1.0f);
    ram.set_words(node, {plane, 0, 0});
    ram.set_word(kBody + PhysicsBody::kGeometryNodes, node);
    const uint32_t particle = spawn(3, 0.0f, 0.3f, kBody);
    ram.set_f32(particle + R::kPrevious, 0.0f);
    ram.set_f32(particle + R::kPosition, 2.0f);
    // The particle's step from x = 0 to x = 2 crosses the boundary at 1. The update kills the
    // particle and appends a hit effect at the tail, placed at the crossing, with starting scale
    // 0.2 and the hit growth.
    Call(ram).args({particle, 1}).run(func_80071E94);
    EXPECT_EQ(ram.word(particle + R::kKill), 1u);
    const uint32_t hit = active().back();
    EXPECT_FLOAT_EQ(fr(ram, hit + R::kPosition), 1.0f);
    EXPECT_EQ(fr(ram, hit + R::kLifetime), v::kHitLifetime);
    EXPECT_EQ(fr(ram, hit + R::kScale), 0.2f);
    EXPECT_EQ(fr(ram, hit + R::kScale + 4), v::kHitGrowth);
}

// ---- The ordinary kinds ----

TEST_F(Effects, InitSlotsGiveTheirKindsLifetimeModelCurvesAndForces) {
    // Each init slot is called with scale 2. The test checks the model, identified by its world
    // slot offset, the three scale-curve coefficients, the z acceleration, the damping, the body
    // and the start time.
    struct Case {
        mivora_func_t* init;
        float lifetime;
        uint32_t model_slot;   // 0 none
        float c0, c1, c2;      // for scale 2
        float accel_z, damping;
    };
    // Matches the world gravity set in SetUp; the second kind uses half of it.
    const float g = -9.8f;
    const Case cases[] = {
        {func_80071DC0, 1.2f, 0xD0, 2.0f, 0, 0, g, 0},
        {func_80071FF4, 1.5f, 0xD0, 0.7f, 0, 0, g * 0.5f, -0.5f},
        {func_80072118, 0.8f, 0xD8, 2.0f, 1.0f, 0, 0, 0},
        {func_800721DC, 0.9f, 0xDC, 2.0f, 0.5f, 0, 0, 0},
        {func_800722A0, 1.1f, 0, 2.0f, 0, -0.3f, g, 0},
        {func_80072374, 2.0f, 0xEC, 2.0f, 0, 0, 0, 0},
        {func_80072648, 0.6f, 0xE0, 2.0f, 0, 0, 0, 0},
        {func_80072884, 0.7f, 0x10C, 2.0f, 1.0f, -1.0f, 0, 0},
        {func_8007295C, 0.5f, 0xF0, 1.0f, 1.0f, 0, 0, -1.0f},
        {func_80073228, 1.3f, 0x100, 2.0f, 0, -2.0f, 0, 0},
        {func_80073460, 1.4f, 0x104, 2.0f, 0.4f, 0, -1.0f, -0.1f},
        {func_80073578, 1.6f, 0x108, 2.0f, 2.0f, 0, 0, -0.3f},
        {func_800736D0, 1.7f, 0xD0, 2.0f, 0, 0, g, 0},
        {func_80073CE0, 0.3f, 0, 2.0f, 0, 0, 0, 0},
        {func_800743EC, 0.9f, 0x114, 2.0f, 0, 0, 0, 0},
        {func_800744E8, 3.0f, 0x118, 2.0f, 0, 0, 0, 0},
    };
    const uint32_t p = 0x807D0000;
    // Gives each world model slot a distinct address, 0x80500000 plus its offset, so the model
    // field shows which slot an init chose.
    for (uint32_t off = 0xCC; off <= 0x118; off += 4) ram.set_word(world + off, 0x80500000 + off);
    for (const Case& c : cases) {
        // Type id 5 is only the container here; each case calls its own init slot directly.
        const uint32_t record = alloc(5);
        Call(ram).args({record, p, std::bit_cast<uint32_t>(2.0f), kBody}).run(c.init);
        SCOPED_TRACE(c.lifetime);
        EXPECT_EQ(fr(ram, record + R::kLifetime), c.lifetime);
        EXPECT_EQ(ram.word(record + R::kModel), c.model_slot == 0 ? 0u : 0x80500000 + c.model_slot);
        EXPECT_EQ(fr(ram, record + R::kScale), c.c0);
        EXPECT_EQ(fr(ram, record + R::kScale + 4), c.c1);
        EXPECT_EQ(fr(ram, record + R::kScale + 8), c.c2);
        EXPECT_EQ(fr(ram, record + R::kAcceleration + 8), c.accel_z);
        EXPECT_EQ(fr(ram, record + R::kDamping), c.damping);
        EXPECT_EQ(ram.word(record + R::kBody), kBody);
        EXPECT_EQ(fr(ram, record + R::kStart), kNow);
    }
    // The impact keeps no body of its own; its burst of type-3 particles gets it.
    const size_t before = active().size();
    const uint32_t impact = alloc(2);
    Call(ram).args({impact, p, std::bit_cast<uint32_t>(2.0f), kBody}).run(func_80071A04);
    EXPECT_EQ(ram.word(impact + R::kBody), 0u);
    const auto list = active();
    // The records after the impact number 7, 9 or 11. The first is the contact particle, with no
    // body; the rest carry the body.
    const size_t followers = list.size() - before - 1;
    EXPECT_TRUE(followers == 7 || followers == 9 || followers == 11) << followers;
    EXPECT_EQ(ram.word(list[before + 1] + R::kBody), 0u) << "the contact particle";
    for (size_t i = before + 2; i < list.size(); i++) EXPECT_EQ(ram.word(list[i] + R::kBody), kBody);
}

TEST_F(Effects, AParticleHandingItsBodyToThePlayerIsSkippedWithoutAPlayer) {
    const uint32_t record = spawn(18, 1.0f, 1.0f, kBody);
    // With no player object the hand-over call is skipped, but the particle still dies; with one,
    // the body is handed over.
    ram.set_word(menu_words::kPlayerObject, 0);
    Call(ram).args({record, 1}).run(func_80072604);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ram.word(record + R::kKill), 1u);
    ram.set_word(menu_words::kPlayerObject, kObject);
    Call(ram).args({record, 1}).run(func_80072604);
    EXPECT_EQ(calls, (std::vector<std::string>{"take " + std::to_string(kBody)}));
}

// ---- Trails ----

TEST_F(Effects, TrailSegmentsLetGoOnTheDetachingMessagesOnly) {
    const uint32_t leader = spawn(5, 4.0f);
    // Each message goes to a freshly attached segment; every message except 4 and 7 detaches it.
    for (const uint32_t message : {2u, 4u, 5u, 6u, 7u, 20u, 31u, 38u}) {
        const uint32_t segment = spawn(11, 0.0f);
        Call(ram).args({segment, 1, leader}).run(func_80072AD8);
        EXPECT_EQ(ram.word(segment + R::kAttachMode), 1u);
        const uint32_t argument = 0x807D0100;
        // The argument's second float is 7, yet a detached segment keeps the leader's x = 4 as its
        // previous position.
        ram.set_f32(argument + 4, 7.0f);
        Call(ram).args({segment, message, argument}).run(func_800731CC);
        const bool detaching = message != 4 && message != 7;
        EXPECT_EQ(ram.word(segment + R::kAttachMode), detaching ? 0u : 1u) << message;
        if (detaching) {
            EXPECT_EQ(fr(ram, segment + R::kPrevious), 4.0f) << "the tail stays where the leader record was";
        }
    }
    // A leader record that dies frees its segments through its listeners.
    const uint32_t segment = spawn(11, 0.0f);
    Call(ram).args({segment, 1, leader}).run(func_80072AD8);
    // The leader's death routine reaches its attached segments through listeners, detaching them
    // and zeroing their velocity.
    Call(ram).args({leader}).run(func_80070BC4);
    EXPECT_EQ(ram.word(segment + R::kAttachMode), 0u);
    EXPECT_EQ(fr(ram, segment + R::kVelocity), 0.0f);
    // Attaching with the current mode changes nothing, even to another target.
    Call(ram).args({segment, 0, 0x807D0200}).run(func_80072AD8);
    EXPECT_EQ(ram.word(segment + R::kAttachTarget), 0u);
}

TEST_F(Effects, AHandOverFollowsTheLeadersGrowthAndKeepsTheOldScaleWhenTheLeaderWasZero) {
    // The leader is at t = 0.4 / 0.8 = 0.5, so with birth scale 2 its scale is 2 + 0.5 * 3 = 3.5.
    // The fresh segment gets 1.5 / 2 * 3.5 = 2.625, with -2.625 as the next coefficient. A leader
    // born at 0 leaves 1.5 as it is.
    for (const float birth_scale : {2.0f, 0.0f}) {
        const uint32_t leader = spawn(5, 0.0f, birth_scale);
        ram.set_f32(leader + R::kScale + 4, 3.0f);   // c1: grows by 3 per lifetime
        const uint32_t old = spawn(11, 0.0f, 0.0f);
        ram.set_f32(old + R::kScale, 1.5f);
        ram.set_f32(old + R::kLifetime, 0.6f);
        ram.set_word(old + R::kModel, kModel);
        Call(ram).args({old, 1, leader}).run(func_80072AD8);
        set_time(kNow + 0.4f);   // the leader (lifetime 0.8) at t = 0.5
        Call(ram).args({old}).run(func_80072CCC);
        const uint32_t fresh = ram.word(old + R::kAttachTarget);
        // The old segment goes to mode 3, pointing at the fresh one. The fresh one takes over mode
        // 1 on the leader, with the old lifetime and model.
        EXPECT_EQ(ram.word(old + R::kAttachMode), 3u);
        EXPECT_EQ(ram.word(fresh + R::kAttachMode), 1u);
        EXPECT_EQ(ram.word(fresh + R::kAttachTarget), leader);
        EXPECT_EQ(fr(ram, fresh + R::kLifetime), 0.6f);
        EXPECT_EQ(ram.word(fresh + R::kModel), kModel);
        const float now_scale = birth_scale + 0.5f * 3.0f;
        const float expected = birth_scale == 0.0f ? 1.5f : 1.5f / birth_scale * now_scale;
        EXPECT_FLOAT_EQ(fr(ram, fresh + R::kScale), expected) << birth_scale;
        EXPECT_FLOAT_EQ(fr(ram, fresh + R::kScale + 4), -expected);
        // Restores the clock for the next round.
        set_time(kNow);
    }
}

// ---- Rewards, spinners, rings ----

TEST_F(Effects, RewardsByTargetElementWithTheirOnceOnlyTexts) {
    // Each step makes a type-17 reward for a HUD element and a signed amount, with all_flags as
    // the flag query's answer. It then checks the texts and calls made by the reward's kill
    // routine.
    const uint32_t flags68 = progress::kBlock + progress::kBitsWord68;
    struct Step {
        uint32_t element;
        int16_t amount;
        uint32_t all;
        std::vector<uint32_t> texts;
        std::vector<std::string> calls;
    };
    // Counters before the steps: D00 at 0, C40 at 200, current level 7 and flag total 0.
    ram.set_word(hud::kProgressD00 + kHudCounterWord, 0);
    ram.set_word(hud::kProgressC40 + kHudCounterWord, 200);
    ram.set_word(progress::kCurrentLevel, 7);
    ram.set_word(progress::kFlagTotal, 0);
    // On A90 a negative amount calls health with its magnitude, so -2 gives health 2, and a
    // positive amount calls bonus. The second step of each shows no text, and an address outside
    // the HUD elements gives nothing.
    const Step steps[] = {
        {hud::kProgressD00, 0, 0, {216, 257}, {"count up"}},
        {hud::kProgressBF0, 3, 0, {217}, {"flag 3"}},
        {hud::kProgressBF0, 4, 0, {}, {"flag 4"}},
        {hud::kProgressBF0, 5, 1, {219}, {"flag 5", "sound 20"}},
        {hud::kProgressBF0, 6, 1, {256}, {"flag 6", "sound 20"}},
        {hud::kLevelPage, 2, 0, {212}, {"level flag 2"}},
        {hud::kProgressA90, -2, 0, {223}, {"health 2 0"}},
        {hud::kProgressA90, -1, 0, {}, {"health 1 0"}},
        {hud::kProgressA90, 4, 0, {221}, {"bonus 4"}},
        {hud::kProgressA90, 5, 0, {}, {"bonus 5"}},
        {0x807D0000, 9, 1, {}, {}},
    };
    for (const Step& s : steps) {
        texts.clear();
        calls.clear();
        killed.clear();
        all_flags = s.all;
        const uint32_t record = alloc(17);
        ram.set_word(record + R::kHudElement, s.element);
        mivora::write_u16(ram, record + R::kHudAmount, static_cast<uint16_t>(s.amount));
        const uint32_t listener = quorix_test::place_function(kTestCode + 0x500, [](uint8_t*, mivora_context* ctx) {
            killed.push_back(r(ctx->r5));
        });
        Call(ram).args({record, listener, 0}).run(func_800710B8);
        // Runs the reward's kill routine; its listener hears message 38 whatever the element.
        Call(ram).args({record}).run(func_800739FC);
        EXPECT_EQ(texts, s.texts) << s.element << " " << s.amount;
        EXPECT_EQ(calls, s.calls) << s.element << " " << s.amount;
        EXPECT_EQ(killed, (std::vector<uint32_t>{38})) << "listeners always hear";
    }
    // After all steps these bits are set in the flag word and in the packed progress word.
    EXPECT_EQ(ram.word(flags68) & 0x300, 0x300u);
    EXPECT_EQ(ram.word(menu_words::kPackedProgress) & 0x140, 0x140u);
}

TEST_F(Effects, ASpinnerOfFiveThrowsFiveHudBoundEffectsOneEachTurnAwayFromTheCamera) {
    // The circled object at x = 5 and the spinner at 6 give a radius of 1, so the rate 3 stays 3
    // after dividing by it.
    ram.set_f32(kObject + GameObject::kWorldPosition, 5.0f);
    const uint32_t spinner = spawn(16, 6.0f);
    ram.set_f32(spinner + R::kLifetime, 100.0f);
    ram.set_f32(spinner + R::kVelocity + 4, 3.0f);
    // Attaches the spinner to the object and model; the count of five is then written directly.
    Call(ram).args({spinner, kObject, kModel}).run(func_80073DA8);
    ram.set_word(spinner + R::kRemaining, 5);
    EXPECT_EQ(ram.word(spinner + R::kCircled), kObject);
    EXPECT_FLOAT_EQ(fr(ram, spinner + R::kVelocity + 4), 3.0f) << "the rate over the radius of 1";
    int thrown = 0, thrown_early = 0;
    float t = kNow;
    // Steps at 30 frames a second until the spinner is killed; the 4000-frame cap ends the loop if
    // it never is.
    for (int frame = 0; frame < 4000 && ram.word(spinner + R::kKill) == 0; frame++) {
        t += 1.0f / 30.0f;
        set_time(t);
        const size_t before = active().size();
        Call(ram).args({spinner, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_80073EC8);
        const int now = static_cast<int>(active().size() - before);
        thrown += now;
        // Throws made up to the spinner age count as early, and none are expected.
        if (t - kNow <= v::kSpinnerAge) thrown_early += now;
    }
    EXPECT_EQ(thrown, 5);
    EXPECT_EQ(thrown_early, 0);
    EXPECT_EQ(ram.word(spinner + R::kKill), 1u);
    // The last thrown record flies to the D00 counter, with the thrown lifetime.
    const uint32_t last = active().back();
    EXPECT_EQ(ram.word(last + R::kHudElement), hud::kProgressD00);
    EXPECT_EQ(fr(ram, last + R::kLifetime), v::kThrownLifetime);
}

TEST_F(Effects, ARingSwitchedFromFadingToGrowingHalfwayGrowsFromHalfway) {
    // A new ring starts in no phase.
    const uint32_t ring = spawn(19, 0.0f, 0.4f, kBody);
    EXPECT_EQ(ram.word(ring + R::kPhase), static_cast<uint32_t>(RingPhase::kNone));
    // Phase 2 fades from now, over the fade lifetime.
    Call(ram).args({ring, 2}).run(func_800748F8);
    EXPECT_EQ(fr(ram, ring + R::kStart), kNow) << "from none the fade starts at its beginning";
    EXPECT_EQ(fr(ram, ring + R::kLifetime), v::kFadeLifetime);
    set_time(kNow + 0.5f * v::kFadeLifetime);
    // Switching to phase 0 halfway back-dates the start, so (now - start) / lifetime stays 0.5.
    Call(ram).args({ring, 0}).run(func_800748F8);
    const float t = (kNow + 0.5f * v::kFadeLifetime - fr(ram, ring + R::kStart)) / fr(ram, ring + R::kLifetime);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // The same phase again changes nothing; holding restarts at its beginning.
    const float start = fr(ram, ring + R::kStart);
    Call(ram).args({ring, 0}).run(func_800748F8);
    EXPECT_EQ(fr(ram, ring + R::kStart), start);
    Call(ram).args({ring, 1}).run(func_800748F8);
    EXPECT_EQ(fr(ram, ring + R::kStart), kNow + 0.5f * v::kFadeLifetime);
    // Five copies are drawn each frame; without a body none.
    ram.set_word(graphics::kCurrentContext, 0x807B0000);
    ram.set_f32(0x807B0000 + 0xFC, 1.0f);
    draws.clear();
    Call(ram).args({ring, CameraRecord::kAddress}).run(func_800746D4);
    EXPECT_EQ(draws.size(), 5u);
    // Clearing the body stops all five draws.
    ram.set_word(ring + R::kBody, 0);
    draws.clear();
    Call(ram).args({ring, CameraRecord::kAddress}).run(func_800746D4);
    EXPECT_TRUE(draws.empty());
}

} // namespace
