// The paint projectile on a world fixture: shedding at period boundaries, the contact filter,
// the player's masks, the spread weights measured from the impact, the painting progress through
// the real vertex tint, and the mended cases (equal distances, no weights, ranges past the array
// and unknown tints splat). Effects, random draws, the frame transform, the band query and the
// body base routines are recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/console_float.h"
#include "quorix_game/effects.h"
#include "quorix_game/graphics.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/paint.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/paint.h"

namespace {

std::vector<std::string> events;
// Returned in r2 by the band-query fake func_8002D7A0; tests point it at an entry of the node
// array at kTree (kTree + n * CollisionNode::kSize) to choose which region node the impact falls
// in.
uint32_t band_node = 0;
// Log that the fakes append to; SetUp clears it and take() drains it, so each expectation sees
// only the events of the calls since the last drain.
constexpr uint32_t kEffectRecords = 0x80760000, kEffectType = 0x80761000;
uint32_t next_record = kEffectRecords;
// Message handler that does nothing, shared by every test class.
void quiet(uint8_t*, mivora_context*) {}
// Because the effect type's init logs here, each shed effect yields two events: the "effect"
// allocation and this "init".
void effect_init(uint8_t*, mivora_context*) { events.push_back("init"); }

} // namespace

QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80080E80(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8008080C(uint8_t*, mivora_context*) { events.push_back("own forces"); }
QUORIX_TEST_FAKE void func_80081E54(uint8_t*, mivora_context*) { events.push_back("force step"); }
// Allocation fake: logs r5, hands out consecutive 0xA8-byte records (the first at kEffectRecords,
// the next at kEffectRecords + 0xA8), writes the type word so the init slot runs, and returns the
// record in r2.
QUORIX_TEST_FAKE void func_80070A64(uint8_t* rdram, mivora_context* ctx) {
    events.push_back("effect " + std::to_string(ctx->r5));
    const uint32_t record = next_record;
    next_record += 0xA8;
    mivora::write_u32(rdram, record + quorix::game::EffectRecord::kType, kEffectType);
    ctx->r2 = record;
}
// Logs r4; the tests expect the ring effect to be called with 7.
QUORIX_TEST_FAKE void func_800712B0(uint8_t*, mivora_context* ctx) { events.push_back("ring " + std::to_string(ctx->r4)); }
// Logs r5; the painting test expects 87 here.
QUORIX_TEST_FAKE void func_80090538(uint8_t*, mivora_context* ctx) { events.push_back("splash " + std::to_string(ctx->r5)); }
// The impact point in the target's frame: the target stands at the origin unrotated.
QUORIX_TEST_FAKE void func_8001FDB4(uint8_t* rdram, mivora_context* ctx) {
    // Copies three words from r6 to r7, so the transformed point equals the world point and
    // distances are plain differences along x.
    for (uint32_t k = 0; k < 12; k += 4) mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r7) + k, mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r6) + k));
}
QUORIX_TEST_FAKE void func_8002D7A0(uint8_t*, mivora_context* ctx) { ctx->r2 = band_node; }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace S = PaintProjectile;
namespace D = paint_projectile_data;
namespace P = quorix_test::paint;

// Class records, their function slots, the model arena, the collision node array and the
// two-halved contact pair block live at fixed addresses apart from one another.
constexpr uint32_t kProjectileClass = 0x80740000, kPaintableClass = 0x80740100, kPlainClass = 0x80740200, kPartClass = 0x80740300,
                   kFunctions = 0x80741000, kArena = 0x80750000, kTree = 0x80770000, kPair = 0x80771000;

class PaintProjectileTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        events.clear();
        band_node = 0;
        next_record = kEffectRecords;
        // Projectile class carries the body flag; the paintable class carries the paintable flag;
        // the plain class has neither and serves as a non-paintable contact and as the player
        // root.
        ClassBuilder(ram, kProjectileClass).id(90).flags(ObjectClass::kFlagBody).instance_size(0x260).slot(ObjectClass::kMessage, quiet, kFunctions);
        ClassBuilder(ram, kPaintableClass).id(91).flags(paint_class_flags::kPaintable).instance_size(0x260).slot(ObjectClass::kMessage, quiet, kFunctions);
        ClassBuilder(ram, kPlainClass).id(92).instance_size(0x600).slot(ObjectClass::kMessage, quiet, kFunctions);
        ClassBuilder(ram, kPartClass).id(S::kPartClass).instance_size(0x260).slot(ObjectClass::kMessage, quiet, kFunctions);
        // The effect type only needs its init slot, which logs "init".
        ClassBuilder(ram, kEffectType).slot(EffectType::kInit, effect_init, kFunctions + 0x10);
        // Projectile timing: flight from 100 ends at 110, sheds come every 0.25, painting ends at
        // progress 2, and the top spread weight is 127.
        ram.set_f32(D::kFlightTime, 10.0f);
        ram.set_f32(D::kSplatTime, 1.0f);
        ram.set_f32(D::kShedPeriod, 0.25f);
        ram.set_f32(D::kPaintingEnd, 2.0f);
        ram.set_f32(D::kSmallestStart, 1.0e9f);
        ram.set_f32(D::kTopWeight, 127.0f);
        // Vertex tint constants: X = 0.5, D = 127, K = 1, done at 1.
        mivora::write_f64(ram, tint_data::kProgressLimit, 1.0);
        ram.set_f32(tint_data::kProgressAbove, 1.0f);
        ram.set_f32(tint_data::kUnsignedBias, 2147483648.0f);
        ram.set_f32(tint_data::kSplit, 0.5f);
        ram.set_f32(tint_data::kWeightDivisor, 127.0f);
        ram.set_f32(tint_data::kFixedAbove, 1.0f);
        ram.set_f32(tint_data::kFixedFraction, 1.0f);
        ram.set_f32(tint_data::kComplementBase, 1.0f);
        ram.set_f32(tint_data::kDoneAt, 1.0f);
        ram.set_f32(tint_data::kLumaRed, 1.0f / 128.0f);
        // Colour table of 8 tints at 3 bytes each; only the first byte of each is set, to 20 * t.
        for (uint32_t t = 0; t < 8; t++) ram.set_byte(tint_data::kColourTable + 3 * t, static_cast<uint8_t>(20 * t));
        // Step table of 8 rows by 8 entries, each entry equal to its column.
        for (uint32_t t = 0; t < 8; t++)
            for (uint32_t h = 0; h < 8; h++) ram.set_byte(tint_data::kStepTable + 8 * t + h, static_cast<uint8_t>(h));
        projectile = new_object(kProjectileClass, 0, 0);
        // State word starts at -1 before the first set_state call.
        ram.set_word(projectile + S::kState, static_cast<uint32_t>(-1));
        ram.set_word(projectile + S::kTint, 3);
        // Game time 100 is the flight start the tests count from.
        set_time(100.0f);
        set_state(S::kFlying, 0, 0);
        // Drop whatever setup logged so each test starts with an empty log.
        events.clear();
    }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    // Calls func_800699D0 with the object, the new state, the target and the range, in that order.
    void set_state(int32_t state, uint32_t target, int32_t range) {
        Call(ram).args({projectile, static_cast<uint32_t>(state), target, static_cast<uint32_t>(range)}).run(func_800699D0);
    }
    // The frame length goes in as raw float bits.
    void update(float dt) { Call(ram).args({projectile, f32_bits(dt)}).run(func_800693C0); }
    int32_t state() const { return static_cast<int32_t>(ram.word(projectile + S::kState)); }
    // A contact with `touched` (root `root`); the projectile on side 0.
    void contact(uint32_t touched, uint32_t root, uint32_t side = 0) {
        // The touched object is written into the half opposite the projectile: side 0 uses the
        // half at kPair + kHalfSize, side 1 uses the half at kPair.
        const uint32_t other = kPair + (1 - side) * S::kHalfSize;
        ram.set_word(other + S::kHalfRoot, root);
        ram.set_word(other + S::kHalfTouched, touched);
        ram.set_f32(other + S::kHalfPoint, 0.0f);
        // func_80069678 receives the projectile, the pair block and the projectile's side.
        Call(ram).args({projectile, kPair, side}).run(func_80069678);
    }
    // A paintable target of 6 vertices on the x axis at 0, 10, ..., 50, two ranges [0,3) [3,6),
    // with weights; region node 1 of the tree names range 1.
    uint32_t target(bool weights = true, std::vector<int16_t> bases = {0, 0, 0, 0, 0, 0}) {
        const uint32_t t = new_object(kPaintableClass, 0, 0);
        std::vector<P::Vertex> v;
        // A base of -1 marks a vertex that the spread leaves out, as the later tests show.
        for (int16_t b : bases) v.push_back({b, {1, 1, 1}});
        P::ColourSet set;
        // With weights false the set carries no weight array, so the model has none.
        if (weights) set.weights.assign(v.size(), 0);
        set.base_colours = {{128, 0, 0}};
        // Node 0 names range 0, node 1 names range 1, and node 2 names -1.
        set.region_ranges = {0, 1, -1};
        set.ranges = {{0, 1, 0, 3}, {0, 1, 3, 6}};
        model = P::write_tinted_model(ram, arena, t, v, &set);
        // Vertex x positions are 0, 10, ..., 50 as halfwords at a 16-byte stride.
        for (size_t i = 0; i < v.size(); i++) ram.set_half(model.vertices + 16 * static_cast<uint32_t>(i), static_cast<uint16_t>(10 * i));
        // A scale divisor of 1 leaves positions unscaled.
        ram.set_half(t + GameObject::kScaleDivisor, 1);
        ram.set_word(t + PhysicsBody::kGeometryNodes, kTree);
        return t;
    }
    // Weights are signed bytes, so -1 reads back as -1 and not 255.
    int8_t weight(int i) const { return static_cast<int8_t>(ram.byte(model.weights + static_cast<uint32_t>(i))); }
    // Swapping empties the log and returns its contents.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    P::Arena arena{kArena};
    P::TintedModel model;
    uint32_t projectile = 0;
};
using Events = std::vector<std::string>;

