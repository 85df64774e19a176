// The world step at capacity against the 33.3 ms of a 30 Hz frame (goal: under 15%, that is
// under 5 ms), with the game's own contact generation: the lists full (159 root bodies, 32
// groups of a fixed pedestal box and four free spheres with one sphere less in the last, and 96
// fixed parts: 255 bodies, as each list keeps a null word after its last entry). Each pedestal
// is a box mesh; its spheres stand on it in two columns of two, each 0.02 into the one beside it
// and the one below (the lower ones into the pedestal's top face), the columns moving towards
// each other and down, the upper level faster. Every step the moving spheres' pairs
// are rebuilt by the narrow phase (sphere against sphere, sphere against the box's faces) from
// the pair records of the world's own sort and sweep, and the contacts it makes are solved:
// resting, velocity and position passes. Every iteration starts from the same RAM image, the
// contacts of the step before in place. The bodies' response rows are their own chain rows;
// the passes of other subsystems are empty fakes.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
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
#include "quorix_test/game_objects.h"

#define EMPTY(name) \
    extern "C" void name(uint8_t*, mivora_context*) {}
EMPTY(func_8007B7A0) EMPTY(func_8009099C) EMPTY(func_80071120) EMPTY(func_800914DC) EMPTY(func_8003AA04)
EMPTY(func_8002526C) EMPTY(func_80091C98)
extern "C" void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace B = PhysicsBody;
namespace C = ContactRecord;

constexpr uint32_t kBodyClass = 0x80700000, kBaseClass = 0x80700200, kBodyBase = 0x80700300, kFunctions = 0x80700100;
constexpr uint32_t kMeshBytes = 0x480; // write_box_mesh lays its arrays out over 0x448 bytes
constexpr float kRadius = 0.5f, kOverlap = 0.02f;
constexpr int kGroups = 32, kPerGroup = 5, kPartsPerGroup = 3;

void quiet(uint8_t*, mivora_context*) {}

struct Scene {
    Scene() {
        auto& ram = fixture.ram;
        ram.set_f32(frame_data::kUpdateMinStep, 0.001f);
        ram.set_f32(frame_data::kArrayUpdateMinStep, 0.001f);
        ram.set_f32(body_data::kSecondOrder, 0.5f);
        ram.set_f32(body_data::kMeanRotationFactor, 1.0f);
        ram.set_f32(body_data::kMinimumRotation, 1e-6f);
        ram.set_f32(body_data::kRetention, 1.0f);
        ram.set_f32(body_data::kPositionCorrectionMinimum, 1e-6f);
        ram.set_f32(body_data::kRotationCorrectionMinimum, 1e-6f);
        ram.set_f32(body_data::kClampAbove, 1e6f);
        ram.set_f32(body_data::kClampLinearLength, 1e3f);
        ram.set_f32(body_data::kClampAngularLength, 1e3f);
        ram.set_f32(body_data::kClampRest, 1e-4f);
        ram.set_f32(body_data::kResponseNumerator, 1.0f);
        ram.set_f32(body_data::kDirectionNone, 1e-6f);
        ram.set_f32(object_data::kClampLimit, 1e6f);
        ram.set_f32(object_data::kClampVelocity, 1e3f);
        ram.set_f32(object_data::kClampAngularVelocity, 1e3f);
        ram.set_f32(object_data::kClampRestThreshold, 1e-4f);
        ram.set_f32(contact_data::kPointScale, 1.0f);
        // Every body class derives from class 1 (any body), itself from class 0 (any object).
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        ClassBuilder(ram, kBodyClass)
            .parent(kBodyBase)
            .id(20)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x240)
            .slot(ObjectClass::kUpdate, func_8007F660, 0x8007F660)
            .slot(ObjectClass::kApplyCorrections, func_8007F96C, 0x8007F96C)
            .slot(ObjectClass::kPostUpdate, func_8007FB7C, 0x8007FB7C)
            .slot(ObjectClass::kPlacementHook, func_8007FFB0, 0x8007FFB0)
            .slot(ObjectClass::kFinal, func_80084894, 0x80084894)
            .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
            .slot(ObjectClass::kMessage, quiet, kFunctions)
            .slot(ObjectClass::kUnfreeze, quiet, kFunctions + 0x10)
            .slot(solver_slots::kResponseRows, func_800801C0, 0x800801C0);

        quorix_test::collision_data::plant(ram);
        namespace sm = sphere_mesh_data;
        for (uint32_t unit : {sm::kProbeScale, sm::kFacePointScale, sm::kEdgeScale, sm::kEdgeUpper, sm::kEdgeInteriorScale}) {
            ram.set_f32(unit, 1.0f);
        }
        ram.set_f32(pair_data::kSphereNormalScale, 1.0f);
        ram.set_f32(pair_data::kSphereMinimumDistance, 1e-6f);

