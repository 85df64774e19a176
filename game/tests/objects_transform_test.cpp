// Game objects and the transform interface on the real memory map: the initialiser and the
// start-up list, the home transform and its linked track, the setters through the class slots
// with the stock slot routines, the resting rule and the clamp, the kinematic step, the world
// transform with its cell masks, the rotation prediction and the frame conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quorix_game/engine.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#define QUORIX_TEST_LINKS_SCRIPTED_LOCK
#include "world_services_fakes.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;

// Log of the class slot stubs (hook, messages, notices) and of the cell-tree fake. SetUp clears
// it.
std::vector<std::string> trace;
// What the message recorder saw of message 6: the block's four words.
std::vector<uint32_t> position_message;

// Used both by the cell-tree fake and by the expected lines, so both format addresses the same
// way.
std::string hex(uint64_t v) { return world_services::hex(v); }

// The base class is the root. The plain and body classes derive from it and carry the stub and
// stock slots.
constexpr uint32_t kBaseClass = 0x80600000, kPlainClass = 0x80600100, kBodyClass = 0x80600200;
constexpr uint32_t kRecorders = 0x80700000;
// The real stock setter routines are placed here, so a setter call through a class slot runs the
// stock code rather than a stub.
constexpr uint32_t kStockPosition = 0x80700100, kStockRotation = 0x80700110, kStockVelocity = 0x80700120,
                   kStockAngular = 0x80700130;
// Scratch area for vectors, matrices, a track link and a track instance.
constexpr uint32_t kScratch = 0x80500000;

// Planted game-data values these tests compute from.
constexpr float kRest = 1.0f, kClampLimit = 100.0f, kClampVelocity = 5.0f, kClampAngular = 2.0f, kClampRest = 30.0f;
// Also planted into game data by SetUp.
constexpr float kPositionFactor = 1.0f, kRenderDistance = 4000.0f;

class Objects : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        trace.clear();
        position_message.clear();
        // The world service fakes keep their own trace, which is cleared here too.
        world_services::trace.clear();
        // Data the code under test reads: the resting threshold, clamp limit and targets, the
        // kinematic position factor and the initial render distance.
        ram.set_f32(object_data::kRestThreshold, kRest);
        ram.set_f32(object_data::kClampLimit, kClampLimit);
        ram.set_f32(object_data::kClampVelocity, kClampVelocity);
        ram.set_f32(object_data::kClampAngularVelocity, kClampAngular);
        ram.set_f32(object_data::kClampRestThreshold, kClampRest);
        ram.set_f32(object_data::kKinematicPositionFactor, kPositionFactor);
        ram.set_f32(object_data::kInitialRenderDistance, kRenderDistance);
        quorix_test::place_function(kStockPosition, obj_setter_position);
        quorix_test::place_function(kStockRotation, obj_setter_rotation);
        quorix_test::place_function(kStockVelocity, obj_setter_velocity);
        quorix_test::place_function(kStockAngular, obj_setter_angular_velocity);
        // Placed at its own game address because the home transform queues it by that address as a
        // deferred call.
        quorix_test::place_function(function_address::func_8001E248, func_8001E248);
        // Message slot stub. It logs every message id, and for the position-set message it copies
        // the block at r6.
        auto message = [](uint8_t* rdram, mivora_context* ctx) {
            const auto id = static_cast<uint32_t>(ctx->r5);
            trace.push_back("message " + std::to_string(id));
            if (id == ObjectMessage::kPositionSet) {
                for (uint32_t i = 0; i < 4; i++) {
                    position_message.push_back(mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r6) + 4 * i));
                }
            }
        };
        // The hook moves the world position, as a kind's hook does: the message must still
        // carry the position from before the call.
        auto hook = [](uint8_t* rdram, mivora_context* ctx) {
            const auto object = static_cast<uint32_t>(ctx->r4);
            trace.push_back("hook");
            for (uint32_t i = 0; i < 3; i++) {
                mivora::write_u32(rdram, object + GameObject::kWorldPosition + 4 * i,
                                  mivora::read_u32(rdram, object + GameObject::kLocalPosition + 4 * i));
            }
        };
        // Notice slot stub. It logs its second argument, which the release test expects to be 0.
        auto notice = [](uint8_t*, mivora_context* ctx) { trace.push_back("notice " + std::to_string(ctx->r5)); };
        // The root class's id is the any-object id, and its instances are smaller than those of
        // the derived classes.
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).instance_size(0x130);
        // Both derived classes get the same slots: stubs for message, placement hook and animation
        // notice, and the stock routines for the four setters.
        for (uint32_t cls : {kPlainClass, kBodyClass}) {
            ClassBuilder b(ram, cls);
            b.parent(kBaseClass).id(cls == kBodyClass ? 21 : 20).instance_size(0x240)
                .slot(ObjectClass::kMessage, message, kRecorders)
                .slot(ObjectClass::kPlacementHook, hook, kRecorders + 0x10)
                .slot(ObjectClass::kAnimationNotice, notice, kRecorders + 0x20)
                .slot(ObjectClass::kSetPosition, kStockPosition).slot(ObjectClass::kSetRotation, kStockRotation)
                .slot(ObjectClass::kSetVelocity, kStockVelocity).slot(ObjectClass::kSetAngularVelocity, kStockAngular);
        }
        // Only kBodyClass gets the body flag. The track-instance release test builds its object
        // from this class and reads its PhysicsBody fields.
        ram.set_word(kBodyClass + ObjectClass::kFlags, ObjectClass::kFlagBody);
    }
    // Objects start with identity rotations so rotation results compare against plain numbers.
    // Unlike attach-based helpers, this one only creates the object.
    uint32_t object(uint32_t parent = 0, uint32_t cls = kPlainClass) {
        const uint32_t o = new_object(cls, parent);
        set_identity(o + GameObject::kLocalRotation);
        set_identity(o + GameObject::kWorldRotation);
        return o;
    }
    void set_identity(uint32_t m) {
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                ram.set_f32(m + Mtx3f::at(r, c), r == c ? 1.0f : 0.0f);
            }
        }
    }
    void set_vec(uint32_t at, float x, float y, float z) {
        ram.set_f32(at, x);
        ram.set_f32(at + 4, y);
        ram.set_f32(at + 8, z);
    }
    // Reads back a three-float vector so results compare with exact equality against expected
    // lists.
    std::vector<float> vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    uint32_t flags(uint32_t o) const { return ram.word(o + GameObject::kFlags); }
};