TEST_F(PaintProjectileTest, ShedsOneEffectPerPeriodBoundaryEvenForALongFrame) {
    struct Step {
        float time, dt;
        size_t effects;
    };
    // Forward windows from time to time + dt: 100.2 + 0.1 crosses 100.25, giving one shed, and
    // 100.4 + 0.9 crosses four boundaries yet still gives only one.
    const Step steps[] = {{100.0f, 0.1f, 0}, {100.1f, 0.1f, 0}, {100.2f, 0.1f, 1}, {100.3f, 0.1f, 0}, {100.4f, 0.9f, 1}};
    for (const Step& s : steps) {
        set_time(s.time);
        update(s.dt);
        const Events e = take();
        EXPECT_EQ(e.size(), s.effects * 2) << s.time;   // allocation and the type's init
    }
    // The first record's model word is set to the projectile.
    EXPECT_EQ(ram.word(kEffectRecords + EffectRecord::kModel), projectile);
    set_time(110.0f);   // the flight time is over: burst
    update(0.1f);
    EXPECT_EQ(take(), (Events{"ring 7"}));
    EXPECT_EQ(state(), S::kIdle);
    update(0.1f);   // the detach request takes the next update
    EXPECT_EQ(ram.word(projectile + S::kDetach), 0u);
}

// With the alternative word zero the step logs "force step"; with it set, "own forces".
TEST_F(PaintProjectileTest, ForceStepByTheAlternativeWord) {
    Call(ram).args({projectile, f32_bits(0.1f)}).run(func_80069380);
    ram.set_word(projectile + S::kAlternativeForce, 1);
    Call(ram).args({projectile, f32_bits(0.1f)}).run(func_80069380);
    EXPECT_EQ(take(), (Events{"force step", "own forces"}));
}

TEST_F(PaintProjectileTest, ContactOnlyFlyingOrSplatUnflaggedOnPaintableClasses) {
    const uint32_t plain = new_object(kPlainClass, 0, 0);
    const uint32_t t = target(true, {0, 0, 0, 0, 0, 0});
    // Clear range 1's paintable word so a hit in node 1 is refused.
    ram.set_word(model.ranges + TintRange::kSize + TintRange::kPaintable, 0);   // range 1 not paintable
    contact(plain, plain);
    EXPECT_EQ(state(), S::kFlying);   // no class flag 0x4: still flying
    // With the no-paint flag set, even a paintable target leaves the projectile flying and logs
    // nothing.
    ram.set_word(projectile + GameObject::kFlags, S::kNoPaintFlag);
    contact(t, t);
    EXPECT_EQ(state(), S::kFlying);
    EXPECT_TRUE(take().empty());
    ram.set_word(projectile + GameObject::kFlags, 0);
    band_node = kTree + CollisionNode::kSize;   // node 1: range 1, not paintable
    // Side 1 exercises the other half of the pair block; a refused range ends in a splat with the
    // ring.
    contact(t, t, 1);
    EXPECT_EQ(state(), S::kSplat);
    EXPECT_EQ(take(), (Events{"ring 7"}));
    set_state(S::kIdle, 0, 0);
    contact(t, t);
    EXPECT_EQ(state(), S::kIdle);   // idle ignores contacts
    set_state(S::kPainting, t, 0);
    take();
    contact(t, t);
    EXPECT_EQ(state(), S::kPainting);   // so does painting
    EXPECT_TRUE(take().empty());
}

