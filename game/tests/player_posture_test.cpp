// The player's posture, messages, tongue tip and small routines on the real memory map: the
// pole's sub-state hysteresis, the tail's limits, the linkage lookup, the upper body's facing
// rules, the carry search and its hints, the death's scene change, the tip's chain points, the
// captures and their pools, target seeking's candidates, the idle chain and the curve lookup.
#include <gtest/gtest.h>

#include <cmath>

#include "player_fixture.h"
#include "quorix_game/save.h"
#include "quorix_game/vector_math.h"

namespace {

using namespace player_test;
namespace S = PlayerState;
using player_fakes::calls;

// One frame at 30 frames a second; every routine here takes it bit-cast into a 32-bit word,
// because each argument is passed as a raw word.
constexpr float kDt = 1.0f / 30.0f;
// Addresses at which the tests build their own object classes with ClassBuilder. Each test builds
// only the classes it needs.
constexpr uint32_t kNoClass = 0x80600700, kHintClass = 0x80600800, kSpecialClass = 0x80600900, kBubbleClass = 0x80600A00;

class PlayerPosture : public ::testing::Test, public PlayerFixture {
protected:
    PlayerPosture() {
        ram.set_f32(body_data::kSupportStartHeight, 1e9f);
        contacts.slot(player);
        contacts.slot(tip);
    }
    // Sets the player up for one frame of func_8005C338. The state is the pole, the given
    // sub-state is stored, the previous sub-state is cleared and the requested speed is planted.
    // The return value is not used by the caller.
    float pole_step(int32_t state_before, float speed) {
        ram.set_word(player + P::kState, static_cast<uint32_t>(S::kPole));
        ram.set_word(player + P::kPoleState, static_cast<uint32_t>(state_before));
        // Cleared so that a nonzero previous sub-state after the run can only have been written by
        // the routine.
        ram.set_word(player + P::kPolePrevious, 0);
        ram.set_f32(player + P::kRequestedSpeed, speed);
        run(func_8005C338, {player, std::bit_cast<uint32_t>(kDt)});
        return 0.0f;
    }
    // Makes an object of class c and starts both of its rotations at identity. Tests that reuse
    // the fixture therefore begin from an unrotated body.
    uint32_t body_of_class(uint32_t c, int32_t id = 0) {
        const uint32_t o = new_object(c, 0, id, 8);
        identity(o + GameObject::kLocalRotation);
        identity(o + GameObject::kWorldRotation);
        return o;
    }
};

TEST_F(PlayerPosture, ThePoleSubStateStartsAboveOneSpeedAndStopsBelowAnother) {
    namespace D = player_data::pole;
    const uint32_t pole = part();
    place(pole, {0.0f, 0.0f, 2.0f});
    ram.set_word(player + P::kCarried, pole);
    // The start speed must lie above the stop speed. Speeds between the two keep whatever
    // sub-state the pole is already in.
    const float start = ram.f32(D::kStart), stop = ram.f32(D::kStop);
    ASSERT_GT(start, stop);
    struct Case {
        int32_t before;
        float speed;
        int32_t after;
    };
    // The comparisons are strict. Still at exactly start stays still, and one step above start
    // turns along. Along at exactly stop stays along, and one step below stop drops to still.
    // Against holds at the midpoint of the band and drops to still at 0.
    const Case cases[] = {
        {P::kPoleStill, start, P::kPoleStill},
        {P::kPoleStill, std::nextafter(start, 10.0f), P::kPoleAlong},
        {P::kPoleAlong, stop, P::kPoleAlong},
        {P::kPoleAlong, std::nextafter(stop, 0.0f), P::kPoleStill},
        {P::kPoleAgainst, (start + stop) / 2, P::kPoleAgainst},
        {P::kPoleAgainst, 0.0f, P::kPoleStill},
    };
    for (const Case& c : cases) {
        // Both headings are reset before each case, so a heading written by one run cannot decide
        // the next.
        ram.set_f32(player + P::kTargetHeading, 0.0f);
        ram.set_f32(player + P::kPoleHeading, 0.0f);
        pole_step(c.before, c.speed);
        EXPECT_EQ(s32(player, P::kPoleState), c.after) << c.before << " at " << c.speed;
        // Dropping to still from another sub-state records the sub-state that was left. This is
        // only checked for those cases.
        if (c.after == P::kPoleStill && c.before != P::kPoleStill) {
            EXPECT_EQ(s32(player, P::kPolePrevious), c.before);
        }
    }
}

// The tail stops dead at a limit: its rate is zeroed only while it points further outward.
TEST_F(PlayerPosture, TheTailRateIsZeroedOnlyOutward) {
    namespace D = player_data::parts;
    const float low = ram.f32(D::kTailLow), high = ram.f32(D::kTailHigh);
    struct Case {
        float angle, rate;
        float limit;
        bool zeroed;
    };
    // Each angle lies half a unit past a limit. A rate pointing further outward (negative below
    // low, positive above high) is zeroed. A rate pointing back inward keeps the spring's rate.
    const Case cases[] = {
        {low - 0.5f, -5.0f, low, true}, {low - 0.5f, 5.0f, low, false}, {high + 0.5f, 5.0f, high, true}, {high + 0.5f, -5.0f, high, false},
    };
    for (const Case& c : cases) {
        ram.set_word(player + P::kState, static_cast<uint32_t>(S::kGround));
        ram.set_word(player + P::kTongueHeld, 0);
        ram.set_f32(player + P::kTail, c.angle);
        ram.set_f32(player + P::kTailRate, c.rate);
        run(func_8005C868, {player, std::bit_cast<uint32_t>(kDt)});
        // The rate the spring gives (no acceleration: the player does not move).
        const float expected = c.rate + kDt * ((0.0f - c.angle) * ram.f32(D::kTailStiffness) + c.rate * ram.f32(D::kTailDamping));
        // In all four cases the angle is clamped onto the limit it passed.
        EXPECT_EQ(f32(player, P::kTail), c.limit) << c.angle << " " << c.rate;
        // For example, at angle low-0.5 with rate 5 the rate is kept. It becomes 5 +
        // kDt*((0-angle)*stiffness + 5*damping).
        EXPECT_EQ(f32(player, P::kTailRate), c.zeroed ? 0.0f : expected) << c.angle << " " << c.rate;
    }
}

// The linkage lookup: longer than row 0's key takes row 0 as it is; between rows a blend; shorter
// than row 15's key extrapolates from rows 14 and 15. The stretch is 0 at or below row 15's key.
TEST_F(PlayerPosture, TheLinkageLookupUsesRowZeroAboveAndExtrapolatesBelow) {
    namespace L = player_data::linkage;
    // Each row holds three doubles: the key at +0 and two angles at +8 and +16. The keys fall by
    // 0.1 from 3.0, so row 0 holds the longest length and row 15 the shortest (1.5).
    for (int32_t i = 0; i < P::kLinkageRows; i++) {
        const uint32_t row = player + P::kLinkageTable + P::kLinkageRowSize * static_cast<uint32_t>(i);
        mivora::write_f64(ram, row, 3.0 - 0.1 * i);
        mivora::write_f64(ram, row + 8, 0.1 * i);
        mivora::write_f64(ram, row + 16, -0.05 * i);
    }
    const uint32_t end = ram.word(player + P::kLineEnd);
    ram.set_word(end + GameObject::kParent, player);
    vec(lower + GameObject::kLocalPosition, {0.0f, 0.0f, 0.0f});
    const auto key = [&](int i) { return 3.0 - 0.1 * i; };
    const auto first = [&](int i) { return 0.1 * i; };
    const auto second = [&](int i) { return -0.05 * i; };
    // 3.5 lies above row 0's key. 2.25 falls between row 7 (2.3) and row 8 (2.2). 1.2 lies below
    // row 15's key and so extrapolates.
    for (const float length : {3.5f, 2.25f, 1.2f}) {
        // The 0.6/0.8 split keeps the length of (dx, dz) equal to length, as in a 3-4-5 triangle.
        const float dx = length * 0.6f, dz = length * 0.8f;
        vec(end + 0x18, {dx, 0.0f, dz});
        const uint32_t out = kAnchors + 0x900;
        run(func_800605A4, {player, out, out + 4});
        // The base angle comes from the game's own routine, with dz in f12 and dx in f14. The
        // expected values therefore share its rounding.
        const double theta = Call(ram).f12(dz).f14(dx).run(func_8009990C).f0();
        const double l = std::sqrt(static_cast<double>(dx * dx + dz * dz));
        double a1, a2;
        if (l > key(0)) {
            a1 = theta + first(0);
            a2 = theta + second(0);
        } else {
            int j = 1;
            while (j < 15 && !(l > key(j))) j++;
            const double u = (l - key(j)) / (key(j - 1) - key(j));
            a1 = theta + (1.0 - u) * first(j) + u * first(j - 1);
            a2 = theta + (1.0 - u) * second(j) + u * second(j - 1);
        }
        EXPECT_NEAR(ram.f32(out), static_cast<float>(a1), 2e-6f) << length;
        EXPECT_NEAR(ram.f32(out + 4), static_cast<float>(a2), 2e-6f) << length;
        // Gives 0.5 for 2.25. For 1.2 the value is negative and is clamped to 0. For 3.5 it is
        // 4/3; above the planted bound it is replaced by the planted constant rather than by the
        // bound itself.
        double stretch = (l - key(15)) / (key(0) - key(15));
        stretch = stretch < 0 ? 0 : (stretch > mivora::read_f64(ram, L::kStretchBound) ? ram.f32(L::kStretchAtBound) : stretch);
        EXPECT_NEAR(f32(player, P::kStretchParameter), static_cast<float>(stretch), 1e-6f) << length;
    }
}

// The message box's look-at wins over every other rule, the first-person look included.
TEST_F(PlayerPosture, TheLookAtOfTheMessageBoxBeatsTheFirstPersonLook) {
    const uint32_t sign = part();
    place(sign, {0.0f, 5.0f, 3.0f});
    place(upper, {0.0f, 0.0f, 1.0f});
    // Resets the upper body's rotations and angular velocity each call, runs one frame, and
    // returns the angular velocity the frame produced. The three results can then be compared.
    const auto facing = [&](bool look_at, bool first_person) {
        ram.set_word(player_words::kLookAtState, look_at ? static_cast<uint32_t>(player_words::kLookAtShown) : 0);
        ram.set_word(player_words::kLookAtObject, sign);
        ram.set_word(player + P::kFirstPerson, first_person ? 1 : 0);
        ram.set_f32(player + P::kLookYaw, -2.0f);
        ram.set_f32(player + P::kLookPitch, 0.3f);
        identity(upper + GameObject::kLocalRotation);
        identity(upper + GameObject::kWorldRotation);
        vec(upper + GameObject::kAngularVelocity, {0.0f, 0.0f, 0.0f});
        run(func_8005CF48, {player, std::bit_cast<uint32_t>(kDt)});
        return vec_at(upper + GameObject::kAngularVelocity);
    };
    // With the look-at shown, the first-person flag makes no difference. Without the look-at, the
    // first-person flag gives a different turn. The sign lies above and in front of the upper
    // body, so the look-at always turns it.
    const Vec both = facing(true, true), look_only = facing(true, false), first_only = facing(false, true);
    EXPECT_EQ(both, look_only);
    EXPECT_NE(both, first_only);
    EXPECT_NE(look_only, (Vec{0.0f, 0.0f, 0.0f}));
}

// Reaching: the body whose hold point lies nearest is taken; of two equally near, the earlier.
TEST_F(PlayerPosture, AReachSearchTieKeepsTheEarlierBody) {
    ClassBuilder(ram, kNoClass).parent(kBodyBase).id(40).flags(ObjectClass::kFlagBody).instance_size(0x400).slot(ObjectClass::kMessage, kRecorders + 0x10).slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4);
    const uint32_t a = body_of_class(kNoClass), b = body_of_class(kNoClass);
    for (uint32_t o : {a, b}) {
        // Both bodies stand at the same point, so their hold points are equally near and only
        // their order decides.
        place(o, {4.0f, 0.0f, 0.0f});
        ram.set_word(o + PhysicsBody::kState, PhysicsBody::kStateFreeResting);
        ram.set_f32(o + PhysicsBody::kBoundingRadius, 0.5f);
        attach(o);
    }
    ram.set_word(player + P::kCarryMode, static_cast<uint32_t>(CarryMode::kReaching));
    // Nothing is carried yet, so the frame runs the reach search.
    ram.set_word(player + P::kCarried, 0);
    run(func_8005CF48, {player, std::bit_cast<uint32_t>(kDt)});
    // Exactly one carry call is made, and it names the body made first.
    EXPECT_EQ(player_fakes::with("carry 1 "), std::vector<std::string>{"carry 1 " + player_fakes::hex(a)});
    EXPECT_EQ(ram.word(player + P::kCarried), a);
}

