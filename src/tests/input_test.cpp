// Input through SDL's virtual game controller: stick shaping, triggers, shortcuts that never
// press a console control, camera routing, rumble and the keys of two identical pads.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <cmath>
#include <string>

#include "quorix/input.h"
#include "quorix/platform.h"
#include "quorix/ui.h"

#include <thread>

using quorix::input::Action;
using quorix::input::BindingSlot;
using quorix::input::ShortcutAction;

namespace {

// These hold the last motor strengths the virtual pad's Rumble callback received. The value -1
// marks "no call since it was set", which lets the rumble case prove that a call did not happen.
std::atomic<int> g_rumble_low{-1};
std::atomic<int> g_rumble_high{-1};

// SDL calls this for the virtual device. Returning 0 reports success.
int Rumble(void*, Uint16 low, Uint16 high) {
    g_rumble_low.store(low);
    g_rumble_high.store(high);
    return 0;
}

// This attaches a virtual joystick typed as a game controller, with every controller axis and
// button. It returns the device index, or a negative value on failure. Two calls give two pads
// with the same vendor, product and name, which the two-pad case relies on.
int AttachPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
    desc.name = "Quorix Test Pad";
    desc.Rumble = Rumble;
    return SDL_JoystickAttachVirtualEx(&desc);
}

class FrontendInput : public ::testing::Test {
protected:
    // Bindings, stick settings and shortcuts live in module state that earlier cases change. Every
    // case therefore starts from a fresh SDL init, a newly attached pad and those three reset to
    // their defaults.
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        const int index = AttachPad();
        ASSERT_GE(index, 0) << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(index));
        pad_ = SDL_GameControllerOpen(index);
        ASSERT_NE(pad_, nullptr) << SDL_GetError();
        joystick_ = SDL_GameControllerGetJoystick(pad_);
        quorix::input::reset_bindings();
        quorix::input::reset_stick_settings();
        quorix::input::reset_shortcuts();
    }
    // The platform's own end: it lets go of the pad it opened before SDL goes, and a case that
    // chose a controller leaves the choice to the next one as a new process would (none).
    void TearDown() override {
        SDL_GameControllerClose(pad_);
        quorix::platform::shutdown();
        quorix::platform::set_preferred_controller_key("");
    }
    // SDL_GameControllerUpdate runs after each virtual change so that the next controller read
    // sees the new value.
    void Axis(int axis, int value) {
        SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(value));
        SDL_GameControllerUpdate();
    }
    // Triggers map the joystick's full range onto 0..32767; set the raw value that reads as `value`.
    void Trigger(int axis, int value) {
        // The search starts where an even split of the full range would land (12000 gives raw
        // -8768). It steps up through eight raw values, because rounding in the mapping can put
        // the match a few steps later. The assertion below fails the case if none of them matched.
        for (int raw = 2 * value - 32768; raw < 2 * value - 32760; ++raw) {
            Axis(axis, raw);
            if (SDL_GameControllerGetAxis(pad_, static_cast<SDL_GameControllerAxis>(axis)) == value) break;
        }
        ASSERT_EQ(SDL_GameControllerGetAxis(pad_, static_cast<SDL_GameControllerAxis>(axis)), value);
    }
    void Button(int button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }
    // Other cases show that a true third argument blocks the game's reading and leaves only the
    // preview. The fifth argument gates shortcuts.
    quorix::input::State Poll(bool accept_shortcuts = true) {
        return quorix::input::poll(pad_, false, true, false, accept_shortcuts, nullptr);
    }
    SDL_GameController* pad_ = nullptr;
    SDL_Joystick* joystick_ = nullptr;
};

} // namespace

