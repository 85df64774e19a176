// Deferred calls: game code that must not change the world while it is walked queues a call on
// the world instead; the queue is drained at fixed points of the frame. Also the cleared 16- and
// 20-byte nodes other game code chains together.
#include "quorix_game/support.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

// Gives back a chain of nodes linked through `next`.
void release_chain(uint8_t* rdram, mivora_context* ctx, uint32_t pool, uint32_t node, uint32_t next) {
    while (node != 0) {
        const uint32_t following = read_u32(rdram, node + next);
        call(rdram, ctx, func_8007F55C, {pool, node});
        node = following;
    }
}

// A cleared node of one of the world's small-node pools; an empty pool stops through the fatal
// path (the game wrote through the 0 the pop answered).
uint32_t cleared_node(uint8_t* rdram, mivora_context* ctx, uint32_t pool, uint32_t size, const char* name) {
    const uint32_t node = pop_node_or_fail(rdram, ctx, pool, name);
    call(rdram, ctx, bzero_mivora, {node, size});
    return node;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Queues function(first, second, third) on the world; the newest call runs first.
GAME_FUNCTION(0x8008CCE8, func_8008CCE8) {
    const uint32_t world = a0(ctx);
    const uint32_t function = a1(ctx);
    const uint32_t first = a2(ctx);
    const uint32_t second = a3(ctx);
    const uint32_t third = stack_arg(rdram, ctx, 16);
    const uint32_t node = cleared_node(rdram, ctx, world + GameWorld::kNodes20Pool, DeferredCall::kSize, "deferred-call pool");
    write_u32(rdram, node + DeferredCall::kFunction, function);
    write_u32(rdram, node + DeferredCall::kFirst, first);
    write_u32(rdram, node + DeferredCall::kSecond, second);
    write_u32(rdram, node + DeferredCall::kThird, third);
    write_u32(rdram, node + DeferredCall::kNext, read_u32(rdram, world + GameWorld::kDeferredCalls));
    write_u32(rdram, world + GameWorld::kDeferredCalls, node);
}

// Runs the queue until it is empty: each pass detaches the list, runs it newest first and gives
// its nodes back; calls queued meanwhile run in a further pass.
GAME_FUNCTION(0x8008CE0C, func_8008CE0C) {
    const uint32_t world = a0(ctx);
    for (uint32_t list = read_u32(rdram, world + GameWorld::kDeferredCalls); list != 0;
         list = read_u32(rdram, world + GameWorld::kDeferredCalls)) {
        write_u32(rdram, world + GameWorld::kDeferredCalls, 0);
        for (uint32_t node = list; node != 0; node = read_u32(rdram, node + DeferredCall::kNext)) {
            call_address(rdram, ctx, read_u32(rdram, node + DeferredCall::kFunction),
                         {read_u32(rdram, node + DeferredCall::kFirst), read_u32(rdram, node + DeferredCall::kSecond),
                          read_u32(rdram, node + DeferredCall::kThird)});
        }
        release_chain(rdram, ctx, world + GameWorld::kNodes20Pool, list, DeferredCall::kNext);
    }
    write_u32(rdram, world + GameWorld::kDeferredCalls, 0);
}

// Cancels every queued call whose first argument is value; the others keep their order.
GAME_FUNCTION(0x8008CD78, func_8008CD78) {
    const uint32_t world = a0(ctx);
    const uint32_t value = a1(ctx);
    uint32_t link = world + GameWorld::kDeferredCalls;
    uint32_t removed = 0;
    for (uint32_t node = read_u32(rdram, link); node != 0; node = read_u32(rdram, link)) {
        if (read_u32(rdram, node + DeferredCall::kFirst) == value) {
            write_u32(rdram, link, read_u32(rdram, node + DeferredCall::kNext));
            write_u32(rdram, node + DeferredCall::kNext, removed);
            removed = node;
        } else {
            link = node + DeferredCall::kNext;
        }
    }
    release_chain(rdram, ctx, world + GameWorld::kNodes20Pool, removed, DeferredCall::kNext);
}

// A cleared 20-byte node (chained by its user through +0x10).
GAME_FUNCTION(0x8008CC64, func_8008CC64) {
    const uint32_t world = a0(ctx);
    set_v0(ctx, cleared_node(rdram, ctx, world + GameWorld::kNodes20Pool, DeferredCall::kSize, "20-byte node pool"));
}

// Gives back a chain of 20-byte nodes.
GAME_FUNCTION(0x8008CCA0, func_8008CCA0) {
    const uint32_t world = a0(ctx);
    const uint32_t node = a1(ctx);
    release_chain(rdram, ctx, world + GameWorld::kNodes20Pool, node, DeferredCall::kNext);
}

// A cleared 16-byte node (chained by its user through +0x0C).
GAME_FUNCTION(0x8008CBE0, func_8008CBE0) {
    const uint32_t world = a0(ctx);
    set_v0(ctx, cleared_node(rdram, ctx, world + GameWorld::kNodes16Pool, Node16::kSize, "16-byte node pool"));
}

// Gives back a chain of 16-byte nodes.
GAME_FUNCTION(0x8008CC1C, func_8008CC1C) {
    const uint32_t world = a0(ctx);
    const uint32_t node = a1(ctx);
    release_chain(rdram, ctx, world + GameWorld::kNodes16Pool, node, Node16::kNext);
}
