// The grab beam's hull rebuild at its limits: a held body of 160 shape points, whose hull uses
// up the 100 triangles (goal: under 5% of a 33.3 ms frame, 1.67 ms), with and without installing
// it as a collision mesh; and the gift wrapping alone on console RAM against the same wrapping
// (the same template) on host arrays, both giving the same triangles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "quorix_game/functions.h"
#include "quorix_game/gift_wrap.h"
#include "quorix_game/grab_beam.h"
#include "quorix_game/object.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/grab_beam.h"

// An empty body with C linkage: any call that reaches this symbol during these runs does nothing.
extern "C" void func_80091C98(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using Vec = quorix_test::beam::Vec;
namespace B = PhysicsBody;
namespace tb = quorix_test::beam;
namespace gw = gift_wrap;

// Console-RAM addresses for the class records, the beam record, its point list, the wrapping input
// and output, and the held body's points. The target's collision blocks start 0x1000 past kMesh,
// clear of the 160 points there, which take 160 × 12 = 0x780 bytes.
constexpr uint32_t kBaseClass = 0x80740000, kBodyBase = 0x80740100, kBodyClass = 0x80740200, kFunctions = 0x80741000;
constexpr uint32_t kBeam = 0x80750000, kPointList = 0x80750800, kPoints = 0x80700000, kTriangles = 0x80702000, kMesh = 0x80760000;
// kPointCount is the size of the cloud. kCapacity is the triangle limit passed to both wrappings,
// and the host store holds that many triangles plus one scratch slot.
constexpr int kPointCount = 160, kCapacity = 100;

// Installed in the body class's message slot, so messages to these bodies do nothing.
void quiet(uint8_t*, mivora_context*) {}

// Places kPointCount points around the origin from top to bottom. z steps evenly as 1 − 2(i +
// 0.5)/160, so point 0 sits at z = 0.99375 and point 159 at −0.99375. s is the ring radius at that
// height, and the angle a turns by a fixed step per point. r scales the whole point, so each point
// lies on a sphere of radius 1 or 1.1.
std::vector<Vec> cloud() {
    std::vector<Vec> out;
    const float golden = 2.39996323f;
    for (int i = 0; i < kPointCount; i++) {
        const float z = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(kPointCount);
        const float s = std::sqrt(1.0f - z * z);
        const float a = golden * static_cast<float>(i);
        // A slightly uneven body: every third point a little farther out.
        const float r = i % 3 == 0 ? 1.1f : 1.0f;
        out.push_back({r * s * std::cos(a), r * s * std::sin(a), r * z});
    }
    return out;
}

// Writes the points as packed x, y, z floats, 12 bytes per point: component k of point i goes to
// at + 12i + 4k, so the z of point 2 lands at at + 32.
void put(quorix_test::ConsoleRam& ram, uint32_t at, const std::vector<Vec>& points) {
    for (uint32_t i = 0; i < points.size(); i++) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 12 * i + 4 * k, points[i][k]);
    }
}

// Builds a three-level class chain and an owner body. It adds a held body whose local points are
// the cloud, and a target body whose geometry pointers lead into one block past the cloud. It then
// creates the beam record for the owner. Every benchmark builds its own fresh Scene.
struct Scene : quorix_test::WorldFixture {
    Scene() {
        tb::plant(ram);
        ram.set_f32(beam_data::kBulgeThreshold, 0.5f);
        ram.set_f32(beam_data::kBulgeBase, 0.1f);
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        // The concrete body class has id 20 and instance size 0x240. Its message slot is quiet,
        // and its pair-exclusion slot is the game's own function placed at its console address.
        ClassBuilder(ram, kBodyClass).parent(kBodyBase).id(20).flags(ObjectClass::kFlagBody).instance_size(0x240)
            .slot(ObjectClass::kMessage, quiet, kFunctions).slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4);
        owner = tb::new_body(*this, kBodyClass, {0, 0, 5}, 4.0f, {1, 1, 1});
        attach(owner);
        held = tb::new_body(*this, kBodyClass, {0, 0, 0}, 1.0f, {1, 1, 1});
        ram.set_f32(held + B::kBoundingRadius, 1.0f);
        put(ram, kMesh, cloud());
        // The held body's local vertex count, then at the next word the address of its points.
        ram.set_word(held + B::kLocalVertexCount, kPointCount);
        ram.set_word(held + B::kLocalVertexCount + 4, kMesh);
        attach(held);
        target = tb::new_body(*this, kBodyClass, {0, 0, 0}, 1.0f, {1, 1, 1});
        const uint32_t blocks = kMesh + 0x1000;
        // The target's geometry tables are carved from one block at kMesh + 0x1000, each table at
        // its own offset inside it.
        ram.set_word(target + B::kLocalVertexCount + 4, blocks);
        ram.set_word(target + B::kVertices, blocks + 0x800);
        ram.set_word(target + 0x14C, blocks + 0x1000);
        ram.set_word(target + 0x154, blocks + 0x1A00);
        ram.set_word(target + B::kFaces, blocks + 0x2200);
        ram.set_word(target + B::kGeometryNodes, blocks + 0x2C00);
        tb::create(ram, kBeam, owner, 0, 25.0f, 3.0f, {}, kPointList);
    }
    uint32_t owner = 0, held = 0, target = 0;
};

