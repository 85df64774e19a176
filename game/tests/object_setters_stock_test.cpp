// Object setters and the stock class routines on the real memory map: track-link setters with
// their default rates, mode and local-velocity setters, the animated-material step (including a
// material of one frame), group objects with their eight-id list, the pair filter, the holder
// body's catch distance, the model load that binds flagged children, and the children draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#define QUORIX_TEST_LINKS_SCRIPTED_LOCK
#include "world_services_fakes.h"

namespace {
// Shared log of the recorder routines below and of the setter stub. SetUp clears it so each test's
// expectations start from an empty list.
std::vector<std::string> trace;
// The stub func_800800F0 returns this in r2. The pair filter test sets it per case, and with it at
// 1 the filter answers 1 even for an object its ids accept.
uint32_t both_fixed = 0;
// Reads the signed word four bytes into an object, where the id given to new_object shows up.
// Traces and checks can then name objects by id rather than by address.
int32_t id_of(uint8_t* rdram, uint64_t o) { return mivora::read_s32(rdram, static_cast<uint32_t>(o) + 0x04); }
} // namespace

// Defines a routine with the mivora calling shape that appends its text to the trace. The text may
// read rdram and ctx, so a recorder can log an argument such as an object's id.
#define RECORDER(name, text) extern "C" void name(uint8_t* rdram, mivora_context* ctx) { (void)rdram; trace.push_back(text); }
// These are defined under the game routines' names, so a call the code under test makes to one
// leaves only a trace entry. "remove" logs the id of the object in r4, and "activate" logs r4
// itself.
RECORDER(func_8007F580, "body constructor")
RECORDER(func_80083734, "body set-up")
RECORDER(func_80080E80, "body step")
RECORDER(func_800875E8, "model load")
RECORDER(func_80084820, "remove " + std::to_string(id_of(rdram, ctx->r4)))
RECORDER(func_8009A464, "activate " + std::to_string(ctx->r4))
extern "C" void func_800800F0(uint8_t*, mivora_context* ctx) { ctx->r2 = both_fixed; }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;

// Class headers sit 0x100 apart so none overlaps the next. kRecorders is where the fixture places
// its stub functions for the class slots.
constexpr uint32_t kBase = 0x80600000, kPlain = 0x80600100, kFlagged = 0x80600200, kMarker = 0x80600300,
                   kRemovable = 0x80600400, kRecorders = 0x80700000;
// Scratch vector that the local-velocity setters read their argument from.
constexpr uint32_t kVec = 0x80500000;

