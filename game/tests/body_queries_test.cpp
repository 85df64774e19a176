// Body queries over console-RAM bodies: the box from two points, the in-place box-overlap and
// interaction filters (touching boxes overlap, a root that opts out drops all without asking any
// class), the attachment pass over the body hierarchy list (stopping at the list's null word,
// reading each next link after the callback), and the stand-alone response rows and row links.
// The world's tree-order successor is a fake.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
std::vector<std::string> calls;
std::string low(uint32_t v) { return std::to_string(v & 0xFFFF); }
uint32_t u(uint64_t r) { return static_cast<uint32_t>(r); }
} // namespace

// The next body in tree order after a root's subtree, as the test's world lists them.
extern "C" void func_8008CA1C(uint8_t* rdram, mivora_context* ctx) {
    calls.push_back("next after " + low(u(ctx->r5)) + " class " + std::to_string(ctx->r6));
    ctx->r2 = static_cast<int32_t>(mivora::read_u32(rdram, u(ctx->r5) + 0x300));   // the test's own note
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;
namespace B = PhysicsBody;
namespace C = ContactRecord;
namespace R = ResponseRow;
using V = std::array<float, 3>;

constexpr uint32_t kWorld = 0x80400000, kArray = 0x80401000, kBodies = 0x80410000, kStride = 0x400,
                   kClass = 0x80420000, kVetoClass = 0x80420100, kOwnerClass = 0x80420200, kRecorders = 0x80421000,
                   kVectors = 0x80430000, kRecords = 0x80440000, kContacts = 0x80450000, kRows = 0x80460000;
constexpr uint32_t kNextNote = 0x300;

uint32_t body(int i) { return kBodies + kStride * static_cast<uint32_t>(i); }

class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        quorix_test::game_data::plant_all(ram);
        auto never = [](uint8_t*, mivora_context* ctx) {
            calls.push_back("veto " + low(u(ctx->r4)) + " " + low(u(ctx->r5)));
            ctx->r2 = 0;
        };
        auto refuses = [](uint8_t*, mivora_context* ctx) {
            calls.push_back("veto " + low(u(ctx->r4)) + " " + low(u(ctx->r5)));
            ctx->r2 = 1;
        };
        ClassBuilder(ram, kClass).flags(ObjectClass::kFlagBody).slot(ObjectClass::kPairExclusion, never, kRecorders);
        ClassBuilder(ram, kVetoClass).flags(ObjectClass::kFlagBody).slot(ObjectClass::kPairExclusion, refuses, kRecorders + 0x10);
        for (int i = 0; i < 8; i++) {
            ram.set_word(body(i) + GameObject::kClass, kClass);
        }
    }
    void vec(uint32_t at, const V& v) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(at + 4 * k, v[k]);
        }
    }
    V vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void box(int i, const V& lo, const V& hi) {
        vec(body(i) + B::kBoundsLow, lo);
        vec(body(i) + B::kBoundsHigh, hi);
    }
    void array(const std::vector<uint32_t>& bodies) {
        for (size_t i = 0; i < bodies.size(); i++) {
            ram.set_word(kArray + 4 * static_cast<uint32_t>(i), bodies[i]);
        }
    }
    std::vector<uint32_t> kept(int n) const {
        std::vector<uint32_t> out;
        for (int i = 0; i < n; i++) {
            out.push_back(ram.word(kArray + 4 * static_cast<uint32_t>(i)));
        }
        return out;
    }

    ConsoleRam ram;
};

TEST_F(Queries, BoxFromTwoPointsTakesTheSmallerAndLargerOfEachComponent) {
    vec(kVectors, {1, 5, 3});
    vec(kVectors + 0x10, {2, 4, 3});
    Call(ram).args({kVectors, kVectors + 0x10, kVectors + 0x20, kVectors + 0x30}).run(func_8008CE9C);
    EXPECT_EQ((V{1, 4, 3}), vec(kVectors + 0x20));
    EXPECT_EQ((V{2, 5, 3}), vec(kVectors + 0x30));
}

