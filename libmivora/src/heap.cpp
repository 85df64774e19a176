// The mod heap: a constant-time allocator over console RAM. Fragments are binned by the
// power of two below their size; a request is rounded up to a power of two (header included)
// and served from the first non-empty bin at or above it, so finding a fragment is one bit
// scan. Freed fragments merge with free neighbours at once.
//
// All bookkeeping lives in console RAM: an instance record at the heap start, then the arena.
// Every fragment starts with a 16-byte header; free fragments also link their bin list in the
// next 8 bytes. Offsets are host offsets into console RAM (console address - 0x80000000);
// 0 means "none" (the arena never starts at offset 0). Words are host-order values at
// word-aligned offsets, like every other word of console RAM.
#include "mivora/heap.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "mivora/rdram.h"
#include "mod_runtime_links.h"

namespace mivora {
namespace {

constexpr uint32_t kAlignment = 16;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kMinFragment = 32; // header + the two free-list links, rounded to the alignment
constexpr uint32_t kNumBins = 32;
constexpr uint32_t kInstanceMagic = 0x4D4F4448u; // "MODH"
constexpr uint32_t kUsedMagic = 0x55534544u;     // "USED"
constexpr uint32_t kFreeMagic = 0x46524545u;     // "FREE"

// Instance record layout.
constexpr uint32_t kInstMagic = 0;
constexpr uint32_t kInstArenaBegin = 4;
constexpr uint32_t kInstArenaEnd = 8;
constexpr uint32_t kInstNonEmpty = 12;
constexpr uint32_t kInstFreeBytes = 16;
constexpr uint32_t kInstBins = 32; // kNumBins words
constexpr uint32_t kInstanceSize = kInstBins + 4 * kNumBins;

// Fragment header layout.
constexpr uint32_t kFragNextPhys = 0;
constexpr uint32_t kFragPrevPhys = 4;
constexpr uint32_t kFragSize = 8;
constexpr uint32_t kFragState = 12;
constexpr uint32_t kFragNextFree = 16;
constexpr uint32_t kFragPrevFree = 20;

// The heap's start offset; 0 while no heap exists. Set once per game start by init_heap.
uint32_t heap_offset = 0;

uint32_t load(const uint8_t* rdram, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, rdram + offset, 4);
    return v;
}
void store(uint8_t* rdram, uint32_t offset, uint32_t value) { std::memcpy(rdram + offset, &value, 4); }

struct Heap {
    uint8_t* rdram;
    uint32_t inst;

    uint32_t arena_begin() const { return load(rdram, inst + kInstArenaBegin); }
    uint32_t arena_end() const { return load(rdram, inst + kInstArenaEnd); }

    // A fragment offset that lies inside the arena with room for a minimal fragment.
    bool is_fragment_offset(uint32_t frag) const {
        return frag >= arena_begin() && frag <= arena_end() - kMinFragment && ((frag - arena_begin()) % kAlignment) == 0;
    }

    static uint32_t bin_of(uint32_t size) { return 31u - static_cast<uint32_t>(std::countl_zero(size)); }

    void bin_insert(uint32_t frag) {
        const uint32_t bin = bin_of(load(rdram, frag + kFragSize));
        const uint32_t head = load(rdram, inst + kInstBins + 4 * bin);
        store(rdram, frag + kFragState, kFreeMagic);
        store(rdram, frag + kFragNextFree, head);
        store(rdram, frag + kFragPrevFree, 0);
        if (head != 0) {
            store(rdram, head + kFragPrevFree, frag);
        }
        store(rdram, inst + kInstBins + 4 * bin, frag);
        store(rdram, inst + kInstNonEmpty, load(rdram, inst + kInstNonEmpty) | (1u << bin));
        store(rdram, inst + kInstFreeBytes, load(rdram, inst + kInstFreeBytes) + load(rdram, frag + kFragSize));
    }

    void bin_remove(uint32_t frag) {
        const uint32_t bin = bin_of(load(rdram, frag + kFragSize));
        const uint32_t next = load(rdram, frag + kFragNextFree);
        const uint32_t prev = load(rdram, frag + kFragPrevFree);
        if (prev != 0) {
            store(rdram, prev + kFragNextFree, next);
        } else {
            store(rdram, inst + kInstBins + 4 * bin, next);
            if (next == 0) {
                store(rdram, inst + kInstNonEmpty, load(rdram, inst + kInstNonEmpty) & ~(1u << bin));
            }
        }
        if (next != 0) {
            store(rdram, next + kFragPrevFree, prev);
        }
        store(rdram, inst + kInstFreeBytes, load(rdram, inst + kInstFreeBytes) - load(rdram, frag + kFragSize));
    }

    bool is_free(uint32_t frag) const { return frag != 0 && load(rdram, frag + kFragState) == kFreeMagic; }
};

bool current_heap(uint8_t* rdram, Heap& out) {
    if (rdram == nullptr || heap_offset == 0 || load(rdram, heap_offset + kInstMagic) != kInstanceMagic) {
        return false;
    }
    out = Heap{rdram, heap_offset};
    return true;
}

} // namespace

