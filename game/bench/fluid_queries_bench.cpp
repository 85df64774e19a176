// 64 bodies in a fluid volume whose flow mesh has 200 triangles (a 10 x 10 grid of squares, each
// split on its diagonal, found through a plane tree) and 8 whirlpool anchors: per body the
// submersion query and the flow query, against the 33.3 ms frame (goal: under 2%, reported as the
// counter frame_share). The queries, the segment query through the volume's collision tree, the
// mesh's triangle search and flow records, the frame changes and the math are the game's own.
#include <benchmark/benchmark.h>

#include <bit>
#include <functional>
#include <vector>

#include "quorix_game/fluids.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/plane_tree.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_flow_data.h"
#define QUORIX_TEST_LINKS_SCRIPTED_LOCK
#include "world_services_fakes.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::FlowMeshWriter;

constexpr uint32_t kBase = 0x80600000, kBodyClass = 0x80600100, kTree = 0x80610000, kRecord = 0x80620000,
                   kSlots = 0x80700000, kScratch = 0x80630000;
constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr int kGrid = 10;
constexpr float kCell = 10.0f;

// The mesh: (kGrid + 1)^2 points over [0, 100]^2, two triangles per square, and a plane tree
// that splits the columns, then the rows, then each square's diagonal.
FlowMeshWriter grid_mesh() {
    FlowMeshWriter mesh;
    for (int j = 0; j <= kGrid; j++) {
        for (int i = 0; i <= kGrid; i++) {
            mesh.points.push_back({kCell * static_cast<float>(i), kCell * static_cast<float>(j), 0.0f});
            mesh.flows.push_back({0.1f * static_cast<float>(i), 0.1f * static_cast<float>(j), 0.0f});
        }
    }
    const auto point = [](int i, int j) { return static_cast<int16_t>(j * (kGrid + 1) + i); };
    for (int j = 0; j < kGrid; j++) {
        for (int i = 0; i < kGrid; i++) {
            mesh.triangles.push_back({point(i, j), point(i + 1, j), point(i + 1, j + 1)});
            mesh.triangles.push_back({point(i, j), point(i + 1, j + 1), point(i, j + 1)});
        }
    }
    // Node builders: a child is a node index or a triangle leaf.
    std::function<int16_t(int, int, int, int)> split = [&](int i0, int i1, int j0, int j1) -> int16_t {
        const auto index = static_cast<int16_t>(mesh.nodes.size());
        mesh.nodes.push_back({});
        if (i1 - i0 > 1) {
            const int mid = (i0 + i1) / 2;
            const int16_t below = split(i0, mid, j0, j1), above = split(mid, i1, j0, j1);
            mesh.nodes[static_cast<size_t>(index)] = {{1, 0, 0}, kCell * static_cast<float>(mid), below, above};
        } else if (j1 - j0 > 1) {
            const int mid = (j0 + j1) / 2;
            const int16_t below = split(i0, i1, j0, mid), above = split(i0, i1, mid, j1);
            mesh.nodes[static_cast<size_t>(index)] = {{0, 1, 0}, kCell * static_cast<float>(mid), below, above};
        } else {
            // The diagonal of square (i0, j0): y - x = (j0 - i0) cell; below it the first triangle.
            const int square = j0 * kGrid + i0;
            mesh.nodes[static_cast<size_t>(index)] = {{-1, 1, 0}, kCell * static_cast<float>(j0 - i0),
                                                      FlowMeshWriter::triangle(2 * square), FlowMeshWriter::triangle(2 * square + 1)};
        }
        return index;
    };
    split(0, kGrid, 0, kGrid);
    return mesh;
}

