// The camera's shared support routines on a camera record in console RAM: placement, re-aiming,
// the spring step, the weight blend, the blocker list and the look-at terms. The view rebuild,
// the root lookup and the box filter are recorders here.
#include <gtest/gtest.h>

#include <vector>

#include "mivora/rdram.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_game/input.h"

using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace cd = quorix::game::camera_data;
namespace CM = quorix::game::CameraMotion;
namespace CR = quorix::game::CameraRecord;
namespace PB = quorix::game::PhysicsBody;
namespace GO = quorix::game::GameObject;

namespace {

// Collects the r4 argument of every view rebuild call; SetUp clears it, and the placement test
// expects one entry per placement, each holding the camera address.
std::vector<uint32_t> g_view_rebuilds;
// One box query as it arrived: the count and list words from r4 and r5, plus the two corners
// copied from the vectors that r6 and r7 point at.
struct BoxCall {
    uint32_t count, list;
    float min[3], max[3];
};
std::vector<BoxCall> g_boxes;
// Object and flag pairs from each park call, kept in call order so the park test can check that
// every callback call reached it.
std::vector<std::pair<uint32_t, uint32_t>> g_parks;
// The three argument words of each fill_settings call; an empty vector means the target's class
// was never asked.
std::vector<std::vector<uint32_t>> g_settings_calls;

} // namespace

// Records r4 and r5 and writes nothing back, so the callback under test decides alone what happens
// to the object.
extern "C" void func_8009A674(uint8_t*, mivora_context* ctx) {
    g_parks.emplace_back(static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5));
}

extern "C" void func_8003B388(uint8_t*, mivora_context* ctx) { g_view_rebuilds.push_back(static_cast<uint32_t>(ctx->r4)); }
// The root of an object: up the parent words.
extern "C" void func_800508B4(uint8_t* rdram, mivora_context* ctx) {
    // The walk starts at the argument itself, so an object whose parent word is 0 is its own root.
    uint32_t o = static_cast<uint32_t>(ctx->r4);
    while (mivora::read_u32(rdram, o + GO::kParent) != 0) {
        o = mivora::read_u32(rdram, o + GO::kParent);
    }
    // The root goes back in r2, sign-extended as a 32-bit pointer held in a 64-bit register.
    ctx->r2 = quorix_test::sign_extend(o);
}
// The box filter: records its query and keeps every body.
extern "C" void func_8008CEF4(uint8_t* rdram, mivora_context* ctx) {
    // The corners are copied out of RAM during the call, so the tests see the min and max exactly
    // as the caller built them.
    BoxCall c{static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), {}, {}};
    for (uint32_t i = 0; i < 3; i++) {
        c.min[i] = mivora::read_f32(rdram, static_cast<uint32_t>(ctx->r6) + 4 * i);
        c.max[i] = mivora::read_f32(rdram, static_cast<uint32_t>(ctx->r7) + 4 * i);
    }
    g_boxes.push_back(c);
    // Returning the incoming count keeps every body, so the caller's result is just the number of
    // candidates it wrote to the list.
    ctx->r2 = ctx->r4;
}

