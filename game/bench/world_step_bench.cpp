// The world step at capacity against the 33.3 ms of a 30 Hz frame (goal: under 15%, that is
// under 5 ms): the lists full (159 root bodies, 32 groups of a fixed pedestal and four free
// boxes with one box less in the last, and 96 body parts: 255 bodies, as each list keeps a null
// word after its last entry), about 1,000 pair records from the world's own sort and sweep, and
// all 256 contacts of the world's contact pool, 8 per group, so every island has fewer than 16
// and is solved whole. Every contact approaches and overlaps a little, so the resting, velocity and
// position passes all solve. The bodies carry no collision geometry, so their contacts stay as
// built (contact generation is not part of this measure); every iteration starts from the same
// RAM image. The bodies' response rows are their own chain rows; the passes of other
// subsystems are empty fakes.
#include <benchmark/benchmark.h>

#include <chrono>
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
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

#define EMPTY(name) \
    extern "C" void name(uint8_t*, mivora_context*) {}
EMPTY(func_8007B7A0) EMPTY(func_8009099C) EMPTY(func_80071120) EMPTY(func_800914DC) EMPTY(func_8003AA04)
EMPTY(func_8002526C) EMPTY(func_80091C98)
extern "C" void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
// No geometry, no generated contacts.
extern "C" void func_80054F20(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace B = PhysicsBody;
namespace C = ContactRecord;

constexpr uint32_t kBodyClass = 0x80700000, kBaseClass = 0x80700200, kBodyBase = 0x80700300, kFunctions = 0x80700100, kContactWord = 0x80710000;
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

        // Boxes on the x axis: a group's pedestal and first two boxes overlap the group's last two,
        // which overlap the next group's first three.
        std::vector<uint32_t> roots;
        for (int g = 0; g < kGroups; g++) {
            const float x = 10.0f * static_cast<float>(g);
            for (int i = 0; i < boxes_in(g); i++) {
                const uint32_t b = body(0, x + 2.0f, static_cast<float>(i), i == 0);
                const float lo = i < 3 ? x : x + 3.0f, hi = i < 3 ? x + 4.0f : x + 10.5f;
                bounds(b, lo, hi);
                fixture.attach(b);
                roots.push_back(b);
            }
            for (int p = 0; p < kPartsPerGroup; p++) {
                const uint32_t parent = roots[roots.size() - static_cast<size_t>(boxes_in(g)) + 1 + static_cast<size_t>(p)];
                const uint32_t part = body(parent, 0.0f, 0.2f, true);
                bounds(part, x, x + 1.0f);
                fixture.attach(part);
            }
        }
        const uint32_t world = fixture.world;
        Call(ram).args({world}).run(func_80026B58);
        Call(ram).args({world}).run(func_80026DD0);
        // Each free box rests on the one below with two contacts, 0.02 deep, closing at 0.5.
        for (int g = 0; g < kGroups; g++) {
            for (int i = 1; i < boxes_in(g); i++) {
                const uint32_t upper = roots[static_cast<size_t>(g * kPerGroup + i)];
                const uint32_t lower = roots[static_cast<size_t>(g * kPerGroup + i - 1)];
                // The last group has one box less; two of its boxes get a third contact so
                // that the pool's 256 contacts are all in use.
                const bool third = g == kGroups - 1 && i < 3;
                write_f32(ram, upper + GameObject::kVelocity + 8, -0.5f);
                uint32_t pair = read_u32(ram, read_u32(ram, upper + B::kGroupSlot) + BodyGroupSlot::kPairs);
                while (read_u32(ram, pair + PairRecord::kOther) != lower) {
                    pair = read_u32(ram, pair + PairRecord::kNext);
                }
                for (const float dx : {-0.4f, 0.4f, 0.0f}) {
                    if (dx == 0.0f && !third) {
                        continue;
                    }
                    const uint32_t c = Call(ram).args({world + GameWorld::kContactPool}).run(func_8007F540).v0u();
                    for (uint32_t k = 0; k < C::kSize; k += 4) {
                        write_u32(ram, c + k, 0);
                    }
                    for (const auto& [side, b] : {std::pair{C::kSideA, upper}, std::pair{C::kSideB, lower}}) {
                        write_u32(ram, c + side + C::kRoot, b);
                        write_u32(ram, c + side + C::kBody, b);
                        const float point[3] = {read_f32(ram, upper + GameObject::kWorldPosition) + dx, 0.0f,
                                                read_f32(ram, upper + GameObject::kWorldPosition + 8) - 0.5f};
                        for (uint32_t k = 0; k < 3; k++) {
                            write_f32(ram, c + side + C::kPoint + 4 * k, point[k]);
                        }
                    }
                    write_f32(ram, c + C::kNormal + 8, 1.0f);
                    write_f32(ram, c + C::kSeparation, -0.02f);
                    write_f32(ram, c + C::kFriction, 0.5f);
                    write_f32(ram, c + C::kRestitution, 0.2f);
                    write_u32(ram, c + C::kNext, read_u32(ram, pair + PairRecord::kContact));
                    write_u32(ram, pair + PairRecord::kContact, c);
                    write_u32(ram, read_u32(ram, pair + PairRecord::kTwin) + PairRecord::kContact, c);
                    contacts++;
                }
            }
        }
        for (uint32_t r = 0; r < static_cast<uint32_t>(read_s32(ram, world + GameWorld::kRootBodies + ListRecord::kCount)); r++) {
            const uint32_t b = read_u32(ram, read_u32(ram, world + GameWorld::kRootBodies + ListRecord::kArray) + 4 * r);
            for (uint32_t p = read_u32(ram, read_u32(ram, b + B::kGroupSlot) + BodyGroupSlot::kPairs); p != 0;
                 p = read_u32(ram, p + PairRecord::kNext)) {
                pair_records++;
                for (uint32_t c = read_u32(ram, p + PairRecord::kContact); c != 0; c = read_u32(ram, c + C::kNext)) {
                    write_u32(ram, kContactWord, c);
                    Call(ram).args({world, 1, kContactWord}).run(func_80052D0C);
                }
            }
        }
        snapshot.assign(ram.rdram(), ram.rdram() + kImageBytes);
    }

    // The lists keep a null word after their last entry: 159 roots and 255 bodies fill them.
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
        return b;
    }
    void bounds(uint32_t b, float lo, float hi) {
        auto& ram = fixture.ram;
        write_f32(ram, b + B::kBoundsLow, lo);
        write_f32(ram, b + B::kBoundsHigh, hi);
        for (uint32_t k = 1; k < 3; k++) {
            write_f32(ram, b + B::kBoundsLow + 4 * k, 0.0f);
            write_f32(ram, b + B::kBoundsHigh + 4 * k, 6.0f);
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
    // Proof that the passes solved: contacts of the last step with a velocity impulse and
    // free boxes the position pass moved.
    int impulses = 0, corrected = 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(read_s32(ram, world + GameWorld::kRootBodies + ListRecord::kCount)); i++) {
        const uint32_t b = read_u32(ram, read_u32(ram, world + GameWorld::kRootBodies + ListRecord::kArray) + 4 * i);
        corrected += read_f32(ram, b + B::kPositionCorrection + 8) > 0.0f ? 1 : 0;
        for (uint32_t p = read_u32(ram, read_u32(ram, b + B::kGroupSlot) + BodyGroupSlot::kPairs); p != 0;
             p = read_u32(ram, p + PairRecord::kNext)) {
            for (uint32_t c = read_u32(ram, p + PairRecord::kContact); c != 0; c = read_u32(ram, c + C::kNext)) {
                impulses += read_f32(ram, c + C::kNormalImpulse) > 0.0f ? 1 : 0;
            }
        }
    }
    state.counters["contacts_with_impulse"] = impulses / 2;   // each pair is seen from both bodies
    state.counters["boxes_corrected"] = corrected;
    state.counters["contacts"] = scene.contacts;
    state.counters["ms_per_step"] = 1e3 * seconds / static_cast<double>(state.iterations());
    state.counters["percent_of_33ms"] = 100.0 * seconds / static_cast<double>(state.iterations()) / 33.3e-3;
}
BENCHMARK(WorldStepAtCapacity)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