void SubmersionAndFlowOf64Bodies(benchmark::State& state) {
    quorix_test::WorldFixture scene;
    auto& ram = scene.ram;
    const uint32_t world = scene.world;
    quorix_test::plant_level_flow(ram);
    quorix_test::collision_data::plant(ram);
    quorix_test::ClassBuilder(ram, kBase).id(ObjectClass::kAnyObjectId).instance_size(0x80)
        .slot(ObjectClass::kMessage, [](uint8_t*, mivora_context*) {}, kSlots + 16);
    quorix_test::ClassBuilder(ram, kBodyClass).parent(kBase).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody)
        .instance_size(0x300).slot(ObjectClass::kMessage, [](uint8_t*, mivora_context*) {}, kSlots)
        .slot(ObjectClass::kPairExclusion, [](uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }, kSlots + 8);
    // The fluid: the box [0, 100] x [0, 100] x [-20, 0] as a chain of six planes.
    quorix_test::PlaneTree tree(ram, kTree, kTree + 0x200);
    tree.node(0, 0, 0, 1, 0.0f, 1, quorix_test::PlaneTree::kEmpty)
        .node(1, 0, 0, -1, 20.0f, 2, quorix_test::PlaneTree::kEmpty)
        .node(2, 1, 0, 0, 100.0f, 3, quorix_test::PlaneTree::kEmpty)
        .node(3, -1, 0, 0, 0.0f, 4, quorix_test::PlaneTree::kEmpty)
        .node(4, 0, 1, 0, 100.0f, 5, quorix_test::PlaneTree::kEmpty)
        .node(5, 0, -1, 0, 0.0f, quorix_test::PlaneTree::kSolid, quorix_test::PlaneTree::kEmpty);
    const uint32_t volume = scene.new_object(kBodyClass, 0, 90);
    Call(ram).args({volume, world, 0}).run(func_8009C730);
    ram.set_word(volume + PhysicsBody::kGeometryNodes, kTree);
    ram.set_f32(volume + PhysicsBody::kBoundsHigh + 8, 0.0f);
    for (int i = 0; i < 3; i++) ram.set_f32(volume + GameObject::kWorldRotation + Mtx3f::at(i, i), 1.0f);
    const uint32_t mesh = scene.new_object(kBase, 0, fluid_classes::kFlowMesh);
    ram.set_bytes(kRecord, grid_mesh().bytes());
    Call(ram).run(push_second_heap_state);
    Call(ram).args({mesh, 0, kRecord}).run(func_80052500);
    ram.set_word(volume + FluidVolume::kFlowMesh, mesh);
    // Eight anchors of radius 20 across the surface, in list order.
    uint32_t previous = 0;
    for (int a = 0; a < 8; a++) {
        const uint32_t anchor = scene.new_object(kBase, 0, 64);
        Call(ram).args({anchor, world, 0}).run(func_8009DD38);
        ram.set_f32(anchor + FlowAnchor::kCentre, 15.0f + 10.0f * static_cast<float>(a));
        ram.set_f32(anchor + FlowAnchor::kCentre + 4, 50.0f + (a % 2 == 0 ? 10.0f : -10.0f));
        ram.set_f32(anchor + FlowAnchor::kRadius, 20.0f);
        if (previous == 0) {
            ram.set_word(volume + FluidVolume::kAnchors, anchor);
        } else {
            ram.set_word(previous + FlowAnchor::kNext, anchor);
        }
        previous = anchor;
    }
    // The bodies: boxes of 1 half-dipped, spread over the surface.
    std::vector<uint32_t> bodies;
    for (int b = 0; b < 64; b++) {
        const uint32_t body = scene.new_object(kBodyClass, 0, 100 + b);
        const float x = 5.0f + 12.0f * static_cast<float>(b % 8), y = 5.0f + 12.0f * static_cast<float>(b / 8);
        ram.set_f32(body + GameObject::kWorldPosition, x);
        ram.set_f32(body + GameObject::kWorldPosition + 4, y);
        ram.set_f32(body + PhysicsBody::kBoundsLow + 8, -0.5f);
        ram.set_f32(body + PhysicsBody::kBoundsHigh + 8, 0.5f);
        bodies.push_back(body);
    }
    const uint32_t surface = kScratch, word = kScratch + 12, motion = kScratch + 16, turning = kScratch + 28,
                   anchor = kScratch + 40, closeness = kScratch + 44;
    float fractions = 0.0f;
    for (auto _ : state) {
        fractions = 0.0f;
        for (const uint32_t body : bodies) {
            fractions += Call(ram).args({volume, body, surface, word}).run(func_8009D764).f0();
            Call(ram)
                .args({volume, body + GameObject::kWorldPosition, std::bit_cast<uint32_t>(1.0f / 30.0f), motion, turning, anchor,
                       closeness})
                .run(func_8009CDBC);
        }
        benchmark::DoNotOptimize(fractions);
    }
    state.counters["mean_submersion"] = fractions / 64.0f;
    state.counters["frame_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SubmersionAndFlowOf64Bodies);

} // namespace
