// The leaping creature: a body resting on a springy base body B (object 223) that leaps away
// from a player approaching from in front, pitches with its vertical speed while airborne, and
// on landing either faces the player from afar or leaps again when he comes close. Its
// animations run through a queue of up to 16 timeline requests; a call sound repeats at random
// intervals. The world-step pass pulls B back to its start and loads it with the creature's
// weight; the draw squashes the model by how far B is pressed down. All on the game thread.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// ---- LeapingCreature (a PhysicsBody, then these fields) ----
namespace LeapingCreature {
inline constexpr uint32_t kState = 0x230, kStateTime = 0x234, kBase = 0x238, kForcedIndex = 0x23C, kQueueCount = 0x240,
                          kQueue = 0x244, kRunning = 0x2C4, kLaunch = 0x2C8, kLaunchZ = 0x2D0, kStartOffset = 0x2D4,
                          kHome = 0x2E0, kHomeMarker = 0x2EC, kHomeRadius = 0x2F0, kHeading = 0x2F4,
                          kHeadingSpread = 0x2F8, kHorizontalLow = 0x2FC, kHorizontalHigh = 0x300,
                          kVerticalLow = 0x304, kVerticalHigh = 0x308, kNoticeDistance = 0x30C, kFaceBeyond = 0x310,
                          kLeapAgainBelow = 0x314, kNextCall = 0x318, kFaceTime = 0x31C, kInVolume = 0x320;
// A queue entry: the timeline definition and its mode bits.
inline constexpr uint32_t kEntryDefinition = 0x0, kEntryMode = 0x4, kEntrySize = 8;
inline constexpr int32_t kQueueCapacity = 16;
// Mode bits: run the animation from its end; relocate its start onto B first.
inline constexpr uint32_t kModeFromEnd = 0x1, kModeRelocate = 0x2;
// Animation definitions {enter, loop, leave} of the states that have them.
struct StateAnimations {
    uint32_t enter, loop, leave;
};
inline constexpr StateAnimations kRestAnimations{0x348, 0x34C, 0x350};
inline constexpr StateAnimations kForcedAnimations[7] = {   // states 7 to 13
    {0x33C, 0x37C, 0x380}, {0x354, 0x358, 0x35C}, {0x360, 0x364, 0x368}, {0x36C, 0x370, 0x374},
    {0x384, 0x388, 0x38C}, {0x390, 0x394, 0x398}, {0x39C, 0x3A0, 0x3A4}};
inline constexpr int32_t kFirstForcedState = 7, kLastForcedState = 13;
inline constexpr int32_t kNone = -1, kRest = 0, kPrepare = 1, kAirborne = 2, kFacing = 3, kReleased = 4, kGrabbed = 5,
                         kInFluid = 6;
// Object flags (GameObject::kFlags) and body flags (PhysicsBody::kSolverFlags) that force states.
inline constexpr uint32_t kFlagRelease = 0x800, kFlagInFluid = 0x400, kFlagGrabbed = 0x10000;
inline constexpr int32_t kBaseId = 223, kSelfId = 222, kNoMarker = -1, kBindingCount = 39;
inline constexpr uint32_t kReleaseSound = 76, kGrabSound = 18, kCallSound = 74, kAirborneCallSound = 75;
// Message 15 (a tint range finished; argument {object, value}) sets the forced-state index.
inline constexpr uint32_t kMessageForce = 15;
} // namespace LeapingCreature

namespace leaper_data {
// Forced states, one s32 per creature index; the game keeps eight.
inline constexpr uint32_t kForcedStates = 0x800AC634;
inline constexpr int32_t kForcedStateCount = 8;
inline constexpr uint32_t kWeightRatio = 0x800AC654;   // f32: creature mass / B's mass
inline constexpr uint32_t kBindings = 0x800AC3A0;
// Load defaults.
inline constexpr uint32_t kDefaultHomeRadius = 0x8001D250, kDefaultSpread = 0x8001D254, kDefaultHorizontalLow = 0x8001D258,
                          kDefaultHorizontalHigh = 0x8001D25C, kDefaultVerticalLow = 0x8001D260,
                          kDefaultVerticalHigh = 0x8001D264, kDefaultNotice = 0x8001D268, kDefaultFaceTime = 0x8001D26C;
inline constexpr uint32_t kStartOffsetFactor = 0x8001D270;
inline constexpr uint32_t kReleaseSoundRange = 0x8001D274, kReleaseSoundParameter = 0x8001D278;
inline constexpr uint32_t kGrabSoundAfter = 0x8001D280;   // f64 game time
inline constexpr uint32_t kFlightDivisor = 0x8001D2F8;
inline constexpr uint32_t kLeastPrepareTime = 0x8001D3E4, kLeastAirborneTime = 0x8001D3E8;
inline constexpr uint32_t kFacingTest = 0x8001D3F0;       // f64
inline constexpr uint32_t kRelocateBeyond = 0x8001D430, kStartRate = 0x8001D434, kFromEndRate = 0x8001D438;
inline constexpr uint32_t kCallRange = 0x8001D43C, kCallParameterA = 0x8001D440, kCallParameterB = 0x8001D444;
inline constexpr uint32_t kCallBase = 0x8001D448, kCallScale = 0x8001D450, kCallDivisor = 0x8001D458;   // f64
// World-step pass.
inline constexpr uint32_t kLeapPush = 0x800AC628;          // Vec3f added in states 1 to 3
inline constexpr uint32_t kFollowFactor = 0x8001D380;
inline constexpr uint32_t kPreparePitchFactor = 0x8001D39C, kPrepareLowTest = 0x8001D3A0 /* f64 */,
                          kAirbornePitchFactor = 0x8001D3A8, kAirborneLowTest = 0x8001D3B0 /* f64 */,
                          kPitchLowValue = 0x8001D3B8, kPitchHighTest = 0x8001D3C0 /* f64 */, kPitchHighValue = 0x8001D3C8;
// Draw: the squash curves' k0, k1, k2 and their limits (f64 test, f32 value).
inline constexpr uint32_t kHorizontalCurve = 0x800AC610, kVerticalCurve = 0x800AC61C;
inline constexpr uint32_t kHorizontalLowTest = 0x8001D300, kHorizontalLowValue = 0x8001D308,
                          kHorizontalHighTest = 0x8001D310, kHorizontalHighValue = 0x8001D318;
inline constexpr uint32_t kVerticalLowTest = 0x8001D320, kVerticalLowValue = 0x8001D328,
                          kVerticalHighTest = 0x8001D330, kVerticalHighValue = 0x8001D338;
inline constexpr uint32_t kDrawScale = 0x8001D33C, kShadowValue = 0x8001D340;
inline constexpr float kShadowExtent = 0.5f;
inline constexpr uint32_t kDrawSite = 0x8007E804;   // return address of the model draw call
} // namespace leaper_data

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_8007E0D0);   // load: a0 creature, a1 level record
DECLARE_GAME_FUNCTION(func_8007E17C);   // a0 creature, a1 definition, a2 mode: queue an animation
DECLARE_GAME_FUNCTION(func_8007E1C0);   // set-up: a0 creature
DECLARE_GAME_FUNCTION(func_8007E2A8);   // a0 creature, a1 state
DECLARE_GAME_FUNCTION(func_8007E854);   // messages: a0 creature, a1 id, a2 argument
DECLARE_GAME_FUNCTION(func_8007EBA8);   // update: a0 creature
DECLARE_GAME_FUNCTION(func_8007E904);   // world-step pass: a0 creature, a1 dt bits
DECLARE_GAME_FUNCTION(func_8007E688);   // draw: a0 creature, a1 camera
