// NodePool: the game's fixed-size free-list allocator. A 12-byte record in console RAM over a
// block of equal nodes; a free node's first word links to the next free node. Pop and push are
// last in, first out; the pool never checks, counts or clears the nodes it hands out.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

namespace NodePool {
inline constexpr uint32_t kNodeSize = 0x0, kBlock = 0x4, kFreeHead = 0x8, kSize = 12;
} // namespace NodePool

// Pops a node for a caller that writes through it at once. The game's own callers did so
// unchecked and wrote through address 0 once the pool ran dry; this build ends through the
// fatal path naming the pool instead. The pool's pop itself still answers 0.
uint32_t pop_node_or_fail(uint8_t* rdram, mivora_context* ctx, uint32_t pool, const char* pool_name);

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_8007F3C0);   // a0 pool (+0x04 holds the block), a1 node size, a2 count
DECLARE_GAME_FUNCTION(func_8007F404);   // a0 pool, a1 node size, a2 count: block from the main pool
DECLARE_GAME_FUNCTION(func_8007F494);   // the same over a permanent block
DECLARE_GAME_FUNCTION(func_8007F524);   // a0 pool -> v0 node or 0
DECLARE_GAME_FUNCTION(func_8007F540);   // a second copy of the pop
DECLARE_GAME_FUNCTION(func_8007F55C);   // a0 pool, a1 node (0 ignored)
