// Activation groups over a console-RAM world: bodies grouped by their parent chains and by merges
// made from the objects' activation slots, sources of activity (seen, drawn, controlled, marked),
// the freeze slot called only on a change, group roots with the body's own link shortened, the
// room activation through the real second heap, and parking a body with its exact restore. The
// pair refresh, the membership test and the geometry refresh are recording fakes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
// Shared record of what the fakes and the freeze slot were asked to do; SetUp clears it, and each
// test compares it with the exact sequence it expects, so both order and count matter.
std::vector<std::string> calls;
// Keeps only the low 16 bits so the recorded strings stay short. For example, body(4) is
// 0x80421000, which gives "4096", and kWorld is 0x80400000, which gives "0". Body addresses stay
// distinct this way because six bodies 0x400 apart never reach 0x10000.
std::string low(uint32_t v) { return std::to_string(v & 0xFFFF); }
}

// Recording fake of the pair refresh. r4 holds its first argument, the world, so a pass that
// changed something records "refresh 0".
extern "C" void func_80026DD0(uint8_t*, mivora_context* ctx) { calls.push_back("refresh " + low(static_cast<uint32_t>(ctx->r4))); }
// Membership test fake that always answers 0 in r2, the result register.
extern "C" void func_800830C0(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
extern "C" void func_80026FB4(uint8_t*, mivora_context*) { calls.push_back("fixedness"); }
// Recording fake of the geometry refresh; the park test expects exactly one such entry for the
// parked body.
extern "C" void func_8007FB7C(uint8_t*, mivora_context* ctx) { calls.push_back("geometry " + low(static_cast<uint32_t>(ctx->r4))); }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;
namespace B = PhysicsBody;

constexpr uint32_t kWorld = 0x80400000, kBodyArray = 0x80400800, kObjectArray = 0x80400C00;
constexpr uint32_t kBodyClass = 0x80410000, kMergerClass = 0x80410100, kRecorders = 0x80411000;
// Bodies sit 0x400 apart, so six of them end at 0x80421800. That is well below the merger object
// at kMerged - 0x200 and its list at kMerged.
constexpr uint32_t kBodies = 0x80420000, kBodyStride = 0x400, kMerged = 0x80430000;
constexpr uint32_t kRoom = 0x80440000, kCells = 0x80440100, kEntries = 0x80440400;
constexpr int kBodyCount = 6;

uint32_t body(int i) { return kBodies + kBodyStride * static_cast<uint32_t>(i); }

class Activation : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        // The freeze slot records and sets the frozen flag as asked; the velocity slots record.
        auto freeze = [](uint8_t* rdram, mivora_context* ctx) {
            // r4 is the body and r5 the requested state. The flag is cleared first and then set
            // only for a nonzero request, so the slot works in both directions.
            const auto b = static_cast<uint32_t>(ctx->r4), frozen = static_cast<uint32_t>(ctx->r5);
            const uint32_t flags = mivora::read_u32(rdram, b + GameObject::kFlags) & ~GameObject::kFlagFrozen;
            mivora::write_u32(rdram, b + GameObject::kFlags, flags | (frozen != 0 ? GameObject::kFlagFrozen : 0u));
            calls.push_back("freeze " + low(b) + " " + std::to_string(frozen));
        };
        // Copies three raw words rather than floats, so values such as -0.0f keep their exact
        // bits. The park test compares restored velocities bit for bit.
        auto velocity = [](uint8_t* rdram, mivora_context* ctx) {
            const auto b = static_cast<uint32_t>(ctx->r4), v = static_cast<uint32_t>(ctx->r5);
            for (uint32_t k = 0; k < 12; k += 4) {
                mivora::write_u32(rdram, b + GameObject::kVelocity + k, mivora::read_u32(rdram, v + k));
            }
        };
        auto angular = [](uint8_t* rdram, mivora_context* ctx) {
            const auto b = static_cast<uint32_t>(ctx->r4), v = static_cast<uint32_t>(ctx->r5);
            for (uint32_t k = 0; k < 12; k += 4) {
                mivora::write_u32(rdram, b + GameObject::kAngularVelocity + k, mivora::read_u32(rdram, v + k));
            }
        };
        // The merger's activation slot merges the bodies listed at kMerged (count first).
        auto merger = [](uint8_t* rdram, mivora_context* ctx) {
            const auto count = mivora::read_u32(rdram, kMerged);
            ctx->r4 = count;
            ctx->r5 = static_cast<int32_t>(kMerged + 4);
            func_8009A464(rdram, ctx);
        };
        // The body class carries the body flag and three slot stubs, each at its own function
        // address 0x10 apart.
        ClassBuilder(ram, kBodyClass)
            .flags(ObjectClass::kFlagBody)
            .slot(ObjectClass::kUnfreeze, freeze, kRecorders)
            .slot(ObjectClass::kSetVelocity, velocity, kRecorders + 0x10)
            .slot(ObjectClass::kSetAngularVelocity, angular, kRecorders + 0x20);
        // The merger class has no body flag, so the pass can only reach it through the object list
        // and its activation slot.
        ClassBuilder(ram, kMergerClass).slot(ObjectClass::kActivate, merger, kRecorders + 0x30);
        // Every body gets the same class and world and is listed in order, so index i in the tests
        // is both body(i) and the i-th entry of the world's body list.
        for (int i = 0; i < kBodyCount; i++) {
            ram.set_word(body(i) + GameObject::kClass, kBodyClass);
            ram.set_word(body(i) + GameObject::kWorld, kWorld);
            ram.set_word(kBodyArray + 4 * static_cast<uint32_t>(i), body(i));
        }
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, kBodyCount);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kArray, kBodyArray);
        // One object in the object list: the merger (its own class has no body flag).
        ram.set_word(kMerged - 0x200 + GameObject::kClass, kMergerClass);
        ram.set_word(kObjectArray, kMerged - 0x200);
        ram.set_word(kWorld + GameWorld::kObjects + ListRecord::kCount, 1);
        ram.set_word(kWorld + GameWorld::kObjects + ListRecord::kArray, kObjectArray);
        // No merge by default; only cases that write a count and bodies here make the merger act.
        ram.set_word(kMerged, 0);
    }
    bool frozen(int i) const { return (ram.word(body(i) + GameObject::kFlags) & GameObject::kFlagFrozen) != 0; }
    // Overwrites both words completely, so leftover frozen flags, marks or sources from an earlier
    // case are wiped.
    void flags(int i, uint32_t object_flags, uint32_t solver_flags = 0) {
        ram.set_word(body(i) + GameObject::kFlags, object_flags);
        ram.set_word(body(i) + B::kSolverFlags, solver_flags);
    }
    std::array<bool, kBodyCount> frozen_all() const {
        std::array<bool, kBodyCount> out{};
        for (int i = 0; i < kBodyCount; i++) {
            out[i] = frozen(i);
        }
        return out;
    }
    void pass() { Call(ram).args({kWorld}).run(func_8009A264); }

    ConsoleRam ram;
};