TEST_F(Objects, InitialiserSetsTheHeaderDefaultsAndAttaches) {
    const uint32_t o = new_object(kPlainClass, 0, 55);
    // A preset instance word shows that the initialiser overwrites it with -1.
    ram.set_word(o + GameObject::kInstance, 9);
    Call(ram).args({o, world, 0}).run(func_8001DFD0);
    EXPECT_EQ(flags(o), 0xFFF04000u);
    EXPECT_EQ(ram.word(o + GameObject::kCellMask), 0x7FFFFFFFu);
    EXPECT_EQ(static_cast<int32_t>(ram.word(o + GameObject::kInstance)), -1);
    // The id 55 given to new_object does not survive, because the initialiser writes 0.
    EXPECT_EQ(ram.word(o + GameObject::kId), 0u);
    // The scale divisor of 16 is a fixed default, while the render distance comes from the planted
    // data value.
    EXPECT_EQ(ram.half(o + GameObject::kScaleDivisor), 16u);
    EXPECT_EQ(ram.f32(o + GameObject::kRenderDistance), kRenderDistance);
    EXPECT_EQ(ram.word(o + GameObject::kWorld), world);
    // Attached: the world's object list holds it.
    EXPECT_EQ(ram.word(world + GameWorld::kObjects + ListRecord::kCount), 1u);
    EXPECT_EQ(ram.word(ram.word(world + GameWorld::kObjects + ListRecord::kArray)), o);
}

TEST_F(Objects, StartUpCallsTheNineFunctionsInTableOrder) {
    // Static because the recorders are capture-free lambdas held as plain function pointers.
    static std::vector<int> order;
    order.clear();
    static mivora_func_t* const recorders[] = {
        [](uint8_t*, mivora_context*) { order.push_back(0); }, [](uint8_t*, mivora_context*) { order.push_back(1); },
        [](uint8_t*, mivora_context*) { order.push_back(2); }, [](uint8_t*, mivora_context*) { order.push_back(3); },
        [](uint8_t*, mivora_context*) { order.push_back(4); }, [](uint8_t*, mivora_context*) { order.push_back(5); },
        [](uint8_t*, mivora_context*) { order.push_back(6); }, [](uint8_t*, mivora_context*) { order.push_back(7); },
        [](uint8_t*, mivora_context*) { order.push_back(8); }, [](uint8_t*, mivora_context*) { order.push_back(9); }};
    // The table names them out of their own order; a tenth word after it is never called.
    const int table[] = {4, 2, 8, 0, 7, 1, 6, 3, 5, 9};
    // Each recorder is placed at its own address, and list word i holds the address of recorder
    // table[i]. The call order therefore reveals the list order.
    for (int i = 0; i < 10; i++) {
        const uint32_t at = kRecorders + 0x400 + 0x10 * static_cast<uint32_t>(table[i]);
        quorix_test::place_function(at, recorders[table[i]]);
        ram.set_word(startup::kFunctionList + 4 * static_cast<uint32_t>(i), at);
    }
    // The start-up walks the list from word 0 and stops after nine, so recorder 9 in word 9 never
    // runs.
    Call(ram).run(func_8001DE00);
    // This equals the first nine table entries: words run in list order, not by recorder number.
    EXPECT_EQ(order, (std::vector<int>{4, 2, 8, 0, 7, 1, 6, 3, 5}));
}