// WorldFixture supplies ram, the world and the new_object and attach helpers used below.
class Stock : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        // These globals outlive a test, so they are reset for each one.
        trace.clear();
        both_fixed = 0;
        // Each default rate is planted as the low byte of its own address. Every rate then
        // differs, and a test can tell which constant a setter copied.
        for (uint32_t a : {setter_data::kLinkRateEnsure, setter_data::kLinkRateId, setter_data::kLinkRateTime,
                           setter_data::kLinkRateRate, setter_data::kLinkRateFresh}) {
            ram.set_f32(a, static_cast<float>(a & 0xFF));
        }
        // Thresholds the local-velocity setters compare squared lengths against: 1 for linear and
        // 4 for angular.
        ram.set_f32(setter_data::kLocalVelocityRest, 1.0f);
        ram.set_f32(setter_data::kLocalAngularRest, 4.0f);
        // Message slot that does nothing, so messages sent to these objects leave no trace.
        auto quiet = [](uint8_t*, mivora_context*) {};
        // Setter slot stub. It logs the target's id and the first float of the vector at r5, which
        // is enough for the holder test to tell its calls apart.
        auto setter = [](uint8_t* rdram, mivora_context* ctx) {
            trace.push_back("set " + std::to_string(id_of(rdram, ctx->r4)) + " " +
                            std::to_string(mivora::read_f32(rdram, static_cast<uint32_t>(ctx->r5))));
        };
        // The base class places both stubs. The derived classes name the same addresses without
        // functions, so every class's message and setter slots reach these two stubs. Velocity and
        // angular velocity share the position stub, so all three setters log "set".
        ClassBuilder(ram, kBase).id(0).instance_size(0x260).slot(ObjectClass::kMessage, quiet, kRecorders)
            .slot(ObjectClass::kSetPosition, setter, kRecorders + 0x10).slot(ObjectClass::kSetVelocity, kRecorders + 0x10)
            .slot(ObjectClass::kSetAngularVelocity, kRecorders + 0x10);
        ClassBuilder(ram, kPlain).parent(kBase).id(20).instance_size(0x260).slot(ObjectClass::kMessage, kRecorders)
            .slot(ObjectClass::kSetPosition, kRecorders + 0x10).slot(ObjectClass::kSetVelocity, kRecorders + 0x10)
            .slot(ObjectClass::kSetAngularVelocity, kRecorders + 0x10);
        // Class 21 carries the animated-child flag. Its parent kPlain gives it class 20 as an
        // ancestor, which the pair filter test relies on.
        ClassBuilder(ram, kFlagged).parent(kPlain).id(21).flags(stock_data::kAnimatedChildClassFlag).instance_size(0x260)
            .slot(ObjectClass::kMessage, kRecorders);
        // The holder set-up looks for a child of this class.
        ClassBuilder(ram, kMarker).parent(kPlain).id(HolderBody::kHoldMarkerClass).instance_size(0x260)
            .slot(ObjectClass::kMessage, kRecorders);
        // A child of this class is the one the model load hands to the remove routine.
        ClassBuilder(ram, kRemovable).parent(kPlain).id(stock_data::kRemovedChildClass).instance_size(0x260)
            .slot(ObjectClass::kMessage, kRecorders);
    }
    // Builds an object of the given class and id and gives it identity local and world rotations,
    // so rotated vectors come out as plain numbers. Attaching it lets lookups by id and the
    // world's object count see it.
    uint32_t object(int32_t id, uint32_t parent = 0, uint32_t cls = kPlain) {
        const uint32_t o = new_object(cls, parent, id);
        for (int r = 0; r < 3; r++) ram.set_f32(o + GameObject::kLocalRotation + Mtx3f::at(r, r), 1.0f);
        for (int r = 0; r < 3; r++) ram.set_f32(o + GameObject::kWorldRotation + Mtx3f::at(r, r), 1.0f);
        attach(o);
        return o;
    }
    void set_vec(uint32_t at, float x, float y, float z) {
        ram.set_f32(at, x);
        ram.set_f32(at + 4, y);
        ram.set_f32(at + 8, z);
    }
};

TEST_F(Stock, TrackLinkSettersMakeTheLinkWithTheirOwnDefaultRate) {
    struct Case { mivora_func_t* f; uint32_t arg; uint32_t rate_from; uint32_t field; };
    const Case cases[] = {
        {func_8002095C, 42, setter_data::kLinkRateId, TrackLink::kTargetId},
        {func_800209BC, 0x40000000, setter_data::kLinkRateTime, TrackLink::kStartTime},
        {func_80020A20, 0x40400000, setter_data::kLinkRateRate, TrackLink::kRate},
    };
    // A fresh object per setter, so each case starts with no link and sees the setter create one.
    for (const Case& c : cases) {
        const uint32_t o = object(1);
        // The argument is a raw word and is compared as one, so the field must keep its bits
        // unchanged.
        Call(ram).args({o, c.arg}).run(c.f);
        const uint32_t link = ram.word(o + GameObject::kTrackLink);
        ASSERT_NE(link, 0u);
        EXPECT_EQ(ram.word(link + c.field), c.arg);
        // Fields the setter did not write keep the link's defaults: no target id (-1) and the
        // setter's own rate.
        if (c.field != TrackLink::kTargetId) EXPECT_EQ(static_cast<int32_t>(ram.word(link + TrackLink::kTargetId)), -1);
        if (c.field != TrackLink::kRate) EXPECT_EQ(ram.f32(link + TrackLink::kRate), ram.f32(c.rate_from));
        // A second setter keeps the link.
        EXPECT_EQ(Call(ram).args({o}).run(func_8002090C).v0u(), link);
    }
    // Without a link, the ensure routine makes one with its own rate, unlike the setters above.
    const uint32_t o = object(2);
    const uint32_t made = Call(ram).args({o}).run(func_8002090C).v0u();
    EXPECT_EQ(ram.f32(made + TrackLink::kRate), ram.f32(setter_data::kLinkRateEnsure));
    // Sets the find-start word of the link that already exists.
    Call(ram).args({o}).run(func_80020A84);
    EXPECT_EQ(ram.word(made + TrackLink::kFindStart), 1u);
    // This setter does not reuse the link. It makes a new one with id 9, the fresh rate and
    // find-start already at 1.
    Call(ram).args({o, 9}).run(func_80020A94);
    const uint32_t fresh = ram.word(o + GameObject::kTrackLink);
    EXPECT_NE(fresh, made);
    EXPECT_EQ(ram.word(fresh + TrackLink::kTargetId), 9u);
    EXPECT_EQ(ram.f32(fresh + TrackLink::kRate), ram.f32(setter_data::kLinkRateFresh));
    EXPECT_EQ(ram.word(fresh + TrackLink::kFindStart), 1u);
}

