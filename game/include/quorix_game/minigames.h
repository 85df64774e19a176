// The level's mini-games: the challenge pad with its members and the three games built on it
// (target practice, the three-in-a-row board game with its cells, opponent, arms and ball, and
// the timed collection with its pop-up pieces and boarding trigger), the trial reward they share,
// the path course, the ring sequence and the delivery game. Records are GameObjects (most of them
// PhysicsBodies) with the fields below; the game data each reads is named by its console address.
// Everything runs on the game thread.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// ---- Challenge pad and its members ----
namespace ChallengePad {
inline constexpr uint32_t kState = 0x230, kStateTime = 0x234, kMembers = 0x238, kToRelease = 0x23C, kSongPushed = 0x240;
inline constexpr int32_t kWaiting = 0, kSteppedOn = 1, kRunning = 2, kOver = 3, kOverAndLeft = 4, kAborted = 5;
inline constexpr int32_t kNoLimit = -1;
// Children of these classes (the player's and the opponent's balls) leave the world at set-up.
inline constexpr int32_t kPlayerBallClass = 49, kOpponentBallClass = 54;
} // namespace ChallengePad
namespace ChallengeMember {
inline constexpr uint32_t kOwner = 0x230, kNext = 0x234;
}
namespace pad_data {
inline constexpr uint32_t kMemberAngularGains = 0x800AAFB0;
// The player's word that lets leaving the pad abort a running game.
inline constexpr uint32_t kPlayerLeaveAborts = 0x2E4;
} // namespace pad_data

// ---- Trial reward: three games award bits 1, 2 and 4 ----
namespace TrialReward {
inline constexpr uint32_t kMask = 0x800AB498;   // u32
inline constexpr uint32_t kDoor = 0x800AB49C;   // the door object or 0
inline constexpr uint32_t kAll = 7;
inline constexpr uint32_t kTargetBit = 1, kCollectionBit = 2, kBoardBit = 4;
inline constexpr int32_t kDoorId = 473, kCompletedFlag = 2;
inline constexpr int32_t kFirstText = 172, kLaterText = 173, kAllDoneText = 175, kRepeatText = 176;
inline constexpr uint32_t kSound = 20;
} // namespace TrialReward

// ---- Target practice ----
namespace TargetRange {
inline constexpr uint32_t kStage = 0x244, kStageTime = 0x248, kTargets = 0x24C, kHits = 0x250, kMisses = 0x251;
inline constexpr int32_t kIdle = 0, kFirst = 1, kSecond = 2, kThird = 3, kLost = 4, kWon = 5;
inline constexpr int32_t kSong = 14, kMissLimit = 3;
} // namespace TargetRange
namespace TipTarget {
inline constexpr uint32_t kState = 0x230, kStateTime = 0x234, kLyingRotation = 0x238, kKind = 0x25C, kOwner = 0x260,
                          kNext = 0x264;
inline constexpr int32_t kUpright = 0, kDown = 1, kSetUp = 2;
} // namespace TipTarget
namespace target_data {
inline constexpr uint32_t kSetUpCount = 0x800E4E58;                      // s32, never reset
inline constexpr uint32_t kShownHits = 0x800E4E50, kShownMisses = 0x800E4E54;
inline constexpr uint32_t kLyingAngle = 0x8001C538, kFallen = 0x8001C53C, kUprightOne = 0x8001C540,
                          kUprightTolerance = 0x8001C544;
inline constexpr uint32_t kOrientationGains = 0x800AAFBC, kAngularGains = 0x800AAFC8;
} // namespace target_data

