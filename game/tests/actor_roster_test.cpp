// The controllable-actor roster and the actor base on the real memory map: control hand-over
// with its two notices in order, registration and removal with the index kept on its actor,
// the refusal of a nineteenth actor; the texts, seen bits, counter and camera request of a gain,
// the requests a loss takes off, contact rumble, the follow steering and the camera target.
// Camera requests, rate ramps, the body routines and rumble are real; the message box, the
// player's look and the segmented body are recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_game/save.h"
#include "quorix_test/game_data.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
using quorix_test::ClassBuilder;

// Each recorder and the notice slot append one line here; SetUp clears it, and tests clear it
// again before the step whose lines they compare.
std::vector<std::string> trace;
// Maps addresses to readable labels for the trace; SetUp clears it, so each test names only what
// it sets up.
std::map<uint32_t, std::string> names;

// Zero prints as "null", which is how a missing partner or no controlled actor shows in a notice;
// an address with no label prints as its decimal value.
std::string name(uint32_t a) {
    if (a == 0) return "null";
    auto it = names.find(a);
    return it == names.end() ? std::to_string(a) : it->second;
}
// Argument n of a call comes from r4 to r7 by position 0 to 3, cut to 32 bits; any other n reads
// outside the array.
uint32_t reg(const mivora_context* ctx, int n) {
    const uint64_t r[] = {ctx->r4, ctx->r5, ctx->r6, ctx->r7};
    return static_cast<uint32_t>(r[n]);
}

// The actor classes' control notice: who hears, what, with whom, the actor's flag bit, the
// controlled actor at that moment, and whether the roster still holds the actor.
void notice(uint8_t* rdram, mivora_context* ctx) {
    // All three arguments are read before the query below, because that call runs on the same
    // context and leaves its answer in r2.
    const uint32_t actor = reg(ctx, 0), gained = reg(ctx, 1), partner = reg(ctx, 2);
    // The flag is sampled as the notice sees it, so a row can tell whether the bit was already
    // cleared or set when the actor heard.
    const bool flag = (read_u32(rdram, actor + PhysicsBody::kSolverFlags) & ControllableActor::kFlagControlled) != 0;
    // Asks the unit itself for the controlled actor at this moment; the answer is taken from r2
    // just after.
    func_8006C7F4(rdram, ctx);
    const uint32_t current = static_cast<uint32_t>(ctx->r2);
    bool listed = false;
    // Scans only the first kCount entries, four bytes apart, so an actor already closed out of the
    // array reads as unlisted.
    for (int32_t i = 0; i < read_s32(rdram, ActorRoster::kCount); i++) {
        listed |= read_u32(rdram, ActorRoster::kActors + 4 * static_cast<uint32_t>(i)) == actor;
    }
    // For example, a hand-over from A to B yields "A 0 B noflag now A listed" for the lost side.
    trace.push_back(name(actor) + " " + std::to_string(gained) + " " + name(partner) + (flag ? " flag" : " noflag") +
                    " now " + name(current) + (listed ? " listed" : " unlisted"));
}
void hud_show(uint8_t*, mivora_context* ctx) {
    // The second argument carries a float's bits; a requirement of 5 shows as "counter counter
    // 5.000000".
    trace.push_back("counter " + name(reg(ctx, 0)) + " " + std::to_string(std::bit_cast<float>(reg(ctx, 1))));
}

} // namespace

// ---- Recorders of services outside the unit ----
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t* rdram, mivora_context* ctx) {
    // The fourth argument points at a block whose first two words are recorded as the text's
    // parameters.
    const uint32_t block = reg(ctx, 3);
    // For example, a requirement of 5 with 4 collected yields "text 77 box box params {5, 1}".
    trace.push_back("text " + std::to_string(static_cast<int32_t>(reg(ctx, 1))) + " box " + name(reg(ctx, 0)) + " params {" +
                    std::to_string(read_s32(rdram, block)) + ", " + std::to_string(read_s32(rdram, block + 4)) + "}");
}
QUORIX_TEST_FAKE void func_8005A9F8(uint8_t*, mivora_context* ctx) { trace.push_back("look " + name(reg(ctx, 0))); }
QUORIX_TEST_FAKE void func_80048DA4(uint8_t*, mivora_context* ctx) { trace.push_back("segmented " + std::to_string(reg(ctx, 1))); }
// Reading the controller does nothing, so the input base runs on whatever memory the test planted.
QUORIX_TEST_FAKE void read_controller_block(uint8_t*, mivora_context*) {}

