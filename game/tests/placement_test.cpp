// Level-start placement on the real memory map: start markers and gates joined to a world, the
// player and mounts as bodies whose setters record what they are given. The marker search, the
// frame changes, the mount look-up, the sound mute (play_sound answers through a recorded music
// library), the camera heading request and the gate states are the game's own; the mount mode
// change (a sibling's), the ground probe's hit fraction, the nudged placement and the timeline
// starts are recorders.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/input.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_flow_data.h"
#include "world_services_fakes.h"

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace v = quorix_test::level_flow_values;

namespace {

// Keeps the low 32 bits of a register, the width of every address and word these recorders read.
uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
// One call to the placement setter: the object from the first argument and the three floats at the
// address in the second.
struct Placed {
    uint32_t object;
    float x, y, z;
};
// These recorders live at file scope, so SetUp clears each of them; entries are kept in call
// order, so a test can check that one placement made exactly one entry.
std::vector<Placed> placed;               // func_800819FC
std::vector<uint32_t> rotated;            // class slot +0x5C
std::vector<std::pair<uint32_t, int32_t>> mode_changes;  // func_80084AC4
std::vector<uint32_t> started;            // func_80024508
// Only what reached the music library; an empty list after a mount change shows the mute was in
// force while the mode sound played.
std::vector<uint32_t> sounds;             // what the music library was asked to play
std::vector<std::pair<float, float>> probes;  // func_8003CAAC: start z, end z
// Returned in f0 by the probe recorder; SetUp puts it back to 1.0, and the ground-probe cases set
// it per case.
float fraction = 1.0f;                    // its answer

} // namespace

// Records the object in r4 and copies the point at r5 before returning, so later writes to that
// point cannot change what was recorded.
QUORIX_TEST_FAKE void func_800819FC(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t p = r(ctx->r5);
    placed.push_back({r(ctx->r4), mivora::read_f32(rdram, p), mivora::read_f32(rdram, p + 4), mivora::read_f32(rdram, p + 8)});
}
// The mode change a sibling builds: it plays the mode sound (7) through the game's own play_sound.
QUORIX_TEST_FAKE void func_80084AC4(uint8_t* rdram, mivora_context* ctx) {
    // Records the holder record and the new mode, then plays sound 7 through the game's
    // play_sound, so the test can observe whether the caller muted sound around the change.
    mode_changes.emplace_back(r(ctx->r4), static_cast<int32_t>(r(ctx->r5)));
    Call(rdram).args({7, 0, 128, 128}).run(play_sound);
}
// Records the effect number from r4 and answers 1 in r2.
QUORIX_TEST_FAKE void MusStartEffect2(uint8_t*, mivora_context* ctx) {
    sounds.push_back(r(ctx->r4));
    ctx->r2 = 1;
}
QUORIX_TEST_FAKE void func_80024508(uint8_t*, mivora_context* ctx) { started.push_back(r(ctx->r4)); }
// Keeps only the z of the start (r4) and end (r5) points, because the tests check only the
// vertical offsets.
QUORIX_TEST_FAKE void func_8003CAAC(uint8_t* rdram, mivora_context* ctx) {
    probes.emplace_back(mivora::read_f32(rdram, r(ctx->r4) + 8), mivora::read_f32(rdram, r(ctx->r5) + 8));
    ctx->f0.fl = fraction;
}
// Answers 0 in r2 and does nothing else.
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }

