// Grab sensors and fluid volumes on the real memory map: bodies made to touch through pair
// records on the sensor's or volume's group slot, the body routines, node pools, collision trees,
// gates' regions, the effect pool, the flow mesh's plane tree and the material builders the game's
// own. Messages to the touching bodies, the group join, positional sounds, the scene transition,
// the appear effect, the standard draw and the camera-space conversion are recorders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <cmath>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/camera.h"
#include "quorix_game/effects.h"
#include "quorix_game/engine.h"
#include "quorix_game/fluids.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/plane_tree.h"
#include "quorix_game/save.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_flow_data.h"
#include "world_services_fakes.h"

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace S = quorix::game::GrabSensor;
namespace V = quorix::game::FluidVolume;
namespace v = quorix_test::level_flow_values;

namespace {

uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
std::vector<std::string> heard;   // messages the bodies got: "<id> <message>"
std::vector<uint32_t> sounds;     // positional sounds
std::vector<uint32_t> joined;     // the group join's counts
std::vector<std::vector<uint32_t>> posted;   // scene transitions
uint32_t g_actor = 0;
int draws = 0;

} // namespace

QUORIX_TEST_FAKE void func_8009A464(uint8_t*, mivora_context* ctx) { joined.push_back(r(ctx->r4)); }
QUORIX_TEST_FAKE void func_8009067C(uint8_t*, mivora_context* ctx) {
    sounds.push_back(r(ctx->r5));
    ctx->r2 = 0;
}
QUORIX_TEST_FAKE void func_80077BF8(uint8_t* rdram, mivora_context* ctx) {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 4; i++) words.push_back(mivora::read_u32(rdram, r(ctx->r5) + 4 * i));
    posted.push_back(words);
}
QUORIX_TEST_FAKE void func_8002BA34(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800261D0(uint8_t*, mivora_context*) { draws++; }
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix_test::sign_extend(g_actor); }
// Camera space is world space here.
QUORIX_TEST_FAKE void func_8003AF94(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t k = 0; k < 12; k += 4) mivora::write_u32(rdram, r(ctx->r6) + k, mivora::read_u32(rdram, r(ctx->r5) + k));
}
// Effects' own spawns need no models to be drawn here.
QUORIX_TEST_FAKE void func_8001ECEC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t, uint32_t) {}

namespace {

constexpr uint32_t kBase = 0x80600000, kBodyBase = 0x80600100, kSensorClass = 0x80600200, kThingClass = 0x80600300,
                   kVolumeClass = 0x80600400, kGateClass = 0x80600500, kMarkerClass = 0x80600600, kAnchorClass = 0x80600700,
                   kMeshClass = 0x80600800, kSlots = 0x80700000;
constexpr uint32_t kPairs = 0x80680000, kSlot = 0x80690000, kEmptySlot = 0x80691000, kTree = 0x806A0000, kRecord = 0x806B0000;

void hear(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t body = r(ctx->r4);
    heard.push_back(std::to_string(mivora::read_s32(rdram, body + GameObject::kId)) + " " + std::to_string(r(ctx->r5)));
}
std::vector<std::string> taken() { return std::exchange(heard, {}); }

class SensorsAndFluids : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        heard.clear();
        sounds.clear();
        joined.clear();
        posted.clear();
        g_actor = 0;
        draws = 0;
        quorix_test::plant_level_flow(ram);
        quorix_test::collision_data::plant(ram);
        quorix_test::plant_effect_descriptors(ram, quorix_test::standard_effect_descriptors());
        quorix_test::place_effect_functions();
        ClassBuilder(ram, kBase).id(ObjectClass::kAnyObjectId).instance_size(0x80).slot(ObjectClass::kMessage, hear, kSlots);
        ClassBuilder(ram, kBodyBase).parent(kBase).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody).instance_size(0x300);
        ClassBuilder(ram, kSensorClass).parent(kBodyBase).id(80).flags(ObjectClass::kFlagBody).instance_size(0x2C0)
            .slot(ObjectClass::kMessage, kSlots);
        ClassBuilder(ram, kThingClass).parent(kBodyBase).id(81).flags(ObjectClass::kFlagBody).instance_size(0x300)
            .slot(ObjectClass::kMessage, kSlots)
            .slot(ObjectClass::kPairExclusion, kSlots + 32)
            .slot(ObjectClass::kSetRotation, [](uint8_t*, mivora_context* ctx) { heard.push_back("rotated " + std::to_string(r(ctx->r4))); }, kSlots + 8)
            .slot(ObjectClass::kSetPosition, [](uint8_t* rdram, mivora_context* ctx) {
                heard.push_back("moved to " + std::to_string(static_cast<int>(mivora::read_f32(rdram, r(ctx->r5)))));
            }, kSlots + 16);
        ClassBuilder(ram, kVolumeClass).parent(kBodyBase).id(82).flags(ObjectClass::kFlagBody).instance_size(0x280)
            .slot(ObjectClass::kMessage, kSlots)
            .slot(ObjectClass::kPairExclusion, [](uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }, kSlots + 32)
            .slot(fluid_slots::kVolumeStep, [](uint8_t*, mivora_context*) {}, kSlots + 24);
        ClassBuilder(ram, kGateClass).parent(kBase).id(ExitGate::kClassId).instance_size(0x80).slot(ObjectClass::kMessage, kSlots);
        ClassBuilder(ram, kMarkerClass).parent(kBase).id(StartMarker::kClassId).instance_size(0x80).slot(ObjectClass::kMessage, kSlots);
        ClassBuilder(ram, kAnchorClass).parent(kBase).id(fluid_classes::kFlowAnchor).instance_size(0x80).slot(ObjectClass::kMessage, kSlots);
        ClassBuilder(ram, kMeshClass).parent(kBase).id(fluid_classes::kFlowMesh).instance_size(0x80).slot(ObjectClass::kMessage, kSlots);
        ram.set_word(kEmptySlot, 0);
        ram.set_word(kSlot, 0);
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 1.0f);
        ram.set_word(menu_words::kPlayerObject, 0);
    }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    float now() const { return ram.f32(FrameClock::kAddress + FrameClock::kGameTime); }
    uint32_t thing(int32_t id) {
        const uint32_t b = new_object(kThingClass, 0, id);
        ram.set_f32(b + PhysicsBody::kFluidFactor, 1.0f);
        ram.set_word(b + PhysicsBody::kGroupSlot, kEmptySlot);   // no contacts of its own
        return b;
    }
    // The owner's pair list: one pair record per body, in this order.
    void touching(uint32_t owner, const std::vector<uint32_t>& bodies) {
        ram.set_word(owner + PhysicsBody::kGroupSlot, kSlot);
        uint32_t head = 0;
        for (size_t i = bodies.size(); i-- > 0;) {
            const uint32_t pair = kPairs + 16 * static_cast<uint32_t>(i);
            ram.set_words(pair, {1, head, 0, bodies[i]});
            head = pair;
        }
        ram.set_word(kSlot + BodyGroupSlot::kPairs, head);
    }
    void sensor_update(uint32_t s) { Call(ram).args({s, std::bit_cast<uint32_t>(0.1f), 0}).run(func_8009B7F0); }
    std::vector<uint32_t> listed(uint32_t head_at) const {
        std::vector<uint32_t> out;
        for (uint32_t n = ram.word(head_at); n != 0; n = ram.word(n + TouchLink::kNext)) out.push_back(ram.word(n + TouchLink::kBody));
        return out;
    }
    void rest(uint32_t b) {
        ram.set_word(b + GameObject::kFlags, ram.word(b + GameObject::kFlags) | GameObject::kFlagResting);
        ram.set_word(b + PhysicsBody::kSolverFlags, ram.word(b + PhysicsBody::kSolverFlags) | touch_flags::kResting);
    }
};