// The two hints show once each, and never both in one frame: the first carry of a hinted class
// (which is also class 57 here) shows 228 alone, the next one 227.
TEST_F(PlayerPosture, TheCarryHintsShowOnceEachAndNeverTogether) {
    ClassBuilder(ram, kNoClass).parent(kBodyBase).id(player_ids::kHintClass).flags(ObjectClass::kFlagBody).instance_size(0x400).slot(ObjectClass::kMessage, kRecorders + 0x10).slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4);
    // The hinted class derives from a parent whose id is the hint class id. It adds flag 0x20 to
    // the body flag.
    ClassBuilder(ram, kHintClass).parent(kNoClass).id(41).flags(ObjectClass::kFlagBody | 0x20).instance_size(0x400)
        .slot(ObjectClass::kMessage, kRecorders + 0x10).slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4);
    const uint32_t box = body_of_class(kHintClass);
    place(box, {1.0f, 0.0f, 0.0f});
    ram.set_word(box + PhysicsBody::kState, PhysicsBody::kStateFreeResting);
    // With no progress bits set, neither hint has been shown yet.
    ram.set_word(player_words::kPackedProgress, 0);
    std::vector<std::vector<std::string>> shown;
    for (int grab = 0; grab < 3; grab++) {
        ram.set_word(player + P::kCarryMode, static_cast<uint32_t>(CarryMode::kReaching));
        // Each grab starts from reaching with the box already named. The frame must move it to
        // carrying, as the assertion below requires.
        ram.set_word(player + P::kCarried, box);
        calls.clear();
        run(func_8005CF48, {player, std::bit_cast<uint32_t>(kDt)});
        ASSERT_EQ(s32(player, P::kCarryMode), CarryMode::kCarrying);
        shown.push_back(player_fakes::with("message"));
    }
    EXPECT_EQ(shown[0], std::vector<std::string>{"message 228"});
    EXPECT_EQ(shown[1], std::vector<std::string>{"message 227"});
    EXPECT_TRUE(shown[2].empty());
    // Both hint bits end up set. This is what keeps the third grab silent.
    EXPECT_EQ(ram.word(player_words::kPackedProgress), player_bits::kHintCarryClass | player_bits::kHintClass57);
}

