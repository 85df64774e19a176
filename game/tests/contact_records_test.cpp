// Contact records over a contact pool in console RAM: creation with its points, materials, pair
// coefficients, root callbacks and refresh; the coefficient rules and caps; per-face materials
// through the body's geometry nodes; an exhausted pool; and freeing a list. The bodies' motion
// terms come from a recording fake of the body routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quorix_game/input.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
// Shared log written by the body-term fake and the class-slot recorders; SetUp clears it.
std::vector<std::string> calls;
}

// The body's motion terms at a point: velocity = 2 P + (body's low byte), second = P + 1.
extern "C" void func_8008208C(uint8_t* rdram, mivora_context* ctx) {
    const auto body = static_cast<uint32_t>(ctx->r4), point = static_cast<uint32_t>(ctx->r5);
    const auto first = static_cast<uint32_t>(ctx->r6), second = static_cast<uint32_t>(ctx->r7);
    for (uint32_t i = 0; i < 12; i += 4) {
        const float p = mivora::read_f32(rdram, point + i);
        mivora::write_f32(rdram, first + i, 2 * p + static_cast<float>(body & 0xFF));
        mivora::write_f32(rdram, second + i, p + 1);
    }
    calls.push_back("terms " + std::to_string(body & 0xFFFF));
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;
using quorix_test::PlaneTree;

// The pool holds four contact records, so a fifth creation without a free in between fails.
constexpr uint32_t kWorld = 0x80400000, kPoolBlock = 0x80410000;
constexpr uint32_t kRootClass = 0x80420000, kPlainClass = 0x80420100, kRecorders = 0x80700000;
constexpr uint32_t kRootA = 0x80430000, kBodyA = 0x80431000, kBodyB = 0x80432000;
constexpr uint32_t kPoint = 0x80440000, kNormal = 0x80440010, kHead = 0x80440020;
constexpr int32_t kPoolNodes = 4;

struct Material {
    float weight, value;
};
// Material number -> {weight, weighted value} in each table.
constexpr Material kFirst[] = {{1, 0.5f}, {3, 0.9f}, {1, -4}, {2, 1}};
constexpr Material kSecond[] = {{1, 0.2f}, {1, 0.4f}, {1, -3}, {1, 5}};
constexpr float kFirstFactor = 0.5f, kSecondCapped = 0.75f, kLoneFirstFactor = 0.25f, kLoneSecondCapped = 0.55f;
// The caps are doubles and are planted as 8-byte values, unlike the float constants.
constexpr double kSecondCap = 0.9, kLoneSecondCap = 0.6;

// Sum of the two weighted values over the sum of the two weights, with negatives clamped to 0. For
// materials 1 and 3 this gives (0.9 + 1) / (3 + 2) = 0.38. For 2 and 0 it gives (−4 + 0.5) / 2 =
// −1.75, which becomes 0.
float expected_first(int a, int b) {
    const float c = (kFirst[a].value + kFirst[b].value) / (kFirst[a].weight + kFirst[b].weight);
    return c < 0 ? 0 : c;
}
// A quotient above the cap yields the capped value, not the cap itself. For materials 1 and 3,
// (0.4 + 5) / 2 = 2.7 exceeds 0.9, so the result is 0.75.
float expected_second(int a, int b, double cap, float capped) {
    const float c = (kSecond[a].value + kSecond[b].value) / (kSecond[a].weight + kSecond[b].weight);
    return c < 0 ? 0 : (c > cap ? capped : c);
}

class Contacts : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        ram.set_word(kWorld + GameWorld::kContactPool + NodePool::kBlock, kPoolBlock);
        // The pool's block pointer is set before func_8007F3C0 builds kPoolNodes records of
        // ContactRecord::kSize within it.
        Call(ram).args({kWorld + GameWorld::kContactPool, ContactRecord::kSize, kPoolNodes}).run(func_8007F3C0);
        for (uint32_t i = 0; i < 4; i++) {
            ram.set_f32(contact_data::kFirstCoefficientTable + 8 * i, kFirst[i].weight);
            ram.set_f32(contact_data::kFirstCoefficientTable + 8 * i + 4, kFirst[i].value);
            ram.set_f32(contact_data::kSecondCoefficientTable + 8 * i, kSecond[i].weight);
            ram.set_f32(contact_data::kSecondCoefficientTable + 8 * i + 4, kSecond[i].value);
        }
        ram.set_f32(contact_data::kPointScale, 1.0f);
        ram.set_f32(contact_data::kFirstCoefficientFactor, kFirstFactor);
        mivora::write_f64(ram, contact_data::kSecondCoefficientCap, kSecondCap);
        ram.set_f32(contact_data::kSecondCoefficientCapped, kSecondCapped);
        ram.set_f32(contact_data::kLoneFirstCoefficientFactor, kLoneFirstFactor);
        mivora::write_f64(ram, contact_data::kLoneSecondCoefficientCap, kLoneSecondCap);
        ram.set_f32(contact_data::kLoneSecondCoefficientCapped, kLoneSecondCapped);
        quorix_test::collision_data::plant(ram);

        // Both recorders log r6, the side whose root is being told.
        auto made = [](uint8_t*, mivora_context* c) {
            calls.push_back("made " + std::to_string(static_cast<int32_t>(c->r6)));
        };
        auto refreshed = [](uint8_t*, mivora_context* c) {
            calls.push_back("refreshed " + std::to_string(static_cast<int32_t>(c->r6)));
        };
        // Only the root class has the creation (0x7C) and refresh (0x80) slots, each with its own
        // stub address. The plain class has neither.
        ClassBuilder(ram, kRootClass).slot(0x7C, made, kRecorders).slot(0x80, refreshed, kRecorders + 0x10);
        ClassBuilder(ram, kPlainClass);
        // A is a child of root RA; B is its own root without callbacks.
        body(kRootA, kRootClass, 0, 0);
        body(kBodyA, kPlainClass, kRootA, 1);
        body(kBodyB, kPlainClass, 0, 3);
        vec(kPoint, 1, 2, 3);
        vec(kNormal, 0, 0, 1);
        ram.set_word(kHead, 0);
    }
    // The material goes in the top byte of the flags. The cast through uint8_t stops a negative
    // material from filling the lower bits. The whole flags word is overwritten, so any earlier
    // flag is dropped.
    void body(uint32_t at, uint32_t object_class, uint32_t parent, int8_t material) {
        ram.set_word(at + GameObject::kClass, object_class);
        ram.set_word(at + GameObject::kWorld, kWorld);
        ram.set_word(at + GameObject::kParent, parent);
        ram.set_word(at + GameObject::kFlags, static_cast<uint32_t>(static_cast<uint8_t>(material)) << 24);
    }
    void vec(uint32_t at, float x, float y, float z) {
        ram.set_f32(at, x);
        ram.set_f32(at + 4, y);
        ram.set_f32(at + 8, z);
    }
    // Seven argument words: both bodies, the point, the normal, the separation bits, the kind and
    // the list head's address. It returns the new record, or 0 when none was made.
    uint32_t create(float separation, int32_t kind, uint32_t a = kBodyA, uint32_t b = kBodyB) {
        return Call(ram).args({a, b, kPoint, kNormal, f32_bits(separation), static_cast<uint32_t>(kind), kHead})
            .run(func_80052938)
            .v0u();
    }
    float side_f32(uint32_t contact, uint32_t side, uint32_t field, uint32_t k) const {
        return ram.f32(contact + side + field + 4 * k);
    }

    ConsoleRam ram;
};

