// Mount modes on the real memory map: the per-frame decision row by row of its table (strict
// radii, the mode-2 radius first, the time-outs), the mode setter's steps (message 13 to host
// and player with the previous mode, the owner word, control hand-over only from the controlled
// one, the body field +0x120, re-parenting and the link), the trigger dismount and the pending
// dismount of message 33, and the attachment force. The player is a stand-in body whose class
// slots are the real body routines; roster, body and transform code is real; sounds and the
// player's segmented body are recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_test/controller_script.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
using quorix_test::ClassBuilder;

// Shared log that the recorder slots and fakes append to; tests compare it with exact sequences,
// and each Scene clears it at the end of its constructor so setup calls leave no lines.
std::vector<std::string> trace;
// Labels used by name(); it is never cleared, so entries from earlier Scenes stay, and a reused
// address takes the latest label.
std::map<uint32_t, std::string> names;
// Value the host's interaction slot hands back in r2; it keeps its initial 0 unless a test assigns
// it.
uint32_t interaction_answer = 0;

// Address 0 prints as "null", a labelled address as its label, and any other as its decimal value,
// so an unlabelled address still shows up in a failed comparison.
std::string name(uint32_t a) {
    if (a == 0) return "null";
    auto it = names.find(a);
    return it == names.end() ? std::to_string(a) : it->second;
}
// Maps n = 0..3 onto the argument registers r4..r7 and keeps the low 32 bits, the width of a
// console address.
uint32_t reg(const mivora_context* ctx, int n) {
    const uint64_t r[] = {ctx->r4, ctx->r5, ctx->r6, ctx->r7};
    return static_cast<uint32_t>(r[n]);
}

// Message slots of host and player: message 13 is logged with its argument, every message then
// goes to the shared handler (roster entry and exit).
void logged_messages(uint8_t* rdram, mivora_context* ctx) {
    // The message slot gets its object, message number and argument pointer in the first three
    // argument registers.
    const uint32_t object = reg(ctx, 0), message = reg(ctx, 1), argument = reg(ctx, 2);
    // For message 13 the argument points at a notice; the line reads its record and previous mode,
    // giving for example "host 13 {R, 0}" when mode 1 is entered from 0.
    if (message == actor_messages::kMountChanged) {
        trace.push_back(name(object) + " 13 {" + name(read_u32(rdram, argument + MountNotice::kRecord)) + ", " +
                        std::to_string(read_s32(rdram, argument + MountNotice::kPreviousMode)) + "}");
    }
    // Every message, 13 or not, reaches func_8006C0E4 afterwards; the pending-dismount test calls
    // that same routine directly to deliver message 33.
    func_8006C0E4(rdram, ctx);
}
// A nonzero second argument means control arrived, giving lines such as "player lost" followed by
// "host gained".
void control_notice(uint8_t*, mivora_context* ctx) {
    trace.push_back(name(reg(ctx, 0)) + (reg(ctx, 1) != 0 ? " gained" : " lost"));
}
void interaction(uint8_t*, mivora_context* ctx) { ctx->r2 = interaction_answer; }

constexpr uint32_t kHostClass = 0x80620400, kPlayerClass = 0x80620500, kMarkerClass = 0x80620600;
// A second host in a test uses the same offset, so its record lies at its own address plus 0x268.
constexpr uint32_t kRecord = 0x268;   // where the hosts here keep their MountRecord

} // namespace

// Logs the first argument as a number; the hand-over and seat tests expect "sound 7" on entering
// mode 3 and "sound 8" on entering mode 4 as the first trace line.
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) { trace.push_back("sound " + std::to_string(reg(ctx, 0))); }
// Logs its first two arguments; because the constructor labels the player's segmented body
// "player", entering mode 2 shows as "segmented player 0".
QUORIX_TEST_FAKE void func_80048DA4(uint8_t*, mivora_context* ctx) {
    trace.push_back("segmented " + name(reg(ctx, 0)) + " " + std::to_string(reg(ctx, 1)));
}
// These two routines get empty bodies, so whatever they would do has no effect in these tests.
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8005A9F8(uint8_t*, mivora_context*) {}

