#include "zentro/overlay/inspector.h"

#include <SDL2/SDL.h>
#include <brevin_vulkan.h>

#include <string>

#include "zentro/overlay/imgui_compat.h"

namespace Zentro {

struct VulkanContext {
    VkDevice device = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;

    ~VulkanContext() {
        if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device, renderPass, nullptr);
        if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, descriptorPool, nullptr);
    }
};

namespace {

// ImGui keeps a pointer to the layout file's name, so the name lives as long as the process.
std::string IniFilenameUTF8;

// The UI back end's calls share the device with the renderer's: a lost device it meets first ends
// the run as the renderer's own calls do, and any other failure is the usual line.
void checkBackendResult(VkResult result) {
    if (result != VK_SUCCESS) {
        brevin::reportVulkanError("ImGui Vulkan Backend", result);
    }
}

} // namespace

Inspector::Inspector(brevin::RenderDevice* device, brevin::RenderSwapChain* swapChain,
                     UserConfiguration::GraphicsAPI graphicsAPI, SDL_Window* sdlWindow)
    : device(device), swapChain(swapChain), graphicsAPI(graphicsAPI), sdlWindow(sdlWindow) {
    quorix::imgui_compat::CheckVersion();
    ImGui::CreateContext();
    // No layout file until the owner names one in its configuration folder: ImGui's default
    // would be "imgui.ini" in whatever folder the process runs in.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    if (sdlWindow != nullptr) {
        quorix::imgui_compat::SdlInitForOther(sdlWindow);
    } else {
        quorix::imgui_compat::MapKeysWithoutBackend();
    }
    if (graphicsAPI != UserConfiguration::GraphicsAPI::Vulkan) {
        return;
    }
    auto* vulkanDevice = static_cast<brevin::VulkanDevice*>(device);
    auto* vulkanSwapChain = static_cast<brevin::VulkanSwapChain*>(swapChain);
    quorix::imgui_compat::VulkanLoadFunctions(vkGetInstanceProcAddr, vulkanDevice->renderInterface->handle);

    vulkanContext = std::make_unique<VulkanContext>();
    vulkanContext->device = vulkanDevice->handle;
    const VkFormat format = brevin::toVk(vulkanSwapChain->desc.format);
    vulkanContext->renderPass = brevin::VulkanGraphicsPipeline::createRenderPass(vulkanDevice, &format, 1, VK_FORMAT_UNDEFINED,
                                                                                VK_SAMPLE_COUNT_1_BIT);
    vulkanContext->descriptorPool =
        brevin::VulkanDescriptorSet::createDescriptorPool(vulkanDevice, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, false);

    const brevin::VulkanCommandQueue* queue = vulkanSwapChain->commandQueue;
    quorix::imgui_compat::VulkanInitInfo info;
    info.instance = vulkanDevice->renderInterface->handle;
    info.physicalDevice = vulkanDevice->physicalDevice;
    info.device = vulkanDevice->handle;
    info.queueFamily = queue->familyIndex;
    info.queue = queue->queue->handle;
    info.descriptorPool = vulkanContext->descriptorPool;
    info.renderPass = vulkanContext->renderPass;
    info.minImageCount = 2;
    info.imageCount = 2;
    info.checkResult = checkBackendResult;
    quorix::imgui_compat::VulkanInit(info);
}

Inspector::~Inspector() {
    if (vulkanContext != nullptr) {
        // The last frames drawn with the back end's buffers and font image may still be running.
        static_cast<brevin::VulkanSwapChain*>(swapChain)->commandQueue->waitForIdle();
        ImGui_ImplVulkan_Shutdown();
        vulkanContext.reset();
    }
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext();
}

void Inspector::setIniPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    IniFilenameUTF8.assign(utf8.begin(), utf8.end());
    ImGui::GetIO().IniFilename = IniFilenameUTF8.c_str();
}

void Inspector::uploadFonts() {
    auto* queue = static_cast<brevin::VulkanSwapChain*>(swapChain)->commandQueue;
    std::unique_ptr<brevin::RenderCommandList> list = queue->createCommandList();
    std::unique_ptr<brevin::RenderCommandFence> fence = device->createCommandFence();
    if (list == nullptr || fence == nullptr) {
        return;
    }
    fontsUploaded = quorix::imgui_compat::VulkanUploadFonts([&](auto&& record) {
        list->begin();
        record(static_cast<brevin::VulkanCommandList*>(list.get())->handle);
        list->end();
        const brevin::RenderCommandList* lists[] = {list.get()};
        if (queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get())) {
            queue->waitForCommandFence(fence.get());
        }
    });
}

void Inspector::newFrame(RenderWorker*) {
    overlayMutex.lock();
    if (sdlWindow != nullptr) {
        ImGui_ImplSDL2_NewFrame();
    } else if (swapChain != nullptr) {
        // Without the SDL back end the UI covers the swap chain's images.
        ImGui::GetIO().DisplaySize = ImVec2(float(swapChain->getWidth()), float(swapChain->getHeight()));
    }
    if (vulkanContext != nullptr) {
        if (!fontsUploaded) {
            uploadFonts();
        }
        ImGui_ImplVulkan_NewFrame();
    } else if (!ImGui::GetIO().Fonts->IsBuilt()) {
        // No back end draws here, but the UI still lays text out with the atlas.
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ImGui::NewFrame();
}

void Inspector::endFrame() {
    ImGui::Render();
    overlayMutex.unlock();
}

void Inspector::draw(brevin::RenderCommandList* commandList) {
    std::lock_guard lock(overlayMutex);
    ImDrawData* drawData = ImGui::GetDrawData();
    if (drawData == nullptr || vulkanContext == nullptr || !fontsUploaded) {
        return;
    }
    auto* vulkanList = static_cast<brevin::VulkanCommandList*>(commandList);
    // The list begins its framebuffer's render pass lazily; the UI draws inside it.
    vulkanList->checkActiveRenderPass();
    // The back end binds its own pipeline, buffers, viewport and scissor; the list caches none of
    // them, so whatever the caller records afterwards binds its own again.
    ImGui_ImplVulkan_RenderDrawData(drawData, vulkanList->handle);
}

bool Inspector::handleSdlEvent(const SDL_Event* event) {
    if (sdlWindow == nullptr || !quorix::imgui_compat::SdlProcessEvent(event)) {
        return false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return io.WantCaptureKeyboard;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return io.WantCaptureMouse;
    default:
        return false;
    }
}

} // namespace Zentro