// The end of the death: the animation's event asks for the scene change to the level's group.
TEST_F(PlayerPosture, TheDeathsAnimationEventRequestsTheLevelsGroup) {
    const uint32_t animation = kAnchors + 0xA00;
    ram.set_word(player + GameObject::kAnimationState, animation);
    ram.set_word(animation + 0x10, 1);
    struct Case {
        int32_t level;
        int32_t group;
    };
    // The expected group comes from the game's own lookup. Only levels 44 and 45 are written out;
    // both give group 44.
    const auto first_of_group = [&](int32_t level) { return Call(ram).args({static_cast<uint32_t>(level)}).run(func_80042348).v0(); };
    for (const Case& c : {Case{44, 44}, Case{45, 44}, Case{14, first_of_group(14)}, Case{3, first_of_group(3)}}) {
        ram.set_word(progress::kCurrentLevel, static_cast<uint32_t>(c.level));
        ram.set_word(player + P::kState, static_cast<uint32_t>(S::kSpecial));
        calls.clear();
        run(func_8005FC44, {player, PlayerMessage::kAnimationEvent, animation});
        // The scene-change call names group c.group with 0.3 as its last argument.
        EXPECT_EQ(player_fakes::with("scene change"),
                  std::vector<std::string>{"scene change 0 " + std::to_string(c.group) + " -1 -1 0.3"}) << c.level;
        EXPECT_TRUE(player_fakes::with("message").empty());
        EXPECT_EQ(player_fakes::with("actor message 35").size(), 1u) << "the actor handler always runs";
    }
    // Outside state 16 level 14 shows its hint instead.
    ram.set_word(player + P::kState, static_cast<uint32_t>(S::kGround));
    // Outside the special state, on the message level with no level bits set, the same event shows
    // message 214 instead.
    ram.set_word(progress::kCurrentLevel, static_cast<uint32_t>(player_words::kMessageLevel));
    ram.set_word(player_words::kLevelBits, 0);
    calls.clear();
    run(func_8005FC44, {player, PlayerMessage::kAnimationEvent, animation});
    EXPECT_EQ(player_fakes::with("message"), std::vector<std::string>{"message 214"});
}

