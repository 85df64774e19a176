// One explosive's detonation among 256 updated objects, 64 of them with a box mesh the blast's
// line of sight is tested against, against the 33.3 ms of a 30 Hz frame (goal: under 5%). Every
// object lies within the blast radius, none is too heavy: each gets its two messages through
// the body walk and a push through its constraint; the meshed ones first run the segment query
// on their tree. The world's update list holds at most 159 objects (its capacity is 160 with the
// null word after the last), so the measure lays a 256-entry update list over it: the 159 root
// bodies, 96 child bodies and one object outside the world. The effect system, the sound layer
// and the segmented body are the tests' recorders; every iteration starts from the same RAM
// image.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "lower_object_fakes.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/props.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/lower_objects.h"

extern "C" void func_800875E8(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;
namespace E = Explosive;

constexpr uint32_t kAnyObject = 0x80700000, kAnyBody = 0x80700100, kExplosiveClass = 0x80700200, kTargetClass = 0x80700300,
                   kFunctions = 0x80708000, kMeshes = 0x80710000, kUpdateList = 0x80760000;
constexpr int kRoots = 159, kChildren = 96, kObjects = 256, kMeshed = 64;

void quiet(uint8_t*, mivora_context*) {}

struct Scene {
    Scene() {
        auto& ram = fixture.ram;
        quorix_test::collision_data::plant(ram);
        quorix_test::lower::plant_axes(ram);
        quorix_test::lower::plant_base_classes(ram, kAnyObject, kAnyBody);
        quorix_test::ClassBuilder(ram, lower_fakes::effect_class)
            .slot(0, lower_fakes::effect_initialiser, quorix_test::place_function(kFunctions, lower_fakes::effect_initialiser));
        ram.set_f32(explosive_data::kInitialTime, 1e9f);
        ram.set_f32(explosive_data::kRadius, 1000.0f);
        ram.set_f32(explosive_data::kReferenceSpeed, 1.0f);
        ram.set_f32(explosive_data::kHeavy, 100.0f);
        ram.set_f32(explosive_data::kPushScale, 2.0f);
        mivora::write_f64(ram, explosive_data::kSpinAbove, 0.5);   // every push spins too
        ram.set_f32(explosive_data::kMassClamp, 0.5f);
        ram.set_f32(explosive_data::kMassClamp + 4, 4.0f);
        ram.set_f32(explosive_data::kFalloff, 1.0f);
        ram.set_f32(explosive_data::kFalloff + 4, -0.0005f);
        ram.set_f32(explosive_data::kSpeedPolynomial, 1.0f);
        quorix_test::lower::write_burst_record(ram, explosive_data::kBurst, {});
        quorix_test::lower::body_class(ram, kExplosiveClass, kAnyBody, 30, kClassFlagExplosive, 0x260)
            .slot(ObjectClass::kMessage, quiet, kFunctions + 0x10);
        quorix_test::lower::body_class(ram, kTargetClass, kAnyBody, 32, 0, 0x260).slot(ObjectClass::kMessage, quiet, kFunctions + 0x20);

        explosive = make(kExplosiveClass, func_80027090, 0, {0, 0, 0});
        std::vector<uint32_t> list{explosive};
        std::vector<uint32_t> roots;
        for (int i = 1; i < kRoots; i++) {
            const float a = static_cast<float>(i) * 0.7f, r = 5.0f + static_cast<float>(i % 20);
            const uint32_t b = make(kTargetClass, func_8007F580, 0, {r * std::cos(a), r * std::sin(a), 1.0f});
            roots.push_back(b);
            list.push_back(b);
        }
        for (int i = 0; i < kChildren; i++) {
            const uint32_t parent = roots[static_cast<size_t>(i) % roots.size()];
            list.push_back(make(kTargetClass, func_8007F580, parent, {0.2f, 0.0f, 0.5f}));
        }
        // One more object outside the world: in the list, outside every body walk.
        const uint32_t stray = fixture.new_object(kTargetClass, 0, 0, 0);
        place(stray, {3, 3, 3});
        list.push_back(stray);
        for (uint32_t b : list) {
            for (uint32_t r = 0; r < 3; r++) write_f32(ram, b + GameObject::kWorldRotation + 16 * r, 1.0f);
        }
        for (int m = 0; m < kMeshed; m++) {
            const uint32_t b = roots[static_cast<size_t>(m) * 2];
            float centre[3], half[3] = {0.4f, 0.4f, 0.4f};
            for (uint32_t k = 0; k < 3; k++) centre[k] = read_f32(ram, b + GameObject::kWorldPosition + 4 * k);
            quorix_test::write_box_mesh(ram, b, kMeshes + 0x1000u * static_cast<uint32_t>(m), centre, half);
        }
        for (uint32_t b : list) {
            write_f32(ram, b + PhysicsBody::kMass, 1.0f);
            write_f32(ram, b + PhysicsBody::kSphereRadius, 0.3f);
            write_f32(ram, b + PhysicsBody::kBoundingRadius, 0.3f);
        }
        // The update list laid over the world's own.
        const uint32_t world = fixture.world;
        for (size_t i = 0; i < list.size(); i++) write_u32(ram, kUpdateList + 4 * static_cast<uint32_t>(i), list[i]);
        write_u32(ram, kUpdateList + 4 * kObjects, 0);
        write_s32(ram, world + GameWorld::kRootBodies + ListRecord::kCount, kObjects);
        // The capacity word stays: it is also the stride of the world's pair matrix, which the
        // explosive's leaving the world walks.
        write_u32(ram, world + GameWorld::kRootBodies + ListRecord::kArray, kUpdateList);
        bodies = read_s32(ram, world + GameWorld::kBodies + ListRecord::kCount);
        snapshot.assign(ram.rdram(), ram.rdram() + kImageBytes);
    }
    uint32_t make(uint32_t object_class, mivora_func_t* constructor, uint32_t parent, std::array<float, 3> at) {
        auto& ram = fixture.ram;
        const uint32_t object = Call(ram).args({read_u32(ram, object_class + ObjectClass::kInstanceSize)}).run(main_alloc_bzero).v0u();
        write_u32(ram, object + GameObject::kClass, object_class);
        Call(ram).args({object, fixture.world, parent}).run(constructor);
        place(object, at);
        return object;
    }
    void place(uint32_t object, std::array<float, 3> at) {
        for (uint32_t k = 0; k < 3; k++) {
            write_f32(fixture.ram, object + GameObject::kLocalPosition + 4 * k, at[k]);
            write_f32(fixture.ram, object + GameObject::kWorldPosition + 4 * k, at[k]);
        }
    }
    static constexpr size_t kImageBytes = 8u << 20;
    quorix_test::WorldFixture fixture;
    std::vector<uint8_t> snapshot;
    uint32_t explosive = 0;
    int bodies = 0;
};

void DetonationAmong256(benchmark::State& state) {
    Scene scene;
    double seconds = 0.0;
    for (auto _ : state) {
        std::memcpy(scene.fixture.ram.rdram(), scene.snapshot.data(), Scene::kImageBytes);
        lower_fakes::reset();
        music_library::reset(scene.fixture.ram);
        const auto start = std::chrono::steady_clock::now();
        Call(scene.fixture.ram).args({scene.explosive, f32_bits(1.0f / 30.0f)}).run(func_800273EC);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Proof of the work: pushed objects (moving now) and the burst's effects.
    const auto& ram = scene.fixture.ram;
    int pushed = 0;
    for (uint32_t i = 0; i < kObjects - 1; i++) {
        const uint32_t b = read_u32(ram, kUpdateList + 4 * i);
        pushed += read_f32(ram, b + GameObject::kVelocity) != 0.0f || read_f32(ram, b + GameObject::kVelocity + 4) != 0.0f;
    }
    state.counters["updated_objects"] = kObjects;
    state.counters["meshed"] = kMeshed;
    state.counters["bodies_in_world"] = scene.bodies;
    state.counters["pushed"] = pushed;
    state.counters["effects"] = static_cast<double>(lower_fakes::effects.size());
    state.counters["ms_per_detonation"] = 1e3 * seconds / static_cast<double>(state.iterations());
    state.counters["percent_of_33ms"] = 100.0 * seconds / static_cast<double>(state.iterations()) / 33.3e-3;
}
BENCHMARK(DetonationAmong256)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