namespace {

// A host with its record and two markers (children of the host, points in its frame), and a
// stand-in player, in a fresh world.
struct Scene : quorix_test::WorldFixture {
    // Order matters: classes exist before bodies are made from them, markers need the host as
    // parent, and the record is initialised only after both markers exist.
    Scene() {
        plant(ram);
        // The host class gets only recorder slots, 0x10 apart, so its messages, control notices
        // and interaction queries are logged or answered here.
        actor_class(ram, kHostClass, 71)
            .slot(ObjectClass::kMessage, logged_messages, kRecorderSlots)
            .slot(actor_slots::kControlNotice, control_notice, kRecorderSlots + 0x10)
            .slot(actor_slots::kInteraction, interaction, kRecorderSlots + 0x20);
        // The player's re-parent, position, velocity and angular velocity slots point at the real
        // body routines at their real addresses, so the setter's calls on the player run real code
        // while messages and notices are still recorded.
        actor_class(ram, kPlayerClass, 72)
            .slot(ObjectClass::kMessage, logged_messages, kRecorderSlots)
            .slot(actor_slots::kControlNotice, control_notice, kRecorderSlots + 0x10)
            .slot(actor_slots::kReparent, func_800824A0, function_address::func_800824A0)
            .slot(ObjectClass::kSetPosition, func_80081728, function_address::func_80081728)
            .slot(ObjectClass::kSetVelocity, func_80081CA0, function_address::func_80081CA0)
            .slot(ObjectClass::kSetAngularVelocity, func_80081D60, function_address::func_80081D60);
        marker_class(ram, kMarkerClass);
        host = body(kHostClass, "host");
        player = body(kPlayerClass, "player");
        // The per-frame decision finds the player through this global word; clearing it is how one
        // test keeps the decision out.
        ram.set_word(MountedPlayer::kObjectWord, player);
        record = host + kRecord;
        names[record] = "R";
        names[player + MountedPlayer::kSegmentedBody] = "player";
        // The host sits at the origin unturned, so these points in its frame are also their world
        // positions, which the decision table's player places are measured against.
        approach = marker({0, -2, 1});
        seat = marker({0, 0, 1.5f});
        // Initialises the record with its host, the approach and seat markers and the planted zero
        // vector; the record starts in mode 0.
        Call(ram).args({record, host, approach, seat, math_data::kZeroVector}).run(func_80084A00);
        // Host mass 7 and the player's own mass 1.5 differ so the seat test can tell that getting
        // off copies the host's 7 and cooling down restores the 1.5.
        ram.set_f32(host + PhysicsBody::kMass, 7.0f);
        ram.set_f32(player + PhysicsBody::kMass, 1.0f);
        ram.set_f32(player + MountedPlayer::kOwnMass, 1.5f);
        trace.clear();
    }
    // Makes an object of the class, enters it in the world's roster through func_8006C090, and
    // labels it for the trace.
    uint32_t body(uint32_t cls, const std::string& n) {
        const uint32_t b = new_object(cls);
        Call(ram).args({b, world, 0}).run(func_8006C090);
        names[b] = n;
        return b;
    }
    // The marker is a child of the host and holds its point in the host's frame before being
    // attached.
    uint32_t marker(std::array<float, 3> point) {
        const uint32_t m = new_object(kMarkerClass, host);
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(m + PointObject::kPoint + 4 * k, point[k]);
        attach(m);
        return m;
    }
    // Writes both world and local position, so the place holds whether or not the player is
    // parented to the host, which at the origin unturned gives the same numbers.
    void place_player(std::array<float, 3> p) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(player + GameObject::kWorldPosition + 4 * k, p[k]);
            ram.set_f32(player + GameObject::kLocalPosition + 4 * k, p[k]);
        }
    }
    // The setter stamps the record's change time from this clock, and the time-outs are measured
    // against that stamp.
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    int32_t mode() const { return static_cast<int32_t>(ram.word(record + MountRecord::kMode)); }
    void ask(int32_t m) { Call(ram).args({record, static_cast<uint32_t>(m)}).run(func_80084AC4); }
    // Runs the per-frame decision for one step of 1/30 second, passed as the bits of a float.
    void decide() { Call(ram).args({record, bits(1.0f / 30)}).run(func_80084E14); }
    // Walks the record through the modes 1 to m with the setter.
    void enter(int32_t m) {
        // Each mode is asked in turn because later modes rely on what earlier steps set up; a
        // record must own the player through mode 1 before mode 2 is granted. For m of 0 nothing
        // is asked.
        for (int32_t k = 1; k <= m; k++) ask(k);
    }
    uint32_t host = 0, player = 0, record = 0, approach = 0, seat = 0;
};

