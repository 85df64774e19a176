/*
 * Collects per-frame present timings into fixed-length windows and, when an environment variable
 * enables it, prints one summary line to stderr for each window that closes. presented() is the
 * entry point: it keeps one static Recorder behind a mutex, refreshes the Recorder's display rate,
 * and feeds it each Frame. Recorder::add adds stage durations and inter-present gaps to the open
 * Window and moves that Window into the closed slot once the period has passed. describe() turns
 * the closed Window into averages, and printed times count from a start point taken during static
 * initialisation.
 */
#include "quorix/present_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quorix::present_trace {
namespace {

// Set while static objects are made, before main: the start of the run for the trace's times.
const Clock::time_point g_start = Clock::now();

// Any non-empty value other than exactly "0" turns tracing on; an unset variable, an empty value
// or "0" leaves it off.
bool read_enabled() {
    const char* value = std::getenv("QUORIX_PRESENT_TRACE");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Non-positive rates fall back to 60 Hz, so 144 gives about 6.94 ms per refresh and 0 gives about
// 16.67 ms.
double interval_of(int32_t display_rate) { return 1000.0 / double(display_rate > 0 ? display_rate : 60); }

} // namespace

Recorder::Recorder(int32_t display_rate, Clock::duration period) : interval_ms_(interval_of(display_rate)), period_(period) {}

void Recorder::set_display_rate(int32_t display_rate) { interval_ms_ = interval_of(display_rate); }

bool Recorder::add(const Frame& frame) {
    // Gives zero when the start stamp was never set or the stamps run backwards, so a missing or
    // out-of-order stage adds nothing instead of a negative duration.
    const auto ms = [](Clock::time_point from, Clock::time_point to) {
        return from == Clock::time_point{} || to < from ? 0.0 : std::chrono::duration<double, std::milli>(to - from).count();
    };
    const Clock::time_point issued = frame.issued;
    open_.drawing_ms += ms(frame.ready, frame.drawn);
    open_.handing_ms += ms(frame.drawn, issued);
    // Acquire, record and GPU time are added only when both stamps exist; drawing and handing time
    // are always added, possibly as zero.
    if (frame.acquired != Clock::time_point{} && frame.submitted != Clock::time_point{}) {
        open_.acquiring_ms += ms(frame.ready, frame.acquired);
        open_.recording_ms += ms(frame.acquired, frame.submitted);
        open_.gpu_ms += ms(frame.submitted, frame.drawn);
    }
    // Only the very first frame has no previous present, so it opens the first window and adds no
    // gap; later windows keep measuring gaps across the boundary from the frame that closed the
    // last one.
    if (last_ != Clock::time_point{}) {
        const double gap = ms(last_, issued);
        open_.gaps++;
        open_.gaps_ms += gap;
        open_.waiting_ms += ms(last_, frame.ready);
        open_.longest_ms = std::max(open_.longest_ms, gap);
        // At 60 Hz the interval is 16.67 ms, so a 30 ms gap is late (over 25 ms) but not missed
        // (over 33.3 ms), while a 40 ms gap counts as both.
        open_.late += gap > 1.5 * interval_ms_ ? 1 : 0;
        open_.missed += gap > 2.0 * interval_ms_ ? 1 : 0;
    } else {
        window_start_ = issued;
    }
    last_ = issued;
    open_.presents++;
    open_.interpolated += frame.interpolated ? 1 : 0;
    // The frame that reaches the period is counted in the window it closes, and the next window
    // starts at that frame's issue time.
    if (issued - window_start_ < period_) return false;
    closed_ = open_;
    open_ = Window{};
    window_start_ = issued;
    return true;
}

std::string describe(const Window& window, int32_t display_rate) {
    // An empty window divides by 1, so it prints zeros; mean and waiting are averaged over gaps,
    // and stage times over presents.
    const double presents = window.presents != 0 ? double(window.presents) : 1.0;
    char line[400];
    std::snprintf(line, sizeof line,
                  "presents=%llu interpolated=%llu late=%llu missed=%llu longest=%.1fms mean=%.2fms display=%d "
                  "waiting=%.2fms drawing=%.2fms handing=%.2fms acquiring=%.2fms recording=%.2fms gpu=%.2fms",
                  static_cast<unsigned long long>(window.presents), static_cast<unsigned long long>(window.interpolated),
                  static_cast<unsigned long long>(window.late), static_cast<unsigned long long>(window.missed),
                  window.longest_ms, window.gaps != 0 ? window.gaps_ms / double(window.gaps) : 0.0, display_rate,
                  window.gaps != 0 ? window.waiting_ms / double(window.gaps) : 0.0, window.drawing_ms / presents,
                  window.handing_ms / presents, window.acquiring_ms / presents, window.recording_ms / presents,
                  window.gpu_ms / presents);
    return line;
}

bool enabled() {
    // The environment is read once on the first call; later changes to it have no effect.
    static const bool on = read_enabled();
    return on;
}

void presented(const Frame& frame, int32_t display_rate) {
    if (!enabled()) return;
    // The present thread is the only caller; the lock keeps a second renderer context (after a
    // graphics API retry) from meeting the first one's recorder.
    static std::mutex mutex;
    // The recorder is built on the first enabled call with that call's rate and a two-second
    // window; each later rate reaches it through set_display_rate.
    static Recorder recorder(display_rate, std::chrono::seconds(2));
    std::lock_guard lock(mutex);
    recorder.set_display_rate(display_rate);
    if (!recorder.add(frame)) return;
    // Whole milliseconds from the static start point to this frame's issue time.
    const long long since =
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(frame.issued - g_start).count());
    std::fprintf(stderr, "[present-trace] +%lldms %s\n", since, describe(recorder.closed(), display_rate).c_str());
}

} // namespace quorix::present_trace
