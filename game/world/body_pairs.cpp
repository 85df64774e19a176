// Body pair bookkeeping: three sorted endpoint lists (one per axis) whose re-sorting reports
// every change of overlap, a symmetric byte matrix of pair conditions, and two cross-linked pair
// records for every pair whose four conditions hold. The world step re-sorts and refreshes; the
// attach and detach add and remove a body's endpoints and pairs.
#include "world_private.h"

namespace quorix::game {
namespace {

using namespace world_detail;

uint32_t sweep_list(const uint8_t* rdram, uint32_t world, uint32_t axis) {
    const uint32_t capacity = read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kCapacity);
    return read_u32(rdram, world + GameWorld::kSweepLists) + axis * capacity * 2 * SweepEndpoint::kSize;
}
uint32_t endpoint(uint32_t list, int32_t i) { return list + static_cast<uint32_t>(i) * SweepEndpoint::kSize; }
float endpoint_value(const uint8_t* rdram, uint32_t list, int32_t i) {
    return read_f32(rdram, read_u32(rdram, endpoint(list, i) + SweepEndpoint::kCoordinate));
}
void copy_endpoint(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t w = 0; w < SweepEndpoint::kSize; w += 4) {
        write_u32(rdram, to + w, read_u32(rdram, from + w));
    }
}
uint32_t slot_number(const uint8_t* rdram, uint32_t world, uint32_t slot) {
    return (slot - read_u32(rdram, world + GameWorld::kGroupSlots)) / BodyGroupSlot::kSize;
}
uint32_t cell(const uint8_t* rdram, uint32_t world, uint32_t i, uint32_t j) {
    return read_u32(rdram, world + GameWorld::kPairMatrix) + i * read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kCapacity) + j;
}
void clear_contacts_current(uint8_t* rdram, uint32_t body) {
    write_u32(rdram, body + PhysicsBody::kSolverFlags, read_u32(rdram, body + PhysicsBody::kSolverFlags) & ~PhysicsBody::kFlagContactsCurrent);
}
uint32_t slot_body(const uint8_t* rdram, uint32_t slot) { return read_u32(rdram, slot + BodyGroupSlot::kBody); }

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::world_detail;

// Appends a new root body's lower and upper ends at positions 2n and 2n + 1 of each axis list
// (n, the root-body count, is raised by the attach afterwards).
GAME_FUNCTION(0x80026978, func_80026978) {
    const uint32_t world = a0(ctx);
    const uint32_t body = a1(ctx);
    const int32_t n = list_count(rdram, world, GameWorld::kRootBodies);
    for (uint32_t axis = 0; axis < 3; axis++) {
        const uint32_t lower = endpoint(sweep_list(rdram, world, axis), 2 * n);
        const uint32_t upper = lower + SweepEndpoint::kSize;
        write_u32(rdram, lower + SweepEndpoint::kKind, SweepEndpoint::kLower);
        write_u32(rdram, lower + SweepEndpoint::kBody, body);
        write_u32(rdram, lower + SweepEndpoint::kCoordinate, body + PhysicsBody::kBoundsLow + 4 * axis);
        write_u32(rdram, upper + SweepEndpoint::kKind, SweepEndpoint::kUpper);
        write_u32(rdram, upper + SweepEndpoint::kBody, body);
        write_u32(rdram, upper + SweepEndpoint::kCoordinate, body + PhysicsBody::kBoundsHigh + 4 * axis);
    }
}

