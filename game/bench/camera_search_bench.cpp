// The orbit camera's position search when every candidate is blocked: a ring of 160 blocking
// bodies (plane-tree boxes) around the target hides the first candidate, the camera's own
// direction and all eight sweep directions, so the search probes 30 segments against all 160
// collision trees and ends exhausted. Goal: under 2% of a 33.3 ms frame; the frame share is the
// "frame_percent" counter (per cent of the frame). A search whose first candidate is clear, with the
// blockers out of its reach, runs beside it for scale.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"

using namespace quorix::game;
namespace od = quorix::game::orbit_data;
namespace O = quorix::game::OrbitCameraState;

namespace {

constexpr uint32_t kCamera = CameraRecord::kAddress, kOrbit = kCamera + CameraBehaviour::kOrbit;
constexpr uint32_t kSettings = 0x80200000, kTarget = 0x80210000, kWorld = 0x80220000, kBodyArray = 0x80220100;
constexpr uint32_t kBodies = 0x80300000, kTrees = 0x80400000, kHeap = 0x80600000;
constexpr uint32_t kOut = 0x80250000, kOutPoint = 0x80250010;
constexpr int kBlockers = 160;
constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr float kPi = 3.14159265f;

uint32_t g_heap_top = kHeap;
std::vector<uint32_t> g_marks;

} // namespace

extern "C" {
void push_second_heap_state(uint8_t*, mivora_context*) { g_marks.push_back(g_heap_top); }
void pop_second_heap_state(uint8_t*, mivora_context*) {
    g_heap_top = g_marks.back();
    g_marks.pop_back();
}
void alloc_second_heap(uint8_t*, mivora_context* ctx) {
    const uint32_t block = g_heap_top;
    g_heap_top += (static_cast<uint32_t>(ctx->r4) + 15u) & ~15u;
    ctx->r2 = quorix_test::sign_extend(block);
}
void func_800508B4(uint8_t* rdram, mivora_context* ctx) {
    uint32_t o = static_cast<uint32_t>(ctx->r4);
    while (mivora::read_u32(rdram, o + GameObject::kParent) != 0) o = mivora::read_u32(rdram, o + GameObject::kParent);
    ctx->r2 = quorix_test::sign_extend(o);
}
// The camera mod is not claimed here: its hooks return at once.
void quorix_mod_camera_prepare(uint8_t*, mivora_context*) {}
void quorix_mod_camera_candidates_begin(uint8_t*, mivora_context*) {}
void quorix_mod_camera_volume_check(uint8_t*, mivora_context*) {}
bool quorix_mod_camera_retry(uint8_t*, mivora_context*) { return false; }
void quorix_mod_camera_candidates_exhausted(uint8_t*, mivora_context*) {}
void quorix_mod_camera_candidates_finish(uint8_t*, mivora_context*) {}
}

