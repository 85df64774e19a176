// Mesh against mesh contacts on box meshes written by the toolkit, contacts from a real contact
// pool: boxes apart, a box's bottom face reaching into another's top, a corner of each inside
// the other; and the grouping and face-graph search on hand-made hit records.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "quorix_game/node_pool.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

// The contacts' motion terms play no part here.
extern "C" void func_8008208C(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t i = 0; i < 12; i += 4) {
        mivora::write_f32(rdram, static_cast<uint32_t>(ctx->r6) + i, 0.0f);
        mivora::write_f32(rdram, static_cast<uint32_t>(ctx->r7) + i, 0.0f);
    }
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;
namespace k = mesh_mesh_data;

constexpr uint32_t kWorld = 0x80400000, kPoolBlock = 0x80410000, kClass = 0x80420000;
constexpr uint32_t kT = 0x80430000, kS = 0x80431000, kHead = 0x80440000, kMeshT = 0x80450000, kMeshS = 0x80460000;

class MeshMesh : public ::testing::Test {
protected:
    void SetUp() override {
        ram.set_word(kWorld + GameWorld::kContactPool + NodePool::kBlock, kPoolBlock);
        Call(ram).args({kWorld + GameWorld::kContactPool, ContactRecord::kSize, 32}).run(func_8007F3C0);
        quorix_test::collision_data::plant(ram);
        quorix_test::game_data::plant_math(ram);
        ram.set_f32(contact_data::kPointScale, 1.0f);
        for (uint32_t table : {contact_data::kFirstCoefficientTable, contact_data::kSecondCoefficientTable}) {
            ram.set_f32(table, 1.0f);
        }
        ram.set_f32(k::kBestDepthStart, -1e9f);
        ClassBuilder(ram, kClass);
        for (uint32_t body : {kT, kS}) {
            ram.set_word(body + GameObject::kClass, kClass);
            ram.set_word(body + GameObject::kWorld, kWorld);
        }
        const float centre[3] = {0, 0, 0}, half[3] = {1, 1, 1};
        s_box = quorix_test::write_box_mesh(ram, kS, kMeshS, centre, half);
        ram.set_word(kHead, 0);
    }
    // T is the box [lo, hi]; S's whole node array is the collected list.
    void run(const float lo[3], const float hi[3]) {
        const float centre[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
        const float half[3] = {(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2};
        quorix_test::write_box_mesh(ram, kT, kMeshT, centre, half);
        Call(ram).args({kT, kS, 6, s_box.node(0), s_box.node(0), kHead}).run(func_800536D8);
    }
    std::vector<uint32_t> contacts() const {
        std::vector<uint32_t> list;
        for (uint32_t c = ram.word(kHead); c != 0; c = ram.word(c + ContactRecord::kNext)) {
            list.push_back(c);
        }
        return list;
    }
    int32_t word(uint32_t c, uint32_t field) const { return static_cast<int32_t>(ram.word(c + field)); }
    void expect_marks_clear(uint32_t faces) const {
        for (uint32_t f = 0; f < 6; f++) {
            EXPECT_EQ(0, ram.half(faces + 24 * f + CollisionFace::kMarks)) << "face " << f;
        }
    }

    ConsoleRam ram;
    quorix_test::BoxMesh s_box{};
};

TEST_F(MeshMesh, BoxesApartMakeNothing) {
    const float lo[3] = {3, 3, 3}, hi[3] = {5, 5, 5};
    run(lo, hi);
    EXPECT_TRUE(contacts().empty());
    expect_marks_clear(kMeshS + 0x100);
}

// T's bottom face lies 0.1 below S's top: its four bottom corners are inside S, each with one
// edge leaving through S's top face and its bottom edges wholly inside.
TEST_F(MeshMesh, FaceReachingIntoAnotherGivesOneVertexContactPerCorner) {
    const float lo[3] = {-0.5f, -0.5f, 0.9f}, hi[3] = {0.5f, 0.5f, 2.9f};
    run(lo, hi);
    const std::vector<uint32_t> list = contacts();
    ASSERT_EQ(4u, list.size());
    std::vector<int32_t> vertices;
    for (uint32_t c : list) {
        EXPECT_EQ(ContactRecord::kVertexFace, word(c, ContactRecord::kKind));
        EXPECT_EQ(kT, ram.word(c + ContactRecord::kSideA + ContactRecord::kBody));
        EXPECT_EQ(kS, ram.word(c + ContactRecord::kSideB + ContactRecord::kBody));
        EXPECT_EQ(5, word(c, ContactRecord::kFeature0)) << "S's top face";
        EXPECT_NEAR(-0.1f, ram.f32(c + ContactRecord::kSeparation), 1e-6);
        EXPECT_EQ(1.0f, ram.f32(c + ContactRecord::kNormal + 8));
        vertices.push_back(word(c, ContactRecord::kFeature1));
    }
    std::sort(vertices.begin(), vertices.end());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), vertices) << "T's bottom corners";
    expect_marks_clear(kMeshS + 0x100);
    expect_marks_clear(kMeshT + 0x100);
}

