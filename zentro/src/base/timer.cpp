/*
 * Supplies steady-clock time points and microsecond differences, plus a sleep that lands close to
 * a target time. It sleeps in short slices while the time left exceeds a per-thread estimate of
 * how long one slice really takes, and then spins for the rest.
 */
#include "zentro/base/timer.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace Zentro {

namespace {

double secondsBetween(Timer::TimePoint a, Timer::TimePoint b) {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count()) / 1000000000.0;
}

void sleepSlice() {
    // Asks for 100000 ns, a tenth of a millisecond.
    timespec request{0, 100000};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        request = remaining;
    }
}

} // namespace

void Timer::SleepStatistics::observe(double seconds) {
    // Slices of 2 ms or more are dropped, so a rare long wakeup does not inflate the estimate.
    if (seconds >= 0.002) {
        return;
    }
    count += 1;
    const double delta = seconds - mean;
    mean += delta / double(count);
    m2 += (seconds - mean) * delta;
    // The estimate is the running mean plus two standard deviations, kept in one pass from mean
    // and m2.
    estimate = mean + 2.0 * std::sqrt(m2 / double(count - 1));
}

void Timer::initialize() {}

Timer::TimePoint Timer::current() { return Clock::now(); }

int64_t Timer::deltaMicroseconds(TimePoint start, TimePoint end) {
    return std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
}

Timer::SleepStatistics& Timer::sleepStatistics() {
    thread_local SleepStatistics statistics;
    return statistics;
}

void Timer::preciseSleepUntil(TimePoint target) {
    TimePoint now = current();
    if (target < now) {
        return;
    }
    SleepStatistics& statistics = sleepStatistics();
    double remaining = secondsBetween(now, target);
    TimePoint previous = current();
    while (remaining > statistics.estimate) {
        sleepSlice();
        const TimePoint t = current();
        const double observed = secondsBetween(previous, t);
        remaining -= observed;
        statistics.observe(observed);
        previous = t;
    }
    while (current() < target) {
    }
}

} // namespace Zentro
