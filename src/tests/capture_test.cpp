// Binding capture driven by SDL events with a controlled clock, and the conflict rules that the
// popup's SWAP INPUTS and SHARE INPUT apply.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>

#include "quorix/binding_capture.h"
#include "quorix/input.h"
#include "quorix/ui.h"
#include "runtime_ui_private.h"

using quorix::input::Action;
using quorix::input::BindingCapture;
using quorix::input::BindingSlot;
using namespace std::chrono_literals;

namespace {

// Every event helper and every begin call uses this id unless told otherwise. That makes a
// different id stand for a change of controller.
constexpr int kPad = 7; // the tracked controller's instance id

// The repeat flag lets a test send the key repeats the OS produces while a key is held.
SDL_Event Key(bool down, SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat;
    return e;
}
SDL_Event Axis(int axis, int value, int instance = kPad) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = instance;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    return e;
}
SDL_Event PadButton(bool down, int button) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = kPad;
    e.cbutton.button = static_cast<Uint8>(button);
    return e;
}
// which is 0, a real mouse rather than a touch-emulated one.
SDL_Event Click(bool down, int button) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.which = 0;
    e.button.button = static_cast<Uint8>(button);
    return e;
}
// Only relative motion is filled in, and it is what capture adds up.
SDL_Event Motion(int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = 0;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}

// Times are offsets from t0, so tests never depend on the real clock. over marks a click on the
// popup's own controls. The return value tells whether capture swallowed the event.
class FrontendCapture : public ::testing::Test {
protected:
    BindingCapture capture;
    BindingCapture::time_point t0 = std::chrono::steady_clock::now();
    bool Send(const SDL_Event& e, std::chrono::milliseconds at, bool over = false, int instance = kPad) {
        return capture.event(e, instance, t0 + at, over);
    }
};

} // namespace

// The press at 100 ms is too early to count, and the 200 ms repeat is ignored, though both are
// still swallowed. A fresh press after the release at 205 ms captures K.
TEST_F(FrontendCapture, NothingInTheFirst150Milliseconds) {
    capture.begin(BindingCapture::keyboard_mouse, kPad, t0);
    EXPECT_TRUE(Send(Key(true, SDL_SCANCODE_K), 100ms));
    EXPECT_EQ(capture.state, BindingCapture::waiting);
    EXPECT_TRUE(Send(Key(true, SDL_SCANCODE_K, true), 200ms)); // a repeat never captures
    EXPECT_EQ(capture.state, BindingCapture::waiting);
    EXPECT_TRUE(Send(Key(false, SDL_SCANCODE_K), 205ms));
    EXPECT_TRUE(Send(Key(true, SDL_SCANCODE_K), 210ms));
    EXPECT_EQ(capture.state, BindingCapture::captured);
    EXPECT_EQ(capture.result, SDL_SCANCODE_K);
}

// RETURN is sent before begin, so capture already counts it as held. Its press at 300 ms only
// counts once a release has been seen.
TEST_F(FrontendCapture, AKeyHeldWhenTheCaptureBeganMustBeReleasedFirst) {
    Send(Key(true, SDL_SCANCODE_RETURN), 0ms);
    capture.begin(BindingCapture::keyboard_mouse, kPad, t0);
    EXPECT_TRUE(Send(Key(true, SDL_SCANCODE_RETURN), 300ms));
    EXPECT_EQ(capture.state, BindingCapture::waiting);
    Send(Key(false, SDL_SCANCODE_RETURN), 310ms);
    Send(Key(true, SDL_SCANCODE_RETURN), 320ms);
    EXPECT_EQ(capture.result, SDL_SCANCODE_RETURN);
}

