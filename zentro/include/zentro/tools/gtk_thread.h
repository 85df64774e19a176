// The process's one GTK thread. GTK must always be used from the thread that initialised it, so
// every native dialog of the program (the launcher's ROM picker and the renderer's tools) runs
// its GTK calls here. The thread starts on first use and lives for the rest of the process.
#pragma once

#include <functional>

namespace Zentro {

// Runs `work` on the GTK thread and waits for it, then lets GTK finish the events it left
// (a destroyed dialog's window closing). False, without running `work`, when GTK cannot open
// the display.
bool runOnGtkThread(const std::function<void()>& work);

} // namespace Zentro
