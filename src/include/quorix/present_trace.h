// The present trace: with QUORIX_PRESENT_TRACE set (to anything but "" or "0") the program writes
// one "[present-trace]" line every two seconds of presenting, saying how many frames the swap
// chain took in that time, how many of them were interpolated, and how the gaps between them
// compare with the display's refresh interval. Off, it costs one flag test per present. It lets
// the pacing of the program users run be measured from outside, through its log.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quorix::present_trace {

using Clock = std::chrono::steady_clock;

// The presents of one stretch of the run.
struct Window {
    uint64_t presents = 0;
    uint64_t interpolated = 0;
    // Gaps to the previous present longer than 1.5 display intervals (a refresh was missed) and
    // longer than 2 intervals (more than one was missed).
    uint64_t late = 0;
    uint64_t missed = 0;
    double longest_ms = 0.0;
    double gaps_ms = 0.0; // the sum of the gaps, for their mean
    uint64_t gaps = 0;
    // Where the gaps went, summed: from the previous present until this frame could be drawn
    // (its picture rendered), drawing it (acquire, draw, the GPU's work), and from then until the
    // swap chain took it (pacing and the wait for the display).
    double waiting_ms = 0.0, drawing_ms = 0.0, handing_ms = 0.0;
    // The drawing, split where the frame says (frames that do not say add nothing): waiting
    // for the swap chain's image, recording and submitting (the render targets' lock included),
    // and the GPU's work until its fence.
    double acquiring_ms = 0.0, recording_ms = 0.0, gpu_ms = 0.0;
};

// The times of one presented frame on the present thread's clock.
struct Frame {
    Clock::time_point ready{};  // it could be drawn
    Clock::time_point drawn{};  // its drawing's GPU work finished
    Clock::time_point issued{}; // handed to the swap chain
    bool interpolated = false;
    Clock::time_point acquired{};  // the swap chain's image was there; epoch when not known
    Clock::time_point submitted{}; // its commands were submitted; epoch when not known
};

// Collects presents into windows of `period`; the gap of a window's first present is measured
// from the last present of the window before, so no gap is lost between windows.
class Recorder {
public:
    Recorder(int32_t display_rate, Clock::duration period);
    // One frame handed to the swap chain; true when it closed a window (the closed window is then
    // in `closed()`).
    bool add(const Frame& frame);
    const Window& closed() const { return closed_; }
    // The display's rate changed (the window moved to another display).
    void set_display_rate(int32_t display_rate);

private:
    double interval_ms_;
    Clock::duration period_;
    Clock::time_point window_start_{};
    Clock::time_point last_{};
    Window open_;
    Window closed_;
};

// The summary line of a window (without the time prefix).
std::string describe(const Window& window, int32_t display_rate);

bool enabled();
// Present thread: a frame the swap chain took, on a display of this rate.
void presented(const Frame& frame, int32_t display_rate);

} // namespace quorix::present_trace
