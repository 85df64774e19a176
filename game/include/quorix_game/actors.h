// The actors the player can steer and the services they share: the roster that says which one
// is under control, the controllable-actor fields every such body carries, the mount record of
// a mountable object with its six modes, controller rumble, point objects with the proximity
// test against the player, and the launch-velocity solver. Everything here runs on the game
// thread (the frame pacer sets the rumble state at shutdown; console threads run one at a time).
#pragma once

#include <cstdint>

#include "quorix_game/camera.h"
#include "quorix_game/game_function.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/save.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {

// ActorRoster: the registered actors in order of registration, without gaps, and the index of
// the one under control (kNone: no actor). The array has room for kCapacity pointers; the
// game's data follows it.
namespace ActorRoster {
inline constexpr uint32_t kIndex = 0x800AB6C0;                 // s32
inline constexpr uint32_t kCount = world_data::kRosterCount;   // s32
inline constexpr uint32_t kActors = 0x800AB6C8;                // GameObject* [kCapacity]
inline constexpr int32_t kCapacity = 18;
inline constexpr int32_t kNone = -1;
} // namespace ActorRoster

// Class slots of the actors and of mountable hosts beyond those of object.h.
namespace actor_slots {
// (actor, 1 gained / 0 lost, the other actor or 0): called on every change of control.
inline constexpr uint32_t kControlNotice = 0xA8;
// (object, new parent or 0): moves an object under another parent.
inline constexpr uint32_t kReparent = 0x2C;
// (host, body) -> non-zero when the host and that body interact.
inline constexpr uint32_t kInteraction = ObjectClass::kPairExclusion;
// (object, message, argument): the listener notification of the player and the throttle craft.
inline constexpr uint32_t kNotify = ObjectClass::kEvent;
} // namespace actor_slots

// ControllableActor: a PhysicsBody with these fields. The roster sets kFlagControlled in the
// body flags exactly while the actor is the controlled one.
namespace ControllableActor {
inline constexpr uint32_t kFlagControlled = PhysicsBody::kFlagPlayer;
inline constexpr uint32_t kMount = PhysicsBody::kHolder;  // MountRecord* of a mountable actor, or 0
inline constexpr uint32_t kRequirement = 0x234;           // s32 collected items needed
inline constexpr uint32_t kRequirementText = 0x238;       // s32 text shown when it is not met
inline constexpr uint32_t kFirstText = 0x23C;             // s32 text of the first gain, -1 none
inline constexpr uint32_t kRepeatText = 0x240;            // s32 text of later gains, -1 none
inline constexpr uint32_t kSeenMask = 0x244;              // s32: low 8 bits among the seen bits
inline constexpr uint32_t kWord24C = 0x24C;               // s32 set to 1 by several set-ups
inline constexpr uint32_t kCameraHeight = 0x248;          // f32 smoothed height the camera follows
inline constexpr uint32_t kSoundEmitter = PhysicsBody::kFluidSounds;  // SoundEmitter* or 0
inline constexpr uint32_t kDismountVelocity = 0x258;      // Vec3f
inline constexpr uint32_t kFollowState = 0x264;           // s32 0 following, 1 arrived
inline constexpr int32_t kNoText = -1;
inline constexpr int32_t kFollowing = 0, kArrived = 1;
} // namespace ControllableActor

// MountRecord (0x34 bytes inside its host): the player's relation to a mountable object as a
// mode 0..5. The physics code's HolderRecord names the same words.
namespace MountRecord {
inline constexpr uint32_t kMode = HolderRecord::kKind;           // s32
inline constexpr uint32_t kChangeTime = 0x04;                    // f32 game time of the last change
inline constexpr uint32_t kHost = HolderRecord::kBody;           // GameObject*
inline constexpr uint32_t kLink = HolderRecord::kBodyAgain;      // attachment link: owner, body, next
inline constexpr uint32_t kLinkBody = HolderRecord::kId;         // the body the link hangs on, or 0
inline constexpr uint32_t kApproachMarker = HolderRecord::kFirstCaptive;
inline constexpr uint32_t kSeatMarker = HolderRecord::kSecondCaptive;
inline constexpr uint32_t kSeatRotation = HolderRecord::kVector; // Vec3f axis-angle vector
inline constexpr uint32_t kEnabled = HolderRecord::kBound;       // s32: 0 keeps the decision in mode 0
inline constexpr uint32_t kSize = 0x34;
inline constexpr int32_t kFree = 0, kApproaching = 1, kDrawnIn = 2, kSeated = 3, kGettingOff = 4, kCoolingDown = 5;
} // namespace MountRecord