// The default deadzone swallows raw 7000 in either direction. Raw -19884 is 12884 past the
// deadzone and is scaled over the remaining 25767, giving about 0.5. Both -32767 and -32768 read
// as 1. Pushing the stick up (negative raw) gives a positive y, while x stays 0.
TEST_F(FrontendInput, LeftStickDeadzoneAndFullDeflection) {
    const struct {
        int raw;
        float y;
    } cases[] = {{-7000, 0.0f}, {-19884, 12884.0f / (32767 - 7000)}, {-32767, 1.0f}, {-32768, 1.0f}, {7000, 0.0f}, {32767, -1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        Axis(SDL_CONTROLLER_AXIS_LEFTY, c.raw);
        const auto state = Poll();
        EXPECT_NEAR(state.y, c.y, 1e-4f);
        EXPECT_EQ(state.x, 0.0f);
    }
}

// Anti-deadzone 20 lifts 0.01 to 0.2 + 0.01 × 0.8 = 0.208, but 0 stays 0. Sensitivity 150 turns
// 0.7 into 1.05, which is cut to 1. Curve 2 squares 0.5 into 0.25. Sensitivity 50 halves -1 to
// -0.5 and keeps the sign.
TEST_F(FrontendInput, StickShapingTable) {
    const struct {
        float anti, sensitivity, curve, in, out;
    } cases[] = {{20, 100, 1, 0.01f, 0.208f}, {20, 100, 1, 0.0f, 0.0f}, {0, 150, 1, 0.7f, 1.0f}, {0, 100, 2, 0.5f, 0.25f},
                 {0, 50, 1, -1.0f, -0.5f}};
    for (const auto& c : cases) {
        quorix::input::set_stick_anti_deadzone(c.anti);
        quorix::input::set_stick_sensitivity(c.sensitivity);
        quorix::input::set_stick_curve(c.curve);
        EXPECT_NEAR(quorix::input::shape_stick(c.in, false), c.out, 1e-5f);
    }
    quorix::input::reset_stick_settings();
    // After the reset, x inversion alone turns a full right deflection into -1.
    quorix::input::set_stick_x_inverted(true);
    Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    EXPECT_FLOAT_EQ(Poll().x, -1.0f);
}

// The left trigger sets bit 0x2000 only above 12000. Pushing the right stick up sets bit 0x0008
// only past raw 21350, so the stick acts as a button here.
TEST_F(FrontendInput, TriggerThresholdAndStickBoundButtons) {
    Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 12000);
    EXPECT_EQ(Poll().buttons & 0x2000, 0);
    Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 12001);
    EXPECT_EQ(Poll().buttons & 0x2000, 0x2000);
    Axis(SDL_CONTROLLER_AXIS_RIGHTY, -21350);
    EXPECT_EQ(Poll().buttons & 0x0008, 0);
    Axis(SDL_CONTROLLER_AXIS_RIGHTY, -21351);
    EXPECT_EQ(Poll().buttons & 0x0008, 0x0008);
}

