// A thread's alternate signal stack: a prepared thread whose stack runs over still runs its fault
// handler, which tells the overflow from other faults; the stack is the thread's own (one a
// thread had already is kept) and goes when the thread ends.
#include "signalstack/signal_stack.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <latch>
#include <thread>
#include <vector>

#include "quorix_test/runaway_recursion.h"

namespace {

namespace ss = quorix::signal_stack;

// Death tests start the test program again rather than forking a process that has threads.
const bool kThreadsafeDeathTests = [] {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return true;
}();

void Say(const char* text) { [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text, std::strlen(text)); }

void OnFault(int, siginfo_t* info, void*) {
    Say(ss::is_stack_overflow(info->si_addr) ? "the stack ran over\n" : "another fault\n");
    _exit(0);
}

void InstallOnStack() {
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

// A fault on a prepared thread reaches a handler installed with SA_ONSTACK, its stack's overflow
// included, and the handler tells the two apart.
TEST(SignalStackDeathTest, APreparedThreadsFaultsReachTheHandlerItsOverflowTold) {
    const struct {
        const char* name;
        void (*fault)();
        const char* told;
    } cases[] = {
        {"an unbounded recursion", [] { quorix_test::RecurseForever(); }, "^the stack ran over\n$"},
        {"a read of address 0",
         [] {
             volatile int* nowhere = nullptr;
             static_cast<void>(*nowhere);
         },
         "^another fault\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                InstallOnStack();
                std::thread([&] {
                    ss::prepare_this_thread();
                    c.fault();
                }).join();
            },
            ::testing::ExitedWithCode(0), c.told);
    }
}

// Whether the memory at `at` is mapped (msync fails with ENOMEM where nothing is).
// Whether the process still has the stack that starts at `at` as prepare_this_thread maps it:
// its inaccessible page right below, the stack itself from `at` on. (Once unmapped, the range may
// soon hold other memory, a sanitizer's for one, but not that pair.)
bool StillMapped(const void* at) {
    const auto start = reinterpret_cast<uintptr_t>(at);
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    bool guard = false, stack = false;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        uintptr_t from = 0, to = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &from, &to, permissions) != 3) continue;
        guard = guard || (from == start - page && to == start && std::string(permissions) == "---p");
        stack = stack || (from == start && std::string(permissions) == "rw-p");
    }
    return guard && stack;
}

// Two threads at once, each with its own stack, which goes when the thread ends.
TEST(SignalStack, EachPreparedThreadHasItsOwnUntilItEnds) {
    stack_t seen[2]{};
    std::latch both_prepared(2), looked(1);
    std::vector<std::thread> threads;
    for (stack_t& stack : seen) {
        threads.emplace_back([&] {
            ss::prepare_this_thread();
            sigaltstack(nullptr, &stack);
            // Again: the same stack.
            ss::prepare_this_thread();
            stack_t again{};
            sigaltstack(nullptr, &again);
            EXPECT_EQ(again.ss_sp, stack.ss_sp);
            both_prepared.count_down();
            looked.wait();
        });
    }
    both_prepared.wait();
    for (const stack_t& stack : seen) EXPECT_TRUE(StillMapped(stack.ss_sp));
    looked.count_down();
    for (std::thread& thread : threads) thread.join();
    for (const stack_t& stack : seen) {
        EXPECT_EQ(stack.ss_flags & SS_DISABLE, 0);
        EXPECT_GE(stack.ss_size, 64u * 1024);
        EXPECT_FALSE(StillMapped(stack.ss_sp)) << "the stack outlived its thread";
    }
    EXPECT_NE(seen[0].ss_sp, seen[1].ss_sp);
}

TEST(SignalStack, AThreadsOwnAlternateStackIsKept) {
    static char own[128 * 1024];
    std::thread([] {
        stack_t stack{};
        stack.ss_sp = own;
        stack.ss_size = sizeof own;
        ASSERT_EQ(sigaltstack(&stack, nullptr), 0);
        ss::prepare_this_thread();
        stack_t now{};
        sigaltstack(nullptr, &now);
        EXPECT_EQ(now.ss_sp, own);
        EXPECT_EQ(now.ss_size, sizeof own);
    }).join();
}

} // namespace
