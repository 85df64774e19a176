// The renderer context: the runtime's configuration mapped onto the renderer's, the display and
// refresh rates, the canonical 320 x 240 present, and the real set-up on the software driver
// with a graphics API this platform lacks.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <filesystem>
#include <unistd.h>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "mods/library.h"
#include "quorix/ui.h"
#include "quorix_test/scratch_folders.h"
#include "quorix_test/x11_window.h"
#include "renderer_context.h"
#include "tessaline/events.h"
#include "zentro/application/application.h"
#include "zentro/config/quorix_graphics_controls.h"
#include "zentro/render/present_queue.h"

namespace quorix::renderer {
namespace {

using Zentro::UserConfiguration;
using RefreshRate = UserConfiguration::RefreshRate;
using tessaline::renderer::GraphicsApi;
using tessaline::renderer::GraphicsConfig;

// Each row feeds refresh_choice an option, a manual rate and a display rate. Option 2 clamps the
// manual rate into 30..500 (29 and -4 become 30, 501 becomes 500). Option 0 always gives 30, even
// on a 144 display. Options 1 and 7 follow the display rate. In every row a target of exactly 30
// comes back as Original and any higher target as Manual.
TEST(RendererContextMapping, RefreshTargetsFollowTheOption) {
    // The first three fields are the inputs; target and mode are the expected results.
    const struct {
        int32_t option, manual, display;
        int32_t target;
        RefreshRate mode;
    } cases[] = {
        {2, 29, 60, 30, RefreshRate::Original},  {2, 30, 60, 30, RefreshRate::Original},
        {2, 144, 60, 144, RefreshRate::Manual},  {2, 500, 60, 500, RefreshRate::Manual},
        {2, 501, 60, 500, RefreshRate::Manual},  {2, -4, 60, 30, RefreshRate::Original},
        {0, 144, 144, 30, RefreshRate::Original}, {1, 0, 60, 60, RefreshRate::Manual},
        {1, 0, 30, 30, RefreshRate::Original},   {7, 0, 144, 144, RefreshRate::Manual},
    };
    for (const auto& c : cases) {
        const RefreshChoice choice = refresh_choice(c.option, c.manual, c.display);
        // The three inputs are streamed into the message because the rows carry no name, so a
        // failure shows which row broke.
        EXPECT_EQ(choice.target, c.target) << c.option << "/" << c.manual << "/" << c.display;
        EXPECT_EQ(choice.mode, c.mode) << c.option << "/" << c.manual << "/" << c.display;
    }
}

// A reported rate of zero or below means no usable report and falls back to 60. Positive rates are
// clamped into 30..500, so 1 and 29 become 30 and 1000 becomes 500.
TEST(RendererContextMapping, DisplayRatesAreHeldToWhatPresentationCanUse) {
    const struct {
        int32_t reported, rate;
    } cases[] = {{0, 60}, {-1, 60}, {1, 30}, {29, 30}, {60, 60}, {144, 144}, {500, 500}, {1000, 500}};
    for (const auto& c : cases) EXPECT_EQ(clamp_display_rate(c.reported), c.rate) << c.reported;
    // With no window to ask, detection gives the same 60 fallback as a zero report.
    EXPECT_EQ(detect_display_rate(nullptr), 60);
}

// Three passes go through map_config on one UserConfiguration. Each later pass checks only the
// fields it changed, so each expectation shows map_config overwriting a field rather than keeping
// the earlier value.
TEST(RendererContextMapping, RuntimeConfigurationBecomesTheRenderersUserConfiguration) {
    GraphicsConfig config;
    config.graphics_api = GraphicsApi::Vulkan;
    config.aspect_ratio = 1;
    config.msaa = 2;
    config.resolution = 1;
    config.downsample = 3;
    config.tri_state_option = 1;
    config.refresh_rate = 2;
    config.refresh_manual = 120;
    UserConfiguration user;
    // The display rate of 60 goes in here. The returned choice must agree with the refresh fields
    // written into user.
    const RefreshChoice choice = map_config(user, config, 60);
    EXPECT_EQ(user.graphicsAPI, UserConfiguration::GraphicsAPI::Vulkan);
    EXPECT_EQ(user.aspectRatio, UserConfiguration::AspectRatio::Expand);
    EXPECT_EQ(user.antialiasing, UserConfiguration::Antialiasing::MSAA4X);
    // extAspectRatio stays Original even though the main aspect ratio option maps to Expand in
    // this pass.
    EXPECT_EQ(user.extAspectRatio, UserConfiguration::AspectRatio::Original);
    // Resolution option 1 is a manual 2x whatever the downsampling.
    EXPECT_EQ(user.resolution, UserConfiguration::Resolution::Manual);
    EXPECT_EQ(user.resolutionMultiplier, 2.0);
    EXPECT_EQ(user.downsampleMultiplier, 3);
    EXPECT_EQ(user.internalColorFormat, UserConfiguration::InternalColorFormat::High);
    EXPECT_EQ(user.refreshRate, RefreshRate::Manual);
    EXPECT_EQ(user.refreshRateTarget, 120);
    EXPECT_EQ(choice.target, 120);

    // Out-of-range input is expected to fall back rather than fail: msaa 9 gives None, and
    // downsample 0 is raised to a multiplier of 1.
    config.graphics_api = GraphicsApi::Auto;
    config.aspect_ratio = 2;
    config.msaa = 9;
    config.resolution = 0;
    config.downsample = 0;
    config.tri_state_option = 2;
    map_config(user, config, 60);
    EXPECT_EQ(user.graphicsAPI, UserConfiguration::GraphicsAPI::Automatic);
    EXPECT_EQ(user.aspectRatio, UserConfiguration::AspectRatio::Manual);
    EXPECT_EQ(user.antialiasing, UserConfiguration::Antialiasing::None);
    EXPECT_EQ(user.resolution, UserConfiguration::Resolution::Original);
    EXPECT_EQ(user.downsampleMultiplier, 1);
    EXPECT_EQ(user.internalColorFormat, UserConfiguration::InternalColorFormat::Standard);

    // The refresh fields are left at option 2 / 120 from the first pass; only the API, resolution,
    // downsampling and colour format change.
    config.graphics_api = GraphicsApi::D3D12;
    config.resolution = 2;
    config.downsample = 4;
    config.tri_state_option = 0;
    map_config(user, config, 60);
    EXPECT_EQ(user.graphicsAPI, UserConfiguration::GraphicsAPI::D3D12);
    EXPECT_EQ(user.resolution, UserConfiguration::Resolution::WindowIntegerScale);
    // Resolution option 2 gives an integer window scale with multiplier 4.0 here, alongside
    // downsample 4.
    EXPECT_EQ(user.resolutionMultiplier, 4.0);
    EXPECT_EQ(user.internalColorFormat, UserConfiguration::InternalColorFormat::Automatic);
}

// Start line 0x25, end 0x209: 484 half-lines at Y-scale 0x400 infer 244 lines; the first end line
// above that infers 240 is 0x203.
constexpr uint32_t kTallVStart = 0x00250209U;

TEST(RendererContextCanonicalPresent, OnlyThe244And248LineCasesMove) {
    const CanonicalVStart tall = canonical_v_start(320, kTallVStart, 0x400);
    EXPECT_TRUE(tall.moved);
    EXPECT_EQ(tall.v_start, 0x00250203U);
    EXPECT_EQ(tall.inferred, 244U);
    EXPECT_EQ(tall.inferred_new, 240U);

    // None of these inputs meets every condition, so each row must come back with moved false and
    // v_start bit-for-bit unchanged.
    const struct {
        const char* name;
        uint32_t width, v_start, y_scale;
    } unchanged[] = {
        {"already 240 lines", 320, 0x00250203U, 0x400},
        {"not 320 wide", 640, kTallVStart, 0x400},
        {"no Y-scale", 320, kTallVStart, 0x3000},
        {"end before start", 320, 0x02090025U, 0x400},
    };
    for (const auto& c : unchanged) {
        const CanonicalVStart result = canonical_v_start(c.width, c.v_start, c.y_scale);
        EXPECT_FALSE(result.moved) << c.name;
        EXPECT_EQ(result.v_start, c.v_start) << c.name;
    }
}

// present_canonical writes the canonical v_start into the registers only while the callback runs.
// seen records what the callback observed each time, and the registers are checked afterwards to
// hold the game's value again.
TEST(RendererContextCanonicalPresent, AppliedForOneUpdateAndRestored) {
    tessaline::ViRegisters registers{};
    registers.width = 320;
    registers.v_start = kTallVStart;
    registers.y_scale = 0x400;
    std::vector<uint32_t> seen;
    ::testing::internal::CaptureStderr();
    // Inside the callback the moved value 0x00250203 is visible; once the call returns the
    // original is back.
    present_canonical(registers, [&] { seen.push_back(registers.v_start); });
    EXPECT_EQ(registers.v_start, kTallVStart);
    // Restored also when the update throws; the line is printed once per process.
    EXPECT_THROW(present_canonical(registers,
                                   [&] {
                                       // The throwing update still sees the moved value, so the
                                       // swap happens before the callback even on the failing
                                       // path.
                                       seen.push_back(registers.v_start);
                                       throw std::runtime_error("update failed");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(registers.v_start, kTallVStart);
    // Two canonical presents were made, yet exactly one line is captured. It shows both v_start
    // values in hex and the inferred line counts.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[zentro][vi] canonical present 320x240 v-start=00250209->00250203 inferred=244->240\n");
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x00250203U, 0x00250203U}));

    // At 640 wide no move applies, so the callback sees the game's own value.
    registers.width = 640;
    present_canonical(registers, [&] { seen.push_back(registers.v_start); });
    EXPECT_EQ(seen.back(), kTallVStart);
}

// The test asks for D3D12 on a platform without it. The first set-up attempt reports result 2, and
// create_zentro_context retries with Automatic, which lands on Vulkan. The shared graphics config
// is left at Auto.
TEST(RendererContextContext, AD3D12RequestRetriesAutomaticOnThisPlatformAndKeepsIt) {
    const std::filesystem::path folder = quorix_test::ScratchFolder("quorix-renderer-context-");
    // The mods library and both config-related environment variables point into the scratch
    // folder, so anything the context reads or writes lands there.
    quorix::mods::library().open(folder, "1.0.1");
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("HOME", folder.c_str(), 1); // the overlay's font lookup: never the real home

    // These helpers return an empty string on success and an error message otherwise, which the
    // assertion then prints.
    ASSERT_EQ(quorix_test::start_x11_video(), "");
    SDL_Window* window = nullptr;
    ASSERT_EQ(quorix_test::create_window("quorix renderer context", 640, 480, SDL_WINDOW_VULKAN, window), "");
    // The shared graphics config is changed by copy, edit and set, the same way map_config's input
    // is read later.
    GraphicsConfig config = tessaline::renderer::copy_graphics_config();
    config.graphics_api = GraphicsApi::D3D12;
    tessaline::renderer::set_graphics_config(config);

    // The emulated memory buffer is zero-filled and must outlive the context that receives its
    // pointer.
    std::vector<uint8_t> rdram(0x800000);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Standard output is captured and thrown away, so only standard error is checked below.
    std::unique_ptr<tessaline::renderer::RendererContext> context =
        create_zentro_context(rdram.data(), window, false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();

    // Both the first attempt's result code and the retry line carry the value 2, so the log ties
    // the retry to that failure.
    EXPECT_NE(err.find("[zentro][linux] Zentro setup result=2 api=0\n"), std::string::npos) << err;
    EXPECT_NE(err.find("D3D12 is not supported on this platform. Please select a different Graphics API.\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("[zentro] requested graphics API failed (2); retrying Automatic\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[zentro] renderer ready; game start deferred until first safe VI present\n"),
              std::string::npos) << err;
    // The absence of a "setup failed" line shows the Automatic retry succeeded rather than falling
    // through to failure.
    EXPECT_EQ(err.find("[zentro] setup failed"), std::string::npos) << err;
    ASSERT_TRUE(context->valid());
    EXPECT_EQ(context->get_setup_result(), 0);
    EXPECT_EQ(context->get_chosen_api(), GraphicsApi::Vulkan);
    // The retry rewrites the shared config's API from D3D12 to Auto instead of only using
    // Automatic for this one set-up.
    EXPECT_EQ(tessaline::renderer::copy_graphics_config().graphics_api, GraphicsApi::Auto);
    // The live rate must be at least the 30 floor that clamp_display_rate enforces.
    EXPECT_EQ(context->get_display_framerate() >= 30, true);
    EXPECT_FLOAT_EQ(context->get_resolution_scale(), 1.0f);

    // One screen update through the renderer with the overlay shown: the canonical v-start is
    // shown, the game's value stays, and the overlay is attached to the present queue, whose
    // thread draws it from now on.
    tessaline::ViRegisters& vi = *tessaline::renderer::get_vi_regs();
    // The same tall register values as the canonical-present tests are used, so the same log line
    // is expected from a real screen update.
    vi.width = 320;
    vi.v_start = kTallVStart;
    vi.y_scale = 0x400;
    // The overlay is switched on before the update so the update is the one that attaches it.
    quorix::ui::toggle_overlay();
    ::testing::internal::CaptureStderr();
    context->update_screen();
    const std::string screen = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(screen.find("[zentro][vi] canonical present 320x240 v-start=00250209->00250203 inferred=244->240\n"),
              std::string::npos) << screen;
    // After the real update the game's v_start is back, as with present_canonical directly.
    EXPECT_EQ(vi.v_start, kTallVStart);
    EXPECT_NE(screen.find("[ui] in-game Quorix-M overlay attached (F1/Escape)\n"), std::string::npos) << screen;
    {
        auto* zentro = static_cast<ZentroContext*>(context.get());
        Zentro::PresentQueue& presents = *zentro->application()->presentQueue;
        // The inspector pointer is read under the queue's own mutex, because the present thread
        // reads it to draw the overlay.
        std::lock_guard lock(presents.inspectorMutex);
        EXPECT_NE(presents.inspector, nullptr);
    }

    // Any thread may ask for the two values while the graphics thread shuts the renderer down;
    // the shutdown detaches the overlay while the present thread may be drawing it.
    std::atomic<bool> stop{false};
    // odd counts every reading outside 30..500 or with a scale that is not positive.
    std::atomic<uint64_t> odd{0};
    // The reader polls without pause until stop is set, so its reads overlap the whole shutdown.
    std::thread reader([&] {
        while (!stop.load()) {
            const uint32_t rate = context->get_display_framerate();
            const float scale = context->get_resolution_scale();
            // Writing the check as !(scale > 0.0f) also counts a NaN scale as odd.
            if (rate < 30 || rate > 500 || !(scale > 0.0f)) odd++;
        }
    });
    context->shutdown();
    // stop is set only after shutdown returns, so the reader keeps reading for the full shutdown.
    stop = true;
    reader.join();
    EXPECT_EQ(odd.load(), 0U);
    EXPECT_FALSE(context->valid());
    // This second toggle undoes the one made before the update.
    quorix::ui::toggle_overlay();
    // After shutdown the getters fall back to 60 and 1.0 instead of reading the torn-down
    // renderer.
    EXPECT_EQ(context->get_display_framerate(), 60U);
    EXPECT_FLOAT_EQ(context->get_resolution_scale(), 1.0f);
    // The context goes first, then the window it was created on, then SDL itself.
    context.reset();
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// A context set up on the software driver, for the live-change cases.
class LiveContext : public ::testing::Test {
protected:
    // The set-up matches the D3D12 test's, but it constructs ZentroContext directly from the
    // current shared config. The set-up output is captured and discarded.
    void SetUp() override {
        folder = quorix_test::ScratchFolder("quorix-renderer-live-");
        quorix::mods::library().open(folder, "1.0.1");
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        setenv("HOME", folder.c_str(), 1); // the overlay's font lookup: never the real home
        ASSERT_EQ(quorix_test::start_x11_video(), "");
        ASSERT_EQ(quorix_test::create_window("quorix renderer context", 640, 480, SDL_WINDOW_VULKAN, window), "");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        context = std::make_unique<ZentroContext>(rdram.data(), window, false);
        ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        // A failed assertion here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(context->valid());
    }
    // TearDown releases the context before destroying its window, then shuts SDL down.
    void TearDown() override {
        context.reset();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    std::filesystem::path folder;
    SDL_Window* window = nullptr;
    // Because rdram is declared before context, it would also be destroyed after it; TearDown
    // resets the context earlier still.
    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x800000);
    std::unique_ptr<ZentroContext> context;
};

// update_config(old, new) returns false when nothing differs and true otherwise. A colour format
// change still reports true but leaves internalColorFormat as it was. A manual refresh change is
// applied at once.
TEST_F(LiveContext, ConfigurationChangesApplyLiveExceptTheColourFormat) {
    const GraphicsConfig old_config = tessaline::renderer::copy_graphics_config();
    EXPECT_FALSE(context->update_config(old_config, old_config));

    GraphicsConfig colour = old_config;
    // Flipping between 1 and 2 guarantees the option differs from the starting config, whatever
    // its value.
    colour.tri_state_option = old_config.tri_state_option == 1 ? 2 : 1;
    const auto format = context->application()->userConfig.internalColorFormat;
    EXPECT_TRUE(context->update_config(old_config, colour));
    EXPECT_EQ(context->application()->userConfig.internalColorFormat, format);

    GraphicsConfig manual = colour;
    manual.refresh_rate = 2;
    manual.refresh_manual = 144;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(context->update_config(colour, manual));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The display rate in the line depends on the machine, so only the fixed prefix and the mode
    // suffix are matched.
    EXPECT_NE(err.find("[zentro][interpolation] live target=144 display="), std::string::npos) << err;
    EXPECT_NE(err.find(" mode=interpolated\n"), std::string::npos) << err;
    EXPECT_EQ(context->application()->userConfig.refreshRate, RefreshRate::Manual);
    EXPECT_EQ(context->application()->userConfig.refreshRateTarget, 144);
    // The presentation rate follows the new manual target of 144 straight away.
    EXPECT_EQ(effective_presentation_rate(), 144);
}

// A start-only setting that differs from the running one prints the queued notice once. A repeat
// apply of the same difference stays silent, and reverting prints nothing. A new difference after
// the revert prints the notice again.
TEST_F(LiveContext, StartOnlySettingsPrintTheQueuedNoticeOncePerDifference) {
    const char* notice =
        "[zentro][graphics] one or more sampler/buffering/custom-shader changes are queued for the next game start\n";
    quorix::graphics::Settings settings = quorix::graphics::settings();
    const int32_t start = settings.anisotropy;
    // Alternating between 4 and 8 makes the anisotropy differ from its starting value, whatever
    // that value is.
    settings.anisotropy = start == 4 ? 8 : 4;
    quorix::graphics::set_settings(settings, false);
    ::testing::internal::CaptureStderr();
    context->apply_extra_graphics(false);
    // The second apply, with true, adds nothing, so the captured text is exactly one notice.
    context->apply_extra_graphics(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), notice);

    settings.anisotropy = start;
    quorix::graphics::set_settings(settings, false);
    ::testing::internal::CaptureStderr();
    // With the value back at its start there is no difference, so nothing is printed.
    context->apply_extra_graphics(false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    settings.anisotropy = start == 4 ? 8 : 4;
    quorix::graphics::set_settings(settings, false);
    ::testing::internal::CaptureStderr();
    // The same difference made again after the revert counts as new and prints once more.
    context->apply_extra_graphics(false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), notice);
}

// apply_extra_graphics copies the settings into the shared atomic controls and the user config.
// Preset 2 sets widescreen to 1 and an aspect target of 16/9. A strength of 40 becomes 0.4 and the
// sky dither value passes through unchanged. Preset 0 turns widescreen off and targets 4/3.
TEST_F(LiveContext, ProductControlsFollowTheSettings) {
    quorix::graphics::Settings settings = quorix::graphics::settings();
    settings.aspect_preset = 2; // 16:9
    settings.post_process = 9;
    settings.post_process_strength = 40.0f;
    settings.sky_dither_reduction = 0.5f;
    quorix::graphics::set_settings(settings, false);
    context->apply_extra_graphics(false);
    Zentro::QuorixGraphicsControls& controls = Zentro::quorixGraphicsControls();
    EXPECT_EQ(controls.widescreen.load(), 1);
    EXPECT_EQ(controls.postProcessMode.load(), 3);
    EXPECT_FLOAT_EQ(controls.postProcessStrength.load(), 0.4f);
    EXPECT_FLOAT_EQ(controls.skyDitherReduction.load(), 0.5f);
    EXPECT_NEAR(context->application()->userConfig.aspectTarget, 16.0 / 9.0, 1e-5);

    settings.aspect_preset = 0;
    quorix::graphics::set_settings(settings, false);
    context->apply_extra_graphics(false);
    EXPECT_EQ(controls.widescreen.load(), 0);
    EXPECT_NEAR(context->application()->userConfig.aspectTarget, 4.0 / 3.0, 1e-5);
}

} // namespace
} // namespace quorix::renderer
