// A real allocation limit for a child process: its address space (RLIMIT_AS) capped at what it
// maps now plus some headroom. A reader that must refuse a hostile input before allocating what
// the input declares is run under it, in a child of its own (run_in_own_process, a fork), so an
// allocation past the headroom fails (std::bad_alloc) in the child only and the test program goes
// on unharmed.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace quorix_test {

// Whether this build can run under an address-space cap: a sanitizer's own allocator reserves
// its memory as it goes and cannot work under one.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceCapWorks = false;
#else
inline constexpr bool kAddressSpaceCapWorks = true;
#endif

// Caps the calling process's address space at its present size plus `headroom` bytes. In a
// sanitizer build nothing is capped (the plain build holds the bound) and false is returned;
// elsewhere a cap that cannot be set fails the running test.
inline bool cap_address_space(uint64_t headroom) {
    if (!kAddressSpaceCapWorks) return false;
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    EXPECT_GT(pages, 0) << "the process's size could not be read";
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + static_cast<rlim_t>(headroom);
    rlimit limit;
    limit.rlim_cur = cap;
    limit.rlim_max = cap;
    const bool capped = pages > 0 && setrlimit(RLIMIT_AS, &limit) == 0;
    EXPECT_TRUE(capped) << "the address space could not be capped";
    return capped;
}

} // namespace quorix_test
