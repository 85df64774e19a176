// The path course on a world fixture: its boxes (faces inclusive) in a frame object's frame, the
// invitation shown once per contact, the opening message from any state keeping a pushed song,
// the run's song and state changes with the course objects entering and leaving the world,
// leaving the path's width during a run or a return, and a course without its companion or run
// path. The world, transforms and math are the game's own; texts, songs, path following and the
// path queries (another subsystem), the contact test and placement are recorders.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/minigames.h"
#include "quorix_game/object.h"
#include "quorix_game/path.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace C = PathCourse;
namespace D = course_data;

// Each text the fake at 412 records: the text id from r5 and the speaker from r6. The tests expect
// the companion as speaker for the invitation and 0 for the texts that end a run.
struct Text {
    int32_t id;
    uint32_t speaker;
};
// The recorders and switches live at namespace scope because the fakes are free functions. SetUp
// clears them, so no test sees another test's calls.
std::vector<Text> texts;
std::vector<int32_t> songs_pushed;
std::vector<uint32_t> songs_removed, followed, placed, rotations;
std::map<int32_t, uint32_t> bound;
// touching is what the contact-test fake returns, and box_busy is what func_8007A92C returns. The
// tests flip them between updates to steer the course's state.
bool touching = false, box_busy = false;
float player_x = 0.0f;
// Does nothing. It fills the class slots whose effects no test checks.
void quiet(uint8_t*, mivora_context*) {}
// Resolves the id in r5 through bound and sign-extends the result into the 64-bit r2. An id with
// no entry gives 0.
void lookup(uint8_t*, mivora_context* ctx) {
    const auto it = bound.find(static_cast<int32_t>(ctx->r5));
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(it == bound.end() ? 0 : it->second)));
}
// Records the object in r4. The width test expects the companion last, since the companion is
// reset to its start orientation.
void record_rotation(uint8_t*, mivora_context* ctx) { rotations.push_back(static_cast<uint32_t>(ctx->r4)); }

} // namespace

QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context* ctx) {
    texts.push_back({static_cast<int32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6)});
}
QUORIX_TEST_FAKE void func_8007A92C(uint8_t*, mivora_context* ctx) { ctx->r2 = box_busy ? 1 : 0; }
QUORIX_TEST_FAKE void func_800830D0(uint8_t*, mivora_context* ctx) { ctx->r2 = touching ? 1 : 0; }
// Records the song id and returns the handle 0x33. The opening test expects that same handle at
// the removal fake.
QUORIX_TEST_FAKE void func_80091220(uint8_t*, mivora_context* ctx) {
    songs_pushed.push_back(static_cast<int32_t>(ctx->r4));
    ctx->r2 = 0x33;
}
QUORIX_TEST_FAKE void func_80091304(uint8_t*, mivora_context* ctx) { songs_removed.push_back(static_cast<uint32_t>(ctx->r4)); }
QUORIX_TEST_FAKE void func_800904E4(uint8_t*, mivora_context*) {}
// Records the path passed in r5, so the tests can see whether the approach path or the run path is
// being followed.
QUORIX_TEST_FAKE void func_80030874(uint8_t*, mivora_context* ctx) { followed.push_back(static_cast<uint32_t>(ctx->r5)); }
// Records the position address in r5. The width test expects the companion's home position.
QUORIX_TEST_FAKE void func_800819FC(uint8_t*, mivora_context* ctx) { placed.push_back(static_cast<uint32_t>(ctx->r5)); }
QUORIX_TEST_FAKE void func_80042A28(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
QUORIX_TEST_FAKE void func_800249EC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80024A7C(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80084704(uint8_t*, mivora_context*) {}
// The run path is the x axis: the nearest point to the player is (x, 0, 0) on segment 0.
QUORIX_TEST_FAKE void func_8007D984(uint8_t* rdram, mivora_context* ctx) {
    // Stack arguments sit past the 16-byte argument area. The word at sp+16 points at the segment
    // index (set to 0), and the word at sp+20 points at the path parameter (set to x). A player at
    // (50, y, 0) therefore gets the nearest point (50, 0, 0), y away from the path.
    const auto sp = static_cast<uint32_t>(ctx->r29);
    const uint32_t query = static_cast<uint32_t>(ctx->r5), point = static_cast<uint32_t>(ctx->r7);
    const float x = mivora::read_f32(rdram, query);
    mivora::write_f32(rdram, point, x);
    mivora::write_f32(rdram, point + 4, 0.0f);
    mivora::write_f32(rdram, point + 8, 0.0f);
    mivora::write_u32(rdram, mivora::read_u32(rdram, sp + 16), 0);
    mivora::write_f32(rdram, mivora::read_u32(rdram, sp + 20), x);
}
// The attribute table's value of the segment's first point.
QUORIX_TEST_FAKE void func_8007DD08(uint8_t* rdram, mivora_context* ctx) {
    // The table pointer comes from sp+16 and the output pointer from sp+24. r5 is the segment
    // index, so segment 0 reads kAttributes[0], which is 5.0.
    const auto sp = static_cast<uint32_t>(ctx->r29);
    const uint32_t table = mivora::read_u32(rdram, sp + 16), out = mivora::read_u32(rdram, sp + 24);
    mivora::write_f32(rdram, out, mivora::read_f32(rdram, table + 4 * static_cast<uint32_t>(ctx->r5)));
}

namespace {

constexpr uint32_t kBaseClass = 0x80740000, kBodyBase = 0x80740100, kBodyClass = 0x80740200, kCourseClass = 0x80740300,
                   kFunctions = 0x80741000, kAttributes = 0x80760000, kPoint = 0x80760100;

// WorldFixture supplies ram, new_object and attach; gtest supplies the test lifecycle.
class PathCourseTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // Order matters here. Classes come before any object, course data before the course, and every
    // id-bound body must exist before func_8006DF4C runs, because that call binds the companion
    // and run path and closes the course.
    void SetUp() override {
        texts.clear();
        songs_pushed.clear();
        songs_removed.clear();
        followed.clear();
        placed.clear();
        rotations.clear();
        bound.clear();
        touching = box_busy = false;
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).instance_size(0x130).slot(ObjectClass::kMessage, quiet, kFunctions);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        // The body and course classes share one slot set. The course gets id 70 and the other
        // bodies id 20, and only the course class has the lookup slot, so the course resolves ids
        // through bound.
        for (uint32_t at : {kBodyClass, kCourseClass}) {
            ClassBuilder b(ram, at);
            b.parent(kBodyBase)
                .id(at == kCourseClass ? 70 : 20)
                .flags(ObjectClass::kFlagBody)
                .instance_size(0x300)
                .slot(ObjectClass::kMessage, quiet, kFunctions)
                .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
                .slot(ObjectClass::kUnfreeze, quiet, kFunctions)
                .slot(ObjectClass::kSetRotation, record_rotation, kFunctions + 0x20)
                .slot(ObjectClass::kSetVelocity, quiet, kFunctions)
                .slot(ObjectClass::kSetAngularVelocity, quiet, kFunctions);
            if (at == kCourseClass) b.slot(ObjectClass::kLookup, lookup, kFunctions + 0x10);
        }
        // Box shape: with a frame at x = 10, kBoxX 2 and the low/high values -1 and 1 give the box
        // x in [10, 12] and y, z in [-1, 1], as checked at 546. kCullRadius 500 reappears as the
        // course radius at 535.
        for (auto [at, v] : {std::pair{D::kBoxX, 2.0f}, {D::kBoxLow, -1.0f}, {D::kBoxHigh, 1.0f}, {D::kInvitationDelay, 1.0f},
                             {D::kFinishBox, 2.0f}, {D::kFinishBox + 4, -1.0f}, {D::kFinishBox + 8, 1.0f},
                             {D::kReturnBox, 2.0f}, {D::kReturnBox + 4, -1.0f}, {D::kReturnBox + 8, 1.0f},
                             {D::kFailValue, -1.0f}, {D::kCullRadius, 500.0f}}) {
            ram.set_f32(at, v);
        }
        // The player is stored in the menu's player-object word, so the course finds it there.
        player = body(1);
        ram.set_word(menu_words::kPlayerObject, player);
        companion = body(C::kCompanionId);
        ram.set_f32(companion + C::kCompanionValue, 10.0f);
        for (int32_t id : {C::kRunPathId, C::kApproachPathId, C::kMarkerId, C::kStartFrameId, C::kResetMarkerId}) {
            bound[id] = body(id);
        }
        // The finish frame lies far away at x = 1000: its boxes hold nothing of the run below.
        bound[C::kFinishFrameId] = frame_at(C::kFinishFrameId, 1000.0f);
        // The run path's attribute table: the 5.0 read for segment 0 separates the y = 4 case,
        // which stays in the run, from the y = 6 cases, which leave it.
        ram.set_word(bound[C::kRunPathId] + CoursePath::kAttributes, kAttributes);
        ram.set_f32(kAttributes, 5.0f);
        course = new_object(kCourseClass, 0, 90);
        attach(course);
        // Game time starts at 10 before setup. Tests move it with set_time to pass the invitation
        // delay.
        set_time(10.0f);
        Call(ram).args({course}).run(func_8006DF4C);
    }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    // Creates an object of the shared body class with the given id and attaches it to the world.
    uint32_t body(int32_t id) {
        const uint32_t b = new_object(kBodyClass, 0, id);
        attach(b);
        return b;
    }
    // A frame object with no rotation at (x, 0, 0).
    uint32_t frame_at(int32_t id, float x) {
        const uint32_t f = body(id);
        // Of the nine floats, k % 4 == 0 picks indices 0, 4 and 8, which gives the identity
        // rotation.
        for (uint32_t k = 0; k < 9; k++) ram.set_f32(f + GameObject::kWorldRotation + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        ram.set_f32(f + GameObject::kWorldPosition, x);
        return f;
    }
    void put(uint32_t o, float x, float y, float z) {
        ram.set_f32(o + GameObject::kWorldPosition, x);
        ram.set_f32(o + GameObject::kWorldPosition + 4, y);
        ram.set_f32(o + GameObject::kWorldPosition + 8, z);
    }
    void update() { Call(ram).args({course}).run(func_8006E6CC); }
    void set_state(int32_t n) { Call(ram).args({course, static_cast<uint32_t>(n)}).run(func_8006E370); }
    int32_t state() const { return static_cast<int32_t>(ram.word(course + C::kState)); }
    // func_800830C0 returns nonzero while the object is in the world.
    bool in_world(uint32_t o) { return Call(ram).args({o}).run(func_800830C0).v0u() != 0; }

    uint32_t course = 0, player = 0, companion = 0;
};

TEST_F(PathCourseTest, SetUpBindsHidesAndCloses) {
    EXPECT_EQ(ram.word(course + C::kCompanion), companion);
    EXPECT_EQ(ram.word(course + C::kRunPath), bound[C::kRunPathId]);
    for (int32_t id : {C::kRunPathId, C::kApproachPathId, C::kStartFrameId, C::kFinishFrameId, C::kMarkerId, C::kResetMarkerId}) {
        EXPECT_FALSE(in_world(bound[id])) << id;
    }
    // Setup leaves the course hidden, with kMusic at -1.
    EXPECT_EQ(ram.word(course + C::kHidden), 1u);
    EXPECT_EQ(static_cast<int32_t>(ram.word(course + C::kMusic)), -1);
    EXPECT_EQ(ram.f32(course + GameObject::kRadius), 500.0f);
    EXPECT_NE(ram.word(course + PhysicsBody::kSolverFlags) & C::kBodyFlag, 0u);
}

TEST_F(PathCourseTest, BoxesAreInclusiveOnTheirFaces) {
    const uint32_t frame = frame_at(200, 10.0f);
    const uint32_t probe = body(201);
    struct Case {
        float x, y, z;
        bool inside;
    };
    // Each value exactly on a face is inside; 0.01 past any face is outside.
    const Case cases[] = {
        {10.0f, 0, 0, true},   {12.0f, 0, 0, true},     {11.0f, -1.0f, 1.0f, true}, {11.0f, 1.0f, -1.0f, true},
        {9.99f, 0, 0, false},  {12.01f, 0, 0, false},   {11.0f, 1.01f, 0, false},   {11.0f, 0, -1.01f, false},
    };
    for (const Case& c : cases) {
        put(probe, c.x, c.y, c.z);
        EXPECT_EQ(Call(ram).args({0, frame, probe}).run(func_8006E598).v0(), c.inside ? 1 : 0) << c.x << " " << c.y << " " << c.z;
    }
}

// At time 12 a busy contact shows text 108 from the companion and holds kInvitation. Once the box
// frees, the course closes. The invitation repeats only after the contact ends, which clears
// kInvited, and a new contact begins.
TEST_F(PathCourseTest, InvitationShowsOnceUntilTheContactEnds) {
    set_time(12.0f);
    touching = true;
    box_busy = true;
    update();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].id, 108);
    EXPECT_EQ(texts[0].speaker, companion);
    EXPECT_EQ(state(), C::kInvitation);
    update();
    EXPECT_EQ(state(), C::kInvitation);
    box_busy = false;
    update();
    EXPECT_EQ(state(), C::kClosed);
    set_time(20.0f);
    update();
    EXPECT_EQ(texts.size(), 1u);  // still touching: no second invitation
    touching = false;
    update();
    EXPECT_EQ(ram.word(course + C::kInvited), 0u);
    touching = true;
    update();
    EXPECT_EQ(texts.size(), 2u);
}

