// The lower game code's prop types: particle bursts, container bodies and what they hold (debris
// and health pick-ups), explosives, the item dispenser, the aiming turret and the actor catapult,
// the tracking body, switches, the capture bubble, the launcher, the two mounts, the summon pad
// and the orientation keepers. Every record lives in console RAM at the offsets below (after the
// PhysicsBody part, +0x230 on); every constant named here is game data read at its address.
#pragma once

#include <cstdint>

#include "quorix_game/animation.h"
#include "quorix_game/engine.h"
#include "quorix_game/game_function.h"
#include "quorix_game/hud.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"

namespace quorix::game {

// Class slots the prop types call besides those of ObjectClass: the holder slot (object, holder or
// 0), which gives an object to a holder or releases it.
namespace prop_slots {
inline constexpr uint32_t kHolder = 0x2C;
}

// ---- Particle bursts ----
namespace BurstRecord {
inline constexpr uint32_t kEffectType = 0x00, kTrailType = 0x04, kInitArgument = 0x08, kElevationCount = 0x0C,
                          kElevations = 0x10, kSpeedRange = 0x28, kVerticalFactor = 0x30, kWord80 = 0x34,
                          kJitter = 0x38, kAcceleration = 0x3C, kLead = 0x48, kWord08 = 0x4C, kSize = 0x50;
inline constexpr int32_t kNoTrail = -1;
} // namespace BurstRecord
namespace burst_data {
inline constexpr uint32_t kJitterLow = 0x8001A62C, kJitterHigh = 0x8001A630, kHalfTurn = 0x8001A634,
                          kPositionScale = 0x8001A638, kImpactScale = 0x8001A63C;
inline constexpr uint32_t kImpactRecord = 0x8009F720, kImpactAcceleration = 0x8009F770, kCountPolynomial = 0x8009F77C,
                          kCountLow = 0x8009F788, kCountHigh = 0x8009F78C;
inline constexpr int32_t kImpactEffect = 13;
} // namespace burst_data

// ---- Container bodies ----
namespace Container {
inline constexpr uint32_t kEntryCount = 0x230, kEntries = 0x234, kSpeedLow = 0x2F4, kSpeedHigh = 0x2F8,
                          kSpread = 0x2FC, kSpin = 0x300, kActivationFlags = 0x304, kBurstCount = 0x308,
                          kReleaseId = 0x30C, kPending = 0x310, kStays = 0x314, kActivated = 0x318,
                          kProgressBit = 0x31C;
inline constexpr int32_t kCapacity = 16;
inline constexpr uint32_t kFlagThrownTouch = 1, kFlagMessage = 2;
// An entry: {s32 kind, s32 object id, u32 object}.
inline constexpr uint32_t kEntryKind = 0x0, kEntryId = 0x4, kEntryObject = 0x8, kEntrySize = 12;
inline constexpr int32_t kKindStays = 0, kKindStaysToo = 1, kKindHidden = 2, kKindHeld = 3;
inline constexpr int32_t kNoBit = -1;
// The derived types' activation slot.
inline constexpr uint32_t kActivationSlot = 0xA8;
} // namespace Container
namespace container_data {
inline constexpr uint32_t kSpeedLow = 0x8001A620, kSpeedHigh = 0x8001A624, kSpread = 0x8001A628,
                          kLaunchScale = 0x8001A640, kStrengthScale = 0x8001A644;
inline constexpr int32_t kSparkleEffect = 11;
} // namespace container_data

// Messages the lower object types send and take.
namespace PropMessage {
inline constexpr uint32_t kPressed = 2, kStun = 3, kTimelineEnded = 8, kDispenserFree = 9, kHealed = 10,
                          kTimelineStopped = 13, kLaunchTouch = 20, kBlastEnd = 22, kBlast = 23, kLaunched = 28,
                          kSlowTimeline = 31, kSpeedTimeline = 32, kSwitchActivated = 34, kActivated = 36,
                          kReleased = 37;
}

// Thrown objects carry this GameObject flag.
inline constexpr uint32_t kFlagThrown = 0x2000;
// Classes of these flags: 0x10 reacts to blasts and thrown touches, 0x20 marks explosives, 0x40
// marks a switch's linked timeline children. The compound classes, whose objects containers
// throw and bubbles draw with their children, are the body classes.
inline constexpr uint32_t kClassFlagCompound = ObjectClass::kFlagBody, kClassFlagReacts = 0x10,
                          kClassFlagExplosive = 0x20, kClassFlagLinked = 0x40;

// ---- Explosive body ----
namespace Explosive {
inline constexpr uint32_t kTrigger = 0x230, kDetonationTime = 0x234, kRadius = 0x238, kFuseDelay = 0x23C,
                          kGroup = 0x240, kReferenceSpeed = 0x244, kMassLow = 0x248, kMassHigh = 0x24C,
                          kHeavy = 0x250, kFalloff = 0x254;
inline constexpr int32_t kTouchArmed = 0, kFuse = 1, kPaired = 2;
inline constexpr int32_t kIgnoredClass = 28, kUnchainedClass = 136;
// GameObject::kFlags: a segmented body may grip it (its gripping root does not set it off).
inline constexpr uint32_t kFlagGrippable = 0x800;
} // namespace Explosive
namespace explosive_data {
inline constexpr uint32_t kInitialTime = 0x8001A3E0, kRadius = 0x8001A3E4, kReferenceSpeed = 0x8001A3E8,
                          kHeavy = 0x8001A3EC, kAfterTime = 0x8001A3F0, kDueMargin = 0x8001A3F4,
                          kChainDelay = 0x8001A3F8, kLift = 0x8001A3FC, kPushScale = 0x8001A400,
                          kSpinAbove = 0x8001A408 /* f64 */;
inline constexpr uint32_t kMassClamp = 0x8009F490, kFalloff = 0x8009F498, kSpeedPolynomial = 0x8009F4A4,
                          kBurst = 0x8009F4B0;
inline constexpr int32_t kBlastEffect = 12, kBurstParticles = 7, kSound = 91, kSoundReacting = 92;
} // namespace explosive_data

// ---- Item dispenser ----
namespace Dispenser {
inline constexpr uint32_t kDelay = 0x230, kNextTime = 0x234, kStock = 0x238, kStockSize = 0x23C, kHeld = 0x240,
                          kMovingPart = 0x244, kMarker = 0x248, kTemplateId = 0x24C, kSpawnPosition = 0x250,
                          kSpawnRotation = 0x25C, kTemplateSize = 0x280, kPartRunning = 0x284;
inline constexpr uint32_t kStockItem = 0x0, kStockTime = 0x4, kStockEntrySize = 8;
inline constexpr int32_t kInitialStock = 3, kMovingPartId = 289, kDefaultTemplateId = 290, kMarkerId = 291;
// Body states of a held item and of one let go while held by the moving part.
inline constexpr uint32_t kBodyStateHeld = 4, kBodyStateLoose = 1;
} // namespace Dispenser
namespace dispenser_data {
inline constexpr uint32_t kFar = 0x8001A410, kNear = 0x8001A414, kPartRate = 0x8001A418;
inline constexpr int32_t kReleaseSound = 140;
} // namespace dispenser_data

// ---- Aiming turret (the actor catapult shares these fields) ----
namespace Turret {
inline constexpr uint32_t kRange = 0x230, kHeadingPolynomial = 0x234, kHeadingLimits = 0x240,
                          kElevationPolynomial = 0x248, kElevationLimits = 0x254, kRateParameters = 0x25C,
                          kStill = 0x274;
inline constexpr uint32_t kTrackStillFlag = 0x10000000;
} // namespace Turret
namespace turret_data {
inline constexpr uint32_t kRange = 0x8001A420, kTurnThreshold = 0x8001A424, kLoadValues = 0x8009F500;
inline constexpr uint32_t kLoadWords = 16;   // +0x234 .. +0x270
} // namespace turret_data

// ---- Actor catapult ----
namespace Catapult {
inline constexpr uint32_t kCaptureMode = 0x278, kState = 0x27C, kStateTime = 0x280, kLaunchValue = 0x284,
                          kVolume = 0x288, kTimelines = 0x2A0, kBeamModel = 0x2AC, kAnchor = 0x2B0,
                          kTimelineWord = 0x2B4, kCaught = 0x2B8, kCaughtPoint = 0x2BC, kDirection = 0x2C8,
                          kLaunched = 0x2D4;
// The volume: x0, x1, y0, y1, z0, z1.
inline constexpr uint32_t kX0 = 0x288, kX1 = 0x28C, kY0 = 0x290, kY1 = 0x294, kZ0 = 0x298, kZ1 = 0x29C;
inline constexpr int32_t kIdle = 0, kCatch = 1, kLaunch = 2, kRecover = 3;
inline constexpr int32_t kModeVolume = 0, kModeContact = 1;
inline constexpr int32_t kAnchorClass = 25;
// The launch record handed to the caught actor with message 28.
inline constexpr uint32_t kRecordCatapult = 0x00, kRecordRoot = 0x04, kRecordAnchor = 0x08, kRecordPart = 0x14,
                          kRecordPartRoot = 0x18, kRecordPoint = 0x1C, kRecordDirection = 0x28, kRecordValue = 0x34,
                          kRecordSize = 0x38;
} // namespace Catapult
namespace catapult_data {
inline constexpr uint32_t kRange = 0x8001A428, kBestStart = 0x8001A42C, kVolumeLimit = 0x8001A430,
                          kTimelineRate = 0x8001A434, kSmallest = 0x8001A438, kUnit = 0x8001A43C,
                          kCatchRate = 0x8001A440, kLaunchTime = 0x8001A444, kRecoverRate = 0x8001A448,
                          kLaunchSpeed = 0x8001A44C, kRisingAbove = 0x8001A450, kLift = 0x8001A454,
                          kMessageRate = 0x8001A458, kFrameTime = 0x8001A45C, kBeamLength = 0x8001A460,
                          kBeamWidth = 0x8001A464;
inline constexpr uint32_t kVolume = 0x8009F580, kLoadBinding = 0x8009F540, kSetUpBinding = 0x8009F598,
                          kBurst = 0x8009F5A8, kNextState = 0x8009F5F8, kCaughtWidths = 0x8009F608,
                          kIdleWidths = 0x8009F61C;
inline constexpr uint32_t kWorldBeamModel = 0xE0;   // the GameWorld word of the beam model
inline constexpr float kImpulseCap = 6.0f;
inline constexpr int32_t kBurstParticles = 15, kLaunchSound = 104, kWidthCount = 5;
} // namespace catapult_data

// ---- Debris pieces ----
namespace Debris {
inline constexpr uint32_t kState = 0x230, kStateTime = 0x234, kFadeTime = 0x238, kLongestFall = 0x23C;
inline constexpr int32_t kHeld = 0, kFalling = 1, kFading = 2;
} // namespace Debris
namespace debris_data {
inline constexpr uint32_t kFadeTime = 0x8001A648, kLongestFall = 0x8001A64C, kFullOpacity = 0x8001A650,
                          kOpacity = 0x8001A654, kDrawScale = 0x8001A658;
}

// ---- Tracking body (a container body) ----
namespace TrackingBody {
inline constexpr uint32_t kState = 0x320, kStateTime = 0x324, kHome = 0x328, kHomeRotation = 0x334,
                          kDrift = 0x358, kHomeMove = 0x35C, kTargetRecord = 0x360, kLocalPointRecord = 0x364,
                          kTrackId = 0x368, kTrack = 0x36C, kTimelines = 0x370, kRunning = 0x378,
                          kStartTimeline = 0x37C, kHeading = 0x380, kElevation = 0x384, kTargetVelocity = 0x388,
                          kTargetRotation = 0x394, kTrackStart = 0x3B8, kTrackPoint = 0x3BC, kTracked = 0x3C8,
                          kHits = 0x3CC, kHeadingApproach = 0x3D0, kElevationApproach = 0x3DC,
                          kChaseSpeed = 0x3E8, kChaseLimits = 0x3F4, kFollowSpeed = 0x3FC, kFollowLimits = 0x408,
                          kChaseHeadingFactors = 0x410, kChaseElevationFactors = 0x41C, kRestTime = 0x428,
                          kDetection = 0x42C, kHeadingLimit = 0x430, kElevationLimit = 0x434, kChaseTime = 0x438,
                          kHitsToEnd = 0x43C;
inline constexpr int32_t kResting = 0, kFollowing = 1, kChasing = 2, kStunned = 3, kStunnedBriefly = 4,
                         kReleased = 5;
} // namespace TrackingBody
namespace tracking_data {
inline constexpr uint32_t kDrift = 0x8001A468, kHomeMove = 0x8001A46C, kElevationLimit = 0x8001A470,
                          kRestTime = 0x8001A474, kChaseTime = 0x8001A478, kDetection = 0x8001A47C,
                          kHeadingLimit = 0x8001A480, kStartRate = 0x8001A484, kHomeRaise = 0x8001A488,
                          kTimelineRate = 0x8001A48C, kBriefStun = 0x8001A4A8, kHomeReached = 0x8001A4AC,
                          kLiftInterval = 0x8001A4B0, kSpeedRate = 0x8001A548;
inline constexpr uint32_t kApproach = 0x8009F670, kChaseLimits = 0x8009F6A0, kFollowSpeed = 0x8009F694,
                          kFollowLimits = 0x8009F6A8, kChaseFactors = 0x8009F6B0, kFollowHeadingFactors = 0x8009F6DC,
                          kFollowElevationFactors = 0x8009F6E8, kLoadBinding = 0x8009F630, kSetUpBinding = 0x8009F6BC;
} // namespace tracking_data

// ---- Health pick-ups (light records on a parent object) ----
namespace Pickup {
inline constexpr uint32_t kClass = 0x00, kId = 0x04, kWorld = 0x0C, kParent = 0x10, kPoint = 0x18, kAmount = 0x24,
                          kAmountHalf = 0x26, kPosition = 0x28, kViewMask = 0x34, kModel = 0x38, kDrawRecord = 0x3C,
                          kPlacedByte = 0x6D, kUpgrade = 0x70, kUpgradeHalf = 0x72;
inline constexpr uint32_t kSlotPlacement = 0x40, kSlotNeighbour = 0x58;
} // namespace Pickup
namespace pickup_data {
inline constexpr uint32_t kCullRadius = 0x8001A5D0, kShadowScale = 0x8001A5D4, kShadowSize = 0x8001A5D8,
                          kDropStart = 0x8001A5DC, kDropEnd = 0x8001A5E0, kDropRise = 0x8001A5E4;
inline constexpr uint32_t kHeartModel = 0xE4, kUpgradeModel = 0xE8;   // GameWorld words
inline constexpr uint32_t kCameraViewMask = 0xD0;                     // of the camera record
inline constexpr int32_t kHeartSound = 28, kUpgradeSound = 29, kFlyingEffect = 17, kUpgradeBitBase = 23;
// The player's action states the pick-ups look at: hurt, dying, the other hurt and dying
// reactions and the special animation after a dying sequence.
inline constexpr int32_t kStateHurt = 12, kStateDying = 13, kStateHurtOther = 14, kStateDyingOther = 15, kStateSpecial = 16;
inline constexpr float kNoticeSeconds = 5.0f;
} // namespace pickup_data

// ---- Switches ----
namespace Switch {
inline constexpr uint32_t kIdCount = 0x230, kIds = 0x234, kLinkedCount = 0x274, kLinked = 0x278,
                          kAcceptedIdCount = 0x2B8, kAcceptedIds = 0x2BC, kRefusedIdCount = 0x2DC, kRefusedIds = 0x2E0,
                          kAcceptedClassCount = 0x300, kAcceptedClasses = 0x304, kRefusedClassCount = 0x324,
                          kRefusedClasses = 0x328, kState = 0x348, kStateTime = 0x34C, kLatchTime = 0x350,
                          kKind = 0x354, kProgressBit = 0x358, kCollectiblesNeeded = 0x35C, kRate = 0x360,
                          kSavedPress = 0x368, kSilent = 0x36C, kFreshStart = 0x370;
inline constexpr int32_t kIdCapacity = 16, kLinkedCapacity = 16, kFilterCapacity = 8;
inline constexpr int32_t kUp = 0, kPressed = 1, kLatched = 2, kNotSetUp = -1;
inline constexpr int32_t kKindContact = 0, kKindMessage = 1, kKindThrown = 2, kKindCollectibles = 3,
                         kKindNoContact = 4, kKindActor = 5;
// The linked objects are timeline definitions: their start object's id, end mode and duration.
inline constexpr uint32_t kLinkedTarget = TimelineDefinition::kStartId, kLinkedMode = TimelineDefinition::kEndMode,
                          kLinkedEndTime = TimelineDefinition::kDuration;
// The record of message 34.
inline constexpr uint32_t kRecordSwitch = 0x0, kRecordId = 0x4;
// The sequence switch's further fields.
inline constexpr uint32_t kFirstId = 0x374, kTargetId = 0x378, kTargetTimeline = 0x37C, kSequence = 0x380,
                          kSequenceCount = 0x394, kExpected = 0x398, kCompleted = 0x39C;
} // namespace Switch
namespace switch_data {
inline constexpr uint32_t kLatchTime = 0x8001A6B0, kRate = 0x8001A6B4;
inline constexpr uint32_t kSequenceBinding = 0x8009F840, kTargetBinding = 0x8009F830;
// The binding tables' entries: 16 bytes, the id at +4 (set-up writes the ids it binds). The
// sequence's table holds 4 entries: the launcher's table follows it.
inline constexpr uint32_t kBindingEntrySize = 16, kBindingEntryId = 4;
inline constexpr int32_t kSequenceCapacity = 4;
inline constexpr int32_t kShortMessage = 230, kHintMessage = 213, kHintCounter = 7;
inline constexpr int32_t kSoundContact = 22, kSoundMessage = 24, kSoundThrown = 25, kSoundCollectibles = 23;
inline constexpr uint32_t kActorContactFlag = 0x800000, kActorFlag = 0x200000;
} // namespace switch_data

// ---- Capture bubble (a container body) ----
namespace Bubble {
inline constexpr uint32_t kBufferA = 0x144, kBufferB = 0x14C, kBufferC = 0x154, kBufferD = 0x15C, kBufferE = 0x164,
                          kTree = 0x180, kBurstTime = 0x320, kSkin = 0x324, kColours = 0x408, kWord424 = 0x424;
inline constexpr uint32_t kBigBuffer = 1920, kSkinBuffer = 2400, kMiddleBuffer = 1800, kTreeBytes = 1200;
inline constexpr uint32_t kSkinColours[4] = {0x60C0FF80, 0xE0E0FF80, 0xE0E0FF00, 0xE0E0FF50};
inline constexpr uint32_t kLayerByte = 6;   // top byte of GameObject::kFlags
} // namespace Bubble
namespace bubble_data {
inline constexpr uint32_t kSkinParameter = 0x8001A65C /* the held draw's scale */, kRenderScale = 0x8001A660,
                          kRenderOffset = 0x8001A664, kShadowScale = 0x8001A66C, kRadiusMargin = 0x8001A670,
                          kFluidMargin = 0x8001A674, kShortTime = 0x8001A678, kLongTime = 0x8001A67C,
                          kSpread = 0x8001A680, kSpeedLow = 0x8001A684, kSpeedHigh = 0x8001A688;
inline constexpr uint32_t kShadowPolynomial = 0x8009F790, kShadowLimits = 0x8009F79C, kBurstPolynomial = 0x8009F7A4,
                          kBurstLow = 0x8009F7B0, kBurstHigh = 0x8009F7B4;
inline constexpr uint32_t kShortTimeOption = 0x80;
} // namespace bubble_data

// ---- Launcher (a container body) ----
namespace Launcher {
inline constexpr uint32_t kState = 0x320, kStateTime = 0x324, kAmmunitionClass = 0x328, kAmmunitionCount = 0x32C,
                          kAmmunition = 0x330, kLoaded = 0x350, kBarrel = 0x354, kLeadLimit = 0x358, kSlope = 0x35C,
                          kAimRange = 0x360, kWakeRange = 0x368, kActiveRange = 0x370, kDelayLow = 0x378,
                          kDelayHigh = 0x37C, kTurnLimit = 0x388, kTolerance = 0x38C, kSteadyTime = 0x390,
                          kAimTime = 0x394, kTargetHeight = 0x398, kSmoothing = 0x39C, kListCount = 0x3A8,
                          kList = 0x3AC, kSavedState = 0x3F0, kMuzzlePosition = 0x3F4, kMuzzleRotation = 0x400,
                          kHeading = 0x424, kAimDistance = 0x428, kHeadingOffset = 0x42C, kAimOffset = 0x430,
                          kTimeline = 0x434, kLoadTimeline = 0x438, kFireTimeline = 0x43C, kAimTimeline = 0x440,
                          kWakeTimeline = 0x444;
inline constexpr int32_t kAmmunitionCapacity = 8, kListCapacity = 17;
inline constexpr int32_t kAsleep = 0, kWaking = 1, kSleeping = 2, kAiming = 3, kLoading = 4, kFiring = 5;
inline constexpr int32_t kLookAmmunitionClass = 66, kLooks = 7;
inline constexpr uint32_t kRoundLook = 0x240;   // where a round of the look class keeps its look
} // namespace Launcher
namespace launcher_data {
inline constexpr uint32_t kLeadLimit = 0x8001A6D0, kTolerance = 0x8001A6D4, kSteadyTime = 0x8001A6D8,
                          kSpeedLimit = 0x8001A6DC, kLeadFrom = 0x8001A6E0, kLeadSpeed = 0x8001A6E4,
                          kDefaultSpeed = 0x8001A6E8, kFireLimit = 0x8001A6EC, kFireFar = 0x8001A6F0,
                          kFireNear = 0x8001A6F4, kFireBase = 0x8001A6F8, kRate = 0x8001A6FC,
                          kSleepRate = 0x8001A718, kWakeFar = 0x8001A71C, kWakeNear = 0x8001A720,
                          kWakeBase = 0x8001A724;
inline constexpr uint32_t kAimRange = 0x8009F8D0, kWakeRange = 0x8009F8D8, kActiveRange = 0x8009F8E0,
                          kSmoothing = 0x8009F8E8, kBinding = 0x8009F880;
inline constexpr int32_t kFireSound = 121, kWakeSound = 122, kSleepSound = 123;
} // namespace launcher_data

// ---- Mounts ----
namespace Seat {
inline constexpr uint32_t kMount = 0x268, kSeatedTimeline = 0x29C;
inline constexpr int32_t kPartA = 211, kPartB = 212;
}
namespace seat_data {
inline constexpr uint32_t kHintDistance = 0x8001A610, kSeatedRate = 0x8001A614, kBinding = 0x8009F708;
inline constexpr uint32_t kHintBit = 0x80;
inline constexpr int32_t kHintMessage = 222, kHealSound = 30;
} // namespace seat_data
namespace HoverCraft {
inline constexpr uint32_t kWord244 = 0x244, kMountPointA = 0x268, kMountPointB = 0x26C, kMount = 0x270,
                          kTurn = 0x2A4, kPitch = 0x2A8, kRoll = 0x2AC, kState = 0x2B0, kStateTime = 0x2B4,
                          kStateValue = 0x2B8, kStickX = 0x2BC, kStickY = 0x2C0, kEngine = 0x2C8, kRunning = 0x2CC,
                          kTimeline = 0x2D0, kMountTimeline = 0x2D4, kDismountTimeline = 0x2D8;
inline constexpr int32_t kResting = 0, kBoost = 1, kBrake = 2, kReverse = 3, kDriving = 4, kMounting = 5,
                         kDismounting = 6;
inline constexpr uint32_t kLoadFlags = 0x20000000, kLoadFlagsMask = 0x30000000;
} // namespace HoverCraft
namespace hover_data {
inline constexpr uint32_t kProbeScale = 0x8001A730, kBoostValue = 0x8001A73C, kReverseValue = 0x8001A740,
                          kTimelineRate = 0x8001A744, kEngineScale = 0x8001A748, kEngineCap = 0x8001A750 /* f64 */,
                          kEngineCapped = 0x8001A758, kEngineFar = 0x8001A75C, kEngineNear = 0x8001A760,
                          kVolumeOffset = 0x8001A768 /* f64 */, kPitchScale = 0x8001A770,
                          kPitchOffset = 0x8001A778 /* f64 */, kReverseBelow = 0x8001A780, kPullBack = 0x8001A784,
                          kBoostChoice = 0x8001A788, kReverseChoice = 0x8001A78C, kChoiceRate = 0x8001A790,
                          kLookPitch = 0x8001A794, kLookTurn = 0x8001A798, kLookRate = 0x8001A79C,
                          kSlowBelow = 0x8001A7A0 /* f64 */, kSlowRate = 0x8001A7A8, kRateCap = 0x8001A7B0 /* f64 */,
                          kRateCapped = 0x8001A7B8, kTurnScale = 0x8001A7BC;
inline constexpr uint32_t kBinding = 0x8009F900, kDragBoost = 0x8009F950, kDragBrake = 0x8009F95C,
                          kDragRows = 0x8009F968, kRiseTerm = 0x8009F98C, kRiseLimits = 0x8009F998,
                          kLiftPolynomial = 0x8009F9A0, kLiftA = 0x8009F9AC, kLiftB = 0x8009F9B8,
                          kRollPolynomial = 0x8009F9C4, kRollLimits = 0x8009F9D0, kTurnPolynomial = 0x8009F9D8,
                          kRollRates = 0x8009F9E4, kPitchPolynomial = 0x8009F9F0, kPitchLimits = 0x8009F9FC,
                          kPitchRates = 0x8009FA04;
inline constexpr int32_t kBindingEntries = 5, kNearBodies = 32, kEngineSound = 113;
} // namespace hover_data

// ---- Summon pad ----
namespace SummonPad {
inline constexpr uint32_t kTargetId = 0x230, kTarget = 0x234, kTimeline = 0x238, kArrival = 0x23C, kMessage = 0x240,
                          kStateTime = 0x244, kState = 0x248;
inline constexpr int32_t kReady = 0, kUsed = 1, kRefused = 2;
inline constexpr uint32_t kTargetMask = 0x244;   // of the target object
inline constexpr int32_t kLockedMessage = 199;
} // namespace SummonPad
namespace summon_data {
inline constexpr uint32_t kNear = 0x8001A6B8, kLeaveStrength = 0x8001A6BC, kArriveStrength = 0x8001A6C0,
                          kReturn = 0x8001A6C4, kBinding = 0x8009F810;
inline constexpr uint32_t kUnlockShift = 18, kUnlockMask = 0xFF, kLockIgnored = 0x200;
inline constexpr uint32_t kMessageShowing = hud::kMessageBox + HudElement::kState;   // non-zero while shown
} // namespace summon_data

// ---- Orientation keepers ----
namespace orientation_keeper {
inline constexpr uint32_t kSaved = 0x800C00D0, kValid = 0x8009FDB0;
}

// Save-progress words these types read and set.
namespace prop_progress {
// Bits 18-25 unlocked destinations, 26-29 the puzzle parts placed.
inline constexpr uint32_t kUnlockWord = progress::kBlock + progress::kBitsWord68;
// Containers and switches gone off.
inline constexpr uint32_t kActivatedWord = progress::kBlock + progress::kBitsWord6C;
// The packed word: bit 0x80 the seat's hint, bits 23-31 the health upgrades.
inline constexpr uint32_t kPackedWord = progress::kBlock + progress::kPackedWord;
// The number message 230 shows (the first word the game's entry clears).
inline constexpr uint32_t kShownNumber = boot::kEntryBssStart;
} // namespace prop_progress

} // namespace quorix::game

