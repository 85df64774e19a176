// Writer of the leaping creature's game data: the load defaults and every tuning value its
// behaviour, world-step pass and draw read, the forced-state table and the base-body push, with
// values a fixture names (defaults chosen so a creature leaps, lands and draws plainly).
#pragma once

#include <array>
#include <cstdint>

#include "quorix_test/console_ram.h"

namespace quorix_test::leaper {

struct Curve {
    float k0 = 1.0f, k1 = 0.0f, k2 = 0.0f;
};
struct Limits {
    double low_test = 0.5;
    float low_value = 0.5f;
    double high_test = 2.0;
    float high_value = 2.0f;
};

struct Data {
    // Load defaults.
    float home_radius = 5.0f, spread = 0.0f, horizontal_low = 2.0f, horizontal_high = 4.0f, vertical_low = 3.0f,
          vertical_high = 6.0f, notice = 8.0f, face_time = 3.0f;
    float start_offset_factor = 1.0f;
    float release_range = 1000.0f, release_parameter = 1.0f;
    double grab_sound_after = 1.0;
    float flight_divisor = 10.0f;
    float least_prepare = 0.25f, least_airborne = 0.5f;
    double facing_test = 0.5;
    float relocate_beyond = 1.0f, start_rate = 1.0f, from_end_rate = -1.0f;
    float call_range = 1000.0f, call_a = 1.0f, call_b = 1.0f;
    double call_base = 2.0, call_scale = 1.0, call_divisor = 64.0;
    // World-step pass.
    std::array<float, 3> push{0.0f, 0.0f, -1.0f};
    float follow_factor = 1.0f;
    float prepare_pitch = 0.1f, airborne_pitch = 0.1f;
    double prepare_low = -0.5, airborne_low = -0.5, pitch_high = 0.5;
    float pitch_low_value = -0.5f, pitch_high_value = 0.5f;
    // Draw.
    Curve horizontal{}, vertical{};
    Limits horizontal_limits{}, vertical_limits{};
    float draw_scale = 1.0f, shadow_value = 0.75f;
    // One forced state per creature index.
    std::array<int32_t, 8> forced{};
};

void write(ConsoleRam& ram, const Data& data);
// One entry of the forced-state table.
void force(ConsoleRam& ram, int32_t index, int32_t state);

} // namespace quorix_test::leaper
