// GameObject, the common header every object of a level starts with; ObjectClass, the class
// descriptor in the game's data that gives an object its behaviour; and the fields of a
// PhysicsBody that the world's lists and the pair bookkeeping keep. Offsets are fixed by the
// game's code: every subsystem reads these records by offset.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

namespace GameObject {
inline constexpr uint32_t kClass = 0x00, kId = 0x04, kInstance = 0x08, kWorld = 0x0C, kParent = 0x10,
                          kListeners = 0x14, kLocalRotation = 0x18, kLocalPosition = 0x3C, kWorldRotation = 0x48,
                          kWorldPosition = 0x6C, kVelocity = 0x78, kAngularVelocity = 0x84, kHomePosition = 0xA8,
                          kHomeRotation = 0xB4, kTrackInstance = 0xD8, kAnimationState = 0xDC, kScaleDivisor = 0xE0,
                          kRadius = 0x100, kRenderDistance = 0x104, kCellMask = 0x108, kDrawFactor = 0x10C,
                          kFlags = 0x110, kChildCount = 0x114, kChildCapacity = 0x118, kChildren = 0x11C,
                          kKindFields = 0x120;
// The instance body a copy takes over starts here (after class, id, instance, world, parent,
// listeners).
inline constexpr uint32_t kCopiedFrom = 0x18;
// The model records hanging off an object.
inline constexpr uint32_t kVertexCount = 0xE4, kVertexArray = 0xE8, kVertexData = 0xEC, kInstanceDisplayList = 0xF0,
                          kDrawEntries = 0xF4, kDrawEntryCount = 0xF8, kTrackLink = 0xFC;
// Flags word bits.
inline constexpr uint32_t kFlagResting = 0x00004000, kFlagFrozen = 0x00080000;
inline constexpr uint32_t kFlagKeepSecondaryDraw = 0x00000800, kFlagWorldOffsets = 0x00008000,
                          kFlagCulledInReach = 0x00010000, kFlagDrawn = 0x00020000, kFlagHidden = 0x00040000;
// Visibility mode (bits 20-21) and cell-mask mode (bits 22-23); the draw-layer byte above them.
inline constexpr uint32_t kVisibilityShift = 20, kCellMaskShift = 22, kModeMask = 3;
// Mode values: as the parent decides, by the camera's visible cells.
inline constexpr uint32_t kModeAsParent = 2, kModeByCells = 3;
inline constexpr uint32_t kFlagVisibilityAndCellModes = 0x00F00000, kFlagLayerByte = 0xFF000000;
// An object that touches every cell.
inline constexpr uint32_t kAllCells = 0x7FFFFFFF;
inline constexpr uint16_t kInitialScaleDivisor = 16;
// Set by a model block that gives a part its own draw-layer byte.
inline constexpr uint32_t kFlagPartLayer = 0x00001000;
} // namespace GameObject

// DrawEntry: one drawn part of an object's model (the array at GameObject::kDrawEntries).
namespace DrawEntry {
inline constexpr uint32_t kDisplayList = 0x00, kRenderFlags = 0x04, kDepthOverride = 0x08, kRenderDistance = 0x0C,
                          kRadius = 0x10, kOffset = 0x14, kBillboard = 0x20, kMarked = 0x21, kLayer = 0x22,
                          kCellMask = 0x24, kSize = 40;
} // namespace DrawEntry

