// The contact solver core: the contacts of one island as complementarity problems over dense
// matrices in contact space. The resting pass works on the accumulated accelerations, the
// position pass on the separating corrections, the velocity pass on the velocities with a
// randomly varied restitution; each normal solve is followed by a friction solve whose
// impulses carry the normal corrections that keep the normal constraints satisfied. Scratch
// comes from the second heap and is released on return.
#include <cmath>

#include "physics/body_private.h"
#include "physics/solver_private.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/neighbours.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;
namespace R = ResponseRow;
namespace S = contact_solver_data;
using namespace body_detail;
using solver_detail::fixed;
using solver_detail::for_each_in_run;

float f32_at(const uint8_t* rdram, uint32_t array, int32_t i) { return read_f32(rdram, array + 4u * static_cast<uint32_t>(i)); }
void set_f32_at(uint8_t* rdram, uint32_t array, int32_t i, float v) { write_f32(rdram, array + 4u * static_cast<uint32_t>(i), v); }
uint32_t word_at(const uint8_t* rdram, uint32_t array, int32_t i) { return read_u32(rdram, array + 4u * static_cast<uint32_t>(i)); }
uint32_t vec_at(uint32_t array, int32_t i) { return array + 12u * static_cast<uint32_t>(i); }

// v x M (vec3f_rotate) and v x transpose(M) (vec3f_transpose_rotate) on a Mtx3f in RAM.
Vec3 rotate(const uint8_t* rdram, uint32_t m, const Vec3& v) {
    auto e = [&](int r, int c) { return read_f32(rdram, m + 4u * static_cast<uint32_t>(3 * r + c)); };
    return {v[0] * e(0, 0) + v[1] * e(1, 0) + v[2] * e(2, 0), v[0] * e(0, 1) + v[1] * e(1, 1) + v[2] * e(2, 1),
            v[0] * e(0, 2) + v[1] * e(1, 2) + v[2] * e(2, 2)};
}
Vec3 transpose_rotate(const uint8_t* rdram, uint32_t m, const Vec3& v) {
    auto e = [&](int r, int c) { return read_f32(rdram, m + 4u * static_cast<uint32_t>(3 * r + c)); };
    return {e(0, 0) * v[0] + e(0, 1) * v[1] + e(0, 2) * v[2], e(1, 0) * v[0] + e(1, 1) * v[1] + e(1, 2) * v[2],
            e(2, 0) * v[0] + e(2, 1) * v[1] + e(2, 2) * v[2]};
}

constexpr uint32_t side_offset(int side) { return side == 0 ? ContactRecord::kSideA : ContactRecord::kSideB; }

// Adds each contact's value times its rows to the rows' bodies: the linear part to the field at
// `linear`, the angular part to the one at `angular`, both turned into the parent's frame for a
// body with a parent.
void apply_rows(uint8_t* rdram, int32_t c, uint32_t starts, uint32_t rows, uint32_t values, uint32_t linear,
                uint32_t angular) {
    for (int32_t j = 0; j < c; j++) {
        const float value = f32_at(rdram, values, j);
        const auto first = read_s32(rdram, starts + 4u * static_cast<uint32_t>(j));
        const auto end = read_s32(rdram, starts + 4u * static_cast<uint32_t>(j + 1));
        for (int32_t i = first; i < end; i++) {
            const uint32_t row = rows + R::kSize * static_cast<uint32_t>(i);
            const uint32_t body = read_u32(rdram, row + R::kBody);
            Vec3 lin = scale(load_vec3(rdram, row + R::kLinear), value);
            Vec3 ang = scale(load_vec3(rdram, row + R::kAngular), value);
            const uint32_t parent = read_u32(rdram, body + GameObject::kParent);
            if (parent != 0) {
                lin = transpose_rotate(rdram, parent + GameObject::kWorldRotation, lin);
                ang = transpose_rotate(rdram, parent + GameObject::kWorldRotation, ang);
            }
            store_vec3(rdram, body + linear, add(load_vec3(rdram, body + linear), lin));
            store_vec3(rdram, body + angular, add(load_vec3(rdram, body + angular), ang));
        }
    }
}