namespace {

class ActorRosterTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        trace.clear();
        names.clear();
        plant(ram);
        // The actor class gets the notice recorder in its control-notice slot; the HUD class gets
        // the counter recorder in its show slot, both placed in recorder space.
        actor_class(ram, kActorClass, 70).slot(actor_slots::kControlNotice, notice, kRecorderSlots);
        ClassBuilder(ram, kHudClass).slot(HudElement::kSlotShowFor, hud_show, kRecorderSlots + 0x10);
        names[hud::kProgressD00] = "counter";
        names[hud::kMessageBox] = "box";
    }
    // A constructed actor; joining the world sends it message 4 naming itself, which registers
    // it (unless `listed` is false: it is taken off again).
    uint32_t actor(const std::string& n, bool listed = true) {
        // A fresh object of the actor class; calling func_8006C090 with the world joins it, and
        // joining registers it.
        const uint32_t a = new_object(kActorClass);
        Call(ram).args({a, world, 0}).run(func_8006C090);
        names[a] = n;
        if (!listed) {
            // func_8006C990 removes by actor address, so an actor built with listed false is left
            // constructed but absent from the roster.
            Call(ram).args({a}).run(func_8006C990);
        }
        return a;
    }
    // Message handler func_8006C0E4 with the enter-roster message naming the actor itself appends
    // it to the roster.
    void enroll(uint32_t a) { Call(ram).args({a, actor_messages::kEnterRoster, a}).run(func_8006C0E4); }
    // Minus one means no actor is controlled.
    int32_t index() const { return static_cast<int32_t>(ram.word(ActorRoster::kIndex)); }
    int32_t count() const { return static_cast<int32_t>(ram.word(ActorRoster::kCount)); }
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        // Labels in roster order, so a closed gap and the order after removal can be compared
        // directly.
        for (int32_t i = 0; i < count(); i++) out.push_back(name(ram.word(ActorRoster::kActors + 4 * static_cast<uint32_t>(i))));
        return out;
    }
    // Zero when nothing is controlled, otherwise the actor at the controlled index.
    uint32_t controlled() { return Call(ram).run(func_8006C7F4).v0u(); }
};

// One hand-over per row: the roster before (actors A, B, C registered in this order), the
// controlled index before, what is done, the notices heard and the roster after.
struct HandOver {
    const char* what;
    int32_t before;
    // Runs the step under test with the fixture and the actor map, which holds A, B, C and the
    // unregistered D.
    std::function<void(ActorRosterTest&, std::map<std::string, uint32_t>&)> act;
    // Notice lines heard during act only; the hand-over that sets up before is cleared from the
    // trace first.
    std::vector<std::string> notices;
    // The expected controlled index, with minus one for none; the controlled actor and the single
    // flag bit are checked against it.
    int32_t after;
    std::vector<std::string> roster;
};

