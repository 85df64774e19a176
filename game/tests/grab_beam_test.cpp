// The grab beam's record and modes on a world fixture: creation (buffers, segment-1 bytes,
// detached attachment points, registry, owner link), the registry's messages and lookup, every
// mode change with what it tells the bodies and the owner, the carried mass kept and given back
// on every way out of carrying, the throw, the link callback and grouping, and the hold step's
// measured changes. The world, physics, transforms, math, memory and the sound start are the
// game's own; the attachment point's world position (an object behaviour) and the throw's effect
// are recorders.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/functions.h"
#include "quorix_game/grab_beam.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/grab_beam.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using Vec = quorix_test::beam::Vec;
namespace G = GrabBeam;
namespace B = PhysicsBody;
namespace tb = quorix_test::beam;

// One call to a body's message slot as record_message saw it: the target object, the message
// number, and two data words whose meaning depends on the message.
struct Message {
    uint32_t object, message, first, second;
};
// One call to a velocity or spin slot: the target object and the vector read from memory at the
// time of the call.
struct VectorCall {
    uint32_t object;
    Vec v;
};
// Slot functions get only the RAM and the register context, so the recorders write into these
// file-scope vectors. SetUp clears every one of them, so each test starts with no records.
std::vector<Message> messages;
// Each start appends three words, so a single sound leaves a size of 3. The mode test relies on
// that to show that a repeated mode 2 plays nothing more.
std::vector<uint32_t> sounds;  // id, volume, pan per start
std::vector<VectorCall> velocities, spins;
std::vector<std::array<uint32_t, 4>> effect_calls;  // effect, vector, radius bits, word
// Three arguments of func_80072AD8 per call; after a throw the test expects the effect, 2 and the
// thrown body.
std::vector<std::array<uint32_t, 3>> ties;
// Two arguments of func_80070A64 per call; the throw test expects the world and 11.
std::vector<std::array<uint32_t, 2>> effect_requests;
// func_80070A64 returns kEffect after writing kEffectClass into its first word. kEffectClass has
// record_effect_slot in slot 0, so the throw's call on the returned effect lands in effect_calls
// with kEffect as its first argument.
constexpr uint32_t kEffect = 0x80760000, kEffectClass = 0x80760100, kEffectSlotAt = 0x80760200;

// Reads three floats 4 bytes apart, at at, at+4 and at+8. This is how every position, inertia and
// change vector in these tests is compared.
Vec load(const uint8_t* rdram, uint32_t at) {
    return {mivora::read_f32(rdram, at), mivora::read_f32(rdram, at + 4), mivora::read_f32(rdram, at + 8)};
}
// The exact inverse of load, so a vector stored and then loaded compares equal bit for bit.
void store(uint8_t* rdram, uint32_t at, const Vec& v) {
    for (uint32_t k = 0; k < 3; k++) mivora::write_f32(rdram, at + 4 * k, v[k]);
}

// Arguments arrive in r4 (object), r5 (message) and r6 (data). For messages 2, 3 and 14, r6 is an
// address and its first two words are copied, e.g. message 2 to the crate records owner then
// crate. For other messages, the raw data goes into first and second is 0.
void record_message(uint8_t* rdram, mivora_context* ctx) {
    const auto object = static_cast<uint32_t>(ctx->r4), message = static_cast<uint32_t>(ctx->r5), data = static_cast<uint32_t>(ctx->r6);
    const bool record = message == 2 || message == 3 || message == 14;
    messages.push_back({object, message, record ? mivora::read_u32(rdram, data) : data, record ? mivora::read_u32(rdram, data + 4) : 0});
}
// r5 points to the vector. It is read immediately, so later writes to that memory do not change
// the record.
void record_velocity(uint8_t* rdram, mivora_context* ctx) {
    velocities.push_back({static_cast<uint32_t>(ctx->r4), load(rdram, static_cast<uint32_t>(ctx->r5))});
}
void record_spin(uint8_t* rdram, mivora_context* ctx) {
    spins.push_back({static_cast<uint32_t>(ctx->r4), load(rdram, static_cast<uint32_t>(ctx->r5))});
}
// Keeps the four argument registers as raw words. The radius therefore stays a float bit pattern
// and is compared against f32_bits(0.5f).
void record_effect_slot(uint8_t*, mivora_context* ctx) {
    effect_calls.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6),
                            static_cast<uint32_t>(ctx->r7)});
}
// Accepts and ignores calls to the slots no test inspects: the body's unfreeze slot and the part's
// message slot.
void quiet(uint8_t*, mivora_context*) {}

} // namespace

// Services of other subsystems the world's creation reaches.
QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}

// The attachment point's world position: its point carried out of its parent's frame.
QUORIX_TEST_FAKE void func_8006B430(uint8_t* rdram, mivora_context* ctx) {
    // On the caller's own stack, as a callee runs.
    const auto point = static_cast<uint32_t>(ctx->r4), out = static_cast<uint32_t>(ctx->r5);
    // Rearranges the arguments for func_8001FDB4: r4 becomes the parent read from the point's
    // kParent word, r5 is 0, r6 is the address of the point's own vector, and r7 is the output.
    // Each value is sign-extended from 32 bits into the 64-bit register.
    ctx->r4 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(mivora::read_u32(rdram, point + quorix::game::BeamAttachment::kParent))));
    ctx->r5 = 0;
    ctx->r6 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(point + quorix::game::BeamAttachment::kPoint)));
    ctx->r7 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(out)));
    // The transform runs on the same context, so the world position lands at out with no further
    // change by this recorder.
    func_8001FDB4(rdram, ctx);
}
// Records the request and returns kEffect in r2, sign-extended like the other register writes.
QUORIX_TEST_FAKE void func_80070A64(uint8_t* rdram, mivora_context* ctx) {
    effect_requests.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5)});
    mivora::write_u32(rdram, kEffect, kEffectClass);
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(kEffect)));
}
QUORIX_TEST_FAKE void func_80072AD8(uint8_t*, mivora_context* ctx) {
    ties.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6)});
}
// The music library's effect start under play_sound.
QUORIX_TEST_FAKE void MusStartEffect2(uint8_t*, mivora_context* ctx) {
    sounds.insert(sounds.end(), {static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6)});
    ctx->r2 = 1;
}