// BACK is bound to A's secondary controller slot, yet pressing BACK never sets A's bit 0x8000. The
// press goes to the overlay shortcut instead, and it raises exactly one request however long the
// button is held.
TEST_F(FrontendInput, ShortcutPressesRaiseOneRequestAndPressNoConsoleControl) {
    quorix::input::set_binding(Action::a, BindingSlot::controller_secondary, SDL_CONTROLLER_BUTTON_BACK);
    Button(SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_EQ(Poll().buttons & 0x8000, 0);
    EXPECT_TRUE(quorix::input::consume_shortcut_request(ShortcutAction::overlay));
    EXPECT_EQ(Poll().buttons & 0x8000, 0);
    EXPECT_FALSE(quorix::input::consume_shortcut_request(ShortcutAction::overlay));
    Button(SDL_CONTROLLER_BUTTON_BACK, false);
    Poll();
    Button(SDL_CONTROLLER_BUTTON_BACK, true);
    Poll(false); // a press that begins while shortcuts are not accepted raises nothing
    EXPECT_FALSE(quorix::input::consume_shortcut_request(ShortcutAction::overlay));
    // The held press began while shortcuts were refused, so accepting them now still raises
    // nothing until the button is released and pressed again.
    Poll();
    EXPECT_FALSE(quorix::input::consume_shortcut_request(ShortcutAction::overlay));
    Button(SDL_CONTROLLER_BUTTON_BACK, false);
    Poll();
    EXPECT_EQ(Poll().buttons & 0x8000, 0);
    // The shortcut left A untouched: its own button still reaches bit 0x8000.
    Button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(Poll().buttons & 0x8000, 0x8000);
}

// With the camera enabled but not owning input, the right stick still presses the 0x0008 button.
// Once the camera owns input the bit disappears and poll_camera reports the full upward push as
// look_y -1.
TEST_F(FrontendInput, CameraOwnedRoutesTheRightStickToTheCamera) {
    Axis(SDL_CONTROLLER_AXIS_RIGHTY, -32767);
    quorix::input::set_camera_runtime_enabled(true);
    quorix::input::set_camera_input_owned(false);
    EXPECT_EQ(Poll().buttons & 0x0008, 0x0008);
    quorix::input::set_camera_input_owned(true);
    EXPECT_EQ(Poll().buttons & 0x0008, 0);
    EXPECT_FLOAT_EQ(quorix::input::poll_camera(pad_, false, true, false).look_y, -1.0f);
    quorix::input::State preview;
    quorix::input::poll(pad_, false, true, true, true, &preview); // the input test sees the C button
    EXPECT_EQ(preview.buttons & 0x0008, 0x0008);
    quorix::input::set_camera_runtime_enabled(false); // switched off live: released at once
    EXPECT_EQ(Poll().buttons & 0x0008, 0x0008);
    // SetUp's resets do not touch the camera switches, so the case puts them back before it ends.
    quorix::input::set_camera_runtime_enabled(true);
    quorix::input::set_camera_input_owned(false);
}

// A deadzone of 35 leaves the camera's look_x at the raw ratio 16384/32767. With its last argument
// true, poll_camera reports 0 instead.
TEST_F(FrontendInput, CameraLooksWithoutTheStickDeadzone) {
    quorix::input::set_stick_deadzone(35);
    Axis(SDL_CONTROLLER_AXIS_RIGHTX, 16384);
    EXPECT_FLOAT_EQ(quorix::input::poll_camera(pad_, false, true, false).look_x, 16384.0f / 32767.0f);
    EXPECT_FLOAT_EQ(quorix::input::poll_camera(pad_, false, true, true).look_x, 0.0f);
}

// A blocked game poll returns no buttons, while the preview still records A as 0x8000.
TEST_F(FrontendInput, BlockedGameReadsZerosWhilePreviewShowsInput) {
    Button(SDL_CONTROLLER_BUTTON_A, true);
    quorix::input::State preview;
    const auto game = quorix::input::poll(pad_, false, true, true, false, &preview);
    EXPECT_EQ(game.buttons, 0);
    EXPECT_EQ(preview.buttons & 0x8000, 0x8000);
}

// Identical pads share one 32-character GUID, told apart by a "#index" suffix, and the second
// one's name gains " #2". Port 0 reports a pak while port 1 reports no device.
TEST_F(FrontendInput, TwoIdenticalPadsGetNumberedKeysAndRumbleReachesTheDevice) {
    ASSERT_GE(AttachPad(), 0);
    quorix::platform::rescan_controller();
    const auto choices = quorix::platform::controller_choices();
    ASSERT_EQ(choices.size(), 2u);
    const std::string guid = choices[0].key.substr(0, choices[0].key.find('#'));
    EXPECT_EQ(guid.size(), 32u);
    EXPECT_EQ(choices[0].key, guid + "#0");
    EXPECT_EQ(choices[1].key, guid + "#1");
    EXPECT_EQ(choices[0].name, "Quorix Test Pad");
    EXPECT_EQ(choices[1].name, "Quorix Test Pad #2");
    ASSERT_TRUE(quorix::platform::controller_connected());
    EXPECT_EQ(quorix::platform::get_connected_device_info(0).pak, 1u);
    EXPECT_EQ(quorix::platform::get_connected_device_info(1).device, 0u);

    // A strength of 1.7 is clamped to 1.0, so full rumble drives both motors at 65535.
    quorix::platform::set_rumble_strength(1.7f);
    EXPECT_FLOAT_EQ(quorix::platform::rumble_strength(), 1.0f);
    quorix::platform::set_rumble(0, true);
    quorix::platform::apply_rumble();
    EXPECT_EQ(g_rumble_low.load(), 65535);
    EXPECT_EQ(g_rumble_high.load(), 65535);
    quorix::platform::set_rumble_enabled(false); // disabled: the motors stop instead of running on
    quorix::platform::apply_rumble();
    EXPECT_EQ(g_rumble_low.load(), 0);
    // The sentinel is reset so that the next check can tell a skipped call from a zero.
    g_rumble_low.store(-1);
    quorix::platform::set_rumble(1, true); // other controllers are ignored
    quorix::platform::apply_rumble();
    EXPECT_EQ(g_rumble_low.load(), -1);

    // Choosing the second pad keeps a controller connected. A key whose index matches no pad
    // leaves none open, changes the reported name, and clears port 0's pak.
    quorix::platform::set_preferred_controller_key(choices[1].key);
    EXPECT_TRUE(quorix::platform::controller_connected());
    quorix::platform::set_preferred_controller_key(guid + "#7"); // preferred pad absent: nothing opened
    EXPECT_FALSE(quorix::platform::controller_connected());
    EXPECT_EQ(quorix::platform::controller_name(), "Selected controller disconnected.");
    EXPECT_EQ(quorix::platform::get_connected_device_info(0).pak, 0u);
}

// sample_input takes the snapshot that get_input reads. The starting values 5 and 77 show which
// outputs were overwritten: an open overlay writes zeros, while port 1 or a null pointer returns
// false and leaves buttons untouched.
TEST_F(FrontendInput, GameReadsTheSampledPadAndNothingWhileTheOverlayIsOpen) {
    quorix::platform::rescan_controller();
    Button(SDL_CONTROLLER_BUTTON_A, true);
    quorix::platform::sample_input();
    uint16_t buttons = 0;
    float x = 5, y = 5;
    ASSERT_TRUE(quorix::platform::get_input(0, &buttons, &x, &y));
    EXPECT_EQ(buttons & 0x8000, 0x8000);
    quorix::ui::toggle_overlay();
    quorix::platform::sample_input();
    ASSERT_TRUE(quorix::platform::get_input(0, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    quorix::ui::toggle_overlay();
    buttons = 77;
    EXPECT_FALSE(quorix::platform::get_input(1, &buttons, &x, &y));
    EXPECT_FALSE(quorix::platform::get_input(0, &buttons, nullptr, &y));
    EXPECT_EQ(buttons, 77);
}

// The value 1 proves that get_input wrote the zero. During the binding test the game reads
// nothing, but the preview still shows B as 0x4000.
TEST_F(FrontendInput, BindingTestShowsThePreviewWhileTheGameReadsZeros) {
    quorix::platform::rescan_controller();
    Button(SDL_CONTROLLER_BUTTON_B, true);
    quorix::ui::controls::start_test();
    quorix::platform::sample_input();
    uint16_t buttons = 1;
    float x, y;
    quorix::platform::get_input(0, &buttons, &x, &y);
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(quorix::platform::input_preview().buttons & 0x4000, 0x4000);
    quorix::ui::controls::end_test();
}

// A preferred-controller change requested from another thread only opens the new pad when this
// thread pumps runtime events. Until then the instance id stays the same.
TEST_F(FrontendInput, RescansAskedFromAnotherThreadRunOnTheMainThread) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(quorix::platform::initialise()); // this thread becomes the main thread
    ASSERT_GE(AttachPad(), 0);
    quorix::platform::rescan_controller();
    const auto choices = quorix::platform::controller_choices();
    ASSERT_EQ(choices.size(), 2u);
    const int first = quorix::platform::controller_instance_id();
    std::thread([&] { quorix::platform::set_preferred_controller_key(choices[1].key); }).join();
    EXPECT_EQ(quorix::platform::controller_instance_id(), first); // nothing opened off the main thread
    quorix::platform::pump_runtime_events();
    EXPECT_NE(quorix::platform::controller_instance_id(), first);
    EXPECT_TRUE(quorix::platform::controller_connected());
    quorix::platform::shutdown();
}

// The motion readings fit 24 units of relative motion per full deflection. 12 gives 0.5, 12 + 300
// is clamped to 1, and a reversal of -6 restarts from 0 to give -0.25.
TEST_F(FrontendInput, MouseClicksWheelAndMotionHoldFor50Milliseconds) {
    quorix::input::set_binding(Action::stick_right, BindingSlot::keyboard_secondary, 2203);
    quorix::input::set_binding(Action::stick_left, BindingSlot::keyboard_secondary, 2202);
    quorix::input::set_binding(Action::a, BindingSlot::keyboard_secondary, 2001);
    quorix::input::set_binding(Action::b, BindingSlot::keyboard_secondary, 2100);
    auto desktop = [] { return quorix::input::poll(nullptr, true, false, false, false, nullptr); };
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 12;
    quorix::input::mouse_event(motion);
    EXPECT_FLOAT_EQ(desktop().x, 0.5f);
    motion.motion.xrel = 300;
    quorix::input::mouse_event(motion);
    EXPECT_FLOAT_EQ(desktop().x, 1.0f);
    motion.motion.xrel = -6; // a reversal starts from 0 again
    quorix::input::mouse_event(motion);
    EXPECT_FLOAT_EQ(desktop().x, -0.25f);

    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    quorix::input::mouse_event(click);
    click.type = SDL_MOUSEBUTTONUP;
    quorix::input::mouse_event(click);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    quorix::input::mouse_event(wheel);
    // The click and the wheel notch are already over, but each holds its bound bit for 50 ms.
    // After 80 ms both bits and the motion have expired.
    EXPECT_EQ(desktop().buttons & 0xC000, 0xC000); // a short click and a notch still count
    EXPECT_EQ(quorix::input::poll(nullptr, false, false, false, false, nullptr).buttons, 0); // no focus
    SDL_Delay(80);
    EXPECT_EQ(desktop().buttons & 0xC000, 0);
    EXPECT_FLOAT_EQ(desktop().x, 0.0f);

    // The button is pressed again so that a lost focus has something held to release.
    click.type = SDL_MOUSEBUTTONDOWN;
    quorix::input::mouse_event(click);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    quorix::input::mouse_event(focus); // releases everything at once
    EXPECT_EQ(desktop().buttons & 0x8000, 0);
}
