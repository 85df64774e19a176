// The renderer callbacks, the graphics API names and the graphics configuration as the graphics
// thread hands it to the renderer context.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "event_test_support.h"
#include "tessaline/error_handling.h"

namespace {

using namespace event_test;
using tessaline::renderer::GraphicsApi;
using tessaline::renderer::GraphicsConfig;

// Plain integer so values outside the enum, such as 7 and -1, can be tested.
struct ApiNameCase {
    int32_t api;
    const char* name;
};

TEST(GraphicsApiName, BuiltInNamesWithoutCallback) {
    // A null name callback leaves the built-in names in use.
    tessaline::renderer::set_callbacks({create_recording_renderer, nullptr});
    const ApiNameCase cases[] = {
        {0, "Auto"}, {1, "D3D12"}, {2, "Vulkan"}, {3, "Metal"}, {7, "[Unknown graphics API]"}, {-1, "[Unknown graphics API]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaline::renderer::get_graphics_api_name(static_cast<GraphicsApi>(c.api)), c.name) << c.api;
    }
}

TEST(GraphicsApiName, CallbackNameWins) {
    tessaline::renderer::set_callbacks(
        {create_recording_renderer, [](GraphicsApi api) { return "api-" + std::to_string(static_cast<int>(api)); }});
    EXPECT_EQ(tessaline::renderer::get_graphics_api_name(GraphicsApi::Vulkan), "api-2");
    EXPECT_EQ(tessaline::renderer::get_graphics_api_name(static_cast<GraphicsApi>(7)), "api-7");
}

TEST(CreateRenderContext, MissingCallbackEndsTheProcessWithStatusOne) {
    // Threadsafe style re-runs the binary for the check, as event threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            tessaline::renderer::set_callbacks({nullptr, nullptr});
            tessaline::renderer::create_render_context(nullptr, nullptr, false);
        },
        testing::ExitedWithCode(1),
        "\\[Error\\] The mandatory render callback `create_render_context` was not registered\n"
        "Exiting with exit status '1'");
}

TEST(GraphicsConfigStore, SetCopiesEveryFieldAndGetSeesIt) {
    GraphicsConfig config;
    config.developer_mode = true;
    config.resolution = 2;
    config.window_mode = 1;
    config.spare_option = 9;
    config.graphics_api = GraphicsApi::Vulkan;
    config.aspect_ratio = 3;
    config.msaa = 4;
    config.refresh_rate = 2;
    config.tri_state_option = 1;
    config.refresh_manual = 144;
    config.downsample = 2;
    tessaline::renderer::set_graphics_config(config);
    // Both accessors compare equal to the stored config across every field.
    EXPECT_TRUE(tessaline::renderer::get_graphics_config() == config);
    EXPECT_TRUE(tessaline::renderer::copy_graphics_config() == config);
    // Changing the local copy after set shows the store keeps its own copy.
    config.msaa = 8;
    EXPECT_FALSE(tessaline::renderer::get_graphics_config() == config);
}

class RendererOnGraphicsThread : public EventThreadsTest {};

TEST_F(RendererOnGraphicsThread, ContextIsMadeOnTheGraphicsThreadWithTheDeveloperFlag) {
    GraphicsConfig config;
    config.developer_mode = true;
    tessaline::renderer::set_graphics_config(config);
    start_event_threads();
    // Lock the shared renderer log while reading what the graphics thread wrote.
    std::lock_guard lock(renderer_log().mutex);
    // The context is created on the thread named "Gfx Thread", with the developer flag taken from
    // the config.
    EXPECT_EQ(renderer_log().create_thread, "Gfx Thread");
    EXPECT_TRUE(renderer_log().create_developer_mode);
}

TEST_F(RendererOnGraphicsThread, AcceptedConfigBecomesTheBaseOfTheNextUpdate) {
    GraphicsConfig config;
    config.resolution = 1;
    tessaline::renderer::set_graphics_config(config);
    start_event_threads();
    // The queued update from before the start compares the start-up copy with itself.
    ASSERT_TRUE(eventually([] { return renderer_log().count("update_config") == 1; }));
    config.resolution = 2;
    tessaline::renderer::set_graphics_config(config);
    // Each update re-reads the shared record when it runs, so let this one run first.
    ASSERT_TRUE(eventually([] { return renderer_log().count("update_config") == 2; }));
    config.resolution = 3;
    tessaline::renderer::set_graphics_config(config);
    ASSERT_TRUE(eventually([] { return renderer_log().count("update_config") == 3; }));
    std::lock_guard lock(renderer_log().mutex);
    const auto& updates = renderer_log().config_updates;
    // After an accepted update the next one's old config is the previous new one: 1 to 2, then 2
    // to 3.
    EXPECT_EQ(updates[1].old_config.resolution, 1);
    EXPECT_EQ(updates[1].new_config.resolution, 2);
    EXPECT_EQ(updates[2].old_config.resolution, 2);
    EXPECT_EQ(updates[2].new_config.resolution, 3);
}

TEST_F(RendererOnGraphicsThread, RefusedConfigKeepsTheOldBase) {
    // The recording renderer refuses every update from here on.
    renderer_log().accept_config = false;
    GraphicsConfig config;
    config.msaa = 1;
    tessaline::renderer::set_graphics_config(config);
    start_event_threads();
    ASSERT_TRUE(eventually([] { return renderer_log().count("update_config") == 1; }));
    config.msaa = 2;
    tessaline::renderer::set_graphics_config(config);
    ASSERT_TRUE(eventually([] { return renderer_log().count("update_config") == 2; }));
    config.msaa = 4;
    tessaline::renderer::set_graphics_config(config);
    ASSERT_TRUE(eventually([] { return renderer_log().count("update_config") == 3; }));
    std::lock_guard lock(renderer_log().mutex);
    const auto& updates = renderer_log().config_updates;
    EXPECT_EQ(updates[1].old_config.msaa, 1);
    EXPECT_EQ(updates[1].new_config.msaa, 2);
    // A refused update leaves the old base in place, so the third update still starts from msaa 1.
    EXPECT_EQ(updates[2].old_config.msaa, 1);
    EXPECT_EQ(updates[2].new_config.msaa, 4);
}