// ---- Board game ----
namespace BoardGame {
inline constexpr uint32_t kTurn = 0x244, kTurnTime = 0x248, kCells = 0x24C, kBoard = 0x270, kOpponent = 0x274, kBall = 0x278,
                          kTargetCell = 0x27C, kWord280 = 0x280;
inline constexpr int32_t kNoGame = 0, kClearing = 1, kPlayersTurn = 2, kOpponentsTurn = 3, kOpponentWon = 4, kDraw = 5,
                         kPlayerWon = 6;
inline constexpr int32_t kCellCount = 9, kNoEntry = -1, kNoEmptyCell = 9;
inline constexpr uint32_t kPlayerMark = 5, kOpponentMark = 6, kOccupiedBits = 0x4924924;
inline constexpr int32_t kSong = 9;
} // namespace BoardGame
// A pattern table entry: b matches when b & mask equals the pattern.
namespace BoardPattern {
inline constexpr uint32_t kMask = 0x0, kPattern = 0x4, kResult = 0x8, kSize = 12;
}
namespace board_data {
inline constexpr uint32_t kPlayerLines = 0x800AAFD4, kOpponentLines = 0x800AB034, kChoices = 0x800AB094;
inline constexpr uint32_t kLineCount = 8, kChoiceCount = 73;
inline constexpr uint32_t kTurnTexts = 0x800AB400;   // four text ids
inline constexpr uint32_t kIntroFirst = 0x8001C548, kIntroSecond = 0x8001C54C, kClearPeriod = 0x8001C550;
inline constexpr uint32_t kCellAngleStep = 0x8001C578, kCellAngleOffset = 0x8001C57C;
inline constexpr uint32_t kCellStartTime = 0x8001C574;
inline constexpr float kLaunchBlend = 0.66f;
} // namespace board_data
namespace BoardCell {
inline constexpr uint32_t kLastChange = 0x244, kOwner = 0x248, kMark = 0x25C, kMarkTime = 0x260, kIndex = 0x264, kGame = 0x268;
inline constexpr int32_t kNobody = 0, kPlayer = 1, kOpponent = 2;
} // namespace BoardCell
namespace BoardOpponent {
inline constexpr uint32_t kState = 0x230, kStateTime = 0x234, kGame = 0x238, kTarget = 0x23C, kAngle = 0x260, kArms = 0x264;
inline constexpr int32_t kAtRest = 0, kFront = 1, kGlance = 2, kSecondGlance = 3, kAim = 4, kHit = 5, kShaken = 6,
                         kRandomAim = 7;
} // namespace BoardOpponent
namespace opponent_data {
inline constexpr uint32_t kGlanceTexts = 0x800AB410, kSecondGlanceTexts = 0x800AB420, kHitInPlayerTurnTexts = 0x800AB430,
                          kHitTexts = 0x800AB440, kShakenTexts = 0x800AB450, kRandomAimTexts = 0x800AB460,
                          kAimTexts = 0x800AB470;
inline constexpr uint32_t kCandidates = 0x8001C5B8;   // nine s32 cell indices
inline constexpr uint32_t kStartAngle = 0x8001C580, kTurnOne = 0x8001C584, kTurnTolerance = 0x8001C588,
                          kTurnTimeout = 0x8001C58C, kHitRate = 0x8001C5AC, kShakenRate = 0x8001C5B0, kRate = 0x8001C5B4,
                          kGlanceStepNegative = 0x8001C600, kGlanceStepPositive = 0x8001C604,
                          kSecondStepNegative = 0x8001C608, kSecondStepPositive = 0x8001C60C,
                          kHitStepNegative = 0x8001C610, kHitStepPositive = 0x8001C614, kCellOffset = 0x8001C618,
                          kShakePositive = 0x8001C61C, kShakeNegative = 0x8001C620, kArmThreshold = 0x8001C624;
} // namespace opponent_data
namespace OpponentArm {
inline constexpr uint32_t kMode = 0x230, kModeTime = 0x234, kSide = 0x238, kTarget = 0x23C;
inline constexpr int32_t kStill = 0, kRest = 1, kSwingOne = 2, kSwingOther = 3, kFlap = 4;
} // namespace OpponentArm
namespace arm_data {
inline constexpr uint32_t kSwingOne = 0x8001C654, kSwingOther = 0x8001C658, kFlapStep = 0x8001C65C, kFlapBase = 0x8001C660,
                          kSwingDoneOne = 0x8001C628, kSwingTolerance = 0x8001C62C, kSwingTimeout = 0x8001C630,
                          kFlapInterval = 0x8001C634, kRate = 0x8001C638, kFlapRate = 0x8001C63C;
} // namespace arm_data
namespace OpponentBall {
inline constexpr uint32_t kState = 0x230, kStateTime = 0x234, kGame = 0x238;
inline constexpr int32_t kOutOfPlay = 0, kFlying = 1, kStoppedByBall = 2, kStopped = 3;
inline constexpr int32_t kStopperClass = 56;
} // namespace OpponentBall