TEST_F(ActorRosterTest, HandsControlOverWithTheLostNoticeFirstAndKeepsTheIndexOnItsActor) {
    const std::vector<HandOver> rows = {
        {"none to C: the gained notice alone, no partner", -1,
         [](ActorRosterTest& t, auto& a) { Call(t.ram).args({a["C"]}).run(func_8006CAF8); },
         {"C 1 null flag now C listed"}, 2, {"A", "B", "C"}},
        {"A to B: A hears first with its flag cleared while still controlled", 0,
         [](ActorRosterTest& t, auto&) { Call(t.ram).args({1}).run(func_8006C870); },
         {"A 0 B noflag now A listed", "B 1 A flag now B listed"}, 1, {"A", "B", "C"}},
        {"the same index again: nothing", 1, [](ActorRosterTest& t, auto&) { Call(t.ram).args({1}).run(func_8006C870); }, {}, 1,
         {"A", "B", "C"}},
        {"removing the entry below the controlled one", 2,
         [](ActorRosterTest& t, auto& a) { Call(t.ram).args({a["A"]}).run(func_8006C990); }, {}, 1, {"B", "C"}},
        {"removing the controlled one: lost notice while still listed, then the gap closes", 1,
         [](ActorRosterTest& t, auto& a) { Call(t.ram).args({a["B"], actor_messages::kLeaveRoster, a["B"]}).run(func_8006C0E4); },
         {"B 0 null noflag now B listed"}, -1, {"A", "C"}},
        {"removing one above the controlled one", 0,
         [](ActorRosterTest& t, auto& a) { Call(t.ram).args({a["C"]}).run(func_8006C990); }, {}, 0, {"A", "B"}},
        {"message 5 naming another actor: nothing", 0,
         [](ActorRosterTest& t, auto& a) { Call(t.ram).args({a["B"], actor_messages::kLeaveRoster, a["C"]}).run(func_8006C0E4); },
         {}, 0, {"A", "B", "C"}},
        {"release from B", 1, [](ActorRosterTest& t, auto&) { Call(t.ram).run(func_8006CA6C); }, {"B 0 null noflag now B listed"}, -1,
         {"A", "B", "C"}},
        {"giving control to an unregistered actor releases it", 0,
         [](ActorRosterTest& t, auto& a) { Call(t.ram).args({a["D"]}).run(func_8006CAF8); }, {"A 0 null noflag now A listed"}, -1,
         {"A", "B", "C"}},
        {"an actor registered twice: one removal takes the first", -1,
         [](ActorRosterTest& t, auto& a) {
             // func_8006C968 registers A a second time, so the roster reads A, B, C, A.
             Call(t.ram).args({a["A"]}).run(func_8006C968);
             // Removal takes the first matching entry, so A, B, C, A becomes B, C, A.
             Call(t.ram).args({a["A"]}).run(func_8006C990);
         },
         {}, -1, {"B", "C", "A"}},
    };
    for (const HandOver& row : rows) {
        SCOPED_TRACE(row.what);
        // The roster words are reset directly because each row builds new actors while the earlier
        // rows' actors stay in memory.
        ram.set_word(ActorRoster::kIndex, static_cast<uint32_t>(-1));
        ram.set_word(ActorRoster::kCount, 0);
        std::map<std::string, uint32_t> a;
        for (const char* n : {"A", "B", "C"}) {
            a[n] = actor(n);
        }
        // D is built and removed again, so it exists but is unregistered.
        a["D"] = actor("D", false);
        // The starting hand-over runs through func_8006C870 with the index, and its notices are
        // discarded by the clear below.
        if (row.before >= 0) {
            Call(ram).args({static_cast<uint32_t>(row.before)}).run(func_8006C870);
        }
        trace.clear();
        row.act(*this, a);
        EXPECT_EQ(trace, row.notices);
        EXPECT_EQ(index(), row.after);
        EXPECT_EQ(listed(), row.roster);
        // The expected actor is read from the slot at the expected index after act, so it follows
        // any closing of gaps; minus one expects zero.
        const uint32_t expected = row.after < 0 ? 0u : ram.word(ActorRoster::kActors + 4 * static_cast<uint32_t>(row.after));
        EXPECT_EQ(controlled(), expected);
        // Every actor, D included, must carry the controlled flag exactly when it is the
        // controlled one.
        for (const auto& [n, address] : a) {
            const bool flag = (ram.word(address + PhysicsBody::kSolverFlags) & ControllableActor::kFlagControlled) != 0;
            EXPECT_EQ(flag, address == expected) << n;
        }
    }
}

