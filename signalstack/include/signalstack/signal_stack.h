// Each thread's alternate signal stack. A thread whose own stack is used up (a runaway recursion)
// cannot take a signal on it: the kernel then ends the whole process at once, without a word and
// without the fatal path. With a stack of its own for signals, and the fault handlers installed
// with SA_ONSTACK, such a fault ends as any other does.
#pragma once

namespace quorix::signal_stack {

// Gives the calling thread an alternate signal stack (with an inaccessible page below it, so a
// handler that ran past it faults rather than writing over other memory), freed when the thread
// ends. Call it first thing on every thread the program starts, and on the main thread. A thread
// that has one already (a sanitizer gives its threads their own) keeps it. Any thread, any number
// of times: only the first call on a thread does anything.
void prepare_this_thread();

// Whether a fault at `address` on the calling thread is its stack running over: the address lies
// at the low end of the thread's stack (its guard page, or just below it), as prepare_this_thread
// found the stack. False on a thread that was not prepared. Async-signal-safe.
bool is_stack_overflow(const void* address);

} // namespace quorix::signal_stack