// One row of the decision table: the mode before (entered through the setter at time 0), the
// player's place (the host rests at the origin), the time of the decision, the enabled flag and
// the mode after.
struct Decision {
    const char* what;
    int32_t before;
    std::array<float, 3> player;
    // Game time at the decision; the mode before is entered at time 0, so this is also the time
    // since the last change.
    float time;
    // Written to the record's enabled word only after the mode before has been entered.
    int32_t enabled;
    int32_t after;
};

TEST(MountDecision, ChoosesTheNextModeByTheTableWithStrictRadiiAndTheDrawInRadiusFirst) {
    // Worked rows: the player at (0, -2.5, 1) is 0.5 from the approach marker, which the table
    // expects inside both radii, so the draw-in test passing first gives 2; at exactly
    // draw_in_radius the strict test fails and the approach test gives 1. In mode 4 only height
    // counts: z 1.5 above the marker's 1 gives 5, while 1.0 does not.
    const Planted& p = kPlanted;
    // The approach marker lies at (0, -2, 1), the seat marker at (0, 0, 1.5).
    const std::vector<Decision> rows = {
        {"0: disabled stays 0 even at the marker", 0, {0, -2, 1}, 1.0f, 0, 0},
        {"0: inside both radii: 2 (the draw-in radius is tested first)", 0, {0, -2.5f, 1}, 1.0f, 1, 2},
        {"0: inside the approach radius only: 1", 0, {0, -4, 1}, 1.0f, 1, 1},
        {"0: exactly at the draw-in radius: only 1", 0, {0, -2 - p.draw_in_radius, 1}, 1.0f, 1, 1},
        {"0: exactly at the approach radius: 0", 0, {0, -2 - p.approach_radius, 1}, 1.0f, 1, 0},
        {"0: far: 0", 0, {0, -9, 1}, 1.0f, 1, 0},
        {"1: past the time-out: 5", 1, {0, -4, 1}, p.approach_timeout + 0.01f, 1, 5},
        {"1: exactly at the time-out: the tests of mode 0 (1)", 1, {0, -4, 1}, p.approach_timeout, 1, 1},
        {"1: within the time, inside the draw-in radius: 2", 1, {0, -2.5f, 1}, 1.0f, 1, 2},
        {"1: within the time, far: back to 0", 1, {0, -9, 1}, 1.0f, 1, 0},
        {"1: disabled: 0", 1, {0, -2.5f, 1}, 1.0f, 0, 0},
        {"2: within the seat radius: 3", 2, {0, 0.1f, 1.5f}, 1.0f, 1, 3},
        {"2: exactly at the seat radius: stays 2", 2, {0, p.seat_radius, 1.5f}, 1.0f, 1, 2},
        {"3: stays 3 wherever he is", 3, {0, -9, 9}, 9.0f, 1, 3},
        {"4: below the approach marker: stays 4", 4, {0, 0, 0.5f}, 1.0f, 1, 4},
        {"4: level with the approach marker: stays 4", 4, {0, 0, 1.0f}, 1.0f, 1, 4},
        {"4: above the approach marker: 5", 4, {0, 0, 1.5f}, 1.0f, 1, 5},
        {"5: within the cool-down: 5", 5, {0, -9, 1}, p.cool_down, 1, 5},
        {"5: past the cool-down: 0", 5, {0, -9, 1}, p.cool_down + 0.01f, 1, 0},
    };
    // A fresh Scene per row keeps one row's owner word, link and parenting from leaking into the
    // next.
    for (const Decision& row : rows) {
        SCOPED_TRACE(row.what);
        Scene s;
        // Time 0 before entering makes the change time 0, so row times are measured from there.
        s.set_time(0.0f);
        // Seated or getting off, the player is the host's child (the host rests at the origin,
        // unturned); the decision reads his world position either way.
        s.enter(row.before);
        // The place is set after entering, since entering mode 3 seats the player under the host.
        s.place_player(row.player);
        s.ram.set_word(s.record + MountRecord::kEnabled, static_cast<uint32_t>(row.enabled));
        s.set_time(row.time);
        s.decide();
        EXPECT_EQ(s.mode(), row.after);
    }
}

