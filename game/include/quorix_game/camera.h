// Camera requests and the frustum test: the fields of the camera record this code reads and
// writes, the CameraRequest entries kept sorted on it, and the game functions offered. All run
// on the game thread.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"
#include "quorix_game/matrix.h"

namespace quorix::game {

// Fields of the camera record (the camera code's own record) used here.
namespace CameraRecord {
inline constexpr uint32_t kAddress = 0x8009F098;
inline constexpr uint32_t kEye = 0x00, kForward = 0x0C;
inline constexpr uint32_t kLeftPlane = 0x70, kRightPlane = 0x7C, kTopPlane = 0x88, kBottomPlane = 0x94;
inline constexpr uint32_t kPlanes[4] = {kBottomPlane, kTopPlane, kRightPlane, kLeftPlane}; // in test order
inline constexpr uint32_t kRequestFlag = 0xD8, kSourceFlag = 0xDC, kSource = 0xE0;
inline constexpr uint32_t kHeadChangeTime = 0x1D4, kRequestCount = 0x1D8, kRequests = 0x1DC;
// The view: orientation rows (forward, left, up), the view matrix, lens and near clearance.
inline constexpr uint32_t kLeft = 0x18, kUp = 0x24, kViewMatrix = 0x30, kViewTranslation = 0x60;
inline constexpr uint32_t kFieldOfView = 0xA0, kAspect = 0xA4, kNear = 0xA8, kFar = 0xAC, kNearClearance = 0xB0,
                          kAspectTangent = 0xB4, kHalfFovTangent = 0xB8;
// Scene flags word: bit 31 is last frame's bit 30; bit 28 calls the music scene hook with bit 30
// as its argument; bits 29 and 30 together draw the colour band; the low bytes are its colour.
inline constexpr uint32_t kSceneFlags = 0xBC, kBandColour = 0xBD, kBandAlpha = 0xC0, kBandTop = 0xC4,
                          kBandBottom = 0xC8, kRoomMask = 0xCC, kVisibleRoomMask = 0xD0, kPendingCut = 0xD4;
inline constexpr uint32_t kFlagSceneHook = 0x10000000, kFlagBand = 0x20000000, kFlagSceneBit = 0x40000000,
                          kFlagSceneBitLastFrame = 0x80000000;
} // namespace CameraRecord

// One request on the camera (16 bytes), kept in descending priority, earlier first among equals.
// Callback records of camera requests (game data): the first-person view the player's tongue and
// the gates ask for, and the one placed when an actor gains control.
namespace camera_handlers {
inline constexpr uint32_t kFirstPerson = 0x8009F30C, kControl = 0x8009F3B0;
}

namespace CameraRequest {
inline constexpr uint32_t kPriority = 0x0, kHandler = 0x4, kKey = 0x8, kValue = 0xC, kSize = 0x10;
}

// Game data and fixed words of the camera's view, projection and set-up.
namespace camera_data {
inline constexpr uint32_t kDepthScale = 0x8001ADE8, kFovDegrees = 0x8001ADEC, kPerspectiveScale = 0x8001ADF0;
inline constexpr uint32_t kViewToWorldMinDepth = 0x8001ADF4, kWorldToViewMinDepth = 0x8001ADF8;
inline constexpr uint32_t kLightDirectionScale = 0x8001ADFC, kViewTranslationScale = 0x8001AE00,
                          kPlaneForwardScale = 0x8001AE04;
inline constexpr uint32_t kLightDirection = 0x800A53A0;  // Vec3f along the camera's forward, left, up
inline constexpr uint32_t kBillboardFallback = 0x800AF770;
// First initialisation and reset.
inline constexpr uint32_t kInitialFov = 0x8001AD5C, kHalfFovFactor = 0x8001AD60, kInitialNear = 0x8001AD64,
                          kInitialFar = 0x8001AD68, kInitialAspect = 0x8001AD6C, kClearanceMargin = 0x8001AD70,
                          kResetWeight = 0x8001AD74, kCallbackWeight = 0x8001ACFC;
inline constexpr uint32_t kResetEye = 0x800A5380, kResetTarget = 0x800A538C;  // Vec3f each
inline constexpr uint32_t kWeights = 0xE8;  // three blend weights, +0xE8 .. +0xF0
// The lead goal's constants (minimum speed, heading offset, maximum speed, scale) of the tick and
// of the follow step, and the follow step's spring gains for the lead and the screen offset.
struct LeadConstants {
    uint32_t minimum, heading_offset, maximum, scale;
};
inline constexpr LeadConstants kTickLead{0x8001ADD8, 0x8001ADE0, 0x8001ADDC, 0x8001ADE4};
inline constexpr LeadConstants kFollowLead{0x8001AD14, 0x8001AD18, 0x8001AD1C, 0x8001AD20};
inline constexpr uint32_t kLeadSpring[3] = {0x8001AD24, 0x8001AD28, 0x8001AD2C};
inline constexpr uint32_t kScreenSpring[3] = {0x8001AD30, 0x8001AD34, 0x8001AD38};
// The camera update.
inline constexpr uint32_t kUnsmoothedWeight = 0x8001AE1C, kViewOffsetScale = 0x8001AE20, kHeadingOffset = 0x8001AE24,
                          kKeepInViewSlack = 0x8001AE28, kKeepInViewLimit = 0x8001AE2C, kFastTurn = 0x8001AE30,
                          kOppositeTurn = 0x8001AE34, kHeadingShiftUp = 0x8001AE38, kHeadingShiftDown = 0x8001AE3C,
                          kYawShiftUp = 0x8001AE40, kYawShiftDown = 0x8001AE44, kAngleStep = 0x8001AE48,
                          kMinimumDivisor = 0x8001AE4C, kPitchStep = 0x8001AE50, kDistanceStep = 0x8001AE54,
                          kTargetWeight = 0x8001AE58, kClearCorrection = 0x8001AE5C, kClearMargin = 0x8001AE60,
                          kNearGoal = 0x8001AE64, kWeightRate = 0x8001AE68, kWeightBase = 0x8001AE6C,
                          kCutWeight = 0x8001AE70;
// The clearance test and the push-out: the near-plane centre's scales, the margin a visible
// contact plane adds, the smallest correction that moves the eye, the push and motion keeps, the
// velocity scale (also the full weight), and per rate its smallest divisor, its ratio limit (f64),
// the weight above the limit and the weight without a divisor; then the rate limits.
inline constexpr uint32_t kClearanceEyeScale = 0x8001AD78, kClearanceMidScale = 0x8001AD7C,
                          kVisiblePlaneMargin = 0x8001AD80, kNoCorrection = 0x8001AD84, kPushKeep = 0x8001AD88,
                          kMotionKeep = 0x8001AD8C, kPushVelocityScale = 0x8001AD90;
struct PushWeight {
    uint32_t minimum_rate, ratio_limit, above_limit, without_rate;
};
inline constexpr PushWeight kYawWeight{0x8001AD94, 0x8001AD98, kPushVelocityScale, kPushVelocityScale};
inline constexpr PushWeight kPitchWeight{0x8001ADA0, 0x8001ADA8, 0x8001ADB0, 0x8001ADB4};
inline constexpr PushWeight kDistanceWeight{0x8001ADB8, 0x8001ADC0, 0x8001ADC8, 0x8001ADCC};
inline constexpr uint32_t kPushAngularLimit = 0x8001ADD0, kPushDistanceLimit = 0x8001ADD4;
// The support routines the behaviours share: placement, re-aiming, the spring step, the weight
// blend and the look-at terms.
inline constexpr uint32_t kPlacedWeight = 0x8001AE08;
inline constexpr uint32_t kReaimMinimumLength = 0x8001AE14, kReaimLengthFloor = 0x8001AE18;
inline constexpr uint32_t kTermsMinimumLength = 0x8001AE0C, kTermsLengthFloor = 0x8001AE10;
inline constexpr uint32_t kSpringDecay = 0x8001AD10;
inline constexpr uint32_t kBlendRate = 0x8001ACF0, kBlendBase = 0x8001ACF4, kBlendCutBelow = 0x8001ACF8;
// The lead goals of the settings prediction, the plain lead-goal routine and the immediate offsets.
inline constexpr LeadConstants kSettingsLead{0x8001AD4C, 0x8001AD50, 0x8001AD54, 0x8001AD58};
inline constexpr LeadConstants kPlainLead{0x8001AD00, 0x8001AD04, 0x8001AD08, 0x8001AD0C};
inline constexpr LeadConstants kImmediateLead{0x8001AD3C, 0x8001AD40, 0x8001AD44, 0x8001AD48};
// An object parked by the camera callback whose word here holds this kind gets a time stamp.
inline constexpr uint32_t kStampKind = 0x238, kStampTime = 0x23C;
inline constexpr uint32_t kStampedKind = 4;
} // namespace camera_data

// The target's view settings (92 bytes) the tick asks of a request's target object.
namespace OrbitSettings {
inline constexpr uint32_t kFlags = 0x00, kTarget = 0x04, kHeading = 0x10, kScreenX = 0x14, kScreenY = 0x18,
                          kLedTarget = 0x50, kSize = 92;
inline constexpr uint32_t kFlagHeadingLead = 0x8, kFlagLead = 0x40, kFlagScreenOffset = 0x80, kFlagNoHeadingLead = 0x100;
} // namespace OrbitSettings

// Camera record fields of the tick, the follow step and the update.
namespace CameraMotion {
inline constexpr uint32_t kObstructed = 0xE4, kLead = 0xF4, kLeadRate = 0x100, kScreenOffset = 0x10C,
                          kScreenOffsetRate = 0x118, kYawRate = 0x124, kPitchRate = 0x128, kDistanceRate = 0x12C,
                          kHeadingRate = 0x130, kViewPitchRate = 0x134, kLastTarget = 0x138, kClearEye = 0x144,
                          kClearOrientation = 0x150, kLastTargetObject = 0x174, kLastSettings = 0x178;
// The preset slot a behaviour's request runs every tick while first.
inline constexpr uint32_t kPresetTick = 0x10;
// The target object's class slot that fills its OrbitSettings.
inline constexpr uint32_t kSettingsSlot = 0xA0;
} // namespace CameraMotion

// The camera update's own frame (280 bytes below its caller's sp) as the camera-mod bridge reads
// and rewrites it at its smoothing hooks: the goals before smoothing, and the smoothed outputs.
namespace CameraUpdateFrame {
inline constexpr uint32_t kSize = 280;
inline constexpr uint32_t kGoalYaw = 104, kGoalPitch = 108, kGoalDistance = 112;
inline constexpr uint32_t kYaw = 168, kPitch = 172, kDistance = 176;
} // namespace CameraUpdateFrame

// The behaviour objects embedded in the camera record, each bound to its CameraPreset row.
namespace CameraBehaviour {
inline constexpr uint32_t kPreset = 0x00, kCamera = 0x04, kMode = 0x08;
inline constexpr uint32_t kFree = 0x25C, kFirstPerson = 0x274, kRow70 = 0x27C, kAttached = 0x28C, kRegion = 0x2C4,
                          kRow84 = 0x2DC, kOrbit = 0x318;
inline constexpr uint32_t kFreeRow = 0x8009FE34, kFirstPersonRow = 0x8009FE48, kAttachedRow = 0x8009FE5C,
                          kRow70Row = 0x8009FE70, kRow84Row = 0x8009FE84, kRegionRow = 0x8009FEAC,
                          kOrbitRow = 0x8009FEC0;
// Requests fit between the request list's start and the first embedded behaviour.
inline constexpr uint32_t kRequestCapacity = (kFree - CameraRecord::kRequests) / CameraRequest::kSize;
} // namespace CameraBehaviour


// The callback table a request's handler object points at (first word); a zero word is no
// callback; each is called with a0 = the handler.
namespace CameraHandler {
inline constexpr uint32_t kBecameHead = 0x0, kStoppedBeingHead = 0x4, kAdded = 0x8, kRemoved = 0xC;
}

// Match flags of the request removal.
namespace camera_match {
inline constexpr uint32_t kPriority = 0x1, kHandler = 0x2, kKey = 0x4, kValue = 0x8;
}

// Results of the frustum test.
namespace frustum {
inline constexpr uint32_t kVisible = 0, kBeyondDistance = 1, kOutsidePlane = 2;
}

// The orbit camera's request object: it keeps the camera at a zoom row's distance and height
// around the target point, at a heading it turns with the buttons and the target's motion.
namespace OrbitCameraState {
inline constexpr uint32_t kClass = 0x00, kCamera = 0x04, kMode = 0x08, kZoomRow = 0x0C, kHeading = 0x10,
                          kLastClearView = 0x14, kLimits = 0x18;
inline constexpr int32_t kFollowing = 0, kRelocating = 1;
} // namespace OrbitCameraState

// Flag bits and zoom rows of OrbitSettings the orbit camera reads.
namespace OrbitFlags {
inline constexpr uint32_t kSmoothUpdate = 0x1, kNoFirstPerson = 0x2, kNoHeadingDrift = 0x4, kNoLead = 0x8,
                          kFixedHeading = 0x20, kTurnOnlyWhenBlocked = 0x200;
inline constexpr uint32_t kZoomRowCount = 0x1C, kZoomRows = 0x20, kZoomRowSize = 16;
inline constexpr uint32_t kRowDistance = 0x0, kRowHeight = 0x4;
} // namespace OrbitFlags

// Limits a request may give the orbit camera (the record belongs to whoever inserted it).
namespace CameraLimits {
inline constexpr uint32_t kLowestHeight = 0xB4, kHighestHeight = 0xB8, kKeepHeadingFlag = 0xFC,
                          kNoHeadingDrift = 0xFD, kLowestRowPlusOne = 0x100, kRowLimit = 0x104, kHeadingOrigin = 0x108;
inline constexpr uint32_t kHeadingWord = 0x58;
} // namespace CameraLimits

// A plane-tree node of game data: the plane {d, nx, ny, nz}, the child behind it and the child on
// or in front of it.
namespace BspNode {
inline constexpr uint32_t kPlane = 0x0, kBehind = 0x4, kFront = 0x8;
}

// The camera region object: a solid (plane tree) in an object's frame, with an optional path the
// camera rides along while the region's request is first; regions also serve as the orbit
// search's exclusion volumes (linked through kNext).
namespace CameraRegion {
inline constexpr uint32_t kWorld = 0x0C, kFrame = 0x10, kClosed = 0x18, kCutOnActivation = 0x19, kOutsideFallback = 0x1C,
                          kKind = 0x20, kState = 0x24, kSolid = 0x34, kPointCount = 0x38, kPoints = 0x3C,
                          kLengths = 0x40, kTravel = 0x44, kEndMargin = 0x48, kPriority = 0x4C, kIgnoredId = 0x50,
                          kInitialDirection = 0x54, kDirectionFromCamera = 0x58, kNext = 0x5C, kFlag60 = 0x60,
                          kKeepCamera = 0x61, kIgnorePlayer = 0x62, kExclusion = 0x63, kCameraParameter = 0x64,
                          kSpeed = 0x68, kDistanceCoefficients = 0x6C, kSpeedScale = 0x78, kCameraAhead = 0x7C,
                          kCameraRows = 0x80, kCameraRow1Constant = 0x8C, kCameraRow2Constant = 0x98,
                          kCameraBounds = 0xA4, kLookAhead = 0xBC, kLookRows = 0xC0, kLookBounds = 0xE4;
inline constexpr int32_t kKindPolar = 1, kKindDelegated = 2;
inline constexpr int32_t kStateOut = 0, kStateIn = 1, kStateLeaving = 2, kStateRelease = 3;
inline constexpr uint32_t kRowSize = 12, kBoundsSize = 8;
inline constexpr int32_t kPriorityAbove = 2;
} // namespace CameraRegion

// Game data of the orbit camera, its position search and its activation (f32 unless marked).
namespace orbit_data {
// A probe set: the heading offset of the three probe origins and the hit parameter above which
// a probe sees the candidate.
struct ProbeSet {
    uint32_t heading_offset, threshold;
};
inline constexpr ProbeSet kFirstProbes{0x8001AB24, 0x8001AB28}, kLeadProbes{0x8001AB3C, 0x8001AB40},
                          kRelocateProbes{0x8001AB48, 0x8001AB4C}, kSweepProbes{0x8001AB6C, 0x8001AB70},
                          kValidityProbes{0x8001ABA4, 0x8001ABA8}, kCandidateProbes{0x8001AB1C, 0x8001AB20};
// Heading snapping: divisor, the f64 addends for a non-negative and a negative quotient, step.
struct SnapConstants {
    uint32_t divisor, non_negative, negative, multiplier;
};
inline constexpr SnapConstants kSweepSnap{0x8001AB54, 0x8001AB58, 0x8001AB60, 0x8001AB68},
                               kButtonSnap{0x8001AB78, 0x8001AB80, 0x8001AB88, 0x8001AB90},
                               kActivationSnap{0x8001AB00, 0x8001AB08, 0x8001AB10, 0x8001AB18};
inline constexpr uint32_t kRelocationDone = 0x8001AB2C, kLeadSpeed = 0x8001AB30, kLeadVelocityFactor = 0x8001AB34,
                          kLeadPositionFactor = 0x8001AB38, kGraceTime = 0x8001AB44, kSweepFromDefaultSpeed = 0x8001AB50,
                          kSweepStep = 0x8001AB74, kRightStep = 0x8001AB90, kLeftStep = 0x8001AB94;
inline constexpr uint32_t kUpdateWeights[3] = {0x8001AB98, 0x8001AB9C, 0x8001ABA0};
inline constexpr uint32_t kActivationPushScale = 0x8001AAFC;
// Three probe origins {f32 horizontal distance, f32 height} around the target.
inline constexpr uint32_t kProbeTable = 0x8009FDF4, kProbeCount = 3, kProbeSize = 8;
inline constexpr uint32_t kSidewaysAxis = kReferenceAxisA;
} // namespace orbit_data

// The free camera (the default request's behaviour) and the fixed words of the behaviours.
namespace FreeCameraState {
inline constexpr uint32_t kMode = 0x08, kViewedIndex = 0x0C, kViewed = 0x10, kSelectionFrames = 0x14;
inline constexpr int32_t kViewer = 3, kSelectionCountdown = 30;
}
namespace AttachedCameraState {
inline constexpr uint32_t kOffset = 0x08, kOrientation = 0x14;
}
namespace FramingCameraState {
inline constexpr uint32_t kLookedAt = 0x08, kOther = 0x0C;
inline constexpr uint32_t kSize = 0x174;  // the f32 size of each framed object
}
namespace AnimatedCameraState {
inline constexpr uint32_t kRecord = 0x08;
inline constexpr uint32_t kTime = 0x08, kApproaching = 0x15, kPositionTrack = 0x18, kLookTrack = 0x1C;
}
namespace LookAtCameraState {
inline constexpr uint32_t kObject = 0x08;
}
// Player fields of the first-person look.
namespace FirstPersonPlayer {
inline constexpr uint32_t kHead = 0x274, kFacing = 0x2BC, kLookYaw = 0x2D8, kLookPitch = 0x2DC, kState = 0x3AC,
                          kFirstPersonAllowed = 0x50C, kRide = 0x510, kLooking = 0x90C, kLookRide = 0x910;
inline constexpr uint32_t kRideObject = 0x8, kRideTurns = 0x24C;
inline constexpr int32_t kStateFixedLook = 4;
}

// The region camera's behaviour object (embedded in the camera record at CameraBehaviour::kRegion).
namespace RegionBehaviour {
inline constexpr uint32_t kCamera = 0x04, kRegion = 0x08, kBackward = 0x0C, kSegment = 0x10, kRemainder = 0x14;
}

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_8003C434); // a0 camera, a1 priority, a2 handler, a3 key, 5th value: inserts
DECLARE_GAME_FUNCTION(func_8003C584); // a0 camera, a1 match flags, a2 priority, a3 handler, 5th key, 6th value
DECLARE_GAME_FUNCTION(func_8003C3C8); // a0 camera, a1-a3 and 5th: v0 1 when an equal request exists
DECLARE_GAME_FUNCTION(func_8003CA8C); // a0 camera, a1 source or 0: sets the request flags
DECLARE_GAME_FUNCTION(frustum_test);  // a0 camera, a1 position, a2 radius, a3 render distance, 5th depth out, 6th fade out
DECLARE_GAME_FUNCTION(func_8003C364); // a0 camera, a1 2-D vector, a2 angle out
DECLARE_GAME_FUNCTION(func_8003C8EC); // a0, a1 points; a2 heading, a3 horizontal distance, 5th height outs
DECLARE_GAME_FUNCTION(func_8003C9A4); // a0, a1 points; a2 heading, a3 pitch, 5th distance outs
DECLARE_GAME_FUNCTION(func_8003CAAC); // a0 start, a1 end, a2 count, a3 objects -> f0 smallest hit parameter
DECLARE_GAME_FUNCTION(func_8003CBD0); // a0 object
DECLARE_GAME_FUNCTION(func_8003CC04); // a0 object, a1 record, a2 side
// ---- Set-up, view and passes ----
DECLARE_GAME_FUNCTION(func_80039C34); // a0 camera: first initialisation
DECLARE_GAME_FUNCTION(func_80039D98); // a0 camera, a1 place: reset
DECLARE_GAME_FUNCTION(func_8003B674); // a0 camera, a1 eye, a2 target: placed at once
DECLARE_GAME_FUNCTION(func_80039360); // a0 camera: blend weights reset
DECLARE_GAME_FUNCTION(func_8003B298); // a0 camera: pass before the render list
DECLARE_GAME_FUNCTION(func_8003ADFC); // a0 camera: billboard bases
DECLARE_GAME_FUNCTION(func_8003B358); // a0 camera: pass before the scene draw
DECLARE_GAME_FUNCTION(func_8003ACD4); // a0 camera: projection and view commands
DECLARE_GAME_FUNCTION(func_8003B144); // a0 camera: scene light commands
DECLARE_GAME_FUNCTION(func_8003B388); // a0 camera: view matrix and frustum planes
DECLARE_GAME_FUNCTION(func_8003B068); // a0 camera, a1 world point, a2 view out
DECLARE_GAME_FUNCTION(func_8003AF94); // a0 camera, a1 view point, a2 world out
// ---- Services of the camera behaviours and the camera update, built with them ----
DECLARE_GAME_FUNCTION(func_8003BA40); // camera update: a0 camera, a1 flags, a2 eye, a3 target, 7 more on the stack
DECLARE_GAME_FUNCTION(func_8003AA04); // a0 camera, a1 dt bits: camera tick
DECLARE_GAME_FUNCTION(func_80039590); // a0 camera, a1 target, a2 dt bits, a3 OrbitSettings: follow step
DECLARE_GAME_FUNCTION(func_8003A468); // obstacle push-out: a0 camera, a1 target, a2 eye, a3 orientation; dt, w0-w2 outs
DECLARE_GAME_FUNCTION(func_80039F80); // a0 camera, a1 eye, a2 orientation, a3 correction out -> v0 contact list
DECLARE_GAME_FUNCTION(func_8003B544); // a0 camera, a1 position or 0, a2 orientation or 0: placed, rates stopped
DECLARE_GAME_FUNCTION(func_8003B89C); // a0 camera, a1 new target point: re-aim keeping the motion
DECLARE_GAME_FUNCTION(func_80039490); // a0 camera, a1 value, a2 rate, a3 goal; k, c, dt on the stack
DECLARE_GAME_FUNCTION(func_800392B0); // a0 camera, a1-a3 weight goals, 5th rate (float bits)
DECLARE_GAME_FUNCTION(func_80039E28); // a1 exclude, a2 centre, a3 r, 5th h, 6th list -> v0 count
DECLARE_GAME_FUNCTION(func_8003B6BC); // a0 from, a1 to, a2 v; a3 lateral, 5th vertical, 6th along outs
DECLARE_GAME_FUNCTION(func_80039A40); // a0 camera, a1 target, a2 dt bits, a3 OrbitSettings out
DECLARE_GAME_FUNCTION(func_80039378); // a1 target or 0, a2 OrbitSettings, a3 Vec3f out: lead goal
DECLARE_GAME_FUNCTION(func_800398E0); // a0 camera, a1 target or 0, a2 OrbitSettings: lead and offset at once
DECLARE_GAME_FUNCTION(func_80039260); // a0 object, a1 non-zero park, 0 restore (time stamp)
DECLARE_GAME_FUNCTION(func_8003B7D0); // a0 from, a1 to, a2 lateral, a3 vertical, 5th along, 6th out
DECLARE_GAME_FUNCTION(quorix_mod_camera_tick);
DECLARE_GAME_FUNCTION(quorix_mod_camera_update);
DECLARE_GAME_FUNCTION(quorix_mod_camera_smoothing_begin);   // s0 camera, s1 flags, frame goals, f24 H goal, f22 V goal
DECLARE_GAME_FUNCTION(quorix_mod_camera_smoothing_finish);  // frame outputs, f26 H, f24 V: may replace them
// The position search's hooks: its frame (sp), s4 the settings, s8 the out target point; s0 the
// exclusion entry at the volume check. True from the retry hook runs the first candidate again
// with the blocker count in v0.
DECLARE_GAME_FUNCTION(quorix_mod_camera_prepare);
DECLARE_GAME_FUNCTION(quorix_mod_camera_candidates_begin);
DECLARE_GAME_FUNCTION(quorix_mod_camera_volume_check);
extern "C" bool quorix_mod_camera_retry(uint8_t* rdram, mivora_context* ctx);
DECLARE_GAME_FUNCTION(quorix_mod_camera_candidates_exhausted);
DECLARE_GAME_FUNCTION(quorix_mod_camera_candidates_finish);
// The region camera's hook: the camera update's arguments set up, s1 the region, s4 the region
// behaviour object.
DECLARE_GAME_FUNCTION(quorix_mod_camera_volume_update);
DECLARE_GAME_FUNCTION(func_800356F0); // a0 behaviour, a1 camera: stores its camera
DECLARE_GAME_FUNCTION(func_800356F8); // a0 behaviour, a1 mode
DECLARE_GAME_FUNCTION(func_800362DC); // a0 attached camera, a1 camera: set-up
DECLARE_GAME_FUNCTION(func_8003698C); // a0 orbit camera, a1 camera: set-up
