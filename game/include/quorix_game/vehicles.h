// The rideable and rolling object types of the lower game code and what they share: the camera
// set-up and mount forwarding slots, the camera behaviour setters and path value routines, the
// horizontal steering routines, the drivable vehicle with its wheel type, and the rolling
// creature. Records live in console RAM at the offsets below; every constant is game data read at
// its address.
#pragma once

#include <cstdint>

#include "quorix_game/console_float.h"
#include "quorix_game/game_function.h"

namespace quorix::game {

// ---- Shared slots ----

// One step of a driven vehicle's engine-speed counter towards its goal (the vehicles with an engine
// sound: the drivable vehicle, the throttle craft, the twin-roller vehicle): up by at most the rise
// rate over the step, down by at most the fall rate, never past the goal, the new count truncated
// as the console converts.
inline int32_t engine_count_toward(int32_t count, int32_t goal, float dt, float rise, float fall) {
    if (count < goal) {
        const int32_t up = trunc_w(static_cast<float>(count) + rise * dt);
        return up < goal ? up : goal;
    }
    const int32_t down = trunc_w(static_cast<float>(count) - dt * fall);
    return down > goal ? down : goal;
}


// What a camera set-up slot fills for the camera while its object is controlled (the caller's
// record, at least 0x50 bytes).
namespace CameraSetup {
inline constexpr uint32_t kMode = 0x00, kFocus = 0x04, kHeading = 0x10, kFirstDistance = 0x14, kSecondDistance = 0x18,
                          kEntryCount = 0x1C, kEntries = 0x20, kEntrySize = 16;
}
namespace camera_setup_data {
inline constexpr uint32_t kVehicleMode = 168, kThirdMode = 40, kPuzzleMode = 14;
inline constexpr uint32_t kVehicleEntries = 0x8009FA10, kThirdEntries = 0x8009FAE0, kPuzzleEntries = 0x8009FD88;
inline constexpr int32_t kVehicleEntryCount = 3, kThirdEntryCount = 2, kPuzzleEntryCount = 1;
inline constexpr uint32_t kSpeedScale = 0x8001A7C0, kSpeedLimit = 0x8001A7C4, kFirstScale = 0x8001A7C8,
                          kSecondScale = 0x8001A7CC, kFirstPolynomial = 0x8009FA40, kSecondPolynomial = 0x8009FA4C,
                          kPuzzleFocusScale = 0x8001A928;
} // namespace camera_setup_data

// The path value routines bind a table of one f32 per point to a path (its word +0x2C), from the
// markers of class 30 beside it (each giving the f32 at its +0x24).
namespace path_value_data {
inline constexpr uint32_t kTableWord = 0x2C, kValueSize = 4, kMarkerClass = 30, kMarkerValue = 36;
}

// ---- Steering ----
namespace steering_data {
inline constexpr uint32_t kLeashScale = 0x8001ABFC;
}

// ---- Drivable vehicle ----
namespace DrivableVehicle {
inline constexpr uint32_t kMountSet = 0x244, kSetUp = 0x24C, kWheels = 0x268, kCarried = 0x278, kDriveMode = 0x27C,
                          kModeTime = 0x280, kThrust = 0x284, kSteering = 0x288, kJump = 0x28C,
                          kLinearChange = 0x290, kAngularChange = 0x29C, kMount = 0x2A8, kCameraScaleA = 0x2BC,
                          kCameraScaleB = 0x2C0, kMountOffsetZ = 0x2D4, kPath = 0x2DC, kSegment = 0x2E0,
                          kSegmentPosition = 0x2E4, kUprightTime = 0x2E8, kSampleDistance = 0x2EC,
                          kSampleTime = 0x2F0, kProgressSpeed = 0x2F4, kEngine = 0x2F8, kEngineSound = 0x2FC,
                          kFreeRunning = 0x300;
inline constexpr int32_t kThrusting = 0, kBraking = 1, kCoasting = 2, kReversing = 3;
inline constexpr int32_t kWheelCount = 4, kMountPartA = 63, kMountPartB = 64, kCarriedId = 66;
inline constexpr int32_t kEngineMaximum = 3000, kCoastGoalCap = 1750, kThrustGoalFloor = 500;
inline constexpr uint32_t kFlagPathDriving = 0x2000;   // PhysicsBody::kSolverFlags while driven along a path
inline constexpr uint16_t kButtonThrust = 0x8000, kButtonBrake = 0x4000, kButtonJump = 0x2000;
inline constexpr float kJumpSpeed = 4.5f;
} // namespace DrivableVehicle

// The constants of one drive-mode change: thrust T0 and T3 (the reverse curve is shared).
struct DriveModeConstants {
    uint32_t thrust, reverse_thrust;
};
namespace vehicle_data {
inline constexpr DriveModeConstants kSetMode{0x8001A7D4, 0x8001A7D8}, kInputMode{0x8001A84C, 0x8001A850},
                                    kPathMode{0x8001A878, 0x8001A87C};
inline constexpr uint32_t kReverseCurve = 0x8009FA60, kReverseLimits = 0x8009FA6C;
inline constexpr uint32_t kCarriedSize = 0x8001A7D0, kOffsetFactor = 0x8001A7DC;
// Engine counter and sound.
inline constexpr uint32_t kFreeRise = 0x8001A7E0, kFreeBrakeFall = 0x8001A7E4, kFreeCoastFall = 0x8001A7E8,
                          kSpeedScale = 0x8001A7EC, kSpeedCap = 0x8001A7F0 /* f64 */, kSpeedCapped = 0x8001A7F8,
                          kGoalScale = 0x8001A7FC, kRiseRate = 0x8001A800, kFallRate = 0x8001A804,
                          kSoundFar = 0x8001A808, kSoundNear = 0x8001A80C, kVolumeDivisor = 0x8001A810,
                          kVolumeA = 0x8001A818 /* f64 */, kVolumeB = 0x8001A820 /* f64 */,
                          kVolumeC = 0x8001A828 /* f64 */, kPitchScale = 0x8001A830,
                          kPitchOffset = 0x8001A838 /* f64 */;
inline constexpr int32_t kEngineEffect = 52;
// Control input.
inline constexpr uint32_t kSteeringCurve = 0x8009FA74, kSteeringLimits = 0x8009FA80, kInputOffsetFactor = 0x8001A840,
                          kReverseBelow = 0x8001A844, kPullBack = 0x8001A848;
// Path driving.
inline constexpr uint32_t kSamplePeriod = 0x8001A854, kOverturned = 0x8001A858, kJumpInterval = 0x8001A85C,
                          kTilted = 0x8001A860, kFar = 0x8001A864, kAhead = 0x8001A868, kSteerLimit = 0x8001A86C,
                          kPathOffsetFactor = 0x8001A870, kSpeedBand = 0x8001A874;
// The physics passes.
inline constexpr uint32_t kSteerRate = 0x8001A880, kTiltAngle = 0x8001A884, kRightGain = 0x8001A888,
                          kRightGainJumping = 0x8001A88C, kCoupling = 0x8001A890, kSpinDecayRate = 0x8001A894,
                          kSpinDecayBase = 0x8001A898, kSkidMinimum = 0x8001A89C, kSkidDecay = 0x8001A8A0,
                          kSkidGain = 0x8001A8A4, kReverseGrip = 0x8001A8A8, kLooseFriction = 0x8001A8AC;
inline constexpr uint32_t kJumpDamping = 0x8009FA88, kDamping = 0x8009FA94, kCoastDamping = 0x8009FAA0,
                          kGripCurve = 0x8009FAAC, kGripLimits = 0x8009FAB8, kSkidCurve = 0x8009FAC0,
                          kFrictionCurve = 0x8009FACC, kFrictionLimits = 0x8009FAD8;
// The wheel type.
inline constexpr uint32_t kWheelMassScale = 0x8001A8B0, kRestScale = 0x8001A8B4, kWheelDrawScale = 0x8001A8B8;
} // namespace vehicle_data

namespace VehicleWheel {
inline constexpr uint32_t kIndex = 0x230, kSpin = 0x234, kAngle = 0x238;
inline constexpr int32_t kClassId = 39;
// The surface record's flag that makes a contact frictionless.
inline constexpr uint32_t kSurfaceFlags = 0x08, kSurfaceSlippery = 0x8;
} // namespace VehicleWheel

// ---- Rolling creature ----
namespace RollingCreature {
inline constexpr uint32_t kHome = 0xA8, kScaled = 0x124, kBall = 0x230, kHead = 0x234, kMode = 0x238, kModeTime = 0x23C,
                          kVelocity = 0x240, kHeading = 0x24C, kLookAt = 0x250, kBody = 0x254, kBodyTarget = 0x258,
                          kBodyMode = 0x25C, kOffsets = 0x268, kColours = 0x338, kCallAccumulator = 0x39C,
                          kRollSound = 0x3A0, kRolls = 0x3A4, kHomeMarkerId = 0x3A8;
inline constexpr int32_t kIdle = 0, kFollow = 1, kFetch = 2, kCarry = 3, kReturn = 4;
inline constexpr int32_t kBallId = 163, kHeadId = 164, kBodyPointId = 18;
inline constexpr uint32_t kColourWords[4] = {0x8040FF80, 0x8040FF80, 0x8040FF00, 0x8040FF50};
} // namespace RollingCreature
namespace creature_data {
inline constexpr uint32_t kBodyParameter = 0x8001ABC0, kLooseDistance = 0x8001ABC4, kLooseSize = 0x8001ABC8,
                          kLeaveFar = 0x8001ABCC, kLeaveNear = 0x8001ABD0, kFetchFar = 0x8001ABEC,
                          kFetchNear = 0x8001ABF0, kScaleToIdle = 0x8001ABF4, kScaleFromIdle = 0x8001ABF8,
                          kStray = 0x8001AC00, kNotice = 0x8001AC1C, kHomeClose = 0x8001AC20, kRestSpeed = 0x8001AC24,
                          kInteractionInterval = 0x8001AC28, kHomeSpeed = 0x8001AC2C, kFetchDistance = 0x8001AC30,
                          kFollowRange = 0x8001AC34, kFollowFactor = 0x8001AC38, kFetchRange = 0x8001AC3C,
                          kPickUp = 0x8001AC40, kHoldTime = 0x8001AC44, kFetchSpeed = 0x8001AC48,
                          kDropFar = 0x8001AC4C, kDropNear = 0x8001AC50, kRefetch = 0x8001AC54, kCarryFar = 0x8001AC58,
                          kCarryNear = 0x8001AC5C, kCarryFull = 0x8001AC60, kCarryFullValue = 0x8001AC64,
                          kCarrySlope = 0x8001AC68, kCarryOffset = 0x8001AC6C, kCarryScale = 0x8001AC70,
                          kBlendFrom = 0x8001AC74, kBlendAbove = 0x8001AC78, kBlendFull = 0x8001AC7C,
                          kBlendSpan = 0x8001AC80, kRollScale = 0x8001AC84, kRollCap = 0x8001AC88 /* f64 */,
                          kRollCapped = 0x8001AC90, kRollFar = 0x8001AC94, kRollNear = 0x8001AC98,
                          kRollVolume = 0x8001ACA0 /* f64 */, kRollPitch = 0x8001ACA8,
                          kRollPitchOffset = 0x8001ACB0 /* f64 */, kCallThreshold = 0x8001ACB8 /* f64 */,
                          kCallFar = 0x8001ACC0, kCallNear = 0x8001ACC4, kCallLow = 0x8001ACC8, kCallHigh = 0x8001ACCC,
                          kHeadDistance = 0x8001ACD0, kHeadEndRate = 0x8001ACD4, kHeadEasing = 0x8001ACD8,
                          kLeanA = 0x8001ACDC, kLeanB = 0x8001ACE0, kSteerSpeed = 0x8001ACE4,
                          kSteerAcceleration = 0x8001ACE8;
inline constexpr int32_t kLeaveSound = 66, kPickUpSound = 67, kFetchSound = 68, kDropSound = 69, kRollEffect = 113,
                         kFirstCall = 62;
inline constexpr float kLeashRadius = 6.0f, kLeashTime = 0.5f, kOrbitStep = 1.0f, kHeadRate = 7.0f, kHeadBlend = 0.5f;
} // namespace creature_data

} // namespace quorix::game

