// The contact solver's driver over a hand-built world in console RAM: islands grown from free
// root bodies through pairs that carry contacts (fixed bodies neither seed nor join them, yet
// their contacts are gathered), the resting pre-pass, settled islands skipped by the resting
// pass, the 64-contact gathering limit, and large islands split with the held half's modes
// kept in +0x208/+0x20C and given back. The solver core and the update pass are recording fakes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "quorix_game/frame.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {

using namespace quorix::game;
namespace B = PhysicsBody;

// The world record sits at kWorld, and its root and body arrays lie inside the first 0x1000 bytes
// after it, so the zeroing in clear_scene wipes them too. The classes at kBodyClass start just
// past that block and survive it.
constexpr uint32_t kWorld = 0x80400000, kRootArray = 0x80400800, kBodyArray = 0x80400C00;
constexpr uint32_t kBodyClass = 0x80401000, kPlainClass = 0x80401100, kRecorders = 0x80401200;
// Each root body gets a 16-byte group slot at kSlots + 16 × body number. clear_scene zeroes 0x8000
// bytes from kSlots, which also covers the pair records at kPairs.
constexpr uint32_t kSlots = 0x80410000, kPairs = 0x80411000, kContacts = 0x80440000, kChildArrays = 0x80460000;
// Each body has 0x400 bytes to itself, so body 3 is at 0x80420C00. body_number inverts this and
// only makes sense for addresses inside this block.
constexpr uint32_t kBodies = 0x80420000, kBodyStride = 0x400;

uint32_t body(int i) { return kBodies + kBodyStride * static_cast<uint32_t>(i); }
int body_number(uint32_t address) { return static_cast<int>((address - kBodies) / kBodyStride); }

// One call of the core: its bodies (by number), its contacts (by number) and the modes every
// body of the scene had at that moment.
struct CoreCall {
    // Bodies and contacts are kept as numbers rather than addresses. Contact k is the k-th one
    // add_pair created, since contacts are laid out kSize apart from kContacts.
    std::vector<int> bodies, contacts;
    // The seventh argument word, taken from the caller's stack frame.
    uint32_t flags;
    // Body number mapped to (linear mode, angular mode), so tests can see which bodies were held
    // locked while a half was solved.
    std::map<int, std::pair<uint32_t, uint32_t>> modes;
};
// These globals are shared between the extern "C" fakes and the fixture, and SetUp and clear_scene
// reset them. scene_bodies bounds the mode snapshot taken in the fake core.
std::vector<CoreCall> core_calls;
std::vector<std::string> events;
int scene_bodies = 0;

} // namespace

// Recording fake of the solver core. The body count is in r5, the body array in r6 and the contact
// count in r7. Under the O32 convention the first 16 stack bytes shadow the four register words,
// so sp+16 holds the fifth argument word (the contact array) and sp+24 the seventh (the flags). r4
// is not read.
extern "C" void func_8008DB80(uint8_t* rdram, mivora_context* ctx) {
    CoreCall c;
    const auto n = static_cast<int32_t>(ctx->r5);
    const auto bodies = static_cast<uint32_t>(ctx->r6);
    const auto count = static_cast<int32_t>(ctx->r7);
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    const uint32_t contacts = mivora::read_u32(rdram, sp + 16);
    c.flags = mivora::read_u32(rdram, sp + 24);
    for (int32_t i = 0; i < n; i++) {
        c.bodies.push_back(body_number(mivora::read_u32(rdram, bodies + 4 * static_cast<uint32_t>(i))));
    }
    for (int32_t i = 0; i < count; i++) {
        c.contacts.push_back(static_cast<int>((mivora::read_u32(rdram, contacts + 4 * static_cast<uint32_t>(i)) - kContacts) /
                                              ContactRecord::kSize));
    }
    // The snapshot covers every body in the scene, not only those passed in, so a half held fixed
    // can still be checked.
    for (int i = 0; i < scene_bodies; i++) {
        c.modes[i] = {mivora::read_u32(rdram, body(i) + B::kLinearMode), mivora::read_u32(rdram, body(i) + B::kAngularMode)};
    }
    core_calls.push_back(c);
    events.push_back("core");
}
// Recording fake of the update pass: it logs r5 body numbers from the array in r6, then the r7
// bits read as a float. std::to_string prints six decimals, so 0.0f becomes "dt 0.000000", which
// tests compare exactly.
extern "C" void func_80099C40(uint8_t* rdram, mivora_context* ctx) {
    std::string text = "update";
    for (uint32_t i = 0; i < static_cast<uint32_t>(ctx->r5); i++) {
        text += " " + std::to_string(body_number(mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r6) + 4 * i)));
    }
    text += " dt " + std::to_string(std::bit_cast<float>(static_cast<uint32_t>(ctx->r7)));
    events.push_back(text);
}

