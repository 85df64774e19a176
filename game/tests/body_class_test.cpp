// The base body class's operations over console-RAM bodies: flag setters and the small fields,
// constraints from the table turned by the body's rotation, coefficient triples made on first
// use and scaled, the sound record's defaults and setters, the joining message (silent during
// set-up), notifications to attachment owners, the shape test, the supporting-contact query,
// removable children and the holder binding. The sound call, event sending, class test, removal
// and world exit are recording fakes; blocks come from the real main pool.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
// Each fake appends one line here, and each test compares the list with the calls it expects;
// SetUp empties it so no test sees another's calls.
std::vector<std::string> calls;
// Only the low 16 bits of an address are written, so kBody, kWorld and any other address whose low
// half is zero all read as "0".
std::string low(uint64_t v) { return std::to_string(static_cast<uint32_t>(v) & 0xFFFF); }
// Reads a float argument from the caller's stack; under the o32 convention the fifth and later
// arguments sit at sp + 16, sp + 20 and so on.
float stack_f32(uint8_t* rdram, mivora_context* ctx, uint32_t offset) {
    return mivora::read_f32(rdram, static_cast<uint32_t>(ctx->r29) + offset);
}
// The class-test fake below compares against this address, so a child's class is set by where it
// lives and no class data is needed.
constexpr uint32_t kRemovable = 0x80450000;   // objects at or above it are of the removable class
}

// Logs the sound call: its first four register arguments, then the three float arguments passed on
// the stack.
extern "C" void func_8009067C(uint8_t* rdram, mivora_context* ctx) {
    calls.push_back("sound " + low(ctx->r4) + " id " + std::to_string(static_cast<int32_t>(ctx->r5)) + " loop " +
                    std::to_string(ctx->r6) + " " + low(ctx->r7) + " " + std::to_string(stack_f32(rdram, ctx, 16)) + " " +
                    std::to_string(stack_f32(rdram, ctx, 20)) + " " + std::to_string(stack_f32(rdram, ctx, 24)));
}
// Logs the event send for the body itself, so it can be told apart from the "owner" line written
// by the class slot.
extern "C" void func_80050C58(uint8_t*, mivora_context* ctx) {
    calls.push_back("event " + low(ctx->r4) + " " + std::to_string(ctx->r5) + " " + std::to_string(ctx->r6));
}
extern "C" void func_80050840(uint8_t*, mivora_context* ctx) {
    // Answers true only when asked about class 83 for an object at or above kRemovable, so kOther
    // fails the test and kRemovable + 0x400 passes.
    ctx->r2 = static_cast<int32_t>(ctx->r5) == 83 && static_cast<uint32_t>(ctx->r4) >= kRemovable ? 1 : 0;
}
extern "C" void func_80050D5C(uint8_t*, mivora_context* ctx) { calls.push_back("remove " + low(ctx->r4)); }
// Logs the world exit with both arguments; the holder test expects one such call for each captive.
extern "C" void func_8008C590(uint8_t*, mivora_context* ctx) { calls.push_back("leave " + low(ctx->r4) + " " + low(ctx->r5)); }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;
namespace B = PhysicsBody;
using V = std::array<float, 3>;

// The addresses are 0x1000 apart, so their low halves differ in the logged strings. kBody's low
// half is zero, however.
constexpr uint32_t kWorld = 0x80400000, kBody = 0x80410000, kOwner = 0x80411000, kOther = 0x80412000,
                   kVectors = 0x80413000, kAttachments = 0x80414000, kChildren = 0x80415000, kSlot = 0x80416000,
                   kPairs = 0x80417000, kContacts = 0x80418000, kHolder = 0x80419000;
// The owner class gets an event slot and the plain class gets none, which decides who is told of a
// notification.
constexpr uint32_t kOwnerClass = 0x80420000, kPlainClass = 0x80420100, kRecorders = 0x80421000;

