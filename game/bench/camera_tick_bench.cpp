// A whole camera tick with every game function real (settings, follow step, orbit camera,
// position search, camera update, clearance and push-out) when the search finds no usable
// direction: a ring of 160 blocking bodies (box meshes with their collision trees) around a
// still target hides the first candidate, the camera's own direction and all eight sweep
// directions. Goal: under 2% of a 33.3 ms frame ("frame_percent", per cent of the frame). The
// same tick with the ring out of reach runs beside it for scale. The camera-mod hooks are not
// part of the game; here they return at once, as they do while the mod has not claimed the
// camera.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/music.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

using namespace quorix::game;
namespace od = quorix::game::orbit_data;
namespace O = quorix::game::OrbitCameraState;

extern "C" {
// Each hook is an empty function with C linkage; the retry hook answers false on every call.
void quorix_mod_camera_tick(uint8_t*, mivora_context*) {}
void quorix_mod_camera_update(uint8_t*, mivora_context*) {}
void quorix_mod_camera_smoothing_begin(uint8_t*, mivora_context*) {}
void quorix_mod_camera_smoothing_finish(uint8_t*, mivora_context*) {}
void quorix_mod_camera_prepare(uint8_t*, mivora_context*) {}
void quorix_mod_camera_candidates_begin(uint8_t*, mivora_context*) {}
void quorix_mod_camera_volume_check(uint8_t*, mivora_context*) {}
bool quorix_mod_camera_retry(uint8_t*, mivora_context*) { return false; }
void quorix_mod_camera_candidates_exhausted(uint8_t*, mivora_context*) {}
void quorix_mod_camera_candidates_finish(uint8_t*, mivora_context*) {}
void quorix_mod_camera_volume_update(uint8_t*, mivora_context*) {}
}