namespace {

// Fixed RAM addresses for the test's classes and slot functions. Each slot function gets its own
// address 0x10 apart from kFunctions.
constexpr uint32_t kBaseClass = 0x80740000, kBodyBase = 0x80740100, kBodyClass = 0x80740200, kPartClass = 0x80740300,
                   kFunctions = 0x80741000;
// kBeam2 lies 0x400 past kBeam, and one test places a third beam at kBeam2+0x200. kPoints is
// passed as the attachment-point buffer, and kMarker is expected back in kMarkerModel.
constexpr uint32_t kBeam = 0x80750000, kBeam2 = 0x80750400, kPoints = 0x80750800, kMarker = 0x80750900;
// The owner's mass sets the carry cap (4 x 0.75 = 3). It is also the divisor in the owner's share
// of the held body's pull.
constexpr float kOwnerMass = 4.0f;

// Combines gtest with WorldFixture. From the fixture the tests use ram, world, new_object and
// attach.
class GrabBeamTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // The order matters: recorders are cleared and constants tuned before the classes are built,
    // and all the bodies are created last on top of those classes.
    void SetUp() override {
        messages.clear();
        sounds.clear();
        velocities.clear();
        spins.clear();
        effect_calls.clear();
        ties.clear();
        effect_requests.clear();
        tb::plant(ram);
        // Drives act from an error of 1e-4; the damper's factor is capped far away.
        for (uint32_t at : {body_data::kLinearSpringDamper, body_data::kAngularSpringDamper}) {
            ram.set_f32(at, 1e-4f);
            ram.set_f32(at + 4, 1e-4f);
            ram.set_f32(at + 8, 1e3f);
        }
        ram.set_f32(body_data::kLinearPushRest, 1e-3f);
        ram.set_f32(body_data::kAngularPushRest, 1e-3f);
        // kBodyClass derives from kBodyBase, which derives from kBaseClass, so bodies carry both
        // the any-object and the any-body ids. kPartClass derives from the base only and has no
        // body flag.
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        // Message, velocity and spin go to the recorders. Pair exclusion goes to the game's own
        // func_800508A4, so the grouping test runs real code.
        ClassBuilder(ram, kBodyClass)
            .parent(kBodyBase)
            .id(20)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x240)
            .slot(ObjectClass::kMessage, record_message, kFunctions)
            .slot(ObjectClass::kSetVelocity, record_velocity, kFunctions + 0x10)
            .slot(ObjectClass::kSetAngularVelocity, record_spin, kFunctions + 0x20)
            .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
            .slot(ObjectClass::kUnfreeze, quiet, kFunctions + 0x30);
        ClassBuilder(ram, kPartClass).parent(kBaseClass).id(30).instance_size(0x130).slot(ObjectClass::kMessage, quiet, kFunctions + 0x40);
        // Only slot 0 is filled, since the throw calls nothing else on the effect.
        ClassBuilder(ram, kEffectClass).slot(0, record_effect_slot, kEffectSlotAt);

        // Arguments are position, mass and inertia. The crate's mass of 2 carries as 1, under the
        // cap of 3. The rock's 10 would carry as 5, so it is capped at 3.
        owner = tb::new_body(*this, kBodyClass, {0, 0, 1}, kOwnerMass, {1, 1, 1});
        attach(owner);
        // part is a child of the owner (id 18) with a point at (0.5, 0, 0.5). create() uses it as
        // the default attachment point.
        part = new_object(kPartClass, owner, 18);
        attach(part);
        tb::write_attachment(ram, part, owner, {0.5f, 0, 0.5f});
        crate = tb::new_body(*this, kBodyClass, {2, 0, 1}, 2.0f, {0.4f, 0.6f, 0.8f});
        tb::make_sphere(ram, crate, 0.5f);
        attach(crate);
        rock = tb::new_body(*this, kBodyClass, {-2, 0, 1}, 10.0f, {2, 2, 2});
        tb::make_sphere(ram, rock, 0.5f);
        attach(rock);
        // Game time 12.5. The carry test switches it to 20 just before taking a body, so the
        // stamped mode and rebuild times can be told apart from creation.
        ram.set_f32(beam_data::kGameTime, 12.5f);
    }

    // An empty list means {part}. The values 25 and 3 are the ones the creation test reads back
    // from kOwnerParameter1 and kOwnerParameter2.
    void create(uint32_t beam = kBeam, std::vector<uint32_t> points = {}) {
        if (points.empty()) points = {part};
        tb::create(ram, beam, owner, kMarker, 25.0f, 3.0f, points, kPoints);
    }
    // Runs func_80048DA4(beam, mode, body). Mode 0 with body 0 is used throughout to release and
    // reset.
    void set_mode(int32_t mode, uint32_t body, uint32_t beam = kBeam) {
        Call(ram).args({beam, static_cast<uint32_t>(mode), body}).run(func_80048DA4);
    }
    // Runs func_8004C2A8(beam, message, data); data is a record address or, for message 5, the
    // object itself.
    void message(uint32_t message, uint32_t data, uint32_t beam = kBeam) { Call(ram).args({beam, message, data}).run(func_8004C2A8); }
    // Returns v0 of func_80047DB8(body): the beam holding that body in modes 2 to 5, and 0
    // otherwise.
    uint32_t lookup(uint32_t body) { return Call(ram).args({body}).run(func_80047DB8).v0u(); }
    int32_t mode(uint32_t beam = kBeam) const { return static_cast<int32_t>(ram.word(beam + G::kMode)); }
    uint32_t held(uint32_t beam = kBeam) const { return ram.word(beam + G::kHeld); }
    // Walks the list from beam_data::kRegistry through kNext and counts the links equal to beam. A
    // duplicate entry would therefore show as 2 or more.
    int registry_entries(uint32_t beam) const {
        int n = 0;
        for (uint32_t b = ram.word(beam_data::kRegistry); b != 0; b = ram.word(b + G::kNext)) n += b == beam;
        return n;
    }
    // Follows the body's attachment links through BeamLink::kNext until 0 and reports whether link
    // is among them.
    bool in_ring(uint32_t body, uint32_t link) const {
        for (uint32_t l = ram.word(body + B::kAttachments); l != 0; l = ram.word(l + BeamLink::kNext)) {
            if (l == link) return true;
        }
        return false;
    }
    std::vector<Message> messages_to(uint32_t object) const {
        std::vector<Message> out;
        for (const Message& m : messages) {
            if (m.object == object) out.push_back(m);
        }
        return out;
    }
    // Runs func_8004BBD0(kBeam, dt), with dt passed as its float bits in an integer argument and
    // defaulting to one thirtieth of a second.
    void hold_step(float dt = 1.0f / 30.0f) { Call(ram).args({kBeam, f32_bits(dt)}).run(func_8004BBD0); }

    uint32_t owner = 0, part = 0, crate = 0, rock = 0;
};

