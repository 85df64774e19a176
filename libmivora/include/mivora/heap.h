// The mod heap: a constant-time allocator whose whole bookkeeping lives in console RAM, from a
// 16-byte boundary at or after the given start to the end of the 512 MiB window (console
// address 0xA0000000). Blocks are 16-byte aligned. There is no lock: only console threads
// (one at a time) and the game start allocate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mivora {

// Creates the heap over [align16(start), 0xA0000000) and prints
// "Initializing mivora heap at offset 0x%08X with size 0x%08X\n". A start past the window
// leaves no heap (every allocation then fails).
void init_heap(uint8_t* rdram, uint32_t start_address);

// A host pointer to a new 16-byte-aligned block inside the heap, or null when the size is 0,
// the heap cannot serve it or no heap exists.
void* alloc(uint8_t* rdram, size_t size);

// Releases a block from alloc. Null, pointers outside the heap and blocks that are not in use
// (a second release) are ignored.
void free(uint8_t* rdram, void* ptr);

// Console address of a heap block (0 for null), and back.
uint32_t heap_console_address(uint8_t* rdram, const void* ptr);

// Bytes still free in the heap (the sum of free fragments, bookkeeping excluded).
size_t heap_free_bytes(uint8_t* rdram);

// Registers "mivora_alloc" and "mivora_free" as plain base exports.
void register_heap_exports();

} // namespace mivora