namespace {

constexpr float kPi = 3.14159265f;
// The time step of one tick: game time advances by it each iteration, and its float bits are the
// tick's second argument.
constexpr float kDt = 1.0f / 30.0f;
// Frame length in seconds, the denominator of frame_percent.
constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr int kBlockers = 160;
constexpr uint32_t kCamera = CameraRecord::kAddress, kOrbit = kCamera + CameraBehaviour::kOrbit;
// The fixed records sit above kBase: the two classes, an all-zero slot table, the target object
// and a scratch area.
constexpr uint32_t kBase = 0x80700000;
constexpr uint32_t kTargetClass = kBase, kOrbitClass = kBase + 0x100, kNoSlots = kBase + 0x300, kTarget = kBase + 0x1000,
                   kScratch = kBase + 0x2000;
// 160 bodies at 0x800 each end at 0x80550000, below kBase.
constexpr uint32_t kBodies = 0x80500000;  // 0x800 a body with its mesh

// Settings-slot handler for the target class, where the third argument (r6) is the record to fill.
// It first zeroes all OrbitSettings::kSize bytes a word at a time, so no field keeps stale data.
// It then sets the smooth-update and no-heading-drift flags and writes one zoom row of 10 and 3.
void fill_settings(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t out = static_cast<uint32_t>(ctx->r6);
    for (uint32_t i = 0; i < OrbitSettings::kSize; i += 4) mivora::write_u32(rdram, out + i, 0);
    mivora::write_u32(rdram, out + OrbitSettings::kFlags, OrbitFlags::kSmoothUpdate | OrbitFlags::kNoHeadingDrift);
    mivora::write_u32(rdram, out + OrbitFlags::kZoomRowCount, 1);
    mivora::write_f32(rdram, out + OrbitFlags::kZoomRows, 10.0f);
    mivora::write_f32(rdram, out + OrbitFlags::kZoomRows + 4, 3.0f);
}

struct V {
    float x, y, z;
};
void put(quorix_test::ConsoleRam& ram, uint32_t at, V v) {
    ram.set_f32(at, v.x);
    ram.set_f32(at + 4, v.y);
    ram.set_f32(at + 8, v.z);
}

// Sets up the scene in console RAM: game data, a world made by the game's own function, the tuning
// floats, the camera with its orbit behaviour, the target and its class, and the blockers. The
// blockers go into the world's body list. ring_radius 5 puts them between the camera at distance
// 10 and the target at the origin, while 500 puts them far beyond both.
void build(quorix_test::ConsoleRam& ram, float ring_radius) {
    quorix_test::Call(ram).run(func_80061300);
    quorix_test::game_data::plant_all(ram);
    ram.set_word(MusicLibrary::kSampleVolumeTable, kScratch);
    // func_8008AC50 returns the new world in v0. It becomes the current world, and its body array
    // later takes the blockers.
    const uint32_t world = quorix_test::Call(ram).run(func_8008AC50).v0u();
    ram.set_word(world::kCurrentWorldWord, world);
    quorix_test::collision_data::plant(ram);
    const struct {
        uint32_t at;
        float v;
    } values[] = {
        {od::kFirstProbes.threshold, 0.99f}, {od::kLeadProbes.threshold, 0.99f}, {od::kRelocateProbes.threshold, 0.99f},
        {od::kSweepProbes.threshold, 0.99f}, {od::kRelocationDone, 0.1f}, {od::kLeadSpeed, 1000.0f},
        {od::kGraceTime, 0.2f}, {od::kSweepFromDefaultSpeed, 1000.0f}, {od::kSweepSnap.divisor, kPi / 4},
        {od::kSweepSnap.multiplier, kPi / 4}, {od::kSweepStep, kPi / 4}, {od::kUpdateWeights[0], 40.0f},
        {od::kUpdateWeights[1], -12.0f}, {od::kUpdateWeights[2], 1.0f}, {od::kActivationPushScale, 1.0f},
        {0x8001AE84, 1000.0f}, {0x8001AE88, 0.001f},
        {camera_data::kHeadingOffset, kPi}, {camera_data::kWeightBase, 1.0f}, {camera_data::kUnsmoothedWeight, 0.9f},
        {camera_data::kTargetWeight, 0.5f}, {camera_data::kWeightRate, 0.5f}, {camera_data::kCutWeight, 0.2f},
        {camera_data::kMinimumDivisor, 1.0f}, {camera_data::kAngleStep, 1000.0f}, {camera_data::kPitchStep, 1000.0f},
        {camera_data::kDistanceStep, 1000.0f}, {camera_data::kOppositeTurn, 0.1f}, {camera_data::kFastTurn, 100.0f},
        {camera_data::kPlaneForwardScale, 1.0f}, {camera_data::kViewTranslationScale, 1.0f},
        {camera_data::kPlacedWeight, 1.0f}, {camera_data::kReaimMinimumLength, 0.001f},
        {camera_data::kReaimLengthFloor, 0.001f}, {camera_data::kSpringDecay, 1.0f},
        {camera_data::kClearanceEyeScale, 1.0f}, {camera_data::kClearanceMidScale, 0.5f},
        {camera_data::kNoCorrection, 0.001f},
    };
    // Each tuning value is written as a 32-bit float at its address.
    for (const auto& c : values) ram.set_f32(c.at, c.v);
    // These two are doubles, 0.5 and −0.5, written as 8-byte values.
    mivora::write_f64(ram, od::kSweepSnap.non_negative, 0.5);
    mivora::write_f64(ram, od::kSweepSnap.negative, -0.5);
    // Each probe-table entry is two floats, 8 bytes apart: entry i is (0.25, 0.5i), so entry 3 is
    // (0.25, 1.5).
    for (uint32_t i = 0; i < od::kProbeCount; i++) {
        ram.set_f32(od::kProbeTable + 8 * i, 0.25f);
        ram.set_f32(od::kProbeTable + 8 * i + 4, 0.5f * static_cast<float>(i));
    }
    put(ram, camera_data::kBillboardFallback, {1, 0, 0});

    // The camera with the orbit camera first, following the still target at the origin.
    for (uint32_t i = 0; i < 0x20; i += 4) ram.set_word(kNoSlots + i, 0);
    // Each orbit-class slot gets the address at which the game function is placed, so calls
    // through the class reach the real handlers.
    ram.set_word(kOrbitClass + CameraHandler::kBecameHead, quorix_test::place_function(0x8003699C, func_8003699C));
    ram.set_word(kOrbitClass + CameraHandler::kStoppedBeingHead, quorix_test::place_function(0x80036AEC, func_80036AEC));
    ram.set_word(kOrbitClass + CameraMotion::kPresetTick, quorix_test::place_function(0x80037844, func_80037844));
    // The orbit record's first word points at the class just filled.
    ram.set_word(kOrbit, kOrbitClass);
    // Runs with the orbit record and the camera once the class slots are in place.
    quorix_test::Call(ram).args({kOrbit, kCamera}).run(func_8003698C);
    // The first-person behaviour points at kNoSlots, whose 0x20 bytes were zeroed above, so each
    // of its slots holds 0.
    ram.set_word(kCamera + CameraBehaviour::kFirstPerson, kNoSlots);
    ram.set_f32(kCamera + CameraRecord::kFieldOfView, 0.8f);
    ram.set_f32(kCamera + CameraRecord::kAspect, 1.25f);
    ram.set_f32(kCamera + CameraRecord::kNear, 1.0f);
    ram.set_f32(kCamera + CameraRecord::kFar, 1000.0f);
    ram.set_f32(kCamera + CameraRecord::kNearClearance, 0.5f);
    ram.set_f32(kCamera + CameraRecord::kAspectTangent, 0.5f);
    ram.set_f32(kCamera + CameraRecord::kHalfFovTangent, 0.4f);
    // The eye (10, 0, 3) and the look-at point at the origin are passed to func_8003B674 by
    // address. The 10 matches the first zoom-row value fill_settings writes.
    put(ram, kScratch + 0x100, {10, 0, 3});
    put(ram, kScratch + 0x110, {0, 0, 0});
    quorix_test::Call(ram).args({kCamera, kScratch + 0x100, kScratch + 0x110}).run(func_8003B674);
    // The target class's settings slot runs fill_settings, placed at 0x807C0000.
    quorix_test::ClassBuilder(ram, kTargetClass).slot(CameraMotion::kSettingsSlot, fill_settings, 0x807C0000);
    // Clears 0x600 bytes of the target object before setting its class pointer.
    for (uint32_t i = 0; i < 0x600; i += 4) ram.set_word(kTarget + i, 0);
    ram.set_word(kTarget + GameObject::kClass, kTargetClass);
    // Game time starts at 1.0, the value run_tick counts up from.
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 1.0f);