        // Per group: the pedestal (a fixed box mesh whose top face is z = 0) and a column of free
        // spheres on it; three of the spheres carry a fixed part each.
        std::vector<uint32_t> roots;
        for (int g = 0; g < kGroups; g++) {
            const float x = 10.0f * static_cast<float>(g);
            const uint32_t pedestal = body(0, x, -0.5f, true);
            const float centre[3] = {x, 0.0f, -0.5f}, half[3] = {1.5f, 1.5f, 0.5f};
            const uint32_t mesh = Call(ram).args({kMeshBytes}).run(main_alloc_bzero).v0u();
            quorix_test::write_box_mesh(ram, pedestal, mesh, centre, half);
            write_f32(ram, pedestal + B::kBoundingRadius, 2.2f);
            bounds(pedestal, {x - 1.5f, -1.5f, -1.0f}, {x + 1.5f, 1.5f, 0.0f});
            fixture.attach(pedestal);
            roots.push_back(pedestal);
            for (int i = 1; i < boxes_in(g); i++) {
                // Two columns of two, side by side 0.02 into each other, the lower level 0.02 into
                // the pedestal's top: each sphere touches the one beside it and the one below.
                const int column = (i - 1) % 2, level = (i - 1) / 2;
                const float cx = x + (column == 0 ? -1.0f : 1.0f) * (kRadius - kOverlap / 2);
                const float z = kRadius - kOverlap + static_cast<float>(level) * (2 * kRadius - kOverlap);
                const uint32_t s = body(0, cx, z, false);
                write_f32(ram, s + B::kSphereRadius, kRadius);
                write_f32(ram, s + B::kBoundingRadius, kRadius);
                write_u32(ram, s + B::kSolverFlags, B::kFlagSelfActive | B::kFlagSphere);
                write_f32(ram, s + GameObject::kVelocity, column == 0 ? 0.5f : -0.5f);
                write_f32(ram, s + GameObject::kVelocity + 8, -2.0f * static_cast<float>(level + 1));
                bounds(s, {cx - kRadius, -kRadius, z - kRadius}, {cx + kRadius, kRadius, z + kRadius});
                fixture.attach(s);
                roots.push_back(s);
            }
            for (int p = 0; p < kPartsPerGroup; p++) {
                const uint32_t parent = roots[roots.size() - static_cast<size_t>(boxes_in(g)) + 1 + static_cast<size_t>(p)];
                const uint32_t part = body(parent, 0.0f, 0.2f, true);
                const float px = read_f32(ram, parent + GameObject::kWorldPosition);
                const float pz = read_f32(ram, parent + GameObject::kWorldPosition + 8);
                bounds(part, {px - 0.1f, -0.1f, pz + 0.1f}, {px + 0.1f, 0.1f, pz + 0.3f});
                fixture.attach(part);
            }
        }
        const uint32_t world = fixture.world;
        Call(ram).args({world}).run(func_80026B58);
        // The game's narrow phase makes the first contacts (every pair is new).
        Call(ram).args({world}).run(func_80026DD0);
        for (uint32_t r = 0; r < static_cast<uint32_t>(read_s32(ram, world + GameWorld::kRootBodies + ListRecord::kCount)); r++) {
            const uint32_t b = read_u32(ram, read_u32(ram, world + GameWorld::kRootBodies + ListRecord::kArray) + 4 * r);
            for (uint32_t p = read_u32(ram, read_u32(ram, b + B::kGroupSlot) + BodyGroupSlot::kPairs); p != 0;
                 p = read_u32(ram, p + PairRecord::kNext)) {
                pair_records++;
                for (uint32_t c = read_u32(ram, p + PairRecord::kContact); c != 0; c = read_u32(ram, c + C::kNext)) {
                    contacts++;
                }
            }
        }
        contacts /= 2; // each pair is seen from both bodies
        snapshot.assign(ram.rdram(), ram.rdram() + kImageBytes);
    }

    // The lists keep a null word after their last entry: 159 roots and 255 bodies fill them
    // (pedestal and spheres are the roots).
    static int boxes_in(int group) { return group == kGroups - 1 ? kPerGroup - 1 : kPerGroup; }
    uint32_t body(uint32_t parent, float x, float z, bool fixed) {
        auto& ram = fixture.ram;
        const uint32_t b = fixture.new_object(kBodyClass, parent, 0, 8);
        for (uint32_t r = 0; r < 3; r++) {
            write_f32(ram, b + GameObject::kLocalRotation + 16 * r, 1.0f);
            write_f32(ram, b + GameObject::kWorldRotation + 16 * r, 1.0f);
        }
        const float position[3] = {x, 0.0f, z};
        for (uint32_t k = 0; k < 3; k++) {
            write_f32(ram, b + GameObject::kLocalPosition + 4 * k, position[k]);
            write_f32(ram, b + GameObject::kWorldPosition + 4 * k, position[k] + (parent != 0 ? read_f32(ram, parent + GameObject::kWorldPosition + 4 * k) : 0.0f));
            write_f32(ram, b + B::kInertia + 4 * k, 1.0f / 6.0f);
        }
        write_f32(ram, b + B::kMass, 1.0f);
        const uint32_t mode = fixed ? B::kModeLocked : B::kModeFree;
        write_u32(ram, b + B::kLinearMode, mode);
        write_u32(ram, b + B::kAngularMode, mode);
        write_u32(ram, b + B::kSolverFlags, B::kFlagSelfActive | B::kFlagGeometryCurrent);
        for (uint32_t k = 0; k < 3; k++) {
            write_f32(ram, b + B::kPreviousPosition + 4 * k, read_f32(ram, b + GameObject::kWorldPosition + 4 * k));
        }
        return b;
    }
    void bounds(uint32_t b, std::array<float, 3> lo, std::array<float, 3> hi) {
        auto& ram = fixture.ram;
        for (uint32_t k = 0; k < 3; k++) {
            write_f32(ram, b + B::kBoundsLow + 4 * k, lo[k]);
            write_f32(ram, b + B::kBoundsHigh + 4 * k, hi[k]);
        }
    }
    static constexpr size_t kImageBytes = 8u << 20;
    quorix_test::WorldFixture fixture;
    std::vector<uint8_t> snapshot;
    int contacts = 0, pair_records = 0;
};

