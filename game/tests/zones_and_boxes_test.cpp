// The zone tree loaded from the toolkit's stream and asked by spheres and by the camera's own
// pass; the text-entry lookup over a level text table; message trigger boxes walked into and out
// of; and the small record callbacks. The message routines and the controlled-actor query are
// recorders; the frames, the camera pass and the tree walks are the game's own.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/camera.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/hud.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/memory.h"
#include "quorix_game/messages.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_flow_data.h"
#include "world_services_fakes.h"

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ZoneTreeWriter;
namespace B = quorix::game::MessageTriggerBox;
namespace v = quorix_test::level_flow_values;

namespace {

// Keeps the low 32 bits of a 64-bit register, the width that every address and argument in these
// tests has.
uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
// Address that the controlled-actor fake returns; 0 makes the trigger box see no actor, as the
// last step of the box test checks.
uint32_t g_actor = 0;
// Lines that the two message recorders append. SetUp clears them, and so does the box test between
// steps, so that each expectation sees only one step's calls.
std::vector<std::string> messages;

} // namespace

// Answers the controlled-actor query with g_actor, sign-extended into the 64-bit result register
// as a 32-bit return value would be.
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix_test::sign_extend(g_actor); }
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t* rdram, mivora_context* ctx) {
    // Records the text id as signed, so that a withdrawal reads as -1, then the speaker, then the
    // stack word at sp+16, the fifth argument slot.
    messages.push_back("show " + std::to_string(static_cast<int32_t>(r(ctx->r5))) + " speaker " + std::to_string(r(ctx->r6)) +
                       " " + std::to_string(mivora::read_u32(rdram, r(ctx->r29) + 16)));
}
QUORIX_TEST_FAKE void func_8007A568(uint8_t* rdram, mivora_context* ctx) {
    // Records the asked text id and the stack word at sp+16, which the blocking-box case expects
    // to be the address of the box's shown flag.
    messages.push_back("ask " + std::to_string(r(ctx->r5)) + " flag " + std::to_string(mivora::read_u32(rdram, r(ctx->r29) + 16)));
}

namespace {

// Fixed addresses for the classes, their shared message slot, the copied zone stream, and a
// scratch area for query inputs and outputs.
constexpr uint32_t kBase = 0x80600000, kTreeClass = 0x80600100, kBoxClass = 0x80600200, kSlots = 0x80700000,
                   kRecord = 0x80680000, kScratch = 0x807E0000;

class ZonesAndBoxes : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // Plants the level flow data first, then builds a base class whose message slot is a no-op
    // placed at kSlots. The tree class (id 90) and the box class (id 91) inherit from it and name
    // the same slot address.
    void SetUp() override {
        messages.clear();
        quorix_test::plant_level_flow(ram);
        ClassBuilder(ram, kBase).id(ObjectClass::kAnyObjectId).instance_size(0x80)
            .slot(ObjectClass::kMessage, [](uint8_t*, mivora_context*) {}, kSlots);
        ClassBuilder(ram, kTreeClass).parent(kBase).id(90).instance_size(0x80).slot(ObjectClass::kMessage, kSlots);
        ClassBuilder(ram, kBoxClass).parent(kBase).id(91).instance_size(0x80).slot(ObjectClass::kMessage, kSlots);
    }
    // A tree loaded by its constructor and load slot from the writer's stream.
    uint32_t tree(const ZoneTreeWriter& writer) {
        const uint32_t t = new_object(kTreeClass, 0, 95);
        // Runs the constructor with the world as its second argument; the first test checks
        // afterwards that the world's room-tree word holds this tree.
        Call(ram).args({t, world, 0}).run(func_8009C300);
        ram.set_bytes(kRecord, writer.bytes());
        // A second-heap state is pushed right before each load, both here and in the
        // negative-count case.
        Call(ram).run(push_second_heap_state);
        Call(ram).args({t, 0, kRecord}).run(func_8009C338);
        return t;
    }
    // Places a sphere centre at (x, 0, 0) and passes the radius as raw float bits in an integer
    // argument. The result word is pre-filled, so a call that wrote nothing would return that
    // value instead of a plausible mask.
    uint32_t query(uint32_t t, float x, float radius) {
        ram.set_f32(kScratch, x);
        ram.set_f32(kScratch + 4, 0.0f);
        ram.set_f32(kScratch + 8, 0.0f);
        ram.set_word(kScratch + 12, 0xDEADBEEF);
        Call(ram).args({t, kScratch, std::bit_cast<uint32_t>(radius), kScratch + 12}).run(func_8009C5C8);
        return ram.word(kScratch + 12);
    }
};

