// Every host-specific service reaches the console-OS runtime through these callback sets,
// which the front end fills and mivora::start hands over with tessaline::set_callbacks before
// any runtime thread starts. A null member means the front end provides none.
//
// The runtime core keeps the stored copy of every set (written once, read afterwards); each
// subsystem reads its own set through the get_callbacks() of its namespace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;
struct OSTask;
struct OSThread_t;

namespace tessaline {

namespace rsp {
struct callbacks_t {
    // Once, on the graphics thread, after the renderer context is valid.
    void (*init)();
    // On the RSP task thread for every non-graphics task; false when it cannot run. Mandatory.
    bool (*run_task)(uint8_t* rdram, const OSTask* task);
};
void set_callbacks(const callbacks_t& callbacks);
const callbacks_t& get_callbacks();
} // namespace rsp

namespace renderer {
class RendererContext; // tessaline/renderer_context.h

enum class GraphicsApi : int32_t { Auto = 0, D3D12 = 1, Vulkan = 2, Metal = 3 };

struct callbacks_t {
    // Mandatory: makes the renderer context on the graphics thread.
    std::unique_ptr<RendererContext> (*create_render_context)(uint8_t* rdram, SDL_Window* window,
                                                              bool developer_mode);
    // Optional: the display name of a graphics API.
    std::string (*get_graphics_api_name)(GraphicsApi api);
};
void set_callbacks(const callbacks_t& callbacks);
const callbacks_t& get_callbacks();
} // namespace renderer

struct audio_callbacks_t {
    void (*queue_samples)(int16_t* samples, size_t count);
    // Stereo frames still queued for output.
    uint32_t (*get_frames_remaining)();
    void (*set_frequency)(uint32_t hz);
    uint32_t (*get_audio_status)();
};
void set_audio_callbacks(const audio_callbacks_t& callbacks);
const audio_callbacks_t& get_audio_callbacks();

namespace input {
// Returned as one 64-bit value, device in the low half.
struct connected_device_info_t {
    uint32_t device; // 0 none, 1 standard controller
    uint32_t pak;    // 0 none, 1 rumble pak, other values another accessory
};
struct callbacks_t {
    void (*poll_input)();
    // Button mask and stick (-1..1); false when the controller gives nothing.
    bool (*get_input)(int controller, uint16_t* buttons, float* x, float* y);
    void (*set_rumble)(int controller, bool on);
    connected_device_info_t (*get_connected_device_info)(int controller);
};
void set_callbacks(const callbacks_t& callbacks);
const callbacks_t& get_callbacks();
} // namespace input

// Used by mivora::start only; the console-OS half does not keep them.
struct gfx_callbacks_t {
    using gfx_data_t = void*;
    gfx_data_t (*create_gfx)();
    SDL_Window* (*create_window)(gfx_data_t data);
    void (*update_gfx)(gfx_data_t data);
};

namespace events {
struct callbacks_t {
    // On the video-interface thread after every retrace.
    void (*vi_callback)();
    // On the graphics thread right after the renderer context is found valid, before rsp init.
    void (*gfx_init_callback)();
};
void set_callbacks(const callbacks_t& callbacks);
const callbacks_t& get_callbacks();
} // namespace events

namespace error_handling {
struct callbacks_t {
    void (*message_box)(const char* text);
    // Optional: an error met by another thread while the first one's end is under way (its
    // text was printed). The thread waits for that end afterwards, so a front end that meant it
    // to show the first error's dialog must not wait for it any more.
    void (*later_error)(const char* text) = nullptr;
};
const callbacks_t& get_callbacks();
// set_callbacks, message_box and quick_exit are in tessaline/error_handling.h.
void set_callbacks(const callbacks_t& callbacks);
} // namespace error_handling

namespace threads {
struct callbacks_t {
    // Once per console thread, on its host thread, before it is named.
    std::string (*get_game_thread_name)(const OSThread_t* t);
};
void set_callbacks(const callbacks_t& callbacks);
const callbacks_t& get_callbacks();
} // namespace threads

// Stores every set except gfx, in the order rsp, renderer, audio, input, events, error
// handling, threads.
void set_callbacks(const rsp::callbacks_t& rsp, const renderer::callbacks_t& renderer,
                   const audio_callbacks_t& audio, const input::callbacks_t& input,
                   const gfx_callbacks_t& gfx, const events::callbacks_t& events,
                   const error_handling::callbacks_t& error_handling, const threads::callbacks_t& threads);

} // namespace tessaline
