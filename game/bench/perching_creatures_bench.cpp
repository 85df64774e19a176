// Sixteen perching creatures deciding among 100 updated objects, against the 33.3 ms of a 30 Hz
// frame (goal: the creatures' share under 2 %, that is under 0.67 ms a step). Both worlds run the
// game's own world step: 100 free sphere bodies on a grid (a third of them moving, the rest still)
// with the player among them; the measured world adds 16 creatures and 8 perches. The decision
// interval is 0, so every creature runs the target picker over the 100 objects, the perch
// search, both decisions and a new plan on every step (the worst case; the game waits 1 to 2 s).
// Each iteration restores the same RAM image (untimed) and times 30 steps (one game second): the
// front row goes for the perches beside it, the back row runs from the moving objects (the
// counters give the states after the second). The scene floats (no gravity, no ground): a
// creature walks only through its foot contacts, so here it decides and plans every step
// without getting anywhere, which is the decision cost the goal is about. The baseline is the
// same world step over the same 100 objects without creatures, in the same run and pinning. The
// music library is an empty fake (no audio runs here); the steering, sounds, timelines and
// physics are the game's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "quorix_game/frame.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/percher.h"
#include "quorix_game/physics.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_bodies.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/lower_objects.h"
#include "quorix_test/percher.h"

#define EMPTY(name) \
    extern "C" void name(uint8_t*, mivora_context*) {}
EMPTY(func_8007B7A0) EMPTY(func_80071120) EMPTY(func_800914DC) EMPTY(func_8003AA04) EMPTY(func_8002526C)
EMPTY(func_80091C98) EMPTY(MusHandleStop) EMPTY(MusHandleSetVolume) EMPTY(MusHandleSetPan)
EMPTY(MusHandleSetFreqOffset)
extern "C" void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
extern "C" void MusStartEffect2(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
extern "C" void MusHandleAsk(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace B = PhysicsBody;
namespace C = PerchingCreature;
namespace P = quorix_test::percher;
namespace F = quorix::game::function_address;

constexpr uint32_t kAnyObject = 0x80700000, kAnyBody = 0x80700040, kThingClass = 0x80700100, kCreatureClass = 0x80700200,
                   kPerchClass = 0x80700300, kScratch = 0x80780000;
constexpr int kObjects = 100, kCreatures = 16, kPerches = 8, kStepsPerIteration = 30;
constexpr float kDt = 1.0f / 30.0f;

struct Scene {
    explicit Scene(bool with_creatures) {
        auto& ram = fixture.ram;
        quorix_test::plant_body_motion(ram);
        quorix_test::lower::plant_axes(ram);
        quorix_test::lower::plant_base_classes(ram, kAnyObject, kAnyBody);
        P::Tuning tuning;
        tuning.interval_low = tuning.interval_high = 0.0f;   // every step decides
        tuning.perch_search = 2.5f;                           // only the front row finds perches
        P::plant_tuning(ram, tuning);
        // A floating scene: nothing falls, so the player stays level with the creatures.
        gravity_off(ram);
        ram.set_f32(frame_data::kUpdateMinStep, 0.001f);
        ram.set_f32(frame_data::kArrayUpdateMinStep, 0.001f);
        ram.set_word(math_data::kRandomModulus, 32749);
        ram.set_word(math_data::kRandomMultiplier, 1103515245);
        ram.set_word(math_data::kRandomIncrement, 12345);
        ram.set_word(math_data::kRandomSeed, 1);
        ram.set_f32(math_data::kRandomFloatDivisor, 32767.0f);
        quorix_test::lower::body_class(ram, kThingClass, kAnyBody, 44, 0, 0x240);
        quorix_test::lower::body_class(ram, kCreatureClass, kAnyBody, 40, 0, 0x2A0)
            .slot(ObjectClass::kMessage, func_800783A0, F::func_800783A0)
            .slot(ObjectClass::kUpdate, func_80079D6C, F::func_80079D6C)
            .slot(ObjectClass::kPreUpdate, func_8007844C, F::func_8007844C)
            .slot(ObjectClass::kContactReport, func_800795B8, F::func_800795B8);
        ClassBuilder(ram, kPerchClass).parent(kAnyObject).id(41).instance_size(0x130).slot(ObjectClass::kMessage, func_8007985C, F::func_8007985C);

        // The 100 objects on a 10 x 10 grid 3 apart; the player is the first.
        for (int i = 0; i < kObjects; i++) {
            const float x = 3.0f * static_cast<float>(i % 10) - 13.5f, y = 3.0f * static_cast<float>(i / 10) - 13.5f;
            const bool moving = i % 3 == 0;
            const uint32_t o = body(kThingClass, {x, y, 0.0f}, moving ? P::Point{0.3f, -0.2f, 0.0f} : P::Point{0, 0, 0});
            if (i == 0) ram.set_word(menu_words::kPlayerObject, o);
        }
        if (with_creatures) {
            for (int i = 0; i < kPerches; i++) {
                const uint32_t p = fixture.new_object(kPerchClass);
                P::write_perch(ram, p, {4.0f * static_cast<float>(i) - 14.0f, -1.0f, 0.5f});
                fixture.attach(p);   // joins the perch list on the world's message 4
            }
            for (int i = 0; i < kCreatures; i++) {
                const P::Point at{3.0f * static_cast<float>(i % 8) - 12.0f, i < 8 ? -1.5f : 4.5f, 0.0f};
                const uint32_t c = body(kCreatureClass, at, {0, 0, 0});
                P::write_points(ram, c, take(36), take(36), {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.5f}, {0.3f, 0.0f, 0.0f}}, at);
                ram.set_word(c + C::kFoot, 1);
                ram.set_f32(c + C::kUpright, 1.0f);
                ram.set_f32(c + C::kHomeRadius, 10.0f);
                for (uint32_t k = 0; k < 3; k++) {
                    ram.set_f32(c + GameObject::kHomePosition + 4 * k, at[k]);
                    ram.set_f32(c + C::kHomePoint + 4 * k, at[k] - (k == 2 ? 0.5f : 0.0f));
                }
                write_u32(ram, c + B::kSolverFlags, read_u32(ram, c + B::kSolverFlags) | C::kBodyFree | C::kBodyRoaming);
                creatures.push_back(c);
            }
        }
        // One step settles the lists and pairs; the image after it is where every iteration starts.
        step();
        snapshot.assign(ram.rdram(), ram.rdram() + kImageBytes);
    }

    void gravity_off(quorix_test::ConsoleRam& ram) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(fixture.world + GameWorld::kGravity + 4 * k, 0.0f);
    }
    uint32_t take(uint32_t bytes) {
        const uint32_t at = scratch;
        scratch += (bytes + 15) & ~15u;
        return at;
    }
    uint32_t body(uint32_t object_class, const P::Point& at, const P::Point& velocity) {
        auto& ram = fixture.ram;
        const uint32_t b = fixture.new_object(object_class);
        for (uint32_t r = 0; r < 3; r++) {
            write_f32(ram, b + GameObject::kLocalRotation + 16 * r, 1.0f);
            write_f32(ram, b + GameObject::kWorldRotation + 16 * r, 1.0f);
        }
        for (uint32_t k = 0; k < 3; k++) {
            write_f32(ram, b + GameObject::kLocalPosition + 4 * k, at[k]);
            write_f32(ram, b + GameObject::kWorldPosition + 4 * k, at[k]);
            write_f32(ram, b + B::kPreviousPosition + 4 * k, at[k]);
            write_f32(ram, b + GameObject::kVelocity + 4 * k, velocity[k]);
            write_f32(ram, b + B::kInertia + 4 * k, 1.0f / 6.0f);
            write_f32(ram, b + B::kBoundsLow + 4 * k, at[k] - 0.5f);
            write_f32(ram, b + B::kBoundsHigh + 4 * k, at[k] + 0.5f);
        }
        write_f32(ram, b + B::kMass, 1.0f);
        write_f32(ram, b + B::kSphereRadius, 0.5f);
        write_f32(ram, b + B::kBoundingRadius, 0.5f);
        write_u32(ram, b + B::kSolverFlags, B::kFlagSelfActive | B::kFlagSphere | B::kFlagGeometryCurrent);
        fixture.attach(b);
        return b;
    }
    void step() {
        time += kDt;
        fixture.ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, time);
        Call(fixture.ram).args({fixture.world, f32_bits(time)}).run(func_80099F18);
    }

    static constexpr size_t kImageBytes = 8u << 20;
    quorix_test::WorldFixture fixture;
    std::vector<uint32_t> creatures;
    std::vector<uint8_t> snapshot;
    uint32_t scratch = kScratch;
    float time = 1.0f;
};