namespace {

// Fixed scratch addresses in console RAM. kVec, kRate and kGoal sit 16 bytes apart and hold 12
// bytes each, and the 36-byte matrix at kMatrix ends before kOut, so no block overlaps another.
constexpr uint32_t kCamera = 0x80200000, kVec = 0x80210000, kRate = 0x80210010, kGoal = 0x80210020,
                   kMatrix = 0x80210040, kOut = 0x80210080, kWorld = 0x80220000, kBodies = 0x80221000,
                   kBodyRecords = 0x80222000, kList = 0x80230000;

// Three floats in the game's 12-byte vector layout, written by set_vec and read back by vec.
struct Vec {
    float x, y, z;
};

class CameraSupport : public ::testing::Test {
protected:
    // The recorders are globals, so they are cleared before each test or calls from the previous
    // test would leak in. The tunables below are the numbers the traces in each test rely on.
    void SetUp() override {
        quorix_test::game_data::plant_math(ram);
        quorix_test::game_data::plant_matrix(ram);
        g_view_rebuilds.clear();
        g_boxes.clear();
        g_parks.clear();
        g_settings_calls.clear();
        ram.set_f32(cd::kPlacedWeight, 0.75f);
        ram.set_f32(cd::kReaimMinimumLength, 0.01f);
        ram.set_f32(cd::kReaimLengthFloor, 1.0f);
        ram.set_f32(cd::kTermsMinimumLength, 0.01f);
        ram.set_f32(cd::kTermsLengthFloor, 1.0f);
        ram.set_f32(cd::kSpringDecay, 0.5f);
        ram.set_f32(cd::kBlendRate, 0.5f);
        ram.set_f32(cd::kBlendBase, 1.0f);
        ram.set_f32(cd::kBlendCutBelow, 0.1f);
    }
    void set_vec(uint32_t at, Vec v) {
        ram.set_f32(at, v.x);
        ram.set_f32(at + 4, v.y);
        ram.set_f32(at + 8, v.z);
    }
    Vec vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void expect_near(Vec got, Vec want, const char* what, float tolerance = 1e-4f) {
        EXPECT_NEAR(got.x, want.x, tolerance) << what;
        EXPECT_NEAR(got.y, want.y, tolerance) << what;
        EXPECT_NEAR(got.z, want.z, tolerance) << what;
    }
    // Float arguments go through the integer argument list as their bit patterns, so each float
    // passed to Call is wrapped in bits.
    static uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

    ConsoleRam ram;
};

TEST_F(CameraSupport, PlacementTakesThePoseStopsTheMotionAndResetsTheWeights) {
    // Every rate starts nonzero, so the test shows that placement clears each one.
    for (uint32_t rate : {CM::kYawRate, CM::kPitchRate, CM::kDistanceRate, CM::kHeadingRate, CM::kViewPitchRate}) {
        ram.set_f32(kCamera + rate, 3.0f);
    }
    set_vec(kVec, {1, 2, 3});
    // Entries 1 to 9 are all different, so a copy that reordered or dropped a float would fail the
    // byte comparisons.
    for (uint32_t i = 0; i < 9; i++) {
        ram.set_f32(kMatrix + 4 * i, static_cast<float>(i + 1));
    }
    Call(ram).args({kCamera, kVec, kMatrix}).run(func_8003B544);
    EXPECT_EQ(g_view_rebuilds, std::vector<uint32_t>{kCamera});
    // Placement writes the position to both the eye and the clear eye, and the 36-byte matrix to
    // both the forward block and the clear orientation.
    EXPECT_EQ(ram.bytes(kCamera + CR::kEye, 12), ram.bytes(kVec, 12));
    EXPECT_EQ(ram.bytes(kCamera + CM::kClearEye, 12), ram.bytes(kVec, 12));
    EXPECT_EQ(ram.bytes(kCamera + CR::kForward, 36), ram.bytes(kMatrix, 36));
    EXPECT_EQ(ram.bytes(kCamera + CM::kClearOrientation, 36), ram.bytes(kMatrix, 36));
    for (uint32_t rate : {CM::kYawRate, CM::kPitchRate, CM::kDistanceRate, CM::kHeadingRate, CM::kViewPitchRate}) {
        EXPECT_EQ(ram.f32(kCamera + rate), 0.0f) << rate;
    }
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(ram.f32(kCamera + cd::kWeights + 4 * i), 0.75f);
    }

    // Without a pose only the motion and weights change.
    set_vec(kCamera + CM::kClearEye, {9, 9, 9});
    // A new vector is planted, but the call passes null pose pointers. The eye keeping 1 and the
    // clear eye keeping 9 show that neither pointer is read, yet the view is still rebuilt.
    set_vec(kVec, {5, 5, 5});
    Call(ram).args({kCamera, 0, 0}).run(func_8003B544);
    EXPECT_EQ(vec(kCamera + CR::kEye).x, 1.0f);
    EXPECT_EQ(vec(kCamera + CM::kClearEye).x, 9.0f);
    EXPECT_EQ(g_view_rebuilds.size(), 2u);
}

