// Queries over candidate bodies (a box from two points, the bodies whose boxes overlap a query
// box, the bodies an object's group may interact with), the attachment pass the contact solver
// runs over an island, and stand-alone forms of the solver's response-row building and row
// links.
#include "physics/body_private.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;
using namespace body_detail;

uint32_t entry(const uint8_t* rdram, uint32_t array, int32_t i) { return read_u32(rdram, array + 4u * static_cast<uint32_t>(i)); }
bool unfiltered(const uint8_t* rdram, uint32_t body) { return (solver_flags(rdram, body) & B::kFlagUnfiltered) != 0; }

// Sets (or clears) the row link of the body of every row of contact k.
void link_rows(uint8_t* rdram, int32_t k, uint32_t row_starts, uint32_t rows, bool set) {
    const int32_t first = read_s32(rdram, row_starts + 4u * static_cast<uint32_t>(k));
    const int32_t end = read_s32(rdram, row_starts + 4u * static_cast<uint32_t>(k + 1));
    for (int32_t i = first; i < end; i++) {
        const uint32_t row = rows + ResponseRow::kSize * static_cast<uint32_t>(i);
        write_u32(rdram, read_u32(rdram, row + ResponseRow::kBody) + B::kRowLink, set ? row : 0u);
    }
}

} // namespace

// The box spanned by two points: per component the smaller value to min, the larger to max.
GAME_FUNCTION(0x8008CE9C, func_8008CE9C) {
    const uint32_t a = a0(ctx), b = a1(ctx), lo = a2(ctx), hi = a3(ctx);
    for (uint32_t k = 0; k < 12; k += 4) {
        const float x = read_f32(rdram, a + k), y = read_f32(rdram, b + k);
        write_f32(rdram, lo + k, x < y ? x : y);
        write_f32(rdram, hi + k, x < y ? y : x);
    }
}

// Keeps, in place and in order, the bodies whose boxes overlap (or touch) the query box; answers
// how many were kept.
GAME_FUNCTION(0x8008CEF4, func_8008CEF4) {
    const int32_t count = static_cast<int32_t>(a0(ctx));
    const uint32_t array = a1(ctx);
    const Vec3 qlo = load_vec3(rdram, a2(ctx)), qhi = load_vec3(rdram, a3(ctx));
    int32_t kept = 0;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t body = entry(rdram, array, i);
        const Vec3 lo = load_vec3(rdram, body + B::kBoundsLow), hi = load_vec3(rdram, body + B::kBoundsHigh);
        if (qhi[0] < lo[0] || hi[0] < qlo[0] || qhi[1] < lo[1] || hi[1] < qlo[1] || qhi[2] < lo[2] || hi[2] < qlo[2]) {
            continue;
        }
        write_u32(rdram, array + 4u * static_cast<uint32_t>(kept++), body);
    }
    set_v0(ctx, static_cast<uint32_t>(kept));
}

// Keeps, in place and in order, the bodies whose roots may interact with the object's root:
// neither root opts out of filtered interactions and neither class's veto slot refuses the other.
GAME_FUNCTION(0x8008CFB4, func_8008CFB4) {
    const uint32_t object = a0(ctx), array = a2(ctx);
    const int32_t count = static_cast<int32_t>(a1(ctx));
    const uint32_t root = call(rdram, ctx, func_800508B4, {object});
    int32_t kept = 0;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t body = entry(rdram, array, i);
        const uint32_t other = call(rdram, ctx, func_800508B4, {body});
        if (unfiltered(rdram, other) || unfiltered(rdram, root) ||
            call_class_slot(rdram, ctx, other, ObjectClass::kPairExclusion, {root}) != 0 ||
            call_class_slot(rdram, ctx, root, ObjectClass::kPairExclusion, {other}) != 0) {
            continue;
        }
        write_u32(rdram, array + 4u * static_cast<uint32_t>(kept++), body);
    }
    set_v0(ctx, static_cast<uint32_t>(kept));
}