namespace {

// Each class record gets its own 0x100 block; kSlots holds the slot function table, one entry
// every 8 bytes from +0 to +32.
constexpr uint32_t kBase = 0x80600000, kBodyBase = 0x80600100, kMarkerClass = 0x80600200, kGateClass = 0x80600300,
                   kActorClass = 0x80600400, kSlots = 0x80700000;
constexpr uint32_t kCamera = CameraRecord::kAddress;

// Lets a test see which objects were sent to the set-rotation slot, and in what order.
void rotation_slot(uint8_t*, mivora_context* ctx) { rotated.push_back(r(ctx->r4)); }
void quiet(uint8_t*, mivora_context*) {}

class Placement : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        placed.clear();
        rotated.clear();
        mode_changes.clear();
        started.clear();
        sounds.clear();
        probes.clear();
        fraction = 1.0f;
        quorix_test::plant_level_flow(ram);
        // Sound starts unmuted, so the mount test can check that the mute is back at 0 after
        // placement.
        ram.set_word(SoundLayer::kMute, 0);
        // Zeroes the first 0x100 bytes of the camera record, so the request flag and heading
        // source start from known values.
        for (uint32_t a = kCamera; a < kCamera + 0x100; a += 4) ram.set_word(a, 0);
        // Markers and gates derive only from the any-object class, while the actor class derives
        // from the body class and carries the body flag too.
        ClassBuilder(ram, kBase).id(ObjectClass::kAnyObjectId).instance_size(0x80);
        ClassBuilder(ram, kBodyBase).parent(kBase).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody).instance_size(0x1000);
        ClassBuilder(ram, kMarkerClass).parent(kBase).id(StartMarker::kClassId).instance_size(0x80)
            .slot(ObjectClass::kMessage, kSlots + 24);
        ClassBuilder(ram, kGateClass).parent(kBase).id(ExitGate::kClassId).instance_size(0x80)
            .slot(ObjectClass::kMessage, kSlots + 24);
        // The message, velocity and angular-velocity slots do nothing, and the pair-exclusion slot
        // always answers 0.
        ClassBuilder(ram, kActorClass).parent(kBodyBase).id(40).flags(ObjectClass::kFlagBody).instance_size(0x1000)
            .slot(ObjectClass::kSetRotation, rotation_slot, kSlots)
            .slot(ObjectClass::kSetVelocity, quiet, kSlots + 8)
            .slot(ObjectClass::kSetAngularVelocity, quiet, kSlots + 16)
            .slot(ObjectClass::kMessage, quiet, kSlots + 24)
            .slot(ObjectClass::kPairExclusion, [](uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }, kSlots + 32);
        // The player is actor 1; it is stored in the menu's player slot so that placement treats
        // it as the player.
        player = actor(1);
        ram.set_word(menu_words::kPlayerObject, player);
    }

    uint32_t actor(int32_t id) {
        const uint32_t a = new_object(kActorClass, 0, id);
        // Attaching joins the object to the world, which is where placement looks up markers,
        // gates and mounts by id.
        attach(a);
        return a;
    }
    // A marker at (x, y, z) facing +y (its first orientation row).
    uint32_t marker(int32_t id, bool is_default, float x, float y = 0.0f, float z = 10.0f) {
        const uint32_t m = new_object(kMarkerClass, 0, id);
        ram.set_f32(m + StartMarker::kPoint, x);
        ram.set_f32(m + StartMarker::kPoint + 4, y);
        ram.set_f32(m + StartMarker::kPoint + 8, z);
        // Row 0 is (0, 1, 0), so the marker faces +y; rows 1 and 2 are (-1, 0, 0) and (0, 0, 1).
        const float rows[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
        for (uint32_t i = 0; i < 9; i++) ram.set_f32(m + StartMarker::kOrientation + 4 * i, rows[i]);
        ram.set_byte(m + StartMarker::kDefault, is_default ? 1 : 0);
        // No mount by default; the mount tests overwrite this word.
        ram.set_word(m + StartMarker::kMountId, static_cast<uint32_t>(StartMarker::kNoMount));
        attach(m);
        return m;
    }
    void place(int32_t entrance, uint32_t object, int32_t mount) {
        // Arguments in order: world, entrance id, object to place, requested mount id.
        Call(ram).args({world, static_cast<uint32_t>(entrance), object, static_cast<uint32_t>(mount)}).run(func_8009E5EC);
    }
    // A mount: an actor with a mount record at +0x230 whose orientation vector is a quarter turn.
    uint32_t mount(int32_t id, uint32_t record) {
        const uint32_t m = actor(id);
        ram.set_word(m + PhysicsBody::kHolder, record);
        // The kind starts at 0; after placement the mount test expects 2 here, written before the
        // mode change to 3.
        ram.set_word(record + HolderRecord::kKind, 0);
        ram.set_f32(record + HolderRecord::kVector + 8, 0.5f);
        return m;
    }

    uint32_t player = 0;
};

TEST_F(Placement, TheEntranceChoosesTheMarker) {
    struct Case {
        const char* what;
        int32_t entrance;
        float expected_x;
    };
    // Markers 3 and 4 are both defaults and 7 is not; the distinct x of each one shows which
    // marker was chosen.
    marker(3, true, 1.0f);
    marker(4, true, 2.0f);
    marker(7, false, 3.0f);
    const Case cases[] = {
        {"the default: the earlier of two default markers", StartMarker::kDefaultEntrance, 1.0f},
        {"an id beats an earlier default marker", 7, 3.0f},
        {"an id that is a default marker too", 4, 2.0f},
    };
    for (const Case& c : cases) {
        placed.clear();
        place(c.entrance, player, StartMarker::kNoMount);
        ASSERT_EQ(placed.size(), 1u) << c.what;
        EXPECT_EQ(placed[0].x, c.expected_x) << c.what;
        // func_8009DF9C answers nonzero for each entrance that has a marker, and 0 for entrance 9
        // below.
        EXPECT_EQ(Call(ram).args({static_cast<uint32_t>(c.entrance)}).run(func_8009DF9C).v0u() != 0, true) << c.what;
    }
    placed.clear();
    // Entrance 9 matches no marker id and is not the default entrance, so nothing is placed.
    place(9, player, StartMarker::kNoMount);
    EXPECT_TRUE(placed.empty()) << "no marker: the player keeps its position";
    EXPECT_EQ(Call(ram).args({9}).run(func_8009DF9C).v0u(), 0u);
}