// ---- Particle bursts ----
DECLARE_GAME_FUNCTION(func_8002B7D4);   // a0 world, a1 centre, a2 axis, a3 count, sp+16 burst record
DECLARE_GAME_FUNCTION(func_8002BA34);   // a0 world, a1 point, a2 f32 strength, a3 count or negative
// ---- Container bodies ----
DECLARE_GAME_FUNCTION(func_8002B5A0);   // constructor
DECLARE_GAME_FUNCTION(func_8002B604);   // set-up
DECLARE_GAME_FUNCTION(func_8002C064);   // a0 container, a1 id: entry of kind 0
DECLARE_GAME_FUNCTION(func_8002C0A0);   // kind 1
DECLARE_GAME_FUNCTION(func_8002C0E0);   // kind 2
DECLARE_GAME_FUNCTION(func_8002B734);   // contact callback: a0 body, a1 contact, a2 half -> v0
DECLARE_GAME_FUNCTION(func_8002B78C);   // update: a0 body, a1 f32 dt
DECLARE_GAME_FUNCTION(func_8002BFE4);   // message pre-handler
DECLARE_GAME_FUNCTION(func_8002BB84);   // activation
// ---- Explosive ----
DECLARE_GAME_FUNCTION(func_80027090);
DECLARE_GAME_FUNCTION(func_80027124);
DECLARE_GAME_FUNCTION(func_8002716C);
DECLARE_GAME_FUNCTION(func_800271DC);
DECLARE_GAME_FUNCTION(func_80027308);   // a0 explosive, a1 partner: the trigger rule
DECLARE_GAME_FUNCTION(func_800273D4);   // a0 explosive, a1 f32 delay
DECLARE_GAME_FUNCTION(func_800273EC);   // a0 explosive, a1 f32 dt: detonation
// ---- Item dispenser ----
DECLARE_GAME_FUNCTION(func_80027BC4);
DECLARE_GAME_FUNCTION(func_80027BFC);
DECLARE_GAME_FUNCTION(func_800281B4);
DECLARE_GAME_FUNCTION(func_80027EF0);
DECLARE_GAME_FUNCTION(func_80027DB0);
DECLARE_GAME_FUNCTION(func_800279F8);
DECLARE_GAME_FUNCTION(func_80027B38);
DECLARE_GAME_FUNCTION(func_80028048);   // a0 dispenser, a1 point, a2 f32 half-size -> v0 1 clear
// ---- Aiming turret and actor catapult ----
DECLARE_GAME_FUNCTION(func_80028460);
DECLARE_GAME_FUNCTION(func_8002853C);
DECLARE_GAME_FUNCTION(func_800288D0);
DECLARE_GAME_FUNCTION(func_80028A2C);
DECLARE_GAME_FUNCTION(func_80028A84);
DECLARE_GAME_FUNCTION(func_80028A94);   // a0 catapult, a1 world point, a2 volume coordinates out
DECLARE_GAME_FUNCTION(func_80028B3C);   // a0 catapult, a1 volume coordinates, a2 world point out
DECLARE_GAME_FUNCTION(func_80028BC8);
DECLARE_GAME_FUNCTION(func_80028D34);
DECLARE_GAME_FUNCTION(func_800290A4);   // a0 catapult, a1 state
DECLARE_GAME_FUNCTION(func_80029188);   // a0 body, a1 point, a2 wanted velocity, a3 f32 cap
DECLARE_GAME_FUNCTION(func_800293E8);
DECLARE_GAME_FUNCTION(func_80029784);
DECLARE_GAME_FUNCTION(func_80029898);
// ---- Tracking body ----
DECLARE_GAME_FUNCTION(func_80029A9C);
DECLARE_GAME_FUNCTION(func_80029C28);
DECLARE_GAME_FUNCTION(func_80029D94);   // a0 body, a1 state
DECLARE_GAME_FUNCTION(func_80029F9C);   // a0 body, a1 f32 dt
DECLARE_GAME_FUNCTION(func_8002A2E0);
DECLARE_GAME_FUNCTION(func_8002A564);
DECLARE_GAME_FUNCTION(func_8002A690);
DECLARE_GAME_FUNCTION(func_8002A728);
// ---- Debris ----
DECLARE_GAME_FUNCTION(func_8002C120);
DECLARE_GAME_FUNCTION(func_8002C154);
DECLARE_GAME_FUNCTION(func_8002C174);
DECLARE_GAME_FUNCTION(func_8002C25C);
DECLARE_GAME_FUNCTION(func_8002C320);
// ---- Health pick-ups ----
DECLARE_GAME_FUNCTION(func_8002AA78);
DECLARE_GAME_FUNCTION(func_8002B124);
DECLARE_GAME_FUNCTION(func_8002AAD0);
DECLARE_GAME_FUNCTION(func_8002B1BC);
DECLARE_GAME_FUNCTION(func_8002ACA0);
DECLARE_GAME_FUNCTION(func_8002AD8C);
DECLARE_GAME_FUNCTION(func_8002AC5C);
DECLARE_GAME_FUNCTION(func_8002ADE4);   // a0 world, a1 P, a2 f32 d1, a3 f32 d2, sp+16 f32 rise, +20 left out, +24 out
DECLARE_GAME_FUNCTION(func_8002AF64);
// ---- Switches ----
DECLARE_GAME_FUNCTION(func_8002D8B0);
DECLARE_GAME_FUNCTION(func_8002D958);
DECLARE_GAME_FUNCTION(func_8002DA8C);
DECLARE_GAME_FUNCTION(func_8002DB74);
DECLARE_GAME_FUNCTION(func_8002DD0C);
DECLARE_GAME_FUNCTION(func_8002DF50);
DECLARE_GAME_FUNCTION(func_8002E0C8);
DECLARE_GAME_FUNCTION(func_8002E10C);
DECLARE_GAME_FUNCTION(func_8002E3D0);
DECLARE_GAME_FUNCTION(func_8002E3EC);
DECLARE_GAME_FUNCTION(func_8002E408);
DECLARE_GAME_FUNCTION(func_8002E424);
DECLARE_GAME_FUNCTION(func_8002E440);
DECLARE_GAME_FUNCTION(func_8002E790);
DECLARE_GAME_FUNCTION(func_8002E6F0);
// ---- Capture bubble ----
DECLARE_GAME_FUNCTION(func_8002C390);
DECLARE_GAME_FUNCTION(func_8002C468);
DECLARE_GAME_FUNCTION(func_8002C4F0);
DECLARE_GAME_FUNCTION(func_8002C77C);
DECLARE_GAME_FUNCTION(func_8002C63C);
DECLARE_GAME_FUNCTION(func_8002CC44);
DECLARE_GAME_FUNCTION(func_8002CCCC);   // a0 bubble, a1 object to enclose
// ---- Launcher ----
DECLARE_GAME_FUNCTION(func_8002E8A0);
DECLARE_GAME_FUNCTION(func_8002E980);
DECLARE_GAME_FUNCTION(func_8002EB48);
DECLARE_GAME_FUNCTION(func_8002EF54);
DECLARE_GAME_FUNCTION(func_8002F0C0);
DECLARE_GAME_FUNCTION(func_8002F60C);
DECLARE_GAME_FUNCTION(func_8002EAD8);   // f12 x, f14 h, a2 f32 slope, a3 f32 gravity, sp+16 default, sp+20 out -> v0
DECLARE_GAME_FUNCTION(func_8002F044);
DECLARE_GAME_FUNCTION(func_8002F674);
// ---- Mounts ----
DECLARE_GAME_FUNCTION(func_8002B2F4);
DECLARE_GAME_FUNCTION(func_8002B384);
DECLARE_GAME_FUNCTION(func_8002B434);
DECLARE_GAME_FUNCTION(func_8002B454);
DECLARE_GAME_FUNCTION(func_8002B4A0);
DECLARE_GAME_FUNCTION(func_8002F690);
DECLARE_GAME_FUNCTION(func_8002F724);
DECLARE_GAME_FUNCTION(func_8002FB6C);
DECLARE_GAME_FUNCTION(func_8002FB8C);
DECLARE_GAME_FUNCTION(func_8002FBAC);
DECLARE_GAME_FUNCTION(func_8002FC2C);
DECLARE_GAME_FUNCTION(func_8002FC9C);
DECLARE_GAME_FUNCTION(func_8002FDB4);
DECLARE_GAME_FUNCTION(func_8002FDF8);
// ---- Summon pad ----
DECLARE_GAME_FUNCTION(func_8002E45C);
DECLARE_GAME_FUNCTION(func_8002E480);
DECLARE_GAME_FUNCTION(func_8002E4E4);
DECLARE_GAME_FUNCTION(func_8002E504);
// ---- Orientation keepers ----
DECLARE_GAME_FUNCTION(func_80035540);
DECLARE_GAME_FUNCTION(func_800355E0);
DECLARE_GAME_FUNCTION(func_80035680);