void WorldStepAtCapacity(benchmark::State& state) {
    Scene scene;
    double seconds = 0.0;
    for (auto _ : state) {
        std::memcpy(scene.fixture.ram.rdram(), scene.snapshot.data(), Scene::kImageBytes);
        const auto start = std::chrono::steady_clock::now();
        Call(scene.fixture.ram).args({scene.fixture.world, f32_bits(1.0f / 30.0f)}).run(func_80099F18);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const auto& ram = scene.fixture.ram;
    const uint32_t world = scene.fixture.world;
    state.counters["root_bodies"] = read_s32(ram, world + GameWorld::kRootBodies + ListRecord::kCount);
    state.counters["bodies"] = read_s32(ram, world + GameWorld::kBodies + ListRecord::kCount);
    state.counters["pair_records"] = scene.pair_records;
    // Proof that the passes solved: free spheres the position pass moved, and free spheres
    // whose approach the contacts stopped (down to a hundredth of where it started).
    int corrected = 0, stopped = 0, after = 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(read_s32(ram, world + GameWorld::kRootBodies + ListRecord::kCount)); i++) {
        const uint32_t b = read_u32(ram, read_u32(ram, world + GameWorld::kRootBodies + ListRecord::kArray) + 4 * i);
        corrected += read_f32(ram, b + B::kPositionCorrection + 8) > 0.0f ? 1 : 0;
        if ((read_u32(ram, b + B::kSolverFlags) & B::kFlagSphere) != 0) {
            const float start = read_f32(scene.snapshot.data(), b + GameObject::kVelocity + 8);
            stopped += std::fabs(read_f32(ram, b + GameObject::kVelocity + 8)) < 0.01f * std::fabs(start) ? 1 : 0;
        }
        for (uint32_t p = read_u32(ram, read_u32(ram, b + B::kGroupSlot) + BodyGroupSlot::kPairs); p != 0;
             p = read_u32(ram, p + PairRecord::kNext)) {
            for (uint32_t c = read_u32(ram, p + PairRecord::kContact); c != 0; c = read_u32(ram, c + C::kNext)) {
                after++;
            }
        }
    }
    state.counters["bodies_corrected"] = corrected;
    state.counters["spheres_stopped"] = stopped;
    state.counters["contacts_before"] = scene.contacts;
    state.counters["contacts_after"] = after / 2;   // each pair is seen from both bodies
    state.counters["ms_per_step"] = 1e3 * seconds / static_cast<double>(state.iterations());
    state.counters["percent_of_33ms"] = 100.0 * seconds / static_cast<double>(state.iterations()) / 33.3e-3;
}
BENCHMARK(WorldStepAtCapacity)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
