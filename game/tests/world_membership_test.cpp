// The world container and world membership on the real memory map: a new world's lists, slots
// and pools, gravity, teardown; objects and subtrees joining and leaving the lists in tree order,
// the iteration cursor, the room test, finds; and the deferred-call queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorix_game/engine.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "world_services_fakes.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace data = quorix_test::game_data;

// Each entry is "id:argument" from the message slot's recorder: the receiving object's id read
// through r4, then r5 as a signed number. The tests below see 4 when an object joins the world and
// 5 when it leaves.
std::vector<std::string> messages;
// Each entry is the deferred-call recorder's letter from r4 followed by r5 and r6 in decimal, so
// queueing 'C' with 3 and 4 records "C34"; queue_more adds a bare "Q".
std::vector<std::string> calls;

// Class records written into RAM by ClassBuilder. The body class (id 20) inherits from kBodyBase,
// which inherits from kBaseClass; the plain class (id 30) inherits from kBaseClass directly.
constexpr uint32_t kBaseClass = 0x80600000, kBodyBase = 0x80600100, kBodyClass = 0x80600200, kPlainClass = 0x80600300;
// Host functions are placed from here: the message recorder at +0, the pair-exclusion answer at
// +0x10, and the deferred-call recorders at +0x20 and +0x30.
constexpr uint32_t kRecorders = 0x80700000;

class World : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // The recorders are globals shared by every test, so they are emptied here to leave each test
    // with only its own entries.
    void SetUp() override {
        messages.clear();
        calls.clear();
        world_services::trace.clear();
        auto message = [](uint8_t* rdram, mivora_context* ctx) {
            messages.push_back(std::to_string(mivora::read_s32(rdram, static_cast<uint32_t>(ctx->r4) + GameObject::kId)) + ":" +
                               std::to_string(static_cast<int32_t>(ctx->r5)));
        };
        // Sets the return register to 0, so the body class's pair-exclusion slot answers 0 for any
        // pair it is asked about.
        auto never = [](uint8_t*, mivora_context* ctx) { ctx->r2 = 0; };
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).instance_size(0x120);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody).instance_size(0x240);
        ClassBuilder(ram, kBodyClass).parent(kBodyBase).id(20).flags(ObjectClass::kFlagBody).instance_size(0x240)
            .slot(ObjectClass::kMessage, message, kRecorders)
            .slot(ObjectClass::kPairExclusion, never, kRecorders + 0x10);
        // The plain class's message slot is only pointed at kRecorders, where the body class's
        // recorder is already placed. Plain objects therefore record messages too, which is why
        // "12:5" shows up when a subtree leaves.
        ClassBuilder(ram, kPlainClass).parent(kBaseClass).id(30).instance_size(0x120).slot(ObjectClass::kMessage, kRecorders);
    }
    // A parent of 0 makes a root object; any other value makes it a child of that object.
    uint32_t body(int32_t id, uint32_t parent = 0) { return new_object(kBodyClass, parent, id); }
    uint32_t plain(int32_t id, uint32_t parent = 0) { return new_object(kPlainClass, parent, id); }
    // Reads the count and array pointer from the list record at world + list and maps each entry's
    // object pointer to its id. It also checks that the word after the last entry is 0, which the
    // lists keep as a terminator.
    std::vector<int32_t> ids(uint32_t list) const {
        std::vector<int32_t> out;
        const uint32_t array = ram.word(world + list + ListRecord::kArray);
        const auto n = static_cast<int32_t>(ram.word(world + list + ListRecord::kCount));
        for (int32_t i = 0; i < n; i++) {
            out.push_back(static_cast<int32_t>(ram.word(ram.word(array + 4 * static_cast<uint32_t>(i)) + GameObject::kId)));
        }
        EXPECT_EQ(ram.word(array + 4 * static_cast<uint32_t>(n)), 0u) << "null word after the list";
        return out;
    }
    // Reinterprets the word as signed, so that an index of -1 reads as -1 rather than as a large
    // unsigned value.
    int32_t s32(uint32_t addr) const { return static_cast<int32_t>(ram.word(addr)); }
};

