// Contact records: creation from the world's contact pool with the two surfaces' materials and
// pair coefficients, the refresh of their motion terms, and freeing a whole list.
#include <cstdio>

#include "quorix_game/class_slots.h"
#include "quorix_game/input.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

// Class slots of a hierarchy root told of a contact: on creation and on every refresh, with
// (root, contact, side 0 or 1).
constexpr uint32_t kContactMadeSlot = 0x7C, kContactRefreshedSlot = 0x80;

constexpr uint32_t side_offset(int side) { return side == 0 ? ContactRecord::kSideA : ContactRecord::kSideB; }

// The material number of a body's surface at a point: per face through its geometry nodes
// when it has them, else the body's own (the top byte of its flags).
int32_t surface_material(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t point) {
    const uint32_t flags = read_u32(rdram, body + GameObject::kFlags);
    const int32_t own = static_cast<int8_t>(flags >> 24);
    const uint32_t description = read_u32(rdram, body + PhysicsBody::kGeometryDescription);
    if (description == 0 || (flags & PhysicsBody::kFlagPerFaceMaterials) == 0) {
        return own;
    }
    const uint32_t slots = read_u32(rdram, description + PhysicsBody::kDescriptionMaterialSlots);
    if (slots == 0) {
        return own;
    }
    const uint32_t nodes = read_u32(rdram, body + PhysicsBody::kGeometryNodes);
    const uint32_t node = call(rdram, ctx, func_8002D7A0, {point, nodes});
    if (node == 0) {
        return own;
    }
    const int16_t slot = read_s16(rdram, slots + 2u * ((node - nodes) / CollisionNode::kSize));
    if (slot < 0) {
        return own;
    }
    const uint32_t record = read_u32(rdram, body + PhysicsBody::kMaterialRecords) +
                            PhysicsBody::kMaterialRecordSize * static_cast<uint32_t>(slot);
    return read_s8(rdram, record + PhysicsBody::kMaterialNumber);
}

// The weight-averaged value of two materials in a table.
float pair_quotient(const uint8_t* rdram, uint32_t table, int32_t a, int32_t b) {
    const uint32_t ea = table + 8u * static_cast<uint32_t>(a), eb = table + 8u * static_cast<uint32_t>(b);
    return (read_f32(rdram, ea + 4) + read_f32(rdram, eb + 4)) / (read_f32(rdram, ea) + read_f32(rdram, eb));
}

float first_coefficient(const uint8_t* rdram, int32_t a, int32_t b, uint32_t factor) {
    float c = pair_quotient(rdram, contact_data::kFirstCoefficientTable, a, b);
    if (c < 0.0f) {
        c = 0.0f;
    }
    if ((read_u32(rdram, input::kEffectWord) & contact_data::kFirstCoefficientFlag) != 0) {
        c = c * read_f32(rdram, factor);
    }
    return c;
}

float second_coefficient(const uint8_t* rdram, int32_t a, int32_t b, uint32_t cap, uint32_t capped) {
    const float c = pair_quotient(rdram, contact_data::kSecondCoefficientTable, a, b);
    if (static_cast<double>(c) < 0.0) {
        return 0.0f;
    }
    if (static_cast<double>(c) > mivora::read_f64(rdram, cap)) {
        return read_f32(rdram, capped);
    }
    return c;
}

void call_root_slot(uint8_t* rdram, mivora_context* ctx, uint32_t root, uint32_t slot, uint32_t contact, int side) {
    if (class_slot(rdram, root, slot) != 0) {
        call_class_slot(rdram, ctx, root, slot, {contact, static_cast<uint32_t>(side)});
    }
}

// The world step whose exhausted pool was last reported, so it is reported once per step.
struct PoolReport {
    uint32_t world = 0, step = 0;
    bool reported = false;
};
PoolReport last_report;   // game thread only

