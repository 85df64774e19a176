// Particle bursts, container bodies, debris pieces and the capture bubble on a world of real
// bodies, with the game's sound layer over the recorded music library; the effect system and the
// segmented skin are recorders.
#include <cstdio>

#include "lower_object_fakes.h"
#include "lower_world.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/props.h"
#include "quorix_game/save.h"
#include "quorix_game/vector_math.h"

namespace {

using namespace lower_test;
using quorix::game::kit::kUnitZ;
namespace C = quorix::game::Container;
namespace B = quorix::game::Bubble;
namespace Dp = quorix::game::Debris;
namespace Effect = quorix::game::neighbour::EffectRecord;

// Address of the burst record written by the first two tests; the burst routine reads all its
// parameters from this record in console RAM.
constexpr uint32_t kBurst = 0x80731000;

// One message delivered to record_message: the receiving object, the message number and the first
// two words of its argument block.
struct Received {
    uint32_t object, message, first, second;
};
// Shared by every test in this file; Containers::SetUp clears it, so count_of only sees messages
// sent during the current test.
std::vector<Received> received;
std::vector<uint32_t> holders;   // the holder slot's second argument, in order
// The object is in r4, the message in r5 and the argument pointer in r6. The two words are read
// only when the pointer is at or above 0x80000000; a zero or small pointer stores zeros and is
// never dereferenced. In the kinds test a release message arrives with the block {container,
// piece}.
void record_message(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t argument = static_cast<uint32_t>(ctx->r6);
    received.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5),
                        argument >= 0x80000000u ? mivora::read_u32(rdram, argument) : 0,
                        argument >= 0x80000000u ? mivora::read_u32(rdram, argument + 4) : 0});
}
// Records the second argument and then runs func_800508FC, so the piece is still re-parented as
// usual. With 0 the piece becomes a root object of the world.
void record_holder(uint8_t* rdram, mivora_context* ctx) {
    holders.push_back(static_cast<uint32_t>(ctx->r5));
    func_800508FC(rdram, ctx);
}
// The comparison is a bool that adds 0 or 1, so the result counts messages matching both the
// object and the message number.
int count_of(uint32_t object, uint32_t message) {
    int n = 0;
    for (const auto& r : received) n += r.object == object && r.message == message;
    return n;
}

// ---- Bursts ----

class Bursts : public LowerWorld {
protected:
    // Fixes the tables the burst code reads. Jitter draws span [0, 1] and the half turn is pi. The
    // impact burst is scaled by 0.5 and accelerates at (0, 0, -2). The count polynomial has
    // coefficients 0, 1, 0 and its result is clamped to [0, 100]. kScratch holds the burst centre
    // (1, 2, 3).
    void SetUp() override {
        LowerWorld::SetUp();
        ram.set_f32(burst_data::kJitterLow, 0.0f);
        ram.set_f32(burst_data::kJitterHigh, 1.0f);
        ram.set_f32(burst_data::kHalfTurn, quorix_test::game_data::kPi);
        ram.set_f32(burst_data::kPositionScale, 1.0f);
        ram.set_f32(burst_data::kImpactScale, 0.5f);
        set_vec(burst_data::kImpactAcceleration, {0, 0, -2});
        ram.set_f32(burst_data::kCountPolynomial, 0.0f);       // n = sqrt(strength)
        ram.set_f32(burst_data::kCountPolynomial + 4, 1.0f);
        ram.set_f32(burst_data::kCountPolynomial + 8, 0.0f);
        ram.set_f32(burst_data::kCountLow, 0.0f);
        ram.set_f32(burst_data::kCountHigh, 100.0f);
        set_vec(kScratch, {1, 2, 3});
    }
    // Runs the game's ranged random draw with the bounds in f12 and f14 and reads the result from
    // f0. Each call advances the seed word in RAM, so a replay matches the burst only if its calls
    // start from the same seed and run in the same order.
    float draw(float low, float high) {
        Call c(ram);
        c.f12(low).f14(high).run(func_80098ED4);
        return c.f0();
    }
};