class BodyClass : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        // Runs first on the fresh RAM, before the data tables are planted; the tests that make
        // coefficient triples and sound records get their blocks from the main pool.
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        ram.set_word(kBody + GameObject::kWorld, kWorld);
        for (uint32_t k = 0; k < 9; k++) {
            // Indices 0, 4 and 8 are the diagonal of the 3x3 matrix, so the local rotation starts
            // as the identity.
            ram.set_f32(kBody + GameObject::kLocalRotation + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        }
    }
    void vec(uint32_t at, const V& v) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(at + 4 * k, v[k]);
        }
    }
    V vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    // The solver flag word is the one field that the flag and small-field setters write.
    uint32_t solver() const { return ram.word(kBody + B::kSolverFlags); }

    ConsoleRam ram;
};

TEST_F(BodyClass, FlagSettersTouchOnlyTheirBits) {
    struct Case {
        const char* name;
        mivora_func_t* routine;
        uint32_t before, after;
    };
    // Unrelated bits are set around each target bit, so a setter that cleared or overwrote the
    // whole word would fail.
    constexpr uint32_t kOthers = 0x0A020001u;
    const Case cases[] = {
        {"linear home spring", func_80084048, kOthers, kOthers | B::kFlagLinearHome},
        {"angular home spring", func_800841C4, kOthers, kOthers | B::kFlagAngularHome},
        {"blocks the camera", func_80084410, kOthers, kOthers | B::kFlagBlocksCamera},
        {"no longer blocks it", func_80084424, kOthers | B::kFlagBlocksCamera, kOthers},
        {"counts as fixed", func_8008443C, kOthers, kOthers | B::kFlagCountsFixed},
        {"state one set", func_8008444C, kOthers, kOthers | B::kFlagStateOne},
        {"state one cleared", func_8008445C, kOthers | B::kFlagStateOne, kOthers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ram.set_word(kBody + B::kSolverFlags, c.before);
        Call(ram).args({kBody}).run(c.routine);
        EXPECT_EQ(c.after, solver());
    }
    ram.set_word(kBody + B::kSolverFlags, 0);
    // A float argument travels as its bit pattern in an integer register; this call must set the
    // sphere flag and also store the radius.
    Call(ram).args({kBody, f32_bits(1.5f)}).run(func_80084030);
    EXPECT_EQ(B::kFlagSphere, solver());
    EXPECT_EQ(1.5f, ram.f32(kBody + B::kSphereRadius));
}

TEST_F(BodyClass, SmallFieldsKeepTheirNeighbours) {
    // Bits 30 and 27 set around the 28-29 field; bits 24 and 28 around the 25-27 field.
    ram.set_word(kBody + B::kSolverFlags, 0x48000000u);
    // The 28-29 field holds two bits, so 7 keeps only 3: bits 28 and 29 are added to 0x48000000 to
    // give 0x78000000, and bits 30 and 27 stay set.
    Call(ram).args({kBody, 7}).run(func_80084998);
    EXPECT_EQ(0x78000000u, solver());
    // Writing 0 clears just the field and gives back the starting word.
    Call(ram).args({kBody, 0}).run(func_80084998);
    EXPECT_EQ(0x48000000u, solver());
    ram.set_word(kBody + B::kSolverFlags, 0x11000000u);
    // The 25-27 field keeps the low three bits of 0xD, which is 5 or binary 101, so bits 25 and 27
    // are set. With the neighbours 0x11000000 the word becomes 0x1B000000.
    Call(ram).args({kBody, 0xD}).run(func_800849BC);
    EXPECT_EQ(0x1B000000u, solver());
}

TEST_F(BodyClass, ConstraintsComeFromTheTableTurnedByTheLocalRotation) {
    vec(kVectors, {1, 0, 0});
    // Entry 1 of the table is eight bytes on, with an axis pointer and then a mode. The same entry
    // serves both the linear setter and the angular setter.
    ram.set_words(body_data::kConstraintTable + 8, {kVectors, 2});
    // A quarter turn about z: x goes to y.
    const std::array<float, 9> quarter{0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (uint32_t k = 0; k < 9; k++) {
        ram.set_f32(kBody + GameObject::kLocalRotation + 4 * k, quarter[k]);
    }
    // Row-vector convention: (1, 0, 0) times the quarter matrix is its first row, (0, 1, 0).
    // Setting the linear constraint leaves the angular mode at 0.
    Call(ram).args({kBody, 1}).run(func_80084350);
    EXPECT_EQ(2u, ram.word(kBody + B::kLinearMode));
    EXPECT_EQ((V{0, 1, 0}), vec(kBody + B::kLinearAxis));
    EXPECT_EQ(0u, ram.word(kBody + B::kAngularMode));
    Call(ram).args({kBody, 1}).run(func_800843B0);
    EXPECT_EQ(2u, ram.word(kBody + B::kAngularMode));
    EXPECT_EQ((V{0, 1, 0}), vec(kBody + B::kAngularAxis));
    // Locks both modes with one call and does not read the table.
    Call(ram).args({kBody}).run(func_80084340);
    EXPECT_EQ(B::kModeLocked, ram.word(kBody + B::kLinearMode));
    EXPECT_EQ(B::kModeLocked, ram.word(kBody + B::kAngularMode));
}

TEST_F(BodyClass, CoefficientTriplesAreMadeOnFirstUseAndScaled) {
    for (uint32_t i = 0; i < 12; i++) {
        // The scales are 1 to 12 in order, so the case for field k uses entries 3k to 3k+2.
        ram.set_f32(body_data::kCoefficientScales + 4 * i, static_cast<float>(i + 1));
    }
    struct Case {
        mivora_func_t* vector_setter;
        mivora_func_t* scalar_setter;
        uint32_t field;
        float sx, sy, sz;
    };
    const Case cases[] = {
        {func_8008408C, func_8008405C, B::kPositionSpring, 1, 2, 3},
        {func_80084140, func_80084110, B::kVelocityDamper, 4, 5, 6},
        {func_80084208, func_800841D8, B::kRotationSpring, 7, 8, 9},
        {func_800842BC, func_8008428C, B::kAngularDamper, 10, 11, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Each field starts empty, so this first setter call has to allocate the triple.
        ASSERT_EQ(0u, ram.word(kBody + c.field));
        Call(ram).args({kBody, f32_bits(2.0f)}).run(c.scalar_setter);
        const uint32_t triple = ram.word(kBody + c.field);
        ASSERT_NE(0u, triple);
        // The scalar setter leaves x at 0 and scales 2.0 by the y and z scales. For the position
        // spring that gives (0, 4, 6).
        EXPECT_EQ((V{0, 2 * c.sy, 2 * c.sz}), vec(triple));
        vec(kVectors, {1, -1, 0.5f});
        Call(ram).args({kBody, kVectors}).run(c.vector_setter);
        // A second setter call reuses the same triple and scales each component: (1, -1, 0.5)
        // becomes (1, -2, 1.5) for the position spring.
        EXPECT_EQ(triple, ram.word(kBody + c.field));
        EXPECT_EQ((V{c.sx, -c.sy, 0.5f * c.sz}), vec(triple));
    }
}

TEST_F(BodyClass, SoundRecordIsMadeWithTheSettersDefaultsAndSettersChangeOneField) {
    for (uint32_t i = 0; i < 10; i++) {
        // The defaults are 10 to 19, so each expected field shows which default a setter used.
        ram.set_f32(body_data::kSoundDefaultsRecord + 4 * i, 10.0f + static_cast<float>(i));
    }
    struct Case {
        const char* name;
        mivora_func_t* routine;
        uint32_t value;
        int16_t id;
        V fields;   // +0x04, +0x08, +0x0C
    };
    const Case cases[] = {
        {"record", func_80084470, 0, -1, {10, 11, 10}},
        {"third", func_800844DC, f32_bits(0.5f), -1, {12, 13, 0.5f}},
        {"id", func_8008455C, 0xFFFF0007u, 7, {14, 15, 14}},
        {"first", func_800845D8, f32_bits(0.25f), -1, {16, 0.25f, 16}},
        {"second", func_80084658, f32_bits(0.75f), -1, {0.75f, 19, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the pointer makes every setter build a new record from the defaults before it
        // changes its own field.
        ram.set_word(kBody + B::kSoundRecord, 0);
        // Only the plain record routine is checked to return the record's address.
        const uint32_t answer = Call(ram).args({kBody, c.value}).run(c.routine).v0u();
        const uint32_t record = ram.word(kBody + B::kSoundRecord);
        ASSERT_NE(0u, record);
        if (c.routine == func_80084470) {
            EXPECT_EQ(record, answer);
        }
        // The id is a signed halfword; the id case passes 0xFFFF0007 and only the low half, 7, is
        // stored.
        EXPECT_EQ(c.id, static_cast<int16_t>(ram.half(record)));
        EXPECT_EQ(c.fields, (V{ram.f32(record + 4), ram.f32(record + 8), ram.f32(record + 12)}));
    }
    // An existing record: only the id changes.
    const uint32_t record = ram.word(kBody + B::kSoundRecord);
    // With a record already present, no new block is made and only the halfword id changes.
    Call(ram).args({kBody, 9}).run(func_8008455C);
    EXPECT_EQ(record, ram.word(kBody + B::kSoundRecord));
    EXPECT_EQ(9, static_cast<int16_t>(ram.half(record)));
    EXPECT_EQ((V{0.75f, 19, 18}), (V{ram.f32(record + 4), ram.f32(record + 8), ram.f32(record + 12)}));
}

TEST_F(BodyClass, JoiningTheWorldSoundsOnlyAfterSetUpAndClearsTheTargetBit) {
    const uint32_t record = kVectors + 0x100;
    // An id of 0xFFFF reads as -1, and the first case shows that it still sounds.
    ram.set_half(record, 0xFFFF);
    vec(record + 4, {1.5f, 2.5f, 3.5f});
    ram.set_word(kBody + B::kSoundRecord, record);
    struct Case {
        const char* name;
        uint32_t message;
        float time;
        bool sounds, clears;
    };
    const Case cases[] = {
        {"joined after set-up, id -1 still sounds", 4, 3.0f, true, true},
        {"joined during set-up", 4, 0.0f, false, true},
        {"another message", 5, 3.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // Bit 0x2000 is the target bit to clear; bit 1 must survive.
        ram.set_word(kBody + GameObject::kFlags, 0x2001);
        // A game time of 0 counts as set-up: the body still clears the bit but makes no sound.
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, c.time);
        Call(ram).args({kBody, c.message, 0}).run(func_80084704);
        const std::vector<std::string> expected =
            c.sounds ? std::vector<std::string>{"sound 0 id -1 loop 1 " + low(kBody) + " 2.500000 1.500000 3.500000"}
                     : std::vector<std::string>{};
        EXPECT_EQ(expected, calls);
        EXPECT_EQ(c.clears ? 0x1u : 0x2001u, ram.word(kBody + GameObject::kFlags));
    }
    // Without a record nothing sounds.
    calls.clear();
    ram.set_word(kBody + B::kSoundRecord, 0);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 3.0f);
    Call(ram).args({kBody, 4, 0}).run(func_80084704);
    EXPECT_TRUE(calls.empty());
}

TEST_F(BodyClass, NotificationsReachTheBodyAndItsAttachmentOwnersButNotItselfTwice) {
    auto event = [](uint8_t*, mivora_context* ctx) {
        calls.push_back("owner " + low(ctx->r4) + " " + std::to_string(ctx->r5) + " " + std::to_string(ctx->r6));
    };
    ClassBuilder(ram, kOwnerClass).slot(ObjectClass::kEvent, event, kRecorders);
    ClassBuilder(ram, kPlainClass);
    ram.set_word(kBody + GameObject::kClass, kOwnerClass);
    ram.set_word(kOwner + GameObject::kClass, kOwnerClass);
    ram.set_word(kOther + GameObject::kClass, kPlainClass);
    // Attachments: owned by the body itself, by an owner with the slot, by one without.
    ram.set_word(kBody + B::kAttachments, kAttachments);
    // The list is made of 16-byte nodes, each holding an owner, a word set to 0 and the next node.
    // The first owner is the body, which has already had its own event send.
    ram.set_words(kAttachments, {kBody, 0, kAttachments + 0x10});
    ram.set_words(kAttachments + 0x10, {kOwner, 0, kAttachments + 0x20});
    ram.set_words(kAttachments + 0x20, {kOther, 0, 0});
    Call(ram).args({kBody, 3, 9}).run(func_80084794);
    // kOther's class has no event slot, so it gets nothing.
    EXPECT_EQ((std::vector<std::string>{"event " + low(kBody) + " 3 9", "owner " + low(kOwner) + " 3 9"}), calls);
}

TEST_F(BodyClass, ShapeTestNeedsVerticesOrASphere) {
    struct Case {
        int32_t vertices;
        uint32_t flags;
        int32_t expected;
    };
    // A vertex count of -1 answers 0, so the count is taken as signed and must be positive. The
    // sphere flag alone is also enough.
    for (const Case c : {Case{0, 0, 0}, Case{-1, 0, 0}, Case{3, 0, 1}, Case{0, B::kFlagSphere, 1}}) {
        ram.set_word(kBody + B::kLocalVertexCount, static_cast<uint32_t>(c.vertices));
        ram.set_word(kBody + B::kSolverFlags, c.flags);
        EXPECT_EQ(c.expected, Call(ram).args({kBody}).run(func_800846D8).v0()) << c.vertices << " " << c.flags;
    }
}

TEST_F(BodyClass, SupportQueryTakesTheLowestContactFacingTheRightWay) {
    ram.set_f32(body_data::kSupportStartHeight, 1000.0f);
    // Doubles are the facing limits: a side-A contact needs a normal z of at least 0.5, and a
    // side-B contact needs at most -0.5.
    mivora::write_f64(ram, body_data::kSupportSideA, 0.5);
    mivora::write_f64(ram, body_data::kSupportSideB, -0.5);
    const uint32_t out = kVectors;
    // Outside the world (no group slot): no support.
    ram.set_word(out, 0xFFFF);
    // With no group slot the result is 0, and the side output is still written as 0.
    EXPECT_EQ(0u, Call(ram).args({kBody, 0, out}).run(func_800848A4).v0u());
    EXPECT_EQ(0u, ram.word(out));
    ram.set_word(kBody + B::kGroupSlot, kSlot);
    ram.set_word(kSlot, 0);
    ram.set_word(out, 0xFFFF);
    EXPECT_EQ(0u, Call(ram).args({kBody, 0, out}).run(func_800848A4).v0u());
    EXPECT_EQ(0u, ram.word(out));

    struct Contact {
        bool side_a;        // the body is side A's root (else side B's)
        uint32_t own_part;  // the touched body of the body's own side
        float nz, height;
    };
    // Two pair records: {c0, c1} and {c2, c3}. The body's part kOther is one of its children.
    const Contact contacts[] = {
        {true, kBody, 0.9f, 5.0f},     // side A, facing up: candidate at 5
        {false, kOther, -0.9f, 3.0f},  // side B, normal down: candidate at 3 on the part kOther
        {true, kBody, 0.9f, 1.0f},     // lowest, on the body's own part
        {true, kOther, 0.2f, 0.5f},    // side A on kOther, but not facing up enough
    };
    for (uint32_t i = 0; i < 4; i++) {
        const uint32_t c = kContacts + 0x100 * i;
        const Contact& k = contacts[i];
        const uint32_t own = k.side_a ? ContactRecord::kSideA : ContactRecord::kSideB;
        const uint32_t far = k.side_a ? ContactRecord::kSideB : ContactRecord::kSideA;
        // The body's own side has the body as root and the chosen part as touched body. The far
        // side belongs to kOwner at height -100, so picking the wrong side's point would win every
        // time.
        ram.set_word(c + own + ContactRecord::kRoot, kBody);
        ram.set_word(c + own + ContactRecord::kBody, k.own_part);
        ram.set_word(c + far + ContactRecord::kRoot, kOwner);
        ram.set_word(c + far + ContactRecord::kBody, kOwner);
        ram.set_f32(c + ContactRecord::kNormal + 8, k.nz);
        ram.set_f32(c + own + ContactRecord::kPoint + 8, k.height);
        ram.set_f32(c + far + ContactRecord::kPoint + 8, -100.0f);
        // Contacts 0 and 2 link to 1 and 3, so each pair record holds a chain of two.
        ram.set_word(c + ContactRecord::kNext, i % 2 == 0 ? c + 0x100 : 0);
    }
    // Each pair record holds its first contact and then the next pair; the group slot points at
    // the first pair.
    ram.set_words(kPairs, {kContacts, kPairs + 0x10});
    ram.set_words(kPairs + 0x10, {kContacts + 0x200, 0});
    ram.set_word(kSlot, kPairs);
    // Any part: contact 2 (height 1, side A).
    EXPECT_EQ(kContacts + 0x200, Call(ram).args({kBody, 0, out}).run(func_800848A4).v0u());
    EXPECT_EQ(0u, ram.word(out));
    // Only contacts on the part kOther: contact 1 (height 3, side B).
    EXPECT_EQ(kContacts + 0x100, Call(ram).args({kBody, kOther, out}).run(func_800848A4).v0u());
    EXPECT_EQ(1u, ram.word(out));
}

TEST_F(BodyClass, RemovableChildrenAreRemovedLastFirst) {
    ram.set_word(kBody + GameObject::kChildCount, 3);
    ram.set_word(kBody + GameObject::kChildren, kChildren);
    // Only the first and third children pass the class test; removal walks from index 2 down to 0.
    ram.set_words(kChildren, {kRemovable, kOther, kRemovable + 0x400});
    Call(ram).args({kBody}).run(func_80084820);
    EXPECT_EQ((std::vector<std::string>{"remove " + low(kRemovable + 0x400), "remove " + low(kRemovable)}), calls);
}

TEST_F(BodyClass, HolderBindsTheBodyAndTakesBothCaptivesOutOfTheWorld) {
    vec(kVectors, {1, 2, 3});
    ram.set_word(kHolder + HolderRecord::kKind, 4);
    // The fifth argument, a vector pointer, goes on the stack at sp + 16.
    Call(ram).args({kHolder, kBody, kOwner, kOther}).stack_word(16, kVectors).run(func_80084A00);
    EXPECT_EQ(1u, ram.word(kHolder + HolderRecord::kBound));
    EXPECT_EQ(0u, ram.word(kHolder + HolderRecord::kKind));
    EXPECT_EQ(kBody, ram.word(kHolder + HolderRecord::kBody));
    EXPECT_EQ(kBody, ram.word(kHolder + HolderRecord::kBodyAgain));
    EXPECT_EQ(kHolder, ram.word(kBody + B::kHolder));
    EXPECT_EQ(kOwner, ram.word(kHolder + HolderRecord::kFirstCaptive));
    EXPECT_EQ(kOther, ram.word(kHolder + HolderRecord::kSecondCaptive));
    EXPECT_EQ((V{1, 2, 3}), vec(kHolder + HolderRecord::kVector));
    // Each captive leaves the world through its own call, first kOwner and then kOther.
    EXPECT_EQ((std::vector<std::string>{"leave 0 " + low(kOwner), "leave 0 " + low(kOther)}), calls);

    struct Case {
        int32_t kind, id, asked, expected;
    };
    // Kinds 1, 2 and 4 answer 1 when the ids match. Kinds 3 and 0, or a different id, answer 0.
    for (const Case c : {Case{1, 5, 5, 1}, Case{2, 5, 5, 1}, Case{4, 5, 5, 1}, Case{3, 5, 5, 0}, Case{0, 5, 5, 0},
                         Case{1, 5, 6, 0}}) {
        ram.set_word(kHolder + HolderRecord::kKind, static_cast<uint32_t>(c.kind));
        ram.set_word(kHolder + HolderRecord::kId, static_cast<uint32_t>(c.id));
        EXPECT_EQ(c.expected, Call(ram).args({kHolder, static_cast<uint32_t>(c.asked)}).run(func_80084A88).v0())
            << c.kind << " " << c.asked;
    }
}

TEST_F(BodyClass, EmptySlotsLeaveTheResultRegisterAsItWas) {
    for (mivora_func_t* slot : {func_80084894, func_8008489C, func_800849E0, func_800849E8, func_800849F0}) {
        Call call(ram);
        // A known value is seeded in r2, so a slot that wrote any result would change it.
        call.ctx.r2 = 0x1234;
        call.args({kBody, 1, 2}).run(slot);
        EXPECT_EQ(0x1234, call.v0());
    }
}

} // namespace