TEST_F(Objects, TranslateByZeroRunsHookThenMessageWithTheOldWorldPosition) {
    const uint32_t o = object();
    set_vec(o + GameObject::kLocalPosition, 1.0f, 2.0f, 3.0f);
    set_vec(o + GameObject::kWorldPosition, -7.0f, 8.5f, 0.25f);
    // A zero delta still goes through the whole update path.
    set_vec(kScratch, 0.0f, 0.0f, 0.0f);
    // The block's first word is the object, and the other three are its world position as it stood
    // before the call.
    const Call c = Call(ram).args({o, kScratch}).run(obj_translate);
    EXPECT_EQ(trace, (std::vector<std::string>{"hook", "message 6"}));
    ASSERT_EQ(position_message.size(), 4u);
    EXPECT_EQ(position_message[0], o);
    EXPECT_EQ(quorix::game::bits_f32(position_message[1]), -7.0f);
    EXPECT_EQ(quorix::game::bits_f32(position_message[2]), 8.5f);
    EXPECT_EQ(quorix::game::bits_f32(position_message[3]), 0.25f);
    EXPECT_EQ(vec(o + GameObject::kLocalPosition), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(vec(o + GameObject::kWorldPosition), (std::vector<float>{1.0f, 2.0f, 3.0f}));  // by the hook
    // The stack pointer comes back to the test's stack top, so the routine's frame is balanced.
    EXPECT_EQ(c.sp(), quorix_test::kTestStackTop);
}

TEST_F(Objects, SettersPassTheirValuesThroughTheSlots) {
    const uint32_t o = object();
    set_vec(o + GameObject::kLocalPosition, 1.0f, 2.0f, 3.0f);
    // Float arguments go in as bit patterns in the integer argument registers, via f32_bits.
    Call(ram).args({o, quorix::game::f32_bits(0.5f), quorix::game::f32_bits(-1.0f), quorix::game::f32_bits(4.0f)})
        .run(obj_translate_xyz);
    // Translate adds: (1, 2, 3) + (0.5, -1, 4) = (1.5, 1, 7). Set-position below replaces instead.
    EXPECT_EQ(vec(o + GameObject::kLocalPosition), (std::vector<float>{1.5f, 1.0f, 7.0f}));
    Call(ram).args({o, quorix::game::f32_bits(9.0f), quorix::game::f32_bits(8.0f), quorix::game::f32_bits(7.0f)})
        .run(obj_set_position_xyz);
    EXPECT_EQ(vec(o + GameObject::kLocalPosition), (std::vector<float>{9.0f, 8.0f, 7.0f}));
    // Setting velocity replaces all three components.
    Call(ram).args({o, quorix::game::f32_bits(0.25f), 0, 0}).run(obj_set_velocity_xyz);
    EXPECT_EQ(vec(o + GameObject::kVelocity), (std::vector<float>{0.25f, 0.0f, 0.0f}));
    Call(ram).args({o, 0, quorix::game::f32_bits(3.0f), 0}).run(obj_set_angular_velocity_xyz);
    EXPECT_EQ(vec(o + GameObject::kAngularVelocity), (std::vector<float>{0.0f, 3.0f, 0.0f}));
    EXPECT_EQ(flags(o) & GameObject::kFlagResting, 0u);  // |w|^2 = 9 is not below 1
    // Cleared so only the two rotation calls' hooks and messages remain.
    trace.clear();
    // A quarter turn about z set, then another added: a half turn, row 0 maps x to -x.
    set_vec(kScratch, 0.0f, 0.0f, 1.57079633f);
    // The vector's direction is the axis and its length the angle, here pi/2 about z.
    Call(ram).args({o, kScratch}).run(obj_set_rotation_axis_angle);
    Call(ram).args({o, 0, 0, quorix::game::f32_bits(1.57079633f)}).run(obj_rotate_axis_angle_xyz);
    // Each rotation change runs the hook and then message 7, just as a position change runs the
    // hook and then message 6.
    EXPECT_EQ(trace, (std::vector<std::string>{"hook", "message 7", "hook", "message 7"}));
    EXPECT_NEAR(ram.f32(o + GameObject::kLocalRotation + Mtx3f::at(0, 0)), -1.0f, 1e-6f);
    EXPECT_NEAR(ram.f32(o + GameObject::kLocalRotation + Mtx3f::at(1, 1)), -1.0f, 1e-6f);
    EXPECT_NEAR(ram.f32(o + GameObject::kLocalRotation + Mtx3f::at(2, 2)), 1.0f, 1e-6f);
}

TEST_F(Objects, RestingRuleIsStrictOnBothSpeeds) {
    struct Case { float v, w; bool rests; };
    // |v|^2 is then exactly kRest, which does not count as below it.
    const float at = std::sqrt(kRest);
    for (const Case& c : {Case{at, 0.0f, false}, Case{0.0f, at, false}, Case{0.5f, 0.5f, true}, Case{0.0f, 0.0f, true}}) {
        const uint32_t o = object();
        // Flags start opposite to the expected outcome, with 0x800 set in both. The routine must
        // therefore set or clear the resting bit (the 0x4000 difference) and keep the other bit.
        ram.set_word(o + GameObject::kFlags, c.rests ? 0x00000800u : 0x00004800u);
        set_vec(o + GameObject::kVelocity, c.v, 0.0f, 0.0f);
        set_vec(o + GameObject::kAngularVelocity, 0.0f, 0.0f, c.w);
        // Speeds of 0.5 and 0.5 give squared lengths of 0.25 each, both below 1, so that case
        // rests. Zero speeds rest too.
        Call(ram).args({o}).run(obj_update_sleeping);
        EXPECT_EQ(flags(o), c.rests ? 0x00004800u : 0x00000800u) << c.v << " " << c.w;
    }
}

TEST_F(Objects, ClampScalesToTargetsAndRestsOnLengthsBeforeTheClamp) {
    struct Case { float v, w; std::vector<float> v_after, w_after; bool rests; };
    const std::vector<Case> cases = {
        // |v|^2 = 400 over the limit: scaled to 5 (25 below the rest threshold), yet not resting.
        {20.0f, 0.0f, {kClampVelocity, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, false},
        {0.0f, 11.0f, {0.0f, 0.0f, 0.0f}, {0.0f, kClampAngular, 0.0f}, false},
        // Below the limit: untouched; 5^2 + 0 below the threshold rests.
        {5.0f, 0.0f, {5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, true},
        {6.0f, 0.0f, {6.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        // Velocity lies only along x and angular velocity only along y, and each is clamped to its
        // own target.
        const uint32_t o = object();
        set_vec(o + GameObject::kVelocity, c.v, 0.0f, 0.0f);
        set_vec(o + GameObject::kAngularVelocity, 0.0f, c.w, 0.0f);
        // Squared lengths are compared with the limit of 100. 400 and 121 are over it and are
        // scaled to lengths 5 and 2, while 25 and 36 are left as they are.
        Call(ram).args({o}).run(func_8001FC1C);
        EXPECT_EQ(vec(o + GameObject::kVelocity), c.v_after) << c.v;
        EXPECT_EQ(vec(o + GameObject::kAngularVelocity), c.w_after) << c.w;
        // Resting uses the squared lengths from before the clamp, against the threshold of 30: 25
        // rests, 36 does not, and the clamped 400 does not either.
        EXPECT_EQ((flags(o) & GameObject::kFlagResting) != 0, c.rests) << c.v << " " << c.w;
    }
}

TEST_F(Objects, KinematicStepMovesOnlyObjectsSeenOrUnderUnfrozenParents) {
    const float dt = 0.5f;
    struct Case { const char* what; uint32_t own_flags; bool with_parent; uint32_t parent_flags; bool moves; };
    const Case cases[] = {
        {"top level, neither drawn nor culled", 0, false, 0, false},
        {"top level, drawn", GameObject::kFlagDrawn, false, 0, true},
        {"top level, culled within reach", GameObject::kFlagCulledInReach, false, 0, true},
        {"child of a frozen parent, drawn", GameObject::kFlagDrawn, true, GameObject::kFlagFrozen | GameObject::kFlagDrawn, false},
        {"child of an unfrozen parent, never drawn", 0, true, 0, true},
        {"resting", GameObject::kFlagDrawn | GameObject::kFlagResting, false, 0, false},
    };
    for (const Case& c : cases) {
        trace.clear();
        // A parent is made only when the case needs one, and it carries the case's flags.
        const uint32_t parent = c.with_parent ? object() : 0;
        if (parent != 0) ram.set_word(parent + GameObject::kFlags, c.parent_flags);
        const uint32_t o = object(parent);
        // The object's own flags are replaced, so only the case's bits are set.
        ram.set_word(o + GameObject::kFlags, c.own_flags);
        set_vec(o + GameObject::kLocalPosition, 1.0f, 2.0f, 3.0f);
        set_vec(o + GameObject::kVelocity, 4.0f, 0.0f, -2.0f);
        set_vec(o + GameObject::kAngularVelocity, 0.0f, 0.0f, 1.0f);
        // dt goes in as the float's bit pattern.
        Call(ram).args({o, quorix::game::f32_bits(dt)}).run(func_8001E330);
        if (c.moves) {
            // A move sets position = factor × position + dt × velocity. With factor 1 that is (1 +
            // 2, 2 + 0, 3 - 1) = (3, 2, 2).
            EXPECT_EQ(vec(o + GameObject::kLocalPosition),
                      (std::vector<float>{kPositionFactor * 1.0f + dt * 4.0f, kPositionFactor * 2.0f + dt * 0.0f,
                                          kPositionFactor * 3.0f + dt * -2.0f})) << c.what;
            // Angular velocity 1 about z over dt 0.5 turns the rotation by 0.5 radians, so row 0
            // becomes (cos 0.5, sin 0.5, 0).
            EXPECT_NEAR(ram.f32(o + GameObject::kLocalRotation + Mtx3f::at(0, 0)), std::cos(dt), 1e-6f) << c.what;
            EXPECT_NEAR(ram.f32(o + GameObject::kLocalRotation + Mtx3f::at(0, 1)), std::sin(dt), 1e-6f) << c.what;
            // After a move the placement hook runs once. Without a move nothing is traced.
            EXPECT_EQ(trace, std::vector<std::string>{"hook"}) << c.what;
        } else {
            EXPECT_EQ(vec(o + GameObject::kLocalPosition), (std::vector<float>{1.0f, 2.0f, 3.0f})) << c.what;
            EXPECT_EQ(ram.f32(o + GameObject::kLocalRotation), 1.0f) << c.what;
            EXPECT_TRUE(trace.empty()) << c.what;
        }
    }
}

TEST_F(Objects, KinematicStepTakesWhatTheDrivingInstanceDrives) {
    const uint32_t instance = kScratch + 0x100;
    struct Case { uint32_t drive; bool position, rotation, hook; };
    for (const Case& c : {Case{0, false, false, false}, Case{TrackInstance::kDrivePosition, true, false, true},
                          Case{TrackInstance::kDriveRotation, false, true, true},
                          Case{TrackInstance::kDrivePosition | TrackInstance::kDriveRotation, true, true, true}}) {
        trace.clear();
        const uint32_t o = object();
        // Drawn but resting, so the object's own integration does not move it and any change comes
        // from the instance.
        ram.set_word(o + GameObject::kFlags, GameObject::kFlagDrawn | GameObject::kFlagResting);
        ram.set_word(o + GameObject::kTrackInstance, instance);
        // The drive bits choose which parts of the instance's pose the step copies into the
        // object's local pose.
        ram.set_word(instance + TrackInstance::kFlags, c.drive);
        set_vec(instance + TrackInstance::kPosition, 5.0f, 6.0f, 7.0f);
        set_identity(instance + TrackInstance::kRotation);
        ram.set_f32(instance + TrackInstance::kRotation + Mtx3f::at(0, 1), 0.5f);
        Call(ram).args({o, quorix::game::f32_bits(0.1f)}).run(func_8001E330);
        // The local position starts at zero, so a 5 can come only from the instance. The hook runs
        // only when at least one part is driven.
        EXPECT_EQ(ram.f32(o + GameObject::kLocalPosition), c.position ? 5.0f : 0.0f) << c.drive;
        EXPECT_EQ(ram.f32(o + GameObject::kLocalRotation + Mtx3f::at(0, 1)), c.rotation ? 0.5f : 0.0f) << c.drive;
        EXPECT_EQ(trace.size(), c.hook ? 1u : 0u) << c.drive;
    }
}

// Cell-tree service of the effect code: records the query and answers a mask from the radius.
extern "C" void func_8009C5C8(uint8_t* rdram, mivora_context* ctx) {
    // The arguments are r4 the cell tree, r5 the centre, r6 the radius as float bits, and r7 where
    // the mask goes.
    const auto centre = static_cast<uint32_t>(ctx->r5);
    trace.push_back("cells " + hex(ctx->r4) + " " + std::to_string(mivora::read_f32(rdram, centre)) + " " +
                    std::to_string(quorix::game::bits_f32(static_cast<uint32_t>(ctx->r6))));
    // The mask is 1 shifted by the radius, so each radius gives its own mask: radius 3 gives 0x8.
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r7), 1u << static_cast<int>(quorix::game::bits_f32(static_cast<uint32_t>(ctx->r6))));
}

TEST_F(Objects, WorldTransformFollowsTheParentAndEachCellMode) {
    const uint32_t tree = 0x80510000;
    // The mode 3 query is made on the world's cell tree.
    ram.set_word(world + world_cells::kCellTree, tree);
    const uint32_t parent = object();
    set_vec(parent + GameObject::kWorldPosition, 10.0f, 0.0f, 0.0f);
    // Parent's world rotation: a quarter turn about z (x -> y).
    ram.set_f32(parent + GameObject::kWorldRotation + Mtx3f::at(0, 0), 0.0f);
    ram.set_f32(parent + GameObject::kWorldRotation + Mtx3f::at(0, 1), 1.0f);
    ram.set_f32(parent + GameObject::kWorldRotation + Mtx3f::at(1, 0), -1.0f);
    ram.set_f32(parent + GameObject::kWorldRotation + Mtx3f::at(1, 1), 0.0f);
    // The parent's mask, which mode 2 copies.
    ram.set_word(parent + GameObject::kCellMask, 0x30);
    const uint32_t child = object(parent);
    // World position = local × parent rotation + parent position: 2 × (0, 1, 0) + 1 × (0, 0, 1) +
    // (10, 0, 0) = (10, 2, 1).
    set_vec(child + GameObject::kLocalPosition, 2.0f, 0.0f, 1.0f);
    ram.set_f32(child + GameObject::kRadius, 3.0f);
    struct Case { uint32_t mode; uint32_t mask; std::vector<std::string> calls; };
    const std::vector<Case> cases = {
        {0, 0x7FFFFFFF, {}},
        {2, 0x30, {}},
        {3, 1u << 3, {"cells " + hex(tree) + " 10.000000 3.000000"}},
    };
    for (const Case& c : cases) {
        trace.clear();
        // The mask is reset to all cells before each case, so a leftover cannot pass for the
        // mode's result.
        ram.set_word(child + GameObject::kCellMask, 0x7FFFFFFF);
        // The cell mode sits in the flags at kCellMaskShift. Mode 0 leaves the mask, mode 2 copies
        // the parent's, and mode 3 asks the cell tree with the world position and the object's
        // radius.
        ram.set_word(child + GameObject::kFlags, c.mode << GameObject::kCellMaskShift);
        Call(ram).args({child}).run(func_8001E504);
        EXPECT_EQ(vec(child + GameObject::kWorldPosition), (std::vector<float>{10.0f, 2.0f, 1.0f})) << c.mode;
        EXPECT_EQ(ram.f32(child + GameObject::kWorldRotation + Mtx3f::at(0, 1)), 1.0f) << c.mode;
        EXPECT_EQ(ram.word(child + GameObject::kCellMask), c.mask) << c.mode;
        EXPECT_EQ(trace, c.calls) << c.mode;
    }
    // Mode 1: each entry's offset goes to the world and its own radius makes its mask.
    const uint32_t entries = 0x80520000;
    // Entries are laid out kSize apart. Entry 1's zero offset puts it at the child's world
    // position.
    ram.set_word(child + GameObject::kDrawEntries, entries);
    ram.set_word(child + GameObject::kDrawEntryCount, 2);
    set_vec(entries + DrawEntry::kOffset, 1.0f, 0.0f, 0.0f);
    ram.set_f32(entries + DrawEntry::kRadius, 4.0f);
    set_vec(entries + DrawEntry::kSize + DrawEntry::kOffset, 0.0f, 0.0f, 0.0f);
    ram.set_f32(entries + DrawEntry::kSize + DrawEntry::kRadius, 5.0f);
    trace.clear();
    ram.set_word(child + GameObject::kFlags, 1u << GameObject::kCellMaskShift);
    Call(ram).args({child}).run(func_8001E504);
    // The child's world position is (10, 2, 1) and its world rotation the parent's: entry 0's
    // offset (1, 0, 0) lands at x = 10.
    EXPECT_EQ(trace, (std::vector<std::string>{"cells " + hex(tree) + " 10.000000 4.000000",
                                               "cells " + hex(tree) + " 10.000000 5.000000"}));
    // Each entry gets its own mask from its own radius, 4 and 5 here.
    EXPECT_EQ(ram.word(entries + DrawEntry::kCellMask), 1u << 4);
    EXPECT_EQ(ram.word(entries + DrawEntry::kSize + DrawEntry::kCellMask), 1u << 5);
    // Mode 3 without a cell tree leaves the mask.
    ram.set_word(world + world_cells::kCellTree, 0);
    trace.clear();
    ram.set_word(child + GameObject::kFlags, 3u << GameObject::kCellMaskShift);
    ram.set_word(child + GameObject::kCellMask, 0x1234);
    // No cell-tree query is made either, so the trace stays empty.
    Call(ram).args({child}).run(func_8001E504);
    EXPECT_EQ(ram.word(child + GameObject::kCellMask), 0x1234u);
    EXPECT_TRUE(trace.empty());
}

TEST_F(Objects, ConversionsBetweenFramesAndSelfCopiesAreExact) {
    const uint32_t a = object(), b = object();
    // A deliberately non-orthonormal rotation: a round trip through it would not be exact.
    const float ra[9] = {0.3f, 0.7f, 0.1f, -0.6f, 0.2f, 0.9f, 0.4f, -0.5f, 0.8f};
    for (int i = 0; i < 9; i++) ram.set_f32(a + GameObject::kWorldRotation + 4 * static_cast<uint32_t>(i), ra[i]);
    set_vec(a + GameObject::kWorldPosition, 1.0f, -2.0f, 3.0f);
    set_vec(b + GameObject::kWorldPosition, 0.5f, 0.5f, 0.5f);
    // b: quarter turn about z.
    ram.set_f32(b + GameObject::kWorldRotation + Mtx3f::at(0, 0), 0.0f);
    ram.set_f32(b + GameObject::kWorldRotation + Mtx3f::at(0, 1), 1.0f);
    ram.set_f32(b + GameObject::kWorldRotation + Mtx3f::at(1, 0), -1.0f);
    ram.set_f32(b + GameObject::kWorldRotation + Mtx3f::at(1, 1), 0.0f);
    const float in[3] = {0.123f, -4.56f, 7.89f};
    // With the same object on both sides, or 0 on both (the world), the point and direction
    // conversions give back the input bit for bit.
    for (mivora_func_t* f : {func_8001FDB4, func_8001FEA0}) {
        for (const auto& pair : {std::pair<uint32_t, uint32_t>{a, a}, {0, 0}}) {
            set_vec(kScratch, in[0], in[1], in[2]);
            Call(ram).args({pair.first, pair.second, kScratch, kScratch + 0x40}).run(f);
            EXPECT_EQ(vec(kScratch + 0x40), (std::vector<float>{in[0], in[1], in[2]}));
        }
    }
    // The rotation conversion keeps the same rule for a frame paired with itself. The input is ra
    // reversed, so it differs from a's own rotation.
    for (const uint32_t o : {a, 0u}) {
        for (int i = 0; i < 9; i++) ram.set_f32(kScratch + 4 * static_cast<uint32_t>(i), ra[8 - i]);
        // Here the input is at kScratch and the output at kScratch + 0x40. The a-to-b conversion
        // below writes in place instead.
        Call(ram).args({o, o, kScratch, kScratch + 0x40}).run(func_8001FF38);
        for (int i = 0; i < 9; i++) EXPECT_EQ(ram.f32(kScratch + 0x40 + 4 * static_cast<uint32_t>(i)), ra[8 - i]);
    }
    // A point of a in b, in place: t = p x Ra + Pa, then (t - Pb) x transpose(Rb).
    set_vec(kScratch, in[0], in[1], in[2]);
    // Source and result share one address, and the expected values show the whole input point is
    // used.
    Call(ram).args({a, b, kScratch, kScratch}).run(func_8001FDB4);
    float t[3];
    // Row-vector product: component j is the sum of in[i] × ra[3i + j].
    for (int j = 0; j < 3; j++) {
        t[j] = in[0] * ra[j] + in[1] * ra[3 + j] + in[2] * ra[6 + j];
    }
    const float pa[3] = {1.0f, -2.0f, 3.0f};
    float d[3];
    for (int j = 0; j < 3; j++) d[j] = (t[j] + pa[j]) - 0.5f;
    // transpose of the quarter turn: (x, y, z) -> (y, -x, z)
    EXPECT_EQ(vec(kScratch), (std::vector<float>{d[0] * 0.0f + d[1] * 1.0f + d[2] * 0.0f,
                                                 d[0] * -1.0f + d[1] * 0.0f + d[2] * 0.0f,
                                                 d[0] * 0.0f + d[1] * 0.0f + d[2] * 1.0f}));
    // A direction from a to the world drops the position.
    set_vec(kScratch, in[0], in[1], in[2]);
    Call(ram).args({a, 0, kScratch, kScratch}).run(func_8001FEA0);
    // Only the rotated point t comes out, so a's position is not added to a direction.
    EXPECT_EQ(vec(kScratch), (std::vector<float>{t[0], t[1], t[2]}));
}

TEST_F(Objects, HomeTransformQueuesTheLinkedStartOnlyForALinkThatNamesATarget) {
    const uint32_t o = object();
    set_vec(o + GameObject::kLocalPosition, 3.0f, 4.0f, 5.0f);
    ram.set_f32(o + GameObject::kLocalRotation + Mtx3f::at(2, 0), 0.75f);
    // With no link, the home copy takes the local position and rotation and queues nothing.
    Call(ram).args({o}).run(func_8001E198);
    EXPECT_EQ(vec(o + GameObject::kHomePosition), (std::vector<float>{3.0f, 4.0f, 5.0f}));
    EXPECT_EQ(ram.f32(o + GameObject::kHomeRotation + Mtx3f::at(2, 0)), 0.75f);
    EXPECT_EQ(ram.f32(o + GameObject::kHomeRotation + Mtx3f::at(0, 0)), 1.0f);
    EXPECT_EQ(ram.word(o + GameObject::kTrackInstance), 0u);  // +0xD8 beyond the copies is untouched
    EXPECT_EQ(ram.word(world + GameWorld::kDeferredCalls), 0u);
    const uint32_t link = kScratch + 0x200;
    ram.set_word(o + GameObject::kTrackLink, link);
    // A link with no target and no id queues nothing.
    ram.set_word(link + TrackLink::kTarget, 0);
    ram.set_word(link + TrackLink::kTargetId, static_cast<uint32_t>(TrackLink::kNoId));
    Call(ram).args({o}).run(func_8001E198);
    EXPECT_EQ(ram.word(world + GameWorld::kDeferredCalls), 0u);
    // An id that finds nothing is queued, and the deferred start then does nothing.
    ram.set_word(link + TrackLink::kTargetId, 77);
    // With an id set but no target, a deferred call to func_8001E248 is queued with the object as
    // its first argument.
    Call(ram).args({o}).run(func_8001E198);
    const uint32_t call_node = ram.word(world + GameWorld::kDeferredCalls);
    ASSERT_NE(call_node, 0u);
    EXPECT_EQ(ram.word(call_node + DeferredCall::kFunction), function_address::func_8001E248);
    EXPECT_EQ(ram.word(call_node + DeferredCall::kFirst), o);
    // Running the world's deferred calls empties the list.
    Call(ram).args({world}).run(func_8008CE0C);
    EXPECT_EQ(ram.word(world + GameWorld::kDeferredCalls), 0u);
}

TEST_F(Objects, TrackInstanceTakesThePoseAndItsReleaseStopsWhatItDrove) {
    const uint32_t o = object(0, kBodyClass);
    set_vec(o + GameObject::kLocalPosition, 1.0f, 2.0f, 3.0f);
    ram.set_f32(o + GameObject::kLocalRotation + Mtx3f::at(1, 2), 0.5f);
    // Track instances come from the world's animation pool, and each pop hands out a node.
    const uint32_t pool = world + GameWorld::kAnimationPool;
    const uint32_t instance = Call(ram).args({pool}).run(func_8007F524).v0u();
    ASSERT_NE(instance, 0u);
    // Binding copies the object's local pose into the instance and sets its shape matrix to
    // identity.
    Call(ram).args({instance, o}).run(func_8001DE50);
    EXPECT_EQ(ram.word(instance + TrackInstance::kObject), o);
    EXPECT_EQ(vec(instance + TrackInstance::kPosition), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(ram.f32(instance + TrackInstance::kRotation + Mtx3f::at(1, 2)), 0.5f);
    for (int i = 0; i < 9; i++) {
        // Indices 0, 4 and 8 are the diagonal of a 3×3 matrix stored as nine floats.
        EXPECT_EQ(ram.f32(instance + TrackInstance::kShape + 4 * static_cast<uint32_t>(i)), i % 4 == 0 ? 1.0f : 0.0f);
    }
    // Each case gives which parts the instance drove, the release mode, what gets zeroed and
    // whether the top solver bit is cleared.
    struct Case { uint32_t drive, mode; bool velocity_zeroed, angular_zeroed, solver_bit_cleared; uint32_t linear, angular; };
    // With only position driven, mode 1 zeroes velocity and clears the bit. Mode 2 with linear
    // mode 3 keeps velocity but still clears the bit. With rotation driven in mode 3 the bit stays
    // and angular velocity is zeroed.
    const Case cases[] = {
        {TrackInstance::kDrivePosition, 1, true, false, true, 0, 0},
        {TrackInstance::kDrivePosition, 2, false, false, true, 3, 0},
        {TrackInstance::kDrivePosition | TrackInstance::kDriveRotation, 3, true, true, false, 3, 3},
        {TrackInstance::kDriveRotation, 3, false, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        trace.clear();
        set_vec(o + GameObject::kVelocity, 9.0f, 9.0f, 9.0f);
        set_vec(o + GameObject::kAngularVelocity, 8.0f, 8.0f, 8.0f);
        ram.set_word(o + PhysicsBody::kSolverFlags, 0x80000001u);
        ram.set_word(o + PhysicsBody::kLinearMode, c.linear);
        ram.set_word(o + PhysicsBody::kAngularMode, c.angular);
        // A new node per case, bound by hand to the object with the case's drive bits.
        const uint32_t node = Call(ram).args({pool}).run(func_8007F524).v0u();
        ram.set_word(node + TrackInstance::kObject, o);
        ram.set_word(node + TrackInstance::kFlags, c.drive);
        Call(ram).args({node, c.mode}).run(func_8001DED0);
        EXPECT_EQ(ram.f32(o + GameObject::kVelocity), c.velocity_zeroed ? 0.0f : 9.0f) << c.drive << " " << c.mode;
        EXPECT_EQ(ram.f32(o + GameObject::kAngularVelocity), c.angular_zeroed ? 0.0f : 8.0f) << c.drive << " " << c.mode;
        EXPECT_EQ(ram.word(o + PhysicsBody::kSolverFlags), c.solver_bit_cleared ? 1u : 0x80000001u) << c.drive;
        // Each release sends the animation notice with 0.
        EXPECT_EQ(trace, std::vector<std::string>{"notice 0"});
        // Returned to the pool: the next pop hands the same node out.
        EXPECT_EQ(ram.word(pool + NodePool::kFreeHead), node);
    }
}

} // namespace
