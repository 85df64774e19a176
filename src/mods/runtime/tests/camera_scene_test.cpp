// The game camera end to end, with every game function real: a world with a target object whose
// class fills its view settings and whose tick walks it along a line, a wall body (a locked body
// of a complete body class with a box mesh) between the target's path and the camera, and a
// camera region with a four-point path whose object schedules the region's entry test every
// tick. 120 world steps (activation, pre-pass with the object ticks and the deferred calls,
// update passes, contact solver, final pass, camera tick with the orbit camera, position search,
// region camera, camera update and push-out) move the target through the scene. The scene runs
// twice: once as the game has it, once with the built-in camera mod claimed through the bridge
// and a scripted mod answering its orbit events.
#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera_bridge.h"
#include "mivora/mods.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "mods/camera_hooks.h"
#include "quorix/input.h"
#include "quorix/platform.h"
#include "quorix_game/actors.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/music.h"
#include "quorix_game/object.h"
#include "quorix_game/path.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace camera = quorix::mods::camera;
using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::PlaneTree;
namespace O = quorix::game::OrbitCameraState;
namespace CR = quorix::game::CameraRegion;
namespace od = quorix::game::orbit_data;
namespace pd = quorix::game::path_data;


namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDt = 1.0f / 30.0f;
constexpr int kSteps = 120;
constexpr uint32_t kCamera = CameraRecord::kAddress;
constexpr uint32_t kOrbit = kCamera + CameraBehaviour::kOrbit, kRegionCamera = kCamera + CameraBehaviour::kRegion;
// Scene records, in free console RAM above the pools' reach.
constexpr uint32_t kBase = 0x80700000;
constexpr uint32_t kTargetClass = kBase, kOrbitClass = kBase + 0x100, kRegionClass = kBase + 0x200, kNoSlots = kBase + 0x300,
                   kAnyObjectClass = kBase + 0x400, kAnyBodyClass = kBase + 0x500, kWallClass = kBase + 0x600,
                   kRegionObjectClass = kBase + 0x700;
constexpr uint32_t kWallMesh = kBase + 0x3000, kRegion = kBase + 0x5000, kRegionNodes = kBase + 0x5400, kRegionPlanes = kBase + 0x5600,
                   kPathPoints = kBase + 0x5800, kPathLengths = kBase + 0x5900;
constexpr uint32_t kPlaced = 0x807C0000;  // test functions placed in the function table

// The target's view settings: smooth update (mode 5) without heading drift, one zoom row.
constexpr float kRowDistance = 10.0f, kRowHeight = 3.0f;
void fill_settings(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t target = static_cast<uint32_t>(ctx->r4), out = static_cast<uint32_t>(ctx->r6);
    for (uint32_t i = 0; i < OrbitSettings::kSize; i += 4) mivora::write_u32(rdram, out + i, 0);
    mivora::write_u32(rdram, out + OrbitSettings::kFlags, OrbitFlags::kSmoothUpdate | OrbitFlags::kNoHeadingDrift);
    for (uint32_t i = 0; i < 12; i += 4) {
        mivora::write_u32(rdram, out + OrbitSettings::kTarget + i, mivora::read_u32(rdram, target + GameObject::kWorldPosition + i));
    }
    mivora::write_f32(rdram, out + OrbitSettings::kHeading, kPi / 2);
    mivora::write_u32(rdram, out + OrbitFlags::kZoomRowCount, 1);
    mivora::write_f32(rdram, out + OrbitFlags::kZoomRows, kRowDistance);
    mivora::write_f32(rdram, out + OrbitFlags::kZoomRows + 4, kRowHeight);
}

