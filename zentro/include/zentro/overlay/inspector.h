// The overlay host: a Dear ImGui context on the renderer's own device and swap chain, so that a
// user interface built on one thread is drawn by the present thread over every presented frame.
// The building thread brackets its frame with newFrame and endFrame; the present thread calls
// draw while the swap-chain framebuffer is bound. Only one inspector exists at a time: the UI
// context is process-wide while it lives.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "brevin/brevin.h"
#include "zentro/config/user_configuration.h"
#include "zentro/render/present_overlay.h"

struct SDL_Window;

namespace Zentro {

// The Vulkan objects the UI back end draws with (render pass and descriptor pool).
struct VulkanContext;

class Inspector final : public PresentOverlay {
public:
    Inspector(brevin::RenderDevice* device, brevin::RenderSwapChain* swapChain,
              UserConfiguration::GraphicsAPI graphicsAPI, SDL_Window* sdlWindow);
    ~Inspector() override;
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // Where the UI keeps its window layout (creating thread). Without it nothing is written.
    void setIniPath(const std::filesystem::path& path);
    // UI thread: newFrame locks overlayMutex and endFrame unlocks it, so the present thread never
    // draws a frame that is being built. The worker is not used by this host.
    void newFrame(RenderWorker* worker) override;
    void endFrame() override;
    // Present thread: records the last finished UI frame into the list, inside the render pass of
    // the swap-chain framebuffer it has bound. Records nothing before the first endFrame or with
    // another API than Vulkan.
    void draw(brevin::RenderCommandList* commandList) override;
    // SDL event thread, with overlayMutex held by the caller: true when the UI wants the event
    // for itself (a key while it has keyboard focus, the mouse while it is over a window).
    bool handleSdlEvent(const SDL_Event* event) override;
    // Whether the UI back end has Vulkan objects (only with the Vulkan API).
    bool hasVulkanBackend() const { return vulkanContext != nullptr; }

    brevin::RenderDevice* device = nullptr;
    brevin::RenderSwapChain* swapChain = nullptr;
    UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    SDL_Window* sdlWindow = nullptr;
    std::unique_ptr<VulkanContext> vulkanContext;

private:
    // The font atlas goes to the GPU at the first frame, after the owner configured its fonts.
    void uploadFonts();
    bool fontsUploaded = false;
};

} // namespace Zentro