namespace {

using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;

class Islands : public ::testing::Test {
protected:
    void SetUp() override {
        core_calls.clear();
        events.clear();
        scene_bodies = 0;
        // Runs func_80061300 on the fresh RAM first; the game data is planted afterwards.
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        // The resting hook logs the body number from r4 and dt from r5. It is installed in the
        // body class's resting slot with its stub at kRecorders.
        auto resting_hook = [](uint8_t*, mivora_context* ctx) {
            events.push_back("rest " + std::to_string(body_number(static_cast<uint32_t>(ctx->r4))) + " dt " +
                             std::to_string(std::bit_cast<float>(static_cast<uint32_t>(ctx->r5))));
        };
        ClassBuilder(ram, kBodyClass).flags(ObjectClass::kFlagBody).slot(solver_slots::kResting, resting_hook, kRecorders);
        ClassBuilder(ram, kPlainClass);
        // Both lists start empty because their counts in fresh RAM are zero; only the array
        // pointers need setting.
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kArray, kRootArray);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kArray, kBodyArray);
    }

    // A body in both lists (a root) or in the body list under a parent, with its group slot.
    int add_body(bool is_fixed, int parent = -1) {
        const int i = scene_bodies++;
        const uint32_t b = body(i);
        ram.set_word(b + GameObject::kClass, kBodyClass);
        ram.set_word(b + GameObject::kWorld, kWorld);
        const uint32_t mode = is_fixed ? B::kModeLocked : B::kModeFree;
        ram.set_word(b + B::kLinearMode, mode);
        ram.set_word(b + B::kAngularMode, mode);
        const int32_t body_index = list_count(GameWorld::kBodies);
        append(GameWorld::kBodies, kBodyArray, b);
        ram.set_word(b + B::kBodyIndex, static_cast<uint32_t>(body_index));
        ram.set_word(b + GameObject::kChildren, kChildArrays + 0x100 * static_cast<uint32_t>(i));
        if (parent < 0) {
            ram.set_word(b + B::kRootBodyIndex, static_cast<uint32_t>(list_count(GameWorld::kRootBodies)));
            append(GameWorld::kRootBodies, kRootArray, b);
            ram.set_word(b + B::kGroupSlot, kSlots + 16 * static_cast<uint32_t>(i));
        } else {
            ram.set_word(b + B::kRootBodyIndex, static_cast<uint32_t>(B::kNoIndex));
            ram.set_word(b + GameObject::kParent, body(parent));
            ram.set_word(b + B::kGroupSlot, ram.word(body(parent) + B::kGroupSlot));
            // The child count is read from the zeroed body memory, so it starts at 0 again after
            // clear_scene even though the child arrays themselves are not wiped.
            const int32_t n = ram.word(body(parent) + GameObject::kChildCount);
            ram.set_word(ram.word(body(parent) + GameObject::kChildren) + 4 * static_cast<uint32_t>(n), b);
            ram.set_word(body(parent) + GameObject::kChildCount, static_cast<uint32_t>(n + 1));
        }
        return i;
    }
    // A pair record on each body's list (twins) sharing a chain of `contacts` new contacts.
    void add_pair(int a, int b, int contacts) {
        uint32_t head = 0;
        for (int k = 0; k < contacts; k++) {
            const uint32_t contact = kContacts + ContactRecord::kSize * static_cast<uint32_t>(contact_count++);
            if (head == 0) {
                head = contact;
            } else {
                uint32_t last = head;
                while (ram.word(last + ContactRecord::kNext) != 0) {
                    last = ram.word(last + ContactRecord::kNext);
                }
                ram.set_word(last + ContactRecord::kNext, contact);
            }
        }
        // Adds one 16-byte pair record per direction. Both records point at the same contact
        // chain, and each names the other body.
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
            const uint32_t record = kPairs + 16 * static_cast<uint32_t>(pair_count++);
            const uint32_t slot = ram.word(body(from) + B::kGroupSlot);
            ram.set_word(record + PairRecord::kContact, head);
            ram.set_word(record + PairRecord::kOther, body(to));
            // Each record is pushed at the front of the body's slot list, so a body's newest pair
            // comes first.
            ram.set_word(record + PairRecord::kNext, ram.word(slot + BodyGroupSlot::kPairs));
            ram.set_word(slot + BodyGroupSlot::kPairs, record);
        }
    }
    // Forgets every body, pair and contact of the scene.
    void clear_scene() {
        core_calls.clear();
        events.clear();
        for (const auto& [from, bytes] : {std::pair{kWorld, 0x1000u}, std::pair{kSlots, 0x8000u},
                                           std::pair{kBodies, kBodyStride * static_cast<uint32_t>(scene_bodies)},
                                           std::pair{kContacts, ContactRecord::kSize * static_cast<uint32_t>(contact_count)}}) {
            for (uint32_t i = 0; i < bytes; i += 4) {
                ram.set_word(from + i, 0);
            }
        }
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kArray, kRootArray);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kArray, kBodyArray);
        scene_bodies = contact_count = pair_count = 0;
    }
    int32_t list_count(uint32_t list) const { return static_cast<int32_t>(ram.word(kWorld + list + ListRecord::kCount)); }
    // Writes b at index n and a zero word after it, so the array stays zero-terminated as it
    // grows, then raises the count to n + 1.
    void append(uint32_t list, uint32_t array, uint32_t b) {
        const int32_t n = list_count(list);
        ram.set_word(array + 4 * static_cast<uint32_t>(n), b);
        ram.set_word(array + 4 * static_cast<uint32_t>(n + 1), 0);
        ram.set_word(kWorld + list + ListRecord::kCount, static_cast<uint32_t>(n + 1));
    }
    // Runs the full driver with the world, dt as raw float bits and the flags. The tests below use
    // 1 for the resting pass, which skips settled islands, and 6 for the pass that solves every
    // island.
    void drive(uint32_t flags, float dt = 0.5f) {
        Call(ram).args({kWorld, std::bit_cast<uint32_t>(dt), flags}).run(func_8008F690);
    }
    // Writes the members' addresses into kIslandArray and solves them as one island through
    // func_8008F348, with the island's count and array in place of the driver's own.
    void island(std::vector<int> members, float dt = 0.5f, uint32_t flags = 6) {
        std::vector<uint32_t> words;
        for (int m : members) {
            words.push_back(body(m));
        }
        for (size_t i = 0; i < words.size(); i++) {
            ram.set_word(kIslandArray + 4 * static_cast<uint32_t>(i), words[i]);
        }
        Call(ram)
            .args({kWorld, static_cast<uint32_t>(members.size()), kIslandArray, std::bit_cast<uint32_t>(dt), flags})
            .run(func_8008F348);
    }
    // Half-open: range(40, 80) yields 40 through 79.
    static std::vector<int> range(int from, int to) {
        std::vector<int> out;
        for (int i = from; i < to; i++) {
            out.push_back(i);
        }
        return out;
    }
    uint32_t flags_of(int i) const { return ram.word(body(i) + B::kSolverFlags); }

    // This area lies outside everything clear_scene wipes; each call overwrites only the entries
    // it uses.
    static constexpr uint32_t kIslandArray = 0x80470000;
    ConsoleRam ram;
    int contact_count = 0, pair_count = 0;
};

