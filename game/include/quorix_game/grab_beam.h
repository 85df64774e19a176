// The grab beam: the record with which the player and a few object types take hold of a physics
// body at a distance, swing from it, carry it, aim and throw it, wrapped in a faceted hull built
// from the convex hull of the body's compound. The record lives inside its owner's instance data
// (the player's at +0x3A4); its buffers come from the main pool and the segment-1 area at its
// creation and go with the level. Every routine runs on the game thread.
//
// Modes: 0 nothing, 1 cones at the attachment points, 2 swinging from a body that stays put,
// 3 carrying, 4 carrying and aiming (the throw arc is predicted), 5 thrown. Owners change the
// mode through func_80048DA4 and forward their messages, updates, link visits and draws to the
// beam (func_8004C2A8, func_8004C268, func_8004BB64, func_8004B420).
#pragma once

#include <cstdint>

#include "quorix_game/engine.h"
#include "quorix_game/game_function.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {

namespace GrabBeam {
inline constexpr uint32_t kOwner = 0x00, kHeld = 0x04, kMode = 0x08, kModeTime = 0x0C, kRebuildTime = 0x10,
                          kDefaultOffset = 0x14, kLaunchVelocity = 0x20, kRelativeOrientation = 0x2C,
                          kAttachments = 0x50, kAttachmentCount = 0x58, kOwnerParameter1 = 0x5C,
                          kOwnerParameter2 = 0x60, kOwnerLink = 0x64, kHeldLink = 0x74;
// The predicted throw arc: the body it ends on, that surface's normal, its points.
inline constexpr uint32_t kArcHitBody = 0x84, kArcHitNormal = 0x88, kArcPointCount = 0x94, kArcPoints = 0x98,
                          kMarkerModel = 0x9C;
// The hull: vertex count, directions, display list, vertex copy, the segment-1 addresses of the
// vertex buffer and the light record, the beam frame, uploads and full-size frames since the
// last rebuild.
inline constexpr uint32_t kHullVertexCount = 0xA0, kHullDirections = 0xA4, kHullDisplayList = 0xA8,
                          kHullVertices = 0xAC, kHullVertexBuffer = 0xB0, kHullLight = 0xB4, kHullFrame = 0xB8,
                          kUploads = 0xDC, kFullFrames = 0xE0;
// RGBA words (red in the byte at the lowest address) and the sizes of the drawn parts.
inline constexpr uint32_t kHullColour = 0xE4, kConeNearColour = 0xE8, kConeFarColour = 0xEC, kStripColour = 0xF0,
                          kStripWidth = 0xF4, kConeLength = 0xF8, kConeFarRadius = 0xFC, kStill = 0x100;
inline constexpr uint32_t kHullAlpha = kHullColour + 3;
// Velocity changes of the last hold step, applied at every physics step through the links.
inline constexpr uint32_t kHeldLinearChange = 0x104, kHeldAngularChange = 0x110, kOwnerLinearChange = 0x11C,
                          kOwnerAngularChange = 0x128;
// The carried body's own mass and inertia, given back when it stops being carried.
inline constexpr uint32_t kSavedMass = 0x134, kSavedInertia = 0x138;
inline constexpr uint32_t kNext = 0x144, kSize = 0x148;

inline constexpr int32_t kModeOff = 0, kModeCones = 1, kModeSwing = 2, kModeCarry = 3, kModeAim = 4, kModeThrown = 5;
inline constexpr int32_t kMaxAttachments = 2;
// Buffers taken at creation.
inline constexpr uint32_t kArcPointBytes = 240, kDirectionBytes = 1920, kDisplayListBytes = 2912,
                          kVertexCopyBytes = 2560, kLightBytes = 24, kVertexBufferBytes = 2560;
inline constexpr int32_t kMaxArcPoints = 20;
// Initial colours.
inline constexpr uint32_t kInitialHullColour = 0xFFFF8060, kInitialConeNearColour = 0xFFFF8080,
                          kInitialConeFarColour = 0xFFFF8000, kInitialStripColour = 0xFFFF8050;
// A body is driven in modes from 2 (active) and lightened from 3 (carried).
constexpr bool active(int32_t mode) { return mode >= kModeSwing; }
constexpr bool carrying(int32_t mode) { return mode >= kModeCarry; }
} // namespace GrabBeam

// A link in a body's link ring (PhysicsBody::kAttachments): the physics world hands each to the
// beam owner's class, which passes it to func_8004BB64.
namespace BeamLink {
inline constexpr uint32_t kOwner = 0x0, kBody = 0x4, kNext = 0x8, kSize = 12;
}

