// The tether hunter: a body that waits at home, chases the player over the ground, deploys a
// segmented tether at close range, swings the player and throws him at a fixed target, then
// retracts the tether and chases again. Too long or too far a chase sends it home; a contact
// makes it stand still first. While it moves it leaves a trail of up to 20 points, drawn as a
// stretched model from each point to the hunter. Everything runs on the game thread.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// ---- The hunter's record (a PhysicsBody, then these fields) ----
namespace TetherHunter {
inline constexpr uint32_t kHome = 0x0A8;   // Vec3f; the distance tests read x and y only
inline constexpr uint32_t kState = 0x230, kStateTime = 0x234, kTrailModel = 0x238, kAttachment = 0x23C,
                          kGround = 0x240, kCurrent = 0x244, kWaitTimeline = 0x248, kTetherTimeline = 0x24C;
inline constexpr uint32_t kTrailCount = 0x250, kTrailNewest = 0x254, kTrail = 0x258;
inline constexpr uint32_t kTrailSpacing = 0x488, kBoundsCentre = 0x48C, kBoundsRadius = 0x498, kCameraMask = 0x49C,
                          kTopSpeed = 0x4A0, kTurn = 0x4A4 /* turn speed, then two curve parameters */,
                          kChaseRadius = 0x4B0, kLeashRadius = 0x4B4, kLongestChase = 0x4B8, kThrowTarget = 0x4BC;
// One trail point (28 bytes): its game time, position and the hunter's rotation row +0x60 then.
inline constexpr uint32_t kPointTime = 0x00, kPointPosition = 0x04, kPointRow = 0x10, kPointSize = 28;
inline constexpr int32_t kTrailLength = 20;
// The hunter's own rotation row copied into each point (the third row of the world rotation).
inline constexpr uint32_t kUpRow = 0x60;

// States: chase, wait at home, return home, stand still, tether out, tether in, coupling, hold,
// and the three swing phases (the last one throws).
inline constexpr int32_t kChase = 0, kWait = 1, kReturn = 2, kStand = 3, kDeployed = 4, kRetracting = 5,
                         kCoupling = 6, kHold = 7, kSwing = 8, kSwingHigh = 9, kThrow = 10;
inline constexpr int32_t kBeforeSetUp = -1;
inline constexpr int32_t kGroundId = 1;       // the level's collision holder
inline constexpr uint32_t kHolderTree = 0x180;  // its collision tree
inline constexpr uint32_t kBindingCount = 4;
inline constexpr uint32_t kDeploySound = 140, kNoticeSound = 141, kRetractSound = 142;
inline constexpr uint32_t kBurstEffect = 13;    // the puff a hunter gives when no ground is left
// The attachment's fields this type writes and reads beyond the segmented-body object's own: the
// pose vector of the segmented record the swing phases set.
inline constexpr uint32_t kAttachmentPose = 0x24C;
// The segmented record's modes this type asks for: couple to the player, at rest, swing.
inline constexpr int32_t kSegmentedCouple = 1, kSegmentedRest = 0, kSegmentedSwing = 3;
// A contact report: message 22 whose argument {toucher, touched} names this hunter as touched.
inline constexpr uint32_t kContactMessage = 22, kContactTouched = 0x04;
// A crossed plane of a probe hit: {f32 d, normal x, y, z}.
inline constexpr uint32_t kPlaneNormal = 0x04, kPlaneNormalZ = 0x0C;
// Hits the ground probe looks at.
inline constexpr uint32_t kProbeHits = 2;
} // namespace TetherHunter