TEST_F(World, ANewWorldHasEmptyListsLinkedSlotsAndTheEightPools) {
    // The game time is set before creation so the test can see it copied into the new world's
    // last-step time.
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 42.5f);
    // The world is carved from the main heap's current pointer, so the returned address must equal
    // the value read here.
    const uint32_t pool_start = ram.word(HeapState::kMainCurrent);
    const uint32_t w = Call(ram).run(func_8008AC50).v0u();
    EXPECT_EQ(w, pool_start);
    EXPECT_EQ(ram.f32(w + GameWorld::kLastStepTime), 42.5f);
    struct ListCase { uint32_t list; int32_t capacity; };
    for (const ListCase& c : {ListCase{GameWorld::kRootObjects, 512}, ListCase{GameWorld::kRootBodies, 160},
                              ListCase{GameWorld::kObjects, 640}, ListCase{GameWorld::kBodies, 256}}) {
        EXPECT_EQ(s32(w + c.list + ListRecord::kCount), 0);
        EXPECT_EQ(s32(w + c.list + ListRecord::kCapacity), c.capacity);
        EXPECT_NE(ram.word(w + c.list + ListRecord::kArray), 0u);
    }
    // 160 group slots, all free, linked both ways from the base.
    const uint32_t base = ram.word(w + GameWorld::kGroupSlots);
    EXPECT_EQ(ram.word(w + GameWorld::kFreeSlots), base);
    EXPECT_EQ(ram.word(w + GameWorld::kUsedSlots), 0u);
    int slots = 0;
    uint32_t previous = 0;
    // Walks the free-slot chain from its head. Each slot's previous link must name the slot before
    // it, and no slot may hold a body yet.
    for (uint32_t s = base; s != 0; s = ram.word(s + BodyGroupSlot::kNext)) {
        EXPECT_EQ(ram.word(s + BodyGroupSlot::kPrevious), previous);
        EXPECT_EQ(ram.word(s + BodyGroupSlot::kBody), 0u);
        previous = s;
        slots++;
    }
    EXPECT_EQ(slots, 160);
    // The pools in the world's order, each with its node size and count, blocks in ascending order.
    uint32_t last_block = 0;
    for (const GameWorld::PoolSpec& p : GameWorld::kPools) {
        const uint32_t pool = w + p.offset;
        EXPECT_EQ(ram.word(pool + NodePool::kNodeSize), p.node_size) << p.name;
        const uint32_t block = ram.word(pool + NodePool::kBlock);
        EXPECT_GT(block, last_block) << p.name;
        last_block = block;
        int32_t nodes = 0;
        // A free node's first word links to the next free node. The nodes must be contiguous,
        // node_size apart from the block's start, and there must be exactly p.count of them.
        for (uint32_t n = ram.word(pool + NodePool::kFreeHead); n != 0; n = ram.word(n)) {
            EXPECT_EQ(n, block + static_cast<uint32_t>(nodes) * p.node_size);
            nodes++;
        }
        EXPECT_EQ(nodes, p.count) << p.name;
    }
    EXPECT_EQ(ram.f32(w + GameWorld::kGravity), 0.0f);
    EXPECT_EQ(ram.f32(w + GameWorld::kGravity + 4), 0.0f);
    // Only the third component comes from world data; the first two are zero.
    EXPECT_EQ(ram.f32(w + GameWorld::kGravity + 8), ram.f32(world_data::kGravity));
    EXPECT_EQ(world_services::trace.back(), "reset music channels -2");
    // The pair matrix starts cleared.
    const uint32_t matrix = ram.word(w + GameWorld::kPairMatrix);
    // Samples every 97th byte of the 160 by 160 matrix, 264 bytes in all, rather than all 25600.
    for (uint32_t i = 0; i < 160 * 160; i += 97) {
        EXPECT_EQ(ram.byte(matrix + i), 0u);
    }
}