// The argument of message 13: {MountRecord*, previous mode}.
namespace MountNotice {
inline constexpr uint32_t kRecord = 0x0, kPreviousMode = 0x4, kSize = 8;
}

// Message ids the actors and their hosts share.
namespace actor_messages {
inline constexpr uint32_t kEnterRoster = ObjectMessage::kJoinedWorld, kLeaveRoster = ObjectMessage::kLeavingWorld;
inline constexpr uint32_t kTimelineEnded = 8, kMountChanged = 13, kEnteredVolume = 20, kLeftVolume = 21,
                          kPendingDismount = 33;
} // namespace actor_messages

// A point object: its position (+0x18) lies in its parent's frame (the world without one).
namespace PointObject {
inline constexpr uint32_t kPoint = GameObject::kLocalRotation;   // Vec3f
inline constexpr uint32_t kState = GameObject::kChildCount;      // s32 of the collectible types
} // namespace PointObject

// The player object's fields that mounting and the actors read or write.
namespace MountedPlayer {
inline constexpr uint32_t kObjectWord = menu_words::kPlayerObject;  // GameObject* or 0
inline constexpr uint32_t kSegmentedBody = 0x3A4;   // the player's segmented-body record
inline constexpr uint32_t kLookYaw = 0x2D8, kLookPitch = 0x2DC;   // f32 look angles
inline constexpr uint32_t kLookActive = 0x50C;      // non-zero: first-person look
inline constexpr uint32_t kOwner = 0x510;           // the MountRecord that owns him, or 0
inline constexpr uint32_t kOwnMass = 0x980;         // f32: his own value of body field +0x120
} // namespace MountedPlayer

// RumbleState: drives the controller's rumble pak (one instance of the game's data).
namespace RumbleState {
inline constexpr uint32_t kAddress = menu_words::kRumble;
inline constexpr uint32_t kState = 0x04, kPattern = 0x08, kRemaining = 0x0C, kPhase = 0x10, kPak = 0x14;
// States: no pak, idle, motor on, motor off, stopping then idle, stopping then no pak; a request
// passes through kRequested so that its switch to kOn always starts the motor.
inline constexpr int32_t kNoPak = 0, kIdle = 1, kOn = 2, kOff = 3, kStopping = 4, kShuttingDown = 5, kRequested = -1;
} // namespace RumbleState

// A rumble pattern: on and off phase lengths in seconds, 8 bytes per pattern number.
namespace RumblePattern {
inline constexpr uint32_t kTable = 0x800AB9A0;
inline constexpr uint32_t kOnTime = 0x0, kOffTime = 0x4, kSize = 8;
// The last number whose entry lies before the RumbleState (numbers from 0 up).
inline constexpr int32_t kLast = static_cast<int32_t>((RumbleState::kAddress - kTable) / kSize) - 1;
} // namespace RumblePattern

