// The overlay host on a real swap chain under the virtual X server: a UI frame built on one thread
// is drawn by another into the presented image, which reads back with the UI's pixels over it.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <brevin_vulkan.h>
#include <imgui.h>

#include <atomic>
#include <string_view>
#include <thread>

#include "swap_chain_test_support.h"
#include "zentro/overlay/inspector.h"
#include "zentro/render/present_queue.h"

namespace Zentro {
namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

struct Pixel {
    uint8_t b, g, r, a;
};

class InspectorTest : public testing::SwapChainTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(openSwapChain("zentro inspector", kWidth, kHeight));
        ASSERT_TRUE(swapChain->resize());
        acquired = device->createCommandSemaphore();
        rendered = device->createCommandSemaphore();
    }

    void TearDown() override {
        swapChain.reset();
        acquired.reset();
        rendered.reset();
        closeSwapChain();
    }

    // One presented frame as the present thread records it: the image cleared to dark blue, then
    // the inspector over it; returns the image's pixels as presented.
    std::vector<Pixel> presentFrame(Inspector* inspector) {
        uint32_t index = 0;
        EXPECT_TRUE(swapChain->acquireTexture(acquired.get(), &index));
        brevin::RenderTexture* image = swapChain->getTexture(index);
        const brevin::RenderTexture* attachments[] = {image};
        brevin::RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(framebufferDesc);
        auto readback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(kWidth * kHeight * 4));
        brevin::RenderCommandList* list = worker->commandList.get();
        list->begin();
        const brevin::RenderTextureBarrier toWrite{image, brevin::RenderTextureLayout::COLOR_WRITE};
        list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, brevin::RenderColor{0.0f, 0.0f, 0.5f, 1.0f}, nullptr, 0);
        inspector->draw(list);
        const brevin::RenderTextureBarrier toCopy{image, brevin::RenderTextureLayout::COPY_SOURCE};
        list->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list->copyTextureRegion(brevin::RenderTextureCopyLocation::PlacedFootprint(readback.get(), kWidth, kHeight, 1, kWidth),
                                brevin::RenderTextureCopyLocation::Subresource(image));
        const brevin::RenderBufferBarrier toHost{readback.get(), 1};
        list->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
        const brevin::RenderTextureBarrier toPresent{image, brevin::RenderTextureLayout::PRESENT};
        list->barriers(brevin::RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
        list->end();
        const brevin::RenderCommandList* lists[] = {list};
        brevin::RenderCommandSemaphore* waits[] = {acquired.get()};
        brevin::RenderCommandSemaphore* signals[] = {rendered.get()};
        EXPECT_TRUE(worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get()));
        EXPECT_TRUE(swapChain->present(index, signals, 1));
        worker->wait();
        const brevin::RenderRange range{0, kWidth * kHeight * 4};
        const auto* bytes = static_cast<const Pixel*>(readback->map(0, &range));
        std::vector<Pixel> pixels(bytes, bytes + kWidth * kHeight);
        readback->unmap(0);
        return pixels;
    }

    static Pixel at(const std::vector<Pixel>& pixels, uint32_t x, uint32_t y) { return pixels[y * kWidth + x]; }

    std::unique_ptr<Inspector> makeInspector(UserConfiguration::GraphicsAPI api = UserConfiguration::GraphicsAPI::Vulkan,
                                             bool withWindow = true) {
        return std::make_unique<Inspector>(device.get(), swapChain.get(), api, withWindow ? window : nullptr);
    }

    // A UI frame with one opaque red square at (40, 40)-(120, 120) over the game.
    static void buildRedSquare(Inspector& inspector) {
        inspector.newFrame(nullptr);
        ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(40, 40), ImVec2(120, 120), IM_COL32(255, 0, 0, 255));
        inspector.endFrame();
    }

    std::unique_ptr<brevin::RenderCommandSemaphore> acquired;
    std::unique_ptr<brevin::RenderCommandSemaphore> rendered;
};