// T's corner 0 is 0.1 below S's top and S's corner 7 is 0.1 inside T's bottom: each gets one
// vertex contact against the face it is least deep behind.
TEST_F(MeshMesh, CornersInsideEachOtherTakeTheirShallowestFace) {
    const float lo[3] = {0.5f, 0.5f, 0.9f}, hi[3] = {2.5f, 2.5f, 2.9f};
    run(lo, hi);
    const std::vector<uint32_t> list = contacts();
    ASSERT_EQ(2u, list.size());
    // Made in order: T's vertex first, then S's; the list's head is the newest.
    const uint32_t of_t = list[1], of_s = list[0];
    EXPECT_EQ(ContactRecord::kVertexFace, word(of_t, ContactRecord::kKind));
    EXPECT_EQ(0, word(of_t, ContactRecord::kFeature1));
    EXPECT_EQ(5, word(of_t, ContactRecord::kFeature0));
    EXPECT_NEAR(-0.1f, ram.f32(of_t + ContactRecord::kSeparation), 1e-6);
    EXPECT_EQ(ContactRecord::kVertexFace, word(of_s, ContactRecord::kKind));
    EXPECT_EQ(kS, ram.word(of_s + ContactRecord::kSideA + ContactRecord::kBody));
    EXPECT_EQ(7, word(of_s, ContactRecord::kFeature1));
    EXPECT_EQ(4, word(of_s, ContactRecord::kFeature0)) << "T's bottom face";
    EXPECT_NEAR(-0.1f, ram.f32(of_s + ContactRecord::kSeparation), 1e-6);
}

// T is a tetrahedron standing on its apex, which reaches 0.1 below S's top face: one vertex
// through one face, one kind-1 contact with the apex's depth as negative separation.
TEST_F(MeshMesh, OneVertexThroughAFaceGivesOneVertexContact) {
    const std::vector<quorix_test::MeshVertex> vertices = {
        {0, 0, 0.9f}, {1, 0, 2}, {-0.5f, 0.866f, 2}, {-0.5f, -0.866f, 2}};
    // Counter-clockwise seen from outside: the top, then the three sides.
    const std::vector<std::vector<int>> faces = {{1, 2, 3}, {0, 2, 1}, {0, 3, 2}, {0, 1, 3}};
    quorix_test::write_convex_mesh(ram, kT, kMeshT, vertices, faces);
    EXPECT_FLOAT_EQ(1.0f, ram.f32(kMeshT + 48 + CollisionFace::kNormal + 8)) << "the top faces up";
    Call(ram).args({kT, kS, 6, s_box.node(0), s_box.node(0), kHead}).run(func_800536D8);
    const std::vector<uint32_t> list = contacts();
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(ContactRecord::kVertexFace, word(list[0], ContactRecord::kKind));
    EXPECT_EQ(0, word(list[0], ContactRecord::kFeature1)) << "the apex";
    EXPECT_EQ(5, word(list[0], ContactRecord::kFeature0)) << "S's top face";
    EXPECT_NEAR(0.9f - 1.0f, ram.f32(list[0] + ContactRecord::kSeparation), 1e-6);
    EXPECT_EQ(0.9f, ram.f32(list[0] + ContactRecord::kSideA + ContactRecord::kPoint + 8));
}