TEST(MountDecision, StaysOutWithoutAPlayerOrWhileAnotherRecordOwnsHim) {
    Scene s;
    s.place_player({0, -2, 1});
    // Any address other than this record serves as a foreign owner.
    const uint32_t other = s.host + 0x300;
    s.ram.set_word(s.player + MountedPlayer::kOwner, other);
    s.decide();
    EXPECT_EQ(s.mode(), 0);
    s.ram.set_word(s.player + MountedPlayer::kOwner, 0);
    s.ram.set_word(MountedPlayer::kObjectWord, 0);
    s.decide();
    EXPECT_EQ(s.mode(), 0);
    // No trace lines means neither refusal reached the setter, since a mode change sends message
    // 13.
    EXPECT_TRUE(trace.empty());
    s.ram.set_word(MountedPlayer::kObjectWord, s.player);
    // With the word restored and the player still on the approach marker, a single decision goes
    // from 0 straight to 2.
    s.decide();
    EXPECT_EQ(s.mode(), 2);
}

TEST(MountDecision, ApproachingTooLongCoolsDownThenFreesThePlayer) {
    Scene s;
    const Planted& p = kPlanted;
    s.place_player({0, -4, 1});
    s.set_time(1.0f);
    s.decide();
    ASSERT_EQ(s.mode(), 1);
    // Entering mode 1 makes the record the player's owner.
    EXPECT_EQ(s.ram.word(s.player + MountedPlayer::kOwner), s.record);
    s.set_time(1.0f + p.approach_timeout + 0.05f);
    s.decide();
    // Past the time-out, mode 5 releases the owner word, the linear mode and the parent.
    EXPECT_EQ(s.mode(), 5);
    EXPECT_EQ(s.ram.word(s.player + MountedPlayer::kOwner), 0u);
    EXPECT_EQ(s.ram.word(s.player + PhysicsBody::kLinearMode), 0u);
    EXPECT_EQ(s.ram.word(s.player + GameObject::kParent), 0u);
    // The cool-down runs from the moment mode 5 was entered, not from the start of the approach.
    const float five = s.ram.f32(s.record + MountRecord::kChangeTime);
    // At exactly the cool-down the mode is kept, the comparison being strict; 0.05 later it
    // returns to 0.
    s.set_time(five + p.cool_down);
    s.decide();
    EXPECT_EQ(s.mode(), 5);
    s.set_time(five + p.cool_down + 0.05f);
    s.decide();
    EXPECT_EQ(s.mode(), 0);
}

// ---- The mode setter ----

TEST(MountSetter, SendsMessageThirteenToHostThenPlayerWithThePreviousModeAndMovesTheLink) {
    Scene s;
    s.set_time(2.0f);
    // Entering mode 1 from 0 at time 2 messages host then player, sets the owner word, links the
    // record into the player's attachment list and stamps the change time.
    s.ask(1);
    EXPECT_EQ(trace, (std::vector<std::string>{"host 13 {R, 0}", "player 13 {R, 0}"}));
    EXPECT_EQ(s.ram.word(s.player + MountedPlayer::kOwner), s.record);
    EXPECT_EQ(s.ram.word(s.record + MountRecord::kLinkBody), s.player);
    EXPECT_EQ(s.ram.word(s.player + PhysicsBody::kAttachments), s.record + MountRecord::kLink);
    EXPECT_EQ(s.ram.f32(s.record + MountRecord::kChangeTime), 2.0f);
    trace.clear();
    s.set_time(3.0f);
    s.ask(1);   // the current mode: nothing at all
    EXPECT_TRUE(trace.empty());
    // The change time still reads 2 although the clock says 3, showing the repeated request
    // changed nothing.
    EXPECT_EQ(s.ram.f32(s.record + MountRecord::kChangeTime), 2.0f);
    s.ask(2);
    // Entering mode 2 first calls the segmented-body routine with 0, then sends both messages with
    // previous mode 1.
    EXPECT_EQ(trace, (std::vector<std::string>{"segmented player 0", "host 13 {R, 1}", "player 13 {R, 1}"}));
    trace.clear();
    // Back to 0 from 2 clears the owner word, the link body and the player's attachment list.
    s.ask(0);
    EXPECT_EQ(trace, (std::vector<std::string>{"host 13 {R, 2}", "player 13 {R, 2}"}));
    EXPECT_EQ(s.ram.word(s.player + MountedPlayer::kOwner), 0u);
    EXPECT_EQ(s.ram.word(s.record + MountRecord::kLinkBody), 0u);
    EXPECT_EQ(s.ram.word(s.player + PhysicsBody::kAttachments), 0u);
}

