// The runtime's fatal path, the message routine and the stored callback sets.
#include <gtest/gtest.h>

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "quorix_test/runaway_recursion.h"
#include "signalstack/signal_stack.h"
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

// An end whose status is fixed elsewhere (the front end ends a runtime exception with its own
// code) goes the same way, with that status in the exit line and as the process's.
TEST(ErrorHandlingDeathTest, AFatalEndWithAStatusOfItsOwnEndsWithIt) {
    EXPECT_EXIT(
        {
            eh::add_exit_hook([] { std::fprintf(stderr, "hook\n"); });
            eh::fatal_with_status("The runtime let an exception out", 6);
        },
        ::testing::ExitedWithCode(6), "^The runtime let an exception out\nExiting with exit status '6'\\. Function .*\nhook\n$");
}

// Runs `body` on a host thread of the given name and waits for it (the death tests' failures
// happen on threads other than the test's own, as the program's do).
void OnThreadNamed(const char* name, const std::function<void()>& body) {
    std::thread([&] {
        prctl(PR_SET_NAME, name, 0, 0, 0);
        body();
    }).join();
}

// Two threads fail at once: the first one's message goes through the callback and its end
// follows; the second one's text is printed, the front end hears of it (later_error) and it
// waits, so one end and one exit line come.
std::atomic<bool> g_later_seen{false};
TEST(ErrorHandlingDeathTest, TheFirstOfTwoFailingThreadsEndsTheProgram) {
    EXPECT_EXIT(
        {
            eh::set_callbacks({[](const char*) {
                                   // The first thread's message stays up until the second has come.
                                   while (!g_later_seen.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               },
                               [](const char* text) {
                                   std::fprintf(stderr, "later: %s\n", text);
                                   g_later_seen = true;
                               }});
            std::thread first([] { eh::fatal("first"); });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::thread second([] { eh::fatal("second"); });
            first.join();
        },
        ::testing::ExitedWithCode(1),
        "^first\nsecond\n\\(The program was already ending on an earlier error\\.\\)\nlater: second\n"
        "Exiting with exit status '1'\\. Function [^\n]*\n$");
}

// An error met inside the fatal path itself (here an exit hook's) cannot go through it again.
TEST(ErrorHandlingDeathTest, AnErrorInsideTheFatalPathEndsAtOnce) {
    EXPECT_EXIT(
        {
            eh::add_exit_hook([] { eh::fatal("from a hook"); });
            eh::fatal("the first error");
        },
        ::testing::ExitedWithCode(1),
        "^the first error\nExiting with exit status '1'[^\n]*\n"
        "A second error came while the program was ending on an error: from a hook\n$");
}

// What game code reports when it meets data it cannot go on with: the thread, the function and
// the console address, as the player and the log read it.
TEST(ErrorHandlingDeathTest, GameCodeErrorsNameTheThreadTheFunctionAndTheAddress) {
    EXPECT_EXIT(OnThreadNamed("Quorix-4", [] { eh::game_code_error("a message queue of address 0", "osSendMesg", 0x80012340); }),
                ::testing::ExitedWithCode(1),
                "^The game stopped: a message queue of address 0, on its thread \"Quorix-4\" in osSendMesg at 0x80012340\\. "
                "The ROM file may be damaged or incomplete, or a mod may be at fault\\.\n");
}

// Holds the allocator's lock for good from a thread of its own, and returns once it is held:
// with one arena for every thread, that thread prints the allocator's statistics (which it does
// holding the lock) into a stream whose writes never return.
void HoldTheAllocatorsLock() {
    mallopt(M_ARENA_MAX, 1);
    static std::atomic<bool> holding{false};
    cookie_io_functions_t never{};
    never.write = [](void*, const char*, size_t) -> ssize_t {
        holding = true;
        for (;;) pause();
    };
    FILE* const stuck = fopencookie(nullptr, "w", never);
    setvbuf(stuck, nullptr, _IONBF, 0);
    FILE* const saved = stderr;
    stderr = stuck;
    std::thread([] { malloc_stats(); }).detach();
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stderr = saved;
}

// With the fault handler, a fault or an abort on any thread ends through the fatal path naming
// what it was, where, and the thread; the exit hooks run, so pending saves still reach the disk.
// The handler does only async-signal-safe work: a fault while another thread holds the
// allocator's lock ends the same way (before, the handler's own allocation waited for that lock
// for ever). A thread whose stack runs over (one with its signal stack, as every thread the
// program starts has) ends so too, told as a stack overflow; a fault signal that another process
// sent, or the program itself, is told as such and not as a memory access.
TEST(ErrorHandlingDeathTest, AFaultOnAnyThreadEndsThroughTheFatalPath) {
    const struct {
        const char* name;
        void (*fault)();
        const char* message;
    } cases[] = {
        {"a read of address 0",
         [] {
             volatile int* nowhere = nullptr;
             static_cast<void>(*nowhere);
         },
         "^The program stopped on a memory access where nothing is mapped \\(SIGSEGV at address 0x0\\) on its thread "
         "\"Gfx Thread\"\\. [^\n]*\nExiting with exit status '1'[^\n]*\nhooks ran\n$"},
        {"an integer division by zero",
         [] {
             volatile int zero = 0, some = 7;
             volatile int result = some / zero;
             static_cast<void>(result);
         },
         "^The program stopped on an integer division by zero \\(SIGFPE at address 0x[0-9a-f]+\\) on its thread \"Gfx Thread\"\\. "
         "[^\n]*\nExiting with exit status '1'[^\n]*\nhooks ran\n$"},
        {"an abort", [] { std::abort(); },
         "^The program stopped on an abort \\(SIGABRT\\) on its thread \"Gfx Thread\"\\. [^\n]*\nExiting with exit status '1'[^\n]*\n"
         "hooks ran\n$"},
        {"a read of address 0 while another thread holds the allocator's lock",
         [] {
             HoldTheAllocatorsLock();
             volatile int* nowhere = nullptr;
             static_cast<void>(*nowhere);
         },
         "^The program stopped on a memory access where nothing is mapped \\(SIGSEGV at address 0x0\\) on its thread "
         "\"Gfx Thread\"\\. [^\n]*\nExiting with exit status '1'[^\n]*\nhooks ran\n$"},
        {"an unbounded recursion",
         [] {
             quorix::signal_stack::prepare_this_thread();
             quorix_test::RecurseForever();
         },
         "^The program stopped on a stack overflow \\(SIGSEGV at address 0x[0-9a-f]+\\) on its thread \"Gfx Thread\"\\. "
         "[^\n]*\nExiting with exit status '1'[^\n]*\nhooks ran\n$"},
        // Sent to the process, so taken by whichever thread the kernel picks.
        {"SIGSEGV sent by another process",
         [] {
             const pid_t self = getpid();
             if (fork() == 0) {
                 kill(self, SIGSEGV);
                 _exit(0);
             }
             for (;;) pause();
         },
         "^The program stopped on a signal sent by another process \\(SIGSEGV from process [1-9][0-9]*\\) on its thread "
         "\"[^\"]*\"\\. [^\n]*\nExiting with exit status '1'[^\n]*\nhooks ran\n$"},
        {"SIGSEGV the program sent itself", [] { raise(SIGSEGV); },
         "^The program stopped on a signal the program sent itself \\(SIGSEGV\\) on its thread \"Gfx Thread\"\\. "
         "[^\n]*\nExiting with exit status '1'[^\n]*\nhooks ran\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                eh::install_fault_handler();
                eh::add_exit_hook([] { std::fprintf(stderr, "hooks ran\n"); });
                OnThreadNamed("Gfx Thread", c.fault);
            },
            ::testing::ExitedWithCode(1), c.message);
    }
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
