// Controller input on console-RAM fixtures with the runtime's real SDK calls: the split read
// (start, non-blocking and blocking collection), the stick calibration and magnitude, button
// transitions, a port that reports an error, the input-mode table and the menu steps.
#include <gtest/gtest.h>

#include <cmath>

#include "game_test_support.h"
#include "quorix_game/input.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "tessaline/callbacks.h"

namespace {

int advances = 0;

} // namespace

// The button-sequence advance is another unit's; the decoder only decides when to call it.
QUORIX_TEST_FAKE void func_8004EC98(uint8_t*, mivora_context*) { advances++; }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// What the front end's controller reports.
struct Pad {
    bool answers = true;
    uint16_t buttons = 0;
    int stick_x = 0, stick_y = 0;
};
Pad pad;
int polls = 0;

// A stick value the runtime turns into exactly `n` (it scales by 127 and truncates toward 0).
float axis(int n) { return (static_cast<float>(n) + (n >= 0 ? 0.5f : -0.5f)) / 127.0f; }

class ControllerInput : public ::testing::Test {
protected:
    void SetUp() override {
        tessaline::input::callbacks_t callbacks{};
        callbacks.poll_input = [] { polls++; };
        callbacks.get_input = [](int controller, uint16_t* buttons, float* x, float* y) {
            if (controller != 0 || !pad.answers) {
                return false;
            }
            *buttons = pad.buttons;
            *x = axis(pad.stick_x);
            *y = axis(pad.stick_y);
            return true;
        };
        callbacks.get_connected_device_info = [](int controller) {
            return tessaline::input::connected_device_info_t{controller == 0 ? 1u : 0u, 0};
        };
        tessaline::input::set_callbacks(callbacks);
        pad = Pad{};
        polls = 0;
        advances = 0;

        // The game's data: four calibration directions with extremes of +-80, and the
        // magnitude constants.
        const float directions[4][2] = {{1, 0}, {0, 1}, {0.6f, 0.8f}, {0.6f, -0.8f}};
        for (uint32_t i = 0; i < 4; i++) {
            const uint32_t a = input::kStickAxes + 16 * i;
            ram.set_f32(a + 0, directions[i][0]);
            ram.set_f32(a + 4, directions[i][1]);
            ram.set_f32(a + 8, -80.0f);
            ram.set_f32(a + 12, 80.0f);
        }
        set_magnitude_constants(0.0f, 1.0f, 1.0, 1.0f, 8.0f);
        Call(ram).run(setup_si_mesg_queue);
    }
    void set_magnitude_constants(float dead_zone, float range, double clamp_test, float clamp_value, float radius) {
        ram.set_f32(0x8001B6F0, dead_zone);
        ram.set_f32(0x8001B6F4, range);
        mivora::write_f64(ram, 0x8001B6F8, clamp_test);
        ram.set_f32(0x8001B700, clamp_value);
        ram.set_f32(0x8001B704, radius);
    }
    // One frame's read: started at the end of a frame, collected at the start of the next.
    void read(uint16_t buttons, int x = 0, int y = 0) {
        pad.buttons = buttons;
        pad.stick_x = x;
        pad.stick_y = y;
        Call(ram).run(func_8004E60C);
        Call(ram).run(read_controller_noblock);
    }
    float f(uint32_t field) const { return ram.f32(input::kLiveController + field); }
    uint16_t h(uint32_t field) const { return ram.half(input::kLiveController + field); }

    ConsoleRam ram;
};

TEST_F(ControllerInput, SetUpEnablesInputAndDetectsPortZero) {
    EXPECT_EQ(ram.word(input::kInputLockFlags) & input::kInputEnabled, input::kInputEnabled);
    EXPECT_EQ(ram.word(input::kInputModeWord), 7u);
    EXPECT_EQ(ram.byte(input::kPresenceByte), 0x1);
    EXPECT_EQ(ram.word(input::kReadPending), 0u);
}