TEST_F(GrabBeamTest, CreationTakesItsBuffersAndSegmentBytesAndJoinsRegistryAndOwnerRing) {
    const uint32_t offset = ram.word(beam_data::kSegmentOffset);
    const int32_t children = static_cast<int32_t>(ram.word(owner + GameObject::kChildCount));
    create();
    // Each creation takes 2584 segment-1 bytes: a 24-byte light record, then the 2560-byte vertex
    // buffer that starts at offset 24.
    EXPECT_EQ(ram.word(beam_data::kSegmentOffset), offset + 2584);
    EXPECT_EQ(ram.word(kBeam + G::kHullLight), beam_data::kSegment1 + offset);
    EXPECT_EQ(ram.word(kBeam + G::kHullVertexBuffer), beam_data::kSegment1 + offset + 24);
    // Before anything is held, the owner fills the owner field, both owner-link words and the held
    // link.
    for (uint32_t at : {G::kOwner, G::kOwnerLink, G::kOwnerLink + 4, G::kHeldLink}) EXPECT_EQ(ram.word(kBeam + at), owner) << at;
    EXPECT_EQ(ram.f32(kBeam + G::kOwnerParameter1), 25.0f);
    EXPECT_EQ(ram.f32(kBeam + G::kOwnerParameter2), 3.0f);
    EXPECT_EQ(ram.word(kBeam + G::kMarkerModel), kMarker);
    EXPECT_EQ(ram.word(kBeam + G::kAttachments), part);
    EXPECT_EQ(ram.word(kBeam + G::kAttachmentCount), 1u);
    // Four blocks from the main pool, in the game's order, none overlapping.
    const uint32_t arc = ram.word(kBeam + G::kArcPoints), list = ram.word(kBeam + G::kHullDisplayList),
                   directions = ram.word(kBeam + G::kHullDirections), vertices = ram.word(kBeam + G::kHullVertices);
    // Block sizes are 240, 2912 and 1920 bytes. EXPECT_LE allows any padding between blocks but no
    // overlap.
    EXPECT_LE(arc + 240, list);
    EXPECT_LE(list + 2912, directions);
    EXPECT_LE(directions + 1920, vertices);
    EXPECT_EQ(ram.word(kBeam + G::kHullColour), 0xFFFF8060u);
    EXPECT_EQ(ram.word(kBeam + G::kConeNearColour), 0xFFFF8080u);
    EXPECT_EQ(ram.word(kBeam + G::kConeFarColour), 0xFFFF8000u);
    EXPECT_EQ(ram.word(kBeam + G::kStripColour), 0xFFFF8050u);
    EXPECT_EQ(ram.byte(kBeam + G::kHullAlpha), 0x60);
    EXPECT_EQ(ram.f32(kBeam + G::kStripWidth), tb::kStripWidth);
    EXPECT_EQ(ram.f32(kBeam + G::kConeLength), tb::kConeLength);
    EXPECT_EQ(ram.f32(kBeam + G::kConeFarRadius), tb::kConeFarRadius);
    EXPECT_EQ(registry_entries(kBeam), 1);
    EXPECT_TRUE(in_ring(owner, kBeam + G::kOwnerLink));
    // The attachment point left the world's hierarchy.
    EXPECT_EQ(static_cast<int32_t>(ram.word(owner + GameObject::kChildCount)), children - 1);

    // A second beam: its light record starts right after the first beam's vertex block.
    create(kBeam2);
    // Two creations give 2 x 2584. The second light record sits 2560 bytes past the first vertex
    // buffer, i.e. directly after it.
    EXPECT_EQ(ram.word(beam_data::kSegmentOffset), offset + 2 * 2584);
    EXPECT_EQ(ram.word(kBeam2 + G::kHullLight), ram.word(kBeam + G::kHullVertexBuffer) + 2560);
    // New beams are pushed at the head, so the first beam follows the second.
    EXPECT_EQ(ram.word(beam_data::kRegistry), kBeam2) << "newest first";
    EXPECT_EQ(ram.word(kBeam2 + G::kNext), kBeam);
}

