// The perching creatures on the real physics, world, timelines, sounds and save word: the player's
// distance (a player far above counts as far), every state and its entry, two creatures aiming at
// one perch, the perching sounds, the target picker, the jump, the foot contact, the body slots,
// and the puzzle controller restoring creatures, keeping perch bits and playing one indicator per
// message 8, with the mended numbers, slots and indicators. The steering routine of the object
// behaviours, the model loader, the message box and the material routines are recorders; the music
// library's start records the sounds it is asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/animation.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/percher.h"
#include "quorix_game/physics.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_bodies.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/lower_objects.h"
#include "quorix_test/percher.h"

namespace {

// Cleared in each SetUp, so every case compares only the starts that its own steps caused.
std::vector<uint32_t> started_sounds;   // ids the music library was asked to start
// Log of the recording fakes below, in call order. Cases compare it whole, so any extra recorded
// call fails the comparison.
std::vector<std::string> events;
// The value the material loading fake writes through its first argument and returns. A case sets
// it before running the hook.
uint32_t loaded_material = 0;
// Prints the low 32 bits of a register as a signed decimal. An address such as 0x80300000
// therefore prints as a negative number, matching num() of the same constant built in an
// expectation, and a register holding -1 prints as -1.
std::string num(uint64_t v) { return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v))); }

} // namespace

