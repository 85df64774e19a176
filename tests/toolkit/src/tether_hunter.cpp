// Writers for the tether hunter's tuning and trail.
#include "quorix_test/tether_hunter.h"

#include "mivora/rdram.h"
#include "quorix_game/tether_hunter.h"

namespace quorix_test::tether_hunter {

namespace {

namespace T = quorix::game::TetherHunter;
namespace D = quorix::game::tether_hunter_data;

// The three components go to consecutive 4-byte words starting at the given address.
void set_vec(ConsoleRam& ram, uint32_t at, const std::array<float, 3>& v) {
    for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 4 * k, v[k]);
}
void set_f64(ConsoleRam& ram, uint32_t at, double v) { mivora::write_f64(ram, at, v); }

} // namespace

void plant(ConsoleRam& ram, const Tuning& t) {
    // Every tuning field goes to its own fixed console address, grouped by width: single floats
    // here, then doubles, then three-float vectors.
    const std::pair<uint32_t, float> singles[] = {
        {D::kTopSpeed, t.top_speed},           {D::kTrailSpacing, t.trail_spacing},   {D::kLeastCross, t.least_cross},
        {D::kTrailScale, t.trail_scale},       {D::kWidthLow, t.width_low},           {D::kWidthHigh, t.width_high},
        {D::kTimelineRate, t.timeline_rate},   {D::kDeployFar, t.deploy_far},         {D::kDeployNear, t.deploy_near},
        {D::kRetractFar, t.retract_far},       {D::kRetractNear, t.retract_near},     {D::kRetractRate, t.retract_rate},
        {D::kThrowBlend, t.throw_blend},       {D::kDirectionLength, t.direction_length},
        {D::kProbeHalfHeight, t.probe_half_height}, {D::kLeastNormalZ, t.least_normal_z},
        {D::kGiveUpTime, t.give_up_time},      {D::kCatchDistance, t.catch_distance}, {D::kNoticeFar, t.notice_far},
        {D::kNoticeNear, t.notice_near},       {D::kRestCosine, t.rest_cosine},       {D::kAimRate, t.aim_rate},
        {D::kPartnerEasing, t.partner_easing}, {D::kAttachmentEasing, t.attachment_easing},
        {D::kTrailLifetime, t.trail_lifetime}, {D::kCentreFactor, t.centre_factor},   {D::kSpeedLow, t.speed_low},
        {D::kSpeedHigh, t.speed_high}};
    for (const auto& [at, v] : singles) ram.set_f32(at, v);
    const std::pair<uint32_t, double> doubles[] = {
        {D::kLeastReturnTime, t.least_return_time}, {D::kHomeReached, t.home_reached}, {D::kHoldDistance, t.hold_distance},
        {D::kGrabDistance, t.grab_distance},        {D::kStandTime, t.stand_time},     {D::kSwingTime, t.swing_time},
        {D::kSwingHighTime, t.swing_high_time},     {D::kThrowTime, t.throw_time},     {D::kThrowTimeScale, t.throw_time_scale}};
    // Doubles are written through mivora's f64 writer rather than as two f32 words.
    for (const auto& [at, v] : doubles) set_f64(ram, at, v);
    const std::pair<uint32_t, std::array<float, 3>> triples[] = {
        {D::kTurn, t.turn},           {D::kWidthCurve, t.width},           {D::kSpeedCurve, t.speed},
        {D::kPose, t.pose},           {D::kPoseAxis, t.pose_axis},         {D::kPoseTurn, t.pose_turn},
        {D::kSwingTilt, t.swing_tilt}, {D::kSwingYaw, t.swing_yaw},        {D::kSwingPitch, t.swing_pitch},
        {D::kSwingPartnerYaw, t.swing_partner_yaw}, {D::kThrowTilt, t.throw_tilt}};
    // Each triple takes 12 bytes at its address, one component per word.
    for (const auto& [at, v] : triples) set_vec(ram, at, v);
}

void write_trail_point(ConsoleRam& ram, uint32_t hunter, int index, float time, const Vec& position, const Vec& row) {
    // A point's address is the hunter's base plus the trail's offset plus index times the point
    // size. The index is not range-checked here, so callers must keep it inside the trail.
    const uint32_t point = hunter + T::kTrail + T::kPointSize * static_cast<uint32_t>(index);
    ram.set_f32(point + T::kPointTime, time);
    set_vec(ram, point + T::kPointPosition, position);
    set_vec(ram, point + T::kPointRow, row);
}

// Lays the points into the ring buffer so that the last one lands at slot newest and each earlier
// one sits one slot back.
void write_trail(ConsoleRam& ram, uint32_t hunter, int newest, const std::vector<TrailPoint>& oldest_first) {
    const int n = static_cast<int>(oldest_first.size());
    for (int i = 0; i < n; i++) {
        const int back = n - 1 - i;
        // The double modulo keeps negative differences in range. If the length were 8, with newest
        // 1 and three points, backs 2, 1 and 0 map to slots 7, 0 and 1. Points that map to the
        // same slot are overwritten by the later one.
        const int index = ((newest - back) % T::kTrailLength + T::kTrailLength) % T::kTrailLength;
        write_trail_point(ram, hunter, index, oldest_first[static_cast<size_t>(i)].time, oldest_first[static_cast<size_t>(i)].position);
    }
    // The count and the newest index are written after the points, giving the ring's fill and
    // head.
    ram.set_word(hunter + T::kTrailCount, static_cast<uint32_t>(n));
    ram.set_word(hunter + T::kTrailNewest, static_cast<uint32_t>(newest));
}

} // namespace quorix_test::tether_hunter
