// A small test game on the real runtime and renderer: its hand-written entry starts one console
// thread that does what a game built on the SDK does each frame (a display list in console RAM
// run as a graphics task, a wait for the display processor, a buffer swap every second retrace)
// while a square moves right at a constant speed. The session around it registers the game under
// the program's game id with a synthetic cartridge, opens a window, starts the runtime with the
// renderer context the program uses and records every frame the present thread shows.
//
// The runtime is process-wide and runs once: one session per process (a second one throws).
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "zentro/render/present_queue.h"

namespace quorix::renderer {
class ZentroContext;
}

namespace quorix_test::game {

// The square: 32 units wide and high, its top at 104, its left edge at object_left(n) in game
// frame n (320 x 240 units, one unit per console pixel). It moves kStep units per game frame and
// wraps once every 64 frames.
inline constexpr uint32_t kObjectSize = 32;
inline constexpr uint32_t kObjectTop = 104;
inline constexpr uint32_t kStep = 4;
inline constexpr uint32_t object_left(uint32_t frame) { return 16 + kStep * (frame % 64); }

// What the game's console thread has done; written by that thread.
struct Progress {
    std::atomic<uint32_t> submitted{0}; // graphics tasks handed to the runtime
    std::atomic<uint32_t> completed{0}; // display-processor-done messages received
    std::atomic<uint32_t> swapped{0};   // buffer swaps (game frames shown)
};
Progress& progress();

// One frame the present thread showed, in order.
struct Presented {
    std::chrono::steady_clock::time_point time;
    bool interpolated = false;
    uint32_t game_frames = 0; // the game's swaps when it was shown
    Zentro::PresentTiming timing; // where the present thread's time for it went
};

// A shown frame copied from the swap chain as presented (the developer window included): BGRA
// rows, and the bounding box of the square's colour in it (left -1 when it is not in the
// picture).
struct Screenshot {
    bool interpolated = false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
    int left = -1, right = -1, top = -1, bottom = -1;
};

struct SessionOptions {
    int window_width = 640;
    int window_height = 480;
    int32_t resolution = 0;   // the runtime's option: 1 a manual 2x
    int32_t aspect_ratio = 0; // 1 "Expand"
    int32_t aspect_preset = 0; // the product's preset: 2 is 16:9
    int32_t refresh_target = 60; // presented frames per second (a manual rate)
    // The renderer's developer tools (its user configuration's developer mode).
    bool developer_mode = false;
    // The scene through a perspective projection instead of the orthographic one: the square
    // lies in the plane 240 units in front of the eye, where the picture is the same.
    bool perspective = false;
};

class Session {
public:
    explicit Session(const SessionOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the runtime; the renderer starts the game at its first screen update.
    void start();
    // Waits (up to `timeout`) until `done` holds; false on timeout.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Quits the runtime and joins it; true when it ended within 20 s. Called by the destructor.
    bool stop();

    // Copies every frame shown while the game's swap count lies in [first, last], or with a
    // period, while the count modulo the period does (present thread).
    void capture_game_frames(uint32_t first, uint32_t last, uint32_t period = 0);
    std::vector<Screenshot> screenshots();
    void clear_screenshots();
    std::vector<Presented> presented();

    // The renderer context the runtime made (null before it was made or once it is shut down).
    quorix::renderer::ZentroContext* context();
    const std::filesystem::path& folder() const { return folder_; }
    SDL_Window* window() const { return window_; }

    struct Hooks; // the present thread's side of the session

private:
    std::filesystem::path folder_;
    SDL_Window* window_ = nullptr;
    std::future<void> runtime_;
    bool stopped_ = true;
};

// The bounding box of the square's colour in a BGRA picture.
void locate_object(Screenshot& shot);

} // namespace quorix_test::game
