// The controllable-actor roster: the actors of the level the player can steer, and which one is
// steered now. Control changes only in func_8006C870, which tells the actor losing control and
// then the one gaining it through their control notices.
#include <cstdio>

#include "actors/actors_private.h"
#include "quorix_game/memory.h"

namespace quorix::game {
namespace {

using namespace actor_detail;

int32_t roster_index(const uint8_t* rdram) { return read_s32(rdram, ActorRoster::kIndex); }
int32_t roster_count(const uint8_t* rdram) { return read_s32(rdram, ActorRoster::kCount); }
uint32_t roster_entry(const uint8_t* rdram, int32_t i) {
    return read_u32(rdram, ActorRoster::kActors + 4 * static_cast<uint32_t>(i));
}

// First position of the actor, or -1 (the roster's search, as the removal and the hand-over use
// it).
int32_t find(const uint8_t* rdram, uint32_t actor) {
    const int32_t count = roster_count(rdram);
    for (int32_t i = 0; i < count; i++) {
        if (roster_entry(rdram, i) == actor) {
            return i;
        }
    }
    return ActorRoster::kNone;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::actor_detail;

// The controlled actor, or 0 when control rests with no actor.
GAME_FUNCTION(0x8006C7F4, func_8006C7F4) {
    const int32_t index = roster_index(rdram);
    set_v0(ctx, index < 0 ? 0u : roster_entry(rdram, index));
}

// The actor's first index in the roster, or -1.
GAME_FUNCTION(0x8006C828, func_8006C828) {
    const uint32_t actor = a0(ctx);
    set_v0(ctx, static_cast<uint32_t>(roster_count(rdram) <= 0 ? ActorRoster::kNone : find(rdram, actor)));
}

// Registers an actor at the end of the roster. The array has room for 18; the game wrote a
// nineteenth over the data that follows it, so one past the room is refused.
GAME_FUNCTION(0x8006C968, func_8006C968) {
    const uint32_t actor = a0(ctx);
    const int32_t count = roster_count(rdram);
    if (count >= ActorRoster::kCapacity) {
        std::fprintf(stderr, "[actors] Actor roster full (%d actors): actor 0x%08X not registered\n", count, actor);
        return;
    }
    write_u32(rdram, ActorRoster::kActors + 4 * static_cast<uint32_t>(count), actor);
    write_s32(rdram, ActorRoster::kCount, count + 1);
}

// Passes control to the actor at index a0 (-1: to no actor): the old actor loses its flag and
// hears first, with the index still its own; then the new one gets the flag and hears.
GAME_FUNCTION(0x8006C870, func_8006C870) {
    const int32_t next = static_cast<int32_t>(a0(ctx));

    const int32_t old = roster_index(rdram);
    if (old == next) {
        return;
    }
    if (old >= 0) {
        const uint32_t losing = roster_entry(rdram, old);
        clear_body_flags(rdram, losing, ControllableActor::kFlagControlled);
        const uint32_t gaining = next >= 0 ? roster_entry(rdram, next) : 0u;
        call_class_slot(rdram, ctx, losing, actor_slots::kControlNotice, {0u, gaining});
    }
    // The lost notice may itself have switched control: the partner is whoever holds it now.
    const int32_t previous = roster_index(rdram);
    write_s32(rdram, ActorRoster::kIndex, next);
    if (next >= 0) {
        const uint32_t gaining = roster_entry(rdram, next);
        set_body_flags(rdram, gaining, ControllableActor::kFlagControlled);
        const uint32_t partner = previous >= 0 ? roster_entry(rdram, previous) : 0u;
        call_class_slot(rdram, ctx, gaining, actor_slots::kControlNotice, {1u, partner});
    }
}

// Removes the actor's first entry; the controlled actor loses control (null partner) before the
// gap closes, and an index above the gap moves down with its actor.
GAME_FUNCTION(0x8006C990, func_8006C990) {
    const uint32_t actor = a0(ctx);
    if (roster_count(rdram) <= 0) {
        return;
    }
    const int32_t i = find(rdram, actor);
    if (i < 0) {
        return;
    }
    if (i == roster_index(rdram)) {
        call(rdram, ctx, func_8006C870, {static_cast<uint32_t>(ActorRoster::kNone)});
    }
    const int32_t count = roster_count(rdram);
    const uint32_t slot = ActorRoster::kActors + 4 * static_cast<uint32_t>(i);
    call(rdram, ctx, custom_memmove, {slot, slot + 4, static_cast<uint32_t>(count - i - 1) * 4});
    if (i < roster_index(rdram)) {
        write_s32(rdram, ActorRoster::kIndex, roster_index(rdram) - 1);
    }
    write_s32(rdram, ActorRoster::kCount, roster_count(rdram) - 1);
}

// Releases control: no actor is steered afterwards.
GAME_FUNCTION(0x8006CA6C, func_8006CA6C) {
    call(rdram, ctx, func_8006C870, {static_cast<uint32_t>(ActorRoster::kNone)});
}

// Gives control to the actor; an actor that is not registered gets none, and control is
// released instead.
GAME_FUNCTION(0x8006CAF8, func_8006CAF8) {
    const uint32_t actor = a0(ctx);
    const int32_t index = roster_count(rdram) > 0 ? find(rdram, actor) : ActorRoster::kNone;
    call(rdram, ctx, func_8006C870, {static_cast<uint32_t>(index)});
}