TEST_F(ActorRosterTest, EmptyRosterAnswersNoActorAndFindsNothing) {
    // Built unlisted, so the roster is empty for the whole check.
    const uint32_t a = actor("A", false);
    EXPECT_EQ(controlled(), 0u);
    // func_8006C828 answers an actor's roster index, or minus one when it is not found.
    EXPECT_EQ(Call(ram).args({a}).run(func_8006C828).v0(), -1);
    // With nothing controlled and an unregistered target there is nothing to lose, so no notice is
    // sent and the index stays at minus one.
    Call(ram).args({a}).run(func_8006CAF8);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(index(), -1);
    enroll(a);
    // Once enrolled as the only entry, the actor is found at index 0.
    EXPECT_EQ(Call(ram).args({a}).run(func_8006C828).v0(), 0);
}

TEST_F(ActorRosterTest, ANineteenthRegistrationIsRefusedAndTheFollowingDataKeepsItsValue) {
    // The word right after the roster array gets a marker, so a write past the last slot would
    // show.
    ram.set_word(actor_data::kRosterEnd, 0x12345678);
    std::vector<uint32_t> actors;
    for (int i = 0; i < ActorRoster::kCapacity; i++) {
        actors.push_back(actor("a" + std::to_string(i)));
    }
    ASSERT_EQ(count(), ActorRoster::kCapacity);
    // stderr is captured to check the message printed when registration is refused.
    testing::internal::CaptureStderr();
    const uint32_t extra = actor("extra");   // joining the world asks for registration
    const std::string log = testing::internal::GetCapturedStderr();
    // The count stays at capacity and the marker keeps its value, so the extra actor was not
    // written past the end.
    EXPECT_EQ(count(), ActorRoster::kCapacity);
    EXPECT_EQ(ram.word(actor_data::kRosterEnd), 0x12345678u);
    EXPECT_NE(log.find("Actor roster full"), std::string::npos) << log;
    // The refused actor is not in the roster.
    EXPECT_EQ(Call(ram).args({extra}).run(func_8006C828).v0(), -1);
}

TEST_F(ActorRosterTest, ConstructorLeavesNoTextsAndTheDefaultDismountVelocityAndJoiningRegisters) {
    const uint32_t a = actor("A");
    // Both text words start at minus one, which the gain tests treat as no text.
    EXPECT_EQ(static_cast<int32_t>(ram.word(a + ControllableActor::kFirstText)), -1);
    EXPECT_EQ(static_cast<int32_t>(ram.word(a + ControllableActor::kRepeatText)), -1);
    for (uint32_t k = 0; k < 3; k++) {
        // The dismount velocity matches, component by component, the values plant wrote.
        EXPECT_EQ(ram.f32(a + ControllableActor::kDismountVelocity + 4 * k), kPlanted.dismount[k]);
    }
    EXPECT_EQ(Call(ram).args({a}).run(func_8006C828).v0(), 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"A"}));
}

// ---- Gaining and losing control ----

class ActorBaseTest : public ActorRosterTest {
protected:
    void SetUp() override {
        ActorRosterTest::SetUp();
        a = actor("A");
        // Height 2.5 on the third position component, which the gain test later expects as the
        // camera height.
        ram.set_f32(a + GameObject::kWorldPosition + 8, 2.5f);
        // Requirement 5 against the progress total decides between the requirement text and the
        // first text, and the counter shows it.
        ram.set_word(a + ControllableActor::kRequirement, 5);
        ram.set_word(a + ControllableActor::kRequirementText, 77);
        ram.set_word(a + ControllableActor::kFirstText, 10);
        ram.set_word(a + ControllableActor::kSeenMask, 0x104);   // low byte 0x04: seen bit 20
        // Icon bits start with bit 18 set, so bit 20 from the seen mask shows as 0x01 becoming
        // 0x05 in the byte shifted by 18.
        ram.set_word(progress::kLevelIconBits, 0x80000001u | (0x01u << 18));
    }
    // func_8006C1E4 with 1 gains control; the loss test calls it with 0.
    void gain() { Call(ram).args({a, 1, 0}).run(func_8006C1E4); }
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        const uint32_t camera = CameraRecord::kAddress;
        for (uint32_t i = 0; i < ram.word(camera + CameraRecord::kRequestCount); i++) {
            const uint32_t e = camera + CameraRecord::kRequests + CameraRequest::kSize * i;
            // Each request reads as "priority handler key value", for example "1 handlers A 0".
            out.push_back(std::to_string(ram.word(e + CameraRequest::kPriority)) + " " + name(ram.word(e + CameraRequest::kHandler)) +
                          " " + name(ram.word(e + CameraRequest::kKey)) + " " + std::to_string(ram.word(e + CameraRequest::kValue)));
        }
        return out;
    }
    uint32_t a = 0;
};

