// Transfers between console RAM and dmem. Both memories keep bytes at address ^ 3 inside host
// words, so when the dmem address shares the RAM address's word alignment (the RAM side is
// always a multiple of 8) whole words move as they are; other transfers go byte by byte.
#include "dmem_access.h"

#include <algorithm>

#include "mivora/rdram.h"

namespace quorix::rsp {
namespace {

// Calls move(dmem_offset, ram_offset, length) for each piece of a transfer that neither wraps
// round the end of dmem nor leaves word alignment.
template <typename Move, typename MoveByte>
void split_transfer(uint32_t ram, uint32_t dmem_addr, uint32_t n, Move move_words, MoveByte move_byte) {
    const size_t ram_base = mivora::ram_offset(mivora::kRdramBase | (ram & kRamAddressMask & ~7u));
    uint32_t done = 0;
    while (done < n) {
        const uint32_t d = (dmem_addr + done) & kDmemMask;
        const size_t r = ram_base + done;
        if ((d & 3) == 0 && (r & 3) == 0 && n - done >= 4) {
            const uint32_t words = std::min(n - done, 0x1000 - d) & ~3u;
            move_words(d, r, words);
            done += words;
        } else {
            move_byte(d, r);
            done++;
        }
    }
}

} // namespace

void dma_to_dmem(const uint8_t* rdram, uint32_t ram, uint32_t dmem_addr, uint32_t n) {
    split_transfer(
        ram, dmem_addr, n, [&](uint32_t d, size_t r, uint32_t len) { std::memcpy(dmem + d, rdram + r, len); },
        [&](uint32_t d, size_t r) { dmem[d ^ 3] = rdram[r ^ 3]; });
}

void dma_from_dmem(uint8_t* rdram, uint32_t ram, uint32_t dmem_addr, uint32_t n) {
    split_transfer(
        ram, dmem_addr, n, [&](uint32_t d, size_t r, uint32_t len) { std::memcpy(rdram + r, dmem + d, len); },
        [&](uint32_t d, size_t r) { rdram[r ^ 3] = dmem[d ^ 3]; });
}

} // namespace quorix::rsp
