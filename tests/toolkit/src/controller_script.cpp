#include "quorix_test/controller_script.h"

#include <cmath>
#include <iterator>

#include "quorix_game/input.h"

namespace quorix_test {

using namespace quorix::game;

void write_controller_state(ConsoleRam& ram, uint32_t address, float x, float y, float magnitude, uint16_t held,
                            uint16_t pressed, uint16_t released) {
    ram.set_f32(address + ControllerState::kStickX, x);
    ram.set_f32(address + ControllerState::kStickY, y);
    ram.set_f32(address + ControllerState::kMagnitude, magnitude);
    ram.set_half(address + ControllerState::kHeld, held);
    ram.set_half(address + ControllerState::kPressed, pressed);
    ram.set_half(address + ControllerState::kReleased, released);
}

ControllerScript& ControllerScript::at(int step, ControllerFrame frame) {
    frames_[step] = frame;
    return *this;
}

ControllerScript& ControllerScript::press(int step, uint16_t buttons, int until) {
    ControllerFrame down;
    down.held = buttons;
    frames_[step] = down;
    if (frames_.find(until) == frames_.end()) {
        frames_[until] = ControllerFrame{};
    }
    return *this;
}

ControllerFrame ControllerScript::frame(int step) const {
    auto it = frames_.upper_bound(step);
    if (it == frames_.begin()) {
        return ControllerFrame{};
    }
    return std::prev(it)->second;
}

uint16_t ControllerScript::pressed(int step) const {
    return static_cast<uint16_t>(frame(step).held & ~frame(step - 1).held);
}

uint16_t ControllerScript::released(int step) const {
    return static_cast<uint16_t>(frame(step - 1).held & ~frame(step).held);
}

void ControllerScript::write(ConsoleRam& ram, int step, uint32_t address) const {
    const ControllerFrame f = frame(step);
    float magnitude = f.magnitude;
    if (magnitude < 0.0f) {
        magnitude = std::fmin(1.0f, std::sqrt(f.x * f.x + f.y * f.y));
    }
    write_controller_state(ram, address, f.x, f.y, magnitude, f.held, pressed(step), released(step));
}

} // namespace quorix_test
