// Object-graph utilities and body pair bookkeeping on the real memory map: class tests through
// parent classes, parent-chain walks, listener lists and events, removal with its notices, the
// binding table, and the sweep lists, pair matrix, pair records and contact refresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "world_services_fakes.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;

// Notices and events from the body class's recorders, one line each, in call order.
std::vector<std::string> events;

// Base (any-object id) is the parent of body base (any-body id), which is the parent of body class
// 20. Plain class 30 also derives from base, and marker class 31 from plain.
constexpr uint32_t kBaseClass = 0x80600000, kBodyBase = 0x80600100, kBodyClass = 0x80600200, kPlainClass = 0x80600300,
                   kMarkerClass = 0x80600400;
// Recorders are placed at fixed offsets from here: +0 the notice, +0x10 the event, +0x20 the pair
// exclusion, +0x40 the second exclusion, +0x30 the silent message handler.
constexpr uint32_t kRecorders = 0x80700000;
// Binding tables are written here in four-word entries: flags, id, 0, then the offset in the
// linked object where the result goes.
constexpr uint32_t kTable = 0x80310000;

std::string id_of(uint8_t* rdram, uint64_t object) {
    return std::to_string(mivora::read_s32(rdram, static_cast<uint32_t>(object) + GameObject::kId));
}

class Graph : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        events.clear();
        world_services::trace.clear();
        // The fakes' trace and planted contact are namespace-level, so each test starts them empty
        // and zero.
        world_services::next_contact = 0;
        auto notice = [](uint8_t* rdram, mivora_context* ctx) { events.push_back("notice " + id_of(rdram, ctx->r4)); };
        auto event = [](uint8_t* rdram, mivora_context* ctx) {
            events.push_back("event " + id_of(rdram, ctx->r4) + " " + std::to_string(ctx->r5) + " " + std::to_string(ctx->r6));
        };
        auto quiet = [](uint8_t*, mivora_context*) {};
        // Answers 0 from the pair-exclusion slot, so two body-class objects are allowed to pair.
        auto never = [](uint8_t*, mivora_context* ctx) { ctx->r2 = 0; };
        quorix_test::place_function(kRecorders + 0x30, quiet);
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).instance_size(0x130);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody).instance_size(0x240);
        ClassBuilder(ram, kBodyClass).parent(kBodyBase).id(20).flags(ObjectClass::kFlagBody).instance_size(0x240)
            .slot(ObjectClass::kMessage, kRecorders + 0x30)
            .slot(ObjectClass::kRemovalNotice, notice, kRecorders)
            .slot(ObjectClass::kEvent, event, kRecorders + 0x10)
            .slot(ObjectClass::kPairExclusion, never, kRecorders + 0x20);
        // Uses the notice recorder at kRecorders by address alone. This only works because the
        // body class's builder above placed that function first, so the order of these builders
        // matters.
        ClassBuilder(ram, kPlainClass).parent(kBaseClass).id(30).instance_size(0x130)
            .slot(ObjectClass::kMessage, kRecorders + 0x30).slot(ObjectClass::kRemovalNotice, kRecorders);
        ClassBuilder(ram, kMarkerClass).parent(kPlainClass).id(31).instance_size(0x130).slot(ObjectClass::kMessage, kRecorders + 0x30);
    }
    uint32_t body(int32_t id, uint32_t parent = 0) {
        const uint32_t b = new_object(kBodyClass, parent, id);
        attach(b);
        return b;
    }
    uint32_t plain(int32_t id, uint32_t parent = 0, uint32_t cls = kPlainClass) {
        const uint32_t p = new_object(cls, parent, id);
        attach(p);
        return p;
    }
    std::vector<int32_t> object_ids() const {
        std::vector<int32_t> out;
        // The world's object list keeps its count at kObjects and its array pointer at kArray; ids
        // are read in array order.
        const uint32_t array = ram.word(world + GameWorld::kObjects + ListRecord::kArray);
        for (uint32_t i = 0; i < ram.word(world + GameWorld::kObjects); i++) {
            out.push_back(static_cast<int32_t>(ram.word(ram.word(array + 4 * i) + GameObject::kId)));
        }
        return out;
    }
    uint32_t v0(mivora_func_t* f, std::initializer_list<uint32_t> args) { return Call(ram).args(args).run(f).v0u(); }
};

