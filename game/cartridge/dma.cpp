// Cartridge reads. dma_read serves any read synchronously, small neighbouring reads from a 1 KiB
// read cache and long ones straight into a 16-byte aligned destination; the request queue runs
// up to four asynchronous reads, one transfer at a time, completed by the per-frame service.
#include <cstdio>

#include "quorix_game/cartridge.h"
#include "quorix_game/engine.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
void forward_copy(uint8_t* rdram, uint32_t dest, uint32_t source, int32_t count);

namespace {

// osPiStartDma(request, priority 0, read, rom, dest, size, completion queue).
void start_transfer(uint8_t* rdram, mivora_context* ctx, uint32_t rom, uint32_t dest, uint32_t size) {
    call(rdram, ctx, osInvalDCache_mivora, {dest, size});
    StackFrame frame(rdram, ctx, 0x20);
    frame.stack_out(4, dest);
    frame.stack_out(5, size);
    frame.stack_out(6, boot::kDmaQueue);
    call(rdram, ctx, osPiStartDma_mivora, {kPiDmaRequest, 0, 0, rom});
}

// Receives one completion message; returns osRecvMesg's result (0 taken, -1 none waiting).
int32_t receive_completion(uint8_t* rdram, mivora_context* ctx, bool block) {
    StackFrame frame(rdram, ctx, 0x18);
    return static_cast<int32_t>(call(rdram, ctx, osRecvMesg_mivora, {boot::kDmaQueue, frame.at(0x10), block ? 1u : 0u}));
}

uint32_t slot_address(int32_t index) { return DmaRequest::kSlots + DmaRequest::kSlotSize * static_cast<uint32_t>(index); }

// The head request's transfer has finished: its caller's word receives the destination.
void complete_head(uint8_t* rdram) {
    const int32_t head = read_s32(rdram, DmaRequest::kHead);
    const uint32_t slot = slot_address(head);
    write_u32(rdram, read_u32(rdram, slot + DmaRequest::kDone), read_u32(rdram, slot + DmaRequest::kDest));
    write_u32(rdram, slot + DmaRequest::kDone, 0);
    write_s32(rdram, DmaRequest::kHead, (head + 1) % static_cast<int32_t>(DmaRequest::kSlotCount));
}

bool level_change_pending(const uint8_t* rdram) { return read_s32(rdram, kLevelRequestWord) != -1; }

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// One PI transfer, waited for.
GAME_FUNCTION_UNPLACED(do_dma_read) {
    const uint32_t rom = a0(ctx);
    const uint32_t dest = a1(ctx);
    const uint32_t size = a2(ctx);
    start_transfer(rdram, ctx, rom, dest, size);
    receive_completion(rdram, ctx, true);
}

// One PI transfer, not waited for (no game code calls it).
GAME_FUNCTION_UNPLACED(start_dma_read) {
    const uint32_t rom = a0(ctx);
    const uint32_t dest = a1(ctx);
    const uint32_t size = a2(ctx);
    start_transfer(rdram, ctx, rom, dest, size);
}

// Synchronous cartridge read through the read cache. Reads of up to 1 KiB never transfer
// directly; longer ones go straight to the destination once it is (or can be backed up within
// the read to) a 16-byte boundary, in an even length, with an odd last byte through the cache.
GAME_FUNCTION_UNPLACED(dma_read) {
    uint32_t rom = a0(ctx);
    uint32_t dest = a1(ctx);
    uint32_t remaining = a2(ctx);
    const uint32_t first_dest = dest;

    const auto cached_start = [&] { return read_u32(rdram, ReadCache::kCachedStart); };
    const auto cached_end = [&] { return read_u32(rdram, ReadCache::kCachedEnd); };
    bool hit = cached_start() <= rom && rom < cached_end();
    for (;;) {
        if (!hit) {
            bool refill = static_cast<int32_t>(remaining) <= static_cast<int32_t>(ReadCache::kBufferBytes);
            if (!refill && (dest & 15) != 0) {
                const uint32_t aligned = dest & ~15u;
                if (aligned < first_dest) {
                    refill = true;
                } else {
                    // The bytes between aligned and dest belong to this read: read them again.
                    rom -= dest - aligned;
                    remaining += dest - aligned;
                    dest = aligned;
                }
            }
            if (!refill) {
                const uint32_t even = remaining & ~1u;
                call(rdram, ctx, do_dma_read, {rom, dest, even});
                if (even == remaining) {
                    return;
                }
                rom += even;
                dest += even;
                remaining = 1;
            }
            const uint32_t start = rom & ~1u;
            write_u32(rdram, ReadCache::kCachedStart, start);
            write_u32(rdram, ReadCache::kCachedEnd, start + ReadCache::kBufferBytes);
            call(rdram, ctx, do_dma_read, {start, read_u32(rdram, ReadCache::kBufferWord), ReadCache::kBufferBytes});
        }
        const uint32_t available = cached_end() - rom;
        const uint32_t n = available < remaining ? available : remaining;
        forward_copy(rdram, dest, read_u32(rdram, ReadCache::kBufferWord) + (rom - cached_start()), static_cast<int32_t>(n));
        remaining -= n;
        if (remaining == 0) {
            return;
        }
        rom = cached_end();
        dest += n;
        hit = false;
    }
}

// Starts the transfer of the oldest pending request. While a level change is pending it waits
// for the transfer and completes the request on the spot.
GAME_FUNCTION(0x80061A58, func_80061A58) {
    const int32_t head = read_s32(rdram, DmaRequest::kHead);
    if (read_s32(rdram, DmaRequest::kTail) == head) {
        return;
    }
    const uint32_t slot = slot_address(head);
    start_transfer(rdram, ctx, read_u32(rdram, slot + DmaRequest::kCartAddress), read_u32(rdram, slot + DmaRequest::kDest),
                   read_u32(rdram, slot + DmaRequest::kSize));
    if (!level_change_pending(rdram)) {
        write_u32(rdram, read_u32(rdram, slot + DmaRequest::kDone), 0);
        return;
    }
    receive_completion(rdram, ctx, true);
    complete_head(rdram);
}

// Queues an asynchronous read; the word at `done` reads 0 until the destination appears there.
// The ring holds four pending requests: a fifth is refused (logged, queue and completion word
// untouched), because queuing it would make the full ring look empty and lose all five.
GAME_FUNCTION(0x80061B90, func_80061B90) {
    const uint32_t rom = a0(ctx);
    const uint32_t dest = a1(ctx);
    const uint32_t size = a2(ctx);
    const uint32_t done = a3(ctx);
    const int32_t tail = read_s32(rdram, DmaRequest::kTail);
    if ((tail + 1) % static_cast<int32_t>(DmaRequest::kSlotCount) == read_s32(rdram, DmaRequest::kHead)) {
        std::fprintf(stderr, "[dma] Cartridge read queue full (4 pending): read of 0x%X bytes from ROM 0x%08X to 0x%08X refused\n",
                     size, rom, dest);
        return;
    }
    const uint32_t slot = slot_address(tail);
    write_u32(rdram, slot + DmaRequest::kCartAddress, rom);
    write_u32(rdram, slot + DmaRequest::kDest, dest);
    write_u32(rdram, slot + DmaRequest::kSize, size);
    write_u32(rdram, slot + DmaRequest::kDone, done);
    write_s32(rdram, DmaRequest::kTail, (tail + 1) % static_cast<int32_t>(DmaRequest::kSlotCount));
    write_u32(rdram, done, 0);
    if (tail == read_s32(rdram, DmaRequest::kHead)) {
        call(rdram, ctx, func_80061A58);
    }
}

// The per-frame service: completes the head request if its completion message has arrived,
// then (re)issues the head's transfer. A transfer whose message is not there yet is simply
// issued again, so no request stays pending for good.
GAME_FUNCTION(0x80061C18, func_80061C18) {
    const uint32_t head_slot = slot_address(read_s32(rdram, DmaRequest::kHead));
    if (read_u32(rdram, head_slot + DmaRequest::kDone) != 0) {
        if (receive_completion(rdram, ctx, false) == 0) {
            complete_head(rdram);
        }
    }
    call(rdram, ctx, func_80061A58);
}