TEST_F(PaintProjectileTest, PlayerHitSetsHisMaskAndRepaintsEightRecords) {
    const uint32_t hero = new_object(kPlainClass, 0, 0);
    const uint32_t upper = new_object(kPaintableClass, hero, 0), lower = new_object(kPaintableClass, hero, 0);
    ram.set_word(menu_words::kPlayerObject, hero);
    ram.set_word(hero + texture_colour_data::kPlayerPartA, upper);
    ram.set_word(hero + texture_colour_data::kPlayerPartB, lower);
    // Sixteen 12-byte records starting at kPlayerRecordsA are marked -1.
    for (uint32_t i = 0; i < 16; i++) ram.set_word(hero + texture_colour_data::kPlayerRecordsA + 12 * i, static_cast<uint32_t>(-1));
    ram.set_word(texture_colour_data::kTintTableWord, kArena - 0x100);
    // One painted record of the second array: repainted with the tint.
    P::Arena blocks(kArena + 0x8000);
    // One texture block holding a single RGBA5551 colour with every channel at 1.
    const uint32_t colours = P::write_texture_blocks(ram, blocks, kArena + 0x7000, 0, {{P::rgba5551(1, 1, 1, 1)}})[0];
    ram.set_word(texture_words::kLevelTable, kArena + 0x7000);
    // Record 7 of the second array is given 0, so it is the only record set to be repainted.
    ram.set_word(hero + texture_colour_data::kPlayerRecordsB + 12 * 7, 0);
    ram.set_f32(texture_colour_data::kCurve, 1.0f);
    mivora::write_f64(ram, texture_colour_data::kBrightnessLimit, 2.0);
    ram.set_f32(texture_colour_data::kUnsignedBias, 2147483648.0f);
    // func_8006A67C is called with a count of 8 and the second record array.
    Call(ram).args({8, hero + texture_colour_data::kPlayerRecordsB}).run(func_8006A67C);
    // Clear all 8 tints of 3 bytes each in the tint table before setting tint 5.
    for (uint32_t k = 0; k < 24; k++) ram.set_byte(kArena - 0x100 + k, 0);
    ram.set_byte(kArena - 0x100 + 3 * 5, 248);   // tint 5: red
    // Masks start at 1 and 2.
    colour_masks::store(ram, 1, 2);
    ram.set_word(projectile + S::kTint, 6);
    // A hit on the upper part takes the first mask to the projectile's tint, 6, leaves the second
    // at 2, and idles the projectile.
    contact(upper, hero);
    EXPECT_EQ(colour_masks::first(ram), 6u);
    EXPECT_EQ(colour_masks::second(ram), 2u);
    EXPECT_EQ(state(), S::kIdle);
    set_state(S::kFlying, 0, 0);
    ram.set_word(projectile + S::kTint, 5);
    contact(lower, hero);
    EXPECT_EQ(colour_masks::first(ram), 6u);
    EXPECT_EQ(colour_masks::second(ram), 5u);
    // 0xF801 keeps the five red bits and the alpha bit: red 248 fills the red field and the
    // original alpha of 1 survives.
    EXPECT_EQ(ram.half(colours) & 0xF801u, 0xF800u | 1u);   // the eighth record repainted, alpha kept
}