// An attachment point of the owner's model: the object it hangs on and a point in its frame.
namespace BeamAttachment {
inline constexpr uint32_t kParent = 0x10, kPoint = 0x18;
}

// One hull vertex as a direction in the beam frame: {radius, azimuth, polar angle}.
namespace HullDirection {
inline constexpr uint32_t kRadius = 0x0, kAzimuth = 0x4, kPolar = 0x8, kSize = 12;
}

// The geometry microcode's lit vertex: three s16 positions, a flag, two s16 texture coordinates,
// three s8 normal components, the alpha byte.
namespace LitVertex {
inline constexpr uint32_t kPosition = 0x0, kFlag = 0x6, kTexture = 0x8, kNormal = 0xC, kAlpha = 0xF, kSize = 16;
}

// The microcode's one directional light and ambient light (24 bytes): colours with their copies,
// the direction as three s8.
namespace HullLight {
inline constexpr uint32_t kAmbient = 0x00, kAmbientCopy = 0x04, kDirectional = 0x08, kDirectionalCopy = 0x0C,
                          kDirection = 0x10, kSize = 24;
}

// A wave that displaces points (24 bytes): a direction, a spatial factor, a time factor, an
// amplitude.
namespace BeamWave {
inline constexpr uint32_t kDirection = 0x00, kSpatial = 0x0C, kTimeFactor = 0x10, kAmplitude = 0x14, kSize = 24;
}

// Messages between the beam, its owner and its body.
namespace beam_message {
// To the body when the beam starts (2) or stops (3) holding it, record {owner, body}; to the
// owner after every mode change (14), record {beam, previous mode}.
inline constexpr uint32_t kHeld = 2, kReleased = 3, kModeChanged = 14;
// What the beam's handler reacts to: a body took hold of something (2), an object joined (4) or
// leaves (5) the world, a position was set (6), a body's state changed (29).
inline constexpr uint32_t kTookHold = 2, kJoined = 4, kLeaving = 5, kMoved = 6, kStateChanged = 29;
}

// Fields of the bodies and the player the beam reads and writes.
namespace beam_fields {
// GameObject flag word: held by a beam in modes 2 to 5; a throw faster than the game's limit.
inline constexpr uint32_t kFlagHeld = 0x800, kFlagFastThrow = 0x2000;
// The body state a held body keeps: 2 in mode 2 and 1 in modes 3 to 5.
inline constexpr int32_t kSwingState = 2, kCarryState = 1;
// The player's action state and the one whose heading comes from its second rotation (+0xB4).
inline constexpr uint32_t kPlayerActionState = 0x2B0, kSecondRotation = 0xB4;
inline constexpr int32_t kPlayerAimingState = 7;
// The class id the compound walk ends at (any body).
inline constexpr int32_t kBodyClassId = 1;
// Effects: the throw's trail.
inline constexpr int32_t kThrowEffect = 11, kEffectTie = 2;
inline constexpr uint32_t kEffectSlot = 0x0;
} // namespace beam_fields

