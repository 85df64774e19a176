/*
 * Scripts controller input over inclusive frame spans. stick and hold record spans keyed by their
 * start frame. at works out one frame's stick, magnitude and button edges, and write stores them
 * in the game's controller-state layout.
 */
#include "quorix_test/controller_script.h"

#include <cmath>

#include "quorix_game/input.h"

namespace quorix_test {

ControllerScript& ControllerScript::stick(int from, int to, float x, float y) {
    sticks_.emplace(from, Stick{to, x, y});
    return *this;
}

ControllerScript& ControllerScript::hold(int from, int to, uint16_t buttons) {
    holds_.emplace(from, Hold{to, buttons});
    return *this;
}

uint16_t ControllerScript::held(int frame) const {
    uint16_t buttons = 0;
    for (const auto& [from, h] : holds_) {
        // Holds that overlap a frame are OR-ed together, so two spans holding different buttons
        // give both.
        if (from <= frame && frame <= h.to) {
            buttons = static_cast<uint16_t>(buttons | h.buttons);
        }
    }
    return buttons;
}

ControllerScript::Frame ControllerScript::at(int frame) const {
    Frame f;
    for (const auto& [from, s] : sticks_) {
        // If stick spans overlap, the last one visited sets the stick for that frame.
        if (from <= frame && frame <= s.to) {
            f.x = s.x;
            f.y = s.y;
        }
    }
    // Only the magnitude is capped; (0.8, 0.8) gives about 1.131, stored as 1.0, while x and y
    // stay 0.8.
    f.magnitude = std::sqrt(f.x * f.x + f.y * f.y);
    if (f.magnitude > 1.0f) {
        f.magnitude = 1.0f;
    }
    f.held = held(frame);
    // Pressed means held now but not on the frame before, and released the reverse. Frame 0 is
    // compared with frame -1.
    const uint16_t before = held(frame - 1);
    f.pressed = static_cast<uint16_t>(f.held & ~before);
    f.released = static_cast<uint16_t>(before & ~f.held);
    return f;
}

void write_controller_state(ConsoleRam& ram, uint32_t address, float x, float y, float magnitude, uint16_t held,
                            uint16_t pressed, uint16_t released) {
    namespace C = quorix::game::ControllerState;
    ram.set_f32(address + C::kStickX, x);
    ram.set_f32(address + C::kStickY, y);
    ram.set_f32(address + C::kMagnitude, magnitude);
    ram.set_half(address + C::kHeld, held);
    ram.set_half(address + C::kPressed, pressed);
    ram.set_half(address + C::kReleased, released);
}

void ControllerScript::write(ConsoleRam& ram, uint32_t address, int frame) const {
    const Frame f = at(frame);
    write_controller_state(ram, address, f.x, f.y, f.magnitude, f.held, f.pressed, f.released);
}

} // namespace quorix_test
