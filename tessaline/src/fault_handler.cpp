// Faults no one else handles (the renderer's threads, the front end, game code outside the
// console memory guard's range) and aborts end the program as the fatal path does, naming the
// signal, the address and the thread, instead of a crash that leaves the player nothing to read.
//
// A thread whose stack ran over takes the fault on its alternate signal stack (every thread the
// program starts has one, and the handler is installed with SA_ONSTACK), so a runaway recursion
// ends here too, told as a stack overflow.
//
// A fault can come at any moment with any lock held (the allocator's inside malloc, a stream's
// inside fprintf), so the handler does only async-signal-safe work: the message is built in a
// fixed buffer and written with write(2) (or through the front end's signal-safe callbacks), the
// exit hooks are run by a thread of their own that has waited for this since the install (and
// are given a few seconds at most, since they may need a lock the faulting thread holds), and the
// process ends with _exit.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "error_handling_private.h"
#include "signalstack/signal_stack.h"
#include "tessaline/error_handling.h"
#include "tessaline/threads.h"

namespace tessaline::error_handling {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// How long the exit hooks may take once a fault came: they may wait for a lock the faulting
// thread holds and never lets go.
constexpr long kHooksLimitMs = 3000;

// Set on a thread once its fault is being reported: a fault while reporting cannot be reported.
thread_local volatile sig_atomic_t t_reporting = 0;

// The front end's signal-safe callbacks (any thread stores them, the handler reads them).
std::atomic<void (*)(const char*, size_t)> g_write{nullptr};
std::atomic<void (*)(const char*, size_t)> g_report{nullptr};

// The exit hooks' thread waits on g_hooks_request and answers on g_hooks_done; only the process
// that installed the handler has it (a forked child does not, and must not wake its parent's).
int g_hooks_request[2] = {-1, -1};
int g_hooks_done[2] = {-1, -1};
pid_t g_installed_by = 0;

// A text built in a fixed buffer, since the handler may not allocate; what does not fit is cut.
class Text {
public:
    Text& add(const char* text) {
        while (*text != '\0' && length_ + 1 < sizeof bytes_) bytes_[length_++] = *text++;
        bytes_[length_] = '\0';
        return *this;
    }
    Text& add(const Text& text) { return add(text.data()); }
    Text& add_hex(uintptr_t value) {
        char digits[2 * sizeof value + 1];
        size_t count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (count > 0 && length_ + 1 < sizeof bytes_) bytes_[length_++] = digits[--count];
        bytes_[length_] = '\0';
        return *this;
    }
    Text& add_decimal(long value) {
        char digits[24];
        size_t count = 0;
        const bool negative = value < 0;
        unsigned long magnitude = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) add("-");
        while (count > 0 && length_ + 1 < sizeof bytes_) bytes_[length_++] = digits[--count];
        bytes_[length_] = '\0';
        return *this;
    }
    const char* data() const { return bytes_; }
    size_t size() const { return length_; }

private:
    char bytes_[768] = {};
    size_t length_ = 0;
};

void write_line(const Text& line) {
    if (auto* write = g_write.load()) {
        write(line.data(), line.size());
        return;
    }
    const char* bytes = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        left -= static_cast<size_t>(n);
    }
}

const char* describe(int signal, int code, const void* address) {
    switch (signal) {
    case SIGSEGV:
        if (quorix::signal_stack::is_stack_overflow(address)) return "a stack overflow";
        return code == SEGV_ACCERR ? "a memory access the memory does not allow" : "a memory access where nothing is mapped";
    case SIGBUS: return "a bus error (a memory access that cannot be carried out)";
    case SIGILL: return "an illegal instruction";
    case SIGFPE: return code == FPE_INTDIV ? "an integer division by zero" : "an arithmetic fault";
    case SIGABRT: return "an abort";
    default: return "a fault";
    }
}