// The floor is body 0, and a, b and c are bodies 1 to 3. The core is called once per free root, in
// root-list order. The pair from a to c carries no contacts, so c ends up in an island of its own
// with an empty contact list.
TEST_F(Islands, FixedBodiesNeitherSeedNorJoinIslandsYetTheirContactsAreGathered) {
    const int floor = add_body(true);
    const int a = add_body(false), b = add_body(false), c = add_body(false);
    add_pair(a, floor, 2);   // contacts 0, 1
    add_pair(b, floor, 1);   // contact 2
    add_pair(a, c, 0);       // a pair without contacts does not connect
    drive(6);
    ASSERT_EQ(core_calls.size(), 3u);
    EXPECT_EQ(core_calls[0].bodies, std::vector<int>{a});
    EXPECT_EQ(core_calls[0].contacts, (std::vector<int>{0, 1}));
    EXPECT_EQ(core_calls[1].bodies, std::vector<int>{b});
    EXPECT_EQ(core_calls[1].contacts, std::vector<int>{2});
    EXPECT_EQ(core_calls[2].bodies, std::vector<int>{c});
    EXPECT_TRUE(core_calls[2].contacts.empty());
    for (const CoreCall& call : core_calls) {
        EXPECT_EQ(call.flags, 6u);
    }
    // After the drive, neither the island mark nor the pair-visit flag is left on any body.
    for (int i = 0; i < scene_bodies; i++) {
        EXPECT_EQ(flags_of(i) & (B::kFlagIslandMark | B::kFlagPairVisit), 0u) << i;
    }
}