// Two planes x = 0 and x = 10: zone 0 behind x = 0, zone 1 between, zone 2 beyond x = 10.
ZoneTreeWriter two_planes() {
    ZoneTreeWriter w;
    // Node 0 tests x against 0: its third field, a leaf of zone bit 0x1, lies behind the plane,
    // and its fourth, node 1, lies in front. Node 1 splits at x = 10 into zone bits 0x2 and 0x4.
    w.nodes.push_back({{1, 0, 0}, 0.0f, ZoneTreeWriter::leaf(0x1), 1});
    w.nodes.push_back({{1, 0, 0}, 10.0f, ZoneTreeWriter::leaf(0x2), ZoneTreeWriter::leaf(0x4)});
    // One visible entry per zone: each end zone sees the middle one, and the middle zone sees both
    // ends.
    w.visible = {0x2, 0x1 | 0x4, 0x2};
    return w;
}

TEST_F(ZonesAndBoxes, SpheresCollectTheZonesTheyTouchAndASphereAtItsRadiusStraddles) {
    const uint32_t t = tree(two_planes());
    EXPECT_EQ(ram.word(world + GameWorld::kRoomTree), t);
    struct Case {
        float x, radius;
        uint32_t expected;
    };
    // Worked case: at x = 1 with radius 1, the signed distance to x = 0 equals the radius, so the
    // walk takes both sides and gives 0x1|0x2. At 1.001 only the front side remains. At x = 5 with
    // radius 6, the sphere spans -1 to 11 and crosses both planes.
    const Case cases[] = {
        {-5.0f, 1.0f, 0x1}, {5.0f, 1.0f, 0x2}, {15.0f, 1.0f, 0x4},
        {1.0f, 1.0f, 0x1 | 0x2},                // s = r: straddles x = 0
        {-1.0f, 1.0f, 0x1 | 0x2},               // s = -r: straddles too
        {0.0f, 0.0f, 0x1 | 0x2},                // on the plane with radius 0
        {1.001f, 1.0f, 0x2},
        {5.0f, 6.0f, 0x1 | 0x2 | 0x4},          // both planes
    };
    for (const Case& c : cases) EXPECT_EQ(query(t, c.x, c.radius), c.expected) << c.x << " r " << c.radius;
    // A null tree writes kNoTree rather than leaving the pre-filled word.
    EXPECT_EQ(query(0, 0.0f, 1.0f), ZoneTree::kNoTree);
}

TEST_F(ZonesAndBoxes, TheVisibleSetAddsTheEntriesOfTheMasksZonesWithinTheZoneCount) {
    ZoneTreeWriter w = two_planes();
    w.visible = {0x100, 0x200, 0x400};   // three zones
    const uint32_t t = tree(w);
    const struct {
        uint32_t mask, expected;
    } cases[] = {{0b1010, 0b1010 | 0x200}, {0b0001, 0b0001 | 0x100}, {0b0111, 0b0111 | 0x700}, {0, 0}};
    for (const auto& c : cases) {
        Call(ram).args({t, c.mask, kScratch}).run(func_8009C6D8);
        EXPECT_EQ(ram.word(kScratch), c.expected) << c.mask;
    }
    // Pre-filled so that the null-tree call can be shown to write nothing.
    ram.set_word(kScratch, 0x1234);
    Call(ram).args({0, 0b1010, kScratch}).run(func_8009C6D8);
    EXPECT_EQ(ram.word(kScratch), 0x1234u) << "without a tree nothing is written";
}

TEST_F(ZonesAndBoxes, TheCameraSeesEverythingWithoutATreeAndItsZonesWithOne) {
    const uint32_t camera = CameraRecord::kAddress;
    ram.set_word(graphics::kCurrentContext, 0x807D0000);
    ram.set_f32(camera + CameraRecord::kForward, 1.0f);
    ram.set_f32(camera + CameraRecord::kNear, 1.0f);
    ram.set_f32(camera + CameraRecord::kEye, 5.0f);
    Call(ram).args({camera}).run(func_8003B298);
    // Without a tree, both masks hold every bit below bit 31.
    EXPECT_EQ(ram.word(camera + CameraRecord::kRoomMask), 0x7FFFFFFFu);
    EXPECT_EQ(ram.word(camera + CameraRecord::kVisibleRoomMask), 0x7FFFFFFFu);
    tree(two_planes());
    Call(ram).args({camera}).run(func_8003B298);
    // With the eye word at 5.0, the camera lies in zone 1 between the planes. Its room mask is
    // therefore 0x2, and the visible mask adds zone 1's entry 0x1|0x4.
    EXPECT_EQ(ram.word(camera + CameraRecord::kRoomMask), 0x2u);
    EXPECT_EQ(ram.word(camera + CameraRecord::kVisibleRoomMask), 0x2u | 0x1u | 0x4u);
}

