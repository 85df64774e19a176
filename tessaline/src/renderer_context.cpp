// The renderer callbacks and the shared graphics configuration.
#include "tessaline/renderer_context.h"

#include <mutex>

#include "tessaline/error_handling.h"
#include "tessaline/rsp.h"

namespace tessaline::renderer {

namespace {
// The shared configuration; the front end's threads write it, the graphics thread copies it.
std::mutex graphic_config_mutex;
GraphicsConfig graphic_config;
} // namespace

bool GraphicsConfig::operator==(const GraphicsConfig& other) const {
    return developer_mode == other.developer_mode && resolution == other.resolution &&
           window_mode == other.window_mode && spare_option == other.spare_option &&
           graphics_api == other.graphics_api && aspect_ratio == other.aspect_ratio && msaa == other.msaa &&
           refresh_rate == other.refresh_rate && tri_state_option == other.tri_state_option &&
           refresh_manual == other.refresh_manual && downsample == other.downsample;
}

std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, SDL_Window* window, bool developer_mode) {
    const callbacks_t& callbacks = get_callbacks();
    if (callbacks.create_render_context == nullptr) {
        TESSALINE_FATAL("[Error] The mandatory render callback `create_render_context` was not registered");
    }
    std::unique_ptr<RendererContext> context = callbacks.create_render_context(rdram, window, developer_mode);
    if (context == nullptr) {
        // The graphics thread would otherwise crash on its first use of the context.
        TESSALINE_FATAL("[Error] The render callback `create_render_context` returned no renderer context");
    }
    return context;
}

std::string get_graphics_api_name(GraphicsApi api) {
    const callbacks_t& callbacks = get_callbacks();
    if (callbacks.get_graphics_api_name != nullptr) {
        return callbacks.get_graphics_api_name(api);
    }
    switch (api) {
    case GraphicsApi::Auto: return "Auto";
    case GraphicsApi::D3D12: return "D3D12";
    case GraphicsApi::Vulkan: return "Vulkan";
    case GraphicsApi::Metal: return "Metal";
    }
    return "[Unknown graphics API]";
}

void set_graphics_config(const GraphicsConfig& config) {
    std::lock_guard lock(graphic_config_mutex);
    // Field by field: config may be a derived record of the front end.
    static_cast<GraphicsConfig&>(graphic_config) = static_cast<const GraphicsConfig&>(config);
    trigger_config_action();
}

const GraphicsConfig& get_graphics_config() {
    { std::lock_guard lock(graphic_config_mutex); }
    return graphic_config;
}

GraphicsConfig copy_graphics_config() {
    std::lock_guard lock(graphic_config_mutex);
    return graphic_config;
}

} // namespace tessaline::renderer
