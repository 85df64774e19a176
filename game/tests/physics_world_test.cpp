// End to end on the real memory map: a fixed floor mesh, a stack of three boxes and a sphere
// dropped from 2 units, stepped 300 times by 1/30 s through the world step. The world's own
// membership, sort and sweep, pair refresh and contact generation make the contacts; the body
// classes are built from the game's own update, correction, post-update, transform and gravity
// routines; the island driver and the solver core resolve them. Checked: no contact deeper than
// the position pass's target once settled, every body resting and settled by step 300, the
// energy never above its start (plus what the position pass may lift), and the contact and
// pair pools back to their free counts once the bodies leave. The bodies' response rows and the
// attachment pass are the game's own chain and query routines; the passes of other subsystems
// are empty fakes.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "quorix_game/frame.h"
#include "quorix_game/memory.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_bodies.h"
#include "quorix_test/game_objects.h"

#define EMPTY(name) \
    extern "C" void name(uint8_t*, mivora_context*) {}
EMPTY(func_8007B7A0) EMPTY(func_8009099C) EMPTY(func_80071120) EMPTY(func_800914DC) EMPTY(func_8003AA04)
EMPTY(func_8002526C) EMPTY(func_80091C98)
extern "C" void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }

namespace {

using namespace quorix::game;
namespace B = PhysicsBody;
namespace C = ContactRecord;
namespace R = ResponseRow;
using Vec = std::array<float, 3>;

Vec load(const uint8_t* rdram, uint32_t a) { return {read_f32(rdram, a), read_f32(rdram, a + 4), read_f32(rdram, a + 8)}; }
void store(uint8_t* rdram, uint32_t a, const Vec& v) {
    for (uint32_t k = 0; k < 3; k++) {
        write_f32(rdram, a + 4 * k, v[k]);
    }
}
float dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// v x transpose(M) for a row-major Mtx3f.
Vec transpose_rotate(const uint8_t* rdram, uint32_t m, const Vec& v) {
    Vec out{};
    for (uint32_t i = 0; i < 3; i++) {
        out[i] = dot(load(rdram, m + 12 * i), v);
    }
    return out;
}

} // namespace

namespace {

using quorix_test::Call;
using quorix_test::ClassBuilder;

constexpr uint32_t kBodyClass = 0x80700000, kBaseClass = 0x80700200, kBodyBase = 0x80700300, kFunctions = 0x80700100, kMeshes = 0x80710000;
constexpr float kDt = 1.0f / 30.0f, kHalf = 0.5f, kRadius = 0.5f;

void quiet(uint8_t*, mivora_context*) {}

class PhysicsWorld : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        quorix_test::plant_body_motion(ram);

        // Every body class derives from class 1 (any body), itself from class 0 (any object).
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        quorix_test::body_class(ram, kBodyClass, kBodyBase, 20, 0x240)
            .slot(ObjectClass::kMessage, quiet, kFunctions)
            .slot(ObjectClass::kUnfreeze, quiet, kFunctions + 0x10);

