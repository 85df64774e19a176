// Writers for the tether hunter: its tuning constants (ROM and game data) planted with values a
// test names, and trail points written into a hunter's ring.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quorix_test/console_ram.h"

namespace quorix_test::tether_hunter {

using Vec = std::array<float, 3>;
using Curve = std::array<float, 3>;   // c0, c1, c2

// Every constant the hunter reads, by role. The defaults make a plain, predictable hunter: the
// speed factor 1 at any heading error, a trail width of 1, durations of a few seconds.
struct Tuning {
    float top_speed = 6.0f, trail_spacing = 1.0f;
    Vec turn{1000.0f, 1.0f, 1.0f};   // turn speed and the smoothing's two curve parameters
    float least_cross = 1e-4f, trail_scale = 1.0f;
    Curve width{1.0f, 0.0f, 0.0f};
    float width_low = 0.0f, width_high = 10.0f;
    float timeline_rate = 1.0f, deploy_far = 30.0f, deploy_near = 5.0f, retract_far = 31.0f, retract_near = 6.0f,
          retract_rate = -1.0f, throw_blend = 0.5f;
    float direction_length = 1.0f, probe_half_height = 2.0f, least_normal_z = 0.5f, give_up_time = 5.0f;
    float catch_distance = 2.0f;
    double least_return_time = 1.0, home_reached = 0.5;
    float notice_far = 40.0f, notice_near = 8.0f;
    double hold_distance = 6.0, grab_distance = 3.0;
    float rest_cosine = 0.99f;
    double stand_time = 2.0, swing_time = 1.0, swing_high_time = 2.0, throw_time = 0.5, throw_time_scale = 0.5;
    float aim_rate = 4.0f, partner_easing = 0.5f, attachment_easing = 0.25f;
    float trail_lifetime = 3.0f, centre_factor = 1.0f;
    Curve speed{1.0f, 0.0f, 0.0f};
    float speed_low = 0.0f, speed_high = 1.0f;
    Vec pose{0.0f, 0.0f, 1.0f}, pose_axis{2.0f, 0.0f, 0.0f};
    Curve pose_turn{0.5f, 0.25f, 0.0f}, swing_tilt{0.1f, 0.0f, 0.0f}, swing_yaw{0.2f, 0.0f, 0.0f},
        swing_pitch{0.3f, 0.0f, 0.0f}, swing_partner_yaw{0.4f, 0.0f, 0.0f}, throw_tilt{0.0f, 1.0f, 0.0f};
};

void plant(ConsoleRam& ram, const Tuning& tuning = Tuning{});

// One trail point at ring index `index` (0..19): its time, position and up row.
void write_trail_point(ConsoleRam& ram, uint32_t hunter, int index, float time, const Vec& position,
                       const Vec& row = Vec{0.0f, 0.0f, 1.0f});
// A trail of the given points, oldest first, ending at ring index `newest`; sets the count and the
// newest index.
struct TrailPoint {
    float time;
    Vec position;
};
void write_trail(ConsoleRam& ram, uint32_t hunter, int newest, const std::vector<TrailPoint>& oldest_first);

} // namespace quorix_test::tether_hunter
