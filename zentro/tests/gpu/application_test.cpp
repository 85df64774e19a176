// The renderer's set-up on a real window and device (lavapipe under the virtual X server): the
// graphics API choice and its failure texts, the parts a successful set-up leaves running,
// failures after the device that must not pass as success, and the window's event filter.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gpu_test_support.h"
#include "quorix_test/display_list_writer.h"
#include "quorix_test/x11_window.h"
#include "atomicfile/atomic_file.h"
#include "zentro/application/application.h"
#include "zentro/application/render_hooks.h"
#include "zentro/config/pipeline_cache_file.h"
#include "zentro/framebuffers/render_target.h"
#include "zentro/overlay/inspector.h"
#include "zentro/render/present_overlay.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/shared_queue_resources.h"
#include "zentro/render/workload_queue.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/state/state.h"
#include "zentro/textures/texture_cache.h"
#include "zentro/tools/file_dialog.h"
#include "zentro/tools/game_editor.h"

namespace Zentro {
namespace {

using GraphicsAPI = UserConfiguration::GraphicsAPI;

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(quorix_test::start_x11_video(), "");
        ASSERT_EQ(quorix_test::create_window("zentro application", 640, 480, SDL_WINDOW_VULKAN, window), "");
        for (uint32_t i = 0; i < 14; i++) core.viRegisters[i] = &viRegisters[i];
        for (uint32_t i = 0; i < 8; i++) core.dpcRegisters[i] = &dpcRegisters[i];
        core.window = window;
        core.rdram = rdram.data();
        core.romHeader = romHeader;
        core.dmem = dmem;
        core.imem = imem;
        core.miInterruptRegister = &miInterrupt;
        core.checkInterrupts = [] {};
        configuration.appId = "quorix-m";
        configuration.detectDataPath = false;
        configuration.useConfigurationFile = false;
    }

    void TearDown() override {
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    std::unique_ptr<Application> makeApplication(GraphicsAPI api) {
        auto app = std::make_unique<Application>(core, configuration);
        app->userConfig.graphicsAPI = api;
        return app;
    }

    // An application set up on the window with developer mode on, the device's report kept off
    // the test's output.
    std::unique_ptr<Application> setUpDeveloperApplication() {
        auto app = makeApplication(GraphicsAPI::Automatic);
        app->userConfig.developerMode = true;
        ::testing::internal::CaptureStdout();
        const uint32_t result = app->setup(0);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, Application::SetupSuccess);
        return result == Application::SetupSuccess ? std::move(app) : nullptr;
    }

    // One frame in console RAM at kFrameList: the 320 x 240 colour image filled, then a full
    // sync, whose frame end draws the developer window when it is open. Returns the list's end.
    static constexpr uint32_t kFrameList = 0x10000;
    uint32_t writeFillFrame() {
        using namespace quorix_test::dl::rdpcmd;
        quorix_test::dl::Writer w(rdram.data(), kFrameList);
        w.put({setScissor(0, 0, 0, 1280, 960), setOtherMode(0x300000, 0), setColorImage(0, 2, 320, 0x100000),
               setFillColor(0xF801F801u), fillRect(0, 0, 1276, 956), quorix_test::dl::op(0xE9)});
        return w.address();
    }

    SDL_Window* window = nullptr;
    std::vector<uint8_t> rdram = std::vector<uint8_t>(State::kRDRAMSize);
    uint8_t romHeader[64]{};
    uint8_t dmem[4096]{};
    uint8_t imem[4096]{};
    uint32_t viRegisters[14]{};
    uint32_t dpcRegisters[8]{};
    uint32_t miInterrupt = 0;
    Application::Core core;
    ApplicationConfiguration configuration;
};

TEST_F(ApplicationTest, GraphicsAPIsOtherPlatformsOfferFailWithResultTwo) {
    const struct {
        GraphicsAPI api;
        const char* message;
    } cases[] = {
        {GraphicsAPI::D3D12, "D3D12 is not supported on this platform. Please select a different Graphics API.\n"},
        {GraphicsAPI::Metal, "Metal is not supported on this platform. Please select a different Graphics API.\n"},
        {static_cast<GraphicsAPI>(7), "Unknown Graphics API specified in configuration.\n"},
        {static_cast<GraphicsAPI>(-1), "Unknown Graphics API specified in configuration.\n"},
    };
    for (const auto& c : cases) {
        auto app = makeApplication(c.api);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(0), Application::GraphicsAPINotSupported);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(app->device, nullptr);
        EXPECT_EQ(app->chosenGraphicsAPI, c.api);
        app.reset();
    }
}

