#include "signalstack/signal_stack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quorix::signal_stack {
namespace {

// Room for the fault handlers' work (a fault's message, the record's side file name, the start of
// the error window's process, which runs on this stack until it starts the program again) and for
// a sanitizer's frames around them; more where the kernel's own signal frame needs it (processors
// with large register files).
constexpr size_t kMinimumSize = 64 * 1024;
// How far below the low end of a thread's stack a fault still counts as the stack running over:
// the guard page and a large frame's reach past it.
constexpr uintptr_t kOverflowReach = 64 * 1024;

// Read by is_stack_overflow inside a signal handler, so plain values (no constructor or destructor
// to run on first use). Written only by the thread itself, in prepare_this_thread.
thread_local bool t_prepared = false;
thread_local uintptr_t t_stack_low = 0;
thread_local uintptr_t t_page = 0;

// The alternate stack this code made for the thread, unmapped when the thread ends.
class OwnStack {
public:
    OwnStack() = default;
    OwnStack(const OwnStack&) = delete;
    OwnStack& operator=(const OwnStack&) = delete;
    ~OwnStack() {
        if (mapping_ == nullptr) return;
        // Taken down first, so the kernel never delivers a signal onto unmapped memory.
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == usable_) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(mapping_, mapping_size_);
    }
    void keep(void* mapping, size_t mapping_size, void* usable) {
        mapping_ = mapping;
        mapping_size_ = mapping_size;
        usable_ = usable;
    }

private:
    void* mapping_ = nullptr;
    size_t mapping_size_ = 0;
    void* usable_ = nullptr;
};

thread_local OwnStack t_own_stack;

void NoteStackBounds() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) t_stack_low = reinterpret_cast<uintptr_t>(low);
    pthread_attr_destroy(&attributes);
}

} // namespace

void prepare_this_thread() {
    if (t_prepared) return;
    t_prepared = true;
    const long page_size = sysconf(_SC_PAGESIZE);
    t_page = page_size > 0 ? static_cast<uintptr_t>(page_size) : 4096;
    NoteStackBounds();
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    const long kernel_size = sysconf(_SC_SIGSTKSZ);
    size_t size = std::max<size_t>(kMinimumSize, kernel_size > 0 ? 4 * static_cast<size_t>(kernel_size) : 0);
    size = (size + t_page - 1) / t_page * t_page;
    void* mapping =
        mmap(nullptr, size + t_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    // The stack grows down: the inaccessible page is the lowest.
    void* usable = static_cast<char*>(mapping) + t_page;
    stack_t stack{};
    stack.ss_sp = usable;
    stack.ss_size = size;
    if (mprotect(mapping, t_page, PROT_NONE) != 0 || sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, size + t_page);
        return;
    }
    t_own_stack.keep(mapping, size + t_page, usable);
}

bool is_stack_overflow(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    return t_stack_low != 0 && at < t_stack_low + t_page && at + kOverflowReach >= t_stack_low;
}

} // namespace quorix::signal_stack