TEST_F(ActorBaseTest, GainOneShortShowsTheCounterAndTheRequirementTextAndKeepsTheSeenBits) {
    names[actor_data::kCameraHandlers] = "handlers";
    // Total 4 is one short of 5, so the counter shows and the requirement text 77 gets params {5,
    // 1}, the second being requirement minus total.
    ram.set_word(progress::kTotalValue, 4);
    gain();
    EXPECT_EQ(trace, (std::vector<std::string>{"counter counter 5.000000", "text 77 box box params {5, 1}"}));
    // Falling short leaves the icon bits as they were.
    EXPECT_EQ(ram.word(progress::kLevelIconBits), 0x80000001u | (0x01u << 18));
    // A gain adds one camera request of priority 1 keyed on the actor, with value 0.
    EXPECT_EQ(requests(), (std::vector<std::string>{"1 handlers A 0"}));
    // The camera height is taken from the actor's height on gain.
    EXPECT_EQ(ram.f32(a + ControllableActor::kCameraHeight), 2.5f);
}

struct TwoGains {
    const char* what;
    int32_t repeat_text;
    // Written as the progress total; the second text parameter works out as 5 minus it: 5 gives 0,
    // 6 gives -1, 0 gives 5.
    int32_t collected;
    // Written to the input effect word; bit 0x200 lets the gain pass with nothing collected.
    uint32_t options;
    std::vector<std::string> texts;
};

TEST_F(ActorBaseTest, GainsWithTheRequirementMetShowTheFirstThenTheRepeatTextAndSetTheSeenBits) {
    const std::vector<TwoGains> rows = {
        {"no repeat text: the first text twice", -1, 5, 0, {"text 10 box box params {5, 0}", "text 10 box box params {5, 0}"}},
        {"a repeat text: first, then repeat", 11, 6, 0, {"text 10 box box params {5, -1}", "text 11 box box params {5, -1}"}},
        {"option bit 0x200 waives the requirement", 11, 0, 0x200, {"text 10 box box params {5, 5}", "text 11 box box params {5, 5}"}},
    };
    for (const TwoGains& row : rows) {
        SCOPED_TRACE(row.what);
        trace.clear();
        // The icon bits are reset each row so the first gain's update can be checked on its own.
        ram.set_word(progress::kLevelIconBits, 0x80000001u | (0x01u << 18));
        ram.set_word(a + ControllableActor::kRepeatText, static_cast<uint32_t>(row.repeat_text));
        ram.set_word(progress::kTotalValue, static_cast<uint32_t>(row.collected));
        ram.set_word(input::kEffectWord, row.options);
        gain();
        // After the first gain the seen bits are set: 0x01 becomes 0x05 at shift 18.
        EXPECT_EQ(ram.word(progress::kLevelIconBits), 0x80000001u | (0x05u << 18));
        // The second gain shows the repeat text when it is not minus one, otherwise the first text
        // again.
        gain();
        EXPECT_EQ(trace, row.texts);
    }
}

TEST_F(ActorBaseTest, LosingControlTakesOffTheActorsRequestsOfPriorityOneToSix) {
    const uint32_t other = actor("B");
    names[0x80630000] = "h";
    // The handler word points at the planted callbacks the camera requests use.
    ram.set_word(0x80630000, kHandlerCallbacks);
    for (uint32_t priority : {7u, 6u, 5u, 3u, 2u, 1u}) {
        // func_8003C434 adds a request on the camera record with priority, handler, key and value;
        // six are keyed on A.
        Call(ram).args({CameraRecord::kAddress, priority, 0x80630000, a, 0}).run(func_8003C434);
    }
    // A request of B's in the range shows that removal matches the key as well as the priority.
    Call(ram).args({CameraRecord::kAddress, 3, 0x80630000, other, 0}).run(func_8003C434);
    Call(ram).args({a, 0, 0}).run(func_8006C1E4);
    // Only A's priority 7 request and B's request stay after the loss.
    EXPECT_EQ(requests(), (std::vector<std::string>{"7 h A 0", "3 h B 0"}));
}