TEST_F(ApplicationTest, AutomaticSetsUpVulkanWithEveryPart) {
    auto app = makeApplication(GraphicsAPI::Automatic);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Application::SetupSuccess);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Device Name: "), std::string::npos) << out;
    EXPECT_NE(out.find("Device Vendor: 0x"), std::string::npos) << out;
    EXPECT_NE(out.find("Driver Version: 0x"), std::string::npos) << out;
    EXPECT_EQ(app->chosenGraphicsAPI, GraphicsAPI::Vulkan);
    ASSERT_NE(app->swapChain, nullptr);
    ASSERT_NE(app->sharedQueueResources, nullptr);
    {
        SharedQueueResources& shared = *app->sharedQueueResources;
        std::lock_guard lock(shared.configurationMutex);
        EXPECT_EQ(shared.swapChainWidth, app->swapChain->getWidth());
        EXPECT_EQ(shared.swapChainHeight, app->swapChain->getHeight());
        // The swap chain gets its size at its first resize, on the present side.
        EXPECT_EQ(shared.swapChainSizeChanged, app->swapChain->getWidth() != 0);
        EXPECT_TRUE(shared.newUserConfig);
        EXPECT_FALSE(shared.discardFramebuffersOnUserConfig);
        EXPECT_FALSE(shared.userConfigValidated);
        EXPECT_EQ(shared.userConfig, app->userConfig);
    }
    EXPECT_NE(app->rasterShaderCache->getGPUShaderUber(), nullptr);
    ASSERT_NE(app->textureCache, nullptr);
    uint64_t used = 0, cached = 0, limit = 0;
    app->textureCache->getReplacementPoolStats(used, cached, limit);
    EXPECT_EQ(limit, Application::replacementPoolSize(app->device->getDescription().dedicatedVideoMemory));
    EXPECT_EQ(app->state->ext.workloadQueue, app->workloadQueue.get());
    EXPECT_EQ(app->state->ext.textureCache, app->textureCache.get());
    EXPECT_EQ(app->state->ext.userConfig, &app->userConfig);

    // The render and idle threads run once set up.
    EXPECT_TRUE(app->workloadQueue->isRunning());
    EXPECT_TRUE(app->presentQueue->isRunning());

    // The developer keys flip their flags and are consumed; other keys pass.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    const struct {
        SDL_Scancode scancode;
        std::function<bool()> flag;
    } keys[] = {
        {SDL_SCANCODE_F2, [&] { return app->workloadQueue->developerToggle.load(); }},
        {SDL_SCANCODE_F3, [&] { return app->presentQueue->showRAM.load(); }},
        {SDL_SCANCODE_F4, [&] { return app->textureCache->textureMap.replacementsEnabled; }},
    };
    for (const auto& k : keys) {
        key.key.keysym.scancode = k.scancode;
        const bool before = k.flag();
        EXPECT_TRUE(app->sdlEventFilter(&key)) << k.scancode;
        EXPECT_NE(k.flag(), before) << k.scancode;
    }
    key.key.keysym.scancode = SDL_SCANCODE_F5;
    EXPECT_FALSE(app->sdlEventFilter(&key));

    // A published change reaches the shared copy with its flags.
    app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
    app->updateUserConfig(true);
    {
        SharedQueueResources& shared = *app->sharedQueueResources;
        std::lock_guard lock(shared.configurationMutex);
        EXPECT_EQ(shared.userConfig.filtering, UserConfiguration::Filtering::Nearest);
        EXPECT_TRUE(shared.discardFramebuffersOnUserConfig);
    }
    app->end();
    EXPECT_EQ(app->device, nullptr);
    EXPECT_EQ(app->renderInterface, nullptr);
    EXPECT_EQ(app->state, nullptr);
}

// The hooks are process-wide; each case runs in its own process.
int g_initCalls = 0;
int g_deinitCalls = 0;
bool g_deviceAtDeinit = false;
Application* g_hookApplication = nullptr;

TEST_F(ApplicationTest, RenderHooksRunAfterTheDeviceAndAtTheEnd) {
    SetRenderHooks(
        [](brevin::RenderInterface* renderInterface, brevin::RenderDevice* device) {
            g_initCalls++;
            EXPECT_NE(renderInterface, nullptr);
            EXPECT_NE(device, nullptr);
            // Before anything built on the device.
            EXPECT_EQ(g_hookApplication->shaderLibrary, nullptr);
        },
        nullptr,
        [] {
            g_deinitCalls++;
            // After the State and both queues, before the device.
            g_deviceAtDeinit = g_hookApplication->device != nullptr && g_hookApplication->state == nullptr &&
                               g_hookApplication->workloadQueue == nullptr && g_hookApplication->presentQueue == nullptr;
        });
    auto app = makeApplication(GraphicsAPI::Automatic);
    g_hookApplication = app.get();
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Application::SetupSuccess);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_initCalls, 1);
    app->end();
    EXPECT_EQ(g_deinitCalls, 1);
    EXPECT_TRUE(g_deviceAtDeinit);
    SetRenderHooks(nullptr, nullptr, nullptr);
    EXPECT_EQ(GetRenderHookInit(), nullptr);
}

// Hands out one device made by the test, so that the set-up runs on a device that refuses
// pipelines.
class FixedInterface : public brevin::RenderInterface {
public:
    explicit FixedInterface(brevin::RenderInterface* real) : real(real) {}
    std::unique_ptr<brevin::RenderDevice> createDevice(const std::string&) override { return nullptr; }
    const std::vector<std::string>& getDeviceNames() const override { return real->getDeviceNames(); }
    const brevin::RenderInterfaceFeatures& getCapabilities() const override { return real->getCapabilities(); }

private:
    brevin::RenderInterface* real;
};

