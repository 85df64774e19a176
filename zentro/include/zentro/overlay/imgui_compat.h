// The few places where Debian's Dear ImGui 1.86 differs from the 1.90.4 interface the front end
// and the renderer's overlay host are written against: back-end names, gamepad navigation as key
// events, the Vulkan back end's set-up and font upload, and the version check.
#pragma once

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_impl_vulkan.h>

namespace quorix::imgui_compat {

inline constexpr const char* kWrittenForVersion = "1.90.4";
// The library the program links is Debian's; its headers and library must agree with each other,
// not with the version the code was written for.
inline bool CheckVersion() { return IMGUI_CHECKVERSION(); }

// 1.90.4: ImGui_ImplSDL2_InitForOther; 1.86 sets the SDL back end up the same way for Vulkan.
inline bool SdlInitForOther(SDL_Window* window) { return ImGui_ImplSDL2_InitForVulkan(window); }
// 1.90.4 has no key map; 1.86 needs every navigation key mapped before keyboard navigation may
// be turned on, which its SDL back end does. Without that back end no key ever arrives, so any
// distinct indices do.
inline void MapKeysWithoutBackend() {
    ImGuiIO& io = ImGui::GetIO();
    for (int key = 0; key < ImGuiKey_COUNT; key++) io.KeyMap[key] = key;
}
// 1.90.4 takes mouse motion and button releases as events; 1.86 polls the pointer and its
// buttons each frame, so those events are the back end's all the same.
inline bool SdlProcessEvent(const SDL_Event* event) {
    const bool taken = ImGui_ImplSDL2_ProcessEvent(event);
    return taken || event->type == SDL_MOUSEMOTION || event->type == SDL_MOUSEBUTTONUP;
}

// 1.90.4: ImGui_ImplSDLRenderer2_*.
inline bool RendererInit(SDL_Renderer* renderer) { return ImGui_ImplSDLRenderer_Init(renderer); }
inline void RendererNewFrame() { ImGui_ImplSDLRenderer_NewFrame(); }
inline void RendererRenderDrawData(ImDrawData* data) { ImGui_ImplSDLRenderer_RenderDrawData(data); }
inline void RendererShutdown() { ImGui_ImplSDLRenderer_Shutdown(); }

// 1.90.4 has io.AddKeyEvent(ImGuiKey_Gamepad*, down); 1.86 reads io.NavInputs[] every frame and
// clears them in EndFrame, so held gamepad keys are kept here and written before NewFrame.
enum class GamepadKey { FaceDown, FaceRight, FaceLeft, FaceUp, Back, Start, L3, R3, L1, R1, DpadUp, DpadDown, DpadLeft, DpadRight, Count };
void AddGamepadKeyEvent(GamepadKey key, bool down);
void ApplyGamepadNavigation();
void MarkGamepadPresent();

// 1.90.4 carries the render pass in the init record; 1.86 takes it as a separate argument.
struct VulkanInitInfo {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    uint32_t minImageCount = 2;
    uint32_t imageCount = 2;
    void (*checkResult)(VkResult result) = nullptr;
};
bool VulkanInit(const VulkanInitInfo& info);
// The back end is built without Vulkan prototypes: it asks the instance for every entry point.
bool VulkanLoadFunctions(PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance);

// 1.90.4 uploads the font atlas itself in its first new frame; 1.86 records the upload into a
// command buffer that the caller submits and waits for, and then frees the staging buffer.
// `submitAndWait(record)` calls `record(commandBuffer)` between begin and end of a one-off
// command buffer and returns once the device has run it.
template <typename SubmitAndWait>
bool VulkanUploadFonts(SubmitAndWait&& submitAndWait) {
    bool recorded = false;
    submitAndWait([&recorded](VkCommandBuffer commandBuffer) { recorded = ImGui_ImplVulkan_CreateFontsTexture(commandBuffer); });
    ImGui_ImplVulkan_DestroyFontUploadObjects();
    return recorded;
}

} // namespace quorix::imgui_compat