// ---- Grab sensor ----

TEST_F(SensorsAndFluids, ASensorHoldingThreeAcceptsOnlyTheNewBodyFarthestFromItsListHead) {
    const uint32_t s = new_object(kSensorClass, 0, 100);
    std::vector<uint32_t> held;
    for (int32_t i = 0; i < 3; i++) {
        held.push_back(thing(10 + i));
        Call(ram).args({s, held.back()}).run(func_8009C02C);
    }
    EXPECT_EQ(taken(), (std::vector<std::string>{"10 16", "11 16", "12 16"}));
    const uint32_t first = thing(20), second = thing(21);
    touching(s, {first, second});
    sensor_update(s);
    // The second new body became the list head and was dropped; the first touches.
    EXPECT_EQ(listed(s + S::kTouchList), (std::vector<uint32_t>{first}));
    EXPECT_EQ(taken(), (std::vector<std::string>{"20 18"}));
    EXPECT_EQ(ram.word(first + PhysicsBody::kAttachments), ram.word(s + S::kTouchList)) << "its link is on the body";
    EXPECT_EQ(ram.word(second + PhysicsBody::kAttachments), 0u);
}

TEST_F(SensorsAndFluids, ATouchingBodyComingToRestHearsTheTouchStopThenIsCaught) {
    const uint32_t s = new_object(kSensorClass, 0, 100);
    const uint32_t b = thing(30), stateful = thing(S::kStatefulBodyId);
    touching(s, {b, stateful});
    sensor_update(s);
    EXPECT_EQ(taken(), (std::vector<std::string>{"478 18", "30 18"}));
    rest(b);
    rest(stateful);
    sensor_update(s);
    EXPECT_EQ(taken(), (std::vector<std::string>{"478 19", "478 29", "478 16", "30 19", "30 16"}));
    EXPECT_EQ(ram.word(s + S::kHeldCount), 2u);
    EXPECT_EQ(ram.word(b + PhysicsBody::kLinearMode), PhysicsBody::kModeLocked);
    EXPECT_EQ(ram.word(b + PhysicsBody::kAngularMode), PhysicsBody::kModeLocked);
    EXPECT_EQ(ram.word(stateful + PhysicsBody::kState), 2u);
    EXPECT_TRUE(listed(s + S::kTouchList).empty());
    // Released on request unless in body state 2.
    for (const uint32_t h : {b, stateful}) ram.set_word(h + GameObject::kFlags, ram.word(h + GameObject::kFlags) | touch_flags::kRelease);
    touching(s, {});
    sensor_update(s);
    EXPECT_EQ(taken(), (std::vector<std::string>{"30 17"}));
    EXPECT_EQ(ram.word(s + S::kHeldCount), 1u);
    EXPECT_EQ(ram.word(s + S::kHeld), stateful);
    EXPECT_EQ(ram.word(b + PhysicsBody::kLinearMode), 0u);
}

TEST_F(SensorsAndFluids, DroppingAllThrowsEveryHeldBodyAlongTheSensorsForwardDirection) {
    const uint32_t s = new_object(kSensorClass, 0, 100);
    ram.set_f32(s + GameObject::kWorldRotation, 1.0f);
    Call(ram).args({s}).run(func_8009BEB0);
    EXPECT_TRUE(taken().empty()) << "nothing held: nothing happens";
    const uint32_t a = thing(40), b = thing(41);
    Call(ram).args({s, a}).run(func_8009C02C);
    Call(ram).args({s, b}).run(func_8009C02C);
    taken();
    Call(ram).args({s}).run(func_8009BEB0);
    EXPECT_EQ(taken(), (std::vector<std::string>{"40 17", "41 17"}));
    EXPECT_EQ(ram.word(s + S::kHeldCount), 0u);
    for (const uint32_t h : {a, b}) {
        const float x = ram.f32(h + GameObject::kVelocity);
        EXPECT_GE(x, 1.0f);
        EXPECT_LE(x, 2.0f);
    }
}