// The burst draws three random values per particle; this test replays them to predict each
// particle's velocity exactly.
TEST_F(Bursts, TwelveParticlesOnTwoRingsGoRoundTwiceWithTheirDrawsInOrder) {
    quorix_test::lower::BurstRecordFields fields;
    fields.effect = 9;
    fields.elevations = {0.0f, 0.3f, 1.0f};
    fields.speed_low = 2.0f;
    fields.speed_high = 4.0f;
    fields.vertical = 0.5f;
    fields.jitter = 0.25f;
    fields.acceleration[2] = -9.0f;
    fields.word80 = 0.75f;
    fields.word08 = 0x1234;
    quorix_test::lower::write_burst_record(ram, kBurst, fields);
    // Saved before the burst so the replay below can rewind the generator to the same state.
    const uint32_t seed = ram.word(math_data::kRandomSeed);
    // The arguments are the world, the centre at kScratch, the axis +z, 12 particles and the
    // record. The trail field keeps its default, so each particle makes one effect and no trail.
    Call(ram).args({world, kScratch, kUnitZ, 12, kBurst}).run(func_8002B7D4);
    ASSERT_EQ(lower_fakes::effects.size(), 12u);
    // Replay the draws in the order the burst makes them: jitter, elevation, speed per particle.
    ram.set_word(math_data::kRandomSeed, seed);
    const float pi = quorix_test::game_data::kPi;
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        // Integer division splits 12 particles over two rings. Particles 0–5 give ring 0, with
        // elevations drawn from [0, 0.3]. Particles 6–11 give ring 1, with elevations from [0.3,
        // 1].
        const int ring = i * 2 / 12;
        EXPECT_EQ(ring, i < 6 ? 0 : 1);
        // The draw order of jitter, elevation and speed must match the routine's, or every later
        // value differs.
        const float r1 = draw(0.0f, 1.0f);
        const float elevation = draw(fields.elevations[ring], fields.elevations[ring + 1]);
        const float speed = draw(2.0f, 4.0f);
        // The heading is computed step by step in the routine's own order so that float rounding
        // agrees. The 0.25 is fields.jitter. For example, i = 3 with r1 = 0 gives 3·pi·4/12 = pi.
        float heading = (static_cast<float>(i) + r1 * 0.25f) * pi;
        heading = heading + heading;
        heading = heading * 2.0f;
        heading = heading / 12.0f;
        // Converts heading, elevation and speed into a local velocity vector, written at kScratch
        // + 0x100.
        Call(ram).args({kScratch + 0x100, std::bit_cast<uint32_t>(heading), std::bit_cast<uint32_t>(elevation),
                        std::bit_cast<uint32_t>(speed)}).run(func_8009A8C4);
        const Vec local = vec(kScratch + 0x100);
        // The frame around z: local x along world y, local y along world -x.
        const uint32_t p = lower_fakes::effects[static_cast<size_t>(i)].address;
        const Vec v = vec(p + Effect::kVelocity);
        EXPECT_FLOAT_EQ(v[0], -local[1]);
        EXPECT_FLOAT_EQ(v[1], local[0]);
        // Only the vertical component is scaled by fields.vertical (0.5).
        EXPECT_FLOAT_EQ(v[2], local[2] * 0.5f);
        EXPECT_EQ(vec(p + Effect::kPosition), (Vec{1, 2, 3})) << "a lead of 0 keeps the centre";
        EXPECT_EQ(vec(p + Effect::kAcceleration), (Vec{0, 0, -9}));
        EXPECT_EQ(ram.f32(p + Effect::kWord80), 0.75f);
        EXPECT_EQ(ram.word(p + Effect::kWord08), 0x1234u);
    }
    // The headings of the two rings cover two turns: particle 6 starts the second ring at
    // 2 pi plus its jitter.
    EXPECT_TRUE(std::none_of(lower_fakes::log.begin(), lower_fakes::log.end(),
                             [](const std::string& s) { return s.rfind("attach effect", 0) == 0; }))
        << "trail -1 attaches nothing";
}

// With a trail type, each particle is followed by a trail effect of that type. A count of 2
// therefore gives four effects, in the order particle, trail, particle, trail.
TEST_F(Bursts, ATrailTypeAttachesATrailToEachParticle) {
    quorix_test::lower::BurstRecordFields fields;
    fields.trail = 4;
    quorix_test::lower::write_burst_record(ram, kBurst, fields);
    Call(ram).args({world, kScratch, kUnitZ, 2, kBurst}).run(func_8002B7D4);
    ASSERT_EQ(lower_fakes::effects.size(), 4u);
    EXPECT_EQ(lower_fakes::effects[1].type, 4u);
    // The trail's position pointer is the particle's own position field, so the trail moves with
    // its particle.
    EXPECT_EQ(lower_fakes::effects[1].position, lower_fakes::effects[0].address + Effect::kPosition);
    EXPECT_EQ(lower_fakes::log, (std::vector<std::string>{
                                    "attach effect " + lower_fakes::hex(lower_fakes::effects[1].address) + " mode 1 to " +
                                        lower_fakes::hex(lower_fakes::effects[0].address),
                                    "attach effect " + lower_fakes::hex(lower_fakes::effects[3].address) + " mode 1 to " +
                                        lower_fakes::hex(lower_fakes::effects[2].address)}));
}

