// Writers for the perching creatures' records: the tuning the behaviour and body read from game
// data, the creature's point list as the model loader leaves it, perches and the controller's
// binding table of indicator timelines. Addresses are the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quorix_test/console_ram.h"

namespace quorix_test::percher {

using Point = std::array<float, 3>;

// The game-data tuning, with values under which a creature decides on a one-unit scale: alert
// nearer than 1 or farther than 50, running from a player within 5, perches found within 8.
struct Tuning {
    float first_decision = 0.0f, home_radius = 10.0f, inertia_scale = 1.0f;
    float gravity_upright = 0.5f, gravity_factor = 1.0f, turn_slow = 1.0f, turn_fast = 1.0f;
    float nearest_start = 1e6f, still_speed = 0.01f, moving_reach = 100.0f;
    float rise_speed = 1.0f, rise_sound_far = 1000.0f, sound_far = 1000.0f, sound_near = 1000.0f;
    float height_limit = 3.0f, above_distance = 100.0f, no_player_distance = 100.0f;
    float alert_near = 1.0f, alert_far = 50.0f, alert_no_perch = 2.0f;
    float home_upright = 0.5f, home_reach = 0.5f, settle_rate = -0.05f, sink_floor = -2.0f;
    float jump_reach = 4.0f, jump_near_speed = 2.0f, jump_far_speed = 1.0f, jump_minimum_time = 0.01f, jump_gravity = 0.5f;
    float perch_upright = 0.5f, perch_reach = 0.5f, flee_distance = 5.0f, perch_search = 8.0f, home_drift = 1.0f;
    float inspect_margin = 0.5f, interval_low = 1.0f, interval_high = 2.0f;
    float idle_heading_low = 0.0f, idle_heading_high = 6.0f, wander_turn_low = -0.5f, wander_turn_high = 0.5f;
    float wander_speed_low = 1.0f, wander_speed_high = 2.0f, tilt_low = -0.1f, tilt_high = 0.1f;
    float approach_minimum = 0.2f, approach_speed_low = 1.0f, approach_speed_high = 2.0f, flee_speed = 3.0f, perch_speed = 2.0f;
    float tilt_per_speed = 0.1f, tilt_speed_limit = 1.0f, tilt_scale = 0.5f;
    float contact_upright = 0.5f, walk_push = 0.2f, footstep_interval = 0.3f, footstep_far = 1000.0f, footstep_near = 1000.0f;
    float perch_contact_near = 0.3f, perch_contact_far = 2.0f, approach_threshold = 0.1f, perch_push = 0.5f;
    float home_depth = 0.0f, home_scale = 1.0f;
    std::array<int32_t, 14> call_sounds{120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133};
};
void plant_tuning(ConsoleRam& ram, const Tuning& tuning = {});

// The point list of a creature at `position`: count and local points at `local_at`, world points
// (position + local, the body unturned) at `world_at`; 12 bytes a point.
void write_points(ConsoleRam& ram, uint32_t creature, uint32_t local_at, uint32_t world_at, const std::vector<Point>& points,
                  const Point& position);

// A perch at a position, free.
void write_perch(ConsoleRam& ram, uint32_t perch, const Point& position);

// The controller's binding table: four entries searched from the start of the world's objects,
// the object with id ids[i] bound to indicator field i.
void write_indicator_bindings(ConsoleRam& ram, const std::array<int32_t, 4>& ids);

} // namespace quorix_test::percher