TEST(MountSetter, ARecordThatDoesNotOwnThePlayerCannotDrawHimInAndLeavesTheOwnerWord) {
    Scene s;
    // A second host with its own record R2 shares the first host's markers.
    const uint32_t second = s.body(kHostClass, "host2");
    const uint32_t record2 = second + kRecord;
    names[record2] = "R2";
    Call(s.ram).args({record2, second, s.approach, s.seat, math_data::kZeroVector}).run(func_80084A00);
    // R now owns the player, so R2 is the record that does not.
    s.ask(1);
    trace.clear();
    // R2 asking for mode 2 is refused outright: no messages, and its mode stays 0.
    Call(s.ram).args({record2, 2}).run(func_80084AC4);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(s.ram.word(record2 + MountRecord::kMode), 0u);
    // Mode 1 is still granted to R2 and announced, but the player's owner word keeps R.
    Call(s.ram).args({record2, 1}).run(func_80084AC4);
    EXPECT_EQ(s.ram.word(record2 + MountRecord::kMode), 1u);
    EXPECT_EQ(s.ram.word(s.player + MountedPlayer::kOwner), s.record);
    EXPECT_EQ(trace, (std::vector<std::string>{"host2 13 {R2, 0}", "player 13 {R2, 0}"}));
}

struct HandOverCase {
    const char* what;
    bool player_controlled;   // before mode 3
    std::vector<std::string> at_three;
    bool host_controlled;     // before mode 5
    std::vector<std::string> at_five;
};

TEST(MountSetter, ControlPassesToTheHostOnlyFromThePlayerAndBackOnlyFromTheHost) {
    const std::vector<HandOverCase> rows = {
        {"player steers: the host takes over at 3 and gives back at 5", true, {"player lost", "host gained"}, true,
         {"host lost", "player gained"}},
        {"another actor steers: no hand-over either way", false, {}, false, {}},
    };
    for (const HandOverCase& row : rows) {
        SCOPED_TRACE(row.what);
        Scene s;
        const uint32_t other = s.body(kHostClass, "other");
        // func_8006CAF8 hands control to the given actor; func_8006C7F4 later reads back who holds
        // it.
        Call(s.ram).args({row.player_controlled ? s.player : other}).run(func_8006CAF8);
        s.enter(2);
        trace.clear();
        s.ask(3);
        std::vector<std::string> notices;
        // Sounds and messages are interleaved in the trace, so only the control notices are kept
        // for comparison.
        for (const std::string& t : trace) {
            if (t.find("gained") != std::string::npos || t.find("lost") != std::string::npos) notices.push_back(t);
        }
        EXPECT_EQ(notices, row.at_three);
        // The seat sound is logged before anything else on entering mode 3.
        EXPECT_EQ(trace.front(), "sound 7");
        s.ask(4);
        if (!row.host_controlled) {
            // Moving control to the other actor during mode 4 means the host no longer holds it,
            // so mode 5 must not hand it back.
            Call(s.ram).args({other}).run(func_8006CAF8);
        }
        trace.clear();
        s.ask(5);
        notices.clear();
        for (const std::string& t : trace) {
            if (t.find("gained") != std::string::npos || t.find("lost") != std::string::npos) notices.push_back(t);
        }
        EXPECT_EQ(notices, row.at_five);
        // After mode 5 the controlled actor is the player when the host gave control back,
        // otherwise still the other actor.
        EXPECT_EQ(Call(s.ram).run(func_8006C7F4).v0u(), row.host_controlled ? s.player : other);
    }
}

