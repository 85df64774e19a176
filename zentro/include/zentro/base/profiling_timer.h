// A ring of recent timings in milliseconds for the developer statistics. Written only by the
// thread that owns it; the developer window reads it for display and tolerates a torn view.
#pragma once

#include <cstdint>
#include <vector>

#include "zentro/base/timer.h"

namespace Zentro {

struct ProfilingTimer {
    std::vector<double> samples;
    uint32_t cursor = 0;            // the slot the next log writes
    double accumulated = 0.0;       // milliseconds summed by end() since the last reset
    Timer::TimePoint startTime{};   // the clock's zero while not timing

    ProfilingTimer() = default;
    explicit ProfilingTimer(uint32_t count);

    // The ring becomes count zeros; a cursor left outside the ring goes back to slot 0.
    void setCount(uint32_t count);
    void clear();
    void reset();
    void start();
    void end();
    // A ring of size 0 has no slot: logging into it is ignored.
    void log();
    void log(double milliseconds);
    void logAndRestart();
    uint32_t index() const;
    uint32_t size() const;
    const double* data() const;
    // Sum of all slots over the ring size (unfilled slots count as 0); 0 for an empty ring.
    double average() const;
};

} // namespace Zentro