TEST_F(Islands, IslandsGrowBreadthFirstThroughTouchingFreeBodiesAndGatherEachPairOnce) {
    const int a = add_body(false), b = add_body(false), c = add_body(false), d = add_body(false);
    add_pair(a, c, 1);   // 0
    add_pair(c, b, 2);   // 1, 2
    add_pair(b, a, 1);   // 3
    drive(6);
    ASSERT_EQ(core_calls.size(), 2u);
    // a's list holds its newest pair first: b, then c.
    EXPECT_EQ(core_calls[0].bodies, (std::vector<int>{a, b, c}));
    // a's list gives b's pair (contact 3) before c's (contact 0). b's list holds its pair back to
    // a first, already gathered so skipped, then its pair to c (contacts 1 and 2). That yields 3,
    // 0, 1, 2.
    EXPECT_EQ(core_calls[0].contacts, (std::vector<int>{3, 0, 1, 2}));
    EXPECT_EQ(core_calls[1].bodies, std::vector<int>{d});
}

TEST_F(Islands, TheStandAloneIslandAndGatheringRoutinesMatchTheDriver) {
    const int floor = add_body(true);
    const int a = add_body(false), b = add_body(false);
    add_pair(a, b, 3);
    add_pair(b, floor, 2);
    Call grow(ram);
    // Grows the island from a into kIslandArray and returns the member count: a and b, but not the
    // fixed floor.
    grow.args({body(a), kIslandArray}).run(func_8008F024);
    ASSERT_EQ(grow.v0(), 2);
    EXPECT_EQ(ram.word(kIslandArray + 4), body(b));
    EXPECT_NE(flags_of(b) & B::kFlagIslandMark, 0u) << "the stand-alone walk leaves its marks";
    constexpr uint32_t kOut = 0x80471000;
    Call gather(ram);
    // The third argument caps the count written. Five contacts are reachable (0 to 2 between a and
    // b, 3 and 4 between b and the floor) but only four come out, the fourth being contact 3.
    gather.args({2, kIslandArray, 4, kOut}).run(func_8008EF60);
    EXPECT_EQ(gather.v0(), 4);
    EXPECT_EQ(ram.word(kOut + 12), kContacts + 3 * ContactRecord::kSize);
    EXPECT_EQ(flags_of(a) & B::kFlagPairVisit, 0u);
}

TEST_F(Islands, AnIslandIsSolvedWholeBelowSixteenContactsAndSplitFromSixteen) {
    struct Case {
        int contacts;
        size_t core_calls;
    };
    // The total is contacts − 1 between a and b plus one to the floor, so the cases hold 15 and 16
    // contacts.
    for (const Case& k : {Case{15, 1}, Case{16, 2}}) {
        SCOPED_TRACE(k.contacts);
        clear_scene();
        const int floor = add_body(true);
        const int a = add_body(false), b = add_body(false);
        // b and its part get modes other than free, so the test can check the split holds them
        // locked and then gives them back.
        ram.set_word(body(b) + B::kLinearMode, B::kModeAlong);
        ram.set_word(body(b) + B::kAngularMode, B::kModeNormal);
        const int part = add_body(false, b);
        ram.set_word(body(part) + B::kLinearMode, B::kModeNormal);
        add_pair(a, b, k.contacts - 1);
        add_pair(b, floor, 1);
        drive(6);
        ASSERT_EQ(core_calls.size(), k.core_calls);
        if (k.core_calls == 1) {
            EXPECT_EQ(core_calls[0].bodies, (std::vector<int>{a, b}));
            EXPECT_EQ(static_cast<int>(core_calls[0].contacts.size()), k.contacts);
            continue;
        }
        // b touches the floor, so it is ordered last and its half is solved first, without the
        // contacts to a; then a against b held fixed (b's body part with it).
        EXPECT_EQ(core_calls[0].bodies, std::vector<int>{b});
        // The last contact created is the one between b and the floor.
        EXPECT_EQ(core_calls[0].contacts, std::vector<int>{k.contacts - 1});
        EXPECT_EQ(core_calls[0].modes[b], std::pair(B::kModeAlong, B::kModeNormal));
        EXPECT_EQ(core_calls[1].bodies, std::vector<int>{a});
        EXPECT_EQ(static_cast<int>(core_calls[1].contacts.size()), k.contacts - 1);
        EXPECT_EQ(core_calls[1].modes[b], std::pair(B::kModeLocked, B::kModeLocked));
        EXPECT_EQ(core_calls[1].modes[part], std::pair(B::kModeLocked, B::kModeLocked));
        EXPECT_EQ(core_calls[1].modes[a], std::pair(B::kModeFree, B::kModeFree));
        // The update pass runs on a, with dt 0, between the two core calls.
        EXPECT_EQ(events, (std::vector<std::string>{"core", "update " + std::to_string(a) + " dt 0.000000", "core"}));
        // b's own modes are kept in the saved fields and put back once the split is done.
        EXPECT_EQ(ram.word(body(b) + B::kSavedLinearMode), B::kModeAlong);
        EXPECT_EQ(ram.word(body(b) + B::kSavedAngularMode), B::kModeNormal);
        EXPECT_EQ(ram.word(body(b) + B::kLinearMode), B::kModeAlong);
        EXPECT_EQ(ram.word(body(b) + B::kAngularMode), B::kModeNormal);
        EXPECT_EQ(ram.word(body(part) + B::kLinearMode), B::kModeNormal);
        EXPECT_EQ(ram.word(body(part) + B::kAngularMode), B::kModeFree);
    }
}