TEST_F(World, TheOptionBitPicksTheAlternativeGravityAtCreationOnly) {
    // The option bit is read only while the world is being created. Clearing it afterwards, as the
    // next lines do, leaves the stored alternative gravity in place.
    ram.set_word(input::kEffectWord, 1);
    const uint32_t w = Call(ram).run(func_8008AC50).v0u();
    EXPECT_EQ(ram.f32(w + GameWorld::kGravity + 8), ram.f32(world_data::kGravityAlternative));
    ram.set_word(input::kEffectWord, 0);
    EXPECT_EQ(ram.f32(w + GameWorld::kGravity + 8), ram.f32(world_data::kGravityAlternative));
}

TEST_F(World, TeardownOfNoWorldChangesNothingAndOfAWorldClearsItsWordsAndThePool) {
    const uint32_t cleared[] = {menu_words::kPlayerObject, world_data::kRosterCount, world_data::kActorList,
                                world_data::kActorListCompanion, world_data::kSegmentedObjects,
                                world_data::kCameraSearchObjects, world_data::kMusicSceneState};
    // A sentinel of 0x1234 is written to each word so that a clearing teardown can be told apart
    // from one that does nothing.
    for (uint32_t a : cleared) {
        ram.set_word(a, 0x1234);
    }
    const uint32_t current = ram.word(HeapState::kMainCurrent);
    world_services::trace.clear();
    // A null world must trace no services, leave the heap pointer as it was and keep every
    // sentinel.
    Call(ram).args({0}).run(func_8008AE1C);
    EXPECT_TRUE(world_services::trace.empty());
    EXPECT_EQ(ram.word(HeapState::kMainCurrent), current);
    for (uint32_t a : cleared) {
        EXPECT_EQ(ram.word(a), 0x1234u);
    }
    Call(ram).args({world}).run(func_8008AE1C);
    for (uint32_t a : cleared) {
        EXPECT_EQ(ram.word(a), 0u) << std::hex << a;
    }
    EXPECT_EQ(world_services::trace, (std::vector<std::string>{"control -1", "release scripted lock",
                                                               "stop level sound " + world_services::hex(world), "release textures"}));
    // Tearing down a real world winds the main heap back to its mark, which gives the world's
    // memory back.
    EXPECT_EQ(ram.word(HeapState::kMainCurrent), ram.word(HeapState::kMainMark));
}

TEST_F(World, ARootBodyJoinsAnEmptyWorld) {
    const uint32_t b = body(7);
    // The free-slot head is read before the attach because the joining root body takes exactly
    // that slot. The head then moves up by one slot size.
    const uint32_t first_slot = ram.word(world + GameWorld::kFreeSlots);
    attach(b);
    EXPECT_EQ(ids(GameWorld::kRootObjects), (std::vector<int32_t>{7}));
    EXPECT_EQ(ids(GameWorld::kRootBodies), (std::vector<int32_t>{7}));
    EXPECT_EQ(ids(GameWorld::kObjects), (std::vector<int32_t>{7}));
    EXPECT_EQ(ids(GameWorld::kBodies), (std::vector<int32_t>{7}));
    EXPECT_EQ(s32(b + PhysicsBody::kRootBodyIndex), 0);
    EXPECT_EQ(s32(b + PhysicsBody::kBodyIndex), 0);
    EXPECT_EQ(ram.word(b + PhysicsBody::kGroupSlot), first_slot);
    EXPECT_EQ(ram.word(world + GameWorld::kUsedSlots), first_slot);
    EXPECT_EQ(ram.word(first_slot + BodyGroupSlot::kNext), 0u);
    EXPECT_EQ(ram.word(first_slot + BodyGroupSlot::kBody), b);
    EXPECT_EQ(ram.word(world + GameWorld::kFreeSlots), first_slot + BodyGroupSlot::kSize);
    EXPECT_EQ(messages, (std::vector<std::string>{"7:4"}));
    EXPECT_EQ(world_services::trace, (std::vector<std::string>{"geometry stale " + world_services::hex(b),
                                                               "previous positions " + world_services::hex(b)}));
}

