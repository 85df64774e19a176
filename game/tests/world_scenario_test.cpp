// End to end on the real memory map: a three-level subtree of planted classes joins a world,
// then 200 scripted adds, re-parents, box moves, bindings and removals (fixed seed) run through
// the game's own routines, and after every step one invariant checker compares the world's lists,
// indices, group slots, sweep lists, pair matrix and pair records with the object forest.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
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

// Planted class records: the body class derives from kBaseClass through kBodyBase and carries the
// body flag, while the plain class derives from kBaseClass directly and has no flag.
constexpr uint32_t kBaseClass = 0x80600000, kBodyBase = 0x80600100, kBodyClass = 0x80600200, kPlainClass = 0x80600300;
// Binding entries are written at kTable, 16 bytes apart, and the class slots point into the
// kRecorders area.
constexpr uint32_t kRecorders = 0x80700000, kTable = 0x80310000;
// Each binding entry targets this field offset plus 0x40 times its entry index, so three entries
// use 0x300, 0x340 and 0x380.
constexpr uint32_t kLinkField = 0x300;
// Child array capacity given to every body; new_parent_for only offers a body holding fewer than
// kChildRoom - 1 children, so a body with 14 qualifies and one with 15 does not.
constexpr int32_t kChildRoom = 16;

class WorldScenario : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        // The shared trace is cleared so no records from an earlier test carry over.
        world_services::trace.clear();
        auto quiet = [](uint8_t*, mivora_context*) {};
        // Sets r2 to 0 on every call; it is bound to the body class's pair-exclusion slot, and
        // check_invariants expects the permitted bit in every cell between two root bodies.
        auto never = [](uint8_t*, mivora_context* ctx) { ctx->r2 = 0; };
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).instance_size(0x130);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody).instance_size(0x400);
        ClassBuilder(ram, kBodyClass).parent(kBodyBase).id(20).flags(ObjectClass::kFlagBody).instance_size(0x400)
            .slot(ObjectClass::kMessage, quiet, kRecorders).slot(ObjectClass::kPairExclusion, never, kRecorders + 0x10);
        ClassBuilder(ram, kPlainClass).parent(kBaseClass).id(30).instance_size(0x130).slot(ObjectClass::kMessage, kRecorders);
    }

    // The body test reads the flag word of the object's class record, not of the object itself.
    bool body(uint32_t o) const { return (ram.word(ram.word(o + GameObject::kClass) + ObjectClass::kFlags) & ObjectClass::kFlagBody) != 0; }
    uint32_t parent(uint32_t o) const { return ram.word(o + GameObject::kParent); }
    std::vector<uint32_t> list(uint32_t which) const {
        std::vector<uint32_t> out;
        // The list record sits at offset `which` inside the world and holds an array pointer and a
        // count.
        const uint32_t array = ram.word(world + which + ListRecord::kArray);
        const uint32_t n = ram.word(world + which + ListRecord::kCount);
        for (uint32_t i = 0; i < n; i++) {
            out.push_back(ram.word(array + 4 * i));
        }
        // The word just past the last entry must be zero; this is a non-fatal check, so the
        // entries are still returned.
        EXPECT_EQ(ram.word(array + 4 * n), 0u) << "null word after list " << which;
        return out;
    }
    std::vector<uint32_t> children(uint32_t o) const {
        std::vector<uint32_t> out;
        // The count is re-read from the object on every pass instead of being cached.
        for (uint32_t i = 0; i < ram.word(o + GameObject::kChildCount); i++) {
            out.push_back(ram.word(ram.word(o + GameObject::kChildren) + 4 * i));
        }
        return out;
    }
    bool in_world(uint32_t o) const {
        const auto objects = list(GameWorld::kObjects);
        return std::find(objects.begin(), objects.end(), o) != objects.end();
    }
    void set_box(uint32_t b, const float lo[3], const float hi[3]) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(b + PhysicsBody::kBoundsLow + 4 * k, lo[k]);
            ram.set_f32(b + PhysicsBody::kBoundsHigh + 4 * k, hi[k]);
        }
    }
    void random_box(uint32_t b, std::mt19937& rng) {
        // Low corners fall in [0, 100) and extents in [1, 25), so every box has positive thickness
        // on each axis; for example a low of 40 and a size of 10 give a high of 50.
        std::uniform_real_distribution<float> at(0.0f, 100.0f), size(1.0f, 25.0f);
        float lo[3], hi[3];
        for (int k = 0; k < 3; k++) {
            lo[k] = at(rng);
            hi[k] = lo[k] + size(rng);
        }
        set_box(b, lo, hi);
    }

    // Compares everything the world keeps with the object forest it holds.
    void check_invariants(const std::string& step) {
        // Every failure raised below is labelled with the step name.
        SCOPED_TRACE(step);
        const auto roots = list(GameWorld::kRootObjects);
        const auto root_bodies = list(GameWorld::kRootBodies);
        const auto objects = list(GameWorld::kObjects);
        const auto bodies = list(GameWorld::kBodies);
        // Tree order: each root, then its subtree depth first (bodies only have children).
        std::vector<uint32_t> order;
        std::function<void(uint32_t)> walk = [&](uint32_t o) {
            order.push_back(o);
            if (body(o)) {
                for (uint32_t c : children(o)) {
                    // Catches a child that sits in a body's array while its parent word names a
                    // different object.
                    EXPECT_EQ(parent(c), o);
                    walk(c);
                }
            }
        };
        std::vector<uint32_t> expected_root_bodies;
        for (uint32_t r : roots) {
            EXPECT_EQ(parent(r), 0u);
            walk(r);
            if (body(r)) {
                expected_root_bodies.push_back(r);
            }
        }
        // ASSERT returns from the checker at the first mismatch here, because the later index
        // checks would only repeat the same fault.
        ASSERT_EQ(objects, order);
        std::vector<uint32_t> expected_bodies;
        std::copy_if(order.begin(), order.end(), std::back_inserter(expected_bodies), [&](uint32_t o) { return body(o); });
        ASSERT_EQ(bodies, expected_bodies);
        ASSERT_EQ(root_bodies, expected_root_bodies);
        // Each body's kBodyIndex must equal its position in the bodies list, and each root body's
        // kRootBodyIndex its position in the root list.
        for (size_t k = 0; k < bodies.size(); k++) {
            EXPECT_EQ(static_cast<int32_t>(ram.word(bodies[k] + PhysicsBody::kBodyIndex)), static_cast<int32_t>(k));
        }
        for (size_t k = 0; k < root_bodies.size(); k++) {
            EXPECT_EQ(static_cast<int32_t>(ram.word(root_bodies[k] + PhysicsBody::kRootBodyIndex)), static_cast<int32_t>(k));
        }
        // Every body the test created that is not in the world must carry -1 as its body index.
        for (uint32_t o : all_) {
            if (body(o) && std::find(bodies.begin(), bodies.end(), o) == bodies.end()) {
                EXPECT_EQ(static_cast<int32_t>(ram.word(o + PhysicsBody::kBodyIndex)), -1);
            }
        }
        // Group slots: one per root body, shared by its body subtree; the used list is exactly them.
        std::map<uint32_t, uint32_t> slot_of_root;
        for (uint32_t b : bodies) {
            // Only bodies are ever chosen as parents, so this climb ends at the root body of b's
            // tree.
            uint32_t root = b;
            while (parent(root) != 0) {
                root = parent(root);
            }
            EXPECT_EQ(ram.word(b + PhysicsBody::kGroupSlot), ram.word(root + PhysicsBody::kGroupSlot));
            slot_of_root[root] = ram.word(root + PhysicsBody::kGroupSlot);
        }
        std::set<uint32_t> used;
        uint32_t previous = 0;
        // The used slots form a doubly linked list, with the first kPrevious equal to 0; at()
        // throws if a slot's kBody is not a root seen above.
        for (uint32_t s = ram.word(world + GameWorld::kUsedSlots); s != 0; s = ram.word(s + BodyGroupSlot::kNext)) {
            EXPECT_EQ(ram.word(s + BodyGroupSlot::kPrevious), previous);
            previous = s;
            used.insert(s);
            EXPECT_EQ(slot_of_root.at(ram.word(s + BodyGroupSlot::kBody)), s);
        }
        EXPECT_EQ(used.size(), root_bodies.size());
        size_t free_slots = 0;
        for (uint32_t s = ram.word(world + GameWorld::kFreeSlots); s != 0; s = ram.word(s + BodyGroupSlot::kNext)) {
            free_slots++;
        }
        // Free and used slots together must always add up to 160.
        EXPECT_EQ(free_slots + used.size(), 160u);
        // Sweep lists: each root body's two ends per axis, sorted.
        const uint32_t lists = ram.word(world + GameWorld::kSweepLists);
        for (uint32_t axis = 0; axis < 3; axis++) {
            std::map<uint32_t, int> ends;
            float last = -1e30f;
            for (uint32_t i = 0; i < 2 * root_bodies.size(); i++) {
                // Each endpoint takes 12 bytes and each axis block 160 * 24 bytes, room for two
                // ends per slot; axis 1 therefore starts 3840 bytes in. Only the first 2 *
                // root-body-count entries are read.
                const uint32_t e = lists + axis * 160 * 24 + 12 * i;
                ends[ram.word(e + SweepEndpoint::kBody)]++;
                // kCoordinate holds an address, and the float is read from there; the values must
                // be non-decreasing.
                const float v = ram.f32(ram.word(e + SweepEndpoint::kCoordinate));
                EXPECT_LE(last, v);
                last = v;
            }
            for (uint32_t r : root_bodies) {
                EXPECT_EQ(ends[r], 2);
            }
        }
        // Pair matrix and records against the boxes.
        const uint32_t matrix = ram.word(world + GameWorld::kPairMatrix);
        const uint32_t base = ram.word(world + GameWorld::kGroupSlots);
        size_t active = 0;
        for (uint32_t a : root_bodies) {
            std::map<uint32_t, uint32_t> records;
            const uint32_t slot_a = ram.word(a + PhysicsBody::kGroupSlot);
            // The first word of a group slot heads its chain of pair records; each record's twin
            // must point back to it, name a as its other body, and no other body may appear twice.
            for (uint32_t r = ram.word(slot_a); r != 0; r = ram.word(r + PairRecord::kNext)) {
                const uint32_t twin = ram.word(r + PairRecord::kTwin);
                EXPECT_EQ(ram.word(twin + PairRecord::kTwin), r);
                EXPECT_EQ(ram.word(twin + PairRecord::kOther), a);
                EXPECT_EQ(records.count(ram.word(r + PairRecord::kOther)), 0u);
                records[ram.word(r + PairRecord::kOther)] = r;
            }
            for (uint32_t b : root_bodies) {
                if (a == b) {
                    continue;
                }
                // Matrix rows and columns are slot numbers; a slot at base + 48 is row 3. The
                // matrix is 160 by 160 bytes and must be symmetric.
                const uint32_t i = (slot_a - base) / 16, j = (ram.word(b + PhysicsBody::kGroupSlot) - base) / 16;
                const uint8_t cell = ram.byte(matrix + i * 160 + j);
                EXPECT_EQ(cell, ram.byte(matrix + j * 160 + i));
                bool overlap = true;
                for (uint32_t k = 0; k < 3; k++) {
                    // Overlap is strict on all three axes, so boxes that only touch (one's high
                    // equal to the other's low) do not count.
                    overlap = overlap && ram.f32(b + PhysicsBody::kBoundsHigh + 4 * k) > ram.f32(a + PhysicsBody::kBoundsLow + 4 * k) &&
                              ram.f32(a + PhysicsBody::kBoundsHigh + 4 * k) > ram.f32(b + PhysicsBody::kBoundsLow + 4 * k);
                }
                const uint8_t expected = static_cast<uint8_t>(PairCell::kPermitted | (overlap ? PairCell::kConditions | PairCell::kActive : 0));
                // Only the permitted and active bits are compared; the conditions bit in
                // `expected` is masked away.
                EXPECT_EQ(cell & (PairCell::kPermitted | PairCell::kActive), expected & (PairCell::kPermitted | PairCell::kActive))
                    << std::hex << a << " " << b;
                EXPECT_EQ(records.count(b), overlap ? 1u : 0u);
                active += overlap ? 1 : 0;
            }
        }
        size_t free_records = 0;
        // Free pair records are chained through their first word.
        for (uint32_t n = ram.word(world + GameWorld::kPairPool + NodePool::kFreeHead); n != 0; n = ram.word(n)) {
            free_records++;
        }
        // With 1024 records in all, every record must sit either on the free list or in exactly
        // one slot's chain.
        EXPECT_EQ(free_records + active, 1024u);  // active counts each pair from both sides
    }

    // Every object the test created, whether in the world, detached, or carried by a detached
    // parent.
    std::vector<uint32_t> all_;
};

