/*
 * Keeps a ring of timing samples in milliseconds. start and end add one interval to a running
 * total, and log writes either that total or a given value into the slot at the cursor, then moves
 * the cursor on. average reads the whole ring, including slots never written since the last clear.
 * logAndRestart closes the current interval and opens the next one from the same instant, so
 * consecutive frames leave no gap.
 */
#include "zentro/base/profiling_timer.h"

#include <algorithm>
#include <numeric>

namespace Zentro {

ProfilingTimer::ProfilingTimer(uint32_t count) : samples(count, 0.0) {}

void ProfilingTimer::setCount(uint32_t count) {
    samples.assign(count, 0.0);
    if (cursor >= count) {
        cursor = 0;
    }
}

void ProfilingTimer::clear() {
    std::fill(samples.begin(), samples.end(), 0.0);
    cursor = 0;
    accumulated = 0.0;
}

void ProfilingTimer::reset() { accumulated = 0.0; }

void ProfilingTimer::start() { startTime = Timer::current(); }

void ProfilingTimer::end() {
    accumulated += double(Timer::deltaMicroseconds(startTime, Timer::current())) / 1000.0;
    startTime = {};
}

void ProfilingTimer::log() { log(accumulated); }

void ProfilingTimer::log(double milliseconds) {
    if (samples.empty()) {
        return;
    }
    samples[cursor] = milliseconds;
    // Wraps at the end: with four samples, a log at cursor 3 writes slot 3 and sets the cursor to
    // 0.
    cursor = (cursor + 1) % uint32_t(samples.size());
}

void ProfilingTimer::logAndRestart() {
    if (startTime == Timer::TimePoint{}) {
        accumulated = 0.0;
        startTime = Timer::current();
    }
    const Timer::TimePoint now = Timer::current();
    log(double(Timer::deltaMicroseconds(startTime, now)) / 1000.0 + accumulated);
    accumulated = 0.0;
    startTime = now;
}

uint32_t ProfilingTimer::index() const { return cursor; }

uint32_t ProfilingTimer::size() const { return uint32_t(samples.size()); }

const double* ProfilingTimer::data() const { return samples.data(); }

double ProfilingTimer::average() const {
    if (samples.empty()) {
        return 0.0;
    }
    return std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
}

} // namespace Zentro
