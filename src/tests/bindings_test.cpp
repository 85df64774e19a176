// Actions, binding slots, input codes and their names.
#include <gtest/gtest.h>

#include <stdexcept>

#include "quorix/input.h"

using quorix::input::Action;
using quorix::input::BindingSlot;
using quorix::input::CameraAction;
using quorix::input::MouseDirection;

// After a reset, Start's secondary controller slot reads -1 (unassigned). A slot value of 7 lies
// outside the enum: reading it gives -1, and writing through it leaves Start's keyboard primary at
// its default of 40. An action number of 200 is expected to answer as C-right, both in its label
// and in its keyboard binding of 15. Camera actions past the end throw std::out_of_range instead.
TEST(FrontendBindings, OutOfRangeActionsAndSlots) {
    quorix::input::reset_bindings();
    EXPECT_EQ(quorix::input::binding(Action::start, BindingSlot::controller_secondary), -1);
    EXPECT_EQ(quorix::input::binding(Action::start, static_cast<BindingSlot>(7)), -1);
    quorix::input::set_binding(Action::start, static_cast<BindingSlot>(7), 5);
    EXPECT_EQ(quorix::input::binding(Action::start, BindingSlot::keyboard_primary), 40);
    EXPECT_STREQ(quorix::input::action_label(static_cast<Action>(200)), "C-right");
    EXPECT_EQ(quorix::input::binding(static_cast<Action>(200), BindingSlot::keyboard_primary), 15);
    EXPECT_THROW(quorix::input::camera_action_label(static_cast<CameraAction>(7)), std::out_of_range);
    EXPECT_THROW(quorix::input::set_camera_binding(static_cast<CameraAction>(9), true, 4), std::out_of_range);
}

// The bool picks the device, with true meaning keyboard and mouse. Code 25 is turned down for the
// controller, so its default of 1006 stays. Code 2006 is turned down for the keyboard, so 11
// stays. A value of -1 clears the slot.
TEST(FrontendBindings, CameraBindingsAreCheckedForTheirDevice) {
    quorix::input::reset_camera_bindings();
    quorix::input::set_camera_binding(CameraAction::up, true, 11);
    EXPECT_EQ(quorix::input::camera_binding(CameraAction::up, true), 11);
    quorix::input::set_camera_binding(CameraAction::up, false, 25);
    EXPECT_EQ(quorix::input::camera_binding(CameraAction::up, false), 1006);
    quorix::input::set_camera_binding(CameraAction::up, true, 2006);
    EXPECT_EQ(quorix::input::camera_binding(CameraAction::up, true), 11);
    quorix::input::set_camera_binding(CameraAction::up, true, -1);
    EXPECT_EQ(quorix::input::camera_binding(CameraAction::up, true), -1);

    // Code 2002 is a mouse button. Binding it to recenter keeps recenter's button at 2. Binding it
    // to up instead takes the button away from recenter, which drops to 0.
    quorix::input::set_camera_mouse_recenter_button(2);
    quorix::input::set_camera_binding(CameraAction::recenter, true, 2002);
    EXPECT_EQ(quorix::input::camera_mouse_recenter_button(), 2);
    quorix::input::set_camera_binding(CameraAction::up, true, 2002);
    EXPECT_EQ(quorix::input::camera_binding(CameraAction::up, true), 2002);
    EXPECT_EQ(quorix::input::camera_mouse_recenter_button(), 0);
    quorix::input::set_camera_mouse_recenter_button(6);
    EXPECT_EQ(quorix::input::camera_mouse_recenter_button(), 0);
    // The NaN call is followed by 5, which reads back as 1.0, and 0 reads back as 0.01.
    // Sensitivity is therefore held between 0.01 and 1.0.
    quorix::input::set_camera_mouse_sensitivity(0.0f / 0.0f);
    quorix::input::set_camera_mouse_sensitivity(5.0f);
    EXPECT_FLOAT_EQ(quorix::input::camera_mouse_sensitivity(), 1.0f);
    quorix::input::set_camera_mouse_sensitivity(0.0f);
    EXPECT_FLOAT_EQ(quorix::input::camera_mouse_sensitivity(), 0.01f);
}

// With the defaults, Space (44) is A's keyboard primary. Asking about A itself finds nothing,
// while Start finds A at slot 0. An unassigned code (-1) never conflicts.
TEST(FrontendBindings, ConflictsSkipTheActionItselfAndOtherDevices) {
    quorix::input::reset_bindings();
    quorix::input::reset_camera_bindings();
    EXPECT_TRUE(quorix::input::binding_conflicts(Action::a, BindingSlot::keyboard_primary, 44).empty());
    const auto start = quorix::input::binding_conflicts(Action::start, BindingSlot::keyboard_primary, 44);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0], (quorix::input::BindingLocation{static_cast<uint8_t>(Action::a), 0}));
    EXPECT_TRUE(quorix::input::binding_conflicts(Action::c_up, BindingSlot::controller_primary, 1006).empty());
    EXPECT_TRUE(quorix::input::binding_conflicts(Action::start, BindingSlot::keyboard_primary, -1).empty());
}

// Out-of-range axes, buttons and mouse button 0 encode as -1. The shown axis codes fit 1000 + 2 ×
// axis + 1 for the positive pull. For example, axis 4 pulled positive gives 1009, and axis 1
// negative gives 1002.
TEST(FrontendBindings, CodesAndNames) {
    EXPECT_EQ(quorix::input::encode_controller_axis(6, true), -1);
    EXPECT_EQ(quorix::input::encode_controller_axis(4, true), 1009);
    EXPECT_EQ(quorix::input::encode_mouse_button(0), -1);
    EXPECT_EQ(quorix::input::encode_mouse_wheel(MouseDirection::right), 2103);
    EXPECT_EQ(quorix::input::encode_controller_button(21), -1);
    // The keyboard flag selects which naming function is asked. That is why code 0 names a face
    // button on the controller but "Unknown key" on the keyboard.
    const struct {
        int code;
        bool keyboard;
        const char* name;
    } names[] = {
        {1009, false, "Left trigger"},        {1008, false, "Left trigger (negative axis)"},
        {1002, false, "Left stick up"},       {0, false, "Bottom face button"},
        {21, false, "Not assigned"},          {2103, true, "Mouse wheel right"},
        {2200, true, "Mouse move up"},        {2001, true, "Mouse left click"},
        {600, true, "Not assigned"},          {-1, true, "Not assigned"},
        {44, true, "Space"},                  {0, true, "Unknown key"},
    };
    // SCOPED_TRACE prints the code with any failure, so a failing row can be told apart.
    for (const auto& n : names) {
        SCOPED_TRACE(n.code);
        EXPECT_EQ(n.keyboard ? quorix::input::keyboard_binding_name(n.code) : quorix::input::controller_binding_name(n.code), n.name);
    }
}
