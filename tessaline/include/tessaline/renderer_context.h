// What the runtime knows of a renderer: the context interface the front end implements, the
// callback that makes one, the graphics API names and the user's graphics configuration. The
// runtime never draws; its graphics thread hands display lists and screen updates to the
// context (rsp.h) and passes configuration changes on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tessaline/callbacks.h" // GraphicsApi and the renderer callback set

struct OSTask;
struct SDL_Window;

namespace tessaline::renderer {

// The user's graphics settings. The front end reads and writes the shared instance through
// set_graphics_config / get_graphics_config; the graphics thread passes old and new copies to
// the renderer context, which alone gives the passed-on values their meaning.
struct GraphicsConfig {
    GraphicsConfig() = default;
    GraphicsConfig(const GraphicsConfig&) = default;
    GraphicsConfig& operator=(const GraphicsConfig&) = default;
    virtual ~GraphicsConfig() = default;

    bool developer_mode = false;
    int32_t resolution = 0;
    int32_t window_mode = 0;       // 0 windowed, 1 full screen
    int32_t spare_option = 0;      // only compared for changes
    GraphicsApi graphics_api = GraphicsApi::Auto;
    int32_t aspect_ratio = 0;
    int32_t msaa = 0;
    int32_t refresh_rate = 0;      // 1 the display's rate, 2 the manual rate, else the game's
    int32_t tri_state_option = 0;  // 1 on, 2 off, else automatic
    int32_t refresh_manual = 0;    // frames per second when refresh_rate is 2
    int32_t downsample = 0;

    bool operator==(const GraphicsConfig& other) const;
};

// The renderer as the graphics thread sees it. Created, used and destroyed on the graphics
// thread only; the virtual operations keep this order.
class RendererContext {
public:
    virtual ~RendererContext() = default;
    // The renderer started; when false, get_setup_result() says why (1 to 4).
    virtual bool valid() = 0;
    virtual int get_setup_result() const { return setup_result; }
    virtual GraphicsApi get_chosen_api() const { return chosen_api; }
    // Applies the changes from old_config to new_config; true when they were applied (the
    // graphics thread then compares the next change against new_config).
    virtual bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) = 0;
    // Called once, on the first graphics task after the game has started.
    virtual void enable_instant_present() = 0;
    // Processes the task's display list from ram, a copy of the first 8 MiB of console RAM
    // taken when the task was started; ram stays valid for the duration of the call only.
    virtual void send_dl(const OSTask* task, uint8_t* ram) = 0;
    // Presents what the video-interface registers (get_vi_regs, events.h) show.
    virtual void update_screen() = 0;
    // Releases the renderer; the context is destroyed right after.
    virtual void shutdown() = 0;
    virtual uint32_t get_display_framerate() = 0;
    virtual float get_resolution_scale() = 0;

protected:
    // Set by the implementation while it is constructed.
    int32_t setup_result = 0;
    GraphicsApi chosen_api = GraphicsApi::Auto;
};

// Makes the context through the front end's callback. Without one, the mandatory-callback
// message goes through the fatal path (exit status 1).
std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, SDL_Window* window, bool developer_mode);
// The callback's name when one is set; else "Auto", "D3D12", "Vulkan", "Metal", or
// "[Unknown graphics API]" for any other value.
std::string get_graphics_api_name(GraphicsApi api);

// Copies every field into the shared configuration and queues a configuration update for the
// graphics thread, even when nothing changed (the renderer context decides that).
void set_graphics_config(const GraphicsConfig& config);
// The shared configuration, after any set_graphics_config that completed. Its fields may change
// under a reader that keeps the reference; copy_graphics_config gives a consistent copy.
const GraphicsConfig& get_graphics_config();
GraphicsConfig copy_graphics_config();

} // namespace tessaline::renderer