// The target's tick walks it along its velocity.
void walk(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t target = static_cast<uint32_t>(ctx->r4);
    const float dt = std::bit_cast<float>(static_cast<uint32_t>(ctx->r5));
    for (uint32_t i = 0; i < 12; i += 4) {
        const float p = mivora::read_f32(rdram, target + GameObject::kWorldPosition + i);
        mivora::write_f32(rdram, target + PhysicsBody::kPreviousPosition + i, p);
        mivora::write_f32(rdram, target + GameObject::kWorldPosition + i, p + dt * mivora::read_f32(rdram, target + GameObject::kVelocity + i));
    }
}
// The region's object schedules the region's entry test every tick, as the level's region
// objects do.
void schedule_entry_test(uint8_t* rdram, mivora_context* ctx) {
    call(rdram, ctx, func_80097404, {kRegion});
}
void quiet(uint8_t*, mivora_context*) {}
}  // namespace

namespace {

// ---- the scripted mod ----
struct ModAnswer {
    float yaw, elevation, distance;
};
ModAnswer g_answer{0.9f, 0.35f, 8.0f};
int g_orbit_events = 0;
void on_camera_update(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t r = static_cast<uint32_t>(ctx->r4);
    g_orbit_events++;
    mivora::write_u32(rdram, r + 40, 1);
    mivora::write_f32(rdram, r + 44, g_answer.yaw);
    mivora::write_f32(rdram, r + 48, g_answer.elevation);
    mivora::write_f32(rdram, r + 52, g_answer.distance);
}
void on_nothing(uint8_t*, mivora_context*) {}
quorix::platform::CameraInput still_input() { return {}; }

struct V {
    float x, y, z;
};

struct Sample {
    V eye, forward, target;
    uint32_t head_handler;
    int32_t orbit_mode;
    float heading;
};

class CameraScene {
public:
    CameraScene() {
        // The world as the game makes it, on the memory map it sets up; the world's creation
        // resets the music's wave levels, which need the music library's volume table.
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        ram.set_word(MusicLibrary::kSampleVolumeTable, kBase + 0x7000);
        world_ = Call(ram).run(func_8008AC50).v0u();
        ram.set_word(world::kCurrentWorldWord, world_);
        quorix_test::collision_data::plant(ram);
        plant_constants();
        ram.set_f32(world_ + GameWorld::kLastStepTime, 1.0f);

        // Behaviour classes: the orbit camera's and the region camera's slots.
        for (uint32_t i = 0; i < 0x20; i += 4) ram.set_word(kNoSlots + i, 0);
        const struct {
            uint32_t cls, slot;
            mivora_func_t* function;
            uint32_t address;
        } slots[] = {
            {kOrbitClass, CameraHandler::kBecameHead, func_8003699C, 0x8003699C},
            {kOrbitClass, CameraHandler::kStoppedBeingHead, func_80036AEC, 0x80036AEC},
            {kOrbitClass, CameraMotion::kPresetTick, func_80037844, 0x80037844},
            {kRegionClass, CameraHandler::kBecameHead, func_800977B0, 0x800977B0},
            {kRegionClass, CameraMotion::kPresetTick, func_80097D7C, 0x80097D7C},
        };
        for (const auto& s : slots) ram.set_word(s.cls + s.slot, quorix_test::place_function(s.address, s.function));
        for (const auto& f : {std::pair<uint32_t, mivora_func_t*>{0x80036D84, func_80036D84},
                              {0x800615A4, alloc_second_heap}, {0x80061574, push_second_heap_state},
                              {0x800615D4, pop_second_heap_state}, {0x80097134, func_80097134}}) {
            quorix_test::place_function(f.first, f.second);
        }
        for (uint32_t b : {CameraBehaviour::kFree, CameraBehaviour::kFirstPerson}) {
            ram.set_word(kCamera + b, kNoSlots);
            ram.set_word(kCamera + b + CameraBehaviour::kCamera, kCamera);
        }
        ram.set_word(kOrbit, kOrbitClass);
        Call(ram).args({kOrbit, kCamera}).run(func_8003698C);
        ram.set_word(kRegionCamera, kRegionClass);
        ram.set_word(kRegionCamera + CameraBehaviour::kCamera, kCamera);

        // The camera's lens and its starting place above the target's start, on the +y side.
        ram.set_f32(kCamera + CameraRecord::kFieldOfView, 0.8f);
        ram.set_f32(kCamera + CameraRecord::kAspect, 1.25f);
        ram.set_f32(kCamera + CameraRecord::kNear, 1.0f);
        ram.set_f32(kCamera + CameraRecord::kFar, 1000.0f);
        ram.set_f32(kCamera + CameraRecord::kNearClearance, 0.5f);
        ram.set_f32(kCamera + CameraRecord::kAspectTangent, 0.5f);
        ram.set_f32(kCamera + CameraRecord::kHalfFovTangent, 0.4f);
        put(0x80710000, {-20, 10, 3});
        put(0x80710010, {-20, 0, 0});
        Call(ram).args({kCamera, 0x80710000, 0x80710010}).run(func_8003B674);

        // Object classes: every class derives from the any-object class, the wall's from the
        // any-body class; the wall's slots are the game's own body routines.
        using quorix_test::ClassBuilder;
        ClassBuilder(ram, kAnyObjectClass).id(ObjectClass::kAnyObjectId);
        ClassBuilder(ram, kAnyBodyClass).parent(kAnyObjectClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        ClassBuilder(ram, kWallClass)
            .parent(kAnyBodyClass)
            .id(20)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x240)
            .slot(ObjectClass::kUpdate, func_8007F660, 0x8007F660)
            .slot(ObjectClass::kApplyCorrections, func_8007F96C, 0x8007F96C)
            .slot(ObjectClass::kPostUpdate, func_8007FB7C, 0x8007FB7C)
            .slot(ObjectClass::kPlacementHook, func_8007FFB0, 0x8007FFB0)
            .slot(ObjectClass::kFinal, func_80084894, 0x80084894)
            .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
            .slot(ObjectClass::kMessage, quiet, kPlaced + 0x10)
            .slot(ObjectClass::kUnfreeze, quiet, kPlaced + 0x10)
            .slot(solver_slots::kResting, func_8008080C, 0x8008080C)
            .slot(solver_slots::kResponseRows, func_800801C0, 0x800801C0);
        // The target: an object whose class fills its settings and whose tick walks it; it is
        // the controlled actor and the player.
        ClassBuilder(ram, kTargetClass)
            .parent(kAnyObjectClass)
            .id(21)
            .instance_size(0x600)
            .slot(CameraMotion::kSettingsSlot, fill_settings, kPlaced)
            .slot(ObjectClass::kTick, walk, kPlaced + 0x20)
            .slot(ObjectClass::kControlInput, quiet, kPlaced + 0x10)
            .slot(ObjectClass::kMessage, quiet, kPlaced + 0x10);
        ClassBuilder(ram, kRegionObjectClass)
            .parent(kAnyObjectClass)
            .id(22)
            .instance_size(0x100)
            .slot(ObjectClass::kTick, schedule_entry_test, kPlaced + 0x30)
            .slot(ObjectClass::kMessage, quiet, kPlaced + 0x10);

        target_ = new_object(kTargetClass, 5);
        // The controlled actor is the target: the only actor of the roster, under control.
        ram.set_word(ActorRoster::kActors, target_);
        ram.set_word(ActorRoster::kCount, 1);
        ram.set_word(ActorRoster::kIndex, 0);
        ram.set_word(menu_words::kPlayerObject, target_);
        ram.set_word(0x8009F014, world_);  // the bridge checks this word before it adapts a region
        put(target_ + GameObject::kWorldPosition, {target_x(0), 0, 0});
        put(target_ + PhysicsBody::kPreviousPosition, {target_x(0), 0, 0});
        put(target_ + GameObject::kVelocity, {70.0f / (kSteps * kDt), 0, 0});
        attach(target_);

        // The wall: a locked camera-blocking body between the target's path and the camera's
        // side; its mesh is its world geometry.
        wall_ = new_object(kWallClass, 0, 8);
        const float centre[3] = {4, 4, 2}, half[3] = {4, 1, 6};
        const quorix_test::BoxMesh mesh = quorix_test::write_box_mesh(ram, wall_, kWallMesh, centre, half);
        ram.set_word(wall_ + PhysicsBody::kLocalVertexCount, 8);
        ram.set_word(wall_ + PhysicsBody::kLocalVertexCount + 4, mesh.vertices);
        ram.set_word(wall_ + PhysicsBody::kLocalVertexCount + 8, 6);
        ram.set_word(wall_ + PhysicsBody::kLocalVertexCount + 12, mesh.faces);
        ram.set_word(wall_ + PhysicsBody::kWorldGeometry + 8, 6);
        ram.set_f32(wall_ + PhysicsBody::kSphereRadius, std::hypot(half[0], half[1], half[2]));
        ram.set_f32(wall_ + PhysicsBody::kBoundingRadius, std::hypot(half[0], half[1], half[2]));
        for (uint32_t at : {GameObject::kLocalPosition, GameObject::kWorldPosition, PhysicsBody::kPreviousPosition, GameObject::kHomePosition}) {
            put(wall_ + at, {4, 4, 2});
        }
        for (uint32_t rotation : {GameObject::kLocalRotation, GameObject::kWorldRotation, GameObject::kHomeRotation}) {
            for (uint32_t r = 0; r < 3; r++) ram.set_f32(wall_ + rotation + 16 * r, 1.0f);
        }
        ram.set_f32(wall_ + PhysicsBody::kMass, 100.0f);
        put(wall_ + PhysicsBody::kInertia, {1, 1, 1});
        ram.set_word(wall_ + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
        ram.set_word(wall_ + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
        ram.set_word(wall_ + PhysicsBody::kSolverFlags, PhysicsBody::kFlagSelfActive | PhysicsBody::kFlagBlocksCamera);
        attach(wall_);

        // The region: a box the target crosses from x = 25 to 45, and a four-point path on the
        // far side (y = -15) along which its camera rides 4 above, looking across at y = 0.
        PlaneTree solid(ram, kRegionNodes, kRegionPlanes);
        box_tree(solid, {25, -10, -5}, {45, 10, 20});
        for (uint32_t i = 0; i < 0x100; i += 4) ram.set_word(kRegion + i, 0);
        ram.set_word(kRegion + CR::kWorld, world_);
        ram.set_word(kRegion + CR::kSolid, solid.root());
        ram.set_word(kRegion + CR::kOutsideFallback, 2);
        ram.set_word(kRegion + CR::kPriority, 3);
        ram.set_word(kRegion + CR::kPointCount, 4);
        ram.set_word(kRegion + CR::kPoints, kPathPoints);
        ram.set_word(kRegion + CR::kLengths, kPathLengths);
        ram.set_f32(kRegion + CR::kTravel, 30.0f);
        for (uint32_t i = 0; i < 4; i++) {
            put(kPathPoints + 12 * i, {20.0f + 10.0f * static_cast<float>(i), -15, 0});
            if (i < 3) ram.set_f32(kPathLengths + 4 * i, 10.0f);
        }
        ram.set_f32(kRegion + CR::kDistanceCoefficients, 1.0f);
        ram.set_f32(kRegion + CR::kSpeedScale, 1.0f);
        const float camera_rows[3] = {0, 0, 4}, look_rows[3] = {0, 15, 0};
        for (uint32_t i = 0; i < 3; i++) {
            ram.set_f32(kRegion + CR::kCameraRows + 12 * i, camera_rows[i]);
            ram.set_f32(kRegion + CR::kLookRows + 12 * i, look_rows[i]);
            ram.set_f32(kRegion + CR::kCameraBounds + 8 * i, -1000.0f);
            ram.set_f32(kRegion + CR::kCameraBounds + 8 * i + 4, 1000.0f);
            ram.set_f32(kRegion + CR::kLookBounds + 8 * i, -1000.0f);
            ram.set_f32(kRegion + CR::kLookBounds + 8 * i + 4, 1000.0f);
        }

        attach(new_object(kRegionObjectClass, 0));

        // The orbit request, keyed by the target.
        Call(ram).args({kCamera, 1, kOrbit, target_, 0}).run(func_8003C434);
    }

    // A zeroed object of a class from the main pool, in the world, as the game's loaders make
    // them; a body's list indices start at -1.
    uint32_t new_object(uint32_t object_class, int32_t id, int32_t child_capacity = 0) {
        const uint32_t object = Call(ram).args({ram.word(object_class + ObjectClass::kInstanceSize)}).run(main_alloc_bzero).v0u();
        ram.set_word(object + GameObject::kClass, object_class);
        ram.set_word(object + GameObject::kId, static_cast<uint32_t>(id));
        ram.set_word(object + GameObject::kInstance, static_cast<uint32_t>(-1));
        ram.set_word(object + GameObject::kWorld, world_);
        ram.set_word(object + GameObject::kChildCapacity, static_cast<uint32_t>(child_capacity));
        if ((ram.word(object_class + ObjectClass::kFlags) & ObjectClass::kFlagBody) != 0) {
            ram.set_word(object + PhysicsBody::kRootBodyIndex, static_cast<uint32_t>(-1));
            ram.set_word(object + PhysicsBody::kBodyIndex, static_cast<uint32_t>(-1));
        }
        return object;
    }
    void attach(uint32_t object) { Call(ram).args({world_, object}).run(func_8008C148); }

    static void box_tree(PlaneTree& tree, V lo, V hi) {
        const int S = PlaneTree::kSolid, E = PlaneTree::kEmpty;
        tree.node(0, 1, 0, 0, hi.x, 1, E).node(1, -1, 0, 0, -lo.x, 2, E).node(2, 0, 1, 0, hi.y, 3, E);
        tree.node(3, 0, -1, 0, -lo.y, 4, E).node(4, 0, 0, 1, hi.z, 5, E).node(5, 0, 0, -1, -lo.z, S, E);
    }

    void plant_constants() {
                const struct {
            uint32_t at;
            float v;
        } values[] = {
            // The orbit camera and its search.
            {od::kFirstProbes.threshold, 0.99f}, {od::kLeadProbes.threshold, 0.99f},
            {od::kRelocateProbes.threshold, 0.99f}, {od::kSweepProbes.threshold, 0.99f},
            {od::kValidityProbes.threshold, 0.99f}, {od::kRelocationDone, 0.1f}, {od::kLeadSpeed, 1000.0f},
            {od::kGraceTime, 0.2f}, {od::kSweepFromDefaultSpeed, 1000.0f}, {od::kSweepSnap.divisor, kPi / 4},
            {od::kSweepSnap.multiplier, kPi / 4}, {od::kSweepStep, kPi / 4}, {od::kUpdateWeights[0], 40.0f},
            {od::kUpdateWeights[1], -12.0f}, {od::kUpdateWeights[2], 1.0f}, {od::kActivationPushScale, 1.0f},
            {0x8001AE84, 1000.0f}, {0x8001AE88, 0.001f},
            // The camera update (as its own tests plant them).
            {camera_data::kHeadingOffset, kPi}, {camera_data::kWeightBase, 1.0f}, {camera_data::kUnsmoothedWeight, 0.9f}, {camera_data::kTargetWeight, 0.5f},
            {camera_data::kWeightRate, 0.5f}, {camera_data::kCutWeight, 0.2f}, {camera_data::kMinimumDivisor, 1.0f},
            {camera_data::kAngleStep, 1000.0f}, {camera_data::kPitchStep, 1000.0f}, {camera_data::kDistanceStep, 1000.0f},
            {camera_data::kOppositeTurn, 0.1f}, {camera_data::kHeadingShiftUp, 2.0f}, {camera_data::kHeadingShiftDown, 2.5f},
            {camera_data::kYawShiftUp, 3.0f}, {camera_data::kYawShiftDown, 3.5f}, {camera_data::kFastTurn, 100.0f},
            {camera_data::kPlaneForwardScale, 1.0f}, {camera_data::kViewTranslationScale, 1.0f},
            {camera_data::kPlacedWeight, 1.0f}, {camera_data::kReaimMinimumLength, 0.001f},
            {camera_data::kReaimLengthFloor, 0.001f}, {camera_data::kTermsMinimumLength, 0.001f},
            {camera_data::kTermsLengthFloor, 0.001f}, {camera_data::kSpringDecay, 1.0f},
            {camera_data::kClearanceEyeScale, 1.0f}, {camera_data::kClearanceMidScale, 0.5f},
            {camera_data::kNoCorrection, 0.001f},
            // The region camera.
            {0x8001DACC, 2.0f} /* speed gain */, {0x8001DAD0, 5.0f} /* speed floor */, {0x8001DAD8, 1.0f},
            {0x8001DADC, 100.0f} /* acceleration limit */, {0x8001DAE8, 1.0f}, {0x8001DAEC, 40.0f}, {0x8001DAF0, -12.0f},
            {0x8001DAF4, 1.0f}, {0x8001DAF8, 1.0f}, {0x8001DAFC, 40.0f}, {0x8001DB00, -12.0f},
            {0x800AF758, 0.1f}, {0x800AF75C, 2.0f},
        };
        for (const auto& c : values) ram.set_f32(c.at, c.v);
        for (const auto& k : {camera_data::kTickLead, camera_data::kFollowLead}) {
            ram.set_f32(k.minimum, 2.0f);
            ram.set_f32(k.maximum, 10.0f);
            ram.set_f32(k.scale, 1.0f);
        }
        mivora::write_f64(ram, od::kSweepSnap.non_negative, 0.5);
        mivora::write_f64(ram, od::kSweepSnap.negative, -0.5);
        mivora::write_f64(ram, 0x8001DAE0, 1.0);
        for (uint32_t i = 0; i < od::kProbeCount; i++) {
            ram.set_f32(od::kProbeTable + 8 * i, 0.25f);
            ram.set_f32(od::kProbeTable + 8 * i + 4, 0.5f * static_cast<float>(i));
        }
        put(camera_data::kBillboardFallback, {1, 0, 0});
        for (uint32_t c : pd::kArrayEvaluate) ram.set_f32(c, 1.0f);
        ram.set_f32(pd::kClosestBound, 1e30f);
        for (uint32_t c : {pd::kClosestQueryScale, pd::kClosestPointWeight, pd::kClosestDirectionScale, pd::kTrackPointWeight,
                           pd::kTrackDirectionScale, pd::kArrayFrameScale}) {
            ram.set_f32(c, 1.0f);
        }
    }

    void put(uint32_t at, V v) {
        ram.set_f32(at, v.x);
        ram.set_f32(at + 4, v.y);
        ram.set_f32(at + 8, v.z);
    }
    V get(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }

    // The target walks along y = 0 from x = -20 to x = 50.
    static float target_x(int step) { return -20.0f + 70.0f * static_cast<float>(step) / kSteps; }

    // One world step to the next frame's game time, as the frame driver makes it after the
    // game clock advanced.
    Sample step(int i) {
        const float time = 1.0f + kDt * static_cast<float>(i + 1);
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, time);
        Call(ram).args({world_, std::bit_cast<uint32_t>(time)}).run(func_80099F18);
        return {get(kCamera + CameraRecord::kEye), get(kCamera + CameraRecord::kForward),
                get(target_ + GameObject::kWorldPosition),
                ram.word(kCamera + CameraRecord::kRequests + CameraRequest::kHandler),
                static_cast<int32_t>(ram.word(kOrbit + O::kMode)), ram.f32(kOrbit + O::kHeading)};
    }
    std::vector<Sample> run() {
        std::vector<Sample> trace;
        for (int i = 0; i < kSteps; i++) trace.push_back(step(i));
        return trace;
    }

    ConsoleRam ram;
    uint32_t world_ = 0, target_ = 0, wall_ = 0;
};

// What only the world step does: the world's time is the last step's, the target walked by its
// own tick, and the wall's box came from its post-update (the scene never sets it) and the
// activation pass left it awake.
void expect_world_stepped(const CameraScene& scene, const std::vector<Sample>& trace) {
    EXPECT_FLOAT_EQ(1.0f + kDt * kSteps, scene.ram.f32(scene.world_ + GameWorld::kLastStepTime));
    EXPECT_NEAR(CameraScene::target_x(kSteps), trace.back().target.x, 1e-3f);
    EXPECT_NEAR(CameraScene::target_x(1), trace.front().target.x, 1e-5f);
    const V low = scene.get(scene.wall_ + PhysicsBody::kBoundsLow), high = scene.get(scene.wall_ + PhysicsBody::kBoundsHigh);
    EXPECT_EQ(0.0f, low.x);
    EXPECT_EQ(3.0f, low.y);
    EXPECT_EQ(-4.0f, low.z);
    EXPECT_EQ(8.0f, high.x);
    EXPECT_EQ(5.0f, high.y);
    EXPECT_EQ(8.0f, high.z);
    EXPECT_EQ(0u, scene.ram.word(scene.wall_ + GameObject::kFlags) & GameObject::kFlagFrozen);
}

bool finite(V v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float length(V v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The steps at which the head request's behaviour changes, as (step, handler).
std::vector<std::pair<int, uint32_t>> head_changes(const std::vector<Sample>& trace) {
    std::vector<std::pair<int, uint32_t>> changes;
    uint32_t last = kOrbit;
    for (size_t i = 0; i < trace.size(); i++) {
        if (trace[i].head_handler != last) {
            changes.emplace_back(static_cast<int>(i), trace[i].head_handler);
            last = trace[i].head_handler;
        }
    }
    return changes;
}

// The trace, for a reader, when SCENE_TRACE is set in the environment.
void print_trace(const std::vector<Sample>& trace) {
    if (std::getenv("SCENE_TRACE") == nullptr) return;
    for (size_t i = 0; i < trace.size(); i++) {
        const Sample& s = trace[i];
        std::fprintf(stderr, "%3zu target x %.2f eye (%.2f %.2f %.2f) forward (%.3f %.3f %.3f) head %08X mode %d heading %.3f\n",
                     i, s.target.x, s.eye.x, s.eye.y, s.eye.z, s.forward.x, s.forward.y, s.forward.z, s.head_handler,
                     s.orbit_mode, s.heading);
    }
}

class CameraSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        mivora::overlays::register_base_events(camera::kEventNames);
        mivora::mods::reset_events();
        mivora::mods::setup_events(4);
        mivora::mods::register_event_callback(1, 0, &on_camera_update);
        mivora::mods::register_event_callback(2, 0, &on_nothing);
        mivora::mods::register_event_callback(3, 0, &on_nothing);
        camera::reset_switches();
        camera::reset_hooks();
        camera::set_camera_input_source(&still_input);
        g_orbit_events = 0;
    }
    void TearDown() override { camera::set_camera_input_source(nullptr); }
};

TEST_F(CameraSceneTest, TheOrbitCameraRelocatesAtTheWallAndTheRegionTakesTheCameraWhileTheTargetIsInside) {
    camera::set_claimed(false);
    CameraScene scene;
    const std::vector<Sample> trace = scene.run();
    print_trace(trace);
    expect_world_stepped(scene, trace);
    for (size_t i = 0; i < trace.size(); i++) {
        ASSERT_TRUE(finite(trace[i].eye) && finite(trace[i].forward)) << "step " << i;
        EXPECT_NEAR(1.0f, length(trace[i].forward), 1e-2f) << "step " << i;
    }
    // The camera follows from the +y side until the wall hides the target, then relocates.
    int relocated = -1;
    for (size_t i = 0; i < trace.size(); i++) {
        if (trace[i].orbit_mode == O::kRelocating) {
            relocated = static_cast<int>(i);
            break;
        }
    }
    ASSERT_GE(relocated, 0) << "the search never relocated";
    EXPECT_GT(CameraScene::target_x(relocated + 1), 0.0f) << "not before the wall";
    EXPECT_LT(CameraScene::target_x(relocated + 1), 12.0f) << "while the wall hides the target";
    EXPECT_NE(kPi / 2, trace[relocated].heading) << "a swept direction";

    // The region takes the camera when the target enters (x = 25) and gives it back when it
    // leaves (x = 45).
    const auto changes = head_changes(trace);
    ASSERT_EQ(2u, changes.size());
    EXPECT_EQ(kRegionCamera, changes[0].second);
    EXPECT_GE(CameraScene::target_x(changes[0].first + 1), 25.0f);
    EXPECT_LT(CameraScene::target_x(changes[0].first), 25.0f + 0.6f);
    EXPECT_EQ(kOrbit, changes[1].second);
    EXPECT_GT(CameraScene::target_x(changes[1].first + 1), 45.0f);
    // While the region has it, the camera rides on the far side of the target.
    const Sample& inside = trace[static_cast<size_t>((changes[0].first + changes[1].first) / 2)];
    EXPECT_LT(inside.eye.y, 0.0f);
    EXPECT_GT(inside.forward.y, 0.0f) << "looking across towards the target's line";
    EXPECT_EQ(0, g_orbit_events) << "no mod was asked";
}

TEST_F(CameraSceneTest, TheClaimedCameraModSetsTheOrbitAndRetriesTheSearchAtTheWall) {
    camera::set_claimed(true);
    g_answer = {0.9f, 0.35f, 8.0f};
    testing::internal::CaptureStdout();
    CameraScene scene;
    const std::vector<Sample> trace = scene.run();
    const std::string log = testing::internal::GetCapturedStdout();
    print_trace(trace);
    if (std::getenv("SCENE_TRACE") != nullptr) std::fputs(log.c_str(), stderr);
    expect_world_stepped(scene, trace);
    EXPECT_GT(g_orbit_events, 0);
    for (const Sample& s : trace) ASSERT_TRUE(finite(s.eye));
    // Before the wall, with the view clear, the orbit runs at the mod's heading and distance.
    const Sample& early = trace[10];
    EXPECT_FLOAT_EQ(g_answer.yaw, early.heading) << "the mod's yaw in the orbit state";
    const float dx = early.eye.x - early.target.x, dy = early.eye.y - early.target.y;
    EXPECT_NEAR(std::atan2(dy, dx), g_answer.yaw, 0.2f) << "the camera moved to the mod's side";
    // At the wall the search asked the mod again and settled closer.
    EXPECT_NE(std::string::npos, log.find("closer orbit checked by vanilla")) << log;
    const auto distance = [](const Sample& s) {
        return std::hypot(s.eye.x - s.target.x, s.eye.y - s.target.y, s.eye.z - s.target.z);
    };
    float nearest = distance(early);
    for (int i = 30; i < 55; i++) nearest = std::min(nearest, distance(trace[static_cast<size_t>(i)]));
    EXPECT_LT(nearest, distance(early) - 1.0f) << "the retries brought the camera closer at the wall";
    // In the region the bridge hands the region camera's update the mod's orbit: the camera
    // stays on the mod's side instead of riding the path on the far side.
    const auto changes = head_changes(trace);
    ASSERT_EQ(2u, changes.size());
    const Sample& inside = trace[static_cast<size_t>((changes[0].first + changes[1].first) / 2)];
    EXPECT_EQ(kRegionCamera, inside.head_handler);
    EXPECT_GT(inside.eye.y, 0.0f);
}

} // namespace
