// The node pools: carving a block into a free list, and the constant-time pop and push every
// short-lived record of a level (pairs, contacts, deferred calls, effects, timelines) goes
// through.
#include <string>

#include "quorix_game/memory.h"
#include "quorix_game/node_pool.h"
#include "tessaline/error_handling.h"

namespace quorix::game {
namespace {

// Links the nodes of the block at pool +0x04 into the free list, first node first.
void link_nodes(uint8_t* rdram, uint32_t pool, uint32_t node_size, int32_t count) {
    const uint32_t block = read_u32(rdram, pool + NodePool::kBlock);
    write_u32(rdram, pool + NodePool::kNodeSize, node_size);
    write_u32(rdram, pool + NodePool::kFreeHead, block);
    for (int32_t i = 1; i < count; i++) {
        write_u32(rdram, block + static_cast<uint32_t>(i - 1) * node_size, block + static_cast<uint32_t>(i) * node_size);
    }
    const int32_t last = count > 1 ? count - 1 : 0;
    write_u32(rdram, block + static_cast<uint32_t>(last) * node_size, 0);
}

uint32_t pop(uint8_t* rdram, uint32_t pool) {
    const uint32_t head = read_u32(rdram, pool + NodePool::kFreeHead);
    if (head != 0) {
        write_u32(rdram, pool + NodePool::kFreeHead, read_u32(rdram, head));
    }
    return head;
}

} // namespace

uint32_t pop_node_or_fail(uint8_t* rdram, mivora_context* ctx, uint32_t pool, const char* pool_name) {
    const uint32_t node = call(rdram, ctx, func_8007F540, {pool});
    if (node == 0) {
        const std::string text = std::string("The level's ") + pool_name + " is exhausted";
        TESSALINE_FATAL(text.c_str());
    }
    return node;
}

} // namespace quorix::game

using namespace quorix::game;

// Initialises a pool over the block its +0x04 already names.
GAME_FUNCTION(0x8007F3C0, func_8007F3C0) {
    const uint32_t pool = a0(ctx);
    const uint32_t node_size = a1(ctx);
    const auto count = static_cast<int32_t>(a2(ctx));
    link_nodes(rdram, pool, node_size, count);
}

// A pool over count x size bytes of the main pool (not cleared; the product wraps as the
// console's 32-bit multiply does).
GAME_FUNCTION(0x8007F404, func_8007F404) {
    const uint32_t pool = a0(ctx);
    const uint32_t node_size = a1(ctx);
    const auto count = static_cast<int32_t>(a2(ctx));
    write_u32(rdram, pool + NodePool::kBlock, call(rdram, ctx, main_alloc_nozero, {static_cast<uint32_t>(count) * node_size}));
    link_nodes(rdram, pool, node_size, count);
}

// A pool over a permanent block at the base of the main pool, which survives level changes.
GAME_FUNCTION(0x8007F494, func_8007F494) {
    const uint32_t pool = a0(ctx);
    const uint32_t node_size = a1(ctx);
    const auto count = static_cast<int32_t>(a2(ctx));
    write_u32(rdram, pool + NodePool::kBlock, call(rdram, ctx, func_800613F8, {static_cast<uint32_t>(count) * node_size}));
    link_nodes(rdram, pool, node_size, count);
}

// Takes the first free node, or answers 0 when the pool is exhausted.
GAME_FUNCTION(0x8007F524, func_8007F524) {
    const uint32_t pool = a0(ctx);
    set_v0(ctx, pop(rdram, pool));
}

// The game's second copy of the pop, used by other callers.
GAME_FUNCTION(0x8007F540, func_8007F540) {
    const uint32_t pool = a0(ctx);
    set_v0(ctx, pop(rdram, pool));
}

// Gives a node back; it becomes the next one handed out. A node of 0 is ignored.
GAME_FUNCTION(0x8007F55C, func_8007F55C) {
    const uint32_t pool = a0(ctx);
    const uint32_t node = a1(ctx);
    if (node != 0) {
        write_u32(rdram, node, read_u32(rdram, pool + NodePool::kFreeHead));
        write_u32(rdram, pool + NodePool::kFreeHead, node);
    }
}
