// The vehicles the player mounts and steers: the rideable vehicle, the twin-roller vehicle with
// its two rollers, the throttle craft, the hover vehicle, the roller vehicle with its rollers and
// the watercraft. Each is a controllable actor (actors.h) with a MountRecord; their records and
// the game data they read are described here. All of it runs on the game thread.
#pragma once

#include <cstdint>

#include "quorix_game/actors.h"
#include "quorix_game/game_function.h"

namespace quorix::game {

// A tuning curve of the game's data: five f32 {c0, c1, c2, lo, hi}; its value at x is
// c0 + x (c1 + x c2) raised to lo when below, else lowered to hi when above. A bare polynomial
// is the first three words alone.
namespace TuningCurve {
inline constexpr uint32_t kC0 = 0x0, kC1 = 0x4, kC2 = 0x8, kLow = 0xC, kHigh = 0x10;
}

// The camera placement record the camera-target callbacks fill (PlacementRecord of physics.h).
namespace CameraPlacement {
inline constexpr uint32_t kWord00 = PlacementRecord::kFirst, kWord14 = PlacementRecord::kSecond,
                          kWord18 = PlacementRecord::kFactor, kKind = PlacementRecord::kKind,
                          kTemplate = PlacementRecord::kTemplateFields;
inline constexpr int32_t kKindTemplate = 2;
} // namespace CameraPlacement

// A contact record's velocity difference of the two parties (the vehicles read it as the
// relative motion at the contact) and the solver's resting value (the grip's normal term).
namespace riding_contact {
inline constexpr uint32_t kRelativeVelocity = ContactRecord::kVelocityDifference;
inline constexpr uint32_t kNormalValue = ContactRecord::kRestingValue;
} // namespace riding_contact

// The rotation's rows (first row forward, second the axle, third up) and its element (2, 2).
namespace body_rows {
inline constexpr uint32_t kForward = GameObject::kWorldRotation, kAxle = GameObject::kWorldRotation + 12,
                          kUp = GameObject::kWorldRotation + 24, kUpZ = GameObject::kWorldRotation + 32;
}

// A volume or object that links itself to a vehicle (messages 20 and 21): its value below the
// vehicle's bound hurts the player once per that many seconds.
namespace LinkedVolume {
inline constexpr uint32_t kHurtValue = 0x24C;   // f32
inline constexpr int32_t kHurtReaction = 14;
inline constexpr float kHurtChange = -1.0f;
} // namespace LinkedVolume

// The argument of messages 20 and 21 (entered, left a volume): {volume or linked object, the
// body it names}. Message 14 about a segmented body: {its record, the mode it had}.
namespace VolumeMessage {
inline constexpr uint32_t kVolume = 0x0, kTarget = 0x4;
}
namespace SegmentedNotice {
inline constexpr uint32_t kRecord = 0x0, kPreviousMode = 0x4;
}

// A class whose objects report a surface flow through their slot +0xAC (liquids, conveyors).
inline constexpr uint32_t kFlowSurfaceClass = 0x80;

// ---- Rideable vehicle ----
namespace RideableVehicle {
inline constexpr uint32_t kMount = 0x268;                     // MountRecord
inline constexpr uint32_t kSeatRotationZ = kMount + MountRecord::kSeatRotation + 8;
inline constexpr uint32_t kEngine = 0x29C;                    // SoundEmitter* or 0
inline constexpr int32_t kApproachMarkerId = 263, kSeatMarkerId = 264;
inline constexpr uint32_t kEngineSound = 51;
} // namespace RideableVehicle
namespace rideable_data {
inline constexpr uint32_t kEmitterFar = 0x8001D620, kEmitterNear = 0x8001D624, kEmitterBase = 0x8001D628;
// Pitch: ((s - offset) / divisor) x scale (f64) - bias (f64).
inline constexpr uint32_t kPitchOffset = 0x8001D62C, kPitchDivisor = 0x8001D630, kPitchScale = 0x8001D638,
                          kPitchBias = 0x8001D640;
inline constexpr uint32_t kSpeedDivisor = 0x8001D648;
inline constexpr uint32_t kVolumeCurve = 0x800AC770;   // k0, k1, k2, then the bounds
} // namespace rideable_data

// ---- Twin-roller vehicle and its rollers ----
namespace TwinRollerVehicle {
inline constexpr uint32_t kSteeredRoller = 0x268, kDrivenRoller = 0x26C, kExtraModel = 0x270, kState = 0x274,
                          kStateTime = 0x278, kDriveSpin = 0x27C, kSteering = 0x280, kGrip = 0x284,
                          kMount = 0x290, kApproachMarker = 0x2C4, kSeatMarker = 0x2C8, kTimelineScope = 0x2CC,
                          kTimeline = 0x2D0, kLean = 0x2D4, kRollRate = 0x2D8, kYaw = 0x2DC, kPitch = 0x2E0,
                          kTouching = 0x2E4, kTouchTime = 0x2E8, kEngineSpeed = 0x2EC, kSecondEngine = 0x2F0,
                          kFirstEngine = 0x2F4, kVolume = 0x2F8, kHurtTime = 0x2FC;
inline constexpr uint32_t kSeatOffset = kMount + MountRecord::kSeatRotation + 8;   // +0x2BC
inline constexpr int32_t kDrive = 0, kBrake = 1, kCoast = 2, kReverse = 3, kAlternative = 4, kUnset = -1;
inline constexpr int32_t kSeenMask = 64;
inline constexpr int32_t kIdleEngine = 800, kTopEngine = 3400, kCoastEngine = 1750;
inline constexpr uint32_t kFirstEngineSound = 113, kSecondEngineSound = 115;
} // namespace TwinRollerVehicle
namespace TwinRoller {
inline constexpr int32_t kClassId = 120;
inline constexpr uint32_t kRadius = PhysicsBody::kSphereRadius, kSuspension = PhysicsBody::kPositionSpring,
                          kSuspensionDamper = PhysicsBody::kVelocityDamper, kIndex = 0x230, kSpinRate = 0x234,
                          kSpinAngle = 0x238, kAnchor = GameObject::kHomePosition;
inline constexpr int32_t kRollers = 2;
} // namespace TwinRoller
// The three variants of the twin-roller state change: its constants differ by caller.
struct TwinRollerStateConstants {
    uint32_t leave_alternative_rate, drive_spin, reverse_spin, enter_alternative_rate, contact_delay;
};
namespace twin_roller_data {
inline constexpr uint32_t kBindings = 0x800A5570, kCameraTemplate = 0x800A5708;
inline constexpr int32_t kBindingCount = 5;
inline constexpr uint32_t kExtraDrawFactor = 0x8001AEC0, kSteeringOffset = 0x8001AEEC, kLostRate = 0x8001AEF0;
inline constexpr TwinRollerStateConstants kSetter{0x8001AEC4, 0x8001AEDC, 0x8001AEE0, 0x8001AEE4, 0x8001AEE8};
inline constexpr TwinRollerStateConstants kInput{0x8001AF10, 0x8001AF2C, 0x8001AF30, 0x8001AF34, 0x8001AF38};
inline constexpr TwinRollerStateConstants kFollow{0x8001AFD0, 0x8001AFEC, 0x8001AFF0, 0x8001AFF4, 0x8001AFF8};
// Control input: curves of roll, yaw, steering and lean; the pitch coefficients (down, up)
// with their bounds and factor; the offset factor; the state thresholds.
inline constexpr uint32_t kRollCurve = 0x800A55F4, kYawCurve = 0x800A55E0, kSteerCurve = 0x800A5608,
                          kLeanCurve = 0x800A561C;
inline constexpr uint32_t kPitchDown = 0x800A55C0, kPitchUp = 0x800A55CC, kPitchLow = 0x800A55D8,
                          kPitchHigh = 0x800A55DC, kPitchFactor = 0x8001AEF8;
inline constexpr uint32_t kOffsetFactor = 0x8001AF00, kZRelease = 0x8001AF04, kBrakeSpeed = 0x8001AF08,
                          kPullBack = 0x8001AF0C, kHurtBelow = 0x8001AEF4;
// Engine speed: speed divisor, bound (f64) and its replacement, rates of states 0, 1, 2-4,
// the first sound's parameters and pitch (f32 factor, f64 bias), the target factor and approach
// rates with contact, the second sound's parameters, divisor, level (f64 x2) and pitch (f32,
// f64).
inline constexpr uint32_t kEngineDivisor = 0x8001AF3C, kEngineBound = 0x8001AF40, kEngineBoundValue = 0x8001AF48,
                          kDriveRate = 0x8001AF4C, kBrakeRate = 0x8001AF50, kCoastRate = 0x8001AF54,
                          kFirstFar = 0x8001AF58, kFirstNear = 0x8001AF5C, kFirstPitchFactor = 0x8001AF60,
                          kFirstPitchBias = 0x8001AF68, kTargetFactor = 0x8001AF70, kRiseRate = 0x8001AF74,
                          kFallRate = 0x8001AF78, kSecondFar = 0x8001AF7C, kSecondNear = 0x8001AF80,
                          kSecondDivisor = 0x8001AF84, kSecondLevelScale = 0x8001AF88, kSecondLevelBias = 0x8001AF90,
                          kSecondPitchFactor = 0x8001AF98, kSecondPitchBias = 0x8001AFA0;
// Follow mode: the steering range and the lean curve; the roller turn limit per second.
inline constexpr uint32_t kFollowRange = 0x800A5630, kFollowLeanCurve = 0x800A5638, kRollerTurnLimit = 0x8001AFFC;
// Physics passes.
inline constexpr uint32_t kSpinDamping = 0x8001AFA8, kGripMinimum = 0x8001AFC4, kGripDecay = 0x8001AFC8,
                          kGripScale = 0x8001AFCC, kCoastDamper = 0x800A56A8, kUprightDelay = 0x8001B00C,
                          kUprightPitch = 0x8001B010, kUprightGain = 0x800A56E4, kUprightSpring = 0x800A56F0,
                          kUprightDamper = 0x800A56FC, kLevelSpring = 0x800A56C0, kLevelDamper = 0x800A56B4,
                          kAxleDamper = 0x800A56CC, kUpDamper = 0x800A56D8, kRollerReaction = 0x8001B014;
inline constexpr uint32_t kFlySpring = 0x800A5690, kFlyDamper = 0x800A569C, kDrag = 0x800A564C, kLift = 0x800A5670,
                          kGroundDrag = 0x800A5684, kGroundDragDelay = 0x8001B000, kFlyGain = 0x8001B004,
                          kFlyLimit = 0x8001B008;
// The rollers: anchor scale and draw scale, and the draw's call site.
inline constexpr uint32_t kAnchorScale = 0x8001B018, kRollerDrawScale = 0x8001B01C, kRollerDrawSite = 0x8003F4A0;
// The contact callback: a class with this flag gives no friction; the flags bit of a contact
// that takes none.
inline constexpr uint32_t kNoFrictionClass = 1u << 8, kNoFrictionContact = 1u << 2;
} // namespace twin_roller_data

// ---- Throttle craft ----
namespace ThrottleCraft {
inline constexpr uint32_t kMount = 0x268, kSeatOffset = kMount + MountRecord::kSeatRotation + 8, kHeading = 0x29C,
                          kThrottle = 0x2A0, kStickX = 0x2A4, kState = 0x2A8, kAnimations = 0x2AC,
                          kRunningAnimation = 0x2B8, kVolume = 0x2BC, kDepth = 0x2C0, kVolumePoint = 0x2C4,
                          kLeftTime = 0x2D0, kEngine = 0x2D4, kEngineSpeed = 0x2D8;
inline constexpr int32_t kIdle = 0, kForward = 1, kReverse = 2, kUnset = -1;
inline constexpr int32_t kSeenMask = 16, kApproachMarkerId = 211, kSeatMarkerId = 212, kTopEngine = 3000,
                         kIdleCap = 1750, kForwardFloor = 500;
inline constexpr uint32_t kEngineSound = 107, kAnimationNotice = 10;
} // namespace ThrottleCraft
namespace throttle_data {
inline constexpr uint32_t kBindings = 0x800A5730, kCameraTemplate = 0x800A5814;
inline constexpr int32_t kBindingCount = 3;
inline constexpr uint32_t kForwardRate = 0x8001B030, kReverseRate = 0x8001B034, kReverseLimit = 0x8001B038,
                          kDecayDown = 0x8001B03C, kDecayUp = 0x8001B040, kForwardEngine = 0x8001B044,
                          kReverseEngine = 0x8001B048, kIdleEngine = 0x8001B04C, kSpeedDivisor = 0x8001B050,
                          kSpeedBound = 0x8001B058, kSpeedBoundValue = 0x8001B060, kTargetFactor = 0x8001B064,
                          kRiseRate = 0x8001B068, kFallRate = 0x8001B06C, kSoundFar = 0x8001B070,
                          kSoundNear = 0x8001B074, kSoundDivisor = 0x8001B078, kLevelScale = 0x8001B080,
                          kLevelBias = 0x8001B088, kPitchFactor = 0x8001B090, kPitchBias = 0x8001B098,
                          kSteering = 0x8001B0A0, kWake = 0x8001B0AC, kOffsetFactor = 0x8001B0B0,
                          kVolumeGain = 0x8001B0B4, kCameraWindow = 0x8001B0B8, kCameraSteer = 0x8001B0BC,
                          kAnimationRate = 0x8001B0C0;
inline constexpr uint32_t kSteeringOutside = 0x800A5760, kCameraCurve = 0x800A5834;
// World-step pass: lift polynomial of state 1, nose curve and bounds, damping gain, gain vectors
// (sideways outside and inside a flow, lengthwise idle and moving), pitch and roll curves with
// their bounds, the orientation gain without a volume, the orientation gain vectors.
inline constexpr uint32_t kLift = 0x800A579C, kNose = 0x800A57A8, kNoseLow = 0x800A57B4, kNoseHigh = 0x800A57B8,
                          kDampingGain = 0x800A57BC, kSideGains = 0x800A576C, kInsideGains = 0x800A5778,
                          kIdleGains = 0x800A5784, kMovingGains = 0x800A5790, kPitch = 0x800A57EC,
                          kPitchLow = 0x800A57F8, kPitchHigh = 0x800A57FC, kRoll = 0x800A5800, kRollLow = 0x800A580C,
                          kRollHigh = 0x800A5810, kOutsideGain = 0x800A57E0, kTurnSpring = 0x800A57C8,
                          kTurnDamper = 0x800A57D4;
} // namespace throttle_data

// ---- Hover vehicle ----
namespace HoverVehicle {
inline constexpr uint32_t kState = 0x268, kProbes = 0x26C, kLaunchPoint = 0x29C, kProbeCount = 0x2A8, kMount = 0x2AC,
                          kHeading = 0x2E0, kWantedHeading = 0x2E4, kDrive = 0x2E8, kSelector = 0x2EC, kArm = 0x2F0,
                          kFirstGauge = 0x2F4, kSecondGauge = 0x2F8, kFirstSpinner = 0x2FC, kSecondSpinner = 0x300,
                          kDistantPart = 0x304, kTimeline = 0x308, kLaunchable = 0x30C, kSpin = 0x310,
                          kPower = 0x314, kArmPitch = 0x318, kEngine = 0x31C;
inline constexpr int32_t kRest = 0, kPowerUp = 1, kPowerDown = 2, kDriving = 3, kHovering = 4, kAiming = 5;
inline constexpr int32_t kMaxProbes = 4, kSelectorStates = 8, kStartSelector = 4, kSeenMask = 4;
// Part ids of the compound object.
inline constexpr int32_t kProbeId = 200, kArmId = 201, kApproachId = 198, kSeatId = 199, kLaunchFrameId = 202,
                         kLaunchableId = 203, kTimelineId = 204, kFirstSpinnerId = 205, kSecondSpinnerId = 206,
                         kDistantId = 207, kFirstGaugeId = 208, kSecondGaugeId = 209;
inline constexpr uint32_t kAimSound = 41, kEngineSound = 85, kLaunchSound = 86;
inline constexpr int32_t kAimPriority = 6;
// The launched object's word that receives the selector.
inline constexpr uint32_t kLaunchedSelector = 0x240;
// The body field the reach of the probes' nearby search starts from (the lower bound's z).
inline constexpr uint32_t kReachFloor = PhysicsBody::kBoundsLow + 8;
} // namespace HoverVehicle
namespace hover_data {
inline constexpr uint32_t kAimEndPitch = 0x8001B65C, kPowerDownRate = 0x8001B660, kPowerUpRate = 0x8001B664,
                          kStartPitch = 0x8001B668, kDrawFactor = 0x8001B66C, kDistantFactor = 0x8001B670,
                          kLostPitch = 0x8001B674, kGaugeStart = 0x8001B678, kTurnGain = 0x8001B67C,
                          kPitchGain = 0x8001B680, kPitchHigh = 0x8001B684, kPitchLow = 0x8001B688,
                          kDriveGain = 0x8001B68C, kSoundFar = 0x8001B690, kSoundNear = 0x8001B694,
                          kSoundDivisor = 0x8001B698, kVolumeScale = 0x8001B6A0, kVolumeBias = 0x8001B6A8,
                          kPitchFactor = 0x8001B6B0, kPitchBias = 0x8001B6B8, kLaunchSpeed = 0x8001B6C0,
                          kCameraFactor = 0x8001B6D4, kCameraBlock = 0x800A5F90, kInertiaFactor = 0x800A5F60;
inline constexpr uint32_t kCameraBlockBytes = 48;
// The aiming camera: its view descriptor and the offset it looks from.
inline constexpr uint32_t kAimView = 0x8009F324, kAimOffset = 0x8009F32C;
inline constexpr float kAimOffsetX = -0.35f;
// Suspension and drive.
inline constexpr uint32_t kProbeScale = 0x8001B620, kProbeReach = 0x8001B624, kRestParameter = 0x8001B628,
                          kSpringSquare = 0x8001B62C, kDamping = 0x8001B630, kDampingSquare = 0x8001B634,
                          kPowerDivisor = 0x8001B638, kReachReduction = 0x8001B63C, kTiltDivisor = 0x8001B640,
                          kTiltScale = 0x8001B644, kUprightBound = 0x8001B648, kBankGain = 0x8001B650,
                          kTurnRate = 0x8001B654, kClimbFactor = 0x8001B658, kPowerDecay = 0x8001B6C4,
                          kPowerRise = 0x8001B6C8, kArmRate = 0x8001B6CC, kArmEase = 0x8001B6D0;
inline constexpr uint32_t kBankLow = 0x800A5F7C, kBankHigh = 0x800A5F80, kTurnGainCurve = 0x800A5F84,
                          kDriveGains = 0x800A5F64, kHoverGains = 0x800A5F70;
inline constexpr uint32_t kFirstSpinnerSite = 0x8004D170, kSecondSpinnerSite = 0x8004D1A8;
// The nearby objects a pass collects, the hit records one probe keeps, the arm's turn rate.
inline constexpr int32_t kNearby = 128, kProbeHits = 16;
inline constexpr float kArmTurn = 4.0f, kSurfaceStep = 0.033333335f, kProbeDrop = 2.0f;
} // namespace hover_data

// ---- Roller vehicle and its rollers ----
namespace RollerVehicle {
inline constexpr uint32_t kRollerCount = 0x268, kRollers = 0x26C, kReachObject = 0x284, kCreationWord = 0x288,
                          kMount = 0x290, kSegmented = 0x2C4, kSeized = 0x2C8, kSegmentedMode = 0x2CC, kReach = 0x2D8,
                          kColours = 0x3A8, kSegmentParameters = 0x3B8, kThrustHeading = 0x40C, kThrust = 0x410,
                          kTurning = 0x41C, kUpContact = 0x420, kEngineLevel = 0x424, kEngine = 0x428,
                          kGripSound = 0x42C, kLinked = 0x430, kHurtTime = 0x434;
inline constexpr int32_t kMaxRollers = 6, kSeenMask = 32, kApproachMarkerId = 275, kSeatMarkerId = 276,
                         kRollerId = 285;
// Modes of the segmented body: at rest, seizing search, holding.
inline constexpr int32_t kGripRest = 0, kGripSearch = 1, kGripHold = 3;
inline constexpr uint32_t kEngineSound = 48;
inline constexpr uint32_t kSearchSound = 0, kHoldSound = 1, kLetGoSound = 2;
inline constexpr uint32_t kColourWords[4] = {0x80FF8060u, 0x80FF8080u, 0x80FF8000u, 0x80FF8050u};
inline constexpr uint32_t kEngineStopFade = 30, kSegmentedModeChanged = 14;
} // namespace RollerVehicle
namespace VehicleRoller {
inline constexpr uint32_t kHome = GameObject::kHomePosition, kFactor = PhysicsBody::kMass,
                          kRadius = PhysicsBody::kSphereRadius, kSize = PhysicsBody::kBoundingRadius,
                          kVehicle = 0x230, kIndex = 0x234, kDriveSpin = 0x238, kLastDriveSpin = 0x23C,
                          kRollSpin = 0x240, kSpinAngle = 0x244;
}
namespace roller_data {
inline constexpr uint32_t kBindings = 0x800AA670, kCameraBlock = 0x800AA6A0;
inline constexpr int32_t kBindingCount = 3;
inline constexpr uint32_t kCreationParameter = 0x8001B730, kSegmentParameterB = 0x8001B734,
                          kSegmentParameterC = 0x8001B738, kSegmentParameterA = 0x8001B73C, kHomeImpulse = 0x8001B740,
                          kCameraFactor = 0x8001B744, kHurtBelow = 0x8001B748, kTurnGain = 0x8001B74C,
                          kThrustGain = 0x8001B750, kHoldingTurn = 0x8001B754, kJumpSpeed = 0x8001B758,
                          kRollerJumpSpeed = 0x8001B75C;
// f64 engine terms: turning factor, rates below and above, lower bound (with its f32 value),
// upper bound (with its f32 value).
inline constexpr uint32_t kTurnEngine = 0x8001B760, kEngineRateBelow = 0x8001B768, kEngineRateAbove = 0x8001B770,
                          kEngineLow = 0x8001B778, kEngineLowValue = 0x8001B780, kEngineHigh = 0x8001B788,
                          kEngineHighValue = 0x8001B790;
inline constexpr uint32_t kPitchPoly = 0x800AA6D0, kVolumePoly = 0x800AA6DC;
inline constexpr uint32_t kEngineFar = 0x8001B7C4, kEngineNear = 0x8001B7C8;
// Sound parameters of the segmented body's sounds: search (looping), hold (looping), let go.
inline constexpr uint32_t kHoldSound = 0x8001B7CC, kLetGoSound = 0x8001B7D8, kSearchSound = 0x8001B7E4;
// Rollers: the least up contact, rolling decay, steering thresholds and smoothing, the seizing
// search, the drive reduction and the roller draw.
inline constexpr uint32_t kSeizeBest = 0x8001B794, kUpNormal = 0x8001B798, kRollDecay = 0x8001B79C,
                          kRollKeep = 0x8001B7A0, kSteerSpeed = 0x8001B7A4, kReverseAngle = 0x8001B7A8,
                          kHalfTurn = 0x8001B7AC, kLeastSteer = 0x8001B7B0, kSteerEase = 0x8001B7B4,
                          kSeizeSize = 0x8001B7B8, kSeizeReach = 0x8001B7BC, kSeizeOrigin = 0x8001B7C0,
                          kReduction = 0x800AA6E8, kRollerDrawScale = 0x8001B7F0, kShadowScale = 0x8001B7F4,
                          kShadowCurve = 0x800AA6F4, kRollerDrawSite = 0x80050788;
inline constexpr float kSegmentWidth = 25.0f, kSteerRate = 15.0f, kSteerEndRate = 0.5f;
inline constexpr int32_t kSegmentKind = 2;
} // namespace roller_data

// ---- Watercraft ----
namespace Watercraft {
inline constexpr uint32_t kMount = 0x268, kThrust = 0x29C, kTurn = 0x2A0, kState = 0x2A4, kStateTime = 0x2A8,
                          kLiquid = 0x2AC, kSurface = 0x2B0, kSurfaceHeight = 0x2B4, kIdleAnimation = 0x2B8,
                          kDriveAnimation = 0x2BC, kBurstAnimation = 0x2C0, kRunningAnimation = 0x2DC,
                          kDismount = 0x2E0;
inline constexpr int32_t kIdle = 0, kBurst = 1, kDriving = 2, kNoseDown = 3, kUnset = -1;
inline constexpr int32_t kNoSurface = 0, kSurfaceHit = 1, kHitWithoutSurface = 2;
inline constexpr int32_t kSeenMask = 8, kApproachMarkerId = 211, kSeatMarkerId = 212;
inline constexpr uint32_t kEngineSound = 83;
// The constraint records the damping of the drift along and across the hull keeps to.
inline constexpr uint32_t kForwardConstraint = PhysicsBody::kLinearAxis, kSideConstraint = PhysicsBody::kAngularAxis;
} // namespace Watercraft
// The sound and animation constants of the two paths that start a state animation.
struct WatercraftAnimationConstants {
    uint32_t sound_far, sound_near, rate;
};
namespace watercraft_data {
inline constexpr uint32_t kBindings = 0x800AB710;
inline constexpr int32_t kBindingCount = 8;
inline constexpr uint32_t kFollowCurve = 0x800AB79C, kProbeStarts = 0x800AB790;
inline constexpr uint32_t kProbeDepth = 0x8001C990, kFirstPersonThrust = 0x8001C9AC, kFirstPersonTurn = 0x8001C9B0,
                          kStickThrust = 0x8001C9B4, kStickTurn = 0x8001C9B8, kBurstLength = 0x8001C9BC;
inline constexpr WatercraftAnimationConstants kUpdatePath{0x8001C994, 0x8001C998, 0x8001C99C};
inline constexpr WatercraftAnimationConstants kMessagePath{0x8001C9A0, 0x8001C9A4, 0x8001C9A8};
// World-step pass.
inline constexpr uint32_t kDrag = 0x800AB7B0, kBackingDrag = 0x800AB7BC, kFlowDrag = 0x800AB7C8,
                          kTurnGains = 0x800AB7D4, kFlowTurnGains = 0x800AB7E0;
inline constexpr uint32_t kDrivePush = 0x8001C9C0, kBurstPush = 0x8001C9C4, kLeastDrift = 0x8001C9C8,
                          kBackingTest = 0x8001C9CC, kFlowHeight = 0x8001C9D0, kFlowDamping = 0x8001C9D4,
                          kForwardCap = 0x8001C9D8, kLeastSideDrift = 0x8001C9DC, kSideCap = 0x8001C9E0,
                          kBank = 0x8001C9E4, kFirstPersonBank = 0x8001C9E8, kAttitudeGain = 0x8001C9EC;
// A flow region of a liquid: the ratio w must stay above +0x34 / +0x30.
inline constexpr uint32_t kRegionDivisor = 0x30, kRegionNumerator = 0x34;
inline constexpr int32_t kProbeHits = 16;
} // namespace watercraft_data

} // namespace quorix::game

