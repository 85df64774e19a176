// Thread-local identity of the calling host thread, shared by the thread and scheduling files.
#pragma once

#include "tessaline/threads.h"

namespace tessaline::detail {

// Context of the console thread the calling host thread carries; null on other host threads.
UltraThreadContext* own_context();
// As own_context(), but a host thread without a console thread record cannot wait for other
// console threads: that ends the program through the fatal path.
UltraThreadContext* own_context_for_wait();

} // namespace tessaline::detail
