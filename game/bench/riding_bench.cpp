// The vehicles against the 33.3 ms of a 30 Hz frame, on the real world step:
//
// VehiclesWorldStep (goal: under 3 %, 1 ms): one world step of 1/30 s with the twin-roller
// vehicle, the throttle craft, the hover vehicle and the roller vehicle (with their rollers)
// under input (the hover controlled, the other three's input handlers run beside the step), the
// hover's four spring probes finding all 128 fixed box bodies below it within reach. Every
// iteration starts from the same RAM image. PlainBodiesWorldStep is the baseline in the same
// run: the same bodies with the plain body routines only, no vehicle code and no input.
//
// MountDecisions (goal: under 0.5 %, 0.17 ms): the mount decision and the attachment force of 64
// hosts in one step, the player free and within reach of none (every decision measures all
// three points); MountDecisionsOnePulling: one host drawing the player in (its pull runs), the
// other 63 skipped as the player is owned.
//
// The passes of other subsystems in the world step are empty; sounds and the segmented body
// are empty fakes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "actor_fixture.h"
#include "quorix_game/frame.h"
#include "quorix_game/riding.h"
#include "quorix_test/collision.h"
#include "quorix_test/controller_script.h"
#include "quorix_test/game_bodies.h"

// Expands to an extern "C" definition with the engine's call signature and an empty body, so the
// routine returns at once and leaves every register in the context as it found it, including any
// return register.
#define EMPTY(name) \
    extern "C" void name(uint8_t*, mivora_context*) {}
// The stubs below are all bodiless, so whatever the world step or a vehicle calls through these
// names costs nothing in the timed loop.
EMPTY(func_8007B7A0) EMPTY(func_80071120) EMPTY(func_800914DC) EMPTY(func_8003AA04) EMPTY(func_800907B0)
EMPTY(MusHandleSetPan) EMPTY(MusHandleSetVolume) EMPTY(MusHandleSetFreqOffset)
EMPTY(func_80091AA8) EMPTY(func_8007A2BC) EMPTY(func_8005A9F8) EMPTY(func_80048DA4) EMPTY(func_80047C30)
EMPTY(func_8004C2A8) EMPTY(func_8004C268) EMPTY(func_8004BB64) EMPTY(func_8004B420) EMPTY(func_8002A86C)
EMPTY(func_80068E40)
extern "C" void MusHandleAsk(uint8_t*, mivora_context* ctx) { ctx->r2 = 1; }
// Gives back 0x100 plus the value in r4, so each first argument gets its own handle: r4 = 3 yields
// 0x103. The result is never zero for any r4 below 0xFFFFFF00.
extern "C" void play_sound(uint8_t*, mivora_context* ctx) { ctx->r2 = 0x100 + ctx->r4; }
// Answers with 0.0 in the float return register f0, leaving the integer registers untouched.
extern "C" void func_8009D764(uint8_t*, mivora_context* ctx) { ctx->f0.fl = 0.0f; }

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
using Vec = std::array<float, 3>;

// One world step at 30 Hz. The same value is the step length passed to the input handlers and the
// base of the scene clock.
constexpr float kDt = 1.0f / 30.0f;
// Class records sit 0x100 apart in one block. The collision tree, its planes and the shared
// suspension vector each take their own 64 KiB area above them, and RunWorldStep uses 0x80730000
// as the next free area.
constexpr uint32_t kTwinClass = 0x80620400, kTwinRollerClass = 0x80620500, kCraftClass = 0x80620600,
                   kHoverClass = 0x80620700, kRollerClass = 0x80620800, kWheelClass = 0x80620900,
                   kBoxClass = 0x80620A00, kHostClass = 0x80620B00, kMarkerClass = 0x80620C00, kPlainHostClass = 0x80620D00,
                   kTrees = 0x80700000,
                   kPlanes = 0x80710000, kSuspension = 0x80720000;
// The whole 8 MiB RAM image, saved once after set-up and copied back before each iteration,
// outside the timed span.
constexpr size_t kImageBytes = 8u << 20;

