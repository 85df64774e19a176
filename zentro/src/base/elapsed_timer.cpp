/*
 * Measures time since construction or the last reset() through Timer, converting the microsecond
 * difference into milliseconds or seconds.
 */
#include "zentro/base/elapsed_timer.h"

namespace Zentro {

ElapsedTimer::ElapsedTimer() : startTime(Timer::current()) {}

void ElapsedTimer::reset() { startTime = Timer::current(); }

int64_t ElapsedTimer::elapsedMicroseconds() const { return Timer::deltaMicroseconds(startTime, Timer::current()); }

double ElapsedTimer::elapsedMilliseconds() const { return double(elapsedMicroseconds()) / 1000.0; }

double ElapsedTimer::elapsedSeconds() const { return double(elapsedMicroseconds()) / 1000000.0; }

} // namespace Zentro