// ---- Contact rumble ----

struct ContactCase {
    const char* what;
    std::vector<float> impulses;
    bool live;
    // A row's pattern is checked as the entry at that index of the rumble pattern table.
    int32_t pattern;   // 0: no request
};

TEST_F(ActorBaseTest, TheHardestContactChoosesTheRumblePatternOnlyWhileInputIsLive) {
    // The upper bound between patterns 3 and 4.
    const float p4 = kPlanted.pattern4;
    const std::vector<ContactCase> rows = {
        {"impulse equal to the threshold: none", {kPlanted.rumble_threshold}, true, 0},
        {"just above the threshold: pattern 1", {std::nextafter(kPlanted.rumble_threshold, 9.0f)}, true, 1},
        {"pattern 2", {0.5f, 2.5f}, true, 2},
        {"pattern 3", {3.5f, 0.1f}, true, 3},
        {"equal to the pattern-4 bound: pattern 3", {p4}, true, 3},
        {"just above 0x8001C968: pattern 4", {1.0f, std::nextafter(p4, 9.0f)}, true, 4},
        {"the same without live input: none", {std::nextafter(p4, 9.0f)}, false, 0},
    };
    // A group slot with two pairs, the first of two contacts; the impulses fill them in order.
    const uint32_t slot = 0x80640000, pair1 = 0x80640010, pair2 = 0x80640020, c1 = 0x80640100, c2 = 0x80640200,
                   c3 = 0x80640300;
    // The actor's group slot leads to pair1, pair1 to contact c1 and pair2, c1 to c2, and pair2 to
    // c3, so the walk meets c1, c2, c3 in that order.
    ram.set_word(a + PhysicsBody::kGroupSlot, slot);
    ram.set_words(slot, {pair1});
    ram.set_words(pair1, {c1, pair2});
    ram.set_words(pair2, {c3, 0});
    ram.set_word(c1 + ContactRecord::kNext, c2);
    ram.set_word(c2 + ContactRecord::kNext, 0);
    ram.set_word(c3 + ContactRecord::kNext, 0);
    for (const ContactCase& row : rows) {
        SCOPED_TRACE(row.what);
        // The rumble state is prepared again and the pattern word cleared for each row, so an
        // earlier request cannot carry over.
        prepare_rumble(ram);
        ram.set_word(RumbleState::kAddress + RumbleState::kPattern, 0);
        const uint32_t contacts[] = {c1, c2, c3};
        for (uint32_t i = 0; i < 3; i++) {
            // Contacts without a given impulse get zero, so only the listed impulses compete for
            // the hardest.
            ram.set_f32(contacts[i] + ContactRecord::kApproachSpeed, i < row.impulses.size() ? row.impulses[i] : 0.0f);
        }
        // Input mode 0x2 counts as live and 0x1 does not; without live input no pattern is
        // requested at all.
        ram.set_word(input::kInputModeWord, row.live ? 0x2u : 0x1u);
        // The input base, func_8006C39C, gets the actor, the live controller and a step of 1/30 as
        // float bits.
        Call(ram).args({a, input::kLiveController, bits(1.0f / 30)}).run(func_8006C39C);
        const uint32_t state = ram.word(RumbleState::kAddress + RumbleState::kState);
        if (row.pattern == 0) {
            EXPECT_EQ(state, static_cast<uint32_t>(RumbleState::kIdle));
            EXPECT_EQ(ram.word(RumbleState::kAddress + RumbleState::kPattern), 0u);
        } else {
            EXPECT_EQ(state, static_cast<uint32_t>(RumbleState::kOn));
            EXPECT_EQ(ram.word(RumbleState::kAddress + RumbleState::kPattern),
                      RumblePattern::kTable + RumblePattern::kSize * static_cast<uint32_t>(row.pattern));
            // Every requested pattern starts with 0.1 remaining.
            EXPECT_EQ(ram.f32(RumbleState::kAddress + RumbleState::kRemaining), 0.1f);
        }
    }
}