namespace ObjectClass {
inline constexpr uint32_t kParent = 0x00, kClassId = 0x04, kFlags = 0x08, kInstanceSize = 0x0C;
// Callback slots (console addresses of translated functions; 0 where optional and empty).
inline constexpr uint32_t kConstruct = 0x10, kDraw = 0x14, kLoad = 0x20, kRemovalNotice = 0x24, kUpdate = 0x34,
                          kPostUpdate = 0x3C, kPlacementHook = 0x40, kEvent = 0x48, kMessage = 0x54,
                          kPairExclusion = 0x78, kUnfreeze = 0x9C, kCopy = 0x4C;
// Called once per object per world step before activation is decided: the object may activate
// bodies or merge their groups for the step.
inline constexpr uint32_t kActivate = 0x50;
// The body classes' slot applying the solver's corrections (body, parent moved); their kUpdate
// integrates (body, f32 dt, parent moved).
inline constexpr uint32_t kApplyCorrections = 0x38;
// The body classes' contact report (body, contact, side).
inline constexpr uint32_t kContactReport = 0x88;
// The level set-up calls the removal-notice slot as each object's set-up.
inline constexpr uint32_t kSetUp = kRemovalNotice;
// The callback of an attachment record's owner (owner, record, f32 dt), run by the attachment
// pass over an island's bodies.
inline constexpr uint32_t kAttachmentCallback = 0x28;
// A fluid object's flow at a point (fluid, Vec3f* point, f32 dt, Vec3f* flow; on the stack
// Vec3f* angular flow, u32* special case, extra output).
inline constexpr uint32_t kFluidFlow = 0xAC;
// A class with this flag owns sounds a body lets go of when it is in a fluid without splashing.
inline constexpr uint32_t kFlagFluidSounds = 0x8;
inline constexpr uint32_t kSetPosition = 0x58, kSetRotation = 0x5C, kSetVelocity = 0x60, kSetAngularVelocity = 0x64,
                          kModelLoad = 0x68, kMaterialCommand = 0x6C, kAnimationNotice = 0x70, kLookup = 0x30;
// The world step's slots: tick (frozen bodies tick through kFrozenTick), pre-update, final, and
// the controlled actor's input.
inline constexpr uint32_t kTick = 0x18, kFrozenTick = 0x1C, kPreUpdate = 0x8C, kFinal = 0x90, kControlInput = 0xAC;
// Flags: bit 0 resets the drawn and culled bits every render-list pass; bit 1 marks a body class.
inline constexpr uint32_t kFlagResetDrawn = 0x1, kFlagBody = 0x2;
// The same bit 0 tells a block instancer to move the objects it places to its own pose.
inline constexpr uint32_t kFlagPlacedByPose = kFlagResetDrawn;
// Every object class derives from class id 0, every body class from class id 1; the world's
// tree-order searches rely on it.
inline constexpr int32_t kAnyObjectId = 0, kAnyBodyId = 1;
} // namespace ObjectClass

// Messages sent through ObjectClass::kMessage (object, message, argument).
namespace ObjectMessage {
inline constexpr uint32_t kJoinedWorld = 4, kLeavingWorld = 5, kPositionSet = 6, kRotationSet = 7;
// A body's state changed: the argument is {u32 body, s32 previous state}.
inline constexpr uint32_t kStateChanged = 29;
}