TEST_F(ApplicationTest, ADeviceThatCannotBuildTheShadersEndsSetUpWithResultFour) {
    std::unique_ptr<brevin::RenderInterface> realInterface = brevin::CreateVulkanInterface(window);
    ASSERT_NE(realInterface, nullptr);
    std::unique_ptr<brevin::RenderDevice> realDevice = realInterface->createDevice("");
    ASSERT_NE(realDevice, nullptr);
    {
        auto app = makeApplication(GraphicsAPI::Automatic);
        auto refusing = std::make_unique<testing::RefusingDevice>(realDevice.get());
        refusing->refuseGraphicsPipelines = true;
        app->device = std::move(refusing);
        app->renderInterface = std::make_unique<FixedInterface>(realInterface.get());
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(0), Application::NoCompatibleDevice);
        ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Unable to create the renderer's shaders on this graphics device.\n"), std::string::npos)
            << err;
        EXPECT_EQ(app->sharedQueueResources, nullptr);
    }
}

TEST_F(ApplicationTest, ADeviceWithoutItsInterfaceIsResultThree) {
    std::unique_ptr<brevin::RenderInterface> realInterface = brevin::CreateVulkanInterface(window);
    ASSERT_NE(realInterface, nullptr);
    std::unique_ptr<brevin::RenderDevice> realDevice = realInterface->createDevice("");
    ASSERT_NE(realDevice, nullptr);
    auto app = makeApplication(GraphicsAPI::Automatic);
    app->device = std::make_unique<testing::RefusingDevice>(realDevice.get());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app->setup(0), Application::GraphicsAPIInitializationFailed);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unable to initialize graphics API.\n");
    app.reset();
}

TEST_F(ApplicationTest, AnOwnWindowThatCannotOpenEndsSetUpWithResultThree) {
    SDL_DestroyWindow(window);
    window = nullptr;
    SDL_Quit();
    core.window = nullptr;
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    auto app = makeApplication(GraphicsAPI::Automatic);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app->setup(0), Application::GraphicsAPIInitializationFailed);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(out.rfind("Failed to init SDL2 video: ", 0), 0U) << out;
    EXPECT_EQ(err, "Unable to initialize graphics API.\n");
    EXPECT_EQ(app->renderInterface, nullptr);
}

TEST_F(ApplicationTest, WithoutAHostWindowItOpensItsOwn) {
    core.window = nullptr;
    auto app = makeApplication(GraphicsAPI::Automatic);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const uint32_t result = app->setup(0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, Application::SetupSuccess) << out << err;
    ASSERT_NE(app->appWindow->windowHandle, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(app->appWindow->windowHandle), "Zentro");
    int w = 0, h = 0;
    SDL_GetWindowSize(app->appWindow->windowHandle, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_TRUE(SDL_GetWindowFlags(app->appWindow->windowHandle) & SDL_WINDOW_RESIZABLE);
    SDL_Window* own = app->appWindow->windowHandle;
    app.reset();
    SDL_DestroyWindow(own);
}

TEST_F(ApplicationTest, InspectorShortcutWithoutDeveloperModeOnlyExplains) {
    auto app = makeApplication(GraphicsAPI::Automatic);
    EXPECT_FALSE(app->usesWindowMessageFilter());
    ::testing::internal::CaptureStdout();
    app->processDeveloperShortcut(Application::DeveloperShortcut::ToggleInspector);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Inspector is not available: developer mode is not enabled in the configuration.\n");
    app->userConfig.developerMode = true;
    EXPECT_TRUE(app->usesWindowMessageFilter());
}

// F1 with developer mode off explains itself and opens nothing; with it on, the next frame end
// draws the "Game editor" window into the inspector it opened.
TEST_F(ApplicationTest, F1OpensTheGameEditorOnlyInDeveloperMode) {
    auto app = makeApplication(GraphicsAPI::Automatic);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Application::SetupSuccess);
    ::testing::internal::GetCapturedStdout();
    SDL_Event f1{};
    f1.type = SDL_KEYDOWN;
    f1.key.keysym.scancode = SDL_SCANCODE_F1;
    ::testing::internal::CaptureStdout();
    app->processDeveloperShortcut(Application::DeveloperShortcut::ToggleInspector);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Inspector is not available: developer mode is not enabled in the configuration.\n");
    {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        EXPECT_EQ(app->presentQueue->inspector, nullptr);
    }

    app->userConfig.developerMode = true;
    ASSERT_TRUE(app->sdlEventFilter(&f1));
    ASSERT_NE(app->gameEditor, nullptr);
    app->processDisplayLists(rdram.data(), kFrameList, writeFillFrame(), false);
    EXPECT_FALSE(app->inspectorResetPending); // the window took the news of its opening
    {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        ASSERT_NE(app->presentQueue->inspector, nullptr);
        EXPECT_NE(ImGui::FindWindowByName("Game editor"), nullptr);
    }
    app->end();
}