TEST_F(ActorBaseTest, InputBaseCallsTheFirstPersonLookOnlyWhileThePlayerLooks) {
    const uint32_t player = actor("player");
    // The mounted player's object word names the player actor, whose look flag decides the call.
    ram.set_word(MountedPlayer::kObjectWord, player);
    // With the look flag clear the input base makes no look call.
    Call(ram).args({a, input::kLiveController, bits(0.1f)}).run(func_8006C39C);
    EXPECT_TRUE(trace.empty());
    ram.set_word(player + MountedPlayer::kLookActive, 1);
    Call(ram).args({a, input::kLiveController, bits(0.1f)}).run(func_8006C39C);
    EXPECT_EQ(trace, (std::vector<std::string>{"look player"}));
}

// ---- Follow steering and the camera target ----

struct FollowCase {
    const char* what;
    int32_t state;
    // Positions and velocities are the driver's first two components.
    float target[2], velocity[2];
    uint32_t flags;
    float facing[2];
    int32_t state_after;
    // Expected heading in radians and speed written through the two output pointers.
    float heading, speed;
};

TEST_F(ActorBaseTest, FollowSteeringKeepsItsHysteresisAndGivesHeadingAndSpeed) {
    const float half_pi = quorix_test::game_data::kHalfPi;
    // Following 3 away along +y at no speed: q = c0 + c1 3 = 2.5 within the bounds.
    const std::vector<FollowCase> rows = {
        {"following, far: toward the target at the curve's speed", 0, {0, 3}, {0, 0}, 0, {0, 0}, 0, half_pi, 2.5f},
        {"following, near and slow: arrived, default heading", 0, {0.3f, 0}, {0.1f, 0}, 0, {0, 0}, 1, 0.7f, 0.0f},
        {"arrived, facing valid: the driver's facing", 1, {0.3f, 0}, {0.1f, 0}, MotionTarget::kFlagRotation, {0, -1}, 1,
         -half_pi, 0.0f},
        {"arrived, leaving distance passed: following again", 1, {0, 2.5f}, {0, 0}, 0, {0, 0}, 0, half_pi, 2.25f},
        {"following, the curve above its bound: the upper bound", 0, {0, 9}, {0, 0}, 0, {0, 0}, 0, half_pi, 3.0f},
        {"following with the driver's velocity added", 0, {0, 3}, {1, 0}, 0, {0, 0}, 0, std::atan2(2.5f, 1.0f),
         std::sqrt(2.5f * 2.5f + 1.0f)},
    };
    // The driver is the actor's track instance; out receives the heading and out plus 4 the speed.
    const uint32_t driver = 0x80650000, out = 0x80650100;
    ram.set_word(a + GameObject::kTrackInstance, driver);
    for (const FollowCase& row : rows) {
        SCOPED_TRACE(row.what);
        // State 0 is following and 1 is arrived; each row sets the state it starts from.
        ram.set_word(a + ControllableActor::kFollowState, static_cast<uint32_t>(row.state));
        ram.set_f32(driver + MotionTarget::kPosition, row.target[0]);
        ram.set_f32(driver + MotionTarget::kPosition + 4, row.target[1]);
        ram.set_f32(driver + MotionTarget::kVelocity, row.velocity[0]);
        ram.set_f32(driver + MotionTarget::kVelocity + 4, row.velocity[1]);
        ram.set_word(driver + MotionTarget::kFlags, row.flags);
        ram.set_f32(driver + MotionTarget::kRotation, row.facing[0]);
        ram.set_f32(driver + MotionTarget::kRotation + 4, row.facing[1]);
        // Arguments are the actor, three zeros, 0.7 as the default heading, and the two output
        // addresses.
        Call(ram).args({a, 0, 0, 0, bits(0.7f), out, out + 4}).run(func_8006C5A0);
        EXPECT_EQ(static_cast<int32_t>(ram.word(a + ControllableActor::kFollowState)), row.state_after);
        // Heading is atan2 of y over x of the steering vector: along +y it is half pi, and 0.7 is
        // the passed default when arrived.
        EXPECT_NEAR(ram.f32(out), row.heading, 1e-4f);
        // The rows fit a speed curve of 1 plus 0.5 per unit of distance: 3 gives 2.5, 2.5 gives
        // 2.25, and 9 would give 5.5 but is held to 3.0.
        EXPECT_NEAR(ram.f32(out + 4), row.speed, 1e-5f);
    }
    // Any other state leaves the outputs and the state alone.
    ram.set_word(a + ControllableActor::kFollowState, 2);
    // Marker outputs that a state other than 0 or 1 must leave alone.
    ram.set_f32(out, 123.0f);
    ram.set_f32(out + 4, 456.0f);
    Call(ram).args({a, 0, 0, 0, bits(0.7f), out, out + 4}).run(func_8006C5A0);
    EXPECT_EQ(ram.f32(out), 123.0f);
    EXPECT_EQ(ram.f32(out + 4), 456.0f);
    EXPECT_EQ(ram.word(a + ControllableActor::kFollowState), 2u);
}