TEST_F(Queries, BoxOverlapKeepsOverlappingAndTouchingBoxesInOrder) {
    // Query box [1, 2] x [0, 1] x [0, 1].
    vec(kVectors, {1, 0, 0});
    vec(kVectors + 0x10, {2, 1, 1});
    const float just_past = std::nextafter(2.0f, 3.0f);
    box(0, {0, 0, 0}, {1, 1, 1});                 // shares the face x = 1: kept
    box(1, {just_past, 0, 0}, {3, 1, 1});        // starts just past the query's maximum x
    box(2, {1.5f, 0.5f, 2}, {1.8f, 0.8f, 3});     // overlaps in x and y only
    box(3, {1.2f, -5, -5}, {1.4f, 5, 5});         // reaches through: kept
    box(4, {-3, -3, -3}, {0.5f, 0.5f, 0.5f});     // below the query's minimum x
    array({body(0), body(1), body(2), body(3), body(4)});
    EXPECT_EQ(2, Call(ram).args({5, kArray, kVectors, kVectors + 0x10}).run(func_8008CEF4).v0());
    EXPECT_EQ((std::vector<uint32_t>{body(0), body(3)}), kept(2));
    array({body(1)});
    EXPECT_EQ(0, Call(ram).args({0, kArray, kVectors, kVectors + 0x10}).run(func_8008CEF4).v0());
    EXPECT_EQ(body(1), ram.word(kArray));
}

TEST_F(Queries, InteractionFilterAsksBothRootsAndHonoursTheOptOut) {
    // body(1) hangs under body(0); the querying object is body(2), itself under body(3).
    ram.set_word(body(1) + GameObject::kParent, body(0));
    ram.set_word(body(2) + GameObject::kParent, body(3));
    ram.set_word(body(5) + GameObject::kClass, kVetoClass);
    ram.set_word(body(4) + B::kSolverFlags, B::kFlagUnfiltered);
    array({body(1), body(4), body(5), body(6)});
    EXPECT_EQ(2, Call(ram).args({body(2), 4, kArray}).run(func_8008CFB4).v0());
    EXPECT_EQ((std::vector<uint32_t>{body(1), body(6)}), kept(2));
    // Each candidate's root is asked first about the querying root, then the other way; the
    // opted-out body is not asked; the refusing class stops the questions.
    EXPECT_EQ((std::vector<std::string>{"veto " + low(body(0)) + " " + low(body(3)), "veto " + low(body(3)) + " " + low(body(0)),
                                        "veto " + low(body(5)) + " " + low(body(3)),
                                        "veto " + low(body(6)) + " " + low(body(3)), "veto " + low(body(3)) + " " + low(body(6))}),
              calls);
    // A querying root that opts out keeps nothing and asks no class.
    calls.clear();
    ram.set_word(body(3) + B::kSolverFlags, B::kFlagUnfiltered);
    array({body(1), body(6)});
    EXPECT_EQ(0, Call(ram).args({body(2), 2, kArray}).run(func_8008CFB4).v0());
    EXPECT_TRUE(calls.empty());
}

TEST_F(Queries, AttachmentPassWalksEachSubtreeAndStopsAtTheListEnd) {
    // Body list: r0, c1, c2 (r0's subtree), r3 (its own subtree runs to the list's null word).
    const uint32_t list = kArray + 0x100;
    ram.set_words(list, {body(0), body(1), body(2), body(3), 0});
    ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kArray, list);
    for (int i = 0; i < 4; i++) {
        ram.set_word(body(i) + B::kBodyIndex, static_cast<uint32_t>(i));
    }
    ram.set_word(body(0) + kNextNote, body(3));
    ram.set_word(body(3) + kNextNote, 0);
    // The owner's callback records and unlinks the next record of the second body's list, so the
    // pass sees the next link as it is after the call.
    auto callback = [](uint8_t* rdram, mivora_context* ctx) {
        const uint32_t record = u(ctx->r5);
        calls.push_back("callback " + low(u(ctx->r4)) + " record " + low(record) + " dt " +
                        std::to_string(std::bit_cast<float>(u(ctx->r6))));
        if (record == kRecords + 0x20) {
            mivora::write_u32(rdram, record + AttachmentRecord::kNext, kRecords + 0x60);
        }
    };
    ClassBuilder(ram, kOwnerClass).slot(ObjectClass::kAttachmentCallback, callback, kRecorders + 0x20);
    const uint32_t owner = kRecords + 0x200, silent = kRecords + 0x300;
    ram.set_word(owner + GameObject::kClass, kOwnerClass);
    ram.set_word(silent + GameObject::kClass, kClass);   // no slot +0x28
    auto record = [&](uint32_t at, uint32_t who, uint32_t next) {
        ram.set_word(at + AttachmentRecord::kOwner, who);
        ram.set_word(at + AttachmentRecord::kNext, next);
    };
    record(kRecords, silent, kRecords + 0x20);
    record(kRecords + 0x20, owner, kRecords + 0x40);   // its callback redirects past +0x40
    record(kRecords + 0x40, owner, 0);
    record(kRecords + 0x60, owner, 0);
    record(kRecords + 0x80, owner, 0);
    ram.set_word(body(1) + B::kAttachments, kRecords);
    ram.set_word(body(3) + B::kAttachments, kRecords + 0x80);
    ram.set_words(kArray, {body(0), body(3)});
    Call(ram).args({kWorld, 2, kArray, f32_bits(0.5f)}).run(func_8008BD58);
    EXPECT_EQ((std::vector<std::string>{"next after " + low(body(0)) + " class 1", "callback " + low(owner) + " record " +
                                            low(kRecords + 0x20) + " dt 0.500000",
                                        "callback " + low(owner) + " record " + low(kRecords + 0x60) + " dt 0.500000",
                                        "next after " + low(body(3)) + " class 1",
                                        "callback " + low(owner) + " record " + low(kRecords + 0x80) + " dt 0.500000"}),
              calls);
}

