// The test game at 30 frames per second presented at 60 on the software driver under the virtual
// X server, through the real runtime, the renderer context and its render and present threads.
// Reported against the goals: presents per second (at least 59.4 of 60), the share of
// interpolated frames (near 50 %), the 99th percentile of the interval between presents
// (against the 16.7 ms of a 60 Hz frame), and the game's frames per second (30), with the share
// of game frames that reached the screen and of their sequences cut short by a late present
// (the test of the chain checks only the order of what is shown, which holds at any speed).
// Runs 60 s; `--seconds=N` makes it shorter. The baseline, the same rates fed with fill frames
// straight into the State, is zentro_gpu_frame_chain_bench (QUORIX_FRAME_CHAIN_SECONDS=N): it
// opens its own device and window, and the runtime here cannot be started twice in one process.
// Intervals over the goal are put down to a cause as that benchmark does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "test_game.h"

namespace {

using namespace quorix_test::game;
using Clock = std::chrono::steady_clock;

double g_seconds = 60.0;
constexpr double kGoalIntervalMs = 1000.0 / 60.0;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Why an interval ending with `frame` is over the goal, put down as the fill-frame chain's
// benchmark does from the present thread's own timing: the swap chain's present call took
// longer than the one before, the frame was not drawn by its pacing deadline (the first frame
// of a game frame, or an interpolated one), or the precise sleep overshot.
enum class Cause { None, FirstFrameLate, InterpolatedFrameLate, SleepOvershoot, PresentCall };

Cause cause_of(const Presented& previous, const Presented& frame) {
    if (milliseconds(frame.time - previous.time) <= kGoalIntervalMs) return Cause::None;
    const Zentro::PresentTiming& t = frame.timing;
    if (milliseconds(t.issued - previous.timing.issued) <= kGoalIntervalMs) return Cause::PresentCall;
    const bool paced = t.deadline != Zentro::Timer::TimePoint{};
    if (!paced || t.drawn > t.deadline) {
        return t.sequenceIndex == 0 ? Cause::FirstFrameLate : Cause::InterpolatedFrameLate;
    }
    return Cause::SleepOvershoot;
}

void BM_TestGameThirtyShownAtSixty(benchmark::State& state) {
    SessionOptions options;
    options.refresh_target = 60;
    Session session(options);
    session.start();
    // Pipelines compiled and the game's rate known.
    if (!session.wait_for([] { return progress().swapped.load() >= 30; }, std::chrono::seconds(60))) {
        state.SkipWithError("the test game did not start");
        return;
    }
    Clock::time_point start, end;
    uint32_t swapped = 0;
    for (auto _ : state) {
        start = Clock::now();
        const uint32_t before = progress().swapped.load();
        std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
        end = Clock::now();
        swapped = progress().swapped.load() - before;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    session.stop();

    std::vector<Presented> shown;
    for (const Presented& p : session.presented()) {
        if (p.time >= start && p.time < end) shown.push_back(p);
    }
    std::vector<double> intervals;
    uint64_t interpolated = 0, sequences = 0, cut = 0;
    for (size_t i = 0; i < shown.size(); i++) {
        if (shown[i].timing.sequenceIndex != 0) continue;
        sequences++;
        // Cut short: begun as a sequence of two but followed by another sequence's first frame,
        // or shortened to its drawn frame.
        const bool next_starts = i + 1 < shown.size() && shown[i + 1].timing.sequenceIndex == 0;
        if (shown[i].timing.sequenceLength == 1 || next_starts) cut++;
    }
    uint64_t causes[5] = {};
    for (size_t i = 0; i < shown.size(); i++) {
        interpolated += shown[i].interpolated ? 1 : 0;
        if (i == 0) continue;
        intervals.push_back(milliseconds(shown[i].time - shown[i - 1].time));
        causes[size_t(cause_of(shown[i - 1], shown[i]))]++;
    }
    const double count = double(std::max<size_t>(intervals.size(), 1));
    state.counters["over_goal_first_late"] = double(causes[size_t(Cause::FirstFrameLate)]) / count;
    state.counters["over_goal_interpolated_late"] = double(causes[size_t(Cause::InterpolatedFrameLate)]) / count;
    state.counters["over_goal_sleep_overshoot"] = double(causes[size_t(Cause::SleepOvershoot)]) / count;
    state.counters["over_goal_present_call"] = double(causes[size_t(Cause::PresentCall)]) / count;
    std::sort(intervals.begin(), intervals.end());
    const double p99 = intervals.empty() ? 0.0 : intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
    const double span = shown.size() > 1 ? std::chrono::duration<double>(shown.back().time - shown.front().time).count() : 1.0;
    state.counters["presents_per_s"] = double(shown.size() > 1 ? shown.size() - 1 : 0) / span;
    state.counters["goal_presents_per_s"] = 59.4;
    state.counters["interpolated_share"] = shown.empty() ? 0.0 : double(interpolated) / double(shown.size());
    state.counters["p99_interval_ms"] = p99;
    state.counters["max_interval_ms"] = intervals.empty() ? 0.0 : intervals.back();
    state.counters["frame_ms"] = 1000.0 / 60.0;
    state.counters["game_frames_per_s"] = double(swapped) / std::chrono::duration<double>(end - start).count();
    state.counters["game_frames_shown_share"] = swapped ? double(sequences) / double(swapped) : 0.0;
    state.counters["sequences_cut_share"] = sequences ? double(cut) / double(sequences) : 0.0;
}
BENCHMARK(BM_TestGameThirtyShownAtSixty)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    // --seconds=N is this program's own; the rest goes to the benchmark library.
    std::vector<char*> rest;
    for (int i = 0; i < argc; i++) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            g_seconds = std::max(1.0, std::atof(argv[i] + 10));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
