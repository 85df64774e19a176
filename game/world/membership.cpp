// World membership: an object joins the world with its whole subtree (root lists, the object and
// body hierarchy lists in tree order, group slots, pair bookkeeping, join messages) and leaves
// it the same way; finds by id and class; the iteration cursor; group slots.
#include "quorix_game/memory.h"
#include "quorix_game/world.h"
#include "tessaline/error_handling.h"
#include "world_private.h"

namespace quorix::game {
namespace {

using namespace world_detail;

// The two local arrays a subtree is collected into, on the console stack as in the game.
constexpr uint32_t kFrameAll = 0x18, kFrameBodies = kFrameAll + 4 * GameWorld::kSubtreeLimit,
                   kFrameAllCount = kFrameBodies + 4 * GameWorld::kSubtreeLimit, kFrameBodyCount = kFrameAllCount + 4,
                   kFrameSize = kFrameBodyCount + 8;

// Appends to a root list, keeping its null word; stops through the fatal path where the game
// wrote past the array.
void append_to_list(uint8_t* rdram, uint32_t world, uint32_t list, uint32_t object, const char* name) {
    const int32_t count = list_count(rdram, world, list);
    if (count + 1 > list_capacity(rdram, world, list) - 1) {
        fail_list_overflow(name, count + 1, list_capacity(rdram, world, list));
    }
    const uint32_t array = list_array(rdram, world, list);
    set_entry(rdram, array, count, object);
    set_entry(rdram, array, count + 1, 0);
    write_s32(rdram, list_count_at(world, list), count + 1);
}

// Opens a gap of n entries at index i (the entries from i to the old end move up), copies the n
// words from `from` into it, raises the count and writes the null word.
void insert_run(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t list, int32_t i, uint32_t from, int32_t n,
                const char* name) {
    const int32_t count = list_count(rdram, world, list);
    if (count + n > list_capacity(rdram, world, list) - 1) {
        fail_list_overflow(name, count + n, list_capacity(rdram, world, list));
    }
    const uint32_t array = list_array(rdram, world, list);
    if (i < count) {
        call(rdram, ctx, custom_memmove,
             {array + 4 * static_cast<uint32_t>(i + n), array + 4 * static_cast<uint32_t>(i), 4 * static_cast<uint32_t>(count - i)});
    }
    call(rdram, ctx, custom_memcpy, {array + 4 * static_cast<uint32_t>(i), from, 4 * static_cast<uint32_t>(n)});
    write_s32(rdram, list_count_at(world, list), count + n);
    set_entry(rdram, array, count + n, 0);
}

// Closes the entries [from, to): the rest, null word included, moves down.
void close_run(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t list, int32_t from, int32_t to) {
    const int32_t count = list_count(rdram, world, list);
    const uint32_t array = list_array(rdram, world, list);
    call(rdram, ctx, custom_memmove,
         {array + 4 * static_cast<uint32_t>(from), array + 4 * static_cast<uint32_t>(to), 4 * static_cast<uint32_t>(count - to + 1)});
    write_s32(rdram, list_count_at(world, list), count - (to - from));
}

// Removes one entry of a root list by index.
void remove_at(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t list, int32_t index) {
    close_run(rdram, ctx, world, list, index, index + 1);
}

void message_all(uint8_t* rdram, mivora_context* ctx, uint32_t world, int32_t from, int32_t to, uint32_t message) {
    for (int32_t k = from; k < to; k++) {
        const uint32_t object = entry(rdram, list_array(rdram, world, GameWorld::kObjects), k);
        call_class_slot(rdram, ctx, object, ObjectClass::kMessage, {message, object});
    }
}

// Unlinks a node of a doubly linked list (next +0x08, previous +0x0C); returns the old next.
uint32_t unlink_node(uint8_t* rdram, uint32_t node, uint32_t head) {
    const uint32_t next = read_u32(rdram, node + BodyGroupSlot::kNext);
    const uint32_t previous = read_u32(rdram, node + BodyGroupSlot::kPrevious);
    if (next != 0) {
        write_u32(rdram, next + BodyGroupSlot::kPrevious, previous);
    }
    if (previous != 0) {
        write_u32(rdram, previous + BodyGroupSlot::kNext, next);
    } else {
        write_u32(rdram, head, next);
    }
    return next;
}

// Pushes a node at the front of such a list; returns the old head.
uint32_t push_node(uint8_t* rdram, uint32_t node, uint32_t head) {
    const uint32_t old = read_u32(rdram, head);
    write_u32(rdram, node + BodyGroupSlot::kNext, old);
    write_u32(rdram, node + BodyGroupSlot::kPrevious, 0);
    if (old != 0) {
        write_u32(rdram, old + BodyGroupSlot::kPrevious, node);
    }
    write_u32(rdram, head, node);
    return old;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::world_detail;

// Adds an object and its subtree to the world. Its world and parent words must be set.
GAME_FUNCTION(0x8008C148, func_8008C148) {
    const uint32_t world = a0(ctx);
    const uint32_t object = a1(ctx);
    const bool body = is_body(rdram, object);
    const uint32_t parent = parent_of(rdram, object);
    if (body && parent == 0) {
        call(rdram, ctx, func_80026978, {world, object});
    }
    if (parent != 0) {
        if (read_u32(rdram, parent + GameObject::kChildren) == 0) {
            const uint32_t bytes = read_u32(rdram, parent + GameObject::kChildCapacity) * 4;
            write_u32(rdram, parent + GameObject::kChildren, call(rdram, ctx, main_alloc_nozero, {bytes}));
        }
        const int32_t n = read_s32(rdram, parent + GameObject::kChildCount);
        set_entry(rdram, read_u32(rdram, parent + GameObject::kChildren), n, object);
        write_s32(rdram, parent + GameObject::kChildCount, n + 1);
        if (body) {
            write_s32(rdram, object + PhysicsBody::kRootBodyIndex, -1);
        }
    } else {
        append_to_list(rdram, world, GameWorld::kRootObjects, object, "root-object list");
        if (body) {
            write_s32(rdram, object + PhysicsBody::kRootBodyIndex, list_count(rdram, world, GameWorld::kRootBodies));
            append_to_list(rdram, world, GameWorld::kRootBodies, object, "root-body list");
        }
    }

    StackFrame frame(rdram, ctx, kFrameSize);
    const uint32_t all = frame.at(kFrameAll), bodies = frame.at(kFrameBodies);
    const uint32_t all_count = frame.at(kFrameAllCount), body_count = frame.at(kFrameBodyCount);
    write_u32(rdram, all, object);
    write_s32(rdram, all_count, 1);
    write_s32(rdram, body_count, 0);
    if (body) {
        write_u32(rdram, bodies, object);
        write_s32(rdram, body_count, 1);
        for (int32_t c = 0; c < read_s32(rdram, object + GameObject::kChildCount); c++) {
            frame.stack_out(4, body_count);
            call(rdram, ctx, func_8008BFC4, {entry(rdram, read_u32(rdram, object + GameObject::kChildren), c), all, all_count, bodies});
        }
    }
    const int32_t n_all = read_s32(rdram, all_count);
    const int32_t n_bodies = read_s32(rdram, body_count);

    // The object hierarchy list: the subtree goes before the next object in tree order.
    const uint32_t next = call(rdram, ctx, func_8008CA1C, {world, object, static_cast<uint32_t>(ObjectClass::kAnyObjectId)});
    const int32_t count = list_count(rdram, world, GameWorld::kObjects);
    const int32_t i = next != 0 ? index_in(rdram, list_array(rdram, world, GameWorld::kObjects), count, next) : count;
    insert_run(rdram, ctx, world, GameWorld::kObjects, i, all, n_all, "object hierarchy list");
    const uint32_t cursor = read_u32(rdram, world + GameWorld::kIterationCursor);
    if (cursor != 0 && read_s32(rdram, cursor) >= i) {
        write_s32(rdram, cursor, read_s32(rdram, cursor) + n_all);
    }

    if (body) {
        const uint32_t next_body = call(rdram, ctx, func_8008CA1C, {world, object, static_cast<uint32_t>(ObjectClass::kAnyBodyId)});
        const int32_t j = next_body != 0 ? read_s32(rdram, next_body + PhysicsBody::kBodyIndex)
                                         : list_count(rdram, world, GameWorld::kBodies);
        insert_run(rdram, ctx, world, GameWorld::kBodies, j, bodies, n_bodies, "body hierarchy list");
        const uint32_t array = list_array(rdram, world, GameWorld::kBodies);
        for (int32_t k = j; k < list_count(rdram, world, GameWorld::kBodies); k++) {
            write_s32(rdram, entry(rdram, array, k) + PhysicsBody::kBodyIndex, k);
        }
        const uint32_t slot = parent != 0 ? read_u32(rdram, parent + PhysicsBody::kGroupSlot)
                                          : call(rdram, ctx, func_8008D1AC, {world, object});
        for (int32_t k = j; k < j + n_bodies; k++) {
            write_u32(rdram, entry(rdram, array, k) + PhysicsBody::kGroupSlot, slot);
        }
        if (parent == 0) {
            call(rdram, ctx, func_80026FB4, {world, object});
        }
        call(rdram, ctx, func_80082414, {object});
    }
    if (class_slot(rdram, object, ObjectClass::kPlacementHook) != 0) {
        call_class_slot(rdram, ctx, object, ObjectClass::kPlacementHook);
    }
    if (body) {
        call(rdram, ctx, func_800816A4, {object});
    }
    message_all(rdram, ctx, world, i, i + n_all, ObjectMessage::kJoinedWorld);
}

// Collects a subtree in pre-order: every object into `all`, bodies also into `bodies`, and the
// children of bodies after them. The caller's arrays hold 256 entries each; the game wrote past
// them for a larger subtree, this build stops through the fatal path naming the array.
GAME_FUNCTION(0x8008BFC4, func_8008BFC4) {
    const uint32_t object = a0(ctx);
    const uint32_t all = a1(ctx);
    const uint32_t all_count = a2(ctx);
    const uint32_t bodies = a3(ctx);
    const uint32_t body_count = stack_arg(rdram, ctx, 16);
    const int32_t n = read_s32(rdram, all_count);
    if (n >= GameWorld::kSubtreeLimit) {
        fail_list_overflow("subtree object array", n + 1, GameWorld::kSubtreeLimit);
    }
    set_entry(rdram, all, n, object);
    write_s32(rdram, all_count, n + 1);
    if (is_body(rdram, object)) {
        const int32_t b = read_s32(rdram, body_count);
        if (b >= GameWorld::kSubtreeLimit) {
            fail_list_overflow("subtree body array", b + 1, GameWorld::kSubtreeLimit);
        }
        set_entry(rdram, bodies, b, object);
        write_s32(rdram, body_count, b + 1);
        StackFrame frame(rdram, ctx, 0x18);
        for (int32_t c = 0; c < read_s32(rdram, object + GameObject::kChildCount); c++) {
            frame.stack_out(4, body_count);
            call(rdram, ctx, func_8008BFC4, {entry(rdram, read_u32(rdram, object + GameObject::kChildren), c), all, all_count, bodies});
        }
    }
}

// Removes an object and its subtree from the world.
GAME_FUNCTION(0x8008C590, func_8008C590) {
    const uint32_t world = a0(ctx);
    const uint32_t object = a1(ctx);
    const bool body = is_body(rdram, object);
    const uint32_t parent = parent_of(rdram, object);
    if (body) {
        if ((read_u32(rdram, object + GameObject::kFlags) & GameObject::kFlagFrozen) != 0) {
            call_class_slot(rdram, ctx, object, ObjectClass::kUnfreeze, {0});
        }
        call(rdram, ctx, func_80081634, {object});
        if (parent == 0) {
            call(rdram, ctx, func_80026A08, {world, object});
            const uint32_t slot = read_u32(rdram, object + PhysicsBody::kGroupSlot);
            for (uint32_t r = read_u32(rdram, slot + BodyGroupSlot::kPairs); r != 0;) {
                const uint32_t next = read_u32(rdram, r + PairRecord::kNext);
                const uint32_t other = read_u32(rdram, r + PairRecord::kOther);
                const uint32_t twin = call(rdram, ctx, func_80026900, {world, read_u32(rdram, other + PhysicsBody::kGroupSlot), slot});
                call(rdram, ctx, func_8007F55C, {world + GameWorld::kPairPool, r});
                call(rdram, ctx, func_8007F55C, {world + GameWorld::kPairPool, twin});
                r = next;
            }
            write_u32(rdram, slot + BodyGroupSlot::kPairs, 0);
            call(rdram, ctx, func_8008D20C, {world, slot});
            const uint32_t n = read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kCapacity);
            const uint32_t matrix = read_u32(rdram, world + GameWorld::kPairMatrix);
            const uint32_t base = read_u32(rdram, world + GameWorld::kGroupSlots);
            const uint32_t s = (slot - base) / BodyGroupSlot::kSize;
            for (uint32_t t = read_u32(rdram, world + GameWorld::kUsedSlots); t != 0; t = read_u32(rdram, t + BodyGroupSlot::kNext)) {
                const uint32_t tn = (t - base) / BodyGroupSlot::kSize;
                write_u8(rdram, matrix + tn * n + s, 0);
                write_u8(rdram, matrix + s * n + tn, 0);
            }
        }
    }

    const uint32_t objects = list_array(rdram, world, GameWorld::kObjects);
    const int32_t count = list_count(rdram, world, GameWorld::kObjects);
    const int32_t i = index_in(rdram, objects, count, object);
    const uint32_t next = call(rdram, ctx, func_8008CA1C, {world, object, static_cast<uint32_t>(ObjectClass::kAnyObjectId)});
    const int32_t e = next != 0 ? index_in(rdram, objects, count, next, i + 1) : count;
    message_all(rdram, ctx, world, i, e, ObjectMessage::kLeavingWorld);
    const uint32_t cursor = read_u32(rdram, world + GameWorld::kIterationCursor);
    if (cursor != 0) {
        const int32_t v = read_s32(rdram, cursor);
        if (v >= i) {
            write_s32(rdram, cursor, v < e ? i - 1 : v - (e - i));
        }
    }
    if (e > i) {
        close_run(rdram, ctx, world, GameWorld::kObjects, i, e);
    }

    if (body) {
        const int32_t q = read_s32(rdram, object + PhysicsBody::kBodyIndex);
        const uint32_t next_body = call(rdram, ctx, func_8008CA1C, {world, object, static_cast<uint32_t>(ObjectClass::kAnyBodyId)});
        const int32_t p = next_body != 0 ? read_s32(rdram, next_body + PhysicsBody::kBodyIndex)
                                         : list_count(rdram, world, GameWorld::kBodies);
        const uint32_t bodies = list_array(rdram, world, GameWorld::kBodies);
        if (q >= 0 && p > q) {
            for (int32_t k = q; k < p; k++) {
                const uint32_t b = entry(rdram, bodies, k);
                write_s32(rdram, b + PhysicsBody::kBodyIndex, -1);
                write_u32(rdram, b + PhysicsBody::kGroupSlot, 0);
            }
            close_run(rdram, ctx, world, GameWorld::kBodies, q, p);
            for (int32_t k = q; k < list_count(rdram, world, GameWorld::kBodies); k++) {
                const uint32_t b = entry(rdram, bodies, k);
                write_s32(rdram, b + PhysicsBody::kBodyIndex, read_s32(rdram, b + PhysicsBody::kBodyIndex) - (p - q));
            }
        }
    }

    if (parent != 0) {
        call(rdram, ctx, func_8008CB70, {object, parent + GameObject::kChildCount, read_u32(rdram, parent + GameObject::kChildren)});
    } else {
        const uint32_t roots = list_array(rdram, world, GameWorld::kRootObjects);
        const int32_t g = index_in(rdram, roots, list_count(rdram, world, GameWorld::kRootObjects), object);
        if (g < list_count(rdram, world, GameWorld::kRootObjects)) {
            remove_at(rdram, ctx, world, GameWorld::kRootObjects, g);
        }
        if (body) {
            const int32_t r = read_s32(rdram, object + PhysicsBody::kRootBodyIndex);
            if (r >= 0) {
                remove_at(rdram, ctx, world, GameWorld::kRootBodies, r);
                const uint32_t root_bodies = list_array(rdram, world, GameWorld::kRootBodies);
                for (int32_t k = r; k < list_count(rdram, world, GameWorld::kRootBodies); k++) {
                    const uint32_t b = entry(rdram, root_bodies, k);
                    write_s32(rdram, b + PhysicsBody::kRootBodyIndex, read_s32(rdram, b + PhysicsBody::kRootBodyIndex) - 1);
                }
            }
            write_s32(rdram, object + PhysicsBody::kRootBodyIndex, -1);
        }
    }
}

// The first object after the object's subtree in tree order that is-a the class: only the
// following siblings at each level are tested, then the following roots.
GAME_FUNCTION(0x8008CA1C, func_8008CA1C) {
    const uint32_t world = a0(ctx);
    const uint32_t object = a1(ctx);
    const auto class_id = static_cast<int32_t>(a2(ctx));
    uint32_t result = 0;
    uint32_t x = object;
    auto first_after = [&](uint32_t array, int32_t n) -> uint32_t {
        int32_t at = n - 1;
        while (at >= 0 && entry(rdram, array, at) != x) {
            at--;
        }
        for (int32_t k = at + 1; k < n; k++) {
            const uint32_t candidate = entry(rdram, array, k);
            if (is_a(rdram, ctx, candidate, class_id)) {
                return candidate;
            }
        }
        return 0;
    };
    for (uint32_t parent = parent_of(rdram, x); parent != 0 && result == 0; parent = parent_of(rdram, x)) {
        result = first_after(read_u32(rdram, parent + GameObject::kChildren), read_s32(rdram, parent + GameObject::kChildCount));
        x = parent;
    }
    if (result == 0) {
        result = first_after(list_array(rdram, world, GameWorld::kRootObjects), list_count(rdram, world, GameWorld::kRootObjects));
    }
    set_v0(ctx, result);
}

// 1 when a list the object would join has no room left (margin 1 when tight, else 10); the size
// of the subtree is not considered.
GAME_FUNCTION(0x8008C0AC, func_8008C0AC) {
    const uint32_t world = a0(ctx);
    const uint32_t object = a1(ctx);
    const uint32_t has_parent = a2(ctx);
    const uint32_t tight = a3(ctx);
    const int32_t margin = tight != 0 ? 1 : 10;
    auto full = [&](uint32_t list) { return list_count(rdram, world, list) > list_capacity(rdram, world, list) - margin; };
    bool result = full(GameWorld::kObjects) || (has_parent == 0 && full(GameWorld::kRootObjects));
    if (!result && is_body(rdram, object)) {
        result = full(GameWorld::kBodies) || (has_parent == 0 && full(GameWorld::kRootBodies));
    }
    set_v0(ctx, result ? 1 : 0);
}

// The first object of the hierarchy list with the id.
GAME_FUNCTION(0x8008BE8C, func_8008BE8C) {
    const uint32_t world = a0(ctx);
    const auto id = static_cast<int32_t>(a1(ctx));
    const uint32_t array = list_array(rdram, world, GameWorld::kObjects);
    uint32_t result = 0;
    for (int32_t k = 0; k < list_count(rdram, world, GameWorld::kObjects) && result == 0; k++) {
        if (read_s32(rdram, entry(rdram, array, k) + GameObject::kId) == id) {
            result = entry(rdram, array, k);
        }
    }
    set_v0(ctx, result);
}

// The first body with the id in the body hierarchy list (which != 0) or the root-body list.
GAME_FUNCTION(0x8008BF70, func_8008BF70) {
    const uint32_t world = a0(ctx);
    const auto id = static_cast<int32_t>(a1(ctx));
    const uint32_t which = a2(ctx);
    const uint32_t list = which != 0 ? GameWorld::kBodies : GameWorld::kRootBodies;
    const uint32_t array = list_array(rdram, world, list);
    uint32_t result = 0;
    for (int32_t k = 0; k < list_count(rdram, world, list) && result == 0; k++) {
        if (read_s32(rdram, entry(rdram, array, k) + GameObject::kId) == id) {
            result = entry(rdram, array, k);
        }
    }
    set_v0(ctx, result);
}

// The first object of the hierarchy list that is-a the class and has the id (-1: any id).
GAME_FUNCTION(0x8008BED0, func_8008BED0) {
    const uint32_t world = a0(ctx);
    const auto id = static_cast<int32_t>(a1(ctx));
    const auto class_id = static_cast<int32_t>(a2(ctx));
    const uint32_t array = list_array(rdram, world, GameWorld::kObjects);
    uint32_t result = 0;
    for (int32_t k = 0; k < list_count(rdram, world, GameWorld::kObjects) && result == 0; k++) {
        const uint32_t object = entry(rdram, array, k);
        if (is_a(rdram, ctx, object, class_id) && (id == -1 || read_s32(rdram, object + GameObject::kId) == id)) {
            result = object;
        }
    }
    set_v0(ctx, result);
}

// Registers the index of a walk over the object hierarchy list, so inserts and removals keep it
// on the right entry.
GAME_FUNCTION(0x8008CB60, func_8008CB60) {
    const uint32_t world = a0(ctx);
    const uint32_t index = a1(ctx);
    write_u32(rdram, world + GameWorld::kIterationCursor, index);
}

GAME_FUNCTION(0x8008CB68, func_8008CB68) {
    const uint32_t world = a0(ctx);
    write_u32(rdram, world + GameWorld::kIterationCursor, 0);
}

// Removes a value from a counted word array, searching from the last entry down. A value that is
// not there (outside the game's contract) changes nothing here, instead of moving words from
// before the array.
GAME_FUNCTION(0x8008CB70, func_8008CB70) {
    const uint32_t value = a0(ctx);
    const uint32_t count_at = a1(ctx);
    const uint32_t array = a2(ctx);
    const int32_t old = read_s32(rdram, count_at);
    int32_t found = old - 1;
    while (found >= 0 && entry(rdram, array, found) != value) {
        found--;
    }
    if (found >= 0) {
        write_s32(rdram, count_at, old - 1);
        for (int32_t k = found; k < old - 1; k++) {
            set_entry(rdram, array, k, entry(rdram, array, k + 1));
        }
    }
}

// Takes a free group slot for a new root body. The game unlinked the free head unchecked; an
// exhausted slot list stops through the fatal path instead of writing through address 0.
GAME_FUNCTION(0x8008D1AC, func_8008D1AC) {
    const uint32_t world = a0(ctx);
    const uint32_t body = a1(ctx);
    const uint32_t slot = read_u32(rdram, world + GameWorld::kFreeSlots);
    if (slot == 0) {
        fail_list_overflow("group-slot list", list_count(rdram, world, GameWorld::kRootBodies) + 1,
                           list_capacity(rdram, world, GameWorld::kRootBodies));
    }
    unlink_node(rdram, slot, world + GameWorld::kFreeSlots);
    push_node(rdram, slot, world + GameWorld::kUsedSlots);
    write_u32(rdram, slot + BodyGroupSlot::kBody, body);
    set_v0(ctx, slot);
}

// Gives a group slot back to the free list.
GAME_FUNCTION(0x8008D20C, func_8008D20C) {
    const uint32_t world = a0(ctx);
    const uint32_t slot = a1(ctx);
    write_u32(rdram, slot + BodyGroupSlot::kBody, 0);
    unlink_node(rdram, slot, world + GameWorld::kUsedSlots);
    push_node(rdram, slot, world + GameWorld::kFreeSlots);
}

// Unlinks a node of a doubly linked list (next +0x08, previous +0x0C); returns its old next.
GAME_FUNCTION(0x8008D0BC, func_8008D0BC) {
    const uint32_t node = a0(ctx);
    const uint32_t head = a1(ctx);
    set_v0(ctx, unlink_node(rdram, node, head));
}

// Pushes a node at the front of such a list; returns the old head.
GAME_FUNCTION(0x8008D18C, func_8008D18C) {
    const uint32_t node = a0(ctx);
    const uint32_t head = a1(ctx);
    set_v0(ctx, push_node(rdram, node, head));
}

// 1 when the body is in a world's body hierarchy list.
GAME_FUNCTION(0x800830C0, func_800830C0) {
    const uint32_t body = a0(ctx);
    set_v0(ctx, read_s32(rdram, body + PhysicsBody::kBodyIndex) >= 0 ? 1 : 0);
}