TEST_F(Queries, ResponseRowsAndRowLinks) {
    // Each side owner writes as many rows as its class says (A: 2, B: 1), naming body(i) with
    // the direction it was given.
    auto rows = [](uint8_t* rdram, mivora_context* ctx) {
        const uint32_t owner = u(ctx->r4), direction = u(ctx->r6), out = u(ctx->r7);
        const uint32_t n = mivora::read_u32(rdram, owner + 0x300);
        for (uint32_t i = 0; i < n; i++) {
            mivora::write_u32(rdram, out + R::kSize * i + R::kBody, owner + 4 * i);
            for (uint32_t k = 0; k < 12; k += 4) {
                mivora::write_u32(rdram, out + R::kSize * i + R::kLinear + k, mivora::read_u32(rdram, direction + k));
            }
        }
        calls.push_back("rows of " + low(owner) + " side " + low(u(ctx->r5)));
        ctx->r2 = static_cast<int32_t>(n);
    };
    ClassBuilder(ram, kOwnerClass).slot(solver_slots::kResponseRows, rows, kRecorders + 0x30);
    for (int i = 0; i < 4; i++) {
        ram.set_word(body(i) + GameObject::kClass, kOwnerClass);
        ram.set_word(body(i) + 0x300, i % 2 == 0 ? 2u : 1u);
    }
    const uint32_t c0 = kContacts, c1 = kContacts + C::kSize, starts = kVectors + 0x100;
    for (const auto& [c, a, b] : {std::tuple{c0, body(0), body(1)}, std::tuple{c1, body(2), body(3)}}) {
        ram.set_word(c + C::kSideA + C::kRoot, a);
        ram.set_word(c + C::kSideB + C::kRoot, b);
    }
    ram.set_words(kArray, {c0, c1});
    vec(kVectors, {0, 0, 1});
    vec(kVectors + 12, {1, 0, 0});
    Call call(ram);
    call.args({0, 2, kArray, kVectors}).stack_word(16, starts).stack_word(20, kRows).run(func_8008D260);
    EXPECT_EQ(6, call.v0());
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 6}), (std::vector<uint32_t>{ram.word(starts), ram.word(starts + 4), ram.word(starts + 8)}));
    EXPECT_EQ((std::vector<std::string>{"rows of " + low(body(0)) + " side " + low(c0), "rows of " + low(body(1)) + " side " + low(c0 + C::kSideB),
                                        "rows of " + low(body(2)) + " side " + low(c1), "rows of " + low(body(3)) + " side " + low(c1 + C::kSideB)}),
              calls);
    EXPECT_EQ((V{0, 0, 1}), vec(kRows + R::kLinear));
    EXPECT_EQ((V{0, 0, -1}), vec(kRows + 2 * R::kSize + R::kLinear));
    EXPECT_EQ((V{-1, 0, 0}), vec(kRows + 5 * R::kSize + R::kLinear));
    EXPECT_EQ(body(3), ram.word(kRows + 5 * R::kSize + R::kBody));

    // Contact 1's rows (3 to 5) link their bodies; contact 0's are left alone; clearing undoes it.
    Call(ram).args({0, 1, starts, kRows}).run(func_8008D3A4);
    EXPECT_EQ(kRows + 3 * R::kSize, ram.word(body(2) + B::kRowLink));
    EXPECT_EQ(kRows + 4 * R::kSize, ram.word(body(2) + 4 + B::kRowLink));
    EXPECT_EQ(kRows + 5 * R::kSize, ram.word(body(3) + B::kRowLink));
    EXPECT_EQ(0u, ram.word(body(0) + B::kRowLink));
    Call(ram).args({0, 1, starts, kRows}).run(func_8008D3EC);
    EXPECT_EQ(0u, ram.word(body(2) + B::kRowLink));
    EXPECT_EQ(0u, ram.word(body(3) + B::kRowLink));
}

} // namespace