// The tip records a chain point whenever it has moved far enough from the last, eight at most.
TEST_F(PlayerPosture, TheTipRecordsEightChainPointsAtMost) {
    const uint32_t wall = part();
    ram.set_word(wall + PhysicsBody::kState, PhysicsBody::kStateFreeResting);
    quorix_test::ContactSpec c;
    c.a = {tip, tip, {}};
    c.b = {wall, wall, {}};
    // The tip's contact chain holds two contacts with the resting wall.
    contacts.chain(tip, {c, c});
    ram.set_word(player + P::kChainCount, 0);
    // The tip moves one unit each step, always far enough from the last point. The count grows by
    // one a step until it stops at 8.
    for (int step = 0; step < 12; step++) {
        place(tip, {static_cast<float>(step), 0.0f, 0.0f});
        run(func_80061038, {tip});
        EXPECT_EQ(s32(player, P::kChainCount), std::min(step + 1, 8)) << step;
    }
    for (int k = 0; k < 8; k++) {
        // Points are 12 bytes apart (three floats). Only the first eight positions, x = 0 to 7,
        // are kept; later moves store nothing.
        EXPECT_EQ(vec_at(player + P::kChainPoints + 12 * static_cast<uint32_t>(k)), (Vec{static_cast<float>(k), 0.0f, 0.0f}));
    }
    EXPECT_EQ(ram.word(tip + TongueTip::kTouched), wall);
    // Not moved far enough: no point.
    ram.set_word(player + P::kChainCount, 1);
    place(tip, {0.2f, 0.0f, 0.0f});
    vec(player + P::kChainPoints, {0.0f, 0.0f, 0.0f});
    run(func_80061038, {tip});
    EXPECT_EQ(s32(player, P::kChainCount), 1);
}

