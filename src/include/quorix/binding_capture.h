// The device half of rebinding: watches every SDL event, tracks what is already held, and turns
// the first fresh input of the wanted device after a 150 ms arming delay into an input code.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <chrono>
#include <cstdint>

namespace quorix::input {

class BindingCapture {
public:
    enum Device : int { keyboard_mouse = 0, controller = 1 };
    enum State : int { idle = 0, waiting = 1, captured = 2, cancelled = 3 };
    using time_point = std::chrono::steady_clock::time_point;

    void begin(Device device, int instance, time_point now);
    void capture_mouse_motion(bool on, time_point now);
    // True when the event belongs to the capture and must reach neither the UI nor the game.
    bool event(const SDL_Event& e, int instance, time_point now, bool over_own_control);

    bool capture_motion = false;
    int state = idle;
    int device = keyboard_mouse;
    int result = -1;
    int instance = -1;
    time_point started{};
    std::array<bool, 512> keys_down{};
    std::array<bool, 6> mouse_down{};
    int motion_x = 0;
    int motion_y = 0;
    std::array<bool, 21> buttons_down{};
    std::array<int, 6> axis_value{};
    std::array<bool, 6> axis_rested{};

private:
    void ChangeInstance(int new_instance);
};

} // namespace quorix::input
