// The track puzzle: a controllable grid on which the player lays track pieces cell by cell, the
// route built through the laid chain, the train that rides it and the sequence markers it must
// pass in order. Records live in console RAM at the offsets below; every constant is game data
// read at its address.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"
#include "quorix_game/world.h"

namespace quorix::game {

namespace TrackPuzzle {
inline constexpr uint32_t kWord244 = 0x244, kStage = 0x268, kFirst = 0x26C, kHead = 0x270, kMarkers = 0x274,
                          kMarkerCount = 0x278, kRunResult = 0x27C, kDue = 0x280, kCellWidth = 0x284,
                          kCellDepth = 0x288, kColumns = 0x28C, kRows = 0x290, kColumn = 0x294, kRow = 0x298,
                          kTemplateCount = 0x29C, kTemplates = 0x2A0, kRoute = 0x2A4, kTrain = 0x2A8, kOrigin = 0x2AC,
                          kStepTime = 0x2B8, kPoolCursor = 0x2BC, kPool = 0x2C0, kStationDistance = 0x2C4,
                          kMount = 0x2C8, kMountPartA = 0x2FC, kMountPartB = 0x300, kStartHeight = 0x304,
                          kStationHeight = 0x308, kStageObjects = 0x30C, kTimelineHosts = 0x31C;
inline constexpr int32_t kInitialColumns = 6, kInitialRows = 4, kTemplateSlots = 20, kStages = 4;
inline constexpr int32_t kTrainId = 103, kMountPartAId = 104, kMountPartBId = 105, kOriginId = 106,
                         kTrainPartA = 107, kTrainPartB = 108, kFirstTemplateId = 118, kLastTemplateId = 137,
                         kFirstStageId = 114, kFirstHostId = 158, kMarkerClass = 11, kKeyClass = 20;
inline constexpr uint32_t kFlagPathDriving = 0x2000;   // constructor's PhysicsBody::kSolverFlags bit
inline constexpr int32_t kMarkersSaved = 8;
inline constexpr uint32_t kRouteBytes = 28, kTemplateBytes = 80;
// The start of the track: templates 17 and 18 (ids 135 and 136) at columns 2 and 3 of row 0.
inline constexpr int32_t kStartTemplate = 17, kStationTemplate = 18, kStartPieceId = 135, kStationPieceId = 136;
inline constexpr int32_t kCursorStartColumn = 4;
} // namespace TrackPuzzle

namespace TrackPiece {
inline constexpr uint32_t kPuzzle = 0x230, kTemplate = 0x234, kOrientation = 0x238, kColumn = 0x23C, kRow = 0x240,
                          kEntry = 0x244, kKind = 0x248, kReversed = 0x24C, kPrevious = 0x250, kNext = 0x254,
                          kWaypointCount = 0x258, kWaypoints = 0x25C, kKeyRotations = 0x260, kKeyCount = 0x264,
                          kKeyPoints = 0x268;
inline constexpr uint32_t kSize = 620;
inline constexpr int32_t kKeyCapacity = 20;
inline constexpr uint32_t kClass = 0x800A0C68;
inline constexpr uint32_t kSlotClone = 0x4C;
} // namespace TrackPiece

// The choice table: 2 kinds x 4 turns x 4 button states of 16-byte entries.
namespace PieceChoice {
inline constexpr uint32_t kTemplate = 0x0, kTurn = 0x4, kKind = 0x8, kReversed = 0xC, kSize = 16;
inline constexpr uint32_t kTurnStride = 64, kKindStride = 256;
}
// The crossing table: 8 entries {relative orientation, template a, template b}.
namespace PieceCrossing {
inline constexpr uint32_t kRelative = 0x0, kA = 0x4, kB = 0x8, kSize = 12;
inline constexpr int32_t kCount = 8;
}

namespace TrackTrain {
inline constexpr uint32_t kWord24C = 0x24C, kCursor = 0x268, kCursorBody = 0x26C, kDistance = 0x270, kPuzzle = 0x274,
                          kMount = 0x278, kMountBound = 0x2A8, kState = 0x2AC, kStateTime = 0x2B0, kCamera = 0x2B4,
                          kStartSound = 0x2BC, kRunSound = 0x2C0, kStopPending = 0x2C4, kFinishPending = 0x2C8;
inline constexpr int32_t kWaiting = 0, kRunning = 1, kStopped = 2, kOffRoute = 3;
inline constexpr float kBackDistance = 2.0f;
inline constexpr uint32_t kPresetRow = 0x8009FE98;
inline constexpr int32_t kStartEffect = 50, kRunEffect = 51, kCameraSound = 41, kFadeSteps = 100;
inline constexpr uint16_t kCameraButton = 0x0008;
inline constexpr int32_t kCameraPriority = 6;
} // namespace TrackTrain

// A sequence marker: common object words reused as its links.
namespace SequenceMarker {
inline constexpr uint32_t kScale = 0xE0, kNext = 0x114, kPuzzle = 0x118, kIndex = 0x11C, kDueWord = 0x120;
inline constexpr uint32_t kDue = 0x80000000u;
}

// The collectible parts placed into the puzzle's slots, and those slots.
namespace PuzzlePart {
inline constexpr uint32_t kNumber = 0x230, kPlacedValue = 0x260, kSlot = 0x268, kNext = 0x270;
inline constexpr int32_t kParts = 4, kPlaced = 10, kProgressBitBase = 25;
}
namespace PartSlot {
inline constexpr uint32_t kPosition = 0x18, kOccupant = 0x24, kNext = 0x28;
}

namespace puzzle_data {
inline constexpr uint32_t kCellSize = 0x8001A8CC, kPieceRenderDistance = 0x8001A8D0, kPieceDrawScale = 0x8001A8D4,
                          kMarkerReach = 0x8001A8EC, kStepRepeat = 0x8001A8F0, kCullRadius = 0x8001A8F4,
                          kTrainVelocityScale = 0x8001A8F8, kCursorColour = 0x8001A8FC, kMarkerColour = 0x8001A900,
                          kCursorLift = 0x8001A904, kMarkerLower = 0x8001A908, kMarkerWidth = 0x8001A90C,
                          kMarkerDepth = 0x8001A910, kIdleStep = 0x8001A914, kStickThreshold = 0x8001A918,
                          kStraightAbove = 0x8001A91C, kStraightBelow = 0x8001A920, kRepeatDelay = 0x8001A924,
                          kKeyNearest = 0x8001A92C, kTurnAngleA = 0x8001A930, kTurnAngleB = 0x8001A934;
inline constexpr uint32_t kLargestWaypoints = 0x8009FB00, kPartsPlaced = 0x8009FB04, kStepX = 0x8009FB08,
                          kStepY = 0x8009FB18, kChoices = 0x8009FB28, kCrossings = 0x8009FD28;
// The lists of collectible parts and of their slots (the world's actor-list words).
inline constexpr uint32_t kFirstPart = world_data::kActorList, kFirstSlot = world_data::kActorListCompanion;
inline constexpr uint32_t kSavedScales = 0x800C00C0;
inline constexpr int32_t kLaySound = 59, kTakeUpSound = 60;
inline constexpr uint16_t kButtonsAll = 0xE000, kButtonTakeUp = 0x2000, kButtonA = 0x8000, kButtonB = 0x4000;
inline constexpr uint32_t kEndOfList = 0xDF000000;
} // namespace puzzle_data

namespace train_data {
inline constexpr uint32_t kReversedTurn = 0x8001A8C0, kEntryTurnA = 0x8001A8C4, kEntryTurnB = 0x8001A8C8;
inline constexpr uint32_t kSoundLow = 0x8001A938, kSoundSpan = 0x8001A93C, kSoundPitch = 0x8001A940 /* f64 */,
                          kSoundPitchOffset = 0x8001A948 /* f64 */, kSoundVolumeDivisor = 0x8001A950,
                          kSoundVolumeScale = 0x8001A958 /* f64 */;
inline constexpr uint32_t kTopSpeed = 0x8001A960, kUnit = 0x8001A964, kStopDistance = 0x8001A968,
                          kRampTime = 0x8001A96C, kStartFar = 0x8001A970, kRunFar = 0x8001A974,
                          kStopTolerance = 0x8001A998 /* f64 */, kSlowSpeed = 0x8001A9A0, kLowSpeed = 0x8001A9A4,
                          kBrakeZone = 0x8001A9A8, kRunPitchSpan = 0x8001A9AC, kRunPitch = 0x8001A9B0 /* f64 */,
                          kRunPitchOffset = 0x8001A9B8 /* f64 */, kRunVolumeDivisor = 0x8001A9C0,
                          kRunVolumeScale = 0x8001A9C8 /* f64 */, kRiderLeaves = 0x8001A9D0,
                          kVelocityScale = 0x8001A9D4, kEyeAhead = 0x8001A9D8, kTargetAhead = 0x8001A9DC;
inline constexpr uint32_t kVolumeCurve = 0x8009FD98, kVolumeLimits = 0x8009FDA4;
} // namespace train_data

namespace marker_data {
inline constexpr uint32_t kLeft = 0x800C00B0, kIndex = 0x800C00B4;
inline constexpr int32_t kFirstMessage = 117, kLaterMessage = 118, kWrongMessage = 119, kReachSound = 18,
                         kWrongSound = 19;
inline constexpr int32_t kFlagRoute = 6, kFlagFinished = 7;
} // namespace marker_data

} // namespace quorix::game

