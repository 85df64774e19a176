// A world step with 8 drivable vehicles against the 33.3 ms of a 30 Hz frame (goal: under 10%).
// Each vehicle is a body with four sphere wheels of the wheel type under it, thrusting and
// steering on a fixed floor mesh: the world's own sort and sweep, pair refresh and sphere-mesh
// contacts make the wheel contacts; the vehicle's update steers and spins the wheels, its body
// pass couples them and applies the gathered changes, its contact pass takes the spin and skid
// from the contacts and its friction hook gives each wheel contact its friction. 60 steps run
// before the measure, so every vehicle stands on its wheels; every iteration starts from that
// RAM image. The passes of other subsystems are empty fakes; the sound layer is the tests'
// recorder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "lower_object_fakes.h"
#include "quorix_game/frame.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/vehicles.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/game_bodies.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/lower_objects.h"

#define EMPTY(name) \
    extern "C" void name(uint8_t*, mivora_context*) {}
EMPTY(func_80071120) EMPTY(func_800914DC) EMPTY(func_8003AA04)
extern "C" void func_800875E8(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace B = PhysicsBody;
namespace V = DrivableVehicle;
namespace W = VehicleWheel;

constexpr uint32_t kAnyObject = 0x80700000, kAnyBody = 0x80700100, kFloorClass = 0x80700200, kVehicleClass = 0x80700300,
                   kWheelClass = 0x80700400, kFunctions = 0x80708000, kMeshes = 0x80710000, kSpring = 0x80760000;
constexpr int kVehicles = 8;
constexpr float kDt = 1.0f / 30.0f, kWheelRadius = 0.4f;

void quiet(uint8_t*, mivora_context*) {}

struct Scene {
    Scene() {
        auto& ram = fixture.ram;
        plant_constants();
        quorix_test::lower::plant_axes(ram);
        quorix_test::lower::plant_base_classes(ram, kAnyObject, kAnyBody);
        uint32_t next = kFunctions;
        auto at = [&](mivora_func_t* f) {
            const uint32_t a = next;
            next += 0x10;
            return quorix_test::place_function(a, f);
        };
        quorix_test::lower::body_class(ram, kFloorClass, kAnyBody, 60, 0, 0x240)
            .slot(ObjectClass::kMessage, quiet, at(quiet))
            .slot(solver_slots::kResponseRows, func_800801C0, function_address::func_800801C0);
        quorix_test::lower::body_class(ram, kVehicleClass, kAnyBody, 61, 0, 0x310)
            .slot(ObjectClass::kMessage, quiet, at(quiet))
            .slot(ObjectClass::kTick, func_80031340, at(func_80031340))
            .slot(solver_slots::kResting, func_8003149C, at(func_8003149C))
            .slot(ObjectClass::kPreUpdate, func_8003177C, at(func_8003177C))
            .slot(solver_slots::kFriction, func_80031BAC, at(func_80031BAC))
            .slot(solver_slots::kResponseRows, func_800801C0, function_address::func_800801C0);
        quorix_test::lower::body_class(ram, kWheelClass, kAnyBody, W::kClassId, 0, 0x240)
            .slot(ObjectClass::kMessage, quiet, at(quiet))
            .slot(solver_slots::kResting, func_8008080C, function_address::func_8008080C)
            .slot(solver_slots::kResponseRows, func_800801C0, function_address::func_800801C0);
        // The suspension: 60 per unit of compression; its damper 4 per unit of speed.
        write_f32(ram, kSpring + 4, 60.0f);
        write_f32(ram, kSpring + 0x10, 4.0f);

        const uint32_t world = fixture.world;
        floor = body(kFloorClass, 0, {0, 0, 0}, 1000.0f, true);
        const float centre[3] = {0, 0, -0.5f}, half[3] = {60.0f, 60.0f, 0.5f};
        const quorix_test::BoxMesh m = quorix_test::write_box_mesh(ram, floor, kMeshes, centre, half);
        // A fixed body shares its mesh as its local geometry.
        write_u32(ram, floor + B::kLocalVertexCount, 8);
        write_u32(ram, floor + B::kLocalVertexCount + 4, m.vertices);
        write_u32(ram, floor + B::kLocalVertexCount + 8, 6);
        write_u32(ram, floor + B::kLocalVertexCount + 12, m.faces);
        write_u32(ram, floor + B::kWorldGeometry + 8, 6);
        write_f32(ram, floor + B::kSphereRadius, 85.0f);
        write_f32(ram, floor + B::kBoundingRadius, 85.0f);
        fixture.attach(floor);
        for (int v = 0; v < kVehicles; v++) {
            const float x = -28.0f + 8.0f * static_cast<float>(v);
            const uint32_t car = body(kVehicleClass, 0, {x, 0, 0.9f}, 4.0f, false);
            write_f32(ram, car + B::kSphereRadius, 1.2f);
            write_f32(ram, car + B::kBoundingRadius, 1.2f);
            write_s32(ram, car + V::kDriveMode, V::kThrusting);
            write_f32(ram, car + V::kThrust, 6.0f);
            write_f32(ram, car + V::kSteering, 0.05f * static_cast<float>(v - 4));
            const float offsets[4][2] = {{0.8f, 0.6f}, {0.8f, -0.6f}, {-0.8f, 0.6f}, {-0.8f, -0.6f}};
            std::vector<uint32_t> wheels;
            for (int32_t w = 0; w < 4; w++) {
                const uint32_t wheel = body(kWheelClass, car, {offsets[w][0], offsets[w][1], -0.5f}, 0.5f, false);
                Call(ram).args({wheel, f32_bits(kWheelRadius)}).run(func_80084030);
                write_s32(ram, wheel + W::kIndex, w);
                write_u32(ram, wheel + B::kPositionSpring, kSpring);
                write_u32(ram, wheel + B::kVelocityDamper, kSpring + 0x0C);
                wheels.push_back(wheel);
            }
            fixture.attach(car);
            for (uint32_t wheel : wheels) {
                fixture.attach(wheel);
                Call(ram).args({wheel}).run(func_80031DC0);
            }
            cars.push_back(car);
        }
        Call(ram).args({world}).run(func_80026B58);
        Call(ram).args({world}).run(func_80026DD0);
        for (int i = 0; i < 60; i++) step();
        snapshot.assign(ram.rdram(), ram.rdram() + kImageBytes);
        snapshot_time = time;
    }
    void step() {
        time += kDt;
        write_f32(fixture.ram, FrameClock::kAddress + FrameClock::kGameTime, time);
        Call(fixture.ram).args({fixture.world, f32_bits(time)}).run(func_80099F18);
    }
    uint32_t body(uint32_t object_class, uint32_t parent, std::array<float, 3> p, float mass, bool fixed) {
        auto& ram = fixture.ram;
        const uint32_t b = fixture.new_object(object_class, parent, 0, 8);
        for (uint32_t rotation : {GameObject::kLocalRotation, GameObject::kWorldRotation, GameObject::kHomeRotation}) {
            for (uint32_t r = 0; r < 3; r++) write_f32(ram, b + rotation + 16 * r, 1.0f);
        }
        for (uint32_t a : {GameObject::kLocalPosition, GameObject::kWorldPosition, B::kPreviousPosition, GameObject::kHomePosition}) {
            for (uint32_t k = 0; k < 3; k++) write_f32(ram, b + a + 4 * k, p[k]);
        }
        if (parent != 0) {
            for (uint32_t k = 0; k < 3; k++) {
                write_f32(ram, b + GameObject::kWorldPosition + 4 * k, p[k] + read_f32(ram, parent + GameObject::kWorldPosition + 4 * k));
            }
        }
        write_f32(ram, b + B::kMass, mass);
        for (uint32_t k = 0; k < 3; k++) write_f32(ram, b + B::kInertia + 4 * k, mass * 0.2f);
        const uint32_t mode = fixed ? B::kModeLocked : B::kModeFree;
        write_u32(ram, b + B::kLinearMode, mode);
        write_u32(ram, b + B::kAngularMode, mode);
        write_u32(ram, b + B::kSolverFlags, B::kFlagSelfActive);
        return b;
    }
    // The constants of a world without losses, as the world step and contacts read them.
    void plant_constants() {
        auto& ram = fixture.ram;
        quorix_test::plant_body_motion(ram);
        // Stiff dampers, friction 0.8 and restitution 0.1 for material 0.
        ram.set_f32(body_data::kLinearSpringDamper + 8, 1e6f);
        ram.set_f32(body_data::kAngularSpringDamper + 8, 1e6f);
        ram.set_f32(contact_data::kFirstCoefficientTable + 4, 0.8f);
        ram.set_f32(contact_data::kSecondCoefficientTable + 4, 0.1f);
        // The vehicle's own data: steering 3 rad/s, righting past 0.5 rad, coupling 0.5, spin
        // decay to 0.9 per step, skid and grip curves flat at 1, loose friction 1.
        ram.set_f32(vehicle_data::kSteerRate, 3.0f);
        ram.set_f32(vehicle_data::kTiltAngle, 0.5f);
        ram.set_f32(vehicle_data::kRightGain, 1.0f);
        ram.set_f32(vehicle_data::kRightGainJumping, 0.5f);
        ram.set_f32(vehicle_data::kCoupling, 0.5f);
        ram.set_f32(vehicle_data::kSpinDecayBase, 1.0f);
        ram.set_f32(vehicle_data::kSpinDecayRate, 3.0f);
        ram.set_f32(vehicle_data::kSkidMinimum, 0.01f);
        ram.set_f32(vehicle_data::kSkidDecay, 0.5f);
        ram.set_f32(vehicle_data::kSkidGain, 0.2f);
        ram.set_f32(vehicle_data::kReverseGrip, 0.5f);
        ram.set_f32(vehicle_data::kLooseFriction, 1.0f);
        ram.set_f32(vehicle_data::kGripCurve, 1.0f);
        ram.set_f32(vehicle_data::kGripLimits, 0.0f);
        ram.set_f32(vehicle_data::kGripLimits + 4, 2.0f);
        ram.set_f32(vehicle_data::kSkidCurve, 1.0f);
        ram.set_f32(vehicle_data::kWheelMassScale, 4.0f);
        ram.set_f32(vehicle_data::kRestScale, 1.0f);
        ram.set_f32(vehicle_data::kDamping + 4, 1.0f);
        ram.set_f32(vehicle_data::kJumpDamping + 4, 0.5f);
    }

    static constexpr size_t kImageBytes = 8u << 20;
    quorix_test::WorldFixture fixture;
    std::vector<uint8_t> snapshot;
    std::vector<uint32_t> cars;
    uint32_t floor = 0;
    float time = 0.0f, snapshot_time = 0.0f;
};

void WorldStepWith8Vehicles(benchmark::State& state) {
    Scene scene;
    double seconds = 0.0;
    for (auto _ : state) {
        std::memcpy(scene.fixture.ram.rdram(), scene.snapshot.data(), Scene::kImageBytes);
        lower_fakes::reset();
        music_library::reset(scene.fixture.ram);
        scene.time = scene.snapshot_time;
        const auto start = std::chrono::steady_clock::now();
        scene.step();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Proof of the work: wheel contacts seen by the contact passes, spinning wheels, moving cars.
    const auto& ram = scene.fixture.ram;
    int touching = 0, spinning = 0;
    float speed = 0.0f, lowest = 1e9f;
    for (uint32_t car : scene.cars) {
        touching += read_s32(ram, car + V::kFreeRunning) == 0 ? 1 : 0;
        for (int32_t w = 0; w < 4; w++) {
            const uint32_t wheel = read_u32(ram, car + V::kWheels + 4u * static_cast<uint32_t>(w));
            spinning += read_f32(ram, wheel + W::kSpin) != 0.0f ? 1 : 0;
            lowest = std::min(lowest, read_f32(ram, wheel + GameObject::kWorldPosition + 8));
        }
        const float vx = read_f32(ram, car + GameObject::kVelocity), vy = read_f32(ram, car + GameObject::kVelocity + 4);
        speed += std::sqrt(vx * vx + vy * vy) / kVehicles;
    }
    state.counters["vehicles"] = kVehicles;
    state.counters["bodies"] = read_s32(ram, scene.fixture.world + GameWorld::kBodies + ListRecord::kCount);
    state.counters["cars_touching"] = touching;
    state.counters["wheels_spinning"] = spinning;
    state.counters["mean_speed"] = speed;
    state.counters["lowest_wheel_z"] = lowest;
    state.counters["ms_per_step"] = 1e3 * seconds / static_cast<double>(state.iterations());
    state.counters["percent_of_33ms"] = 100.0 * seconds / static_cast<double>(state.iterations()) / 33.3e-3;
}
BENCHMARK(WorldStepWith8Vehicles)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