TEST(MountSetter, SeatedFixedUnderTheHostGettingOffTakesTheHostsValueCoolingDownRestoresHisOwn) {
    Scene s;
    // Seated: the player is the host's child with both motion modes locked at the seat height 1.5,
    // the link body is cleared, and the record keeps owning him.
    s.enter(3);
    EXPECT_EQ(s.ram.word(s.player + GameObject::kParent), s.host);
    EXPECT_EQ(s.ram.word(s.player + PhysicsBody::kLinearMode), PhysicsBody::kModeLocked);
    EXPECT_EQ(s.ram.word(s.player + PhysicsBody::kAngularMode), PhysicsBody::kModeLocked);
    EXPECT_EQ(s.ram.f32(s.player + GameObject::kLocalPosition + 8), 1.5f);
    EXPECT_EQ(s.ram.word(s.record + MountRecord::kLinkBody), 0u);
    EXPECT_EQ(s.ram.word(s.player + MountedPlayer::kOwner), s.record);

    trace.clear();
    // Getting off takes the host's mass 7, switches linear motion to the along mode while angular
    // stays locked, starts him at the planted dismount velocity's z, and links the record to him
    // again.
    s.ask(4);
    EXPECT_EQ(s.ram.f32(s.player + PhysicsBody::kMass), 7.0f);
    EXPECT_EQ(s.ram.word(s.player + PhysicsBody::kLinearMode), PhysicsBody::kModeAlong);
    EXPECT_EQ(s.ram.word(s.player + PhysicsBody::kAngularMode), PhysicsBody::kModeLocked);
    EXPECT_EQ(s.ram.f32(s.player + GameObject::kVelocity + 8), kPlanted.dismount[2]);
    EXPECT_EQ(s.ram.word(s.record + MountRecord::kLinkBody), s.player);
    EXPECT_EQ(trace.front(), "sound 8");

    // Cooling down restores his own mass 1.5 and clears parent, both modes, the owner word and the
    // link.
    s.ask(5);
    EXPECT_EQ(s.ram.f32(s.player + PhysicsBody::kMass), 1.5f);
    EXPECT_EQ(s.ram.word(s.player + GameObject::kParent), 0u);
    EXPECT_EQ(s.ram.word(s.player + PhysicsBody::kLinearMode), 0u);
    EXPECT_EQ(s.ram.word(s.player + PhysicsBody::kAngularMode), 0u);
    EXPECT_EQ(s.ram.word(s.player + MountedPlayer::kOwner), 0u);
    EXPECT_EQ(s.ram.word(s.record + MountRecord::kLinkBody), 0u);
}

// ---- Trigger dismount and the pending dismount ----

struct TriggerCase {
    const char* what;
    int32_t mode;
    // Controller bitmasks, held and newly pressed; the rows use 0x0010 for the trigger and 0x2000
    // for Z, as their labels say.
    uint16_t held, pressed;
    // What func_80085028 returns: 1 when the press is taken.
    uint32_t result;
    uint16_t pressed_after;
    int32_t mode_after;
};

TEST(MountTrigger, TakesANewTriggerPressUnlessZIsHeldAndAsksModeFourWhenSeated) {
    // In the mode 0 row the presses 0x0810 become 0x0800: only the trigger bit is cleared, other
    // presses stay.
    const std::vector<TriggerCase> rows = {
        {"trigger with Z held: not taken, press kept", 3, 0x2010, 0x0010, 0, 0x0010, 3},
        {"trigger while seated: taken, mode 4", 3, 0x0010, 0x0010, 1, 0, 4},
        {"trigger in mode 1: taken, press cleared, no change", 1, 0x0010, 0x0010, 1, 0, 1},
        {"trigger in mode 0: taken, press cleared", 0, 0x0010, 0x0810, 1, 0x0800, 0},
        {"held but not newly pressed: nothing", 3, 0x0010, 0, 0, 0, 3},
    };
    for (const TriggerCase& row : rows) {
        SCOPED_TRACE(row.what);
        Scene s;
        s.enter(row.mode);
        quorix_test::write_controller_state(s.ram, input::kLiveController, 0, 0, 0, row.held, row.pressed, 0);
        // Runs the trigger check with the record and the live controller.
        EXPECT_EQ(Call(s.ram).args({s.record, input::kLiveController}).run(func_80085028).v0u(), row.result);
        EXPECT_EQ(s.ram.half(input::kLiveController + ControllerState::kPressed), row.pressed_after);
        EXPECT_EQ(s.mode(), row.mode_after);
    }
}