// Game data and globals of these services.
namespace actor_data {
// The roster's neighbour: the game data right after the array.
inline constexpr uint32_t kRosterEnd = ActorRoster::kActors + 4 * ActorRoster::kCapacity;
// Pending dismount flag (message 33) and the default dismount velocity (Vec3f).
inline constexpr uint32_t kPendingDismount = 0x800AB690, kDefaultDismountVelocity = 0x800AB694;
// The camera-height approach: speeds v and p, time q.
inline constexpr uint32_t kHeightSpeed = 0x800AB6A0, kHeightEndSpeed = 0x800AB6A4, kHeightTime = 0x800AB6A8;
// The follow-speed curve c0, c1, c2 and its bounds.
inline constexpr uint32_t kFollowCurve = 0x800AB6AC, kFollowLow = 0x800AB6B8, kFollowHigh = 0x800AB6BC;
// The requirement texts' parameter block: the requirement and the number still missing.
inline constexpr uint32_t kRequirementBlock = 0x800E4E70, kRequirementMissing = 0x800E4E74;
// Non-zero turns the camera-height smoothing off.
inline constexpr uint32_t kNoHeightSmoothing = CameraRecord::kAddress + CameraRecord::kRequestFlag;
// The camera handler table of the actors' requests.
inline constexpr uint32_t kCameraHandlers = camera_handlers::kControl;
// The seen bits of the actors (bits 18-25), shared with the level icons.
inline constexpr uint32_t kSeenWord = progress::kLevelIconBits, kSeenShift = 18, kSeenBits = 0xFF;
// Bit of the option word (input::kEffectWord) that waives the collection requirement.
inline constexpr uint32_t kWaiveRequirement = 0x200;
// Bit of the input-mode word that gives live input, and with it contact rumble.
inline constexpr uint32_t kLiveInput = input::kModePlayer;
// f32: the contact-impulse maximum's start, the rumble threshold, thresholds of patterns 4, 3, 2.
inline constexpr uint32_t kImpulseStart = 0x8001C960, kRumbleThreshold = 0x8001C964, kPattern4Above = 0x8001C968,
                          kPattern3Above = 0x8001C96C, kPattern2Above = 0x8001C970;
// f32: arrive distance and speed, leave distance and speed, least distance with a follow speed.
inline constexpr uint32_t kArriveDistance = 0x8001C974, kArriveSpeed = 0x8001C978, kLeaveDistance = 0x8001C97C,
                          kLeaveSpeed = 0x8001C980, kFollowMinimum = 0x8001C984;
inline constexpr float kContactRumbleSeconds = 0.1f, kCounterSeconds = 5.0f;
inline constexpr int32_t kCameraPriority = 1, kLastOwnedPriority = 6;
// The range test of game data: 166..177.
inline constexpr int32_t kRangeLow = 166, kRangeHigh = 177;
} // namespace actor_data

namespace mount_data {
// f32: longest stay in mode 1, radius about the approach marker that starts mode 2, the radius
// that starts mode 1, radius about the seat marker that starts mode 3, length of mode 5, factor
// on the host's point velocity.
inline constexpr uint32_t kApproachTimeout = 0x8001D600, kDrawInRadius = 0x8001D604, kApproachRadius = 0x8001D608,
                          kSeatRadius = 0x8001D60C, kCoolDown = 0x8001D610, kPointVelocityFactor = 0x8001D614;
// Gain triples of the pull: position and velocity gains of modes 1 and 2, velocity gains of 4.
inline constexpr uint32_t kApproachGains = 0x800AC730, kApproachDamping = 0x800AC73C, kDrawInGains = 0x800AC748,
                          kDrawInDamping = 0x800AC754, kGetOffDamping = 0x800AC760;
inline constexpr int32_t kSeatSound = 7, kGetOffSound = 8;
// Buttons of the trigger dismount: the trigger, unless Z is held.
inline constexpr uint16_t kTrigger = 0x0010, kZ = 0x2000;
} // namespace mount_data

namespace rumble_data {
inline constexpr uint32_t kStopPeriod = 0x8001CDF0;   // f32 seconds
inline constexpr int32_t kChannel = 0;
} // namespace rumble_data

namespace proximity_data {
// f32 squared distances: the outer limit, the player's and the controlled actor's near limits.
inline constexpr uint32_t kOuterLimit = 0x8001C920, kPlayerNear = 0x8001C924, kActorNear = 0x8001C928;
} // namespace proximity_data

namespace launch_data {
// f32: the steep launch angle (radians), the least and greatest accepted launch speed.
inline constexpr uint32_t kSteepAngle = 0x8001D190, kMinimumSpeed = 0x8001D194, kMaximumSpeed = 0x8001D198;
} // namespace launch_data

// The game's x axis vector (the other two are in matrix.h).
inline constexpr uint32_t kAxisX = camera_data::kBillboardFallback;

// Buttons of the ControllerState words.
namespace buttons {
inline constexpr uint16_t kA = 0x8000, kB = 0x4000, kZ = 0x2000, kR = 0x0010;
inline constexpr uint16_t kCRight = 0x0001, kCLeft = 0x0002, kCDown = 0x0004, kCUp = 0x0008, kAllC = 0x000F;
} // namespace buttons

} // namespace quorix::game