// Hand-made hits over hand-made edges.
class Grouping : public ::testing::Test {
protected:
    uint32_t edge(int i, int16_t a, int16_t b, int16_t face = 0, int16_t other = 0) {
        const uint32_t at = kEdges + 12u * static_cast<uint32_t>(i);
        ram.set_half(at, static_cast<uint16_t>(a));
        ram.set_half(at + 2, static_cast<uint16_t>(b));
        ram.set_half(at + 4, static_cast<uint16_t>(face));
        ram.set_half(at + 6, static_cast<uint16_t>(other));
        return at;
    }
    uint32_t hit(int i, uint32_t first_face, uint32_t second_face, uint32_t on_edge) {
        const uint32_t at = kHits + SegmentHit::kSize * static_cast<uint32_t>(i);
        ram.set_f32(at + SegmentHit::kEntryPoint, 1.0f);
        ram.set_f32(at + SegmentHit::kExitPoint, 2.0f);
        ram.set_word(at + SegmentHit::kEntryPlane, first_face);
        ram.set_word(at + SegmentHit::kExitPlane, second_face);
        ram.set_f32(at + SegmentHit::kEntryParameter, 0.25f);
        ram.set_f32(at + SegmentHit::kExitParameter, 0.75f);
        ram.set_word(at + k::kHitEdge, on_edge);
        ram.set_word(at + k::kHitSwapped, 0);
        return at;
    }
    int32_t group(int count) {
        ram.set_word(kPass, 0);
        Call(ram).args({static_cast<uint32_t>(count), kHits, kCount, kVertices, kChains, kPass}).run(func_800532C8);
        return static_cast<int32_t>(ram.word(kCount));
    }
    std::vector<uint32_t> chain(uint32_t head) const {
        std::vector<uint32_t> list;
        for (uint32_t h = head; h != 0; h = ram.word(h + k::kHitLink)) {
            list.push_back(h);
        }
        return list;
    }
    static constexpr uint32_t kEdges = 0x80500000, kHits = 0x80510000, kCount = 0x80520000, kVertices = 0x80520100,
                              kChains = 0x80520400, kPass = 0x80520800, kFaceA = 0x80530000, kFaceB = 0x80530018;
    ConsoleRam ram;
};

TEST_F(Grouping, HitsGoToTheirInsideVertexOrPassThrough) {
    const uint32_t h0 = hit(0, 0, kFaceA, edge(0, 2, 9));        // vertex 2 inside
    const uint32_t h1 = hit(1, kFaceB, 0, edge(1, 8, 2));        // swapped: vertex 2 again
    const uint32_t h2 = hit(2, kFaceA, kFaceB, edge(2, 5, 6));   // through
    const uint32_t h3 = hit(3, 0, kFaceB, edge(3, 4, 7));        // vertex 4 alone...
    hit(4, 0, 0, edge(4, 4, 3));                                  // ...but an inside edge leads to it
    const uint32_t h5 = hit(5, 0, kFaceA, edge(5, 6, 1));        // vertex 6 alone: passes through
    ASSERT_EQ(2, group(6));
    EXPECT_EQ(2, static_cast<int32_t>(ram.word(kVertices)));
    EXPECT_EQ(4, static_cast<int32_t>(ram.word(kVertices + 4)));
    EXPECT_EQ((std::vector<uint32_t>{h1, h0}), chain(ram.word(kChains)));
    EXPECT_EQ((std::vector<uint32_t>{h3}), chain(ram.word(kChains + 4)));
    EXPECT_EQ((std::vector<uint32_t>{h5, h2}), chain(ram.word(kPass)));
    // The swapped hit has its sides exchanged and is flagged.
    EXPECT_EQ(1u, ram.word(h1 + k::kHitSwapped));
    EXPECT_EQ(kFaceB, ram.word(h1 + SegmentHit::kExitPlane));
    EXPECT_EQ(0u, ram.word(h1 + SegmentHit::kEntryPlane));
    EXPECT_EQ(2.0f, ram.f32(h1 + SegmentHit::kEntryPoint));
    EXPECT_EQ(0.75f, ram.f32(h1 + SegmentHit::kEntryParameter));
}