namespace tether_hunter_data {
// Load: the top speed, the trail spacing (ROM) and the turn triple (game data); the bindings.
inline constexpr uint32_t kTopSpeed = 0x8001C6E0, kTrailSpacing = 0x8001C6E4, kTurn = 0x800AB4E0,
                          kBindings = 0x800AB4A0;
// Trail draw: the least cross-product length, the model scale, the width curve k0, k1, k2 and its
// clamp; the return address of the model draw call.
inline constexpr uint32_t kLeastCross = 0x8001C6E8, kTrailScale = 0x8001C6EC, kWidthCurve = 0x800AB4EC,
                          kWidthLow = 0x800AB4F8, kWidthHigh = 0x800AB4FC, kTrailDrawSite = 0x80067554;
// State changes: the timeline rate, the sound parameters of 140 and 142, the retract rate, the
// throw's blend.
inline constexpr uint32_t kTimelineRate = 0x8001C6F0, kDeployFar = 0x8001C720, kDeployNear = 0x8001C724,
                          kRetractFar = 0x8001C728, kRetractNear = 0x8001C72C, kRetractRate = 0x8001C730,
                          kThrowBlend = 0x8001C734;
// Movement: the direction length, the probe's half height, the least ground normal z, the give-up
// time of the return.
inline constexpr uint32_t kDirectionLength = 0x8001C738, kProbeHalfHeight = 0x8001C73C, kLeastNormalZ = 0x8001C740,
                          kGiveUpTime = 0x8001C744;
// The state machine (f32 unless marked f64).
inline constexpr uint32_t kCatchDistance = 0x8001C774, kLeastReturnTime = 0x8001C778 /* f64 */,
                          kHomeReached = 0x8001C780 /* f64 */, kNoticeFar = 0x8001C788, kNoticeNear = 0x8001C78C,
                          kHoldDistance = 0x8001C790 /* f64 */, kGrabDistance = 0x8001C798 /* f64 */,
                          kRestCosine = 0x8001C7A0, kStandTime = 0x8001C7A8 /* f64 */, kSwingTime = 0x8001C7B0 /* f64 */,
                          kSwingHighTime = 0x8001C7B8 /* f64 */, kThrowTime = 0x8001C7C0 /* f64 */,
                          kThrowTimeScale = 0x8001C7C8 /* f64 */;
// Aiming: the drive's turn rate and its easing for the partner and the attachment; the trail
// lifetime and the bounds' centre factor.
inline constexpr uint32_t kAimRate = 0x8001C7D0, kPartnerEasing = 0x8001C7D4, kAttachmentEasing = 0x8001C7D8,
                          kTrailLifetime = 0x8001C7DC, kCentreFactor = 0x8001C7E0;
// Movement's speed curve (c0, c1, c2) and its clamp.
inline constexpr uint32_t kSpeedCurve = 0x800AB500, kSpeedLow = 0x800AB50C, kSpeedHigh = 0x800AB510;
// The swing: the pose vector, the axis it turns about, and the polynomials of the phases (three
// f32 each, constant term first).
inline constexpr uint32_t kPose = 0x800AB514, kPoseAxis = 0x800AB520;
inline constexpr uint32_t kPoseTurn = 0x800AB52C, kSwingTilt = 0x800AB538, kSwingYaw = 0x800AB544,
                          kSwingPitch = 0x800AB550, kSwingPartnerYaw = 0x800AB55C, kThrowTilt = 0x800AB568;
} // namespace tether_hunter_data

namespace creatures {
// The hunter's state change (the game's func_800675B0), for the update in its own file.
void change_hunter_state(uint8_t* rdram, mivora_context* ctx, uint32_t hunter, int32_t state);
} // namespace creatures

DECLARE_GAME_FUNCTION(func_80067230);   // load: a0 hunter, a1 level record
DECLARE_GAME_FUNCTION(func_800672B4);   // set-up: a0 hunter (a1.. passed on)
DECLARE_GAME_FUNCTION(func_8006730C);   // draw: a0 hunter, a1 camera
DECLARE_GAME_FUNCTION(func_800675B0);   // state change: a0 hunter, a1 new state
DECLARE_GAME_FUNCTION(func_80068654);   // messages: a0 hunter, a1 id, a2 argument
DECLARE_GAME_FUNCTION(func_80067D30);   // update: a0 hunter, a1 dt bits
DECLARE_GAME_FUNCTION(func_80067894);   // movement step: a0 hunter, a1 dt bits

} // namespace quorix::game
