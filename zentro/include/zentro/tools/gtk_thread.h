// The process's one GTK thread. GTK must always be used from the thread that initialised it, so
// every native dialog of the program (the launcher's ROM picker and the renderer's tools) runs
// its GTK calls here, one job at a time. The thread starts on first use and runs until
// endGtkThread, which the renderer's end calls.
#pragma once

#include <functional>

namespace Zentro {

// The name the thread carries (as the system lists a process's threads).
inline constexpr const char* kGtkThreadName = "gtk-dialogs";

// Runs `work` on the GTK thread and waits for it, then lets GTK finish the events it left
// (a destroyed dialog's window closing). False, without running `work`, when GTK cannot open
// the display, or at once, starting no thread, after endGtkThread (until allowGtkThread).
bool runOnGtkThread(const std::function<void()>& work);

// Ends the GTK thread: a dialog still open is cancelled and its job finishes, then GTK handles
// the events left and the thread is joined. Callers waiting for their turn, and every
// later caller, get false. Harmless when the thread never started.
void endGtkThread();

// Lets runOnGtkThread work again after endGtkThread, starting a new thread on first use (GTK
// stays initialised for the process; the new thread carries on with it). For a renderer started
// again in the same process.
void allowGtkThread();

} // namespace Zentro