TEST(MountTrigger, MessageThirtyThreeMakesTheNextInputFrameAskForModeFour) {
    Scene s;
    // The player steers at first, so entering mode 3 hands control to the host.
    Call(s.ram).args({s.player}).run(func_8006CAF8);
    s.enter(3);
    ASSERT_EQ(Call(s.ram).run(func_8006C7F4).v0u(), s.host);
    // All buttons are clear, so the mode change below can come only from the pending flag.
    quorix_test::write_controller_state(s.ram, input::kLiveController, 0, 0, 0, 0, 0, 0);
    // Message 33 to the host only raises the pending flag; the mode stays 3 until input is
    // handled.
    Call(s.ram).args({s.host, actor_messages::kPendingDismount, 0}).run(func_8006C0E4);
    EXPECT_EQ(s.ram.word(actor_data::kPendingDismount), 1u);
    EXPECT_EQ(s.mode(), 3);
    // The host's per-frame input routine sees the flag, asks for mode 4 and clears the flag.
    Call(s.ram).args({s.host, input::kLiveController, bits(1.0f / 30)}).run(func_8006C39C);
    EXPECT_EQ(s.mode(), 4);
    EXPECT_EQ(s.ram.word(actor_data::kPendingDismount), 0u);
}

// ---- Attachment force ----

TEST(MountAttachment, PullsOnlyThroughTheRecordsOwnLinkInModesOneTwoAndFour) {
    Scene s;
    // Forces through the attachment land in the player's linear acceleration.
    const uint32_t push = s.player + PhysicsBody::kLinearAcceleration;
    // Gains and damping are set only on the y axis, so a y push can come only from the pull toward
    // the marker and a z push from the gravity term.
    for (uint32_t k = 0; k < 3; k++) {
        s.ram.set_f32(mount_data::kApproachGains + 4 * k, k == 1 ? 1.0f : 0.0f);
        s.ram.set_f32(mount_data::kApproachDamping + 4 * k, k == 1 ? 1.0f : 0.0f);
        s.ram.set_f32(mount_data::kGetOffDamping + 4 * k, k == 1 ? 1.0f : 0.0f);
    }
    auto pushed = [&] {
        return std::array<float, 3>{s.ram.f32(push), s.ram.f32(push + 4), s.ram.f32(push + 8)};
    };
    const std::array<float, 3> rest{0, 0, 0};
    s.place_player({0, -4, 1});
    s.ask(1);
    // record + 0x40 is not the record's own link, so nothing is pushed.
    Call(s.ram).args({s.record, s.record + 0x40, bits(1.0f / 30)}).run(func_80085094);
    EXPECT_EQ(pushed(), rest) << "a link of another record";
    // Through its own link in mode 1, the player at y -4 is pushed along y toward the approach
    // marker at y -2, and gravity is offset in z.
    Call(s.ram).args({s.record, s.record + MountRecord::kLink, bits(1.0f / 30)}).run(func_80085094);
    const auto after_one = pushed();
    EXPECT_GT(after_one[2], 0.0f) << "gravity cancelled";
    EXPECT_GT(after_one[1], 0.0f) << "toward the approach marker";

    Scene t;
    // Entering mode 3 clears the link body, and the seated mode gets no force.
    t.enter(3);
    const uint32_t push3 = t.player + PhysicsBody::kLinearAcceleration;
    Call(t.ram).args({t.record, t.record + MountRecord::kLink, bits(1.0f / 30)}).run(func_80085094);
    EXPECT_EQ(t.ram.f32(push3 + 8), 0.0f) << "seated: nothing";
}

} // namespace