// Removes a body's two ends from each axis list, closing the gaps (the detach lowers n after).
GAME_FUNCTION(0x80026A08, func_80026A08) {
    const uint32_t world = a0(ctx);
    const uint32_t body = a1(ctx);
    const int32_t used = 2 * list_count(rdram, world, GameWorld::kRootBodies);
    for (uint32_t axis = 0; axis < 3; axis++) {
        const uint32_t list = sweep_list(rdram, world, axis);
        int32_t lower = 0;
        while (lower < used && read_u32(rdram, endpoint(list, lower) + SweepEndpoint::kBody) != body) {
            lower++;
        }
        int32_t upper = lower + 1;
        while (upper < used && read_u32(rdram, endpoint(list, upper) + SweepEndpoint::kBody) != body) {
            upper++;
        }
        if (upper >= used) {
            continue;  // not registered on this axis
        }
        for (int32_t k = lower + 1; k < upper; k++) {
            copy_endpoint(rdram, endpoint(list, k - 1), endpoint(list, k));
        }
        for (int32_t k = upper + 1; k < used; k++) {
            copy_endpoint(rdram, endpoint(list, k - 2), endpoint(list, k));
        }
    }
}

// Updates the pair's cell (both halves) and activates the pair when all four conditions hold, or
// deactivates it when one is lost.
GAME_FUNCTION(0x80026720, func_80026720) {
    const uint32_t world = a0(ctx);
    const uint32_t a = a1(ctx);
    const uint32_t b = a2(ctx);
    const uint32_t set = a3(ctx);
    const uint32_t clear = stack_arg(rdram, ctx, 16);
    const uint32_t i = slot_number(rdram, world, a), j = slot_number(rdram, world, b);
    const auto v = static_cast<uint8_t>((read_u8(rdram, cell(rdram, world, i, j)) | set) & ~clear);
    write_u8(rdram, cell(rdram, world, j, i), v);
    write_u8(rdram, cell(rdram, world, i, j), v);
    const bool conditions = (v & PairCell::kConditions) == PairCell::kConditions;
    if (conditions && (v & PairCell::kActive) == 0) {
        write_u8(rdram, cell(rdram, world, i, j), v | PairCell::kActive);
        write_u8(rdram, cell(rdram, world, j, i), v | PairCell::kActive);
        const uint32_t r1 = call(rdram, ctx, func_800268B0, {world, a, b});
        const uint32_t r2 = call(rdram, ctx, func_800268B0, {world, b, a});
        write_u32(rdram, r1 + PairRecord::kTwin, r2);
        write_u32(rdram, r2 + PairRecord::kTwin, r1);
    } else if (!conditions && (v & PairCell::kActive) != 0) {
        const auto off = static_cast<uint8_t>(v & ~PairCell::kActive);
        write_u8(rdram, cell(rdram, world, i, j), off);
        write_u8(rdram, cell(rdram, world, j, i), off);
        const uint32_t r1 = call(rdram, ctx, func_80026900, {world, a, b});
        const uint32_t r2 = call(rdram, ctx, func_80026900, {world, b, a});
        const uint32_t value = read_u32(rdram, r1 + PairRecord::kContact);
        if (value != 0) {
            clear_contacts_current(rdram, slot_body(rdram, a));
            clear_contacts_current(rdram, slot_body(rdram, b));
            call(rdram, ctx, func_80052E3C, {world, value});
        }
        call(rdram, ctx, func_8007F55C, {world + GameWorld::kPairPool, r1});
        call(rdram, ctx, func_8007F55C, {world + GameWorld::kPairPool, r2});
    }
}

// A new pair record at the head of X's list naming Y's body (the caller sets the twin).
GAME_FUNCTION(0x800268B0, func_800268B0) {
    const uint32_t world = a0(ctx);
    const uint32_t x = a1(ctx);
    const uint32_t y = a2(ctx);
    const uint32_t record = pop_node_or_fail(rdram, ctx, world + GameWorld::kPairPool, "pair-record pool");
    write_u32(rdram, record + PairRecord::kContact, 0);
    write_u32(rdram, record + PairRecord::kOther, slot_body(rdram, y));
    write_u32(rdram, record + PairRecord::kNext, read_u32(rdram, x + BodyGroupSlot::kPairs));
    write_u32(rdram, x + BodyGroupSlot::kPairs, record);
    set_v0(ctx, record);
}

