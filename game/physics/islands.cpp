// The contact solver's driver: the resting pre-pass over parts and fixed bodies, simulation
// islands grown from the free root bodies through pairs that carry contacts, the gathering of
// an island's contacts and the split of large islands into a half solved first and a half
// solved against it held fixed. Scratch comes from the second heap and is released on return.
#include "physics/body_private.h"
#include "physics/solver_private.h"
#include "quorix_game/frame.h"
#include "quorix_game/memory.h"
#include "quorix_game/physics.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;
namespace S = contact_solver_data;
using namespace body_detail;
using solver_detail::fixed;

uint32_t word_at(const uint8_t* rdram, uint32_t array, int32_t i) {
    return read_u32(rdram, array + 4u * static_cast<uint32_t>(i));
}
void set_word_at(uint8_t* rdram, uint32_t array, int32_t i, uint32_t v) {
    write_u32(rdram, array + 4u * static_cast<uint32_t>(i), v);
}
bool has(const uint8_t* rdram, uint32_t body, uint32_t flag) { return (solver_flags(rdram, body) & flag) != 0; }
void mark(uint8_t* rdram, uint32_t body, uint32_t flag) { set_solver_flags(rdram, body, solver_flags(rdram, body) | flag); }
void unmark(uint8_t* rdram, uint32_t body, uint32_t flag) { set_solver_flags(rdram, body, solver_flags(rdram, body) & ~flag); }

// The first pair record of a body's group.
uint32_t first_pair(const uint8_t* rdram, uint32_t body) {
    return read_u32(rdram, read_u32(rdram, body + B::kGroupSlot) + BodyGroupSlot::kPairs);
}

// Grows the island of `seed` breadth-first into out: the seed, then every free body without an
// island mark that a member's pair with contacts reaches. Marks stay set; answers the size.
int32_t grow_island(uint8_t* rdram, uint32_t seed, uint32_t out) {
    set_word_at(rdram, out, 0, seed);
    mark(rdram, seed, B::kFlagIslandMark);
    int32_t size = 1;
    for (int32_t member = 0; member < size; member++) {
        for (uint32_t pair = first_pair(rdram, word_at(rdram, out, member)); pair != 0;
             pair = read_u32(rdram, pair + PairRecord::kNext)) {
            const uint32_t other = read_u32(rdram, pair + PairRecord::kOther);
            if (!has(rdram, other, B::kFlagIslandMark) && !fixed(rdram, other) &&
                read_u32(rdram, pair + PairRecord::kContact) != 0) {
                set_word_at(rdram, out, size++, other);
                mark(rdram, other, B::kFlagIslandMark);
            }
        }
    }
    return size;
}

// Gathers the contacts of a body set, each pair once (from the first of its two bodies in the
// set), whole chains in pair order, until `max` are stored: the rest take no part.
int32_t gather_contacts(uint8_t* rdram, int32_t n, uint32_t bodies, int32_t max, uint32_t out) {
    int32_t count = 0;
    bool full = false;
    for (int32_t i = 0; i < n && !full; i++) {
        const uint32_t body = word_at(rdram, bodies, i);
        mark(rdram, body, B::kFlagPairVisit);
        for (uint32_t pair = first_pair(rdram, body); pair != 0 && !full; pair = read_u32(rdram, pair + PairRecord::kNext)) {
            if (has(rdram, read_u32(rdram, pair + PairRecord::kOther), B::kFlagPairVisit)) {
                continue;
            }
            for (uint32_t contact = read_u32(rdram, pair + PairRecord::kContact); contact != 0;
                 contact = read_u32(rdram, contact + ContactRecord::kNext)) {
                if (count == max) {
                    full = true;
                    break;
                }
                set_word_at(rdram, out, count++, contact);
            }
        }
    }
    // Bodies after the one that filled the array were never marked; clearing them is harmless.
    for (int32_t i = 0; i < n; i++) {
        unmark(rdram, word_at(rdram, bodies, i), B::kFlagPairVisit);
    }
    return count;
}

// Holds a body fixed (saving its modes) or gives it its saved modes back.
void hold(uint8_t* rdram, uint32_t body, bool fix) {
    if (fix) {
        write_u32(rdram, body + B::kSavedLinearMode, read_u32(rdram, body + B::kLinearMode));
        write_u32(rdram, body + B::kSavedAngularMode, read_u32(rdram, body + B::kAngularMode));
        write_u32(rdram, body + B::kLinearMode, B::kModeLocked);
        write_u32(rdram, body + B::kAngularMode, B::kModeLocked);
    } else {
        write_u32(rdram, body + B::kLinearMode, read_u32(rdram, body + B::kSavedLinearMode));
        write_u32(rdram, body + B::kAngularMode, read_u32(rdram, body + B::kSavedAngularMode));
    }
}