TEST_F(World, AChildLandsAfterItsParentsSubtreeAndLaterBodiesAreRenumbered) {
    const uint32_t r1 = body(1), r2 = body(2);
    attach(r1);
    attach(r2);
    // The child is inserted right after its parent's subtree, ahead of root 2, so root 2's body
    // index shifts from 1 to 2.
    const uint32_t c1 = body(11, r1);
    attach(c1);
    EXPECT_EQ(ids(GameWorld::kObjects), (std::vector<int32_t>{1, 11, 2}));
    EXPECT_EQ(ids(GameWorld::kBodies), (std::vector<int32_t>{1, 11, 2}));
    EXPECT_EQ(ids(GameWorld::kRootBodies), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(s32(r2 + PhysicsBody::kBodyIndex), 2);
    EXPECT_EQ(s32(c1 + PhysicsBody::kBodyIndex), 1);
    // A child body gets -1 as its root-body index and shares its parent's group slot.
    EXPECT_EQ(s32(c1 + PhysicsBody::kRootBodyIndex), -1);
    EXPECT_EQ(ram.word(c1 + PhysicsBody::kGroupSlot), ram.word(r1 + PhysicsBody::kGroupSlot));
    // A plain child goes into the object list only; a grandchild body after its parent.
    const uint32_t p = plain(12, r1);
    attach(p);
    // The grandchild is attached after the plain child 12, but it lands directly after its own
    // parent 11. That gives 1, 11, 111, 12, 2, with root 2's body index now 3.
    const uint32_t g = body(111, c1);
    attach(g);
    EXPECT_EQ(ids(GameWorld::kObjects), (std::vector<int32_t>{1, 11, 111, 12, 2}));
    EXPECT_EQ(ids(GameWorld::kBodies), (std::vector<int32_t>{1, 11, 111, 2}));
    EXPECT_EQ(s32(r2 + PhysicsBody::kBodyIndex), 3);
    // The whole subtree leaves and comes back in one piece.
    messages.clear();
    // Every object in the subtree is sent message 5 in tree order. The remaining body is
    // renumbered to 0, detached bodies get -1, and their group slots are cleared.
    detach(r1);
    EXPECT_EQ(messages, (std::vector<std::string>{"1:5", "11:5", "111:5", "12:5"}));
    EXPECT_EQ(ids(GameWorld::kObjects), (std::vector<int32_t>{2}));
    EXPECT_EQ(ids(GameWorld::kBodies), (std::vector<int32_t>{2}));
    EXPECT_EQ(s32(r2 + PhysicsBody::kBodyIndex), 0);
    EXPECT_EQ(s32(r2 + PhysicsBody::kRootBodyIndex), 0);
    EXPECT_EQ(s32(c1 + PhysicsBody::kBodyIndex), -1);
    EXPECT_EQ(ram.word(g + PhysicsBody::kGroupSlot), 0u);
    // Reattaching puts the whole subtree at the end in its old internal order.
    attach(r1);
    EXPECT_EQ(ids(GameWorld::kObjects), (std::vector<int32_t>{2, 1, 11, 111, 12}));
    EXPECT_EQ(ids(GameWorld::kBodies), (std::vector<int32_t>{2, 1, 11, 111}));
    EXPECT_EQ(ids(GameWorld::kRootObjects), (std::vector<int32_t>{2, 1}));
}

TEST_F(World, TheIterationCursorFollowsInsertionsAndRemovals) {
    std::vector<uint32_t> roots;
    for (int32_t id = 1; id <= 4; id++) {
        roots.push_back(plain(id));
        attach(roots.back());
    }
    const uint32_t index = 0x80310000;
    // The cursor is an index word outside the world. Registering its address lets removals and
    // insertions in the list adjust the value it holds.
    Call(ram).args({world, index}).run(func_8008CB60);
    EXPECT_EQ(ram.word(world + GameWorld::kIterationCursor), index);
    // The list is 1, 2, 3, 4 by id, and index 2 points at id 3.
    ram.set_word(index, 2);
    detach(roots[2]);  // the entry under the cursor: the walk's increment lands on what moved in
    EXPECT_EQ(s32(index), 1);
    detach(roots[3]);  // after the cursor: unchanged
    EXPECT_EQ(s32(index), 1);
    detach(roots[0]);  // before it: moves down with its entry
    EXPECT_EQ(s32(index), 0);
    attach(roots[2]);  // appended after the cursor's entry
    EXPECT_EQ(s32(index), 0);
    const uint32_t child = new_object(kBodyClass, 0, 9);
    attach(child);
    const uint32_t first_child = plain(91, child);
    // By now the list is 2, 3, 9, and index 2 names body 9. Its first child goes in at 3, after
    // the cursor, so the cursor stays at 2.
    ram.set_word(index, 2);  // the new body
    attach(first_child);     // inserted at 3, after the cursor
    EXPECT_EQ(s32(index), 2);
    // Clearing the registration sets the world's cursor pointer back to 0.
    Call(ram).args({world}).run(func_8008CB68);
    EXPECT_EQ(ram.word(world + GameWorld::kIterationCursor), 0u);
}

TEST_F(World, TheRoomTestUsesItsMarginAndFindsReturnTheFirstInTreeOrder) {
    const uint32_t b = body(5);
    // The count words are set directly to values just below the 640 and 160 capacities rather than
    // filled by attaching. They are put back to 0 afterwards so the attaches below start from
    // empty lists.
    ram.set_word(world + GameWorld::kObjects + ListRecord::kCount, 631);
    EXPECT_EQ(Call(ram).args({world, b, 1, 0}).run(func_8008C0AC).v0(), 1);
    EXPECT_EQ(Call(ram).args({world, b, 1, 1}).run(func_8008C0AC).v0(), 0);
    ram.set_word(world + GameWorld::kObjects + ListRecord::kCount, 0);
    ram.set_word(world + GameWorld::kRootBodies + ListRecord::kCount, 151);
    EXPECT_EQ(Call(ram).args({world, b, 0, 0}).run(func_8008C0AC).v0(), 1);
    EXPECT_EQ(Call(ram).args({world, b, 1, 0}).run(func_8008C0AC).v0(), 0);  // a child does not join the root list
    EXPECT_EQ(Call(ram).args({world, plain(6), 0, 0}).run(func_8008C0AC).v0(), 0);
    ram.set_word(world + GameWorld::kRootBodies + ListRecord::kCount, 0);
    const uint32_t r = body(3);
    attach(r);
    // Two objects share id 8, and the child twin_a comes before the root twin_b in the object
    // list. The finds must return twin_a.
    const uint32_t twin_a = plain(8, r), twin_b = plain(8);
    attach(twin_a);
    attach(twin_b);
    EXPECT_EQ(Call(ram).args({world, 8}).run(func_8008BE8C).v0u(), twin_a);
    EXPECT_EQ(Call(ram).args({world, 99}).run(func_8008BE8C).v0u(), 0u);
    EXPECT_EQ(Call(ram).args({world, 3, 1}).run(func_8008BF70).v0u(), r);
    EXPECT_EQ(Call(ram).args({world, 8, 30}).run(func_8008BED0).v0u(), twin_a);
    // Searching with -1 and the body class's id 20 gives r, the only object of that class here.
    EXPECT_EQ(Call(ram).args({world, static_cast<uint32_t>(-1), 20}).run(func_8008BED0).v0u(), r);
}

TEST_F(World, DoublyLinkedNodeRoutinesPushAndUnlinkAtAnyPlace) {
    const uint32_t head = 0x80320000, a = 0x80320010, b = 0x80320020, c = 0x80320030;
    ram.set_word(head, 0);
    uint32_t old_head = 0;
    for (uint32_t node : {a, b, c}) {
        // Pushing returns the previous head and stores it as the new node's next link. After three
        // pushes the list reads c, b, a.
        EXPECT_EQ(Call(ram).args({node, head}).run(func_8008D18C).v0u(), old_head);
        EXPECT_EQ(ram.word(node + BodyGroupSlot::kNext), old_head);
        old_head = node;
    }
    // The list is c, b, a.
    EXPECT_EQ(ram.word(head), c);
    EXPECT_EQ(ram.word(b + BodyGroupSlot::kPrevious), c);
    // Unlinking returns the removed node's next and mends the neighbours' links. When the removed
    // node was the head, the head word moves on to the next node.
    EXPECT_EQ(Call(ram).args({b, head}).run(func_8008D0BC).v0u(), a);  // the middle
    EXPECT_EQ(ram.word(c + BodyGroupSlot::kNext), a);
    EXPECT_EQ(ram.word(a + BodyGroupSlot::kPrevious), c);
    EXPECT_EQ(Call(ram).args({c, head}).run(func_8008D0BC).v0u(), a);  // the head
    EXPECT_EQ(ram.word(head), a);
    EXPECT_EQ(ram.word(a + BodyGroupSlot::kPrevious), 0u);
    EXPECT_EQ(Call(ram).args({a, head}).run(func_8008D0BC).v0u(), 0u);  // the last
    EXPECT_EQ(ram.word(head), 0u);
}

// The game, not finding the value, shifted the whole array down onto the word before it and
// lowered the count; the mended removal leaves the count, the array and its neighbours alone.
TEST_F(World, RemovingAValueMissingFromACountedArrayChangesNothing) {
    const uint32_t count_at = 0x80330000, array = 0x80330020;
    // The three-entry array has two guard words in front and one behind. A shift onto the word
    // before the array would overwrite array - 4, and a stray count change would show in count_at.
    ram.set_words(array - 8, {0xAAAA0001, 0xAAAA0002, 11, 22, 33, 0xBBBB0001});
    ram.set_word(count_at, 3);
    Call(ram).args({44, count_at, array}).run(func_8008CB70);
    EXPECT_EQ(ram.word(count_at), 3u);
    const std::vector<uint32_t> untouched{0xAAAA0001, 0xAAAA0002, 11, 22, 33, 0xBBBB0001};
    for (uint32_t i = 0; i < untouched.size(); i++) {
        EXPECT_EQ(ram.word(array - 8 + 4 * i), untouched[i]) << "word " << i;
    }
    // A value that is there still goes, the later entries moving down over it.
    Call(ram).args({22, count_at, array}).run(func_8008CB70);
    EXPECT_EQ(ram.word(count_at), 2u);
    // After 22 is removed the entries read 11, 33. The guard before the array must still be
    // intact.
    EXPECT_EQ(ram.word(array - 4), 0xAAAA0002u);
    EXPECT_EQ(ram.word(array), 11u);
    EXPECT_EQ(ram.word(array + 4), 33u);
    // An empty array stays empty.
    ram.set_word(count_at, 0);
    Call(ram).args({11, count_at, array}).run(func_8008CB70);
    EXPECT_EQ(ram.word(count_at), 0u);
    EXPECT_EQ(ram.word(array - 4), 0xAAAA0002u);
    EXPECT_EQ(ram.word(array), 11u);
}

TEST_F(World, TheObjectInitialiserJoinsTheWorldWithIdZeroAndNoInstance) {
    const uint32_t r = body(3);
    attach(r);
    const uint32_t o = new_object(kPlainClass, 0, 77);
    // The initialiser is given an object created with id 77. It leaves the object with id 0, no
    // instance (-1) and r as its parent, and appends it after r in the object list.
    Call(ram).args({o, world, r}).run(func_80050868);
    EXPECT_EQ(ram.word(o + GameObject::kId), 0u);
    EXPECT_EQ(s32(o + GameObject::kInstance), -1);
    EXPECT_EQ(ram.word(o + GameObject::kParent), r);
    EXPECT_EQ(ids(GameWorld::kObjects), (std::vector<int32_t>{3, 0}));
    // Returns 1 while r is in the world and 0 once it has been detached.
    EXPECT_EQ(Call(ram).args({r}).run(func_800830C0).v0(), 1);
    detach(r);
    EXPECT_EQ(Call(ram).args({r}).run(func_800830C0).v0(), 0);
}

TEST_F(World, AnInsertPastAListsCapacityStopsNamingTheList) {
    // A count of 511, one below the root-object capacity of 512, is enough to make the next insert
    // stop the program with a message naming the list.
    ram.set_word(world + GameWorld::kRootObjects + ListRecord::kCount, 511);
    EXPECT_EXIT(attach(plain(1)), ::testing::ExitedWithCode(1), "root-object list is full");
    ram.set_word(world + GameWorld::kRootObjects + ListRecord::kCount, 0);
    // The same happens for the object list at 639 of 640, with that list's own message.
    ram.set_word(world + GameWorld::kObjects + ListRecord::kCount, 639);
    EXPECT_EXIT(attach(plain(1)), ::testing::ExitedWithCode(1), "object hierarchy list is full");
}

TEST_F(World, ASubtreeOfMoreThan256ObjectsStopsNamingTheArray) {
    const uint32_t root = new_object(kBodyClass, 0, 1, 300);
    attach(root);
    // The root and its 256 plain children make 257 objects. Attaching them one by one succeeds;
    // only reattaching the whole subtree stops, naming the subtree array.
    for (int32_t i = 0; i < 256; i++) {
        attach(plain(100 + i, root));
    }
    detach(root);
    EXPECT_EXIT(attach(root), ::testing::ExitedWithCode(1), "subtree object array is full");
}

// ---- Deferred calls ----

void record_call(uint8_t*, mivora_context* ctx) {
    calls.push_back(std::string(1, static_cast<char>(ctx->r4)) + std::to_string(static_cast<int32_t>(ctx->r5)) +
                    std::to_string(static_cast<int32_t>(ctx->r6)));
}
// Host functions have no access to the fixture, so SetUp copies the world's address here for
// queue_more.
uint32_t g_world = 0;
// Queues a further call 'D' while the queue is being drained.
void queue_more(uint8_t* rdram, mivora_context* ctx) {
    calls.push_back("Q");
    // The inner call's stack starts 0x100 below the running function's stack pointer, so its frame
    // lies below the frame that is still draining.
    Call inner(rdram, static_cast<uint32_t>(ctx->r29) - 0x100);
    // Queues 'D' with 0 and 0, which records "D00" when it runs.
    inner.args({g_world, kRecorders + 0x20, 'D', 0, 0}).run(func_8008CCE8);
}

class DeferredCalls : public World {
protected:
    void SetUp() override {
        World::SetUp();
        quorix_test::place_function(kRecorders + 0x20, record_call);
        quorix_test::place_function(kRecorders + 0x30, queue_more);
        g_world = world;
    }
    // The second and third arguments default to 1 and 2, so a default call for 'A' records "A12".
    void queue(uint32_t function, char name, uint32_t second = 1, uint32_t third = 2) {
        Call(ram).args({world, function, static_cast<uint32_t>(name), second, third}).run(func_8008CCE8);
    }
    void drain() { Call(ram).args({world}).run(func_8008CE0C); }
    // Counts the free chain of the 20-byte node pool that deferred calls are taken from. A fresh
    // world has 128 free nodes there.
    int free_nodes() const {
        int n = 0;
        for (uint32_t node = ram.word(world + GameWorld::kNodes20Pool + NodePool::kFreeHead); node != 0; node = ram.word(node)) {
            n++;
        }
        return n;
    }
};

TEST_F(DeferredCalls, CallsRunNewestFirstAndCallsQueuedWhileDrainingRunInAFurtherPass) {
    queue(kRecorders + 0x20, 'A');
    queue(kRecorders + 0x30, 'Q');
    queue(kRecorders + 0x20, 'C', 3, 4);
    // Each queued call holds one node, so three calls leave 125 of 128 free.
    EXPECT_EQ(free_nodes(), 125);
    drain();
    // The queue runs newest first: C, then Q, then A. The 'D' that Q queues while the queue is
    // draining runs in a further pass, after which all four nodes are back in the pool.
    EXPECT_EQ(calls, (std::vector<std::string>{"C34", "Q", "A12", "D00"}));
    EXPECT_EQ(ram.word(world + GameWorld::kDeferredCalls), 0u);
    EXPECT_EQ(free_nodes(), 128);
    calls.clear();
    drain();
    EXPECT_TRUE(calls.empty());
}

TEST_F(DeferredCalls, CancellingRemovesOnlyMatchingCallsAndKeepsTheOrder) {
    queue(kRecorders + 0x20, 'A');
    queue(kRecorders + 0x20, 'B');
    queue(kRecorders + 0x20, 'C');
    // Cancelling 'Z' matches nothing. Cancelling 'B' frees exactly one node, leaving 126 free, and
    // C and A keep their order.
    Call(ram).args({world, 'Z'}).run(func_8008CD78);
    Call(ram).args({world, 'B'}).run(func_8008CD78);
    EXPECT_EQ(free_nodes(), 126);
    drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"C12", "A12"}));
}