TEST_F(SensorsAndFluids, ABodyLeavingTheWorldIsUnlinkedAndToldOnlyWhenHeld) {
    const uint32_t s = new_object(kSensorClass, 0, 100);
    const uint32_t touching_body = thing(50), held = thing(51);
    touching(s, {touching_body});
    sensor_update(s);
    Call(ram).args({s, held}).run(func_8009C02C);
    taken();
    Call(ram).args({s, ObjectMessage::kLeavingWorld, touching_body}).run(func_8009C0E0);
    EXPECT_TRUE(taken().empty());
    EXPECT_TRUE(listed(s + S::kTouchList).empty());
    EXPECT_EQ(ram.word(touching_body + PhysicsBody::kAttachments), 0u);
    Call(ram).args({s, ObjectMessage::kLeavingWorld, held}).run(func_8009C0E0);
    EXPECT_EQ(taken(), (std::vector<std::string>{"51 17"}));
}

TEST_F(SensorsAndFluids, FilterListsRefuseANinthIdAndGroupJoinsTakeAtMostThirtyOneBodies) {
    const uint32_t s = new_object(kSensorClass, 0, 100);
    for (uint32_t i = 0; i < 9; i++) Call(ram).args({s, 200 + i}).run(func_8009C28C);
    EXPECT_EQ(ram.word(s + S::kAcceptIdCount), 8u);
    EXPECT_EQ(ram.word(s + S::kAcceptIds + 28), 207u);
    EXPECT_EQ(ram.word(s + S::kRefuseIdCount), 0u) << "the refused ids after the list are untouched";
    for (uint32_t i = 0; i < 3; i++) Call(ram).args({s, 300 + i}).run(func_8009C2E0);
    EXPECT_EQ(ram.word(s + S::kRefuseClassCount), 1u) << "the instance leaves room for one refused class";
    // Only accepted ids are collected.
    const uint32_t in = thing(203), out = thing(250);
    touching(s, {in, out});
    sensor_update(s);
    EXPECT_EQ(listed(s + S::kTouchList), (std::vector<uint32_t>{in}));
    // A join of forty touching bodies: the sensor and 31 of them.
    for (uint32_t i = 0; i < 40; i++) {
        const uint32_t node = 0x806C0000 + 16 * i;
        ram.set_words(node, {s, thing(400 + static_cast<int32_t>(i)), 0, i + 1 < 40 ? node + 16 : 0});
    }
    ram.set_word(s + S::kTouchList, 0x806C0000);
    Call(ram).args({s}).run(func_8009BD60);
    EXPECT_EQ(joined, (std::vector<uint32_t>{32}));
}