TEST_F(GrabBeamTest, CreationWithoutAttachmentPointsOrWithAMissingOneDetachesNothing) {
    const int32_t children = static_cast<int32_t>(ram.word(owner + GameObject::kChildCount));
    const uint32_t pool = ram.word(HeapState::kMainCurrent);
    tb::create(ram, kBeam, owner, kMarker, 25.0f, 3.0f, {}, kPoints);
    EXPECT_EQ(ram.word(kBeam + G::kAttachmentCount), 0u);
    const uint32_t taken = ram.word(HeapState::kMainCurrent) - pool;
    // 240 + 2912 + 1920 + 2560 = 7632 bytes at least. GE tolerates alignment padding in the pool.
    EXPECT_GE(taken, 240u + 2912 + 1920 + 2560);
    // The owner's lookup found no part: the point is 0 and nothing is detached through it.
    tb::create(ram, kBeam2, owner, kMarker, 25.0f, 3.0f, {0}, kPoints);
    EXPECT_EQ(ram.word(kBeam2 + G::kAttachmentCount), 1u);
    EXPECT_EQ(ram.word(kBeam2 + G::kAttachments), 0u);
    EXPECT_EQ(static_cast<int32_t>(ram.word(owner + GameObject::kChildCount)), children);
}

TEST_F(GrabBeamTest, RegistryKeepsOneEntryPerBeamAndLooksUpActiveHoldsOnly) {
    create();
    // Repeated join messages from the owner must not add a second entry, and a join from another
    // body is skipped.
    message(beam_message::kJoined, owner);
    message(beam_message::kJoined, owner);
    message(beam_message::kJoined, crate);  // not the owner: ignored
    EXPECT_EQ(registry_entries(kBeam), 1);

    // Indexed by mode: modes 0 and 1 hold nothing that lookup reports, while modes 2 to 5 report
    // kBeam. The rock, never taken, always gives 0.
    const uint32_t expected[] = {0, 0, kBeam, kBeam, kBeam, kBeam};
    for (int32_t m = 0; m <= 5; m++) {
        set_mode(m, crate);
        EXPECT_EQ(lookup(crate), expected[m]) << "mode " << m;
        EXPECT_EQ(lookup(rock), 0u) << "mode " << m;
    }

    // The owner leaving: mode 0, the body released, the beam out of the registry.
    set_mode(3, crate);
    message(beam_message::kLeaving, owner);
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(held(), 0u);
    EXPECT_EQ(registry_entries(kBeam), 0);
    message(beam_message::kLeaving, owner);  // absent: tolerated
    EXPECT_EQ(registry_entries(kBeam), 0);
}

TEST_F(GrabBeamTest, MessagesDropTheBodyWhenItLeavesMovesOrIsTakenByAnother) {
    create();
    const uint32_t record = 0x80750A00;
    struct Case {
        const char* name;
        int32_t mode;
        uint32_t message;
        uint32_t first;  // the object in the record, or the data itself for 4 and 5
        int32_t mode_after;
        bool holds_after;
    };
    // Each case pairs a start mode and message with the mode and hold expected after. Message 2
    // keeps the hold only when the record names the owner. Message 5 in mode 1 drops the body but
    // stays in mode 1. Message 6 drops only when the moved object is the held one. Message 77
    // changes nothing.
    const Case cases[] = {
        {"another takes hold", 3, 2, 0x1234, 0, false},
        {"the owner takes hold", 3, 2, 0, 3, true},
        {"nothing", 3, 3, 0, 3, true},
        {"held body leaves in 3", 3, 5, 1, 0, false},
        {"held body leaves in 1", 1, 5, 1, 1, false},
        {"held body moved", 4, 6, 1, 0, false},
        {"another body moved", 4, 6, 0x1234, 4, true},
        {"unknown message", 4, 77, 1, 4, true},
    };
    for (const Case& c : cases) {
        // The reset gives every case the same start: the crate freshly taken in the case's mode.
        set_mode(0, 0);
        set_mode(c.mode, crate);
        // first is decoded as 0 for the owner, 1 for the crate, and any other value taken
        // literally as an object.
        const uint32_t who = c.first == 0 ? owner : c.first == 1 ? crate : c.first;
        ram.set_word(record, who);
        message(c.message, c.message == 5 ? who : record);
        EXPECT_EQ(mode(), c.mode_after) << c.name;
        EXPECT_EQ(held() == crate, c.holds_after) << c.name;
    }
}

TEST_F(GrabBeamTest, StateChangeMessageKeepsAModeOnlyWhileTheBodyStateFitsIt) {
    create();
    const uint32_t record = 0x80750A00;
    struct Case {
        int32_t mode, state, after;
    };
    // As the table shows, mode 2 survives only body state 2, and modes 3, 4 and 5 survive only
    // state 1. Any other pairing falls to mode 0.
    const Case cases[] = {{2, 2, 2}, {2, 1, 0}, {3, 2, 0}, {3, 1, 3}, {4, 1, 4}, {4, 4, 0}, {5, 1, 5}, {5, 2, 0}};
    for (const Case& c : cases) {
        set_mode(0, 0);
        set_mode(c.mode, crate);
        ram.set_word(crate + B::kState, static_cast<uint32_t>(c.state));
        // The record's first word names the body whose state changed; the second is 0.
        ram.set_words(record, {crate, 0});
        message(beam_message::kStateChanged, record);
        EXPECT_EQ(mode(), c.after) << "mode " << c.mode << " state " << c.state;
        // Another body's state change never matters.
        set_mode(0, 0);
        set_mode(c.mode, crate);
        ram.set_words(record, {rock, 0});
        message(beam_message::kStateChanged, record);
        EXPECT_EQ(mode(), c.mode);
    }
}