// ---- The puzzle ----
DECLARE_GAME_FUNCTION(func_80032454);   // constructor
DECLARE_GAME_FUNCTION(func_80032E24);   // load (a0 puzzle)
DECLARE_GAME_FUNCTION(func_80033FFC);   // update
DECLARE_GAME_FUNCTION(func_80033958);   // control change
DECLARE_GAME_FUNCTION(func_80033468);   // draw
DECLARE_GAME_FUNCTION(func_80032A20);   // a0 puzzle, a1 stage: raise the stage
DECLARE_GAME_FUNCTION(func_8003269C);   // a0 puzzle: the start of the track
DECLARE_GAME_FUNCTION(func_800324A8);   // a0 puzzle -> v0 a pool record
DECLARE_GAME_FUNCTION(func_80032564);   // a0 world, a1 value, a2 record: a piece built in place
DECLARE_GAME_FUNCTION(func_800338D0);   // a1 record: freed
DECLARE_GAME_FUNCTION(func_800338B0);   // a0 word A, a1 word B: edge latch
// ---- Laying and removing ----
DECLARE_GAME_FUNCTION(func_80033A24);   // control input
DECLARE_GAME_FUNCTION(func_800338D8);   // a0 puzzle: take the last piece up
DECLARE_GAME_FUNCTION(func_80031FB0);   // a0 relative orientation, a1 template A, a2 template B -> v0
DECLARE_GAME_FUNCTION(func_8003451C);   // a0 piece, a1 column, a2 row, a3 orientation, sp+16 reversed
DECLARE_GAME_FUNCTION(func_80034294);   // template load
DECLARE_GAME_FUNCTION(func_800344C0);   // a0 record, a1 template: clone
DECLARE_GAME_FUNCTION(func_800325D8);   // piece draw
// ---- Route and train ----
DECLARE_GAME_FUNCTION(func_8003202C);   // a0 puzzle: rebuild the route
DECLARE_GAME_FUNCTION(func_800352E8);   // a0 train, a1 f32 distance: back on the route at rest
DECLARE_GAME_FUNCTION(func_8003483C);   // a0 train, a1 state
DECLARE_GAME_FUNCTION(func_80034664);   // train constructor
DECLARE_GAME_FUNCTION(func_80034A00);   // train update
DECLARE_GAME_FUNCTION(func_80034774);   // train control change
DECLARE_GAME_FUNCTION(func_800346C8);   // orientation follow
DECLARE_GAME_FUNCTION(func_80034808);   // sound release
DECLARE_GAME_FUNCTION(func_800348E8);   // a0 train, a1 f32 speed: running sound
DECLARE_GAME_FUNCTION(func_80035370);   // ride camera callback
// ---- Markers ----
DECLARE_GAME_FUNCTION(func_80032C74);   // marker update
DECLARE_GAME_FUNCTION(func_80032974);   // a0 marker to make due or 0, a1 marker to retire or 0