// Escape cancels on either device. Backspace and Delete end in captured with -1, which clears the
// slot. An ordinary key such as K does nothing during a controller capture. capture is reset for
// each row so the rows do not affect one another.
TEST_F(FrontendCapture, EscapeCancelsBackspaceAndDeleteRemove) {
    const struct {
        int device;
        SDL_Scancode key;
        int state;
        int result;
    } cases[] = {
        {BindingCapture::keyboard_mouse, SDL_SCANCODE_ESCAPE, BindingCapture::cancelled, -1},
        {BindingCapture::keyboard_mouse, SDL_SCANCODE_BACKSPACE, BindingCapture::captured, -1},
        {BindingCapture::controller, SDL_SCANCODE_DELETE, BindingCapture::captured, -1},
        {BindingCapture::controller, SDL_SCANCODE_ESCAPE, BindingCapture::cancelled, -1},
        {BindingCapture::controller, SDL_SCANCODE_K, BindingCapture::waiting, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        capture = BindingCapture{};
        capture.begin(static_cast<BindingCapture::Device>(c.device), kPad, t0);
        EXPECT_TRUE(Send(Key(true, c.key), 200ms));
        EXPECT_EQ(capture.state, c.state);
        EXPECT_EQ(capture.result, c.result);
    }
}

// The trigger was at 15000 when capture began, so it must first rest below 12000. 12000 itself
// does not count. After the 11999 rest, 23999 is still short, and 24000 captures 1009.
TEST_F(FrontendCapture, AxisNeedsARestBelow12000AndAPullBeyond23999) {
    Send(Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 15000), 0ms); // half pulled before the capture
    capture.begin(BindingCapture::controller, kPad, t0);
    EXPECT_TRUE(Send(Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000), 200ms));
    EXPECT_EQ(capture.state, BindingCapture::waiting);
    Send(Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 12000), 210ms); // not yet below 12000
    Send(Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 23999), 220ms);
    EXPECT_EQ(capture.state, BindingCapture::waiting);
    Send(Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 11999), 230ms);
    Send(Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 23999), 240ms);
    EXPECT_EQ(capture.state, BindingCapture::waiting);
    Send(Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 24000), 250ms);
    EXPECT_EQ(capture.state, BindingCapture::captured);
    EXPECT_EQ(capture.result, 1009);

    // This capture starts 300 ms in, so the event at 500 ms is 200 ms after begin. Full left on
    // the X axis gives the negative code 1000.
    capture.begin(BindingCapture::controller, kPad, t0 + 300ms);
    Send(Axis(SDL_CONTROLLER_AXIS_LEFTX, -32767), 500ms);
    EXPECT_EQ(capture.result, 1000);
}

// A controller button captures its SDL button number. An empty event from another instance cancels
// a controller capture. A keyboard-and-mouse capture ignores the change and keeps waiting.
TEST_F(FrontendCapture, ControllerButtonsAndControllerChanges) {
    capture.begin(BindingCapture::controller, kPad, t0);
    EXPECT_TRUE(Send(PadButton(true, SDL_CONTROLLER_BUTTON_X), 200ms));
    EXPECT_EQ(capture.result, SDL_CONTROLLER_BUTTON_X);
    capture.begin(BindingCapture::controller, kPad, t0);
    SDL_Event none{};
    Send(none, 200ms, false, kPad + 1); // another controller became the active one
    EXPECT_EQ(capture.state, BindingCapture::cancelled);
    capture.begin(BindingCapture::keyboard_mouse, kPad + 1, t0);
    Send(none, 200ms, false, kPad + 2);
    EXPECT_EQ(capture.state, BindingCapture::waiting);
}

// A click over the popup returns false, so the popup's own buttons still work. After a release, a
// click elsewhere captures left click as 2001.
TEST_F(FrontendCapture, ClicksOnThePopupsOwnControlsPassThrough) {
    capture.begin(BindingCapture::keyboard_mouse, kPad, t0);
    EXPECT_FALSE(Send(Click(true, SDL_BUTTON_LEFT), 200ms, true));
    EXPECT_EQ(capture.state, BindingCapture::waiting);
    Send(Click(false, SDL_BUTTON_LEFT), 210ms);
    EXPECT_TRUE(Send(Click(true, SDL_BUTTON_LEFT), 220ms, false));
    EXPECT_EQ(capture.result, 2001);
}