// There are 6 + 6 + 2 + 1 + 1 = 16 contacts in all, which is enough to split. c has
// contact-carrying pairs to two fixed bodies and b to one, which gives the keys in the next
// comment.
TEST_F(Islands, ThreeBodiesSplitOneAndTwoWithTheTwoTouchingMoreFixedBodiesFirst) {
    const int floor = add_body(true), wall = add_body(true);
    const int a = add_body(false), b = add_body(false), c = add_body(false);
    add_pair(a, b, 6);
    add_pair(b, c, 6);
    add_pair(c, floor, 2);
    add_pair(b, wall, 1);
    add_pair(c, wall, 1);
    island({a, b, c});
    // Keys: a 0, b 1, c 2; halves {a} and {b, c}, the second solved first.
    ASSERT_GE(core_calls.size(), 2u);
    EXPECT_EQ(core_calls[0].bodies, (std::vector<int>{b, c}));
    EXPECT_EQ(core_calls.back().bodies, std::vector<int>{a});
    EXPECT_EQ(core_calls.back().modes[b], std::pair(B::kModeLocked, B::kModeLocked));
    EXPECT_EQ(core_calls.back().modes[c], std::pair(B::kModeLocked, B::kModeLocked));
}

// Each key counts a body's pairs that carry contacts to fixed bodies, capped at four: a 4, b 1, c
// 0, d 1, e 0. A stable ascending sort of a, b, c, d, e then yields c, e, b, d, a.
TEST_F(Islands, TheOrderingCountsFixedContactsUpToFourAndKeepsTheOrderOfEqualKeys) {
    const int f = add_body(true), g = add_body(true), h = add_body(true), k = add_body(true), m = add_body(true);
    const int a = add_body(false), b = add_body(false), c = add_body(false), d = add_body(false), e = add_body(false);
    for (int fixed_body : {f, g, h, k, m}) {
        add_pair(a, fixed_body, 1);   // five fixed contacts count as four
    }
    add_pair(b, f, 1);
    add_pair(b, g, 0);   // without contacts: not counted
    add_pair(d, f, 1);
    add_pair(c, e, 1);   // a free body: not counted
    for (int i = 0; i < 5; i++) {
        ram.set_word(kIslandArray + 4 * static_cast<uint32_t>(i), body(a + i));
    }
    // func_8008F18C reorders the array in place; bodies a to e have consecutive numbers, hence
    // body(a + i).
    Call(ram).args({5, kIslandArray}).run(func_8008F18C);
    std::vector<int> order;
    for (uint32_t i = 0; i < 5; i++) {
        order.push_back(body_number(ram.word(kIslandArray + 4 * i)));
    }
    EXPECT_EQ(order, (std::vector<int>{c, e, b, d, a}));
}

