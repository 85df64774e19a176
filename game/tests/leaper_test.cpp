// The leaping creature on the real memory map: load and set-up on its base body, the animation
// queue (16 requests, the head taken first, relocation onto the creature's own side of the base's
// contact), the state setter's animations, sounds and leap (its heading spread to both sides),
// the state chosen every frame (a player behind never starts a leap; forced-state indices outside
// the game's eight entries read 0), the messages, the call sound, the world-step pass on the base
// body and the creature, and the squashed draw. The body routines, timelines, sound emitters,
// messages, generator, angle and matrix routines are real; the trajectory routine, the model
// loader, the draws and the music library are recorders.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_game/actors.h"
#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/fluids.h"
#include "quorix_game/leaper.h"
#include "quorix_game/menu.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_test/contacts.h"
#include "quorix_test/game_bodies.h"
#include "quorix_test/leaper.h"

namespace {

// The event log every recorder below appends to; take() swaps it out, so each take sees only
// events since the last.
std::vector<std::string> trace;
// What the visibility recorder answers; SetUp sets it back to true.
bool visible = true;
// What the trajectory routine recorder writes into the launch vector's x and y (when set).
bool bend = false;
float bent[2] = {0.0f, 0.0f};
// Prints the low 32 bits as a signed number, so 0x1234 prints 4660 and 0xFFFFFFFF prints -1.
std::string num(uint64_t v) { return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v))); }
// %g keeps 0.5, 3 and 1.25 free of trailing zeros, matching the expected strings.
std::string fl(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

} // namespace

// The music library: every started effect is recorded.
QUORIX_TEST_FAKE void MusStartEffect2(uint8_t*, mivora_context* ctx) {
    // Logs the effect id from r4 and answers 1.
    trace.push_back("sound " + num(ctx->r4));
    ctx->r2 = 1;
}
// The trajectory routine of the lower objects: records centre, radius, flight time and launch.
QUORIX_TEST_FAKE void func_80038468(uint8_t* rdram, mivora_context* ctx) {
    // The launch vector's address is the fifth argument at sp + 16; radius and flight time arrive
    // as float bits in r5 and r7.
    const uint32_t sp = static_cast<uint32_t>(ctx->r29), v = mivora::read_u32(rdram, sp + 16);
    trace.push_back("trajectory r " + fl(quorix::game::bits_f32(static_cast<uint32_t>(ctx->r5))) + " t " +
                    fl(quorix::game::bits_f32(static_cast<uint32_t>(ctx->r7))) + " v " + fl(mivora::read_f32(rdram, v)) + " " +
                    fl(mivora::read_f32(rdram, v + 4)) + " " + fl(mivora::read_f32(rdram, v + 8)));
    // Overwrites only x and y, so the leap test expects (0, 2, 5) with the vertical speed kept.
    if (bend) {
        mivora::write_f32(rdram, v, bent[0]);
        mivora::write_f32(rdram, v + 4, bent[1]);
    }
}
// Logs the model id from r5; the load test expects the 0x1234 passed to load.
QUORIX_TEST_FAKE void func_800875E8(uint8_t*, mivora_context* ctx) { trace.push_back("model " + num(ctx->r5)); }
// The draws: visibility answers `visible`; the model draw, its call site and the shadow are recorded.
QUORIX_TEST_FAKE void func_8001E824(uint8_t*, mivora_context* ctx) { ctx->r2 = visible ? 1 : 0; }
// Logs callee and call site in hex; the draw tests expect site 8001ECEC 8007E804.
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t callee, uint32_t site) {
    char text[40];
    std::snprintf(text, sizeof text, "site %08X %08X", callee, site);
    trace.push_back(text);
}
// Reads the matrix pointer at sp + 20 and prints null when it is 0, otherwise its nine floats in
// order; position is r7, rotation sp + 16, scale sp + 24 and value sp + 28.
QUORIX_TEST_FAKE void func_8001ECEC(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r29), matrix = mivora::read_u32(rdram, sp + 20);
    std::string m = "null";
    if (matrix != 0) {
        m.clear();
        for (uint32_t k = 0; k < 9; k++) m += (k ? " " : "") + fl(mivora::read_f32(rdram, matrix + 4 * k));
    }
    trace.push_back("model draw pos " + num(ctx->r7) + " rot " + num(mivora::read_u32(rdram, sp + 16)) + " matrix " + m + " scale " +
                    fl(mivora::read_f32(rdram, sp + 24)) + " value " + fl(mivora::read_f32(rdram, sp + 28)));
}
// Logs r7 and the stack word at sp + 16 as floats; every draw test expects 0.5 and 0.75.
QUORIX_TEST_FAKE void func_8007C2BC(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    trace.push_back("shadow " + fl(quorix::game::bits_f32(static_cast<uint32_t>(ctx->r7))) + " " + fl(mivora::read_f32(rdram, sp + 16)));
}

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ContactSpec;
namespace L = LeapingCreature;
namespace D = leaper_data;
using Events = std::vector<std::string>;
using Vec = std::array<float, 3>;

// The base class's draw slot; logs the object drawn from r4, so the draw tests see the base drawn
// after the creature.
void child_drawn(uint8_t*, mivora_context* ctx) { trace.push_back("child " + num(ctx->r4)); }

// Fixed addresses for the classes and scratch areas. The contact writer uses 0x8000 bytes from
// kContacts, ending at 0x80688000, before kChildren; the tests also use 0x80695000, 0x80696000 and
// 0x80696100 past kGains.
constexpr uint32_t kCreatureClass = 0x80620400, kBaseClass = 0x80620500, kDefinitionClass = 0x80620600,
                   kPlainClass = 0x80620700, kMarkerClass = 0x80620800, kContacts = 0x80680000, kChildren = 0x80690000,
                   kTracks = 0x80691000, kKeys = 0x80692000, kDriver = 0x80693000, kGains = 0x80694000;
// One frame at 30 per second, used by update, step and the reference calls.
constexpr float kDt = 1.0f / 30.0f;

class LeaperTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // Several tests call SetUp again inside their loops, so it first resets the recorders' shared
    // globals and rewrites every table and object from scratch.
    void SetUp() override {
        trace.clear();
        visible = true;
        bend = false;
        plant(ram);
        quorix_test::plant_body_motion(ram);
        quorix_test::leaper::write(ram, data);
        ram.set_f32(body_data::kSupportStartHeight, 1.0e9f);
        mivora::write_f64(ram, body_data::kSupportSideA, 0.5);
        mivora::write_f64(ram, body_data::kSupportSideB, -0.5);
        ram.set_word(animation_data::kPositionKeySizes + 4 * Key::kLinear, 16);
        // Gravity is -10 along z only; the free-body step shows it unchanged as (0, 0, -10).
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(world + GameWorld::kGravity + 4 * k, k == 2 ? -10.0f : 0.0f);
        // The creature class has id 60 and 0x400 bytes, with the message, unfreeze, lookup and
        // set-velocity slots on the game's routines. The base class has id 61 and 0x300 bytes, and
        // adds the draw slot on child_drawn.
        quorix_test::body_class(ram, kCreatureClass, kBodyBase, 60, 0x400)
            .slot(ObjectClass::kMessage, func_8007E854, function_address::func_8007E854)
            .slot(ObjectClass::kUnfreeze, func_80084894, function_address::func_80084894)
            .slot(ObjectClass::kLookup, func_80080038, function_address::func_80080038)
            .slot(ObjectClass::kSetVelocity, func_80081CA0, function_address::func_80081CA0);
        quorix_test::body_class(ram, kBaseClass, kBodyBase, 61, 0x300)
            .slot(ObjectClass::kMessage, func_80084704, function_address::func_80084704)
            .slot(ObjectClass::kUnfreeze, func_80084894, function_address::func_80084894)
            .slot(ObjectClass::kSetVelocity, func_80081CA0, function_address::func_80081CA0)
            .slot(ObjectClass::kLookup, func_80080038, function_address::func_80080038)
            .slot(ObjectClass::kDraw, child_drawn, kRecorderSlots);
        // Definition-class objects are the timeline definitions; the plain class gives the hero a
        // body with 0x900 bytes.
        ClassBuilder(ram, kDefinitionClass).parent(kObjectBase).id(40).instance_size(0x140)
            .slot(ObjectClass::kMessage, func_80084894, function_address::func_80084894);
        ClassBuilder(ram, kPlainClass).parent(kObjectBase).id(41).instance_size(0x900)
            .slot(ObjectClass::kMessage, func_80084894, function_address::func_80084894);
        marker_class(ram, kMarkerClass, 42);

        creature = new_object(kCreatureClass, 0, 70);
        // The base is the creature's child with L::kBaseId, the id set-up finds it by.
        base = new_object(kBaseClass, creature, L::kBaseId);
        contacts.slot(creature);   // in the simulation: a group slot with no pairs yet
        // A one-entry child list at kChildren holding the base.
        ram.set_word(kChildren, base);
        ram.set_word(creature + GameObject::kChildren, kChildren);
        ram.set_word(creature + GameObject::kChildCount, 1);
        // Masses 2 and 8: set-up writes 2 / 8 = 0.25 as the weight ratio.
        ram.set_f32(creature + PhysicsBody::kMass, 2.0f);
        ram.set_f32(base + PhysicsBody::kMass, 8.0f);
        // With the base at (1, 2, 3) and radius 0.5, set-up's start offset is (1, 2, 3 + 0.5).
        ram.set_f32(base + PhysicsBody::kSphereRadius, 0.5f);
        set_vec(base + GameObject::kLocalPosition, {1.0f, 2.0f, 3.0f});
        // Both rotations start as the identity, so headings and the upright rotation start from a
        // level creature.
        for (uint32_t r = 0; r < 3; r++) {
            for (uint32_t c = 0; c < 3; c++) {
                const float one = r == c ? 1.0f : 0.0f;
                ram.set_f32(creature + GameObject::kLocalRotation + 12 * r + 4 * c, one);
                ram.set_f32(creature + GameObject::kWorldRotation + 12 * r + 4 * c, one);
            }
        }
        // Three definitions, enter, loop and leave, for each animated state 0, 7, 8 and 9; the
        // other rows stay zero.
        for (int32_t s : {0, 7, 8, 9}) {
            for (int32_t k = 0; k < 3; k++) {
                const uint32_t d = new_object(kDefinitionClass);
                definition[s][k] = d;
            }
        }
        plant_animations();
        hero = new_object(kPlainClass);
        ram.set_word(menu_words::kPlayerObject, hero);
        // The hero stands 20 away on -x: too far for the rest state to start a leap, and the leap
        // heads away to +x.
        place(hero, {-20.0f, 0.0f, 0.0f});
        // Game time 10: states entered through set_state stamp 10, and put_state's default places
        // entry at 9.
        set_time(10.0f);
        // The next call time is far off and is written again after load and set-up, so no call
        // sound plays unless a test asks for one.
        ram.set_f32(creature + L::kNextCall, 1.0e6f);
        // The binding table: entries naming an id no object has, into a spare field.
        for (uint32_t n = 0; n < static_cast<uint32_t>(L::kBindingCount); n++) {
            ram.set_words(D::kBindings + 16 * n, {0, 999, 0, 0x3B0});
        }
        // Load and set-up as the level does.
        Call(ram).args({creature, 0x1234}).run(func_8007E0D0);
        Call(ram).args({creature}).run(func_8007E1C0);
        ram.set_f32(creature + L::kNextCall, 1.0e6f);
    }
    // Writes each animated state's three definitions into its enter, loop and leave fields; forced
    // entries 0 to 2 belong to states 7 to 9.
    void plant_animations() {
        const std::pair<int32_t, L::StateAnimations> table[] = {
            {0, L::kRestAnimations}, {7, L::kForcedAnimations[0]}, {8, L::kForcedAnimations[1]}, {9, L::kForcedAnimations[2]}};
        for (const auto& [s, a] : table) {
            ram.set_word(creature + a.enter, definition[s][0]);
            ram.set_word(creature + a.loop, definition[s][1]);
            ram.set_word(creature + a.leave, definition[s][2]);
        }
    }
    void set_vec(uint32_t at, const Vec& v) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 4 * k, v[k]);
    }
    Vec vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void place(uint32_t o, const Vec& p) { set_vec(o + GameObject::kWorldPosition, p); }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    void set_state(int32_t s) { Call(ram).args({creature, static_cast<uint32_t>(s)}).run(func_8007E2A8); }
    // A state entered `ago` seconds before now, without its entry actions.
    void put_state(int32_t s, float ago = 1.0f) {
        ram.set_word(creature + L::kState, static_cast<uint32_t>(s));
        // Entry time is now minus ago, so with the clock at 10 the default gives 9.
        ram.set_f32(creature + L::kStateTime, ram.f32(FrameClock::kAddress + FrameClock::kGameTime) - ago);
    }
    // The frame update, which picks the state and starts queued animations.
    void update() { Call(ram).args({creature, f32_bits(kDt)}).run(func_8007EBA8); }
    // The world-step pass on the creature and its base.
    void step() { Call(ram).args({creature, f32_bits(kDt)}).run(func_8007E904); }
    // Draws the creature, passing 0x80600000 as its second argument.
    void draw() { Call(ram).args({creature, 0x80600000}).run(func_8007E688); }
    void message(uint32_t id, uint32_t argument) { Call(ram).args({creature, id, argument}).run(func_8007E854); }
    // Queues definition d with a start mode.
    void request(uint32_t d, uint32_t mode) { Call(ram).args({creature, d, mode}).run(func_8007E17C); }
    int32_t state() const { return static_cast<int32_t>(ram.word(creature + L::kState)); }
    // Reads the queue's count and pairs each entry's definition with its mode.
    std::vector<std::pair<uint32_t, uint32_t>> queued() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (int32_t i = 0; i < static_cast<int32_t>(ram.word(creature + L::kQueueCount)); i++) {
            const uint32_t e = creature + L::kQueue + L::kEntrySize * static_cast<uint32_t>(i);
            out.emplace_back(ram.word(e + L::kEntryDefinition), ram.word(e + L::kEntryMode));
        }
        return out;
    }
    void clear_queue() { ram.set_word(creature + L::kQueueCount, 0); }
    // The timeline record for d on the creature; 0 when d is not running there.
    uint32_t record_of(uint32_t d) { return Call(ram).args({d, creature}).run(func_8002490C).v0u(); }
    // A supporting contact of the creature on `other` at `point`, both halves naming it, as the
    // support query reads the creature's half.
    void support_on(uint32_t other, const Vec& point = {0.0f, 0.0f, 0.0f}) {
        // Earlier contacts are dropped first, so the creature has this one contact.
        contacts.clear(creature);
        ContactSpec c;
        c.a.root = creature;
        c.a.body = other;
        c.a.point = point;
        c.b.root = other;
        c.b.body = other;
        c.b.point = point;
        contacts.chain(creature, {c});
    }
    void no_support() { contacts.clear(creature); }
    // Walks the world's emitter list and keeps only the effects of emitters following the
    // creature.
    std::vector<uint32_t> emitters() const {
        std::vector<uint32_t> ids;
        for (uint32_t n = ram.word(world + SoundEmitter::kListHead); n != 0; n = ram.word(n + SoundEmitter::kNext)) {
            if (ram.word(n + SoundEmitter::kFollowed) == creature) ids.push_back(ram.word(n + SoundEmitter::kEffect));
        }
        return ids;
    }
    Events take() {
        Events out;
        out.swap(trace);
        return out;
    }

    // The table values SetUp writes; a test that changes them must call SetUp after, as the
    // world-step and draw tests do.
    quorix_test::leaper::Data data{};
    quorix_test::ContactListWriter contacts{ram, kContacts, 0x8000};
    uint32_t creature = 0, base = 0, hero = 0;
    // Only rows 0, 7, 8 and 9 are filled; a zero row is a state with no animations, such as state
    // 10.
    uint32_t definition[10][3]{};
};