TEST_F(Placement, TheMarkersMountBeatsTheRequestsAndASeatedPlayersMountIsPlacedSilently) {
    const uint32_t record12 = 0x80500000, record30 = 0x80500100;
    const uint32_t twelve = mount(12, record12), thirty = mount(30, record30);
    const uint32_t m = marker(5, false, 4.0f);
    for (const bool from_marker : {true, false}) {
        SCOPED_TRACE(from_marker ? "marker mount 12, request 30" : "no marker mount, request 30");
        mode_changes.clear();
        placed.clear();
        sounds.clear();
        // The first pass gives the marker mount 12, which must win over the request for 30; the
        // second leaves the marker without a mount, so request 30 is used.
        ram.set_word(m + StartMarker::kMountId, from_marker ? 12 : static_cast<uint32_t>(StartMarker::kNoMount));
        // The camera turns only for the controlled actor.
        ram.set_word(thirty + PhysicsBody::kSolverFlags, from_marker ? 0 : PhysicsBody::kFlagPlayer);
        ram.set_word(kCamera + CameraRecord::kRequestFlag, 0);
        place(5, player, 30);
        const uint32_t host = from_marker ? twelve : thirty, record = from_marker ? record12 : record30;
        EXPECT_EQ(ram.word(player + FlowPlayer::kMount), record);
        // Exactly one mode change, to mode 3, on the chosen mount's record.
        EXPECT_EQ(mode_changes, (std::vector<std::pair<uint32_t, int32_t>>{{record, 3}}));
        EXPECT_EQ(ram.word(record + HolderRecord::kKind), 2u) << "mode 2 written before the change to 3";
        EXPECT_TRUE(sounds.empty()) << "the mode change's sound is muted";
        EXPECT_EQ(ram.word(SoundLayer::kMute), 0u) << "and sound is on again after it";
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed[0].object, host) << "the mount is what is placed";
        EXPECT_EQ(placed[0].z, 10.0f) << "no ground snap for a mount";
        EXPECT_TRUE(probes.empty());
        EXPECT_EQ(rotated.front(), player) << "the player is turned to the mount's orientation";
        // The camera request flag goes to 1 only when the mount placed is the controlled actor.
        EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequestFlag), from_marker ? 0u : 1u);
        if (!from_marker) {
            EXPECT_FLOAT_EQ(ram.f32(kCamera + CameraRecord::kSource), v::kPi / 2) << "heading of the marker's +y";
        }
        // Cleared at the end of the pass, because SetUp clears rotated only once before both
        // passes.
        rotated.clear();
    }
}

TEST_F(Placement, AMountWithoutAMountRecordLeavesThePlayerAloneAndAMissingOneToo) {
    // This actor has no holder record, so the request for 30 finds an object but no mount record,
    // and the player is placed.
    actor(30);   // no record at +0x230
    marker(5, false, 4.0f);
    place(5, player, 30);
    EXPECT_TRUE(mode_changes.empty());
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].object, player);
    placed.clear();
    place(5, player, 99);   // no such object
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].object, player);
}

TEST_F(Placement, TheGroundProbeLowersThePointByTwiceTheFractionUnlessTheMarkerKeepsItsPoint) {
    struct Case {
        float fraction;
        bool exact;
        float expected_z;
    };
    const Case cases[] = {
        {0.25f, false, 10.0f - 0.5f},
        {0.9f, false, 10.0f - 1.8f},
        {static_cast<float>(v::kSnapBelow), false, 10.0f},   // a fraction at the bound does not snap
        {0.25f, true, 10.0f},                                  // +0x55: the exact point, no probe
    };
    const uint32_t m = marker(5, false, 4.0f);
    for (const Case& c : cases) {
        placed.clear();
        probes.clear();
        fraction = c.fraction;
        ram.set_byte(m + StartMarker::kNoGroundSnap, c.exact ? 1 : 0);
        place(5, player, StartMarker::kNoMount);
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_FLOAT_EQ(placed[0].z, c.expected_z) << c.fraction << " " << c.exact;
        EXPECT_EQ(probes.size(), c.exact ? 0u : 1u);
        if (!c.exact) {
            // The probe starts kProbeLift below the point and ends kProbeDepth further down.
            EXPECT_EQ(probes[0].first, 10.0f - v::kProbeLift);
            EXPECT_EQ(probes[0].second, 10.0f - v::kProbeLift - v::kProbeDepth);
        }
    }
    // An object other than the player: no probe, no mount.
    const uint32_t crate = actor(50);
    placed.clear();
    probes.clear();
    ram.set_byte(m + StartMarker::kNoGroundSnap, 0);
    place(5, crate, 30);
    EXPECT_TRUE(probes.empty());
    EXPECT_TRUE(mode_changes.empty());
    EXPECT_EQ(placed.at(0).object, crate);
}