TEST_F(ControllerInput, ButtonTransitionsGivePressedAndReleased) {
    read(0x0010);
    read(0x8010);
    EXPECT_EQ(h(ControllerState::kPressed), 0x8000);
    EXPECT_EQ(h(ControllerState::kReleased), 0x0000);
    EXPECT_EQ(h(ControllerState::kHeld), 0x8010);
    read(0x0000);
    EXPECT_EQ(h(ControllerState::kPressed), 0x0000);
    EXPECT_EQ(h(ControllerState::kReleased), 0x8010);
    EXPECT_EQ(h(ControllerState::kHeld), 0x0000);
}

TEST_F(ControllerInput, StickMagnitudeAndDirectionFollowTheCalibration) {
    struct Case {
        int x, y;
        float dead_zone;
        float magnitude, stick_x, stick_y;
    } cases[] = {
        {40, 0, 0.0f, 0.5f, 0.5f, 0.0f},    // half the recorded extreme along x
        {0, -40, 0.0f, 0.5f, 0.0f, -0.5f},  // the negative side uses the minimum
        {24, 32, 0.0f, 0.5f, 0.3f, 0.4f},   // projection 40 on the diagonal direction
        {5, 0, 0.0f, 0.0625f, 0.0f, 0.0f},  // inside the radius: no direction, some magnitude
        {40, 0, 0.75f, 0.0f, 0.0f, 0.0f},   // below the dead zone: 0
        {40, 0, -0.25f, 0.75f, 0.75f, 0.0f}, // the dead zone is subtracted
    };
    for (const Case& c : cases) {
        set_magnitude_constants(c.dead_zone, 1.0f, 1.0, 1.0f, 8.0f);
        read(0, c.x, c.y);
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " dead zone " << c.dead_zone);
        EXPECT_FLOAT_EQ(f(ControllerState::kMagnitude), c.magnitude);
        EXPECT_FLOAT_EQ(f(ControllerState::kStickX), c.stick_x);
        EXPECT_FLOAT_EQ(f(ControllerState::kStickY), c.stick_y);
    }
}

TEST_F(ControllerInput, AProjectionBeyondAnExtremeWidensItAndClampsAtTheLimit) {
    read(0, 100, 0);
    EXPECT_FLOAT_EQ(ram.f32(input::kStickAxes + StickAxis::kMaximum), 100.0f);
    EXPECT_FLOAT_EQ(f(ControllerState::kMagnitude), 1.0f);
    EXPECT_FLOAT_EQ(f(ControllerState::kStickX), 1.0f);
    // The widened extreme stays: 50 is now half of it.
    read(0, 50, 0);
    EXPECT_FLOAT_EQ(f(ControllerState::kMagnitude), 0.5f);
    // A magnitude above the f64 clamp test becomes the clamp value.
    set_magnitude_constants(-0.5f, 1.0f, 1.25, 0.9f, 8.0f);
    read(0, 100, 0);
    EXPECT_FLOAT_EQ(f(ControllerState::kMagnitude), 0.9f);
    EXPECT_NEAR(std::hypot(f(ControllerState::kStickX), f(ControllerState::kStickY)), 0.9f, 1e-6f);
}

TEST_F(ControllerInput, AnErrorOnPortZeroLeavesTheRecordAlone) {
    read(0x0020, 40, 0);
    const std::vector<uint8_t> before = ram.bytes(input::kLiveController, ControllerState::kSize);
    pad.answers = false;
    read(0x0000, 0, 0);
    EXPECT_EQ(ram.bytes(input::kLiveController, ControllerState::kSize), before);
    EXPECT_EQ(h(ControllerState::kPressed), 0x0020); // not consumed, so still visible
    EXPECT_EQ(ram.word(input::kReadPending), 0u);   // the read was collected all the same
}