TEST_F(Contacts, CreationFillsTheRecordAndLinksItAtTheHead) {
    const uint32_t first = create(-0.5f, ContactRecord::kSphereSphere);
    ASSERT_NE(0u, first);
    EXPECT_EQ(first, ram.word(kHead));
    EXPECT_EQ(0u, ram.word(first + ContactRecord::kNext));
    EXPECT_EQ(kRootA, ram.word(first + ContactRecord::kSideA + ContactRecord::kRoot));
    EXPECT_EQ(kBodyA, ram.word(first + ContactRecord::kSideA + ContactRecord::kBody));
    EXPECT_EQ(kBodyB, ram.word(first + ContactRecord::kSideB + ContactRecord::kRoot));
    EXPECT_EQ(kBodyB, ram.word(first + ContactRecord::kSideB + ContactRecord::kBody));
    EXPECT_EQ(-0.5f, ram.f32(first + ContactRecord::kSeparation));
    EXPECT_EQ(ContactRecord::kSphereSphere, static_cast<int32_t>(ram.word(first + ContactRecord::kKind)));
    // B's z is 3 − (−0.5 × 1) = 3.5.
    const float a_point[3] = {1, 2, 3}, b_point[3] = {1, 2, 3.5f};   // B = A - separation x normal
    for (uint32_t k = 0; k < 3; k++) {
        EXPECT_EQ(a_point[k], side_f32(first, ContactRecord::kSideA, ContactRecord::kPoint, k));
        EXPECT_EQ(b_point[k], side_f32(first, ContactRecord::kSideB, ContactRecord::kPoint, k));
        EXPECT_EQ(k == 2 ? 1.0f : 0.0f, ram.f32(first + ContactRecord::kNormal + 4 * k));
        EXPECT_EQ(0u, ram.word(first + ContactRecord::kSolverWords + 4 * k));
        // The fake's terms: velocity 2P + body byte, second P + 1; the record keeps A minus B.
        const float va = 2 * a_point[k] + static_cast<float>(kBodyA & 0xFF), vb = 2 * b_point[k] + static_cast<float>(kBodyB & 0xFF);
        EXPECT_EQ(va, side_f32(first, ContactRecord::kSideA, ContactRecord::kPointVelocity, k));
        // With both body bytes 0 the difference is 2 × (A − B), which is −1 in z.
        EXPECT_EQ(va - vb, ram.f32(first + ContactRecord::kVelocityDifference + 4 * k));
        EXPECT_EQ((a_point[k] + 1) - (b_point[k] + 1), ram.f32(first + ContactRecord::kSecondTermDifference + 4 * k));
    }
    // Without geometry descriptions both sides take their own material byte.
    EXPECT_EQ(1, static_cast<int32_t>(ram.word(first + ContactRecord::kSideA + ContactRecord::kMaterial)));
    EXPECT_EQ(3, static_cast<int32_t>(ram.word(first + ContactRecord::kSideB + ContactRecord::kMaterial)));
    // expected_first(1, 3) is 0.38; expected_second(1, 3) hits the cap and becomes 0.75.
    EXPECT_FLOAT_EQ(expected_first(1, 3), ram.f32(first + ContactRecord::kFirstCoefficient));
    EXPECT_FLOAT_EQ(expected_second(1, 3, kSecondCap, kSecondCapped), ram.f32(first + ContactRecord::kSecondCoefficient));
    // Only A's root has callbacks: told of the creation, then the refresh, as side 0.
    EXPECT_EQ((std::vector<std::string>{"made 0", "terms " + std::to_string(kBodyA & 0xFFFF),
                                        "terms " + std::to_string(kBodyB & 0xFFFF), "refreshed 0"}),
              calls);

    // A second creation is linked in front of the first.
    const uint32_t second = create(0.25f, ContactRecord::kMotionFace);
    EXPECT_EQ(second, ram.word(kHead));
    EXPECT_EQ(first, ram.word(second + ContactRecord::kNext));
}

