// Console time and the timer thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "console_fixture.h"
#include "mivora/rdram.h"
#include "tessaline/mesgqueue.h"
#include "tessaline/timer.h"

namespace {

using namespace console_fixture;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr uint32_t kTimerA = 0x80130000u;
constexpr uint32_t kTimerB = 0x80130040u;
constexpr uint64_t kTicksPerMs = 46875;

OSTimer* timer(uint32_t addr) { return mivora::host_ptr<OSTimer>(rdram(), addr); }
uint32_t count_of(uint32_t mq) { return ram().word(mq + 8); }

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        register_test_game();
        // The test body plays the console thread that delivers the timer thread's messages.
        tessaline::set_entrypoint_thread();
        osCreateMesgQueue(rdram(), s32(queue_addr(0)), s32(slots_addr(0)), 32);
    }
    // Delivers external messages until the queue holds `count` messages or the limit passes.
    bool deliver_until(uint32_t count, milliseconds limit) {
        const auto end = steady_clock::now() + limit;
        while (count_of(queue_addr(0)) < count) {
            if (steady_clock::now() >= end) {
                return false;
            }
            tessaline::wait_for_external_message_timed(rdram(), 5);
        }
        return true;
    }
    void deliver_for(milliseconds span) {
        const auto end = steady_clock::now() + span;
        while (steady_clock::now() < end) {
            tessaline::wait_for_external_message_timed(rdram(), 5);
        }
    }
};

TEST_F(Timers, AOneSecondOneShotTimerFiresOnceAboutASecondLater) {
    tessaline::init_timers(rdram());
    const auto start = steady_clock::now();
    EXPECT_EQ(osSetTimer(rdram(), s32(kTimerA), 46875000, 0, s32(queue_addr(0)), 0x77), 0);
    EXPECT_EQ(timer(kTimerA)->interval, 0u);
    ASSERT_TRUE(deliver_until(1, milliseconds(10000)));
    const auto elapsed = steady_clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(990));
    EXPECT_LT(elapsed, milliseconds(3000));
    EXPECT_EQ(ram().word(slots_addr(0)), 0x77u);
    deliver_for(milliseconds(1200));
    EXPECT_EQ(count_of(queue_addr(0)), 1u);
}

TEST_F(Timers, APeriodicTimerKeepsItsGridAndDoesNotMakeUpLateness) {
    const uint64_t interval = 40 * kTicksPerMs;
    // Console time must already be past the anchor below.
    std::this_thread::sleep_for(milliseconds(500));
    osSetTimer(rdram(), s32(kTimerA), 0, interval, s32(queue_addr(0)), 1);
    // Move the grid's anchor 10.2 periods into the past before the timer thread takes the
    // timer: it is late by ten periods when it first looks, and the next grid point is 0.8 of
    // a period away.
    const uint64_t anchor = tessaline::time_now() - interval * 51 / 5;
    timer(kTimerA)->value = anchor;
    tessaline::init_timers(rdram());

    ASSERT_TRUE(deliver_until(1, milliseconds(5000)));
    deliver_for(milliseconds(5));
    // The timer thread rearms the record before it posts, so every message delivered so far has
    // moved the record on by at least one grid point, and the first of them past the ten missed
    // ones: one late firing, not ten catch-up messages. (The count is read before the record; a
    // firing posted but not yet delivered only moves the record further. How many messages a
    // loaded machine lets through meanwhile does not matter.)
    const uint64_t delivered = count_of(queue_addr(0));
    const uint64_t rearmed = timer(kTimerA)->value;
    EXPECT_EQ((rearmed - anchor) % interval, 0u);
    EXPECT_GE(rearmed, anchor + (10 + delivered) * interval) << delivered << " messages";
    // Never a grid point ahead of its time: the record lies at most one period past the present.
    EXPECT_LE(rearmed, tessaline::time_now() + interval);

    // Later periods stay on the same grid, each firing moving the record on by a period.
    ASSERT_TRUE(deliver_until(static_cast<uint32_t>(delivered) + 2, milliseconds(5000)));
    const uint64_t later_count = count_of(queue_addr(0));
    const uint64_t later = timer(kTimerA)->value;
    EXPECT_EQ((later - anchor) % interval, 0u);
    EXPECT_GE(later, anchor + (10 + later_count) * interval) << later_count << " messages";
    EXPECT_LE(later, tessaline::time_now() + interval);
}