TEST_F(ControllerInput, AReadIsStartedOnlyWhenNoneIsPending) {
    Call(ram).run(func_8004E60C);
    EXPECT_EQ(ram.word(input::kReadPending), 1u);
    Call(ram).run(func_8004E60C);
    EXPECT_EQ(polls, 1);
    Call(ram).run(read_controller_block);
    EXPECT_EQ(ram.word(input::kReadPending), 0u);
    Call(ram).run(func_8004E60C);
    EXPECT_EQ(polls, 2);
    Call(ram).run(read_controller_noblock);
}

TEST_F(ControllerInput, CollectionWithoutACompletionDecodesNothing) {
    // Nothing pending: nothing decoded.
    pad.buttons = 0x0001;
    Call(ram).run(read_controller_noblock);
    Call(ram).run(read_controller_block);
    EXPECT_EQ(h(ControllerState::kHeld), 0);
    // Pending without a completion on the queue: the non-blocking collector leaves it pending.
    ram.set_word(input::kReadPending, 1);
    Call(ram).run(read_controller_noblock);
    EXPECT_EQ(ram.word(input::kReadPending), 1u);
    EXPECT_EQ(h(ControllerState::kHeld), 0);
}

TEST_F(ControllerInput, OnlyANewNonEmptyCombinationAdvancesSequences) {
    ram.set_word(input::kSequenceListHead, 0x800A6158);
    read(0x0010);
    read(0x0010); // same buttons
    read(0x0000); // all released
    read(0x0030);
    EXPECT_EQ(advances, 2);
    ram.set_word(input::kSequenceListHead, 0); // no list: never
    read(0x0001);
    EXPECT_EQ(advances, 2);
}

TEST_F(ControllerInput, ClearButtonsPressedClearsOnlyThoseBits) {
    read(0x0000);
    read(0xC003);
    Call(ram).args({input::kLiveController, 0x4001}).run(clear_buttons_pressed);
    EXPECT_EQ(h(ControllerState::kPressed), 0x8002);
    EXPECT_EQ(h(ControllerState::kHeld), 0xC003);
}

TEST(InputMode, FollowsTheLockFlags) {
    ConsoleRam ram;
    struct Case {
        uint32_t flags, mode;
    } cases[] = {{0x0, 0}, {0x2, 0}, {0xE, 0}, {0x1, 7}, {0x3, 4}, {0x5, 8}, {0x9, 4}, {0xB, 4}, {0xD, 8}, {0xF, 4}};
    for (const Case& c : cases) {
        ram.set_word(input::kInputLockFlags, c.flags);
        Call(ram).run(func_8004E5A4);
        EXPECT_EQ(ram.word(input::kInputModeWord), c.mode) << "flags " << c.flags;
    }
    ram.set_word(input::kInputLockFlags, 0x1);
    Call(ram).args({0x4 | 0x8}).run(func_8004E548);
    EXPECT_EQ(ram.word(input::kInputLockFlags), 0xDu);
    EXPECT_EQ(ram.word(input::kInputModeWord), 8u);
    Call(ram).args({0x4}).run(func_8004E574);
    EXPECT_EQ(ram.word(input::kInputLockFlags), 0x9u);
    EXPECT_EQ(ram.word(input::kInputModeWord), 4u);
}

class MenuSteps : public ::testing::Test {
protected:
    void SetUp() override {
        // Horizontal: x >= 0.5 steps -1, x <= -0.5 steps +1; a held +1 lets go above -0.2, a held
        // -1 below 0.2. Vertical the same with 0.6/-0.6 and 0.3/-0.3.
        const float h[] = {0.5f, -0.5f, -0.2f, 0.2f};
        const float v[] = {0.6f, -0.6f, -0.3f, 0.3f};
        for (uint32_t i = 0; i < 4; i++) {
            ram.set_f32(0x8001B708 + 4 * i, h[i]);
            ram.set_f32(0x8001B718 + 4 * i, v[i]);
        }
        at(1000);
    }
    void at(uint64_t ticks) { mivora::write_u64(ram, FrameClock::kAddress + FrameClock::kOsTime, ticks); }
    int32_t step(mivora_func_t* f, float stick, uint16_t pressed = 0) {
        const uint32_t field = f == func_8004E938 ? ControllerState::kStickX : ControllerState::kStickY;
        ram.set_f32(kRecord + field, stick);
        ram.set_half(kRecord + ControllerState::kPressed, pressed);
        return Call(ram).args({kRecord}).run(f).v0();
    }
    static constexpr uint32_t kRecord = 0x80300000;
    ConsoleRam ram;
};

