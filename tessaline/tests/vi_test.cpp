// The video-interface thread: a 60 Hz grid on the monotonic clock, the dummy picture before the
// game, the latch of the osVi state into the registers, screen updates (at most one waiting),
// and the retrace and audio messages once the game runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "event_test_support.h"
#include "tessaline/timer.h"

namespace {

using namespace event_test;
using testing::IsEmpty;

constexpr int32_t kRetraceQueue = static_cast<int32_t>(0x80100000);
constexpr int32_t kAudioQueue = static_cast<int32_t>(0x80100100);
constexpr int32_t kOtherQueue = static_cast<int32_t>(0x80100200);
constexpr uint32_t kGameMode = 0x80200000;
constexpr uint32_t kFramebuffer = 0x80400000;

// A game video mode with a distinct value in every register field.
void write_game_mode(uint8_t* rdram) {
    const uint32_t words[20] = {
        0x0E,       // type
        0x0000324E, // control (0x300 bits: 0x200)
        640,        // width
        0x03E52239, // burst
        0x20D,      // v_sync
        0x0C15,     // h_sync
        0x0C150C15, // leap
        0x006C02EC, // h_start
        0x400,      // x_scale
        0,          // v_current
        0x500, 0x800, 0x002301FD, 0x000E0204, 2,   // first field
        0xAAA, 0xBBB, 0xCCC, 0xDDD, 0xEEE,         // second field (never read)
    };
    for (uint32_t i = 0; i < 20; i++) {
        mivora::write_u32(rdram, kGameMode + i * 4, words[i]);
    }
}

class VideoInterface : public EventThreadsTest {
protected:
    // Waits until a screen update shows registers that satisfy pred.
    bool screen_shows(const std::function<bool(const tessaline::ViRegisters&)>& pred) {
        return eventually([&] {
            std::lock_guard lock(renderer_log().mutex);
            return !renderer_log().screens.empty() && pred(renderer_log().screens.back());
        });
    }
};

TEST_F(VideoInterface, RetraceMessageEverySecondRetraceOnlyOnceTheGameRuns) {
    start_event_threads();
    ConsoleQueue queue(ram, kRetraceQueue, 64);
    osViSetEvent(ram, kRetraceQueue, 0x1234, 2);

    ASSERT_TRUE(wait_retraces(12));
    EXPECT_THAT(queue.take(), IsEmpty()) << "retrace messages before the game started";

    start_game();
    ASSERT_TRUE(wait_retraces(2));
    // Count the retraces the VI thread finished between two reads of the queue. A retrace that
    // falls between a read and the count can shift one message across the boundary at each end.
    queue.take();
    const uint64_t first = callback_log().retraces.load();
    ASSERT_TRUE(wait_retraces(40));
    const std::vector<OSMesg> messages = queue.take();
    const uint64_t last = callback_log().retraces.load();
    const double expected = static_cast<double>(last - first) / 2.0;
    EXPECT_NEAR(static_cast<double>(messages.size()), expected, 2.0) << "over " << last - first << " retraces";
    for (OSMesg m : messages) {
        EXPECT_EQ(m, 0x1234u);
    }
}

TEST_F(VideoInterface, RetraceCountZeroLetsOneMessageThrough) {
    start_event_threads();
    ConsoleQueue queue(ram, kRetraceQueue, 64);
    osViSetEvent(ram, kRetraceQueue, 0x99, 0);
    ASSERT_TRUE(wait_retraces(2));
    start_game();
    ASSERT_TRUE(wait_retraces(20));
    // The countdown reloads with 0 and then has to wrap all the way round, as on the console.
    EXPECT_THAT(queue.take(), testing::ElementsAre(0x99u));
}

TEST_F(VideoInterface, ARetraceEventSetAfterTheGameStartedStillGetsItsMessages) {
    start_event_threads();
    ConsoleQueue queue(ram, kRetraceQueue, 64);
    start_game();
    ASSERT_TRUE(wait_retraces(4)); // retraces pass with nothing registered
    osViSetEvent(ram, kRetraceQueue, 0x42, 1);
    ASSERT_TRUE(wait_retraces(10));
    EXPECT_GE(queue.take().size(), 5u);
}

TEST_F(VideoInterface, AudioMessageEveryRetraceAndOtherEventNumbersAreIgnored) {
    start_event_threads();
    ConsoleQueue audio(ram, kAudioQueue, 64);
    ConsoleQueue other(ram, kOtherQueue, 64);
    osSetEventMesg(ram, OS_EVENT_AI, kAudioQueue, 0xA1);
    osSetEventMesg(ram, 7, kOtherQueue, 0x77);
    osSetEventMesg(ram, 14, kOtherQueue, 0x14);

    ASSERT_TRUE(wait_retraces(6));
    EXPECT_THAT(audio.take(), IsEmpty());

    start_game();
    ASSERT_TRUE(wait_retraces(2));
    audio.take();
    const uint64_t first = callback_log().retraces.load();
    ASSERT_TRUE(wait_retraces(20));
    const std::vector<OSMesg> messages = audio.take();
    const uint64_t last = callback_log().retraces.load();
    EXPECT_NEAR(static_cast<double>(messages.size()), static_cast<double>(last - first), 2.0);
    EXPECT_TRUE(std::all_of(messages.begin(), messages.end(), [](OSMesg m) { return m == 0xA1; }));
    EXPECT_THAT(other.take(), IsEmpty());
}

TEST_F(VideoInterface, BeforeTheGameTheDummyPictureAlternatesItsFramebuffer) {
    start_event_threads();
    ASSERT_TRUE(wait_retraces(10));
    {
        std::lock_guard lock(callback_log().mutex);
        const auto& fbs = callback_log().current_framebuffers;
        ASSERT_GE(fbs.size(), 10u);
        for (size_t i = 0; i < fbs.size(); i++) {
            EXPECT_TRUE(fbs[i] == static_cast<int32_t>(0x80700000) || fbs[i] == static_cast<int32_t>(0x80725800)) << i;
            if (i > 0) {
                EXPECT_NE(fbs[i], fbs[i - 1]) << "retrace " << i;
            }
        }
    }
    std::lock_guard lock(renderer_log().mutex);
    ASSERT_GE(renderer_log().screens.size(), 3u);
    // The first screen update carries the registers from before any latch.
    for (size_t i = 1; i < renderer_log().screens.size(); i++) {
        const tessaline::ViRegisters& r = renderer_log().screens[i];
        EXPECT_TRUE(r.origin == 0x00700280 || r.origin == 0x00725A80) << std::hex << r.origin;
        EXPECT_EQ(r.status, 0x311Eu);
        EXPECT_EQ(r.width, 320u);
        EXPECT_EQ(r.v_intr, 2u);
        EXPECT_EQ(r.v_current, 0u);
        EXPECT_EQ(r.burst, 0x03E52239u);
        EXPECT_EQ(r.v_sync, 525u);
        EXPECT_EQ(r.h_sync, 0x0C15u);
        EXPECT_EQ(r.leap, 0x0C150C15u);
        EXPECT_EQ(r.h_start, 0x006C02ECu);
        EXPECT_EQ(r.v_start, 0x002501FFu);
        EXPECT_EQ(r.v_burst, 0x000E0204u);
        EXPECT_EQ(r.x_scale, 0x200u);
        EXPECT_EQ(r.y_scale, 0x400u);
    }
}

TEST_F(VideoInterface, SwappedBufferIsNextAtOnceAndCurrentAfterTheNextRetrace) {
    start_event_threads();
    start_game();
    ASSERT_TRUE(wait_retraces(2));
    const uint64_t before = callback_log().retraces.load();
    osViSwapBuffer(ram, static_cast<int32_t>(kFramebuffer));
    EXPECT_EQ(osViGetNextFramebuffer(), static_cast<int32_t>(kFramebuffer));
    if (osViGetCurrentFramebuffer() == static_cast<int32_t>(kFramebuffer)) {
        // Only possible when a retrace latched it in between.
        EXPECT_GT(callback_log().retraces.load(), before);
    }
    ASSERT_TRUE(wait_retraces(1));
    EXPECT_EQ(osViGetCurrentFramebuffer(), static_cast<int32_t>(kFramebuffer));
    EXPECT_EQ(osViGetNextFramebuffer(), static_cast<int32_t>(kFramebuffer));
}

TEST_F(VideoInterface, GameModeLatchesWithBlackAndRepeatLine) {
    start_event_threads();
    start_game();
    write_game_mode(ram);
    osViSetMode(ram, static_cast<int32_t>(kGameMode));
    osViSwapBuffer(ram, static_cast<int32_t>(kFramebuffer));
    ASSERT_TRUE(screen_shows([](const tessaline::ViRegisters& r) { return r.width == 640; }));
    {
        std::lock_guard lock(renderer_log().mutex);
        const tessaline::ViRegisters r = renderer_log().screens.back();
        EXPECT_EQ(r.status, 0x324Eu);
        EXPECT_EQ(r.origin, 0x00400000u + 0x500u);
        EXPECT_EQ(r.v_intr, 2u);
        EXPECT_EQ(r.burst, 0x03E52239u);
        EXPECT_EQ(r.v_sync, 0x20Du);
        EXPECT_EQ(r.h_sync, 0x0C15u);
        EXPECT_EQ(r.leap, 0x0C150C15u);
        EXPECT_EQ(r.h_start, 0x006C02ECu);
        EXPECT_EQ(r.v_start, 0x002301FDu);
        EXPECT_EQ(r.v_burst, 0x000E0204u);
        EXPECT_EQ(r.x_scale, 0x400u);
        EXPECT_EQ(r.y_scale, 0x800u);
    }

    osViBlack(1);
    ASSERT_TRUE(screen_shows([](const tessaline::ViRegisters& r) { return r.h_start == 0; }));
    osViBlack(0);
    ASSERT_TRUE(screen_shows([](const tessaline::ViRegisters& r) { return r.h_start == 0x006C02EC; }));

    osViRepeatLine(1);
    ASSERT_TRUE(screen_shows([](const tessaline::ViRegisters& r) { return r.y_scale == 0; }));
    {
        std::lock_guard lock(renderer_log().mutex);
        EXPECT_EQ(renderer_log().screens.back().origin, 0x00400000u);
    }
    osViRepeatLine(0);
    ASSERT_TRUE(screen_shows([](const tessaline::ViRegisters& r) { return r.y_scale == 0x800 && r.origin == 0x00400500; }));
}

TEST_F(VideoInterface, SpecialFeaturesChangeTheStatusRegister) {
    start_event_threads();
    start_game();
    write_game_mode(ram);
    struct Case {
        uint32_t features;
        uint32_t status;
    };
    // The mode's control word is 0x324E.
    const Case cases[] = {
        {OS_VI_GAMMA_OFF, 0x3246},
        {OS_VI_GAMMA_ON | OS_VI_GAMMA_DITHER_OFF, 0x324A},
        {OS_VI_DIVOT_ON, 0x325E},
        {OS_VI_DIVOT_OFF | OS_VI_GAMMA_DITHER_ON, 0x324E},
        {OS_VI_DITHER_FILTER_ON, 0x1304E},
        {OS_VI_DITHER_FILTER_ON | OS_VI_DITHER_FILTER_OFF, 0x324E},
    };
    for (const Case& c : cases) {
        osViSetMode(ram, static_cast<int32_t>(kGameMode));
        osViSetSpecialFeatures(c.features);
        EXPECT_TRUE(screen_shows([&](const tessaline::ViRegisters& r) { return r.status == c.status; }))
            << std::hex << "features 0x" << c.features << " want 0x" << c.status;
    }
}

TEST_F(VideoInterface, OnlyOneScreenUpdateWaitsWhileTheGraphicsThreadIsBusy) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    renderer_log().on_update_screen = [&, released] {
        if (first.exchange(false)) {
            released.wait();
        }
    };
    start_event_threads();
    ASSERT_TRUE(eventually([] { return renderer_log().count("update_screen") == 1; }));
    const uint64_t busy_from = callback_log().retraces.load();
    ASSERT_TRUE(wait_retraces(15));
    const uint64_t released_at = callback_log().retraces.load();
    const uint64_t busy_retraces = released_at - busy_from;
    release.set_value();
    // The one waiting update runs at once.
    ASSERT_TRUE(eventually([] { return renderer_log().count("update_screen") >= 2; }));
    const size_t calls = renderer_log().count("update_screen");
    const uint64_t later_retraces = callback_log().retraces.load() - released_at;
    EXPECT_GE(busy_retraces, 15u);
    // Beyond it, only retraces after the release can have asked for more; a queue that filled up
    // while the thread was busy would show about one call per busy retrace here.
    EXPECT_LE(calls, 2u + later_retraces + 1u) << "updates queued up behind a busy graphics thread";
}

