// Keyed motion: the channels of keys inside a timeline definition's motion tracks, their key
// layouts, the pair search and the interpolation of each channel kind, and the definition the
// loader builds from level data (tracks, value channels and time-sorted events).
#pragma once

#include "quorix_game/game_function.h"

namespace quorix::game {

// A channel is three words of its owner: kind, key count, keys. The distance between keys comes
// from a per-channel table of the game's data, indexed by kind.
struct KeyChannel {
    uint32_t kind, count, keys, key_sizes;
};

namespace animation_data {
inline constexpr uint32_t kPositionKeySizes = 0x8009F430, kRotationKeySizes = 0x8009F440, kShapeKeySizes = 0x8009F450,
                          kValueKeySizes = 0x8009F458;
inline constexpr uint32_t kPositionUnit = 0x8001A140, kPositionCubic = 0x8001A144;
inline constexpr uint32_t kRotationUnit = 0x8001A148, kRotationCubic = 0x8001A14C, kOutgoingThreshold = 0x8001A150,
                          kIncomingThreshold = 0x8001A154, kIncomingUnit = 0x8001A158, kIncomingDivisor = 0x8001A15C;
inline constexpr uint32_t kShapeUnit = 0x8001A160;
inline constexpr uint32_t kValueCubic = 0x8001A170, kValueUnit = 0x8001A174;
// The loader's open-path distances (f64) and the automatic start's rate (f32).
inline constexpr uint32_t kOpenPositionPath = 0x8001A080, kOpenRotationPath = 0x8001A088;
inline constexpr uint32_t kAutomaticStartRate = 0x8001A13C;
} // namespace animation_data

// MotionTrack (52 bytes): one target's keyed position, rotation and shape and its value channels.
namespace MotionTrack {
inline constexpr uint32_t kTargetId = 0x00, kPositionKind = 0x04, kPositionCount = 0x08, kPositionKeys = 0x0C,
                          kRotationKind = 0x10, kRotationCount = 0x14, kRotationKeys = 0x18, kShapeKind = 0x1C,
                          kShapeCount = 0x20, kShapeKeys = 0x24, kValueCount = 0x28, kValueTracks = 0x2C,
                          kFlags = 0x30, kSize = 52;
inline constexpr uint32_t kOpenPosition = 0x80000000u, kOpenRotation = 0x40000000u;
inline constexpr int32_t kCameraPath = -2, kCameraLookAt = -3, kControlledActor = 2;
inline constexpr KeyChannel kPosition{kPositionKind, kPositionCount, kPositionKeys, animation_data::kPositionKeySizes};
inline constexpr KeyChannel kRotation{kRotationKind, kRotationCount, kRotationKeys, animation_data::kRotationKeySizes};
inline constexpr KeyChannel kShape{kShapeKind, kShapeCount, kShapeKeys, animation_data::kShapeKeySizes};
} // namespace MotionTrack

// ValueTrack (20 bytes): a scalar channel that blends one object's vertices.
namespace ValueTrack {
inline constexpr uint32_t kObjectId = 0x00, kObject = 0x04, kKind = 0x08, kCount = 0x0C, kKeys = 0x10, kSize = 20;
inline constexpr KeyChannel kChannel{kKind, kCount, kKeys, animation_data::kValueKeySizes};
} // namespace ValueTrack

// Key fields: every key starts with its time.
namespace Key {
inline constexpr uint32_t kTime = 0x00, kVector = 0x04, kIncoming = 0x10, kOutgoing = 0x1C, kStep = 0x10,
                          kExtra = 0x10, kMatrix = 0x04, kValue = 0x04, kValueIncoming = 0x08, kValueOutgoing = 0x0C;
inline constexpr int32_t kLinear = 1, kCubic = 2, kHeld = 3;
inline constexpr int kExtraWords = 5;
} // namespace Key

// TimelineDefinition: a data-only object; its fields from +0x18 on.
namespace TimelineDefinition {
inline constexpr uint32_t kDuration = 0x18, kTrackCount = 0x1C, kTracks = 0x20, kStartId = 0x24, kEndMode = 0x28,
                          kAutoStart = 0x2C, kHomeFrame = 0x2D, kInputLock = 0x2E, kEventCount = 0x30,
                          kEvents = 0x34, kStartEventCount = 0x38, kActivityMask = 0x3C, kRecords = 0x40;
inline constexpr int32_t kNoStartObject = -1;
inline constexpr int32_t kEndHold = 0, kEndWrap = 1, kEndReflect = 2, kEndHoldStill = 3;
} // namespace TimelineDefinition

// TimelineEvent (16 bytes): time, kind, eight bytes of arguments laid out by kind.
namespace TimelineEvent {
inline constexpr uint32_t kTime = 0x00, kKind = 0x04, kArg0 = 0x08, kArg1 = 0x0C, kSize = 16;
// Argument halfwords within the first argument word, and within the second.
inline constexpr uint32_t kHalf0 = 0x08, kHalf1 = 0x0A, kHalf2 = 0x0C, kHalf3 = 0x0E;
inline constexpr int32_t kKindCount = 43;
} // namespace TimelineEvent

// TimelineRecord (68 bytes, a node of the world's timeline pool): one running definition.
namespace TimelineRecord {
inline constexpr uint32_t kDefinition = 0x00, kTarget = 0x04, kTime = 0x08, kRate = 0x0C, kEventIndex = 0x10,
                          kStill = 0x14, kWaitingForCamera = 0x15, kCameraHeld = 0x16, kLockHeld = 0x17,
                          kCameraTrack = 0x18, kLookAtTrack = 0x1C, kPacedInstance = 0x20, kDistanceRule = 0x24,
                          kTurnRule = 0x28, kInstances = 0x2C, kNextOfDefinition = 0x30, kOlder = 0x34, kNewer = 0x38,
                          kHeldEmitter = 0x3C, kHeldSound = 0x40, kSize = 68;
} // namespace TimelineRecord

// The descriptor every track instance names: its initialiser, then its release routine.
namespace InstanceDescriptor {
inline constexpr uint32_t kAddress = 0x800A5144;
inline constexpr uint32_t kInitialiser = 0x0, kRelease = 0x4;
inline constexpr uint32_t kReleaseAll = 7;   // the mode a replaced or dropped instance is released with
} // namespace InstanceDescriptor

// Drive field: bits 31-30 of a track instance's flags (events 18 and 19).
namespace DriveField {
inline constexpr uint32_t kMask = 0xC0000000u, kShift = 30;
}

// Messages a timeline sends through the target's class (ObjectClass::kMessage).
namespace TimelineMessage {
inline constexpr uint32_t kStopped = 8, kRemoved = 9, kWrapped = 10, kEmitter = 11;
}

namespace track_data {
inline constexpr uint32_t kRecordStillStep = 0x8001A180;
inline constexpr uint32_t kVelocityStep = 0x8001A184, kVelocityScale = 0x8001A188, kAngularStep = 0x8001A18C,
                          kUndrawnStep = 0x8001A190;
inline constexpr uint32_t kAloneVelocityStep = 0x8001A164, kAloneVelocityScale = 0x8001A168,
                          kAloneAngularStep = 0x8001A16C;
inline constexpr uint32_t kSmallestWeight = 0x8001A178;   // f64
} // namespace track_data

namespace timeline_data {
inline constexpr uint32_t kPlayToEndRate = 0x8001A2E0;
inline constexpr uint32_t kSeekTolerance = 0x8001A364, kSkipTolerance = 0x8001A27C;
inline constexpr uint32_t kClosestStart = 0x8001A2E4, kClosestTolerance = 0x8001A2E8, kClosestUnit = 0x8001A2F0 /* f64 */;
// The timeline camera request: priority, descriptor of callbacks (game data), match flags.
inline constexpr uint32_t kCameraDescriptor = 0x8009F374;
inline constexpr uint32_t kCameraPriority = 9, kCameraMatch = 11;
// Event services.
inline constexpr uint32_t kSoundDistanceScale = 0x8001A244, kSoundSeventh = 0x8001A248;
inline constexpr uint32_t kSceneDurationScale = 0x8001A24C, kScreenDurationScale = 0x8001A250;
inline constexpr uint32_t kRumbleScale = 0x8001A278;
inline constexpr uint32_t kSoundHoldBit = 0x8000, kSoundIdMask = 0x7FFF;
inline constexpr uint32_t kSoundVolume = 0x80, kSoundPan = 0x80;
inline constexpr uint32_t kPlayerMode = 0x2B0;
inline constexpr int32_t kPlayerModesBlockingScenes[] = {13, 15, 16};
inline constexpr uint32_t kHudValueSlot = 0x28;
// Advance.
inline constexpr uint32_t kActivityWord = 0x8009F164;
inline constexpr uint32_t kIdleRate = 0x8001A30C, kFreeFactor = 0x8001A310, kDistanceScale = 0x8001A314,
                          kDistanceFar = 0x8001A318, kDistanceSlope = 0x8001A31C, kDistanceOffset = 0x8001A320,
                          kTurnScale = 0x8001A324, kTurnNear = 0x8001A328, kTurnFar = 0x8001A32C,
                          kTurnSlope = 0x8001A330, kTurnOffset = 0x8001A334, kFactorBound = 0x8001A338 /* f64 */,
                          kFactorAboveBound = 0x8001A340, kIdleFactor = 0x8001A344, kEndWindow = 0x8001A348 /* f64 */,
                          kEndSnap = 0x8001A350, kStartWindow = 0x8001A358 /* f64 */, kStillStep = 0x8001A360;
inline constexpr uint32_t kRuleScale = 0x8001A2F8, kRuleNear = 0x8001A2FC, kRuleFar = 0x8001A300,
                          kRuleSlope = 0x8001A304, kRuleOffset = 0x8001A308;
} // namespace timeline_data

// The start record of event 26 and the scene record of events 24 and 25.
namespace TimelineStart {
inline constexpr uint32_t kDefinitionId = 0x0, kTargetId = 0x4, kTime = 0x8, kRate = 0xC;
}

} // namespace quorix::game