TEST_F(DeferredCalls, NodeRoutinesClearTheirNodesAndReleaseWholeChains) {
    // A fresh 20-byte node is returned with all five of its words zeroed.
    const uint32_t a = Call(ram).args({world}).run(func_8008CC64).v0u();
    const uint32_t b = Call(ram).args({world}).run(func_8008CC64).v0u();
    for (uint32_t i = 0; i < 20; i += 4) {
        EXPECT_EQ(ram.word(a + i), 0u);
    }
    ram.set_word(a + DeferredCall::kNext, b);
    // Freeing a follows its next link, so b is freed as well and the pool is back to 128. Freeing
    // a null chain from either pool changes nothing.
    Call(ram).args({world, a}).run(func_8008CCA0);
    EXPECT_EQ(free_nodes(), 128);
    Call(ram).args({world, 0}).run(func_8008CCA0);
    Call(ram).args({world, 0}).run(func_8008CC1C);
    EXPECT_EQ(free_nodes(), 128);
    const uint32_t s = Call(ram).args({world}).run(func_8008CBE0).v0u();
    const uint32_t t = Call(ram).args({world}).run(func_8008CBE0).v0u();
    ram.set_word(s + Node16::kNext, t);
    Call(ram).args({world, s}).run(func_8008CC1C);
    // After the chain s, t is freed, t sits at the free head because it was released last.
    EXPECT_EQ(ram.word(world + GameWorld::kNodes16Pool + NodePool::kFreeHead), t);
}

TEST_F(DeferredCalls, QueueingOnAnEmptyPoolStopsNamingThePool) {
    for (int i = 0; i < 128; i++) {
        Call(ram).args({world}).run(func_8008CC64);
    }
    // With all 128 nodes taken, the pool's allocator returns 0. The queue routine and the 20-byte
    // node routine instead stop the program, each naming its own pool.
    EXPECT_EQ(Call(ram).args({world + GameWorld::kNodes20Pool}).run(func_8007F524).v0u(), 0u);
    EXPECT_EXIT(queue(kRecorders + 0x20, 'A'), ::testing::ExitedWithCode(1), "deferred-call pool is exhausted");
    EXPECT_EXIT(Call(ram).args({world}).run(func_8008CC64), ::testing::ExitedWithCode(1), "20-byte node pool is exhausted");
    for (int i = 0; i < 128; i++) {
        Call(ram).args({world}).run(func_8008CBE0);
    }
    // The 16-byte pool keeps its own count, so it runs out only after its own 128 allocations.
    EXPECT_EXIT(Call(ram).args({world}).run(func_8008CBE0), ::testing::ExitedWithCode(1), "16-byte node pool is exhausted");
}

} // namespace