TEST_F(PaintProjectileTest, SpreadWeightsFallFromTheImpactAndPaintingGrows) {
    const uint32_t t = target();
    // x = 25 lies between vertex 2 at 20 and vertex 3 at 30.
    ram.set_f32(projectile + GameObject::kWorldPosition, 25.0f);   // impact between vertices 2 and 3
    band_node = kTree + CollisionNode::kSize;
    contact(t, t);
    ASSERT_EQ(state(), S::kPainting);
    EXPECT_EQ(ram.word(projectile + S::kTarget), t);
    EXPECT_EQ(ram.word(projectile + S::kRange), 1u);
    EXPECT_NE(ram.word(projectile + GameObject::kFlags) & GameObject::kFlagHidden, 0u);
    EXPECT_EQ(take(), (Events{"ring 7", "splash 87"}));
    // Range 1 holds vertices 3, 4, 5 at distances 5, 15, 25: weights 127 - 127 (d - 5) / 20.
    for (int i = 3; i < 6; i++) {
        const float d = std::fabs(10.0f * i - 25.0f);
        EXPECT_EQ(weight(i), static_cast<int8_t>(trunc_w(127.0f - 127.0f * (d - 5.0f) / 20.0f))) << i;
    }
    EXPECT_EQ(weight(0), 0);   // range 0 untouched
    // Painting: progress 2e through the vertex tint; done at the end progress.
    set_time(100.25f);
    update(1.0f / 30.0f);
    EXPECT_EQ(state(), S::kPainting);
    EXPECT_NE(ram.byte(model.vertices + 3 * 16 + TintVertex::kRed), 1u);
    // 1 s after impact the progress is 2, which reaches the end: the projectile idles and the
    // range takes tint 3.
    set_time(101.0f);
    update(1.0f / 30.0f);
    EXPECT_EQ(state(), S::kIdle);
    EXPECT_EQ(ram.word(model.ranges + TintRange::kSize + TintRange::kTint), 3u);
}

TEST_F(PaintProjectileTest, NegativeIndexRangeDetachesAtOnce) {
    // Every vertex of range 1 is excluded, so there is nothing to weigh.
    const uint32_t t = target(true, {0, 0, 0, -1, -1, -1});
    band_node = kTree + CollisionNode::kSize;
    contact(t, t);
    EXPECT_EQ(state(), S::kPainting);
    EXPECT_EQ(ram.word(projectile + S::kDetach), 1u);
    for (int i = 3; i < 6; i++) EXPECT_EQ(weight(i), 0);   // no weights written
}

// Mended: equal nearest and farthest distances give the top weight; without weights nothing is
// written; a range past the array or a tint outside the tables splats.
TEST_F(PaintProjectileTest, MendedSpreadAndRefusedRangesOrTints) {
    // Only vertex 3 is measured, so nearest equals farthest at 5 and it gets the top weight.
    uint32_t t = target(true, {0, 0, 0, 0, -1, -1});   // one measured vertex: min = max
    band_node = kTree + CollisionNode::kSize;
    contact(t, t);
    EXPECT_EQ(weight(3), 127);
    EXPECT_EQ(weight(4), -1);
    set_state(S::kFlying, 0, 0);
    // A model without weights is still painted and not detached.
    t = target(false);   // no spread weights: painted, nothing written
    contact(t, t);
    EXPECT_EQ(state(), S::kPainting);
    EXPECT_EQ(ram.word(projectile + S::kDetach), 0u);
    set_state(S::kFlying, 0, 0);
    t = target();
    // With one range the range index is 0 even for node 0.
    ram.set_word(t + TintedModel::kRangeCount, 1);   // one range: range 0 whatever the node
    band_node = 0;
    contact(t, t);
    EXPECT_EQ(state(), S::kPainting);
    EXPECT_EQ(ram.word(projectile + S::kRange), 0u);
    set_state(S::kFlying, 0, 0);
    t = target();
    // The second region entry, which belongs to node 1, names range 7 of only 2.
    ram.set_half(model.region_ranges + 2, 7);   // node 1 names range 7 of 2
    band_node = kTree + CollisionNode::kSize;
    contact(t, t);
    EXPECT_EQ(state(), S::kSplat);
    set_state(S::kFlying, 0, 0);
    t = target();
    // Tint 9 lies beyond the 8-entry colour and step tables.
    ram.set_word(projectile + S::kTint, 9);
    contact(t, t);
    EXPECT_EQ(state(), S::kSplat);
    set_state(S::kFlying, 0, 0);
    t = target();
    band_node = kTree + 2 * CollisionNode::kSize;   // node 2 names range -1
    // Back to tint 3 so only the -1 region causes the splat.
    ram.set_word(projectile + S::kTint, 3);
    contact(t, t);
    EXPECT_EQ(state(), S::kSplat);
}

} // namespace