bool isBackground(Pixel p) { return p.r == 0 && p.g == 0 && p.b >= 126 && p.b <= 129; }
bool isRed(Pixel p) { return p.r == 255 && p.g == 0 && p.b == 0; }

TEST_F(InspectorTest, FrameBuiltOnOneThreadIsDrawnByAnotherOverThePresentedImage) {
    auto inspector = makeInspector();
    ASSERT_TRUE(inspector->hasVulkanBackend());
    // The UI display takes the window's size from the SDL back end.
    std::thread builder([&] { buildRedSquare(*inspector); });
    builder.join();
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, float(kWidth));
    const std::vector<Pixel> pixels = presentFrame(inspector.get());
    EXPECT_TRUE(isRed(at(pixels, 41, 41)));
    EXPECT_TRUE(isRed(at(pixels, 80, 80)));
    EXPECT_TRUE(isRed(at(pixels, 119, 119)));
    EXPECT_TRUE(isBackground(at(pixels, 39, 80)));
    EXPECT_TRUE(isBackground(at(pixels, 121, 80)));
    EXPECT_TRUE(isBackground(at(pixels, 300, 200)));
}

TEST_F(InspectorTest, NothingIsDrawnBeforeTheFirstFinishedFrame) {
    auto inspector = makeInspector();
    const std::vector<Pixel> pixels = presentFrame(inspector.get());
    size_t background = 0;
    for (const Pixel& p : pixels) background += isBackground(p) ? 1 : 0;
    EXPECT_EQ(background, pixels.size());
}

TEST_F(InspectorTest, AnotherApiThanVulkanMakesNoVulkanObjectsAndDrawsNothing) {
    auto inspector = makeInspector(UserConfiguration::GraphicsAPI::D3D12);
    EXPECT_FALSE(inspector->hasVulkanBackend());
    buildRedSquare(*inspector);
    const std::vector<Pixel> pixels = presentFrame(inspector.get());
    EXPECT_TRUE(isBackground(at(pixels, 80, 80)));
}

TEST_F(InspectorTest, BuildingAndDrawingOnTwoThreadsAtOnceNeverDrawsAHalfBuiltFrame) {
    auto inspector = makeInspector();
    buildRedSquare(*inspector);
    std::atomic<bool> done{false};
    std::thread builder([&] {
        while (!done.load()) buildRedSquare(*inspector);
    });
    for (int frame = 0; frame < 20; frame++) {
        const std::vector<Pixel> pixels = presentFrame(inspector.get());
        EXPECT_TRUE(isRed(at(pixels, 80, 80))) << "frame " << frame;
        if (::testing::Test::HasFailure()) break;
    }
    done.store(true);
    builder.join();
}

// The UI back end loads its own Vulkan functions through the instance's loader at start; this one
// hands it a sampler creation that answers what a lost device answers, the first call its set-up
// checks. Everything else reaches the real driver.
struct LostDeviceAtSamplerCreation {
    LostDeviceAtSamplerCreation() : saved(vkGetInstanceProcAddr) {
        real = saved;
        vkGetInstanceProcAddr = &getInstanceProcAddr;
    }
    ~LostDeviceAtSamplerCreation() { vkGetInstanceProcAddr = saved; }
    LostDeviceAtSamplerCreation(const LostDeviceAtSamplerCreation&) = delete;
    LostDeviceAtSamplerCreation& operator=(const LostDeviceAtSamplerCreation&) = delete;

    static VKAPI_ATTR VkResult VKAPI_CALL createSampler(VkDevice, const VkSamplerCreateInfo*, const VkAllocationCallbacks*,
                                                        VkSampler*) {
        return VK_ERROR_DEVICE_LOST;
    }
    static VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL getInstanceProcAddr(VkInstance instance, const char* name) {
        if (std::string_view(name) == "vkCreateSampler") return reinterpret_cast<PFN_vkVoidFunction>(&createSampler);
        return real(instance, name);
    }