TEST_F(Activation, GroupsAreActiveExactlyWhenOneMemberIsASource) {
    struct Case {
        const char* name;
        int source;            // body made a source, -1 none
        uint32_t object_flags, solver_flags;
        bool merge_3_and_5;
        std::array<bool, kBodyCount> frozen;
    };
    // Chain 0 <- 1 <- 2 (2 under 1 under 0); 3, 4 and 5 top-level.
    const Case cases[] = {
        {"nothing is a source", -1, 0, 0, false, {true, true, true, true, true, true}},
        {"a seen child activates its whole chain", 2, GameObject::kFlagCulledInReach, 0, false,
         {false, false, false, true, true, true}},
        {"a drawn root activates its chain", 0, GameObject::kFlagDrawn, 0, false, {false, false, false, true, true, true}},
        {"a controlled body is a group of its own", 4, 0, B::kFlagPlayer, false, {true, true, true, true, false, true}},
        {"a self-active body", 3, 0, B::kFlagSelfActive, false, {true, true, true, false, true, true}},
        {"merged bodies become active together", 5, GameObject::kFlagDrawn, 0, true,
         {true, true, true, false, true, false}},
        {"the other of the merge", 3, GameObject::kFlagCulledInReach, 0, true, {true, true, true, false, true, false}},
    };
    // Cases share one fixture, so flags, parents and the merge list are all rewritten before each
    // pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < kBodyCount; i++) {
            flags(i, 0);
        }
        // Builds the chain 0 <- 1 <- 2 through parent links. A source anywhere in it decides all
        // three bodies.
        ram.set_word(body(1) + GameObject::kParent, body(0));
        ram.set_word(body(2) + GameObject::kParent, body(1));
        if (c.merge_3_and_5) {
            // Count first, then the bodies, matching what the merger slot reads.
            ram.set_words(kMerged, {2, body(3), body(5)});
        } else {
            ram.set_word(kMerged, 0);
        }
        if (c.source >= 0) {
            flags(c.source, c.object_flags, c.solver_flags);
        }
        pass();
        EXPECT_EQ(c.frozen, frozen_all());
        for (int i = 0; i < kBodyCount; i++) {
            // The pass leaves every body's mark as it decided: set only for inactive group roots.
            const uint32_t link = ram.word(body(i) + B::kActivationLink);
            // Only bodies whose activation link is 0, the group roots, have their mark checked.
            // Marks on linked members are not asserted.
            if (link == 0) {
                EXPECT_EQ(c.frozen[i], (ram.word(body(i) + B::kSolverFlags) & B::kFlagActivationMark) != 0) << i;
            }
        }
    }
}