// The attachment force on a touching body (a0 sensor, a1 link, a2 dt): gravity scaled by the
// body's factor (the lighter one with body flag 0x800000); then, for each contact record of the
// pair that names the sensor on the other side, the push decays and gains the record's normal
// times the side's push over the count of records; what the body's linear constraint allows is
// added to its linear acceleration, and its spin is damped towards rest by the gains at 0x800AF7C0.
TEST_F(SensorsAndFluids, TheAttachmentForcePushesAlongTheNormalOfEachOfItsRecordsBySide) {
    constexpr uint32_t kGravityFactor = 0x8001DD10, kLightGravityFactor = 0x8001DD14, kPushDecay = 0x8001DD18,
                       kPushBodyFirst = 0x8001DD1C, kPushBodySecond = 0x8001DD20;
    using Vec = std::array<float, 3>;
    const Vec gravity{0.0f, 0.0f, -4.0f}, first_normal{1.0f, 0.0f, 0.5f}, second_normal{0.0f, 1.0f, 0.25f};
    for (uint32_t k = 0; k < 3; k++) ram.set_f32(world + GameWorld::kGravity + 4 * k, gravity[k]);
    // The angular damper's limits: no thresholds, a limit far above the gains' answer.
    ram.set_f32(body_data::kAngularSpringDamper, 0.0f);
    ram.set_f32(body_data::kAngularSpringDamper + 4, 0.0f);
    ram.set_f32(body_data::kAngularSpringDamper + 8, 100.0f);
    const float dt = 0.1f;
    struct Case {
        const char* what;
        bool light;             // body flag 0x800000
        bool second_names_it;   // the second record's sensor-side word is the sensor
        uint32_t mode;          // the body's linear constraint: free, or along z
        Vec spin;
    };
    const Case cases[] = {
        {"free body, both records", false, true, PhysicsBody::kModeFree, {0.0f, 0.0f, 0.0f}},
        {"light body", true, true, PhysicsBody::kModeFree, {0.0f, 0.0f, 0.0f}},
        {"second record names another body", false, false, PhysicsBody::kModeFree, {0.0f, 0.0f, 0.0f}},
        {"held along z", false, true, PhysicsBody::kModeAlong, {0.0f, 0.0f, 0.0f}},
        {"spinning", false, true, PhysicsBody::kModeFree, {0.0f, 2.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t s = new_object(kSensorClass, 0, 100), b = thing(70), other = thing(71);
        ram.set_word(b + PhysicsBody::kSolverFlags, c.light ? touch_flags::kLightGravity : 0u);
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(b + GameObject::kAngularVelocity + 4 * k, c.spin[k]);
        ram.set_f32(b + PhysicsBody::kLinearAxis + PhysicsBody::kConstraintAxis + 8, 1.0f);
        ram.set_word(b + PhysicsBody::kLinearAxis + PhysicsBody::kConstraintMode, c.mode);
        // Two records of the pair: the body roots the first one's first side (side 1: the sensor
        // sits on the second side), the second one's first side is the sensor's (side 0).
        const uint32_t first = kRecord, second = kRecord + 0x100;
        for (uint32_t a = first; a < second + ContactRecord::kSize; a += 4) ram.set_word(a, 0);
        ram.set_word(first + ContactRecord::kSideA + ContactRecord::kRoot, b);
        ram.set_word(first + ContactRecord::kSideB + ContactRecord::kBody, s);
        ram.set_word(second + ContactRecord::kSideA + ContactRecord::kRoot, s);
        ram.set_word(second + ContactRecord::kSideA + ContactRecord::kBody, c.second_names_it ? s : other);
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(first + ContactRecord::kNormal + 4 * k, first_normal[k]);
            ram.set_f32(second + ContactRecord::kNormal + 4 * k, second_normal[k]);
        }
        ram.set_word(first + ContactRecord::kNext, second);
        ram.set_word(s + PhysicsBody::kGroupSlot, kSlot);
        ram.set_words(kPairs, {first, 0, 0, b});
        ram.set_word(kSlot + BodyGroupSlot::kPairs, kPairs);
        const uint32_t link = kPairs + 0x40;
        ram.set_words(link, {s, b, 0, 0});
        Call(ram).args({s, link, std::bit_cast<uint32_t>(dt)}).run(func_8009BBB0);

        // The rule, step by step: two records in the chain.
        const float n = 2.0f, decay = ram.f32(kPushDecay);
        const float factor = ram.f32(c.light ? kLightGravityFactor : kGravityFactor);
        Vec v{};
        for (int k = 0; k < 3; k++) v[k] = gravity[k] * factor;
        for (int k = 0; k < 3; k++) v[k] = v[k] * decay + first_normal[k] * ram.f32(kPushBodyFirst) / n;
        if (c.second_names_it) {
            for (int k = 0; k < 3; k++) v[k] = v[k] * decay + second_normal[k] * ram.f32(kPushBodySecond) / n;
        }
        if (c.mode == PhysicsBody::kModeAlong) v = {0.0f, 0.0f, v[2]};
        for (uint32_t k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(ram.f32(b + PhysicsBody::kLinearAcceleration + 4 * k), v[k]) << k;
            // Damping towards no spin with the gains (0, 1, 0): the spin's opposite, once.
            EXPECT_FLOAT_EQ(ram.f32(b + PhysicsBody::kAngularAcceleration + 4 * k), -c.spin[k]) << k;
        }
    }
}

// ---- Fluid volume ----

class Fluids : public SensorsAndFluids {
protected:
    void SetUp() override {
        SensorsAndFluids::SetUp();
        // The fluid: everything below z = 0 (one plane, solid behind it).
        quorix_test::PlaneTree(ram, kTree, kTree + 0x100).node(0, 0.0f, 0.0f, 1.0f, 0.0f, quorix_test::PlaneTree::kSolid,
                                                              quorix_test::PlaneTree::kEmpty);
        volume = new_object(kVolumeClass, 0, 90);
        Call(ram).args({volume, world, 0}).run(func_8009C730);
        ram.set_word(volume + PhysicsBody::kGeometryNodes, kTree);
        ram.set_f32(volume + PhysicsBody::kBoundsHigh + 8, 0.0f);
        heard.clear();
    }
    // A body of box half-width w whose box reaches from z0 (its bottom) up by 1, that was at
    // z_before a step ago and falls at vz.
    uint32_t dipping(int32_t id, float z0, float z_before, float vz, float w = 0.25f) {
        const uint32_t b = thing(id);
        ram.set_f32(b + PhysicsBody::kBoundsLow, -w);
        ram.set_f32(b + PhysicsBody::kBoundsLow + 4, -w);
        ram.set_f32(b + PhysicsBody::kBoundsLow + 8, z0);
        ram.set_f32(b + PhysicsBody::kBoundsHigh, w);
        ram.set_f32(b + PhysicsBody::kBoundsHigh + 4, w);
        ram.set_f32(b + PhysicsBody::kBoundsHigh + 8, z0 + 1.0f);
        ram.set_f32(b + GameObject::kWorldPosition + 8, z0 + 0.5f);
        ram.set_f32(b + PhysicsBody::kPreviousPosition + 8, z_before);
        ram.set_f32(b + GameObject::kVelocity + 8, vz);
        return b;
    }
    void update() { Call(ram).args({volume, std::bit_cast<uint32_t>(0.1f), 0}).run(func_8009CFF4); }
    std::vector<uint32_t> splashes() const {
        std::vector<uint32_t> out;
        for (uint32_t e = ram.word(world + GameWorld::kEffectHead); e != 0; e = ram.word(e + EffectRecord::kNext)) {
            if (ram.word(e + EffectRecord::kType) == effect_types::kTable + EffectType::kSize) out.push_back(e);
        }
        return out;
    }
    // One anchor's terms at a point D = (dx, dy) from its centre in an unturned, still volume, by
    // the rule: x = |D| / r; the lift E (clamped polynomial at x) turns about the vertical U;
    // C1 = EU x D, C2 = EU x C1; S = C1 f + C2 k; S = S g + D M / |D| (0 at the centre); S = S h + U W;
    // with f, g, h the planted carry factors and M, W the radial and vertical polynomials.
    struct AnchorTerms {
        std::array<float, 3> motion, turning;
    };
    AnchorTerms anchor_terms(float dx, float dy, float radius, float k) const {
        const auto curve = [&](uint32_t i, float x) {
            const uint32_t at = 0x800AF7FC + 12 * i, bounds = 0x800AF820 + 8 * i;
            const float v = (ram.f32(at + 8) * x + ram.f32(at + 4)) * x + ram.f32(at);
            return v < ram.f32(bounds) ? ram.f32(bounds) : (v > ram.f32(bounds + 4) ? ram.f32(bounds + 4) : v);
        };
        const float dist = std::sqrt(dx * dx + dy * dy), x = dist / radius;
        const float e = curve(0, x);
        const std::array<float, 3> d{dx, dy, 0.0f}, uv{0.0f, 0.0f, e};
        const auto cross = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
            return std::array<float, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        };
        const auto c1 = cross(uv, d), c2 = cross(uv, c1);
        const float m = dist == 0.0f ? 0.0f : curve(1, x) / dist, w = curve(2, x);
        AnchorTerms out{{}, uv};
        for (int i = 0; i < 3; i++) {
            float t = c1[i] * ram.f32(0x8001DD40) + c2[i] * k;
            t = t * ram.f32(0x8001DD44) + d[i] * m;
            out.motion[i] = t * ram.f32(0x8001DD48) + (i == 2 ? w : 0.0f);
        }
        return out;
    }
    uint32_t volume = 0;
};