TEST_F(CameraSupport, SpringStepsAndJumpsOnACut) {
    set_vec(kVec, {1, 2, 3});
    set_vec(kRate, {1, 0, -2});
    set_vec(kGoal, {5, 2, 0});
    // k 2, c -1, dt 0.5, decay 0.5: a = 2 (g - x) - w; w' = 0.5 w + 0.5 a; x' = 0.5 x + 0.5 w'.
    Call(ram).args({kCamera, kVec, kRate, kGoal, bits(2.0f), bits(-1.0f), bits(0.5f)}).run(func_80039490);
    // Tracing x: a = 2(5 - 1) - 1 = 7, w' = 0.5 * 1 + 0.5 * 7 = 4, x' = 0.5 * 1 + 0.5 * 4 = 2.5.
    // The y goal already equals the value, so y only decays, from 2 to 1.
    expect_near(vec(kRate), {0.5f + 3.5f, 0, -1 + 0.5f * (-6 + 2)}, "rate");
    expect_near(vec(kVec), {0.5f + 2.0f, 1, 1.5f + 0.5f * -3.0f}, "value");

    // With the request flag set, the same call skips the spring and snaps the value to the goal
    // with a zero rate.
    ram.set_word(kCamera + CR::kRequestFlag, 1);
    Call(ram).args({kCamera, kVec, kRate, kGoal, bits(2.0f), bits(-1.0f), bits(0.5f)}).run(func_80039490);
    expect_near(vec(kVec), {5, 2, 0}, "a cut jumps to the goal");
    expect_near(vec(kRate), {0, 0, 0}, "and leaves the rate 0");
}

TEST_F(CameraSupport, WeightBlendAsksForACutWhenAWeightFallsLow) {
    set_vec(kCamera + cd::kWeights, {1, 1, 1});
    // Rate 1: w = 0.5, each weight = 0.5 goal + 0.5 old.
    Call(ram).args({kCamera, bits(0.0f), bits(1.0f), bits(0.5f), bits(1.0f)}).run(func_800392B0);
    expect_near(vec(kCamera + cd::kWeights), {0.5f, 1.0f, 0.75f}, "blended");
    // No weight went below kBlendCutBelow, so the pending cut word stays 0.
    EXPECT_EQ(ram.word(kCamera + CR::kPendingCut), 0u);
    Call(ram).args({kCamera, bits(0.0f), bits(1.0f), bits(0.5f), bits(1.5f)}).run(func_800392B0);
    // w = 0.75: 0.25 x 0.5 = 0.125 is not below the threshold 0.1; the same again gives 0.03125.
    EXPECT_FLOAT_EQ(ram.f32(kCamera + cd::kWeights), 0.125f);
    EXPECT_EQ(ram.word(kCamera + CR::kPendingCut), 0u);
    Call(ram).args({kCamera, bits(0.0f), bits(1.0f), bits(0.5f), bits(1.5f)}).run(func_800392B0);
    // The second rate 1.5 step takes weight 0 from 0.125 to 0.03125, which is below 0.1, so the
    // pending cut word becomes 1.
    EXPECT_EQ(ram.word(kCamera + CR::kPendingCut), 1u);
}

