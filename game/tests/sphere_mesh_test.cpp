// Sphere against mesh contacts on a box mesh written by the toolkit, with contacts from a real
// contact pool and nodes collected in the real second heap: a sphere on a face, on an edge and
// on a corner, a sphere that touches nothing, and a given node list.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quorix_game/memory.h"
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
    // Zeroes the three floats at the address in r6 and the three at the address in r7, at byte
    // offsets 0, 4 and 8.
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

constexpr uint32_t kWorld = 0x80400000, kPoolBlock = 0x80410000, kClass = 0x80420000;
constexpr uint32_t kSphere = 0x80430000, kMesh = 0x80431000, kHead = 0x80440000, kCentre = 0x80440010,
                   kMeshData = 0x80450000;

struct V {
    float x, y, z;
};

class SphereMesh : public ::testing::Test {
protected:
    void SetUp() override {
        Call(ram).run(func_80061300);
        // The contact pool's block word must be in place before func_8007F3C0 is called with the
        // pool, the record size and 16.
        ram.set_word(kWorld + GameWorld::kContactPool + NodePool::kBlock, kPoolBlock);
        Call(ram).args({kWorld + GameWorld::kContactPool, ContactRecord::kSize, 16}).run(func_8007F3C0);
        quorix_test::collision_data::plant(ram);
        quorix_test::game_data::plant_math(ram);
        ram.set_f32(contact_data::kPointScale, 1.0f);
        for (uint32_t table : {contact_data::kFirstCoefficientTable, contact_data::kSecondCoefficientTable}) {
            ram.set_f32(table, 1.0f);
        }
        namespace k = sphere_mesh_data;
        // With every scale at 1, kEdgeUpper at 1 and kEdgeLower at 0, the tests' expected
        // separations and normals are the plain distances and directions of the geometry.
        for (uint32_t unit : {k::kProbeScale, k::kFacePointScale, k::kEdgeScale, k::kEdgeUpper, k::kEdgeInteriorScale}) {
            ram.set_f32(unit, 1.0f);
        }
        ram.set_f32(k::kEdgeLower, 0.0f);
        ClassBuilder(ram, kClass);
        // Both bodies get the same class and world.
        for (uint32_t body : {kSphere, kMesh}) {
            ram.set_word(body + GameObject::kClass, kClass);
            ram.set_word(body + GameObject::kWorld, kWorld);
        }
        const float centre[3] = {0, 0, 0}, half[3] = {1, 1, 1};
        // Centre 0 and half extents 1 give a box spanning -1 to 1 on each axis; box keeps its face
        // and node addresses.
        box = quorix_test::write_box_mesh(ram, kMesh, kMeshData, centre, half);
        // A zero head is an empty contact list, which contacts() walks through kNext.
        ram.set_word(kHead, 0);
    }
    // Runs the routine collecting its own nodes from the box's root.
    void collect(V centre, float radius) {
        put(kCentre, centre);
        // Compared with the given-list call, the 6 here is the fifth argument instead of the
        // sixth, the list argument is 0 and the ninth argument is 1 instead of 0.
        Call(ram).args({kSphere, kCentre, f32_bits(radius), kMesh, 6, 0, 0, box.node(0), 1, kHead}).run(func_80053F58);
    }
    void put(uint32_t at, V v) {
        ram.set_f32(at, v.x);
        ram.set_f32(at + 4, v.y);
        ram.set_f32(at + 8, v.z);
    }
    V get(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    std::vector<uint32_t> contacts() const {
        std::vector<uint32_t> list;
        for (uint32_t c = ram.word(kHead); c != 0; c = ram.word(c + ContactRecord::kNext)) {
            list.push_back(c);
        }
        return list;
    }
    int32_t kind(uint32_t c) const { return static_cast<int32_t>(ram.word(c + ContactRecord::kKind)); }
    // The mark half of each of the six faces must read zero after a query.
    void expect_marks_clear() const {
        for (int f = 0; f < 6; f++) {
            EXPECT_EQ(0, ram.half(box.face(f) + CollisionFace::kMarks)) << "face " << f;
        }
    }

    ConsoleRam ram;
    quorix_test::BoxMesh box{};
};

void expect_v(V e, V a) {
    EXPECT_NEAR(e.x, a.x, 1e-6);
    EXPECT_NEAR(e.y, a.y, 1e-6);
    EXPECT_NEAR(e.z, a.z, 1e-6);
}

TEST_F(SphereMesh, SphereOnAFaceGivesOneFaceContactAndNoEdges) {
    // The second heap's top is read first, so the test shows the nodes collected for the query are
    // given back.
    const uint32_t heap = ram.word(HeapState::kSecondTop);
    // Centre z 1.2 with radius 0.5 puts the sphere's bottom at 0.7, 0.3 inside the top face z = 1.
    // The separation is 0.7 − 1.0 = −0.3, and point A is the centre minus 0.5 along the normal.
    collect({0.25f, 0, 1.2f}, 0.5f);
    const std::vector<uint32_t> list = contacts();
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(ContactRecord::kSphereFace, kind(list[0]));
    EXPECT_EQ(5, static_cast<int32_t>(ram.word(list[0] + ContactRecord::kFeature0))) << "the +z face";
    expect_v({0, 0, 1}, get(list[0] + ContactRecord::kNormal));
    expect_v({0.25f, 0, 0.7f}, get(list[0] + ContactRecord::kSideA + ContactRecord::kPoint));
    EXPECT_FLOAT_EQ(0.7f - 1.0f, ram.f32(list[0] + ContactRecord::kSeparation));
    EXPECT_EQ(kSphere, ram.word(list[0] + ContactRecord::kSideA + ContactRecord::kBody));
    EXPECT_EQ(kMesh, ram.word(list[0] + ContactRecord::kSideB + ContactRecord::kBody));
    expect_marks_clear();
    EXPECT_EQ(heap, ram.word(HeapState::kSecondTop));
}

TEST_F(SphereMesh, SphereOnAnEdgeGivesOneEdgeContact) {
    // The nearest box point lies on the edge x = 1, z = 1 at (1, 0, 1). The offset (0.2, 0, 0.2)
    // has length √0.08 ≈ 0.283, below the radius, so the normal is the offset over that length.
    collect({1.2f, 0, 1.2f}, 0.5f);
    const std::vector<uint32_t> list = contacts();
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(ContactRecord::kSphereEdge, kind(list[0]));
    const float d = std::sqrt(0.08f), s = 1.0f / d;
    expect_v({0.2f * s, 0, 0.2f * s}, get(list[0] + ContactRecord::kNormal));
    EXPECT_NEAR(d - 0.5f, ram.f32(list[0] + ContactRecord::kSeparation), 1e-6);
    // The edge copy: vertices 5 (x+, z+) and 7, owned by face 1 (+x), the other face 5 (+z).
    EXPECT_EQ(5, static_cast<int16_t>(ram.half(list[0] + ContactRecord::kFeature1)));
    EXPECT_EQ(7, static_cast<int16_t>(ram.half(list[0] + ContactRecord::kFeature1 + 2)));
    EXPECT_EQ(1, static_cast<int16_t>(ram.half(list[0] + ContactRecord::kFeature1 + 4)));
    EXPECT_EQ(5, static_cast<int16_t>(ram.half(list[0] + ContactRecord::kFeature1 + 6)));
    expect_marks_clear();
}

TEST_F(SphereMesh, SphereOnACornerGivesOneVertexContact) {
    // The offset (0.2, 0.2, 0.2) from corner vertex 7 is √0.12 ≈ 0.346 long, inside the radius
    // 0.5.
    collect({1.2f, 1.2f, 1.2f}, 0.5f);
    const std::vector<uint32_t> list = contacts();
    ASSERT_EQ(1u, list.size()) << "three edges lead to the corner";
    EXPECT_EQ(ContactRecord::kSphereVertex, kind(list[0]));
    EXPECT_EQ(7, static_cast<int32_t>(ram.word(list[0] + ContactRecord::kFeature1)));
    const float d = std::sqrt(0.12f);
    EXPECT_NEAR(d - 0.5f, ram.f32(list[0] + ContactRecord::kSeparation), 1e-6);
    expect_v({0.2f / d, 0.2f / d, 0.2f / d}, get(list[0] + ContactRecord::kNormal));
    expect_marks_clear();
}

TEST_F(SphereMesh, SphereNotCrossingTheSurfaceGivesNothing) {
    const uint32_t heap = ram.word(HeapState::kSecondTop);
    // With radius 0.25: the first centre is 2 above the top face. The second, at the box centre,
    // is 1 from every face and so crosses none. The third is √0.75 ≈ 0.866 from the nearest
    // corner.
    for (V centre : {V{0, 0, 3}, V{0, 0, 0}, V{1.5f, 1.5f, 1.5f}}) {
        collect(centre, 0.25f);
        EXPECT_EQ(0u, ram.word(kHead));
        EXPECT_EQ(heap, ram.word(HeapState::kSecondTop));
    }
}

// The box's own node array as the given list, every face a candidate, the root as query root.
TEST_F(SphereMesh, GivenListIsUsedAsItIs) {
    put(kCentre, {0.25f, 0, 1.2f});
    // The box's node array goes in as both the given list and the query root. The same sphere as
    // in the face test yields the same single face contact.
    Call(ram).args({kSphere, kCentre, f32_bits(0.5f), kMesh, 0, 6, box.node(0), box.node(0), 0, kHead}).run(func_80053F58);
    const std::vector<uint32_t> list = contacts();
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(ContactRecord::kSphereFace, kind(list[0]));
    expect_marks_clear();
}

} // namespace