// Adds a capture-bubble class whose velocity setters are real routines and whose release slot is
// recorded. Four bubbles of that class fill pool A, along with a plain class for objects to catch.
class PlayerCapture : public PlayerPosture {
protected:
    PlayerCapture() {
        ClassBuilder(ram, kBubbleClass).parent(kBodyBase).id(player_ids::kCaptureBubbleClass).flags(ObjectClass::kFlagBody)
            .instance_size(0x400)
            .slot(ObjectClass::kSetVelocity, function_address::func_80081CA0)
            .slot(ObjectClass::kSetAngularVelocity, function_address::func_80081D60)
            .slot(CaptureObject::kReleaseSlot, release_slot, kRecorders + 0x20)
            .slot(ObjectClass::kMessage, kRecorders + 0x10).slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4);
        for (uint32_t i = 0; i < 4; i++) {
            pool[i] = body_of_class(kBubbleClass);
            ram.set_f32(pool[i] + PhysicsBody::kMass, 1.0f);
            // Pool A is an array of four object words.
            ram.set_word(player + P::kPoolA + 4 * i, pool[i]);
        }
        ClassBuilder(ram, kNoClass).parent(kBodyBase).id(40).flags(ObjectClass::kFlagBody).instance_size(0x400).slot(ObjectClass::kMessage, kRecorders + 0x10).slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4);
    }
    // A catchable object five units along x, with id 5 unless another is given.
    uint32_t catchable(int32_t id = 5) {
        const uint32_t o = body_of_class(kNoClass, id);
        place(o, {5.0f, 0.0f, 0.0f});
        return o;
    }
    uint32_t pool[4] = {};
};