void call_slot_if_present(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t slot, uint32_t argument) {
    if (class_slot(rdram, object, slot) != 0) {
        call_class_slot(rdram, ctx, object, slot, {argument});
    }
}

// Resting marks and cleared accelerations over the runs of the island's free bodies, then
// their resting hooks; the attachment pass; the contacts' motion terms.
void rest_island(uint8_t* rdram, mivora_context* ctx, uint32_t world, int32_t n, uint32_t bodies, int32_t c,
                 uint32_t contacts, uint32_t dt_bits) {
    for (int32_t i = 0; i < n; i++) {
        const uint32_t root = word_at(rdram, bodies, i);
        if (fixed(rdram, root)) {
            continue;
        }
        for_each_in_run(rdram, world, root, [&](uint32_t body) {
            set_solver_flags(rdram, body, solver_flags(rdram, body) | B::kFlagBodyResting);
            call(rdram, ctx, set_vec3f_zero, {body + B::kLinearAcceleration});
            call(rdram, ctx, set_vec3f_zero, {body + B::kAngularAcceleration});
        });
        for_each_in_run(rdram, world, root,
                        [&](uint32_t body) { call_slot_if_present(rdram, ctx, body, solver_slots::kResting, dt_bits); });
    }
    call(rdram, ctx, func_8008BD58, {world, static_cast<uint32_t>(n), bodies, dt_bits});
    call(rdram, ctx, func_80052D0C, {world, static_cast<uint32_t>(c), contacts});
}

// The passes a velocity-and-position call has work for: the position pass when a gap is below
// its trigger, the velocity pass when a contact approaches faster than its trigger.
uint32_t passes_needed(const uint8_t* rdram, int32_t c, uint32_t contacts) {
    uint32_t flags = 0;
    for (int32_t k = 0; k < c; k++) {
        const uint32_t contact = word_at(rdram, contacts, k);
        if (read_f32(rdram, contact + ContactRecord::kSeparation) < read_f32(rdram, S::kGapTrigger)) {
            flags |= S::kPosition;
        }
        if (dot(load_vec3(rdram, contact + ContactRecord::kVelocityDifference),
                load_vec3(rdram, contact + ContactRecord::kNormal)) < read_f32(rdram, S::kApproachTrigger)) {
            flags |= S::kVelocity;
        }
    }
    return flags;
}

// The second-heap scratch of one solve, taken in this order.
struct Scratch {
    uint32_t normals, normal_starts, normal_rows, a1, m1, rhs, x, factors;
    uint32_t tangents, tangent_starts, tangent_rows, a2, m2, tangent_rhs, y, limits, b, d, reaction;

    Scratch(uint8_t* rdram, mivora_context* ctx, int32_t c) {
        const auto n = static_cast<uint32_t>(c);
        auto take = [&](uint32_t bytes) { return call(rdram, ctx, alloc_second_heap, {bytes}); };
        const uint32_t row_bytes = R::kSize * static_cast<uint32_t>(R::kCapacity);
        const uint32_t start_bytes = 4u * static_cast<uint32_t>(R::kCapacity);
        normals = take(12 * n);
        normal_starts = take(start_bytes);
        normal_rows = take(row_bytes);
        a1 = take(12 * n * n);
        m1 = take(4 * n * n);
        rhs = take(4 * n);
        x = take(4 * n);
        factors = take(4 * n * n);
        tangents = take(12 * n);
        tangent_starts = take(start_bytes);
        tangent_rows = take(row_bytes);
        a2 = take(12 * n * n);
        m2 = take(4 * n * n);
        tangent_rhs = take(4 * n);
        y = take(4 * n);
        limits = take(4 * n);
        b = take(4 * n * n);
        d = take(4 * n);
        reaction = take(4 * n * n);
    }
};

