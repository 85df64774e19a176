// The in-game overlay on the renderer's overlay host, on a real device and swap chain under the
// virtual X server: Escape attaches it and it is drawn over the game, hiding it releases the host,
// events reach it only while it is shown, and shutdown detaches it while the threads still run.
#include <gtest/gtest.h>

#include <brevin_vulkan.h>
#include <test_support.h>
#include <imgui.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "quorix/graphics.h"
#include "quorix/platform.h"
#include "quorix/ui.h"
#include "quorix_test/scratch_folders.h"
#include "quorix_test/x11_window.h"
#include "runtime_ui_private.h"
#include "zentro/base/render_worker.h"
#include "zentro/overlay/inspector.h"
#include "zentro/render/present_queue.h"

namespace fs = std::filesystem;

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace {

constexpr const char* kAttached = "[ui] in-game Quorix-M overlay attached (F1/Escape)\n";

struct Pixel {
    uint8_t b, g, r, a;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class FrontendRendererOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = quorix_test::ScratchFolder("quorix-overlay-");
        // The overlay looks for fonts in the home folder: a home of the test's own.
        fs::create_directories(folder_ / "home");
        setenv("HOME", (folder_ / "home").c_str(), 1);
        quorix::ui::configure(folder_);
        setenv("SDL_VIDEODRIVER", "x11", 1); // the test run's X server, whatever the environment says
        ASSERT_TRUE(quorix::platform::initialise());
        ASSERT_NE(quorix::platform::create_window(), nullptr)
            << "no window on the " << quorix_test::video_driver_name() << " video driver: " << SDL_GetError();
        SDL_Window* window = quorix::platform::sdl_window();
        brevin::VulkanDebugOptions options;
        options.validation = true;
        auto log = validation_;
        options.onError = [log](const char* message) { log->add(message); };
        interface_ = brevin::CreateVulkanInterface(window, options);
        ASSERT_NE(interface_, nullptr);
        device_ = interface_->createDevice("");
        ASSERT_NE(device_, nullptr);
        textureWorker_ = std::make_unique<Zentro::RenderWorker>(device_.get(), "Texture Direct", brevin::RenderCommandListType::GRAPHICS);
        presentWorker_ = std::make_unique<Zentro::RenderWorker>(device_.get(), "Present Graphics", brevin::RenderCommandListType::GRAPHICS);
        brevin::RenderSwapChainDesc desc;
        desc.window = window;
        desc.format = brevin::RenderFormat::B8G8R8A8_UNORM;
        desc.imageCount = 2;
        swapChain_ = presentWorker_->commandQueue->createSwapChain(desc);
        ASSERT_NE(swapChain_, nullptr);
        ASSERT_TRUE(swapChain_->resize());
        width_ = swapChain_->getWidth();
        height_ = swapChain_->getHeight();
        acquired_ = device_->createCommandSemaphore();
        rendered_ = device_->createCommandSemaphore();
        queue_ = std::make_unique<Zentro::PresentQueue>();
        host_.device = device_.get();
        host_.swapChain = swapChain_.get();
        host_.graphicsAPI = Zentro::UserConfiguration::GraphicsAPI::Vulkan;
        host_.presentQueue = queue_.get();
        host_.worker = textureWorker_.get();
    }

    void TearDown() override {
        if (quorix::ui::overlay_visible()) quorix::ui::toggle_overlay();
        quorix::ui::DetachOverlayFrom(queue_.get());
        queue_.reset();
        swapChain_.reset();
        acquired_.reset();
        rendered_.reset();
        presentWorker_.reset();
        textureWorker_.reset();
        device_.reset();
        interface_.reset();
        quorix::platform::shutdown();
        for (const std::string& error : validation_->take()) ADD_FAILURE() << "Vulkan validation error: " << error;
    }

    // One screen update on the graphics thread; returns what it printed.
    std::string ScreenUpdate() {
        ::testing::internal::CaptureStderr();
        quorix::ui::DrawOverlayOn(host_);
        return ::testing::internal::GetCapturedStderr();
    }

    bool Attached() {
        std::lock_guard lock(queue_->inspectorMutex);
        return queue_->inspector != nullptr;
    }

    // One presented frame as the present thread records it: the game's picture (plain green),
    // then the overlay under the inspector mutex. Returns the presented pixels.
    std::vector<Pixel> Present() {
        uint32_t index = 0;
        EXPECT_TRUE(swapChain_->acquireTexture(acquired_.get(), &index));
        brevin::RenderTexture* image = swapChain_->getTexture(index);
        const brevin::RenderTexture* attachments[] = {image};
        brevin::RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        auto framebuffer = device_->createFramebuffer(framebufferDesc);
        auto readback = device_->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(width_ * height_ * 4));
        brevin::RenderCommandList* list = presentWorker_->commandList.get();
        list->begin();
        const brevin::RenderTextureBarrier toWrite{image, brevin::RenderTextureLayout::COLOR_WRITE};
        list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, brevin::RenderColor{0.0f, 1.0f, 0.0f, 1.0f}, nullptr, 0);
        {
            std::lock_guard lock(queue_->inspectorMutex);
            if (queue_->inspector != nullptr) queue_->inspector->draw(list);
        }
        const brevin::RenderTextureBarrier toCopy{image, brevin::RenderTextureLayout::COPY_SOURCE};
        list->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list->copyTextureRegion(brevin::RenderTextureCopyLocation::PlacedFootprint(readback.get(), width_, height_, 1, width_),
                                brevin::RenderTextureCopyLocation::Subresource(image));
        const brevin::RenderBufferBarrier toHost{readback.get(), 1};
        list->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
        const brevin::RenderTextureBarrier toPresent{image, brevin::RenderTextureLayout::PRESENT};
        list->barriers(brevin::RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
        list->end();
        const brevin::RenderCommandList* lists[] = {list};
        brevin::RenderCommandSemaphore* waits[] = {acquired_.get()};
        brevin::RenderCommandSemaphore* signals[] = {rendered_.get()};
        EXPECT_TRUE(presentWorker_->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1,
                                                                     presentWorker_->commandFence.get()));
        EXPECT_TRUE(swapChain_->present(index, signals, 1));
        presentWorker_->wait();
        const brevin::RenderRange range{0, uint64_t(width_) * height_ * 4};
        const auto* bytes = static_cast<const Pixel*>(readback->map(0, &range));
        std::vector<Pixel> pixels(bytes, bytes + size_t(width_) * height_);
        readback->unmap(0);
        return pixels;
    }

    Pixel At(const std::vector<Pixel>& pixels, uint32_t x, uint32_t y) const { return pixels[size_t(y) * width_ + x]; }

    static bool IsGame(Pixel p) { return p.r == 0 && p.g == 255 && p.b == 0; }

    static SDL_Event Key(SDL_Scancode scancode) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        return e;
    }

    fs::path folder_;
    std::shared_ptr<brevin::testing::ValidationLog> validation_ = std::make_shared<brevin::testing::ValidationLog>();
    std::unique_ptr<brevin::RenderInterface> interface_;
    std::unique_ptr<brevin::RenderDevice> device_;
    std::unique_ptr<Zentro::RenderWorker> textureWorker_;
    std::unique_ptr<Zentro::RenderWorker> presentWorker_;
    std::unique_ptr<brevin::RenderSwapChain> swapChain_;
    std::unique_ptr<brevin::RenderCommandSemaphore> acquired_;
    std::unique_ptr<brevin::RenderCommandSemaphore> rendered_;
    std::unique_ptr<Zentro::PresentQueue> queue_;
    quorix::ui::OverlayHost host_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

} // namespace