// Unlinks and returns the record of the list (head word given) that names Y's body, or 0.
GAME_FUNCTION(0x80026900, func_80026900) {
    const uint32_t head = a1(ctx);
    const uint32_t y = a2(ctx);
    const uint32_t other = slot_body(rdram, y);
    uint32_t found = 0;
    for (uint32_t link = head, r = read_u32(rdram, link); r != 0; link = r + PairRecord::kNext, r = read_u32(rdram, link)) {
        if (read_u32(rdram, r + PairRecord::kOther) == other) {
            write_u32(rdram, link, read_u32(rdram, r + PairRecord::kNext));
            found = r;
            break;
        }
    }
    set_v0(ctx, found);
}

// The contact value of the pair of two bodies, 0 when they have no record.
GAME_FUNCTION(0x8002693C, func_8002693C) {
    const uint32_t a = a0(ctx);
    const uint32_t b = a1(ctx);
    uint32_t value = 0;
    for (uint32_t r = read_u32(rdram, read_u32(rdram, a + PhysicsBody::kGroupSlot) + BodyGroupSlot::kPairs); r != 0;
         r = read_u32(rdram, r + PairRecord::kNext)) {
        if (read_u32(rdram, r + PairRecord::kOther) == b) {
            value = read_u32(rdram, r + PairRecord::kContact);
            break;
        }
    }
    set_v0(ctx, value);
}