TEST_F(Placement, GatesAreResetTheMarkersTimelinesStartAndTheCarriedHealthMovesIntoThePlayer) {
    const uint32_t m = marker(5, false, 4.0f);
    ram.set_word(m + StartMarker::kDefinitionCount, 2);
    ram.set_word(m + StartMarker::kDefinitions, 0x80500000);
    // The marker's definition list holds two words; the timeline recorder must receive both, in
    // list order.
    ram.set_words(0x80500000, {0x80510000, 0x80520000});
    struct Gate {
        int32_t state;
        float stamp;
        int32_t expected_state;
        float expected_stamp;
    };
    const float now = 42.0f;
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, now);
    // Ready and Fired gates go to Waiting stamped with the game time of 42; Closed and Waiting
    // gates keep both their state and their stamp of 3.
    const Gate gates[] = {{ExitGate::kClosed, 3.0f, ExitGate::kClosed, 3.0f},
                          {ExitGate::kReady, 3.0f, ExitGate::kWaiting, now},
                          {ExitGate::kWaiting, 3.0f, ExitGate::kWaiting, 3.0f},
                          {ExitGate::kFired, 3.0f, ExitGate::kWaiting, now}};
    std::vector<uint32_t> objects;
    for (const Gate& g : gates) {
        const uint32_t gate = new_object(kGateClass, 0, 60);
        ram.set_word(gate + ExitGate::kState, static_cast<uint32_t>(g.state));
        ram.set_f32(gate + ExitGate::kStateTime, g.stamp);
        attach(gate);
        objects.push_back(gate);
    }
    // A carried change of -2 should move into the player's pending health and then be cleared to
    // 0.
    ram.set_word(placement_data::kCarriedHealth, static_cast<uint32_t>(-2));
    place(5, player, StartMarker::kNoMount);
    for (size_t i = 0; i < objects.size(); i++) {
        EXPECT_EQ(static_cast<int32_t>(ram.word(objects[i] + ExitGate::kState)), gates[i].expected_state) << i;
        EXPECT_EQ(ram.f32(objects[i] + ExitGate::kStateTime), gates[i].expected_stamp) << i;
    }
    EXPECT_EQ(started, (std::vector<uint32_t>{0x80510000, 0x80520000}));
    EXPECT_EQ(static_cast<int32_t>(ram.word(player + FlowPlayer::kPendingHealth)), -2);
    EXPECT_EQ(ram.word(placement_data::kCarriedHealth), 0u);
    // Without a player the carried change waits.
    ram.set_word(placement_data::kCarriedHealth, static_cast<uint32_t>(-3));
    const uint32_t crate = actor(50);
    // With no player object set, placing the crate leaves the carried -3 for a later placement.
    ram.set_word(menu_words::kPlayerObject, 0);
    place(5, crate, StartMarker::kNoMount);
    EXPECT_EQ(static_cast<int32_t>(ram.word(placement_data::kCarriedHealth)), -3);
}

TEST_F(Placement, APlacementPointExpressesAWorldPointInItsFrame) {
    // The marker's point is (4, 1, 2) and the world point is (4, 3, 2), so their difference is (0,
    // 2, 0); against the marker's rows that gives (2, 0, 0).
    const uint32_t m = marker(5, false, 4.0f, 1.0f, 2.0f);
    const uint32_t p = 0x80500000, out = 0x80500010;
    ram.set_f32(p, 4.0f);
    ram.set_f32(p + 4, 3.0f);
    ram.set_f32(p + 8, 2.0f);
    Call(ram).args({m, p, out}).run(func_8009DEF8);
    // Rows (0,1,0), (-1,0,0), (0,0,1): component i is row i . (0, 2, 0).
    EXPECT_FLOAT_EQ(ram.f32(out), 2.0f);
    EXPECT_FLOAT_EQ(ram.f32(out + 4), 0.0f);
    EXPECT_FLOAT_EQ(ram.f32(out + 8), 0.0f);
}

} // namespace