TEST_F(Fluids, BodiesBelowTheLeastFluidFactorAreIgnoredAndAFirstFastEntrySplashesBySize) {
    const uint32_t light = dipping(60, -0.5f, 1.0f, -5.0f);
    ram.set_f32(light + PhysicsBody::kFluidFactor, 0.5f * v::kLeastFactor);
    const uint32_t small = dipping(61, -0.5f, 1.0f, -5.0f, 0.25f), large = dipping(62, -0.5f, 1.0f, -5.0f, 1.0f);
    const uint32_t rising = dipping(63, -0.5f, -1.0f, 2.0f), slow = dipping(64, -0.5f, 1.0f, 0.5f * v::kSplashSpeed);
    touching(volume, {light, small, large, rising, slow});
    update();
    EXPECT_EQ(taken(), (std::vector<std::string>{"64 20", "63 20", "62 20", "61 20"}));
    EXPECT_EQ(ram.word(light + GameObject::kFlags) & touch_flags::kInFluid, 0u);
    EXPECT_EQ(ram.word(small + GameObject::kFlags) & touch_flags::kInFluid, touch_flags::kInFluid);
    // Size (1 + 1) x 0.5 = 0.5 is small (45), (4 + 4) x 0.5 = 4 large (71).
    EXPECT_EQ(sounds, (std::vector<uint32_t>{45, 71}));
    const auto list = splashes();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NEAR(ram.f32(list[0] + EffectRecord::kPosition + 8), 0.0f, 1e-6f) << "at the entry point";
    // Listed bodies splash no more.
    sounds.clear();
    update();
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(taken().empty());
    // Leaving: the flag goes and they hear it.
    touching(volume, {light});
    update();
    EXPECT_EQ(taken().size(), 4u);
    EXPECT_EQ(ram.word(small + GameObject::kFlags) & touch_flags::kInFluid, 0u);
}

TEST_F(Fluids, TheTargetMustStayInWithoutABreakAndABlockingPlayerHoldsTheExit) {
    ram.set_word(volume + V::kTargetId, 7);
    ram.set_word(volume + V::kExitEntrance, 4);
    ram.set_word(progress::kCurrentLevel, 12);
    Call(ram).args({volume}).run(func_8009C7C4);
    EXPECT_EQ(ram.word(volume + V::kExitLevel), 12u) << "the current level when none is given";
    const uint32_t target = dipping(7, -0.5f, -0.5f, 0.0f);
    const auto step = [&](bool in) {
        set_time(now() + 0.5f);
        touching(volume, in ? std::vector<uint32_t>{target} : std::vector<uint32_t>{});
        update();
    };
    step(false);
    for (int i = 0; i < 3; i++) step(true);   // 1.5 s in
    step(false);                              // out for one update: the timer restarts
    for (int i = 0; i < 4; i++) step(true);   // 2.0 s in: not longer than the time
    EXPECT_TRUE(posted.empty());
    // The player in a blocking action state: the timer runs, nothing is posted.
    const uint32_t player = thing(1);
    ram.set_word(menu_words::kPlayerObject, player);
    ram.set_word(player + FlowPlayer::kActionState, 15);
    step(true);
    EXPECT_TRUE(posted.empty());
    ram.set_word(player + FlowPlayer::kActionState, 0);
    step(true);
    EXPECT_EQ(posted, (std::vector<std::vector<uint32_t>>{{1, 12, 4, 7}}));
}

TEST_F(Fluids, BodiesSinkingIntoAnAnchoredGatesRegionAreCarriedButNotTheControlledActor) {
    // A gate over the fluid's region leading within this level to marker 33 at x = 9.
    const uint32_t gate = new_object(kGateClass, 0, 70);
    ram.set_bytes(kRecord, quorix_test::gate_record(0, quorix_test::box_region({-5, -5, -5}, {5, 5, 5})));
    Call(ram).run(push_second_heap_state);
    Call(ram).args({gate, 0, kRecord}).run(func_8009E6D4);
    ram.set_word(gate + ExitGate::kEntrance, 33);
    attach(gate);
    const uint32_t marker = new_object(kMarkerClass, 0, 33);
    ram.set_f32(marker + StartMarker::kPoint, 9.0f);
    attach(marker);
    const uint32_t anchor = new_object(kAnchorClass, volume, 64);
    Call(ram).args({anchor, world, volume}).run(func_8009DD38);   // joins the volume's children
    ram.set_word(anchor + FlowAnchor::kGateId, 70);
    EXPECT_EQ(ram.f32(anchor + FlowAnchor::kRadius), v::kAnchorRadius);
    Call(ram).args({volume}).run(func_8009C7C4);
    EXPECT_EQ(ram.word(volume + V::kAnchors), anchor);
    EXPECT_EQ(ram.word(anchor + FlowAnchor::kGate), gate);
    const uint32_t crate = dipping(65, -0.5f, -0.5f, 0.0f), actor = dipping(66, -0.5f, -0.5f, 0.0f);
    ram.set_word(actor + PhysicsBody::kSolverFlags, PhysicsBody::kFlagPlayer);
    touching(volume, {crate, actor});
    taken();
    update();
    EXPECT_EQ(taken(), (std::vector<std::string>{"rotated " + std::to_string(crate), "moved to 9", "66 20"}));
    EXPECT_EQ(listed(volume + V::kTouchList), (std::vector<uint32_t>{actor}));
}