TEST_F(Stock, ModeAndLocalVelocitySetters) {
    const uint32_t o = object(1);
    // A preset top byte shows that the mode setters rewrite only the nibble below it. The three
    // calls leave 0x8, 0xB and then 0x1 there, and the top byte stays 0xFF.
    ram.set_word(o + GameObject::kFlags, 0xFF000000);
    Call(ram).args({o, 6}).run(func_80020738);
    EXPECT_EQ(ram.word(o + GameObject::kFlags), 0xFF800000u);
    Call(ram).args({o, 3}).run(func_8002075C);
    EXPECT_EQ(ram.word(o + GameObject::kFlags), 0xFFB00000u);
    Call(ram).args({o}).run(func_80020780);
    EXPECT_EQ(ram.word(o + GameObject::kFlags), 0xFF100000u);
    // The track instance word is stored exactly as given.
    Call(ram).args({o, 0x1234}).run(func_80020730);
    EXPECT_EQ(ram.word(o + GameObject::kTrackInstance), 0x1234u);
    // A quarter turn about z: local x is world y.
    ram.set_f32(o + GameObject::kLocalRotation + Mtx3f::at(0, 0), 0);
    ram.set_f32(o + GameObject::kLocalRotation + Mtx3f::at(0, 1), 1);
    ram.set_f32(o + GameObject::kLocalRotation + Mtx3f::at(1, 0), -1);
    ram.set_f32(o + GameObject::kLocalRotation + Mtx3f::at(1, 1), 0);
    set_vec(kVec, 0.5f, 0, 0);
    // Row-vector product: local (0.5, 0, 0) times the rotation's row 0 (0, 1, 0) gives a world
    // velocity of (0, 0.5, 0).
    Call(ram).args({o, kVec}).run(func_800207AC);
    EXPECT_EQ(ram.f32(o + GameObject::kVelocity + 4), 0.5f);
    EXPECT_NE(ram.word(o + GameObject::kFlags) & GameObject::kFlagResting, 0u);   // 0.25 < 1
    set_vec(kVec, 1.9f, 0, 0);
    Call(ram).args({o, kVec}).run(func_8002085C);   // 3.61 < 4 for its own threshold
    EXPECT_NE(ram.word(o + GameObject::kFlags) & GameObject::kFlagResting, 0u);
    set_vec(kVec, 2.0f, 0, 0);
    Call(ram).args({o, kVec}).run(func_8002085C);   // 4 is not below 4
    // At the threshold this setter clears the resting flag that was set two calls before, so it
    // writes the flag both ways.
    EXPECT_EQ(ram.word(o + GameObject::kFlags) & GameObject::kFlagResting, 0u);
}