// ---- Keys and interpolation ----
DECLARE_GAME_FUNCTION(func_80021F10);   // a0 track, a1 t bits, a2 earlier key out, a3 later key out -> v0 later
DECLARE_GAME_FUNCTION(func_80021FC8);   // the same for the rotation channel
DECLARE_GAME_FUNCTION(func_80022080);   // the same for the shape channel
DECLARE_GAME_FUNCTION(func_80022138);   // the same for a ValueTrack
DECLARE_GAME_FUNCTION(func_800221F0);   // a0 track, a1 t bits, a2 Vec3f out: position at t
DECLARE_GAME_FUNCTION(func_8002243C);   // a0 track, a1 t bits, a2 Mtx3f out: rotation at t
DECLARE_GAME_FUNCTION(func_800227FC);   // a0 track, a1 t bits, a2 nine f32 out: shape at t
DECLARE_GAME_FUNCTION(func_80022928);   // a0 definition, a1 object, a2 Vec3f: from the home frame
DECLARE_GAME_FUNCTION(func_800229A0);   // a0 definition, a1 object, a2 Mtx3f: from the home frame
// ---- Definition loader ----
DECLARE_GAME_FUNCTION(func_80021174);   // a0 definition, a2 decompressed data
DECLARE_GAME_FUNCTION(func_80021138);   // a0 cursor, a1 index, a2 count, a3 last value, sp+16 out word
DECLARE_GAME_FUNCTION(func_80021CEC);   // a0 definition: binds value channels, queues the automatic start
DECLARE_GAME_FUNCTION(func_80021DCC);   // a0 definition: the automatic start
// ---- Track instances ----
DECLARE_GAME_FUNCTION(func_800233B8);   // a0 pool, a1 target -> v0 new instance
DECLARE_GAME_FUNCTION(func_80023084);   // a0 instance, a1 dt bits: evaluates at the record's time
DECLARE_GAME_FUNCTION(func_80023008);   // a0 record, a1 dt bits: evaluates every instance
DECLARE_GAME_FUNCTION(func_80022A1C);   // a0 instance, a1 dt bits: position step alone
DECLARE_GAME_FUNCTION(func_80022B6C);   // a0 instance, a1 dt bits: rotation step alone
DECLARE_GAME_FUNCTION(func_80022CE8);   // a0 instance: shape alone
DECLARE_GAME_FUNCTION(func_80022D38);   // a0 instance: value channels into the target's blend
DECLARE_GAME_FUNCTION(func_80023418);   // a0 record: event index for its time and rate
DECLARE_GAME_FUNCTION(func_800234DC);   // a0 record, a1 id -> v0 instance
DECLARE_GAME_FUNCTION(func_80023554);   // a0 record, a1 id -> v0 object
DECLARE_GAME_FUNCTION(func_80021E48);   // a0 instance, a1 mode: removes it
DECLARE_GAME_FUNCTION(func_80021080);   // a0 record, a1 on: the record's input-lock share
DECLARE_GAME_FUNCTION(func_80021110);   // clears the scripted input lock
// ---- Timelines ----
DECLARE_GAME_FUNCTION(func_80024508);   // a0 definition, a1 target, a2 alias id, a3 time bits, sp+16 rate bits
DECLARE_GAME_FUNCTION(func_8002490C);   // a0 definition, a1 target -> v0 record
DECLARE_GAME_FUNCTION(func_80024BF8);   // a0 definition, a1 target (0 all): stop
DECLARE_GAME_FUNCTION(func_8002504C);   // a0 record: remove
DECLARE_GAME_FUNCTION(func_800249EC);   // a0 definition, a1 target, a2 alias id, a3 rate bits
DECLARE_GAME_FUNCTION(func_80024C80);   // a0 definition, a1 target, a2 alias, a3 time, sp+16 rate, sp+20 word
DECLARE_GAME_FUNCTION(func_80024B0C);   // a0 definition, a1 target, a2 alias id: play to end
DECLARE_GAME_FUNCTION(func_80024A7C);   // a0 definition, a1 target: finish
DECLARE_GAME_FUNCTION(func_80024938);   // a0 definition, a1 target, a2 mode, a3 time, sp+16 rate
DECLARE_GAME_FUNCTION(func_80025AFC);   // a0 record, a1 mode, a2 time bits, a3 rate bits: seek
DECLARE_GAME_FUNCTION(func_80025E98);   // a0 definition, a1 target: pose push
DECLARE_GAME_FUNCTION(func_80025DDC);   // a0 record: pose push
DECLARE_GAME_FUNCTION(func_80024D74);   // a0 definition -> v0 1 when it has a kind-24 event
DECLARE_GAME_FUNCTION(func_80024DB8);   // a0 definition, a1 object, a2 point, a3 time out, sp+16 point out
DECLARE_GAME_FUNCTION(func_80024314);   // a0 record, a1 definition, a2 stop word: skippable events
// ---- Events and advance ----
DECLARE_GAME_FUNCTION(func_800235DC);   // a0 record, a1 event, a2 stop word
DECLARE_GAME_FUNCTION(func_8002526C);   // a0 record, a1 dt bits: one world step
DECLARE_GAME_FUNCTION(func_80024410);   // a0 record, a1 definition, a2 stop word: due events
DECLARE_GAME_FUNCTION(func_800251D8);   // a0 rule event, a1 value bits -> f0 factor

