// Small routines on the graph of game objects: class membership, parent-chain walks,
// re-parenting, copies, listener lists, removal with removal notices, and the binding of a
// freshly loaded object to other objects of its level through a table in the game's data.
#include <cstdio>
#include <vector>

#include "quorix_game/memory.h"
#include "world_private.h"

namespace quorix::game {
namespace {

using namespace world_detail;

// A binding entry of the game's data.
namespace BindingEntry {
inline constexpr uint32_t kFlags = 0x0, kId = 0x4, kField = 0xC, kSize = 16;
inline constexpr uint32_t kFromStart = 0x01, kEveryMatch = 0x04, kKeep = 0x08, kGatherOnly = 0x10;
} // namespace BindingEntry

// A flag-0x10 entry gathers into a local list of this many objects.
constexpr int kGatherLimit = 16;

uint32_t object_index(const uint8_t* rdram, uint32_t world, uint32_t object) {
    return static_cast<uint32_t>(
        index_in(rdram, list_array(rdram, world, GameWorld::kObjects), list_count(rdram, world, GameWorld::kObjects), object));
}

void removal_notices_of_children(uint8_t* rdram, mivora_context* ctx, uint32_t object) {
    for (int32_t i = 0; i < read_s32(rdram, object + GameObject::kChildCount); i++) {
        call(rdram, ctx, func_80050CD0, {entry(rdram, read_u32(rdram, object + GameObject::kChildren), i)});
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::world_detail;

// 1 when the object's class or one of its ancestor classes has the id (the object's own id plays
// no part).
GAME_FUNCTION(0x80050840, func_80050840) {
    const uint32_t object = a0(ctx);
    const auto id = static_cast<int32_t>(a1(ctx));
    uint32_t result = 0;
    for (uint32_t c = read_u32(rdram, object + GameObject::kClass); c != 0 && result == 0;
         c = read_u32(rdram, c + ObjectClass::kParent)) {
        result = read_s32(rdram, c + ObjectClass::kClassId) == id ? 1 : 0;
    }
    set_v0(ctx, result);
}

// The root of the object's tree (the object itself without a parent).
GAME_FUNCTION(0x800508B4, func_800508B4) {
    uint32_t object = a0(ctx);
    while (parent_of(rdram, object) != 0) {
        object = parent_of(rdram, object);
    }
    set_v0(ctx, object);
}

// 1 when other is the object or one of its ancestors.
GAME_FUNCTION(0x800508D8, func_800508D8) {
    const uint32_t object = a0(ctx);
    const uint32_t other = a1(ctx);
    uint32_t result = 0;
    for (uint32_t x = object; x != 0 && result == 0; x = parent_of(rdram, x)) {
        result = x == other ? 1 : 0;
    }
    set_v0(ctx, result);
}

// Moves the object (with its subtree) under a new parent: leave the world, new parent, join.
GAME_FUNCTION(0x800508FC, func_800508FC) {
    const uint32_t object = a0(ctx);
    const uint32_t new_parent = a1(ctx);
    call(rdram, ctx, func_8008C590, {world_of(rdram, object), object});
    write_u32(rdram, object + GameObject::kParent, new_parent);
    call(rdram, ctx, func_8008C148, {world_of(rdram, object), object});
}

// 1 when the object is in its world's object array (searched from the last entry down).
GAME_FUNCTION(0x80050948, func_80050948) {
    const uint32_t object = a0(ctx);
    const uint32_t world = world_of(rdram, object);
    const uint32_t array = list_array(rdram, world, GameWorld::kObjects);
    uint32_t result = 0;
    for (int32_t k = list_count(rdram, world, GameWorld::kObjects) - 1; k >= 0 && result == 0; k--) {
        result = entry(rdram, array, k) == object ? 1 : 0;
    }
    set_v0(ctx, result);
}

// Copies the source's instance body (from +0x18 to its class's instance size) into the copy,
// which takes the source's id and the world's next instance number.
GAME_FUNCTION(0x8005098C, func_8005098C) {
    const uint32_t copy = a0(ctx);
    const uint32_t source = a1(ctx);
    const uint32_t size = read_u32(rdram, read_u32(rdram, source + GameObject::kClass) + ObjectClass::kInstanceSize);
    call(rdram, ctx, custom_memcpy, {copy + GameObject::kCopiedFrom, source + GameObject::kCopiedFrom, size - GameObject::kCopiedFrom});
    write_u32(rdram, copy + GameObject::kId, read_u32(rdram, source + GameObject::kId));
    const uint32_t world = world_of(rdram, copy);
    const int32_t instance = read_s32(rdram, world + GameWorld::kNextInstance);
    write_s32(rdram, copy + GameObject::kInstance, instance);
    write_s32(rdram, world + GameWorld::kNextInstance, instance + 1);
}

// id 0, instance number -1, world and parent, then joins the world.
GAME_FUNCTION(0x80050868, func_80050868) {
    const uint32_t object = a0(ctx);
    const uint32_t world = a1(ctx);
    const uint32_t parent = a2(ctx);
    write_s32(rdram, object + GameObject::kId, 0);
    write_s32(rdram, object + GameObject::kInstance, -1);
    write_u32(rdram, object + GameObject::kWorld, world);
    write_u32(rdram, object + GameObject::kParent, parent);
    call(rdram, ctx, func_8008C148, {world, object});
}

// Pushes a listener (callback, receiver) at the head of the list whose head word is given.
GAME_FUNCTION(0x800509F0, func_800509F0) {
    const uint32_t world = a0(ctx);
    const uint32_t head = a1(ctx);
    const uint32_t callback = a2(ctx);
    const uint32_t receiver = a3(ctx);
    const uint32_t node = call(rdram, ctx, func_8008CC64, {world});
    write_u32(rdram, node + ListenerNode::kCallback, callback);
    write_u32(rdram, node + ListenerNode::kReceiver, receiver);
    write_u32(rdram, node + ListenerNode::kNext, read_u32(rdram, head));
    write_u32(rdram, head, node);
}

// Removes the first listener with this callback and receiver and gives its node back.
GAME_FUNCTION(0x80050A44, func_80050A44) {
    const uint32_t world = a0(ctx);
    const uint32_t head = a1(ctx);
    const uint32_t callback = a2(ctx);
    const uint32_t receiver = a3(ctx);
    for (uint32_t link = head, node = read_u32(rdram, link); node != 0; link = node + ListenerNode::kNext, node = read_u32(rdram, link)) {
        if (read_u32(rdram, node + ListenerNode::kCallback) == callback && read_u32(rdram, node + ListenerNode::kReceiver) == receiver) {
            write_u32(rdram, link, read_u32(rdram, node + ListenerNode::kNext));
            write_u32(rdram, node + ListenerNode::kNext, 0);  // the release frees a chain
            call(rdram, ctx, func_8008CCA0, {world, node});
            break;
        }
    }
}

GAME_FUNCTION(0x80050AB0, func_80050AB0) {
    const uint32_t object = a0(ctx);
    const uint32_t callback = a1(ctx);
    const uint32_t receiver = a2(ctx);
    call(rdram, ctx, func_800509F0, {world_of(rdram, object), object + GameObject::kListeners, callback, receiver});
}

GAME_FUNCTION(0x80050B08, func_80050B08) {
    const uint32_t object = a0(ctx);
    const uint32_t callback = a1(ctx);
    const uint32_t receiver = a2(ctx);
    call(rdram, ctx, func_80050A44, {world_of(rdram, object), object + GameObject::kListeners, callback, receiver});
}

// Subscribes the subscriber's class event slot to the object's events.
GAME_FUNCTION(0x80050B78, func_80050B78) {
    const uint32_t object = a0(ctx);
    const uint32_t subscriber = a1(ctx);
    call(rdram, ctx, func_80050AB0, {object, class_slot(rdram, subscriber, ObjectClass::kEvent), subscriber});
}

GAME_FUNCTION(0x80050BD8, func_80050BD8) {
    const uint32_t object = a0(ctx);
    const uint32_t subscriber = a1(ctx);
    call(rdram, ctx, func_80050B08, {object, class_slot(rdram, subscriber, ObjectClass::kEvent), subscriber});
}

// Sends an event: the object's own class event slot first, then every listener in list order.
GAME_FUNCTION(0x80050C58, func_80050C58) {
    const uint32_t object = a0(ctx);
    const uint32_t kind = a1(ctx);
    const uint32_t argument = a2(ctx);
    if (class_slot(rdram, object, ObjectClass::kEvent) != 0) {
        call_class_slot(rdram, ctx, object, ObjectClass::kEvent, {kind, argument});
    }
    for (uint32_t node = read_u32(rdram, object + GameObject::kListeners); node != 0;) {
        const uint32_t next = read_u32(rdram, node + ListenerNode::kNext);
        call_address(rdram, ctx, read_u32(rdram, node + ListenerNode::kCallback),
                     {read_u32(rdram, node + ListenerNode::kReceiver), kind, argument});
        node = next;
    }
}

// Removal notice of the object and, for a body class, of its children (count re-read after each).
GAME_FUNCTION(0x80050CD0, func_80050CD0) {
    const uint32_t object = a0(ctx);
    if (class_slot(rdram, object, ObjectClass::kRemovalNotice) != 0) {
        call_class_slot(rdram, ctx, object, ObjectClass::kRemovalNotice);
    }
    if (is_body(rdram, object)) {
        removal_notices_of_children(rdram, ctx, object);
    }
}

// Removes the object from its world with its removal notices. A body-class object leaves only
// while its body index is non-negative; otherwise it stays attached.
GAME_FUNCTION(0x80050D5C, func_80050D5C) {
    const uint32_t object = a0(ctx);
    if (class_slot(rdram, object, ObjectClass::kRemovalNotice) != 0) {
        call_class_slot(rdram, ctx, object, ObjectClass::kRemovalNotice);
    }
    if (!is_body(rdram, object)) {
        call(rdram, ctx, func_8008C590, {world_of(rdram, object), object});
        return;
    }
    removal_notices_of_children(rdram, ctx, object);
    if (call(rdram, ctx, func_800830C0, {object}) != 0) {
        call(rdram, ctx, func_8008C590, {world_of(rdram, object), object});
    }
}

// Links the object to other objects of its world through a binding table. An object whose class
// chain has id 1 searches its own subtree (after itself, up to the next object in tree order);
// for any other object this build searches from the object's own index to the array's end.
GAME_FUNCTION(0x80050E24, func_80050E24) {
    const uint32_t object = a0(ctx);
    const auto entries = static_cast<int32_t>(a1(ctx));
    const uint32_t table = a2(ctx);
    const uint32_t world = world_of(rdram, object);
    const bool body_class = is_a(rdram, ctx, object, ObjectClass::kAnyBodyId);
    auto next_in_tree = [&] { return call(rdram, ctx, func_8008CA1C, {world, object, static_cast<uint32_t>(ObjectClass::kAnyObjectId)}); };
    int32_t own = static_cast<int32_t>(object_index(rdram, world, object));
    uint32_t stop = 0;
    if (body_class) {
        own = own < list_count(rdram, world, GameWorld::kObjects) ? own + 1 : own;
        stop = next_in_tree();
    }
    for (int32_t n = 0; n < entries; n++) {
        const uint32_t e = table + static_cast<uint32_t>(n) * BindingEntry::kSize;
        const uint32_t flags = read_u32(rdram, e + BindingEntry::kFlags);
        const auto id = read_s32(rdram, e + BindingEntry::kId);
        const uint32_t field = read_u32(rdram, e + BindingEntry::kField);
        const bool from_start = (flags & BindingEntry::kFromStart) != 0;
        const uint32_t end_word = from_start ? 0 : stop;
        std::vector<uint32_t> matches;
        const uint32_t array = list_array(rdram, world, GameWorld::kObjects);
        for (int32_t i = from_start ? 0 : own;; i++) {
            const uint32_t m = entry(rdram, array, i);
            if (m == end_word || m == 0) {
                break;
            }
            if (read_s32(rdram, m + GameObject::kId) != id) {
                continue;
            }
            if ((flags & BindingEntry::kGatherOnly) != 0) {
                if (matches.size() == kGatherLimit) {
                    // The game's local list holds 16; it wrote past it for a 17th match.
                    static bool logged = false;
                    if (!logged) {
                        logged = true;
                        std::fprintf(stderr, "A binding entry matched more than %d objects; the rest are left alone\n", kGatherLimit);
                    }
                    break;
                }
            } else {
                write_u32(rdram, object + field + 4 * static_cast<uint32_t>(matches.size()), m);
            }
            matches.push_back(m);
            if ((flags & BindingEntry::kKeep) == 0 && body_class && i < own) {
                own--;
            }
            if ((flags & BindingEntry::kEveryMatch) == 0) {
                break;
            }
        }
        if ((flags & BindingEntry::kKeep) != 0) {
            continue;
        }
        for (uint32_t m : matches) {
            call(rdram, ctx, func_80050D5C, {m});
            if (body_class && m == stop) {
                stop = next_in_tree();
            }
        }
    }
}

// Stock slot routines placed in class descriptors by the game's data.
GAME_FUNCTION(0x80050860, func_80050860) { set_v0(ctx, a0(ctx)); }
GAME_FUNCTION(0x800508A4, func_800508A4) { set_v0(ctx, 0); }
GAME_FUNCTION(0x800508AC, func_800508AC) { set_v0(ctx, 0); }