TEST_F(Stock, MaterialStepTurnsBackAtTheLastFrameAndNeedsTwoFrames) {
    // The body's state, material and instance list are plain scratch addresses. Only the words the
    // step reads are planted.
    const uint32_t body = object(1), state = 0x80510000, material = 0x80510100;
    ram.set_word(body + MaterialBody::kState, state);
    ram.set_word(body + MaterialBody::kInstanceList, 0x80510200);
    ram.set_word(body + MaterialBody::kMaterial, material);
    const uint32_t linked = object(2);
    // The linked object has its own state, and that state's frame is kept apart from the frames
    // this test uses.
    ram.set_word(body + MaterialBody::kLinked, linked);
    ram.set_word(linked + MaterialBody::kState, 0x80510300);
    ram.set_word(0x80510300 + MaterialBody::kStateFrame, static_cast<uint32_t>(-1));   // never the same frame
    // The step interval is kStepsTime divided by the material's frame count, added to the game
    // time. With 4 frames that is 2 / 4 + 10 = 10.5.
    ram.set_f32(material_body_data::kStepsTime, 2.0f);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 10.0f);
    struct Case { uint8_t frames; int32_t pending_frame; float pending_time; bool planned; int32_t next; };
    // The pending state (frame 3 due at 9.0) is applied by the step; then the next is planned.
    for (const Case& c : {Case{4, 3, 9.0f, true, 2}, Case{6, 3, 9.0f, true, 4}, Case{1, 0, 9.0f, false, 0}}) {
        // With 4 frames, pending frame 3 is the last one, so the next frame turns back to 2. With
        // 6 frames, 3 is not last, so the next is 4. With one frame, frame 0 is applied and
        // nothing is planned.
        ram.set_byte(material + MaterialBody::kFrameCount, c.frames);
        // The starting frame differs from the pending one in every case, so the check after the
        // call shows the pending frame was applied.
        ram.set_word(state + MaterialBody::kStateFrame, c.frames == 1 ? 5 : 2);
        ram.set_word(body + MaterialBody::kPending, static_cast<uint32_t>(c.pending_frame));
        ram.set_f32(body + MaterialBody::kPendingTime, c.pending_time);
        Call(ram).args({body, 0}).run(func_80020CC8);
        EXPECT_EQ(static_cast<int32_t>(ram.word(state + MaterialBody::kStateFrame)), c.pending_frame) << int{c.frames};
        if (c.planned) {
            EXPECT_EQ(static_cast<int32_t>(ram.word(body + MaterialBody::kPending)), c.next) << int{c.frames};
            EXPECT_EQ(ram.f32(body + MaterialBody::kPendingTime), 2.0f / static_cast<float>(c.frames) + 10.0f);
        } else {
            EXPECT_EQ(ram.f32(body + MaterialBody::kPendingTime), 0.0f);   // nothing planned
        }
    }
}

TEST_F(Stock, GroupListsEightIdsAndAppendsWhatItFinds) {
    object(31);
    object(33);
    // The group itself is not attached, so the lookup can find only the two attached objects, ids
    // 31 and 33.
    const uint32_t group = new_object(kPlain, 0, 50);
    // Nine ids, 30 to 38, are added. The list holds eight, so id 38 is dropped and the count stays
    // 8.
    for (uint32_t id = 30; id < 39; id++) Call(ram).args({group, id}).run(func_800261B0);
    EXPECT_EQ(ram.word(group + GroupObject::kIdCount), 8u);
    // Entry 7, at byte 28, holds 37, the eighth id added.
    EXPECT_EQ(ram.word(group + GroupObject::kIds + 28), 37u);
    EXPECT_EQ(ram.word(group + GroupObject::kFoundCount), 0u);   // the ninth id did not land here
    // Each lookup appends what it finds without clearing the list. Two finds per call makes 4
    // after two calls, with 33 at slot 1 after 31.
    Call(ram).args({group}).run(func_8002611C);
    Call(ram).args({group}).run(func_8002611C);
    EXPECT_EQ(ram.word(group + GroupObject::kFoundCount), 4u);
    EXPECT_EQ(id_of(ram, ram.word(group + GroupObject::kFound + 4)), 33);
    // The activation calls the activate routine once, with 4 as its argument.
    Call(ram).args({group}).run(func_800260F4);
    EXPECT_EQ(trace, std::vector<std::string>{"activate 4"});
}

