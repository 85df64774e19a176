#include "console_memory_guard.h"

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "mivora/rdram.h"
#include "tessaline/error_handling.h"

namespace tessaline::detail {
namespace {

// Per host thread, set only by that thread: where its guard resumes, the console RAM it uses,
// and the offset of the faulting byte in it.
thread_local sigjmp_buf* t_resume = nullptr;
thread_local uint8_t* t_rdram = nullptr;
thread_local uintptr_t t_fault_offset = 0;

// The actions before the guard's, installed once; read by the handler.
struct sigaction g_previous_segv, g_previous_bus;
std::once_flag g_installed;

void on_fault(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    const auto base = reinterpret_cast<uintptr_t>(t_rdram);
    // Only the part of the reservation past the RAM window: a fault inside the window is someone
    // else's protected page (a test's check of unwritten data), theirs to handle.
    if (t_resume != nullptr && base != 0 && at >= base + mivora::kRdramWindowSize &&
        at - base < mivora::kRdramReservationSize) {
        t_fault_offset = at - base;
        siglongjmp(*t_resume, 1);
    }
    // Not a guarded access: the earlier handler's, or the default action (the access faults
    // again under it).
    struct sigaction& previous = signal == SIGSEGV ? g_previous_segv : g_previous_bus;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
    } else {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
    }
}

void install() {
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    // On the thread's alternate stack (as the fault handler below it), so that a console thread
    // whose stack ran over reaches that handler.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &g_previous_segv);
    sigaction(SIGBUS, &action, &g_previous_bus);
}

// Clears the thread's guard on every way out of the body.
struct GuardScope {
    ~GuardScope() { t_resume = nullptr; }
};

} // namespace

void run_guarding_console_memory(uint8_t* rdram, int32_t thread_id, const std::function<void()>& body) {
    std::call_once(g_installed, install);
    sigjmp_buf resume;
    t_rdram = rdram;
    if (sigsetjmp(resume, 1) == 0) {
        t_resume = &resume;
        GuardScope scope;
        body();
        return;
    }
    t_resume = nullptr;
    const uint32_t address = static_cast<uint32_t>(mivora::kRdramBase + t_fault_offset);
    char text[320];
    std::snprintf(text, sizeof text,
                  "The game stopped: its thread %d used the console address 0x%08X, where the console has no memory. "
                  "The ROM file may be damaged or incomplete, or a mod may be at fault.",
                  static_cast<int>(thread_id), address);
    error_handling::fatal(text);
}

} // namespace tessaline::detail