// No home marker is set by default, and each field comes from its table entry; the face-beyond
// distance copies the high horizontal speed and the leap-again limit copies the low one.
TEST_F(LeaperTest, LoadTakesTheDefaultsThenTheModel) {
    EXPECT_EQ(static_cast<int32_t>(ram.word(creature + L::kHomeMarker)), L::kNoMarker);
    const std::pair<uint32_t, float> fields[] = {
        {L::kHomeRadius, data.home_radius},      {L::kHeadingSpread, data.spread},       {L::kHorizontalLow, data.horizontal_low},
        {L::kHorizontalHigh, data.horizontal_high}, {L::kVerticalLow, data.vertical_low}, {L::kVerticalHigh, data.vertical_high},
        {L::kNoticeDistance, data.notice},       {L::kFaceBeyond, data.horizontal_high}, {L::kLeapAgainBelow, data.horizontal_low},
        {L::kFaceTime, data.face_time}};
    for (const auto& [field, v] : fields) EXPECT_EQ(ram.f32(creature + field), v) << std::hex << field;
    // The model load is the first event of load and set-up.
    EXPECT_EQ(take().front(), "model " + num(0x1234));
}

TEST_F(LeaperTest, SetUpFindsTheBaseAndPlacesTheStartOffsetRatioAndHome) {
    EXPECT_EQ(ram.word(creature + L::kBase), base);
    EXPECT_EQ(state(), L::kRest);
    // Entering rest queued its enter animation for relocation.
    EXPECT_EQ(queued(), (std::vector<std::pair<uint32_t, uint32_t>>{{definition[0][0], L::kModeRelocate}}));
    // B's position x factor 1 + z axis x B's radius.
    EXPECT_EQ(vec(creature + L::kStartOffset), (Vec{1.0f, 2.0f, 3.5f}));
    // 2 / 8 from the creature's and base's masses.
    EXPECT_EQ(ram.f32(D::kWeightRatio), 0.25f);

    struct Case {
        int32_t marker;
        Vec home;
    };
    // Marker id 50 in the world has point (7, 8, 9). No marker keeps the creature's own (4, 5, 6)
    // as home, and id 51, which no object has, does too.
    const uint32_t marker = new_object(kMarkerClass, 0, 50);
    set_vec(marker + PointObject::kPoint, {7.0f, 8.0f, 9.0f});
    attach(marker);
    for (const Case& c : {Case{L::kNoMarker, {4.0f, 5.0f, 6.0f}}, Case{50, {7.0f, 8.0f, 9.0f}}, Case{51, {4.0f, 5.0f, 6.0f}}}) {
        place(creature, {4.0f, 5.0f, 6.0f});
        ram.set_word(creature + L::kHomeMarker, static_cast<uint32_t>(c.marker));
        Call(ram).args({creature}).run(func_8007E1C0);
        EXPECT_EQ(vec(creature + L::kHome), c.home) << c.marker;
    }
}

// A null definition is refused; sixteen requests with modes 0 to 15 fill the queue, and the
// seventeenth is dropped, so the sixteenth stays last.
TEST_F(LeaperTest, QueueRefusesTheSeventeenthRequestAndNullDefinitions) {
    clear_queue();
    request(0, 0);
    EXPECT_TRUE(queued().empty());
    for (uint32_t i = 0; i < 16; i++) request(0x80700000 + 16 * i, i);
    request(0x80710000, 1);
    const auto q = queued();
    ASSERT_EQ(q.size(), 16u);
    EXPECT_EQ(q.back(), (std::pair<uint32_t, uint32_t>{0x80700000 + 16 * 15, 15}));
}

TEST_F(LeaperTest, SameStateDoesNothingAndRestToLeapCancelsTheAnimations) {
    clear_queue();
    // A running rest animation and three queued requests.
    Call(ram).args({definition[0][1], creature, static_cast<uint32_t>(L::kSelfId), 0, f32_bits(1.0f)}).run(func_80024508);
    ram.set_word(creature + L::kRunning, definition[0][1]);
    for (int32_t k = 0; k < 3; k++) request(definition[9][k], 0);
    // Rest again: the same state changes nothing, queue and running animation included.
    set_state(L::kRest);
    EXPECT_EQ(queued().size(), 3u);
    EXPECT_NE(record_of(definition[0][1]), 0u);
    // Rest to prepare empties the queue, clears the running field, ends the record and stamps the
    // entry time 10.
    set_state(L::kPrepare);
    EXPECT_EQ(state(), L::kPrepare);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(ram.word(creature + L::kRunning), 0u);
    EXPECT_EQ(record_of(definition[0][1]), 0u);
    EXPECT_EQ(ram.f32(creature + L::kStateTime), 10.0f);
}