// Motion adds up across events. 40 and then 30 gives 70 horizontally against 30 vertically, which
// passes 60 and yields 2203. At 70 by 70 the tie goes vertical, giving 2201.
TEST_F(FrontendCapture, MouseMotionNeeds60CountsTiesGoVertical) {
    capture.begin(BindingCapture::keyboard_mouse, kPad, t0);
    capture.capture_mouse_motion(true, t0);
    EXPECT_TRUE(Send(Motion(40, 30), 200ms));
    EXPECT_EQ(capture.state, BindingCapture::waiting);
    Send(Motion(30, 0), 210ms);
    EXPECT_EQ(capture.result, 2203);
    capture.begin(BindingCapture::keyboard_mouse, kPad, t0);
    capture.capture_mouse_motion(true, t0);
    Send(Motion(70, 70), 200ms);
    EXPECT_EQ(capture.result, 2201);
}

// Losing focus is not swallowed, so the rest of the UI sees it too. It cancels the capture and
// clears A from keys_down, so nothing counts as held afterwards.
TEST_F(FrontendCapture, FocusLossCancelsAndForgetsHeldInputs) {
    capture.begin(BindingCapture::keyboard_mouse, kPad, t0);
    Send(Key(true, SDL_SCANCODE_A), 10ms);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    EXPECT_FALSE(Send(focus, 20ms));
    EXPECT_EQ(capture.state, BindingCapture::cancelled);
    EXPECT_FALSE(capture.keys_down[SDL_SCANCODE_A]);
}

// The defaults give A Space and B Z. Swapping moves Z over to A's keyboard primary.
TEST_F(FrontendCapture, ConflictsOfferSwapAndShare) {
    quorix::input::reset_bindings();
    const auto conflicts = quorix::input::binding_conflicts(Action::b, BindingSlot::keyboard_primary, SDL_SCANCODE_SPACE);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0], (quorix::input::BindingLocation{static_cast<uint8_t>(Action::a), 0}));
    // SWAP INPUTS: B's old key goes to A's primary.
    ASSERT_TRUE(quorix::input::swap_binding(Action::b, BindingSlot::keyboard_primary, SDL_SCANCODE_SPACE, conflicts[0]));
    EXPECT_EQ(quorix::input::binding(Action::b, BindingSlot::keyboard_primary), SDL_SCANCODE_SPACE);
    EXPECT_EQ(quorix::input::binding(Action::a, BindingSlot::keyboard_primary), SDL_SCANCODE_Z);
    // Swaps across devices or within one action are refused.
    EXPECT_FALSE(quorix::input::swap_binding(Action::a, BindingSlot::keyboard_primary, 1, {static_cast<uint8_t>(Action::b), 2}));
    EXPECT_FALSE(quorix::input::swap_binding(Action::a, BindingSlot::keyboard_primary, 27, {static_cast<uint8_t>(Action::a), 1}));
    // SHARE INPUT: both keep the key.
    quorix::input::reset_bindings();
    quorix::input::set_binding(Action::b, BindingSlot::keyboard_primary, SDL_SCANCODE_SPACE);
    EXPECT_EQ(quorix::input::binding(Action::a, BindingSlot::keyboard_primary), SDL_SCANCODE_SPACE);
    EXPECT_TRUE(quorix::input::binding_conflicts(Action::a, BindingSlot::keyboard_primary, SDL_SCANCODE_SPACE).size() == 1);
}

// While the input test runs, an ordinary key is swallowed and the test keeps running. Escape is
// swallowed too, but it ends the test, and input capture is no longer active.
TEST_F(FrontendCapture, DuringTheInputTestKeysAreSwallowedAndEscapeEndsIt) {
    quorix::ui::controls::start_test();
    SDL_Event key = Key(true, SDL_SCANCODE_W);
    EXPECT_TRUE(quorix::ui::HandleInputCaptureEvent(&key));
    EXPECT_TRUE(quorix::ui::controls::testing());
    SDL_Event escape = Key(true, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(quorix::ui::HandleInputCaptureEvent(&escape));
    EXPECT_FALSE(quorix::ui::controls::testing());
    EXPECT_FALSE(quorix::ui::input_capture_active());
}