    // The ring of blockers.
    const uint32_t bodies = ram.word(world + GameWorld::kBodies + ListRecord::kArray);
    // Blocker i sits at angle 2πi/160, so blockers are 2.25° apart. At radius 5, neighbouring
    // centres are about 2π·5/160 ≈ 0.196 apart while each box is 0.3 wide, so the boxes overlap
    // and the ring has no gaps. Each box spans z from −6 to 10. At radius 500 the spacing is about
    // 19.6.
    for (int i = 0; i < kBlockers; i++) {
        const uint32_t body = kBodies + 0x800u * static_cast<uint32_t>(i);
        const float a = 2.0f * kPi * static_cast<float>(i) / kBlockers;
        const float centre[3] = {ring_radius * std::cos(a), ring_radius * std::sin(a), 2.0f}, half[3] = {0.15f, 0.15f, 8.0f};
        // The box mesh is written at the body, with its mesh data from body + 0x300, inside the
        // 0x800 stride.
        quorix_test::write_box_mesh(ram, body, body + 0x300, centre, half);
        ram.set_word(body + PhysicsBody::kSolverFlags, PhysicsBody::kFlagBlocksCamera);
        // The bounds are the box's own extents, centre ± half on each axis.
        put(ram, body + PhysicsBody::kBoundsLow, {centre[0] - half[0], centre[1] - half[1], centre[2] - half[2]});
        put(ram, body + PhysicsBody::kBoundsHigh, {centre[0] + half[0], centre[1] + half[1], centre[2] + half[2]});
        ram.set_word(bodies + 4u * static_cast<uint32_t>(i), body);
    }
    // The count is set after all 160 array entries are written.
    ram.set_word(world + GameWorld::kBodies + ListRecord::kCount, kBlockers);
    // The last setup call, with the camera, 1, the orbit record, the target and 0, made once the
    // world holds the ring.
    quorix_test::Call(ram).args({kCamera, 1, kOrbit, kTarget, 0}).run(func_8003C434);
}

// expect_exhausted says which mode the last tick should leave: relocating for the blocking ring,
// any other mode for the distant one.
void run_tick(benchmark::State& state, float ring_radius, bool expect_exhausted) {
    quorix_test::ConsoleRam ram;
    build(ram, ring_radius);
    // Each iteration advances game time by kDt before the tick, so the first timed tick sees about
    // 1.0333 and game time never stands still between ticks.
    float time = 1.0f;
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        time += kDt;
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, time);
        // One full camera tick, given the camera record and the time step as float bits.
        quorix_test::Call(ram).args({kCamera, std::bit_cast<uint32_t>(kDt)}).run(func_8003AA04);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Wall time per tick as a share of a 1/30 s frame: 100 µs per tick gives 100 × 0.0001 / (1/30)
    // = 0.3. The clock spans the whole loop, so loop overhead is counted too.
    state.counters["frame_percent"] = 100.0 * seconds / static_cast<double>(state.iterations()) / kFrameSeconds;
    // The scene did what it is meant to: the ring forces the camera to relocate every tick.
    if (expect_exhausted != (static_cast<int32_t>(ram.word(kOrbit + O::kMode)) == O::kRelocating)) {
        state.SkipWithError("the scene did not block (or clear) the search as intended");
    }
}

// Radius 5 puts the ring between the camera at distance 10 and the target; 500 leaves it far
// outside.
void CameraTickSweepsEightDirectionsOver160Blockers(benchmark::State& state) { run_tick(state, 5.0f, true); }
void CameraTickWithTheBlockersOutOfReach(benchmark::State& state) { run_tick(state, 500.0f, false); }

BENCHMARK(CameraTickSweepsEightDirectionsOver160Blockers)->Unit(benchmark::kMicrosecond);
BENCHMARK(CameraTickWithTheBlockersOutOfReach)->Unit(benchmark::kMicrosecond);

} // namespace