TEST_F(Timers, StoppingATimerBeforeItIsDuePostsNothing) {
    tessaline::init_timers(rdram());
    osSetTimer(rdram(), s32(kTimerA), 100 * kTicksPerMs, 0, s32(queue_addr(0)), 1);
    EXPECT_EQ(osStopTimer(rdram(), s32(kTimerA)), 0);
    deliver_for(milliseconds(300));
    EXPECT_EQ(count_of(queue_addr(0)), 0u);
}

TEST_F(Timers, TimersDueAtTheSameTickFireInAddressOrder) {
    osSetTimer(rdram(), s32(kTimerB), 1, 0, s32(queue_addr(0)), 0xB);
    osSetTimer(rdram(), s32(kTimerA), 1, 0, s32(queue_addr(0)), 0xA);
    timer(kTimerA)->value = timer(kTimerB)->value = tessaline::time_now() + 20 * kTicksPerMs;
    tessaline::init_timers(rdram());
    ASSERT_TRUE(deliver_until(2, milliseconds(5000)));
    EXPECT_EQ(ram().word(slots_addr(0)), 0xAu);
    EXPECT_EQ(ram().word(slots_addr(0) + 4), 0xBu);
}

TEST(ConsoleTime, GetTimeCountsFromSetTimeAndGetCountDoesNot) {
    std::this_thread::sleep_for(milliseconds(20));
    const uint32_t count_before = osGetCount();
    osSetTime(0);
    const uint64_t t = osGetTime();
    EXPECT_LT(t, 5 * kTicksPerMs);
    EXPECT_GE(osGetCount() - count_before, 0u);
    EXPECT_GE(static_cast<uint64_t>(osGetCount()), 20 * kTicksPerMs);
    std::this_thread::sleep_for(milliseconds(10));
    EXPECT_GE(osGetTime(), 10 * kTicksPerMs);
    osSetTime(1000 * kTicksPerMs);
    EXPECT_GE(osGetTime(), 1000 * kTicksPerMs);
    EXPECT_LT(osGetTime(), 1005 * kTicksPerMs);
}

TEST(ConsoleTime, SixtyFourBitResultsSplitIntoV0AndV1) {
    mivora_context ctx{};
    // v0 receives the high word, v1 the low word, each sign-extended.
    mivora::set_return_u64(&ctx, 0x0000000180000000ull);
    EXPECT_EQ(ctx.r2, 1u);
    EXPECT_EQ(ctx.r3, 0xFFFFFFFF80000000ull);
    mivora::set_return_u64(&ctx, 0xFFFFFFFE00000005ull);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(ctx.r3, 5u);

    osSetTime(0x123456789ull);
    const uint64_t now = osGetTime();
    mivora::set_return_u64(&ctx, now);
    const uint64_t rejoined = mivora::arg_u64(ctx.r2, ctx.r3);
    EXPECT_EQ(rejoined, now);
    EXPECT_EQ(rejoined >> 32, 1u);
}

TEST(ConsoleTime, TickConversions) {
    struct Case {
        std::chrono::nanoseconds ns;
        uint64_t ticks;
    };
    const Case cases[] = {
        {std::chrono::nanoseconds(999), 0},
        {std::chrono::microseconds(1000), 46875},
        {std::chrono::seconds(1), 46875000},
        {std::chrono::microseconds(21), 984}, // floor(21 * 46875 / 1000)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tessaline::duration_to_ticks(c.ns), c.ticks) << c.ns.count();
    }
    EXPECT_EQ(tessaline::ticks_to_duration(46875000), std::chrono::seconds(1));
    EXPECT_EQ(tessaline::ticks_to_duration(46874), std::chrono::microseconds(999));
    EXPECT_EQ(tessaline::ticks_to_timepoint(46875) - tessaline::get_start(), std::chrono::milliseconds(1));
    EXPECT_EQ(tessaline::get_speed_multiplier(), 1);
}

TEST(ConsoleTime, SleepsUseTheMonotonicClock) {
    auto start = steady_clock::now();
    tessaline::sleep_milliseconds(20);
    EXPECT_GE(steady_clock::now() - start, milliseconds(20));
    start = steady_clock::now();
    tessaline::sleep_milliseconds(0);
    EXPECT_LT(steady_clock::now() - start, milliseconds(20));
    const auto target = steady_clock::now() + milliseconds(25);
    tessaline::sleep_until(target);
    EXPECT_GE(steady_clock::now(), target);
}

} // namespace