namespace {

void put(quorix_test::ConsoleRam& ram, uint32_t at, float x, float y, float z) {
    ram.set_f32(at, x);
    ram.set_f32(at + 4, y);
    ram.set_f32(at + 8, z);
}

// The scene: the target at the origin, the camera 10 away at heading 0, and the blocker ring at
// radius 5 (or, for the clear case, far out of the way).
void build(quorix_test::ConsoleRam& ram, bool ring) {
    quorix_test::game_data::plant_math(ram);
    quorix_test::collision_data::plant(ram);
    const struct {
        uint32_t at;
        float v;
    } values[] = {
        {od::kFirstProbes.threshold, 0.99f}, {od::kLeadProbes.threshold, 0.99f}, {od::kRelocateProbes.threshold, 0.99f},
        {od::kSweepProbes.threshold, 0.99f}, {od::kRelocationDone, 0.1f}, {od::kLeadSpeed, 1.0f},
        {od::kGraceTime, 1.0f}, {od::kSweepFromDefaultSpeed, 1.0f}, {od::kSweepSnap.divisor, kPi / 4},
        {od::kSweepSnap.multiplier, kPi / 4}, {od::kSweepStep, kPi / 4}, {0x8001AE84, 1000.0f}, {0x8001AE88, 0.001f},
    };
    for (const auto& c : values) ram.set_f32(c.at, c.v);
    mivora::write_f64(ram, od::kSweepSnap.non_negative, 0.5);
    mivora::write_f64(ram, od::kSweepSnap.negative, -0.5);
    for (uint32_t i = 0; i < od::kProbeCount; i++) {
        ram.set_f32(od::kProbeTable + 8 * i, 0.5f);
        ram.set_f32(od::kProbeTable + 8 * i + 4, static_cast<float>(i));
    }
    put(ram, camera_data::kBillboardFallback, 1, 0, 0);
    put(ram, od::kSidewaysAxis, 0, 0, 1);

    ram.set_word(kOrbit + O::kCamera, kCamera);
    ram.set_word(kCamera + CameraRecord::kRequests + CameraRequest::kKey, kTarget);
    put(ram, kCamera + CameraRecord::kEye, 10, 0, 2);
    ram.set_word(kSettings + OrbitFlags::kZoomRowCount, 1);
    ram.set_f32(kSettings + OrbitFlags::kZoomRows, 10.0f);
    ram.set_f32(kSettings + OrbitFlags::kZoomRows + 4, 2.0f);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 100.0f);
    ram.set_word(world::kCurrentWorldWord, kWorld);
    ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kArray, kBodyArray);
    ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, kBlockers);
    const float radius = ring ? 5.0f : 500.0f;
    for (int i = 0; i < kBlockers; i++) {
        const uint32_t body = kBodies + 0x400u * static_cast<uint32_t>(i);
        const uint32_t tree = kTrees + 0x200u * static_cast<uint32_t>(i);
        const float a = 2.0f * kPi * static_cast<float>(i) / kBlockers;
        const float cx = radius * std::cos(a), cy = radius * std::sin(a), h = 0.15f;
        quorix_test::PlaneTree t(ram, tree, tree + 0x100);
        const int S = quorix_test::PlaneTree::kSolid, E = quorix_test::PlaneTree::kEmpty;
        t.node(0, 1, 0, 0, cx + h, 1, E).node(1, -1, 0, 0, -(cx - h), 2, E).node(2, 0, 1, 0, cy + h, 3, E);
        t.node(3, 0, -1, 0, -(cy - h), 4, E).node(4, 0, 0, 1, 10, 5, E).node(5, 0, 0, -1, 10, S, E);
        ram.set_word(body + PhysicsBody::kSolverFlags, PhysicsBody::kFlagBlocksCamera);
        ram.set_word(body + PhysicsBody::kGeometryNodes, t.root());
        put(ram, body + PhysicsBody::kBoundsLow, cx - h, cy - h, -10);
        put(ram, body + PhysicsBody::kBoundsHigh, cx + h, cy + h, 10);
        ram.set_word(kBodyArray + 4u * static_cast<uint32_t>(i), body);
    }
}

void run_search(benchmark::State& state, bool ring) {
    quorix_test::ConsoleRam ram;
    build(ram, ring);
    quorix_test::Call call(ram);
    const mivora_context start = call.ctx;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        call.ctx = start;
        ram.set_word(kOrbit + O::kMode, 0);
        ram.set_f32(kOrbit + O::kHeading, 0.0f);
        ram.set_f32(kOrbit + O::kLastClearView, 0.0f);
        call.args({kOrbit, kSettings, std::bit_cast<uint32_t>(1.0f / 30.0f), kOut}).stack_word(16, kOutPoint);
        call.run(func_80036D84);
        benchmark::DoNotOptimize(ram.f32(kOut));
    }
    // Check the scene did what it is meant to: the ring leaves the camera where it is.
    const float x = ram.f32(kOut), y = ram.f32(kOut + 4);
    if (ring ? (x != 10.0f || y != 0.0f) : (std::fabs(x - 10.0f) > 1e-4f)) {
        state.SkipWithError("the scene did not block (or clear) the search as intended");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.counters["frame_percent"] = 100.0 * seconds / static_cast<double>(state.iterations()) / kFrameSeconds;
}

void SearchSweepsEightDirectionsOver160Blockers(benchmark::State& state) { run_search(state, true); }
void SearchWithAClearFirstCandidateBlockersOutOfReach(benchmark::State& state) { run_search(state, false); }

BENCHMARK(SearchSweepsEightDirectionsOver160Blockers)->Unit(benchmark::kMicrosecond);
BENCHMARK(SearchWithAClearFirstCandidateBlockersOutOfReach)->Unit(benchmark::kMicrosecond);

} // namespace