void init_heap(uint8_t* rdram, uint32_t start_address) {
    const uint64_t aligned = (static_cast<uint64_t>(start_address) + (kAlignment - 1)) & ~static_cast<uint64_t>(kAlignment - 1);
    const uint32_t offset = static_cast<uint32_t>((aligned - kRdramBase) & 0xFFFFFFFFu);
    const uint32_t size = offset < kRdramWindowSize ? static_cast<uint32_t>(kRdramWindowSize) - offset : 0;
    std::printf("Initializing mivora heap at offset 0x%08X with size 0x%08X\n", offset, size);

    heap_offset = 0;
    // The instance record, then at least one minimal fragment, must fit; offset 0 is reserved
    // as "none" in the links.
    if (offset == 0 || size < kInstanceSize + kMinFragment) {
        return;
    }
    std::memset(rdram + offset, 0, kInstanceSize);
    const uint32_t arena_begin = offset + kInstanceSize;
    const uint32_t arena_end = offset + size; // both multiples of 16
    store(rdram, offset + kInstArenaBegin, arena_begin);
    store(rdram, offset + kInstArenaEnd, arena_end);
    store(rdram, offset + kInstMagic, kInstanceMagic);
    heap_offset = offset;

    Heap heap{rdram, offset};
    store(rdram, arena_begin + kFragNextPhys, 0);
    store(rdram, arena_begin + kFragPrevPhys, 0);
    store(rdram, arena_begin + kFragSize, arena_end - arena_begin);
    heap.bin_insert(arena_begin);
}

void* alloc(uint8_t* rdram, size_t size) {
    Heap heap;
    if (size == 0 || !current_heap(rdram, heap)) {
        return nullptr;
    }
    if (size > (1u << 30)) {
        return nullptr; // larger than any arena of the 512 MiB window can serve
    }
    uint32_t amount = std::bit_ceil(static_cast<uint32_t>(size) + kHeaderSize);
    amount = amount < kMinFragment ? kMinFragment : amount;
    const uint32_t wanted_bin = Heap::bin_of(amount);
    const uint32_t candidates = load(rdram, heap.inst + kInstNonEmpty) & ~((1u << wanted_bin) - 1u);
    if (candidates == 0) {
        return nullptr;
    }
    const uint32_t bin = static_cast<uint32_t>(std::countr_zero(candidates));
    const uint32_t frag = load(rdram, heap.inst + kInstBins + 4 * bin);
    heap.bin_remove(frag);

    const uint32_t frag_size = load(rdram, frag + kFragSize);
    if (frag_size - amount >= kMinFragment) {
        const uint32_t rest = frag + amount;
        const uint32_t next = load(rdram, frag + kFragNextPhys);
        store(rdram, rest + kFragNextPhys, next);
        store(rdram, rest + kFragPrevPhys, frag);
        store(rdram, rest + kFragSize, frag_size - amount);
        if (next != 0) {
            store(rdram, next + kFragPrevPhys, rest);
        }
        store(rdram, frag + kFragNextPhys, rest);
        store(rdram, frag + kFragSize, amount);
        heap.bin_insert(rest);
    }
    store(rdram, frag + kFragState, kUsedMagic);
    return rdram + frag + kHeaderSize;
}

void free(uint8_t* rdram, void* ptr) {
    Heap heap;
    if (ptr == nullptr || !current_heap(rdram, heap)) {
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(ptr);
    if (p < rdram + kHeaderSize || p >= rdram + kRdramWindowSize) {
        return;
    }
    uint32_t frag = static_cast<uint32_t>(p - rdram) - kHeaderSize;
    // Only a block this heap handed out and that is still in use is released; anything else
    // (a stray pointer, a second release) is ignored rather than corrupting the bins.
    if (!heap.is_fragment_offset(frag) || load(rdram, frag + kFragState) != kUsedMagic) {
        return;
    }
    uint32_t size = load(rdram, frag + kFragSize);
    const uint32_t prev = load(rdram, frag + kFragPrevPhys);
    const uint32_t next = load(rdram, frag + kFragNextPhys);
    if (heap.is_free(next)) {
        heap.bin_remove(next);
        const uint32_t after = load(rdram, next + kFragNextPhys);
        size += load(rdram, next + kFragSize);
        store(rdram, frag + kFragNextPhys, after);
        if (after != 0) {
            store(rdram, after + kFragPrevPhys, frag);
        }
        store(rdram, next + kFragState, 0);
    }
    store(rdram, frag + kFragSize, size);
    if (heap.is_free(prev)) {
        heap.bin_remove(prev);
        const uint32_t after = load(rdram, frag + kFragNextPhys);
        store(rdram, prev + kFragNextPhys, after);
        if (after != 0) {
            store(rdram, after + kFragPrevPhys, prev);
        }
        store(rdram, prev + kFragSize, load(rdram, prev + kFragSize) + size);
        store(rdram, frag + kFragState, 0);
        frag = prev;
    }
    heap.bin_insert(frag);
}

uint32_t heap_console_address(uint8_t* rdram, const void* ptr) {
    if (ptr == nullptr) {
        return 0;
    }
    return kRdramBase + static_cast<uint32_t>(static_cast<const uint8_t*>(ptr) - rdram);
}

size_t heap_free_bytes(uint8_t* rdram) {
    Heap heap;
    if (!current_heap(rdram, heap)) {
        return 0;
    }
    return load(rdram, heap.inst + kInstFreeBytes);
}

namespace {

// "mivora_alloc": a0 = size (low 32 bits); v0 = console address of the block, or 0 when the
// heap cannot serve it.
void mivora_alloc_export(uint8_t* rdram, mivora_context* ctx) {
    void* block = alloc(rdram, static_cast<uint32_t>(ctx->r4));
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(heap_console_address(rdram, block))));
}

// "mivora_free": a0 = console address; 0 and addresses outside the window do nothing.
void mivora_free_export(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t address = static_cast<uint32_t>(ctx->r4);
    if (address == 0 || address < kRdramBase || address - kRdramBase >= kRdramWindowSize) {
        return;
    }
    free(rdram, rdram + (address - kRdramBase));
}

} // namespace

void register_heap_exports() {
    overlays::register_base_export("mivora_alloc", &mivora_alloc_export);
    overlays::register_base_export("mivora_free", &mivora_free_export);
}

} // namespace mivora