// State 8 to 7 queues 8's leave with mode 0, then 7's enter to relocate, and leaves 8's loop
// running.
TEST_F(LeaperTest, SevenFromEightQueuesEightsLeaveThenSevensEnter) {
    put_state(8);
    clear_queue();
    ram.set_word(creature + L::kRunning, definition[8][1]);
    set_state(7);
    EXPECT_EQ(queued(), (std::vector<std::pair<uint32_t, uint32_t>>{{definition[8][2], 0}, {definition[7][0], L::kModeRelocate}}));
    EXPECT_EQ(ram.word(creature + L::kRunning), definition[8][1]);   // not cancelled
    // Leaving 9 for 10 (no animations of its own here): only 9's leave.
    put_state(9);
    clear_queue();
    // State 10 has no row of its own, so only 9's leave is queued.
    set_state(10);
    EXPECT_EQ(queued(), (std::vector<std::pair<uint32_t, uint32_t>>{{definition[9][2], 0}}));
}

// States 1 to 6 have no animations of their own: entering one from state 8 (whose leave would
// otherwise be queued) cancels the running animation and empties the queue.
TEST_F(LeaperTest, EnteringStatesOneToSixFromEightCancelsTheRunningAnimationAndTheQueue) {
    // For each of states 1, 4, 5 and 6, a running loop of state 8 and one queued request are set
    // up before the change.
    for (const int32_t n : {1, 4, 5, 6}) {
        put_state(8);
        clear_queue();
        Call(ram).args({definition[8][1], creature, static_cast<uint32_t>(L::kSelfId), 0, f32_bits(1.0f)}).run(func_80024508);
        ram.set_word(creature + L::kRunning, definition[8][1]);
        request(definition[9][0], 0);
        set_state(n);
        EXPECT_EQ(state(), n);
        EXPECT_TRUE(queued().empty()) << "state " << n;
        EXPECT_EQ(ram.word(creature + L::kRunning), 0u) << "state " << n;
        EXPECT_EQ(record_of(definition[8][1]), 0u) << "state " << n;
    }
}

// At time 0.5, entering grabbed plays no sound; leaving it for rest adds the release emitter; at
// time 20, entering grabbed starts sound 18.
TEST_F(LeaperTest, TheGrabbedStatePlaysEighteenOnEntryLateEnoughAndSeventySixOnLeaving) {
    set_time(0.5f);   // not yet past the f64 time
    take();
    set_state(L::kGrabbed);
    EXPECT_TRUE(take().empty());
    set_state(L::kRest);
    EXPECT_EQ(emitters(), std::vector<uint32_t>{L::kReleaseSound});
    take();
    set_time(20.0f);
    set_state(L::kGrabbed);
    EXPECT_EQ(take(), Events{"sound 18"});
}

// With both ranges fixed at 3 across and 5 up, the launch starts as (3, 0, 5) and the trajectory
// recorder bends x and y to (0, 2).
TEST_F(LeaperTest, ALeapHeadsAwayFromThePlayerAndFollowsTheBentLaunchVector) {
    // The player at -x: away is +x (angle 0); no spread; fixed speeds 3 across and 5 up.
    ram.set_f32(creature + L::kHorizontalLow, 3.0f);
    ram.set_f32(creature + L::kHorizontalHigh, 3.0f);
    ram.set_f32(creature + L::kVerticalLow, 5.0f);
    ram.set_f32(creature + L::kVerticalHigh, 5.0f);
    bend = true;
    bent[0] = 0.0f;
    bent[1] = 2.0f;
    take();
    set_state(L::kPrepare);
    EXPECT_EQ(take(), Events{"trajectory r 5 t 0.5 v 3 0 5"});   // flight time = 5 / divisor 10
    EXPECT_EQ(vec(creature + L::kLaunch), (Vec{0.0f, 2.0f, 5.0f}));
    EXPECT_EQ(ram.f32(creature + L::kHeading), ram.f32(math_data::kAtan2PositiveQuarter));
    // The airborne state launches the creature with it and stops the base.
    set_vec(base + GameObject::kVelocity, {1.0f, 1.0f, 1.0f});
    set_state(L::kAirborne);
    EXPECT_EQ(vec(creature + GameObject::kVelocity), (Vec{0.0f, 2.0f, 5.0f}));
    EXPECT_EQ(vec(base + GameObject::kVelocity), (Vec{0.0f, 0.0f, 0.0f}));
}

// Eight leaps with spread 0.5 from the table's ranges: the horizontal speed stays within its range
// up to 0.1% of float error, and the heading within 0.5 of 0.
TEST_F(LeaperTest, TheLeapHeadingIsSpreadByTheGeneratorWithinItsRange) {
    ram.set_f32(creature + L::kHeadingSpread, 0.5f);
    for (int i = 0; i < 8; i++) {
        put_state(L::kRest);
        set_state(L::kPrepare);
        const Vec v = vec(creature + L::kLaunch);
        const float across = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        EXPECT_GE(across, data.horizontal_low * 0.999f);
        EXPECT_LE(across, data.horizontal_high * 1.001f);
        EXPECT_GE(v[2], data.vertical_low);
        EXPECT_LE(v[2], data.vertical_high);
        const float h = ram.f32(creature + L::kHeading);
        EXPECT_LE(std::fabs(h), 0.5f + 1e-5f);
    }
}