// Words and game data the beam reads, by console address.
namespace beam_data {
inline constexpr uint32_t kGameTime = FrameClock::kAddress + FrameClock::kGameTime;  // where it is set; game_time() reads it
inline constexpr uint32_t kRegistry = world_data::kSegmentedObjects;
inline constexpr uint32_t kPlayerWord = menu_words::kPlayerObject;
inline constexpr uint32_t kSegmentOffset = graphics::kSegment1BytesUsed, kSegmentTable = graphics::kSegmentTable;
inline constexpr uint32_t kSegment1 = 0x01000000;
inline constexpr uint32_t kUpAxis = kReferenceAxisA, kSideAxis = kReferenceAxisB, kZeroVector = math_data::kZeroVector;
// f32 sizes: strip width and cone near radius, cone length, cone far radius.
inline constexpr uint32_t kInitialStripWidth = 0x8001B498, kInitialConeLength = 0x8001B490,
                          kInitialConeFarRadius = 0x8001B494;
// Modes: the carried mass factor C1 and its cap over the owner's mass C2, the throw's spin
// factor and the speed above which a throw counts as fast.
inline constexpr uint32_t kCarryMassFactor = 0x8001B4B4, kCarryMassCap = 0x8001B4B8, kThrowSpin = 0x8001B4BC,
                          kFastThrowSpeed = 0x8001B4C0;
// Gift wrapping: lowest start value, tolerance, fan threshold, lowest height.
inline constexpr uint32_t kWrapLowest = 0x8001B6E0, kWrapTolerance = 0x8001B6E4, kWrapFan = 0x8001B6E8,
                          kWrapLowestHeight = 0x8001B6EC;
// Edge subdivision: the factor of the first point in a midpoint.
inline constexpr uint32_t kMidpointFactor = 0x8001B4FC;
// Hull rebuild: the sphere template (12 Vec3f), its scale, bulge threshold and base, the edge
// length limit and the normal scale.
inline constexpr uint32_t kSphereTemplate = 0x800A5DD0, kSphereScale = 0x8001B49C, kBulgeThreshold = 0x8001B4A0,
                          kBulgeBase = 0x8001B4A4, kEdgeLengthLimit = 0x8001B4A8, kNormalScale = 0x8001B4AC;
inline constexpr int32_t kSphereTemplatePoints = 12;
// Probes: the start distance, one, the sphere normal's factor; the ground probe's upper and
// lower offsets and clearance; the arc's apex factor (f64), box time, first time, half factor and
// time step.
inline constexpr uint32_t kProbeStart = 0x8001B4C4, kProbeOne = 0x8001B4C8, kProbeNormalFactor = 0x8001B4CC;
inline constexpr uint32_t kGroundUpper = 0x8001B598, kGroundLower = 0x8001B59C, kGroundClearance = 0x8001B5A0;
inline constexpr uint32_t kArcApexFactor = 0x8001B4D0, kArcBoxTime = 0x8001B4D8, kArcFirstTime = 0x8001B4DC,
                          kArcHalfFactor = 0x8001B4E0, kArcTimeStep = 0x8001B4E4;
// Hold: the drive triples (three f32 each) of mode 2 and of carrying, the tether scale and the
// change thresholds.
inline constexpr uint32_t kSwingPosition = 0x800A5F40, kSwingVelocity = 0x800A5F4C, kCarryPosition = 0x800A5F10,
                          kCarryVelocity = 0x800A5F1C, kCarryOrientation = 0x800A5F28,
                          kCarryAngularVelocity = 0x800A5F34;
inline constexpr uint32_t kTetherScale = 0x8001B5A4, kHeldThreshold = 0x8001B5A8, kOwnerThreshold = 0x8001B5AC;
// Drawing.
inline constexpr uint32_t kBoundingFactor = 0x8001B588, kArcEndWidth = 0x8001B58C, kArcOnlyEndWidth = 0x8001B4E8,
                          kFadeScale = 0x8001B590;
inline constexpr uint32_t kMarkerDegenerate = 0x8001B4EC, kMarkerLift = 0x8001B4F0, kMarkerScale = 0x8001B4F4;
inline constexpr uint32_t kAmbientRed = 0x8001B500, kAmbientGreen = 0x8001B508, kAmbientBlue = 0x8001B510,
                          kDirectionalRed = 0x8001B518, kDirectionalGreen = 0x8001B520,
                          kDirectionalBlue = 0x8001B528, kLightDirectionScale = 0x8001B530;
inline constexpr uint32_t kUnfoldTime = 0x8001B538, kStillProgress = 0x8001B53C, kFullProgress = 0x8001B540,
                          kVertexScale = 0x8001B544;
inline constexpr uint32_t kWobbleBase = 0x8001B558, kWobbleAmplitude = 0x8001B54C, kWobbleTimeX = 0x8001B548,
                          kWobbleTimeY = 0x8001B550, kWobbleTimeZ = 0x8001B55C, kWobblePhaseY = 0x8001B554,
                          kWobblePhaseZ = 0x8001B560;
inline constexpr uint32_t kStripDivisor = 0x8001B56C, kStripWaveU = 0x8001B570, kStripTimeU = 0x8001B574,
                          kStripAmplitudeA = 0x8001B578, kStripAmplitudeB = 0x8001B57C, kStripTimeW = 0x8001B580,
                          kStripWaveW = 0x8001B584;
inline constexpr uint32_t kConeRadiusFactor = 0x8001B564, kConeWaveFactor = 0x8001B568,
                          kWaveFactor = 0x8001B4F8;
inline constexpr uint32_t kArcStartColour = 0x800A5E60, kArcEndColour = 0x800A5E64;
inline constexpr uint32_t kConeTemplate = 0x800A5E68, kConeTriangles = 0x800A5EB0, kConeWave = 0x800A5EF8;
inline constexpr int32_t kConePoints = 6, kConeTriangleCount = 6;
// The strip starts 0.3 wide at the arc's first point; the marker stands 0.1 off the surface.
inline constexpr float kArcStartWidth = 0.3f, kMarkerOffset = 0.1f;
// The view distance of the beam's visibility test and the hull's model scale.
inline constexpr float kRenderDistance = 25.0f, kHullModelScale = 0.0625f;
} // namespace beam_data