TEST_F(Islands, AnIslandOfOneBodyWithMoreThanSixtyFourContactsUsesTheFirstSixtyFour) {
    const int floor = add_body(true), wall = add_body(true);
    const int a = add_body(false);
    add_pair(a, floor, 40);   // 0..39
    add_pair(a, wall, 40);    // 40..79, newer, so first on a's list
    drive(6);
    ASSERT_EQ(core_calls.size(), 1u);
    // There are 80 contacts. The 40 from the newer wall pair come first, and the first 24 from the
    // floor pair fill the rest of the 64.
    std::vector<int> expected = range(40, 80);
    for (int i = 0; i < 24; i++) {
        expected.push_back(i);
    }
    EXPECT_EQ(core_calls[0].contacts, expected);
}

TEST_F(Islands, TheRestingPassSkipsIslandsWhoseBodiesAreAllSettled) {
    const int floor = add_body(true);
    const int a = add_body(false), b = add_body(false), c = add_body(false);
    add_pair(a, b, 1);
    add_pair(c, floor, 1);
    for (int i : {a, b, c}) {
        ram.set_word(body(i) + B::kSolverFlags, B::kFlagSettled);
    }
    // Every body is settled, so the resting pass solves neither island.
    drive(1);
    EXPECT_TRUE(core_calls.empty());
    // Unsettling b wakes only the island {a, b}. c's island, against the floor, stays skipped, and
    // the flags reach the core unchanged as 1.
    ram.set_word(body(b) + B::kSolverFlags, 0);
    drive(1);
    ASSERT_EQ(core_calls.size(), 1u);
    EXPECT_EQ(core_calls[0].bodies, (std::vector<int>{a, b}));
    EXPECT_EQ(core_calls[0].flags, 1u);
    core_calls.clear();
    drive(6);
    EXPECT_EQ(core_calls.size(), 2u) << "the velocity pass solves settled islands too";
}

TEST_F(Islands, TheRestingPrePassTakesPartsAndFixedBodiesOutsideFreeRuns) {
    // Body list: floor (fixed root) | a (free root), its part | b (fixed root), its part (frozen).
    const int floor = add_body(true);
    const int a = add_body(false);
    const int a_part = add_body(false, a);
    const int b = add_body(true);
    const int b_part = add_body(false, b);
    const int b_frozen = add_body(false, b);
    ram.set_word(body(b_frozen) + GameObject::kFlags, GameObject::kFlagFrozen);
    // All three components of both accelerations are set nonzero, so zeroing shows in any of them.
    for (int i = 0; i < scene_bodies; i++) {
        for (uint32_t k = 0; k < 12; k += 4) {
            ram.set_f32(body(i) + B::kLinearAcceleration + k, 1.0f);
            ram.set_f32(body(i) + B::kAngularAcceleration + k, 2.0f);
        }
    }
    drive(1, 0.25f);
    const auto rested = [&](int i) { return (flags_of(i) & B::kFlagBodyResting) != 0; };
    // The fixed roots and b's unfrozen part are taken out: each is flagged resting and has its
    // accelerations zeroed. The frozen part and the free run of a and its part keep theirs.
    for (int i : {floor, b, b_part}) {
        EXPECT_TRUE(rested(i)) << i;
        EXPECT_EQ(ram.f32(body(i) + B::kLinearAcceleration + 8), 0.0f) << i;
        EXPECT_EQ(ram.f32(body(i) + B::kAngularAcceleration), 0.0f) << i;
    }
    for (int i : {a, a_part, b_frozen}) {
        EXPECT_FALSE(rested(i)) << i;
        EXPECT_EQ(ram.f32(body(i) + B::kLinearAcceleration), 1.0f) << i;
    }
    // The hooks run after all are taken, in list order; then a's island goes to the core.
    EXPECT_EQ(events, (std::vector<std::string>{"rest 0 dt 0.250000", "rest 3 dt 0.250000", "rest 4 dt 0.250000", "core"}));
}

TEST_F(Islands, AWorldWithoutBodiesOnlyTakesAndReleasesItsScratch) {
    // Records the second heap top and the saved depth before the drives, so the test can check
    // that both passes give back what they take even with no bodies.
    const uint32_t top = ram.word(HeapState::kSecondTop);
    const int32_t depth = static_cast<int32_t>(ram.word(HeapState::kSavedDepth));
    drive(1);
    drive(6);
    EXPECT_TRUE(core_calls.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ram.word(HeapState::kSecondTop), top);
    EXPECT_EQ(static_cast<int32_t>(ram.word(HeapState::kSavedDepth)), depth);
}

} // namespace
