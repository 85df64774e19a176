// Naming, priority and sleeping of the calling thread.
#pragma once

#include <cstdint>

namespace Zentro {

struct Thread {
    enum class Priority : int32_t { Lowest, Low, Normal, High, Highest };

    // A name longer than the platform allows (15 bytes) is silently not applied.
    static void setCurrentThreadName(const char* name);
    // No effect on this platform.
    static void setCurrentThreadPriority(Priority priority);
    // Sleeps the whole time even when signals interrupt it; 0 returns at once.
    static void sleepMilliseconds(uint32_t milliseconds);
};

} // namespace Zentro
