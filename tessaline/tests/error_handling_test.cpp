// The runtime's fatal path, the message routine and the stored callback sets.
#include <gtest/gtest.h>

#include <cstdio>

#include "tessaline/callbacks.h"
#include "tessaline/error_handling.h"
#include "tessaline/ultra.h"

namespace {

// Death tests re-run the test program instead of forking a process that may hold other
// threads' locks.
const bool kThreadsafeDeathTests = [] {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return true;
}();

namespace eh = tessaline::error_handling;

TEST(ErrorHandlingDeathTest, QuickExitPrintsTheExitLineThenRunsHooksThenExits) {
    EXPECT_EXIT(
        {
            eh::add_exit_hook([] { std::fprintf(stderr, "saves flushed\n"); });
            eh::quick_exit("tessaline/src/example.cpp", 12, "do_work", 3);
        },
        ::testing::ExitedWithCode(3),
        "Exiting with exit status '3'. Function do_work, at file tessaline/src/example.cpp:12\nsaves flushed\n");
}

TEST(ErrorHandlingDeathTest, TheFatalPathShowsTheReasonFirst) {
    EXPECT_EXIT(
        {
            eh::add_exit_hook([] { std::fprintf(stderr, "hook\n"); });
            TESSALINE_FATAL("Something broke");
        },
        ::testing::ExitedWithCode(1), "^Something broke\nExiting with exit status '1'. Function .*\nhook\n$");
}

TEST(ErrorHandling, MessageBoxPrintsAndCallsTheCallback) {
    ::testing::internal::CaptureStderr();
    eh::message_box("x");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "x\n");

    static std::string received;
    eh::set_callbacks({[](const char* text) { received = text; }});
    ::testing::internal::CaptureStderr();
    eh::message_box("with callback");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "with callback\n");
    EXPECT_EQ(received, "with callback");
}

TEST(ErrorHandling, ExitHooksRunOnce) {
    static int runs = 0;
    eh::add_exit_hook([] { runs++; });
    eh::run_exit_hooks();
    eh::run_exit_hooks();
    EXPECT_EQ(runs, 1);
}

TEST(MiscUltra, VirtualToPhysical) {
    struct Case {
        uint32_t in, out;
    };
    const Case cases[] = {{0x800A5DBC, 0x000A5DBC}, {0xA4000000, 0x04000000}, {0x00001000, 0x00001000},
                          {0xC0000000, 0xC0000000}, {0xBFFFFFFF, 0x1FFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const Case& c : cases) {
        EXPECT_EQ(osVirtualToPhysical(c.in), c.out) << std::hex << c.in;
    }
}

bool run_task_stub(uint8_t*, const OSTask*) { return true; }
void vi_stub() {}
uint32_t status_stub() { return 7; }
bool input_stub(int, uint16_t*, float*, float*) { return false; }
std::string name_stub(const OSThread_t*) { return "n"; }
void message_stub(const char*) {}

TEST(MiscUltra, SetCallbacksStoresEverySet) {
    tessaline::rsp::callbacks_t rsp{nullptr, run_task_stub};
    tessaline::renderer::callbacks_t renderer{};
    tessaline::audio_callbacks_t audio{nullptr, nullptr, nullptr, status_stub};
    tessaline::input::callbacks_t input{nullptr, input_stub, nullptr, nullptr};
    tessaline::gfx_callbacks_t gfx{};
    tessaline::events::callbacks_t events{vi_stub, nullptr};
    eh::callbacks_t errors{message_stub};
    tessaline::threads::callbacks_t threads{name_stub};
    tessaline::set_callbacks(rsp, renderer, audio, input, gfx, events, errors, threads);
    EXPECT_EQ(tessaline::rsp::get_callbacks().run_task, run_task_stub);
    EXPECT_EQ(tessaline::get_audio_callbacks().get_audio_status, status_stub);
    EXPECT_EQ(tessaline::input::get_callbacks().get_input, input_stub);
    EXPECT_EQ(tessaline::events::get_callbacks().vi_callback, vi_stub);
    EXPECT_EQ(eh::get_callbacks().message_box, message_stub);
    EXPECT_EQ(tessaline::threads::get_callbacks().get_game_thread_name, name_stub);
    EXPECT_EQ(tessaline::renderer::get_callbacks().create_render_context, nullptr);
}

} // namespace
