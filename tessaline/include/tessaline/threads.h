// Console threads: one host thread per console thread, created by osCreateThread and freed by
// the thread cleaner once its console work is over. Only one console thread runs translated
// code at a time; the hand-overs are in scheduling.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "tessaline/semaphore.h"
#include "tessaline/ultra.h"

namespace tessaline {

// The host side of one console thread, pointed to by its record's `context` field. Owned by
// its host thread until it is pushed to the cleaner, then by the cleaner.
struct UltraThreadContext {
    std::thread thread;
    // Posted by whoever lets this console thread run.
    Semaphore running{0, Semaphore::kDefaultSpinTime};
    // Posted once by the new host thread when it has started.
    Semaphore initialized{0, Semaphore::kDefaultSpinTime};
};

// Host thread priority levels the runtime's own threads ask for: the RSP task and graphics
// threads Level1, the timer thread Level3, the video-interface thread Level4.
enum class ThreadPriority : int { Level0 = 0, Level1 = 1, Level2 = 2, Level3 = 3, Level4 = 4 };

// Console address of the calling host thread's OSThread_t; 0 on any other host thread (the
// entry-point thread included).
PTR_OSThread this_thread();
// True on every console thread's host thread and on the entry-point thread.
bool is_game_thread();
// Marks the calling host thread as the one that runs the game's entry function (it counts as
// a game thread, has no record, and its osStartThread runs the started thread beside it).
void set_entrypoint_thread();
bool is_entrypoint_thread();

// Names the calling host thread (prctl, so at most 15 characters survive).
void set_native_thread_name(const std::string& name);
// Accepted and ignored on this platform.
void set_native_thread_priority(ThreadPriority priority);

// The thread cleaner: joins and frees the host side of ended console threads.
void init_thread_cleanup();
void join_thread_cleaner_thread();
void cleanup_thread(UltraThreadContext* context);

// Once the program quits (is_exited()): wakes every console thread so that each unwinds at its
// next wait, and waits up to `bound` until none of them can touch console RAM any more. A thread
// inside game code goes on until its next wait, so console RAM may be released only after this
// returned true; false leaves at least one thread running (game code that never waits).
bool end_console_threads(std::chrono::milliseconds bound);

// Reads the record's context pointer (host pointer stored in the record).
UltraThreadContext* thread_context(uint8_t* rdram, PTR_OSThread t);
// Host view of a record.
OSThread_t* thread_record(uint8_t* rdram, PTR_OSThread t);

namespace threads {
// The thread-name callback's name when one is set, else "Game Thread <id>".
std::string get_game_thread_name(const OSThread_t* t);
} // namespace threads

} // namespace tessaline