void HullRebuild160Points(benchmark::State& state) {
    Scene scene;
    // Arg 0 passes 0 in place of the target body, and Arg 1 passes the prepared target.
    const uint32_t target = state.range(0) != 0 ? scene.target : 0;
    // One Call is reused across iterations, and each iteration sets its arguments again before
    // running.
    Call call(scene.ram);
    for (auto _ : state) {
        call.args({kBeam, scene.held, target}).run(func_80048340);
    }
    // Read once after timing: the vertex count the last rebuild left in the beam record.
    state.counters["vertices"] = static_cast<double>(scene.ram.word(kBeam + GrabBeam::kHullVertexCount));
}
BENCHMARK(HullRebuild160Points)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void GiftWrapConsoleRam160Points(benchmark::State& state) {
    Scene scene;
    // The wrapping's input is written once. Each iteration reads the same points and overwrites
    // the same triangle area.
    put(scene.ram, kPoints, cloud());
    Call call(scene.ram);
    int32_t triangles = 0;
    for (auto _ : state) {
        // Arguments: point count, point address, triangle capacity, output address. v0 holds the
        // triangle count, and the last iteration's value feeds the counter.
        triangles = call.args({kPointCount, kPoints, kCapacity, kTriangles}).run(func_8004E10C).v0();
    }
    state.counters["triangles"] = triangles;
}
BENCHMARK(GiftWrapConsoleRam160Points)->Unit(benchmark::kMicrosecond);

// The same wrapping template over host arrays.
class HostStore {
public:
    // Copies the points into the wrapper's point type. It sizes the triangle store to kCapacity +
    // 1 because triangle t lives at slot t + 1, leaving slot 0 for t = −1.
    explicit HostStore(const std::vector<Vec>& points) {
        for (const Vec& p : points) points_.push_back({p[0], p[1], p[2]});
        triangles_.resize(kCapacity + 1);
    }
    gw::Point point(int32_t i) const { return points_[static_cast<size_t>(i)]; }
    // Index −1 reads slot 0, the scratch triangle, and t = 0 reads slot 1.
    gw::Triangle triangle(int32_t t) const { return triangles_[static_cast<size_t>(t + 1)]; }
    void set_triangle(int32_t t, const gw::Triangle& tri) { triangles_[static_cast<size_t>(t + 1)] = tri; }

private:
    std::vector<gw::Point> points_;
    std::vector<gw::Triangle> triangles_;  // index 0 is the scratch triangle
};

void GiftWrapHostArrays160Points(benchmark::State& state) {
    Scene scene;
    // Wrapping constants from the beam test namespace, followed by two axis vectors, (1, 0, 0) and
    // (0, 0, 1).
    const gw::Constants constants{tb::kWrapLowest, tb::kWrapTolerance, tb::kWrapFan, tb::kWrapLowestHeight, {1, 0, 0}, {0, 0, 1}};
    HostStore store(cloud());
    int32_t triangles = 0;
    for (auto _ : state) {
        // A new wrapper each iteration, so no wrapper state carries over; the store's triangles
        // are overwritten in place.
        gw::Wrapper<HostStore> wrapper(store, kPointCount, constants);
        triangles = wrapper.hull(kCapacity);
        benchmark::DoNotOptimize(triangles);
    }
    // The console-RAM run gives the same list.
    put(scene.ram, kPoints, cloud());
    // One untimed console run after the loop, over the same points, for the comparison below.
    Call(scene.ram).args({kPointCount, kPoints, kCapacity, kTriangles}).run(func_8004E10C);
    bool same = true;
    // Compares the first `triangles` host triangles with the console's word by word. Corner k of
    // triangle t sits at kTriangles + 12t + 4k, so triangle 1's third corner is at kTriangles +
    // 20.
    for (int32_t t = 0; t < triangles; t++) {
        const gw::Triangle host = store.triangle(t);
        for (uint32_t k = 0; k < 3; k++) same = same && static_cast<int32_t>(scene.ram.word(kTriangles + 12 * static_cast<uint32_t>(t) + 4 * k)) == host[k];
    }
    state.counters["triangles"] = triangles;
    // 1 only when every compared corner index matched.
    state.counters["same_as_console"] = same ? 1 : 0;
}
BENCHMARK(GiftWrapHostArrays160Points)->Unit(benchmark::kMicrosecond);

} // namespace
