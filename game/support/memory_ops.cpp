// The SDK's memory clearing and copying routines, and its assertion hook. They work on console
// bytes (the XOR rule of console RAM applies to every byte moved).
#include <cstring>

#include "quorix_game/support.h"

using namespace quorix::game;

// Clears count bytes from an address; a count of 0 or less does nothing. Whole words are
// cleared in place (zero reads the same in either byte order), the ragged ends byte by byte.
GAME_FUNCTION_UNPLACED(bzero_mivora) {
    uint32_t address = a0(ctx);
    int32_t count = static_cast<int32_t>(a1(ctx));
    while (count > 0 && (address & 3u) != 0) {
        write_u8(rdram, address++, 0);
        count--;
    }
    if (count >= 4) {
        const uint32_t words = static_cast<uint32_t>(count) & ~3u;
        std::memset(rdram + mivora::ram_offset(address), 0, words);
        address += words;
        count -= static_cast<int32_t>(words);
    }
    while (count > 0) {
        write_u8(rdram, address++, 0);
        count--;
    }
}

// Copies count bytes from source to destination, right for overlapping ranges: forward when
// the destination lies below the source or at or past its end, backward otherwise. Returns the
// destination.
GAME_FUNCTION_UNPLACED(bcopy_mivora) {
    const uint32_t source = a0(ctx);
    const uint32_t destination = a1(ctx);
    const int32_t count = static_cast<int32_t>(a2(ctx));
    if (count > 0 && source != destination) {
        const uint32_t n = static_cast<uint32_t>(count);
        if (destination < source || destination >= source + n) {
            for (uint32_t i = 0; i < n; i++) {
                write_u8(rdram, destination + i, read_u8(rdram, source + i));
            }
        } else {
            for (uint32_t i = n; i-- > 0;) {
                write_u8(rdram, destination + i, read_u8(rdram, source + i));
            }
        }
    }
    set_v0(ctx, destination);
}

// The SDK's assertion hook, compiled out in the game's build: it returns at once.
GAME_FUNCTION_UNPLACED(__assert_mivora) {}