TEST_F(CameraSupport, LookAtTermsAndTheirInverseRoundTrip) {
    // Inputs go above the outputs: three terms at kOut, kOut+4 and kOut+8, and the round-trip
    // vector at kOut+0x20.
    const uint32_t from = kOut + 0x40, to = kOut + 0x50, v = kOut + 0x60;
    struct Case {
        Vec from, to, v;
    };
    const Case cases[] = {
        {{0, 0, 0}, {10, 0, 0}, {1, 2, 3}},
        {{1, 2, 3}, {4, -2, 8}, {-2, 0.5f, 1}},
        {{0, 0, 0}, {0.3f, 0.2f, 0}, {1, 1, 1}},  // shorter than the floor: L raised to 1
    };
    for (const Case& c : cases) {
        set_vec(from, c.from);
        set_vec(to, c.to);
        set_vec(v, c.v);
        Call(ram).args({from, to, v, kOut, kOut + 4, kOut + 8}).run(func_8003B6BC);
        const float lateral = ram.f32(kOut), vertical = ram.f32(kOut + 4), along = ram.f32(kOut + 8);
        const float dx = c.to.x - c.from.x, dy = c.to.y - c.from.y, dz = c.to.z - c.from.z;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The along term is checked against the true length in every case. In the first case it is
        // (1 * 10) / 10 = 1.
        EXPECT_NEAR(along, (c.v.x * dx + c.v.y * dy + c.v.z * dz) / length, 1e-4f);
        // The inverse takes the same line and the three terms as floats, and rebuilds a vector at
        // kOut+0x20.
        Call(ram).args({from, to, bits(lateral), bits(vertical), bits(along), kOut + 0x20}).run(func_8003B7D0);
        if (length >= 1.0f) {
            expect_near(vec(kOut + 0x20), c.v, "round trip");
        } else {
            // The inverse uses the true length, the terms the raised one.
            const Vec back = vec(kOut + 0x20);
            // Here only the part along the line is checked, since the other terms do not come back
            // as v.
            EXPECT_NEAR(back.x * dx + back.y * dy + back.z * dz, along * length, 1e-4f);
        }
    }
    // A line too short to have a direction gives zeros.
    set_vec(to, {0.001f, 0, 0});
    set_vec(from, {0, 0, 0});
    set_vec(kOut, {7, 7, 7});
    Call(ram).args({from, to, v, kOut, kOut + 4, kOut + 8}).run(func_8003B6BC);
    expect_near(vec(kOut), {0, 0, 0}, "zeros");
}

TEST_F(CameraSupport, ReaimingCarriesTheMotionOrStopsItNearTheCamera) {
    set_vec(kCamera + CR::kEye, {0, 0, 0});
    set_vec(kCamera + CM::kLastTarget, {10, 0, 0});
    ram.set_f32(kCamera + CM::kYawRate, 0.2f);
    ram.set_f32(kCamera + CM::kPitchRate, -0.1f);
    ram.set_f32(kCamera + CM::kDistanceRate, 3.0f);
    // Re-aiming at a point twice as far along the same line: the world motion is the same, so
    // the distance rate stays and the angular rates halve.
    set_vec(kVec, {20, 0, 0});
    // The world rate is angle rate times distance: 0.2 * 10 = 0.1 * 20, so the yaw rate halves and
    // pitch follows.
    Call(ram).args({kCamera, kVec}).run(func_8003B89C);
    EXPECT_NEAR(ram.f32(kCamera + CM::kDistanceRate), 3.0f, 1e-4f);
    EXPECT_NEAR(ram.f32(kCamera + CM::kYawRate), 0.1f, 1e-5f);
    EXPECT_NEAR(ram.f32(kCamera + CM::kPitchRate), -0.05f, 1e-5f);
    EXPECT_EQ(vec(kCamera + CM::kLastTarget).x, 20.0f);

    // The new target is 0.001 from the eye, below kReaimMinimumLength, so all three rates are
    // zeroed. The last target is still updated.
    set_vec(kVec, {0.001f, 0, 0});
    Call(ram).args({kCamera, kVec}).run(func_8003B89C);
    EXPECT_EQ(ram.f32(kCamera + CM::kYawRate), 0.0f);
    EXPECT_EQ(ram.f32(kCamera + CM::kPitchRate), 0.0f);
    EXPECT_EQ(ram.f32(kCamera + CM::kDistanceRate), 0.0f);
    EXPECT_EQ(vec(kCamera + CM::kLastTarget).x, 0.001f);
}

