// The present trace's windows: gaps between presents measured against the display's interval,
// counted as late (a refresh missed) or missed (more than one), and where the time went.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorix/present_trace.h"

namespace {

using quorix::present_trace::Clock;
using quorix::present_trace::Frame;
using quorix::present_trace::Recorder;
using quorix::present_trace::Window;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// A frame issued at `at`, ready `wait` before and drawn `hand` before it.
Frame FrameAt(Clock::time_point at, bool interpolated = false, microseconds draw = microseconds(4000),
              microseconds hand = microseconds(1000)) {
    return Frame{at - hand - draw, at - hand, at, interpolated};
}

TEST(PresentTrace, GapsAreCountedAgainstTheDisplaysInterval) {
    const struct {
        double gap_ms;
        uint64_t late, missed;
    } cases[] = {
        {16.7, 0, 0},  // on time
        {24.9, 0, 0},  // under one and a half intervals
        {25.1, 1, 0},  // one refresh missed
        {33.2, 1, 0},  // still one
        {33.5, 1, 1},  // more than one
        {100.0, 1, 1}, // several, counted once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap_ms);
        Recorder recorder(60, std::chrono::seconds(10));
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(recorder.add(FrameAt(start)));
        EXPECT_FALSE(recorder.add(FrameAt(start + microseconds(int64_t(c.gap_ms * 1000)))));
        // The window closes at its period.
        ASSERT_TRUE(recorder.add(FrameAt(start + std::chrono::seconds(10) + microseconds(int64_t(c.gap_ms * 1000)))));
        const Window& w = recorder.closed();
        EXPECT_EQ(w.presents, 3u);
        // The ten-second gap to the third frame is late and missed as well.
        EXPECT_EQ(w.late, c.late + 1u);
        EXPECT_EQ(w.missed, c.missed + 1u);
        EXPECT_NEAR(w.longest_ms, 10000.0, 0.01);
    }
}

TEST(PresentTrace, AWindowHoldsItsPresentsAndTheNextStartsFromItsLastPresent) {
    Recorder recorder(60, milliseconds(100));
    const Clock::time_point start = Clock::now();
    const microseconds interval(16667);
    std::vector<Window> closed;
    for (int i = 0; i <= 11; i++) {
        if (recorder.add(FrameAt(start + i * interval, i % 2 == 1))) closed.push_back(recorder.closed());
    }
    // Frames 0..6 (the seventh is 100 ms after the first) close the first window; with 7..11
    // the second one is still open.
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].presents, 7u);
    EXPECT_EQ(closed[0].interpolated, 3u);
    EXPECT_EQ(closed[0].gaps, 6u);
    EXPECT_EQ(closed[0].late, 0u);
    EXPECT_NEAR(closed[0].gaps_ms / double(closed[0].gaps), 16.667, 0.01);
    // Stage times: 4 ms drawing and 1 ms handing each; waiting is the rest of each gap.
    EXPECT_NEAR(closed[0].drawing_ms, 7 * 4.0, 0.01);
    EXPECT_NEAR(closed[0].handing_ms, 7 * 1.0, 0.01);
    EXPECT_NEAR(closed[0].waiting_ms, 6 * (16.667 - 5.0), 0.01);
    // The second window's first gap is the one from the first window's last present: frame 12,
    // 40 ms late, closes it (frames 7..12) with one gap of more than two intervals.
    ASSERT_TRUE(recorder.add(FrameAt(start + 12 * interval + milliseconds(40))));
    EXPECT_EQ(recorder.closed().presents, 6u);
    EXPECT_EQ(recorder.closed().gaps, 6u);
    EXPECT_EQ(recorder.closed().late, 1u);
    EXPECT_EQ(recorder.closed().missed, 1u);
    EXPECT_NEAR(recorder.closed().longest_ms, 56.667, 0.01);
}

// The drawing is split where a frame says when its image came and its commands went; a frame
// that does not say adds to the drawing only, and the parts are shared over every present.
TEST(PresentTrace, TheDrawingIsSplitWhereTheFrameSaysSo) {
    Recorder recorder(60, milliseconds(100));
    const Clock::time_point start = Clock::now();
    // Ready, then 1 ms for the image, 2 ms recording, 5 ms on the GPU, issued 1 ms later.
    Frame split{start, start + milliseconds(8), start + milliseconds(9), false, start + milliseconds(1),
                start + milliseconds(3)};
    EXPECT_FALSE(recorder.add(split));
    // A frame with no split, 4 ms of drawing, closes the window.
    ASSERT_TRUE(recorder.add(FrameAt(start + milliseconds(120))));
    const Window& w = recorder.closed();
    EXPECT_NEAR(w.drawing_ms, 8.0 + 4.0, 0.01);
    EXPECT_NEAR(w.acquiring_ms, 1.0, 0.01);
    EXPECT_NEAR(w.recording_ms, 2.0, 0.01);
    EXPECT_NEAR(w.gpu_ms, 5.0, 0.01);
    EXPECT_NE(quorix::present_trace::describe(w, 60).find(" acquiring=0.50ms recording=1.00ms gpu=2.50ms"),
              std::string::npos)
        << quorix::present_trace::describe(w, 60);
}

TEST(PresentTrace, TheSummaryNamesEveryFigure) {
    Window w;
    w.presents = 120;
    w.interpolated = 60;
    w.late = 2;
    w.missed = 1;
    w.longest_ms = 40.0;
    w.gaps = 119;
    w.gaps_ms = 119 * 16.7;
    EXPECT_EQ(quorix::present_trace::describe(w, 60),
              "presents=120 interpolated=60 late=2 missed=1 longest=40.0ms mean=16.70ms display=60 waiting=0.00ms "
              "drawing=0.00ms handing=0.00ms acquiring=0.00ms recording=0.00ms gpu=0.00ms");
}

} // namespace