TEST_F(Contacts, CoefficientRules) {
    struct Case {
        const char* name;
        int8_t a, b;
        bool flag;
    };
    const Case cases[] = {
        {"plain", 0, 1, false},
        {"a negative first quotient becomes 0", 2, 0, false},
        {"the flag scales the first", 0, 1, true},
        {"a second quotient above the cap takes the capped value", 3, 3, false},
        {"a negative second quotient becomes 0", 2, 2, false},
    };
    // Each case resets the list head and, at its end, frees its contact through func_80052E3C, so
    // five cases never exhaust the four-record pool.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        body(kBodyA, kPlainClass, kRootA, c.a);
        body(kBodyB, kPlainClass, 0, c.b);
        ram.set_word(input::kEffectWord, c.flag ? contact_data::kFirstCoefficientFlag : 0);
        ram.set_word(kHead, 0);
        const uint32_t contact = create(0, ContactRecord::kSphereSphere);
        ASSERT_NE(0u, contact);
        // The flag scales only the first coefficient. The record uses kFirstFactor and the
        // stand-alone form uses kLoneFirstFactor.
        const float factor = c.flag ? kFirstFactor : 1.0f, lone_factor = c.flag ? kLoneFirstFactor : 1.0f;
        EXPECT_FLOAT_EQ(expected_first(c.a, c.b) * factor, ram.f32(contact + ContactRecord::kFirstCoefficient));
        EXPECT_EQ(expected_second(c.a, c.b, kSecondCap, kSecondCapped), ram.f32(contact + ContactRecord::kSecondCoefficient));
        // The stand-alone forms, with their own constants.
        ram.set_words(0x80450000, {static_cast<uint32_t>(c.a), static_cast<uint32_t>(c.b)});
        EXPECT_FLOAT_EQ(expected_first(c.a, c.b) * lone_factor, Call(ram).args({0x80450000}).run(func_80052830).f0());
        EXPECT_EQ(expected_second(c.a, c.b, kLoneSecondCap, kLoneSecondCapped), Call(ram).args({0x80450000}).run(func_800528A8).f0());
        Call(ram).args({kWorld, contact}).run(func_80052E3C);
    }
}