TEST_F(Fluids, TwoTintingVolumesLeaveTheSmallerFractions) {
    const uint32_t camera = CameraRecord::kAddress;
    for (uint32_t a = camera; a < camera + 0x100; a += 4) ram.set_word(a, 0);
    // The camera's segment from (0,0,1) to (0,0,10): this volume's solid is z < 0 (no hit); a
    // second volume's z < 4 gives entry 0 and exit 1/3, a third's z < 7 exit 2/3.
    const auto tinting = [&](float top, uint32_t tree) {
        const uint32_t vol = new_object(kVolumeClass, 0, 91);
        Call(ram).args({vol, world, 0}).run(func_8009C730);
        quorix_test::PlaneTree(ram, tree, tree + 0x100).node(0, 0, 0, 1, top, quorix_test::PlaneTree::kSolid,
                                                             quorix_test::PlaneTree::kEmpty);
        ram.set_word(vol + PhysicsBody::kGeometryNodes, tree);
        ram.set_word(vol + GameObject::kFlags, GameObject::kFlagDrawn);
        ram.set_f32(vol + PhysicsBody::kBoundingRadius, 100.0f);
        return vol;
    };
    const uint32_t deep = tinting(7.0f, 0x806E0000), shallow = tinting(4.0f, 0x806F0000);
    ram.set_byte(deep + V::kTint, 10);
    Call(ram).args({deep, camera}).run(func_8009D898);
    EXPECT_EQ(ram.word(camera + CameraRecord::kSceneFlags) >> 28, 0x7u);
    EXPECT_EQ(ram.byte(camera + CameraRecord::kBandColour), 10u);
    EXPECT_FLOAT_EQ(ram.f32(camera + CameraRecord::kBandBottom), 6.0f / 9.0f);
    Call(ram).args({shallow, camera}).run(func_8009D898);
    EXPECT_FLOAT_EQ(ram.f32(camera + CameraRecord::kBandTop), 0.0f);
    EXPECT_FLOAT_EQ(ram.f32(camera + CameraRecord::kBandBottom), 3.0f / 9.0f);
    Call(ram).args({deep, camera}).run(func_8009D898);
    EXPECT_FLOAT_EQ(ram.f32(camera + CameraRecord::kBandBottom), 3.0f / 9.0f) << "the smaller stays";
    EXPECT_EQ(draws, 3);
}

TEST_F(Fluids, ABodyLeavingTheWorldHearsItLeftOnlyWhenListed) {
    const uint32_t listed_body = dipping(67, -0.5f, -0.5f, 0.0f), other = thing(68);
    touching(volume, {listed_body});
    update();
    taken();
    Call(ram).args({volume, ObjectMessage::kLeavingWorld, other}).run(func_8009D64C);
    EXPECT_TRUE(taken().empty());
    Call(ram).args({volume, ObjectMessage::kLeavingWorld, listed_body}).run(func_8009D64C);
    EXPECT_EQ(taken(), (std::vector<std::string>{"67 21"}));
    EXPECT_TRUE(listed(volume + V::kTouchList).empty());
}

// The material hook (a0 volume, a1 texture index, a2 command pair): a volume with its own material
// whose surface is not built yet takes the level's texture slot into its own instance (built as
// the owner's animated copy: a segment-1 list and a scroll state) and calls that list; a volume
// that keeps its model's material, or whose surface is built, takes the default slot's list.
TEST_F(Fluids, TheMaterialHookBuildsTheVolumesOwnSurfaceOnceAndOtherwiseTakesTheLevelsSlot) {
    constexpr uint32_t kTable = 0x806C0000, kCommand = 0x806C0100, kSegmentUsed = 0x40;
    constexpr uint32_t kIndex = 2, kColour = 0x00FF8040u;   // a plain-colour material reference
    ram.set_word(texture_words::kLevelTable, kTable);
    struct Case {
        const char* what;
        uint8_t plain;
        uint32_t built;   // the volume's surface list before the call
        bool own;
    };
    const Case cases[] = {
        {"own material, not built", 0, 0, true},
        {"own material, built", 0, 0x01000000u, false},
        {"the model's material", 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t a = kTable; a < kTable + 4 * TextureTableEntry::kSize; a += 4) ram.set_word(a, 0);
        ram.set_word(kTable + TextureTableEntry::kSize * kIndex + TextureTableEntry::kMaterial, kColour);
        ram.set_word(graphics::kSegment1BytesUsed, kSegmentUsed);
        const uint32_t vol = new_object(kVolumeClass, 0, 92);
        Call(ram).args({vol, world, 0}).run(func_8009C730);
        ram.set_byte(vol + V::kPlainMaterial, c.plain);
        ram.set_word(vol + V::kMaterialList, c.built);
        ram.set_words(kCommand, {0, 0});
        Call(ram).args({vol, kIndex, kCommand}).run(func_8009DA54);
        EXPECT_EQ(ram.word(kCommand), 0xDE000000u);
        const uint32_t slot_list = ram.word(kTable + TextureTableEntry::kSize * kIndex + TextureTableEntry::kDisplayList);
        if (c.own) {
            EXPECT_EQ(ram.word(vol + V::kMaterial), kColour);
            EXPECT_EQ(ram.word(kCommand + 4), 0x01000000u + kSegmentUsed) << "the owner's copy lives in segment 1";
            EXPECT_EQ(ram.word(vol + V::kMaterialList), ram.word(kCommand + 4));
            const uint32_t state = ram.word(vol + V::kMaterialState);
            ASSERT_NE(state, 0u);
            EXPECT_EQ(ram.word(state + MaterialScrollState::kAutomatic), 0u) << "the volume scrolls it, not the clock";
            EXPECT_EQ(slot_list, 0u) << "the level's slot is not built";
        } else {
            EXPECT_EQ(ram.word(vol + V::kMaterial), 0u);
            EXPECT_EQ(ram.word(vol + V::kMaterialList), c.built);
            ASSERT_NE(slot_list, 0u);
            EXPECT_EQ(ram.word(kCommand + 4), slot_list);
        }
    }
}