TEST_F(ZonesAndBoxes, BadChildrenAndCyclesReadAsEmptyLeavesAndNegativeCountsAsZero) {
    ZoneTreeWriter w;
    // Node 0's front child names node 7 (no such node); node 1's back child leads back to node 0.
    w.nodes.push_back({{1, 0, 0}, 0.0f, 1, 7});
    w.nodes.push_back({{0, 1, 0}, 0.0f, 0, ZoneTreeWriter::leaf(0x8)});
    w.visible = {};
    const uint32_t t = tree(w);
    const uint32_t nodes = ram.word(t + ZoneTree::kNodes);
    // Loading replaced the out-of-range child 7, and node 1's back link to node 0, with 0, which
    // reads as an empty leaf.
    EXPECT_EQ(ram.word(nodes + ZoneTree::kFront), 0u);
    EXPECT_EQ(ram.word(nodes + ZoneTree::kNodeSize + ZoneTree::kBack), 0u);
    // Worked case: at x = -5 with radius 100, node 0 straddles and takes node 1 and its cleared
    // front. Node 1 tests y, sits at y = 0, and takes its cleared back and leaf 0x8, so the walk
    // ends with 0x8 instead of looping into node 0.
    EXPECT_EQ(query(t, -5.0f, 100.0f), 0x8u) << "the walk ends";
    // Negative counts.
    ram.set_bytes(kRecord, std::vector<uint8_t>{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF});
    // This tree loads the short stream directly, without the constructor step that tree() runs.
    const uint32_t empty = new_object(kTreeClass, 0, 96);
    Call(ram).run(push_second_heap_state);
    Call(ram).args({empty, 0, kRecord}).run(func_8009C338);
    EXPECT_EQ(ram.word(empty + ZoneTree::kNodeCount), 0u);
    EXPECT_EQ(ram.word(empty + ZoneTree::kZoneCount), 0u);
    EXPECT_EQ(query(empty, 0.0f, 1.0f), 0u);
}

// ---- Texts ----

TEST_F(ZonesAndBoxes, TheTextLookupHalvesTheSortedTableComparingIdsUnsigned) {
    const uint32_t table = 0x80690000;
    // Sorted as unsigned halfwords; read as signed, 0x8001 and 0xFFFE would be negative and would
    // sort before 2.
    const uint16_t ids[] = {2, 7, 0x8001, 0xFFFE};
    for (uint32_t i = 0; i < 4; i++) ram.set_half(table + MessageTableEntry::kSize * i + MessageTableEntry::kValue, ids[i]);
    ram.set_word(game_tables::kMessageTable, table);
    const struct {
        uint32_t id;
        int32_t expected;
    } cases[] = {{2, 0}, {7, 1}, {0x8001, 2}, {0xFFFE, 3}, {3, -1}, {0xFFFFFFFF, -1}, {0x8000, -1}};
    ram.set_word(game_tables::kMessageCount, 4);
    for (const auto& c : cases) EXPECT_EQ(Call(ram).args({c.id}).run(func_80079EA0).v0(), c.expected) << c.id;
    // With the count at 0, even an id that is in the table is not found.
    ram.set_word(game_tables::kMessageCount, 0);
    EXPECT_EQ(Call(ram).args({2}).run(func_80079EA0).v0(), -1);
}

