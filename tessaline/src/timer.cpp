// Console time and the timer thread.
#include "tessaline/timer.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <variant>

#include "mivora/rdram.h"
#include "signalstack/signal_stack.h"
#include "tessaline/blocking_queue.h"
#include "tessaline/mesgqueue.h"
#include "tessaline/threads.h"

namespace tessaline {
namespace {

// Console time counts from here: fixed before main, on the monotonic clock so that a change
// of the wall clock cannot make console time jump or run backwards.
const ConsoleClock::time_point& start_time() {
    static const ConsoleClock::time_point start = ConsoleClock::now();
    return start;
}
[[maybe_unused]] const ConsoleClock::time_point& start_time_before_main = start_time();

// Subtracted by osGetTime; written by osSetTime on a console thread.
std::atomic<int64_t> ostime_offset{0};

struct AddTimerAction {
    PTR_OSTimer timer;
};
struct RemoveTimerAction {
    PTR_OSTimer timer;
};
using TimerAction = std::variant<AddTimerAction, RemoveTimerAction>;

struct TimerContext {
    std::thread thread;
    BlockingQueue<TimerAction> actions{192};
};
// Never destroyed: the detached timer thread lives until the process ends.
TimerContext& timer_context() {
    static auto* context = new TimerContext();
    return *context;
}

OSTimer* timer_record(uint8_t* rdram, PTR_OSTimer t) { return mivora::host_ptr<OSTimer>(rdram, static_cast<uint32_t>(t)); }

// The armed timers, owned by the timer thread. Ordered by due tick, then console address; the
// due tick is copied when the timer is armed so that a game re-arming a timer in console RAM
// cannot disorder the set.
class ActiveSet {
public:
    void add(uint8_t* rdram, PTR_OSTimer t) {
        remove(t);
        const uint64_t due = timer_record(rdram, t)->value;
        by_due_.emplace(due, t);
        due_of_.emplace(t, due);
    }
    void remove(PTR_OSTimer t) {
        auto it = due_of_.find(t);
        if (it != due_of_.end()) {
            by_due_.erase({it->second, t});
            due_of_.erase(it);
        }
    }
    bool empty() const { return by_due_.empty(); }
    std::pair<uint64_t, PTR_OSTimer> take_first() {
        auto first = *by_due_.begin();
        by_due_.erase(by_due_.begin());
        due_of_.erase(first.second);
        return first;
    }
    void put_back(std::pair<uint64_t, PTR_OSTimer> entry) {
        by_due_.insert(entry);
        due_of_.emplace(entry.second, entry.first);
    }

private:
    struct Order {
        bool operator()(const std::pair<uint64_t, PTR_OSTimer>& a, const std::pair<uint64_t, PTR_OSTimer>& b) const {
            if (a.first != b.first) {
                return a.first < b.first;
            }
            return static_cast<uint32_t>(a.second) < static_cast<uint32_t>(b.second);
        }
    };
    std::set<std::pair<uint64_t, PTR_OSTimer>, Order> by_due_;
    std::map<PTR_OSTimer, uint64_t> due_of_;
};

void apply(uint8_t* rdram, ActiveSet& active, const TimerAction& action) {
    if (const auto* add = std::get_if<AddTimerAction>(&action)) {
        active.add(rdram, add->timer);
    } else {
        active.remove(std::get<RemoveTimerAction>(action).timer);
    }
}

void fire(uint8_t* rdram, ActiveSet& active, PTR_OSTimer t) {
    OSTimer* timer = timer_record(rdram, t);
    // The record is rearmed before the message goes out, so whoever receives the message finds
    // the record already at its next period (and the queue's hand-over orders the two).
    const PTR_OSMesgQueue mq = timer->mq;
    const OSMesg msg = timer->msg;
    if (timer->interval != 0) {
        // A periodic timer stays on its grid (value + k * interval): firing late neither shifts
        // later periods nor makes up the periods missed, it moves on to the next grid point.
        const uint64_t now = time_now();
        uint64_t next = timer->value + timer->interval;
        if (next <= now) {
            next += ((now - next) / timer->interval + 1) * timer->interval;
        }
        timer->value = next;
        active.add(rdram, t);
    }
    if (mq != 0) {
        enqueue_external_message_src(mq, msg, false, EventMessageSource::Timer);
    }
}

void timer_thread(uint8_t* rdram) {
    quorix::signal_stack::prepare_this_thread();
    set_native_thread_name("Timer Thread");
    set_native_thread_priority(ThreadPriority::Level3);
    auto& actions = timer_context().actions;
    ActiveSet active;
    TimerAction action;
    while (true) {
        while (actions.try_dequeue(action)) {
            apply(rdram, active, action);
        }
        if (active.empty()) {
            actions.wait_dequeue(action);
            apply(rdram, active, action);
            continue;
        }
        const auto first = active.take_first();
        const auto due = ticks_to_timepoint(first.first);
        const auto now = ConsoleClock::now();
        if (due <= now) {
            fire(rdram, active, first.second);
            continue;
        }
        const auto wait_us = std::chrono::duration_cast<std::chrono::microseconds>(due - now).count();
        if (wait_us >= 1 && actions.wait_dequeue_timed(action, wait_us)) {
            active.put_back(first);
            apply(rdram, active, action);
            continue;
        }
        fire(rdram, active, first.second);
    }
}

} // namespace

void init_timers(uint8_t* rdram) {
    auto& context = timer_context();
    if (context.thread.joinable()) {
        return;
    }
    context.thread = std::thread(timer_thread, rdram);
    context.thread.detach();
}

ConsoleClock::time_point get_start() { return start_time(); }

std::chrono::nanoseconds time_since_start() { return ConsoleClock::now() - start_time(); }

uint64_t duration_to_ticks(std::chrono::nanoseconds duration) {
    const uint64_t us = static_cast<uint64_t>(duration.count()) / 1000;
    return us * 46875 / 1000;
}

std::chrono::microseconds ticks_to_duration(uint64_t ticks) {
    return std::chrono::microseconds(static_cast<int64_t>(ticks * 1000 / 46875));
}

ConsoleClock::time_point ticks_to_timepoint(uint64_t ticks) { return start_time() + ticks_to_duration(ticks); }

uint64_t time_now() { return duration_to_ticks(time_since_start()); }

void sleep_milliseconds(uint32_t ms) {
    if (ms == 0) {
        return;
    }
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void sleep_until(ConsoleClock::time_point tp) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
    if (ns < 0) {
        return;
    }
    const timespec deadline{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // steady_clock is CLOCK_MONOTONIC on Linux; an absolute deadline survives interruptions.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

int get_speed_multiplier() { return 1; }

} // namespace tessaline

using namespace tessaline;

uint32_t osGetCount() { return static_cast<uint32_t>(time_now()); }

void osSetCount(uint32_t) {}

uint64_t osGetTime() { return time_now() - static_cast<uint64_t>(ostime_offset.load(std::memory_order_relaxed)); }

void osSetTime(uint64_t time) { ostime_offset.store(static_cast<int64_t>(time_now() - time), std::memory_order_relaxed); }

int32_t osSetTimer(uint8_t* rdram, PTR_OSTimer t, uint64_t countdown, uint64_t interval, PTR_OSMesgQueue mq, OSMesg msg) {
    const uint64_t now = time_now();
    OSTimer* timer = timer_record(rdram, t);
    timer->interval = interval;
    timer->value = (countdown != 0 ? countdown : interval) + now;
    timer->mq = mq;
    timer->msg = msg;
    timer_context().actions.enqueue(AddTimerAction{t});
    return 0;
}

int32_t osStopTimer(uint8_t* rdram, PTR_OSTimer t) {
    timer_context().actions.enqueue(RemoveTimerAction{t});
    return 0;
}