TEST_F(MenuSteps, AHeldStickStepsAtOnceThenEveryThirdOfASecond) {
    EXPECT_EQ(step(func_8004E938, 0.7f), -1);
    EXPECT_EQ(mivora::read_u64(ram, input::kHorizontalRepeat), 1000u + 15625000u);
    at(1000 + 15624999);
    EXPECT_EQ(step(func_8004E938, 0.7f), 0);
    at(1000 + 15625000);
    EXPECT_EQ(step(func_8004E938, 0.25f), -1); // still beyond the release threshold
    at(1000 + 15625001);
    EXPECT_EQ(step(func_8004E938, 0.25f), 0);
    EXPECT_EQ(step(func_8004E938, 0.1f), 0); // released
    EXPECT_EQ(ram.word(input::kHorizontalState), 0u);
    EXPECT_EQ(step(func_8004E938, -0.5f), 1); // at the threshold counts
    EXPECT_EQ(static_cast<int32_t>(ram.word(input::kHorizontalState)), 1);
}

TEST_F(MenuSteps, ButtonsStepWhenTheStickDoesNot) {
    struct Case {
        mivora_func_t* f;
        uint16_t pressed;
        int32_t step;
        uint16_t left;
    } cases[] = {
        {func_8004E938, 0x0002, -1, 0x0000}, {func_8004E938, 0x0001, 1, 0x0000},
        {func_8004E938, 0x0003, -1, 0x0001}, {func_8004E938, 0x000C, 0, 0x000C},
        {func_8004EAA0, 0x0008, -1, 0x0000}, {func_8004EAA0, 0x0004, 1, 0x0000},
        {func_8004EAA0, 0x000C, -1, 0x0004}, {func_8004EAA0, 0x0003, 0, 0x0003},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(step(c.f, 0.0f, c.pressed), c.step) << std::hex << c.pressed;
        EXPECT_EQ(ram.half(kRecord + ControllerState::kPressed), c.left) << std::hex << c.pressed;
    }
    // A held stick between repeats still lets a press through; a release consumes none.
    EXPECT_EQ(step(func_8004E938, 0.7f), -1);
    EXPECT_EQ(step(func_8004E938, 0.7f, 0x0001), 1);
    EXPECT_EQ(step(func_8004E938, 0.0f, 0x0001), 0);
    EXPECT_EQ(ram.half(kRecord + ControllerState::kPressed), 0x0001);
}

TEST_F(MenuSteps, VerticalStepHasItsOwnStateAndReset) {
    EXPECT_EQ(step(func_8004EAA0, -0.6f), 1);
    EXPECT_EQ(ram.word(input::kHorizontalState), 0u);
    EXPECT_EQ(step(func_8004EAA0, -0.6f), 0);
    Call(ram).run(func_8004E92C);
    EXPECT_EQ(ram.word(input::kVerticalState), 0u);
    EXPECT_EQ(step(func_8004EAA0, -0.6f), 1); // steps again at once after the reset
}

TEST_F(MenuSteps, TheRepeatTimeCarriesIntoTheHighWord) {
    at(0x00000000FFFFFFF0ull);
    EXPECT_EQ(step(func_8004E938, 0.7f), -1);
    EXPECT_EQ(mivora::read_u64(ram, input::kHorizontalRepeat), 0x00000000FFFFFFF0ull + 15625000u);
    EXPECT_EQ(ram.word(input::kHorizontalRepeat), 1u);
}

} // namespace