    PFN_vkGetInstanceProcAddr saved;
    static inline PFN_vkGetInstanceProcAddr real = nullptr;
};

// The developer overlay draws with the device the renderer uses: a lost device that the UI's own
// calls meet first ends the run as the renderer's calls do, naming where it was met, and is not
// a printed line the overlay carries on from.
TEST_F(InspectorTest, ALostDeviceTheUiBackEndMeetsIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            LostDeviceAtSamplerCreation lost;
            auto inspector = makeInspector();
        },
        "The graphics device stopped responding \\(ImGui Vulkan Backend returned VK_ERROR_DEVICE_LOST\\)");
    // In this process the device is still there: the UI back end starts as usual.
    auto inspector = makeInspector();
    EXPECT_TRUE(inspector->hasVulkanBackend());
}

SDL_Event keyDown(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return event;
}

TEST_F(InspectorTest, KeysAreConsumedOnlyWhileATextFieldHasFocus) {
    auto inspector = makeInspector();
    char text[32] = "";
    auto buildFrame = [&](bool withField) {
        inspector->newFrame(nullptr);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("fields");
        if (withField) {
            ImGui::SetKeyboardFocusHere();
            ImGui::InputText("name", text, sizeof(text));
        }
        ImGui::End();
        inspector->endFrame();
    };
    for (int i = 0; i < 3; i++) buildFrame(false);
    SDL_Event key = keyDown(SDL_SCANCODE_A);
    {
        std::lock_guard lock(inspector->overlayMutex);
        EXPECT_FALSE(inspector->handleSdlEvent(&key));
    }
    for (int i = 0; i < 3; i++) buildFrame(true);
    {
        std::lock_guard lock(inspector->overlayMutex);
        EXPECT_TRUE(inspector->handleSdlEvent(&key));
    }
    // Events the UI does not handle are never consumed.
    SDL_Event other{};
    other.type = SDL_USEREVENT;
    std::lock_guard lock(inspector->overlayMutex);
    EXPECT_FALSE(inspector->handleSdlEvent(&other));
}

TEST_F(InspectorTest, WithoutAnSdlWindowNoEventIsConsumed) {
    auto inspector = makeInspector(UserConfiguration::GraphicsAPI::Vulkan, false);
    // Keyboard navigation may be on, as the overlay has it, though no keys arrive.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    inspector->newFrame(nullptr);
    inspector->endFrame();
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, float(kWidth));
    EXPECT_EQ(ImGui::GetIO().DisplaySize.y, float(kHeight));
    SDL_Event key = keyDown(SDL_SCANCODE_A);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    std::lock_guard lock(inspector->overlayMutex);
    EXPECT_FALSE(inspector->handleSdlEvent(&key));
    EXPECT_FALSE(inspector->handleSdlEvent(&motion));
}

TEST_F(InspectorTest, LayoutFileNameIsKeptForTheUi) {
    auto inspector = makeInspector();
    // Until a path in the owner's folder is named, the UI writes no layout file anywhere.
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "zentro-imgui.ini";
    inspector->setIniPath(path);
    EXPECT_EQ(std::string(ImGui::GetIO().IniFilename), path.string());
}

TEST_F(InspectorTest, PresentQueueOwnsTheInspectorInItsSlot) {
    {
        PresentQueue queue;
        std::lock_guard lock(queue.inspectorMutex);
        std::unique_ptr<Inspector> inspector = makeInspector();
        Inspector& host = *inspector;
        queue.inspector = std::move(inspector);
        buildRedSquare(host);
    }
    // The queue released its inspector and the UI context with it: a new one can be made.
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    auto inspector = makeInspector();
    EXPECT_NE(ImGui::GetCurrentContext(), nullptr);
}

} // namespace
} // namespace Zentro
