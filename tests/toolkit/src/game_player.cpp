/*
 * Plants the player's tuning constants into console RAM and writes the player's bindings and class
 * record. plant runs eight helpers, each filling groups of player_data addresses through small
 * writers. vec and curve store three consecutive f32 values; bounds stores a clamp's f64 limits
 * with matching f32 results; sound gives a positional sound the shared far and near distances.
 * write_bindings fills a fixed number of 16-byte slots and pads the unused ones.
 * write_player_class zeroes a 0xB0-byte class record, then stores its fields and function slots.
 */
#include "quorix_test/game_player.h"

#include <initializer_list>

#include "quorix_game/functions.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/player.h"
#include "quorix_game/vector_math.h"

namespace quorix_test::player {

namespace {

using namespace quorix::game;
namespace pd = quorix::game::player_data;

// An f32 pi, used whole for half turns and halved for quarter turns.
constexpr float kPi = 3.14159265f;

void f32(ConsoleRam& ram, uint32_t at, float v) { ram.set_f32(at, v); }
void f64(ConsoleRam& ram, uint32_t at, double v) { mivora::write_f64(ram, at, v); }
// Writes x, y and z as f32 at at, at + 4 and at + 8, 12 bytes in all.
void vec(ConsoleRam& ram, uint32_t at, float x, float y, float z) {
    ram.set_f32(at, x);
    ram.set_f32(at + 4, y);
    ram.set_f32(at + 8, z);
}
// Same 12-byte layout as vec, holding c0, c1 and c2 in that order.
void curve(ConsoleRam& ram, uint32_t at, float c0, float c1, float c2) { vec(ram, at, c0, c1, c2); }
// The same far and near distances for every positional sound of the player.
void sound(ConsoleRam& ram, uint32_t far_at, uint32_t near_at) {
    f32(ram, far_at, 20.0f);
    f32(ram, near_at, 5.0f);
}
// A clamped value: below `low` (f64) the f32 `at_low`, above `high` (f64) the f32 `at_high`.
void bounds(ConsoleRam& ram, uint32_t low, uint32_t at_low, double low_value, uint32_t high, uint32_t at_high, double high_value) {
    // Each limit and its result get the same number. For example, bounds(..., 0.5, ..., 2.0)
    // writes 0.5 as f64 at low and 0.5f at at_low, then 2.0 and 2.0f at high and at_high. So the
    // value used below a limit equals that limit.
    f64(ram, low, low_value);
    f32(ram, at_low, static_cast<float>(low_value));
    f64(ram, high, high_value);
    f32(ram, at_high, static_cast<float>(high_value));
}

// Body setup and drawing values, then the two sequence rates.
void plant_setup_and_draw(ConsoleRam& ram) {
    namespace s = pd::setup;
    f32(ram, s::kInertiaScale, 1.0f);
    f32(ram, s::kInertiaZScale, 1.0f);
    f32(ram, s::kHeavyScale, 2.0f);
    f32(ram, s::kSubBodyMass, 0.25f);
    f32(ram, s::kCullRadius, 2.0f);
    f32(ram, s::kBeamSecondParameter, 1.0f);
    f64(ram, s::kRaisedStart, 0.5);

    namespace d = pd::draw;
    f32(ram, d::kAnchorLineWidth, 0.05f);
    f32(ram, d::kTongueWidth, 0.1f);
    f32(ram, d::kChainWidth, 0.08f);
    f32(ram, d::kLineWidth, 0.1f);
    f64(ram, d::kStretchDivisor, 2.0);
    f32(ram, d::kLagScale, 1.0f);
    // The X and Z draw scales both clamp to 0.5 through 2.0.
    bounds(ram, d::kXScaleLow, d::kXScaleAtLow, 0.5, d::kXScaleHigh, d::kXScaleAtHigh, 2.0);
    bounds(ram, d::kZScaleLow, d::kZScaleAtLow, 0.5, d::kZScaleHigh, d::kZScaleAtHigh, 2.0);
    f32(ram, d::kLowerScale, 1.0f);
    f32(ram, d::kLeanTurn, kPi);
    // kLeanLimit is f64 and kLeanAtLimit is its f32 result with the same 2.0; the split and base
    // after it are also f64.
    f64(ram, d::kLeanLimit, 2.0);
    f32(ram, d::kLeanAtLimit, 2.0f);
    f64(ram, d::kLeanSplit, 1.0);
    f64(ram, d::kLeanBase, 2.0);
    f32(ram, d::kLeanScale, 1.0f);
    f32(ram, d::kHurtDuration, 1.0f);
    f32(ram, d::kHurtShown, 1.0f);
    f32(ram, d::kHurtWobble, 10.0f);
    f32(ram, d::kHurtWidth, 1.0f);
    f32(ram, d::kHurtHeight, 1.0f);
    f32(ram, d::kHurtScale, 1.0f);
    f32(ram, d::kShadowDepth, 1.0f);
    curve(ram, d::kHurtSizeCurve, 1.0f, 0.0f, 0.0f);
    f32(ram, d::kHurtSizeLow, 0.0f);
    f32(ram, d::kHurtSizeHigh, 2.0f);
    // Curves go in as three coefficients: the hurt fade uses 1, -1, 0, while the size curve above
    // uses 1, 0, 0.
    curve(ram, d::kHurtFadeCurve, 1.0f, -1.0f, 0.0f);
    curve(ram, d::kHurtWobbleCurve, 0.1f, 0.0f, 0.0f);
    f32(ram, d::kHurtWobbleLow, 0.0f);
    f32(ram, d::kHurtWobbleHigh, 1.0f);

    f32(ram, pd::sequence::kRate, 1.0f);
    f32(ram, pd::sequence::kIdleRate, 1.0f);
}

// State changes, support sampling and control: take-off and hover values, inertia for recovery and
// hurt, pole heading and flip angles, and three positional sounds.
void plant_states(ConsoleRam& ram) {
    namespace s = pd::state;
    f32(ram, s::kPoleTakeOff, 0.5f);
    f32(ram, s::kTakeOffDivisor, 5.0f);
    f32(ram, s::kTakeOffDivisorJump, 6.0f);
    // Written by hand rather than through bounds, because the f32 value above the bound, 0.9,
    // differs from the f64 bound of 1.0.
    f64(ram, s::kTakeOffBound, 1.0);
    f32(ram, s::kTakeOffAboveBound, 0.9f);
    f32(ram, s::kHoverTakeOff, 0.3f);
    f32(ram, s::kRecoveryExitInertia, 0.5f);
    f32(ram, s::kHurtExitInertia, 0.5f);
    f32(ram, s::kPoleHeadingOffset, kPi / 2);
    f32(ram, s::kPoleFlipAngle, kPi / 2);
    f32(ram, s::kPoleFlipTurn, kPi);
    f32(ram, s::kHoverRateLong, 0.5f);
    f32(ram, s::kHoverRate, 1.0f);
    f32(ram, s::kThrowRate, 1.0f);
    f32(ram, s::kSeekRate, 1.0f);
    sound(ram, s::kSeekSoundFar, s::kSeekSoundNear);
    sound(ram, s::kTongueSoundFar, s::kTongueSoundNear);
    sound(ram, s::kFireSoundFar, s::kFireSoundNear);
    f32(ram, s::kRecoveryInertia, 2.0f);
    f32(ram, s::kHurtInertia, 2.0f);
    f32(ram, s::kHurtRate, 1.0f);
    curve(ram, s::kTakeOffCurve, 0.0f, 1.0f, 0.0f);
    // Throw velocity (5, 0, 2) and recoil (-1, 0, 0), each as a 3-vector.
    vec(ram, s::kThrowVelocity, 5.0f, 0.0f, 2.0f);
    vec(ram, s::kThrowRecoil, -1.0f, 0.0f, 0.0f);

    namespace su = pd::support;
    f32(ram, su::kBestStart, 1e9f);
    f32(ram, su::kSumBase, 0.0f);
    f32(ram, su::kThreshold, 0.5f);

    namespace c = pd::control;
    f32(ram, c::kAirHeight, -1.0f);
    f32(ram, c::kLookRate, 1.0f);
    // Pitch clamps to -1 and 1, using the same layout as the draw scales.
    bounds(ram, c::kPitchLow, c::kPitchAtLow, -1.0, c::kPitchHigh, c::kPitchAtHigh, 1.0);
}

// Seek, tongue and input tuning.
void plant_actions(ConsoleRam& ram) {
    namespace se = pd::seek;
    f32(ram, se::kBestStart, 1e9f);
    f32(ram, se::kFacing, 0.0f);
    f32(ram, se::kReach, 10.0f);
    f32(ram, se::kProbeHeight, 1.0f);
    f32(ram, se::kAheadScale, 1.0f);
    f32(ram, se::kSpeedLow, 1.0f);
    f32(ram, se::kSpeedHigh, 2.0f);
    f32(ram, se::kVelocityShare, 0.5f);
    // The probe runs from (0, 0, 0.5) to (10, 0, 0.5), a length of 10 along x, the same as kReach.
    vec(ram, se::kProbeStart, 0.0f, 0.0f, 0.5f);
    vec(ram, se::kProbeEnd, 10.0f, 0.0f, 0.5f);
    vec(ram, se::kAheadBox, 1.0f, 1.0f, 1.0f);
    vec(ram, se::kTargetBox, 0.5f, 0.5f, 0.5f);

    namespace t = pd::tongue;
    f32(ram, t::kReach, 5.0f);
    f32(ram, t::kReachLong, 8.0f);
    f32(ram, t::kMouthScale, 1.0f);
    f32(ram, t::kFreeSound, 2.0f);
    // The tongue's pitch uses the same -1 to 1 clamp as the control pitch.
    bounds(ram, t::kPitchLow, t::kPitchAtLow, -1.0, t::kPitchHigh, t::kPitchAtHigh, 1.0);
    curve(ram, t::kYawCurve, 0.5f, 1.0f, 0.5f);
    f32(ram, t::kYawLow, 0.0f);
    f32(ram, t::kYawHigh, 3.0f);
    curve(ram, t::kPitchCurve, 0.25f, 0.5f, 1.0f);
    f32(ram, t::kPitchRateLow, 0.0f);
    f32(ram, t::kPitchRateHigh, 3.0f);

    namespace i = pd::input;
    f32(ram, i::kHazardIntervalLimit, 100.0f);
    sound(ram, i::kMoveSoundFar, i::kMoveSoundNear);
    f32(ram, i::kMoveFrequency, 2.0f);
    f32(ram, i::kMoveVolumeScale, 0.5f);
    f32(ram, i::kMoveVolumeBase, 0.5f);
    f64(ram, i::kMoveVolumeFactor, 1.0);
    f64(ram, i::kRequestTolerance, 1e-3);
    f32(ram, i::kPendingRate, 1.0f);
    f64(ram, i::kGroundGrace, 0.2);
    f32(ram, i::kBounceWindow, 1.0f);
    f64(ram, i::kRiddenBounce, 0.5);
    sound(ram, i::kLastBounceFar, i::kLastBounceNear);
    sound(ram, i::kBounceFar, i::kBounceNear);
    f32(ram, i::kJumpSpeed, 6.0f);
    f32(ram, i::kJumpSpeedAlternative, 7.0f);
    f32(ram, i::kCutMinimum, 1.0f);
    f32(ram, i::kCutDivisor, 6.0f);
    f32(ram, i::kCutDivisorAlternative, 7.0f);
    // As with the take-off pair, the cut bound is 1.0 and the value above it is 0.9, so bounds
    // cannot write them.
    f64(ram, i::kCutBound, 1.0);
    f32(ram, i::kCutAboveBound, 0.9f);
    f32(ram, i::kHoverTime, 1.0f);
    f32(ram, i::kHoverTimeLong, 2.0f);
    f32(ram, i::kPoleJump, 5.0f);
    f32(ram, i::kPoleJumpAlternative, 6.0f);
    f32(ram, i::kRecoveryTime, 0.5f);
    f64(ram, i::kSeekGrace, 0.25);
    f64(ram, i::kTongueGrace, 0.3);
    f32(ram, i::kTongueMinimum, 0.3f);
    f64(ram, i::kIdleSpeed, 0.01);
    f32(ram, i::kIdleWait, 5.0f);
    // Four f32 speeds at 4-byte steps: 5, 6, 7 and 8 at offsets 0, 4, 8 and 12.
    for (uint32_t k = 0; k < 4; k++) {
        f32(ram, i::kBounceSpeeds + 4 * k, 5.0f + static_cast<float>(k));
    }
    // Three consecutive words starting at kJumpSounds.
    ram.set_words(i::kJumpSounds, {30, 31, 32});
    curve(ram, i::kCutCurve, 0.0f, 1.0f, 0.0f);
}

// Carrying and throwing: release and aim timing, aim limits with alternatives, hold offsets and
// directions as 3-vectors, search and grab ranges, and the stage blends.
void plant_carry(ConsoleRam& ram) {
    namespace c = pd::carry;
    f32(ram, c::kReleaseDelay, 0.2f);
    f32(ram, c::kStickDeadZone, 0.1f);
    f32(ram, c::kAimSpeed, 4.0f);
    f32(ram, c::kAimAcceleration, 20.0f);
    f32(ram, c::kAimKeep, 1.0f);
    f32(ram, c::kAimLowAlternative, 1.5f);
    f32(ram, c::kAimHighAlternative, 6.0f);
    f32(ram, c::kAimLow, 1.0f);
    f32(ram, c::kAimHigh, 5.0f);
    f32(ram, c::kThrowTime, 1.0f);
    f32(ram, c::kLaunchBlend, 0.5f);
    f32(ram, c::kLaunchBlendAlternative, 0.7f);
    f32(ram, c::kHoldBaseScale, 1.0f);
    vec(ram, c::kHoldBase, 1.0f, 0.0f, 1.0f);
    vec(ram, c::kHoldDirection, 1.0f, 0.0f, 0.0f);
    vec(ram, c::kFixedHoldBase, 0.5f, 0.0f, 1.0f);
    vec(ram, c::kFixedHoldDirection, 0.0f, 0.0f, 1.0f);
    vec(ram, c::kThrowAxis, 0.0f, 1.0f, 0.0f);
    curve(ram, c::kThrowAngleCurve, 0.0f, 1.0f, 0.0f);
    f32(ram, c::kSearchBest, 1e9f);
    f32(ram, c::kReachDrop, 100.0f);
    f32(ram, c::kSearchBaseScale, 1.0f);
    f32(ram, c::kSearchRange, 64.0f);
    f32(ram, c::kGrabRange, 4.0f);
    f32(ram, c::kBeamAge, 0.5f);
    f32(ram, c::kStageHoldBaseScale, 1.0f);
    f32(ram, c::kStageBlend, 0.5f);
    f32(ram, c::kStageBlendAlternative, 0.7f);

    // The two pd::curve constants are planted alongside the carry values.
    f32(ram, pd::curve::kNarrowSegment, 1e-6f);
    f32(ram, pd::curve::kOne, 1.0f);
}

// Body part springs, then the pole. Every damping value in both groups is negative, such as
// kHurtDamping -5 and kSpinDamping -2.
void plant_parts(ConsoleRam& ram) {
    namespace p = pd::parts;
    f32(ram, p::kLagVelocityShare, 0.5f);
    f32(ram, p::kLagSpring, 10.0f);
    f32(ram, p::kLagKeep, 0.9f);
    f32(ram, p::kHurtStiffness, 20.0f);
    f32(ram, p::kHurtDamping, -5.0f);
    bounds(ram, p::kLeanLow, p::kLeanAtLow, -1.0, p::kLeanHigh, p::kLeanAtHigh, 1.0);
    f32(ram, p::kLeanBack, 10.0f);
    f32(ram, p::kLeanForward, 20.0f);
    f32(ram, p::kLeanDamping, -4.0f);
    f32(ram, p::kTailRaised, 1.0f);
    f32(ram, p::kTailStiffness, 10.0f);
    f32(ram, p::kTailDamping, -3.0f);
    f32(ram, p::kTailLow, -1.0f);
    f32(ram, p::kTailHigh, 1.0f);
    f32(ram, p::kTailWeightCap, 1.0f);
    vec(ram, p::kLeanAxis, 1.0f, 0.0f, 0.0f);
    // kLeanAxis is the unit x vector. The push vectors are small: 0.01 along x for lean and 0.01
    // along z for the tail.
    curve(ram, p::kLeanCurve, 0.0f, 0.5f, 0.0f);
    vec(ram, p::kLeanPush, 0.01f, 0.0f, 0.0f);
    vec(ram, p::kTailPush, 0.0f, 0.0f, 0.01f);
    // Free limits are plus and minus 0.5 and lock limits plus and minus 1, for both upper and
    // lower.
    f32(ram, p::kUpperFreeHigh, 0.5f);
    f32(ram, p::kUpperFreeLow, -0.5f);
    f32(ram, p::kLowerFreeHigh, 0.5f);
    f32(ram, p::kLowerFreeLow, -0.5f);
    f32(ram, p::kUpperLockHigh, 1.0f);
    f32(ram, p::kUpperLockLow, -1.0f);
    f32(ram, p::kLowerLockHigh, 1.0f);
    f32(ram, p::kLowerLockLow, -1.0f);
    f32(ram, p::kStillDrive, 0.1f);
    f32(ram, p::kExtentMargin, 0.1f);
    // A one-sided form of bounds: f64 limits at both ends, but an f32 result only at the high end,
    // equal to its limit of 5.
    f64(ram, p::kExtentLow, 0.1);
    f64(ram, p::kExtentHigh, 5.0);
    f32(ram, p::kExtentAtHigh, 5.0f);

    namespace o = pd::pole;
    f32(ram, o::kHeadingOffset, kPi / 2);
    f32(ram, o::kStop, 0.2f);
    f32(ram, o::kStart, 0.3f);
    f32(ram, o::kAlong, kPi / 2);
    f32(ram, o::kFollow, 0.5f);
    f32(ram, o::kSpinScale, 2.0f);
    f32(ram, o::kRestLength, 1.0f);
    f32(ram, o::kRadialGain, 10.0f);
    f32(ram, o::kFastSpeed, 5.0f);
    f32(ram, o::kFastDamping, -1.0f);
    f32(ram, o::kSideDamping, -2.0f);
    f32(ram, o::kAlongDamping, -0.5f);
    f32(ram, o::kDrive, 5.0f);
    f32(ram, o::kDriveAlternative, 6.0f);
    f32(ram, o::kSpinStiffness, 10.0f);
    f32(ram, o::kSpinDamping, -2.0f);
    curve(ram, o::kDriveCurve, 1.0f, 0.0f, 0.0f);
}

// Per-frame values: spin window, surface and roll limits, the roll sound with its pitch and
// volume, sparkle parameters, then facing and target blending.
void plant_frame(ConsoleRam& ram) {
    namespace f = pd::frame;
    f64(ram, f::kSpinWindow, 1.0);
    f32(ram, f::kSurfaceDivisor, 1.0f);
    f32(ram, f::kSurfaceDivisorAlternative, 2.0f);
    f64(ram, f::kSurfaceBound, 1.0);
    f32(ram, f::kSurfaceAtBound, 1.0f);
    f64(ram, f::kRollBound, 10.0);
    f32(ram, f::kRollAtBound, 10.0f);
    f32(ram, f::kRollMinimum, 0.1f);
    sound(ram, f::kRollSoundFar, f::kRollSoundNear);
    f32(ram, f::kRollPitch, 10.0f);
    f32(ram, f::kRollPitchAlternative, 12.0f);
    f32(ram, f::kRollPitchOffset, 1.0f);
    f32(ram, f::kRollVolume, 10.0f);
    f32(ram, f::kRollVolumeAlternative, 12.0f);
    f32(ram, f::kRollVolumeScale, 1.0f);
    f64(ram, f::kRollVolumeFactor, 1.0);
    f32(ram, f::kSparkleTime, 0.5f);
    // Six f32 values counting 1 to 6: k = 0 writes 1.0 at +0, and k = 5 writes 6.0 at +20.
    for (uint32_t k = 0; k < 6; k++) {
        f32(ram, f::kSparkleParameters + 4 * k, static_cast<float>(k + 1));
    }
    f32(ram, f::kHurtExpiry, 1.0f);

    namespace fa = pd::facing;
    f32(ram, fa::kAimYawShare, 0.5f);
    bounds(ram, fa::kPitchLow, fa::kPitchAtLow, -1.0, fa::kPitchHigh, fa::kPitchAtHigh, 1.0);
    f32(ram, fa::kNarrowSpan, 1e-6f);
    f32(ram, fa::kOne, 1.0f);
    f32(ram, fa::kDriveRate, 5.0f);
    f32(ram, fa::kDriveTime, 0.1f);
    curve(ram, fa::kAimCurve, 1.0f, 0.0f, 0.0f);
    // Six rows, one per mode, at kRateTable + kRateRowSize * mode. Each row gets the same four f32
    // values in its first 16 bytes; any bytes past those keep what they held.
    for (uint32_t mode = 0; mode < 6; mode++) {
        const uint32_t row = fa::kRateTable + fa::kRateRowSize * mode;
        f32(ram, row, 1.0f);
        f32(ram, row + 4, 0.2f);
        f32(ram, row + 8, 3.0f);
        f32(ram, row + 12, 0.8f);
    }

    namespace t = pd::targets;
    f32(ram, t::kLagVelocityShare, 0.5f);
    f32(ram, t::kLagSpring, 10.0f);
    f32(ram, t::kLagVelocityKeep, 0.9f);
    f32(ram, t::kLagPositionKeep, 1.0f);
    f32(ram, t::kHangBlend, 0.5f);
    f64(ram, t::kBlendTime, 0.5);
    f64(ram, t::kSettleSpeed, 0.1);
    f32(ram, t::kRollDecay, 0.5f);
    curve(ram, t::kBlendCurve, 1.0f, -1.0f, 0.0f);
}

// Orientation gains and tilts, body physics, then contact response.
void plant_body(ConsoleRam& ram) {
    namespace o = pd::orientation;
    f32(ram, o::kGain1, 10.0f);
    f32(ram, o::kGain2, 50.0f);
    f32(ram, o::kAimLean, 0.3f);
    f32(ram, o::kThrowLean, 0.3f);
    f32(ram, o::kSpeedLean, 0.1f);
    f32(ram, o::kSkidShare, 0.5f);
    f64(ram, o::kStillSpeed, 0.05);
    f32(ram, o::kHurtGain1, 5.0f);
    f32(ram, o::kHurtGain2, 20.0f);
    f64(ram, o::kPoleTiltScale, 1.0);
    f64(ram, o::kPoleTiltBound, 1.0);
    f32(ram, o::kPoleTiltAtBound, 1.0f);
    f32(ram, o::kPoleGain1, 10.0f);
    f32(ram, o::kPoleGain2, 50.0f);
    // Travel, climb and pole tilt each pair an f64 bound with an f32 result of the same 1.0.
    f64(ram, o::kTravelDivisor, 10.0);
    f64(ram, o::kTravelBound, 1.0);
    f32(ram, o::kTravelAtBound, 1.0f);
    f64(ram, o::kClimbScale, 0.1);
    f64(ram, o::kClimbBound, 1.0);
    f32(ram, o::kClimbAtBound, 1.0f);
    f64(ram, o::kRiseTilt, 0.2);
    f64(ram, o::kFallTilt, 0.1);
    f64(ram, o::kTravelStillSpeed, 0.05);
    vec(ram, o::kRecoveryCommand, 0.0f, 0.0f, 0.0f);

    namespace p = pd::physics;
    f32(ram, p::kLowerSlack, 0.01f);
    f32(ram, p::kLowerSlackLength, 1.0f);
    f32(ram, p::kLowerLimit, 100.0f);
    f32(ram, p::kLowerReaction, -0.25f);
    f32(ram, p::kTwinGain, 50.0f);
    f32(ram, p::kTwinReaction, -0.25f);
    f32(ram, p::kWallThreshold, 0.0f);
    f64(ram, p::kWallMinimum, 0.1);
    f32(ram, p::kStillSpeed, 0.05f);
    f32(ram, p::kStillLength, 1.0f);
    f32(ram, p::kUnit, 1.0f);
    f32(ram, p::kReverse, 2.0f);
    f32(ram, p::kSlowSpeed, 1.0f);
    f32(ram, p::kSlowBase, 1.0f);
    f32(ram, p::kForward, 8.0f);
    f32(ram, p::kSideGain, 1.0f);
    f32(ram, p::kBrake, 2.0f);
    f32(ram, p::kStepWallThreshold, 0.0f);
    f64(ram, p::kStepWallMinimum, 0.1);
    f32(ram, p::kRiseDamping, -1.0f);
    f32(ram, p::kFallDamping, -0.5f);
    f32(ram, p::kHoverLift, 1.0f);
    f32(ram, p::kUpperGain, 50.0f);
    f32(ram, p::kUpperReaction, -0.25f);
    // The above, below and other gain curves all get coefficients 0, 100, 0.
    for (uint32_t c : {p::kGainAbove, p::kGainBelow, p::kGainOther}) {
        curve(ram, c, 0.0f, 100.0f, 0.0f);
    }
    curve(ram, p::kHoverCurve, 5.0f, 0.0f, 0.0f);

    namespace c = pd::contact;
    f32(ram, c::kImpactStrength, 5.0f);
    f32(ram, c::kImpactRate, 1.0f);
    // The two side normals are opposite: 0.5 and -0.5.
    f64(ram, c::kSideANormal, 0.5);
    f64(ram, c::kSideBNormal, -0.5);
    f32(ram, c::kSpinGrip, 1.0f);
    f32(ram, c::kSpinGripAlternative, 1.2f);
    f32(ram, c::kStill, 0.05f);
    f32(ram, c::kSkidAngle, kPi / 2);
    f32(ram, c::kRestAngle, 0.3f);
    f32(ram, c::kRestSkid, 0.01f);
    f32(ram, c::kStartAngle, 0.3f);
    f32(ram, c::kStartSkid, 0.01f);
    f32(ram, c::kSkidLength, 1.0f);
    f32(ram, c::kGrip, 1.0f);
    f32(ram, c::kLooseGrip, 0.5f);
    f32(ram, c::kBlendOffset, 1.0f);
    f32(ram, c::kBlendStill, 1.0f);
    f32(ram, c::kDirectionLength, 1.0f);
    f32(ram, c::kNormalMinimum, 1e-6f);
    f32(ram, c::kBlendOne, 1.0f);
    f32(ram, c::kDirectionMinimum, 1e-6f);
    f32(ram, c::kCoefficientOne, 1.0f);
    f32(ram, c::kFasterFactor, 1.0f);
    f32(ram, c::kSlowerFactor, 1.0f);
    f32(ram, c::kWheelLimit, 1.0f);
    f32(ram, c::kWheelLimitAlternative, 1.0f);
    f32(ram, c::kWheelFactor, 1.0f);
    // The resting pass's grip cap sits well above a standing player's normal value (some tens):
    // a cap near 1 left the lower body's grip on ice, and the push a still player gets from its
    // steering walked it off.
    f32(ram, c::kLimit, 100.0f);
    f32(ram, c::kLimitAlternative, 100.0f);
    f32(ram, c::kImpulseScale, 1.0f);
}

// Message heights and sounds, linkage, the tongue tip, the hurt sound, the shared unit axes and
// distance range, and the idle table.
void plant_rest(ConsoleRam& ram) {
    namespace m = pd::message;
    f32(ram, m::kPlacedHeight, 1.0f);
    sound(ram, m::kCarrySoundFar, m::kCarrySoundNear);
    sound(ram, m::kReachSoundFar, m::kReachSoundNear);

    namespace l = pd::linkage;
    f32(ram, l::kSample, 0.5f);
    f32(ram, l::kFirstAtOne, 0.5f);
    f32(ram, l::kSecondAtOne, 0.5f);
    f32(ram, l::kRowDivisor, 15.0f);
    f32(ram, l::kScaleAtZero, 1.0f);
    f32(ram, l::kScaleAtSample, 1.0f);
    f32(ram, l::kScaleAtOne, 1.0f);
    f64(ram, l::kBlendOne, 1.0);
    f64(ram, l::kStretchBound, 1.0);
    f32(ram, l::kStretchAtBound, 1.0f);
    f32(ram, l::kPoleHeight, 1.0f);
    f32(ram, l::kHeightRange, 3.0f);
    f32(ram, l::kSmoothingRate, 2.0f);
    f32(ram, l::kSmoothingSecondRate, 2.0f);

    namespace t = pd::tip;
    f32(ram, t::kCaptureSoundFar, 20.0f);
    f32(ram, t::kCaptureSoundNear, 5.0f);
    // The capture sound has an alternative far distance of 30 beside the usual 20 and 5.
    f32(ram, t::kCaptureSoundFarAlternative, 30.0f);
    f32(ram, t::kCaptureDistance, 0.5f);
    f32(ram, t::kLaunchScale, 1.0f);
    f32(ram, t::kLaunchSpeed, 10.0f);
    f32(ram, t::kChainSpacing, 0.5f);
    f32(ram, t::kLifetime, 1.0f);
    f32(ram, t::kLifetimeLong, 2.0f);
    f32(ram, t::kLifetimeDivisor, 1.0f);
    curve(ram, t::kCaptureSpeedCurve, 2.0f, 0.0f, 0.0f);
    f32(ram, t::kCaptureSpeedLow, 0.0f);
    f32(ram, t::kCaptureSpeedHigh, 10.0f);
    curve(ram, t::kCaptureSpinCurve, 1.0f, 0.0f, 0.0f);
    f32(ram, t::kCaptureSpinLow, 0.0f);
    f32(ram, t::kCaptureSpinHigh, 5.0f);

    sound(ram, pd::health::kHurtSoundFar, pd::health::kHurtSoundNear);

    // Unit x, y and z vectors at kUnitAxisX, kReferenceAxisB and kReferenceAxisA. The last matches
    // what plant_math in game_data already writes there.
    vec(ram, kUnitAxisX, 1.0f, 0.0f, 0.0f);
    vec(ram, kReferenceAxisB, 0.0f, 1.0f, 0.0f);
    vec(ram, kReferenceAxisA, 0.0f, 0.0f, 1.0f);
    f32(ram, math_data::kDistanceValueLow, 0.0f);
    f32(ram, math_data::kDistanceValueHigh, 1.0f);

    // The idle table: row 0 plays idle sequence 0 and moves on to row 1 or 2 (1 of 4 and 3 of
    // 4); rows 1 and 2 play sequences 1 and 2 and go back to row 0; the rows events select
    // (8 to 11) play nothing and go back to row 0.
    const auto row = [&](uint32_t r, int32_t host, std::initializer_list<std::pair<int16_t, int16_t>> candidates) {
        // Row r starts at kTable + kSize * r.
        const uint32_t at = IdleRow::kTable + IdleRow::kSize * r;
        // Clears the whole row first, so candidate slots past the given list read as zero rather
        // than as earlier RAM contents.
        for (uint32_t k = 0; k < IdleRow::kSize; k += 4) {
            ram.set_word(at + k, 0);
        }
        // host is stored as its 32-bit two's-complement bits.
        ram.set_word(at + IdleRow::kHost, static_cast<uint32_t>(host));
        uint32_t k = 0;
        for (const auto& [next, weight] : candidates) {
            // Candidate k sits kCandidateSize * k past kCandidates, with next and weight as 16-bit
            // halves. Row 0's two candidates carry weights 1 and 3, for a total of 4.
            const uint32_t c = at + IdleRow::kCandidates + IdleRow::kCandidateSize * k++;
            ram.set_half(c + IdleRow::kNext, static_cast<uint16_t>(next));
            ram.set_half(c + IdleRow::kWeight, static_cast<uint16_t>(weight));
        }
    };
    row(0, 0, {{1, 1}, {2, 3}});
    row(1, 1, {{0, 1}});
    row(2, 2, {{0, 1}});
    // Rows 3 to 11 all get host 7 and a single candidate back to row 0, so the event rows 8 to 11
    // share this form with the rows before them.
    for (uint32_t r = 3; r < 12; r++) {
        row(r, 7, {{0, 1}});
    }
}

} // namespace

// Runs the eight helpers in a fixed order.
void plant(ConsoleRam& ram) {
    plant_setup_and_draw(ram);
    plant_states(ram);
    plant_actions(ram);
    plant_carry(ram);
    plant_parts(ram);
    plant_frame(ram);
    plant_body(ram);
    plant_rest(ram);
}

// Writes count 16-byte slots from address; slot n holds flags, id, a zero word and field. Slots
// past the end of bindings get flags 0, id 0xFFFFFFFF and field 0, and bindings past count are not
// written. With count 3 and one binding, slot 0 is filled and slots 1 and 2, at +16 and +32, are
// padded.
void write_bindings(ConsoleRam& ram, uint32_t address, const std::vector<Binding>& bindings, uint32_t count) {
    for (uint32_t n = 0; n < count; n++) {
        const uint32_t at = address + 16 * n;
        const bool used = n < bindings.size();
        ram.set_words(at, {used ? bindings[n].flags : 0, used ? static_cast<uint32_t>(bindings[n].id) : 0xFFFFFFFF, 0,
                           used ? bindings[n].field : 0});
    }
}

// Zeroes the 0xB0-byte record, 44 words, so any slot not set below reads zero. It then writes the
// parent, class id, body flag and Player::kSize as the instance size.
void write_player_class(ConsoleRam& ram, uint32_t address, uint32_t parent, int32_t class_id) {
    namespace F = quorix::game::function_address;
    namespace C = ObjectClass;
    for (uint32_t offset = 0; offset < 0xB0; offset += 4) {
        ram.set_word(address + offset, 0);
    }
    ram.set_word(address + C::kParent, parent);
    ram.set_word(address + C::kClassId, static_cast<uint32_t>(class_id));
    ram.set_word(address + C::kFlags, C::kFlagBody);
    ram.set_word(address + C::kInstanceSize, Player::kSize);
    // Pairs of slot offset and function address. Most offsets come from ObjectClass; the resting,
    // response row and friction slots come from solver_slots, and the camera and control change
    // slots from player_slots.
    const std::pair<uint32_t, uint32_t> slots[] = {
        {C::kConstruct, F::func_80058050},       {C::kDraw, F::func_8005863C},
        {C::kLoad, F::func_8005809C},            {C::kSetUp, F::func_800580E0},
        {C::kAttachmentCallback, F::func_8005F26C}, {C::kUpdate, F::func_8007F660},
        {C::kApplyCorrections, F::func_8007F96C}, {C::kPostUpdate, F::func_8007FB7C},
        {C::kPlacementHook, F::func_8007FFB0},   {solver_slots::kResting, F::func_8005F114},
        {C::kActivate, F::func_80060794},        {C::kMessage, F::func_8005FC44},
        {C::kSetPosition, F::func_80081728},     {C::kSetRotation, F::func_800818D0},
        {C::kSetVelocity, F::func_80081CA0},     {C::kSetAngularVelocity, F::func_80081D60},
        {solver_slots::kResponseRows, F::func_800801C0}, {C::kPairExclusion, F::func_800611A4},
        {solver_slots::kFriction, F::func_8005F3CC}, {C::kContactReport, F::func_8005F28C},
        {C::kPreUpdate, F::func_8005CF48},       {C::kFinal, F::func_80084894},
        {player_slots::kCamera, F::func_800607B4}, {player_slots::kControlChange, F::func_80059F14},
        {C::kControlInput, F::func_8005AAE0},
    };
    // Each function address is written as one word at address + slot.
    for (const auto& [slot, function] : slots) {
        ram.set_word(address + slot, function);
    }
}

} // namespace quorix_test::player