TEST_F(PlayerCapture, ACaptureObjectOrId29IsNotCaptured) {
    // A bubble from the pool itself and an object with the uncatchable id are both refused. No
    // target is set, no bubble call is made, and the cursor stays at 0.
    for (const uint32_t o : {pool[2], catchable(player_ids::kUncatchableId)}) {
        calls.clear();
        run(func_8006096C, {player, o});
        EXPECT_EQ(ram.word(player + P::kTarget), 0u);
        EXPECT_TRUE(player_fakes::with("bubble").empty());
        EXPECT_EQ(s32(player, P::kPoolACursor), 0);
    }
}

TEST_F(PlayerCapture, ThePoolCursorWrapsFromThreeToZero) {
    for (int n = 0; n < 5; n++) {
        const uint32_t o = catchable();
        calls.clear();
        run(func_8006096C, {player, o});
        // Captures 0 to 3 take pool slots 0 to 3, and the fifth takes slot 0 again. The cursor
        // after capture n is (n+1)%4.
        const uint32_t used = pool[n % 4];
        EXPECT_EQ(ram.word(player + P::kTarget), used) << n;
        EXPECT_EQ(player_fakes::with("bubble"), std::vector<std::string>{"bubble " + player_fakes::hex(used) + " " + player_fakes::hex(o)});
        EXPECT_EQ(s32(player, P::kPoolACursor), (n + 1) % 4);
        // The fifth reuses the first, still in the world: it bursts and lets its content go.
        EXPECT_EQ(player_fakes::with("release").size(), n == 4 ? 1u : 0u) << n;
    }
}

// Seeking, pass 1: an object no segment can hit and with no part to hit is no target.
TEST_F(PlayerPosture, ASeekCandidateWithoutATreeOrPartIsSkipped) {
    ClassBuilder(ram, kNoClass).parent(kBodyBase).id(40).flags(ObjectClass::kFlagBody).instance_size(0x400).slot(ObjectClass::kMessage, kRecorders + 0x10).slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4);
    const uint32_t bare = body_of_class(kNoClass), solid = body_of_class(kNoClass);
    // Only solid has a geometry word; bare has none, so the seek must skip bare.
    place(bare, {2.0f, 0.0f, 0.5f});
    place(solid, {4.0f, 0.0f, 0.5f});
    ram.set_word(solid + PhysicsBody::kGeometryNodes, 0x80123000);
    for (uint32_t o : {bare, solid}) {
        ram.set_word(o + PhysicsBody::kSolverFlags, PhysicsBody::kFlagStateOne);
        attach(o);
    }
    run(func_8005A130, {player, std::bit_cast<uint32_t>(kDt)});
    EXPECT_EQ(ram.word(player + P::kTarget), solid);
    EXPECT_EQ(player_fakes::with("effect 8").size(), 2u);
}

// Seeking, pass 2: the candidate list holds 256; more candidates are not taken.
TEST_F(PlayerPosture, TheSeekCandidateListHolds256) {
    ClassBuilder(ram, kSpecialClass).parent(kBodyBase).id(42).flags(ObjectClass::kFlagBody | 0x80).instance_size(0x400)
        .slot(ObjectClass::kMessage, kRecorders + 0x10).slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4);
    // The world's update list, written directly past its usual capacity.
    const uint32_t list = kAnchors + 0x4000;
    // 300 objects stand at one point, each with geometry and the state-one solver flag.
    for (uint32_t i = 0; i < 300; i++) {
        const uint32_t o = body_of_class(kSpecialClass);
        place(o, {1.0f, 0.0f, 0.0f});
        ram.set_word(o + PhysicsBody::kSolverFlags, PhysicsBody::kFlagStateOne);
        ram.set_word(o + PhysicsBody::kGeometryNodes, 0x80123000);
        ram.set_word(list + 4 * i, o);
    }
    // The world's root body list is pointed at these 300 entries.
    ram.set_word(world + GameWorld::kRootBodies + ListRecord::kCount, 300);
    ram.set_word(world + GameWorld::kRootBodies + ListRecord::kArray, list);
    run(func_8005A130, {player, std::bit_cast<uint32_t>(kDt)});
    // The segment call reports 256 candidates, not 300.
    EXPECT_EQ(player_fakes::with("segment 0 "), std::vector<std::string>{"segment 0 256"});
}