// Faces 0-1-2-3 joined in a chain by candidate hits' edges; face 4 joined to none.
TEST_F(Grouping, FaceGraphSearchFindsTheJoiningEdges) {
    const uint32_t faces = 0x80540000, out = 0x80550000;
    const uint32_t a = hit(0, 0, 0, edge(0, 0, 0, 1, 2));
    const uint32_t b = hit(1, 0, 0, edge(1, 0, 0, 0, 1));
    const uint32_t c = hit(2, 0, 0, edge(2, 0, 0, 3, 2));
    ram.set_word(a + k::kHitLink, b);
    ram.set_word(b + k::kHitLink, c);
    ram.set_word(c + k::kHitLink, 0);
    EXPECT_EQ(3, Call(ram).args({faces, 0, 3, a}).stack_word(16, out).run(func_80053584).v0());
    EXPECT_EQ(c, ram.word(out)) << "the target side first";
    EXPECT_EQ(a, ram.word(out + 4));
    EXPECT_EQ(b, ram.word(out + 8));
    EXPECT_EQ(1, Call(ram).args({faces, 1, 0, a}).stack_word(16, out).run(func_80053584).v0());
    EXPECT_EQ(0, Call(ram).args({faces, 0, 4, a}).stack_word(16, out).run(func_80053584).v0());
    for (uint32_t f = 0; f < 5; f++) {
        EXPECT_EQ(0, ram.half(faces + 24 * f + CollisionFace::kMarks));
    }
}

// 70 inside vertices, two crossings each: the arrays hold 64 and the words after them stay.
TEST_F(Grouping, VertexArraysNeverOverflow) {
    constexpr int kVertexCount = 70;
    for (int v = 0; v < kVertexCount; v++) {
        hit(2 * v, 0, kFaceA, edge(2 * v, static_cast<int16_t>(v), 200));
        hit(2 * v + 1, 0, kFaceB, edge(2 * v + 1, static_cast<int16_t>(v), 201));
    }
    ram.set_word(kVertices + 4 * k::kVertices, 0xDEADBEEF);
    ram.set_word(kChains + 4 * k::kVertices, 0xDEADBEEF);
    EXPECT_EQ(k::kVertices, group(2 * kVertexCount));
    EXPECT_EQ(0xDEADBEEFu, ram.word(kVertices + 4 * k::kVertices));
    EXPECT_EQ(0xDEADBEEFu, ram.word(kChains + 4 * k::kVertices));
    EXPECT_EQ(63, static_cast<int32_t>(ram.word(kVertices + 4 * (k::kVertices - 1))));
}

// Face 0 joined to 80 faces, none of them the target: the queue holds 64 and the search ends
// with nothing found and every mark cleared.
TEST_F(Grouping, FaceGraphSearchQueueNeverOverflows) {
    const uint32_t faces = 0x80540000, out = 0x80550000;
    uint32_t candidates = 0;
    for (int i = 0; i < 80; i++) {
        const uint32_t h = hit(i, 0, 0, edge(i, 0, 0, 0, static_cast<int16_t>(i + 1)));
        ram.set_word(h + k::kHitLink, candidates);
        candidates = h;
    }
    EXPECT_EQ(0, Call(ram).args({faces, 0, 99, candidates}).stack_word(16, out).run(func_80053584).v0());
    for (uint32_t f = 0; f < 100; f++) {
        ASSERT_EQ(0, ram.half(faces + 24 * f + CollisionFace::kMarks)) << "face " << f;
    }
}

} // namespace