class BlockerList : public CameraSupport {
protected:
    // Bodies in array order: (parent index or -1, blocks the camera, has a collision tree).
    struct Body {
        int parent;
        bool blocks, tree;
    };
    // Builds the current world's body list. Body records sit 0x300 apart, a parent index becomes
    // that body's record address, every body gets the low flag bit, and only blocking bodies add
    // the blocks-camera flag.
    void world(std::initializer_list<Body> bodies) {
        ram.set_word(quorix::game::world::kCurrentWorldWord, kWorld);
        ram.set_word(kWorld + quorix::game::GameWorld::kBodies + quorix::game::ListRecord::kCount,
                     static_cast<uint32_t>(bodies.size()));
        ram.set_word(kWorld + quorix::game::GameWorld::kBodies + quorix::game::ListRecord::kArray, kBodies);
        uint32_t i = 0;
        for (const Body& b : bodies) {
            ram.set_word(kBodies + 4 * i, body(static_cast<int>(i)));
            ram.set_word(body(static_cast<int>(i)) + GO::kParent, b.parent < 0 ? 0 : body(b.parent));
            ram.set_word(body(static_cast<int>(i)) + PB::kSolverFlags, b.blocks ? PB::kFlagBlocksCamera | 0x1 : 0x1);
            ram.set_word(body(static_cast<int>(i)) + PB::kGeometryNodes, b.tree ? 0x80250000 : 0);
            i++;
        }
    }
    static uint32_t body(int i) { return kBodyRecords + 0x300u * static_cast<uint32_t>(i); }
    // The center is (1, 2, 3), with 4 and 2 as the sizes. The v0 result is how many words of kList
    // to read back.
    std::vector<uint32_t> listed(uint32_t exclude) {
        set_vec(kVec, {1, 2, 3});
        const int32_t n = Call(ram).args({0, exclude, kVec, bits(4.0f), bits(2.0f), kList}).run(func_80039E28).v0();
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < n; i++) {
            out.push_back(ram.word(kList + 4u * static_cast<uint32_t>(i)));
        }
        return out;
    }
};

TEST_F(BlockerList, LeavesOutTheExcludedHierarchyAndBodiesThatCannotBlock) {
    // Body 2 has no collision tree and body 3 cannot block, so both are dropped before the box
    // query.
    world({{-1, true, true}, {0, true, true}, {-1, true, false}, {-1, false, true}, {-1, true, true}, {4, true, true}});
    EXPECT_EQ(listed(0), (std::vector<uint32_t>{body(0), body(1), body(4), body(5)}));
    ASSERT_EQ(g_boxes.size(), 1u);
    // The box filter saw a count of 4 in kList, so the cheap tests run before it and it gets only
    // candidates.
    EXPECT_EQ(g_boxes[0].count, 4u);
    EXPECT_EQ(g_boxes[0].list, kList);
    // The box is the center plus or minus 4 in x and y and plus or minus 2 in z: 1-4=-3, 2-4=-2
    // and 3-2=1 for the min, and 5, 6, 5 for the max.
    EXPECT_EQ((std::vector<float>(g_boxes[0].min, g_boxes[0].min + 3)), (std::vector<float>{-3, -2, 1}));
    EXPECT_EQ((std::vector<float>(g_boxes[0].max, g_boxes[0].max + 3)), (std::vector<float>{5, 6, 5}));
    // Excluding the child of body 0 leaves out its whole hierarchy.
    EXPECT_EQ(listed(body(1)), (std::vector<uint32_t>{body(4), body(5)}));
    // Body 5's root is body 4, so excluding body 5 drops both 4 and 5.
    EXPECT_EQ(listed(body(5)), (std::vector<uint32_t>{body(0), body(1)}));
}