TEST_F(Graph, ClassTestsFollowParentClassesAndParentChains) {
    const uint32_t marker = plain(1, 0, kMarkerClass);
    struct Case { int32_t id; uint32_t expected; };
    // The marker object matches its own id 31, its parent class's 30 and 0, but not 1 or 20.
    for (const Case& c : {Case{31, 1}, Case{30, 1}, Case{0, 1}, Case{1, 0}, Case{20, 0}}) {
        EXPECT_EQ(v0(func_80050840, {marker, static_cast<uint32_t>(c.id)}), c.expected) << c.id;
    }
    const uint32_t root = body(1), child = body(2, root), leaf = plain(3, child);
    // func_800508B4 climbs the parent chain to its root: the leaf gives root, and root gives
    // itself.
    EXPECT_EQ(v0(func_800508B4, {leaf}), root);
    EXPECT_EQ(v0(func_800508B4, {root}), root);
    // func_800508D8(x, y) returns 1 when y is x or one of x's ancestors. It returns 0 when
    // reversed and 0 when x is 0.
    EXPECT_EQ(v0(func_800508D8, {leaf, leaf}), 1u);
    EXPECT_EQ(v0(func_800508D8, {leaf, root}), 1u);
    EXPECT_EQ(v0(func_800508D8, {root, leaf}), 0u);
    EXPECT_EQ(v0(func_800508D8, {0, root}), 0u);
    EXPECT_EQ(v0(func_80050948, {leaf}), 1u);
    EXPECT_EQ(v0(func_80050860, {leaf}), leaf);
    EXPECT_EQ(v0(func_800508A4, {leaf}), 0u);
    // A copy takes the instance body, the id and the next instance number.
    ram.set_word(leaf + GameObject::kLocalPosition, 0x3F800000);
    ram.set_word(leaf + 0x12C, 0xCAFE);
    const uint32_t copy = new_object(kPlainClass, 0, 0);
    ram.set_word(world + GameWorld::kNextInstance, 5);
    // The copy takes the source's instance body (the local position and the word at 0x12C) and its
    // id 3. Its instance number is the next one, 5, and the counter moves on to 6. Its parent
    // stays 0.
    Call(ram).args({copy, leaf}).run(func_8005098C);
    EXPECT_EQ(ram.word(copy + GameObject::kLocalPosition), 0x3F800000u);
    EXPECT_EQ(ram.word(copy + 0x12C), 0xCAFEu);
    EXPECT_EQ(ram.word(copy + GameObject::kId), 3u);
    EXPECT_EQ(ram.word(copy + GameObject::kInstance), 5u);
    EXPECT_EQ(ram.word(world + GameWorld::kNextInstance), 6u);
    EXPECT_EQ(ram.word(copy + GameObject::kParent), 0u);
}

TEST_F(Graph, EventsReachTheClassSlotThenListenersInOrder) {
    const uint32_t source = body(1), subscriber = body(2), other = body(3);
    // Both subscribe to the source; the later one, other, ends up at the head of the list.
    Call(ram).args({source, subscriber}).run(func_80050B78);
    Call(ram).args({source, other}).run(func_80050B78);
    // The source's own event slot hears first (id 1), then the listeners newest first, each with
    // arguments 7 and 9.
    Call(ram).args({source, 7, 9}).run(func_80050C58);
    // Pushed at the head: the later subscriber hears first.
    EXPECT_EQ(events, (std::vector<std::string>{"event 1 7 9", "event 3 7 9", "event 2 7 9"}));
    events.clear();
    // The second call targets a subscriber that was already removed, so it must change nothing.
    Call(ram).args({source, subscriber}).run(func_80050BD8);
    Call(ram).args({source, subscriber}).run(func_80050BD8);  // never added any more: nothing
    Call(ram).args({source, 8, 0}).run(func_80050C58);
    EXPECT_EQ(events, (std::vector<std::string>{"event 1 8 0", "event 3 8 0"}));
    const uint32_t plain_object = plain(4);
    events.clear();
    // The plain class has no event recorder and the object has no listeners, so nothing is logged.
    Call(ram).args({plain_object, 1, 2}).run(func_80050C58);
    EXPECT_TRUE(events.empty());
}

