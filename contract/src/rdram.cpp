/*
 * Maps console RAM as one 4 GiB no-access reservation, makes its first 512 MiB read-write, and
 * unmaps it whole.
 */
#include "mivora/rdram.h"

#include <sys/mman.h>

namespace mivora {

uint8_t* reserve_console_ram() {
    void* base = mmap(nullptr, kRdramReservationSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        return nullptr;
    }
    // If the protection change fails, the whole reservation is unmapped before returning null.
    if (mprotect(base, kRdramWindowSize, PROT_READ | PROT_WRITE) != 0) {
        munmap(base, kRdramReservationSize);
        return nullptr;
    }
    return static_cast<uint8_t*>(base);
}

bool release_console_ram(uint8_t* rdram) {
    return munmap(rdram, kRdramReservationSize) == 0;
}

} // namespace mivora