// ---- Services of later subsystems the timelines call ----
DECLARE_GAME_FUNCTION(func_8006C7F4);   // -> v0 the controlled actor or 0
DECLARE_GAME_FUNCTION(func_8001F518);   // a0 object, a1 count, a2 targets, a3 weights: vertex blend
DECLARE_GAME_FUNCTION(func_80052E84);   // a0 point, a1 two Vec3f (segment), a2 fraction out, a3 distance out
DECLARE_GAME_FUNCTION(func_80091AA8);   // a0 sound handle, a1 0: releases it
DECLARE_GAME_FUNCTION(func_800904E4);   // a0 address of an emitter word: releases it
DECLARE_GAME_FUNCTION(func_800912A4);   // a0 song, a1 -1: music request
DECLARE_GAME_FUNCTION(func_800913F0);   // a0 -1: music request
DECLARE_GAME_FUNCTION(play_sound);      // a0 id, a1 held, a2 volume, a3 pan -> v0 handle
DECLARE_GAME_FUNCTION(func_8009067C);   // a0 world, a1 id, a2 held, a3 source, sp+16..24 f32 -> v0 emitter
DECLARE_GAME_FUNCTION(func_800836F0);   // a0 body, a1 state
DECLARE_GAME_FUNCTION(func_80081FB8);   // a0 body, a1 first mode, a2 0, a3 second mode, sp+16 0
DECLARE_GAME_FUNCTION(func_8007A2BC);   // a0 message element, a1 id, a2, a3, sp+16
DECLARE_GAME_FUNCTION(func_8007A92C);   // a0 message element -> v0 non-zero while a message is up
DECLARE_GAME_FUNCTION(func_80077BF8);   // a0 scene request, a1 record, a2 f32 bits, a3 mode
DECLARE_GAME_FUNCTION(func_80077C6C);   // a0 scene request, a1 record, a2 f32 bits, a3 mode
DECLARE_GAME_FUNCTION(func_800766E8);   // a0 HUD element: state 2
DECLARE_GAME_FUNCTION(func_80076708);   // a0 HUD element: state 0
DECLARE_GAME_FUNCTION(func_80020714);   // a0 effect number -> v0 AnimationDef
DECLARE_GAME_FUNCTION(func_80020050);   // a0 object, a1 AnimationDef, a2 flags: starts an animation state
DECLARE_GAME_FUNCTION(func_80074C30);   // a0 rumble record, a1 effect, a2 f32 bits