TEST_F(BlockerList, AParentedBodyBeforeAnyRootComparesAgainstNoRoot) {
    // Body 0's parent is body 2, whose record comes later in the array.
    world({{2, true, true}, {-1, true, true}, {-1, true, true}});
    // With nothing excluded the excluded root is 0 too, so the early child is left out; with an
    // exclusion it is listed.
    EXPECT_EQ(listed(0), (std::vector<uint32_t>{body(1), body(2)}));
    EXPECT_EQ(listed(body(1)), (std::vector<uint32_t>{body(0), body(2)}));
}

// A target's class fills its settings: flags with the lead bit, target point (1, 2, 3).
void fill_settings(uint8_t* rdram, mivora_context* ctx) {
    // The flags come from kFlagsToFill, so each test chooses whether the lead bit is set. The
    // target point is always (1, 2, 3).
    const uint32_t out = static_cast<uint32_t>(ctx->r6);
    g_settings_calls.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), out});
    mivora::write_u32(rdram, out + quorix::game::OrbitSettings::kFlags, mivora::read_u32(rdram, 0x80260000));
    mivora::write_f32(rdram, out + quorix::game::OrbitSettings::kTarget, 1.0f);
    mivora::write_f32(rdram, out + quorix::game::OrbitSettings::kTarget + 4, 2.0f);
    mivora::write_f32(rdram, out + quorix::game::OrbitSettings::kTarget + 8, 3.0f);
}

class TargetSettings : public CameraSupport {
protected:
    static constexpr uint32_t kTarget = 0x80240000, kTargetClass = 0x80241000, kSettings = 0x80242000,
                              kFlagsToFill = 0x80260000;
    void SetUp() override {
        CameraSupport::SetUp();
        // Puts fill_settings in the class's settings slot. The target's first word points at that
        // class.
        quorix_test::ClassBuilder(ram, kTargetClass).slot(CM::kSettingsSlot, fill_settings, 0x80400000);
        ram.set_word(kTarget, kTargetClass);
        // Velocity (3, 4) is between the minimum and maximum speeds, so the goal is the velocity
        // times the scale; each set's scale differs.
        set_vec(kTarget + GO::kVelocity, {3, 4, 9});
        // Each lead set takes speeds 1 to 10 with no heading offset. The goals scale the
        // horizontal velocity (3, 4), whose speed is 5, by 2, 3 or 0.5, and z stays 0.
        for (const auto& [k, scale] : {std::pair{cd::kSettingsLead, 2.0f}, std::pair{cd::kPlainLead, 3.0f},
                                        std::pair{cd::kImmediateLead, 0.5f}}) {
            ram.set_f32(k.minimum, 1.0f);
            ram.set_f32(k.maximum, 10.0f);
            ram.set_f32(k.heading_offset, 0.0f);
            ram.set_f32(k.scale, scale);
        }
    }
};

TEST_F(TargetSettings, TheFollowedTargetGetsTheStoredSettingsWithoutItsClass) {
    ram.set_word(kCamera + CM::kLastTargetObject, kTarget);
    // Each word is distinct, so any misplaced or missing word in the copy shows up.
    for (uint32_t i = 0; i < quorix::game::OrbitSettings::kSize; i += 4) {
        ram.set_word(kCamera + CM::kLastSettings + i, 0x1000 + i);
    }
    Call(ram).args({kCamera, kTarget, bits(0.5f), kSettings}).run(func_80039A40);
    EXPECT_TRUE(g_settings_calls.empty());
    EXPECT_EQ(ram.bytes(kSettings, quorix::game::OrbitSettings::kSize),
              ram.bytes(kCamera + CM::kLastSettings, quorix::game::OrbitSettings::kSize));
}