// The two surface scrolls of a volume's own built surface, by the game time t: the first writes
// the sine and cosine of t / 4 and, shifted by 1 and halved, of t / 6; the second (0, -t) and
// (0, t / 4). A volume with the model's material or an unbuilt surface scrolls nothing.
TEST_F(Fluids, TheSurfaceScrollsFollowTheGameTimeOnlyOnABuiltOwnSurface) {
    constexpr uint32_t kState = 0x806C0200;
    constexpr float kUntouched = 7.0f;
    // The planted periods of the first kind's angles, its scale and the second kind's rate.
    const double period_a = mivora::read_f64(ram, 0x8001DD88), period_b = mivora::read_f64(ram, 0x8001DD90),
                 scale = mivora::read_f64(ram, 0x8001DD98), rate = mivora::read_f64(ram, 0x8001DDA0);
    ASSERT_EQ(period_a, 4.0);
    ASSERT_EQ(period_b, 6.0);
    struct Case {
        const char* what;
        bool first_kind;
        float t;
        uint8_t plain;
        uint32_t built;
    };
    const Case cases[] = {
        {"first kind", true, 2.0f, 0, 0x01000000u},       {"first kind, angles past a half turn", true, 30.0f, 0, 0x01000000u},
        {"second kind", false, 3.0f, 0, 0x01000000u},     {"first kind, the model's material", true, 2.0f, 1, 0x01000000u},
        {"second kind, not built", false, 3.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t k = 0; k < MaterialScrollState::kSize; k += 4) ram.set_f32(kState + k, kUntouched);
        ram.set_byte(volume + V::kPlainMaterial, c.plain);
        ram.set_word(volume + V::kMaterialList, c.built);
        ram.set_word(volume + V::kMaterialState, kState);
        set_time(c.t);
        Call(ram).args({volume}).run(c.first_kind ? func_8009DAD0 : func_8009DC20);
        const float s0 = ram.f32(kState + V::kScrollA), t0 = ram.f32(kState + V::kScrollB), s1 = ram.f32(kState + V::kScrollC),
                    t1 = ram.f32(kState + V::kScrollD);
        EXPECT_EQ(ram.f32(kState + MaterialScrollState::kFrame), kUntouched);
        if (c.plain != 0 || c.built == 0) {
            for (const float w : {s0, t0, s1, t1}) EXPECT_EQ(w, kUntouched);
        } else if (c.first_kind) {
            const double a = c.t / period_a, b = c.t / period_b;
            EXPECT_NEAR(s0, std::sin(a), 1e-5);
            EXPECT_NEAR(t0, std::cos(a), 1e-5);
            EXPECT_NEAR(s1, scale * (std::sin(b) + 1.0), 1e-5);
            EXPECT_NEAR(t1, scale * (std::cos(b) + 1.0), 1e-5);
        } else {
            EXPECT_EQ(s0, 0.0f);
            EXPECT_EQ(t0, -c.t);
            EXPECT_EQ(s1, 0.0f);
            EXPECT_EQ(t1, static_cast<float>(c.t * rate));
        }
    }
}

// ---- Fluid queries ----

TEST_F(Fluids, SubmersionIsTheFractionOfTheBodysVerticalSegmentInTheFluid) {
    const uint32_t out = 0x807A0000, word = 0x807A0010;
    for (const auto& [z0, expected] : {std::pair{-0.25f, 0.25f}, std::pair{2.0f, 0.0f}}) {
        const uint32_t b = dipping(69, z0, z0, 0.0f);
        ram.set_f32(out + 8, 99.0f);
        ram.set_word(word, 5);
        const float fraction = Call(ram).args({volume, b, out, word}).run(func_8009D764).f0();
        EXPECT_FLOAT_EQ(fraction, expected) << z0;
        if (expected == 0.0f) {
            EXPECT_EQ(ram.f32(out + 8), 99.0f) << "out of the fluid the point stays";
            EXPECT_EQ(ram.word(word), 0u);
        } else {
            EXPECT_FLOAT_EQ(ram.f32(out + 8), 0.0f) << "where the segment leaves the fluid";
            EXPECT_EQ(ram.word(word), kTree + 0x100) << "the surface it leaves through";
        }
    }
}

TEST_F(Fluids, WithoutAMeshTheFlowIsTheDepthTermOrNothing) {
    const uint32_t point = 0x807A0000, motion = 0x807A0010, turning = 0x807A0020, anchor = 0x807A0030, close = 0x807A0034;
    ram.set_f32(point + 8, -2.0f);
    const auto ask = [&] {
        Call(ram).args({volume, point, std::bit_cast<uint32_t>(0.1f), motion, turning, anchor, close}).run(func_8009CDBC);
    };
    ask();
    EXPECT_FLOAT_EQ(ram.f32(motion + 8), -(1.0f + 2.0f * 0.5f)) << "depth 2 on the curve 1 + 0.5 d";
    EXPECT_EQ(ram.f32(close), v::kPlainCloseness);
    EXPECT_EQ(ram.word(anchor), 0u);
    ram.set_byte(volume + V::kNoForce, 1);
    ask();
    EXPECT_EQ(ram.f32(motion + 8), 0.0f);
}