// The fields of a PhysicsBody (a GameObject of a body class) that membership and the pair
// bookkeeping keep.
namespace PhysicsBody {
inline constexpr uint32_t kMass = 0x120;            // f32
inline constexpr uint32_t kBoundsLow = 0x184, kBoundsHigh = 0x190;  // Vec3f corners
inline constexpr uint32_t kRootBodyIndex = 0x1BC;  // index in the root-body list, -1 under a parent
inline constexpr uint32_t kBodyIndex = 0x1C0;      // index in the body hierarchy list, -1 outside
inline constexpr uint32_t kGroupSlot = 0x1C4;      // BodyGroupSlot of the body's root
inline constexpr uint32_t kRefreshState = 0x1E8;   // 3 nothing to do; bit 0 clear: rebuild contacts
inline constexpr uint32_t kSolverFlags = 0x22C;
inline constexpr uint32_t kRotationTerm = 0x9C;    // Vec3f: second-order term of the rotation prediction
inline constexpr uint32_t kLinearMode = 0x1A8, kAngularMode = 0x1B8;  // 3: locked
inline constexpr uint32_t kModeLocked = 3;
inline constexpr uint32_t kFlagContactsCurrent = 0x80000000u, kFlagGeometryCurrent = 0x40000000u,
                          kFlagNoRefresh = 0x00200000u;
inline constexpr uint32_t kRefreshNothing = 3;
// Collision geometry and materials, as contact generation reads them.
inline constexpr uint32_t kGeometryDescription = 0xEC;   // its +0x24: s16 material slot per geometry node
inline constexpr uint32_t kMaterialRecords = 0xF4;       // 40-byte records, material number at +0x21
inline constexpr uint32_t kMaterialRecordSize = 40, kMaterialNumber = 0x21, kDescriptionMaterialSlots = 0x24;
inline constexpr uint32_t kPreviousPosition = 0x134;     // Vec3f: the position at the previous step
inline constexpr uint32_t kVertexCount = 0x158, kVertices = 0x15C, kFaces = 0x164, kEdgeCount = 0x168,
                          kEdges = 0x16C;
inline constexpr uint32_t kSphereRadius = 0x170, kBoundingRadius = 0x174, kNodeCount = 0x178,
                          kNodeCapacity = 0x17C, kGeometryNodes = 0x180;
// GameObject::kFlags: the top byte (signed) is the body's own material number; this bit says its
// faces carry their own materials.
inline constexpr uint32_t kFlagPerFaceMaterials = 0x1000;
// kSolverFlags bits: a sphere-only body; a contact made by the motion tests this step.
inline constexpr uint32_t kFlagSphere = 0x00800000u, kFlagMotionContact = 0x00001000u;
// The world step keeps the previous position of a body with this solver bit.
inline constexpr uint32_t kFlagKeepPreviousPosition = kFlagMotionContact;
// Position and rotation corrections the contact solver accumulates during a step.
inline constexpr uint32_t kPositionCorrection = 0x1CC, kRotationCorrection = 0x1D8;

// The rest of the record, as the body routines keep it. Accelerations accumulate during a step
// (the angular one is the rotation prediction's second-order term above); the motion target
// drives the body when non-zero.
inline constexpr uint32_t kLinearAcceleration = 0x90, kAngularAcceleration = kRotationTerm;
inline constexpr uint32_t kMotionTarget = 0xD8;
inline constexpr uint32_t kInertia = 0x124;       // three f32: principal moments about x, y, z
inline constexpr uint32_t kFluidFactor = 0x130;   // f32: scales buoyancy and drag
// Local collision geometry (24 bytes: vertex count, vertices, face count, faces, two words); the
// world geometry at kVertexCount has the same layout and equals it for a world-space body.
inline constexpr uint32_t kLocalGeometry = 0x140, kLocalVertexCount = 0x140, kWorldGeometry = 0x158,
                          kGeometrySize = 24;
// Constraint records: an axis, then the mode (0 free, 1 along the axis, 2 normal to it, 3 fixed).
inline constexpr uint32_t kLinearAxis = 0x19C, kAngularAxis = 0x1AC;
inline constexpr uint32_t kModeFree = 0, kModeAlong = 1, kModeNormal = 2;
inline constexpr uint32_t kRowLink = 0x1C8, kAttachments = 0x1E4, kCarrySelector = 0x1EC;
// Coefficient triples (Vec3f addresses, 0 for none): position spring, velocity damper, rotation
// spring, angular-velocity damper.
inline constexpr uint32_t kPositionSpring = 0x1F0, kVelocityDamper = 0x1F4, kRotationSpring = 0x1F8,
                          kAngularDamper = 0x1FC;
inline constexpr uint32_t kState = 0x200, kActivationLink = 0x204;
// Body states: not yet classified, a small free top-level body resting by itself, a chain fixed
// to the top, anything else.
inline constexpr int32_t kStateUnclassified = 0, kStateFreeResting = 1, kStateFixedChain = 2, kStateOther = 4;
// The direction the fluid response's righting torque turns the body's up axis towards; the sound
// word its class lets go of in a fluid.
inline constexpr uint32_t kUprightDirection = 0xCC, kFluidSounds = 0x254;
// Within a constraint record (kLinearAxis, kAngularAxis): the axis, then the mode.
inline constexpr uint32_t kConstraintAxis = 0x00, kConstraintMode = 0x0C;
// kCarrySelector value of a body the level carry-over never saves.
inline constexpr int32_t kCarryNever = 1;
// Modes kept while parked or held fixed by the island solver; parked velocities.
inline constexpr uint32_t kSavedLinearMode = 0x208, kSavedAngularMode = 0x20C, kParkedVelocity = 0x210,
                          kParkedAngularVelocity = 0x21C;
inline constexpr uint32_t kSoundRecord = 0x228, kHolder = 0x230;
inline constexpr int32_t kInitialChildCapacity = 32;
inline constexpr int32_t kNoIndex = -1;
// More kSolverFlags bits.
inline constexpr uint32_t kFlagActivationMark = 0x40u, kFlagPairVisit = 0x400u, kFlagIslandMark = 0x800u,
                          kFlagSelfActive = 0x2000u, kFlagStateOne = 0x4000u, kFlagCountsFixed = 0x8000u,
                          kFlagPlayer = 0x20000u, kFlagAngularHome = 0x40000u, kFlagLinearHome = 0x80000u,
                          kFlagBlocksCamera = 0x100000u, kFlagUnfiltered = 0x200000u, kFlagCloned = 0x400000u,
                          kFlagBodyResting = 0x1000000u, kFlagSettled = kFlagContactsCurrent;
// GameObject::kFlags bit the target follower tests against the velocity; cleared on joining.
inline constexpr uint32_t kFlagTargetVelocity = 0x2000u;
// Pair-bookkeeping bit of the root's kRefreshState a velocity change clears.
inline constexpr uint32_t kRefreshPairs = 2;
inline constexpr uint32_t kSmallFieldAShift = 25, kSmallFieldAMask = 7, kSmallFieldBShift = 28, kSmallFieldBMask = 3;
} // namespace PhysicsBody

// The room record the room activation reads, with its cells and their entries.
namespace ActivationRoom {
inline constexpr uint32_t kEntryCount = 0x1C, kRoomMask = 0x3C, kFirstCell = 0x40;
inline constexpr uint32_t kCellFirstEntry = 0x2C, kCellNext = 0x30;
inline constexpr uint32_t kEntryObject = 0x04, kEntryNext = 0x7C;
} // namespace ActivationRoom

// The looping sound a body plays when it joins the world (16 bytes from the main pool).
namespace BodySoundRecord {
inline constexpr uint32_t kId = 0x00, kSecond = 0x04, kFirst = 0x08, kThird = 0x0C, kSize = 16;
inline constexpr int16_t kNone = -1;
} // namespace BodySoundRecord