void run(benchmark::State& state, bool with_creatures) {
    Scene scene(with_creatures);
    const float start_time = scene.time;
    double seconds = 0.0;
    std::vector<int> visits(11, 0);
    for (auto _ : state) {
        std::memcpy(scene.fixture.ram.rdram(), scene.snapshot.data(), Scene::kImageBytes);
        scene.time = start_time;
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < kStepsPerIteration; s++) scene.step();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const uint32_t c : scene.creatures) {
            const int32_t s = read_s32(scene.fixture.ram, c + C::kState);
            if (s >= 0 && s <= 10) visits[static_cast<size_t>(s)]++;
        }
    }
    const double steps = static_cast<double>(state.iterations()) * kStepsPerIteration;
    state.counters["updated_objects"] = read_s32(scene.fixture.ram, scene.fixture.world + GameWorld::kRootBodies + ListRecord::kCount);
    state.counters["us_per_step"] = 1e6 * seconds / steps;
    state.counters["percent_of_33ms"] = 100.0 * seconds / steps / 33.3e-3;
    // Where the creatures stood after each second: proof that they decide and move between states.
    for (size_t s = 0; s < visits.size(); s++) {
        if (visits[s] != 0) state.counters["after_1s_in_state_" + std::to_string(s)] = visits[s];
    }
}

void WorldStepWith16PerchingCreatures(benchmark::State& state) { run(state, true); }
void WorldStepWithoutCreatures(benchmark::State& state) { run(state, false); }
BENCHMARK(WorldStepWithoutCreatures)->Unit(benchmark::kMillisecond);
BENCHMARK(WorldStepWith16PerchingCreatures)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