TEST_F(Stock, PairFilterNamesOneObjectOrClass) {
    // Objects 7 and 8 are plain (class 20). Object 9 is of class 21, whose parent class is 20.
    const uint32_t body = object(1), seven = object(7), other = object(8), flagged = object(9, 0, kFlagged);
    struct Case { int32_t mode, object_id, class_id; uint32_t with; uint32_t fixed; uint32_t never; };
    // Mode 0 rejects what the ids do not name, and mode 1 rejects what they do name. In mode 0,
    // ids of -1 name nothing and reject nothing. The last case, class 20 in mode 1, rejects object
    // 9, so a class match also holds through the parent class.
    const Case cases[] = {
        {0, 7, -1, seven, 0, 0}, {0, 7, -1, other, 0, 1}, {1, 7, -1, seven, 0, 1}, {1, 7, -1, other, 0, 0},
        {0, -1, -1, other, 0, 0}, {0, -1, -1, other, 1, 1}, {0, 7, -1, seven, 1, 1},
        {0, -1, 21, flagged, 0, 0}, {0, -1, 21, other, 0, 1}, {1, -1, 20, flagged, 0, 1},
    };
    for (const Case& c : cases) {
        // Each case with both_fixed at 1 answers 1, including one whose ids accept the object.
        both_fixed = c.fixed;
        ram.set_word(body + FilteredBody::kMode, static_cast<uint32_t>(c.mode));
        ram.set_word(body + FilteredBody::kObjectId, static_cast<uint32_t>(c.object_id));
        ram.set_word(body + FilteredBody::kClassId, static_cast<uint32_t>(c.class_id));
        EXPECT_EQ(Call(ram).args({body, c.with}).run(func_80026588).v0u(), c.never)
            << c.mode << " " << c.object_id << " " << c.class_id << " " << id_of(ram, c.with);
    }
    const uint32_t fresh = new_object(kPlain, 0, 3);
    ram.set_word(fresh + FilteredBody::kMode, 5);
    // Runs the initialiser on an unattached object. It resets both filter ids to -1, leaves the
    // mode word alone, and sets linear mode 3 with the static-body solver flags.
    Call(ram).args({fresh}).run(func_80026450);
    EXPECT_EQ(static_cast<int32_t>(ram.word(fresh + FilteredBody::kObjectId)), -1);
    EXPECT_EQ(static_cast<int32_t>(ram.word(fresh + FilteredBody::kClassId)), -1);
    EXPECT_EQ(ram.word(fresh + FilteredBody::kMode), 5u);
    EXPECT_EQ(ram.word(fresh + PhysicsBody::kLinearMode), 3u);
    EXPECT_EQ(ram.word(fresh + PhysicsBody::kSolverFlags), stock_data::kStaticBody);
}

TEST_F(Stock, HolderCatchesOnlyWhenTheLastBodyIsFarEnough) {
    const uint32_t holder = object(1);
    // The holder sits at x = 100 with an identity rotation, so the hold point's x is 100 + 5 =
    // 105.
    set_vec(holder + GameObject::kWorldPosition, 100, 0, 0);
    const uint32_t marker = object(2, holder, kMarker);
    set_vec(marker + GameObject::kLocalRotation, 5, 6, 7);   // the point the set-up reads at +0x18
    // The set-up arms the holder and takes the hold point from the marker.
    Call(ram).args({holder}).run(func_80026484);
    EXPECT_EQ(ram.word(holder + HolderBody::kArmed), 1u);
    EXPECT_EQ(ram.f32(holder + HolderBody::kHoldPoint), 105.0f);
    EXPECT_EQ(ram.word(world + GameWorld::kObjects), 1u);   // the marker left the world
    // next is the other side of the contact, and it is what a catch records as caught.
    const uint32_t released = object(3), next = object(4), contact = 0x80520000;
    ram.set_f32(released + HolderBody::kCatchExtent, 2.0f);
    ram.set_word(holder + HolderBody::kReleased, released);
    ram.set_word(contact + ContactRecord::kSideA + ContactRecord::kRoot, holder);
    ram.set_word(contact + ContactRecord::kSideB + ContactRecord::kRoot, next);
    // The released body moves only in y, offset by times × its catch extent of 2. An offset of 3
    // (times 1.5) gives no catch, while 5 (times 2.5) catches next.
    for (const float times : {1.5f, 2.5f}) {
        // Cleared on each pass so a catch cannot carry over into the next check.
        ram.set_word(holder + HolderBody::kCaught, 0);
        set_vec(released + GameObject::kWorldPosition, 105.0f, 6.0f + times * 2.0f, 7.0f);
        Call(ram).args({holder, contact, 0}).run(func_80026644);
        EXPECT_EQ(ram.word(holder + HolderBody::kCaught), times > 2.0f ? next : 0u) << times;
    }
    trace.clear();
    // The step runs the body step and then three setter slots on the caught body, logged by the
    // first float of each vector: 0, 0 and the hold point's x, 105. The caught body then becomes
    // the released one and the caught slot empties.
    Call(ram).args({holder}).run(func_80026504);
    EXPECT_EQ(trace, (std::vector<std::string>{"body step", "set 4 0.000000", "set 4 0.000000", "set 4 105.000000"}));
    EXPECT_EQ(ram.word(holder + HolderBody::kReleased), next);
    EXPECT_EQ(ram.word(holder + HolderBody::kCaught), 0u);
}