// Limits of the hull.
namespace hull_limits {
inline constexpr int32_t kPoints = 160, kTriangles = 100, kEdges = 150, kTies = 32;
// The segment probe's room for hit records per body.
inline constexpr uint32_t kProbeHits = 16;
} // namespace hull_limits

// The render configuration the beam's parts request: {0x22, 1, 1}, layer 4. A request replaces
// the current configuration unless it has the same low nibble in its mode byte and the same
// layer. Exposed for the tests of the rule.
void request_beam_configuration(uint8_t* rdram, uint32_t mode, uint32_t b1, uint32_t b2);

} // namespace quorix::game

// ---- Record and registry ----
DECLARE_GAME_FUNCTION(func_80047C30);   // a0 record, a1 owner, a2 marker model, a3 f32 parameter; sp+16 f32, +20 points, +24 count
DECLARE_GAME_FUNCTION(func_80047DB8);   // a0 body -> v0 the beam holding it in modes 2-5, or 0
DECLARE_GAME_FUNCTION(func_8004C2A8);   // a0 record, a1 message, a2 data
DECLARE_GAME_FUNCTION(func_8004BB64);   // a0 record, a1 link: applies the stored velocity changes
DECLARE_GAME_FUNCTION(func_8004C44C);   // a0 record: owner and held body as one group
DECLARE_GAME_FUNCTION(func_8004C268);   // a0 record, a1 f32 dt: arc, then hold
// ---- Modes ----
DECLARE_GAME_FUNCTION(func_80048DA4);   // a0 record, a1 mode, a2 body or 0
// ---- Hull ----
DECLARE_GAME_FUNCTION(func_8004D980);   // a0 i, a1 j or -1, a2 normal, a3 n; sp+16 points, +20 capacity, +24 out, +28 key mode -> v0
DECLARE_GAME_FUNCTION(func_8004DFA0);   // a0 n, a1 points, a2 triangles, a3 capacity -> v0
DECLARE_GAME_FUNCTION(func_8004E10C);   // a0 n, a1 points, a2 capacity, a3 triangles -> v0
DECLARE_GAME_FUNCTION(func_80049D08);   // f12 limit, a1 count word, a2 capacity, a3 points; sp+16 count word, +20 capacity, +24 triangles
DECLARE_GAME_FUNCTION(func_80047DF8);   // a0 body, a1 n, a2 points, a3 triangle count; sp+16 triangles
DECLARE_GAME_FUNCTION(func_80048340);   // a0 record, a1 held body, a2 collision target or 0
// ---- Probes, hold, arc ----
DECLARE_GAME_FUNCTION(func_80049130);   // a0 flags, a1 A, a2 B, a3 count; sp+16 list, +20 hit out or 0, +24 normal out or 0 -> v0
DECLARE_GAME_FUNCTION(func_800494C0);   // a0 record, a1 box minimum, a2 maximum, a3 count out; sp+16 list out
DECLARE_GAME_FUNCTION(func_8004B8BC);   // a0 record, a1 offset or 0, a2 target out
DECLARE_GAME_FUNCTION(func_800495D0);   // a0 record: the throw arc
DECLARE_GAME_FUNCTION(func_8004BBD0);   // a0 record, a1 f32 dt: the hold step
// ---- Drawing ----
DECLARE_GAME_FUNCTION(func_8004B420);   // a0 record, a1 view
DECLARE_GAME_FUNCTION(func_8004A4F0);   // a0 record, a1 view, a2 position, a3 rotation
DECLARE_GAME_FUNCTION(func_8004AC3C);   // a0 record, a1 view, a2 attachment index
DECLARE_GAME_FUNCTION(func_800499B0);   // a0 record, a1 view, a2 f32 fade
DECLARE_GAME_FUNCTION(func_80049934);   // a0 record, a1 view
DECLARE_GAME_FUNCTION(func_80049BA8);   // a0 wave count, a1 waves, a2 origin, a3 point count; sp+16 points
// ---- Services of other subsystems the beam calls ----
DECLARE_GAME_FUNCTION(func_8006B430);   // a0 attachment point, a1 world position out
DECLARE_GAME_FUNCTION(func_80070A64);   // a0 world, a1 effect type -> v0 effect
DECLARE_GAME_FUNCTION(func_80072AD8);   // a0 effect, a1 2, a2 object