// Opening with arguments 1, 0 brings the run path into the world and follows the approach path.
// Entering kRun pushes song 4. Opening again from the run resets the cursor segment from 3 to 0
// but removes no song, because kMusicPushed stays 1.
TEST_F(PathCourseTest, OpeningFromAnyStateKeepsAPushedSong) {
    Call(ram).args({course, 1, 0}).run(func_8006EE9C);
    EXPECT_EQ(state(), C::kOpen);
    EXPECT_TRUE(in_world(bound[C::kRunPathId]));
    EXPECT_EQ(followed.back(), bound[C::kApproachPathId]);
    set_state(C::kRun);
    EXPECT_EQ(songs_pushed, (std::vector<int32_t>{4}));
    EXPECT_EQ(ram.word(D::kMusicPushed), 1u);
    EXPECT_EQ(followed.back(), bound[C::kRunPathId]);
    ram.set_word(course + C::kCursorSegment, 3);
    Call(ram).args({course, 1, 0}).run(func_8006EE9C);
    EXPECT_EQ(state(), C::kOpen);
    EXPECT_TRUE(songs_removed.empty());
    EXPECT_EQ(ram.word(D::kMusicPushed), 1u);
    EXPECT_EQ(ram.word(course + C::kCursorSegment), 0u);
    // Closing removes it; the course objects leave the world.
    set_state(C::kClosed);
    // Closing removes the 0x33 handle and clears kMusicPushed.
    EXPECT_EQ(songs_removed, (std::vector<uint32_t>{0x33}));
    EXPECT_EQ(ram.word(D::kMusicPushed), 0u);
    EXPECT_FALSE(in_world(bound[C::kRunPathId]));
}