TEST_F(Stock, ModelLoadLinksFlaggedChildrenLowestLastAndRemovesIt) {
    const uint32_t o = object(1);
    const uint32_t c0 = object(10, o), c1 = object(11, o, kFlagged), c2 = object(12, o, kRemovable),
                   c3 = object(13, o, kFlagged);
    (void)c0;
    (void)c2;
    // The model load runs first, and then only the removable child goes through the remove
    // routine.
    Call(ram).args({o, 0, 0, 0}).run(func_80026050);
    const uint32_t link = ram.word(o + GameObject::kTrackLink);
    ASSERT_NE(link, 0u);
    // Of the two flagged children, the one with the lower id, 11, ends as the link target.
    EXPECT_EQ(ram.word(link + TrackLink::kTarget), c1);
    EXPECT_EQ(trace, (std::vector<std::string>{"model load", "remove 12"}));
    EXPECT_EQ(Call(ram).args({c1}).run(func_80050948).v0u(), 0u);   // the final target left the world
    // c3, the other flagged child, stays in the world.
    EXPECT_EQ(Call(ram).args({c3}).run(func_80050948).v0u(), 1u);
}

TEST_F(Stock, ChildrenDrawReachesAChildAddedWhileDrawing) {
    // Static, so the capture-free lambda, placed as a plain function, can reach them.
    static std::vector<int32_t> drawn;
    drawn.clear();
    static uint32_t late = 0;
    const uint32_t parent = object(1);
    auto draw = [](uint8_t* rdram, mivora_context* ctx) {
        const auto c = static_cast<uint32_t>(ctx->r4);
        drawn.push_back(id_of(rdram, c));
        if (id_of(rdram, c) == 2 && late != 0) {
            // Adds a child to the parent's array as the attach would.
            const uint32_t p = mivora::read_u32(rdram, c + GameObject::kParent);
            const int32_t n = mivora::read_s32(rdram, p + GameObject::kChildCount);
            mivora::write_u32(rdram, mivora::read_u32(rdram, p + GameObject::kChildren) + 4 * static_cast<uint32_t>(n), late);
            mivora::write_s32(rdram, p + GameObject::kChildCount, n + 1);
            late = 0;
        }
    };
    // Drawing comes through kPlain's draw slot. Child 3 is of kMarker and is not drawn.
    ram.set_word(kPlain + ObjectClass::kDraw, quorix_test::place_function(kRecorders + 0x40, draw));
    object(2, parent);
    object(3, parent, kMarker);   // no draw slot
    // Child 4 is made with the parent but never attached, so it enters the parent's children array
    // only when child 2 draws.
    late = new_object(kPlain, parent, 4);
    // Child 4 is added while child 2 is being drawn and is still drawn in the same pass, so the
    // loop sees the raised child count.
    Call(ram).args({parent, 0x80530000}).run(func_80026334);
    EXPECT_EQ(drawn, (std::vector<int32_t>{2, 4}));
}

} // namespace