TEST_F(Graph, RemovalSendsNoticesAndABodyWithANegativeIndexStaysAttached) {
    const uint32_t root = body(1), child = body(2, root), leaf = plain(3, child);
    (void)leaf;
    // With body index -1, removal still notifies root, child and leaf in that order, but all three
    // stay in the world's list.
    ram.set_word(root + PhysicsBody::kBodyIndex, static_cast<uint32_t>(-1));
    Call(ram).args({root}).run(func_80050D5C);
    EXPECT_EQ(events, (std::vector<std::string>{"notice 1", "notice 2", "notice 3"}));
    EXPECT_EQ(object_ids(), (std::vector<int32_t>{1, 2, 3}));
    // With index 0, the same notices are sent and then every object leaves the world.
    ram.set_word(root + PhysicsBody::kBodyIndex, 0);
    events.clear();
    Call(ram).args({root}).run(func_80050D5C);
    EXPECT_EQ(events, (std::vector<std::string>{"notice 1", "notice 2", "notice 3"}));
    EXPECT_TRUE(object_ids().empty());
}

TEST_F(Graph, BindingEntriesStoreAndRemoveInTableOrder) {
    const uint32_t linked = plain(100);
    plain(5);
    plain(6);
    plain(5);
    plain(6);
    // The array holds 100, 5, 6, 5, 6 at indices 0 to 4, so byte offsets 4, 12 and 8 are the first
    // 5, the second 5 and the first 6.
    const uint32_t first5 = ram.word(ram.word(world + GameWorld::kObjects + ListRecord::kArray) + 4);
    const uint32_t second5 = ram.word(ram.word(world + GameWorld::kObjects + ListRecord::kArray) + 12);
    const uint32_t first6 = ram.word(ram.word(world + GameWorld::kObjects + ListRecord::kArray) + 8);
    // Every id-5 object, in array order, kept; then the first id-6 object, taken out of the world;
    // then the first id-6 object again, which now is the second one.
    ram.set_words(kTable, {0x05 | 0x08, 5, 0, 0x120, 0x01, 6, 0, 0x128, 0x01, 6, 0, 0x12C});
    // The second argument is the number of table entries, here three.
    Call(ram).args({linked, 3, kTable}).run(func_80050E24);
    EXPECT_EQ(ram.word(linked + 0x120), first5);
    EXPECT_EQ(ram.word(linked + 0x124), second5);
    EXPECT_EQ(ram.word(linked + 0x128), first6);
    // Once the first id-6 object was taken out of the world, the third entry's search finds the
    // remaining one instead.
    EXPECT_NE(ram.word(linked + 0x12C), first6);
    EXPECT_EQ(ram.word(ram.word(linked + 0x12C) + GameObject::kId), 6u);
    // Only the entry for the first id-6 object removed anything, so 100 and both 5s remain.
    EXPECT_EQ(object_ids(), (std::vector<int32_t>{100, 5, 5}));
}

// The game leaves the range undefined for an object whose class chain lacks id 1; this build
// searches from the object's own index to the end of the array.
TEST_F(Graph, BindingOfAPlainObjectSearchesFromItsOwnIndexToTheEnd) {
    plain(5);  // before the linked object: out of reach
    const uint32_t linked = plain(100);
    const uint32_t after = plain(5);
    ram.set_words(kTable, {0x04 | 0x08, 5, 0, 0x120});
    ram.set_word(linked + 0x124, 0xEEEE);
    Call(ram).args({linked, 1, kTable}).run(func_80050E24);
    // The id-5 object created before the linked one lies outside the searched range, so only the
    // later one is found.
    EXPECT_EQ(ram.word(linked + 0x120), after);
    // Only one id-5 object lies in range, so the second slot keeps its planted value.
    EXPECT_EQ(ram.word(linked + 0x124), 0xEEEEu);
}