TEST_F(TargetSettings, OtherTargetsAskTheirClassAndAddTheLeadUnsmoothed) {
    // This address differs from kTarget, so the class slot is called for the settings.
    ram.set_word(kCamera + CM::kLastTargetObject, 0x80249000);
    set_vec(kCamera + CM::kLead, {7, 7, 7});
    ram.set_word(kFlagsToFill, quorix::game::OrbitSettings::kFlagLead);
    Call(ram).args({kCamera, kTarget, bits(0.5f), kSettings}).run(func_80039A40);
    EXPECT_EQ(g_settings_calls, (std::vector<std::vector<uint32_t>>{{kTarget, bits(0.5f), kSettings}}));
    // The class target (1, 2, 3) plus the settings lead 2 * (3, 4) gives (7, 10, 3), without the
    // camera's smoothed lead of 7s.
    expect_near(vec(kSettings + quorix::game::OrbitSettings::kLedTarget), {1 + 6, 2 + 8, 3}, "target plus lead");
    expect_near(vec(kCamera + CM::kLead), {7, 7, 7}, "the camera's lead is left alone");

    ram.set_word(kFlagsToFill, 0);
    Call(ram).args({kCamera, kTarget, bits(0.5f), kSettings}).run(func_80039A40);
    expect_near(vec(kSettings + quorix::game::OrbitSettings::kLedTarget), {1, 2, 3}, "no lead");
}

TEST_F(TargetSettings, LeadGoalAndImmediateOffsets) {
    ram.set_word(kSettings + quorix::game::OrbitSettings::kFlags,
                 quorix::game::OrbitSettings::kFlagLead | quorix::game::OrbitSettings::kFlagScreenOffset);
    ram.set_f32(kSettings + quorix::game::OrbitSettings::kScreenX, 0.25f);
    ram.set_f32(kSettings + quorix::game::OrbitSettings::kScreenY, -0.5f);
    // The camera argument is 0 here. The plain lead goal is 3 * (3, 4) = (9, 12, 0).
    Call(ram).args({0, kTarget, kSettings, kOut}).run(func_80039378);
    expect_near(vec(kOut), {9, 12, 0}, "plain lead goal");

    set_vec(kCamera + CM::kLeadRate, {1, 1, 1});
    set_vec(kCamera + CM::kScreenOffsetRate, {1, 1, 1});
    // The immediate step sets the lead to 0.5 * (3, 4) and copies the settings' screen offset.
    // Both rates were preset to 1 so that zeroing them is visible.
    Call(ram).args({kCamera, kTarget, kSettings}).run(func_800398E0);
    expect_near(vec(kCamera + CM::kLead), {1.5f, 2, 0}, "immediate lead");
    expect_near(vec(kCamera + CM::kLeadRate), {0, 0, 0}, "lead rate");
    expect_near(vec(kCamera + CM::kScreenOffset), {0.25f, -0.5f, 0}, "screen offset");
    expect_near(vec(kCamera + CM::kScreenOffsetRate), {0, 0, 0}, "screen offset rate");
}

TEST_F(CameraSupport, ParkCallbackStampsTheGameTimeOnRestore) {
    const uint32_t object = 0x80250000;
    ram.set_f32(quorix::game::FrameClock::kAddress + quorix::game::FrameClock::kGameTime, 12.5f);
    ram.set_word(object + cd::kStampKind, cd::kStampedKind);
    // A flag of 1 leaves the stamp time at 0.
    Call(ram).args({object, 1}).run(func_80039260);
    EXPECT_EQ(ram.f32(object + cd::kStampTime), 0.0f);
    Call(ram).args({object, 0}).run(func_80039260);
    EXPECT_EQ(ram.f32(object + cd::kStampTime), 12.5f);
    ram.set_word(object + cd::kStampKind, 3);
    ram.set_f32(object + cd::kStampTime, 1.0f);
    // A kind other than kStampedKind keeps its time. The recorder still sees this call, so the
    // park call is made for every kind and flag.
    Call(ram).args({object, 0}).run(func_80039260);
    EXPECT_EQ(ram.f32(object + cd::kStampTime), 1.0f);
    EXPECT_EQ(g_parks, (std::vector<std::pair<uint32_t, uint32_t>>{{object, 1}, {object, 0}, {object, 0}}));
}

} // namespace