TEST_F(Activation, FreezeSlotAndPairRefreshRunOnlyOnAChange) {
    for (int i = 0; i < kBodyCount; i++) {
        // Every body starts frozen. Only body 4 is also drawn, so the first pass unfreezes it
        // alone and refreshes pairs once.
        flags(i, GameObject::kFlagFrozen);
    }
    flags(4, GameObject::kFlagDrawn | GameObject::kFlagFrozen);
    pass();
    EXPECT_EQ((std::vector<std::string>{"freeze " + low(body(4)) + " 0", "refresh " + low(kWorld)}), calls);
    calls.clear();
    // Nothing changes on the second pass, so neither the freeze slot nor the refresh may run.
    pass();
    EXPECT_TRUE(calls.empty());
    // Clears both the drawn flag and the frozen flag. The pass then sees an unfrozen body that
    // should be frozen, which counts as a change and produces "freeze ... 1".
    flags(4, 0);
    pass();
    EXPECT_EQ((std::vector<std::string>{"freeze " + low(body(4)) + " 1", "refresh " + low(kWorld)}), calls);
}

TEST_F(Activation, FindingTheRootShortensOnlyTheBodysOwnLink) {
    ram.set_word(body(0) + B::kActivationLink, 0);
    ram.set_word(body(1) + B::kActivationLink, body(0));
    ram.set_word(body(2) + B::kActivationLink, body(1));
    // Builds the link chain 3 -> 2 -> 1 -> 0, where body 0 is the root with a link of 0.
    ram.set_word(body(3) + B::kActivationLink, body(2));
    EXPECT_EQ(body(0), Call(ram).args({body(0)}).run(func_8009A7C0).v0u());
    EXPECT_EQ(0u, ram.word(body(0) + B::kActivationLink));
    // Walking from body 3 returns body 0 and points body 3 straight at it. Body 2 keeps its link
    // to body 1, so intermediate links are not compressed.
    EXPECT_EQ(body(0), Call(ram).args({body(3)}).run(func_8009A7C0).v0u());
    EXPECT_EQ(body(0), ram.word(body(3) + B::kActivationLink));
    EXPECT_EQ(body(1), ram.word(body(2) + B::kActivationLink));
}

