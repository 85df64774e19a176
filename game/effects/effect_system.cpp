// The effect system: records from the world's fixed pool on one active list, oldest first;
// allocation reuses the oldest record when the pool is empty, so spawning never fails; the
// update pass runs once a frame and leaves records appended during it for the next frame; the
// draw pass draws every record; listeners hear of a record's death.
#include <cstdio>

#include "effects_private.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/world.h"
#include "tessaline/error_handling.h"

namespace quorix::game {
namespace {

uint32_t next_of(const uint8_t* rdram, uint32_t record) { return read_u32(rdram, record + EffectRecord::kNext); }
uint32_t head_of(const uint8_t* rdram, uint32_t world) { return read_u32(rdram, world + GameWorld::kEffectHead); }
uint32_t type_of(const uint8_t* rdram, uint32_t record) { return read_u32(rdram, record + EffectRecord::kType); }

// Runs the record's kill slot. A record without a type has no slots: reading one through
// address 0 ended the game, so nothing is called for it.
void run_kill_slot(uint8_t* rdram, mivora_context* ctx, uint32_t record) {
    if (type_of(rdram, record) != 0) {
        effects_detail::call_type_slot(rdram, ctx, record, EffectType::kKill);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::effects_detail;

// The descriptor of a type id: id 0 the first, id 1 none, ids 2..19 one further each. Ids outside
// 0..19 (negative ones included) have none.
GAME_FUNCTION(0x80070950, func_80070950) {
    const uint32_t id = a0(ctx);
    uint32_t type = 0;
    if (id == 0) {
        type = effect_types::kTable;
    } else if (id != effect_types::kTypeless && id <= effect_types::kLastId) {
        type = effect_types::kTable + EffectType::kSize * (id - 1);
    }
    set_v0(ctx, type);
}

// A zero-filled record of the type at the tail of the world's list. With the pool empty the
// oldest record is taken (its kill slot run) and reused; the update pass's cursor and stop mark
// are moved off it first. The init slot is left to the caller.
GAME_FUNCTION(0x80070A64, func_80070A64) {
    const uint32_t world = a0(ctx);
    const uint32_t id = a1(ctx);
    uint32_t record = call(rdram, ctx, func_8007F524, {world + GameWorld::kEffectPool});
    if (record == 0) {
        record = head_of(rdram, world);
        if (record == 0) {
            // The game wrote through address 0 here; the pool's 128 records can only all be free.
            TESSALINE_FATAL("The level's effect pool is exhausted with no effect to reuse");
        }
        write_u32(rdram, world + GameWorld::kEffectHead, next_of(rdram, record));
        if (read_u32(rdram, effect_words::kPassCursor) == record) {
            write_u32(rdram, effect_words::kPassCursor, 0);
        }
        if (read_u32(rdram, effect_words::kStopMark) == record) {
            write_u32(rdram, effect_words::kStopMark, next_of(rdram, record));
        }
        run_kill_slot(rdram, ctx, record);
    }
    for (uint32_t offset = 0; offset < EffectRecord::kSize; offset += 4) {
        write_u32(rdram, record + offset, 0);
    }
    write_u32(rdram, record + EffectRecord::kType, call(rdram, ctx, func_80070950, {id}));
    const uint32_t tail = read_u32(rdram, world + GameWorld::kEffectTail);
    write_u32(rdram, tail != 0 ? tail + EffectRecord::kNext : world + GameWorld::kEffectHead, record);
    write_u32(rdram, world + GameWorld::kEffectTail, record);
    if (read_u32(rdram, effect_words::kStopMark) == 0) {
        write_u32(rdram, effect_words::kStopMark, record);
    }
    set_v0(ctx, record);
}

// The per-frame update pass: each record's update slot (unless killed), then killed records are
// unlinked, their kill slot run and their node given back. Records appended during the pass wait
// for the next frame; a record taken by an allocation during its own update is not touched again.
GAME_FUNCTION(0x80071120, func_80071120) {
    const uint32_t world = a0(ctx);
    const uint32_t dt_bits = a1(ctx);
    write_u32(rdram, effect_words::kStopMark, 0);
    uint32_t previous = 0;
    uint32_t current = head_of(rdram, world);
    for (;;) {
        write_u32(rdram, effect_words::kPassCursor, current);
        if (current == read_u32(rdram, effect_words::kStopMark) || current == 0) {
            write_u32(rdram, effect_words::kPassCursor, 0);
            return;
        }
        // Mended: a record without a type (id 1) had its slots read through address 0, which
        // ended the game; it is removed here with no slot called.
        const bool typeless = type_of(rdram, current) == 0;
        if (typeless) {
            std::fprintf(stderr, "An effect without a type is removed unrun\n");
        } else if (read_s32(rdram, current + EffectRecord::kKill) == 0) {
            call_type_slot(rdram, ctx, current, EffectType::kUpdate, {dt_bits});
        }
        if (head_of(rdram, world) == current && previous != 0) {
            previous = 0;  // the previous record was taken by an allocation during the update
        }
        if (read_u32(rdram, effect_words::kPassCursor) == 0) {
            previous = 0;  // the record itself was taken
            current = head_of(rdram, world);
            continue;
        }
        if (typeless || read_s32(rdram, current + EffectRecord::kKill) != 0) {
            const uint32_t next = next_of(rdram, current);
            write_u32(rdram, previous != 0 ? previous + EffectRecord::kNext : world + GameWorld::kEffectHead, next);
            if (read_u32(rdram, world + GameWorld::kEffectTail) == current) {
                write_u32(rdram, world + GameWorld::kEffectTail, previous);
            }
            run_kill_slot(rdram, ctx, current);
            call(rdram, ctx, func_8007F55C, {world + GameWorld::kEffectPool, current});
            current = previous != 0 ? next_of(rdram, previous) : head_of(rdram, world);
        } else {
            previous = current;
            current = next_of(rdram, current);
        }
    }
}

// The draw pass: every record's draw slot with the view, oldest first. Records without a type
// have no draw slot and are passed over.
GAME_FUNCTION(0x8007125C, func_8007125C) {
    const uint32_t world = a0(ctx);
    const uint32_t view = a1(ctx);
    for (uint32_t record = head_of(rdram, world); record != 0; record = next_of(rdram, record)) {
        if (type_of(rdram, record) != 0) {
            call_type_slot(rdram, ctx, record, EffectType::kDraw, {view});
        }
    }
}

// Kill-flag setter (a type slot).
GAME_FUNCTION(0x80070C3C, func_80070C3C) {
    const uint32_t record = a0(ctx);
    write_u32(rdram, record + EffectRecord::kKill, a1(ctx));
}

// Adds a listener {callback, argument} at the head of the record's list.
GAME_FUNCTION(0x800710B8, func_800710B8) {
    const uint32_t record = a0(ctx), callback = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_800509F0, {current_world(rdram), record + EffectRecord::kListeners, callback, argument});
}

// Removes the first listener with that callback and argument.
GAME_FUNCTION(0x800710EC, func_800710EC) {
    const uint32_t record = a0(ctx), callback = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_80050A44, {current_world(rdram), record + EffectRecord::kListeners, callback, argument});
}

// The kill slot of kinds with listeners: the list is taken off the record first, then every
// listener hears message 38 with the record, then the nodes go back to the world's pool.
GAME_FUNCTION(0x80070BC4, func_80070BC4) {
    const uint32_t record = a0(ctx);
    const uint32_t first = read_u32(rdram, record + EffectRecord::kListeners);
    write_u32(rdram, record + EffectRecord::kListeners, 0);
    for (uint32_t node = first; node != 0;) {
        const uint32_t next = read_u32(rdram, node + ListenerNode::kNext);
        call_address(rdram, ctx, read_u32(rdram, node + ListenerNode::kCallback),
                     {read_u32(rdram, node + ListenerNode::kReceiver), kEffectDiedMessage, record});
        node = next;
    }
    if (first != 0) {
        call(rdram, ctx, func_8008CCA0, {current_world(rdram), first});
    }
}