TEST_F(FrontendRendererOverlay, EscapeAttachesTheOverlayAndItIsDrawnOverTheGame) {
    // Hidden, without statistics: no host, nothing drawn over the game.
    EXPECT_EQ(ScreenUpdate(), "");
    EXPECT_FALSE(Attached());
    std::vector<Pixel> pixels = Present();
    EXPECT_TRUE(IsGame(At(pixels, 5, 5)));

    SDL_Event escape = Key(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(quorix::ui::handle_runtime_event(&escape));
    EXPECT_EQ(Count(ScreenUpdate(), kAttached), 1u);
    EXPECT_TRUE(Attached());
    EXPECT_EQ(ScreenUpdate().find(kAttached), std::string::npos);
    EXPECT_EQ(ImGui::GetIO().IniFilename, (folder_ / "quorix-m-ui.ini").string());

    pixels = Present();
    // The translucent overlay window covers the whole picture: the game shows through its
    // margin, darkened, and nothing is left untouched.
    const Pixel margin = At(pixels, 5, 5);
    EXPECT_GT(margin.g, 100);
    EXPECT_LT(margin.g, 250);
    size_t untouched = 0;
    for (const Pixel& p : pixels) untouched += IsGame(p) ? 1 : 0;
    EXPECT_EQ(untouched, 0u);
    // The sidebar and the content panes are drawn in the window.
    EXPECT_NE(At(pixels, 5, 5).g, At(pixels, width_ / 2, height_ / 2).g);

    // The whole screenshot (the program's window at its opening size) against the golden picture, within a tolerance for the driver's
    // rounding at glyph edges. QUORIX_UPDATE_GOLDEN=1 writes it anew.
    std::vector<uint8_t> rgb(size_t(width_) * height_ * 3);
    for (size_t i = 0; i < pixels.size(); i++) {
        rgb[i * 3 + 0] = pixels[i].r;
        rgb[i * 3 + 1] = pixels[i].g;
        rgb[i * 3 + 2] = pixels[i].b;
    }
    const fs::path golden = fs::path(QUORIX_FRONTEND_TEST_DATA) / "overlay-over-game.png";
    if (std::getenv("QUORIX_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(stbi_write_png(golden.c_str(), int(width_), int(height_), 3, rgb.data(), int(width_) * 3));
    }
    int w = 0, h = 0, channels = 0;
    uint8_t* expected = stbi_load(golden.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(expected, nullptr) << golden;
    ASSERT_EQ(w, int(width_));
    ASSERT_EQ(h, int(height_));
    // The sidebar's logo turns with the clock; on a busy machine the picture catches it mid-turn,
    // so its box (the top of the sidebar) is left out of the comparison.
    const auto in_logo = [&](size_t pixel) {
        const size_t x = pixel % width_, y = pixel / width_;
        return x >= width_ * 6 / 100 && x <= width_ * 22 / 100 && y >= height_ * 8 / 100 && y <= height_ * 23 / 100;
    };
    size_t mismatches = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        if (in_logo(i / 3)) continue;
        int worst = 0;
        for (size_t c = 0; c < 3; c++) worst = std::max(worst, std::abs(int(rgb[i + c]) - int(expected[i + c])));
        if (worst > 16) mismatches++;
    }
    stbi_image_free(expected);
    // A picture that differs is kept, to compare with the golden one.
    fs::path drawn;
    if (mismatches > pixels.size() / 200) {
        drawn = fs::path(QUORIX_TEST_ARTIFACT_DIR) / "overlay-over-game-failed.png";
        stbi_write_png(drawn.c_str(), int(width_), int(height_), 3, rgb.data(), int(width_) * 3);
    }
    EXPECT_LE(mismatches, pixels.size() / 200) << "pixels off the golden picture: " << mismatches << "; drawn: " << drawn;
}

TEST_F(FrontendRendererOverlay, HidingReleasesTheHostAndOpeningAgainMakesANewOne) {
    SDL_Event escape = Key(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(quorix::ui::handle_runtime_event(&escape));
    EXPECT_EQ(Count(ScreenUpdate(), kAttached), 1u);
    ASSERT_TRUE(quorix::ui::handle_runtime_event(&escape));
    EXPECT_FALSE(quorix::ui::overlay_visible());
    EXPECT_EQ(ScreenUpdate(), "");
    EXPECT_FALSE(Attached());
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_TRUE(IsGame(At(Present(), 5, 5)));
    ASSERT_TRUE(quorix::ui::handle_runtime_event(&escape));
    EXPECT_EQ(Count(ScreenUpdate(), kAttached), 1u);
    EXPECT_TRUE(Attached());
}

// The renderer's developer key puts a host of its own in the slot (its "Game editor" window): a
// screen update with the overlay hidden leaves it there, and so does hiding the overlay after it
// drew into that host; once the developer key takes it away, the overlay forgets it.
TEST_F(FrontendRendererOverlay, AHostTheDeveloperKeyMadeIsLeftInPlace) {
    Zentro::PresentOverlay* developer = nullptr;
    {
        auto inspector = std::make_unique<Zentro::Inspector>(device_.get(), swapChain_.get(),
                                                             Zentro::UserConfiguration::GraphicsAPI::Vulkan,
                                                             quorix::platform::sdl_window());
        developer = inspector.get();
        std::lock_guard lock(queue_->inspectorMutex);
        queue_->inspector = std::move(inspector);
    }
    auto slot = [&] {
        std::lock_guard lock(queue_->inspectorMutex);
        return queue_->inspector.get();
    };
    EXPECT_EQ(ScreenUpdate(), "");
    EXPECT_EQ(slot(), developer);
    // Shown, the overlay draws into the developer's host and offers it the events (keyboard
    // navigation keeps the keys); hidden again, it leaves the host in place.
    SDL_Event escape = Key(SDL_SCANCODE_ESCAPE);
    SDL_Event down = Key(SDL_SCANCODE_DOWN);
    ASSERT_TRUE(quorix::ui::handle_runtime_event(&escape));
    EXPECT_EQ(Count(ScreenUpdate(), kAttached), 0u);
    ScreenUpdate();
    EXPECT_EQ(slot(), developer);
    EXPECT_TRUE(quorix::ui::handle_runtime_event(&down));
    ASSERT_TRUE(quorix::ui::handle_runtime_event(&escape));
    EXPECT_FALSE(quorix::ui::overlay_visible());
    ScreenUpdate();
    EXPECT_EQ(slot(), developer);
    // Shown again, then the developer key removes its host: no event goes to the gone host, and
    // the next screen update makes the overlay a host of its own, released when it hides.
    ASSERT_TRUE(quorix::ui::handle_runtime_event(&escape));
    ScreenUpdate();
    {
        std::lock_guard lock(queue_->inspectorMutex);
        queue_->inspector.reset();
    }
    EXPECT_FALSE(quorix::ui::handle_runtime_event(&down));
    EXPECT_EQ(Count(ScreenUpdate(), kAttached), 1u);
    ScreenUpdate();
    EXPECT_TRUE(quorix::ui::handle_runtime_event(&down));
    ASSERT_TRUE(quorix::ui::handle_runtime_event(&escape));
    ScreenUpdate();
    EXPECT_FALSE(Attached());
}

TEST_F(FrontendRendererOverlay, StatisticsKeepTheHostWhileTheOverlayIsHidden) {
    quorix::graphics::Settings settings = quorix::graphics::settings();
    settings.performance_overlay = true;
    quorix::graphics::set_settings(settings, false);
    EXPECT_EQ(Count(ScreenUpdate(), kAttached), 1u);
    EXPECT_FALSE(quorix::ui::overlay_visible());
    ScreenUpdate();
    const std::vector<Pixel> pixels = Present();
    // Only the corner window: the game shows untouched elsewhere, and 14 pixels in from the
    // top-right corner the window begins.
    EXPECT_TRUE(IsGame(At(pixels, 5, 5)));
    EXPECT_TRUE(IsGame(At(pixels, width_ / 2, height_ - 5)));
    EXPECT_TRUE(IsGame(At(pixels, width_ - 8, 20)));
    EXPECT_FALSE(IsGame(At(pixels, width_ - 20, 20)));
    // The statistics window takes no input: events are not offered while the overlay is hidden.
    SDL_Event key = Key(SDL_SCANCODE_DOWN);
    EXPECT_FALSE(quorix::ui::handle_runtime_event(&key));
    settings.performance_overlay = false;
    quorix::graphics::set_settings(settings, false);
    ScreenUpdate();
    EXPECT_FALSE(Attached());
}

TEST_F(FrontendRendererOverlay, EventsReachTheHostOnlyWhileTheOverlayIsShown) {
    SDL_Event escape = Key(SDL_SCANCODE_ESCAPE);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONUP;
    button.button.button = SDL_BUTTON_LEFT;
    // Shown but not attached yet: nothing to give the event to.
    ASSERT_TRUE(quorix::ui::handle_runtime_event(&escape));
    EXPECT_FALSE(quorix::ui::handle_runtime_event(&button));
    ScreenUpdate();
    ScreenUpdate();
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    EXPECT_FALSE(quorix::ui::handle_runtime_event(&user));
    // Keyboard navigation is on in the overlay: it keeps the keys for itself.
    SDL_Event down = Key(SDL_SCANCODE_DOWN);
    EXPECT_TRUE(quorix::ui::handle_runtime_event(&down));
    // Hidden: the overlay passes every event on, Escape aside.
    ASSERT_TRUE(quorix::ui::handle_runtime_event(&escape));
    EXPECT_FALSE(quorix::ui::handle_runtime_event(&button));
    EXPECT_FALSE(quorix::ui::handle_runtime_event(&user));
    EXPECT_FALSE(quorix::ui::handle_runtime_event(&down));
}

TEST_F(FrontendRendererOverlay, ShutdownDetachesWhileEveryThreadStillRuns) {
    SDL_Event escape = Key(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(quorix::ui::handle_runtime_event(&escape));
    std::atomic<bool> stop{false};
    std::atomic<int> updates{0};
    ::testing::internal::CaptureStderr();
    // Graphics thread: screen updates, then the renderer's shutdown detaches the overlay.
    std::thread graphics([&] {
        while (!stop.load()) {
            quorix::ui::DrawOverlayOn(host_);
            updates++;
        }
        quorix::ui::DetachOverlayFrom(queue_.get());
    });
    // Main thread's pump: key and mouse events while the overlay is shown.
    std::thread pump([&] {
        SDL_Event down = Key(SDL_SCANCODE_DOWN);
        SDL_Event button{};
        button.type = SDL_MOUSEBUTTONDOWN;
        button.button.button = SDL_BUTTON_LEFT;
        while (!stop.load()) {
            quorix::ui::handle_runtime_event(&down);
            quorix::ui::handle_runtime_event(&button);
            std::this_thread::yield();
        }
    });
    // Present thread (here): frames with the overlay over them.
    for (int frame = 0; frame < 15; frame++) Present();
    while (updates.load() < 5) std::this_thread::yield();
    stop.store(true);
    graphics.join();
    pump.join();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(printed, kAttached), 1u);
    EXPECT_FALSE(Attached());
    EXPECT_TRUE(IsGame(At(Present(), 5, 5)));
}
