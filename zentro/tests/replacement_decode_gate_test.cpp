// The byte gate the texture cache's stream threads share: a decode waits until its bytes fit
// beside what the others hold, in the order the requests came, and the threads together never
// hold more than the budget.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "zentro/textures/replacement_decode_gate.h"

namespace Zentro {
namespace {

// Waits (at most ten seconds, for a loaded machine) until `done` holds.
template <typename Condition>
bool eventually(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A request on a thread of its own: `in` is set once it holds its bytes, which it keeps until
// `leave` is set.
struct Requester {
    Requester(ReplacementDecodeGate& gate, uint64_t bytes)
        : thread([this, &gate, bytes] {
              ReplacementDecodeGate::Hold hold = gate.acquire(bytes);
              in = true;
              while (!leave) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }) {}
    ~Requester() {
        leave = true;
        thread.join();
    }
    std::atomic<bool> in{false};
    std::atomic<bool> leave{false};
    std::thread thread;
};

TEST(ReplacementDecodeGate, ARequestWaitsUntilItsBytesFitBesideTheHeldOnes) {
    ReplacementDecodeGate gate(100);
    ReplacementDecodeGate::Hold first = gate.acquire(60);
    Requester second(gate, 50);
    ASSERT_TRUE(eventually([&] { return gate.waitingCount() == 1; }));
    EXPECT_FALSE(second.in);
    EXPECT_EQ(gate.heldBytes(), 60u);
    first.release();
    ASSERT_TRUE(eventually([&] { return second.in.load(); }));
    EXPECT_EQ(gate.heldBytes(), 50u);
    EXPECT_EQ(gate.peakBytes(), 60u);
}

TEST(ReplacementDecodeGate, RequestsAreServedInTheOrderTheyCame) {
    ReplacementDecodeGate gate(100);
    ReplacementDecodeGate::Hold first = gate.acquire(90);
    Requester large(gate, 50);
    ASSERT_TRUE(eventually([&] { return gate.waitingCount() == 1; }));
    // 5 bytes would fit beside the 90, but the 50 came first and is not passed.
    Requester small(gate, 5);
    ASSERT_TRUE(eventually([&] { return gate.waitingCount() == 2; }));
    EXPECT_FALSE(small.in);
    first.release();
    ASSERT_TRUE(eventually([&] { return large.in && small.in; }));
    EXPECT_EQ(gate.heldBytes(), 55u);
    EXPECT_EQ(gate.peakBytes(), 90u);
}

TEST(ReplacementDecodeGate, ARequestAboveTheWholeBudgetRunsAloneOnceTheGateIsEmpty) {
    ReplacementDecodeGate gate(10);
    ReplacementDecodeGate::Hold first = gate.acquire(5);
    Requester huge(gate, 20);
    ASSERT_TRUE(eventually([&] { return gate.waitingCount() == 1; }));
    EXPECT_FALSE(huge.in);
    first.release();
    ASSERT_TRUE(eventually([&] { return huge.in.load(); }));
    EXPECT_EQ(gate.heldBytes(), 20u);
}

TEST(ReplacementDecodeGate, ARaisedBudgetLetsAWaitingRequestIn) {
    ReplacementDecodeGate gate(100);
    ReplacementDecodeGate::Hold first = gate.acquire(80);
    Requester second(gate, 40);
    ASSERT_TRUE(eventually([&] { return gate.waitingCount() == 1; }));
    gate.setBudget(120);
    ASSERT_TRUE(eventually([&] { return second.in.load(); }));
    EXPECT_EQ(gate.heldBytes(), 120u);
}

TEST(ReplacementDecodeGate, HoldsGiveTheirBytesBackOnceWhetherReleasedMovedOrDropped) {
    ReplacementDecodeGate gate(100);
    {
        ReplacementDecodeGate::Hold a = gate.acquire(10);
        ReplacementDecodeGate::Hold b = std::move(a);
        EXPECT_EQ(a.bytes(), 0u);
        EXPECT_EQ(b.bytes(), 10u);
        ReplacementDecodeGate::Hold c = gate.acquire(20);
        c = std::move(b); // c's own 20 go back
        EXPECT_EQ(gate.heldBytes(), 10u);
        c.release();
        c.release();
        EXPECT_EQ(gate.heldBytes(), 0u);
        ReplacementDecodeGate::Hold d = gate.acquire(30);
    }
    EXPECT_EQ(gate.heldBytes(), 0u);
    EXPECT_EQ(gate.peakBytes(), 30u);
    gate.resetPeak();
    EXPECT_EQ(gate.peakBytes(), 0u);
}

// Eight threads, each wanting 40 of a budget of 100 again and again: never more than two hold
// at once, the peak stays within the budget, and every request gets through.
TEST(ReplacementDecodeGate, ManyThreadsTogetherNeverHoldMoreThanTheBudget) {
    ReplacementDecodeGate gate(100);
    std::atomic<int> inside{0}, mostInside{0}, served{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                ReplacementDecodeGate::Hold hold = gate.acquire(40);
                const int now = ++inside;
                int seen = mostInside.load();
                while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --inside;
                ++served;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(served.load(), 8 * 25);
    EXPECT_LE(mostInside.load(), 2);
    EXPECT_LE(gate.peakBytes(), 100u);
    EXPECT_EQ(gate.heldBytes(), 0u);
}

} // namespace
} // namespace Zentro