// Body B with per-face materials: its geometry nodes split at z = 3 (solid below) and its
// description maps node 0 to material record 1, whose material number is 2.
class FaceMaterials : public Contacts {
protected:
    void SetUp() override {
        Contacts::SetUp();
        tree.node(0, 0, 0, 1, 3, PlaneTree::kSolid, PlaneTree::kEmpty);
        ram.set_word(kBodyB + PhysicsBody::kGeometryNodes, tree.root());
        ram.set_word(kBodyB + PhysicsBody::kGeometryDescription, kDescription);
        ram.set_word(kDescription + PhysicsBody::kDescriptionMaterialSlots, kSlots);
        ram.set_half(kSlots, 1);
        ram.set_word(kBodyB + PhysicsBody::kMaterialRecords, kRecords);
        ram.set_byte(kRecords + PhysicsBody::kMaterialRecordSize + PhysicsBody::kMaterialNumber, 2);
        ram.set_word(kBodyB + GameObject::kFlags, (3u << 24) | PhysicsBody::kFlagPerFaceMaterials);
    }
    int32_t material_b(uint32_t contact) const {
        return static_cast<int32_t>(ram.word(contact + ContactRecord::kSideB + ContactRecord::kMaterial));
    }
    static constexpr uint32_t kDescription = 0x80460000, kSlots = 0x80460100, kRecords = 0x80460200;
    PlaneTree tree{ram, 0x80470000, 0x80470100};
};