void build_system(uint8_t* rdram, mivora_context* ctx, uint32_t world, int32_t c, uint32_t contacts, uint32_t directions,
                  uint32_t starts, uint32_t rows, uint32_t a, uint32_t m, uint32_t b) {
    call_with_stack(rdram, ctx, func_8008D5C0,
                    {world, static_cast<uint32_t>(c), contacts, directions, starts, rows, a, m, b});
}

void solve_lcp(uint8_t* rdram, mivora_context* ctx, int32_t c, uint32_t m, uint32_t rhs, uint32_t limits, uint32_t out) {
    call_with_stack(rdram, ctx, func_8003F4C0, {static_cast<uint32_t>(c), m, rhs, limits, out});
}

// Separating corrections into +0x1CC/+0x1D8, then each island body's corrections scaled down so
// that no contact point of it moves further than the island's budget.
void position_pass(uint8_t* rdram, mivora_context* ctx, uint32_t world, int32_t n, uint32_t bodies, int32_t c,
                   uint32_t contacts, const Scratch& s) {
    for (int32_t k = 0; k < c; k++) {
        set_f32_at(rdram, s.rhs, k,
                   read_f32(rdram, S::kPositionTarget) + read_f32(rdram, word_at(rdram, contacts, k) + ContactRecord::kSeparation));
    }
    solve_lcp(rdram, ctx, c, s.m1, s.rhs, 0, s.x);
    apply_rows(rdram, c, s.normal_starts, s.normal_rows, s.x, B::kPositionCorrection, B::kRotationCorrection);

    float budget = read_f32(rdram, S::kPositionBudget);
    for (int32_t k = 0; k < c; k++) {
        const float b = read_f32(rdram, S::kBudgetOverlap) + read_f32(rdram, word_at(rdram, contacts, k) + ContactRecord::kSeparation);
        if (b < 0.0f) {
            budget += -b;
        }
    }
    for (int32_t i = 0; i < n; i++) {
        const uint32_t body = word_at(rdram, bodies, i);
        float largest = 0.0f;
        for (int32_t k = 0; k < c; k++) {
            const uint32_t contact = word_at(rdram, contacts, k);
            uint32_t side;
            if (read_u32(rdram, contact + ContactRecord::kSideA + ContactRecord::kRoot) == body) {
                side = contact + ContactRecord::kSideA;
            } else if (read_u32(rdram, contact + ContactRecord::kSideB + ContactRecord::kRoot) == body) {
                side = contact + ContactRecord::kSideB;
            } else {
                continue;
            }
            const Vec3 point = load_vec3(rdram, side + ContactRecord::kPoint);
            Vec3 e{0.0f, 0.0f, 0.0f};
            for (uint32_t p = read_u32(rdram, side + ContactRecord::kBody);;) {
                const Vec3 lever = sub(point, load_vec3(rdram, p + GameObject::kWorldPosition));
                e = add(add(e, cross(load_vec3(rdram, p + B::kRotationCorrection), lever)),
                        load_vec3(rdram, p + B::kPositionCorrection));
                const uint32_t q = read_u32(rdram, p + GameObject::kParent);
                if (q == 0) {
                    break;
                }
                e = rotate(rdram, q + GameObject::kLocalRotation, e);
                p = q;
            }
            const float length = std::sqrt(squared_length(e));
            if (length > largest) {
                largest = length;
            }
        }
        // A body whose contacts do not move is left as it is.
        if (largest != 0.0f && !(budget > largest)) {
            const float factor = budget / largest;
            for_each_in_run(rdram, world, body, [&](uint32_t part) {
                store_vec3(rdram, part + B::kPositionCorrection, scale(load_vec3(rdram, part + B::kPositionCorrection), factor));
                store_vec3(rdram, part + B::kRotationCorrection, scale(load_vec3(rdram, part + B::kRotationCorrection), factor));
            });
        }
    }
}