namespace quorix::game {

// AnimationDef (24 bytes, a table in the game's data): a part-by-part model effect.
namespace AnimationDef {
inline constexpr uint32_t kTable = 0x8009F400;
inline constexpr uint32_t kIndex = 0x00, kSpin = 0x04, kStagger = 0x08, kDuration = 0x0C, kTail = 0x10, kFade = 0x14,
                          kSize = 24;
} // namespace AnimationDef

// AnimationState: the first 20 bytes of a node of the world's animation pool.
namespace AnimationState {
inline constexpr uint32_t kDef = 0x00, kOwner = 0x04, kDefinition = 0x08, kStartTime = 0x0C, kFlags = 0x10;
inline constexpr uint32_t kTimeReversed = 0x1, kOrderReversed = 0x2, kReleaseWhenDone = 0x4, kFinishedSent = 0x8;
inline constexpr uint32_t kFinishedMessage = 35;
} // namespace AnimationState

namespace animation_state_data {
inline constexpr uint32_t kUnit = 0x8001A030, kMatrixScale = 0x8001A02C;
inline constexpr uint32_t kStartSound = 0xA1, kStartSoundReversed = 0xA0;
// Flag bytes of a fading part: mode, blend kinds and the translucent layers.
inline constexpr uint8_t kFadeMode = 0x22, kFadeBlendFrom = 3, kFadeBlendBright = 5, kFadeBlendPlain = 4,
                         kFadeLayerBright = 7, kFadeLayerPlain = 6;
inline constexpr uint32_t kMatrixBytes = 64;
} // namespace animation_state_data

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_800200F4);   // a0 object: stops its animation state
DECLARE_GAME_FUNCTION(func_80020134);   // a0 state, a1 first render entry drawn: poses the parts