// ---- Timed collection, pop-up pieces and the boarding trigger ----
namespace TimedCollection {
inline constexpr uint32_t kPhase = 0x244, kPhaseTime = 0x248, kPieces = 0x24C, kCounted = 0x25C;
inline constexpr int32_t kIdle = 0, kAnnouncing = 1, kRunning = 2, kTimeOut = 3, kAllCounted = 4;
inline constexpr int32_t kPieceCount = 4, kReleased = 3, kSong = 4;
inline constexpr float kCountdownSeconds = 60.0f;
} // namespace TimedCollection
namespace collection_data {
inline constexpr uint32_t kFirstMoment = 0x8001C664, kSecondHalf = 0x8001C668, kRunAt = 0x8001C66C;
}
namespace PopUpPiece {
inline constexpr uint32_t kState = 0x230, kStateTime = 0x234, kIndex = 0x238, kGame = 0x23C, kBall = 0x240, kLink = 0x244;
inline constexpr int32_t kAtBase = 0, kHolding = 1, kRising = 2, kCounted = 3, kSinking = 4;
inline constexpr uint8_t kLayerByte = 9;
} // namespace PopUpPiece
namespace piece_data {
inline constexpr uint32_t kStartLift = 0x8001C684, kTopRise = 0x8001C688, kHoldTime = 0x8001C6A4, kTopMargin = 0x8001C6A8,
                          kRestTime = 0x8001C6AC, kBaseMargin = 0x8001C6B0, kRiseTarget = 0x8001C6B4, kRiseRate = 0x8001C6B8,
                          kSinkRate = 0x8001C6BC, kTouchRadius = 0x8001C6C0, kContactRadius = 0x8001C6C4;
inline constexpr uint32_t kHoldGains = 0x800AB480, kHoldDamping = 0x800AB48C;
inline constexpr float kBraking = 10.0f;
} // namespace piece_data
namespace BoardingTrigger {
inline constexpr uint32_t kSlot = 0x230, kManager = 0x234;
inline constexpr uint32_t kBoardingDistance = 0x8001C6DC;
} // namespace BoardingTrigger