// F4 belongs to the debugger alone while the "Game editor" is open: on its Debugger tab the
// press pauses the debugger and texture replacements stay as they were. With the window closed
// F4 toggles replacements and leaves the debugger as it was.
TEST_F(ApplicationTest, F4IsTheDebuggersWhileTheGameEditorIsOpenAndTogglesReplacementsOtherwise) {
    auto app = setUpDeveloperApplication();
    ASSERT_NE(app, nullptr);
    const uint32_t end = writeFillFrame();
    const auto frame = [&] { app->processDisplayLists(rdram.data(), kFrameList, end, false); };
    const auto key = [&](SDL_Scancode scancode, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        return app->sdlEventFilter(&event);
    };
    const auto replacements = [&] { return app->textureCache->textureMap.replacementsEnabled; };

    ASSERT_TRUE(key(SDL_SCANCODE_F1, true));
    key(SDL_SCANCODE_F1, false);
    ASSERT_TRUE(app->gameEditorOpen());
    frame();
    {
        // The Debugger tab, where the pause key is read, selected as a click on it would.
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        ImGuiTabBar* bar = GImGui->TabBars.GetByIndex(0);
        ASSERT_NE(bar, nullptr);
        for (int i = 0; i < bar->Tabs.Size; i++) {
            if (std::string(bar->GetTabName(&bar->Tabs[i])) == "Debugger") bar->NextSelectedTabId = bar->Tabs[i].ID;
        }
        ASSERT_NE(bar->NextSelectedTabId, 0u);
    }
    frame();
    ASSERT_FALSE(app->gameEditor->debugger.paused);
    const bool before = replacements();
    EXPECT_TRUE(key(SDL_SCANCODE_F4, true));
    frame();
    key(SDL_SCANCODE_F4, false);
    frame();
    EXPECT_TRUE(app->gameEditor->debugger.paused);
    EXPECT_EQ(replacements(), before);

    // Closed, the window reads no key: F4 is the replacements' switch again.
    ASSERT_TRUE(key(SDL_SCANCODE_F1, true));
    key(SDL_SCANCODE_F1, false);
    ASSERT_FALSE(app->gameEditorOpen());
    EXPECT_TRUE(key(SDL_SCANCODE_F4, true));
    key(SDL_SCANCODE_F4, false);
    frame();
    EXPECT_NE(replacements(), before);
    EXPECT_TRUE(app->gameEditor->debugger.paused);
    app->end();
}

// A developer key held down comes back as repeated key-downs: the shortcut acts on the press
// only, and the repeats are consumed all the same, so a held F1 keeps the window open.
TEST_F(ApplicationTest, HeldDeveloperKeysActOncePerPress) {
    auto app = makeApplication(GraphicsAPI::Automatic);
    app->userConfig.developerMode = true;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Application::SetupSuccess);
    ::testing::internal::GetCapturedStdout();
    const struct {
        SDL_Scancode scancode;
        std::function<bool()> flag;
    } keys[] = {
        {SDL_SCANCODE_F1, [&] {
             std::lock_guard lock(app->presentQueue->inspectorMutex);
             return app->presentQueue->inspector != nullptr;
         }},
        {SDL_SCANCODE_F2, [&] { return app->workloadQueue->developerToggle.load(); }},
        {SDL_SCANCODE_F3, [&] { return app->presentQueue->showRAM.load(); }},
        {SDL_SCANCODE_F4, [&] { return app->textureCache->textureMap.replacementsEnabled; }},
    };
    for (const auto& k : keys) {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = k.scancode;
        const bool before = k.flag();
        EXPECT_TRUE(app->sdlEventFilter(&key)) << k.scancode;
        EXPECT_NE(k.flag(), before) << k.scancode;
        key.key.repeat = 1;
        for (int repeat = 0; repeat < 3; repeat++) EXPECT_TRUE(app->sdlEventFilter(&key)) << k.scancode;
        EXPECT_NE(k.flag(), before) << k.scancode;
        key.key.repeat = 0;
        EXPECT_TRUE(app->sdlEventFilter(&key)) << k.scancode;
        EXPECT_EQ(k.flag(), before) << k.scancode;
    }
    app->end();
}

// A listener that consumes key presses of F1 only.
class F1Listener : public ApplicationWindow::Listener {
public:
    bool usesWindowMessageFilter() override { return wanted; }
    bool sdlEventFilter(SDL_Event* event) override {
        seen++;
        return event->type == SDL_KEYDOWN && event->key.keysym.scancode == SDL_SCANCODE_F1;
    }
    bool wanted = true;
    int seen = 0;
};

int g_previousSeen = 0;

TEST_F(ApplicationTest, WindowFilterChainsThePreviousFilter) {
    SDL_SetEventFilter([](void*, SDL_Event*) { return ++g_previousSeen, 1; }, nullptr);
    F1Listener listener;
    ApplicationWindow appWindow;
    listener.wanted = false;
    appWindow.setup(window, &listener, 0);
    appWindow.sdlCheckFilterInstallation();
    EXPECT_FALSE(appWindow.sdlEventFilterInstalled);
    listener.wanted = true;
    appWindow.sdlCheckFilterInstallation();
    ASSERT_TRUE(appWindow.sdlEventFilterInstalled);

    SDL_Event f1{};
    f1.type = SDL_KEYDOWN;
    f1.key.keysym.scancode = SDL_SCANCODE_F1;
    SDL_Event f5 = f1;
    f5.key.keysym.scancode = SDL_SCANCODE_F5;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    g_previousSeen = 0;
    EXPECT_EQ(SDL_PushEvent(&f1), 0); // dropped by the filter
    EXPECT_EQ(SDL_PushEvent(&f5), 1);
    EXPECT_EQ(listener.seen, 2);
    EXPECT_EQ(g_previousSeen, 1);
    SDL_SetEventFilter(nullptr, nullptr);
}