// Records the r4 argument as the started sound and reports success with r2 = 1.
QUORIX_TEST_FAKE void MusStartEffect2(uint8_t*, mivora_context* ctx) {
    started_sounds.push_back(static_cast<uint32_t>(ctx->r4));
    ctx->r2 = 1;
}
// Always answers 0 in r2.
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}   // the music channels the new world resets
// The "keep home" entry is how BeforeTheDecisionTimeNothingIsReplanned tells whether a replanning
// step ran.
QUORIX_TEST_FAKE void func_80038468(uint8_t*, mivora_context*) { events.push_back("keep home"); }
// The model loader leaves the point list as the test wrote it.
QUORIX_TEST_FAKE void func_800875E8(uint8_t*, mivora_context* ctx) { events.push_back("model " + num(ctx->r5)); }
// Logs "default" with r5. The material hook case expects this entry for indices whose table entry
// is not a loaded two-texture material.
QUORIX_TEST_FAKE void func_80086310(uint8_t*, mivora_context* ctx) { events.push_back("default " + num(ctx->r5)); }
// Logs "load" before writing, so the order against the later "instance" entry shows in events. It
// writes loaded_material to the address in r4 and returns it sign-extended in r2, as a 32-bit
// value sits in the 64-bit register.
QUORIX_TEST_FAKE void load_textured_material(uint8_t* rdram, mivora_context* ctx) {
    events.push_back("load");
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r4), loaded_material);
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(loaded_material)));
}
// One entry captures r4 to r7 and the word 16 bytes above the stack pointer r29. The text case
// compares these five to the message box address, the text number and three zeros.
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t* rdram, mivora_context* ctx) {
    events.push_back("text " + num(ctx->r4) + " " + num(ctx->r5) + " " + num(ctx->r6) + " " + num(ctx->r7) + " " +
                     num(mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16)));
}
// Logs r4 and r5 and returns a marker in r2. The material case finds that marker again at out + 4.
QUORIX_TEST_FAKE void func_800922C4(uint8_t*, mivora_context* ctx) {
    events.push_back("instance " + num(ctx->r4) + " " + num(ctx->r5));
    ctx->r2 = 0x00C0FFEE;
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace C = PerchingCreature;
namespace K = PerchPuzzleController;
namespace P = quorix_test::percher;
namespace F = quorix::game::function_address;

// Fixed addresses for the classes, the function table and the scratch area; the classes sit 0x100
// apart from kCreatureClass on. kScratch is where take() starts handing out memory.
constexpr uint32_t kAnyObject = 0x80740000, kAnyBody = 0x80740040, kCreatureClass = 0x80740100, kPerchClass = 0x80740200,
                   kControllerClass = 0x80740300, kDefinitionClass = 0x80740400, kPlainClass = 0x80740500,
                   kFixedClass = 0x80740600, kFunctions = 0x80741000, kScratch = 0x80780000;
// One step at 30 frames a second, and the game time SetUp writes to the frame clock. Decision
// times in the cases are written relative to kNow.
constexpr float kDt = 1.0f / 30.0f, kNow = 10.0f;

// A message handler that does nothing, given to the definition class so messages sent to the
// indicator definitions reach a handler.
void quiet(uint8_t*, mivora_context*) {}

// Each case starts from SetUp, and table-driven cases call SetUp again for every row. That is why
// SetUp first detaches whatever the previous row attached.
class PercherTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        // A case of a table starts over: what the last one attached leaves the world (and the
        // lists, through message 5), and its sounds are forgotten.
        for (auto it = attached.rbegin(); it != attached.rend(); ++it) detach(*it);
        // Emptied only after every recorded object was detached, so a later SetUp never detaches
        // the same object twice.
        attached.clear();
        // Zeroing the emitter list head drops emitters left by an earlier row, so emitters() sees
        // only the current row's sounds.
        ram.set_word(world + SoundEmitter::kListHead, 0);
        started_sounds.clear();
        events.clear();
        quorix_test::plant_body_motion(ram);
        quorix_test::lower::plant_axes(ram);
        // The base object and body classes are planted before the classes that name kAnyObject or
        // kAnyBody as their parent.
        quorix_test::lower::plant_base_classes(ram, kAnyObject, kAnyBody);
        // Default tuning. Cases that need other values plant a P::Tuning of their own after SetUp.
        P::plant_tuning(ram);
        // The creature class, with its message, update, pre-update and contact-report slots bound
        // to the routines under test. Each slot is paired with its function address.
        quorix_test::lower::body_class(ram, kCreatureClass, kAnyBody, 40, 0, 0x2A0)
            .slot(ObjectClass::kMessage, func_800783A0, F::func_800783A0)
            .slot(ObjectClass::kUpdate, func_80079D6C, F::func_80079D6C)
            .slot(ObjectClass::kPreUpdate, func_8007844C, F::func_8007844C)
            .slot(ObjectClass::kContactReport, func_800795B8, F::func_800795B8);
        // The plain and fixed classes set no slots of their own. What makes a body fixed is the
        // locked modes that thing() writes.
        quorix_test::lower::body_class(ram, kPlainClass, kAnyBody, 44, 0, 0x240);
        quorix_test::lower::body_class(ram, kFixedClass, kAnyBody, 45, 0, 0x240);
        ClassBuilder(ram, kPerchClass).parent(kAnyObject).id(41).instance_size(0x130).slot(ObjectClass::kMessage, func_8007985C, F::func_8007985C);
        // The controller routes both messages and events to the same routine, func_80079B84.
        ClassBuilder(ram, kControllerClass).parent(kAnyObject).id(42).instance_size(0x130)
            .slot(ObjectClass::kMessage, func_80079B84, F::func_80079B84)
            .slot(ObjectClass::kEvent, func_80079B84, F::func_80079B84);
        // Indicator definitions. PerchPuzzleTest creates four of them, numbered 61 to 64 to match
        // the bindings it writes.
        ClassBuilder(ram, kDefinitionClass).parent(kAnyObject).id(43).instance_size(0x130).slot(ObjectClass::kMessage, quiet, kFunctions);
        // The generator answers the same draw until a case sets another (modulus 32767, no multiplier).
        ram.set_word(math_data::kRandomModulus, 32767);
        ram.set_word(math_data::kRandomMultiplier, 0);
        // Dividing by 32767 turns a draw into a fraction. The default draw of 50 gives 50/32767,
        // the offset checked in BeforeTheDecisionTimeNothingIsReplanned.
        ram.set_f32(math_data::kRandomFloatDivisor, 32767.0f);
        set_draw(50);
        // Game time is pinned at kNow, so a decision time below kNow is due and one above it is
        // not.
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, kNow);
        // No player by default; player() installs one.
        ram.set_word(menu_words::kPlayerObject, 0);
        // Rewinds the scratch allocator, so every row reuses the same addresses.
        scratch = kScratch;
    }

    // The world's insert sends message 4 (argument: the object itself), which puts creatures and
    // perches on their lists.
    void attach(uint32_t o) {
        WorldFixture::attach(o);
        // Remembered so that the next SetUp can detach it.
        attached.push_back(o);
    }
    // With the multiplier at 0, the increment set here is the value every draw returns.
    void set_draw(uint32_t v) { ram.set_word(math_data::kRandomIncrement, v); }
    // Bump allocator that rounds each size up to 16 bytes; for example, 36 bytes advances scratch
    // by 48. Nothing is released until SetUp rewinds scratch.
    uint32_t take(uint32_t bytes) {
        const uint32_t at = scratch;
        scratch += (bytes + 15) & ~15u;
        // Zeroes whole words from the start, so a size that is not a multiple of 4 still clears
        // its last partial word.
        for (uint32_t k = 0; k < bytes; k += 4) ram.set_word(at + k, 0);
        return at;
    }
    // Writes the same point as both world and local position, so the two copies agree; no rotation
    // or parent is applied.
    void place(uint32_t o, const P::Point& at) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(o + GameObject::kWorldPosition + 4 * k, at[k]);
            ram.set_f32(o + GameObject::kLocalPosition + 4 * k, at[k]);
        }
    }
    // A creature standing upright at `at`, its foot (point 1) half a unit below, home where it
    // stands, in the creature list.
    uint32_t creature(const P::Point& at, int32_t number = 0) {
        const uint32_t c = new_object(kCreatureClass);
        // Writes 1.0 at float indices 0, 4 and 8 from kWorldRotation, the layout the comment above
        // calls standing upright.
        for (uint32_t r = 0; r < 3; r++) ram.set_f32(c + GameObject::kWorldRotation + 16 * r, 1.0f);
        place(c, at);
        attach(c);
        // Three body points: the centre, point 1 half a unit below (the foot named by kFoot), and
        // one point 0.2 to the side. Each 36-byte buffer holds three points of three 4-byte
        // floats.
        P::write_points(ram, c, take(36), take(36), {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.5f}, {0.2f, 0.0f, 0.0f}}, at);
        ram.set_word(c + C::kFoot, 1);
        ram.set_f32(c + C::kUpright, 1.0f);
        ram.set_f32(c + C::kHomeRadius, 10.0f);
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(c + GameObject::kHomePosition + 4 * k, at[k]);
            // The home point is the foot's spot, half a unit below the home position. For at = (1,
            // 0, 1.5) it is (1, 0, 1.0), the height of a perch placed at z 1.
            ram.set_f32(c + C::kHomePoint + 4 * k, at[k] - (k == 2 ? 0.5f : 0.0f));
        }
        ram.set_word(c + C::kNumber, static_cast<uint32_t>(number));
        // Starts free and roaming, the flag pair the state-entry case expects on every free state.
        ram.set_word(c + PhysicsBody::kSolverFlags, C::kBodyFree | C::kBodyRoaming);
        return c;
    }
    // The perch record is written before attach. Each attached perch goes to the head of the perch
    // list, as the list case shows with q ahead of p.
    uint32_t perch(const P::Point& at) {
        const uint32_t p = new_object(kPerchClass);
        P::write_perch(ram, p, at);
        attach(p);
        return p;
    }
    // The player is placed but not attached, so it is not among the world's objects unless a case
    // attaches it, as the picker case does.
    uint32_t player(const P::Point& at) {
        const uint32_t hero = new_object(kPlainClass);
        place(hero, at);
        ram.set_word(menu_words::kPlayerObject, hero);
        return hero;
    }
    // A body in the world's updated objects, free or fixed, still or moving.
    uint32_t thing(const P::Point& at, const P::Point& velocity = {0, 0, 0}, bool fixed = false) {
        const uint32_t o = new_object(fixed ? kFixedClass : kPlainClass);
        place(o, at);
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(o + GameObject::kVelocity + 4 * k, velocity[k]);
        // A fixed body locks both its linear and angular modes, and the picker passes over such
        // bodies.
        if (fixed) {
            ram.set_word(o + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
            ram.set_word(o + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
        }
        attach(o);
        return o;
    }
    // Runs the state-entry routine with the creature, the new state and a target. The target
    // defaults to 0.
    void set_state(uint32_t c, int32_t s, uint32_t target = 0) {
        Call(ram).args({c, static_cast<uint32_t>(s), target}).run(func_80078790);
    }
    // One behaviour step of kDt through func_800789A8. The float goes in as its bit pattern in an
    // integer argument.
    void step(uint32_t c) { Call(ram).args({c, f32_bits(kDt)}).run(func_800789A8); }
    int32_t state(uint32_t c) const { return static_cast<int32_t>(ram.word(c + C::kState)); }
    // Collects the effect of each emitter on the world's list. Inserting each one at the front
    // returns them in reverse link order.
    std::vector<int32_t> emitters() const {
        std::vector<int32_t> out;
        for (uint32_t n = ram.word(world + SoundEmitter::kListHead); n != 0; n = ram.word(n + SoundEmitter::kNext)) {
            out.insert(out.begin(), static_cast<int32_t>(ram.word(n + SoundEmitter::kEffect)));
        }
        return out;
    }
    float velocity(uint32_t o, uint32_t k) const { return ram.f32(o + GameObject::kVelocity + 4 * k); }
    // Next free scratch address, rewound in SetUp.
    uint32_t scratch = kScratch;
    std::vector<uint32_t> attached;
};

// ---- The behaviour ----

TEST_F(PercherTest, PlayerFarAboveOrBelowCountsAsFar) {
    struct Case {
        const char* name;
        bool has_player;
        P::Point player;
        int32_t state;   // after one step from state 0
    };
    // Rows 2 and 3 bracket the height limit: 2.9 up counts as near and 3.5 up as far. Row 4 shows
    // the same rule below, at -4. Without a player, or when the player is too near, the creature
    // turns alert instead of fleeing.
    const Case cases[] = {
        {"near and level: runs from the player", true, {3.0f, 0.0f, 0.0f}, C::kFlee},
        {"near, just under the height limit", true, {3.0f, 0.0f, 2.9f}, C::kFlee},
        {"near but above the limit: far, so alert", true, {3.0f, 0.0f, 3.5f}, C::kAlert},
        {"near but below the limit: far, so alert", true, {0.5f, 0.0f, -4.0f}, C::kAlert},
        {"no player: the constant distance, alert", false, {}, C::kAlert},
        {"too near: alert", true, {0.5f, 0.0f, 0.0f}, C::kAlert},
    };
    // Each row rebuilds the world and the creature at the origin, so the player's offset is the
    // distance under test.
    for (const Case& k : cases) {
        SetUp();
        const uint32_t c = creature({0.0f, 0.0f, 0.0f});
        const uint32_t hero = k.has_player ? player(k.player) : 0;
        step(c);
        EXPECT_EQ(state(c), k.state) << k.name;
        // Only a flight names its target, the player, and leaves one emitter, carrying the flee
        // sound.
        if (k.state == C::kFlee) {
            EXPECT_EQ(ram.word(c + C::kTarget), hero) << k.name;
            EXPECT_EQ(emitters(), std::vector<int32_t>{static_cast<int32_t>(C::kFleeSound)}) << k.name;
        }
    }
}

TEST_F(PercherTest, FirstOfTwoCreaturesOnOnePerchClaimsItAndTheOtherRoamsAgain) {
    player({20.0f, 0.0f, 0.0f});
    const uint32_t p = perch({1.0f, 0.0f, 1.0f});
    // Both stand with their foot on the perch spot.
    const uint32_t first = creature({1.0f, 0.0f, 1.5f}), second = creature({1.0f, 0.1f, 1.5f});
    // Both creatures enter the to-perch state aiming at the same perch, with their next decision
    // five seconds in the future.
    for (uint32_t c : {first, second}) {
        set_state(c, C::kToPerch);
        ram.set_word(c + C::kPerch, p);
        ram.set_f32(c + C::kNextDecision, kNow + 5.0f);
    }
    // The first to step claims the perch: it becomes the occupant, keeps the perch and starts
    // sinking.
    step(first);
    EXPECT_EQ(state(first), C::kSink);
    EXPECT_EQ(ram.word(p + CreaturePerch::kOccupant), first);
    EXPECT_EQ(ram.word(first + C::kPerch), p);
    // The second finds the perch held by another, drops its perch and wanders again, while the
    // occupant stays first.
    step(second);
    EXPECT_EQ(state(second), C::kWander);
    EXPECT_EQ(ram.word(second + C::kPerch), 0u);
    EXPECT_EQ(ram.word(p + CreaturePerch::kOccupant), first);
}

TEST_F(PercherTest, TakingTheLastFreePerchPlays21OtherwiseSound18) {
    // With one perch, taking it leaves none free and starts the last-perch sound. A second,
    // distant perch leaves one free, so the plain perch sound starts instead. Both rows also add
    // the sinking emitter.
    for (const int perches : {1, 2}) {
        SetUp();
        player({20.0f, 0.0f, 0.0f});
        const uint32_t p = perch({1.0f, 0.0f, 1.0f});
        if (perches == 2) perch({30.0f, 0.0f, 1.0f});
        const uint32_t c = creature({1.0f, 0.0f, 1.5f});
        set_state(c, C::kToPerch);
        ram.set_word(c + C::kPerch, p);
        step(c);
        EXPECT_EQ(started_sounds, std::vector<uint32_t>{perches == 1 ? C::kLastPerchSound : C::kPerchSound}) << perches;
        EXPECT_EQ(emitters(), std::vector<int32_t>{static_cast<int32_t>(C::kSinkSound)}) << perches;
    }
}

TEST_F(PercherTest, EnteringEachStateFixesOrFreesTheBodyAndRunsItsEntry) {
    struct Case {
        int32_t from, to;
        bool fixed;
        float vz, spin;
        int32_t sound;   // positional, -1 none
        bool perch_cleared;
    };
    // Only sink, rise and perched lock the body. Sink and rise set a vertical speed of -1 or 1 and
    // a spin of -15 or 15, with sounds 54 and 55. Flee plays 70, and wander and held drop the
    // perch.
    const Case cases[] = {
        {C::kSink, C::kIdle, false, 0.0f, 0.0f, -1, false},     {C::kIdle, C::kWander, false, 0.0f, 0.0f, -1, true},
        {C::kIdle, C::kApproach, false, 0.0f, 0.0f, -1, false}, {C::kIdle, C::kFlee, false, 0.0f, 0.0f, 70, false},
        {C::kIdle, C::kToPerch, false, 0.0f, 0.0f, -1, false},  {C::kIdle, C::kInspect, false, 0.0f, 0.0f, -1, false},
        {C::kIdle, C::kAlert, false, 0.0f, 0.0f, -1, false},    {C::kIdle, C::kHeld, false, 0.0f, 0.0f, -1, true},
        {C::kIdle, C::kSink, true, -1.0f, -15.0f, 54, false},   {C::kIdle, C::kRise, true, 1.0f, 15.0f, 55, false},
        {C::kSink, C::kPerched, true, 0.0f, 0.0f, -1, false},
    };
    for (const Case& k : cases) {
        SetUp();
        const uint32_t c = creature({0.0f, 0.0f, 0.0f});
        ram.set_word(c + C::kState, static_cast<uint32_t>(k.from));
        // A creature already in a fixed state starts locked with no solver flags, so entering a
        // free state must restore both flags and modes.
        if (k.from >= C::kFirstFixedState) {
            ram.set_word(c + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
            ram.set_word(c + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
            ram.set_word(c + PhysicsBody::kSolverFlags, 0);
        }
        ram.set_f32(c + GameObject::kVelocity + 8, 7.0f);   // only state 10 zeroes it without setting it
        // A dummy perch address, so a cleared perch reads as 0 and a kept one reads back
        // unchanged.
        ram.set_word(c + C::kPerch, 0x80123450);
        // Extra flag bits that every entry must clear, whichever state it enters.
        ram.set_word(c + PhysicsBody::kSolverFlags, ram.word(c + PhysicsBody::kSolverFlags) | C::kBodyPlanned | C::kBodyRoamingOther);
        // Target 0x80222220 is expected to be stored whatever the state.
        set_state(c, k.to, 0x80222220);
        const std::string name = std::to_string(k.from) + " -> " + std::to_string(k.to);
        EXPECT_EQ(state(c), k.to) << name;
        EXPECT_EQ(ram.word(c + C::kTarget), 0x80222220u) << name;
        const uint32_t flags = ram.word(c + PhysicsBody::kSolverFlags);
        EXPECT_EQ((flags & C::kBodyFree) != 0, !k.fixed) << name;
        EXPECT_EQ((flags & C::kBodyRoaming) != 0, !k.fixed) << name;
        EXPECT_EQ(flags & (C::kBodyPlanned | C::kBodyRoamingOther), 0u) << name;
        const uint32_t mode = k.fixed ? PhysicsBody::kModeLocked : PhysicsBody::kModeFree;
        EXPECT_EQ(ram.word(c + PhysicsBody::kLinearMode), mode) << name;
        EXPECT_EQ(ram.word(c + PhysicsBody::kAngularMode), mode) << name;
        // The body state is checked only when the entry crosses between free and fixed. Becoming
        // fixed gives kStateOther and being freed gives kStateFreeResting.
        if (k.fixed != (k.from >= C::kFirstFixedState)) {
            EXPECT_EQ(static_cast<int32_t>(ram.word(c + PhysicsBody::kState)),
                      k.fixed ? PhysicsBody::kStateOther : PhysicsBody::kStateFreeResting) << name;
        }
        if (k.to == C::kSink || k.to == C::kRise) {
            EXPECT_EQ(velocity(c, 2), k.vz) << name;
            EXPECT_EQ(ram.f32(c + GameObject::kAngularVelocity + 8), k.spin) << name;
        } else if (k.to == C::kPerched) {
            EXPECT_EQ(velocity(c, 2), 0.0f) << name;
        } else {
            EXPECT_EQ(velocity(c, 2), 7.0f) << name;
        }
        EXPECT_EQ(emitters(), k.sound < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{k.sound}) << name;
        EXPECT_EQ(ram.word(c + C::kPerch), k.perch_cleared ? 0u : 0x80123450u) << name;
    }
}

TEST_F(PercherTest, EveryStateDecidesItsNextState) {
    struct Case {
        const char* name;
        int32_t from;
        float player_x;            // 0: no player
        bool held, resting;
        float creature_z;          // the creature's height (home at 0 with the foot at -0.5)
        bool on_perch;             // a perch under the creature at height 0
        bool at_home;              // the home point at the foot
        int32_t to;
    };
    // The creature's home point is zeroed. at_home moves it to the foot height (creature_z - 0.5),
    // and on_perch adds an occupied perch at height 0 under the creature.
    const Case cases[] = {
        {"idle, held", C::kIdle, 20.0f, true, false, 0.0f, false, false, C::kHeld},
        {"wander, alert", C::kWander, 0.5f, false, false, 0.0f, false, false, C::kAlert},
        {"approach, held", C::kApproach, 20.0f, true, false, 0.0f, false, false, C::kHeld},
        {"inspect, near player", C::kInspect, 3.0f, false, false, 0.0f, false, false, C::kFlee},
        {"alert, no longer", C::kAlert, 20.0f, false, false, 0.0f, false, false, C::kWander},
        {"alert, upright at home", C::kAlert, 0.5f, false, false, 0.0f, false, true, C::kSink},
        {"alert, away from home", C::kAlert, 0.5f, false, false, 0.0f, false, false, C::kAlert},
        {"held, resting and let go", C::kHeld, 20.0f, false, true, 0.0f, false, false, C::kWander},
        {"held, still held", C::kHeld, 20.0f, true, true, 0.0f, false, false, C::kHeld},
        {"sink, calm and free", C::kSink, 20.0f, false, false, 0.0f, false, false, C::kRise},
        {"sink, settled on the perch", C::kSink, 20.0f, false, false, 0.0f, true, false, C::kPerched},
        {"sink, above the perch", C::kSink, 20.0f, false, false, 1.0f, true, false, C::kSink},
        {"rise, alert", C::kRise, 0.5f, false, false, 0.0f, false, false, C::kSink},
        {"rise, foot above home", C::kRise, 20.0f, false, false, 1.0f, false, false, C::kWander},
        {"rise, still below", C::kRise, 20.0f, false, false, 0.2f, false, false, C::kRise},
        {"perched, calm and free", C::kPerched, 20.0f, false, false, 0.0f, false, false, C::kRise},
        {"perched, on its perch", C::kPerched, 20.0f, false, false, 0.0f, true, false, C::kPerched},
    };
    for (const Case& k : cases) {
        SetUp();
        // A player_x of 0 means no player. At 0.5 the player is near enough to alert, at 3 the
        // creature flees, and at 20 the player is far.
        if (k.player_x != 0.0f) player({k.player_x, 0.0f, 0.0f});
        const uint32_t c = creature({0.0f, 0.0f, k.creature_z});
        for (uint32_t k2 = 0; k2 < 3; k2++) ram.set_f32(c + C::kHomePoint + 4 * k2, 0.0f);
        if (k.at_home) ram.set_f32(c + C::kHomePoint + 8, k.creature_z - 0.5f);
        ram.set_word(c + C::kState, static_cast<uint32_t>(k.from));
        // Fixed states start with no solver flags, as a locked body would have.
        if (k.from >= C::kFirstFixedState) ram.set_word(c + PhysicsBody::kSolverFlags, 0);
        if (k.on_perch) {
            const uint32_t p = perch({0.0f, 0.0f, 0.0f});
            ram.set_word(p + CreaturePerch::kOccupant, c);
            ram.set_word(c + C::kPerch, p);
        }
        uint32_t flags = 0;
        if (k.held) flags |= C::kFlagHold;
        if (k.resting) flags |= C::kFlagResting;
        ram.set_word(c + GameObject::kFlags, flags);
        step(c);
        EXPECT_EQ(state(c), k.to) << k.name;
        // Above the perch the sink continues, and the vertical speed stays at -2.
        if (std::string(k.name) == "sink, above the perch") {
            EXPECT_EQ(velocity(c, 2), -2.0f) << "the sinking speed is held at its floor";
        }
    }
}

TEST_F(PercherTest, TargetsDecideBetweenApproachInspectAndFlee) {
    player({40.0f, 0.0f, 0.0f});
    const uint32_t c = creature({0.0f, 0.0f, 0.0f});
    // A still object inside the home circle: approach it.
    const uint32_t still = thing({4.0f, 0.0f, 0.0f});
    ram.set_f32(still + PhysicsBody::kBoundingRadius, 0.5f);
    // The player at 40 is far, so the creature picks the still object at 4, inside its 10-unit
    // home circle.
    step(c);
    EXPECT_EQ(state(c), C::kApproach);
    EXPECT_EQ(ram.word(c + C::kTarget), still);
    EXPECT_GT(ram.f32(c + C::kSteering), 0.0f) << "it walks towards the object";
    // Close to it (under its radius and the margin): inspect.
    place(c, {3.2f, 0.0f, 0.0f});
    ram.set_f32(c + C::kNextDecision, 0.0f);
    step(c);
    EXPECT_EQ(state(c), C::kInspect);
    // A draw under 20 leaves the object (moved out of the home circle, so nothing draws it back).
    place(still, {30.0f, 0.0f, 0.0f});
    // With a draw of 19 the creature gives up on the object and wanders.
    set_draw(19);
    ram.set_f32(c + C::kNextDecision, 0.0f);
    step(c);
    EXPECT_EQ(state(c), C::kWander);
    // A moving object within reach: flee from it.
    const uint32_t thrown = thing({6.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f});
    ram.set_f32(c + C::kNextDecision, 0.0f);
    step(c);
    EXPECT_EQ(state(c), C::kFlee);
    EXPECT_EQ(ram.word(c + C::kTarget), thrown);
    EXPECT_LT(ram.f32(c + C::kSteering), 0.0f) << "it runs away from the object";
}

TEST_F(PercherTest, PickerPrefersTheNearestMovingObjectAndSkipsItselfThePlayerAndFixedBodies) {
    const uint32_t hero = player({1.0f, 0.0f, 0.0f});
    // The player is attached and moving, yet must not be picked.
    ram.set_f32(hero + GameObject::kVelocity, 5.0f);
    attach(hero);
    const uint32_t c = creature({0.0f, 0.0f, 0.0f});
    // The creature moves too, and must not pick itself.
    ram.set_f32(c + GameObject::kVelocity, 5.0f);
    thing({1.0f, 1.0f, 0.0f}, {5.0f, 0.0f, 0.0f}, true);   // fixed: skipped
    thing({20.0f, 0.0f, 0.0f});                            // still, outside the home circle
    const uint32_t still = thing({2.0f, 0.0f, 0.0f});
    const uint32_t far_mover = thing({8.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    const uint32_t near_mover = thing({3.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    thing({11.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});        // moving, out of reach
    // Two output words: the chosen object, and a flag that is 1 for the moving pick here and 0 for
    // the still one below.
    const uint32_t out = take(8);
    // Of the movers at 3, 8 and 11, the one at 3 is nearest and wins, while the one at 11 is out
    // of reach.
    Call(ram).args({c, out, out + 4}).run(func_8007855C);
    EXPECT_EQ(ram.word(out), near_mover);
    EXPECT_EQ(ram.word(out + 4), 1u);
    (void)far_mover;
    // Without movers, the still object in the circle; the draw 0 of a second candidate replaces it.
    for (uint32_t o : {far_mover, near_mover}) ram.set_f32(o + GameObject::kVelocity, 0.0f);
    set_draw(1);
    Call(ram).args({c, out, out + 4}).run(func_8007855C);
    EXPECT_EQ(ram.word(out), still) << "draws of 1 keep the first candidate";
    EXPECT_EQ(ram.word(out + 4), 0u);
    set_draw(0);
    Call(ram).args({c, out, out + 4}).run(func_8007855C);
    EXPECT_EQ(ram.word(out), near_mover) << "draws of 0 take each later candidate";
}

TEST_F(PercherTest, NearAFreePerchItGoesForItAndJumpsOnRequest) {
    player({40.0f, 0.0f, 0.0f});
    // Gravity of -10 along z, used by the jump below.
    ram.set_f32(world + GameWorld::kGravity + 8, -10.0f);
    const uint32_t taken = perch({1.0f, 0.0f, 0.0f});
    // An occupied perch is passed over even though it is the nearest.
    ram.set_word(taken + CreaturePerch::kOccupant, 0x80100000);
    perch({9.0f, 0.0f, 0.0f});   // beyond the search distance
    // The free perch, 3 across and 2 up, is the one chosen.
    const uint32_t p = perch({3.0f, 0.0f, 2.0f});
    const uint32_t c = creature({0.0f, 0.0f, 0.0f});
    step(c);
    EXPECT_EQ(state(c), C::kToPerch);
    EXPECT_EQ(ram.word(c + C::kPerch), p);
    EXPECT_FLOAT_EQ(ram.f32(c + C::kSteering), 2.0f) << "towards the perch at the capped speed";
    // The jump: foot at (0, 0, -0.5), so L = sqrt(9 + 0) = 3, h = 2.5; c = 3, T = 3 x 2 + 1 x 1 = 7.
    ram.set_word(c + C::kJumpRequest, 1);
    step(c);
    // Recomputes the expected jump. t = L / 7 = 3/7 is the flight time at a horizontal speed of 7,
    // and g takes half the gravity, -5. The vertical speed covers the 2.5 rise: vz = (2.5 - t²g) /
    // t = (2.5 + 0.918) / 0.4286, about 7.98.
    const float l = 3.0f, t = l / 7.0f, g = -10.0f * 0.5f * 1.0f;
    EXPECT_FLOAT_EQ(velocity(c, 0), 7.0f * 3.0f / l);
    EXPECT_FLOAT_EQ(velocity(c, 1), 0.0f);
    EXPECT_FLOAT_EQ(velocity(c, 2), (2.5f - t * t * g) / t);
    // The request is consumed, and the creature stays in the to-perch state.
    EXPECT_EQ(ram.word(c + C::kJumpRequest), 0u);
    EXPECT_EQ(state(c), C::kToPerch);
}

TEST_F(PercherTest, BeforeTheDecisionTimeNothingIsReplanned) {
    player({40.0f, 0.0f, 0.0f});
    const uint32_t c = creature({0.0f, 0.0f, 0.0f});
    set_state(c, C::kWander);
    // A marker steering value and a decision one second away.
    ram.set_f32(c + C::kSteering, 0.7f);
    ram.set_f32(c + C::kNextDecision, kNow + 1.0f);
    step(c);
    EXPECT_EQ(state(c), C::kWander);
    // Steering is untouched and no recorded call ran.
    EXPECT_EQ(ram.f32(c + C::kSteering), 0.7f);
    EXPECT_TRUE(events.empty());
    // Once due, the step replans, logging "keep home", and moves the next decision to kNow + 1 +
    // 50/32767, about 11.0015.
    ram.set_f32(c + C::kNextDecision, kNow - 1.0f);
    step(c);
    EXPECT_EQ(events, std::vector<std::string>{"keep home"});
    EXPECT_FLOAT_EQ(ram.f32(c + C::kNextDecision), kNow + 1.0f + 50.0f / 32767.0f);
}

TEST_F(PercherTest, PlansTiltWithTheSpeedAndDropToZeroAboveTheLimit) {
    struct Case {
        float speed;   // the wander speed drawn
        float tilt;
    };
    // tilt = 0.5 x with x = |S| 0.1, and x above 1 counts as 0 (not as the limit).
    for (const Case& k : {Case{5.0f, 0.25f}, Case{9.0f, 0.45f}, Case{20.0f, 0.0f}}) {
        SetUp();
        P::Tuning tuning;
        // Equal low and high bounds pin the drawn wander speed, so the tilt depends on it alone. 5
        // gives 0.5 × 0.5 = 0.25, 9 gives 0.45, and 20 gives x = 2, which is above 1 and so yields
        // 0.
        tuning.wander_speed_low = tuning.wander_speed_high = k.speed;
        P::plant_tuning(ram, tuning);
        player({40.0f, 0.0f, 0.0f});
        const uint32_t c = creature({0.0f, 0.0f, 0.0f});
        set_state(c, C::kWander);
        // A starting tilt of 9 shows that the plan overwrites it.
        ram.set_f32(c + C::kTilt, 9.0f);
        step(c);
        EXPECT_EQ(state(c), C::kWander) << k.speed;
        EXPECT_NEAR(ram.f32(c + C::kTilt), k.tilt, 1e-5f) << k.speed;
    }
    // Idle draws a heading and tilt; perched faces the player and holds level.
    SetUp();
    P::Tuning tuning;
    // Equal bounds pin the idle heading at 2 and the tilt at 0.05.
    tuning.idle_heading_low = tuning.idle_heading_high = 2.0f;
    tuning.tilt_low = tuning.tilt_high = 0.05f;
    P::plant_tuning(ram, tuning);
    set_draw(80);   // 80 mod 100 is not under 75: idle
    // The player sits 40 along y, so the perched heading is expected to equal func_8009990C of
    // (40, 0).
    player({0.0f, 40.0f, 0.0f});
    const uint32_t c = creature({0.0f, 0.0f, 0.0f});
    step(c);
    EXPECT_EQ(state(c), C::kIdle);
    EXPECT_EQ(ram.f32(c + C::kHeading), 2.0f);
    EXPECT_EQ(ram.f32(c + C::kTilt), 0.05f);
    const uint32_t p = perch({0.0f, 0.0f, 0.0f});
    ram.set_word(p + CreaturePerch::kOccupant, c);
    ram.set_word(c + C::kPerch, p);
    // Perched with a due decision, the creature turns its heading to the player and sets the tilt
    // to 0.
    set_state(c, C::kPerched);
    ram.set_f32(c + C::kNextDecision, 0.0f);
    step(c);
    EXPECT_EQ(state(c), C::kPerched);
    EXPECT_FLOAT_EQ(ram.f32(c + C::kHeading), Call(ram).f12(40.0f).f14(0.0f).run(func_8009990C).f0());
    EXPECT_EQ(ram.f32(c + C::kTilt), 0.0f);
}

TEST_F(PercherTest, UpdateCallsOncePerRaisingAndWritesTheHoldWord) {
    player({40.0f, 0.0f, 0.0f});
    const uint32_t c = creature({0.0f, 0.0f, 0.0f});
    const uint32_t record = take(16);
    // The hold record receives the hold word at kHoldRecordWord.
    ram.set_word(c + C::kHoldRecord, record);
    ram.set_f32(c + C::kNextDecision, kNow + 5.0f);
    set_draw(30);   // 30 mod 14 = 2
    auto update = [&] { Call(ram).args({c, f32_bits(kDt)}).run(func_80079D6C); };
    // Call and hold raised together over two updates start sound 122 once, not twice, and write 1
    // to the hold word.
    ram.set_word(c + GameObject::kFlags, C::kFlagCall | C::kFlagHold);
    update();
    update();
    EXPECT_EQ(started_sounds, std::vector<uint32_t>{122});
    EXPECT_EQ(ram.word(record + C::kHoldRecordWord), 1u);
    // Holding the release button while hold stays raised writes 0.
    ram.set_half(input::kLiveController + ControllerState::kHeld, C::kReleaseButton);
    ram.set_word(c + GameObject::kFlags, C::kFlagHold);
    update();
    EXPECT_EQ(ram.word(record + C::kHoldRecordWord), 0u) << "the button lets go";
    // Raising call again after it was dropped starts 122 a second time. Hold is down, so the word
    // stays 0.
    ram.set_word(c + GameObject::kFlags, C::kFlagCall);
    update();
    EXPECT_EQ(started_sounds, (std::vector<uint32_t>{122, 122}));
    EXPECT_EQ(ram.word(record + C::kHoldRecordWord), 0u);
}

// ---- The body ----

TEST_F(PercherTest, LoadTakesTheFirstLowestPointAsTheFootAndScalesTheInertia) {
    P::Tuning tuning;
    tuning.first_decision = 3.0f;
    tuning.home_radius = 12.0f;
    tuning.inertia_scale = 2.0f;
    P::plant_tuning(ram, tuning);
    const uint32_t c = new_object(kCreatureClass);
    // Five points. Points 2 and 3 share the lowest z, -3, and the first of them, point 2, becomes
    // the foot.
    P::write_points(ram, c, take(60), take(60), {{0, 0, 1}, {0, 0, -2}, {1, 0, -3}, {2, 0, -3}, {0, 0, 0}}, {0, 0, 0});
    // The load turns 0x10000001 into 0x20000001, keeping the low bit.
    ram.set_word(c + PhysicsBody::kSolverFlags, 0x10000001);
    // Inertia (1, 2, 3) with a scale of 2 gives 6 for the third component.
    for (uint32_t k = 0; k < 3; k++) ram.set_f32(c + PhysicsBody::kInertia + 4 * k, static_cast<float>(k + 1));
    // State 9 is reset to 0, and the decision time and home radius are taken from the tuning.
    ram.set_word(c + C::kState, 9);
    Call(ram).args({c, 0x80300000}).run(func_800782D0);
    EXPECT_EQ(events, std::vector<std::string>{"model " + num(0x80300000)});
    EXPECT_EQ(ram.word(c + C::kFoot), 2u);
    EXPECT_EQ(ram.word(c + PhysicsBody::kSolverFlags), 0x20000001u);
    EXPECT_EQ(ram.word(c + C::kState), 0u);
    EXPECT_EQ(ram.f32(c + C::kNextDecision), 3.0f);
    EXPECT_EQ(ram.f32(c + C::kHomeRadius), 12.0f);
    EXPECT_EQ(ram.f32(c + PhysicsBody::kInertia + 8), 6.0f);
}

TEST_F(PercherTest, MessagesFourAndFiveJoinAndLeaveTheLists) {
    const uint32_t a = creature({0, 0, 0}), b = creature({1, 0, 0}), c = creature({2, 0, 0});
    // The head is the last creature to join: c, then b, then a.
    EXPECT_EQ(ram.word(percher_data::kCreatureList), c);
    Call(ram).args({b, C::kMessageLeave, b}).run(func_800783A0);
    EXPECT_EQ(ram.word(c + C::kNext), a);
    Call(ram).args({b, C::kMessageLeave, b}).run(func_800783A0);   // not in the list: nothing
    Call(ram).args({a, C::kMessageLeave, c}).run(func_800783A0);   // argument is another object
    EXPECT_EQ(ram.word(percher_data::kCreatureList), c);
    EXPECT_EQ(ram.word(c + C::kNext), a);
    // func_80079B98 also leaves the list on message 5: c goes, and a becomes the head.
    Call(ram).args({c, C::kMessageLeave, c}).run(func_80079B98);
    EXPECT_EQ(ram.word(percher_data::kCreatureList), a);
    // p joins first and q second, so q heads the list. When p leaves from the tail, q's next
    // becomes 0.
    const uint32_t p = perch({0, 0, 0}), q = perch({1, 0, 0});
    EXPECT_EQ(ram.word(percher_data::kPerchList), q);
    Call(ram).args({p, C::kMessageLeave, p}).run(func_8007985C);
    EXPECT_EQ(ram.word(q + CreaturePerch::kNext), 0u);
}

TEST_F(PercherTest, TalkingCreatureShowsItsTextOnTwoAndClosesItOnThree) {
    const uint32_t c = creature({0, 0, 0});
    // Text number 7.
    ram.set_word(c + C::kText, 7);
    events.clear();
    Call(ram).args({c, C::kMessageShowText, 0}).run(func_80079B98);
    Call(ram).args({c, C::kMessageCloseText, 0}).run(func_80079B98);
    Call(ram).args({c, C::kMessageShowText, 0}).run(func_800783A0);   // the plain creature says nothing
    // Message 2 shows text 7 in the message box and message 3 sends -1. The plain creature's
    // routine logs nothing.
    EXPECT_EQ(events, (std::vector<std::string>{"text " + num(hud::kMessageBox) + " 7 0 0 0",
                                                "text " + num(hud::kMessageBox) + " -1 0 0 0"}));
    EXPECT_EQ(ram.word(percher_data::kCreatureList), c) << "other messages leave the list alone";
}

TEST_F(PercherTest, FootContactWalksPushesTowardsThePerchAndMarksHome) {
    struct Case {
        const char* name;
        int32_t state;
        float foot_to_perch;   // horizontal distance of the perch from the foot
        float approach;        // contact vector . normal
        bool jump;
        float vz;              // C +0x20 after
    };
    // Pushing acts only before alert: the point velocity becomes minus the steering (-1, -2) and
    // the second coefficient becomes 0. The vertical push is -0.5 towards a far perch and -0.2
    // when walking. A perch 1 away with a slow approach asks for a jump, while an approach of 0.5
    // does not.
    const Case cases[] = {
        {"on the perch", C::kToPerch, 0.1f, 0.0f, false, 0.0f},
        {"below, slow: jump", C::kToPerch, 1.0f, 0.0f, true, 0.0f},
        {"below, approaching fast", C::kToPerch, 1.0f, 0.5f, false, 0.0f},
        {"far: pushed", C::kToPerch, 3.0f, 0.0f, false, -0.5f},
        {"walking", C::kWander, 3.0f, 0.0f, false, -0.2f},
        {"idle", C::kIdle, 3.0f, 0.0f, false, 0.0f},
        {"alert: untouched", C::kAlert, 3.0f, 0.0f, false, 0.0f},
    };
    for (const Case& k : cases) {
        SetUp();
        // Standing at z 0.5 puts the foot, point 1, at height 0.
        const uint32_t c = creature({0, 0, 0.5f});
        ram.set_word(c + C::kState, static_cast<uint32_t>(k.state));
        ram.set_word(c + C::kPerch, perch({k.foot_to_perch, 0, 0}));
        ram.set_f32(c + C::kSteering, 1.0f);
        ram.set_f32(c + C::kSteering + 4, 2.0f);
        // A footstep time in the past lets the walking row start the footstep sound.
        ram.set_f32(c + C::kFootstepTime, kNow - 1.0f);
        const uint32_t contact = take(ContactRecord::kSize);
        // A contact on point 1, the foot, with the normal pointing up.
        ram.set_word(contact + ContactRecord::kKind, 1);
        ram.set_word(contact + C::kContactPointIndex, 1);
        ram.set_f32(contact + ContactRecord::kSecondCoefficient, 0.3f);
        ram.set_f32(contact + ContactRecord::kNormal + 8, 1.0f);
        ram.set_f32(contact + ContactRecord::kVelocityDifference + 8, k.approach);
        Call(ram).args({c, contact, 0}).run(func_800795B8);
        // acts holds for the states numbered before alert.
        const bool acts = k.state < C::kAlert;
        EXPECT_EQ(ram.f32(contact + ContactRecord::kPointVelocity), acts ? -1.0f : 0.0f) << k.name;
        EXPECT_EQ(ram.f32(contact + ContactRecord::kPointVelocity + 4), acts ? -2.0f : 0.0f) << k.name;
        EXPECT_FLOAT_EQ(ram.f32(contact + ContactRecord::kPointVelocity + 8), k.vz) << k.name;
        EXPECT_EQ(ram.f32(contact + ContactRecord::kSecondCoefficient), acts ? 0.0f : 0.3f) << k.name;
        EXPECT_EQ(ram.word(c + C::kJumpRequest), k.jump ? 1u : 0u) << k.name;
        EXPECT_EQ(emitters(), k.state == C::kWander ? std::vector<int32_t>{C::kFootstepSound} : std::vector<int32_t>{}) << k.name;
        // The other side, a fixed resting root, sets the home spot: point + (depth - separation) n.
        const uint32_t ground = thing({0, 0, 0}, {0, 0, 0}, true);
        ram.set_word(ground + GameObject::kFlags, GameObject::kFlagResting);
        ram.set_word(contact + ContactRecord::kSideB + ContactRecord::kRoot, ground);
        ram.set_word(contact + ContactRecord::kSideB + ContactRecord::kBody, ground);
        ram.set_f32(contact + ContactRecord::kPoint, 4.0f);
        ram.set_f32(contact + ContactRecord::kSeparation, -0.25f);
        Call(ram).args({c, contact, 0}).run(func_800795B8);
        EXPECT_EQ(ram.f32(c + C::kHomePoint), 4.0f) << k.name;
        EXPECT_EQ(ram.f32(c + C::kHomePoint + 8), 0.25f) << k.name;
        // The second body's side, a tilted creature, or another point do nothing.
        ram.set_f32(c + C::kHomePoint, 9.0f);
        // Side index 1 is the other body's side.
        Call(ram).args({c, contact, 1}).run(func_800795B8);
        // Point 0 is not the foot.
        ram.set_word(contact + C::kContactPointIndex, 0);
        Call(ram).args({c, contact, 0}).run(func_800795B8);
        EXPECT_EQ(ram.f32(c + C::kHomePoint), 9.0f) << k.name;
    }
}

TEST_F(PercherTest, APerchedCreatureIgnoresThePositionSetter) {
    const uint32_t c = creature({1, 2, 3});
    const uint32_t pose = take(0x40);
    // The pose would move x to 8.
    ram.set_f32(pose, 8.0f);
    for (const int32_t s : {C::kPerched, C::kIdle}) {
        ram.set_word(c + C::kState, static_cast<uint32_t>(s));
        // In the perched state the setter leaves both positions at 1. In idle it runs the body's
        // own setter.
        Call(ram).args({c, pose}).run(func_8007982C);
        if (s == C::kPerched) {
            EXPECT_EQ(ram.f32(c + GameObject::kWorldPosition), 1.0f);
            EXPECT_EQ(ram.f32(c + GameObject::kLocalPosition), 1.0f);
        }
    }
    EXPECT_NE(ram.word(c + GameObject::kLocalPosition), f32_bits(1.0f)) << "outside state 10 the body's setter runs";
}

TEST_F(PercherTest, MaterialHookGivesTwoTextureMaterialsTheCreaturesInstance) {
    const uint32_t table = take(64), material = take(MaterialRecord::kSize), single = take(MaterialRecord::kSize);
    ram.set_word(texture_words::kLevelTable, table);
    ram.set_byte(material + MaterialRecord::kTextureCount, 2);
    ram.set_byte(single + MaterialRecord::kTextureCount, 1);
    loaded_material = material;
    ram.set_word(table + 0 * 16, 0x00112233);          // a plain colour
    ram.set_word(table + 1 * 16, material | 0);        // loaded (top bits 8)
    ram.set_word(table + 2 * 16, 0xB0001000);          // in ROM
    ram.set_word(table + 3 * 16, single);              // loaded, one texture
    const uint32_t c = creature({0, 0, 0});
    const uint32_t out = take(8);
    struct Case {
        int32_t index;
        std::vector<std::string> events;
        bool instance;
    };
    // Index -1 does nothing. Index 0, a plain colour, and index 3, a one-texture material, go to
    // the default. Index 1, loaded with two textures, gets an instance, and index 2, in ROM, is
    // loaded first and then instanced.
    const Case cases[] = {
        {-1, {}, false},
        {0, {"default 0"}, false},
        {1, {"instance " + num(c + C::kMaterial) + " 1"}, true},
        {2, {"load", "instance " + num(c + C::kMaterial) + " 1"}, true},
        {3, {"default 3"}, false},
    };
    for (const Case& k : cases) {
        events.clear();
        ram.set_word(out, 0);
        ram.set_word(c + C::kMaterial, 0);
        Call(ram).args({c, static_cast<uint32_t>(k.index), out}).run(func_80079CA0);
        EXPECT_EQ(events, k.events) << k.index;
        // An instance writes the display-list call word and then the fake's r2 marker, and stores
        // the material in the creature.
        EXPECT_EQ(ram.word(out), k.instance ? C::kDisplayListCall : 0u) << k.index;
        EXPECT_EQ(ram.word(c + C::kMaterial), k.instance ? material : 0u) << k.index;
        if (k.instance) {
            EXPECT_EQ(ram.word(out + 4), 0x00C0FFEEu) << k.index;
        }
    }
}

TEST_F(PercherTest, OrientationForcePushesDownOnlyWhileUprightAndRoaming) {
    P::Tuning tuning;
    // A gravity factor of 0.5 with gravity -10 gives the -5 push.
    tuning.gravity_factor = 0.5f;
    struct Case {
        int32_t state;
        float requested;
        float pushed;   // added to the vertical linear acceleration beyond the body's own pass
    };
    // The -5 push appears only while wandering with a requested upright of 1. A request of 0.2,
    // and the perched, held, sink and rise rows, give none.
    for (const Case& k : {Case{C::kWander, 1.0f, -5.0f}, Case{C::kWander, 0.2f, 0.0f}, Case{C::kPerched, 1.0f, 0.0f},
                          Case{C::kHeld, 1.0f, 0.0f}, Case{C::kSink, 1.0f, 0.0f}, Case{C::kRise, 1.0f, 0.0f}}) {
        SetUp();
        ram.set_f32(world + GameWorld::kGravity + 8, -10.0f);
        P::plant_tuning(ram, tuning);
        // Two alike creatures: one through the body's pass alone, one through the creature's.
        uint32_t alike[2];
        for (uint32_t& c : alike) {
            c = creature({0, 0, 0});
            ram.set_word(c + C::kState, static_cast<uint32_t>(k.state));
            ram.set_f32(c + C::kRequestedUpright, k.requested);
            ram.set_f32(c + C::kHeading, 0.5f);
        }
        // func_8008080C alone is the body's pass, so the difference in vertical linear
        // acceleration isolates what the creature's pass adds.
        Call(ram).args({alike[0], f32_bits(kDt)}).run(func_8008080C);
        Call(ram).args({alike[1], f32_bits(kDt)}).run(func_8007844C);
        const std::string name = std::to_string(k.state) + " " + std::to_string(k.requested);
        EXPECT_FLOAT_EQ(ram.f32(alike[1] + PhysicsBody::kLinearAcceleration + 8) - ram.f32(alike[0] + PhysicsBody::kLinearAcceleration + 8),
                        k.pushed) << name;
        // The turn towards the heading drives the rotation outside states 7 to 9 only.
        const bool turns = k.state != C::kHeld && k.state != C::kSink && k.state != C::kRise;
        // Angular acceleration or velocity about z that differs from the body-only twin shows that
        // the turn ran.
        const bool same = ram.word(alike[1] + PhysicsBody::kAngularAcceleration + 8) == ram.word(alike[0] + PhysicsBody::kAngularAcceleration + 8) &&
                          ram.word(alike[1] + GameObject::kAngularVelocity + 8) == ram.word(alike[0] + GameObject::kAngularVelocity + 8);
        EXPECT_EQ(!same, turns) << name;
    }
}

// ---- The puzzle controller ----

class PerchPuzzleTest : public PercherTest {
protected:
    // Four indicator definitions bound to the numbers 61 to 64, each two seconds long, and a
    // controller, all attached.
    void SetUp() override {
        PercherTest::SetUp();
        P::write_indicator_bindings(ram, {61, 62, 63, 64});
        for (int i = 0; i < 4; i++) {
            definitions[i] = new_object(kDefinitionClass, 0, 61 + i);
            ram.set_f32(definitions[i] + TimelineDefinition::kDuration, 2.0f);
            attach(definitions[i]);
        }
        controller = new_object(kControllerClass);
        attach(controller);
    }
    void set_up() { Call(ram).args({controller}).run(func_800798D0); }
    void update() { Call(ram).args({controller, f32_bits(kDt)}).run(func_80079AA4); }
    // The running records of a definition, and the time of the first.
    int records_of(uint32_t definition) const {
        int n = 0;
        for (uint32_t r = ram.word(definition + TimelineDefinition::kRecords); r != 0; r = ram.word(r + TimelineRecord::kNextOfDefinition)) n++;
        return n;
    }
    // Reads the first record, so call it only when records_of is nonzero.
    float time_of(uint32_t definition) const { return ram.f32(ram.word(definition + TimelineDefinition::kRecords) + TimelineRecord::kTime); }
    // The progress word that holds the perch bits.
    uint32_t save_word() const { return ram.word(progress::kUnlockBits); }
    uint32_t definitions[4]{};
    uint32_t controller = 0;
};

TEST_F(PerchPuzzleTest, SetUpBindsTheIndicatorsAndHidesWithoutRestoringWhenNoBitIsSet) {
    // 0xFFFFC3FF clears bits 10 to 13, the bits for creatures 1 to 4, and sets every other bit, so
    // nothing is restored.
    ram.set_word(progress::kUnlockBits, 0xFFFFC3FFu);
    const uint32_t c = creature({0, 0, 0}, 1);
    perch({1, 0, 0});
    set_up();
    // The indicators are bound in order, the controller is hidden, and it counts no occupant.
    for (int i = 0; i < 4; i++) EXPECT_EQ(ram.word(controller + K::kIndicators + 4 * i), definitions[i]);
    EXPECT_NE(ram.word(controller + GameObject::kFlags) & K::kFlagHidden, 0u);
    EXPECT_EQ(ram.word(controller + K::kOccupied), 0u);
    EXPECT_EQ(state(c), C::kIdle);
}

TEST_F(PerchPuzzleTest, SetUpPutsTheNumberedCreaturesBackOnThePerchesAndShowsTheirIndicators) {
    // Bit 9 + n stands for creature n, so bits 10 and 12 mean creatures 1 and 3. 0x80000001 are
    // other bits that must survive.
    ram.set_word(progress::kUnlockBits, (1u << 10) | (1u << 12) | 0x80000001u);
    // List order is last joined first: 3, unnumbered, 2, 1.
    const uint32_t one = creature({0, 0, 0}, 1), two = creature({5, 0, 0}, 2);
    const uint32_t plain = creature({6, 0, 0}, 0), three = creature({7, 0, 0}, 3);
    const uint32_t second = perch({20, 0, 4}), first = perch({10, 0, 4});
    set_up();
    // Slots 0..3 hold 1, 2, 3 (the unnumbered one took slot 0 first, then 1 replaced it); bits
    // 10 and 12 put 1 and 3 on the first and second perches of the list.
    EXPECT_EQ(ram.word(first + CreaturePerch::kOccupant), one);
    EXPECT_EQ(ram.word(second + CreaturePerch::kOccupant), three);
    for (const uint32_t c : {one, three}) {
        EXPECT_EQ(state(c), C::kPerched);
        EXPECT_EQ(ram.word(c + PhysicsBody::kLinearMode), PhysicsBody::kModeLocked);
        EXPECT_EQ(ram.word(c + PhysicsBody::kAngularMode), PhysicsBody::kModeLocked);
        EXPECT_EQ(ram.word(c + PhysicsBody::kSolverFlags) & C::kBodyFree, 0u);
        EXPECT_EQ(static_cast<int32_t>(ram.word(c + PhysicsBody::kState)), PhysicsBody::kStateOther);
    }
    EXPECT_EQ(ram.word(one + C::kPerch), first);
    EXPECT_EQ(ram.f32(one + GameObject::kLocalPosition), 10.0f) << "moved through its position slot";
    EXPECT_EQ(ram.f32(three + GameObject::kLocalPosition + 8), 4.0f);
    EXPECT_EQ(state(two), C::kIdle);
    EXPECT_EQ(state(plain), C::kIdle);
    EXPECT_EQ(ram.word(controller + K::kOccupied), 2u);
    // Two restored creatures start two indicators, which are shown at their end at once.
    EXPECT_EQ(ram.word(controller + K::kStarted), 2u);
    EXPECT_EQ(records_of(definitions[0]), 1);
    EXPECT_EQ(time_of(definitions[0]), 2.0f) << "shown at its end at once";
    EXPECT_EQ(records_of(definitions[1]), 1);
    EXPECT_EQ(records_of(definitions[2]), 0);
    // The next update finds both perches taken and starts nothing new.
    update();
    EXPECT_EQ(records_of(definitions[2]), 0);
    // Update rebuilds the bits from occupants 1 and 3 and leaves the word as it was.
    EXPECT_EQ(save_word(), (1u << 10) | (1u << 12) | 0x80000001u);
}

TEST_F(PerchPuzzleTest, NumbersOutsideOneToFourTakeNoSlotAndSetNoBit) {
    // Number 5 would have taken slot 4 (past the four) and bit 14; -1 slot -2 and bit 8.
    ram.set_word(progress::kUnlockBits, (1u << 10) | (1u << 11));
    const uint32_t low = creature({0, 0, 0}, -1), high = creature({1, 0, 0}, 5), one = creature({2, 0, 0}, 1);
    perch({10, 0, 0});
    perch({11, 0, 0});
    perch({12, 0, 0});
    set_up();
    // Only creature 1 is restored. Bit 11 asks for creature 2, which does not exist.
    EXPECT_EQ(state(one), C::kPerched);
    EXPECT_EQ(state(low), C::kIdle);
    EXPECT_EQ(state(high), C::kIdle);
    EXPECT_EQ(ram.word(controller + K::kOccupied), 1u);
    // Occupants numbered -1 and 5 count but set no bit.
    ram.set_word(progress::kUnlockBits, 0);
    const uint32_t p = perch({13, 0, 0}), q = perch({14, 0, 0});
    ram.set_word(p + CreaturePerch::kOccupant, low);
    ram.set_word(q + CreaturePerch::kOccupant, high);
    update();
    EXPECT_EQ(save_word(), 1u << 10);
    // Three occupied perches: creature 1's and the two new ones.
    EXPECT_EQ(ram.word(controller + K::kOccupied), 3u);
}

TEST_F(PerchPuzzleTest, EmptySlotsAndAShortPerchListAreSkipped) {
    // Bits for 1, 2 and 4; only creatures 2 and 4 exist (slots 0 and 2 empty) and one perch.
    ram.set_word(progress::kUnlockBits, (1u << 10) | (1u << 11) | (1u << 13));
    // Slots 0 and 2 are empty and there is one perch, so 2 takes it and 4 stays idle.
    const uint32_t four = creature({0, 0, 0}, 4), two = creature({1, 0, 0}, 2);
    const uint32_t only = perch({10, 0, 0});
    set_up();
    EXPECT_EQ(ram.word(only + CreaturePerch::kOccupant), two);
    EXPECT_EQ(state(two), C::kPerched);
    EXPECT_EQ(state(four), C::kIdle) << "no perch left for it";
    EXPECT_EQ(ram.word(controller + K::kOccupied), 1u);
    EXPECT_EQ(ram.word(controller + K::kStarted), 1u);
}

TEST_F(PerchPuzzleTest, UpdateKeepsPerchNumbersInTheSaveAndCountsEveryOccupant) {
    // The bits of 0x00040001 lie outside 10 to 13 and stay set.
    ram.set_word(progress::kUnlockBits, 0x00040001u);
    const uint32_t two = creature({0, 0, 0}, 2), plain = creature({1, 0, 0}, 0);
    const uint32_t p = perch({10, 0, 0}), q = perch({11, 0, 0});
    perch({12, 0, 0});
    set_up();
    ram.set_word(p + CreaturePerch::kOccupant, two);
    ram.set_word(q + CreaturePerch::kOccupant, plain);
    update();
    // Creature 2 adds bit 11 and the unnumbered creature adds none, yet both count as occupants.
    EXPECT_EQ(save_word(), 0x00040001u | (1u << 11));
    EXPECT_EQ(ram.word(controller + K::kOccupied), 2u);
}

TEST_F(PerchPuzzleTest, OneIndicatorPlaysPerMessageEight) {
    const uint32_t a = creature({0, 0, 0}, 1), b = creature({1, 0, 0}, 2);
    const uint32_t p = perch({10, 0, 0}), q = perch({11, 0, 0});
    set_up();
    // Nothing is occupied, so no indicator starts.
    update();
    EXPECT_EQ(records_of(definitions[0]), 0);
    // Two perches taken in one frame.
    ram.set_word(p + CreaturePerch::kOccupant, a);
    ram.set_word(q + CreaturePerch::kOccupant, b);
    // Two perches are newly taken, but only the first indicator starts, at time 0 and rate 1, and
    // the controller remembers it as playing.
    update();
    EXPECT_EQ(records_of(definitions[0]), 1);
    EXPECT_EQ(time_of(definitions[0]), 0.0f);
    EXPECT_EQ(ram.f32(ram.word(definitions[0] + TimelineDefinition::kRecords) + TimelineRecord::kRate), 1.0f);
    EXPECT_EQ(ram.word(controller + K::kPlaying), definitions[0]);
    update();
    EXPECT_EQ(records_of(definitions[1]), 0) << "the second waits for the first one's message 8";
    // The first indicator ends: its definition tells its listeners.
    Call(ram).args({definitions[0], TimelineMessage::kStopped, definitions[0]}).run(func_80050C58);
    EXPECT_EQ(ram.word(controller + K::kPlaying), 0u);
    update();
    // The second indicator then starts, bringing the count started to 2.
    EXPECT_EQ(records_of(definitions[1]), 1);
    EXPECT_EQ(ram.word(controller + K::kStarted), 2u);
    Call(ram).args({definitions[1], TimelineMessage::kStopped, definitions[1]}).run(func_80050C58);
    update();
    EXPECT_EQ(records_of(definitions[2]), 0) << "two perches, two indicators";
    EXPECT_EQ(save_word(), (1u << 10) | (1u << 11));
}

TEST_F(PerchPuzzleTest, NoIndicatorPastTheFourth) {
    // Five occupied perches, each holding an unnumbered creature.
    for (int i = 0; i < 5; i++) {
        const uint32_t p = perch({10.0f + static_cast<float>(i), 0, 0});
        ram.set_word(p + CreaturePerch::kOccupant, creature({static_cast<float>(i), 0, 0}, 0));
    }
    set_up();
    // With four already started, update starts no further indicator.
    ram.set_word(controller + K::kStarted, 4);
    update();
    EXPECT_EQ(ram.word(controller + K::kOccupied), 5u);
    EXPECT_EQ(ram.word(controller + K::kStarted), 4u);
    EXPECT_EQ(ram.word(controller + K::kPlaying), 0u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(records_of(definitions[i]), 0) << i;
    // An unbound indicator is passed over without a start.
    ram.set_word(controller + K::kStarted, 3);
    ram.set_word(controller + K::kIndicators + 12, 0);
    update();
    EXPECT_EQ(ram.word(controller + K::kStarted), 4u);
    EXPECT_EQ(ram.word(controller + K::kPlaying), 0u);
}

} // namespace