// The friction hook of a side owner (owner, contact, side, flags, dt, normal value, &tangent,
// &right-hand side, &limit), which may rewrite the three.
void friction_hooks(uint8_t* rdram, mivora_context* ctx, uint32_t contact, uint32_t flags, uint32_t dt_bits, float value,
                    uint32_t tangent, uint32_t rhs, uint32_t limit) {
    for (int side = 0; side < 2; side++) {
        const uint32_t owner = read_u32(rdram, contact + side_offset(side) + ContactRecord::kRoot);
        const uint32_t slot = class_slot(rdram, owner, solver_slots::kFriction);
        if (slot != 0) {
            call_with_stack(rdram, ctx, mivora_lookup_function(static_cast<int32_t>(slot)),
                            {owner, contact, static_cast<uint32_t>(side), flags, dt_bits, f32_bits(value), tangent, rhs, limit});
        }
    }
}

// The normal solve (resting form on the accelerations, velocity form on the velocities) and the
// friction solve that follows it.
void normal_pass(uint8_t* rdram, mivora_context* ctx, uint32_t world, int32_t n, uint32_t bodies, int32_t c,
                 uint32_t contacts, float dt, uint32_t flags, const Scratch& s) {
    const bool resting = (flags & S::kResting) != 0;
    for (int32_t k = 0; k < c; k++) {
        const uint32_t contact = word_at(rdram, contacts, k);
        const Vec3 normal = load_vec3(rdram, contact + ContactRecord::kNormal);
        const Vec3 velocity = load_vec3(rdram, contact + ContactRecord::kVelocityDifference);
        if (resting) {
            const Vec3 w = add(scale(velocity, read_f32(rdram, S::kRestingVelocityWeight)),
                               scale(load_vec3(rdram, contact + ContactRecord::kSecondTermDifference), dt));
            set_f32_at(rdram, s.rhs, k, dot(w, normal) / dt);
        } else {
            const float approach = -dot(velocity, normal);
            write_f32(rdram, contact + ContactRecord::kApproachSpeed, approach);
            const auto r = static_cast<int32_t>(call(rdram, ctx, func_80099A34));
            const float q = static_cast<float>(r % S::kJitterModulus) / read_f32(rdram, S::kJitterDivisor) +
                            read_f32(rdram, S::kJitterOffset);
            const float e = q * read_f32(rdram, contact + ContactRecord::kRestitution) + read_f32(rdram, S::kRestitutionBase);
            set_f32_at(rdram, s.rhs, k, -approach * e);
        }
    }
    solve_lcp(rdram, ctx, c, s.m1, s.rhs, 0, s.x);
    call(rdram, ctx, func_8003D310, {static_cast<uint32_t>(c), s.m1, s.factors});
    const uint32_t linear = resting ? B::kLinearAcceleration : GameObject::kVelocity;
    const uint32_t angular = resting ? B::kAngularAcceleration : GameObject::kAngularVelocity;
    apply_rows(rdram, c, s.normal_starts, s.normal_rows, s.x, linear, angular);
    call(rdram, ctx, func_80052D0C, {world, static_cast<uint32_t>(c), contacts});

    StackFrame frame(rdram, ctx, 16 + 24);
    const uint32_t basis = frame.at(16);
    for (int32_t k = 0; k < c; k++) {
        const uint32_t contact = word_at(rdram, contacts, k);
        const uint32_t tangent = vec_at(s.tangents, k);
        const Vec3 velocity = load_vec3(rdram, contact + ContactRecord::kVelocityDifference);
        const Vec3 v = resting ? add(scale(velocity, read_f32(rdram, S::kRestingFrictionWeight)),
                                     scale(load_vec3(rdram, contact + ContactRecord::kSecondTermDifference), dt))
                               : velocity;
        store_vec3(rdram, tangent, v);
        call(rdram, ctx, func_8009AF20, {tangent, contact + ContactRecord::kNormal, tangent});
        const float speed = std::sqrt(squared_length(load_vec3(rdram, tangent)));
        set_f32_at(rdram, s.tangent_rhs, k, -speed);
        if (-speed < read_f32(rdram, S::kSlidingThreshold)) {
            store_vec3(rdram, tangent, scale(load_vec3(rdram, tangent), read_f32(rdram, S::kTangentScale) / -speed));
        } else {
            call(rdram, ctx, func_8009AC68, {contact + ContactRecord::kNormal, basis});
            copy_words(rdram, tangent, basis, 3);
        }
        const float value = f32_at(rdram, s.x, k);
        set_f32_at(rdram, s.limits, k, value * read_f32(rdram, contact + ContactRecord::kFriction));
        friction_hooks(rdram, ctx, contact, flags, f32_bits(dt), value, tangent, s.tangent_rhs + 4u * static_cast<uint32_t>(k),
                       s.limits + 4u * static_cast<uint32_t>(k));
        if (resting) {
            set_f32_at(rdram, s.tangent_rhs, k, f32_at(rdram, s.tangent_rhs, k) / dt);
        }
    }

    build_system(rdram, ctx, world, c, contacts, s.tangents, s.tangent_starts, s.tangent_rows, s.a2, s.m2, s.b);
    // The tangent response with the normal impulses adjusting to keep the normal constraints:
    // M2[o][u] += sum over g of (A1[g][u] . T[u]) Y[o][g], with M1 Y[o] = B[o].
    for (int32_t k = 0; k < c; k++) {
        set_f32_at(rdram, s.d, k, 0.0f);
    }
    for (int32_t o = 0; o < c; o++) {
        const uint32_t y_row = s.reaction + 4u * static_cast<uint32_t>(o * c);
        call(rdram, ctx, func_8003D604, {static_cast<uint32_t>(c), s.factors, s.b + 4u * static_cast<uint32_t>(o * c), y_row});
        for (int32_t u = 0; u < c; u++) {
            const Vec3 t = load_vec3(rdram, vec_at(s.tangents, u));
            float sum = 0.0f;
            for (int32_t g = 0; g < c; g++) {
                sum += dot(load_vec3(rdram, vec_at(s.a1, g * c + u)), t) * f32_at(rdram, y_row, g);
            }
            set_f32_at(rdram, s.m2, o * c + u, f32_at(rdram, s.m2, o * c + u) + sum);
        }
    }
    solve_lcp(rdram, ctx, c, s.m2, s.tangent_rhs, s.limits, s.y);
    call(rdram, ctx, func_80056D44, {static_cast<uint32_t>(c), s.reaction, s.y, s.d});
    apply_rows(rdram, c, s.normal_starts, s.normal_rows, s.d, linear, angular);
    apply_rows(rdram, c, s.tangent_starts, s.tangent_rows, s.y, linear, angular);
    call(rdram, ctx, func_80052D0C, {world, static_cast<uint32_t>(c), contacts});

    if (resting) {
        for (int32_t i = 0; i < n; i++) {
            for_each_in_run(rdram, world, word_at(rdram, bodies, i),
                            [&](uint32_t body) { call(rdram, ctx, func_8008151C, {body}); });
        }
        for (int32_t k = 0; k < c; k++) {
            write_f32(rdram, word_at(rdram, contacts, k) + ContactRecord::kRestingValue,
                      f32_at(rdram, s.x, k) + f32_at(rdram, s.d, k));
        }
        return;
    }
    if ((flags & S::kPosition) != 0) {
        for (int32_t i = 0; i < n; i++) {
            call_slot_if_present(rdram, ctx, word_at(rdram, bodies, i), ObjectClass::kApplyCorrections, 0);
        }
    }
    if ((flags & S::kVelocity) != 0) {
        for (int32_t i = 0; i < n; i++) {
            for_each_in_run(rdram, world, word_at(rdram, bodies, i),
                            [&](uint32_t body) { call(rdram, ctx, func_8001FC1C, {body}); });
        }
    }
    for (int32_t k = 0; k < c; k++) {
        write_f32(rdram, word_at(rdram, contacts, k) + ContactRecord::kNormalImpulse, f32_at(rdram, s.x, k));
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Solves the contacts of one island. Flags 1: the resting pre-pass, then the resting-form solve
// of the accelerations. Otherwise the passes come from the contacts themselves: the position
// pass when a gap is below its trigger, the velocity pass when one approaches; with neither,
// nothing is done at all.
GAME_FUNCTION(0x8008DB80, func_8008DB80) {
    const uint32_t world = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    const uint32_t bodies = a2(ctx);
    const auto c = static_cast<int32_t>(a3(ctx));
    const uint32_t contacts = stack_arg(rdram, ctx, 16);
    const uint32_t dt_bits = stack_arg(rdram, ctx, 20);
    uint32_t flags = stack_arg(rdram, ctx, 24);
    const float dt = bits_f32(dt_bits);

    if ((flags & S::kResting) != 0) {
        for (int32_t i = 0; i < n; i++) {
            const uint32_t body = word_at(rdram, bodies, i);
            set_solver_flags(rdram, body, solver_flags(rdram, body) | B::kFlagSettled);
        }
        rest_island(rdram, ctx, world, n, bodies, c, contacts, dt_bits);
        if (c <= 0) {
            return;
        }
    } else {
        flags = passes_needed(rdram, c, contacts);
        if (flags == 0) {
            return;
        }
    }

    call(rdram, ctx, push_second_heap_state);
    {
        const Scratch s(rdram, ctx, c);
        for (int32_t k = 0; k < c; k++) {
            copy_words(rdram, vec_at(s.normals, k), word_at(rdram, contacts, k) + ContactRecord::kNormal, 3);
        }
        build_system(rdram, ctx, world, c, contacts, s.normals, s.normal_starts, s.normal_rows, s.a1, s.m1, 0);
        if ((flags & S::kPosition) != 0) {
            position_pass(rdram, ctx, world, n, bodies, c, contacts, s);
        }
        if ((flags & (S::kResting | S::kVelocity)) != 0) {
            normal_pass(rdram, ctx, world, n, bodies, c, contacts, dt, flags, s);
        } else if ((flags & S::kPosition) != 0) {
            for (int32_t i = 0; i < n; i++) {
                call_slot_if_present(rdram, ctx, word_at(rdram, bodies, i), ObjectClass::kApplyCorrections, 0);
            }
        }
    }
    call(rdram, ctx, pop_second_heap_state);
}

// The resting pre-pass on its own: resting marks and cleared accelerations over the free
// bodies' runs with their resting hooks, the attachment pass and the contacts' motion terms.
GAME_FUNCTION(0x8008D434, func_8008D434) {
    const uint32_t world = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    const uint32_t bodies = a2(ctx);
    const auto c = static_cast<int32_t>(a3(ctx));
    const uint32_t contacts = stack_arg(rdram, ctx, 16);
    const uint32_t dt_bits = stack_arg(rdram, ctx, 20);
    rest_island(rdram, ctx, world, n, bodies, c, contacts, dt_bits);
}

// Adds c contacts' values times their rows into the fields at the two offsets of the rows'
// bodies (turned into the parent's frame under a parent).
GAME_FUNCTION(0x8008D9D0, func_8008D9D0) {
    const auto c = static_cast<int32_t>(a1(ctx));
    const uint32_t starts = a3(ctx);
    const uint32_t rows = stack_arg(rdram, ctx, 16);
    const uint32_t values = stack_arg(rdram, ctx, 20);
    const uint32_t linear = stack_arg(rdram, ctx, 24);
    const uint32_t angular = stack_arg(rdram, ctx, 28);
    apply_rows(rdram, c, starts, rows, values, linear, angular);
}