// The idle chain: a row's weights pick the next row; weights summing to 0 keep the row.
TEST_F(PlayerPosture, IdleRowsWithoutWeightsKeepTheirRow) {
    const uint32_t row = IdleRow::kTable + IdleRow::kSize * 5;
    // Every weight of row 5 is zeroed.
    for (uint32_t k = 0; k < IdleRow::kSize; k += 4) ram.set_word(row + k, 0);
    ram.set_word(player + P::kIdleRow, 5);
    const uint32_t seed = ram.word(math_data::kRandomSeed);
    run(func_8005908C, {player});
    EXPECT_EQ(s32(player, P::kIdleRow), 5);
    // An unchanged seed shows the routine made no random draw for a weightless row.
    EXPECT_EQ(ram.word(math_data::kRandomSeed), seed) << "no draw";
    // Row 0 of the planted table: next rows 1 and 2 by weights 1 and 3.
    int counts[3] = {};
    // 200 runs, each starting from row 0.
    for (int n = 0; n < 200; n++) {
        ram.set_word(player + P::kIdleRow, 0);
        ram.set_word(player + P::kSequence, 1);
        run(func_8005908C, {player});
        counts[s32(player, P::kIdleRow)]++;
    }
    // Row 0 is never kept. With weights 1 and 3, row 2 should come up about three times as often
    // as row 1.
    EXPECT_EQ(counts[0], 0);
    EXPECT_GT(counts[2], counts[1]);
    EXPECT_GT(counts[1], 0);
}

TEST_F(PlayerPosture, TakingNoRideOffClearsOnlyTheWords) {
    // With nothing ridden, passing 0 makes no calls and only clears the bounce count.
    ram.set_word(player + P::kRidden, 0);
    ram.set_word(player + P::kBounces, 2);
    run(func_80059204, {player, 0});
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(s32(player, P::kBounces), 0);
    const uint32_t seat = part();
    // Taking a seat records it and makes one interaction call with 7 for it.
    run(func_80059204, {player, seat});
    EXPECT_EQ(ram.word(player + P::kRidden), seat);
    EXPECT_EQ(player_fakes::with("interaction"), std::vector<std::string>{"interaction " + player_fakes::hex(seat) + " 7"});
    const uint32_t other = part();
    calls.clear();
    // A second ride replaces the first, and no interaction call is made for the old seat.
    run(func_80059204, {player, other});
    EXPECT_EQ(ram.word(player + P::kRidden), other) << "a new ride replaces the old without letting it go";
    EXPECT_TRUE(player_fakes::with("interaction " + player_fakes::hex(seat)).empty());
}

TEST_F(PlayerPosture, TheCurveLookupTakesTheSegmentAroundTheKey) {
    const uint32_t table = kAnchors + 0xB00;
    // Three points, stored as float pairs 8 bytes apart: (0,1), (1,3) and (3,7).
    const float xs[3] = {0.0f, 1.0f, 3.0f}, ys[3] = {1.0f, 3.0f, 7.0f};
    for (uint32_t i = 0; i < 3; i++) {
        ram.set_f32(table + 8 * i, xs[i]);
        ram.set_f32(table + 8 * i + 4, ys[i]);
    }
    // Arguments: the point count, the table, the flags and the key bit-cast to a word.
    const auto at = [&](int32_t n, uint32_t flags, float key) {
        return Call(ram).args({static_cast<uint32_t>(n), table, flags, std::bit_cast<uint32_t>(key)}).run(func_8005C038).f0();
    };
    struct Case {
        int32_t n;
        uint32_t flags;
        float key, value;
    };
    // A key on a point gives its y. Key 2 blends (1,3) and (3,7) to 5. Outside the table, flags 0
    // extrapolate the end segment: 1-2 = -1 below and 7+2 = 9 above. Flag 1 clamps the low end to
    // 1 and flag 2 the high end to 7. A one-point table gives its y at any key.
    const Case cases[] = {
        {3, 0, 1.0f, 3.0f},  {3, 0, 2.0f, 5.0f},  {3, 0, -1.0f, -1.0f}, {3, 1, -1.0f, 1.0f}, {3, 0, 4.0f, 9.0f},
        {3, 2, 4.0f, 7.0f},  {3, 3, 3.0f, 7.0f},  {1, 0, -5.0f, 1.0f},  {1, 0, 5.0f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(at(c.n, c.flags, c.key), c.value) << c.n << " " << c.flags << " " << c.key;
    }
}

} // namespace
