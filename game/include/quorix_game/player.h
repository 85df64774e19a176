// The player character: its record (a GameObject with the PhysicsBody part and the player's own
// fields to +0x99F), the records it shares with other objects (the player-mode record of a
// rideable object, the tongue tip), its action states, the global words it keeps and the
// game-data constants its routines read, each by its console address.
#pragma once

#include <cstdint>

#include "quorix_game/camera.h"
#include "quorix_game/game_function.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/save.h"

namespace quorix::game {

// Words of the player's GameWorld: the hurt-effect models of the two hurt reactions.
namespace PlayerWorld {
inline constexpr uint32_t kHurtModel = 0x10C, kOtherHurtModel = 0x110;
}

// An effect record's first word is its type, whose first slot sets a new effect up (effect,
// position, f32, target or data).
namespace PlayerEffect {
inline constexpr uint32_t kType = 0x00, kSetUp = 0x00, kTarget = 0x10, kVelocity = 0x68, kNext = 0x98;
inline constexpr uint32_t kThrowTrail = 11, kSeekSpark = 8, kLatch = 19;
inline constexpr uint32_t kRun = 0, kEnd = 2, kFollow = 2;
} // namespace PlayerEffect

// The words of a carrying body (a grab beam) the player reads and writes: its owner, the body it
// holds, its mode and the time of its last mode change, the time of its last hull rebuild, the
// hold offset and the launch vector the owner keeps for it.
namespace CarryingBody {
inline constexpr uint32_t kOwner = 0x00, kHeld = 0x04, kMode = 0x08, kModeTime = 0x0C, kRebuildTime = 0x10,
                          kHoldOffset = 0x14, kLaunch = 0x20;
}

// The player's own fields. The carrying body (a grab beam) is embedded at kBeam; the fields after
// it name the beam's words as the player reads them.
namespace Player {
inline constexpr uint32_t kSmoothedCameraHeight = 0x248;
// Auxiliary objects, bound from the level or made at set-up.
inline constexpr uint32_t kLowerBody = 0x268, kSpinPart = 0x26C, kSecondPart = 0x270, kUpperBody = 0x274,
                          kTailPart = 0x278, kLeanPart = 0x280, kLaggedPart = 0x284, kHoverPart = 0x288,
                          kLineModel = 0x28C, kBeamModel = 0x290, kTongueTip = 0x294, kTongueLine = 0x298,
                          kChainLink = 0x29C, kPivotAnchor = 0x2A0, kLineStart = 0x2A4, kLineEnd = 0x2A8;
// Movement and headings.
inline constexpr uint32_t kDriveMode = 0x2AC, kState = 0x2B0, kStateTime = 0x2B4, kTakeOff = 0x2B8,
                          kTargetHeading = 0x2BC, kRequestedSpeed = 0x2C0, kHeading = 0x2C4, kSkidHeading = 0x2C8,
                          kSkidSpeed = 0x2CC, kDriveHeading = 0x2D0, kDrivePitch = 0x2D4, kLookYaw = 0x2D8,
                          kLookPitch = 0x2DC, kLowerHeight = 0x2E0;
// Support: the flag, a copy of the supporting contact, the player's side in it, its time.
inline constexpr uint32_t kSupported = 0x2E4, kSupportContact = 0x2E8, kSupportSide = 0x39C, kSupportTime = 0x3A0;
// The carrying body and the beam words the player reads and writes.
inline constexpr uint32_t kBeam = 0x3A4, kCarried = kBeam + CarryingBody::kHeld, kCarryMode = kBeam + CarryingBody::kMode,
                          kCarryModeTime = kBeam + CarryingBody::kModeTime, kHoldOffset = kBeam + CarryingBody::kHoldOffset,
                          kLaunchVector = kBeam + CarryingBody::kLaunch;
inline constexpr uint32_t kMouthAnchor = 0x3F4, kAimPointCount = 0x438, kAimPoints = 0x43C;
// Sound emitters and counters.
inline constexpr uint32_t kCarrySound = 0x4EC, kMoveSound = 0x4F0, kRollSound = 0x4F4, kTongueSound = 0x4F8,
                          kJumpSound = 0x4FC, kImpactCountdown = 0x504, kThrowPower = 0x508, kFirstPerson = 0x50C,
                          kModeRecord = 0x510, kSlotsA = 0x514, kSlotsB = 0x574;
// The linkage pose table: 16 rows {f64 length, f64 first angle, f64 second angle}.
inline constexpr uint32_t kLinkageTable = 0x5D8, kLinkageRowSize = 24;
inline constexpr int32_t kLinkageRows = 16;
// Secondary motion of the parts.
inline constexpr uint32_t kLagPosition = 0x758, kStretch = 0x764, kLagVelocity = 0x770, kLowerTarget = 0x77C,
                          kRaisedStart = 0x788, kStretchParameter = 0x794, kXScaleCurve = 0x798, kZScaleCurve = 0x7A4,
                          kSettled = 0x7B0, kSettleTime = 0x7B4, kPoleCommand = 0x7B8, kPoleHeading = 0x7C4,
                          kSpin = 0x7D0, kSpinRate = 0x7D4, kRoll = 0x7D8, kRollRate = 0x7DC, kActivityTime = 0x7E0,
                          kPreviousVelocity = 0x7E4, kLean = 0x7F0, kLeanRate = 0x7F4, kTongueHeld = 0x7F8,
                          kTail = 0x7FC, kTailRate = 0x800;
// Sequences (timeline definitions bound from the level).
inline constexpr uint32_t kSequenceKind = 0x804, kSequence = 0x808, kImpactSequence = 0x80C, kHoverTimeline = 0x810,
                          kThrowSequence = 0x814, kSeekSequence = 0x818, kHurtSequence = 0x81C,
                          kDyingSequence = 0x820, kIdleRow = 0x838, kIdleSequences = 0x83C, kSparkleSequence = 0x84C,
                          kTailPose = 0x86C, kLeanPose = 0x870;
// Air, riding, the tongue and captures.
inline constexpr uint32_t kHoverUsed = 0x878, kRidden = 0x87C, kBounces = 0x880, kLatched = 0x884,
                          kTonguePoint = 0x888, kTongueSecond = 0x894, kLatchEffect = 0x8A0, kPoolA = 0x8A4,
                          kPoolACursor = 0x8B4, kPoolB = 0x8B8, kPoolBCursor = 0x8C8, kChainCount = 0x8CC,
                          kChainPoints = 0x8D0;
inline constexpr int32_t kPoolSize = 4, kChainCapacity = 8;
inline constexpr uint32_t kCameraHeightTarget = 0x934, kAimVector = 0x938, kAimVelocity = 0x944, kTarget = 0x950,
                          kTargetPoint = 0x954, kCaptureTimeline = 0x964, kHazard = 0x968, kHazardTime = 0x96C,
                          kPendingHealth = 0x970, kSpinStart = 0x974, kHurtModel = 0x978, kHurtTime = 0x97C,
                          kSetUpMass = 0x980, kPoleState = 0x988, kPolePrevious = 0x98C, kPoleStateTime = 0x990,
                          kPoleAxis = 0x994;
inline constexpr uint32_t kSize = 0x9A0;
// A per-part slot array: 8 entries of 12 bytes.
inline constexpr int32_t kSlotEntries = 8;
// The binding pass fills the bound fields from this many entries of the binding table.
inline constexpr int32_t kBindingEntries = 47;

// Sequence kinds (kSequenceKind).
inline constexpr int32_t kNoSequence = 0, kWaitingForGround = 1, kScripted = 2, kIdle = 3, kImpact = 4;
// Drive modes (kDriveMode).
inline constexpr int32_t kDriving = 1, kCoasting = 2, kStarting = 3, kAtRest = 4;
// Pole sub-states (kPoleState).
inline constexpr int32_t kPoleStill = 0, kPoleAlong = 1, kPoleAgainst = 2;
} // namespace Player

// The action states (Player::kState).
namespace PlayerState {
inline constexpr int32_t kGround = 0, kJump = 1, kRising = 2, kFalling = 3, kPole = 4, kRecovery = 5, kHover = 6,
                         kThrow = 7, kTongue = 8, kTongueFired = 9, kSeek = 10, kHeld = 11, kHurt = 12,
                         kDying = 13, kHurtOther = 14, kDyingOther = 15, kSpecial = 16;
inline constexpr int32_t kLast = 16;
} // namespace PlayerState

// Carry modes of the carrying body (Player::kCarryMode).
namespace CarryMode {
inline constexpr int32_t kEmpty = 0, kReaching = 1, kHolding = 2, kCarrying = 3, kAiming = 4, kThrown = 5;
}

// The record of a rideable object whose first word is the player mode (Player::kModeRecord).
namespace PlayerModeRecord {
inline constexpr uint32_t kMode = 0x00, kObject = 0x08, kAxisAngle = 0x24;
// The object's word the first-person look tests (+0x24C of the record's object).
inline constexpr uint32_t kObjectLookFrame = 0x24C;
} // namespace PlayerModeRecord

// The hazard object the player is in: the time between two hits, and the byte that sends the
// idle table to its hazard row when the player leaves.
namespace PlayerHazard {
inline constexpr uint32_t kInterval = 0x24C, kKind = 0x26C;
}

// The capture objects of the player's pools: the bubble's burst time and its release slot.
namespace CaptureObject {
inline constexpr uint32_t kBurstTime = 0x320, kReleaseSlot = 0xA8;
}

// The tongue tip's own fields.
namespace TongueTip {
inline constexpr uint32_t kOwner = 0x230, kFired = 0x234, kChangeTime = 0x238, kTouched = 0x23C;
}

// Class slots the player's code calls on other objects: the holder slot of ridden and pooled
// objects (object, other object or 0), and the per-frame slot of its line and chain models.
namespace player_slots {
inline constexpr uint32_t kHolder = 0x2C, kModelStep = 0x18;
// The controllable actors' camera slot and control-change slot.
inline constexpr uint32_t kCamera = 0xA0, kControlChange = 0xA8;
}

// Buttons of the controller words the player reads.
namespace PlayerButton {
inline constexpr uint32_t kJump = 0x8000, kReach = 0x4000, kAction = 0x2000, kSeek = 0xA000, kTongue = 0x6000,
                          kDrop = 0x0010;
}

// Bits of the option word (input::kEffectWord) and progress words the player reads.
namespace player_bits {
inline constexpr uint32_t kOptionHeavy = 0x4, kOptionSurface = 0x8, kOptionJump = 0x10, kOptionHover = 0x20,
                          kOptionReach = 0x40, kOptionCapture = 0x80, kOptionPoleDrive = 0x100,
                          kOptionThrow = 0x800, kOptionRestingCarry = 0x1000;
// Abilities in the progress word (menu_words::kProgressBits).
inline constexpr uint32_t kTongueAbility = 0x10, kSeekAbility = 0x20, kHoverAbility = 0x40, kThrowAbility = 0x80;
// Play input is live while this bit of the mode word is set.
inline constexpr uint32_t kPlayInput = 0x2;
// The hint bits of the packed progress word.
inline constexpr uint32_t kHintCarryClass = 0x10, kHintClass57 = 0x100;
} // namespace player_bits

// Class ids and messages the player's code names.
namespace player_ids {
inline constexpr int32_t kCaptureBubbleClass = 100, kRemovableChildClass = 83, kAttachmentObjectId = 18,
                         kHazardClass = 81, kHintExemptClass = 136, kHintClass = 57, kUncatchableId = 29,
                         kNeverPairsId = 2, kImpactPartnerId = 7;
inline constexpr uint32_t kHintCarry = 228, kHintClass57 = 227, kHintLevelMessage = 214;
} // namespace player_ids

// Messages the player's message slot handles.
namespace PlayerMessage {
inline constexpr uint32_t kHeld = 2, kReleased = 3, kJoined = 4, kLeaving = 5, kPlaced = 6, kTurned = 7,
                          kSequenceStopped = 8, kSequenceEnded = 9, kCarryNotice = 14, kHazardEnter = 20,
                          kHazardLeave = 21, kShock = 22, kHit = 28, kAnimationEvent = 35, kEffectGone = 38;
}

// Global words of the player's code.
namespace player_words {
inline constexpr uint32_t kPlayerObject = menu_words::kPlayerObject;
// The binding table of the load routine (game data).
inline constexpr uint32_t kBindingTable = 0x800AA8E0;
// Counts steps of the fifth idle sequence for its sparkles.
inline constexpr uint32_t kSparkleCounter = 0x800E4890;
// The camera's first-person switch: while set the camera height is not smoothed.
inline constexpr uint32_t kCameraSmoothingOff = CameraRecord::kAddress + CameraRecord::kRequestFlag;
// Camera request handlers (game data): the tongue's, and the one placed on gaining control.
inline constexpr uint32_t kTongueCameraHandler = camera_handlers::kFirstPerson, kControlCameraHandler = camera_handlers::kControl;
inline constexpr int32_t kTongueCameraPriority = 6, kControlCameraPriority = 1;
inline constexpr uint32_t kTongueCameraMatch = 15, kFiredCameraMatch = 1;
// The message queue the player's hints are shown through.
inline constexpr uint32_t kMessageRecord = 0x800AB930;
// The message box's state word and the object it asks to be looked at.
inline constexpr uint32_t kLookAtState = hud::kMessageBox + HudElement::kWord48;
inline constexpr uint32_t kLookAtObject = hud::kMessageBox + 0x58;
inline constexpr int32_t kLookAtShown = 2;
inline constexpr uint32_t kProgressFlags = menu_words::kProgressBits;   // abilities, slot variants
inline constexpr uint32_t kProgressFlags2 = progress::kUnlockBits;       // bits 30-31: slot variant
inline constexpr uint32_t kLevelBits = 0x800A590C;                     // bits 16-27 tested by message 35
inline constexpr int32_t kMessageLevel = 14;
// Health.
inline constexpr uint32_t kHealth = progress::kHealth, kMaxHealth = progress::kMaxHealth;
inline constexpr uint32_t kPackedProgress = menu_words::kPackedProgress;
inline constexpr uint32_t kBonusShift = progress::kBonusShift;
inline constexpr int32_t kBaseHealth = 3, kBonusBits = 9;
// While the scene request is fading out (state 1) no damage is taken.
inline constexpr uint32_t kSceneFadingOut = SceneRequest::kAddress + SceneRequest::kState;
inline constexpr uint32_t kHealthDisplay = hud::kProgressA90;
inline constexpr uint32_t kRumble = menu_words::kRumble;
} // namespace player_words

// The player's object, 0 while the level has none.
inline uint32_t player_object(const uint8_t* rdram) { return read_u32(rdram, player_words::kPlayerObject); }

// The idle table: 24-byte rows {s32 host index, five {s16 next row, s16 weight}}.
namespace IdleRow {
inline constexpr uint32_t kTable = 0x800AABD0;
inline constexpr uint32_t kHost = 0x00, kCandidates = 0x04, kCandidateSize = 4, kNext = 0x00, kWeight = 0x02,
                          kSize = 24;
inline constexpr int32_t kCandidateCount = 5;
// Rows some events select.
inline constexpr int32_t kStart = 0, kHazard = 8, kSeeking = 9, kHit = 10, kShock = 11;
} // namespace IdleRow

// Game-data constants of the player's routines (f32 unless marked f64), by routine.
namespace player_data {

// Set-up.
namespace setup {
inline constexpr uint32_t kInertiaScale = 0x8001BAA0, kInertiaZScale = 0x8001BAA4, kHeavyScale = 0x8001BAA8,
                          kSubBodyMass = 0x8001BAAC, kCullRadius = 0x8001BAB0, kBeamSecondParameter = 0x8001BAB4,
                          kRaisedStart = 0x8001BAB8 /* f64 */;
} // namespace setup

// Drawing.
namespace draw {
inline constexpr uint32_t kAnchorLineWidth = 0x8001BAC0, kTongueWidth = 0x8001BAC4, kChainWidth = 0x8001BAC8,
                          kLineWidth = 0x8001BACC, kStretchDivisor = 0x8001BAD0 /* f64 */, kLagScale = 0x8001BAD8,
                          kXScaleLow = 0x8001BAE0 /* f64 */, kXScaleAtLow = 0x8001BAE8, kXScaleHigh = 0x8001BAF0 /* f64 */,
                          kXScaleAtHigh = 0x8001BAF8, kZScaleLow = 0x8001BB00 /* f64 */, kZScaleAtLow = 0x8001BB08,
                          kZScaleHigh = 0x8001BB10 /* f64 */, kZScaleAtHigh = 0x8001BB18, kLowerScale = 0x8001BB1C,
                          kLeanTurn = 0x8001BB20, kLeanLimit = 0x8001BB28 /* f64 */, kLeanAtLimit = 0x8001BB30,
                          kLeanSplit = 0x8001BB38 /* f64 */, kLeanBase = 0x8001BB40 /* f64 */, kLeanScale = 0x8001BB48,
                          kHurtDuration = 0x8001BB4C, kHurtShown = 0x8001BB50, kHurtWobble = 0x8001BB54,
                          kHurtWidth = 0x8001BB58, kHurtHeight = 0x8001BB5C, kHurtScale = 0x8001BB60,
                          kShadowDepth = 0x8001BB64;
// Quadratics {c0, c1, c2} over the hurt effect's time and their clamps.
inline constexpr uint32_t kHurtSizeCurve = 0x800AACF0, kHurtSizeLow = 0x800AACFC, kHurtSizeHigh = 0x800AAD00,
                          kHurtFadeCurve = 0x800AAD04, kHurtWobbleCurve = 0x800AAD10, kHurtWobbleLow = 0x800AAD1C,
                          kHurtWobbleHigh = 0x800AAD20;
// The frame-interpolation call sites of the model draws.
inline constexpr uint32_t kSiteLagged = 0x80058878, kSiteLower = 0x800589EC, kSiteLean = 0x80058B54,
                          kSiteHurt = 0x80058E28;
} // namespace draw

// Sequences.
namespace sequence {
inline constexpr uint32_t kRate = 0x8001BB68, kIdleRate = 0x8001BB6C;
}

// Action states.
namespace state {
inline constexpr uint32_t kPoleTakeOff = 0x8001BBB4, kTakeOffDivisor = 0x8001BBB8, kTakeOffDivisorJump = 0x8001BBBC,
                          kTakeOffBound = 0x8001BBC0 /* f64 */, kTakeOffAboveBound = 0x8001BBC8,
                          kHoverTakeOff = 0x8001BBCC, kRecoveryExitInertia = 0x8001BBD0, kHurtExitInertia = 0x8001BBD4,
                          kPoleHeadingOffset = 0x8001BC0C, kPoleFlipAngle = 0x8001BC24, kPoleFlipTurn = 0x8001BC28,
                          kHoverRateLong = 0x8001BC2C, kHoverRate = 0x8001BC30, kThrowRate = 0x8001BC34,
                          kSeekRate = 0x8001BC38, kSeekSoundFar = 0x8001BC3C, kSeekSoundNear = 0x8001BC40,
                          kTongueSoundFar = 0x8001BC44, kTongueSoundNear = 0x8001BC48, kFireSoundFar = 0x8001BC4C,
                          kFireSoundNear = 0x8001BC50, kRecoveryInertia = 0x8001BC54, kHurtInertia = 0x8001BC58,
                          kHurtRate = 0x8001BC74;
inline constexpr uint32_t kTakeOffCurve = 0x800AAD24;   // {c0, c1, c2}
inline constexpr uint32_t kThrowVelocity = 0x800AAD30, kThrowRecoil = 0x800AAD3C;   // Vec3f
} // namespace state

// Support test.
namespace support {
inline constexpr uint32_t kBestStart = 0x8001BC78, kSumBase = 0x8001BC7C, kThreshold = 0x8001BC80;
inline constexpr int32_t kNormals = 16;
} // namespace support

// Control hand-over and the first-person look.
namespace control {
inline constexpr uint32_t kAirHeight = 0x8001BC84, kLookRate = 0x8001BCB8, kPitchLow = 0x8001BCC0 /* f64 */,
                          kPitchAtLow = 0x8001BCC8, kPitchHigh = 0x8001BCD0 /* f64 */, kPitchAtHigh = 0x8001BCD8;
}

// Target seeking.
namespace seek {
inline constexpr uint32_t kBestStart = 0x8001BC88, kFacing = 0x8001BC8C, kReach = 0x8001BC90, kProbeHeight = 0x8001BC94,
                          kAheadScale = 0x8001BC98, kSpeedLow = 0x8001BC9C, kSpeedHigh = 0x8001BCA0,
                          kVelocityShare = 0x8001BCA4;
inline constexpr uint32_t kProbeStart = 0x800AAD48, kProbeEnd = 0x800AAD54, kAheadBox = 0x800AAD60,
                          kTargetBox = 0x800AAD6C;   // Vec3f
inline constexpr int32_t kCandidates = 256;
} // namespace seek

// Tongue.
namespace tongue {
inline constexpr uint32_t kReach = 0x8001BCA8, kReachLong = 0x8001BCAC, kMouthScale = 0x8001BCB0,
                          kFreeSound = 0x8001BCB4, kPitchLow = 0x8001BD00 /* f64 */, kPitchAtLow = 0x8001BD08,
                          kPitchHigh = 0x8001BD10 /* f64 */, kPitchAtHigh = 0x8001BD18;
// Aim rate curves {c0, c1, c2} and their clamps, for the heading and the pitch.
inline constexpr uint32_t kYawCurve = 0x800AAD78, kYawLow = 0x800AAD84, kYawHigh = 0x800AAD88,
                          kPitchCurve = 0x800AAD8C, kPitchRateLow = 0x800AAD98, kPitchRateHigh = 0x800AAD9C;
} // namespace tongue

// Input handler.
namespace input {
inline constexpr uint32_t kHazardIntervalLimit = 0x8001BCDC, kMoveSoundFar = 0x8001BCE0, kMoveSoundNear = 0x8001BCE4,
                          kMoveFrequency = 0x8001BCE8, kMoveVolumeScale = 0x8001BCEC, kMoveVolumeBase = 0x8001BCF0,
                          kMoveVolumeFactor = 0x8001BCF8 /* f64 */, kRequestTolerance = 0x8001BD20 /* f64 */,
                          kPendingRate = 0x8001BD28, kGroundGrace = 0x8001BD78 /* f64 */, kBounceWindow = 0x8001BD80,
                          kRiddenBounce = 0x8001BD88 /* f64 */, kLastBounceFar = 0x8001BD90,
                          kLastBounceNear = 0x8001BD94, kBounceFar = 0x8001BD98, kBounceNear = 0x8001BD9C,
                          kJumpSpeed = 0x8001BDA0, kJumpSpeedAlternative = 0x8001BDA4, kCutMinimum = 0x8001BDA8,
                          kCutDivisor = 0x8001BDAC, kCutDivisorAlternative = 0x8001BDB0,
                          kCutBound = 0x8001BDB8 /* f64 */, kCutAboveBound = 0x8001BDC0, kHoverTime = 0x8001BDC4,
                          kHoverTimeLong = 0x8001BDC8, kPoleJump = 0x8001BDCC, kPoleJumpAlternative = 0x8001BDD0,
                          kRecoveryTime = 0x8001BDD4, kSeekGrace = 0x8001BDD8 /* f64 */,
                          kTongueGrace = 0x8001BDE0 /* f64 */, kTongueMinimum = 0x8001BDE8,
                          kIdleSpeed = 0x8001BE30 /* f64 */, kIdleWait = 0x8001BE38;
inline constexpr uint32_t kBounceSpeeds = 0x800AADA0;   // f32 per bounce count
inline constexpr uint32_t kJumpSounds = 0x800AADAC;     // three s32 sound ids
inline constexpr uint32_t kCutCurve = 0x800AADB8;       // {c0, c1, c2}
inline constexpr uint32_t kRiddenSpring = 0x2F4;        // f32 of the ridden object a bounce raises
} // namespace input

// Carrying, aiming and throwing.
namespace carry {
inline constexpr uint32_t kReleaseDelay = 0x8001BE08, kStickDeadZone = 0x8001BE0C, kAimSpeed = 0x8001BE10,
                          kAimAcceleration = 0x8001BE14, kAimKeep = 0x8001BE18, kAimLowAlternative = 0x8001BE1C,
                          kAimHighAlternative = 0x8001BE20, kAimLow = 0x8001BE24, kAimHigh = 0x8001BE28,
                          kThrowTime = 0x8001BE2C, kLaunchBlend = 0x8001BE3C, kLaunchBlendAlternative = 0x8001BE40,
                          kHoldBaseScale = 0x8001BE44;
// Hold offsets {base, direction} (Vec3f pairs), the throw's turning axis and angle curve.
inline constexpr uint32_t kHoldBase = 0x800AADC4, kHoldDirection = 0x800AADD0, kFixedHoldBase = 0x800AADDC,
                          kFixedHoldDirection = 0x800AADE8, kThrowAxis = 0x800AADF4, kThrowAngleCurve = 0x800AAE00;
// The carry stage of the frame update.
inline constexpr uint32_t kSearchBest = 0x8001BF24, kReachDrop = 0x8001BFB4, kSearchBaseScale = 0x8001BFB8,
                          kSearchRange = 0x8001BFBC, kGrabRange = 0x8001BFC0, kBeamAge = 0x8001BFC4,
                          kStageHoldBaseScale = 0x8001BFC8, kStageBlend = 0x8001BFCC,
                          kStageBlendAlternative = 0x8001BFD0;
} // namespace carry

// Curve lookup.
namespace curve {
inline constexpr uint32_t kNarrowSegment = 0x8001BE48, kOne = 0x8001BE4C;
}

// Body-part motion.
namespace parts {
inline constexpr uint32_t kLagVelocityShare = 0x8001BE50, kLagSpring = 0x8001BE54, kLagKeep = 0x8001BE58;
inline constexpr uint32_t kHurtStiffness = 0x8001BE9C, kHurtDamping = 0x8001BEA0, kLeanLow = 0x8001BEA8 /* f64 */,
                          kLeanAtLow = 0x8001BEB0, kLeanHigh = 0x8001BEB8 /* f64 */, kLeanAtHigh = 0x8001BEC0,
                          kLeanBack = 0x8001BEC4, kLeanForward = 0x8001BEC8, kLeanDamping = 0x8001BECC,
                          kTailRaised = 0x8001BED0, kTailStiffness = 0x8001BED4, kTailDamping = 0x8001BED8,
                          kTailLow = 0x8001BEDC, kTailHigh = 0x8001BEE0, kTailWeightCap = 0x8001BEE4;
inline constexpr uint32_t kLeanAxis = 0x800AAE18, kLeanCurve = 0x800AAE24, kLeanPush = 0x800AAE30,
                          kTailPush = 0x800AAE3C;   // Vec3f, {c0, c1, c2}, Vec3f, Vec3f
inline constexpr uint32_t kUpperFreeHigh = 0x8001BEE8, kUpperFreeLow = 0x8001BEEC, kLowerFreeHigh = 0x8001BEF0,
                          kLowerFreeLow = 0x8001BEF4, kUpperLockHigh = 0x8001BEF8, kUpperLockLow = 0x8001BEFC,
                          kLowerLockHigh = 0x8001BF00, kLowerLockLow = 0x8001BF04, kStillDrive = 0x8001BF08,
                          kExtentMargin = 0x8001BF0C, kExtentLow = 0x8001BF10 /* f64 */,
                          kExtentHigh = 0x8001BF18 /* f64 */, kExtentAtHigh = 0x8001BF20;
} // namespace parts

// Pole swing.
namespace pole {
inline constexpr uint32_t kHeadingOffset = 0x8001BE5C, kStop = 0x8001BE60, kStart = 0x8001BE64, kAlong = 0x8001BE68,
                          kFollow = 0x8001BE6C, kSpinScale = 0x8001BE70, kRestLength = 0x8001BE74,
                          kRadialGain = 0x8001BE78, kFastSpeed = 0x8001BE7C, kFastDamping = 0x8001BE80,
                          kSideDamping = 0x8001BE84, kAlongDamping = 0x8001BE88, kDrive = 0x8001BE8C,
                          kDriveAlternative = 0x8001BE90, kSpinStiffness = 0x8001BE94, kSpinDamping = 0x8001BE98;
inline constexpr uint32_t kDriveCurve = 0x800AAE0C;
} // namespace pole

// Frame update.
namespace frame {
inline constexpr uint32_t kSpinWindow = 0x8001BF28 /* f64 */, kSurfaceDivisor = 0x8001BF30,
                          kSurfaceDivisorAlternative = 0x8001BF34, kSurfaceBound = 0x8001BF38 /* f64 */,
                          kSurfaceAtBound = 0x8001BF40, kRollBound = 0x8001BF48 /* f64 */, kRollAtBound = 0x8001BF50,
                          kRollMinimum = 0x8001BF54, kRollSoundFar = 0x8001BF58, kRollSoundNear = 0x8001BF5C,
                          kRollPitch = 0x8001BF60, kRollPitchAlternative = 0x8001BF64, kRollPitchOffset = 0x8001BF68,
                          kRollVolume = 0x8001BF6C, kRollVolumeAlternative = 0x8001BF70, kRollVolumeScale = 0x8001BF74,
                          kRollVolumeFactor = 0x8001BF78 /* f64 */, kSparkleTime = 0x8001C044,
                          kSparkleParameters = 0x8001C048, kHurtExpiry = 0x8001C060;
inline constexpr int32_t kSparkleEvery = 4, kSparkleEffect = 3;
} // namespace frame

// Upper-body facing.
namespace facing {
inline constexpr uint32_t kAimYawShare = 0x8001BF80, kPitchLow = 0x8001BF88 /* f64 */, kPitchAtLow = 0x8001BF90,
                          kPitchHigh = 0x8001BF98 /* f64 */, kPitchAtHigh = 0x8001BFA0, kNarrowSpan = 0x8001BFA4,
                          kOne = 0x8001BFA8, kDriveRate = 0x8001BFAC, kDriveTime = 0x8001BFB0;
inline constexpr uint32_t kAimCurve = 0x800AAEC8;   // {c0, c1, c2} over the aim distance
inline constexpr uint32_t kRateTable = 0x800AAE48;  // per carry mode {x0, y0, x1, y1}
inline constexpr uint32_t kRateRowSize = 16;
} // namespace facing

// Part targets and the rolling angle.
namespace targets {
inline constexpr uint32_t kLagVelocityShare = 0x8001BFD4, kLagSpring = 0x8001BFD8, kLagVelocityKeep = 0x8001BFDC,
                          kLagPositionKeep = 0x8001BFE0, kHangBlend = 0x8001C02C, kBlendTime = 0x8001C030 /* f64 */,
                          kSettleSpeed = 0x8001C038 /* f64 */, kRollDecay = 0x8001C040;
inline constexpr uint32_t kBlendCurve = 0x800AAED4;
} // namespace targets

// Orientation target.
namespace orientation {
inline constexpr uint32_t kGain1 = 0x8001C064, kGain2 = 0x8001C068, kAimLean = 0x8001C0CC, kThrowLean = 0x8001C0D0,
                          kSpeedLean = 0x8001C0D4, kSkidShare = 0x8001C0D8, kStillSpeed = 0x8001C0E0 /* f64 */,
                          kHurtGain1 = 0x8001C0E8, kHurtGain2 = 0x8001C0EC, kPoleTiltScale = 0x8001C0F0 /* f64 */,
                          kPoleTiltBound = 0x8001C0F8 /* f64 */, kPoleTiltAtBound = 0x8001C100, kPoleGain1 = 0x8001C104,
                          kPoleGain2 = 0x8001C108, kTravelDivisor = 0x8001C110 /* f64 */,
                          kTravelBound = 0x8001C118 /* f64 */, kTravelAtBound = 0x8001C120,
                          kClimbScale = 0x8001C128 /* f64 */, kClimbBound = 0x8001C130 /* f64 */,
                          kClimbAtBound = 0x8001C138, kRiseTilt = 0x8001C140 /* f64 */, kFallTilt = 0x8001C148 /* f64 */,
                          kTravelStillSpeed = 0x8001C150 /* f64 */;
inline constexpr uint32_t kRecoveryCommand = 0x800AAEE0;   // Vec3f
} // namespace orientation

// Physics pass.
namespace physics {
inline constexpr uint32_t kLowerSlack = 0x8001C158, kLowerSlackLength = 0x8001C15C, kLowerLimit = 0x8001C160,
                          kLowerReaction = 0x8001C164, kTwinGain = 0x8001C168, kTwinReaction = 0x8001C16C,
                          kWallThreshold = 0x8001C170, kWallMinimum = 0x8001C178 /* f64 */, kStillSpeed = 0x8001C1C4,
                          kStillLength = 0x8001C1C8, kUnit = 0x8001C1CC, kReverse = 0x8001C1D0,
                          kSlowSpeed = 0x8001C1D4, kSlowBase = 0x8001C1D8, kForward = 0x8001C1DC, kSideGain = 0x8001C1E0,
                          kBrake = 0x8001C1E4, kStepWallThreshold = 0x8001C1E8, kStepWallMinimum = 0x8001C1F0 /* f64 */,
                          kRiseDamping = 0x8001C1F8, kFallDamping = 0x8001C1FC, kHoverLift = 0x8001C200,
                          kUpperGain = 0x8001C204, kUpperReaction = 0x8001C208;
inline constexpr uint32_t kGainAbove = 0x800AAEF8, kGainBelow = 0x800AAF04, kGainOther = 0x800AAF10,
                          kHoverCurve = 0x800AAF1C;   // {c0, c1, c2}
} // namespace physics

// Contact callbacks.
namespace contact {
inline constexpr uint32_t kImpactStrength = 0x8001C20C, kImpactRate = 0x8001C210, kSideANormal = 0x8001C248 /* f64 */,
                          kSideBNormal = 0x8001C250 /* f64 */, kSpinGrip = 0x8001C258, kSpinGripAlternative = 0x8001C25C,
                          kStill = 0x8001C260, kSkidAngle = 0x8001C264, kRestAngle = 0x8001C268,
                          kRestSkid = 0x8001C26C, kStartAngle = 0x8001C270, kStartSkid = 0x8001C274,
                          kSkidLength = 0x8001C278, kGrip = 0x8001C27C, kLooseGrip = 0x8001C280,
                          kBlendOffset = 0x8001C284, kBlendStill = 0x8001C288, kDirectionLength = 0x8001C28C,
                          kNormalMinimum = 0x8001C290, kBlendOne = 0x8001C294, kDirectionMinimum = 0x8001C298,
                          kCoefficientOne = 0x8001C29C, kFasterFactor = 0x8001C2A0, kSlowerFactor = 0x8001C2A4,
                          kWheelLimit = 0x8001C2A8, kWheelLimitAlternative = 0x8001C2AC, kWheelFactor = 0x8001C2B0,
                          kLimit = 0x8001C2B4, kLimitAlternative = 0x8001C2B8, kImpulseScale = 0x8001C2BC;
inline constexpr uint32_t kWheelFlag = 0x2;
inline constexpr uint32_t kImpactSoundFrames = 15, kImpactSoundSpread = 30, kImpactSoundBusy = 45;
} // namespace contact

// Message handler.
namespace message {
inline constexpr uint32_t kPlacedHeight = 0x8001C354, kCarrySoundFar = 0x8001C358, kCarrySoundNear = 0x8001C35C,
                          kReachSoundFar = 0x8001C360, kReachSoundNear = 0x8001C364;
inline constexpr int32_t kOwnGroupLevelA = 44, kOwnGroupLevelB = 45;
} // namespace message

// Linkage table and the camera slot.
namespace linkage {
inline constexpr uint32_t kSample = 0x8001C38C, kFirstAtOne = 0x8001C390, kSecondAtOne = 0x8001C394,
                          kRowDivisor = 0x8001C398, kScaleAtZero = 0x8001C39C, kScaleAtSample = 0x8001C3A0,
                          kScaleAtOne = 0x8001C3A4, kBlendOne = 0x8001C3A8 /* f64 */, kStretchBound = 0x8001C3B0 /* f64 */,
                          kStretchAtBound = 0x8001C3B8, kPoleHeight = 0x8001C400, kHeightRange = 0x8001C404;
inline constexpr uint32_t kSmoothingRate = 0x800AAF28, kSmoothingSecondRate = 0x800AAF2C;
} // namespace linkage

// The tongue tip and captures.
namespace tip {
inline constexpr uint32_t kCaptureSoundFar = 0x8001C408, kCaptureSoundNear = 0x8001C40C,
                          kCaptureSoundFarAlternative = 0x8001C410, kCaptureDistance = 0x8001C414,
                          kLaunchScale = 0x8001C418, kLaunchSpeed = 0x8001C41C, kChainSpacing = 0x8001C420,
                          kLifetime = 0x8001C424, kLifetimeLong = 0x8001C428, kLifetimeDivisor = 0x8001C42C;
inline constexpr uint32_t kCaptureSpeedCurve = 0x800AAF34, kCaptureSpeedLow = 0x800AAF40,
                          kCaptureSpeedHigh = 0x800AAF44, kCaptureSpinCurve = 0x800AAF48, kCaptureSpinLow = 0x800AAF54,
                          kCaptureSpinHigh = 0x800AAF58;
} // namespace tip

// Health.
namespace health {
inline constexpr uint32_t kHurtSoundFar = 0x8001A5A0, kHurtSoundNear = 0x8001A5A4;
inline constexpr uint32_t kHurtSound = 0x90, kOtherHurtSound = 0x91;
inline constexpr int32_t kHurtSoundSplit = 0x3FFE;
} // namespace health

} // namespace player_data

// The unit axis of the game's data besides the reference axes of matrix.h.
inline constexpr uint32_t kUnitAxisX = camera_data::kBillboardFallback;

} // namespace quorix::game

// ---- Player class ----
DECLARE_GAME_FUNCTION(func_80058050);   // constructor: a0 player, a1, a2
DECLARE_GAME_FUNCTION(func_8005809C);   // load: a0 player, a1 level record
DECLARE_GAME_FUNCTION(func_800580E0);   // set-up: a0 player
DECLARE_GAME_FUNCTION(func_800592B4);   // a0 player, a1 new action state
DECLARE_GAME_FUNCTION(func_8005AAE0);   // input: a0 player, a1 ControllerState, a2 dt bits
DECLARE_GAME_FUNCTION(func_8005CF48);   // frame update: a0 player, a1 dt bits
DECLARE_GAME_FUNCTION(func_8005F114);   // physics pass: a0 player, a1 dt bits
DECLARE_GAME_FUNCTION(func_8005FC44);   // message slot: a0 player, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_8005863C);   // draw slot: a0 player, a1 camera
// ---- Health ----
DECLARE_GAME_FUNCTION(func_8002A86C);   // a0 s32 change, a1 reaction state
DECLARE_GAME_FUNCTION(func_8002A7B4);   // a0 s32 change -> v0 1 when it would be accepted
DECLARE_GAME_FUNCTION(func_8002A780);   // -> v0 the new maximum health