        floor = new_body({0, 0, 0}, 100.0f, {1, 1, 1}, true);
        mesh(floor, {0, 0, -0.5f}, {10.0f, 10.0f, 0.5f}, false);
        // Each box narrower than the one below, so that its bottom corners stand inside the
        // lower top face; each starts 0.02 above its support.
        for (int i = 0; i < 3; i++) {
            const float w = kHalf - 0.1f * static_cast<float>(i);
            const float m = 1.0f;
            const Vec moments{m / 3.0f * (w * w + kHalf * kHalf), m / 3.0f * (w * w + kHalf * kHalf), m / 3.0f * (2 * w * w)};
            const uint32_t box = new_body({0, 0, kHalf + 1.02f * static_cast<float>(i)}, m, moments, false);
            mesh(box, {0, 0, 0}, {w, w, kHalf}, true);
            moving.push_back(box);
        }
        sphere = new_body({3.0f, 0, 2.0f + kRadius}, 1.0f, {0.1f, 0.1f, 0.1f}, false);
        Call(ram).args({sphere, f32_bits(kRadius)}).run(func_80084030);
        moving.push_back(sphere);
        for (uint32_t b : moving) {
            attach(b);
        }
        attach(floor);
    }

    uint32_t new_body(Vec position, float mass, Vec moments, bool fixed) {
        const uint32_t b = new_object(kBodyClass, 0, 0, 8);
        for (uint32_t rotation : {GameObject::kLocalRotation, GameObject::kWorldRotation, GameObject::kHomeRotation}) {
            for (uint32_t r = 0; r < 3; r++) {
                ram.set_f32(b + rotation + 16 * r, 1.0f);
            }
        }
        for (uint32_t at : {GameObject::kLocalPosition, GameObject::kWorldPosition, B::kPreviousPosition, GameObject::kHomePosition}) {
            store(ram, b + at, position);
        }
        ram.set_f32(b + B::kMass, mass);
        store(ram, b + B::kInertia, moments);
        const uint32_t mode = fixed ? B::kModeLocked : B::kModeFree;
        ram.set_word(b + B::kLinearMode, mode);
        ram.set_word(b + B::kAngularMode, mode);
        ram.set_word(b + B::kSolverFlags, B::kFlagSelfActive);
        return b;
    }
    // A box mesh about the body's origin: a moving body keeps a local copy that its post-update
    // turns into the world arrays; a fixed one shares them.
    void mesh(uint32_t b, Vec centre, Vec half, bool local_copy) {
        const uint32_t base = kMeshes + 0x1000 * static_cast<uint32_t>(meshes++);
        const float c[3] = {centre[0], centre[1], centre[2]}, h[3] = {half[0], half[1], half[2]};
        const quorix_test::BoxMesh m = quorix_test::write_box_mesh(ram, b, base, c, h);
        uint32_t vertices = m.vertices, faces = m.faces;
        if (local_copy) {
            vertices = base + 0x800;
            faces = base + 0x900;
            for (uint32_t i = 0; i < 8 * 12; i += 4) {
                ram.set_word(vertices + i, ram.word(m.vertices + i));
            }
            for (uint32_t i = 0; i < 6 * 24; i += 4) {
                ram.set_word(faces + i, ram.word(m.faces + i));
            }
        }
        ram.set_word(b + B::kLocalVertexCount, 8);
        ram.set_word(b + B::kLocalVertexCount + 4, vertices);
        ram.set_word(b + B::kLocalVertexCount + 8, 6);
        ram.set_word(b + B::kLocalVertexCount + 12, faces);
        ram.set_word(b + B::kWorldGeometry + 8, 6);
        const float radius = std::sqrt(dot(half, half));
        ram.set_f32(b + B::kSphereRadius, radius);
        ram.set_f32(b + B::kBoundingRadius, radius);
    }

    std::vector<uint32_t> contacts() const {
        std::vector<uint32_t> out;
        for (uint32_t b : moving) {
            for (uint32_t p = ram.word(ram.word(b + B::kGroupSlot) + BodyGroupSlot::kPairs); p != 0; p = ram.word(p + PairRecord::kNext)) {
                if (ram.word(p + PairRecord::kOther) < b && ram.word(p + PairRecord::kOther) != floor) {
                    continue;   // each pair once
                }
                for (uint32_t c = ram.word(p + PairRecord::kContact); c != 0; c = ram.word(c + C::kNext)) {
                    out.push_back(c);
                }
            }
        }
        return out;
    }
    // Kinetic energy in the body axes plus the potential energy over the floor.
    double energy() const {
        const float g = -ram.f32(world + GameWorld::kGravity + 8);
        double e = 0.0;
        for (uint32_t b : moving) {
            const double m = ram.f32(b + B::kMass);
            const Vec v = load(ram, b + GameObject::kVelocity);
            const Vec w = transpose_rotate(ram, b + GameObject::kWorldRotation, load(ram, b + GameObject::kAngularVelocity));
            e += 0.5 * m * dot(v, v) + m * g * ram.f32(b + GameObject::kWorldPosition + 8);
            for (uint32_t k = 0; k < 3; k++) {
                e += 0.5 * ram.f32(b + B::kInertia + 4 * k) * w[k] * w[k];
            }
        }
        return e;
    }
    int free_nodes(uint32_t pool) const {
        int n = 0;
        for (uint32_t node = ram.word(world + pool + NodePool::kFreeHead); node != 0; node = ram.word(node)) {
            n++;
        }
        return n;
    }

    uint32_t floor = 0, sphere = 0;
    std::vector<uint32_t> moving;
    int meshes = 0;
};

TEST_F(PhysicsWorld, AStackOfBoxesAndADroppedSphereComeToRestOnAFloorMesh) {
    const int free_contacts = free_nodes(GameWorld::kContactPool), free_pairs = free_nodes(GameWorld::kPairPool);
    const float g = -ram.f32(world + GameWorld::kGravity + 8);
    // The position pass may lift each body by its target depth at most once it rests.
    const double allowance = 4 * 1.0 * g * 2 * quorix_test::game_data::kContactPositionTarget;
    const double start = energy();
    double highest = start;
    float time = 0.0f;
    int deepest_step = -1;
    float deepest = 0.0f;
    bool sphere_touched = false;
    for (int step = 1; step <= 300; step++) {
        time += kDt;
        Call(ram).args({world, f32_bits(time)}).run(func_80099F18);
        highest = std::max(highest, energy());
        for (uint32_t c : contacts()) {
            sphere_touched |= ram.word(c + C::kSideA + C::kRoot) == sphere || ram.word(c + C::kSideB + C::kRoot) == sphere;
            const float gap = ram.f32(c + C::kSeparation);
            if (step > 200 && gap < deepest) {
                deepest = gap;
                deepest_step = step;
            }
        }
    }
    EXPECT_TRUE(sphere_touched);
    EXPECT_LE(highest, start + allowance) << "start " << start;
    EXPECT_GE(deepest, -(quorix_test::game_data::kContactPositionTarget + 1e-3f)) << "at step " << deepest_step;
    for (size_t i = 0; i < moving.size(); i++) {
        SCOPED_TRACE(i);
        const uint32_t b = moving[i];
        EXPECT_NE(ram.word(b + GameObject::kFlags) & GameObject::kFlagResting, 0u);
        EXPECT_NE(ram.word(b + B::kSolverFlags) & B::kFlagBodyResting, 0u);
        EXPECT_NE(ram.word(b + B::kSolverFlags) & B::kFlagSettled, 0u);
        const Vec p = load(ram, b + GameObject::kWorldPosition);
        const float expected_z = b == sphere ? kRadius : kHalf + 1.0f * static_cast<float>(i);
        EXPECT_NEAR(p[2], expected_z, 0.03f);
    }
    EXPECT_LT(free_nodes(GameWorld::kContactPool), free_contacts);

    for (uint32_t b : moving) {
        detach(b);
    }
    detach(floor);
    EXPECT_EQ(free_nodes(GameWorld::kContactPool), free_contacts);
    EXPECT_EQ(free_nodes(GameWorld::kPairPool), free_pairs);
    EXPECT_EQ(free_contacts, 256);
    EXPECT_EQ(free_pairs, 1024);
}

} // namespace