const char* signal_name(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// "The program stopped on ... on its thread "<name>". ..." (as current_thread_description names
// the thread, from the kernel's name of it).
Text fault_message(int signal, const siginfo_t* info) {
    Text text;
    text.add("The program stopped on ");
    // A signal sent with kill, sigqueue or tgkill (si_code SI_USER, SI_QUEUE, SI_TKILL: 0 or
    // below) is no fault: its record names the sender instead of an address. The program's own
    // abort() sends itself SIGABRT so.
    const bool sent = info != nullptr && info->si_code <= 0;
    if (sent && info->si_pid != getpid()) {
        text.add("a signal sent by another process (").add(signal_name(signal)).add(" from process ").add_decimal(info->si_pid);
    } else if (sent && signal != SIGABRT) {
        text.add("a signal the program sent itself (").add(signal_name(signal));
    } else {
        const void* address = info != nullptr ? info->si_addr : nullptr;
        text.add(describe(signal, info != nullptr ? info->si_code : 0, address)).add(" (").add(signal_name(signal));
        if (signal != SIGABRT) text.add(" at address 0x").add_hex(reinterpret_cast<uintptr_t>(address));
    }
    char name[17] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    text.add(") on its ").add(tessaline::is_game_thread() ? "console thread \"" : "thread \"").add(name);
    text.add("\". The log of this session holds what came before it.");
    return text;
}

long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Wakes the exit hooks' thread and waits for it, at most kHooksLimitMs.
void run_hooks_bounded() {
    if (g_hooks_request[1] < 0 || getpid() != g_installed_by) return;
    const char go = 1;
    if (::write(g_hooks_request[1], &go, 1) != 1) return;
    const long until = now_ms() + kHooksLimitMs;
    for (long left = kHooksLimitMs; left > 0; left = until - now_ms()) {
        pollfd done{g_hooks_done[0], POLLIN, 0};
        const int ready = poll(&done, 1, static_cast<int>(left));
        if (ready > 0 || (ready < 0 && errno != EINTR)) return;
    }
}

// The exit hooks' thread: runs them once a fault asks for it (outside any signal handler).
void hooks_thread() {
    quorix::signal_stack::prepare_this_thread();
    prctl(PR_SET_NAME, "Exit hooks", 0, 0, 0);
    for (;;) {
        char go = 0;
        const ssize_t n = read(g_hooks_request[0], &go, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
    run_exit_hooks();
    std::fflush(stdout);
    std::fflush(stderr);
    const char done = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_hooks_done[1], &done, 1);
}

void on_fault(int signal, siginfo_t* info, void*) {
    const int line = __LINE__;
    if (t_reporting != 0) {
        write_line(Text().add("A fault came while an earlier fault was being reported; ending at once.\n"));
        _exit(1);
    }
    t_reporting = 1;
    const Text message = fault_message(signal, info);
    if (detail::in_fatal_path()) {
        // The fatal path itself faulted (a hook, the message's window): what it meant to do
        // cannot be finished, so end with the two reasons on record.
        write_line(Text().add("A second error came while the program was ending on an error: ").add(message).add("\n"));
        _exit(1);
    }
    if (!detail::claim_the_end()) {
        // Another thread is ending the process: this reason goes to the log only, and this
        // thread waits for the end.
        write_line(Text().add(message).add("\n(The program was already ending on an earlier error.)\n"));
        for (;;) pause();
    }
    write_line(Text().add(message).add("\n"));
    if (auto* report = g_report.load()) report(message.data(), message.size());
    write_line(Text()
                   .add("Exiting with exit status '1'. Function ")
                   .add(__func__)
                   .add(", at file ")
                   .add(__FILE__)
                   .add(":")
                   .add_decimal(line)
                   .add("\n"));
    run_hooks_bounded();
    _exit(1);
}

} // namespace

void set_fault_callbacks(const fault_callbacks_t& callbacks) {
    g_write.store(callbacks.write);
    g_report.store(callbacks.report);
}

void install_fault_handler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        g_installed_by = getpid();
        if (pipe2(g_hooks_request, O_CLOEXEC) == 0 && pipe2(g_hooks_done, O_CLOEXEC) == 0) {
            std::thread(hooks_thread).detach();
        } else {
            std::fprintf(stderr, "[runtime] a fault will end the program without running the exit hooks\n");
            g_hooks_request[1] = -1;
        }
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        // SA_NODEFER: a fault while reporting reaches on_fault again (and ends the process)
        // rather than being blocked, which the kernel would answer by killing it silently.
        // SA_ONSTACK: on the thread's alternate stack, where it has one, so that a thread whose
        // stack ran over can still be reported.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int signal : kSignals) sigaction(signal, &action, nullptr);
    });
}

} // namespace tessaline::error_handling
