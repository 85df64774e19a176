// Console threads: records, host threads, their start context, names and ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mman.h>
#include <sys/prctl.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "console_fixture.h"
#include "tessaline/callbacks.h"
#include "tessaline/runtime_state.h"
#include "tessaline/scheduling.h"

namespace {

using namespace console_fixture;
using ::testing::ElementsAre;

// Each non-dot entry of /proc/self/task is a host thread; if the directory cannot be opened the
// count is 0.
int host_thread_count() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            count += e->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

std::string host_thread_name() {
    // PR_GET_NAME fills up to 16 bytes, terminator included, so the zeroed buffer always ends in a
    // nul.
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

TEST(ConsoleThreads, CreateFillsTheRecordAndLeavesTheGamesBytes) {
    register_test_game();
    const uint32_t t = thread_addr(3);
    // The first 0x40 bytes of the record get a marker, so any field that create does not write
    // still reads 0xA5A5A5A5.
    for (uint32_t off = 0; off < 0x40; off += 4) {
        ram().set_word(t + off, 0xA5A5A5A5u);
    }
    create_thread(3, 42, add_function([](uint8_t*, mivora_context*) {}), 0, 12);
    const OSThread_t* rec = tessaline::thread_record(rdram(), s32(t));
    EXPECT_EQ(rec->next, 0);
    EXPECT_EQ(rec->priority, 12);
    EXPECT_EQ(rec->queue, 0);
    // The state halfword at 0x10 is cleared, while the flags halfword beside it at 0x12 keeps the
    // marker.
    EXPECT_EQ(ram().half(t + 0x10), 0); // state, at its console offset
    EXPECT_EQ(ram().half(t + 0x12), 0xA5A5); // the game's flags halfword is untouched
    EXPECT_EQ(rec->id, 42);
    EXPECT_EQ(ram().word(t + 0x0C), 0xA5A5A5A5u);
    EXPECT_EQ(ram().word(t + 0x18), 0xA5A5A5A5u);
    EXPECT_NE(tessaline::thread_context(rdram(), s32(t)), nullptr);
    // The stack pointer starts 16 bytes below the top of the thread's stack.
    EXPECT_EQ(static_cast<uint32_t>(rec->sp), stack_top(3) - 16);
    EXPECT_EQ(osGetThreadPri(rdram(), s32(t)), 12);
    EXPECT_EQ(osGetThreadId(rdram(), s32(t)), 42);
}

// What a new console thread's entry function sees.
struct StartSeen {
    // The fields are filled on the new thread by report_start and read back by the test after
    // run_scenario returns.
    uint64_t a0, sp, ra, status;
    // This holds the address of the context's f0.u32h; the test requires f_odd to point there.
    uint32_t* f_odd_expected;
    uint32_t* f_odd;
    uint8_t fr_mode;
    bool hooked;
    std::string host_name;
    int32_t own_id, own_pri;
};
// Filled by report_start on the new thread; checked by the test body after run_scenario returns.
std::optional<StartSeen> seen;
bool hook_ran = false;

void start_hook(uint8_t*, mivora_context* ctx) {
    // The hook passes only if it runs with a0 already set to 0x1234 and a nonzero sp, that is,
    // with the start context loaded.
    hook_ran = ctx->r4 == 0x1234 && ctx->r29 != 0;
}

void report_start(uint8_t* rdram, mivora_context* ctx) {
    seen = StartSeen{ctx->r4, ctx->r29, ctx->r31, ctx->cop0_status, &ctx->f0.u32h, ctx->f_odd, ctx->fr_mode, hook_ran,
                     host_thread_name(), osGetThreadId(rdram, 0), osGetThreadPri(rdram, 0)};
    done().signal();
    pause_self(rdram);
}

void fr_root(uint8_t* rdram, mivora_context* ctx) {
    // The creator switches the FR mode on; the new thread must still start with it off.
    cop0_status_write(ctx, 0x04000000);
    create_thread(1, 7, add_function(report_start), 0x1234, 30);
    osStartThread(rdram, s32(thread_addr(1)));
}

TEST(ConsoleThreads, ANewThreadStartsWithAFreshContext) {
    register_test_game(start_hook);
    ASSERT_TRUE(run_scenario(fr_root));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->a0, 0x1234u);
    // The expected sp has its upper 32 bits set, the sign extension of a 32-bit address with its
    // top bit set.
    EXPECT_EQ(seen->sp, 0xFFFFFFFF00000000ull | (stack_top(1) - 16));
    EXPECT_EQ(seen->ra, 0u);
    EXPECT_EQ(seen->status, 0u);
    EXPECT_EQ(seen->fr_mode, 0);
    EXPECT_EQ(seen->f_odd, seen->f_odd_expected);
    EXPECT_TRUE(seen->hooked);
    // No name callback is set, so the default form "Game Thread <id>" applies, here with id 7.
    EXPECT_EQ(seen->host_name, "Game Thread 7");
    EXPECT_EQ(seen->own_id, 7);
    EXPECT_EQ(seen->own_pri, 30);
}

// A console thread that follows a pointer from missing data, outside console RAM.
void read_through_marker_pointer(uint8_t* rdram, mivora_context*) {
    // The fill marker is used as a pointer; 0xA5A5A5A5 + 0x10 is 0xA5A5A5B5, the address the
    // message must name.
    const uint32_t pointer = 0xA5A5A5A5u;
    const uint32_t value = mivora::read_u32(rdram, pointer + 0x10);
    std::printf("read 0x%08X\n", value);
    done().signal();
}

TEST(ConsoleThreads, AnAccessWhereTheConsoleHasNoMemoryEndsWithAMessageNamingIt) {
    // The guard ends the process with status 1 and this message; std::exit(0) is reached only if
    // the read went through.
    EXPECT_EXIT(
        {
            register_test_game();
            run_scenario(read_through_marker_pointer);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "The game stopped: its thread 1 used the console address 0xA5A5A5B5, where the console has no memory");
}

// A fault outside console RAM is not the guard's: the program ends as it would without it.
void fault_outside_console_ram(uint8_t*, mivora_context*) {
    // Writing through null faults outside console RAM, so the process must die of SIGSEGV.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    done().signal();
}

TEST(ConsoleThreads, AFaultOutsideConsoleMemoryIsLeftToTheSystem) {
    EXPECT_EXIT(
        {
            register_test_game();
            run_scenario(fault_outside_console_ram);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

// A page of console RAM a test protected (as the check of unwritten data does) stays the
// test's: its handler sees the read and lets it through.
int protected_reads = 0;
uint8_t* protected_page = nullptr;
// For the test's own page, the handler counts the read and unprotects the page, so the faulting
// read retries and succeeds; for any other address it restores the default, so the retried access
// kills the process.
void on_protected_read(int, siginfo_t* info, void*) {
    auto* at = static_cast<uint8_t*>(info->si_addr);
    if (at >= protected_page && at < protected_page + 4096) {
        ++protected_reads;
        mprotect(protected_page, 4096, PROT_READ | PROT_WRITE);
        return;
    }
    std::signal(SIGSEGV, SIG_DFL);
}
void read_protected_page(uint8_t* rdram, mivora_context*) {
    // The test maps this console address to rdram() + 0x200000, the protected page.
    std::printf("read 0x%08X\n", mivora::read_u32(rdram, 0x80200000u));
    done().signal();
    pause_self(rdram);
}

TEST(ConsoleThreads, AFaultInsideConsoleRamIsLeftToTheHandlerBefore) {
    EXPECT_EXIT(
        {
            register_test_game();
            protected_page = rdram() + 0x200000;
            struct sigaction action {};
            action.sa_sigaction = on_protected_read;
            action.sa_flags = SA_SIGINFO;
            sigemptyset(&action.sa_mask);
            sigaction(SIGSEGV, &action, nullptr);
            mprotect(protected_page, 4096, PROT_NONE);
            const bool done_in_time = run_scenario(read_protected_page);
            std::exit(done_in_time && protected_reads == 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleThreads, RunningAThreadFunctionWithoutACurrentGameThrows) {
    // No current game is set, so reading its id throws bad_optional_access.
    EXPECT_THROW(run_thread_function(rdram(), 0xFFFFFFFF80010000ull, 0xFFFFFFFF80400000ull, 0),
                 std::bad_optional_access);
}

int hook_calls_first = 0;
int hook_calls_second = 0;
void first_hook(uint8_t*, mivora_context*) { hook_calls_first++; }
void second_hook(uint8_t*, mivora_context*) { hook_calls_second++; }

TEST(GameRegistry, TheFirstEntryOfAGameIdStaysAndNewThreadsUseItsHook) {
    // Before any game is made current, current_game_id throws.
    EXPECT_THROW(mivora::current_game_id(), std::bad_optional_access);
    mivora::GameEntry first;
    first.game_id = u8"quorix.registry";
    first.internal_name = "FIRST";
    first.thread_start_hook = first_hook;
    // The copy keeps the same game id but carries its own name and hook.
    mivora::GameEntry second = first;
    second.internal_name = "SECOND";
    second.thread_start_hook = second_hook;
    EXPECT_TRUE(mivora::register_game(first));
    // register_game returns true for the duplicate too, yet the first entry stays: find_game gives
    // FIRST and only one game is listed.
    EXPECT_TRUE(mivora::register_game(second));
    ASSERT_NE(mivora::find_game(u8"quorix.registry"), nullptr);
    EXPECT_EQ(mivora::find_game(u8"quorix.registry")->internal_name, "FIRST");
    EXPECT_EQ(mivora::find_game(u8"quorix.other"), nullptr);
    EXPECT_EQ(mivora::registered_games().size(), 1u);

    {
        // The current game is set while the lock is held; the lock goes at the end of the block.
        auto lock = mivora::lock_current_game();
        mivora::current_game() = u8"quorix.registry";
    }
    EXPECT_TRUE(mivora::current_game_id() == u8"quorix.registry");
    const int32_t entry = add_function([](uint8_t*, mivora_context*) {});
    // The entry is sign-extended to 64 bits; running it calls the hook of the first entry once and
    // never the second's.
    run_thread_function(rdram(), static_cast<uint64_t>(static_cast<int64_t>(entry)), 0xFFFFFFFF80400000ull, 0);
    EXPECT_EQ(hook_calls_first, 1);
    EXPECT_EQ(hook_calls_second, 0);
}

struct NameCase {
    int32_t id;
    bool with_callback;
    std::string expected;
};
class ThreadNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThreadNames, NamesComeFromTheCallbackOrTheId) {
    tessaline::threads::callbacks_t callbacks{};
    if (GetParam().with_callback) {
        // With the callback the name is "Quorix-<id>"; without it, the default "Game Thread <id>"
        // prints negative ids with their sign.
        callbacks.get_game_thread_name = [](const OSThread_t* t) { return "Quorix-" + std::to_string(t->id); };
    }
    // The no-callback cases install an empty set, so a callback from an earlier case cannot leak
    // in.
    tessaline::threads::set_callbacks(callbacks);
    OSThread_t* rec = tessaline::thread_record(rdram(), s32(thread_addr(9)));
    rec->id = GetParam().id;
    EXPECT_EQ(tessaline::threads::get_game_thread_name(rec), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadNames,
                         ::testing::Values(NameCase{7, false, "Game Thread 7"}, NameCase{-3, false, "Game Thread -3"},
                                           NameCase{7, true, "Quorix-7"}));

void returns_at_once(uint8_t*, mivora_context*) { trace().add("short thread returns"); }
void stopper(uint8_t* rdram, mivora_context*) {
    trace().add("stopper stops");
    // Stopping itself (0) hands over; "stopper restarted" only comes after the root starts it
    // again.
    osStopThread(rdram, 0);
    trace().add("stopper restarted");
}
void lifecycle_root(uint8_t* rdram, mivora_context*) {
    create_thread(1, 2, add_function(returns_at_once), 0, 10);
    create_thread(2, 3, add_function(stopper), 0, 11);
    osStartThread(rdram, s32(thread_addr(1)));
    osStartThread(rdram, s32(thread_addr(2)));
    // Stopping another thread is ignored.
    osStopThread(rdram, s32(thread_addr(2)));
    // The root drops to 5: the stopper (11) runs and stops itself, then the short thread (10)
    // returns, then the root resumes.
    osSetThreadPri(rdram, 0, 5);
    trace().add("root resumed");
    const OSThread_t* done_rec = tessaline::thread_record(rdram, s32(thread_addr(1)));
    // A thread that returned reads state 1 and has no context left.
    trace().add("ended state " + std::to_string(done_rec->state) +
                (tessaline::thread_context(rdram, s32(thread_addr(1))) == nullptr ? " no context" : " context"));
    const OSThread_t* stopped = tessaline::thread_record(rdram, s32(thread_addr(2)));
    trace().add(stopped->queue == 0 ? "stopped thread in no queue" : "stopped thread queued");
    // Restarting the stopped thread (11) outranks the root at 5, so it runs before "root resumed
    // again".
    osStartThread(rdram, s32(thread_addr(2)));
    trace().add("root resumed again");
    done().signal();
    pause_self(rdram);
}

TEST(ConsoleThreads, ReturningAndStoppingHandOverToTheNextThread) {
    register_test_game();
    ASSERT_TRUE(run_scenario(lifecycle_root));
    EXPECT_THAT(trace().events(),
                ElementsAre("stopper stops", "short thread returns", "root resumed", "ended state 1 no context",
                            "stopped thread in no queue", "stopper restarted", "root resumed again"));
}

void self_destroyer(uint8_t* rdram, mivora_context*) {
    trace().add("self destroy");
    osDestroyThread(rdram, 0);
    trace().add("after self destroy");
}
void never_runs(uint8_t*, mivora_context*) { trace().add("never started thread ran"); }
void destroy_root(uint8_t* rdram, mivora_context*) {
    // Host threads are counted first, to see whether the unstarted thread's host thread ends.
    const int before = host_thread_count();
    create_thread(2, 3, add_function(never_runs), 0, 10);
    // A created, never started thread ends without running its entry.
    osDestroyThread(rdram, s32(thread_addr(2)));
    // This polls for up to 5000 ms, 1 ms at a time, for the count to fall back.
    for (int i = 0; i < 5000 && host_thread_count() > before; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    trace().add(host_thread_count() <= before ? "unstarted host thread ended" : "unstarted host thread still there");

    create_thread(1, 2, add_function(self_destroyer), 0, 10);
    osStartThread(rdram, s32(thread_addr(1)));
    // The self-destroyer (10) runs once the root drops to 5; destroying itself ends it, so "after
    // self destroy" never appears.
    osSetThreadPri(rdram, 0, 5);
    trace().add(tessaline::thread_context(rdram, s32(thread_addr(1))) == nullptr ? "root resumed, context cleared"
                                                                                 : "root resumed, context kept");
    done().signal();
    pause_self(rdram);
}

TEST(ConsoleThreads, DestroyingEndsAThreadWithoutRunningItsEntry) {
    register_test_game();
    // Destroyed threads need the cleaner; it is stopped at the end with set_exited and a join.
    tessaline::init_thread_cleanup();
    ASSERT_TRUE(run_scenario(destroy_root));
    EXPECT_THAT(trace().events(),
                ElementsAre("unstarted host thread ended", "self destroy", "root resumed, context cleared"));
    tessaline::set_exited();
    tessaline::join_thread_cleaner_thread();
}

// The program's end: every console thread unwinds at its next wait, none runs game code any
// more, and the end says when none of them can touch console RAM: a thread created and never
// started, one parked on a message queue, and one waiting for the runtime's events.
void never_started(uint8_t*, mivora_context*) { trace().add("never started thread ran"); }
void waits_for_events(uint8_t* rdram, mivora_context*) {
    trace().add("events waiter runs");
    done().signal();
    pause_self(rdram);
}
void parks_on_queue(uint8_t* rdram, mivora_context*) {
    // Thread 1 is created but never started; thread 2 runs only once this root blocks on the empty
    // queue.
    create_thread(1, 2, add_function(never_started), 0, 10);
    create_thread(2, 3, add_function(waits_for_events), 0, 10);
    osStartThread(rdram, s32(thread_addr(2)));
    osCreateMesgQueue(rdram, s32(queue_addr(0)), s32(slots_addr(0)), 1);
    osRecvMesg(rdram, s32(queue_addr(0)), 0, OS_MESG_BLOCK);
    trace().add("receiver got a message");
}

TEST(ConsoleThreads, TheEndUnwindsParkedAndWaitingThreadsAndSaysWhenAllHaveEnded) {
    register_test_game();
    const int before = host_thread_count();
    ASSERT_TRUE(run_scenario(parks_on_queue));
    // Three new host threads: the root, the unstarted thread 1 and the events waiter.
    EXPECT_EQ(host_thread_count(), before + 3);
    tessaline::set_exited();
    // end_console_threads returns true when every console thread has ended within its bound.
    EXPECT_TRUE(tessaline::end_console_threads(std::chrono::seconds(20)));
    for (int i = 0; i < 5000 && host_thread_count() > before; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(host_thread_count(), before) << "every console thread's host thread ended";
    EXPECT_THAT(trace().events(), ElementsAre("events waiter runs"));

    // A thread created and started after the end (by game code still unwinding) never runs and
    // is over as well.
    create_thread(3, 4, add_function(never_started), 0, 10);
    osStartThread(rdram(), s32(thread_addr(3)));
    EXPECT_TRUE(tessaline::end_console_threads(std::chrono::seconds(20)));
    EXPECT_THAT(trace().events(), ElementsAre("events waiter runs"));
}

// A thread inside game code keeps the end waiting until it reaches a wait; the end says it is
// still running once its bound has passed.
std::atomic<bool> keep_working{true};
std::atomic<bool> working{false};
void works_until_told(uint8_t* rdram, mivora_context*) {
    working = true;
    uint32_t n = 0;
    while (keep_working) {
        // The writes keep the worker in game code with no wait; n % 256 keeps them in the 1 KiB
        // from 0x80120000.
        mivora::write_u32(rdram, 0x80120000u + 4 * (n % 256), n);
        n++;
    }
    trace().add("worker reaches its wait");
    yield_self(rdram);
    trace().add("worker ran on after its wait");
}

TEST(ConsoleThreads, TheEndSaysAThreadInGameCodeIsStillRunningUntilItWaits) {
    register_test_game();
    tessaline::set_entrypoint_thread();
    create_thread(0, 1, add_function(works_until_told), 0, 10);
    osStartThread(rdram(), s32(thread_addr(0)));
    while (!working) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tessaline::set_exited();
    // The worker is still looping, so the 50 ms bound passes and the end reports false.
    EXPECT_FALSE(tessaline::end_console_threads(std::chrono::milliseconds(50)));
    keep_working = false;
    // Released, the worker reaches yield_self and unwinds there, so "worker ran on after its wait"
    // is never logged.
    EXPECT_TRUE(tessaline::end_console_threads(std::chrono::seconds(20)));
    EXPECT_THAT(trace().events(), ElementsAre("worker reaches its wait"));
}

} // namespace
