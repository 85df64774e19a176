// Cartridge reads: the synchronous dma_read through a 1 KiB read cache, and a queue of up to four
// asynchronous requests serviced once per frame by the game thread.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

namespace ReadCache {
inline constexpr uint32_t kBuffer = 0x800E4990, kBufferBytes = 1024;
inline constexpr uint32_t kBufferWord = 0x800E4DA0, kCachedStart = 0x800E4DA4, kCachedEnd = 0x800E4DA8;
} // namespace ReadCache

inline constexpr uint32_t kPiDmaRequest = 0x800E4DB0;

namespace DmaRequest {
inline constexpr uint32_t kSlots = 0x800E4DD0, kSlotSize = 16, kSlotCount = 5;
inline constexpr uint32_t kCartAddress = 0x0, kDest = 0x4, kSize = 0x8, kDone = 0xC;
inline constexpr uint32_t kHead = 0x800AAF60, kTail = 0x800AAF64;
} // namespace DmaRequest

} // namespace quorix::game

DECLARE_GAME_FUNCTION(dma_read);        // a0 cartridge address, a1 destination, a2 size
DECLARE_GAME_FUNCTION(do_dma_read);     // one PI transfer, waited for
DECLARE_GAME_FUNCTION(start_dma_read);  // one PI transfer, not waited for
DECLARE_GAME_FUNCTION(func_80061B90);   // queues a request: a0 rom, a1 dest, a2 size, a3 completion word
DECLARE_GAME_FUNCTION(func_80061A58);   // starts the oldest pending request
DECLARE_GAME_FUNCTION(func_80061C18);   // per-frame service of the request queue