TEST_F(Graph, BindingOfABodySearchesItsOwnSubtreeAndAGatheringEntryStopsAt16) {
    const uint32_t root = body(1);
    const uint32_t inside = plain(7, root);
    plain(7);  // after the subtree: out of reach
    ram.set_words(kTable, {0x04, 7, 0, 0x200});
    ram.set_word(root + 0x204, 0xEEEE);
    Call(ram).args({root, 1, kTable}).run(func_80050E24);
    // The search covers the root's subtree, so the inside object is found and the id-7 object
    // created after the subtree is not.
    EXPECT_EQ(ram.word(root + 0x200), inside);
    EXPECT_EQ(ram.word(root + 0x204), 0xEEEEu);
    EXPECT_EQ(object_ids(), (std::vector<int32_t>{1, 7}));
    // Gathering every id-9 object of the world for removal takes 16 and leaves the rest.
    for (int i = 0; i < 18; i++) {
        plain(9);
    }
    // Offset 0 plus these flags gather objects rather than store them. Of 18 id-9 objects, only 16
    // are taken.
    ram.set_words(kTable, {0x01 | 0x04 | 0x10, 9, 0, 0});
    Call(ram).args({root, 1, kTable}).run(func_80050E24);
    int left = 0;
    for (int32_t id : object_ids()) {
        left += id == 9 ? 1 : 0;
    }
    EXPECT_EQ(left, 2);
}

// ---- Pairs ----

class Pairs : public Graph {
protected:
    // Gives the body a cube from lo to hi on all three axes before attaching it, so the sweep
    // lists see its ends.
    uint32_t boxed(int32_t id, float lo, float hi) {
        const uint32_t b = new_object(kBodyClass, 0, id);
        set_box(b, lo, hi);
        attach(b);
        return b;
    }
    void set_box(uint32_t b, float lo, float hi) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(b + PhysicsBody::kBoundsLow + 4 * k, lo);
            ram.set_f32(b + PhysicsBody::kBoundsHigh + 4 * k, hi);
        }
    }
    uint8_t cell(uint32_t a, uint32_t b) const {
        const uint32_t base = ram.word(world + GameWorld::kGroupSlots);
        // Group slots are 16 bytes apart, so a slot's offset divided by 16 is its row or column.
        // The matrix rows are 160 bytes long.
        const uint32_t i = (ram.word(a + PhysicsBody::kGroupSlot) - base) / 16, j = (ram.word(b + PhysicsBody::kGroupSlot) - base) / 16;
        return ram.byte(ram.word(world + GameWorld::kPairMatrix) + i * 160 + j);
    }
    std::vector<uint32_t> records(uint32_t b) const {
        std::vector<uint32_t> out;
        // A body's pair records start at the first word of its group slot and follow kNext until
        // 0.
        for (uint32_t r = ram.word(ram.word(b + PhysicsBody::kGroupSlot)); r != 0; r = ram.word(r + PairRecord::kNext)) {
            out.push_back(r);
        }
        return out;
    }
    void sort() { Call(ram).args({world}).run(func_80026B58); }
    void refresh() { Call(ram).args({world}).run(func_80026DD0); }
};

TEST_F(Pairs, OverlappingPermittedBodiesBecomeActiveOnceWithTwinRecords) {
    // Cubes [0,2] and [1,3] overlap on every axis.
    const uint32_t a = boxed(1, 0, 2), b = boxed(2, 1, 3);
    EXPECT_EQ(cell(a, b), PairCell::kPermitted);
    sort();
    // One sort marks the pair active in both cells and gives each body one record. The records are
    // twinned, each names the other body, and neither has a contact yet.
    EXPECT_EQ(cell(a, b), PairCell::kConditions | PairCell::kActive);
    EXPECT_EQ(cell(b, a), cell(a, b));
    ASSERT_EQ(records(a).size(), 1u);
    ASSERT_EQ(records(b).size(), 1u);
    const uint32_t ra = records(a)[0], rb = records(b)[0];
    EXPECT_EQ(ram.word(ra + PairRecord::kTwin), rb);
    EXPECT_EQ(ram.word(rb + PairRecord::kTwin), ra);
    EXPECT_EQ(ram.word(ra + PairRecord::kOther), b);
    EXPECT_EQ(ram.word(rb + PairRecord::kOther), a);
    EXPECT_EQ(ram.word(ra + PairRecord::kContact), 0u);
    sort();
    // A second sort over the same overlap adds no record, and the pair still has no contact.
    EXPECT_EQ(records(a).size(), 1u);
    EXPECT_EQ(v0(func_8002693C, {a, b}), 0u);
}