TEST_F(FaceMaterials, MaterialComesFromTheFaceAtTheSidesPoint) {
    struct Case {
        const char* name;
        // For example, a separation of −2 puts B's point at z = 5, above every face.
        float separation;   // B's point is at z = 3 - separation
        int32_t kind;
        int16_t slot;
        bool per_face;
        int32_t material;
    };
    const Case cases[] = {
        {"B's point on the face (within the band): the face's material", 0.0f, ContactRecord::kSphereFace, 1, true, 2},
        {"B's point in front of every face: its own material", -2.0f, ContactRecord::kSphereFace, 1, true, 3},
        {"a negative slot: its own material", 0.0f, ContactRecord::kSphereFace, -1, true, 3},
        {"without the per-face flag: its own material", 0.0f, ContactRecord::kSphereFace, 1, false, 3},
        // Kind 2 judges B at A's point (z = 3, on the face) although B's own point is in front.
        {"kind 2 resolves B at A's point", -2.0f, ContactRecord::kEdgeFace, 1, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the slot and the flags, so no case depends on the one before.
        ram.set_half(kSlots, static_cast<uint16_t>(c.slot));
        ram.set_word(kBodyB + GameObject::kFlags, (3u << 24) | (c.per_face ? PhysicsBody::kFlagPerFaceMaterials : 0));
        ram.set_word(kHead, 0);
        const uint32_t contact = create(c.separation, c.kind);
        ASSERT_NE(0u, contact);
        EXPECT_EQ(c.material, material_b(contact));
        EXPECT_EQ(1, static_cast<int32_t>(ram.word(contact + ContactRecord::kSideA + ContactRecord::kMaterial)));
        Call(ram).args({kWorld, contact}).run(func_80052E3C);
    }
}

TEST_F(Contacts, EmptyPoolMakesNoContactAndReportsOncePerStep) {
    for (int i = 0; i < kPoolNodes; i++) {
        ASSERT_NE(0u, create(0, ContactRecord::kSphereSphere));
    }
    // The pool is now full; the head is noted so the test can check that failed creations leave
    // the list alone.
    const uint32_t head = ram.word(kHead);
    calls.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(0u, create(0, ContactRecord::kSphereSphere));
    EXPECT_EQ(0u, create(0, ContactRecord::kSphereSphere));
    const std::string same_step = testing::internal::GetCapturedStderr();
    EXPECT_EQ(head, ram.word(kHead));
    EXPECT_TRUE(calls.empty()) << "no callbacks or refresh for a contact not made";
    // Two failures in the same step write one report line between them.
    EXPECT_EQ(1, std::count(same_step.begin(), same_step.end(), '\n')) << same_step;
    EXPECT_EQ(0u, ram.word(0x80000000u)) << "nothing written at address 0";

    // Changing the world's last step time counts as a new step, so the next failure is reported
    // again.
    ram.set_word(kWorld + GameWorld::kLastStepTime, 1234);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0u, create(0, ContactRecord::kSphereSphere));
    const std::string next_step = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, std::count(next_step.begin(), next_step.end(), '\n')) << "reported again in the next step";
}

TEST_F(Contacts, FreeingAListReturnsEveryNodeInListOrder) {
    std::vector<uint32_t> list;
    for (int i = 0; i < 3; i++) {
        // Inserting at the front mirrors the list itself, so list[0] is the head, the newest
        // record.
        list.insert(list.begin(), create(0, ContactRecord::kSphereSphere));
    }
    // The one record still free, which should end up at the tail of the free list.
    const uint32_t spare = ram.word(kWorld + GameWorld::kContactPool + NodePool::kFreeHead);
    Call(ram).args({kWorld, ram.word(kHead)}).run(func_80052E3C);
    // Pushed in list order, so the free list now runs from the list's last back to its first.
    uint32_t free = ram.word(kWorld + GameWorld::kContactPool + NodePool::kFreeHead);
    // The next free node is read from the record's first word.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        EXPECT_EQ(*it, free);
        free = ram.word(free);
    }
    EXPECT_EQ(spare, free);
    // Freeing an empty list (head 0) leaves the free head where it was.
    Call(ram).args({kWorld, 0}).run(func_80052E3C);
    EXPECT_EQ(list.back(), ram.word(kWorld + GameWorld::kContactPool + NodePool::kFreeHead));
}

TEST_F(Contacts, RefreshRecomputesTermsForEveryContact) {
    const uint32_t a = create(0, ContactRecord::kSphereSphere), b = create(1, ContactRecord::kSphereSphere);
    for (uint32_t c : {a, b}) {
        // The planted 99 is overwritten by the refresh, so the difference checked below must be
        // recomputed from the current terms.
        ram.set_f32(c + ContactRecord::kVelocityDifference, 99.0f);
    }
    calls.clear();
    ram.set_words(0x80450000, {a, b});
    // Refreshes the two contacts in the array at 0x80450000. Each contact logs terms for A, terms
    // for B and a refresh call from A's root, giving 3 × 2 = 6 entries.
    Call(ram).args({0, 2, 0x80450000}).run(func_80052D0C);
    EXPECT_EQ(6u, calls.size());
    for (uint32_t c : {a, b}) {
        EXPECT_EQ(side_f32(c, ContactRecord::kSideA, ContactRecord::kPointVelocity, 0) -
                      side_f32(c, ContactRecord::kSideB, ContactRecord::kPointVelocity, 0),
                  ram.f32(c + ContactRecord::kVelocityDifference));
    }
}

} // namespace