// The impact burst always makes one impact effect and then, depending on the count, extra
// particles.
TEST_F(Bursts, TheImpactBurstSizesItselfByTheStrength) {
    // Default fields are used for the impact record; only the count and the scaling vary across
    // the cases.
    quorix_test::lower::write_burst_record(ram, burst_data::kImpactRecord, {});
    struct Case {
        float strength;
        int32_t count;
        size_t effects;
    };
    const Case cases[] = {
        {4.0f, -1, 1},    // n = 2: only the impact effect
        {9.0f, -1, 4},    // n = 3
        {6.25f, -1, 1},   // n = 2.5 truncated to 2
        {4.0f, 0, 1},     // a count of 0: no burst
        {4.0f, 2, 3},     // a given count is used as it is
    };
    for (const Case& c : cases) {
        lower_fakes::effects.clear();
        // The arguments are the world, the centre, the strength as float bits and the count. A
        // count of -1 derives the count from the strength through the polynomial.
        Call(ram).args({world, kScratch, std::bit_cast<uint32_t>(c.strength), static_cast<uint32_t>(c.count)}).run(func_8002BA34);
        ASSERT_EQ(lower_fakes::effects.size(), c.effects) << c.strength << " " << c.count;
        EXPECT_EQ(lower_fakes::effects[0].type, static_cast<uint32_t>(burst_data::kImpactEffect));
        // The impact effect's a2 is the strength times kImpactScale, so 9 gives 4.5.
        EXPECT_EQ(lower_fakes::effects[0].a2, std::bit_cast<uint32_t>(c.strength * 0.5f));
        EXPECT_EQ(vec(lower_fakes::effects[0].address + Effect::kAcceleration), (Vec{0, 0, -2}));
    }
}

// ---- Containers ----