TEST_F(WorldScenario, ScriptedChangesKeepEveryListIndexSlotAndPairConsistent) {
    // The fixed seed makes the sequence of operations the same on every run.
    std::mt19937 rng(21);
    // A three-level subtree: a root body, a child body and a plain child, two grandchildren.
    const uint32_t root = new_object(kBodyClass, 0, 100, kChildRoom);
    const uint32_t child = new_object(kBodyClass, root, 5, kChildRoom);
    const uint32_t side = new_object(kPlainClass, root, 6, 0);
    const uint32_t grand_body = new_object(kBodyClass, child, 7, kChildRoom);
    const uint32_t grand_plain = new_object(kPlainClass, child, 5, 0);
    for (uint32_t o : {root, child, side, grand_body, grand_plain}) {
        all_.push_back(o);
        if (body(o)) {
            random_box(o, rng);
        }
    }
    // The root is attached alone, then its children, then its grandchildren, and finally the root
    // is detached and attached again with everything below it.
    attach(root);
    for (uint32_t c : {child, side}) {
        attach(c);
    }
    for (uint32_t g : {grand_body, grand_plain}) {
        attach(g);
    }
    detach(root);
    attach(root);  // the whole three-level subtree at once
    // The expected order is depth first in child-array order: child's subtree comes before side
    // because child was created first.
    EXPECT_EQ(list(GameWorld::kObjects), (std::vector<uint32_t>{root, child, grand_body, grand_plain, side}));
    // One world step runs before the first check so the sweep lists and pairs reflect the initial
    // boxes.
    Call(ram).args({world}).run(func_80026B58);
    check_invariants("three-level subtree");

    for (int i = 0; i < 40; i++) {
        const bool is_body = i % 2 == 0;
        std::uniform_int_distribution<int> id(5, 7);
        // The first eight objects get ids 100 to 107, and only even i are bodies, so the bodies
        // 100, 102, 104 and 106 can act as linkers once they are roots; the rest get ids 5 to 7.
        const int32_t object_id = i < 8 ? 100 + i : id(rng);
        const uint32_t o = new_object(is_body ? kBodyClass : kPlainClass, 0, object_id, is_body ? kChildRoom : 0);
        if (is_body) {
            random_box(o, rng);
        }
        all_.push_back(o);
    }

    // The caller must pass a non-empty vector, since a size of zero would give an invalid range.
    auto pick = [&](const std::vector<uint32_t>& from) { return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)]; };
    auto in_subtree = [&](uint32_t o, uint32_t top) {
        // The climb starts at o itself, so an object counts as inside its own subtree.
        for (uint32_t x = o; x != 0; x = parent(x)) {
            if (x == top) {
                return true;
            }
        }
        return false;
    };
    // A parent with room for one more child, not inside `o`'s subtree, or 0 for a root.
    auto new_parent_for = [&](uint32_t o) -> uint32_t {
        std::vector<uint32_t> candidates;
        for (uint32_t b : list(GameWorld::kBodies)) {
            if (!in_subtree(b, o) && static_cast<int32_t>(ram.word(b + GameObject::kChildCount)) < kChildRoom - 1) {
                candidates.push_back(b);
            }
        }
        // One call in three returns 0 (a root) even when candidates exist.
        if (candidates.empty() || rng() % 3 == 0) {
            return 0;
        }
        return pick(candidates);
    };
    std::map<std::string, int> done;
    for (int step = 0; step < 200; step++) {
        const auto objects = list(GameWorld::kObjects);
        // Free objects: out of the world and not carried in a detached parent's child array.
        std::vector<uint32_t> free;
        for (uint32_t o : all_) {
            if (in_world(o)) {
                continue;
            }
            const uint32_t p = parent(o);
            const auto siblings = p != 0 ? children(p) : std::vector<uint32_t>{};
            if (p == 0 || in_world(p) || std::find(siblings.begin(), siblings.end(), o) == siblings.end()) {
                free.push_back(o);
            }
        }
        std::string what;
        // Any op whose condition fails falls through to a removal when objects exist; for example
        // op 2 with no root bodies becomes "remove".
        const int op = static_cast<int>(rng() % 5);
        // An empty world forces an add whatever op was drawn.
        if ((op == 0 || objects.empty()) && !free.empty()) {
            const uint32_t o = pick(free);
            // The parent word is set before attach, so the object joins under that body, or as a
            // root when it is 0.
            ram.set_word(o + GameObject::kParent, new_parent_for(o));
            attach(o);
            what = "add";
        } else if (op == 1 && !objects.empty()) {
            const uint32_t o = pick(objects);
            Call(ram).args({o, new_parent_for(o)}).run(func_800508FC);
            what = "re-parent";
        } else if (op == 2 && !list(GameWorld::kRootBodies).empty()) {
            random_box(pick(list(GameWorld::kRootBodies)), rng);
            what = "move";
        } else if (op == 3 && !objects.empty()) {
            // A binding run by a root of id 100 or more over ids 5 to 7.
            std::vector<uint32_t> linkers;
            for (uint32_t r : list(GameWorld::kRootBodies)) {
                if (static_cast<int32_t>(ram.word(r + GameObject::kId)) >= 100) {
                    linkers.push_back(r);
                }
            }
            // With no linker the step is skipped entirely: no world step runs and no check is
            // made.
            if (linkers.empty()) {
                continue;
            }
            const uint32_t forms[] = {0x05 | 0x08, 0x01, 0x04, 0x00, 0x01 | 0x04 | 0x10};
            const uint32_t entries = 1 + rng() % 3;
            for (uint32_t e = 0; e < entries; e++) {
                // Each entry holds a form, a target id from 5 to 7, a zero word and a field
                // offset; between one and three entries are written.
                ram.set_words(kTable + 16 * e, {forms[rng() % 5], 5 + rng() % 3, 0, kLinkField + 0x40 * e});
            }
            Call(ram).args({pick(linkers), entries, kTable}).run(func_80050E24);
            what = "binding";
        } else if (!objects.empty()) {
            Call(ram).args({pick(objects)}).run(func_80050D5C);
            what = "remove";
        } else {
            continue;
        }
        done[what]++;
        // The world step sorts after the bodies' boxes may have changed.
        Call(ram).args({world}).run(func_80026B58);
        check_invariants("step " + std::to_string(step) + " " + what);
        // Stops after an ASSERT failure inside the checker, so later steps do not pile errors on
        // an already broken state.
        if (HasFatalFailure()) {
            return;
        }
    }
    // With this seed, every kind of operation must have run more than five times over the 200
    // steps.
    for (const char* what : {"add", "re-parent", "move", "binding", "remove"}) {
        EXPECT_GT(done[what], 5) << what;
    }
}

} // namespace