TEST_F(VideoInterface, RetracesRunOnTheViThreadAndScreenUpdatesOnTheGraphicsThread) {
    start_event_threads();
    ASSERT_TRUE(wait_retraces(3));
    ASSERT_TRUE(eventually([] { return renderer_log().count("update_screen") >= 2; }));
    {
        std::lock_guard lock(callback_log().mutex);
        EXPECT_EQ(callback_log().vi_thread, "VI Thread");
    }
    std::lock_guard lock(renderer_log().mutex);
    EXPECT_EQ(renderer_log().screen_thread, "Gfx Thread");
}

TEST_F(VideoInterface, RetracesFollowTheSixtyHertzGridOfTheMonotonicClock) {
    start_event_threads();
    // A late VI thread catches up several retraces in one wake-up, so on a busy machine the
    // callbacks come fewer than the retraces: wait for the callbacks the checks need, however long
    // the machine takes (about 1.7 s on a quiet one).
    constexpr size_t kCallbacks = 100;
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard lock(callback_log().mutex);
            return callback_log().retrace_times.size() >= kCallbacks;
        },
        120s))
        << callback_log().retraces.load() << " retrace callbacks in 120 s";
    // No drift: the count follows the clock, not the number of wake-ups. Retrace n is due at
    // start + (n-1)/60 s. A busy machine may wake the VI thread late, so the count is checked
    // once it has caught up: it reaches what the grid calls for now, and never runs ahead of it.
    auto due = [](Clock::time_point t) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - tessaline::get_start()).count();
        return static_cast<uint64_t>(us) * 60 / 1'000'000 + 1;
    };
    const uint64_t due_now = due(Clock::now());
    EXPECT_TRUE(eventually([&] { return tessaline::get_total_vis() >= due_now; }, 60s))
        << tessaline::get_total_vis() << " retraces where the grid calls for " << due_now;
    // (One more for a wake-up that falls on the grid point as the clock is read.)
    EXPECT_LE(tessaline::get_total_vis(), due(Clock::now()) + 1);

    std::lock_guard lock(callback_log().mutex);
    const auto& times = callback_log().retrace_times;
    const auto& counts = callback_log().retrace_counts;
    ASSERT_GE(times.size(), kCallbacks);
    double closest_ms = 1e9;
    for (size_t i = 0; i < times.size(); i++) {
        // Retrace n lies at start + n/60 s; the thread wakes at or after it.
        const auto grid = tessaline::get_start() + std::chrono::microseconds((counts[i] - 1) * 1'000'000 / 60);
        const double lag_ms = std::chrono::duration<double, std::milli>(times[i] - grid).count();
        EXPECT_GE(lag_ms, 0.0) << "retrace " << counts[i] << " ran before its grid point";
        closest_ms = std::min(closest_ms, lag_ms);
        if (i > 0) {
            EXPECT_GT(counts[i], counts[i - 1]) << "a retrace counted twice or backwards";
        }
    }
    // The thread sleeps until each grid point, not a period after its last wake-up or in coarse
    // steps: then some wake-up among a hundred lands close to its point, however busy the machine
    // (a loaded machine delays most wake-ups, not every one). The typical and the worst lateness
    // are measured by tessaline_vi_pacing_bench.
    EXPECT_LT(closest_ms, 8.0) << "no retrace among " << times.size() << " ran within 8 ms of its grid point";
}

} // namespace