TEST_F(Pairs, EqualEndpointsNeverSwap) {
    // [0,1] and [1,2] only touch at 1. Equal endpoints keep their order, so no overlap starts and
    // no record is made.
    const uint32_t a = boxed(1, 0, 1), b = boxed(2, 1, 2);
    sort();
    EXPECT_EQ(cell(a, b), PairCell::kPermitted);
    EXPECT_TRUE(records(a).empty());
}

TEST_F(Pairs, LosingAConditionReleasesBothRecordsAndTheirContact) {
    const uint32_t a = boxed(1, 0, 2), b = boxed(2, 1, 3);
    sort();
    const uint32_t ra = records(a)[0];
    ram.set_word(ra + PairRecord::kContact, 0xC0);
    ram.set_word(ram.word(ra + PairRecord::kTwin) + PairRecord::kContact, 0xC0);
    EXPECT_EQ(v0(func_8002693C, {a, b}), 0xC0u);
    // Top bits are set in both solver-flag words; releasing the pair must clear only those top
    // bits, leaving 1 and 2.
    ram.set_word(a + PhysicsBody::kSolverFlags, 0x80000001);
    ram.set_word(b + PhysicsBody::kSolverFlags, 0x80000002);
    const uint32_t free_head = ram.word(world + GameWorld::kPairPool + NodePool::kFreeHead);
    // Moving b to [5,6] separates them. The sort releases the shared contact and returns both
    // records to the pair pool, so its free head changes.
    set_box(b, 5, 6);
    sort();
    EXPECT_EQ(cell(a, b), PairCell::kPermitted);  // apart on every axis now
    EXPECT_TRUE(records(a).empty());
    EXPECT_TRUE(records(b).empty());
    EXPECT_EQ(world_services::trace.back(), "release contact 000000C0");
    EXPECT_EQ(ram.word(a + PhysicsBody::kSolverFlags), 1u);
    EXPECT_EQ(ram.word(b + PhysicsBody::kSolverFlags), 2u);
    EXPECT_NE(ram.word(world + GameWorld::kPairPool + NodePool::kFreeHead), free_head);
}

TEST_F(Pairs, RefreshSkipsSettledPairsAndTheChangedBodyRefreshesItsPair) {
    const uint32_t a = boxed(1, 0, 2), b = boxed(2, 1, 3);
    sort();
    // With both bodies at kRefreshNothing, refresh calls no contact service at all.
    ram.set_word(a + PhysicsBody::kRefreshState, PhysicsBody::kRefreshNothing);
    ram.set_word(b + PhysicsBody::kRefreshState, PhysicsBody::kRefreshNothing);
    world_services::trace.clear();
    refresh();
    EXPECT_TRUE(world_services::trace.empty());
    // Whichever of the two has the higher address changed: it refreshes the pair.
    const uint32_t high = a > b ? a : b, low = a > b ? b : a;
    ram.set_word(high + PhysicsBody::kRefreshState, 0);
    ram.set_word(low + PhysicsBody::kSolverFlags, 0x80000000);
    // The planted contact is what the fake build returns. The high body builds it with the low
    // body second, both directions then report it, and the low body's solver flag is cleared.
    world_services::next_contact = 0x80320000;
    refresh();
    EXPECT_EQ(world_services::trace,
              (std::vector<std::string>{"build contact " + world_services::hex(high) + " " + world_services::hex(low)}));
    EXPECT_EQ(v0(func_8002693C, {a, b}), 0x80320000u);
    EXPECT_EQ(v0(func_8002693C, {b, a}), 0x80320000u);
    EXPECT_EQ(ram.word(low + PhysicsBody::kSolverFlags), 0u);
    EXPECT_EQ(ram.word(high + PhysicsBody::kRefreshState), PhysicsBody::kRefreshNothing);
    // Both updated in place: the contact chain is walked, nothing rebuilt.
    ram.set_word(a + PhysicsBody::kRefreshState, 1);
    ram.set_word(b + PhysicsBody::kRefreshState, 1);
    // The word at 0xB0 of the contact links the chain. Zero ends it after one element, so exactly
    // one update call is made.
    ram.set_word(0x80320000 + 0xB0, 0);  // a chain of one element
    world_services::trace.clear();
    refresh();
    EXPECT_EQ(world_services::trace.size(), 1u);
    EXPECT_EQ(world_services::trace[0].rfind("update contact ", 0), 0u);
}