// A wrapper that goes (with the application that owns it) takes its filter out: the filter
// before it is installed again and sees the events, and nothing calls into the freed wrapper.
TEST_F(ApplicationTest, AGoneWindowLeavesThePreviousFilterInstalled) {
    SDL_SetEventFilter([](void*, SDL_Event*) { return ++g_previousSeen, 1; }, nullptr);
    SDL_EventFilter previous = nullptr;
    void* previousUserdata = nullptr;
    ASSERT_EQ(SDL_GetEventFilter(&previous, &previousUserdata), SDL_TRUE);
    F1Listener listener;
    {
        auto appWindow = std::make_unique<ApplicationWindow>();
        appWindow->setup(window, &listener, 0);
        appWindow->sdlCheckFilterInstallation();
        ASSERT_TRUE(appWindow->sdlEventFilterInstalled);
    }
    SDL_EventFilter current = nullptr;
    void* userdata = &listener;
    ASSERT_EQ(SDL_GetEventFilter(&current, &userdata), SDL_TRUE);
    EXPECT_EQ(current, previous);
    EXPECT_EQ(userdata, previousUserdata);
    SDL_Event f1{};
    f1.type = SDL_KEYDOWN;
    f1.key.keysym.scancode = SDL_SCANCODE_F1;
    g_previousSeen = 0;
    listener.seen = 0;
    EXPECT_EQ(SDL_PushEvent(&f1), 1);
    EXPECT_EQ(g_previousSeen, 1);
    EXPECT_EQ(listener.seen, 0);

    // A filter installed after the wrapper's stays.
    {
        ApplicationWindow appWindow;
        appWindow.setup(window, &listener, 0);
        appWindow.sdlCheckFilterInstallation();
        SDL_SetEventFilter(previous, &listener);
    }
    ASSERT_EQ(SDL_GetEventFilter(&current, &userdata), SDL_TRUE);
    EXPECT_EQ(userdata, &listener);
    SDL_SetEventFilter(nullptr, nullptr);
}

TEST_F(ApplicationTest, WindowAdoptsWindowOneForTheFilterWhenTheHostHandsNone) {
    F1Listener listener;
    ApplicationWindow appWindow;
    appWindow.setup(nullptr, &listener, 0);
    EXPECT_EQ(appWindow.windowHandle, nullptr);
    EXPECT_EQ(appWindow.sdlWindow, SDL_GetWindowFromID(1));
    EXPECT_NE(appWindow.sdlWindow, nullptr);

    ApplicationWindow withoutFilter;
    listener.wanted = false;
    withoutFilter.setup(nullptr, &listener, 0);
    EXPECT_EQ(withoutFilter.sdlWindow, nullptr);
}

TEST_F(ApplicationTest, WindowReportsAMoveOnlyWhenThePositionChanged) {
    ApplicationWindow appWindow;
    appWindow.setup(window, nullptr, 0);
    EXPECT_TRUE(appWindow.detectWindowMoved());
    EXPECT_FALSE(appWindow.detectWindowMoved());
    appWindow.detectRefreshRate();
    EXPECT_EQ(appWindow.getRefreshRate(), appWindow.refreshRate);
}

} // namespace
} // namespace Zentro

namespace Zentro {
namespace {

TEST_F(ApplicationTest, AnOwnWindowLeavesTheWindowsOfAProcessWithVideoUp) {
    F1Listener listener;
    listener.wanted = false;
    ApplicationWindow own;
    own.setup("Zentro", &listener);
    ASSERT_NE(own.windowHandle, nullptr);
    EXPECT_EQ(SDL_GetWindowFromID(SDL_GetWindowID(window)), window);
    SDL_DestroyWindow(own.windowHandle);
}

} // namespace
} // namespace Zentro

namespace Zentro {
namespace {

TEST_F(ApplicationTest, InspectorShortcutTwiceWithDeveloperModeAttachesThenRemoves) {
    auto app = makeApplication(GraphicsAPI::Automatic);
    app->userConfig.developerMode = true;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Application::SetupSuccess);
    ::testing::internal::GetCapturedStdout();
    SDL_Event f1{};
    f1.type = SDL_KEYDOWN;
    f1.key.keysym.scancode = SDL_SCANCODE_F1;
    EXPECT_TRUE(app->sdlEventFilter(&f1));
    {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        EXPECT_NE(app->presentQueue->inspector, nullptr);
    }
    EXPECT_TRUE(app->inspectorResetPending);
    EXPECT_TRUE(app->sdlEventFilter(&f1));
    std::lock_guard lock(app->presentQueue->inspectorMutex);
    EXPECT_EQ(app->presentQueue->inspector, nullptr);
}

} // namespace
} // namespace Zentro