// The spread reaches both sides of the heading away from the player: the generator's lowest
// draw turns it by -s, its highest (the float divisor) by +s.
TEST_F(LeaperTest, TheLeapHeadingSpreadsFromMinusToPlusItsSpread) {
    ram.set_f32(creature + L::kHeadingSpread, 0.5f);
    ram.set_f32(math_data::kRandomFloatDivisor, 16383.0f);
    struct Case {
        const char* what;
        uint32_t modulus, increment;   // every draw answers (increment mod modulus) x 32767 / modulus
        float heading;
    };
    const Case cases[] = {{"the lowest draw", 1, 0, -0.5f}, {"the highest draw", 2, 1, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ram.set_word(math_data::kRandomModulus, c.modulus);
        ram.set_word(math_data::kRandomMultiplier, 0);
        ram.set_word(math_data::kRandomIncrement, c.increment);
        put_state(L::kRest);
        set_state(L::kPrepare);
        EXPECT_NEAR(ram.f32(creature + L::kHeading), c.heading, 2e-3f);
    }
}

// A relocation takes the contact point of the creature's own side of the supporting contact.
TEST_F(LeaperTest, ARelocationTakesThePointOfTheCreaturesOwnSide) {
    struct Case {
        const char* what;
        bool creature_is_b;
        Vec start;
    };
    // The start offset above B is (1, 2, 3.5) (the set-up's, from B at (1, 2, 3)).
    const Case cases[] = {{"the creature as side A", false, {11.0f, 22.0f, 33.5f}}, {"the creature as side B", true, {-9.0f, -18.0f, -26.5f}}};
    ram.set_word(menu_words::kPlayerObject, 0);   // rest stays rest
    const uint32_t d = definition[9][2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_queue();
        // Any animation still running from the last case is stopped, so the queued request starts
        // on this update.
        if (ram.word(creature + L::kRunning) != 0) message(TimelineMessage::kStopped, ram.word(creature + L::kRunning));
        request(d, L::kModeRelocate);
        contacts.clear(creature);
        ContactSpec contact;
        quorix_test::ContactSide& own = c.creature_is_b ? contact.b : contact.a;
        quorix_test::ContactSide& other = c.creature_is_b ? contact.a : contact.b;
        own.root = creature;
        own.body = base;   // the creature's half names the body it stands on, as the support query reads it
        other.root = base;
        other.body = base;
        contact.a.point = {10.0f, 20.0f, 30.0f};
        contact.b.point = {-10.0f, -20.0f, -30.0f};
        contact.normal = {0.0f, 0.0f, c.creature_is_b ? -1.0f : 1.0f};   // B below the creature
        contacts.chain(creature, {contact});
        update();
        EXPECT_EQ(ram.word(creature + L::kRunning), d);
        EXPECT_EQ(vec(creature + GameObject::kHomePosition), c.start);
    }
}

// One row of the frame-state table: the state entered ago seconds before, the support, the
// player's place or absence, the flags, the forced entry and the state expected after one update.
struct Decision {
    const char* name;
    int32_t from;
    float ago;
    int support;   // 0 none, 1 on the base, 2 on another body
    Vec player;
    bool no_player;
    uint32_t object_flags, body_flags;
    int32_t forced_index, forced_state;
    int32_t expected;
};

// Positions on the creature's axis: front at 5 and mid at 3 are near, near_front at 1 is close,
// far_front at 20 is out of reach, behind at -2 and side at (0, 5) are off the front.
TEST_F(LeaperTest, TheStateOfEachFrame) {
    const Vec front{5.0f, 0.0f, 0.0f}, behind{-2.0f, 0.0f, 0.0f}, side{0.0f, 5.0f, 0.0f}, far_front{20.0f, 0.0f, 0.0f},
        near_front{1.0f, 0.0f, 0.0f}, mid{3.0f, 0.0f, 0.0f};
    const Decision cases[] = {
        {"rest, player in front", 0, 1.0f, 0, front, false, 0, 0, 0, 0, 1},
        {"rest, player behind and close", 0, 1.0f, 0, behind, false, 0, 0, 0, 0, 0},
        {"rest, player beside", 0, 1.0f, 0, side, false, 0, 0, 0, 0, 0},
        {"rest, player in front but far", 0, 1.0f, 0, far_front, false, 0, 0, 0, 0, 0},
        {"prepare, too early", 1, 0.1f, 1, front, false, 0, 0, 0, 0, 1},
        {"prepare, on the base", 1, 1.0f, 1, front, false, 0, 0, 0, 0, 2},
        {"prepare, on another body", 1, 1.0f, 2, front, false, 0, 0, 0, 0, 1},
        {"airborne, too early", 2, 0.2f, 1, far_front, false, 0, 0, 0, 0, 2},
        {"airborne, lands far from the player", 2, 1.0f, 1, far_front, false, 0, 0, 0, 0, 3},
        {"airborne, lands near the player", 2, 1.0f, 1, mid, false, 0, 0, 0, 0, 1},
        {"facing, player close", 3, 1.0f, 0, near_front, false, 0, 0, 0, 0, 1},
        {"facing, time out", 3, 5.0f, 0, far_front, false, 0, 0, 0, 0, 0},
        {"facing, waiting", 3, 1.0f, 0, far_front, false, 0, 0, 0, 0, 3},
        {"released, supported", 4, 1.0f, 2, far_front, false, 0, 0, 0, 0, 3},
        {"released, in the air", 4, 1.0f, 0, far_front, false, 0, 0, 0, 0, 4},
        {"grabbed, supported", 5, 1.0f, 2, far_front, false, 0, 0, 0, 0, 0},
        {"grabbed, in the air", 5, 1.0f, 0, far_front, false, 0, 0, 0, 0, 5},
        {"in fluid before, player in front", 6, 1.0f, 0, front, false, 0, 0, 0, 0, 1},
        {"forced state left, player behind", 9, 1.0f, 0, behind, false, 0, 0, 0, 0, 0},
        {"release flag", 0, 1.0f, 1, front, false, L::kFlagRelease, 0, 0, 0, 4},
        {"grabbed flag", 0, 1.0f, 1, front, false, 0, L::kFlagGrabbed, 0, 0, 5},
        {"fluid flag", 0, 1.0f, 1, front, false, L::kFlagInFluid, 0, 0, 0, 6},
        {"release over grabbed", 0, 1.0f, 1, front, false, L::kFlagRelease, L::kFlagGrabbed, 0, 0, 4},
        {"forced entry", 0, 1.0f, 0, front, false, 0, 0, 2, 9, 9},
        {"no player takes the entry", 3, 1.0f, 0, front, true, 0, 0, 0, 0, 0},
        {"no player, forced entry", 0, 1.0f, 0, front, true, 0, 0, 1, 12, 12},
        {"no player, forced leap", 0, 1.0f, 0, front, true, 0, 0, 1, 1, 1},
        // Mended: index 8 is the weight ratio's word, -1 the word before the table.
        {"index past the table reads 0", 0, 1.0f, 0, behind, false, 0, 0, 8, 0, 0},
        {"index before the table reads 0", 0, 1.0f, 0, behind, false, 0, 0, -1, 0, 0},
    };
    for (const Decision& c : cases) {
        // Each row starts from a fresh SetUp, so no state, contact or flag carries over.
        SetUp();
        put_state(c.from, c.ago);
        clear_queue();
        if (c.support == 1) support_on(base);
        if (c.support == 2) support_on(hero);
        place(hero, c.player);
        if (c.no_player) ram.set_word(menu_words::kPlayerObject, 0);
        ram.set_word(creature + GameObject::kFlags, c.object_flags);
        ram.set_word(creature + PhysicsBody::kSolverFlags, c.body_flags);
        ram.set_word(creature + L::kForcedIndex, static_cast<uint32_t>(c.forced_index));
        // The table entry is written only for indices inside it; the two out-of-range rows read
        // whatever lies outside.
        if (c.forced_index >= 0 && c.forced_index < D::kForcedStateCount) quorix_test::leaper::force(ram, c.forced_index, c.forced_state);
        // The word before the table is non-zero, so a read before it would show as 11 rather than
        // 0.
        ram.set_word(D::kForcedStates - 4, 11);   // a non-zero word on each side of the table
        update();
        EXPECT_EQ(state(), c.expected) << c.name;
    }
}

// The release flag keeps the state at released on every frame even with support; once it clears,
// support on the base gives facing.
TEST_F(LeaperTest, TheReleaseFlagHoldsStateFourEveryFrameThenSupportGivesThree) {
    support_on(base);
    ram.set_word(creature + GameObject::kFlags, L::kFlagRelease);
    for (int i = 0; i < 3; i++) {
        update();
        EXPECT_EQ(state(), L::kReleased);
    }
    ram.set_word(creature + GameObject::kFlags, 0);
    update();
    EXPECT_EQ(state(), L::kFacing);
}

// Three requests: one plain, one from the end, one to relocate. The head a starts first at the
// start rate, and the rest wait while a runs.
TEST_F(LeaperTest, TheQueueHeadStartsFirstFromItsEndOrRelocatedOntoTheBase) {
    clear_queue();
    ram.set_word(menu_words::kPlayerObject, 0);   // rest stays rest
    const uint32_t a = definition[9][0], b = definition[9][1], c = definition[9][2];
    ram.set_f32(b + TimelineDefinition::kDuration, 4.0f);
    request(a, 0);
    request(b, L::kModeFromEnd);
    request(c, L::kModeRelocate);
    update();
    EXPECT_EQ(ram.word(creature + L::kRunning), a);
    ASSERT_NE(record_of(a), 0u);
    EXPECT_EQ(ram.f32(record_of(a) + TimelineRecord::kRate), data.start_rate);
    EXPECT_EQ(queued(), (std::vector<std::pair<uint32_t, uint32_t>>{{b, L::kModeFromEnd}, {c, L::kModeRelocate}}));
    update();   // still running: nothing taken
    EXPECT_EQ(queued().size(), 2u);

    // The stop message clears the running field and ends a's record, so the next update takes b,
    // starting at its 4-second end at the from-end rate.
    message(TimelineMessage::kStopped, a);
    EXPECT_EQ(ram.word(creature + L::kRunning), 0u);
    EXPECT_EQ(record_of(a), 0u);
    update();
    ASSERT_NE(record_of(b), 0u);
    EXPECT_EQ(ram.f32(record_of(b) + TimelineRecord::kTime), 4.0f);
    EXPECT_EQ(ram.f32(record_of(b) + TimelineRecord::kRate), data.from_end_rate);

    message(TimelineMessage::kStopped, b);
    // Support on the base at (10, 20, 30) places c's start at that point plus (1, 2, 3.5).
    support_on(base, {10.0f, 20.0f, 30.0f});
    ram.set_f32(creature + GameObject::kLocalRotation + 0x14, 0.25f);   // a tilt the start loses
    update();
    EXPECT_EQ(ram.word(creature + L::kRunning), c);
    EXPECT_EQ(vec(creature + GameObject::kHomePosition), (Vec{11.0f, 22.0f, 33.5f}));
    const uint32_t upright = 0x80696100;
    // The expected home rotation is the game's upright form of the local rotation, which drops the
    // 0.25 tilt.
    Call(ram).args({creature + GameObject::kLocalRotation, 0, upright}).run(func_80057D28);
    for (uint32_t k = 0; k < 9; k++) EXPECT_EQ(ram.f32(creature + GameObject::kHomeRotation + 4 * k), ram.f32(upright + 4 * k)) << k;
    EXPECT_TRUE(queued().empty());
}

// With the queue empty, the rest loop waits for support, and the home moves only when the loop's
// first key is far: 0.5 leaves it at (-1, -1, -1), 5 puts it at the support point (1, 1, 1) plus
// (1, 2, 3.5) = (2, 3, 4.5).
TEST_F(LeaperTest, AnEmptyQueueStartsTheLoopOnlyOnSupportRelocatingAFarFirstKey) {
    struct Case {
        Vec key;
        bool relocated;
    };
    for (const Case& k : {Case{{0.5f, 0.0f, 0.0f}, false}, Case{{5.0f, 0.0f, 0.0f}, true}}) {
        SetUp();
        ram.set_word(menu_words::kPlayerObject, 0);   // rest stays rest
        clear_queue();
        // One track (of an object not in the scope) whose first key is at `key`.
        const uint32_t loop = definition[0][1];
        ram.set_word(loop + TimelineDefinition::kTrackCount, 1);
        ram.set_word(loop + TimelineDefinition::kTracks, kTracks);
        ram.set_word(kTracks + MotionTrack::kTargetId, 999);
        ram.set_word(kTracks + MotionTrack::kPositionKind, Key::kLinear);
        ram.set_word(kTracks + MotionTrack::kPositionCount, 1);
        ram.set_word(kTracks + MotionTrack::kPositionKeys, kKeys);
        set_vec(kKeys + Key::kVector, k.key);
        set_vec(creature + GameObject::kHomePosition, {-1.0f, -1.0f, -1.0f});
        no_support();
        update();
        EXPECT_EQ(ram.word(creature + L::kRunning), 0u);
        support_on(hero, {1.0f, 1.0f, 1.0f});
        update();
        EXPECT_EQ(ram.word(creature + L::kRunning), loop);
        EXPECT_NE(record_of(loop), 0u);
        EXPECT_EQ(vec(creature + GameObject::kHomePosition), k.relocated ? (Vec{2.0f, 3.0f, 4.5f}) : (Vec{-1.0f, -1.0f, -1.0f}))
            << k.key[0];
    }
}

// The force message is taken only when its argument's first word names this creature; the index
// comes from the next word, 5.
TEST_F(LeaperTest, MessagesSetTheForcedIndexAndTheVolumeFlag) {
    const uint32_t argument = 0x80695000;
    ram.set_word(argument, hero);
    ram.set_word(argument + 4, 5);
    message(L::kMessageForce, argument);
    EXPECT_EQ(ram.word(creature + L::kForcedIndex), 0u);
    ram.set_word(argument, creature);
    message(L::kMessageForce, argument);
    EXPECT_EQ(ram.word(creature + L::kForcedIndex), 5u);
    // Touch entered and left set and clear the in-volume word.
    message(TouchMessage::kEntered, argument);
    EXPECT_EQ(ram.word(creature + L::kInVolume), 1u);
    message(TouchMessage::kLeft, argument);
    EXPECT_EQ(ram.word(creature + L::kInVolume), 0u);
    // Every message goes on to the body's handler: joining the world clears the impact flag.
    ram.set_word(creature + GameObject::kFlags, 0x2000);
    message(ObjectMessage::kJoinedWorld, creature);
    EXPECT_EQ(ram.word(creature + GameObject::kFlags), 0u);
}

// Rest plays the call sound and airborne its own. Entered at time 10 with the next call at 9.5,
// the first update is due.
TEST_F(LeaperTest, TheCallSoundRepeatsAfterAtLeastTheBaseIntervalInRandomSteps) {
    struct Case {
        int32_t state;
        uint32_t sound;
    };
    for (const Case& c : {Case{L::kRest, L::kCallSound}, Case{L::kAirborne, L::kAirborneCallSound}}) {
        SetUp();
        put_state(c.state, 0.0f);   // the player far behind: the state stays
        ram.set_f32(creature + L::kNextCall, 9.5f);
        // The draw the update will make, from a copy of the generator's state.
        const uint32_t seed = ram.word(math_data::kRandomSeed);
        const uint32_t r = Call(ram).run(func_80099A34).v0u();
        ram.set_word(math_data::kRandomSeed, seed);
        update();
        EXPECT_EQ(emitters(), std::vector<uint32_t>{c.sound});
        // Next call is 10 + base + (r mod 256) x scale / divisor; the gap lies between the base
        // and the base plus 255 steps.
        const double expected = 10.0 + data.call_base + static_cast<double>(r % 256u) * data.call_scale / data.call_divisor;
        EXPECT_EQ(ram.f32(creature + L::kNextCall), static_cast<float>(expected));
        const float gap = ram.f32(creature + L::kNextCall) - 10.0f;
        EXPECT_GE(gap, static_cast<float>(data.call_base));
        EXPECT_LE(gap, static_cast<float>(data.call_base + 255.0 / data.call_divisor));
        update();   // not due again
        EXPECT_EQ(emitters().size(), 1u);
    }
}

// The player at (0, 10, 0) is beyond both distances and the face time has not run out, so the
// state stays facing while the heading turns to the player.
TEST_F(LeaperTest, InStateThreeTheHeadingFollowsThePlayer) {
    put_state(L::kFacing);
    place(hero, {0.0f, 10.0f, 0.0f});   // beyond both distances, in time
    update();
    EXPECT_EQ(state(), L::kFacing);
    EXPECT_EQ(ram.f32(creature + L::kHeading), ram.f32(math_data::kAtan2PositiveQuarter));
}

// The world-step pass: a base body at its start, resting, takes the creature's weight (and the
// leap push in states 1 to 3) but nothing in states 4 and 5; the creature follows the base's
// solver velocity through its own constraint (only along z here).
TEST_F(LeaperTest, WorldStepLoadsTheBaseAndCarriesTheCreature) {
    // Tables are changed before each SetUp so it writes them. The expected base values are the
    // 0.25 weight ratio times gravity -10, giving -2.5 along z, plus in states 1 to 3 the ratio
    // times the push (1, 0, -2): (0.25, 0, -3).
    data.push = {1.0f, 0.0f, -2.0f};
    data.follow_factor = 0.5f;
    struct Case {
        int32_t state;
        Vec base_velocity, creature_velocity;
    };
    const Case cases[] = {{L::kRest, {0.0f, 0.0f, -2.5f}, {0.0f, 0.0f, -5.0f}},
                          {L::kPrepare, {0.25f, 0.0f, -3.0f}, {0.0f, 0.0f, -8.0f}},
                          {L::kFacing, {0.25f, 0.0f, -3.0f}, {0.0f, 0.0f, -8.0f}},
                          {L::kReleased, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
                          {L::kGrabbed, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
                          {8, {0.0f, 0.0f, -2.5f}, {0.0f, 0.0f, -5.0f}}};
    for (const Case& c : cases) {
        SetUp();
        put_state(c.state);
        // The base's start is where it stands, so no spring pull mixes into the checked values.
        set_vec(base + GameObject::kHomePosition, vec(base + GameObject::kLocalPosition));
        set_vec(creature + PhysicsBody::kLinearAxis, {0.0f, 0.0f, 1.0f});
        ram.set_word(creature + PhysicsBody::kLinearMode, PhysicsBody::kModeAlong);
        step();
        EXPECT_EQ(vec(base + PhysicsBody::kLinearAcceleration), c.base_velocity) << c.state;
        EXPECT_EQ(vec(creature + PhysicsBody::kLinearAcceleration), c.creature_velocity) << c.state;
    }
}

TEST_F(LeaperTest, WorldStepWithoutABaseRunsOnlyTheForceStepAndAPositionDrivenCreatureDoesNotFollow) {
    put_state(L::kRest);
    // With no base the pass skips the base work and the creature gets only its own body step.
    ram.set_word(creature + L::kBase, 0);
    step();
    // A free root body: gravity from the body's own pass, nothing more.
    EXPECT_EQ(vec(creature + PhysicsBody::kLinearAcceleration), (Vec{0.0f, 0.0f, -10.0f}));

    SetUp();
    put_state(L::kRest);
    set_vec(base + GameObject::kHomePosition, vec(base + GameObject::kLocalPosition));
    // A track instance driving position: the base still takes the -2.5, but the creature no longer
    // follows.
    ram.set_word(creature + GameObject::kTrackInstance, kDriver);
    ram.set_word(kDriver + TrackInstance::kFlags, TrackInstance::kDrivePosition);
    set_vec(base + PhysicsBody::kLinearAcceleration, {0.0f, 0.0f, 0.0f});
    ram.set_word(creature + PhysicsBody::kLinearMode, PhysicsBody::kModeAlong);
    set_vec(creature + PhysicsBody::kLinearAxis, {0.0f, 0.0f, 1.0f});
    step();
    EXPECT_EQ(vec(base + PhysicsBody::kLinearAcceleration), (Vec{0.0f, 0.0f, -2.5f}));
    EXPECT_EQ(vec(creature + PhysicsBody::kLinearAcceleration), (Vec{0.0f, 0.0f, 0.0f}));
}

TEST_F(LeaperTest, InStatesFourAndFiveTheBaseIsStillPulledToItsStart) {
    for (int32_t s : {L::kReleased, L::kGrabbed}) {
        SetUp();
        set_vec(kGains, {1.0f, 0.0f, 0.0f});
        put_state(s);
        // Start z 4 against a current z 3, with a spring gain of 1 on x: only z gets a pull,
        // upward.
        set_vec(base + GameObject::kHomePosition, {1.0f, 2.0f, 4.0f});   // one above where it is
        ram.set_word(base + PhysicsBody::kPositionSpring, kGains);
        step();
        const Vec v = vec(base + PhysicsBody::kLinearAcceleration);
        EXPECT_EQ(v[0], 0.0f) << s;
        EXPECT_EQ(v[1], 0.0f) << s;
        EXPECT_GT(v[2], 0.0f) << s;
    }
}

// The turn: the pass's angular change equals the game's own turn toward the orientation built
// from the heading and the limited pitch (or the upright remainder).
TEST_F(LeaperTest, WorldStepTurnsTowardTheHeadingWithTheLimitedPitch) {
    struct Case {
        const char* name;
        int32_t state;
        float launch_z, velocity_z;
        uint32_t driver;
        bool turns;
        float pitch;   // of the expected target (NaN: the upright remainder)
    };
    const float upright = std::nanf("");
    const Case cases[] = {
        {"prepare, within", 1, 2.0f, 0.0f, 0, true, 0.2f},
        {"prepare, above", 1, 10.0f, 0.0f, 0, true, 0.5f},
        {"prepare, below", 1, -10.0f, 0.0f, 0, true, -0.5f},
        {"airborne, by vertical speed", 2, 0.0f, -3.0f, 0, true, -0.3f},
        {"airborne, below", 2, 0.0f, -30.0f, 0, true, -0.5f},
        {"facing, level", 3, 10.0f, 5.0f, 0, true, 0.0f},
        {"rest, upright", 0, 10.0f, 5.0f, 0, true, upright},
        {"forced, upright", 11, 10.0f, 5.0f, 0, true, upright},
        {"released: no turn", 4, 10.0f, 5.0f, 0, false, 0.0f},
        {"grabbed: no turn", 5, 10.0f, 5.0f, 0, false, 0.0f},
        {"rotation driven: no turn", 1, 10.0f, 5.0f, TrackInstance::kDriveRotation, false, 0.0f},
    };
    for (const Case& c : cases) {
        SetUp();
        set_vec(kGains, {1.0f, 0.0f, 0.0f});
        put_state(c.state);
        set_vec(base + GameObject::kHomePosition, vec(base + GameObject::kLocalPosition));
        // Both linear modes are locked, so only the angular change is checked.
        ram.set_word(base + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
        ram.set_word(creature + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
        ram.set_word(creature + PhysicsBody::kRotationSpring, kGains);
        ram.set_f32(creature + L::kHeading, 1.0f);
        ram.set_f32(creature + L::kLaunchZ, c.launch_z);
        ram.set_f32(creature + GameObject::kVelocity + 8, c.velocity_z);
        // A tilted requested rotation, so that standing upright turns too.
        const float tilt[9] = {1.0f, 0.0f, 0.0f, 0.0f, 0.8f, 0.6f, 0.0f, -0.6f, 0.8f};
        // Rows 0.8, 0.6 and -0.6, 0.8 tilt about x, so the upright target differs from the current
        // rotation.
        for (uint32_t k = 0; k < 9; k++) ram.set_f32(creature + GameObject::kLocalRotation + 4 * k, tilt[k]);
        if (c.driver != 0) {
            ram.set_word(creature + GameObject::kTrackInstance, kDriver);
            ram.set_word(kDriver + TrackInstance::kFlags, c.driver);
        }
        step();
        const Vec turned = vec(creature + PhysicsBody::kAngularAcceleration);
        // Expected: the body's own force step (a rotation-driving record turns it there), then
        // the game's turn toward the expected target when the creature turns.
        set_vec(creature + PhysicsBody::kAngularAcceleration, {0.0f, 0.0f, 0.0f});
        // The reference runs the body's own force step on cleared angular acceleration, then adds
        // the game's turn toward the target, built as upright or from heading 1 and the pitch.
        Call(ram).args({creature, f32_bits(kDt)}).run(func_8008080C);
        if (c.turns) {
            const uint32_t target = 0x80696000;
            if (std::isnan(c.pitch)) {
                Call(ram).args({creature + GameObject::kLocalRotation, 0, target}).run(func_80057D28);
            } else {
                Call(ram).a(2, target).f12(1.0f).f14(c.pitch).run(func_80057BAC);
            }
            Call(ram).args({creature, target, kGains, math_data::kZeroVector, 0, f32_bits(kDt)}).run(func_80080684);
            EXPECT_NE(turned, (Vec{0.0f, 0.0f, 0.0f})) << c.name;
        }
        EXPECT_EQ(turned, vec(creature + PhysicsBody::kAngularAcceleration)) << c.name;
    }
}

// Draw tables with a k0 value and a -1 factor on the press. Their values fit k0 minus press, held
// within 0.5 to 2: pressed by -0.5, 1.25 becomes 1.75 and 0.75 becomes 1.25; 3 and 0.25 are held
// at 2 and 0.5.
TEST_F(LeaperTest, ABaseAtItsStartHeightDrawsTheCurvesK0ValuesAfterTheLimits) {
    struct Case {
        const char* name;
        float press;   // B's requested z minus its start z
        float h_k0, v_k0;
        uint32_t driver;
        const char* matrix;
    };
    const Case cases[] = {
        {"at start, within the limits", 0.0f, 1.25f, 0.75f, 0, "1.25 0 0 0 1.25 0 0 0 0.75"},
        {"at start, above and below", 0.0f, 3.0f, 0.25f, 0, "2 0 0 0 2 0 0 0 0.5"},
        {"pressed by -0.5", -0.5f, 1.25f, 0.75f, 0, "1.75 0 0 0 1.75 0 0 0 1.25"},
        {"matrix driven", 0.0f, 1.25f, 0.75f, TrackInstance::kApplyShape, "null"},
    };
    for (const Case& c : cases) {
        data.horizontal = {c.h_k0, -1.0f, 0.0f};
        data.vertical = {c.v_k0, -1.0f, 0.0f};
        SetUp();
        // The base's local z is 3, so a start z of 3 - press makes requested minus start equal to
        // press.
        ram.set_f32(base + GameObject::kHomePosition + 8, 3.0f - c.press);
        // The draw factor 0.5 reaches the model draw as its value.
        ram.set_f32(creature + GameObject::kDrawFactor, 0.5f);
        // A shape-applying track instance makes the draw pass no matrix.
        if (c.driver != 0) {
            ram.set_word(creature + GameObject::kTrackInstance, kDriver);
            ram.set_word(kDriver + TrackInstance::kFlags, c.driver);
        }
        take();
        draw();
        EXPECT_EQ(take(), (Events{"site 8001ECEC 8007E804",
                                  std::string("model draw pos 0 rot 0 matrix ") + c.matrix + " scale 1 value 0.5",
                                  "shadow 0.5 0.75", "child " + num(base)}))
            << c.name;
    }
}

TEST_F(LeaperTest, AnInvisibleCreatureDrawsOnlyItsChildren) {
    // Invisible, the creature skips its model and shadow, but its child is still drawn.
    visible = false;
    take();
    draw();
    EXPECT_EQ(take(), Events{"child " + num(base)});
}

// Without a base body nothing is pressed: the model keeps its own scale (the game read the
// press from address 0).
TEST_F(LeaperTest, WithoutABaseTheModelIsDrawnUnscaled) {
    // No base: the draw logs no matrix and a value of 0 rather than 0.5.
    ram.set_word(creature + L::kBase, 0);
    take();
    draw();
    EXPECT_EQ(take(), (Events{"site 8001ECEC 8007E804", "model draw pos 0 rot 0 matrix null scale 1 value 0", "shadow 0.5 0.75",
                              "child " + num(base)}));
}

} // namespace