TEST_F(ZonesAndBoxes, ATriggerBoxIsInclusiveKeepsItsTextWithinTheMarginAndWaitsForAFreeMessageBox) {
    const uint32_t parent = new_object(kBase, 0, 44);
    // Writes 1.0 into three words of the parent's world rotation, 16 bytes apart.
    for (uint32_t i = 0; i < 3; i++) ram.set_f32(parent + GameObject::kWorldRotation + 16 * i, 1.0f);
    attach(parent);
    const uint32_t box = new_object(kBoxClass, parent, 92);
    Call(ram).args({box, world, parent}).run(func_80079F08);
    EXPECT_EQ(static_cast<int32_t>(ram.word(box + B::kTextId)), B::kNoText);
    const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // An identity orientation and a box from -1 to 1 on each axis, so moving the actor along x
    // crosses the face at x = 1.
    for (uint32_t i = 0; i < 9; i++) ram.set_f32(box + StartMarker::kOrientation + 4 * i, rows[i]);
    for (uint32_t k = 0; k < 3; k++) {
        ram.set_f32(box + B::kMinimum + 4 * k, -1.0f);
        ram.set_f32(box + B::kMaximum + 4 * k, 1.0f);
    }
    const uint32_t actor = new_object(kBase, 0, 2);
    g_actor = actor;
    // Moves the actor to x on the x axis and runs the box update once; the recorders capture
    // whatever it sends.
    const auto step = [&](float x) {
        ram.set_f32(actor + GameObject::kWorldPosition, x);
        Call(ram).args({box}).run(func_80079F3C);
    };
    // While this step word is non-zero, the box sends nothing; 2 stands for busy and 0 for free.
    const uint32_t busy = hud::kMessageBox + MessageBox::kStep;
    step(0.0f);
    EXPECT_TRUE(messages.empty()) << "no text";
    ram.set_word(box + B::kTextId, 33);
    ram.set_word(busy, 2);
    step(1.0f);
    EXPECT_TRUE(messages.empty()) << "the message box is busy";
    ram.set_word(busy, 0);
    step(1.0f);   // on the face: inside
    // The speaker is the parent's address, and the fifth-argument word is 0.
    EXPECT_EQ(messages, (std::vector<std::string>{"show 33 speaker " + std::to_string(parent) + " 0"}));
    messages.clear();
    step(1.0f + 0.5f * v::kTextMargin);
    EXPECT_TRUE(messages.empty()) << "within the margin the text stays";
    step(1.0f + 1.5f * v::kTextMargin);
    // Past the margin, the text is withdrawn with id -1 and speaker 0.
    EXPECT_EQ(messages, (std::vector<std::string>{"show -1 speaker 0 0"}));
    messages.clear();
    step(0.0f);
    EXPECT_EQ(messages.size(), 1u) << "shown again on re-entering";
    // A silent parent (id 1) names no speaker; a blocking box asks with its shown flag.
    ram.set_word(parent + GameObject::kId, B::kSilentParentId);
    ram.set_word(box + B::kShown, 0);
    ram.set_byte(box + B::kBlocking, 1);
    messages.clear();
    step(0.0f);
    // With the silent id, the box asks instead of showing and passes the address of its shown
    // flag. The recorder never writes that flag, so it stays 0.
    EXPECT_EQ(messages, (std::vector<std::string>{"ask 33 flag " + std::to_string(box + B::kShown)}));
    EXPECT_EQ(ram.word(box + B::kShown), 0u);
    g_actor = 0;
    messages.clear();
    step(0.0f);
    EXPECT_TRUE(messages.empty()) << "no controlled actor";
}

// ---- Record callbacks ----

uint32_t handed_a0 = 0, handed_a1 = 0;
void handler(uint8_t*, mivora_context* ctx) {
    // Saves both argument registers so the test can check what the callback handed on.
    handed_a0 = r(ctx->r4);
    handed_a1 = r(ctx->r5);
}

// For pending kinds 1 and 2, the callback clears the pending word at record+8 each time. Only kind
// 2 calls the handler, handing it the address of the object's word at 0x318 and the pending
// record.
TEST_F(ZonesAndBoxes, RecordCallbacksClearWhatTheyHandOnAndSetTheirFlags) {
    const uint32_t record = 0x806A0000, object = 0x806A0100, pending = 0x806A0200, handler_record = 0x806A0300;
    ram.set_word(record + 4, object);
    ram.set_word(object + 0x318, handler_record);
    // The handler is reached through the object's word at 0x318 and then the word at offset 4 of
    // the record it names; place_function puts it at kSlots + 0x40.
    ram.set_word(handler_record + 4, quorix_test::place_function(kSlots + 0x40, handler));
    for (const uint32_t kind : {1u, 2u}) {
        handed_a0 = handed_a1 = 0;
        ram.set_word(record + 8, pending);
        ram.set_word(pending + 0x20, kind);
        Call(ram).args({record}).run(func_800987B0);
        EXPECT_EQ(ram.word(record + 8), 0u) << kind;
        EXPECT_EQ(handed_a0, kind == 2 ? object + 0x318 : 0u);
        EXPECT_EQ(handed_a1, kind == 2 ? pending : 0u);
    }
    ram.set_word(record + 8, 0);
    Call(ram).args({record}).run(func_800987B0);   // nothing pending: nothing handed on
    Call(ram).args({0xDEAD0000, record}).run(func_800987FC);
    // This callback sets record+0x24 to 1. The next one clears it together with record+0x58, which
    // is preset to 9 so that the clear shows.
    EXPECT_EQ(ram.word(record + 0x24), 1u);
    ram.set_word(record + 0x58, 9);
    Call(ram).args({0xDEAD0000, record}).run(func_80098808);
    EXPECT_EQ(ram.word(record + 0x24), 0u);
    EXPECT_EQ(ram.word(record + 0x58), 0u);
}

} // namespace
