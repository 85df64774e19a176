// Held gamepad navigation keys and the Vulkan back end's set-up for Dear ImGui 1.86 (see
// imgui_compat.h).
#include "zentro/overlay/imgui_compat.h"

namespace quorix::imgui_compat {
namespace {
// One flag per GamepadKey, indexed by the enum value. All keys start released, and each flag keeps
// its value across frames until AddGamepadKeyEvent writes it again.
bool g_held[static_cast<int>(GamepadKey::Count)] = {};
} // namespace

// The key indexes the array directly, so it must be below GamepadKey::Count.
void AddGamepadKeyEvent(GamepadKey key, bool down) { g_held[static_cast<int>(key)] = down; }

void MarkGamepadPresent() { ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad; }

void ApplyGamepadNavigation() {
    ImGuiIO& io = ImGui::GetIO();
    // A held key raises its input to 1.0. A released key leaves its NavInputs entry as it is
    // rather than writing 0.
    auto set = [&io](ImGuiNavInput input, GamepadKey key) {
        if (g_held[static_cast<int>(key)]) io.NavInputs[input] = 1.0f;
    };
    set(ImGuiNavInput_Activate, GamepadKey::FaceDown);
    set(ImGuiNavInput_Cancel, GamepadKey::FaceRight);
    set(ImGuiNavInput_Menu, GamepadKey::FaceLeft);
    set(ImGuiNavInput_Input, GamepadKey::FaceUp);
    set(ImGuiNavInput_DpadUp, GamepadKey::DpadUp);
    set(ImGuiNavInput_DpadDown, GamepadKey::DpadDown);
    set(ImGuiNavInput_DpadLeft, GamepadKey::DpadLeft);
    set(ImGuiNavInput_DpadRight, GamepadKey::DpadRight);
    set(ImGuiNavInput_FocusPrev, GamepadKey::L1);
    set(ImGuiNavInput_FocusNext, GamepadKey::R1);
}

namespace {
struct InstanceLoader {
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
};
InstanceLoader g_loader;

// Callback for ImGui_ImplVulkan_LoadFunctions. userData is the InstanceLoader handed over with it,
// so every name is resolved against that loader's instance.
PFN_vkVoidFunction LoadFromInstance(const char* name, void* userData) {
    const auto* loader = static_cast<const InstanceLoader*>(userData);
    return loader->getInstanceProcAddr(loader->instance, name);
}
} // namespace

bool VulkanLoadFunctions(PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance) {
    // The values go into a file-level object so that the pointer passed as userData still points
    // at live data after this function returns.
    g_loader = {getInstanceProcAddr, instance};
    return ImGui_ImplVulkan_LoadFunctions(LoadFromInstance, &g_loader);
}

bool VulkanInit(const VulkanInitInfo& info) {
    ImGui_ImplVulkan_InitInfo init{};
    init.Instance = info.instance;
    init.PhysicalDevice = info.physicalDevice;
    init.Device = info.device;
    init.QueueFamily = info.queueFamily;
    init.Queue = info.queue;
    init.DescriptorPool = info.descriptorPool;
    init.MinImageCount = info.minImageCount;
    init.ImageCount = info.imageCount;
    init.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    init.CheckVkResultFn = info.checkResult;
    // Dear ImGui 1.86 takes the render pass as a separate argument, not as a field of the info
    // struct.
    return ImGui_ImplVulkan_Init(&init, info.renderPass);
}

} // namespace quorix::imgui_compat