// ---- Rideable vehicle ----
DECLARE_GAME_FUNCTION(func_80085220);   // a0 vehicle: set-up
DECLARE_GAME_FUNCTION(func_8008532C);   // a0 vehicle, a1 dt bits: update
DECLARE_GAME_FUNCTION(func_8008546C);   // a0 vehicle, a1 ControllerState, a2 dt bits: control input
DECLARE_GAME_FUNCTION(func_800854F0);   // a0 vehicle, a1 gained, a2 other: control notice
DECLARE_GAME_FUNCTION(func_800852EC);   // a0 vehicle, a1 link, a2 dt bits: attachment force
DECLARE_GAME_FUNCTION(func_8008530C);   // a0 vehicle, a1 body -> v0 1 while the mount pulls that body
// ---- Twin-roller vehicle ----
DECLARE_GAME_FUNCTION(func_8003D770);   // a0 vehicle: set-up
DECLARE_GAME_FUNCTION(func_8003D810);   // a0 vehicle, a1 camera: draw
DECLARE_GAME_FUNCTION(func_8003D87C);   // a0 vehicle, a1 state
DECLARE_GAME_FUNCTION(func_8003D9AC);   // a0 vehicle, a1 angle bits: steering
DECLARE_GAME_FUNCTION(func_8003D9C8);   // a0 vehicle, a1 gained, a2 other: control notice
DECLARE_GAME_FUNCTION(func_8003E404);   // a0 vehicle, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_8003F1D4);   // a0 vehicle, a1 link, a2 dt bits: attachment force
DECLARE_GAME_FUNCTION(func_8003F1F4);   // a0 vehicle, a1 body -> v0 1 while the mount pulls that body
DECLARE_GAME_FUNCTION(func_8003F350);   // a0 vehicle, a1 dt bits, a2 camera placement: camera target
DECLARE_GAME_FUNCTION(func_8003DA7C);   // a0 vehicle, a1 ControllerState, a2 dt bits: control input
DECLARE_GAME_FUNCTION(func_8003E750);   // a0 vehicle, a1 dt bits: update
DECLARE_GAME_FUNCTION(func_8003E464);   // a0 vehicle, a1 dt bits: contact pass
DECLARE_GAME_FUNCTION(func_8003ED98);   // a0 vehicle, a1 dt bits: world-step pass
DECLARE_GAME_FUNCTION(func_8003EAE0);   // a0 vehicle, a1 dt bits: the alternative state's flight
DECLARE_GAME_FUNCTION(func_8003F39C);   // a0 roller: set-up
DECLARE_GAME_FUNCTION(func_8003F440);   // a0 roller, a1 camera: draw
DECLARE_GAME_FUNCTION(func_8003F214);   // a1 pair, a2 side, a3 flags, sp+20 f, sp+24 direction, sp+28 s out, sp+32 m out
// ---- Throttle craft ----
DECLARE_GAME_FUNCTION(func_80040220);   // a0 craft: set-up
DECLARE_GAME_FUNCTION(func_800402CC);   // a0 craft, a1 dt bits: update
DECLARE_GAME_FUNCTION(func_800406E8);   // a0 craft, a1 gained, a2 other: control notice
DECLARE_GAME_FUNCTION(func_80040744);   // a0 craft, a1 state
DECLARE_GAME_FUNCTION(func_800407A4);   // a0 craft, a1 ControllerState, a2 dt bits: control input
DECLARE_GAME_FUNCTION(func_800409CC);   // a0 craft, a1 link, a2 dt bits: attachment force
DECLARE_GAME_FUNCTION(func_800409EC);   // a0 craft, a1 body -> v0 1 while the mount pulls that body
DECLARE_GAME_FUNCTION(func_80040FDC);   // empty slot
DECLARE_GAME_FUNCTION(func_80040FE4);   // a0 craft, a1 dt bits, a2 camera placement: camera target
DECLARE_GAME_FUNCTION(func_800410F4);   // a0 craft, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_80040A0C);   // a0 craft, a1 dt bits: world-step pass
// ---- Hover vehicle ----
DECLARE_GAME_FUNCTION(func_8004D0A4);   // a0 vehicle, a1 world, a2 parent: constructor
DECLARE_GAME_FUNCTION(func_8004C490);   // a0 vehicle: set-up
DECLARE_GAME_FUNCTION(func_8004D720);   // a0 vehicle, a1 dt bits: update
DECLARE_GAME_FUNCTION(func_8004CC38);   // a0 vehicle, a1 dt bits: world-step pass
DECLARE_GAME_FUNCTION(func_8004C800);   // a0 vehicle, a1 count, a2 nearby objects, a3 probe index
DECLARE_GAME_FUNCTION(func_8004D2F0);   // a0 vehicle, a1 ControllerState, a2 dt bits: control input
DECLARE_GAME_FUNCTION(func_8004D1F8);   // a0 vehicle, a1 gained, a2 other: control notice
DECLARE_GAME_FUNCTION(func_8004D87C);   // a0 vehicle, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_8004D0FC);   // a0 vehicle, a1 draw context: draw
DECLARE_GAME_FUNCTION(func_8004D91C);   // a0 vehicle, a1 dt bits, a2 camera placement: camera target
DECLARE_GAME_FUNCTION(func_8004D0DC);   // a0 vehicle, a1 link, a2 dt bits: attachment force
DECLARE_GAME_FUNCTION(func_8004D058);   // a0 vehicle, a1 body -> v0 1 while pulled or the launchable object
DECLARE_GAME_FUNCTION(func_8004CEB8);   // a0 vehicle, a1 state
DECLARE_GAME_FUNCTION(func_8004D294);   // a0 vehicle: gauge refresh
// ---- Roller vehicle ----
DECLARE_GAME_FUNCTION(func_8004F540);   // a0 vehicle: set-up
DECLARE_GAME_FUNCTION(func_8004FD78);   // a0 vehicle, a1 dt bits: update
DECLARE_GAME_FUNCTION(func_8004F730);   // a0 vehicle, a1 dt bits: world-step pass
DECLARE_GAME_FUNCTION(func_8004F930);   // a0 vehicle, a1 ControllerState, a2 dt bits: control input
DECLARE_GAME_FUNCTION(func_80050318);   // a0 vehicle, a1 gained, a2 other: control notice
DECLARE_GAME_FUNCTION(func_800503B8);   // a0 vehicle, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_8004F6F0);   // a0 vehicle, a1 draw context: draw
DECLARE_GAME_FUNCTION(func_8004F8D4);   // a0 vehicle, a1 dt bits, a2 camera placement: camera target
DECLARE_GAME_FUNCTION(func_8004F67C);   // a0 vehicle, a1 link, a2 dt bits: attachment forces
DECLARE_GAME_FUNCTION(func_8004F6D0);   // a0 vehicle, a1 body -> v0 1 while the mount pulls that body
DECLARE_GAME_FUNCTION(func_800505C8);   // a1 contact, a2 half: the roller rim's motion
DECLARE_GAME_FUNCTION(func_800506D4);   // a0 roller: set-up
DECLARE_GAME_FUNCTION(func_80050728);   // a0 roller, a1 draw context: draw
// ---- Watercraft ----
DECLARE_GAME_FUNCTION(func_8006CB60);   // a0 craft, a1 level record: load
DECLARE_GAME_FUNCTION(func_8006CBA4);   // a0 craft: set-up
DECLARE_GAME_FUNCTION(func_8006CC34);   // a0 craft, a1 dt bits: update
DECLARE_GAME_FUNCTION(func_8006CEC0);   // a0 craft, a1 gained, a2 other: control notice
DECLARE_GAME_FUNCTION(func_8006CF0C);   // a0 craft, a1 state
DECLARE_GAME_FUNCTION(func_8006CF7C);   // a0 craft, a1 force: state animation and sound
DECLARE_GAME_FUNCTION(func_8006D090);   // a0 craft, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_8006D22C);   // a0 craft, a1 ControllerState, a2 dt bits: control input
DECLARE_GAME_FUNCTION(func_8006D438);   // a0 craft, a1 link, a2 dt bits: attachment force
DECLARE_GAME_FUNCTION(func_8006D458);   // a0 craft, a1 body -> v0 1 while the mount pulls that body
DECLARE_GAME_FUNCTION(func_8006DA84);   // a0 craft, a1 dt bits, a2 camera placement: camera target
DECLARE_GAME_FUNCTION(func_8006D478);   // a0 craft, a1 liquid, a2 dt bits: world-step pass in a liquid

// ---- Services of other subsystems the vehicles call ----
DECLARE_GAME_FUNCTION(func_8002A86C);   // a0 health change, a1 reaction state
DECLARE_GAME_FUNCTION(func_80068E40);   // a0 part, a1 -1, a2 index, a3 parameter bits
DECLARE_GAME_FUNCTION(func_80047C30);   // a0 segmented-body record, a1-a3, sp+16.. creation
DECLARE_GAME_FUNCTION(func_8004C2A8);   // a0 segmented-body record, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_8004B420);   // a0 segmented-body record, a1 view: draw
DECLARE_GAME_FUNCTION(func_8004BB64);   // a0 segmented-body record, a1 link: attachment velocities
DECLARE_GAME_FUNCTION(func_8004C268);   // a0 segmented-body record, a1 dt bits: attachment updates