// ---- Shared slot routines ----
DECLARE_GAME_FUNCTION(func_800303FC);   // camera set-up slot of the drivable vehicle
DECLARE_GAME_FUNCTION(func_80031F60);   // camera set-up slot of a third controllable type
DECLARE_GAME_FUNCTION(func_800341A4);   // camera set-up slot of the track puzzle
DECLARE_GAME_FUNCTION(func_8003173C);   // mounting through the vehicle's record
DECLARE_GAME_FUNCTION(func_8003175C);
DECLARE_GAME_FUNCTION(func_80034124);   // through the puzzle's record
DECLARE_GAME_FUNCTION(func_80034144);
DECLARE_GAME_FUNCTION(func_80034164);   // through the train's record
DECLARE_GAME_FUNCTION(func_80034184);
DECLARE_GAME_FUNCTION(func_800356F0);   // a0 behaviour binding, a1 owner
DECLARE_GAME_FUNCTION(func_800356F8);   // a0 behaviour binding, a1 mode
DECLARE_GAME_FUNCTION(func_80031EEC);   // a0 path being built: its value table
DECLARE_GAME_FUNCTION(func_80031F28);   // a0 path, a1 segment, a2 f32 position, a3 f32 out
// ---- Steering ----
DECLARE_GAME_FUNCTION(func_800382B0);   // a0 d, a1 f32 r1, a2 f32 r2, a3 two Vec3f out -> v0 0, 1 or 2
DECLARE_GAME_FUNCTION(func_80038468);   // a0 centre, a1 f32 R, a2 position, a3 f32 k, sp+16 velocity
DECLARE_GAME_FUNCTION(func_80038630);   // a0 P, a1 T, a2 C, a3 f32 step, sp+16 out
// ---- Drivable vehicle ----
DECLARE_GAME_FUNCTION(func_800305C0);
DECLARE_GAME_FUNCTION(func_8003068C);
DECLARE_GAME_FUNCTION(func_80030804);
DECLARE_GAME_FUNCTION(func_80030C0C);
DECLARE_GAME_FUNCTION(func_800306F8);   // a0 vehicle, a1 drive mode
DECLARE_GAME_FUNCTION(func_800307E8);   // a0 vehicle, a1 f32 steering
DECLARE_GAME_FUNCTION(func_80030874);   // a0 vehicle, a1 path or 0
DECLARE_GAME_FUNCTION(func_80030944);   // a0 vehicle, a1 f32 dt: engine counter and sound
DECLARE_GAME_FUNCTION(func_80030F48);   // a0 vehicle, a1 f32 dt: path driving
DECLARE_GAME_FUNCTION(func_80031340);
DECLARE_GAME_FUNCTION(func_8003149C);
DECLARE_GAME_FUNCTION(func_8003177C);
DECLARE_GAME_FUNCTION(func_80031BAC);
DECLARE_GAME_FUNCTION(func_80031DC0);
DECLARE_GAME_FUNCTION(func_80031E6C);
// ---- Rolling creature ----
DECLARE_GAME_FUNCTION(func_80037EF0);   // load: a0 creature, a1 ROM cursor, a2 record
DECLARE_GAME_FUNCTION(func_80037F14);
DECLARE_GAME_FUNCTION(func_80038104);   // a0 creature, a1 mode, a2 target or 0
DECLARE_GAME_FUNCTION(func_800387E8);   // a0 creature, a1 f32 dt: decide
DECLARE_GAME_FUNCTION(func_80038DC4);
DECLARE_GAME_FUNCTION(func_800390BC);
DECLARE_GAME_FUNCTION(func_800391AC);
DECLARE_GAME_FUNCTION(func_8003920C);
DECLARE_GAME_FUNCTION(func_8003918C);
DECLARE_GAME_FUNCTION(func_800391EC);