namespace Zentro {
namespace {

TEST_F(ApplicationTest, TheConfigurationFileIsUsedOnlyWhenAsked) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zentro-application-config-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    configuration.detectDataPath = false;
    configuration.dataPath = folder;
    configuration.useConfigurationFile = false;
    {
        // D3D12 ends set-up right after the configuration step.
        auto app = makeApplication(GraphicsAPI::D3D12);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(0), Application::GraphicsAPINotSupported);
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(std::filesystem::exists(folder / "zentro.json"));
    }
    configuration.useConfigurationFile = true;
    {
        // A missing file is written with what the application holds.
        auto app = makeApplication(GraphicsAPI::D3D12);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(0), Application::GraphicsAPINotSupported);
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(std::filesystem::exists(folder / "zentro.json"));
    }
    {
        // A file that is there is read, and validated: an API this platform lacks becomes
        // Automatic.
        std::ofstream(folder / "zentro.json", std::ios::trunc)
            << R"({"configuration": {"graphicsAPI": "Metal", "developerMode": true}})";
        auto app = std::make_unique<Application>(core, configuration);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(app->setup(0), Application::SetupSuccess);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(app->userConfig.developerMode);
        EXPECT_EQ(app->chosenGraphicsAPI, GraphicsAPI::Vulkan);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Zentro

namespace Zentro {
namespace {

// A configuration save the State's inspector asks for waits until the render thread has
// validated the configuration: tasks before that write nothing and keep the request; the first
// task after it writes the file and clears the request, so later tasks write nothing more.
TEST_F(ApplicationTest, ARequestedConfigurationSaveWaitsForTheRenderThreadsValidation) {
    constexpr uint32_t kList = 0x10000, kImage = 0x200000;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zentro-application-save-" + std::to_string(getpid()));
    const std::filesystem::path file = folder / "zentro.json";
    std::filesystem::remove_all(folder);
    configuration.dataPath = folder;
    configuration.useConfigurationFile = true;
    auto app = makeApplication(GraphicsAPI::Automatic);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Application::SetupSuccess);
    ::testing::internal::GetCapturedStdout();
    std::filesystem::remove(file); // set-up wrote the defaults

    auto emptyTask = [&] { app->processDisplayLists(rdram.data(), kList, kList, false); };
    auto validated = [&] {
        std::lock_guard lock(app->sharedQueueResources->configurationMutex);
        return app->sharedQueueResources->userConfigValidated;
    };
    auto savedDeveloperMode = [&] {
        std::ifstream stream(file);
        UserConfiguration read;
        return stream.is_open() && ConfigurationJSON::read(read, stream) && read.developerMode;
    };

    // The user changes a setting in the inspector, which publishes it and asks for a save.
    app->userConfig.developerMode = true;
    app->updateUserConfig(false);
    app->state->requestConfigurationSave();
    for (int task = 0; task < 3; task++) emptyTask();
    EXPECT_FALSE(validated());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(app->state->configurationSaveRequested);

    // A frame: the render thread takes it and validates the configuration with it.
    {
        using namespace quorix_test::dl::rdpcmd;
        quorix_test::dl::Writer w(rdram.data(), kList);
        w.put({setScissor(0, 0, 0, 1280, 960), setOtherMode(0x300000, 0), setColorImage(0, 2, 320, kImage),
               setFillColor(0xF801F801u), fillRect(0, 0, 1276, 956), quorix_test::dl::op(0xE9)});
        app->processDisplayLists(rdram.data(), kList, w.address(), false);
    }
    app->workloadQueue->waitForWorkloadId(app->state->workloadId);
    app->workloadQueue->waitForIdle();
    ASSERT_TRUE(validated());
    emptyTask();
    EXPECT_TRUE(savedDeveloperMode());
    EXPECT_FALSE(app->state->configurationSaveRequested);

    std::filesystem::remove(file);
    emptyTask();
    EXPECT_FALSE(std::filesystem::exists(file));

    // A task the paused debugger skips is a task all the same.
    app->state->requestConfigurationSave();
    app->state->debugger.paused = true;
    emptyTask();
    EXPECT_TRUE(savedDeveloperMode());
    EXPECT_FALSE(app->state->configurationSaveRequested);
    app->state->debugger.paused = false;
    app->end();
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Zentro

namespace Zentro {
namespace {

// While a native file dialog is open the application offers no event to the overlay inspector,
// even one the inspector would take; once it closes, events reach the inspector again. A new
// application starts with no dialog marked open, and its end leaves none marked.
TEST_F(ApplicationTest, NoEventReachesTheInspectorWhileAFileDialogIsOpen) {
    auto app = makeApplication(GraphicsAPI::Automatic);
    app->userConfig.developerMode = true;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(0), Application::SetupSuccess);
    ::testing::internal::GetCapturedStdout();
    SDL_Event f1{};
    f1.type = SDL_KEYDOWN;
    f1.key.keysym.scancode = SDL_SCANCODE_F1;
    ASSERT_TRUE(app->sdlEventFilter(&f1));
    PresentOverlay* inspector = nullptr;
    {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        inspector = app->presentQueue->inspector.get();
    }
    ASSERT_NE(inspector, nullptr);
    // A text field with the keyboard focus: the inspector takes typed keys.
    char text[32] = "";
    for (int frame = 0; frame < 3; frame++) {
        inspector->newFrame(nullptr);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("fields");
        ImGui::SetKeyboardFocusHere();
        ImGui::InputText("name", text, sizeof(text));
        ImGui::End();
        inspector->endFrame();
    }
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    key.key.keysym.sym = SDLK_a;
    EXPECT_TRUE(app->sdlEventFilter(&key));

    FileDialog::isOpen = true;
    EXPECT_FALSE(app->sdlEventFilter(&key));
    // The developer keys are the application's own and still work.
    EXPECT_TRUE(app->sdlEventFilter(&f1));
    {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        EXPECT_EQ(app->presentQueue->inspector, nullptr);
    }
    EXPECT_TRUE(app->sdlEventFilter(&f1));
    FileDialog::isOpen = false;
    {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        inspector = app->presentQueue->inspector.get();
    }
    ASSERT_NE(inspector, nullptr);
    for (int frame = 0; frame < 3; frame++) {
        inspector->newFrame(nullptr);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("fields");
        ImGui::SetKeyboardFocusHere();
        ImGui::InputText("name", text, sizeof(text));
        ImGui::End();
        inspector->endFrame();
    }
    EXPECT_TRUE(app->sdlEventFilter(&key));

    FileDialog::isOpen = true;
    app->end();
    EXPECT_FALSE(FileDialog::isOpen.load());
    FileDialog::isOpen = true;
    auto next = makeApplication(GraphicsAPI::Automatic);
    EXPECT_FALSE(FileDialog::isOpen.load());
}

} // namespace
} // namespace Zentro

namespace Zentro {
namespace {

// Anti-aliasing at set-up: a sample count the colour and depth formats do not both offer falls
// back to None; an offered one stays, and the targets and shader descriptions take its samples
// only on a device with programmable sample positions (the software driver has none, so it
// draws single-sampled whatever is asked, and a later change rebuilds nothing).
TEST_F(ApplicationTest, AntialiasingFollowsWhatTheDeviceOffers) {
    using AA = UserConfiguration::Antialiasing;
    for (AA asked : {AA::None, AA::MSAA2X, AA::MSAA4X, AA::MSAA8X}) {
        SCOPED_TRACE(int(asked));
        auto app = makeApplication(GraphicsAPI::Automatic);
        app->userConfig.antialiasing = asked;
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(app->setup(0), Application::SetupSuccess);
        ::testing::internal::GetCapturedStdout();
        const uint32_t count = uint32_t(UserConfiguration::msaaSampleCount(asked));
        const bool hdr = app->shaderLibrary->usesHDR;
        const uint32_t offered = app->device->getSampleCountsSupported(RenderTarget::colorBufferFormat(hdr)) &
                                 app->device->getSampleCountsSupported(RenderTarget::depthBufferFormat());
        const bool kept = (offered & count) != 0;
        EXPECT_EQ(app->userConfig.antialiasing, kept ? asked : AA::None);
        const bool locations = app->device->getCapabilities().sampleLocations;
        const uint32_t samples = kept && locations ? count : 1;
        EXPECT_EQ(app->sharedQueueResources->renderTargetManager.multisampling.sampleCount, samples);
        EXPECT_EQ(app->state->renderTargets.multisampling.sampleCount, samples);
        EXPECT_EQ(app->state->sampleCountFlag, samples == 4 ? 2u : samples == 2 ? 1u : samples == 8 ? 3u : 0u);
        if (!locations) {
            // Without programmable positions a change of the setting leaves the targets alone.
            app->userConfig.antialiasing = AA::MSAA4X;
            app->updateMultisampling();
            EXPECT_EQ(app->sharedQueueResources->renderTargetManager.multisampling.sampleCount, 1u);
        }
        app->end();
    }
}

} // namespace
} // namespace Zentro

namespace Zentro {
namespace {

// The driver's pipeline cache lives in the data folder: a damaged file there is ignored with a
// message (set-up goes on, no bytes of it reach the driver) and replaced by a whole one, which the
// next set-up loads without a word.
TEST_F(ApplicationTest, ADamagedPipelineCacheIsIgnoredAndWrittenAgain) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zentro-application-pipeline-cache-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    configuration.dataPath = folder;
    const std::filesystem::path file = folder / "pipeline-cache.bin";
    std::vector<uint8_t> damaged = PipelineCacheFile::wrap(std::vector<uint8_t>(256, 0x5A));
    damaged.back() ^= 0xFF;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
    {
        auto app = std::make_unique<Application>(core, configuration);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const uint32_t result = app->setup(0);
        ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(result, Application::SetupSuccess);
        EXPECT_NE(err.find("is damaged (its checksum does not match); it is ignored and will be written again"),
                  std::string::npos)
            << err;
        EXPECT_EQ(app->pipelineCachePath(), file);
        app->rasterShaderCache->getGPUShaderUber()->waitForPipelineCreation();
        EXPECT_TRUE(app->savePipelineCache());
        std::string problem;
        EXPECT_FALSE(PipelineCacheFile::read(file, problem).empty());
        EXPECT_EQ(problem, "");
        app->end();
    }
    {
        auto app = std::make_unique<Application>(core, configuration);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const uint32_t result = app->setup(0);
        ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(result, Application::SetupSuccess);
        EXPECT_EQ(err.find("pipeline cache"), std::string::npos) << err;
    }
    std::string problem;
    EXPECT_FALSE(PipelineCacheFile::read(file, problem).empty());
    EXPECT_TRUE(quorix::files::side_files_in(folder).empty());
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Zentro

namespace Zentro {
namespace {

// A developer key pushed as a signal's watcher thread pushes its quit: SDL runs the filter on
// the pushing thread, here another than the one ending the application.
int PushKeyFromAnotherThread(SDL_Scancode scancode) {
    int pushed = -1;
    std::thread([&] {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.state = SDL_PRESSED;
        key.key.keysym.scancode = scancode;
        pushed = SDL_PushEvent(&key);
    }).join();
    return pushed;
}

// What the shutdown hook saw of a key pushed while the application's end was under way.
Application* g_ending = nullptr;
struct {
    bool reached = false;
    int pushed = -1;
    bool replacementsBefore = false, replacementsAfter = false;
} g_pushDuringEnd;

// Once the application's end has begun, the event filter leaves it alone: F4 pushed from
// another thread while the end is under way (at its shutdown hook, the texture cache whose
// replacements F4 switches still there) or after it is let through to the host and switches
// nothing. Before the end the same push is taken and switches them.
TEST_F(ApplicationTest, AKeyPushedOnceTheEndHasBegunIsLetThroughAndActsOnNothing) {
    auto app = setUpDeveloperApplication();
    ASSERT_NE(app, nullptr);
    app->appWindow->sdlCheckFilterInstallation();
    ASSERT_TRUE(app->appWindow->sdlEventFilterInstalled);
    const bool before = app->textureCache->textureMap.replacementsEnabled;
    EXPECT_EQ(PushKeyFromAnotherThread(SDL_SCANCODE_F4), 0);
    EXPECT_NE(app->textureCache->textureMap.replacementsEnabled, before);

    const RenderHookInit init = GetRenderHookInit();
    const RenderHookDraw draw = GetRenderHookDraw();
    const RenderHookDeinit deinit = GetRenderHookDeinit();
    g_ending = app.get();
    g_pushDuringEnd = {};
    SetRenderHooks(init, draw, [] {
        g_pushDuringEnd.reached = true;
        g_pushDuringEnd.replacementsBefore = g_ending->textureCache->textureMap.replacementsEnabled;
        g_pushDuringEnd.pushed = PushKeyFromAnotherThread(SDL_SCANCODE_F4);
        g_pushDuringEnd.replacementsAfter = g_ending->textureCache->textureMap.replacementsEnabled;
    });
    app->end();
    SetRenderHooks(init, draw, deinit);
    ASSERT_TRUE(g_pushDuringEnd.reached);
    EXPECT_EQ(g_pushDuringEnd.pushed, 1);
    EXPECT_EQ(g_pushDuringEnd.replacementsAfter, g_pushDuringEnd.replacementsBefore);
    EXPECT_EQ(PushKeyFromAnotherThread(SDL_SCANCODE_F1), 1);
    EXPECT_FALSE(app->usesWindowMessageFilter());
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// A filter call that waits inside the overlay's event handling until the test lets it go on,
// and what it found of the application then.
struct HeldCall {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false; // guarded by `mutex`
    bool partsThere = false;                // the State and the present queue, as the call went on
};

class HoldingOverlay : public PresentOverlay {
public:
    HoldingOverlay(HeldCall& call, Application& application) : call(&call), application(&application) {}
    void newFrame(RenderWorker*) override {}
    void endFrame() override {}
    void draw(brevin::RenderCommandList*) override {}
    bool handleSdlEvent(const SDL_Event*) override {
        HeldCall& held = *call;
        const Application& app = *application;
        std::unique_lock lock(held.mutex);
        held.entered = true;
        held.changed.notify_all();
        held.changed.wait(lock, [&] { return held.released; });
        held.partsThere = app.state != nullptr && app.presentQueue != nullptr;
        return false;
    }

private:
    HeldCall* call;
    Application* application;
};

// A quit pushed from another thread, its filter call under way (held inside the overlay's event
// handling) when the application's end begins on a third: the end turns the filter away at once
// but takes nothing apart until that call has returned, and the quit reaches the host.
TEST_F(ApplicationTest, AFilterCallUnderWayHoldsTheEndOffUntilItReturns) {
    auto app = setUpDeveloperApplication();
    ASSERT_NE(app, nullptr);
    app->appWindow->sdlCheckFilterInstallation();
    ASSERT_TRUE(app->appWindow->sdlEventFilterInstalled);
    HeldCall held;
    {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        app->presentQueue->inspector = std::make_unique<HoldingOverlay>(held, *app);
    }
    int pushed = -1;
    std::thread watcher([&] {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        pushed = SDL_PushEvent(&quit);
    });
    {
        std::unique_lock lock(held.mutex);
        held.changed.wait(lock, [&] { return held.entered; });
    }
    std::atomic<bool> ended{false};
    std::thread ending([&] {
        app->end();
        ended = true;
    });
    // Begun: the application no longer wants its filter (or, were the end not to wait, it ended).
    while (app->usesWindowMessageFilter() && !ended.load()) std::this_thread::yield();
    {
        std::lock_guard lock(held.mutex);
        held.released = true;
    }
    held.changed.notify_all();
    watcher.join();
    ending.join();
    EXPECT_TRUE(held.partsThere);
    EXPECT_EQ(pushed, 1);
    EXPECT_EQ(app->presentQueue, nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

} // namespace
} // namespace Zentro