// ---- Roster ----
DECLARE_GAME_FUNCTION(func_8006C7F4);   // -> v0 the controlled actor or 0
DECLARE_GAME_FUNCTION(func_8006C828);   // a0 actor -> v0 its first index or -1
DECLARE_GAME_FUNCTION(func_8006C968);   // a0 actor: registers it (refused past the capacity)
DECLARE_GAME_FUNCTION(func_8006C990);   // a0 actor: removes its first entry
DECLARE_GAME_FUNCTION(func_8006C870);   // a0 new index (-1 none): switches control
DECLARE_GAME_FUNCTION(func_8006CA6C);   // releases control
DECLARE_GAME_FUNCTION(func_8006CAF8);   // a0 actor: gives it control (releases when unregistered)
// ---- Controllable-actor base ----
DECLARE_GAME_FUNCTION(func_8006C074);   // a0 integer -> v0 1 within 166..177
DECLARE_GAME_FUNCTION(func_8006C080);   // a0 record, a1 -> +0x0C, a2 -> +0x10
DECLARE_GAME_FUNCTION(func_8006C090);   // a0 actor, a1 world, a2 parent: constructor
DECLARE_GAME_FUNCTION(func_8006C0E4);   // a0 actor, a1 message, a2 argument: shared messages
DECLARE_GAME_FUNCTION(func_8006C1E4);   // a0 actor, a1 1 gained / 0 lost: control-change base
DECLARE_GAME_FUNCTION(func_8006C39C);   // a0 actor, a1 ControllerState, a2 dt bits: input base
DECLARE_GAME_FUNCTION(func_8006C518);   // a0 actor, a1 dt bits, a2 PlacementRecord: camera target
DECLARE_GAME_FUNCTION(func_8006C5A0);   // a0 actor, sp+16 default heading, sp+20 heading out, sp+24 speed out
// ---- Mount modes ----
DECLARE_GAME_FUNCTION(func_80084AC4);   // a0 MountRecord, a1 mode
DECLARE_GAME_FUNCTION(func_80084E14);   // a0 MountRecord: the per-frame decision
DECLARE_GAME_FUNCTION(func_80085094);   // a0 MountRecord, a1 link, a2 dt bits: attachment force
DECLARE_GAME_FUNCTION(func_80085028);   // a0 MountRecord, a1 ControllerState -> v0 1 when it took the trigger
// ---- Rumble ----
DECLARE_GAME_FUNCTION(func_80074C88);   // a0 RumbleState, a1 state
DECLARE_GAME_FUNCTION(func_80074C30);   // a0 RumbleState, a1 pattern, a2 duration bits
DECLARE_GAME_FUNCTION(func_80074ADC);   // a0 RumbleState, a1 dt bits: per-frame service
DECLARE_GAME_FUNCTION(func_80074A80);   // a0 RumbleState: level-start probe
// ---- Point objects and proximity ----
DECLARE_GAME_FUNCTION(func_8006B430);   // a0 point object, a1 Vec3f out: world position
DECLARE_GAME_FUNCTION(func_8006B460);   // a0 point object, a1 new parent: set-parent slot
DECLARE_GAME_FUNCTION(func_8006B4B0);   // a0 Vec3f -> v0 1 when the player or controlled actor is near
DECLARE_GAME_FUNCTION(func_8006B76C);   // a0 object, a1 state
// ---- Launch velocity and fixed bodies ----
DECLARE_GAME_FUNCTION(func_8007B884);   // a0 A, a1 B, a2 blend bits, a3 V out -> v0 1 when a launch exists
DECLARE_GAME_FUNCTION(func_8007B850);   // a0 body, a1 world, a2 parent: constructor of a fixed body

// ---- Services of other subsystems these call ----
DECLARE_GAME_FUNCTION(func_8005A9F8);   // a0 player, a1 stick pair, a2 scale bits: first-person look
DECLARE_GAME_FUNCTION(func_80048DA4);   // a0 segmented-body record, a1 mode, a2 object