TEST_F(Activation, MergeLinksEveryOtherRootUnderTheFirst) {
    // Groups {0 <- 1}, {2}, {3 <- 4}; merging 1, 4, 2 puts roots 3 and 2 under root 0.
    for (int i = 0; i < kBodyCount; i++) {
        ram.set_word(body(i) + B::kActivationLink, 0);
    }
    ram.set_word(body(1) + B::kActivationLink, body(0));
    ram.set_word(body(4) + B::kActivationLink, body(3));
    // The roots of the listed bodies are 0, 3, 2 and 0. The first root, 0, takes the others. The
    // repeated 0 must not link body 0 to itself, so its link stays 0.
    ram.set_words(kMerged, {body(1), body(4), body(2), body(0)});
    Call(ram).args({4, kMerged}).run(func_8009A464);
    EXPECT_EQ(0u, ram.word(body(0) + B::kActivationLink));
    EXPECT_EQ(body(0), ram.word(body(3) + B::kActivationLink));
    EXPECT_EQ(body(0), ram.word(body(2) + B::kActivationLink));
    // A count of 0 does nothing.
    Call(ram).args({0, kMerged}).run(func_8009A464);
    EXPECT_EQ(body(0), ram.word(body(3) + B::kActivationLink));
}

TEST_F(Activation, RoomActivationMergesEachCellsBodiesAndActivatesThemWhenSeen) {
    // Two cells: {body 0, the merger (not a body), body 1} and {body 2}.
    const uint32_t merger = ram.word(kObjectArray);
    ram.set_word(kRoom + ActivationRoom::kEntryCount, 3);
    // Room mask 0x4. Camera mask 0x1 shares no bit with it (0x1 & 0x4 = 0), so the room is not
    // seen. Camera mask 0x6 shares bit 0x4, so it is.
    ram.set_word(kRoom + ActivationRoom::kRoomMask, 0x4);
    ram.set_word(kRoom + ActivationRoom::kFirstCell, kCells);
    ram.set_word(kCells + ActivationRoom::kCellFirstEntry, kEntries);
    ram.set_word(kCells + ActivationRoom::kCellNext, kCells + 0x40);
    ram.set_word(kCells + 0x40 + ActivationRoom::kCellFirstEntry, kEntries + 0x180);
    ram.set_word(kCells + 0x40 + ActivationRoom::kCellNext, 0);
    const std::pair<uint32_t, uint32_t> entries[] = {{kEntries, body(0)}, {kEntries + 0x80, merger}, {kEntries + 0x100, body(1)}};
    for (size_t i = 0; i < 3; i++) {
        ram.set_word(entries[i].first + ActivationRoom::kEntryObject, entries[i].second);
        // Chains the first cell's three entries. The last entry's next is 0.
        ram.set_word(entries[i].first + ActivationRoom::kEntryNext, i < 2 ? entries[i + 1].first : 0);
    }
    ram.set_word(kEntries + 0x180 + ActivationRoom::kEntryObject, body(2));
    ram.set_word(kEntries + 0x180 + ActivationRoom::kEntryNext, 0);
    // Snapshot of the second heap's top. Each activation must leave it where it was, so any
    // temporary use is released.
    const uint32_t heap = ram.word(HeapState::kSecondTop);

    for (const uint32_t camera_mask : {0x1u, 0x6u}) {
        SCOPED_TRACE(camera_mask);
        // Every body starts as an unlinked, marked root, so each pass's links and cleared marks
        // come from this call alone.
        for (int i = 0; i < kBodyCount; i++) {
            ram.set_word(body(i) + B::kActivationLink, 0);
            ram.set_word(body(i) + B::kSolverFlags, B::kFlagActivationMark);
        }
        ram.set_word(CameraRecord::kAddress + CameraRecord::kRoomMask, camera_mask);
        Call(ram).args({kRoom}).run(func_8009A4F0);
        const bool seen = camera_mask != 0x1;
        // The merger entry is skipped as a non-body, so body 1 still joins body 0 in the first
        // cell. Body 2, alone in its cell, stays a root.
        EXPECT_EQ(body(0), ram.word(body(1) + B::kActivationLink));
        EXPECT_EQ(0u, ram.word(body(2) + B::kActivationLink));
        EXPECT_EQ(seen, (ram.word(body(0) + B::kSolverFlags) & B::kFlagActivationMark) == 0);
        EXPECT_EQ(seen, (ram.word(body(2) + B::kSolverFlags) & B::kFlagActivationMark) == 0);
        // Body 1 now hangs under body 0, so it keeps its mark whether the room is seen or not.
        EXPECT_NE(0u, ram.word(body(1) + B::kSolverFlags) & B::kFlagActivationMark);
        EXPECT_EQ(heap, ram.word(HeapState::kSecondTop));
    }
    // An unseen room of fewer than two entries is left alone.
    ram.set_word(kRoom + ActivationRoom::kEntryCount, 1);
    // Unlinking body 1 first means any merge would show up again as a link to body 0.
    ram.set_word(body(1) + B::kActivationLink, 0);
    Call(ram).args({kRoom}).run(func_8009A4F0);
    EXPECT_EQ(0u, ram.word(body(1) + B::kActivationLink));
}