TEST_F(Fluids, TwoAnchorsBothAddAndTheSmallerRatioAnswersTheEarlierOnTies) {
    // A flow mesh of one triangle covering the point's region with zero flow, the volume still and
    // unturned (identity rotation), so the motion is the anchors' sum alone.
    quorix_test::FlowMeshWriter mesh;
    mesh.points = {{-100, -100, 0}, {100, -100, 0}, {0, 100, 0}};
    mesh.triangles = {{0, 1, 2}};
    mesh.nodes = {{{1, 0, 0}, 1000.0f, quorix_test::FlowMeshWriter::triangle(0), quorix_test::FlowMeshWriter::triangle(0)}};
    mesh.flows = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    const uint32_t tree = new_object(kMeshClass, 0, 67);
    ram.set_bytes(kRecord, mesh.bytes());
    Call(ram).run(push_second_heap_state);
    Call(ram).args({tree, 0, kRecord}).run(func_80052500);
    ram.set_word(volume + V::kFlowMesh, tree);
    for (uint32_t i = 0; i < 3; i++) ram.set_f32(volume + GameObject::kWorldRotation + 16 * i, 1.0f);
    const auto make_anchor = [&](float x, float radius) {
        const uint32_t a = new_object(kAnchorClass, 0, 64);
        ram.set_f32(a + FlowAnchor::kCentre + 4, 0.0f);
        Call(ram).args({a, world, 0}).run(func_8009DD38);
        ram.set_f32(a + FlowAnchor::kCentre, x);
        ram.set_f32(a + FlowAnchor::kRadius, radius);
        return a;
    };
    const uint32_t point = 0x807A0000, motion = 0x807A0010, turning = 0x807A0020, anchor_out = 0x807A0030, close = 0x807A0034;
    struct Case {
        float first_x, first_r, second_x, second_r;
        int expected;   // 0 the first, 1 the second
        float ratio;
    };
    const Case cases[] = {{1, 4, 2, 4, 0, 0.25f}, {2, 4, 1, 4, 1, 0.25f}, {1, 4, 2, 8, 0, 0.25f}};
    for (const Case& c : cases) {
        const uint32_t first = make_anchor(c.first_x, c.first_r), second = make_anchor(c.second_x, c.second_r);
        ram.set_word(first + FlowAnchor::kNext, second);
        ram.set_word(second + FlowAnchor::kNext, 0);
        ram.set_word(volume + V::kAnchors, first);
        Call(ram).args({volume, point, std::bit_cast<uint32_t>(0.1f), motion, turning, anchor_out, close}).run(func_8009CDBC);
        EXPECT_EQ(ram.word(anchor_out), c.expected == 0 ? first : second);
        EXPECT_FLOAT_EQ(ram.f32(close), std::min(c.first_x / c.first_r, c.second_x / c.second_r));
        // Both lift the turning: (1 - x) about z each.
        EXPECT_FLOAT_EQ(ram.f32(turning + 8), (1.0f - c.first_x / c.first_r) + (1.0f - c.second_x / c.second_r));
        // Both add a vertical push of 0.2 each.
        EXPECT_FLOAT_EQ(ram.f32(motion + 8), 0.4f);
    }
    // Equal ratios: the earlier answers.
    const uint32_t a = make_anchor(2, 4), b = make_anchor(-2, 4);
    ram.set_word(a + FlowAnchor::kNext, b);
    ram.set_word(volume + V::kAnchors, a);
    Call(ram).args({volume, point, std::bit_cast<uint32_t>(0.1f), motion, turning, anchor_out, close}).run(func_8009CDBC);
    EXPECT_EQ(ram.word(anchor_out), a);
    // At an anchor's centre the radial term is 0, not NaN: the lift at x = 0 turns about the
    // vertical, the swirl is 0 and the vertical term pushes up.
    const uint32_t centred = make_anchor(0, 4);
    ram.set_word(volume + V::kAnchors, centred);
    Call(ram).args({volume, point, std::bit_cast<uint32_t>(0.1f), motion, turning, anchor_out, close}).run(func_8009CDBC);
    const AnchorTerms at_centre = anchor_terms(0.0f, 0.0f, 4.0f, 0.1f);
    for (uint32_t k = 0; k < 3; k++) {
        EXPECT_EQ(ram.f32(motion + 4 * k), at_centre.motion[k]) << k;
        EXPECT_EQ(ram.f32(turning + 4 * k), at_centre.turning[k]) << k;
    }
    EXPECT_EQ(at_centre.motion, (std::array<float, 3>{0.0f, 0.0f, 0.2f}));
    EXPECT_EQ(at_centre.turning, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(ram.f32(close), 0.0f);
    // Off the centre the swirl turns the flow about the vertical and the radial term pushes it
    // outward; the lift shrinks with the distance.
    for (const auto& [cx, cy] : {std::pair{1.0f, 0.0f}, std::pair{0.0f, -2.0f}, std::pair{1.5f, 1.5f}}) {
        const uint32_t off = make_anchor(cx, 4);
        ram.set_f32(off + FlowAnchor::kCentre + 4, cy);
        ram.set_word(volume + V::kAnchors, off);
        Call(ram).args({volume, point, std::bit_cast<uint32_t>(0.1f), motion, turning, anchor_out, close}).run(func_8009CDBC);
        const AnchorTerms expected = anchor_terms(-cx, -cy, 4.0f, 0.1f);
        for (uint32_t k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(ram.f32(motion + 4 * k), expected.motion[k]) << cx << " " << cy << " " << k;
            EXPECT_FLOAT_EQ(ram.f32(turning + 4 * k), expected.turning[k]) << cx << " " << cy << " " << k;
        }
        EXPECT_NE(expected.motion[0] * cy - expected.motion[1] * cx, 0.0f) << "a swirl across the radius";
    }
    // Outside every radius: no anchor and the mesh's closeness.
    const uint32_t far = make_anchor(50, 4);
    ram.set_word(volume + V::kAnchors, far);
    Call(ram).args({volume, point, std::bit_cast<uint32_t>(0.1f), motion, turning, anchor_out, close}).run(func_8009CDBC);
    EXPECT_EQ(ram.word(anchor_out), 0u);
    EXPECT_EQ(ram.f32(close), v::kMeshCloseness);
}

} // namespace
