// Writer of the leaping creature's game data.
#include "quorix_test/leaper.h"

#include <utility>

#include "mivora/mivora.h"
#include "quorix_game/leaper.h"

namespace quorix_test::leaper {

namespace D = quorix::game::leaper_data;

namespace {

// Writes the three coefficients as consecutive floats at at, at + 4 and at + 8.
void curve(ConsoleRam& ram, uint32_t at, const Curve& c) {
    ram.set_f32(at, c.k0);
    ram.set_f32(at + 4, c.k1);
    ram.set_f32(at + 8, c.k2);
}
// Each test is written as a double and each value as a float, at four separately given addresses,
// so a test and its value need not be adjacent.
void limits(ConsoleRam& ram, uint32_t low_test, uint32_t low_value, uint32_t high_test, uint32_t high_value, const Limits& l) {
    mivora::write_f64(ram, low_test, l.low_test);
    ram.set_f32(low_value, l.low_value);
    mivora::write_f64(ram, high_test, l.high_test);
    ram.set_f32(high_value, l.high_value);
}

} // namespace

// Every tuning value goes to a fixed leaper_data address: floats from the first table, doubles
// through mivora::write_f64, the three push components as consecutive floats, then both curves and
// both limit sets. The result depends on write order only where two addresses overlap.
void write(ConsoleRam& ram, const Data& d) {
    const std::pair<uint32_t, float> words[] = {
        {D::kDefaultHomeRadius, d.home_radius},       {D::kDefaultSpread, d.spread},
        {D::kDefaultHorizontalLow, d.horizontal_low}, {D::kDefaultHorizontalHigh, d.horizontal_high},
        {D::kDefaultVerticalLow, d.vertical_low},     {D::kDefaultVerticalHigh, d.vertical_high},
        {D::kDefaultNotice, d.notice},                {D::kDefaultFaceTime, d.face_time},
        {D::kStartOffsetFactor, d.start_offset_factor}, {D::kReleaseSoundRange, d.release_range},
        {D::kReleaseSoundParameter, d.release_parameter}, {D::kFlightDivisor, d.flight_divisor},
        {D::kLeastPrepareTime, d.least_prepare},      {D::kLeastAirborneTime, d.least_airborne},
        {D::kRelocateBeyond, d.relocate_beyond},      {D::kStartRate, d.start_rate},
        {D::kFromEndRate, d.from_end_rate},           {D::kCallRange, d.call_range},
        {D::kCallParameterA, d.call_a},               {D::kCallParameterB, d.call_b},
        {D::kFollowFactor, d.follow_factor},          {D::kPreparePitchFactor, d.prepare_pitch},
        {D::kAirbornePitchFactor, d.airborne_pitch},  {D::kPitchLowValue, d.pitch_low_value},
        {D::kPitchHighValue, d.pitch_high_value},     {D::kDrawScale, d.draw_scale},
        {D::kShadowValue, d.shadow_value}};
    for (const auto& [at, v] : words) ram.set_f32(at, v);
    const std::pair<uint32_t, double> doubles[] = {
        {D::kGrabSoundAfter, d.grab_sound_after}, {D::kFacingTest, d.facing_test}, {D::kCallBase, d.call_base},
        {D::kCallScale, d.call_scale},            {D::kCallDivisor, d.call_divisor}, {D::kPrepareLowTest, d.prepare_low},
        {D::kAirborneLowTest, d.airborne_low},    {D::kPitchHighTest, d.pitch_high}};
    for (const auto& [at, v] : doubles) mivora::write_f64(ram, at, v);
    for (uint32_t k = 0; k < 3; k++) ram.set_f32(D::kLeapPush + 4 * k, d.push[k]);
    curve(ram, D::kHorizontalCurve, d.horizontal);
    curve(ram, D::kVerticalCurve, d.vertical);
    limits(ram, D::kHorizontalLowTest, D::kHorizontalLowValue, D::kHorizontalHighTest, D::kHorizontalHighValue, d.horizontal_limits);
    limits(ram, D::kVerticalLowTest, D::kVerticalLowValue, D::kVerticalHighTest, D::kVerticalHighValue, d.vertical_limits);
    // Goes through force() so that the per-index layout is defined in one place; it writes
    // kForcedStateCount entries taken from d.forced.
    for (int32_t i = 0; i < D::kForcedStateCount; i++) force(ram, i, d.forced[static_cast<size_t>(i)]);
}

// Stores the state as a raw word, four bytes per index; index 2 lands at kForcedStates + 8, and a
// state of -1 is written as 0xFFFFFFFF.
void force(ConsoleRam& ram, int32_t index, int32_t state) {
    ram.set_word(D::kForcedStates + 4u * static_cast<uint32_t>(index), static_cast<uint32_t>(state));
}

} // namespace quorix_test::leaper
