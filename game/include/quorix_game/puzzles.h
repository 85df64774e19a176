// The level's puzzle objects: the digit code lock, the toggle grid, timed contact switches and
// their counter, the tether anchor, the timed switch panel, the touch-timed switch, the proximity
// animators, the four-state watcher, the segmented-body object, touch plates and their counter,
// the tilting body with its bound part, and the small blink signal and locked body. Each record
// is a GameObject (most a PhysicsBody) with the fields below; the game data each reads is named
// by its console address. Everything runs on the game thread.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// Class slots these types call on other objects beyond those of object.h: the re-parent slot
// (object, new holder or 0 for the world) and the two state setters of the mini-game types.
namespace level_slots {
inline constexpr uint32_t kReparent = 0x2C, kSetStateA8 = 0xA8, kSetStateAC = 0xAC;
}

// ---- Digit code lock ----
namespace DigitCodeLock {
inline constexpr uint32_t kDials = 0x230;              // four dial objects
inline constexpr uint32_t kOpeningTimeline = 0x240;
inline constexpr uint32_t kCode = 0x244;               // s32; the thousands part after set-up
inline constexpr uint32_t kDigits = 0x248;             // four s16: thousands, hundreds, tens, units
inline constexpr uint32_t kState = 0x250;              // s32
inline constexpr int32_t kUnset = -1, kOpen = 0;
inline constexpr int32_t kDialCount = 4, kBindingCount = 5;
// A dial shows the key index of the running timeline of the definition at its +0x278.
inline constexpr uint32_t kDialTimeline = 0x278;
} // namespace DigitCodeLock
namespace code_lock_data {
inline constexpr uint32_t kBindings = 0x800A53B0;
inline constexpr uint32_t kOpenBit = 0x2;              // of the packed progress word
} // namespace code_lock_data

// ---- Toggle grid puzzle ----
namespace ToggleGridPuzzle {
inline constexpr uint32_t kStartList = 0x18;           // nine s32 light indices
inline constexpr uint32_t kStartCount = 0x3C;          // s32
inline constexpr uint32_t kLights = 0x40;              // nine light entries
inline constexpr uint32_t kLightSize = 12, kToggleTime = 0x0, kLit = 0x4, kLight = 0x8;
inline constexpr uint32_t kSolvedTimeline = 0xAC, kToggleTimeline = 0xB0;
inline constexpr int32_t kLightCount = 9, kRowLength = 5, kBindingCount = 11;
inline constexpr int32_t kToggleSelfId = 425;
} // namespace ToggleGridPuzzle
namespace toggle_grid_data {
inline constexpr uint32_t kBindings = 0x800A5400;
inline constexpr uint32_t kRows = 0x800A54B0;          // rows of five s32, row k at +20k
inline constexpr uint32_t kPressInterval = 0x8001AEA0; // f64
} // namespace toggle_grid_data

// ---- Timed contact switch and switch counter ----
namespace TimedContactSwitch {
inline constexpr uint32_t kMarkerRow = 0xCC;           // Vec3f: last row of the rotation at +0xB4
inline constexpr uint32_t kTouchTime = 0x230, kOn = 0x234, kDuration = 0x238;
inline constexpr int32_t kToucherClass = 96;
inline constexpr uint32_t kMessageOn = 24, kMessageOff = 25;
} // namespace TimedContactSwitch
namespace SwitchCounter {
inline constexpr uint32_t kDone = 0x230, kCount = 0x234, kSwitches = 0x238, kTimeline = 0x260;
inline constexpr int32_t kSwitchCapacity = 10, kBindingCount = 2;
inline constexpr int32_t kSong = 4;
} // namespace SwitchCounter
namespace contact_switch_data {
inline constexpr uint32_t kOnDuration = 0x8001B0C4, kTimelineRate = 0x8001B0C8;
inline constexpr uint32_t kBindings = 0x800A5840;
} // namespace contact_switch_data

// ---- Tether anchor ----
namespace TetherAnchor {
inline constexpr uint32_t kTargetId = 0x230, kTarget = 0x234, kModel = 0x238, kTargetStart = 0x23C,
                          kPullDirection = 0x248, kPull = 0x254, kLow = 0x260, kHigh = 0x264, kMaxLength = 0x268;
inline constexpr int32_t kNoTarget = -1, kBindingCount = 1;
} // namespace TetherAnchor
namespace tether_data {
inline constexpr uint32_t kBindings = 0x800A5860;
inline constexpr uint32_t kHalf = 0x8001B0D0, kWidth = 0x8001B0D4, kStartWeight = 0x8001B0D8;
} // namespace tether_data