// A handler that does nothing, put in the slots whose effects the measurement should not include.
void quiet(uint8_t*, mivora_context*) {}

// Builds the vehicle world once and keeps the RAM image that every timed step starts from. With
// vehicles false, the same bodies get only the plain body routines.
struct VehicleScene {
    // The order matters here: the data and tuning are planted before any class or body reads them,
    // and the classes exist before any body is created from them.
    explicit VehicleScene(bool vehicles) : with_vehicles(vehicles) {
        auto& ram = f.ram;
        plant(ram);
        quorix_test::plant_body_motion(ram);
        ram.set_f32(frame_data::kUpdateMinStep, 0.001f);
        ram.set_f32(frame_data::kArrayUpdateMinStep, 0.001f);
        ram.set_word(input::kInputModeWord, input::kModePlayer);
        plant_tuning(ram);
        // Every vehicle and part class derives from kBodyBase with a 0x440-byte instance. The
        // message slot takes the body message handler only with vehicles, and the builder is
        // returned so vehicle slots can be added on top.
        auto base = [&](uint32_t address, int32_t id) {
            return quorix_test::body_class(ram, address, kBodyBase, id, 0x440)
                .slot(ObjectClass::kMessage, vehicles ? func_8006C0E4 : quiet,
                      vehicles ? function_address::func_8006C0E4 : kRecorderSlots)
                .slot(ObjectClass::kUnfreeze, quiet, kRecorderSlots)
                .slot(ObjectClass::kLookup, func_80080038, function_address::func_80080038)
                .slot(ObjectClass::kSetAngularVelocity, func_80081D60, function_address::func_80081D60)
                .slot(ObjectClass::kSetVelocity, func_80081CA0, function_address::func_80081CA0)
                .slot(ObjectClass::kSetRotation, func_800818D0, function_address::func_800818D0);
        };
        // The ids run 121 to 126 in class order, except the twin's roller, which takes
        // TwinRoller::kClassId.
        auto twin = base(kTwinClass, 120 + 1);
        base(kTwinRollerClass, TwinRoller::kClassId);
        auto craft = base(kCraftClass, 122);
        auto hover = base(kHoverClass, 123);
        auto roller = base(kRollerClass, 124);
        base(kWheelClass, 125);
        // Boxes use a smaller 0x300-byte instance, and their message and unfreeze slots are
        // silenced in both scenes.
        quorix_test::body_class(ram, kBoxClass, kBodyBase, 126, 0x300)
            .slot(ObjectClass::kMessage, quiet, kRecorderSlots)
            .slot(ObjectClass::kUnfreeze, quiet, kRecorderSlots);
        // Setting a slot again replaces the entry from base, so in this scene the vehicles' own
        // message handlers take the place of func_8006C0E4.
        if (vehicles) {
            twin.slot(ObjectClass::kTick, func_8003E750, function_address::func_8003E750)
                .slot(ObjectClass::kPreUpdate, func_8003E464, function_address::func_8003E464)
                .slot(solver_slots::kResting, func_8003ED98, function_address::func_8003ED98)
                .slot(ObjectClass::kControlInput, func_8003DA7C, function_address::func_8003DA7C)
                .slot(ObjectClass::kMessage, func_8003E404, function_address::func_8003E404);
            craft.slot(ObjectClass::kTick, func_800402CC, function_address::func_800402CC)
                .slot(solver_slots::kResting, func_80040A0C, function_address::func_80040A0C)
                .slot(ObjectClass::kControlInput, func_800407A4, function_address::func_800407A4)
                .slot(ObjectClass::kMessage, func_800410F4, function_address::func_800410F4);
            hover.slot(ObjectClass::kTick, func_8004D720, function_address::func_8004D720)
                .slot(solver_slots::kResting, func_8004CC38, function_address::func_8004CC38)
                .slot(ObjectClass::kControlInput, func_8004D2F0, function_address::func_8004D2F0)
                .slot(actor_slots::kControlNotice, func_8004D1F8, function_address::func_8004D1F8)
                .slot(ObjectClass::kMessage, func_8004D87C, function_address::func_8004D87C);
            roller.slot(ObjectClass::kTick, func_8004FD78, function_address::func_8004FD78)
                .slot(solver_slots::kResting, func_8004F730, function_address::func_8004F730)
                .slot(ObjectClass::kControlInput, func_8004F930, function_address::func_8004F930)
                .slot(ObjectClass::kMessage, func_800503B8, function_address::func_800503B8);
        }

        // 128 fixed boxes of a collision tree each, in a 16 x 8 grid below the hover's probes.
        quorix_test::PlaneTree(ram, kTrees, kPlanes).node(0, 0, 0, 1, 0, quorix_test::PlaneTree::kSolid,
                                                          quorix_test::PlaneTree::kEmpty);
        // A 16 x 8 grid 0.25 apart covers x from -2.0 to 1.75 and y from -1.0 to 0.75. For
        // example, i = 17 gives (-1.75, -0.75).
        for (int i = 0; i < 128; i++) {
            const float x = -2.0f + 0.25f * static_cast<float>(i % 16), y = -1.0f + 0.25f * static_cast<float>(i / 16);
            // Fixed boxes get locked linear and angular modes. Each box is 0.2 wide, and its top
            // sits at z = 0.
            const uint32_t b = body(kBoxClass, {x, y, -0.1f}, true);
            bounds(b, {x - 0.1f, y - 0.1f, -0.2f}, {x + 0.1f, y + 0.1f, 0.0f});
            // Every box points at the same one-node plane tree.
            f.ram.set_word(b + PhysicsBody::kGeometryNodes, kTrees);
            f.attach(b);
        }
        // The vehicles, apart from one another; the hover over the boxes with its probes at
        // its corners.
        hover_vehicle = vehicle(kHoverClass, {0, 0, 0.3f}, {-2.2f, -1.2f, -0.2f}, {2.2f, 1.2f, 0.6f});
        // The count must match the four probe vectors written just below.
        write_s32(ram, hover_vehicle + HoverVehicle::kProbeCount, 4);
        // Corner offsets of ±1.5 in x and ±0.7 in y fall inside the box grid when added to the
        // hover's position at the origin.
        const float probes[4][3] = {{1.5f, 0.7f, 0.0f}, {-1.5f, 0.7f, 0.0f}, {1.5f, -0.7f, 0.0f}, {-1.5f, -0.7f, 0.0f}};
        for (uint32_t i = 0; i < 4; i++) set_vec(ram, hover_vehicle + HoverVehicle::kProbes + 12 * i, probes[i][0], probes[i][1], probes[i][2]);
        write_s32(ram, hover_vehicle + HoverVehicle::kState, HoverVehicle::kDriving);
        write_f32(ram, hover_vehicle + HoverVehicle::kPower, 1.0f);
        // The other vehicles stand 20 units apart along x, with bounds of ±1. Their boxes
        // therefore overlap neither one another nor the grid and hover, which reach only to x =
        // 2.2.
        twin_vehicle = vehicle(kTwinClass, {20, 0, 0.5f}, {19, -1, 0}, {21, 1, 1});
        write_s32(ram, twin_vehicle + TwinRollerVehicle::kState, TwinRollerVehicle::kDrive);
        // One shared suspension vector of (0, 1, 0) is given to both twin rollers.
        set_vec(ram, kSuspension, 0, 1, 0);
        for (int i = 0; i < 2; i++) {
            // The rollers sit 0.8 to either side of the twin and 0.3 below its centre.
            const uint32_t w = part(kTwinRollerClass, twin_vehicle, {i == 0 ? 0.8f : -0.8f, 0, -0.3f});
            write_s32(ram, w + TwinRoller::kIndex, i);
            write_f32(ram, w + TwinRoller::kRadius, 0.3f);
            write_u32(ram, w + TwinRoller::kSuspension, kSuspension);
            // Per-roller set-up runs only where the vehicle code is in use, so the baseline keeps
            // plain bodies.
            if (vehicles) Call(ram).args({w}).run(func_8003F39C);
        }
        craft_vehicle = vehicle(kCraftClass, {40, 0, 0.5f}, {39, -1, 0}, {41, 1, 1});
        write_s32(ram, craft_vehicle + ThrottleCraft::kState, ThrottleCraft::kForward);
        roller_vehicle = vehicle(kRollerClass, {60, 0, 0.5f}, {59, -1, 0}, {61, 1, 1});
        for (int i = 0; i < 4; i++) {
            // The wheel offsets run i = 0 → (0.8, -0.6), 1 → (0.8, 0.6), 2 → (-0.8, -0.6) and 3 →
            // (-0.8, 0.6). kHome repeats the same offset.
            const uint32_t w = part(kWheelClass, roller_vehicle, {i < 2 ? 0.8f : -0.8f, i % 2 ? 0.6f : -0.6f, -0.3f});
            // This overwrites the id the class gave, marking each part with
            // RollerVehicle::kRollerId.
            write_s32(ram, w + GameObject::kId, RollerVehicle::kRollerId);
            write_f32(ram, w + VehicleRoller::kRadius, 0.3f);
            set_vec(ram, w + VehicleRoller::kHome, i < 2 ? 0.8f : -0.8f, i % 2 ? 0.6f : -0.6f, -0.3f);
            if (vehicles) Call(ram).args({w}).run(func_800506D4);
        }
        if (vehicles) Call(ram).args({hover_vehicle}).run(func_8006CAF8);
        // These two world calls come after every body is attached, so they act on the complete
        // body set.
        Call(ram).args({f.world}).run(func_80026B58);
        Call(ram).args({f.world}).run(func_80026DD0);
        // Driving: the stick forward with A held (and the hover's stick along y).
        quorix_test::write_controller_state(ram, input::kLiveController, 0.3f, 0.8f, 0.85f, 0x8000, 0, 0);
        // The settling step runs at time = kDt. The clock is then moved to 2 kDt, and since step
        // never advances it, every iteration repeats the identical step from the identical image.
        step(kDt);   // one step to settle the bookkeeping, then the image every iteration starts from
        time = 2 * kDt;
        snapshot.assign(ram.rdram(), ram.rdram() + kImageBytes);
    }
    // The game tuning constants these vehicle routines read, written straight into their RAM
    // addresses.
    void plant_tuning(quorix_test::ConsoleRam& ram) {
        // Ones where a scale is needed, the probe's reach and rest over the boxes' tops.
        for (uint32_t at : {hover_data::kDriveGain, hover_data::kProbeScale, hover_data::kPowerDivisor, hover_data::kTiltDivisor,
                            hover_data::kSoundDivisor, twin_roller_data::kEngineDivisor, twin_roller_data::kSecondDivisor,
                            twin_roller_data::kSpinDamping, twin_roller_data::kGripScale, twin_roller_data::kAnchorScale,
                            twin_roller_data::kRollerTurnLimit, throttle_data::kSpeedDivisor, throttle_data::kSoundDivisor,
                            roller_data::kThrustGain, roller_data::kTurnGain, roller_data::kRollKeep, roller_data::kSteerEase}) {
            // Divisors and gains set to 1 leave the values they scale unchanged and rule out a
            // division by zero.
            ram.set_f32(at, 1.0f);
        }
        ram.set_f32(hover_data::kProbeReach, 0.9f);
        ram.set_f32(hover_data::kTurnRate, 1.0f);
        ram.set_f32(hover_data::kPowerRise, 1.0f);
        ram.set_f32(hover_data::kTurnGainCurve, 1.0f);
        ram.set_f32(hover_data::kRestParameter, 0.25f);
        ram.set_f32(twin_roller_data::kTargetFactor, 100.0f);
        ram.set_f32(roller_data::kSteerSpeed, 0.01f);
        ram.set_f32(roller_data::kReverseAngle, 1.6f);
        ram.set_f32(roller_data::kHalfTurn, 3.14159265f);
        ram.set_f32(roller_data::kLeastSteer, 0.01f);
        // These three bounds are doubles, so they are written as 8-byte values rather than as f32.
        mivora::write_f64(ram, twin_roller_data::kEngineBound, 40.0);
        mivora::write_f64(ram, throttle_data::kSpeedBound, 40.0);
        mivora::write_f64(ram, roller_data::kEngineHigh, 9.0);
        plant_curve(ram, twin_roller_data::kSteerCurve, 1.0f);
        plant_curve(ram, twin_roller_data::kLeanCurve, 1.0f);
        plant_poly(ram, throttle_data::kSteering, 1.0f);
        plant_poly(ram, roller_data::kReduction, 1.0f);
        // The distance helper's output range is set to 0 to 10.
        ram.set_f32(math_data::kDistanceValueLow, 0.0f);
        ram.set_f32(math_data::kDistanceValueHigh, 10.0f);
    }
    // Creates an unattached body at a point, with unit diagonal rotation matrices whose rows are
    // 16 bytes apart. All four position fields start equal, with unit mass and inertia 0.5.
    // Callers set the bounds and then attach.
    uint32_t body(uint32_t cls, const Vec& at, bool fixed) {
        const uint32_t b = f.new_object(cls, 0, 0, 16);
        for (uint32_t rotation : {GameObject::kLocalRotation, GameObject::kWorldRotation, GameObject::kHomeRotation}) {
            for (uint32_t r = 0; r < 3; r++) f.ram.set_f32(b + rotation + 16 * r, 1.0f);
        }
        for (uint32_t field : {GameObject::kLocalPosition, GameObject::kWorldPosition, PhysicsBody::kPreviousPosition,
                               GameObject::kHomePosition}) {
            set_vec(f.ram, b + field, at[0], at[1], at[2]);
        }
        f.ram.set_f32(b + PhysicsBody::kMass, 1.0f);
        set_vec(f.ram, b + PhysicsBody::kInertia, 0.5f, 0.5f, 0.5f);
        // A fixed body locks both its linear and its angular motion.
        const uint32_t mode = fixed ? PhysicsBody::kModeLocked : PhysicsBody::kModeFree;
        f.ram.set_word(b + PhysicsBody::kLinearMode, mode);
        f.ram.set_word(b + PhysicsBody::kAngularMode, mode);
        f.ram.set_word(b + PhysicsBody::kSolverFlags, PhysicsBody::kFlagSelfActive | PhysicsBody::kFlagGeometryCurrent);
        return b;
    }
    void bounds(uint32_t b, const Vec& lo, const Vec& hi) {
        set_vec(f.ram, b + PhysicsBody::kBoundsLow, lo[0], lo[1], lo[2]);
        set_vec(f.ram, b + PhysicsBody::kBoundsHigh, hi[0], hi[1], hi[2]);
    }
    // A free body with its bounds, attached at once. The caller gets its address back for the
    // vehicle-specific fields.
    uint32_t vehicle(uint32_t cls, const Vec& at, const Vec& lo, const Vec& hi) {
        const uint32_t v = body(cls, at, false);
        bounds(v, lo, hi);
        f.attach(v);
        return v;
    }
    // The offset stays in the local position while the world position becomes absolute. For a twin
    // at (20, 0, 0.5) with offset (0.8, 0, -0.3), the world position is (20.8, 0, 0.2), and the
    // bounds span x 20.5 to 21.1, y -0.3 to 0.3 and z 0 to 0.5.
    uint32_t part(uint32_t cls, uint32_t parent, const Vec& at) {
        const uint32_t w = body(cls, at, false);
        const Vec p = load(parent + GameObject::kWorldPosition);
        set_vec(f.ram, w + GameObject::kWorldPosition, p[0] + at[0], p[1] + at[1], p[2] + at[2]);
        f.ram.set_word(w + GameObject::kParent, parent);
        // Parts are locked in both modes, so they do not move as free bodies of their own.
        f.ram.set_word(w + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
        f.ram.set_word(w + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
        bounds(w, {p[0] + at[0] - 0.3f, p[1] + at[1] - 0.3f, 0.0f}, {p[0] + at[0] + 0.3f, p[1] + at[1] + 0.3f, 0.5f});
        f.attach(w);
        return w;
    }
    Vec load(uint32_t at) const { return {f.ram.f32(at), f.ram.f32(at + 4), f.ram.f32(at + 8)}; }
    // The three vehicles not under control run their input handlers beside the world step.
    void step(float dt) {
        if (with_vehicles) {
            Call(f.ram).args({twin_vehicle, input::kLiveController, f32_bits(dt)}).run(func_8003DA7C);
            Call(f.ram).args({craft_vehicle, input::kLiveController, f32_bits(dt)}).run(func_800407A4);
            Call(f.ram).args({roller_vehicle, input::kLiveController, f32_bits(dt)}).run(func_8004F930);
        }
        Call(f.ram).args({f.world, f32_bits(time)}).run(func_80099F18);
    }

    quorix_test::WorldFixture f;
    bool with_vehicles;
    uint32_t hover_vehicle = 0, twin_vehicle = 0, craft_vehicle = 0, roller_vehicle = 0;
    float time = kDt;
    std::vector<uint8_t> snapshot;
};

// Only scene.step falls inside the measured span, while the 8 MiB restore stays outside it.
void RunWorldStep(benchmark::State& state, bool vehicles) {
    VehicleScene scene(vehicles);
    double seconds = 0.0;
    for (auto _ : state) {
        std::memcpy(scene.f.ram.rdram(), scene.snapshot.data(), kImageBytes);
        const auto start = std::chrono::steady_clock::now();
        scene.step(kDt);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The objects the hover's probes see, and the push they gave.
    const uint32_t list = 0x80730000;
    // The call's v0 result is taken as the count; 128 matches the number of boxes placed.
    state.counters["hover_nearby"] = Call(scene.f.ram)
                                         .args({scene.hover_vehicle, f32_bits(-1e6f), 128, list})
                                         .run(func_8007BA10)
                                         .v0();
    // The vertical velocity of the hover after the last timed step.
    state.counters["hover_lift"] = scene.f.ram.f32(scene.hover_vehicle + GameObject::kVelocity + 8);
    state.counters["ms_per_step"] = 1e3 * seconds / static_cast<double>(state.iterations());
    // Mean step time as a share of 33.3 ms: a 0.5 ms step gives 1.5 %.
    state.counters["percent_of_33ms"] = 100.0 * seconds / static_cast<double>(state.iterations()) / 33.3e-3;
}
void VehiclesWorldStep(benchmark::State& state) { RunWorldStep(state, true); }
void PlainBodiesWorldStep(benchmark::State& state) { RunWorldStep(state, false); }
BENCHMARK(VehiclesWorldStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainBodiesWorldStep)->Unit(benchmark::kMicrosecond);

// ---- Mount decisions ----

struct HostScene {
    // Builds a player and 64 hosts, each host with two markers and a mount record, and saves the
    // image that each iteration restores.
    explicit HostScene(bool one_pulling) {
        auto& ram = f.ram;
        plant(ram);
        // All three axes of each gain and damping vector are set to 1.
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(mount_data::kApproachGains + 4 * k, 1.0f);
            ram.set_f32(mount_data::kApproachDamping + 4 * k, 1.0f);
            ram.set_f32(mount_data::kDrawInGains + 4 * k, 1.0f);
            ram.set_f32(mount_data::kDrawInDamping + 4 * k, 1.0f);
        }
        actor_class(ram, kHostClass, 130).slot(actor_slots::kInteraction, func_800508A4, function_address::func_800508A4);
        // The 64 hosts answer their messages with the body's own handler: they never join the
        // roster, whose 18 places are the controllable actors' (the player takes one).
        actor_class(ram, kPlainHostClass, 131)
            .slot(actor_slots::kInteraction, func_800508A4, function_address::func_800508A4)
            .slot(ObjectClass::kMessage, func_80084704, function_address::func_80084704);
        marker_class(ram, kMarkerClass);
        // The player is made from the host class and registered through the same world call as the
        // hosts. Its address goes in MountedPlayer::kObjectWord, where the mount routines find it.
        player = f.new_object(kHostClass);
        Call(ram).args({player, f.world, 0}).run(func_8006C090);
        ram.set_word(MountedPlayer::kObjectWord, player);
        // The hosts stand at z = 0, so at z = 50 the player is at least 50 units from every host.
        set_vec(ram, player + GameObject::kWorldPosition, 0, 0, 50.0f);   // within reach of none
        for (int i = 0; i < 64; i++) {
            const uint32_t host = f.new_object(kPlainHostClass);
            Call(ram).args({host, f.world, 0}).run(func_8006C090);
            // An 8 x 8 grid 10 apart: i = 9 puts its host at (10, 10, 0).
            set_vec(ram, host + GameObject::kWorldPosition, 10.0f * static_cast<float>(i % 8), 10.0f * static_cast<float>(i / 8), 0);
            uint32_t markers[2];
            for (int m = 0; m < 2; m++) {
                markers[m] = f.new_object(kMarkerClass, host);
                // The first marker is at (0, -2, 0.5) and the second at (0, 0, 0.5). Both are
                // created with the host as parent and then attached.
                set_vec(ram, markers[m] + PointObject::kPoint, 0.0f, m == 0 ? -2.0f : 0.0f, 0.5f);
                f.attach(markers[m]);
            }
            // The mount record lies 0x268 bytes into the host's own instance, so it needs no
            // separate allocation.
            const uint32_t record = host + 0x268;
            Call(ram).args({record, host, markers[0], markers[1], math_data::kZeroVector}).run(func_80084A00);
            records.push_back(record);
        }
        if (one_pulling) {
            // Host 0 is at the origin, so this places the player half a unit beyond that host's
            // first marker point along y.
            set_vec(ram, player + GameObject::kWorldPosition, 0, -2.5f, 0.5f);
            // Mode 1 is applied first and then mode 2, on the first record only.
            Call(ram).args({records[0], 1}).run(func_80084AC4);
            Call(ram).args({records[0], 2}).run(func_80084AC4);
        }
        // The snapshot is taken after any pulling set-up, so every iteration starts with the same
        // modes.
        snapshot.assign(ram.rdram(), ram.rdram() + kImageBytes);
    }
    // For each host, the decision runs before the attachment force, within the same step.
    void step() {
        for (uint32_t record : records) {
            Call(f.ram).args({record, f32_bits(kDt)}).run(func_80084E14);
            Call(f.ram).args({record, record + MountRecord::kLink, f32_bits(kDt)}).run(func_80085094);
        }
    }
    quorix_test::WorldFixture f;
    uint32_t player = 0;
    std::vector<uint32_t> records;
    std::vector<uint8_t> snapshot;
};

void RunDecisions(benchmark::State& state, bool one_pulling) {
    HostScene scene(one_pulling);
    double seconds = 0.0;
    for (auto _ : state) {
        std::memcpy(scene.f.ram.rdram(), scene.snapshot.data(), kImageBytes);
        const auto start = std::chrono::steady_clock::now();
        scene.step();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The first record's mode after the last timed step, read from live RAM before any restore.
    state.counters["mode_of_first"] = scene.f.ram.word(scene.records[0] + MountRecord::kMode);
    state.counters["ms_per_step"] = 1e3 * seconds / static_cast<double>(state.iterations());
    state.counters["percent_of_33ms"] = 100.0 * seconds / static_cast<double>(state.iterations()) / 33.3e-3;
}
void MountDecisions(benchmark::State& state) { RunDecisions(state, false); }
void MountDecisionsOnePulling(benchmark::State& state) { RunDecisions(state, true); }
BENCHMARK(MountDecisions)->Unit(benchmark::kMicrosecond);
BENCHMARK(MountDecisionsOnePulling)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main for this benchmark binary, running every function registered above.
BENCHMARK_MAIN();