// ---- Path course ----
namespace PathCourse {
inline constexpr uint32_t kState = 0x230, kStateTime = 0x234, kRunPath = 0x238, kApproachPath = 0x23C, kCompanion = 0x240,
                          kMarkerModel = 0x244, kStartFrame = 0x248, kFinishFrame = 0x24C, kResetMarker = 0x250,
                          kHidden = 0x254, kCursorSegment = 0x258, kCursorOffset = 0x25C, kFinish = 0x260, kInvited = 0x264,
                          kMusic = 0x268;
inline constexpr int32_t kClosed = 0, kInvitation = 1, kOpen = 2, kRun = 3, kFinished = 4, kReturning = 5;
inline constexpr int32_t kCompanionId = 57, kMarkerId = 68, kRunPathId = 69, kApproachPathId = 70, kStartFrameId = 71,
                         kFinishFrameId = 72, kResetMarkerId = 73, kFinishId = 74;
inline constexpr int32_t kFrameClass = 6, kFinishedFlag = 4;
inline constexpr uint32_t kBodyFlag = 0x2000;   // added to the body flags +0x22C at set-up
inline constexpr uint32_t kOpenMessage = 1;
inline constexpr int32_t kSong = 4, kNoMusic = -1, kMarkerCount = 7;
inline constexpr int32_t kInvitationText = 108, kReturnText = 110, kLowText = 111, kLeftText = 112, kDoneText = 113,
                         kTooLateText = 114;
// The companion's fields, the reset marker's, and the start frame's record word a run sets.
inline constexpr uint32_t kCompanionValue = 0x2F4, kCompanionEmitter = 0x2FC;
inline constexpr uint32_t kMarkerPosition = 0x18, kMarkerOrientation = 0x24;
inline constexpr uint32_t kFrameRecord = 0x240, kFrameRecordWord = 0x08;
} // namespace PathCourse
namespace CoursePath {
inline constexpr uint32_t kAttributes = 0x30;
inline constexpr int32_t kPointClass = 31, kAttributeClass = 36, kAttributeSize = 4;
} // namespace CoursePath
namespace course_data {
inline constexpr uint32_t kMusicPushed = 0x800AB7F0;   // s32
inline constexpr uint32_t kCullRadius = 0x8001C9F0, kFirstMarker = 0x8001C9F4, kMarkerSpacing = 0x8001C9F8,
                          kMarkerSpin = 0x8001C9FC, kMarkerScale = 0x8001CA00;
inline constexpr uint32_t kBoxX = 0x8001CA20, kBoxLow = 0x8001CA24, kBoxHigh = 0x8001CA28;
inline constexpr uint32_t kInvitationDelay = 0x8001CA48;
inline constexpr uint32_t kPlayerStartBox = 0x8001CA4C, kCompanionStartBox = 0x8001CA58;   // X, L, H each
inline constexpr uint32_t kStartSpeed = 0x8001CA64, kResetValue = 0x8001CA68, kCompanionArea = 0x8001CA6C,
                          kApproachLimit = 0x8001CA78, kFailValue = 0x8001CA7C, kFinishedLimit = 0x8001CA80;
inline constexpr uint32_t kFinishBox = 0x8001CA84, kReturnBox = 0x8001CA90;
// The marker draw's call site (the model draw's return address in the course's draw).
inline constexpr uint32_t kMarkerDrawSite = 0x8006E2F4;
inline constexpr float kMarkerStep = 5.0f;
} // namespace course_data

// ---- Ring sequence ----
namespace RingSequence {
inline constexpr uint32_t kMembers = 0x18, kCount = 0x98, kProgress = 0x9C, kLookAhead = 0xA0, kLimit = 0xA4, kDeadline = 0xA8,
                          kRewardId = 0xAC, kReward = 0xB0, kMode = 0xB4, kWaitForAnimation = 0xB5, kMusic = 0xB8;
inline constexpr int32_t kCapacity = 32, kNoReward = -1;
inline constexpr int32_t kReset = 0, kAdvance = 1, kFail = 2;
inline constexpr int32_t kSong = 11;
inline constexpr uint32_t kRightSound = 18, kWrongSound = 19;
// Messages the group and its rings act on: a timeline ended, and the player's mount changed
// (argument {record, previous mode}; the record's mode word is its first).
inline constexpr uint32_t kTimelineEnded = 8, kMountMessage = 13;
inline constexpr uint32_t kNoticeRecord = 0x0, kNoticePreviousMode = 0x4;
inline constexpr int32_t kMountGettingOff = 4, kMountCoolingDown = 5;
} // namespace RingSequence
namespace SequenceRing {
inline constexpr uint32_t kDisplay = 0x230, kDisplayTime = 0x234, kPending = 0x238, kNumber = 0x23C, kGroupId = 0x240,
                          kGroup = 0x244, kRadius = 0x248, kArmed = 0x24C, kTransition = 0x250, kTransitions = 0x254;
inline constexpr int32_t kNone = -1, kOut = 0, kShown = 1, kHighlighted = 2, kTaken = 3, kWrong = 4;
inline constexpr int32_t kAppear = 0, kLeave = 1, kShow = 2, kHighlight = 3, kTake = 4, kTakeAgain = 5, kWrongAgain = 6;
inline constexpr int32_t kClassId = 117, kBindingCount = 7, kTransitionCount = 7;
} // namespace SequenceRing
namespace ring_data {
inline constexpr uint32_t kBindings = 0x800AB800;
inline constexpr uint32_t kIdle = 0x8001CAB0, kTransitionRate = 0x8001CACC, kMargin = 0x8001CAD0;
} // namespace ring_data