// ---- Timed switch panel and its switches ----
namespace SwitchPanel {
inline constexpr uint32_t kSwitches = 0x230;           // 13 pairs {switch, pressed flag}
inline constexpr uint32_t kPairSize = 8, kPressed = 4;
inline constexpr uint32_t kFound = 0x298, kPressedCount = 0x29C, kLimit = 0x2A0, kPressTrack = 0x2A4,
                          kReleaseTrack = 0x2A8, kPressTimeline = 0x2AC, kSuccessTimeline = 0x2B0, kDeadline = 0x2B4,
                          kSolved = 0x2B8;
inline constexpr int32_t kCapacity = 13, kFirstId = 380, kBindingCount = 4;
} // namespace SwitchPanel
namespace PanelSwitch {
inline constexpr uint32_t kPanel = 0x230, kState = 0x234, kStateTime = 0x238, kAnimation = 0x23C, kPressTrack = 0x240,
                          kReleaseTrack = 0x244;
inline constexpr int32_t kDown = 0, kGoingDown = 1, kGoingUp = 2, kUp = 3;
} // namespace PanelSwitch
namespace panel_data {
inline constexpr uint32_t kBindings = 0x800A5B90;
inline constexpr uint32_t kIdleAtLoad = 0x8001B3C0, kResetOperationRate = 0x8001B3C4, kIdleAfterReset = 0x8001B3C8,
                          kUpdateResetRate = 0x8001B3CC, kReleaseRate = 0x8001B3D0, kPressRate = 0x8001B3D4;
inline constexpr uint32_t kPressSound = 18, kSuccessSound = 26, kResetSound = 114;
} // namespace panel_data

// ---- Touch-timed switch ----
namespace TouchTimedSwitch {
inline constexpr uint32_t kLinked = 0x230, kLinkedId = 0x234, kOnTime = 0x238, kDeadline = 0x23C, kOnTimeline = 0x244,
                          kSecondTimeline = 0x248;
// The linked object's word: 1 while the switch is off, 0 while it is on.
inline constexpr uint32_t kLinkedWord = 0x230;
inline constexpr int32_t kBindingCount = 2;
} // namespace TouchTimedSwitch
namespace touch_switch_data {
inline constexpr uint32_t kBindings = 0x800A5BD0;
inline constexpr uint32_t kOff = 0x8001B3D8, kOffRate = 0x8001B3DC, kOnRate = 0x8001B3E0;
} // namespace touch_switch_data

// ---- Proximity animators ----
namespace ProximityCycler {
inline constexpr uint32_t kState = 0x230, kStateTime = 0x234, kStartScope = 0x24C, kStartTimeline = 0x250,
                          kCurrent = 0x254, kAwayTrack = 0x258, kNearTrack = 0x25C;
inline constexpr int32_t kUnset = -1, kAway = 0, kNear = 1, kBindingCount = 4;
} // namespace ProximityCycler
namespace DistancePacedAnimator {
inline constexpr uint32_t kRateC0 = 0x238, kRateC1 = 0x23C, kRateC2 = 0x240, kLeast = 0x244, kGreatest = 0x248,
                          kSecondScope = 0x24C, kSecondTimeline = 0x250, kOwnTimeline = 0x254, kNextSound = 0x260;
inline constexpr int32_t kSteadyFlag = 6;
inline constexpr uint32_t kSound = 90;
} // namespace DistancePacedAnimator
namespace animator_data {
inline constexpr uint32_t kBindings = 0x800A5BF0;
inline constexpr uint32_t kStartRate = 0x8001B3E8, kNearDistance = 0x8001B3EC, kAwayDistance = 0x8001B3F0,
                          kTrackRate = 0x8001B3F4, kSecondOffset = 0x8001B3F8, kSecondScale = 0x8001B3FC,
                          kSoundFar = 0x8001B400, kSoundNear = 0x8001B404;
inline constexpr uint32_t kIntervalBase = 0x8001B408, kIntervalStep = 0x8001B410, kIntervalDivisor = 0x8001B418;  // f64
} // namespace animator_data

// ---- Four-state watcher ----
namespace QuadStateWatcher {
inline constexpr uint32_t kWatched = 0x18, kTimeline = 0x28;
inline constexpr int32_t kFirstId = 403, kTimelineId = 407, kWatchedCount = 4;
// The watched objects' state word and the value counted.
inline constexpr uint32_t kWatchedState = 0x348;
inline constexpr int32_t kCountedState = 2;
} // namespace QuadStateWatcher