TEST_F(GrabBeamTest, TakingABodyToCarryTellsItRebuildsTheHullLightensAndLinksIt) {
    create();
    // Starting in mode 1 with no body makes the step to 3 an entry into carrying, with its
    // message, hull rebuild and lightening.
    set_mode(1, 0);
    messages.clear();
    ram.set_f32(beam_data::kGameTime, 20.0f);
    // The flag is set first so that clearing it on the owner can be seen at the end of the test.
    ram.set_word(owner + B::kSolverFlags, ram.word(owner + B::kSolverFlags) | B::kFlagContactsCurrent);
    set_mode(3, crate);

    const std::vector<Message> to_crate = messages_to(crate);
    ASSERT_EQ(to_crate.size(), 1u);
    EXPECT_EQ(to_crate[0].message, 2u);
    EXPECT_EQ(to_crate[0].first, owner);
    EXPECT_EQ(to_crate[0].second, crate);
    EXPECT_NE(ram.word(crate + GameObject::kFlags) & beam_fields::kFlagHeld, 0u);
    EXPECT_EQ(ram.f32(kBeam + G::kModeTime), 20.0f);
    EXPECT_EQ(ram.f32(kBeam + G::kRebuildTime), 20.0f);
    EXPECT_GT(static_cast<int32_t>(ram.word(kBeam + G::kHullVertexCount)), 0) << "hull rebuilt";
    // Mass 2 x 0.5 = 1, under the cap 4 x 0.75 = 3; the inertia scaled by 1 / 2.
    EXPECT_EQ(ram.f32(crate + B::kMass), 2.0f * tb::kCarryMassFactor);
    // Inertia is scaled by the same 1/2 ratio as the mass: (0.4, 0.6, 0.8) becomes (0.2, 0.3,
    // 0.4).
    EXPECT_EQ(load(ram, crate + B::kInertia), (Vec{0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(ram.f32(kBeam + G::kSavedMass), 2.0f);
    EXPECT_EQ(load(ram, kBeam + G::kSavedInertia), (Vec{0.4f, 0.6f, 0.8f}));
    EXPECT_EQ(held(), crate);
    EXPECT_EQ(ram.word(kBeam + G::kHeldLink + BeamLink::kBody), crate);
    EXPECT_TRUE(in_ring(crate, kBeam + G::kHeldLink));
    EXPECT_EQ(ram.word(owner + B::kSolverFlags) & B::kFlagContactsCurrent, 0u);
    const std::vector<Message> to_owner = messages_to(owner);
    ASSERT_EQ(to_owner.size(), 1u);
    // The owner gets message 14 with the beam and the mode just left: 1 here, and 3 in the next
    // test after 3 to 4.
    EXPECT_EQ(to_owner[0].message, 14u);
    EXPECT_EQ(to_owner[0].first, kBeam);
    EXPECT_EQ(to_owner[0].second, 1u);
    EXPECT_TRUE(sounds.empty());

    // A heavy body is capped at the owner's mass x 0.75.
    set_mode(0, 0);
    // 10 x 0.5 = 5 exceeds the cap of 3. The mass becomes 3 and the inertia (2, 2, 2) scales by
    // 3/10 to 0.6.
    set_mode(3, rock);
    EXPECT_EQ(ram.f32(rock + B::kMass), kOwnerMass * tb::kCarryMassCap);
    EXPECT_EQ(load(ram, rock + B::kInertia), (Vec{0.6f, 0.6f, 0.6f}));
}

TEST_F(GrabBeamTest, CarriedMassComesBackOnEveryWayOutOfCarrying) {
    create();
    struct Step {
        int32_t mode;
        uint32_t body;
    };
    // Masses and the crate's inertia are reset before each sequence, so a value left over from an
    // earlier sequence cannot pass for a restored one.
    auto run = [&](std::initializer_list<Step> steps) {
        for (uint32_t b : {crate, rock}) {
            ram.set_f32(b + B::kMass, b == crate ? 2.0f : 10.0f);
        }
        store(ram, crate + B::kInertia, {0.4f, 0.6f, 0.8f});
        for (const Step& s : steps) set_mode(s.mode, s.body);
    };
    // Through a passive mode, through mode 2 and back through 3, through 5.
    run({{3, crate}, {4, crate}, {0, 0}});
    EXPECT_EQ(ram.f32(crate + B::kMass), 2.0f);
    EXPECT_EQ(load(ram, crate + B::kInertia), (Vec{0.4f, 0.6f, 0.8f}));
    // Leaving carrying for swing gives the mass back at once, not only on release.
    run({{3, crate}, {2, crate}});
    EXPECT_EQ(ram.f32(crate + B::kMass), 2.0f) << "3 to 2 stops carrying";
    set_mode(0, 0);
    EXPECT_EQ(ram.f32(crate + B::kMass), 2.0f);
    run({{2, crate}, {3, crate}});
    EXPECT_EQ(ram.f32(crate + B::kMass), 1.0f) << "2 to 3 starts carrying";
    set_mode(0, 0);
    EXPECT_EQ(ram.f32(crate + B::kMass), 2.0f);
    // Throwing in mode 5 keeps the lightened mass, and it returns only at mode 0.
    run({{3, crate}, {4, crate}, {5, crate}, {0, 0}});
    EXPECT_EQ(ram.f32(crate + B::kMass), 2.0f);
    // A swap of bodies within the carrying modes: the first gets its own mass back, the second
    // is lightened and saved; its own mass returns at the end.
    run({{3, crate}, {3, rock}});
    EXPECT_EQ(ram.f32(crate + B::kMass), 2.0f);
    EXPECT_EQ(ram.f32(rock + B::kMass), kOwnerMass * tb::kCarryMassCap);
    EXPECT_EQ(ram.f32(kBeam + G::kSavedMass), 10.0f);
    // Taking the crate in mode 4 while the rock is carried restores the rock's saved 10 and
    // lightens the crate to 1.
    set_mode(4, crate);
    EXPECT_EQ(ram.f32(rock + B::kMass), 10.0f);
    EXPECT_EQ(ram.f32(crate + B::kMass), 1.0f);
    set_mode(0, 0);
    EXPECT_EQ(ram.f32(crate + B::kMass), 2.0f);
    EXPECT_EQ(ram.f32(rock + B::kMass), 10.0f);
    // A body without mass: its inertia is left (no ratio to scale by), its mass stays 0.
    ram.set_f32(crate + B::kMass, 0.0f);
    set_mode(3, crate);
    EXPECT_EQ(ram.f32(crate + B::kMass), 0.0f);
    EXPECT_EQ(load(ram, crate + B::kInertia), (Vec{0.4f, 0.6f, 0.8f}));
}

TEST_F(GrabBeamTest, ModeChangesWithinTheActiveModesOnlyEnterTheModeAndTellTheOwner) {
    create();
    set_mode(3, crate);
    messages.clear();
    const float mass = ram.f32(crate + B::kMass);
    // Zeroing the count first means any rebuild during the 3 to 4 change would show as a nonzero
    // count.
    ram.set_word(kBeam + G::kHullVertexCount, 0);
    set_mode(4, crate);
    EXPECT_TRUE(messages_to(crate).empty());
    EXPECT_EQ(ram.f32(crate + B::kMass), mass);
    EXPECT_EQ(ram.word(kBeam + G::kHullVertexCount), 0u) << "no rebuild";
    ASSERT_EQ(messages_to(owner).size(), 1u);
    EXPECT_EQ(messages_to(owner)[0].second, 3u);

    // Mode 2 plays sound 9 once; the same mode again plays nothing and tells nobody.
    set_mode(0, 0);
    messages.clear();
    set_mode(2, crate);
    // Sound 9 at volume 128 and pan 128, in the recorder's id, volume, pan order.
    EXPECT_EQ(sounds, (std::vector<uint32_t>{9, 128, 128}));
    set_mode(2, crate);
    EXPECT_EQ(sounds.size(), 3u);
    // An unchanged mode with another body only re-links.
    messages.clear();
    set_mode(2, rock);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(held(), rock);
    EXPECT_FALSE(in_ring(crate, kBeam + G::kHeldLink));
    EXPECT_TRUE(in_ring(rock, kBeam + G::kHeldLink));

    // Leaving: message 3 to the held body, its bit cleared, unlinked, nothing held.
    messages.clear();
    set_mode(0, 0);
    ASSERT_EQ(messages_to(rock).size(), 1u);
    EXPECT_EQ(messages_to(rock)[0].message, 3u);
    EXPECT_EQ(ram.word(rock + GameObject::kFlags) & beam_fields::kFlagHeld, 0u);
    EXPECT_FALSE(in_ring(rock, kBeam + G::kHeldLink));
    EXPECT_EQ(held(), 0u);
}

TEST_F(GrabBeamTest, ThrowLaunchesAndSpinsTheBodyAndMarksOnlyAFastThrow) {
    create();
    struct Case {
        Vec launch;
        bool fast;
    };
    // Launches of length 5 and 10 in the plane with z 0 stay unmarked, while the same 10 with z 1
    // gets the fast-throw bit.
    const Case cases[] = {{{3.0f, 4.0f, 0.0f}, false}, {{6.0f, 8.0f, 0.0f}, false}, {{6.0f, 8.0f, 1.0f}, true}};
    for (const Case& c : cases) {
        set_mode(0, 0);
        // Flags are cleared each round so that a fast bit from the previous case cannot satisfy
        // the next.
        ram.set_word(crate + GameObject::kFlags, 0);
        set_mode(4, crate);
        velocities.clear();
        spins.clear();
        ties.clear();
        effect_calls.clear();
        effect_requests.clear();
        // The launch velocity is planted after entering 4 and before 5, so the throw reads exactly
        // this vector.
        store(ram, kBeam + G::kLaunchVelocity, c.launch);
        set_mode(5, crate);
        ASSERT_EQ(velocities.size(), 1u);
        EXPECT_EQ(velocities[0].object, crate);
        EXPECT_EQ(velocities[0].v, c.launch);
        ASSERT_EQ(spins.size(), 1u);
        // The spin is (-vy, vx, 0) times the throw factor; e.g. a launch of (3, 4, 0) gives (-4k,
        // 3k, 0).
        EXPECT_EQ(spins[0].v, (Vec{-c.launch[1] * tb::kThrowSpin, c.launch[0] * tb::kThrowSpin, 0.0f}));
        ASSERT_EQ(effect_requests.size(), 1u);
        EXPECT_EQ(effect_requests[0], (std::array<uint32_t, 2>{world, 11}));
        ASSERT_EQ(effect_calls.size(), 1u);
        // One call on the effect with the zero vector, a radius of 0.5 as bits, and 0.
        EXPECT_EQ(effect_calls[0], (std::array<uint32_t, 4>{kEffect, beam_data::kZeroVector, f32_bits(0.5f), 0}));
        ASSERT_EQ(ties.size(), 1u);
        EXPECT_EQ(ties[0], (std::array<uint32_t, 3>{kEffect, 2, crate}));
        EXPECT_EQ((ram.word(crate + GameObject::kFlags) & beam_fields::kFlagFastThrow) != 0, c.fast) << c.launch[2];
        EXPECT_EQ(ram.f32(crate + B::kMass), 1.0f) << "still carried in mode 5";
    }
}

TEST_F(GrabBeamTest, WithoutAttachmentPointZeroTheOwnerStandsInForItsParent) {
    // The owner turned a quarter about z; the taken body's orientation is kept relative to the
    // frame the beam hangs on.
    const float turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    // The nine floats are written in order from kWorldRotation. Only the owner turns; the crate
    // keeps its identity rotation.
    for (uint32_t i = 0; i < 9; i++) ram.set_f32(owner + GameObject::kWorldRotation + 4 * i, turn[i]);
    // This point's parent is 0, so it hangs on the world rather than on the owner.
    const uint32_t world_part = new_object(kPartClass, 0, 19);
    attach(world_part);
    tb::write_attachment(ram, world_part, 0, {0, 0, 0});  // hangs on the world
    struct Case {
        uint32_t beam;
        std::vector<uint32_t> points;
        std::array<float, 9> expected;
    };
    // Without a point (none, or the owner's lookup found none) the owner's frame: the crate's
    // identity seen from the owner is the owner's transpose. With a point on the world, the
    // world's frame.
    const Case cases[] = {{kBeam, {}, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
                          {kBeam2, {0}, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
                          {kBeam2 + 0x200, {world_part}, {1, 0, 0, 0, 1, 0, 0, 0, 1}}};
    // Each case uses its own beam address so that earlier creations cannot affect it, and it
    // releases afterwards.
    for (const Case& c : cases) {
        tb::create(ram, c.beam, owner, kMarker, 25.0f, 3.0f, c.points, kPoints);
        set_mode(3, crate, c.beam);
        // FLOAT_EQ allows the rounding of the matrix product that computes the relative
        // orientation.
        for (uint32_t i = 0; i < 9; i++) EXPECT_FLOAT_EQ(ram.f32(c.beam + G::kRelativeOrientation + 4 * i), c.expected[i]) << c.beam << " " << i;
        set_mode(0, 0, c.beam);
    }
}

TEST_F(GrabBeamTest, LinkCallbackAppliesStoredChangesToTheLinkedBodyOnly) {
    create();
    set_mode(3, crate);
    // The four stored changes are all distinct, so the accelerations show which pair each link
    // applied.
    store(ram, kBeam + G::kOwnerLinearChange, {1, 2, 3});
    store(ram, kBeam + G::kOwnerAngularChange, {0, 0, 0.5f});
    store(ram, kBeam + G::kHeldLinearChange, {4, 5, 6});
    store(ram, kBeam + G::kHeldAngularChange, {0.25f, 0, 0});
    // Accelerations start at zero, so after one call the added values show up unchanged.
    for (uint32_t b : {owner, crate}) {
        store(ram, b + B::kLinearAcceleration, {0, 0, 0});
        store(ram, b + B::kAngularAcceleration, {0, 0, 0});
    }
    // Runs func_8004BB64(beam, link). The owner link moves only the owner's accelerations, and the
    // crate's stay zero.
    Call(ram).args({kBeam, kBeam + G::kOwnerLink}).run(func_8004BB64);
    EXPECT_EQ(load(ram, owner + B::kLinearAcceleration), (Vec{1, 2, 3}));
    EXPECT_EQ(load(ram, owner + B::kAngularAcceleration), (Vec{0, 0, 0.5f}));
    EXPECT_EQ(load(ram, crate + B::kLinearAcceleration), (Vec{0, 0, 0}));
    Call(ram).args({kBeam, kBeam + G::kHeldLink}).run(func_8004BB64);
    EXPECT_EQ(load(ram, crate + B::kLinearAcceleration), (Vec{4, 5, 6}));
    EXPECT_EQ(load(ram, crate + B::kAngularAcceleration), (Vec{0.25f, 0, 0}));
    // Another beam's link changes nothing here.
    create(kBeam2);
    // The link belongs to kBeam2, not kBeam, so neither body changes.
    Call(ram).args({kBeam, kBeam2 + G::kOwnerLink}).run(func_8004BB64);
    EXPECT_EQ(load(ram, owner + B::kLinearAcceleration), (Vec{1, 2, 3}));
    EXPECT_EQ(load(ram, crate + B::kLinearAcceleration), (Vec{4, 5, 6}));
}

TEST_F(GrabBeamTest, GroupingJoinsOwnerAndHeldBodyOnlyWhenSomethingIsHeld) {
    create();
    // Returns v0 of func_8009A7C0(body); equal values mean the same group.
    auto group = [&](uint32_t body) { return Call(ram).args({body}).run(func_8009A7C0).v0u(); };
    // With nothing held, func_8004C44C leaves owner and crate in separate groups.
    Call(ram).args({kBeam}).run(func_8004C44C);
    EXPECT_NE(group(owner), group(crate));
    set_mode(3, crate);
    Call(ram).args({kBeam}).run(func_8004C44C);
    EXPECT_EQ(group(owner), group(crate));
    EXPECT_NE(group(owner), group(rock));
}

// ---- The hold step ----

TEST_F(GrabBeamTest, SwingWithTheOwnerAtTheBodyPullsAlongTheUpAxis) {
    create();
    set_mode(2, crate);
    // The owner is placed on the crate in both position fields, so the only error left is the
    // tether point above it.
    store(ram, owner + GameObject::kWorldPosition, load(ram, crate + GameObject::kWorldPosition));
    store(ram, owner + GameObject::kLocalPosition, load(ram, crate + GameObject::kWorldPosition));
    // A marked acceleration that the step must restore after using the solver velocity.
    store(ram, owner + B::kLinearAcceleration, {7, 8, 9});
    const uint32_t resting = ram.word(owner + B::kSolverFlags) & B::kFlagBodyResting;
    hold_step();
    // The tether point one unit up; the spring's middle gain 10 on an error of length 1.
    EXPECT_EQ(load(ram, kBeam + G::kOwnerLinearChange), (Vec{0, 0, tb::kSwingPosition[1]}));
    EXPECT_EQ(load(ram, kBeam + G::kHeldLinearChange), (Vec{0, 0, 0}));
    EXPECT_EQ(load(ram, kBeam + G::kOwnerAngularChange), (Vec{0, 0, 0}));
    EXPECT_EQ(load(ram, owner + B::kLinearAcceleration), (Vec{7, 8, 9})) << "solver velocity put back";
    EXPECT_EQ(ram.word(owner + B::kSolverFlags) & B::kFlagBodyResting, resting);
}

TEST_F(GrabBeamTest, CarryMeasuresTheLiftAndTheOwnerFeelsThePreviousPull) {
    create();
    set_mode(3, crate);
    store(ram, kBeam + G::kDefaultOffset, {1.5f, 0, 0});
    const uint32_t target = 0x80750B00;
    // func_8004B8BC(beam, 0, target) writes the carry target. The crate is then put exactly there
    // in both position fields, so no position error remains.
    Call(ram).args({kBeam, 0, target}).run(func_8004B8BC);
    for (uint32_t at : {GameObject::kWorldPosition, GameObject::kLocalPosition}) store(ram, crate + at, load(ram, target));
    hold_step();
    // At rest at the target and still: only the lift against gravity; no pull stored before.
    const Vec lift{0.0f, 0.0f, -quorix_test::game_data::kGravity};
    EXPECT_EQ(load(ram, kBeam + G::kHeldLinearChange), lift);
    EXPECT_EQ(load(ram, kBeam + G::kHeldAngularChange), (Vec{0, 0, 0}));
    EXPECT_EQ(load(ram, kBeam + G::kOwnerLinearChange), (Vec{0, 0, 0}));
    hold_step();
    // With a carried mass of 1 and an owner mass of 4, the factor is -0.25. The owner's change is
    // the held lift scaled by it, one step late.
    const float factor = -ram.f32(crate + B::kMass) / kOwnerMass;
    EXPECT_EQ(load(ram, kBeam + G::kOwnerLinearChange), (Vec{0.0f, 0.0f, lift[2] * factor}));
    // An owner bound to move along x only feels none of it.
    ram.set_word(owner + B::kLinearAxis + B::kConstraintMode, B::kModeAlong);
    store(ram, owner + B::kLinearAxis, {1, 0, 0});
    hold_step();
    EXPECT_EQ(load(ram, kBeam + G::kOwnerLinearChange), (Vec{0, 0, 0}));
    // An owner without mass feels nothing either (no ratio to divide by).
    ram.set_word(owner + B::kLinearAxis + B::kConstraintMode, B::kModeFree);
    ram.set_f32(owner + B::kMass, 0.0f);
    hold_step();
    // The change is loaded once and compared, so the check is on the stored vector after the
    // massless step.
    const Vec owner_change = load(ram, kBeam + G::kOwnerLinearChange);
    EXPECT_EQ(owner_change, (Vec{0, 0, 0}));
}

TEST_F(GrabBeamTest, CarryWithoutAttachmentPointZeroTurnsTheBodyInTheOwnersFrame) {
    // The owner turned a quarter; the crate taken as it is keeps its orientation relative to the
    // owner, so the drive has nothing to turn. Had the world's frame stood in, it would turn it.
    const float turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (uint32_t i = 0; i < 9; i++) ram.set_f32(owner + GameObject::kWorldRotation + 4 * i, turn[i]);
    // An empty list means no attachment point 0, so the owner's frame stands in.
    tb::create(ram, kBeam, owner, kMarker, 25.0f, 3.0f, {}, kPoints);
    set_mode(3, crate);
    hold_step();
    EXPECT_EQ(load(ram, kBeam + G::kHeldAngularChange), (Vec{0, 0, 0}));
}

TEST_F(GrabBeamTest, ChangesAreStoredOnlyWhenTheyMoveByTheThreshold) {
    create();
    set_mode(3, crate);
    // Same setup as the carry test: the crate sits at its target, so only the lift is measured.
    store(ram, kBeam + G::kDefaultOffset, {1.5f, 0, 0});
    const uint32_t target = 0x80750B00;
    Call(ram).args({kBeam, 0, target}).run(func_8004B8BC);
    for (uint32_t at : {GameObject::kWorldPosition, GameObject::kLocalPosition}) store(ram, crate + at, load(ram, target));
    hold_step();
    // Mode 5 after 4: the first step stores zeros for both bodies and unsettles them, once.
    set_mode(4, crate);
    // A nonzero owner change is planted so that the mode 5 step's zeroing is visible.
    store(ram, kBeam + G::kOwnerLinearChange, {0, 0, 1});
    set_mode(5, crate);
    // Sets the contacts-current bit on both bodies. Its clearing after a step shows that the step
    // unsettled them.
    auto settle = [&] {
        for (uint32_t b : {owner, crate}) ram.set_word(b + B::kSolverFlags, ram.word(b + B::kSolverFlags) | B::kFlagContactsCurrent);
    };
    settle();
    hold_step();
    for (uint32_t at : {G::kHeldLinearChange, G::kHeldAngularChange, G::kOwnerLinearChange, G::kOwnerAngularChange}) {
        EXPECT_EQ(load(ram, kBeam + at), (Vec{0, 0, 0})) << at;
    }
    EXPECT_EQ(ram.word(owner + B::kSolverFlags) & B::kFlagContactsCurrent, 0u);
    EXPECT_EQ(ram.word(crate + B::kSolverFlags) & B::kFlagContactsCurrent, 0u);
    // The second mode 5 step computes the same zeros, stores nothing and so leaves both bodies
    // settled.
    settle();
    hold_step();
    EXPECT_NE(ram.word(owner + B::kSolverFlags) & B::kFlagContactsCurrent, 0u) << "nothing changed: left settled";
    EXPECT_NE(ram.word(crate + B::kSolverFlags) & B::kFlagContactsCurrent, 0u);
    // Below the threshold in every component: the stored value stays.
    store(ram, kBeam + G::kHeldLinearChange, {0, 0, 0.5f * tb::kHeldThreshold});
    hold_step();
    EXPECT_EQ(load(ram, kBeam + G::kHeldLinearChange), (Vec{0, 0, 0.5f * tb::kHeldThreshold}));
    EXPECT_NE(ram.word(crate + B::kSolverFlags) & B::kFlagContactsCurrent, 0u);
}

TEST_F(GrabBeamTest, UpdateRunsTheArcThenTheHold) {
    create();
    set_mode(3, crate);
    // A planted arc count and hit body, so that mode 3's clearing of the arc can be seen.
    ram.set_word(kBeam + G::kArcPointCount, 7);
    ram.set_word(kBeam + G::kArcHitBody, rock);
    // Runs func_8004C268(beam, dt), the arc and then the hold, in one call.
    Call(ram).args({kBeam, f32_bits(1.0f / 30.0f)}).run(func_8004C268);
    EXPECT_EQ(ram.word(kBeam + G::kArcPointCount), 0u) << "mode 3 clears the arc";
    EXPECT_EQ(ram.word(kBeam + G::kArcHitBody), 0u);
    // The held change ends nonzero only if the hold step ran after the arc.
    EXPECT_NE(load(ram, kBeam + G::kHeldLinearChange), (Vec{0, 0, 0})) << "the hold step ran";
}

} // namespace