// Insertion sort of each axis list; an end passing an end of the other kind of another body
// reports the change of overlap (a lower end moving down sets the axis bit, an upper end moving
// down clears it). Ties never move.
GAME_FUNCTION(0x80026B58, func_80026B58) {
    const uint32_t world = a0(ctx);
    const int32_t used = 2 * list_count(rdram, world, GameWorld::kRootBodies);
    if (used <= 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t moving = frame.at(0x18);
    for (uint32_t axis = 0; axis < 3; axis++) {
        const uint32_t d = 1u << axis;
        const uint32_t list = sweep_list(rdram, world, axis);
        float previous = endpoint_value(rdram, list, 0);
        for (int32_t j = 1; j < used; j++) {
            const float a = endpoint_value(rdram, list, j);
            if (!(previous > a)) {
                previous = a;
                continue;
            }
            copy_endpoint(rdram, moving, endpoint(list, j));
            const uint32_t kind = read_u32(rdram, moving + SweepEndpoint::kKind);
            const uint32_t body = read_u32(rdram, moving + SweepEndpoint::kBody);
            int32_t m = j - 1;
            while (m >= 0 && endpoint_value(rdram, list, m) > a) {
                if (read_u32(rdram, endpoint(list, m) + SweepEndpoint::kKind) != kind) {
                    const uint32_t other = read_u32(rdram, endpoint(list, m) + SweepEndpoint::kBody);
                    frame.stack_out(4, kind == SweepEndpoint::kLower ? 0 : d);
                    call(rdram, ctx, func_80026720,
                         {world, read_u32(rdram, body + PhysicsBody::kGroupSlot), read_u32(rdram, other + PhysicsBody::kGroupSlot),
                          kind == SweepEndpoint::kLower ? d : 0});
                }
                m--;
            }
            for (int32_t k = j; k > m + 1; k--) {
                copy_endpoint(rdram, endpoint(list, k), endpoint(list, k - 1));
            }
            copy_endpoint(rdram, endpoint(list, m + 1), moving);
        }
    }
}

// Refreshes the contact values of the pairs of the bodies that changed; a pair of two changed
// bodies is handled by the body of lower address.
GAME_FUNCTION(0x80026DD0, func_80026DD0) {
    const uint32_t world = a0(ctx);
    const uint32_t bodies = list_array(rdram, world, GameWorld::kRootBodies);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t pair = frame.at(0x10);
    for (int32_t k = 0; k < list_count(rdram, world, GameWorld::kRootBodies); k++) {
        const uint32_t e = entry(rdram, bodies, k);
        const uint32_t state = read_u32(rdram, e + PhysicsBody::kRefreshState);
        if (state == PhysicsBody::kRefreshNothing || (read_u32(rdram, e + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagNoRefresh) != 0) {
            continue;
        }
        if ((state & 1) == 0) {
            clear_contacts_current(rdram, e);
        }
        for (uint32_t r = read_u32(rdram, read_u32(rdram, e + PhysicsBody::kGroupSlot) + BodyGroupSlot::kPairs); r != 0;
             r = read_u32(rdram, r + PairRecord::kNext)) {
            const uint32_t o = read_u32(rdram, r + PairRecord::kOther);
            const uint32_t other_state = read_u32(rdram, o + PhysicsBody::kRefreshState);
            if ((read_u32(rdram, o + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagNoRefresh) != 0 ||
                (o < e && other_state != PhysicsBody::kRefreshNothing)) {
                continue;
            }
            if ((state & 1) != 0 && (other_state & 1) != 0) {
                for (uint32_t link = r + PairRecord::kContact; read_u32(rdram, link) != 0;
                     link = read_u32(rdram, link) + world_data::kContactChainLink) {
                    call(rdram, ctx, func_80052D0C, {world, 1, link});
                }
                continue;
            }
            const uint32_t old = read_u32(rdram, r + PairRecord::kContact);
            if (old != 0) {
                call(rdram, ctx, func_80052E3C, {world, old});
            }
            write_u32(rdram, pair, e);
            write_u32(rdram, pair + 4, o);
            const uint32_t fresh = call(rdram, ctx, func_80054F20, {world, pair});
            write_u32(rdram, r + PairRecord::kContact, fresh);
            write_u32(rdram, read_u32(rdram, r + PairRecord::kTwin) + PairRecord::kContact, fresh);
            if (old != 0 || fresh != 0) {
                clear_contacts_current(rdram, o);
            }
        }
    }
    for (int32_t k = 0; k < list_count(rdram, world, GameWorld::kRootBodies); k++) {
        write_u32(rdram, entry(rdram, bodies, k) + PhysicsBody::kRefreshState, PhysicsBody::kRefreshNothing);
    }
}

// Marks the body for a rebuild of its contacts and works out the permitted bit against every
// other used slot (either class's exclusion slot may forbid the pair).
GAME_FUNCTION(0x80026FB4, func_80026FB4) {
    const uint32_t world = a0(ctx);
    const uint32_t body = a1(ctx);
    write_u32(rdram, body + PhysicsBody::kRefreshState, 0);
    StackFrame frame(rdram, ctx, 0x18);
    for (uint32_t s = read_u32(rdram, world + GameWorld::kUsedSlots); s != 0; s = read_u32(rdram, s + BodyGroupSlot::kNext)) {
        const uint32_t o = slot_body(rdram, s);
        if (o == body) {
            continue;
        }
        uint32_t excluded = call_class_slot(rdram, ctx, body, ObjectClass::kPairExclusion, {o});
        if (excluded == 0) {
            excluded = call_class_slot(rdram, ctx, o, ObjectClass::kPairExclusion, {body});
        }
        frame.stack_out(4, excluded != 0 ? PairCell::kPermitted : 0);
        call(rdram, ctx, func_80026720,
             {world, read_u32(rdram, body + PhysicsBody::kGroupSlot), s, excluded != 0 ? 0u : PairCell::kPermitted});
    }
}

// Clears bits of the refresh state of the object's root, while the object is in the world.
GAME_FUNCTION(0x80026D78, func_80026D78) {
    const uint32_t object = a1(ctx);
    const uint32_t bits = a2(ctx);
    if (read_s32(rdram, object + PhysicsBody::kBodyIndex) >= 0) {
        const uint32_t root = call(rdram, ctx, func_800508B4, {object});
        write_u32(rdram, root + PhysicsBody::kRefreshState, read_u32(rdram, root + PhysicsBody::kRefreshState) & ~bits);
    }
}