// A holder binds a body to two captive objects (the record belongs to its caller).
namespace HolderRecord {
inline constexpr uint32_t kKind = 0x00, kBody = 0x08, kBodyAgain = 0x0C, kId = 0x10, kFirstCaptive = 0x1C,
                          kSecondCaptive = 0x20, kVector = 0x24, kBound = 0x30;
} // namespace HolderRecord

// A node of a body's attachment list.
namespace AttachmentRecord {
inline constexpr uint32_t kOwner = 0x00, kNext = 0x08;
}

// Game-data constants of the body routines.
namespace body_data {
inline constexpr uint32_t kInitialFluidFactor = 0x8001D460;  // f32
// Point motion of a sphere body: lever length above which its acceleration loses the part along
// the lever, and the length the lever is scaled to for that.
inline constexpr uint32_t kSphereLeverThreshold = 0x8001D51C, kSphereLeverLength = 0x8001D520;
// The update: second-order factor, angular-velocity factor of the mean rotation (and the
// length its axis is scaled to), the mean rotation's minimum length, velocity retention.
inline constexpr uint32_t kSecondOrder = 0x8001D464, kMeanRotationFactor = 0x8001D468,
                          kMinimumRotation = 0x8001D46C, kRetention = 0x8001D470;
// Smallest correction component that is applied: position, rotation.
inline constexpr uint32_t kPositionCorrectionMinimum = 0x8001D474, kRotationCorrectionMinimum = 0x8001D478;
// Squared-length rest thresholds: after a linear push, after an angular push, the re-test.
inline constexpr uint32_t kLinearPushRest = 0x8001D514, kAngularPushRest = 0x8001D518, kRestRetest = 0x8001D4EC;
// The clamp: squared length above which an acceleration is scaled, the linear and angular
// lengths it is scaled to, its rest threshold.
inline constexpr uint32_t kClampAbove = 0x8001D4F0, kClampLinearLength = 0x8001D4F4,
                          kClampAngularLength = 0x8001D4F8, kClampRest = 0x8001D4FC;
// The base class's constraint table: 8-byte entries {Vec3f axis address, s32 mode}.
inline constexpr uint32_t kConstraintTable = 0x800AC6F0, kConstraintEntrySize = 8;
// Scale factors of the four coefficient triples (position spring, velocity damper, rotation
// spring, angular-velocity damper), three f32 each.
inline constexpr uint32_t kCoefficientScales = 0x800AC6C0, kCoefficientScaleSize = 12;
// Default values of a new sound record, a pair per setter: {+0x04 and +0x0C, +0x08}.
inline constexpr uint32_t kSoundDefaultsRecord = 0x8001D594, kSoundDefaultsThird = 0x8001D59C,
                          kSoundDefaultsId = 0x8001D5A4, kSoundDefaultsFirst = 0x8001D5AC,
                          kSoundDefaultsSecond = 0x8001D5B4;
// The support query: its starting best height (f32) and the normal z bounds (f64) for side A
// (above) and side B (below).
inline constexpr uint32_t kSupportStartHeight = 0x8001D5BC, kSupportSideA = 0x8001D5C0, kSupportSideB = 0x8001D5C8;
// Response rows: the numerator of the linear response (over the mass), and the component size
// below which nothing of the direction is left for the next ancestor.
inline constexpr uint32_t kResponseNumerator = 0x8001D480, kDirectionNone = 0x8001D47C;
// A contact whose normal impulse exceeds this is reported to the body's class.
inline constexpr uint32_t kReportedImpulse = 0x8001D484;
// Placement: the gap below which a contact overlaps, for the step placement and the lift-out;
// the distance a lift-out must move for a second effect; the velocity setters' change
// tolerances (linear, angular).
inline constexpr uint32_t kPlacementOverlap = 0x8001D500, kLiftOutOverlap = 0x8001D504, kLiftOutEffectDistance = 0x8001D508,
                          kVelocityChange = 0x8001D50C, kAngularVelocityChange = 0x8001D510;
inline constexpr int32_t kPlacementTries = 10;
// Springs and dampers: {spring threshold, damper threshold, damper limit L} per use. A spring or
// damper acts only on an error strictly longer than its threshold; a damper's factor is at most
// L / dt.
inline constexpr uint32_t kLinearSpringDamper = 0x8001D488, kAngularSpringDamper = 0x8001D494,
                          kHomeLinear = 0x8001D4A0, kHomeAngular = 0x8001D4AC, kTargetLinear = 0x8001D4B8,
                          kTargetAngular = 0x8001D4C4;
// The target follower, linear then angular: the factor for constrained modes, the target speed
// that unsettles a free body, the factor for fixed bodies; and the squared speed below which the
// object's target-velocity bit is cleared.
inline constexpr uint32_t kFollowLinear = 0x8001D4D0, kFollowAngular = 0x8001D4DC;
inline constexpr uint32_t kFollowSpeedBelow = 0x8001D4E8;
// The position drive: the speed below which the wanted velocity is the stored zero vector, the
// slow-down zone bound on distance x slow, the gain over dt, its rest threshold.
inline constexpr uint32_t kDriveStopSpeed = 0x8001D53C, kDriveSlowZone = 0x8001D540, kDriveGain = 0x8001D544,
                          kDriveRest = 0x8001D548;
// The orientation drive: the overspeed brake's gain and rest threshold, the look-ahead factor,
// the gain over dt, its rest threshold.
inline constexpr uint32_t kTurnOverspeedGain = 0x8001D528, kTurnOverspeedRest = 0x8001D52C, kTurnLookahead = 0x8001D530,
                          kTurnGain = 0x8001D534, kTurnRest = 0x8001D538;
// The fluid response: buoyancy's rest threshold; the special case's scale; linear and angular
// drag thresholds and limits (over dt); the righting gain and its rest threshold; the splash's
// submerged-fraction bound, hit bound (f64), box-size factor (f64) and f32 argument; the
// coefficient tables (three f32 each), normal and special, linear and angular.
inline constexpr uint32_t kBuoyancyRest = 0x8001D55C, kSpecialFluidScale = 0x8001D560, kLinearDragThreshold = 0x8001D564,
                          kLinearDragLimit = 0x8001D568, kAngularDragThreshold = 0x8001D56C, kAngularDragLimit = 0x8001D570,
                          kRightingGain = 0x8001D574, kRightingRest = 0x8001D578, kSplashFraction = 0x8001D57C,
                          kSplashSpeed = 0x8001D580, kSplashSizeFactor = 0x8001D588, kSplashArgument = 0x8001D590;
inline constexpr uint32_t kFluidLinear = 0x800AC690, kFluidAngular = 0x800AC69C, kSpecialFluidLinear = 0x800AC6A8,
                          kSpecialFluidAngular = 0x800AC6B4;
// The aim: a blend below this turns the body only that part of the way.
inline constexpr uint32_t kFullAimBlend = 0x8001D524;
// Body state classification: the bound on the bounding radius and the mass, for the classifier
// and for the per-frame service.
inline constexpr uint32_t kClassifyThreshold = 0x8001D550, kServiceClassifyThreshold = 0x8001D554;
// The placement record's f32 factor and its 48-byte template.
inline constexpr uint32_t kPlacementFactor = 0x8001D54C, kPlacementTemplate = 0x800AC660;
// A restored position differing from the body's by less than this (per component) is not set.
inline constexpr uint32_t kRestorePositionTolerance = 0x8001D558;
} // namespace body_data