TEST_F(Activation, ParkThenUnparkRestoresModesAndVelocitiesExactly) {
    const uint32_t b = body(0);
    ram.set_word(b + B::kLinearMode, B::kModeAlong);
    ram.set_word(b + B::kAngularMode, B::kModeNormal);
    // -0.0f, a tiny value and a huge value make a restore that is not bit-exact visible.
    const std::array<float, 3> v{0.1f, -2.5f, 3e-7f}, w{-0.0f, 7.25f, 1e9f};
    for (uint32_t k = 0; k < 3; k++) {
        ram.set_f32(b + GameObject::kVelocity + 4 * k, v[k]);
        ram.set_f32(b + GameObject::kAngularVelocity + 4 * k, w[k]);
        // Accelerations are zeroed by parking and stay zero after unparking; only modes and
        // velocities come back.
        ram.set_f32(b + B::kLinearAcceleration + 4 * k, 5.0f);
        ram.set_f32(b + B::kAngularAcceleration + 4 * k, 6.0f);
    }
    // Argument 1 parks and freezes: both modes locked, the resting flag set, all four vectors
    // zeroed, and one geometry refresh recorded.
    Call(ram).args({b, 1}).run(func_8009A674);
    EXPECT_EQ(B::kModeLocked, ram.word(b + B::kLinearMode));
    EXPECT_EQ(B::kModeLocked, ram.word(b + B::kAngularMode));
    EXPECT_TRUE(frozen(0));
    EXPECT_NE(0u, ram.word(b + B::kSolverFlags) & B::kFlagBodyResting);
    for (uint32_t k = 0; k < 12; k += 4) {
        for (const uint32_t at : {GameObject::kVelocity, GameObject::kAngularVelocity, B::kLinearAcceleration,
                                  B::kAngularAcceleration}) {
            EXPECT_EQ(0.0f, ram.f32(b + at + k));
        }
    }
    EXPECT_EQ((std::vector<std::string>{"geometry " + low(b)}), calls);

    // Argument 0 unparks: the frozen flag is clear, the saved modes return, and the velocities
    // come back with their original bits.
    Call(ram).args({b, 0}).run(func_8009A674);
    EXPECT_FALSE(frozen(0));
    EXPECT_EQ(B::kModeAlong, ram.word(b + B::kLinearMode));
    EXPECT_EQ(B::kModeNormal, ram.word(b + B::kAngularMode));
    for (uint32_t k = 0; k < 3; k++) {
        EXPECT_EQ(mivora::read_u32(ram, b + GameObject::kVelocity + 4 * k), std::bit_cast<uint32_t>(v[k]));
        EXPECT_EQ(mivora::read_u32(ram, b + GameObject::kAngularVelocity + 4 * k), std::bit_cast<uint32_t>(w[k]));
        EXPECT_EQ(0.0f, ram.f32(b + B::kLinearAcceleration + 4 * k));
        EXPECT_EQ(0.0f, ram.f32(b + B::kAngularAcceleration + 4 * k));
    }
    // A park argument with bit 0 clear parks without freezing.
    Call(ram).args({b, 2}).run(func_8009A674);
    EXPECT_FALSE(frozen(0));
    EXPECT_EQ(B::kModeLocked, ram.word(b + B::kLinearMode));
}

} // namespace
