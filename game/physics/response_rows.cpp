// The contact solver's dense systems: the response rows the side owners' classes give for a
// unit impulse along each contact's direction, and the coupling of every pair of contacts (how
// an impulse at one changes the relative velocity at the other) as vectors and as matrices.
#include <cstdio>

#include "physics/body_private.h"
#include "quorix_game/memory.h"
#include "quorix_game/physics.h"
#include "quorix_game/support.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;
namespace R = ResponseRow;
using namespace body_detail;

constexpr uint32_t side_offset(int side) { return side == 0 ? ContactRecord::kSideA : ContactRecord::kSideB; }

uint32_t row_at(uint32_t rows, int32_t i) { return rows + R::kSize * static_cast<uint32_t>(i); }
int32_t row_start(const uint8_t* rdram, uint32_t starts, int32_t k) {
    return read_s32(rdram, starts + 4u * static_cast<uint32_t>(k));
}

// Builds the rows of every contact into the 128-row array. Each side's slot writes into a
// staging area first: a contact whose rows would pass the array's end is left out of this
// system (it gets no rows, so the solve gives it nothing) instead of being written past it.
void build_rows(uint8_t* rdram, mivora_context* ctx, int32_t c, uint32_t contacts, uint32_t directions, uint32_t starts,
                uint32_t rows) {
    call(rdram, ctx, push_second_heap_state);
    const uint32_t staging = call(rdram, ctx, alloc_second_heap, {R::kSize * static_cast<uint32_t>(R::kSideLimit)});
    StackFrame frame(rdram, ctx, 32);
    const uint32_t direction = frame.at(16);
    int32_t r = 0, left_out = 0;
    for (int32_t k = 0; k < c; k++) {
        write_s32(rdram, starts + 4u * static_cast<uint32_t>(k), r);
        const uint32_t contact = read_u32(rdram, contacts + 4u * static_cast<uint32_t>(k));
        const Vec3 d = load_vec3(rdram, directions + 12u * static_cast<uint32_t>(k));
        int32_t written = 0;
        bool fits = true;
        for (int side = 0; side < 2 && fits; side++) {
            store_vec3(rdram, direction, side == 0 ? d : Vec3{-d[0], -d[1], -d[2]});
            const uint32_t at = contact + side_offset(side);
            const auto n = static_cast<int32_t>(call_class_slot(rdram, ctx, read_u32(rdram, at + ContactRecord::kRoot),
                                                                solver_slots::kResponseRows, {at, direction, staging}));
            if (n < 0 || n > R::kSideLimit || r + written + n > R::kCapacity) {
                fits = false;
                break;
            }
            copy_words(rdram, row_at(rows, r + written), staging, static_cast<uint32_t>(n) * (R::kSize / 4));
            written += n;
        }
        if (fits) {
            r += written;
        } else {
            left_out++;
        }
    }
    write_s32(rdram, starts + 4u * static_cast<uint32_t>(c), r);
    if (left_out != 0) {
        std::fprintf(stderr, "[physics] %d of %d contacts left out of a solve: their response rows pass the %d-row scratch\n",
                     left_out, c, R::kCapacity);
    }
    call(rdram, ctx, pop_second_heap_state);
}

void set_row_links(uint8_t* rdram, uint32_t starts, uint32_t rows, int32_t k, bool set) {
    for (int32_t i = row_start(rdram, starts, k); i < row_start(rdram, starts, k + 1); i++) {
        const uint32_t row = row_at(rows, i);
        write_u32(rdram, read_u32(rdram, row + R::kBody) + B::kRowLink, set ? row : 0u);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The response rows of c contacts along their directions (side B along the negated one) and
// their coupling: A[j][i] the relative velocity change at contact i (side A's point minus side
// B's) per unit impulse at contact j, M[j][i] = A[j][i] . direction i and, when B is given,
// B[j][i] = -(A[j][i] . normal i). Every side owner's class supplies the rows slot.
GAME_FUNCTION(0x8008D5C0, func_8008D5C0) {
    const auto c = static_cast<int32_t>(a1(ctx));
    const uint32_t contacts = a2(ctx);
    const uint32_t directions = a3(ctx);
    const uint32_t starts = stack_arg(rdram, ctx, 16);
    const uint32_t rows = stack_arg(rdram, ctx, 20);
    const uint32_t coupling = stack_arg(rdram, ctx, 24);
    const uint32_t m = stack_arg(rdram, ctx, 28);
    const uint32_t b = stack_arg(rdram, ctx, 32);

    build_rows(rdram, ctx, c, contacts, directions, starts, rows);
    call(rdram, ctx, bzero_mivora, {coupling, 12u * static_cast<uint32_t>(c * c)});
    const auto contact_at = [&](int32_t k) { return read_u32(rdram, contacts + 4u * static_cast<uint32_t>(k)); };
    for (int32_t j = 0; j < c; j++) {
        set_row_links(rdram, starts, rows, j, true);
        for (int32_t i = 0; i < c; i++) {
            const uint32_t contact = contact_at(i);
            const uint32_t a = coupling + 12u * static_cast<uint32_t>(j * c + i);
            Vec3 sum = load_vec3(rdram, a);
            for (int side = 0; side < 2; side++) {
                const uint32_t at = contact + side_offset(side);
                const Vec3 point = load_vec3(rdram, at + ContactRecord::kPoint);
                for (uint32_t p = read_u32(rdram, at + ContactRecord::kBody); p != 0;
                     p = read_u32(rdram, p + GameObject::kParent)) {
                    const uint32_t row = read_u32(rdram, p + B::kRowLink);
                    if (row == 0) {
                        continue;
                    }
                    const Vec3 position = load_vec3(rdram, p + GameObject::kWorldPosition);
                    const Vec3 lever{point[0] - position[0], point[1] - position[1], point[2] - position[2]};
                    const Vec3 turn = cross(load_vec3(rdram, row + R::kAngular), lever);
                    const Vec3 linear = load_vec3(rdram, row + R::kLinear);
                    for (int k = 0; k < 3; k++) {
                        const float u = turn[k] + linear[k];
                        sum[k] = side == 0 ? sum[k] + u : sum[k] - u;
                    }
                }
            }
            store_vec3(rdram, a, sum);
            write_f32(rdram, m + 4u * static_cast<uint32_t>(j * c + i),
                      dot(sum, load_vec3(rdram, directions + 12u * static_cast<uint32_t>(i))));
            if (b != 0) {
                write_f32(rdram, b + 4u * static_cast<uint32_t>(j * c + i),
                          -dot(sum, load_vec3(rdram, contact + ContactRecord::kNormal)));
            }
        }
        set_row_links(rdram, starts, rows, j, false);
    }
}
