// A stopwatch on the monotonic clock.
#pragma once

#include <cstdint>

#include "zentro/base/timer.h"

namespace Zentro {

struct ElapsedTimer {
    Timer::TimePoint startTime;

    ElapsedTimer();
    void reset();
    int64_t elapsedMicroseconds() const;
    double elapsedMilliseconds() const;
    double elapsedSeconds() const;
};

} // namespace Zentro