TEST_F(RendererOnGraphicsThread, EqualConfigStillReachesTheContext) {
    start_event_threads();
    const GraphicsConfig current = tessaline::renderer::copy_graphics_config();
    tessaline::renderer::set_graphics_config(current);
    ASSERT_TRUE(eventually([] { return renderer_log().count("update_config") == 1; }));
    std::lock_guard lock(renderer_log().mutex);
    // Even when old and new configs are equal the update is passed on.
    EXPECT_TRUE(renderer_log().config_updates[0].old_config == renderer_log().config_updates[0].new_config);
}

TEST_F(RendererOnGraphicsThread, ScreenUpdateRefreshesDisplayRateAndScale) {
    start_event_threads();
    ASSERT_TRUE(eventually([] { return renderer_log().count("update_screen") >= 1; }));
    // After a screen update the display rate reads 144 and the resolution scale 1.5.
    ASSERT_TRUE(eventually([] { return tessaline::get_display_refresh_rate() == 144; }));
    EXPECT_FLOAT_EQ(tessaline::get_resolution_scale(), 1.5f);

    struct Case {
        int32_t mode;
        int32_t manual;
        uint32_t expected;
    };
    // Mode 1 follows the display rate, 144; mode 2 uses the manual rate, 75; modes 0 and 3 keep
    // the game's requested 30.
    for (const Case c : {Case{1, 75, 144}, Case{2, 75, 75}, Case{0, 75, 30}, Case{3, 75, 30}}) {
        GraphicsConfig config;
        config.refresh_rate = c.mode;
        config.refresh_manual = c.manual;
        tessaline::renderer::set_graphics_config(config);
        EXPECT_EQ(tessaline::get_target_framerate(30), c.expected) << "mode " << c.mode;
    }
}

TEST_F(RendererOnGraphicsThread, ShutdownWaitsForTheSignalThenReleasesTheRenderer) {
    start_event_threads();
    tessaline::set_exited();
    // set_exited alone neither shuts down nor destroys the renderer; the graphics thread waits for
    // the stop signal.
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard lock(renderer_log().mutex);
        EXPECT_EQ(renderer_log().shutdown_calls, 0);
        EXPECT_EQ(renderer_log().destroyed, 0);
    }
    stop_event_threads();
    std::lock_guard lock(renderer_log().mutex);
    EXPECT_EQ(renderer_log().shutdown_calls, 1);
    EXPECT_EQ(renderer_log().destroyed, 1);
    // Shutdown runs once, the context is destroyed once, and shutdown is the last call the
    // renderer saw.
    EXPECT_EQ(renderer_log().calls.back(), "shutdown");
}

struct SetupFailureCase {
    int32_t result;
    // Text expected after the startup-error prefix.
    const char* message; // null: no message box
};
void PrintTo(const SetupFailureCase& c, std::ostream* os) { *os << "setup result " << c.result; }

class RendererSetupFailure : public EventThreadsTest, public testing::WithParamInterface<SetupFailureCase> {};

// Global so the captureless error callback can record messages.
std::vector<std::string> error_messages;

TEST_P(RendererSetupFailure, ShowsTheReasonAndFailsTheStart) {
    // An invalid context makes setup fail with the given result.
    renderer_log().valid = false;
    renderer_log().setup_result = GetParam().result;
    renderer_log().chosen_api = GraphicsApi::Vulkan;
    tessaline::error_handling::set_callbacks({[](const char* text) { error_messages.emplace_back(text); }});
    tessaline::renderer::set_callbacks({create_recording_renderer, nullptr});
    tessaline::rsp::set_callbacks({record_rsp_init, record_run_task});
    tessaline::events::set_callbacks({record_retrace, record_gfx_init});
    try {
        // init_events throws runtime_error when renderer setup fails, instead of returning.
        tessaline::init_events(ram.rdram(), nullptr);
        FAIL() << "init_events returned";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to initialize the renderer");
    }
    if (GetParam().message != nullptr) {
        ASSERT_EQ(error_messages.size(), 1u);
        EXPECT_EQ(error_messages[0], std::string("An error has been encountered on startup: ") + GetParam().message);
    } else {
        EXPECT_TRUE(error_messages.empty());
    }
    // The game never starts: no RSP init, no retraces.
    EXPECT_EQ(callback_log().rsp_init_calls.load(), 0);
    // Gives any stray event thread time to send a retrace before the count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(callback_log().retraces.load(), 0u);
    // Joins the event threads the failed start left behind.
    tessaline::join_event_threads();
}

INSTANTIATE_TEST_SUITE_P(
    Results, RendererSetupFailure,
    testing::Values(
        SetupFailureCase{1, "Failed to load dynamic libraries. Make sure the DLLs are next to the mivora executable."},
        SetupFailureCase{2, "Vulkan is not supported on this platform. Please select a different graphics API."},
        SetupFailureCase{3, "Unable to initialize Vulkan.\nPlease make sure your GPU drivers and your OS are up to date."},
        SetupFailureCase{4, "Unable to find compatible graphics device.\nPlease make sure your GPU drivers and your OS are up to date."},
        SetupFailureCase{9, nullptr}));

} // namespace