TEST_F(ActorBaseTest, CameraTargetSmoothsTheHeightUnlessTheGameTurnsItOff) {
    const uint32_t record = 0x80660000;
    // A gap from height 0 to 10 shows whether the target height moves partway or snaps.
    ram.set_f32(a + ControllableActor::kCameraHeight, 0.0f);
    ram.set_f32(a + GameObject::kWorldPosition + 8, 10.0f);
    // func_8006C518 gets the actor, a step of 0.1 as float bits, and the record it fills.
    Call(ram).args({a, bits(0.1f), record}).run(func_8006C518);
    const float smoothed = ram.f32(record + PlacementRecord::kPosition + 8);
    EXPECT_GT(smoothed, 0.0f);
    EXPECT_LT(smoothed, 10.0f);
    // The smoothed height is kept on the actor, so the next call smooths from it.
    EXPECT_EQ(ram.f32(a + ControllableActor::kCameraHeight), smoothed);
    EXPECT_EQ(static_cast<int32_t>(ram.word(record + PlacementRecord::kKind)), PlacementRecord::kKindBody);

    // With the no-smoothing word set the height snaps to the actor's 10.
    ram.set_word(actor_data::kNoHeightSmoothing, 1);
    Call(ram).args({a, bits(0.1f), record}).run(func_8006C518);
    EXPECT_EQ(ram.f32(record + PlacementRecord::kPosition + 8), 10.0f);
    EXPECT_EQ(ram.f32(a + ControllableActor::kCameraHeight), 10.0f);
}

TEST_F(ActorBaseTest, SmallRoutinesOfTheGamesDataAndThePendingDismount) {
    // func_8006C074 answers 1 for values from 166 to 177 inclusive and 0 otherwise, so 165, 178
    // and -1 give 0.
    for (int32_t v : {165, 166, 170, 177, 178, -1}) {
        EXPECT_EQ(Call(ram).args({static_cast<uint32_t>(v)}).run(func_8006C074).v0(), v >= 166 && v <= 177 ? 1 : 0) << v;
    }
    const uint32_t record = 0x80670000;
    // A word at offset 8 is set before the call so the test can show the call leaves it alone.
    ram.set_word(record + 0x08, 7);
    // func_8006C080 stores its second argument as the record's world and its third as its parent.
    Call(ram).args({record, 0x11, 0x22}).run(func_8006C080);
    EXPECT_EQ(ram.word(record + GameObject::kWorld), 0x11u);
    EXPECT_EQ(ram.word(record + GameObject::kParent), 0x22u);
    EXPECT_EQ(ram.word(record + 0x08), 7u);
    // Message 33 raises the pending dismount for whichever actor hears it.
    Call(ram).args({a, actor_messages::kPendingDismount, 0}).run(func_8006C0E4);
    EXPECT_EQ(ram.word(actor_data::kPendingDismount), 1u);
}

} // namespace
