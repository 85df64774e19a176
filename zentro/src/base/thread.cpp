#include "zentro/base/thread.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace Zentro {

void Thread::setCurrentThreadName(const char* name) {
    // A name over the limit fails with ERANGE and the thread keeps its old name.
    (void)pthread_setname_np(pthread_self(), name);
}

void Thread::setCurrentThreadPriority(Priority) {}

void Thread::sleepMilliseconds(uint32_t milliseconds) {
    if (milliseconds == 0) {
        return;
    }
    timespec request{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        request = remaining;
    }
}

} // namespace Zentro
