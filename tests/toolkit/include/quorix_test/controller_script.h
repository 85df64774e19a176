// A scripted controller: the stick and the held buttons of each frame, written as the decoded
// ControllerState record the game reads (stick x, y and magnitude, held, newly pressed and
// released halfwords). Pressed and released come from the held buttons of the frame before.
#pragma once

#include <cstdint>
#include <map>

#include "quorix_test/console_ram.h"

namespace quorix_test {

// Writes one ControllerState record as the game's controller decoding leaves it.
void write_controller_state(ConsoleRam& ram, uint32_t address, float x, float y, float magnitude, uint16_t held,
                            uint16_t pressed, uint16_t released);

class ControllerScript {
public:
    // The stick at (x, y) in frames from..to (inclusive); its magnitude is |(x, y)| capped at 1.
    ControllerScript& stick(int from, int to, float x, float y);
    // The buttons held in frames from..to (inclusive): pressed in the first, released after the
    // last.
    ControllerScript& hold(int from, int to, uint16_t buttons);
    // Pressed and held for one frame.
    ControllerScript& press(int frame, uint16_t buttons) { return hold(frame, frame, buttons); }

    struct Frame {
        float x = 0.0f, y = 0.0f, magnitude = 0.0f;
        uint16_t held = 0, pressed = 0, released = 0;
    };
    Frame at(int frame) const;
    // Writes the frame's record (20 bytes) at `address`.
    void write(ConsoleRam& ram, uint32_t address, int frame) const;

private:
    uint16_t held(int frame) const;
    struct Stick {
        int to;
        float x, y;
    };
    struct Hold {
        int to;
        uint16_t buttons;
    };
    std::multimap<int, Stick> sticks_;
    std::multimap<int, Hold> holds_;
};

} // namespace quorix_test