// ---- Segmented-body object ----
namespace SegmentedBodyObject {
inline constexpr uint32_t kPartner = 0x230, kOwnerLink = 0x234, kSegmented = 0x238, kWords = 0x31C, kEmitter = 0x380;
// The segmented record's mode word, and the fields of message 14's argument.
inline constexpr uint32_t kSegmentedMode = 0x08, kNoticeRecord = 0x00, kNoticePreviousMode = 0x04;
inline constexpr uint32_t kModeMessage = 14;
inline constexpr int32_t kBindingCount = 2;
} // namespace SegmentedBodyObject
namespace segmented_body_data {
inline constexpr uint32_t kBindings = 0x800AB574;
inline constexpr uint32_t kCreation = 0x8001C7E4;
inline constexpr uint32_t kRunFar = 0x8001C7E8, kRunNear = 0x8001C7EC, kStopFar = 0x8001C7F0, kStopNear = 0x8001C7F4,
                          kIdleFar = 0x8001C7F8, kIdleNear = 0x8001C7FC;
inline constexpr uint32_t kRunSound = 1, kStopSound = 2, kIdleSound = 0;
} // namespace segmented_body_data

// ---- Touch plates and plate counter ----
namespace TouchPlate {
inline constexpr uint32_t kState = 0x230, kTimeline = 0x234;
inline constexpr int32_t kUp = 0, kPressed = 1;
// The toucher's trigger distance (its radius is the body field +0x174).
inline constexpr uint32_t kToucherReach = 0x238;
inline constexpr uint32_t kMessageReleased = 26, kMessagePressed = 27, kMessageContact = 22;
} // namespace TouchPlate
namespace PlateCounter {
inline constexpr uint32_t kCount = 0x230, kGroup = 0x234, kPlates = 0x238, kTimeline = 0x240;
inline constexpr int32_t kPlateClass = 101, kPlateSlots = 2;
} // namespace PlateCounter
namespace plate_data {
inline constexpr uint32_t kLinkedBindings = 0x800AB5A0, kCounterBindings = 0x800AB5B4;
inline constexpr uint32_t kFired = 0x800AB5B0;   // s32 game data: 1 once a counter has fired
inline constexpr uint32_t kPlateRate = 0x8001C800, kCounterRate = 0x8001C804;
} // namespace plate_data

// ---- Tilting body with a bound part ----
namespace TiltingBody {
inline constexpr uint32_t kReferenceHeight = 0xB0;    // f32: the start position's z
inline constexpr uint32_t kContainer = 0x230, kGain = 0x234, kTimeline = 0x238, kPart = 0x23C, kPartRotation = 0x240,
                          kSettled = 0x264;
inline constexpr uint32_t kContainerHeight = 0x20;    // f32 of the container
inline constexpr int32_t kBindingCount = 3, kMovingFrames = 3;
inline constexpr uint32_t kMoveSound = 94, kSettleSound = 18, kRestSound = 19;
} // namespace TiltingBody
namespace tilting_data {
inline constexpr uint32_t kBindings = 0x800ABA50;
inline constexpr uint32_t kAtRest = 0x800ABA80, kMovingFrameCount = 0x800ABA84;   // s32, shared by the type
inline constexpr uint32_t kTiltBound = 0x8001CE00, kVerticalSpeed = 0x8001CE10;    // f64
inline constexpr uint32_t kTiltLimit = 0x8001CE08, kMoveFar = 0x8001CE18, kMoveNear = 0x8001CE1C, kMoveThird = 0x8001CE20,
                          kSettleTolerance = 0x8001CE24, kTimelineRate = 0x8001CE28;
} // namespace tilting_data

// ---- Blink signal, locked body and the piece sensor's link ----
namespace BlinkSignal {
inline constexpr uint32_t kLinked = 0x240, kChangeTime = 0x244, kWanted = 0x248, kSteady = 0x25C, kStep = 0x260;
inline constexpr uint32_t kLinkedValue = 0x08;   // word of the linked record compared with the wanted value
inline constexpr int32_t kSteps = 18;
} // namespace BlinkSignal
namespace PieceSensor {
inline constexpr uint32_t kGame = 0x234;
}

} // namespace quorix::game

// ---- Services of other subsystems these types call ----
DECLARE_GAME_FUNCTION(func_8006C7F4);   // -> v0 the controlled actor or 0
DECLARE_GAME_FUNCTION(func_8009BEB0);   // a0 sensor: drops what it holds (the touch-timed switch's linked object)
