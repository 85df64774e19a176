// The whole game's synthetic data set: what the game's controller code reads from its data, the
// stick decoder's constants, the menu steps' thresholds and the stick's calibration records.
#include <bit>
#include <cstdint>
#include <string_view>

#include "quorix_game/input.h"
#include "quorix_test/whole_game.h"

namespace quorix_test {
namespace {
namespace qg = quorix::game;

// The stick's calibration: four directions in raw stick units, each with the narrowest extremes
// a controller is expected to reach (the decoder widens them as the stick goes further).
struct Axis {
    float x, y;
};
constexpr float kDiagonal = 0.70710677f;
constexpr Axis kAxes[qg::StickAxis::kCount] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {kDiagonal, kDiagonal}, {kDiagonal, -kDiagonal}};
constexpr float kNarrowestExtreme = 64.0f;
} // namespace

WholeGameImage& WholeGameImage::controller_data() {
    constexpr std::string_view kDecoder = "the stick decoder's constants";
    // A tenth of the calibrated range is dead; full deflection gives magnitude 1.
    game_f32(qg::input::kMagnitudeDeadZone, 0.1f, kDecoder);
    game_f32(qg::input::kMagnitudeRange, 0.9f, kDecoder);
    const uint64_t one = std::bit_cast<uint64_t>(1.0);
    game_u32(qg::input::kMagnitudeClampTest, static_cast<uint32_t>(one >> 32), kDecoder);
    game_u32(qg::input::kMagnitudeClampTest + 4, static_cast<uint32_t>(one), kDecoder);
    game_f32(qg::input::kMagnitudeClampValue, 1.0f, kDecoder);
    // Within 7 raw units of the centre the stick has no direction.
    game_f32(qg::input::kStickRadius, 7.0f, kDecoder);

    // A menu step at half deflection, let go again below a quarter.
    constexpr std::string_view kSteps = "the menu steps' thresholds";
    for (uint32_t steps : {qg::input::kHorizontalSteps, qg::input::kVerticalSteps}) {
        game_f32(steps, 0.5f, kSteps);
        game_f32(steps + 4, -0.5f, kSteps);
        game_f32(steps + 8, -0.25f, kSteps);
        game_f32(steps + 12, 0.25f, kSteps);
    }

    for (uint32_t i = 0; i < qg::StickAxis::kCount; i++) {
        const uint32_t axis = qg::input::kStickAxes + i * qg::StickAxis::kSize;
        game_f32(axis + qg::StickAxis::kAxisX, kAxes[i].x, "the stick's calibration");
        game_f32(axis + qg::StickAxis::kAxisY, kAxes[i].y, "the stick's calibration");
        game_f32(axis + qg::StickAxis::kMinimum, -kNarrowestExtreme, "the stick's calibration");
        game_f32(axis + qg::StickAxis::kMaximum, kNarrowestExtreme, "the stick's calibration");
    }
    return *this;
}

} // namespace quorix_test