// A spawn placement record filled from a body (80 bytes): its position and heading, kind 3, and
// the remaining fields from the game's template.
namespace PlacementRecord {
inline constexpr uint32_t kFirst = 0x00, kPosition = 0x04, kHeading = 0x10, kSecond = 0x14, kFactor = 0x18, kKind = 0x1C,
                          kTemplateFields = 0x20, kTemplateBytes = 48, kSize = 80;
inline constexpr int32_t kKindBody = 3;
} // namespace PlacementRecord

// The surface hit a fluid reports for a body: the f32 the splash test compares.
namespace FluidSurfaceHit {
inline constexpr uint32_t kSplashValue = 0x0C;
}

// The pose the level carry-over keeps for a body (24 bytes on the second heap).
namespace BodyPoseState {
inline constexpr uint32_t kPosition = 0x00, kRotationVector = 0x0C, kSize = 24;
}

// The record a body follows (PhysicsBody::kMotionTarget), owned by the code that drives the body.
namespace MotionTarget {
inline constexpr uint32_t kPosition = 0x08, kVelocity = 0x14, kRotation = 0x20, kAngularVelocity = 0x44, kFlags = 0x74;
inline constexpr uint32_t kFlagRotation = 0x10000000u, kFlagPosition = 0x20000000u, kStateShift = 30;
} // namespace MotionTarget

} // namespace quorix::game