// ---- Delivery game ----
namespace DeliveryGameHost {
inline constexpr uint32_t kAccepted = 0x230, kRejected = 0x240, kAcceptedCount = 0x250, kRejectedCount = 0x254,
                          kActiveCall = 0x258, kCall = 0x25C, kGauge = 0x260, kPhase = 0x264, kStep5Timeline = 0x268,
                          kWonTimeline = 0x26C, kAfterTurnTimeline = 0x270, kWaitingTimeline = 0x274,
                          kThrowTimeline = 0x278, kSignTimelines = 0x27C, kCatch = 0x28C, kFlags = 0x290,
                          kThrowSpeed = 0x294, kThrowMarker = 0x298, kThrowPoint = 0x29C, kRow = 0x2A8;
inline constexpr uint32_t kFlagWon = 0x80000000u, kFlagThrowArmed = 0x20000000u, kFlagLate = 0x10000000u;
inline constexpr int32_t kCalling = 0, kWaiting = 1, kAccepting = 2, kAfterTurn = 3, kThrowing = 4;
inline constexpr int32_t kFirstCall = 340, kCalls = 4, kNoCall = -1, kListCapacity = 4;
inline constexpr int32_t kFirstSignId = 344, kBindingCount = 8;
inline constexpr int32_t kFirstRow = 0, kWonRow = 1, kLateRow = 2;
inline constexpr int32_t kEndText = 198;
} // namespace DeliveryGameHost
namespace DeliveryGameGauge {
inline constexpr uint32_t kLevelTimelines = 0x230, kStepTimelines = 0x248, kStep = 0x270, kTarget = 0x274, kBase = 0x278,
                          kTop = 0x27C, kDeadline = 0x280, kHost = 0x284, kEmitter = 0x288;
inline constexpr int32_t kFirstLevelId = 353, kLevels = 6, kFirstStepId = 348, kSteps = 5, kLastStep = 5;
} // namespace DeliveryGameGauge
namespace delivery_data {
inline constexpr uint32_t kCallSounds = 0x800AF680, kCallTexts = 0x800AF6B0, kRejectTexts = 0x800AF190;
inline constexpr uint32_t kRowSize = 16;
inline constexpr uint32_t kBindings = 0x800AF600;
inline constexpr uint32_t kDeadlineStart = 0x8001DA30, kThrowSpeed = 0x8001DA34;
inline constexpr uint32_t kLevelStartRate = 0x8001DA38, kLevelRate = 0x8001DA48, kStep5Rate = 0x8001DA4C, kStepRate = 0x8001DA5C,
                          kStepBackRate = 0x8001DA60, kPhaseRate = 0x8001DA74, kThrowBackRate = 0x8001DA8C;
inline constexpr uint32_t kEndFar = 0x8001DA3C, kEndNear = 0x8001DA40, kEndThird = 0x8001DA44, kLoopFar = 0x8001DA50,
                          kLoopNear = 0x8001DA54, kLoopThird = 0x8001DA58, kThrowFar = 0x8001DA98, kThrowNear = 0x8001DA9C;
inline constexpr uint32_t kRestartDivisor = 0x8001DA64, kRaiseDivisor = 0x8001DA68, kLowerDivisor = 0x8001DA6C,
                          kLateDivisor = 0x8001DA70, kWonDivisor = 0x8001DA90, kWonMessageDivisor = 0x8001DA94;
inline constexpr uint32_t kEndSound = 98, kLoopSound = 93, kThrowSound = 97, kRejectSound = 19, kLastStepSound = 20,
                          kAcceptSound = 18;
} // namespace delivery_data

} // namespace quorix::game

// ---- Services of other subsystems these types call ----
DECLARE_GAME_FUNCTION(func_8006C7F4);   // -> v0 the controlled actor or 0
DECLARE_GAME_FUNCTION(func_8006B430);   // a0 point object, a1 Vec3f out: its world position
DECLARE_GAME_FUNCTION(func_8007B884);   // a0 from, a1 to, a2 blend bits, a3 velocity out -> v0 1 when a launch exists
DECLARE_GAME_FUNCTION(func_80030874);   // a0 object, a1 path or 0: follows it, or stops following
DECLARE_GAME_FUNCTION(func_80031EEC);   // a0 path object, a1 level record: its path records