TEST_F(PathCourseTest, LeavingThePathsWidthEndsTheRunWithItsText) {
    struct Case {
        int32_t state;
        float y;
        int32_t text, next;
    };
    // Each case first passes through kOpen so it starts from a fresh run or return. Only a y past
    // the 5.0 width closes the course: a run shows text 112, a return shows text 110.
    for (const Case& c : {Case{C::kRun, 4.0f, -1, C::kRun}, Case{C::kRun, 6.0f, 112, C::kClosed},
                          Case{C::kReturning, 6.0f, 110, C::kClosed}}) {
        set_state(C::kOpen);
        set_state(c.state);
        texts.clear();
        placed.clear();
        put(player, 50.0f, c.y, 0.0f);
        update();
        EXPECT_EQ(state(), c.next) << c.state << " " << c.y;
        if (c.text < 0) {
            EXPECT_TRUE(texts.empty());
            EXPECT_TRUE(placed.empty());
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].id, c.text);
            // These texts have speaker 0, unlike the invitation, whose speaker is the companion.
            EXPECT_EQ(texts[0].speaker, 0u);
            // The companion is put back at its start position with its start orientation.
            EXPECT_EQ(placed, (std::vector<uint32_t>{companion + GameObject::kHomePosition}));
            EXPECT_EQ(rotations.back(), companion);
        }
    }
}

TEST_F(PathCourseTest, ACourseWithoutItsCompanionOrRunPathStaysClosed) {
    // Only one field is zeroed per pass and restored afterwards, so each pass tests a single
    // missing binding. Opening then stays closed, and touching at time 30 shows no invitation.
    for (uint32_t missing : {C::kCompanion, C::kRunPath}) {
        const uint32_t kept = ram.word(course + missing);
        ram.set_word(course + missing, 0);
        Call(ram).args({course, 1, 0}).run(func_8006EE9C);
        EXPECT_EQ(state(), C::kClosed);
        touching = true;
        set_time(30.0f);
        update();
        EXPECT_TRUE(texts.empty());
        ram.set_word(course + missing, kept);
    }
}

} // namespace