class Containers : public LowerWorld {
protected:
    // A speed range of [1, 1] with zero spread and unit scales makes every throw deterministic.
    // The impact record and the count polynomial are set for the burst on activation. The three
    // classes give the container its tick, message and activation handlers, while the two piece
    // classes route messages and holder calls to the recorders.
    void SetUp() override {
        LowerWorld::SetUp();
        received.clear();
        holders.clear();
        ram.set_f32(container_data::kSpeedLow, 1.0f);
        ram.set_f32(container_data::kSpeedHigh, 1.0f);
        ram.set_f32(container_data::kSpread, 0.0f);
        ram.set_f32(container_data::kLaunchScale, 1.0f);
        ram.set_f32(container_data::kStrengthScale, 1.0f);
        quorix_test::lower::write_burst_record(ram, burst_data::kImpactRecord, {});
        ram.set_f32(burst_data::kCountHigh, 100.0f);
        ram.set_f32(burst_data::kCountPolynomial + 4, 1.0f);
        container_class = body_class(0, 70).slot(ObjectClass::kTick, func_8002B78C, function_address::func_8002B78C)
                              .slot(ObjectClass::kMessage, func_8002BFE4, function_address::func_8002BFE4)
                              .slot(C::kActivationSlot, func_8002BB84, function_address::func_8002BB84);
        // Pieces: a body (compound) class and a plain object class; the holder slot re-parents (0:
        // the piece becomes a root object of the world) and records.
        compound_class = body_class(1, 71).slot(ObjectClass::kMessage, record_message, function(record_message))
                             .slot(prop_slots::kHolder, record_holder, function(record_holder));
        // A plain object class with no physics body. It has id 72, an instance size of 0x240, and
        // a lookup slot so the container can find it by id.
        plain_class = ClassBuilder(ram, class_at(2)).parent(kAnyObject).id(72).instance_size(0x240)
                          .slot(ObjectClass::kMessage, record_message, function(record_message))
                          .slot(ObjectClass::kLookup, func_800508A4, function_address::func_800508A4)
                          .slot(prop_slots::kHolder, record_holder, function(record_holder));
    }
    // Builds a container through the constructor func_8002B5A0 with the container class.
    uint32_t container() { return make(container_class, func_8002B5A0); }
    // Runs an entry builder on the container with an id. As the tests use them, func_8002C064 adds
    // kind 0, func_8002C0A0 kind 1 and func_8002C0E0 kind 2.
    void add(uint32_t c, mivora_func_t* builder, int32_t id) { Call(ram).args({c, static_cast<uint32_t>(id)}).run(builder); }
    // Address of entry i: the table starts at kEntries and each entry is kEntrySize bytes.
    uint32_t entry(uint32_t c, int i) { return c + C::kEntries + C::kEntrySize * static_cast<uint32_t>(i); }
    // A plain (non-body) piece under the container.
    uint32_t plain(uint32_t parent, int32_t id) { return make(plain_class, func_80050868, parent, id); }
    uint32_t effects_of_type(int32_t type) {
        uint32_t n = 0;
        for (const auto& e : lower_fakes::effects) n += e.type == static_cast<uint32_t>(type);
        return n;
    }
    // One tick of 1/30 s through the container's tick handler.
    void update(uint32_t c) { Call(ram).args({c, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002B78C); }

    uint32_t container_class = 0, compound_class = 0, plain_class = 0;
};

// The set-up binds entries to children by id and appends an entry for each unnamed body child.
TEST_F(Containers, SetUpHoldsUnnamedChildrenAndTakesThemOutOfTheWorld) {
    const uint32_t c = container();
    add(c, func_8002C064, 5);   // kind 0: stays
    add(c, func_8002C0E0, 6);   // kind 2: hidden
    const uint32_t stays = plain(c, 5), hidden = plain(c, 6), held = body(compound_class, c, 7);
    Call(ram).args({c}).run(func_8002B604);
    // Two entries come from add and the third is the appended held entry for the unnamed body.
    EXPECT_EQ(ram.word(c + C::kEntryCount), 3u);
    EXPECT_EQ(ram.word(entry(c, 0) + C::kEntryObject), stays);
    EXPECT_EQ(ram.word(entry(c, 1) + C::kEntryObject), hidden);
    EXPECT_EQ(ram.word(entry(c, 2) + C::kEntryKind), static_cast<uint32_t>(C::kKindHeld));
    EXPECT_EQ(ram.word(entry(c, 2) + C::kEntryObject), held);
    EXPECT_TRUE(listed(stays));
    // A kind-2 piece is taken off the listed objects but stays bound.
    EXPECT_FALSE(listed(hidden));
    EXPECT_FALSE(in_world(held));
}

TEST_F(Containers, ASpentContainerGoesOffAtItsFirstUpdateWithoutABurstAndReleasesItsPieces) {
    // Bit 5 is already recorded as activated, so this container counts as spent.
    ram.set_word(prop_progress::kActivatedWord, 1u << 5);
    const uint32_t c = container();
    ram.set_word(c + C::kProgressBit, 5);
    add(c, func_8002C0E0, 6);
    // With a progress bit the set-up binds no children: the level's piece is bound and out of the
    // world as a held piece would be.
    const uint32_t hidden = plain(c, 6);
    // The entry is bound by hand, and the piece detached below, to match the state a held piece
    // would be in.
    ram.set_word(entry(c, 0) + C::kEntryObject, hidden);
    detach(hidden);
    Call(ram).args({c}).run(func_8002B604);
    // Because the bit is already set, the set-up only marks the container pending; the activation
    // waits for the tick.
    EXPECT_EQ(ram.word(c + C::kPending), 1u);
    update(c);
    EXPECT_EQ(ram.word(c + C::kActivated), 1u);
    EXPECT_EQ(effects_of_type(burst_data::kImpactEffect), 0u) << "no burst";
    // The progress word keeps only bit 5, since nothing new is recorded.
    EXPECT_EQ(ram.word(prop_progress::kActivatedWord), 1u << 5);
    EXPECT_EQ(count_of(hidden, PropMessage::kReleased), 1);
    EXPECT_TRUE(listed(hidden));
    EXPECT_FALSE(in_world(c));
    // A fresh container with the bit recorded the first time sets it, and bursts.
    ram.set_word(prop_progress::kActivatedWord, 0);
    const uint32_t fresh = container();
    ram.set_word(fresh + C::kProgressBit, 37);   // the console's shift takes bit 37 as bit 5
    Call(ram).args({fresh}).run(func_8002B604);
    // Activation is called directly, without waiting for a tick.
    Call(ram).args({fresh}).run(func_8002BB84);
    EXPECT_EQ(ram.word(prop_progress::kActivatedWord), 1u << 5);
    EXPECT_EQ(effects_of_type(burst_data::kImpactEffect), 1u);
}

// Three pieces, one of each combination, show that kind 0 stays attached while both kind-1 pieces
// are released and only the body among them is thrown.
TEST_F(Containers, KindsDecideWhatTheActivationDoesToAPiece) {
    const uint32_t c = container();
    add(c, func_8002C064, 5);
    add(c, func_8002C0A0, 6);
    add(c, func_8002C0A0, 7);
    const uint32_t kind0 = plain(c, 5), kind1_plain = plain(c, 6), kind1_compound = body(compound_class, c, 7);
    // With speed [1, 1] and launch scale 1, the offset (0, 0, 2) comes out as the velocity (0, 0,
    // 2).
    place(kind1_compound, {0, 0, 2});
    Call(ram).args({c}).run(func_8002B604);
    // Set in advance so the test can show that a plain piece keeps its velocity when released.
    set_vec(kind1_plain + GameObject::kVelocity, {0.5f, 0, 0});
    Call(ram).args({c}).run(func_8002BB84);
    EXPECT_FALSE(in_world(c));
    EXPECT_EQ(count_of(kind0, PropMessage::kReleased), 0) << "kind 0 is never touched";
    EXPECT_EQ(count_of(kind1_plain, PropMessage::kReleased), 1);
    EXPECT_EQ(vec(kind1_plain + GameObject::kVelocity), (Vec{0.5f, 0, 0})) << "not thrown";
    EXPECT_TRUE(listed(kind1_plain)) << "released into the world by its holder slot";
    EXPECT_EQ(ram.word(kind0 + GameObject::kParent), c);
    EXPECT_EQ(count_of(kind1_compound, PropMessage::kReleased), 1);
    EXPECT_EQ(vec(kind1_compound + GameObject::kVelocity), (Vec{0, 0, 2})) << "thrown along its offset at speed 1";
    // The holder slot is called once per released piece, each time with 0, which makes the piece a
    // root of the world.
    EXPECT_EQ(holders, (std::vector<uint32_t>{0, 0}));
    // Every release names the container first and the piece itself second.
    for (const auto& r : received) {
        if (r.message == PropMessage::kReleased) {
            EXPECT_EQ(r.first, c);
            EXPECT_EQ(r.second, r.object);
        }
    }
    // Only the thrown piece gets the sparkle, following it.
    EXPECT_EQ(effects_of_type(container_data::kSparkleEffect), 1u);
    // The container reports itself with message 36 (its handler is the pre-handler: no effect).
    EXPECT_EQ(ram.word(c + C::kActivated), 1u);
}

// Per the cases, kFlagThrownTouch lets a touch by a thrown body set off the container, and
// kFlagMessage lets message kBlastEnd do it.
TEST_F(Containers, TheActivationFlagsGateTouchesAndMessage22) {
    struct Case {
        uint32_t flags;
        uint32_t contact_result;
        bool touch_sets_off, message_sets_off;
    };
    const Case cases[] = {
        {C::kFlagThrownTouch, 1, true, false},
        {C::kFlagMessage, 0, false, true},
        {C::kFlagThrownTouch | C::kFlagMessage, 1, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        const uint32_t c = container();
        ram.set_word(c + C::kActivationFlags, k.flags);
        const uint32_t thrown = body(compound_class);
        ram.set_word(thrown + GameObject::kFlags, ram.word(thrown + GameObject::kFlags) | kFlagThrown);
        // Each case writes its contacts to its own region, 0x1000 × flags apart, so earlier cases'
        // contacts are not reused.
        quorix_test::lower::ContactWriter contacts(ram, kContacts + 0x1000 * k.flags);
        const uint32_t contact = contacts.add({c, c}, {thrown, thrown});
        EXPECT_EQ(Call(ram).args({c, contact, 0}).run(func_8002B734).v0u(), k.contact_result);
        // A touch only marks the container pending; the activation itself happens later.
        EXPECT_EQ(ram.word(c + C::kPending) == 1, k.touch_sets_off);
        ram.set_words(kScratch, {thrown, c});
        // The argument block {thrown, c} sits at kScratch.
        Call(ram).args({c, PropMessage::kBlastEnd, kScratch}).run(func_8002BFE4);
        EXPECT_EQ(ram.word(c + C::kActivated) == 1, k.message_sets_off);
    }
}

// The entry table holds 16 entries; the 17th add is dropped instead of being written past the end.
TEST_F(Containers, ASeventeenthEntryIsRefused) {
    const uint32_t c = container();
    for (int32_t id = 0; id < 17; id++) add(c, func_8002C0A0, 100 + id);
    EXPECT_EQ(ram.word(c + C::kEntryCount), 16u);
    EXPECT_EQ(ram.word(entry(c, 15) + C::kEntryId), 115u);
    // kSpeedLow was set to 1.0 in SetUp and lies after the table, so its intact value shows that
    // nothing overflowed.
    EXPECT_EQ(ram.word(c + C::kSpeedLow), std::bit_cast<uint32_t>(1.0f)) << "the field after the table is intact";
}

// ---- Debris ----

TEST_F(Containers, DebrisFadesFromRestOrAfterItsLongestFall) {
    // A resting piece fades over 2 s. A piece still falling starts to fade once 3 s have passed.
    ram.set_f32(debris_data::kFadeTime, 2.0f);
    ram.set_f32(debris_data::kLongestFall, 3.0f);
    const uint32_t debris_class = body_class(3, 73).slot(ObjectClass::kMessage, func_8002C320, function_address::func_8002C320);
    // Builds and initialises a piece, then sends kReleased naming the piece itself, which moves it
    // from held to falling.
    auto piece = [&] {
        const uint32_t p = body(debris_class);
        Call(ram).args({p, 0, 0}).run(func_8002C120);
        ram.set_words(kScratch, {0, p});
        Call(ram).args({p, PropMessage::kReleased, kScratch}).run(func_8002C320);
        return p;
    };
    auto update = [&](uint32_t p) { Call(ram).args({p, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002C174); };
    const uint32_t resting = piece(), falling = piece();
    EXPECT_EQ(ram.word(resting + Dp::kState), static_cast<uint32_t>(Dp::kFalling));
    // A piece counts as resting only when both the object flag and the solver flag are set; the
    // other piece gets both cleared.
    ram.set_word(resting + GameObject::kFlags, ram.word(resting + GameObject::kFlags) | GameObject::kFlagResting);
    ram.set_word(resting + PhysicsBody::kSolverFlags, ram.word(resting + PhysicsBody::kSolverFlags) | PhysicsBody::kFlagBodyResting);
    ram.set_word(falling + GameObject::kFlags, ram.word(falling + GameObject::kFlags) & ~GameObject::kFlagResting);
    ram.set_word(falling + PhysicsBody::kSolverFlags, ram.word(falling + PhysicsBody::kSolverFlags) & ~PhysicsBody::kFlagBodyResting);
    update(resting);
    update(falling);
    EXPECT_EQ(ram.word(resting + Dp::kState), static_cast<uint32_t>(Dp::kFading)) << "at rest: fading at once";
    EXPECT_EQ(ram.word(falling + Dp::kState), static_cast<uint32_t>(Dp::kFalling));
    set_time(time() + 3.01f);
    // Cleared again so that only the elapsed time, not rest, can start this piece's fade.
    ram.set_word(falling + GameObject::kFlags, ram.word(falling + GameObject::kFlags) & ~GameObject::kFlagResting);
    update(falling);
    EXPECT_EQ(ram.word(falling + Dp::kState), static_cast<uint32_t>(Dp::kFading)) << "after the longest fall";
    // The resting piece began fading at its first update, 3.01 s ago, which is longer than the 2 s
    // fade, so it leaves the world.
    update(resting);
    EXPECT_FALSE(in_world(resting)) << "the fade of 2 s is over";
    EXPECT_TRUE(in_world(falling));
    // A message 37 naming another piece leaves a held piece held.
    const uint32_t held = body(debris_class);
    ram.set_words(kScratch, {0, falling});
    Call(ram).args({held, PropMessage::kReleased, kScratch}).run(func_8002C320);
    EXPECT_EQ(ram.word(held + Dp::kState), static_cast<uint32_t>(Dp::kHeld));
}

// ---- The capture bubble ----

class Bubbles : public Containers {
protected:
    // Sets the long timer to 5 s and the short one to 2 s, makes the launch speed exactly 3, and
    // adds a radius margin of 0.5. The burst polynomial's linear term is 10.
    void SetUp() override {
        Containers::SetUp();
        ram.set_f32(bubble_data::kLongTime, 5.0f);
        ram.set_f32(bubble_data::kShortTime, 2.0f);
        ram.set_f32(bubble_data::kSpeedLow, 3.0f);
        ram.set_f32(bubble_data::kSpeedHigh, 3.0f);
        ram.set_f32(bubble_data::kSpread, 0.0f);
        ram.set_f32(bubble_data::kRadiusMargin, 0.5f);
        // Burst count 10 m clamped to [2, 12].
        ram.set_f32(bubble_data::kBurstPolynomial + 4, 10.0f);
        ram.set_f32(bubble_data::kBurstLow, 2.0f);
        ram.set_f32(bubble_data::kBurstHigh, 12.0f);
        bubble_class = body_class(4, 74).slot(ObjectClass::kTick, func_8002C468, function_address::func_8002C468)
                           .slot(ObjectClass::kMessage, func_8002CC44, function_address::func_8002CC44)
                           .slot(C::kActivationSlot, func_8002C4F0, function_address::func_8002C4F0);
    }
    // Makes the bubble with the container constructor and then runs the bubble's own initialiser
    // func_8002C390.
    uint32_t bubble() {
        const uint32_t b = make(bubble_class, func_8002B5A0);
        Call(ram).args({b}).run(func_8002C390);
        return b;
    }
    // Captures a compound body with id 9, the given mass, inertia (2, 3, 4) and an offset of (0,
    // 0, 1) into the bubble.
    uint32_t enclose(uint32_t b, float mass) {
        const uint32_t o = body(compound_class, 0, 9);
        ram.set_f32(o + PhysicsBody::kMass, mass);
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(o + PhysicsBody::kInertia + 4 * k, 2.0f + static_cast<float>(k));
        set_vec(o + GameObject::kLocalPosition, {0, 0, 1});
        Call(ram).args({b, o}).run(func_8002CCCC);
        return o;
    }
    uint32_t bubble_class = 0;
};

TEST_F(Bubbles, CaptureTakesTheMassAndInertiaAndClampsTheBurstCount) {
    struct Case {
        float mass;
        uint32_t count;
    };
    // Mass times 10 gives the burst count. For example, 0.5 gives 5, 0.1 gives 1 and is raised to
    // 2, and 2.0 gives 20 and is lowered to 12.
    for (const Case c : {Case{0.5f, 5}, Case{0.1f, 2}, Case{2.0f, 12}}) {
        const uint32_t b = bubble();
        const uint32_t o = enclose(b, c.mass);
        EXPECT_EQ(ram.f32(b + PhysicsBody::kMass), c.mass);
        EXPECT_EQ(vec(b + PhysicsBody::kInertia), (Vec{2, 3, 4}));
        EXPECT_EQ(ram.word(b + C::kBurstCount), c.count) << c.mass;
        EXPECT_EQ(ram.word(b + C::kEntryCount), 1u);
        EXPECT_EQ(ram.word(b + C::kEntries + C::kEntryObject), o);
        // The release id is taken from the captured body's id, 9.
        EXPECT_EQ(ram.word(b + C::kReleaseId), 9u);
        EXPECT_FALSE(in_world(o));
        // A capture schedules the burst kLongTime (5 s) ahead.
        EXPECT_FLOAT_EQ(ram.f32(b + B::kBurstTime), time() + 5.0f);
        EXPECT_EQ(count_of(o, PropMessage::kSlowTimeline), 1);
    }
}

TEST_F(Bubbles, ExpiryReleasesUnthrownAndAThrownTouchThrows) {
    const uint32_t expiring = bubble();
    const uint32_t a = enclose(expiring, 0.5f);
    // Six seconds passes the 5 s burst time, so the next tick releases the body.
    set_time(time() + 6.0f);
    Call(ram).args({expiring, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002C468);
    EXPECT_TRUE(in_world(a));
    EXPECT_EQ(vec(a + GameObject::kVelocity), (Vec{0, 0, 0})) << "launch ranges zeroed: not thrown";
    // The released body gets a kSpeedTimeline message, matching the kSlowTimeline it received at
    // capture.
    EXPECT_EQ(count_of(a, PropMessage::kSpeedTimeline), 1);

    const uint32_t touched = bubble();
    const uint32_t o = enclose(touched, 0.5f);
    const uint32_t thrower = body(compound_class);
    ram.set_word(thrower + GameObject::kFlags, ram.word(thrower + GameObject::kFlags) | kFlagThrown);
    quorix_test::lower::ContactWriter contacts(ram, kContacts);
    const uint32_t contact = contacts.add({touched, touched}, {thrower, thrower});
    // The touch is accepted (1); the throw itself happens at the next tick.
    EXPECT_EQ(Call(ram).args({touched, contact, 0}).run(func_8002B734).v0u(), 1u);
    Call(ram).args({touched, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002C468);
    EXPECT_TRUE(in_world(o));
    // Launch speed 3 along the unit offset (0, 0, 1).
    EXPECT_EQ(vec(o + GameObject::kVelocity), (Vec{0, 0, 3})) << "thrown at speed 3 along its offset";
}

TEST_F(Bubbles, TheSkinHearsMessagesFirst) {
    const uint32_t b = bubble();
    ram.set_words(kScratch, {0, b});
    // Message 6 reaches the skin's recorder first, which logs it.
    Call(ram).args({b, 6, kScratch}).run(func_8002CC44);
    EXPECT_EQ(lower_fakes::log.back(), "beam message 6");
}

TEST_F(Bubbles, TheSkinIsItsOwnRenderEntryWithTheLayerOfItsRequest) {
    const uint32_t b = bubble();
    // Visibility mode 0: drawn at full fade.
    const uint32_t visibility = GameObject::kModeMask << GameObject::kVisibilityShift;
    // Clearing the visibility field selects mode 0, which kModeZeroFactor of 1 draws at full fade.
    ram.set_word(b + GameObject::kFlags, ram.word(b + GameObject::kFlags) & ~visibility);
    ram.set_f32(draw_data::kModeZeroFactor, 1.0f);
    // The render scale becomes the entry's alpha (200) and the offset becomes its sort key (2.5).
    ram.set_f32(bubble_data::kRenderScale, 200.0f);
    ram.set_f32(bubble_data::kRenderOffset, 2.5f);
    constexpr uint32_t kList = 0x80750000;
    // The display list is written from kList with matrices 0x1000 above it, and the render list
    // starts empty.
    ram.set_word(DisplayListHead::kWriteCursor, kList);
    ram.set_word(DisplayListHead::kMatrixCursor, kList + 0x1000);
    ram.set_word(render_list::kCursorWord, render_list::kEntries);
    lower_fakes::log.clear();
    Call(ram).args({b, kScratch + 0x800}).run(func_8002C77C);
    // The request {0x22, 1, 1}: a top nibble of 2 gives layer 4, in the word's last byte.
    EXPECT_EQ(ram.word(DisplayListHead::kRenderStateCache), 0x22010104u);
    // The hull draw and the shadow are called from exactly these two call sites, in this order.
    EXPECT_EQ(lower_fakes::callsites, (std::vector<std::pair<uint32_t, uint32_t>>{{0x8004A4F0, 0x8002C89C}, {0x8008B24C, 0x8002CA4C}}));
    EXPECT_EQ(lower_fakes::log, (std::vector<std::string>{"hull draw", "shadow"}));
    // The skin's list ends after the hull's commands and is queued with the fade as its alpha.
    EXPECT_EQ(ram.word(kList), 0xDF000000u);
    // The skin's list holds one 8-byte command.
    EXPECT_EQ(ram.word(DisplayListHead::kWriteCursor), kList + 8);
    ASSERT_EQ(ram.word(render_list::kCursorWord), render_list::kEntries + RenderEntry::kSize);
    EXPECT_EQ(ram.word(render_list::kEntries + RenderEntry::kDisplayList), kList);
    EXPECT_EQ(ram.f32(render_list::kEntries + RenderEntry::kKey), 2.5f);
    EXPECT_EQ(ram.byte(render_list::kEntries + RenderEntry::kAlpha), 200u);
    EXPECT_EQ(ram.word(render_list::kEntries + RenderEntry::kMode), 0x22010406u) << "a translucent alpha: the translucent pass's mode";
}

} // namespace

// Each of these hooks only logs its name, so the draw tests can check which services ran and in
// what order.
extern "C" void func_800875E8(uint8_t*, mivora_context*) { lower_fakes::log.push_back("model load"); }
// The shadow and the presentation layer's entry hooks are outside the bubble's draw.
extern "C" void func_8007C2BC(uint8_t*, mivora_context*) { lower_fakes::log.push_back("shadow"); }
// Empty: the tests do not check the presentation layer's hooks.
extern "C" void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
extern "C" void quorix_presentation_render_entry(uint8_t*, mivora_context*) {}
