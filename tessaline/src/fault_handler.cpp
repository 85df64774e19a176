// Faults no one else handles (the renderer's threads, the front end, game code outside the
// console memory guard's range) end the program through the fatal path, naming the signal, the
// address and the thread, instead of a crash that leaves the player nothing to read.
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "tessaline/error_handling.h"

namespace tessaline::error_handling {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// Set on a thread once its fault is being reported: a fault while reporting cannot be reported.
thread_local volatile sig_atomic_t t_reporting = 0;

const char* describe(int signal, int code) {
    switch (signal) {
    case SIGSEGV: return code == SEGV_ACCERR ? "a memory access the memory does not allow" : "a memory access where nothing is mapped";
    case SIGBUS: return "a bus error (a memory access that cannot be carried out)";
    case SIGILL: return "an illegal instruction";
    case SIGFPE: return code == FPE_INTDIV ? "an integer division by zero" : "an arithmetic fault";
    default: return "a fault";
    }
}

const char* signal_name(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    default: return "signal";
    }
}

void on_fault(int signal, siginfo_t* info, void*) {
    if (t_reporting != 0) {
        constexpr char kNote[] = "A fault came while an earlier fault was being reported; ending at once.\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
        std::_Exit(1);
    }
    t_reporting = 1;
    char text[400];
    std::snprintf(text, sizeof text,
                  "The program stopped on %s (%s at address 0x%llx) on its %s. The log of this session holds what came before it.",
                  describe(signal, info != nullptr ? info->si_code : 0), signal_name(signal),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr)),
                  current_thread_description().c_str());
    fatal(text, __FILE__, __LINE__, __func__);
}

} // namespace

void install_fault_handler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        // SA_NODEFER: a fault while reporting reaches on_fault again (and ends the process)
        // rather than being blocked, which the kernel would answer by killing it silently.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (int signal : kSignals) sigaction(signal, &action, nullptr);
    });
}

} // namespace tessaline::error_handling
