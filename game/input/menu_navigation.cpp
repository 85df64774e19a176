// Menu navigation: turns the stick and four buttons into a -1/0/+1 step for the game modes and
// the message display. A stick step fires at once and then every third of a second while the
// stick stays pushed; the navigation buttons step once per press.
#include <utility>

#include "quorix_game/input.h"

namespace quorix::game {
namespace {

// ---- the game's data ----
// Stick value at or above `minus` steps -1, at or below `plus` steps +1; a held +1 lets go above
// `release_plus`, a held -1 below `release_minus`.
struct StepThresholds {
    float minus, plus, release_plus, release_minus;
};
StepThresholds horizontal_thresholds(const uint8_t* rdram) {
    return {read_f32(rdram, input::kHorizontalSteps), read_f32(rdram, input::kHorizontalSteps + 4),
            read_f32(rdram, input::kHorizontalSteps + 8), read_f32(rdram, input::kHorizontalSteps + 12)};
}
StepThresholds vertical_thresholds(const uint8_t* rdram) {
    return {read_f32(rdram, input::kVerticalSteps), read_f32(rdram, input::kVerticalSteps + 4),
            read_f32(rdram, input::kVerticalSteps + 8), read_f32(rdram, input::kVerticalSteps + 12)};
}

// One third of a second at the console's 46.875 MHz OS clock.
constexpr uint64_t kRepeatTicks = 15625000;

struct Axis {
    uint32_t stick_field;  // ControllerState field read
    uint32_t state_word;   // navigation state (-1, 0, +1)
    uint32_t repeat_time;  // u64 OS ticks of the next repeat
    uint16_t minus_button; // button stepping -1
    uint16_t plus_button;  // button stepping +1
};

int32_t menu_step(uint8_t* rdram, uint32_t controller, const Axis& axis, const StepThresholds& t) {
    int32_t s = read_s32(rdram, axis.state_word);
    const float value = read_f32(rdram, controller + axis.stick_field);
    bool fire = false;
    if (s == 0) {
        if (value >= t.minus) {
            s = -1;
            fire = true;
        } else if (value <= t.plus) {
            s = 1;
            fire = true;
        }
    } else if ((s < 0 && value < t.release_minus) || (s > 0 && value > t.release_plus)) {
        write_s32(rdram, axis.state_word, 0);
        return 0; // a release consumes no button
    } else {
        const uint64_t now = mivora::read_u64(rdram, FrameClock::kAddress + FrameClock::kOsTime);
        fire = now >= mivora::read_u64(rdram, axis.repeat_time);
    }
    if (fire) {
        write_s32(rdram, axis.state_word, s);
        const uint64_t now = mivora::read_u64(rdram, FrameClock::kAddress + FrameClock::kOsTime);
        mivora::write_u64(rdram, axis.repeat_time, now + kRepeatTicks);
        return s;
    }
    // The -1 button wins when both are pressed.
    const uint16_t pressed = read_u16(rdram, controller + ControllerState::kPressed);
    for (const auto& [button, step] : {std::pair{axis.minus_button, -1}, std::pair{axis.plus_button, 1}}) {
        if (pressed & button) {
            write_u16(rdram, controller + ControllerState::kPressed, static_cast<uint16_t>(pressed & ~button));
            return step;
        }
    }
    return 0;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Horizontal menu step of a ControllerState: v0 = -1, 0 or +1.
GAME_FUNCTION(0x8004E938, func_8004E938) {
    const uint32_t controller = a0(ctx);
    const Axis axis{ControllerState::kStickX, input::kHorizontalState, input::kHorizontalRepeat, 0x0002, 0x0001};
    const int32_t step = menu_step(rdram, controller, axis, horizontal_thresholds(rdram));
    set_v0(ctx, static_cast<uint32_t>(step));
}

// Vertical menu step of a ControllerState: v0 = -1, 0 or +1.
GAME_FUNCTION(0x8004EAA0, func_8004EAA0) {
    const uint32_t controller = a0(ctx);
    const Axis axis{ControllerState::kStickY, input::kVerticalState, input::kVerticalRepeat, 0x0008, 0x0004};
    const int32_t step = menu_step(rdram, controller, axis, vertical_thresholds(rdram));
    set_v0(ctx, static_cast<uint32_t>(step));
}

// Forgets a held vertical step (a message opening, a game-mode change); the horizontal state
// has no such reset and returns to 0 only through a release.
GAME_FUNCTION(0x8004E92C, func_8004E92C) { write_s32(rdram, input::kVerticalState, 0); }
