#include "tessaline/runtime_state.h"

#include <atomic>

namespace tessaline {
namespace {
std::atomic<bool> exited{false};
} // namespace

bool is_exited() { return exited.load(std::memory_order_acquire); }
void set_exited() { exited.store(true, std::memory_order_release); }

} // namespace tessaline