// Runs the attachment callbacks (owner, record, dt) of every body in the subtrees of the given
// roots, walking the world's body hierarchy list from each root to the body after its subtree.
// A callback may unlink its own record: the next link is read after it returns.
GAME_FUNCTION(0x8008BD58, func_8008BD58) {
    const uint32_t world = a0(ctx), roots = a2(ctx), dt_bits = a3(ctx);
    const int32_t count = static_cast<int32_t>(a1(ctx));
    const uint32_t bodies = read_u32(rdram, world + GameWorld::kBodies + ListRecord::kArray);
    for (int32_t r = 0; r < count; r++) {
        const uint32_t root = entry(rdram, roots, r);
        const uint32_t next = call(rdram, ctx, func_8008CA1C, {world, root, static_cast<uint32_t>(ObjectClass::kAnyBodyId)});
        for (int32_t i = read_s32(rdram, root + B::kBodyIndex);; i++) {
            const uint32_t body = entry(rdram, bodies, i);
            if (body == next || body == 0) {
                break;
            }
            for (uint32_t record = read_u32(rdram, body + B::kAttachments); record != 0;) {
                const uint32_t owner = read_u32(rdram, record + AttachmentRecord::kOwner);
                if (class_slot(rdram, owner, ObjectClass::kAttachmentCallback) != 0) {
                    call_class_slot(rdram, ctx, owner, ObjectClass::kAttachmentCallback, {record, dt_bits});
                }
                record = read_u32(rdram, record + AttachmentRecord::kNext);
            }
        }
    }
}

// Builds the response rows of count contacts: side A along +direction, side B along -direction,
// each through its owner's response-rows slot; rowStarts[k] is contact k's first row and
// rowStarts[count] the total, which is the result. The solver keeps its own bounded form of
// these steps; this one writes what the owners' slots write.
GAME_FUNCTION(0x8008D260, func_8008D260) {
    const int32_t count = static_cast<int32_t>(a1(ctx));
    const uint32_t contacts = a2(ctx), directions = a3(ctx);
    const uint32_t row_starts = stack_arg(rdram, ctx, 16), rows = stack_arg(rdram, ctx, 20);
    StackFrame frame(rdram, ctx, 16 + 12);
    const uint32_t direction = frame.at(16);
    int32_t r = 0;
    for (int32_t k = 0; k < count; k++) {
        write_s32(rdram, row_starts + 4u * static_cast<uint32_t>(k), r);
        const uint32_t contact = entry(rdram, contacts, k);
        const Vec3 d = load_vec3(rdram, directions + 12u * static_cast<uint32_t>(k));
        for (const auto& [side, sign] : {std::pair{ContactRecord::kSideA, 1.0f}, std::pair{ContactRecord::kSideB, -1.0f}}) {
            store_vec3(rdram, direction, {d[0] * sign, d[1] * sign, d[2] * sign});
            const uint32_t owner = read_u32(rdram, contact + side + ContactRecord::kRoot);
            r += static_cast<int32_t>(call_class_slot(rdram, ctx, owner, solver_slots::kResponseRows,
                                                      {contact + side, direction, rows + ResponseRow::kSize * static_cast<uint32_t>(r)}));
        }
    }
    write_s32(rdram, row_starts + 4u * static_cast<uint32_t>(count), r);
    set_v0(ctx, static_cast<uint32_t>(r));
}

// Points the row link of each body of contact k's rows at its row.
GAME_FUNCTION(0x8008D3A4, func_8008D3A4) {
    link_rows(rdram, static_cast<int32_t>(a1(ctx)), a2(ctx), a3(ctx), true);
}

// Clears those row links again.
GAME_FUNCTION(0x8008D3EC, func_8008D3EC) {
    link_rows(rdram, static_cast<int32_t>(a1(ctx)), a2(ctx), a3(ctx), false);
}

} // namespace quorix::game