// func_8008F0D4 on every child of a body class.
void hold_body_children(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t fix) {
    for (int32_t i = 0; i < child_count(rdram, body); i++) {
        const uint32_t c = child(rdram, body, i);
        if ((read_u32(rdram, read_u32(rdram, c + GameObject::kClass) + ObjectClass::kFlags) & ObjectClass::kFlagBody) != 0) {
            call(rdram, ctx, func_8008F0D4, {c, fix});
        }
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The solver entry, twice per world step: flags 1 the resting pass (after a pre-pass over the
// parts and fixed bodies outside free runs), flags 6 the velocity and position passes. Each free
// root without an island seeds one; with flags 1 an island whose bodies are all settled is not
// solved.
GAME_FUNCTION(0x8008F690, func_8008F690) {
    const uint32_t world = a0(ctx);
    const uint32_t dt_bits = a1(ctx);
    const uint32_t flags = a2(ctx);

    call(rdram, ctx, push_second_heap_state);
    const int32_t body_count = read_s32(rdram, world + GameWorld::kBodies + ListRecord::kCount);
    const uint32_t array = call(rdram, ctx, alloc_second_heap, {4u * static_cast<uint32_t>(body_count)});

    if ((flags & S::kResting) != 0) {
        int32_t taken = 0;
        for (int32_t i = 0; i < read_s32(rdram, world + GameWorld::kBodies + ListRecord::kCount);) {
            const uint32_t body = solver_detail::list_entry(rdram, world, GameWorld::kBodies, i);
            if (read_u32(rdram, body + GameObject::kParent) != 0 || fixed(rdram, body)) {
                if ((read_u32(rdram, body + GameObject::kFlags) & GameObject::kFlagFrozen) == 0) {
                    mark(rdram, body, B::kFlagBodyResting);
                    call(rdram, ctx, set_vec3f_zero, {body + B::kLinearAcceleration});
                    call(rdram, ctx, set_vec3f_zero, {body + B::kAngularAcceleration});
                    set_word_at(rdram, array, taken++, body);
                }
                i++;
                continue;
            }
            // A free root: its whole run is the island solve's to rest.
            const uint32_t next_root = solver_detail::list_entry(rdram, world, GameWorld::kRootBodies,
                                                                 read_s32(rdram, body + B::kRootBodyIndex) + 1);
            if (next_root == 0) {
                break;
            }
            i = read_s32(rdram, next_root + B::kBodyIndex);
        }
        for (int32_t i = 0; i < taken; i++) {
            const uint32_t body = word_at(rdram, array, i);
            if (class_slot(rdram, body, solver_slots::kResting) != 0) {
                call_class_slot(rdram, ctx, body, solver_slots::kResting, {dt_bits});
            }
        }
    }

    for (int32_t r = 0; r < read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount); r++) {
        const uint32_t root = solver_detail::list_entry(rdram, world, GameWorld::kRootBodies, r);
        if (has(rdram, root, B::kFlagIslandMark) || fixed(rdram, root)) {
            continue;
        }
        const int32_t size = grow_island(rdram, root, array);
        bool solve = (flags & S::kResting) == 0;
        for (int32_t i = 0; i < size && !solve; i++) {
            solve = !has(rdram, word_at(rdram, array, i), B::kFlagSettled);
        }
        if (solve) {
            call_with_stack(rdram, ctx, func_8008F348, {world, static_cast<uint32_t>(size), array, dt_bits, flags});
        }
    }
    for (int32_t r = 0; r < read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount); r++) {
        unmark(rdram, solver_detail::list_entry(rdram, world, GameWorld::kRootBodies, r), B::kFlagIslandMark);
    }
    call(rdram, ctx, pop_second_heap_state);
}

// Solves one island: its contacts (at most 64) whole when fewer than 16 or when it is one body;
// otherwise ordered by fixed contacts and split, the half touching more fixed bodies solved
// first, then the other half against it held fixed.
GAME_FUNCTION(0x8008F348, func_8008F348) {
    const uint32_t world = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    const uint32_t bodies = a2(ctx);
    const uint32_t dt_bits = a3(ctx);
    const uint32_t flags = stack_arg(rdram, ctx, 16);

    StackFrame frame(rdram, ctx, 32 + 4 * S::kGatherLimit);
    const uint32_t contacts = frame.at(32);
    const int32_t count = gather_contacts(rdram, n, bodies, S::kGatherLimit, contacts);
    if (count < S::kSplitFrom || n <= 1) {
        call_with_stack(rdram, ctx, func_8008DB80,
                        {world, static_cast<uint32_t>(n), bodies, static_cast<uint32_t>(count), contacts, dt_bits, flags});
        return;
    }

    call(rdram, ctx, func_8008F18C, {static_cast<uint32_t>(n), bodies});
    const int32_t h = n / 2;
    const uint32_t second = bodies + 4u * static_cast<uint32_t>(h);
    for (int32_t i = 0; i < h; i++) {
        mark(rdram, word_at(rdram, bodies, i), B::kFlagPairVisit);
    }
    call_with_stack(rdram, ctx, func_8008F348, {world, static_cast<uint32_t>(n - h), second, dt_bits, flags});
    for (int32_t i = 0; i < h; i++) {
        unmark(rdram, word_at(rdram, bodies, i), B::kFlagPairVisit);
    }
    call(rdram, ctx, func_80099C40, {world, static_cast<uint32_t>(h), bodies, f32_bits(0.0f)});

    for (int32_t i = h; i < n; i++) {
        const uint32_t body = word_at(rdram, bodies, i);
        hold(rdram, body, true);
        hold_body_children(rdram, ctx, body, 1);
    }
    call_with_stack(rdram, ctx, func_8008F348, {world, static_cast<uint32_t>(h), bodies, dt_bits, flags});
    for (int32_t i = h; i < n; i++) {
        const uint32_t body = word_at(rdram, bodies, i);
        hold(rdram, body, false);
        hold_body_children(rdram, ctx, body, 0);
    }
}

// Orders an island's bodies by how many fixed bodies each touches (counted up to 4), fewest
// first, bodies of one count keeping their order.
GAME_FUNCTION(0x8008F18C, func_8008F18C) {
    const auto n = static_cast<int32_t>(a0(ctx));
    const uint32_t bodies = a1(ctx);
    if (n <= 1) {
        return;
    }
    call(rdram, ctx, push_second_heap_state);
    const uint32_t keys = call(rdram, ctx, alloc_second_heap, {4u * static_cast<uint32_t>(n)});
    const uint32_t sorted = call(rdram, ctx, alloc_second_heap, {4u * static_cast<uint32_t>(n)});
    int32_t counters[S::kFixedKeyLimit + 1] = {};
    for (int32_t i = 0; i < n; i++) {
        int32_t key = 0;
        for (uint32_t pair = first_pair(rdram, word_at(rdram, bodies, i)); pair != 0 && key < S::kFixedKeyLimit;
             pair = read_u32(rdram, pair + PairRecord::kNext)) {
            if (read_u32(rdram, pair + PairRecord::kContact) != 0 && fixed(rdram, read_u32(rdram, pair + PairRecord::kOther))) {
                key++;
            }
        }
        write_s32(rdram, keys + 4u * static_cast<uint32_t>(i), key);
        counters[key]++;
    }
    int32_t start = 0;
    for (int32_t& counter : counters) {
        const int32_t size = counter;
        counter = start;
        start += size;
    }
    for (int32_t i = 0; i < n; i++) {
        const int32_t key = read_s32(rdram, keys + 4u * static_cast<uint32_t>(i));
        set_word_at(rdram, sorted, counters[key]++, word_at(rdram, bodies, i));
    }
    for (int32_t i = 0; i < n; i++) {
        set_word_at(rdram, bodies, i, word_at(rdram, sorted, i));
    }
    call(rdram, ctx, pop_second_heap_state);
}

// Holds a body and its body descendants fixed (fix non-zero), or gives them their saved modes
// back.
GAME_FUNCTION(0x8008F0D4, func_8008F0D4) {
    const uint32_t body = a0(ctx);
    const uint32_t fix = a1(ctx);
    hold(rdram, body, fix != 0);
    hold_body_children(rdram, ctx, body, fix);
}

// The island of one seed, written to out; answers its size. The island marks stay set.
GAME_FUNCTION(0x8008F024, func_8008F024) {
    const uint32_t seed = a0(ctx);
    const uint32_t out = a1(ctx);
    set_v0(ctx, static_cast<uint32_t>(grow_island(rdram, seed, out)));
}

// The contacts of a body set, at most max, written to out; answers their number.
GAME_FUNCTION(0x8008EF60, func_8008EF60) {
    const auto n = static_cast<int32_t>(a0(ctx));
    const uint32_t bodies = a1(ctx);
    const auto max = static_cast<int32_t>(a2(ctx));
    const uint32_t out = a3(ctx);
    set_v0(ctx, static_cast<uint32_t>(gather_contacts(rdram, n, bodies, max, out)));
}
