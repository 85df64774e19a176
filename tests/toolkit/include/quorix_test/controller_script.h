// Scripted controller input for game fixtures: a timeline of stick positions and held buttons,
// written step by step into a ControllerState record (20 bytes: f32 stick x, y and magnitude,
// u16 held, newly pressed and released buttons) as the game's controller decoding leaves it.
#pragma once

#include <cstdint>
#include <map>

#include "quorix_test/console_ram.h"

namespace quorix_test {

// What the controller shows during one step.
struct ControllerFrame {
    float x = 0.0f, y = 0.0f;
    uint16_t held = 0;
    // The stick magnitude; negative: the length of (x, y), at most 1.
    float magnitude = -1.0f;
};

// Writes one ControllerState record.
void write_controller_state(ConsoleRam& ram, uint32_t address, float x, float y, float magnitude, uint16_t held,
                            uint16_t pressed, uint16_t released);

// A timeline of frames: a frame set at step s holds until the next one set at a later step;
// before the first, nothing is held and the stick rests. Steps are counted from 0 or 1 as the
// fixture counts them.
class ControllerScript {
public:
    ControllerScript& at(int step, ControllerFrame frame);
    // Holds `buttons` (with the stick at rest) from `step` to `until` (exclusive), then releases.
    ControllerScript& press(int step, uint16_t buttons, int until);
    ControllerFrame frame(int step) const;
    // Newly pressed: held now and not in the step before; released: held before and not now.
    uint16_t pressed(int step) const;
    uint16_t released(int step) const;
    // Writes the record of the step at `address` (the live controller record of the game unless
    // the fixture names another).
    void write(ConsoleRam& ram, int step, uint32_t address) const;

private:
    std::map<int, ControllerFrame> frames_;
};

} // namespace quorix_test