void report_empty_pool(const uint8_t* rdram, uint32_t world) {
    const uint32_t step = read_u32(rdram, world + GameWorld::kLastStepTime);
    if (last_report.reported && last_report.world == world && last_report.step == step) {
        return;
    }
    last_report = {world, step, true};
    std::fprintf(stderr, "[physics] The contact pool is empty; contacts of this step are left out\n");
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Creates a contact between bodies A and B at a point on A, fills its materials and pair
// coefficients, tells both roots, refreshes its motion terms and puts it at the list's head.
GAME_FUNCTION(0x80052938, func_80052938) {
    const uint32_t body_a = a0(ctx);
    const uint32_t body_b = a1(ctx);
    const uint32_t point = a2(ctx);
    const uint32_t normal = a3(ctx);
    const float separation = bits_f32(stack_arg(rdram, ctx, 16));
    const auto kind = static_cast<int32_t>(stack_arg(rdram, ctx, 20));
    const uint32_t head = stack_arg(rdram, ctx, 24);

    const uint32_t world = read_u32(rdram, body_a + GameObject::kWorld);
    const uint32_t contact = call(rdram, ctx, func_8007F540, {world + GameWorld::kContactPool});
    if (contact == 0) {
        // The game wrote the contact through address 0 when its pool ran dry; no contact is made.
        report_empty_pool(rdram, world);
        set_v0(ctx, 0);
        return;
    }
    write_f32(rdram, contact + ContactRecord::kSeparation, separation);
    for (uint32_t i = 0; i < 12; i += 4) {
        write_u32(rdram, contact + ContactRecord::kNormal + i, read_u32(rdram, normal + i));
        write_u32(rdram, contact + ContactRecord::kSolverWords + i, 0);
    }
    const uint32_t bodies[2] = {body_a, body_b};
    for (int side = 0; side < 2; side++) {
        const uint32_t at = contact + side_offset(side);
        write_u32(rdram, at + ContactRecord::kBody, bodies[side]);
        write_u32(rdram, at + ContactRecord::kRoot, call(rdram, ctx, func_800508B4, {bodies[side]}));
    }
    const uint32_t point_a = contact + ContactRecord::kSideA + ContactRecord::kPoint;
    const uint32_t point_b = contact + ContactRecord::kSideB + ContactRecord::kPoint;
    for (uint32_t i = 0; i < 12; i += 4) {
        write_u32(rdram, point_a + i, read_u32(rdram, point + i));
    }
    ctx->f12.fl = read_f32(rdram, contact_data::kPointScale);
    call_with_stack(rdram, ctx, vec3f_scale_add, {0, point_a, f32_bits(-separation), normal, point_b});
    write_s32(rdram, contact + ContactRecord::kKind, kind);

    int32_t materials[2] = {-1, -1};
    for (int side = 0; side < 2; side++) {
        // An edge through a face is judged at the other side's point.
        const uint32_t query = kind == ContactRecord::kEdgeFace ? (side == 0 ? point_b : point_a)
                                                                : (side == 0 ? point_a : point_b);
        materials[side] = surface_material(rdram, ctx, bodies[side], query);
        write_s32(rdram, contact + side_offset(side) + ContactRecord::kMaterial, materials[side]);
    }
    write_f32(rdram, contact + ContactRecord::kFirstCoefficient,
              first_coefficient(rdram, materials[0], materials[1], contact_data::kFirstCoefficientFactor));
    write_f32(rdram, contact + ContactRecord::kSecondCoefficient,
              second_coefficient(rdram, materials[0], materials[1], contact_data::kSecondCoefficientCap,
                                 contact_data::kSecondCoefficientCapped));

    for (int side = 0; side < 2; side++) {
        call_root_slot(rdram, ctx, read_u32(rdram, contact + side_offset(side) + ContactRecord::kRoot), kContactMadeSlot,
                       contact, side);
    }
    {
        StackFrame frame(rdram, ctx, 24);
        write_u32(rdram, frame.at(16), contact);
        call(rdram, ctx, func_80052D0C, {0, 1, frame.at(16)});
    }
    write_u32(rdram, contact + ContactRecord::kNext, read_u32(rdram, head));
    write_u32(rdram, head, contact);
    set_v0(ctx, contact);
}

// Computes each contact's motion terms anew from its bodies, tells the roots, and stores A's
// terms minus B's.
GAME_FUNCTION(0x80052D0C, func_80052D0C) {
    const auto count = static_cast<int32_t>(a1(ctx));
    const uint32_t contacts = a2(ctx);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t contact = read_u32(rdram, contacts + 4u * static_cast<uint32_t>(i));
        for (int side = 0; side < 2; side++) {
            const uint32_t at = contact + side_offset(side);
            call(rdram, ctx, func_8008208C,
                 {read_u32(rdram, at + ContactRecord::kBody), at + ContactRecord::kPoint, at + ContactRecord::kPointVelocity,
                  at + ContactRecord::kSecondTerm});
        }
        for (int side = 0; side < 2; side++) {
            call_root_slot(rdram, ctx, read_u32(rdram, contact + side_offset(side) + ContactRecord::kRoot),
                           kContactRefreshedSlot, contact, side);
        }
        for (uint32_t k = 0; k < 12; k += 4) {
            for (const auto& [term, difference] : {std::pair{ContactRecord::kPointVelocity, ContactRecord::kVelocityDifference},
                                                  std::pair{ContactRecord::kSecondTerm, ContactRecord::kSecondTermDifference}}) {
                write_f32(rdram, contact + difference + k,
                          read_f32(rdram, contact + ContactRecord::kSideA + term + k) -
                              read_f32(rdram, contact + ContactRecord::kSideB + term + k));
            }
        }
    }
}

// Returns every contact of a list to the world's contact pool, in list order.
GAME_FUNCTION(0x80052E3C, func_80052E3C) {
    const uint32_t world = a0(ctx);
    uint32_t contact = a1(ctx);
    while (contact != 0) {
        const uint32_t next = read_u32(rdram, contact + ContactRecord::kNext);
        call(rdram, ctx, func_8007F55C, {world + GameWorld::kContactPool, contact});
        contact = next;
    }
}

// The first pair coefficient of two material numbers, with its own flag factor.
GAME_FUNCTION(0x80052830, func_80052830) {
    const uint32_t pair = a0(ctx);
    set_f0(ctx, first_coefficient(rdram, read_s32(rdram, pair), read_s32(rdram, pair + 4),
                                  contact_data::kLoneFirstCoefficientFactor));
}

// The second pair coefficient of two material numbers, with its own cap.
GAME_FUNCTION(0x800528A8, func_800528A8) {
    const uint32_t pair = a0(ctx);
    set_f0(ctx, second_coefficient(rdram, read_s32(rdram, pair), read_s32(rdram, pair + 4),
                                   contact_data::kLoneSecondCoefficientCap, contact_data::kLoneSecondCoefficientCapped));
}
