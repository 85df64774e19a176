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
    void TearDown() override {
        EventThreadsTest::TearDown();
        // A later start sleeps on its own again.
        tessaline::set_retrace_sleep(nullptr);
    }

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

// What the VI thread asked of its sleep before each retrace, recorded on the VI thread.
struct RetraceSleepLog {
    struct Sleep {
        Clock::time_point deadline;
        uint64_t retraces_before; // retrace callbacks finished when the thread asked
        Clock::time_point woke;   // when the sleep returned
    };
    std::mutex mutex;
    std::vector<Sleep> sleeps;
};

RetraceSleepLog& retrace_sleep_log() {
    static RetraceSleepLog log;
    return log;
}

// Every twentieth sleep from the fifth wakes this much after its deadline, as a busy machine would
// wake the thread: the count after it must still follow the clock.
constexpr auto kLateWakeUp = std::chrono::microseconds(3 * 1'000'000 / 60 + 5'000);
bool woken_late(size_t sleep_index) { return sleep_index % 20 == 5; }

// Records the deadline and sleeps as the VI thread's own sleep does, late where woken_late says.
void recording_retrace_sleep(Clock::time_point deadline) {
    auto& log = retrace_sleep_log();
    size_t index;
    {
        std::lock_guard lock(log.mutex);
        index = log.sleeps.size();
        log.sleeps.push_back({deadline, callback_log().retraces.load(), {}});
    }
    tessaline::sleep_until(woken_late(index) ? deadline + kLateWakeUp : deadline);
    const Clock::time_point woke = Clock::now();
    std::lock_guard lock(log.mutex);
    log.sleeps[index].woke = woke;
}

TEST_F(VideoInterface, RetracesFollowTheSixtyHertzGridOfTheMonotonicClock) {
    tessaline::set_retrace_sleep(recording_retrace_sleep);
    start_event_threads();
    // A late VI thread catches up several retraces in one wake-up, so on a busy machine the
    // callbacks come fewer than the retraces: wait for the callbacks the checks need, however long
    // the machine takes (about 2 s on a quiet one).
    constexpr size_t kCallbacks = 100;
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard lock(callback_log().mutex);
            return callback_log().retrace_times.size() >= kCallbacks;
        },
        120s))
        << callback_log().retraces.load() << " retrace callbacks in 120 s";
    // No running ahead: the count never passes what the grid calls for at the moment it is read.
    const uint64_t total_vis = tessaline::get_total_vis();
    const Clock::time_point read_at = Clock::now();

    std::vector<Clock::time_point> times;
    std::vector<uint64_t> counts;
    {
        std::lock_guard lock(callback_log().mutex);
        times = callback_log().retrace_times;
        counts = callback_log().retrace_counts;
    }
    std::vector<RetraceSleepLog::Sleep> sleeps;
    {
        std::lock_guard lock(retrace_sleep_log().mutex);
        sleeps = retrace_sleep_log().sleeps;
    }
    ASSERT_GE(times.size(), kCallbacks);
    // Retrace n (counted from 1) is due at grid point n - 1 = start + floor((n-1) * 10^6 / 60) us;
    // at a moment t the grid calls for floor((t - start in ns) * 60 / 10^9) + 1 retraces.
    const auto grid_point = [](uint64_t n) {
        return tessaline::get_start() + std::chrono::microseconds(n * 1'000'000 / 60);
    };
    const auto since_start_ns = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t - tessaline::get_start()).count();
    };
    const auto due = [&](Clock::time_point t) { return static_cast<uint64_t>(since_start_ns(t)) * 60 / 1'000'000'000 + 1; };
    EXPECT_LE(total_vis, due(read_at)) << "the retrace count ran ahead of the grid";

    // Each retrace comes after one sleep, and that sleep aims at the grid point of the retrace
    // after the last one counted: not a period after the last wake-up, not a coarse step toward
    // it. This is the schedule itself, which no machine's pace moves.
    size_t next_sleep = 0;
    for (size_t i = 0; i < times.size(); i++) {
        // The sleeps taken between the callbacks of retraces i-1 and i.
        const size_t first_sleep = next_sleep;
        while (next_sleep < sleeps.size() && sleeps[next_sleep].retraces_before == i) {
            next_sleep++;
        }
        EXPECT_EQ(next_sleep - first_sleep, 1u) << "sleeps of the VI thread before retrace " << i;
        const uint64_t counted = i == 0 ? 0 : counts[i - 1];
        for (size_t k = first_sleep; k < next_sleep; k++) {
            EXPECT_EQ(since_start_ns(sleeps[k].deadline), since_start_ns(grid_point(counted)))
                << "sleep " << k << " (ns since the start) does not aim at grid point " << counted
                << ", that of the retrace after the count " << counted;
        }

        // No drift: the count follows the clock, not the number of wake-ups. It holds every grid
        // point passed before the thread woke (a late wake-up skips the missed retraces and is not
        // made up), and none that had not come when the callback ran.
        if (next_sleep > first_sleep) {
            const size_t k = next_sleep - 1;
            EXPECT_GE(counts[i], due(sleeps[k].woke))
                << "retrace " << i << (woken_late(k) ? " (woken late)" : "") << " counted " << counts[i]
                << " where the grid called for " << due(sleeps[k].woke) << " at its wake-up";
        }
        // Retrace n lies at start + (n-1)/60 s; the thread wakes at or after it.
        const double lag_ms = std::chrono::duration<double, std::milli>(times[i] - grid_point(counts[i] - 1)).count();
        EXPECT_GE(lag_ms, 0.0) << "retrace " << counts[i] << " ran before its grid point";
        if (i > 0) {
            EXPECT_GT(counts[i], counts[i - 1]) << "a retrace counted twice or backwards";
        }
    }
    // The typical and the worst lateness of the real sleep are measured by
    // tessaline_vi_pacing_bench.
}

} // namespace