TEST_F(Pairs, DetachingARootBodyUnlinksItsPairsAndClearsItsMatrixRowAndColumn) {
    // a overlaps both b and c, and b overlaps c, so b holds two records: one with a and one with
    // c.
    const uint32_t a = boxed(1, 0, 2), b = boxed(2, 1, 3), c = boxed(3, 1, 3);
    sort();
    EXPECT_EQ(records(b).size(), 2u);
    const uint32_t slot_a = ram.word(a + PhysicsBody::kGroupSlot);
    // Detaching a drops its record from b and from c, zeroes a's row and column in the pair
    // matrix, and puts its slot at the head of the free list.
    detach(a);
    EXPECT_EQ(records(b).size(), 1u);
    EXPECT_EQ(records(c).size(), 1u);
    const uint32_t base = ram.word(world + GameWorld::kGroupSlots);
    const uint32_t s = (slot_a - base) / 16;
    for (uint32_t other : {b, c}) {
        const uint32_t t = (ram.word(other + PhysicsBody::kGroupSlot) - base) / 16;
        EXPECT_EQ(ram.byte(ram.word(world + GameWorld::kPairMatrix) + s * 160 + t), 0u);
        EXPECT_EQ(ram.byte(ram.word(world + GameWorld::kPairMatrix) + t * 160 + s), 0u);
    }
    EXPECT_EQ(ram.word(world + GameWorld::kFreeSlots), slot_a);
    // The sweep lists hold the two remaining bodies' ends, still sorted.
    const uint32_t list = ram.word(world + GameWorld::kSweepLists);
    // Two bodies leave four endpoints, each 12 bytes long, and none of them may still name a.
    for (int i = 0; i < 4; i++) {
        EXPECT_NE(ram.word(list + 12 * static_cast<uint32_t>(i) + SweepEndpoint::kBody), a);
    }
}

TEST_F(Pairs, ThePermissionTestAsksBothClassesAndClearsTheRootsState) {
    const uint32_t a = boxed(1, 0, 2), b = boxed(2, 1, 3);
    // Class 21 answers 1 from its exclusion slot, so its objects never pair even when their boxes
    // overlap.
    auto exclude = [](uint8_t*, mivora_context* ctx) { ctx->r2 = 1; };
    ClassBuilder(ram, 0x80600500).parent(kBodyClass).id(21).flags(ObjectClass::kFlagBody).instance_size(0x240)
        .slot(ObjectClass::kMessage, kRecorders + 0x30).slot(ObjectClass::kPairExclusion, exclude, kRecorders + 0x40);
    const uint32_t loner = new_object(0x80600500, 0, 3);
    set_box(loner, 0, 3);
    attach(loner);
    // The excluded object's cell with a starts at 0, not permitted. After sorting, the overlap
    // still does not make it active.
    EXPECT_EQ(cell(loner, a), 0u);
    EXPECT_EQ(cell(a, b), PairCell::kPermitted);
    sort();
    EXPECT_EQ(cell(loner, a) & PairCell::kActive, 0);
    const uint32_t child = new_object(kBodyClass, a, 4);
    attach(child);
    ram.set_word(a + PhysicsBody::kRefreshState, 3);
    // func_80026D78 is given the child, and it writes 1 into the refresh state of the child's
    // root, a, replacing 3.
    Call(ram).args({0, child, 2}).run(func_80026D78);
    EXPECT_EQ(ram.word(a + PhysicsBody::kRefreshState), 1u);
}

TEST_F(Pairs, AnEmptyPairPoolStopsNamingIt) {
    // With the pair pool's free head at 0, the first overlapping pair cannot get a record, so the
    // sort exits with code 1 and names the pool.
    ram.set_word(world + GameWorld::kPairPool + NodePool::kFreeHead, 0);
    boxed(1, 0, 2);
    boxed(2, 1, 3);
    EXPECT_EXIT(sort(), ::testing::ExitedWithCode(1), "pair-record pool is exhausted");
}

} // namespace
