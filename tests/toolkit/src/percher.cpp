// Writers of the perching creatures' records (see quorix_test/percher.h).
#include "quorix_test/percher.h"

#include <utility>

#include "quorix_game/object.h"
#include "quorix_game/percher.h"

namespace quorix_test::percher {

namespace G = quorix::game;
namespace D = G::percher_data;

// Writes each tuning float to its fixed address in the percher data, then writes the call sounds
// as consecutive words 4 bytes apart starting at kCallSounds, as many as t.call_sounds holds.
void plant_tuning(ConsoleRam& ram, const Tuning& t) {
    const std::pair<uint32_t, float> values[] = {
        {D::kFirstDecision, t.first_decision},       {D::kHomeRadius, t.home_radius},
        {D::kInertiaScale, t.inertia_scale},         {D::kGravityUpright, t.gravity_upright},
        {D::kGravityFactor, t.gravity_factor},       {D::kTurnSlow, t.turn_slow},
        {D::kTurnFast, t.turn_fast},                 {D::kNearestStart, t.nearest_start},
        {D::kStillSpeed, t.still_speed},             {D::kMovingReach, t.moving_reach},
        {D::kRiseSpeed, t.rise_speed},               {D::kRiseSoundFar, t.rise_sound_far},
        {D::kSoundFar, t.sound_far},                 {D::kSoundNear, t.sound_near},
        {D::kHeightLimit, t.height_limit},           {D::kAboveDistance, t.above_distance},
        {D::kNoPlayerDistance, t.no_player_distance}, {D::kAlertNear, t.alert_near},
        {D::kAlertFar, t.alert_far},                 {D::kAlertNoPerch, t.alert_no_perch},
        {D::kHomeUpright, t.home_upright},           {D::kHomeReach, t.home_reach},
        {D::kSettleRate, t.settle_rate},             {D::kSinkFloor, t.sink_floor},
        {D::kJumpReach, t.jump_reach},               {D::kJumpNearSpeed, t.jump_near_speed},
        {D::kJumpFarSpeed, t.jump_far_speed},        {D::kJumpMinimumTime, t.jump_minimum_time},
        {D::kJumpGravity, t.jump_gravity},           {D::kPerchUpright, t.perch_upright},
        {D::kPerchReach, t.perch_reach},             {D::kFleeDistance, t.flee_distance},
        {D::kPerchSearch, t.perch_search},           {D::kHomeDrift, t.home_drift},
        {D::kInspectMargin, t.inspect_margin},       {D::kIntervalLow, t.interval_low},
        {D::kIntervalHigh, t.interval_high},         {D::kIdleHeadingLow, t.idle_heading_low},
        {D::kIdleHeadingHigh, t.idle_heading_high},  {D::kWanderTurnLow, t.wander_turn_low},
        {D::kWanderTurnHigh, t.wander_turn_high},    {D::kWanderSpeedLow, t.wander_speed_low},
        {D::kWanderSpeedHigh, t.wander_speed_high},  {D::kTiltLow, t.tilt_low},
        {D::kTiltHigh, t.tilt_high},                 {D::kApproachMinimum, t.approach_minimum},
        {D::kApproachSpeedLow, t.approach_speed_low}, {D::kApproachSpeedHigh, t.approach_speed_high},
        {D::kFleeSpeed, t.flee_speed},               {D::kPerchSpeed, t.perch_speed},
        {D::kTiltPerSpeed, t.tilt_per_speed},        {D::kTiltSpeedLimit, t.tilt_speed_limit},
        {D::kTiltScale, t.tilt_scale},               {D::kContactUpright, t.contact_upright},
        {D::kWalkPush, t.walk_push},                 {D::kFootstepInterval, t.footstep_interval},
        {D::kFootstepFar, t.footstep_far},           {D::kFootstepNear, t.footstep_near},
        {D::kPerchContactNear, t.perch_contact_near}, {D::kPerchContactFar, t.perch_contact_far},
        {D::kApproachThreshold, t.approach_threshold}, {D::kPerchPush, t.perch_push},
        {D::kHomeDepth, t.home_depth},               {D::kHomeScale, t.home_scale}};
    // Each value goes straight to its absolute console address; none of them depend on a creature
    // record.
    for (const auto& [address, value] : values) ram.set_f32(address, value);
    for (size_t i = 0; i < t.call_sounds.size(); i++) {
        ram.set_word(D::kCallSounds + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(t.call_sounds[i]));
    }
}

// Stores the points twice, as three floats (12 bytes) each. The copy at local_at holds the offsets
// as given, and the copy at world_at holds them shifted by position. For example, a local point
// (1, 2, 3) at position (10, 0, 0) becomes (11, 2, 3); its z value for index 1 sits at offset 20.
void write_points(ConsoleRam& ram, uint32_t creature, uint32_t local_at, uint32_t world_at, const std::vector<Point>& points,
                  const Point& position) {
    for (size_t i = 0; i < points.size(); i++) {
        for (uint32_t k = 0; k < 3; k++) {
            const uint32_t at = 12 * static_cast<uint32_t>(i) + 4 * k;
            ram.set_f32(local_at + at, points[i][k]);
            ram.set_f32(world_at + at, position[k] + points[i][k]);
        }
    }
    // The creature's local-point fields and its physics-body vertex fields share one count, and
    // the body's vertices are the world copy.
    ram.set_word(creature + G::PerchingCreature::kPointCount, static_cast<uint32_t>(points.size()));
    ram.set_word(creature + G::PerchingCreature::kLocalPoints, local_at);
    ram.set_word(creature + G::PhysicsBody::kVertexCount, static_cast<uint32_t>(points.size()));
    ram.set_word(creature + G::PhysicsBody::kVertices, world_at);
}

void write_perch(ConsoleRam& ram, uint32_t perch, const Point& position) {
    for (uint32_t k = 0; k < 3; k++) ram.set_f32(perch + G::CreaturePerch::kPosition + 4 * k, position[k]);
    // A new perch has a zero occupant and a zero next link.
    ram.set_word(perch + G::CreaturePerch::kOccupant, 0);
    ram.set_word(perch + G::CreaturePerch::kNext, 0);
}

// Writes four 16-byte binding entries from kIndicatorBindings, each made of flags kFromStart, the
// id, a zero word and the address of one indicator field 4 bytes apart. For example, entry 2 sits
// at +32 and targets kIndicators + 8.
void write_indicator_bindings(ConsoleRam& ram, const std::array<int32_t, 4>& ids) {
    constexpr uint32_t kFromStart = 0x01, kEntrySize = 16;
    for (uint32_t i = 0; i < ids.size(); i++) {
        const uint32_t e = D::kIndicatorBindings + kEntrySize * i;
        ram.set_words(e, {kFromStart, static_cast<uint32_t>(ids[i]), 0, G::PerchPuzzleController::kIndicators + 4 * i});
    }
}

} // namespace quorix_test::percher