// ---- Object-graph utilities ----
DECLARE_GAME_FUNCTION(func_80050840);   // a0 object, a1 class id -> v0 1 when the class chain has it
DECLARE_GAME_FUNCTION(func_800508B4);   // a0 object -> v0 its root
DECLARE_GAME_FUNCTION(func_800508D8);   // a0 object, a1 other -> v0 1 when other is it or an ancestor
DECLARE_GAME_FUNCTION(func_800508FC);   // a0 object, a1 new parent: re-parents through detach and attach
DECLARE_GAME_FUNCTION(func_80050948);   // a0 object -> v0 1 when in its world's object array
DECLARE_GAME_FUNCTION(func_8005098C);   // a0 copy, a1 source: copies the instance body
DECLARE_GAME_FUNCTION(func_80050868);   // a0 object, a1 world, a2 parent: initialises and attaches
DECLARE_GAME_FUNCTION(func_800509F0);   // a0 world, a1 list head address, a2 callback, a3 receiver
DECLARE_GAME_FUNCTION(func_80050A44);   // the same arguments: removes the first matching node
DECLARE_GAME_FUNCTION(func_80050AB0);   // a0 object, a1 callback, a2 receiver: adds to the object's list
DECLARE_GAME_FUNCTION(func_80050B08);   // the same: removes from the object's list
DECLARE_GAME_FUNCTION(func_80050B78);   // a0 object, a1 subscriber
DECLARE_GAME_FUNCTION(func_80050BD8);   // a0 object, a1 subscriber
DECLARE_GAME_FUNCTION(func_80050C58);   // a0 object, a1 kind, a2 argument: sends an event
DECLARE_GAME_FUNCTION(func_80050CD0);   // a0 object: removal notice of it and (bodies) its children
DECLARE_GAME_FUNCTION(func_80050D5C);   // a0 object: removes it from its world
DECLARE_GAME_FUNCTION(func_80050E24);   // a0 object, a1 entry count, a2 binding table
DECLARE_GAME_FUNCTION(func_80050860);   // stock slot: returns a0
DECLARE_GAME_FUNCTION(func_800508A4);   // stock slot: returns 0
DECLARE_GAME_FUNCTION(func_800508AC);   // stock slot: returns 0
// ---- Body record ----
DECLARE_GAME_FUNCTION(func_8007F580);   // a0 body, a1 world, a2 parent (non-zero: created fixed)
DECLARE_GAME_FUNCTION(func_80081FB8);   // a0 body, a1 linear mode, a2 axis or 0, a3 angular mode, sp+16 axis or 0
DECLARE_GAME_FUNCTION(func_800800F0);   // a0 A, a1 B -> v0 1 when A counts as fixed and B is fixed
DECLARE_GAME_FUNCTION(func_80081334);   // a0 body, a1 f32 mass: scales the moments with it
DECLARE_GAME_FUNCTION(func_80081370);   // a0 body, a1 f32 own mass, a2 own moments: adds body children
DECLARE_GAME_FUNCTION(func_8008208C);   // a0 body, a1 world point, a2 velocity out, a3 acceleration out or 0
// ---- Integration, corrections and rest ----
DECLARE_GAME_FUNCTION(func_8007F660);   // update slot: a0 body, a1 f32 dt, a2 parent moved
DECLARE_GAME_FUNCTION(func_8007F96C);   // correction slot: a0 body, a1 parent moved
DECLARE_GAME_FUNCTION(func_8007FFB0);   // transform hook: a0 object
DECLARE_GAME_FUNCTION(func_80080038);   // lookup slot: a0 object, a1 id -> v0 descendant or 0
DECLARE_GAME_FUNCTION(func_80081E54);   // a0 body, a1 Vec3f added to the linear acceleration -> v0 rest bit
DECLARE_GAME_FUNCTION(func_80081F04);   // a0 body, a1 Vec3f added to the angular acceleration -> v0 rest bit
DECLARE_GAME_FUNCTION(func_80081494);   // a0 body: rest re-test
DECLARE_GAME_FUNCTION(func_8008151C);   // a0 body: clamps both accelerations, re-tests rest
// ---- Base body class operations ----
DECLARE_GAME_FUNCTION(func_80084030);   // a0 body, a1 f32 radius: a sphere body
DECLARE_GAME_FUNCTION(func_80084048);   // a0 body: linear home spring on
DECLARE_GAME_FUNCTION(func_800841C4);   // a0 body: angular home spring on
DECLARE_GAME_FUNCTION(func_80084410);   // a0 body: can block the camera
DECLARE_GAME_FUNCTION(func_80084424);   // a0 body: cannot block the camera
DECLARE_GAME_FUNCTION(func_8008443C);   // a0 body: counts as fixed first in the both-fixed test
DECLARE_GAME_FUNCTION(func_8008444C);   // a0 body: sets solver flag 0x4000
DECLARE_GAME_FUNCTION(func_8008445C);   // a0 body: clears solver flag 0x4000
DECLARE_GAME_FUNCTION(func_80084998);   // a0 body, a1 value of solver bits 28-29
DECLARE_GAME_FUNCTION(func_800849BC);   // a0 body, a1 value of solver bits 25-27
DECLARE_GAME_FUNCTION(func_80084340);   // a0 body: both motions fixed
DECLARE_GAME_FUNCTION(func_80084350);   // a0 body, a1 constraint table index: linear constraint
DECLARE_GAME_FUNCTION(func_800843B0);   // a0 body, a1 constraint table index: angular constraint
DECLARE_GAME_FUNCTION(func_8008408C);   // a0 body, a1 Vec3f: position spring coefficients
DECLARE_GAME_FUNCTION(func_80084140);   // a0 body, a1 Vec3f: velocity damper coefficients
DECLARE_GAME_FUNCTION(func_80084208);   // a0 body, a1 Vec3f: rotation spring coefficients
DECLARE_GAME_FUNCTION(func_800842BC);   // a0 body, a1 Vec3f: angular-velocity damper coefficients
DECLARE_GAME_FUNCTION(func_8008405C);   // a0 body, a1 f32 s: position spring (0, s, s)
DECLARE_GAME_FUNCTION(func_80084110);   // a0 body, a1 f32 s: velocity damper (0, s, s)
DECLARE_GAME_FUNCTION(func_800841D8);   // a0 body, a1 f32 s: rotation spring (0, s, s)
DECLARE_GAME_FUNCTION(func_8008428C);   // a0 body, a1 f32 s: angular-velocity damper (0, s, s)
DECLARE_GAME_FUNCTION(func_80084470);   // a0 body -> v0 its sound record (made on first use)
DECLARE_GAME_FUNCTION(func_800844DC);   // a0 body, a1 f32: sound record +0x0C
DECLARE_GAME_FUNCTION(func_8008455C);   // a0 body, a1 s16 sound id
DECLARE_GAME_FUNCTION(func_800845D8);   // a0 body, a1 f32: sound record +0x08
DECLARE_GAME_FUNCTION(func_80084658);   // a0 body, a1 f32: sound record +0x04
DECLARE_GAME_FUNCTION(func_80084704);   // message slot: a0 body, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_80084794);   // a0 body, a1, a2: notification to it and its attachments' owners
DECLARE_GAME_FUNCTION(func_800846D8);   // a0 body -> v0 1 when it has a collision shape
DECLARE_GAME_FUNCTION(func_800848A4);   // a0 body, a1 other or 0, a2 side out -> v0 supporting contact or 0
DECLARE_GAME_FUNCTION(func_80084820);   // a0 body: removes its children of the removable-child class
DECLARE_GAME_FUNCTION(func_80084A00);   // a0 holder, a1 body, a2, a3 captives, sp+16 Vec3f
DECLARE_GAME_FUNCTION(func_80084A88);   // a0 holder, a1 id -> v0 1 when it holds that id
DECLARE_GAME_FUNCTION(func_80084894);   // empty class slots
DECLARE_GAME_FUNCTION(func_8008489C);
DECLARE_GAME_FUNCTION(func_800849E0);
DECLARE_GAME_FUNCTION(func_800849E8);
DECLARE_GAME_FUNCTION(func_800849F0);
// ---- Geometry, bounds and contact bookkeeping ----
DECLARE_GAME_FUNCTION(func_80082414);   // a0 body: geometry stale on it and its body descendants
DECLARE_GAME_FUNCTION(func_80080438);   // a0 body: reports its strong contacts through slot +0x88
DECLARE_GAME_FUNCTION(func_80081634);   // a0 body: detach hook, releases its group's contact chains
DECLARE_GAME_FUNCTION(func_800816A4);   // a0 body: attach hook, previous positions along its subtree
// ---- Transform setters and placement ----
DECLARE_GAME_FUNCTION(func_80081728);   // set-position slot: a0 body, a1 Vec3f
DECLARE_GAME_FUNCTION(func_800818D0);   // set-rotation slot: a0 body, a1 Mtx3f
DECLARE_GAME_FUNCTION(func_80081CA0);   // set-velocity slot: a0 body, a1 Vec3f
DECLARE_GAME_FUNCTION(func_80081D60);   // set-angular-velocity slot: a0 body, a1 Vec3f
DECLARE_GAME_FUNCTION(func_80081E20);   // a0 body, a1-a3 f32 x, y, z: angular velocity through the slot
DECLARE_GAME_FUNCTION(func_800819FC);   // a0 body, a1 position, a2 step: placed clear of overlaps
DECLARE_GAME_FUNCTION(func_80081B10);   // a0 body, a1 target or 0 (home): lifted out of overlaps
DECLARE_GAME_FUNCTION(func_8002BA34);   // a0 world, a1 position, a2 f32 radius, a3 -1: placement effect
// ---- Motion control ----
DECLARE_GAME_FUNCTION(func_80080500);   // a0 body, a1 target position, a2 spring or 0, a3 target velocity, sp+16 damper or 0, sp+20 f32 dt
DECLARE_GAME_FUNCTION(func_80080684);   // a0 body, a1 target rotation, a2 spring or 0, a3 target angular velocity, sp+16 damper or 0, sp+20 f32 dt
DECLARE_GAME_FUNCTION(func_8008080C);   // a0 body, a1 f32 dt: gravity, home springs, target springs
DECLARE_GAME_FUNCTION(func_80080E80);   // a0 body, a1 f32 dt: follows the motion target through the setters
DECLARE_GAME_FUNCTION(func_800829B0);   // a0 body, a1 f32 dt, a2 target Mtx3f, a3 f32 rate, sp+16 f32 end rate, sp+20 f32 easing time
DECLARE_GAME_FUNCTION(func_80082838);   // a0 body, a1 point or 0, a2 f32 blend, a3 Mtx3f out: the aim orientation
DECLARE_GAME_FUNCTION(func_80082DE0);   // a0 body, a1 f32 dt, a2 target, a3 f32 slow, sp+16 f32 max speed, sp+20 f32 max accel
DECLARE_GAME_FUNCTION(func_80082A78);   // a0 body, a1 f32 dt, a2 target Mtx3f, a3 f32 slow angle, sp+16 f32 max speed, sp+20 f32 max accel
DECLARE_GAME_FUNCTION(func_80083A80);   // a0 body, a1 fluid, a2 f32 dt: buoyancy, drag, righting, splash
DECLARE_GAME_FUNCTION(func_80082DD8);   // empty
DECLARE_GAME_FUNCTION(func_8009D764);   // a0 fluid, a1 body, a2 surface point out, a3 surface hit out -> f0 submerged fraction
DECLARE_GAME_FUNCTION(func_8008CE9C);   // a0 point, a1 point, a2 box minimum out, a3 maximum out
DECLARE_GAME_FUNCTION(func_8008CEF4);   // a0 count, a1 bodies, a2 box minimum, a3 maximum -> v0 kept (in place)
DECLARE_GAME_FUNCTION(func_8008CFB4);   // a0 object, a1 count, a2 bodies -> v0 kept (in place): those its root may touch
DECLARE_GAME_FUNCTION(func_8008D260);   // a1 count, a2 contacts, a3 directions, sp+16 row starts, sp+20 rows -> v0 rows
DECLARE_GAME_FUNCTION(func_8008D3A4);   // a1 contact k, a2 row starts, a3 rows: row links set
DECLARE_GAME_FUNCTION(func_8008D3EC);   // a1 contact k, a2 row starts, a3 rows: row links cleared
DECLARE_GAME_FUNCTION(func_80080144);   // a0 body, a1 torque, a2 out: world inverse inertia applied
DECLARE_GAME_FUNCTION(func_800801C0);   // response-rows slot: a0 owner, a1 side, a2 direction, a3 rows out -> v0 rows
DECLARE_GAME_FUNCTION(func_800824A0);   // a0 body, a1 new parent or 0: keeps the world pose and motion
DECLARE_GAME_FUNCTION(func_800834F4);   // a0 ignored, a1 constraint, a2 in, a3 allowed out, sp+16 removed out or 0
DECLARE_GAME_FUNCTION(func_800833BC);   // a0 body, a1 its constraint, a2 in, a3 allowed out, sp+16 removed out or 0
DECLARE_GAME_FUNCTION(func_800835FC);   // a0 body: classifies a body of state 0
DECLARE_GAME_FUNCTION(func_800830D0);   // a0 body A, a1 body B -> v0 1 when they touch
DECLARE_GAME_FUNCTION(func_800831C8);   // a0 body -> v0 the owner across its group's first contact, or 0
DECLARE_GAME_FUNCTION(func_80083224);   // a0 clone, a1 source: completes a copied body
DECLARE_GAME_FUNCTION(func_80083A10);   // a0 body, a1 attachment record: pushes it
DECLARE_GAME_FUNCTION(func_80083A34);   // a0 body, a1 attachment record: removes it
DECLARE_GAME_FUNCTION(func_8008302C);   // a0 object, a1 ignored, a2 PlacementRecord out
DECLARE_GAME_FUNCTION(func_8008388C);   // a0 body, a1 s32* size -> v0 pose state on the second heap or 0
DECLARE_GAME_FUNCTION(func_8008392C);   // a0 body, a1 pose state: restores it through the setters
// ---- Activation groups ----
DECLARE_GAME_FUNCTION(func_8009A264);   // a0 world: the activation pass
DECLARE_GAME_FUNCTION(func_8009A7C0);   // a0 body -> v0 its group root (the body's link then points at it)
DECLARE_GAME_FUNCTION(func_8009A464);   // a0 count, a1 body array: merges their groups
DECLARE_GAME_FUNCTION(func_8009A4F0);   // a0 room record: merges each cell's bodies, activates when seen
DECLARE_GAME_FUNCTION(func_8009A674);   // a0 body, a1 non-zero park, 0 restore
DECLARE_GAME_FUNCTION(func_8007FB7C);   // a0 body: refreshes its world geometry and bounds
